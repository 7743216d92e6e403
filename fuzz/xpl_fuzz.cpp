// Read XPL over an arbitrary playlist text with an arbitrary EVO base name, and the tag-line
// scanner fed the same text in two pieces. The input's first line is the base name, the rest
// the playlist.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "fuzz_support.h"
#include "support/test_host.h"
#include "support/test_window.h"
#include "xpl/read_xpl.h"
#include "xpl/xpl_scan.h"

namespace {

struct Scan {
  trelvix::TagLines lines;
  std::string name;
  bool failed = false;
};

// The scanner fed the text in pieces of the given sizes; a conversion failure ends it.
Scan scanInPieces(const std::uint8_t* text, std::size_t size, std::size_t split) {
  Scan scan;
  trelvix::Playlist playlist;
  trelvix::XplScanner scanner(playlist, scan.lines, "VPLST000.XPL");
  try {
    scanner.feed(text, split);
    scanner.feed(text + split, size - split);
  } catch (const trelvix::Error&) {
    scan.failed = true;
  }
  scan.name = scanner.PlaylistName();
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file("xpl");
  const auto* newline = std::find(data, data + size, '\n');
  const std::string evoBase(reinterpret_cast<const char*>(data),
                            reinterpret_cast<const char*>(newline));
  const std::uint8_t* text = newline == data + size ? data + size : newline + 1;
  const auto textSize = static_cast<std::size_t>(data + size - text);

  // A tag may be split anywhere between two blocks: the lines come out the same.
  const Scan fed = scanInPieces(text, textSize, textSize);
  const Scan pieces =
      scanInPieces(text, textSize, textSize == 0 ? 0 : fuzz::hashOf(data, size) % textSize);
  if (fed.failed != pieces.failed || fed.lines != pieces.lines || fed.name != pieces.name) {
    fuzz::fail("the tag lines depend on where the text was split");
  }

  // The command itself, on the text as a file, and the scan of that file as the command reads
  // it (a UTF-16 text, with its byte order mark, reaches the scanner as UTF-8).
  file.fill(text, textSize);
  Scan whole;
  {
    trelvix::Playlist playlist;
    trelvix::XplScanner scanner(playlist, whole.lines, "VPLST000.XPL");
    evo::TestHost host;
    trelvix::InputFile in(file.path());
    try {
      trelvix::scanXPL(in, host, scanner);
    } catch (const trelvix::Error&) {
      whole.failed = true;
    }
    whole.name = scanner.PlaylistName();
  }
  const bool utf16 = textSize >= 2 &&
                     ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF));
  if (!utf16 && (whole.failed != fed.failed || whole.lines != fed.lines)) {
    fuzz::fail("the file's scan differs from the text fed to the scanner");
  }
  trelvix::ProgramState* const st = &fuzz::fresh();
  trelvix::Controls ctl;
  evo::TestWindow win(ctl);
  trelvix::CommandContext cmd(*st, ctl, win);
  ctl.paths.EVOBase = evoBase;
  ctl.eXPLfile = file.path();
  try {
    trelvix::Playlist playlist;
    bReadXPLClick(cmd, playlist);
  } catch (const trelvix::Error&) {
    if (!whole.failed) fuzz::fail("Read XPL failed where the scan did not");
    return 0;
  }
  if (whole.failed) fuzz::fail("Read XPL went through a text the scan rejects");
  if (ctl.mXPL.size() > whole.lines.size()) fuzz::fail("more tag lines than the scan gave");

  // An attribute value always comes from the line it is looked up in.
  if (!evoBase.empty()) {
    for (const std::string& line : ctl.mXPL) {
      std::string value;
      trelvix::XPLattr(line, evoBase, value);
      if (value.size() > 255 || line.find(value) == std::string::npos) {
        fuzz::fail("an attribute value that is not part of its line");
      }
    }
  }
  return 0;
}
