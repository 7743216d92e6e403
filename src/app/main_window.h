// The one window of Trelvix. It maps its widgets to the core's controls and front-end interface
// and shows errors; the commands themselves live in the core. The form, layouts included, is
// main_window.ui; the status bar, the stream boxes and the Options, XPL and MKV pages are views
// of their own.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/job_progress.h"
#include "app/mkv_queue.h"
#include "app/settings.h"
#include "app/status_line.h"
#include "app/stream_boxes.h"
#include "commands/commands.h"
#include "engine/state.h"
#include "xpl/playlist.h"

class MkvPage;
class OptionsPage;
class QCheckBox;
class QLabel;
class QProgressBar;
class QWidget;
class TextRoom;
class XplPage;

namespace Ui {
class TfMain;
}

class TfMain : public QMainWindow, public trelvix::Frontend {
  Q_OBJECT

 public:
  explicit TfMain(QWidget* parent = nullptr);
  ~TfMain() override;

  // What the commands and their passes need of a front end.
  void log(std::string_view line) override;
  void slog(std::string_view text, std::uint8_t panel) override;
  void progress(std::int64_t position, std::int64_t size) override;
  void setButtonEnabled(trelvix::Button button, bool enabled) override;
  void showPage(trelvix::Page page) override;
  void processMessages() override;
  void repaint() override;

  // A file given to the window as if it had been dropped on it: ".EVO" or ".XPL" by extension
  // in any letter case, or a disc folder (the one holding HVDVD_TS and ADV_OBJ, or a folder
  // inside it); anything else changes nothing.
  void takeFile(const QString& path);

  // The Yes/No question before stopping a pass that writes output, and the error box. Tests
  // put their own answers here.
  std::function<bool(const QString& question)> ask;
  std::function<void(const QString& message)> showError;
  // The file-open dialog: a chosen path, or an empty text when the user cancels.
  std::function<QString(const QString& caption, const QString& folder, const QString& filter)>
      openFile;
  // The file-save dialog: the chosen path, or an empty text when the user cancels.
  std::function<QString(const QString& caption, const QString& path, const QString& filter)>
      saveFile;
  // The folder dialog: the chosen folder, or an empty text when the user cancels.
  std::function<QString(const QString& caption, const QString& folder)> chooseFolder;
  // The muxer that Make MKV runs (looked up on PATH); tests put a stand-in here.
  std::string mkvmerge = "mkvmerge";

  // Runs the first activation's work (stored settings, then the panel reset) if it has not
  // run yet.
  void FormActivate();

  // Width of the information tree beside its splitter: as last shown, or as set while the XPL
  // page was not shown. The tree keeps it when the window grows or shrinks.
  int treeWidth() const;
  void setTreeWidth(int width);

  // Where the outputs go (shown on the Status page): the Output folder option if set, else
  // beside the disc (the parent of the EVO's HVDVD_TS folder, or the EVO's folder outside a
  // disc) when that is writable, else the user's Videos folder. Never the current folder. An
  // absolute path without a trailing "/".
  QString destinationFolder() const;

  Ui::TfMain* form() const { return ui_.get(); }
  QCheckBox* streamBox(int box) const { return boxes_->box(box); }
  StatusLine* statusLine() const;
  QLabel* statusPanel(int index) const { return statusLine()->panel(index); }
  QProgressBar* progressBar() const { return statusLine()->progressBar(); }
  trelvix::ProgramState& state() { return *st_; }
  trelvix::Controls& controls() { return ctl_; }
  trelvix::CommandContext& commands() { return cmd_; }

