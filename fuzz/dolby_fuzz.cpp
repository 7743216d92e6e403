// The Dolby Digital header report over an arbitrary run of audio payload.
#include <cstdint>
#include <string>

#include "engine/dolby.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  evo::TestHost win;
  const int slot = static_cast<int>(size % 16);
  trelvix::ReportDolbyHeader(data, static_cast<std::ptrdiff_t>(size), slot, win);

  // Any number of "no sync" lines, then nothing or one whole report of three or four lines.
  std::size_t i = 0;
  while (i < win.lines.size() && win.lines[i] == "no sync") ++i;
  const std::size_t report = win.lines.size() - i;
  if (report == 0) return 0;
  const std::string stream = "   Stream " + std::to_string(slot) + " is Dolby Digital";
  if (report == 3 && win.lines[i] == stream) return 0;
  if (report == 4 && win.lines[i] == stream + " Plus") return 0;
  fuzz::fail("report lines out of form");
}
