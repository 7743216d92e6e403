#include "app/main_window.h"

#include <unistd.h>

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
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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
#include "disc/playlist_reader.h"
#include "disc/title_choice.h"
#include "engine/files.h"
#include "engine/paths.h"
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

bool writableFolder(const QString& folder) {
  return !folder.isEmpty() && QFileInfo(folder).isDir() &&
         ::access(toBytes(folder).c_str(), W_OK) == 0;
}

// A path as the user gave it (typed, pasted as a file URL, dropped, on the command line), made
// absolute against the current folder at the moment it is chosen.
QString absoluteChoice(const QString& given) {
  QString path = given.trimmed();
  if (path.startsWith("file:")) path = QUrl(path).toLocalFile();
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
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
  // Where the screen is smaller than the room the controls need, the window's contents scroll
  // rather than the window growing past the screen.
  auto* const scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(takeCentralWidget());
  setCentralWidget(scroll);

  boxes_ = std::make_unique<StreamBoxes>(*this, ctl_.panel);
  connect(boxes_.get(), &StreamBoxes::clicked, this,
          [this](int box, bool on) { cmd_.tick(box, on); });
  connect(boxes_.get(), &StreamBoxes::captionChanged, this, [this] {
    if (room_) room_->fit();
  });
  options_ = std::make_unique<OptionsPage>(*ui_, ctl_.options);
  options_->show();  // the model's design values
  connect(ui_->eWorkdir, &QLineEdit::textChanged, this, &TfMain::showDestination);
  // A typed or pasted path is chosen with Enter. Files dropped on the lines go to the window,
  // which takes them as any drop.
  connect(ui_->eEVOfile, &QLineEdit::returnPressed, this, [this] {
    const QString path = ui_->eEVOfile->text();
    if (!path.trimmed().isEmpty())
      choose(path, QFileInfo(absoluteChoice(path)).isDir() ? Chosen::Disc : Chosen::Evo);
  });
  connect(ui_->eXPLfile, &QLineEdit::returnPressed, this, [this] {
    const QString path = ui_->eXPLfile->text();
    if (!path.trimmed().isEmpty()) choose(path, Chosen::Playlist);
  });
  ui_->eEVOfile->setAcceptDrops(false);
  ui_->eXPLfile->setAcceptDrops(false);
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
  // The track table follows the title chosen and the boxes ticked.
  connect(mkv_.get(), &MkvPage::chosenChanged, this, &TfMain::showTracks);
  connect(boxes_.get(), &StreamBoxes::clicked, this, &TfMain::showTracks);
  queue_ =
      std::make_unique<MkvQueue>(*ui_->tvQueue, *ui_->pbQueue, *ui_->bRunQueue, *ui_->bRemoveJob);
  queue_->load();
  connect(ui_->bAddToQueue, &QPushButton::clicked, this, &TfMain::bAddToQueueClick);
  connect(ui_->bRunQueue, &QPushButton::clicked, this, &TfMain::bRunQueueClick);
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
  chooseFolder = [this](const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(this, caption, folder);
  };
  showDestination();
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
  connect(ui_->bbOutput, &QToolButton::clicked, this, &TfMain::bbOutputClick);
  ui_->bbEVO->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  ui_->bbXPL->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  ui_->bbOutput->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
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
    queue_->showCurrent(job_->done());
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
  ui_->bAddToQueue->setEnabled(ui_->bMakeMkv->isEnabled());
  if (queue_) queue_->applyButtons(!busy_);
  // What a pass reads stays as it was when the pass began: the boxes, the options and the
  // inputs cannot change while it runs (a file dropped meanwhile waits for its end).
  const std::array<QWidget*, 7> choices = {ui_->tsVideo,  ui_->tsAudio, ui_->tsSubpicture,
                                           ui_->tsOption, ui_->bbEVO,   ui_->bbXPL,
                                           ui_->bbOutput};
  for (QWidget* w : choices) w->setEnabled(!busy_);
  ui_->eEVOfile->setReadOnly(busy_);
  ui_->eXPLfile->setReadOnly(busy_);
}

