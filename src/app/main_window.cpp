#include "app/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/settings.h"
#include "app/text.h"
#include "commands/outbase.h"
#include "mkv/mkv_command.h"
#include "rebuild/rebuild_command.h"
#include "subs/subs_convert.h"
#include "timing/stream_times.h"
#include "ui_main_window.h"
#include "xpl/read_xpl.h"

using trelvix::Button;
using trelvix::Option;
using trelvix::Page;

namespace {

constexpr int kDesignWidth = 362;
constexpr int kDesignHeight = 346;
const QString kTitle = "HD DVD Trelvix";
constexpr int kExtensionLength = 5;  // the longest extension the user may type

// The smallest size at which a push button shows its caption whole, with a little air: the
// caption's size plus what the style keeps around its contents.
QSize textRoom(const QPushButton* b) {
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  opt.rect = QRect(0, 0, 200, 100);
  const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
  const QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
  return {text.width() + opt.rect.width() - contents.width() + 8,
          text.height() + opt.rect.height() - contents.height() + 4};
}

void addNodes(QTreeWidgetItem* parent, const std::vector<trelvix::TreeNode>& nodes) {
  for (const trelvix::TreeNode& node : nodes) {
    auto* item = new QTreeWidgetItem(parent, QStringList(fromBytes(node.text)));
    addNodes(item, node.children);
  }
}

}  // namespace

