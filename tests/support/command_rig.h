// The commands over a fresh program state and controls model, recorded by a test window, with
// a temporary folder for the inputs and the output folder "out" in it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "commands/context.h"
#include "support/evo_builder.h"
#include "support/test_window.h"
#include "xpl/playlist.h"

namespace evo {

// `Window`: TestWindow, or a window derived from it that notes more.
template <class Window = TestWindow>
struct BasicCommandRig {
  TempDir dir;
  std::unique_ptr<trelvix::ProgramState> st = std::make_unique<trelvix::ProgramState>();
  trelvix::Controls ctl;
  Window win{ctl};
  trelvix::CommandContext cmd{*st, ctl, win};
  trelvix::Playlist playlist;  // what Read XPL finds
  std::string out = dir.file("out");

  BasicCommandRig() {
    std::filesystem::create_directory(out);
    ctl.options.workdir = out;
  }
  BasicCommandRig(const BasicCommandRig&) = delete;
  BasicCommandRig& operator=(const BasicCommandRig&) = delete;

  std::string output(const std::string& name) const { return out + "/" + name; }

  // Chooses and reads an input (Read EVO), then forgets what the window recorded so far.
  void read(const std::string& path) {
    cmd.chooseEVO(path);
    trelvix::bCheckClick(cmd);
    win.lines.clear();
    win.status.clear();
  }
};

using CommandRig = BasicCommandRig<>;

}  // namespace evo