void TfMain::showInputs() {
  ui_->eEVOfile->setText(fromBytes(ctl_.eEVOfile));
  ui_->eXPLfile->setText(fromBytes(ctl_.eXPLfile));
  showDestination();
}

void TfMain::showDestination() {
  ui_->eOutput->setText(destinationFolder());
  ui_->eOutput->setCursorPosition(0);
}

QString TfMain::destinationFolder() const {
  const auto absolute = [](const QString& folder) {
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  };
  if (!ctl_.options.workdir.empty()) return absolute(fromBytes(ctl_.options.workdir));
  if (!ctl_.eEVOfile.empty() && !ctl_.paths.EVOFolder.empty()) {
    QDir folder(absolute(fromBytes(ctl_.paths.EVOFolder)));
    // An EVO of a disc: beside the disc folder's HVDVD_TS, not in it.
    if (folder.dirName().compare("HVDVD_TS", Qt::CaseInsensitive) == 0) folder.cdUp();
    if (writableFolder(folder.path())) return folder.path();
  }
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  return absolute(videos.isEmpty() ? QDir::homePath() : videos);
}

// Before a command writes into the destination: a missing folder is made when the user says
// so, one that cannot be written into is named. Without it the command does not run.
bool TfMain::destinationReady() {
  const QString folder = destinationFolder();
  const std::string path = toBytes(folder);
  std::error_code ec;
  std::string failure;
  if (!std::filesystem::exists(path, ec)) {
    if (!ask("The output folder " + folder + " does not exist. Create it?")) {
      log(path + ": the output folder does not exist; nothing written");
      return false;
    }
    if (!std::filesystem::create_directories(path, ec) && ec)
      failure = path + ": cannot create the output folder (" + ec.message() + ")";
  } else if (!std::filesystem::is_directory(path, ec)) {
    failure = path + ": the output folder is not a folder";
  } else if (::access(path.c_str(), W_OK) != 0) {
    const int error = errno;
    failure = error == EROFS || error == EACCES || error == EPERM
                  ? path + ": the output folder is read-only (" + std::strerror(error) + ")"
                  : path + ": " + std::strerror(error);
  }
  showDestination();
  if (failure.empty()) return true;
  log(failure);
  slog("Failed", 0);
  slog(failure, 1);
  statusLine()->showNow();
  showError(fromBytes(failure));
  return false;
}

// ---- Commands ----

// A failed command leaves the window at rest: no pass runs (Cancel off, no progress bar), and
// the status bar says what failed until the next command; the log says it too. The commands are
// available again with the boxes as they were before it: a failed Read XPL, Demux, Rebuild or
// Make MKV gives back their ticks, labels and the playlist's title; a failed Read EVO leaves the
// boxes as at the start, as its file's streams are not known.
void TfMain::run(const std::function<void()>& command, const QString& stopQuestion,
                 const std::string& input) {
  if (busy_) return;
  const std::string evoBefore = ctl_.eEVOfile;
  std::vector<trelvix::StreamBox> boxesBefore;
  for (int i = 0; i < trelvix::kBoxCount; ++i) boxesBefore.push_back(ctl_.panel.box(i));
  const trelvix::Playlist playlistBefore = playlist_;
  const std::vector<trelvix::TreeNode> treeBefore = ctl_.tvXPL;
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
  lastFailed_ = failure.has_value();
  if (failure) {
    log(*failure);
    slog("Failed", 0);
    slog(*failure, 1);
    if (forgetOnFailure_) {
      forgetFile();
    } else if (ctl_.eEVOfile == evoBefore) {
      for (int i = 0; i < trelvix::kBoxCount; ++i) {
        const trelvix::StreamBox& b = boxesBefore[static_cast<std::size_t>(i)];
        ctl_.panel.setCaption(i, b.caption);
        ctl_.panel.setHint(i, b.hint);
        ctl_.panel.setEnabled(i, b.enabled);
        ctl_.panel.setTicked(i, b.ticked);
      }
      playlist_ = playlistBefore;
      ctl_.tvXPL = treeBefore;
      ctl_.mXPLVisible = true;
      xpl_->show();
    }
    // As choosing the inputs and ticking the boxes make them available.
    const bool evo = !ctl_.eEVOfile.empty();
    setButtonEnabled(Button::Check, evo);
    setButtonEnabled(Button::Rebuild, evo);
    setButtonEnabled(Button::ReadXPL,
                     !ctl_.paths.XPLPath.empty() && trelvix::fileExists(ctl_.eXPLfile));
    trelvix::cbVideoClick(ctl_.panel, *this);
  }
  statusLine()->showNow();  // the last status texts
  applyButtons();
  showInputs();
  boxes_->showDelays(trelvix::streamTimings(*st_));
  showTracks();
  if (hadFocus && focusWidget() == this && hadFocus->isEnabled() && hadFocus->isVisible()) {
    hadFocus->setFocus(Qt::OtherFocusReason);
  }
  if (failure) showError(fromBytes(*failure));
  if (closeWhenDone_) {
    close();
    return;
  }
  if (waitingChoice_) QTimer::singleShot(0, this, &TfMain::takeWaitingChoice);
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
  forgetOnFailure_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{forgetOnFailure_};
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
  if (busy_ || (!ctl_.eEVOfile.empty() && !destinationReady())) return;
  runOnEvo(
      [this, &pgsBeside] {
        const IntoDestination into(*this);
        trelvix::bDemuxClick(cmd_, pgsBeside);
      },
      "Are you sure to stop demuxing?");
}

