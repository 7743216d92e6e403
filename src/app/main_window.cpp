#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/mkv_page.h"
#include "app/options_page.h"
#include "app/settings.h"
#include "app/text.h"
#include "app/text_room.h"
#include "app/window_place.h"
#include "app/xpl_page.h"
#include "commands/command_run.h"
#include "commands/outbase.h"
#include "disc/disc_reader.h"
#include "disc/title_choice.h"
#include "engine/progress.h"
#include "mkv/mkv_command.h"
#include "mkv/title_job.h"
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

std::int64_t fileSize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec);
}

}  // namespace

// The form lays the window out; what is left here ties its controls to the models and the
// commands.
TfMain::TfMain(QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TfMain>()),
      st_(std::make_unique<trelvix::ProgramState>()),
      cmd_(*st_, ctl_, *this) {
  ui_->setupUi(this);
  useDesignFonts(*this, *ui_->mXPL);

  boxes_ = std::make_unique<StreamBoxes>(*this, ctl_.panel);
  connect(boxes_.get(), &StreamBoxes::clicked, this,
          [this](int box, bool on) { cmd_.tick(box, on); });
  connect(boxes_.get(), &StreamBoxes::captionChanged, this, [this] {
    if (room_) room_->fit();
  });
  options_ = std::make_unique<OptionsPage>(*ui_, ctl_.options);
  options_->show();  // the model's design values
  setUpButtons();
  setUpShortcuts();

  // Until a page is shown, its controls stand where the form's layouts put them at the design's
  // sizes.
  layOutPages(*ui_->PageControl);
  // The logo is placed by its own rule in the room between Rebuild and Cancel, over the
  // layout.
  ui_->imLogo->raise();
  ui_->logoSlot->installEventFilter(this);
  xpl_ = std::make_unique<XplPage>(*ui_, ctl_);
  xpl_->show();  // the tree's empty roots
  mkv_ = std::make_unique<MkvPage>(*ui_);
  connect(mkv_.get(), &MkvPage::chosenChanged, this, &TfMain::applyButtons);
  room_ = std::make_unique<TextRoom>(*ui_, *this);
  room_->fit();
  resize(minimumSize().expandedTo(QSize(kDesignWidth, kDesignHeight)));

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

TfMain::~TfMain() = default;

StatusLine* TfMain::statusLine() const {
  return ui_->StatusBar;
}

void TfMain::setUpButtons() {
  connect(ui_->bCheck, &QPushButton::clicked, this, &TfMain::bCheckClick);
  connect(ui_->bDemux, &QPushButton::clicked, this, &TfMain::bDemuxClick);
  connect(ui_->bReadXPL, &QPushButton::clicked, this, &TfMain::bReadXPLClick);
  connect(ui_->bRebuild, &QPushButton::clicked, this, &TfMain::bRebuildClick);
  connect(ui_->bCancel, &QPushButton::clicked, this, &TfMain::bCancelClick);
  connect(ui_->bbEVO, &QToolButton::clicked, this, &TfMain::bbEVOClick);
  connect(ui_->bbXPL, &QToolButton::clicked, this, &TfMain::bbXPLClick);
  connect(ui_->bMakeMkv, &QPushButton::clicked, this, &TfMain::bMakeMkvClick);
  ui_->bbEVO->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  ui_->bbXPL->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  applyButtons();
}

// The form gives each command button and page tab an Alt key, no letter twice. Besides those,
// Ctrl+O browses for an EVO; the platform's Quit and Close keys (Ctrl+Q and Ctrl+W at least)
// close the window.
void TfMain::setUpShortcuts() {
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

// The logo follows its room.
bool TfMain::eventFilter(QObject* watched, QEvent* e) {
  if (watched == ui_->logoSlot && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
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

// ---- The window interface ----

void TfMain::log(std::string_view line) {
  ui_->mMessage->appendPlainText(fromBytes(line));
}

// While Make MKV runs, the progress texts tell the job's remaining time.
void TfMain::slog(std::string_view text, std::uint8_t panel) {
  if (job_ && panel == 0) job_->state(text);
  const std::string shown = job_ && panel == 1 ? job_->withRemainingTime(text) : std::string(text);
  statusLine()->setText(panel, fromBytes(shown));
  statusLine()->paint(statusLine());
}

void TfMain::progress(std::int64_t position, std::int64_t size) {
  if (job_) {
    job_->progress(position, size);
    statusLine()->setProgress(std::llround(job_->done() * 1000), 1000);
  } else {
    statusLine()->setProgress(position, size);
  }
  statusLine()->paint(statusLine());
}

// The progress bar shows while a pass runs, and over the whole of Make MKV, whose passes and
// conversions come one after the other.
void TfMain::setButtonEnabled(Button button, bool enabled) {
  wanted_[static_cast<std::size_t>(button)] = enabled;
  if (button == Button::Cancel && !job_) statusLine()->showProgressBar(enabled);
  applyButtons();
}

int TfMain::treeWidth() const {
  return xpl_->treeWidth();
}

void TfMain::setTreeWidth(int width) {
  xpl_->setTreeWidth(width);
}

void TfMain::showPage(Page page) {
  ui_->PageControl->setCurrentIndex(static_cast<int>(page));
}

void TfMain::processMessages() {
  QCoreApplication::processEvents();
}

void TfMain::repaint() {
  statusLine()->paint(this);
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
  // Make MKV wants a title chosen on its page, or else what Demux wants (ticked streams of a
  // chosen EVO), and no other command.
  const bool title = mkv_ && mkv_->chosenTitle() != nullptr;
  ui_->bMakeMkv->setEnabled(
      (title || (wanted_[static_cast<std::size_t>(Button::Demux)] && !ctl_.eEVOfile.empty())) &&
      !busy_);
}

void TfMain::showInputs() {
  ui_->eEVOfile->setText(fromBytes(ctl_.eEVOfile));
  ui_->eXPLfile->setText(fromBytes(ctl_.eXPLfile));
}

// ---- Commands ----

// A failed command leaves the window at rest: no pass runs (Cancel off, no progress bar), and
// the status bar says what failed until the next command.
void TfMain::run(const std::function<void()>& command, const QString& stopQuestion,
                 const std::string& input) {
  if (busy_) return;
  busy_ = true;
  statusLine()->setBusy(true);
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
  statusLine()->setBusy(false);
  if (failure) {
    slog("Failed", 0);
    slog(*failure, 1);
  }
  statusLine()->showNow();  // the last status texts
  applyButtons();
  showInputs();
  boxes_->showDelays(trelvix::streamTimings(*st_));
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

// The MKV page lists the titles of the EVO's disc.
void TfMain::bCheckClick() {
  if (busy_) return;
  runOnEvo([this] {
    readEvo_.clear();
    trelvix::bCheckClick(cmd_);
    if (!cmd_.cancelled()) readEvo_ = ctl_.eEVOfile;
  });
  if (!ctl_.eEVOfile.empty()) mkv_->showDiscOf(ctl_.eEVOfile);
  applyButtons();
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
  run([this] { trelvix::bReadXPLClick(cmd_, playlist_); }, QString(), ctl_.eXPLfile);
  xpl_->show();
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

// Beside the EVO's folder (HVDVD_TS), named after the title chosen on the MKV page, or the
// playlist's title, or else the EVO.
QString TfMain::defaultMkvPath() const {
  if (const trelvix::disc::Title* t = mkv_->chosenTitle()) {
    const std::string name = !t->name.empty()   ? trelvix::fileNameSafe(t->name)
                             : t->clips.empty() ? "Title " + std::to_string(t->number.value_or(0))
                                                : trelvix::EvoPath(t->clips.front().evoPath).base;
    return fromBytes(mkv_->discFolder() + name + ".mkv");
  }
  std::string folder = ctl_.paths.EVOFolder;  // ends in "/"
  if (!folder.empty()) folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  const std::string& title = playlist_.title.name;
  const std::string name =
      playlist_.title.found && !title.empty() ? trelvix::fileNameSafe(title) : ctl_.paths.EVOBase;
  return fromBytes(folder + name + ".mkv");
}

void TfMain::withJobProgress(std::int64_t readBytes, const std::vector<std::string>& parts,
                             const std::function<void()>& job) {
  std::vector<std::int64_t> sizes;
  for (const std::string& part : parts) sizes.push_back(fileSize(part));
  job_.emplace(readBytes, std::move(sizes));
  statusLine()->showProgressBar(true);
  struct End {
    TfMain& w;
    ~End() {
      w.job_.reset();
      w.statusLine()->showProgressBar(w.wanted_[static_cast<std::size_t>(Button::Cancel)]);
    }
  } end{*this};
  job();
}

// The save dialog first, then the run: of the title chosen on the MKV page as trelvix-cli mkv
// --title N makes it, or else of the chosen EVO as it was read.
void TfMain::bMakeMkvClick() {
  if (busy_) return;
  const trelvix::disc::Title* const chosenTitle = mkv_->chosenTitle();
  // The list may change while the job runs (a drop): the job keeps its own copy.
  const std::optional<trelvix::disc::Title> title =
      chosenTitle ? std::optional(*chosenTitle) : std::nullopt;
  const std::string disc = mkv_->discFolder();
  const QString chosen = saveFile("Make MKV", defaultMkvPath(), "Matroska (*.mkv)");
  if (chosen.isEmpty()) return;
  const std::string output = toBytes(chosen);
  const QString question = "Are you sure to stop making the MKV?";
  if (!title) {
    runOnEvo(
        [&] {
          // The parts that its Demux reads: the EVO, and its second part when it goes on.
          std::vector<std::string> parts = {ctl_.eEVOfile};
          const trelvix::OutputPlan plan = trelvix::outputPlan(cmd_);
          if (trelvix::continueWithSecondPart(plan, ctl_.options.continueParts, false))
            parts.push_back(plan.NextPartPath);
          withJobProgress(0, parts,
                          [&] { trelvix::bMakeMkvClick(cmd_, playlist_, output, mkvmerge); });
        },
        question);
    return;
  }
  run(
      [&] {
        trelvix::TitleJob job;
        job.title = title->number.value_or(0);
        job.evo = trelvix::disc::titleStartEvo(disc, "", job.title);
        job.output = output;
        job.mkvmerge = mkvmerge;
        job.evoRead = sameFile(job.evo, readEvo_);
        std::int64_t readBytes = 0;
        if (!job.evoRead) {
          readEvo_.clear();
          readBytes = fileSize(job.evo);
          if (ctl_.options.fastCheck) readBytes = std::min(readBytes, trelvix::kFastCheckLimit);
        }
        std::vector<std::string> parts = {job.evo};
        const std::vector<const trelvix::disc::Clip*> later =
            trelvix::disc::laterParts(*title, job.evo);
        if (ctl_.options.continueParts && !later.empty()) parts.push_back(later.front()->evoPath);
        withJobProgress(readBytes, parts, [&] { trelvix::makeTitleMkv(cmd_, playlist_, job); });
        if (!cmd_.cancelled()) readEvo_ = job.evo;
      },
      question, disc);
}

// Cancel in a file dialog changes nothing.
void TfMain::bbEVOClick() {
  const QString chosen = openFile("Choose the EVO file to demux", fromBytes(ctl_.paths.EVOFolder),
                                  "EVO files (*.EVO *.evo)");
  if (chosen.isEmpty()) return;
  cmd_.chooseEVO(toBytes(chosen));
  showInputs();
}

void TfMain::bbXPLClick() {
  const QString chosen = openFile(QString(), fromBytes(ctl_.paths.XPLFolder), "XPL (VPLST000.XPL)");
  if (chosen.isEmpty()) return;
  cmd_.chooseXPL(toBytes(chosen));
  showInputs();
}

void TfMain::takeDisc(const std::string& folder) {
  if (!mkv_->showDiscOf(folder, true)) return;
  const trelvix::disc::Title* const feature = mkv_->chosenTitle();
  if (feature != nullptr && !feature->clips.empty()) {
    cmd_.chooseEVO(feature->clips.front().evoPath);
    if (!activated_) choiceBeforeActivation_ = [this] { cmd_.EVOadj(); };
  }
  showInputs();
  applyButtons();
}

void TfMain::takeFile(const QString& path) {
  if (QFileInfo(path).isDir()) {
    takeDisc(toBytes(path));
    return;
  }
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

// The stored bounds and state, then the width of the tree.
void TfMain::applyPlace(const WindowPlace& place) {
  placeWindow(*this, place);
  if (place.TreeWidth) setTreeWidth(*place.TreeWidth);
}

void TfMain::FormActivate() {
  if (activated_) return;
  activated_ = true;
  WindowPlace place;
  try {
    RegRead(place, ctl_.options, ctl_.paths);
  } catch (const std::exception& e) {
    // What was loaded before the bad value is shown; the boxes keep their design captions.
    applyPlace(place);
    options_->show();
    takeChoiceBeforeActivation();
    showError(fromBytes(e.what()));
    return;
  }
  applyPlace(place);
  options_->show();
  takeChoiceBeforeActivation();
  ctl_.panel.Resetcbs();
}

bool TfMain::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QMainWindow::event(e);
}

void TfMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  room_->fit();  // now with the real frame
}

void TfMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  FormResize();
}

// Another font or style needs other room for the texts.
void TfMain::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (room_ && (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)) room_->fit();
}

// The logo keeps its place up to an outer width of 432, then its centre follows half the
// window's width; it stays between Rebuild and Cancel where wider captions leave less room.
void TfMain::FormResize() {
  if (!room_) return;  // not built yet
  const int w = frameGeometry().width();
  const QRect room = ui_->logoSlot->geometry();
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
    WindowPlace place = placeOf(*this);
    place.TreeWidth = xpl_->treeWidth();
    RegWrite(place, ctl_.options, ctl_.paths);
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
