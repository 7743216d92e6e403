// The one window of Trelvix. It maps its widgets to the core's controls and front-end interface
// and shows errors; the commands themselves live in the core.
#pragma once

#include <QMainWindow>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/settings.h"
#include "commands/commands.h"
#include "engine/state.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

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
  // in any letter case; anything else changes nothing.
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
  // The muxer that Make MKV runs (looked up on PATH); tests put a stand-in here.
  std::string mkvmerge = "mkvmerge";

  // Runs the first activation's work (stored settings, then the panel reset) if it has not
  // run yet.
  void FormActivate();

  // Width of the information tree beside its splitter: as last shown, or as set while the XPL
  // page was not shown. The tree keeps it when the window grows or shrinks.
  int treeWidth() const { return treeWidth_; }
  void setTreeWidth(int width);

  Ui::TfMain* form() const { return ui_.get(); }
  QCheckBox* streamBox(int box) const { return boxes_[static_cast<std::size_t>(box)]; }
  QLabel* statusPanel(int index) const { return index == 0 ? panel0_ : panel1_; }
  QProgressBar* progressBar() const { return bar_; }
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
  void setUpStreamBoxes();
  void setUpOptions();
  void setUpButtons();
  void setUpStatusBar();
  void setUpShortcuts();
  void setUpLayout();
  void setUpPageLayouts();
  void fitToTexts();
  void setUpTree();
  void setUpMkvPage();
  QString defaultMkvPath() const;
  void showOptions();
  void takeChoiceBeforeActivation();
  void applyPlace(const WindowPlace& place);
  WindowPlace currentPlace() const;
  // Runs a command with the other commands off. `stopQuestion`: what Cancel asks before it
  // stops a pass that writes.
  // `input` names the file a failure to get memory is reported against: the command's input.
  void run(const std::function<void()>& command, const QString& stopQuestion,
           const std::string& input);
  // Read EVO, Demux and Rebuild read the chosen EVO.
  void runOnEvo(const std::function<void()>& command, const QString& stopQuestion = QString());
  bool stopAsked();
  void applyButtons();
  void showBox(int box);
  void showDelays();
  void showInputs();
  void showXpl();
  void FormResize();
  void applyStatus();
  bool paintDue() const;
  void paintStatus();
  void paintNow(QWidget* widget);
  void showStatusNow();
  void showStatusLater();

  std::unique_ptr<Ui::TfMain> ui_;
  std::unique_ptr<trelvix::ProgramState> st_;
  trelvix::Controls ctl_;
  trelvix::CommandContext cmd_;

  std::array<QCheckBox*, trelvix::kBoxCount> boxes_{};
  std::array<QString, trelvix::kBoxCount> designTips_;  // the boxes' tool tips as designed
  QLabel* panel0_ = nullptr;
  QLabel* panel1_ = nullptr;
  QProgressBar* bar_ = nullptr;
  // During a command the status bar is painted at most once per kPaintInterval: status texts
  // come every 4 MiB, far more often than anyone can read them when the input is cached.
  static constexpr std::chrono::milliseconds kPaintInterval{50};
  std::chrono::steady_clock::time_point lastPaint_{};
  QTimer* paintLater_ = nullptr;
  std::array<std::optional<QString>, 2> pendingStatus_;  // texts not yet in the panels
  std::optional<int> pendingBar_;                        // progress not yet in the bar

  std::array<bool, 5> wanted_{};  // button states as the commands set them
  bool busy_ = false;             // a command runs
  QString stopQuestion_;          // of the running command
  bool closeWhenDone_ = false;
  bool activated_ = false;
  int treeWidth_ = 96;
  // The input chosen before the first activation (a file on the command line): chosen again
  // after the stored settings are loaded, so that its folders win over the stored ones.
  std::function<void()> choiceBeforeActivation_;

  // The room between Rebuild and Cancel in which the logo is placed by its own rule.
  QWidget* logoSlot_ = nullptr;
  QPushButton* bMakeMkv_ = nullptr;  // on the MKV page
  bool fitting_ = false;             // fitToTexts() is at work
};