void TfMain::bReadXPLClick() {
  run([this] { trelvix::bReadXPLClick(cmd_, playlist_); }, QString(), ctl_.eXPLfile);
  xpl_->show();
}

void TfMain::bRebuildClick() {
  if (busy_ || (!ctl_.eEVOfile.empty() && !destinationReady())) return;
  runOnEvo(
      [this] {
        const IntoDestination into(*this);
        trelvix::bRebuildClick(cmd_);
      },
      "Are you sure to stop rebuilding?");
}

// For one command: with no Output folder set, the outputs go to the destination shown rather
// than the current folder. The option itself stays empty.
TfMain::IntoDestination::IntoDestination(TfMain& w) : w_(w), set_(w.ctl_.options.workdir.empty()) {
  if (set_) w_.ctl_.options.workdir = toBytes(w_.destinationFolder());
}

TfMain::IntoDestination::~IntoDestination() {
  if (set_) w_.ctl_.options.workdir.clear();
}

// A pass that writes output stops only when the user says so.
bool TfMain::stopAsked() {
  return !st_->WritePass || ask(stopQuestion_);
}

void TfMain::bCancelClick() {
  if (stopAsked()) cmd_.cancel();
}

// In the folder where outputs go (the one the main page shows), named after the title chosen
// on the MKV page, or the playlist's title, or else the EVO.
QString TfMain::defaultMkvPath() const {
  const std::string folder = toBytes(destinationFolder()) + "/";
  if (const trelvix::disc::Title* t = mkv_->chosenTitle()) {
    const std::string name = !t->name.empty()   ? trelvix::fileNameSafe(t->name)
                             : t->clips.empty() ? "Title " + std::to_string(t->number.value_or(0))
                                                : trelvix::EvoPath(t->clips.front().evoPath).base;
    return fromBytes(folder + name + ".mkv");
  }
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
// --title N makes it, or else of the chosen EVO as it was read; the tracks as the page's table
// shows them.
void TfMain::bMakeMkvClick() {
  if (busy_) return;
  const QString chosen = saveFile("Make MKV", defaultMkvPath(), "Matroska (*.mkv)");
  if (chosen.isEmpty()) return;
  const std::string output = toBytes(chosen);
  const QString question = "Are you sure to stop making the MKV?";
  // The list and the table may change while the job runs (a drop): the job is a copy.
  const std::optional<MkvJob> job = mkvJob(output);
  if (!job || job->title == 0) {
    const trelvix::TrackEdits edits = mkv_->editsFor(ctl_.eEVOfile, 0);
    runOnEvo(
        [&] {
          // The parts that its Demux reads: the EVO, and its second part when it goes on.
          std::vector<std::string> parts = {ctl_.eEVOfile};
          const trelvix::OutputPlan plan = trelvix::outputPlan(cmd_);
          if (trelvix::continueWithSecondPart(plan, ctl_.options.continueParts, false))
            parts.push_back(plan.NextPartPath);
          withJobProgress(0, parts, [&] {
            trelvix::bMakeMkvClick(cmd_, playlist_, output, mkvmerge, trelvix::folderSpace, edits);
          });
        },
        question);
    return;
  }
  run([&] { makeMkv(*job); }, question, mkv_->discFolder());
}

std::optional<MkvJob> TfMain::mkvJob(const std::string& output) const {
  MkvJob job;
  job.output = output;
  if (const trelvix::disc::Title* t = mkv_->chosenTitle()) {
    job.title = t->number.value_or(0);
    // The EVO it starts from: its first clip's (none: Make MKV says why).
    if (!t->clips.empty()) job.evo = t->clips.front().evoPath;
    job.shown = "Title " + std::to_string(job.title) + (t->name.empty() ? "" : ", " + t->name);
  } else {
    if (ctl_.eEVOfile.empty()) return std::nullopt;
    job.evo = ctl_.eEVOfile;
    job.shown = trelvix::fileNameOf(job.evo);
  }
  // Without the table's rows (not read yet), the tracks are the ones Read XPL ticks.
  if (mkv_->tracksOf(job.evo, job.title)) {
    for (const trelvix::PlannedTrack& row : mkv_->trackRows()) job.boxes.push_back(row.box);
    job.edits = mkv_->editsFor(job.evo, job.title);
  }
  return job;
}

// A job of the chosen title or a queued one, as trelvix-cli mkv --title N makes it: Read EVO
// unless the EVO was read last, Read XPL at its title, its boxes ticked, Make MKV; one progress
// bar over all of it.
void TfMain::makeMkv(const MkvJob& made) {
  trelvix::TitleJob job;
  job.title = made.title;
  job.evo = made.evo.empty() && made.title > 0
                ? trelvix::disc::titleStartEvo(mkv_->discFolder(), "", job.title)
                : made.evo;
  job.output = made.output;
  job.mkvmerge = mkvmerge;
  job.evoRead = sameFile(job.evo, readEvo_);
  job.edits = made.edits;
  if (!made.boxes.empty()) {
    job.chooseStreams = [this, &made] {
      for (int box = 0; box < trelvix::kBoxCount; ++box)
        cmd_.tick(box, std::find(made.boxes.begin(), made.boxes.end(), box) != made.boxes.end());
    };
  }
  std::int64_t readBytes = 0;
  if (!job.evoRead) {
    readEvo_.clear();
    readBytes = fileSize(job.evo);
    if (ctl_.options.fastCheck) readBytes = std::min(readBytes, trelvix::kFastCheckLimit);
  }
  const std::vector<std::string> parts = trelvix::jobParts(job, ctl_.options);
  withJobProgress(readBytes, parts, [&] { trelvix::makeTitleMkv(cmd_, playlist_, job); });
  if (!cmd_.cancelled()) readEvo_ = job.evo;
}

void TfMain::showTracks() {
  mkv_->showTracks(cmd_, playlist_.title, readEvo_);
}

// The job goes to the queue with the file chosen for it; nothing runs.
void TfMain::bAddToQueueClick() {
  if (busy_) return;
  const QString chosen = saveFile("Add to queue", defaultMkvPath(), "Matroska (*.mkv)");
  if (chosen.isEmpty()) return;
  std::optional<MkvJob> job = mkvJob(toBytes(chosen));
  if (!job) return;
  log("Queued " + job->shown + " into " + job->output);
  queue_->add(std::move(*job));
}

// Each job runs as Make MKV runs, but a failure is the job's (written into the log and marked
// in the queue), and the next one runs; a Cancel ends the queue.
void TfMain::bRunQueueClick() {
  if (busy_) return;
  queue_->run([this](const MkvJob& job) {
    MkvQueue::End end;
    log("Making " + job.shown + " into " + job.output);
    run(
        [&] {
          try {
            makeMkv(job);
          } catch (const std::bad_alloc&) {
            end = {MkvJob::State::Failed, job.evo + ": out of memory"};
          } catch (const std::exception& e) {
            end = {MkvJob::State::Failed, e.what()};
          }
          if (end.state == MkvJob::State::Failed) log(end.reason);
        },
        "Are you sure to stop making the MKV?", job.evo);
    if (end.state == MkvJob::State::Done && cmd_.cancelled()) end.state = MkvJob::State::Cancelled;
    return end;
  });
  applyButtons();
}

// Cancel in a file dialog changes nothing. While a command runs the browse buttons are off
// (Ctrl+O too).
void TfMain::bbEVOClick() {
  if (busy_) return;
  const QString chosen = openFile("Choose the EVO file to demux", fromBytes(ctl_.paths.EVOFolder),
                                  "EVO files (*.EVO *.evo)");
  if (chosen.isEmpty()) return;
  choose(chosen, Chosen::Evo);
}

void TfMain::bbXPLClick() {
  if (busy_) return;
  const QString chosen = openFile(QString(), fromBytes(ctl_.paths.XPLFolder), "XPL (VPLST000.XPL)");
  if (chosen.isEmpty()) return;
  choose(chosen, Chosen::Playlist);
}

// The folder chosen becomes the Output folder option.
void TfMain::bbOutputClick() {
  if (busy_) return;
  const QString chosen = chooseFolder("Choose the output folder", destinationFolder());
  if (chosen.isEmpty()) return;
  ui_->eWorkdir->setText(QDir::cleanPath(chosen));
}

void TfMain::takeFile(const QString& path) {
  const QString chosen = absoluteChoice(path);
  if (QFileInfo(chosen).isDir()) {
    choose(chosen, Chosen::Disc);
    return;
  }
  const QString name = QFileInfo(chosen).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  const QString ext = dot < 0 ? QString() : name.mid(dot).toUpper();
  if (ext == ".EVO") {
    choose(chosen, Chosen::Evo);
  } else if (ext == ".XPL") {
    choose(chosen, Chosen::Playlist);
  }
}

// A new input: what was found of the one before is forgotten before it is read, so that no
// command runs on another file's boxes, labels or title. A choice made while a command runs
// waits for its end: stopping a Demux or Rebuild would throw away what it wrote so far, and
// reading the new file at once would give the running pass's boxes to it.
void TfMain::choose(const QString& path, Chosen kind) {
  const QString chosen = absoluteChoice(path);
  if (busy_) {
    waitingChoice_ = {chosen, kind};
    log(toBytes(QFileInfo(chosen).fileName()) + " is taken when the running command has ended");
    return;
  }
  const std::string file = toBytes(chosen);
  switch (kind) {
    case Chosen::Disc: {
      // The MKV page lists the disc's titles, and the EVO its feature starts from is chosen.
      if (!mkv_->showDiscOf(file, true)) return;
      const trelvix::disc::Title* const feature = mkv_->chosenTitle();
      if (feature == nullptr || feature->clips.empty()) {
        showInputs();
        applyButtons();
        return;
      }
      cmd_.chooseEVO(feature->clips.front().evoPath);
      break;
    }
    case Chosen::Evo:
      cmd_.chooseEVO(file);
      break;
    case Chosen::Playlist: {
      // A playlist alone (no EVO chosen, or none that is there) comes with the EVO its feature
      // starts from, or else the first title's that is there, so that Read XPL has a title to
      // show.
      if (!trelvix::fileExists(ctl_.eEVOfile)) {
        try {
          const trelvix::disc::Playlist p = trelvix::disc::readPlaylist(file);
          std::vector<const trelvix::disc::Title*> titles = {trelvix::disc::featureTitle(p)};
          for (const trelvix::disc::Title& t : p.titles) titles.push_back(&t);
          for (const trelvix::disc::Title* t : titles) {
            if (t != nullptr && t->number && !t->clips.empty() &&
                trelvix::fileExists(t->clips.front().evoPath)) {
              cmd_.chooseEVO(t->clips.front().evoPath);
              break;
            }
          }
        } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): read as lines later
        }
      }
      cmd_.chooseXPL(file);
      break;
    }
  }
  forgetFile();
  // The MKV page lists the titles of the disc the file lies in.
  if (kind != Chosen::Disc) mkv_->showDiscOf(ctl_.eEVOfile.empty() ? file : ctl_.eEVOfile);
  showInputs();
  applyButtons();
  const bool playlist = kind == Chosen::Playlist;
  if (!activated_) {
    // The stored folders are loaded at the first activation; the choice wins over them, and
    // is read once they are in.
    choiceBeforeActivation_ = [this, evo = ctl_.eEVOfile, xpl = ctl_.eXPLfile, playlist] {
      if (!evo.empty()) cmd_.chooseEVO(evo);
      if (playlist) cmd_.chooseXPL(xpl);
    };
    readWhenActivated_ = true;
    readPlaylistWhenActivated_ = playlist;
    return;
  }
  readChosen(playlist);
}