 public slots:
  void bCheckClick();
  void bDemuxClick();
  void bReadXPLClick();
  void bRebuildClick();
  void bCancelClick();
  void bbEVOClick();
  void bbXPLClick();
  void bMakeMkvClick();
  void bbOutputClick();
  // The MKV page's queue: the job Make MKV would make, kept; the kept jobs made in order.
  void bAddToQueueClick();
  void bRunQueueClick();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void setUpButtons();
  void setUpShortcuts();
  QString defaultMkvPath() const;
  // Runs a step of Make MKV with one progress bar over it: `readBytes` what its Read EVO reads
  // (0: none), `parts` the EVOs that its Demux reads.
  void withJobProgress(std::int64_t readBytes, const std::vector<std::string>& parts,
                       const std::function<void()>& job);
  // The job of Make MKV as the MKV page shows it (the chosen title, or the EVO as read, its
  // tracks and their edits), into `output`; none when there is nothing to make.
  std::optional<MkvJob> mkvJob(const std::string& output) const;
  // Makes a job: Read EVO and Read XPL of its title unless they are read, its boxes, Make MKV.
  void makeMkv(const MkvJob& job);
  // The track table after a command or a tick.
  void showTracks();
  void takeChoiceBeforeActivation();
  // A file chosen by the user (drop, browse, a typed path, the command line): made absolute,
  // put into its input line, and then read (see readChosen). During a command it waits for
  // the command's end.
  enum class Chosen { Evo, Playlist, Disc };
  void choose(const QString& path, Chosen kind);
  // Forgets what the passes and the playlist found of the file chosen before: the boxes,
  // their labels and ticks, the playlist's title and tree, as at the start.
  void forgetFile();
  // Read EVO of the chosen EVO, then Read XPL when its disc's playlist plays it (or when the
  // user chose the playlist).
  void readChosen(bool playlistChosen);
  void takeWaitingChoice();
  void readAfterActivation();
  // For the life of a Demux or Rebuild: the destination as the Output folder when none is set.
  class IntoDestination {
   public:
    explicit IntoDestination(TfMain& w);
    ~IntoDestination();
    IntoDestination(const IntoDestination&) = delete;
    IntoDestination& operator=(const IntoDestination&) = delete;

   private:
    TfMain& w_;
    bool set_;
  };
  // The destination exists and is writable, or the user had it created: false when the
  // command is not to run (the reason is in the log).
  bool destinationReady();
  void showDestination();
  void applyPlace(const WindowPlace& place);
  // Runs a command with the other commands off. `stopQuestion`: what Cancel asks before it
  // stops a pass that writes.
  // `input` names the file a failure to get memory is reported against: the command's input.
  void run(const std::function<void()>& command, const QString& stopQuestion,
           const std::string& input);
  // Read EVO, Demux and Rebuild read the chosen EVO.
  void runOnEvo(const std::function<void()>& command, const QString& stopQuestion = QString());
  bool stopAsked();
  void applyButtons();
  void showInputs();
  void FormResize();

  std::unique_ptr<Ui::TfMain> ui_;
  std::unique_ptr<trelvix::ProgramState> st_;
  trelvix::Controls ctl_;
  trelvix::CommandContext cmd_;
  trelvix::Playlist playlist_;  // what the last Read XPL found
  // Views of the models above; they go before the models do.
  std::unique_ptr<StreamBoxes> boxes_;
  std::unique_ptr<OptionsPage> options_;
  std::unique_ptr<XplPage> xpl_;
  std::unique_ptr<MkvPage> mkv_;
  std::unique_ptr<MkvQueue> queue_;
  std::unique_ptr<TextRoom> room_;

  std::array<bool, 5> wanted_{};  // button states as the commands set them
  bool busy_ = false;             // a command runs
  QString stopQuestion_;          // of the running command

  std::optional<JobProgress> job_;  // while Make MKV runs: its progress over the whole job
  // The EVO that the last Read EVO read to its end; Make MKV of a title that starts from it
  // keeps the boxes as the user ticked them. Empty after a failed or cancelled one.
  std::string readEvo_;
  bool closeWhenDone_ = false;
  // A file chosen while a command ran, and whether as a playlist: taken when it has ended.
  std::optional<std::pair<QString, Chosen>> waitingChoice_;
  // A choice made before the first activation is read once the settings are loaded.
  bool readWhenActivated_ = false;
  bool readPlaylistWhenActivated_ = false;
  bool forgetOnFailure_ = false;  // the running command is a Read EVO
  bool lastFailed_ = false;       // the last command failed
  bool activated_ = false;
  // The input chosen before the first activation (a file on the command line): chosen again
  // after the stored settings are loaded, so that its folders win over the stored ones.
  std::function<void()> choiceBeforeActivation_;
};
