// The rebuild pass and its keep-and-renumber map over a program state and stream panel set up
// as a scan left them, recorded by a test window, with a temporary folder for the input and
// the rebuilt EVO.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rebuild/keep_map.h"
#include "rebuild/rebuild_pass.h"
#include "support/evo_builder.h"
#include "support/test_window.h"

namespace evo {

using Slots = std::vector<std::pair<int, std::int32_t>>;  // slot, code

// What a scan left: the slot tables and the stream boxes.
struct ScanLeft {
  Slots video, audio, sub;
  std::vector<int> ticked;         // boxes
  std::int32_t fill = -1;          // every other slot entry (-1 after a pass)
  std::vector<int> disabled = {};  // boxes that are off; every other box is on
};

struct RebuildRig {
  TempDir dir;
  std::unique_ptr<trelvix::ProgramState> st = std::make_unique<trelvix::ProgramState>();
  trelvix::Controls ctl;
  TestWindow win{ctl};
  trelvix::CodeMap map;

  // The slot tables and boxes of `scan`, and the code map reset as a Rebuild run starts.
  void slots(const ScanLeft& scan) {
    st->VideoIds.fill(scan.fill);
    st->AudioIds.fill(scan.fill);
    st->SubIds.fill(scan.fill);
    for (auto [slot, code] : scan.video) st->VideoIds[static_cast<std::size_t>(slot)] = code;
    for (auto [slot, code] : scan.audio) st->AudioIds[static_cast<std::size_t>(slot)] = code;
    for (auto [slot, code] : scan.sub) st->SubIds[static_cast<std::size_t>(slot)] = code;
    for (int box = 0; box < trelvix::kBoxCount; ++box) ctl.panel.setEnabled(box, true);
    for (int box : scan.disabled) ctl.panel.setEnabled(box, false);
    for (int box : scan.ticked) ctl.panel.setTicked(box, true);
    trelvix::resetCodeMap(map);
  }

  // Whether the keep map leaves out the stream of `code`, asked as a stream of `kind`.
  bool dropped(trelvix::StreamKind kind, int code) {
    switch (kind) {
      case trelvix::StreamKind::Video:
        return trelvix::VideoDropped(map, *st, ctl, code);
      case trelvix::StreamKind::Audio:
        return trelvix::AudioDropped(map, *st, ctl, code);
      default:
        return trelvix::SubDropped(map, *st, ctl, code);
    }
  }

  // The pass over `input`, written as `name`, into out.EVO: what it wrote there.
  Bytes run(const std::string& name, const Bytes& input) {
    st->InFile = std::make_unique<trelvix::InputFile>(dir.write(name, input));
    trelvix::OutputFile out(dir.file("out.EVO"));
    trelvix::Rebuild(*st, map, out, win, ctl);
    st->InFile.reset();
    out.close();
    return readFile(dir.file("out.EVO"));
  }
};

}  // namespace evo