void TfMain::forgetFile() {
  trelvix::StreamPanel& panel = ctl_.panel;
  for (int i = 0; i < trelvix::kBoxCount; ++i) {
    panel.setTicked(i, false);
    panel.setEnabled(i, false);
    panel.setCaption(i, trelvix::resetCaption(i));
    panel.setHint(i, std::string());
  }
  trelvix::cbVideoClick(panel, *this);
  playlist_ = trelvix::Playlist();
  ctl_.tvXPL = trelvix::Controls().tvXPL;
  ctl_.mXPL.clear();
  ctl_.mXPLVisible = true;
  xpl_->show();
  st_->VideoIds = {};
  st_->AudioIds = {};
  st_->SubIds = {};
  st_->FrameCounts = {};
  st_->streamStarts.clear();
  readEvo_.clear();
  boxes_->showDelays(trelvix::streamTimings(*st_));
}

void TfMain::readChosen(bool playlistChosen) {
  if (ctl_.eEVOfile.empty()) return;  // a playlist alone: its titles are on the MKV page
  bCheckClick();
  if (lastFailed_ || cmd_.cancelled() || waitingChoice_) return;
  if (playlistChosen) {
    if (wanted_[static_cast<std::size_t>(Button::ReadXPL)]) bReadXPLClick();
    return;
  }
  trelvix::disc::DiscPlaylist playlist;
  try {
    playlist = trelvix::disc::discPlaylist(ctl_.eEVOfile);
  } catch (const std::exception&) {
    return;  // no disc playlist to read: Read XPL is the user's to try
  }
  if (playlist.path.empty()) return;
  if (playlist.playsEvo) {
    bReadXPLClick();
  } else {
    log(trelvix::fileNameOf(playlist.path) + " has no title that plays " + ctl_.paths.EVOName);
  }
}

void TfMain::takeWaitingChoice() {
  if (!waitingChoice_ || busy_) return;
  const auto [path, kind] = *waitingChoice_;
  waitingChoice_.reset();
  choose(path, kind);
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
    readAfterActivation();
    return;
  }
  applyPlace(place);
  options_->show();
  takeChoiceBeforeActivation();
  ctl_.panel.Resetcbs();
  readAfterActivation();
}

// A file given before the window was up is read once it is, after the event that activated it.
void TfMain::readAfterActivation() {
  showDestination();
  if (!readWhenActivated_) return;
  readWhenActivated_ = false;
  QTimer::singleShot(0, this, [this] { readChosen(readPlaylistWhenActivated_); });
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
  e->acceptProposedAction();
  // Taken after the drop has ended: the file manager waits for its end, not for the read.
  if (!urls.isEmpty() && urls.first().isLocalFile()) {
    const QString path = urls.first().toLocalFile();
    QTimer::singleShot(0, this, [this, path] { takeFile(path); });
  }
}
