// Times a command through the window against the same command through trelvix-cli's window,
// in one process on one file, for bench/run:
//   trelvix-window-bench scan|demux|rebuild EVO OUTDIR RUNS
// Both run as trelvix-cli runs them with --full (Read EVO first, fast checking off). Prints the
// median seconds of each and their ratio.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "cli/cli_window.h"
#include "commands/commands.h"
#include "engine/state.h"
#include "rebuild/rebuild_command.h"

namespace {

using trelvix::CommandContext;

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void emptyFolder(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::filesystem::remove_all(entry.path());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 5) {
    std::fprintf(stderr, "usage: trelvix-window-bench scan|demux|rebuild EVO OUTDIR RUNS\n");
    return 2;
  }
  const QString command = args.at(1);
  const QString evo = args.at(2);
  const QString outDir = args.at(3);
  const int runs = std::max(1, args.at(4).toInt());

  // trelvix-cli's way: its window over the commands; the log goes to standard output.
  const auto viaCli = [&] {
    auto st = std::make_unique<trelvix::ProgramState>();
    trelvix::Controls ctl;
    ctl.options.fastCheck = false;
    ctl.options.workdir = outDir.toStdString();
    trelvix::CliWindow win(false);
    CommandContext cmd(*st, ctl, win);
    ctl.panel.Resetcbs();
    cmd.chooseEVO(evo.toStdString());
    bCheckClick(cmd);
    if (command == "demux") bDemuxClick(cmd);
    if (command == "rebuild") bRebuildClick(cmd);
  };
  // The window's way: the same clicks on a window that is shown.
  TfMain window;
  window.show();
  window.FormActivate();
  window.findChild<QCheckBox*>("cbFastCheck")->setChecked(false);
  window.findChild<QLineEdit*>("eWorkdir")->setText(outDir);
  const auto viaWindow = [&] {
    window.takeFile(evo);
    window.bCheckClick();
    if (command == "demux") window.bDemuxClick();
    if (command == "rebuild") window.bRebuildClick();
  };

  std::vector<double> cli, win;
  for (int i = 0; i < runs; ++i) {
    emptyFolder(outDir.toStdString());
    cli.push_back(seconds(viaCli));
    emptyFolder(outDir.toStdString());
    win.push_back(seconds(viaWindow));
  }
  std::fprintf(stderr, "%-8s cli %.3f s, window %.3f s, window/cli %.3f\n",
               command.toUtf8().constData(), median(cli), median(win), median(win) / median(cli));
  return 0;
}