TfMain::TfMain(QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TfMain>()),
      st_(std::make_unique<trelvix::ProgramState>()),
      cmd_(*st_, ctl_, *this) {
  ui_->setupUi(this);
  QFont f = font();
  f.setStyleHint(QFont::SansSerif);  // where Tahoma is missing
  setFont(f);
  QFont fixed = ui_->mXPL->font();
  fixed.setStyleHint(QFont::TypeWriter);
  ui_->mXPL->setFont(fixed);
  ui_->eEVOfile->setToolTip("Drop here the source EVO file");

  setUpStreamBoxes();
  setUpOptions();
  setUpMkvPage();
  setUpButtons();
  setUpShortcuts();
  setUpStatusBar();
  setUpLayout();
  setUpTree();
  cmd_.fullOutputNames = true;  // the user does not see the window's current folder
  ask = [this](const QString& question) {
    return QMessageBox::question(this, kTitle, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  showError = [this](const QString& message) { QMessageBox::critical(this, kTitle, message); };
  saveFile = [this](const QString& caption, const QString& path, const QString& filter) {
    return QFileDialog::getSaveFileName(this, caption, path, filter);
  };
  openFile = [this](const QString& caption, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(this, caption, folder, filter);
  };
}

// The 40 stream boxes of the form, in panel order, mirroring the panel model.
void TfMain::setUpStreamBoxes() {
  QCheckBox* const video[] = {ui_->cbVideo0, ui_->cbVideo1, ui_->cbVideo2, ui_->cbVideo3,
                              ui_->cbVideo4, ui_->cbVideo5, ui_->cbVideo6, ui_->cbVideo7};
  QCheckBox* const audio[] = {ui_->cbAudio00, ui_->cbAudio01, ui_->cbAudio02, ui_->cbAudio03,
                              ui_->cbAudio04, ui_->cbAudio05, ui_->cbAudio06, ui_->cbAudio07,
                              ui_->cbAudio08, ui_->cbAudio09, ui_->cbAudio10, ui_->cbAudio11,
                              ui_->cbAudio12, ui_->cbAudio13, ui_->cbAudio14, ui_->cbAudio15};
  QCheckBox* const sub[] = {ui_->cbSub00, ui_->cbSub01, ui_->cbSub02, ui_->cbSub03,
                            ui_->cbSub04, ui_->cbSub05, ui_->cbSub06, ui_->cbSub07,
                            ui_->cbSub08, ui_->cbSub09, ui_->cbSub10, ui_->cbSub11,
                            ui_->cbSub12, ui_->cbSub13, ui_->cbSub14, ui_->cbSub15};
  for (int i = 0; i < 8; ++i) boxes_[static_cast<std::size_t>(trelvix::videoBox(i))] = video[i];
  for (int i = 0; i < 16; ++i) {
    boxes_[static_cast<std::size_t>(trelvix::audioBox(i))] = audio[i];
    boxes_[static_cast<std::size_t>(trelvix::subBox(i))] = sub[i];
  }
  for (int box = 0; box < trelvix::kBoxCount; ++box)
    designTips_[static_cast<std::size_t>(box)] = boxes_[static_cast<std::size_t>(box)]->toolTip();
  for (int box = 0; box < trelvix::kBoxCount; ++box) {
    // Only a user's click comes through `clicked`; the panel itself is the truth.
    connect(boxes_[static_cast<std::size_t>(box)], &QCheckBox::clicked, this,
            [this, box](bool on) { cmd_.tick(box, on); });
  }
  ctl_.panel.onChange = [this](int box) { showBox(box); };
}

// The Options page and the controls model that the commands read, kept alike both ways.
void TfMain::setUpOptions() {
  // The Options page feeds the controls the commands read.
  trelvix::Options& opt = ctl_.options;
  // What the user types is held to five characters again once a long stored text is shorter.
  for (QLineEdit* edit : {ui_->eVideoExt, ui_->eAudioExt, ui_->eSubExt}) {
    connect(edit, &QLineEdit::textEdited, this, [edit](const QString& t) {
      edit->setMaxLength(std::max<int>(kExtensionLength, static_cast<int>(t.size())));
    });
  }
  connect(ui_->eVideoExt, &QLineEdit::textChanged, this,
          [&opt](const QString& t) { opt.VideoExt = toBytes(t); });
  connect(ui_->eAudioExt, &QLineEdit::textChanged, this,
          [&opt](const QString& t) { opt.AudioExt = toBytes(t); });
  connect(ui_->eSubExt, &QLineEdit::textChanged, this,
          [&opt](const QString& t) { opt.SubExt = toBytes(t); });
  connect(ui_->eWorkdir, &QLineEdit::textChanged, this,
          [&opt](const QString& t) { opt.Workdir = toBytes(t); });
  connect(ui_->cbContinue, &QCheckBox::toggled, this, [&opt](bool on) { opt.Continue = on; });
  connect(ui_->cbFastCheck, &QCheckBox::toggled, this, [&opt](bool on) { opt.FastCheck = on; });
  connect(ui_->cbCountFr, &QCheckBox::toggled, this, [&opt](bool on) { opt.CountFrames = on; });
  connect(ui_->cbSupAlso, &QCheckBox::toggled, this, [&opt](bool on) { opt.SupAlso = on; });
  showOptions();  // the model's design values
}

void TfMain::setUpButtons() {
  connect(ui_->bCheck, &QPushButton::clicked, this, &TfMain::bCheckClick);
  connect(ui_->bDemux, &QPushButton::clicked, this, &TfMain::bDemuxClick);
  connect(ui_->bReadXPL, &QPushButton::clicked, this, &TfMain::bReadXPLClick);
  connect(ui_->bRebuild, &QPushButton::clicked, this, &TfMain::bRebuildClick);
  connect(ui_->bCancel, &QPushButton::clicked, this, &TfMain::bCancelClick);
  connect(ui_->bbEVO, &QToolButton::clicked, this, &TfMain::bbEVOClick);
  connect(ui_->bbXPL, &QToolButton::clicked, this, &TfMain::bbXPLClick);
  ui_->bbEVO->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  ui_->bbXPL->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  applyButtons();
}

// Alt and a letter for each command button and page tab, no letter twice; Ctrl+O browses for
// an EVO; the platform's Quit and Close keys (Ctrl+Q and Ctrl+W at least) close the window.
void TfMain::setUpShortcuts() {
  ui_->bCheck->setText("&Read EVO");
  ui_->bReadXPL->setText("Read &XPL");
  ui_->bDemux->setText("&Demux");
  ui_->bRebuild->setText("Re&build");
  ui_->bCancel->setText("&Cancel");
  const char* const tabs[] = {"&Status", "&Video", "&Audio", "S&ubpicture", "XP&L", "&Options"};
  for (int page = 0; page < 6; ++page) ui_->PageControl->setTabText(page, tabs[page]);

  const auto keys = [](std::initializer_list<QKeySequence::StandardKey> standard,
                       std::initializer_list<QKeySequence> literal) {
    QList<QKeySequence> all;
    for (const QKeySequence::StandardKey key : standard) all << QKeySequence::keyBindings(key);
    for (const QKeySequence& key : literal) {
      if (!all.contains(key)) all << key;
    }
    return all;
  };
  auto* const browse = new QAction(this);
  browse->setShortcuts(keys({QKeySequence::Open}, {QKeySequence(Qt::CTRL | Qt::Key_O)}));
  connect(browse, &QAction::triggered, this, &TfMain::bbEVOClick);
  addAction(browse);
  auto* const closing = new QAction(this);
  closing->setShortcuts(
      keys({QKeySequence::Quit, QKeySequence::Close},
           {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)}));
  connect(closing, &QAction::triggered, this, &QWidget::close);
  addAction(closing);
}

// The status bar: two panels and, while a pass runs, a progress bar.
void TfMain::setUpStatusBar() {
  panel0_ = new QLabel(this);
  panel1_ = new QLabel(this);
  panel0_->setObjectName("StatusPanel0");
  panel1_->setObjectName("StatusPanel1");
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setMaximumWidth(90);
  bar_->setMaximumHeight(panel0_->sizeHint().height());  // no taller than the status texts
  bar_->hide();
  ui_->StatusBar->addWidget(panel0_);
  ui_->StatusBar->addWidget(panel1_, 1);
  ui_->StatusBar->addPermanentWidget(bar_);
  ui_->StatusBar->setSizeGripEnabled(false);
  ui_->StatusBar->setMinimumHeight(23);
  panel0_->setText(" Ready");
  panel0_->setFixedWidth(40);
  panel1_->setText(" Select or drop an EVO file to demux");
  panel1_->setMinimumWidth(50);
  paintLater_ = new QTimer(this);
  paintLater_->setSingleShot(true);
  connect(paintLater_, &QTimer::timeout, this, [this] {
    lastPaint_ = std::chrono::steady_clock::now();
    showStatusNow();  // painted at the next turn of the event loop
  });
}

// The window is laid out by layouts that reproduce the design's places and sizes when its
// texts fit them; where the platform's font or scale needs more room, the controls grow to their
// texts and the window with them. Edits stretch, the buttons beside them follow the right
// edge, the pages grow both ways, the bottom row follows the bottom edge.
void TfMain::setUpLayout() {
  auto* const rows = new QGridLayout(ui_->centralwidget);
  rows->setContentsMargins(8, 6, 8, 4);
  rows->setHorizontalSpacing(6);
  rows->setVerticalSpacing(6);
  rows->addWidget(ui_->eEVOfile, 0, 0);
  rows->addWidget(ui_->bbEVO, 0, 1);
  rows->addWidget(ui_->bCheck, 0, 2);
  rows->addWidget(ui_->eXPLfile, 1, 0);
  rows->addWidget(ui_->bbXPL, 1, 1);
  rows->addWidget(ui_->bReadXPL, 1, 2);
  rows->addWidget(ui_->PageControl, 2, 0, 1, 3);
  rows->setColumnStretch(0, 1);
  rows->setRowStretch(2, 1);
  rows->setRowMinimumHeight(0, 25);
  rows->setRowMinimumHeight(1, 26);  // one pixel more between the two input rows

  // The bottom row: Demux and Rebuild on the left, Cancel on the right, the logo between.
  auto* const bottom = new QHBoxLayout;
  bottom->setSpacing(6);
  logoSlot_ = new QWidget(ui_->centralwidget);
  logoSlot_->setObjectName("logoSlot");
  logoSlot_->setMinimumWidth(ui_->imLogo->width());
  logoSlot_->installEventFilter(this);
  bottom->addWidget(ui_->bDemux);
  bottom->addWidget(ui_->bRebuild);
  bottom->addWidget(logoSlot_, 1);
  bottom->addWidget(ui_->bCancel);
  rows->addLayout(bottom, 3, 0, 1, 3);
  ui_->imLogo->raise();

  for (QToolButton* browse : {ui_->bbEVO, ui_->bbXPL}) browse->setFixedSize(25, 25);
  ui_->PageControl->setUsesScrollButtons(false);  // every page's tab stays in sight
  ui_->PageControl->setElideMode(Qt::ElideNone);
  setUpPageLayouts();

  ui_->tvXPL->setMinimumWidth(50);
  setTreeWidth(treeWidth_);
  connect(ui_->splXPL, &QSplitter::splitterMoved, this,
          [this] { treeWidth_ = ui_->splXPL->sizes().value(0); });
  showXpl();  // the tree's empty roots
  fitToTexts();
  resize(minimumSize().expandedTo(QSize(kDesignWidth, kDesignHeight)));
}

// The stream boxes stand in columns of eight, 140 wide or as wide as their captions, 16 apart;
// the Options page has its frame of extensions and output folder above four switches.
void TfMain::setUpPageLayouts() {
  for (QWidget* page : {ui_->tsVideo, ui_->tsAudio, ui_->tsSubpicture}) {
    auto* const grid = new QGridLayout(page);
    grid->setContentsMargins(9, 9, 9, 9);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(5);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(8, 1);
  }
  for (int box = 0; box < trelvix::kBoxCount; ++box) {
    QCheckBox* const w = boxes_[static_cast<std::size_t>(box)];
    const int slot = box < trelvix::audioBox(0) ? box
                     : box < trelvix::subBox(0) ? box - trelvix::audioBox(0)
                                                : box - trelvix::subBox(0);
    static_cast<QGridLayout*>(w->parentWidget()->layout())->addWidget(w, slot % 8, slot / 8);
  }

  auto* const frame = new QGridLayout(ui_->gbFile);
  frame->setContentsMargins(12, 9, 9, 8);
  frame->setHorizontalSpacing(6);
  frame->setVerticalSpacing(8);
  frame->addWidget(ui_->lVideoExt, 0, 0, 1, 2);
  frame->addWidget(ui_->eVideoExt, 0, 2);
  frame->addWidget(ui_->eAudioExt, 0, 3);
  frame->addWidget(ui_->eSubExt, 0, 4);
  frame->addWidget(ui_->lWorkdir, 1, 0);
  frame->addWidget(ui_->eWorkdir, 1, 1, 1, 4);
  frame->setColumnStretch(1, 1);
  frame->setColumnMinimumWidth(0, 65);  // the folder's edit starts where the design has it

  auto* const options = new QVBoxLayout(ui_->tsOption);
  options->setContentsMargins(3, 0, 3, 3);
  options->setSpacing(6);
  options->addWidget(ui_->gbFile, 0, Qt::AlignLeft);
  for (QCheckBox* sw : {ui_->cbContinue, ui_->cbFastCheck, ui_->cbCountFr, ui_->cbSupAlso})
    options->addWidget(sw, 0, Qt::AlignLeft);
  options->addStretch(1);
}

// Gives every control at least its design size and the room its text needs, and the window at
// least the design's smallest outer size and the room its controls need. The five command
// buttons are alike, as wide as the widest caption needs.
void TfMain::fitToTexts() {
  if (fitting_) return;
  fitting_ = true;
  QPushButton* const commands[] = {ui_->bCheck, ui_->bReadXPL, ui_->bDemux, ui_->bRebuild,
                                   ui_->bCancel};
  QSize button(60, 25);
  for (QPushButton* b : commands) button = button.expandedTo(textRoom(b));
  for (QPushButton* b : commands) b->setFixedSize(button);
  for (QLineEdit* edit :
       {ui_->eEVOfile, ui_->eXPLfile, ui_->eVideoExt, ui_->eAudioExt, ui_->eSubExt, ui_->eWorkdir})
    edit->setFixedHeight(std::max(21, edit->sizeHint().height()));
  // An extension edit shows five characters; the output folder's edit takes the rest.
  const int extension =
      std::max(38, fontMetrics().horizontalAdvance(QString(kExtensionLength, QChar('x'))) + 10);
  for (QLineEdit* ext : {ui_->eVideoExt, ui_->eAudioExt, ui_->eSubExt})
    ext->setFixedWidth(extension);
  for (QCheckBox* box : boxes_) box->setMinimumSize(QSize(140, 17).expandedTo(box->sizeHint()));
  for (auto [sw, design] :
       {std::pair{ui_->cbContinue, QSize(149, 17)}, std::pair{ui_->cbFastCheck, QSize(112, 17)},
        std::pair{ui_->cbCountFr, QSize(91, 17)}, std::pair{ui_->cbSupAlso, QSize(190, 17)}})
    sw->setMinimumSize(design.expandedTo(sw->sizeHint()));
  ui_->gbFile->setMinimumWidth(320);

  // Without a frame (yet) take the usual one.
  QSize frame = frameGeometry().size() - geometry().size();
  if (frame.isEmpty()) frame = QSize(8, 34);
  // The pages do not tell the tab widget when their room changes.
  ui_->PageControl->updateGeometry();
  ui_->centralwidget->layout()->activate();
  const QSize need(
      ui_->centralwidget->minimumSizeHint().width(),
      ui_->centralwidget->minimumSizeHint().height() + ui_->StatusBar->sizeHint().height());
  setMinimumSize(need.expandedTo(QSize(370, 380) - frame));
  if (width() < minimumWidth() || height() < minimumHeight())
    resize(size().expandedTo(minimumSize()));
  fitting_ = false;
}

// A page of its own after the design's six: one Matroska file of the ticked streams.
void TfMain::setUpMkvPage() {
  auto* const page = new QWidget;
  page->setObjectName("tsMkv");
  auto* const text = new QLabel(
      "One Matroska file of the ticked streams, in sync, with the playlist's\n"
      "track names, languages and chapters (made by mkvmerge).\n"
      "Subpictures go in as PGS subtitles; LPCM streams are left out.",
      page);
  text->setObjectName("lMkv");
  bMakeMkv_ = new QPushButton("Make &MKV...", page);
  bMakeMkv_->setObjectName("bMakeMkv");
  bMakeMkv_->setToolTip("Demux the ticked streams and mux them into one MKV file");
  auto* const column = new QVBoxLayout(page);
  column->setContentsMargins(9, 9, 9, 9);
  column->addWidget(text);
  column->addWidget(bMakeMkv_, 0, Qt::AlignLeft);
  column->addStretch(1);
  ui_->PageControl->addTab(page, "&MKV");
  connect(bMakeMkv_, &QPushButton::clicked, this, &TfMain::bMakeMkvClick);
}

// The tree beside the playlist's text keeps its width when the page grows or shrinks: the text
// takes the change. What the tree shows is its width from then on.
void TfMain::setUpTree() {
  ui_->splXPL->setStretchFactor(0, 0);
  ui_->splXPL->setStretchFactor(1, 1);
  ui_->tvXPL->installEventFilter(this);
}

// The tree's shown width is what the settings keep; the logo follows its room.
bool TfMain::eventFilter(QObject* watched, QEvent* e) {
  if (watched == ui_->tvXPL && e->type() == QEvent::Resize && ui_->tvXPL->isVisible()) {
    treeWidth_ = ui_->tvXPL->width();
  }
  if (watched == logoSlot_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
    FormResize();
  return QMainWindow::eventFilter(watched, e);
}

// A file given before the first activation wins over the stored folders, as a drop would.
void TfMain::takeChoiceBeforeActivation() {
  if (!choiceBeforeActivation_) return;
  choiceBeforeActivation_();
  choiceBeforeActivation_ = nullptr;
  showInputs();
}

// Shows the Options model in its widgets (after a load of the settings, and at the start). An
// extension edit takes five characters as the user types, but shows a longer stored text whole.
void TfMain::showOptions() {
  const trelvix::Options opt = ctl_.options;  // the edits write back as they change
  for (auto [edit, text] :
       {std::pair{ui_->eVideoExt, opt.VideoExt}, std::pair{ui_->eAudioExt, opt.AudioExt},
        std::pair{ui_->eSubExt, opt.SubExt}}) {
    const QString shown = fromBytes(text);
    edit->setMaxLength(std::max<int>(kExtensionLength, static_cast<int>(shown.size())));
    edit->setText(shown);
  }
  ui_->eWorkdir->setText(fromBytes(opt.Workdir));
  ui_->cbContinue->setChecked(opt.Continue);
  ui_->cbFastCheck->setChecked(opt.FastCheck);
  ui_->cbCountFr->setChecked(opt.CountFrames);
  ui_->cbSupAlso->setChecked(opt.SupAlso);
}

TfMain::~TfMain() {
  ctl_.panel.onChange = nullptr;
}

// ---- The window interface ----

void TfMain::log(std::string_view line) {
  ui_->mMessage->appendPlainText(fromBytes(line));
}

void TfMain::slog(std::string_view text, std::uint8_t panel) {
  pendingStatus_[panel == 0 ? 0 : 1] = fromBytes(text);
  paintStatus();
}

// Puts the status texts and progress given since the last paint into the status bar: each
// panel shows " " + text and is as wide as " " + text + "a"; panel 1's text is also the status
// bar's hint.
void TfMain::applyStatus() {
  if (pendingBar_) bar_->setValue(*pendingBar_);
  pendingBar_.reset();
  for (int panel = 0; panel < 2; ++panel) {
    std::optional<QString>& text = pendingStatus_[static_cast<std::size_t>(panel)];
    if (!text) continue;
    QLabel* const label = panel == 0 ? panel0_ : panel1_;
    const QString shown = " " + *text;
    label->setText(shown);
    const int width = label->fontMetrics().horizontalAdvance(shown + "a");
    if (panel == 0) {
      label->setFixedWidth(width);
    } else {
      label->setMinimumWidth(width);
      ui_->StatusBar->setToolTip(*text);
    }
    text.reset();
  }
}

void TfMain::progress(std::int64_t position, std::int64_t size) {
  if (size > 0) pendingBar_ = static_cast<int>(position * 1000 / size);
  paintStatus();
}

bool TfMain::paintDue() const {
  return !busy_ || std::chrono::steady_clock::now() - lastPaint_ >= kPaintInterval;
}

// Shows the status bar now, even while a command keeps the thread busy; during a command at
// most once per kPaintInterval, and otherwise a little later (the texts wait with it).
void TfMain::paintStatus() {
  paintNow(ui_->StatusBar);
}

// Paints `widget` now if a paint is due, with the status bar's held-back texts and progress;
// otherwise leaves that to the next paint.
void TfMain::paintNow(QWidget* widget) {
  if (!paintDue()) {
    showStatusLater();
    return;
  }
  showStatusNow();
  widget->repaint();
  lastPaint_ = std::chrono::steady_clock::now();
}

// Puts the held-back texts and progress into the status bar and lets it paint again.
void TfMain::showStatusNow() {
  paintLater_->stop();
  applyStatus();
  ui_->StatusBar->setUpdatesEnabled(true);
}

// Holds the status bar's paints back until the next paint is due.
void TfMain::showStatusLater() {
  ui_->StatusBar->setUpdatesEnabled(false);
  if (paintLater_->isActive()) return;
  const auto wait = kPaintInterval - (std::chrono::steady_clock::now() - lastPaint_);
  paintLater_->start(std::max<std::chrono::milliseconds>(
      std::chrono::duration_cast<std::chrono::milliseconds>(wait), std::chrono::milliseconds(1)));
}

void TfMain::setButtonEnabled(Button button, bool enabled) {
  wanted_[static_cast<std::size_t>(button)] = enabled;
  if (button == Button::Cancel) {
    pendingBar_.reset();
    bar_->setValue(0);
    bar_->setVisible(enabled);
  }
  applyButtons();
}

// The text view gets what the splitter has beside the tree: sizes that add up to more or less
// would be scaled, the tree's with them.
void TfMain::setTreeWidth(int width) {
  treeWidth_ = width;
  QSplitter* const split = ui_->splXPL;
  const int room = split->width() - split->handleWidth();
  split->setSizes({width, std::max(1, room - width)});
}

void TfMain::showPage(Page page) {
  ui_->PageControl->setCurrentIndex(static_cast<int>(page));
}

void TfMain::processMessages() {
  QCoreApplication::processEvents();
}

void TfMain::repaint() {
  paintNow(this);
}

// While a command runs, no other command may start: the four command buttons are off and
// come back as the commands' own rules left them.
void TfMain::applyButtons() {
  const auto set = [this](QWidget* w, Button b, bool commandButton) {
    w->setEnabled(wanted_[static_cast<std::size_t>(b)] && !(commandButton && busy_));
  };
  set(ui_->bCheck, Button::Check, true);
  set(ui_->bDemux, Button::Demux, true);
  set(ui_->bReadXPL, Button::ReadXPL, true);
  set(ui_->bRebuild, Button::Rebuild, true);
  set(ui_->bCancel, Button::Cancel, false);
  // Make MKV wants what Demux wants (ticked streams of a chosen EVO), and no other command.
  bMakeMkv_->setEnabled(wanted_[static_cast<std::size_t>(Button::Demux)] &&
                        !ctl_.eEVOfile.empty() && !busy_);
}

void TfMain::showBox(int box) {
  const trelvix::StreamBox& b = ctl_.panel.box(box);
  QCheckBox* const w = boxes_[static_cast<std::size_t>(box)];
  const QString caption = fromBytes(b.caption);
  const bool changed = caption != w->text();
  w->setText(caption);
  if (changed) fitToTexts();
  w->setEnabled(b.enabled);
  w->setChecked(b.ticked);
  if (!b.hint.empty()) w->setToolTip(fromBytes(b.hint));
}

// A stream box's tool tip ends with the delay of its stream's start against the video's, once
// a pass has found the stream ("delay -24 ms").
void TfMain::showDelays() {
  std::array<std::optional<std::int64_t>, trelvix::kBoxCount> delays;
  std::array<bool, trelvix::kBoxCount> found{};
  for (const trelvix::StreamTiming& t : trelvix::streamTimings(*st_)) {
    if (t.box < 0 || found[static_cast<std::size_t>(t.box)]) continue;
    found[static_cast<std::size_t>(t.box)] = true;  // the slot's first stream
    delays[static_cast<std::size_t>(t.box)] = t.delayMs;
  }
  for (int box = 0; box < trelvix::kBoxCount; ++box) {
    const auto i = static_cast<std::size_t>(box);
    const std::string& hint = ctl_.panel.box(box).hint;
    QString tip = hint.empty() ? designTips_[i] : fromBytes(hint);
    if (delays[i]) tip += (tip.isEmpty() ? "" : "\n") + QString("delay %1 ms").arg(*delays[i]);
    boxes_[i]->setToolTip(tip);
  }
}

void TfMain::showInputs() {
  ui_->eEVOfile->setText(fromBytes(ctl_.eEVOfile));
  ui_->eXPLfile->setText(fromBytes(ctl_.eXPLfile));
}

void TfMain::showXpl() {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(ctl_.mXPL.size()));
  for (const std::string& line : ctl_.mXPL) lines << fromBytes(line);
  ui_->mXPL->setPlainText(lines.join('\n'));
  ui_->mXPL->setVisible(ctl_.mXPLVisible);
  ui_->tvXPL->clear();
  for (const trelvix::TreeNode& root : ctl_.tvXPL) {
    auto* item = new QTreeWidgetItem(ui_->tvXPL, QStringList(fromBytes(root.text)));
    addNodes(item, root.children);
  }
}

// ---- Commands ----

// A failed command leaves the window at rest: no pass runs (Cancel off, no progress bar), and
// the status bar says what failed until the next command.
void TfMain::run(const std::function<void()>& command, const QString& stopQuestion,
                 const std::string& input) {
  if (busy_) return;
  busy_ = true;
  stopQuestion_ = stopQuestion;
  // The command buttons go off, and a focused one would hand the focus on to the next control
  // (a path edit, all its text selected): the focus waits on the window and comes back after.
  const QPointer<QWidget> hadFocus = focusWidget();
  if (hadFocus) setFocus(Qt::OtherFocusReason);
  applyButtons();
  std::optional<std::string> failure;
  try {
    command();
  } catch (const std::bad_alloc&) {
    failure = input + ": out of memory";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  busy_ = false;
  if (failure) {
    slog("Failed", 0);
    slog(*failure, 1);
  }
  showStatusNow();  // the last status texts
  applyButtons();
  showInputs();
  showDelays();
  if (hadFocus && focusWidget() == this && hadFocus->isEnabled() && hadFocus->isVisible()) {
    hadFocus->setFocus(Qt::OtherFocusReason);
  }
  if (failure) showError(fromBytes(*failure));
  if (closeWhenDone_) close();
}

// Without an EVO the command would only fail on an empty name.
void TfMain::runOnEvo(const std::function<void()>& command, const QString& stopQuestion) {
  run(
      [this, &command] {
        if (ctl_.eEVOfile.empty()) throw std::runtime_error("No EVO file chosen");
        command();
      },
      stopQuestion, ctl_.eEVOfile);
}

void TfMain::bCheckClick() {
  runOnEvo([this] { trelvix::bCheckClick(cmd_); });
}

// With "Subpictures also as Blu-ray SUP": each demuxed subpicture stream also as a PGS stream
// beside it, as trelvix-cli subs makes it.
void TfMain::bDemuxClick() {
  const auto pgsBeside = [this](const std::string& sup) {
    trelvix::SubsRequest request;
    request.sup = sup;
    return trelvix::convertSubpictures(*this, request).files;
  };
  runOnEvo([this, &pgsBeside] { trelvix::bDemuxClick(cmd_, pgsBeside); },
           "Are you sure to stop demuxing?");
}

void TfMain::bReadXPLClick() {
  run([this] { trelvix::bReadXPLClick(cmd_); }, QString(), ctl_.eXPLfile);
  showXpl();
}

void TfMain::bRebuildClick() {
  runOnEvo([this] { trelvix::bRebuildClick(cmd_); }, "Are you sure to stop rebuilding?");
}

// A pass that writes output stops only when the user says so.
bool TfMain::stopAsked() {
  return !st_->WritePass || ask(stopQuestion_);
}

void TfMain::bCancelClick() {
  if (stopAsked()) cmd_.cancel();
}

// Beside the EVO's folder (HVDVD_TS), named after the playlist's title or else the EVO.
QString TfMain::defaultMkvPath() const {
  std::string folder = st_->EVOFolder;  // ends in "/"
  if (!folder.empty()) folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  const std::string& title = st_->Title.name;
  const std::string name =
      st_->Title.found && !title.empty() ? trelvix::fileNameSafe(title) : st_->EVOBase;
  return fromBytes(folder + name + ".mkv");
}

// The save dialog first, then the run.
void TfMain::bMakeMkvClick() {
  const QString chosen = saveFile("Make MKV", defaultMkvPath(), "Matroska (*.mkv)");
  if (chosen.isEmpty()) return;
  runOnEvo([this, output = toBytes(chosen)] { trelvix::bMakeMkvClick(cmd_, output, mkvmerge); },
           "Are you sure to stop making the MKV?");
}

// Cancel in a file dialog changes nothing.
void TfMain::bbEVOClick() {
  const QString chosen = openFile("Choose the EVO file to demux", fromBytes(st_->EVOFolder),
                                  "EVO files (*.EVO *.evo)");
  if (chosen.isEmpty()) return;
  cmd_.chooseEVO(toBytes(chosen));
  showInputs();
}

void TfMain::bbXPLClick() {
  const QString chosen = openFile(QString(), fromBytes(st_->XPLFolder), "XPL (VPLST000.XPL)");
  if (chosen.isEmpty()) return;
  cmd_.chooseXPL(toBytes(chosen));
  showInputs();
}

void TfMain::takeFile(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  const QString ext = dot < 0 ? QString() : name.mid(dot).toUpper();
  if (ext == ".EVO") {
    cmd_.chooseEVO(toBytes(path));
    if (!activated_) choiceBeforeActivation_ = [this] { cmd_.EVOadj(); };
  } else if (ext == ".XPL") {
    cmd_.chooseXPL(toBytes(path));
    if (!activated_) choiceBeforeActivation_ = [this] { cmd_.XPLadj(); };
  } else {
    return;
  }
  showInputs();
}

// ---- Window events ----

// The stored outer bounds, then the state (a maximised window keeps its normal bounds), then
// the width of the tree.
void TfMain::applyPlace(const WindowPlace& place) {
  const QSize frame = frameGeometry().size() - geometry().size();
  if (place.Width) resize(*place.Width - frame.width(), height());
  if (place.Height) resize(width(), *place.Height - frame.height());
  if (place.Top) move(frameGeometry().x(), *place.Top);
  if (place.Left) move(*place.Left, frameGeometry().y());
  if (place.WindowState) {
    setWindowState(*place.WindowState == 2   ? Qt::WindowMaximized
                   : *place.WindowState == 1 ? Qt::WindowMinimized
                                             : Qt::WindowNoState);
  }
  if (place.TreeWidth) setTreeWidth(*place.TreeWidth);
}

// A maximised window's bounds are not kept: the next start restores the normal ones.
WindowPlace TfMain::currentPlace() const {
  WindowPlace place;
  place.WindowState = isMaximized() ? 2 : isMinimized() ? 1 : 0;
  if (place.WindowState != 2) {
    const QRect outer = frameGeometry();
    place.Top = outer.y();
    place.Left = outer.x();
    place.Width = outer.width();
    place.Height = outer.height();
  }
  place.TreeWidth = treeWidth_;
  return place;
}

void TfMain::FormActivate() {
  if (activated_) return;
  activated_ = true;
  WindowPlace place;
  try {
    RegRead(place, ctl_.options, *st_);
  } catch (const std::exception& e) {
    // What was loaded before the bad value is shown; the boxes keep their design captions.
    applyPlace(place);
    showOptions();
    takeChoiceBeforeActivation();
    showError(fromBytes(e.what()));
    return;
  }
  applyPlace(place);
  showOptions();
  takeChoiceBeforeActivation();
  ctl_.panel.Resetcbs();
}

bool TfMain::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QMainWindow::event(e);
}

void TfMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  fitToTexts();  // now with the real frame
}

void TfMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  FormResize();
}

// Another font or style needs other room for the texts.
void TfMain::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (ui_ && logoSlot_ && (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange))
    fitToTexts();
}

// The logo keeps its place up to an outer width of 432, then its centre follows half the
// window's width; it stays between Rebuild and Cancel where wider captions leave less room.
void TfMain::FormResize() {
  if (!logoSlot_) return;
  const int w = frameGeometry().width();
  const QRect room = logoSlot_->geometry();
  const int left = std::clamp(w <= 432 ? 153 : w / 2 - 63, room.left(),
                              std::max(room.left(), room.right() + 1 - ui_->imLogo->width()));
  ui_->imLogo->move(left, room.top() + (room.height() + 2 - ui_->imLogo->height()) / 2);
}

void TfMain::closeEvent(QCloseEvent* e) {
  if (busy_) {
    // Stop the running pass first, as Cancel would, and close when it has ended.
    if (!stopAsked()) {
      e->ignore();
      return;
    }
    cmd_.cancel();
    closeWhenDone_ = true;
    e->ignore();
    return;
  }
  try {
    RegWrite(currentPlace(), ctl_.options, *st_);
  } catch (const std::exception& err) {
    showError(fromBytes(err.what()));
  }
  e->accept();
}

void TfMain::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TfMain::dropEvent(QDropEvent* e) {
  const QList<QUrl> urls = e->mimeData()->urls();
  if (!urls.isEmpty() && urls.first().isLocalFile()) takeFile(urls.first().toLocalFile());
  e->acceptProposedAction();
}
