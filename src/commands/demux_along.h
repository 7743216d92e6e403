// Read EVO then Demux with a choice known before the scan (trelvix-cli's demux): one reading
// of the first part serves both. The scan takes this listener along, which opens the outputs
// of each expected stream as the scan finds it (named as Read EVO will caption its box) and
// writes into them as a Demux pass does. Demux then takes the outputs over when it would have
// made the same ones under the same names from the same file, and reports the first part's
// pass from what the scan saw; if not, it runs its own pass as ever, and the files made along
// are removed.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_run.h"
#include "commands/context.h"
#include "commands/outbase.h"
#include "engine/dolby_report.h"
#include "engine/scan_listener.h"
#include "engine/state.h"
#include "engine/stream_writer.h"

namespace trelvix {

class DemuxAlongScan : public ScanListener {
 public:
  // `expected(box)`: whether the box will be chosen when Demux starts, if its stream is found.
  DemuxAlongScan(CommandContext& c, std::function<bool(int box)> expected);
  // Removes the files made along that Demux did not take over.
  ~DemuxAlongScan() override;
  DemuxAlongScan(const DemuxAlongScan&) = delete;
  DemuxAlongScan& operator=(const DemuxAlongScan&) = delete;

  // For Demux, once it has opened the input: when what was made along is what Demux would
  // make, moves the outputs into the run (logging "Creating" for each, in Demux's order) and
  // returns true. The first part's pass is then reportFirstPart().
  bool takeOver(CommandRun& run, const OutputPlan& plan);
  // What the first part's pass of the Demux would have logged and left in the state: the
  // system header's line and the Dolby reports (the scan's, without its "found!" lines), the
  // stream starts and the frame counts of the streams written.
  void reportFirstPart();
  bool tookOver() const { return taken_; }

  // Along with the scan.
  unsigned wants() const override { return Identified | Payload | Scrambled; }
  bool writes() const override { return true; }
  void begin(const InputFile& in) override;
  void systemHeader(int videos, int audios) override;
  void identified(StreamKind kind, int slot, std::uint8_t code, const CodeRange& range) override;
  void payload(const PayloadRun& run) override;
  // A scrambled packet stops the Demux along before its payload and removes what it made.
  void scrambled(std::uint64_t packets) override;
  void release() override;
  void end(const InputFile& in, bool stopped) override;

 private:
  class Expected : public Selection {
   public:
    Expected(const Controls& ctl, std::function<bool(int)> expected)
        : ctl_(ctl), expected_(std::move(expected)) {}
    bool chosen(StreamKind kind, int slot) const override;
    bool option(Option which) const override { return ctl_.option(which); }
    bool box(int box) const { return expected_(box); }

   private:
    const Controls& ctl_;
    std::function<bool(int)> expected_;
  };

  // The outputs of the stream found in a slot, if its box is expected; a failure stops the
  // Demux along, not the scan.
  void open(StreamKind kind, int slot, std::uint8_t code);
  // Runs a step of the Demux along; its first failure stops it.
  template <class F>
  void attempt(F f);
  // The outputs made along for a box: the stream's, and a subpicture's time stamps.
  static bool written(int box);
  std::unique_ptr<OutputFile>& outputOf(int box);
  std::unique_ptr<OutputFile>* stampsOf(int box);
  bool sameAsDemux(const OutputPlan& plan);
  // Closes and removes the files made along, unless Demux took them over.
  void discard();

  CommandContext& c_;
  const OutputPlan plan_;
  Expected expected_;
  StreamOutputs outputs_;
  StreamWriter writer_;
  DolbyReport dolby_;
  // What the scan of the whole file saw that the Demux pass would have reported.
  std::optional<FileIdentity> scanned_;
  std::optional<std::pair<int, int>> systemHeader_;
  std::vector<std::pair<int, DolbySearch>> dolbyReports_;
  std::vector<StreamStart> starts_;
  std::array<bool, kBoxCount> tried_{};  // the boxes whose stream was found
  bool failed_ = false;
  bool complete_ = false;
  bool taken_ = false;
};

}  // namespace trelvix
