// Read EVO then Demux with a choice known before the scan (trelvix-cli's demux): the Demux pass
// of the first part goes along with Read EVO's scan, so that the file is read once. Nothing of
// it shows before Demux takes it over. Demux then checks that it would have made the same
// outputs under the same names from the same file; if not, it runs its own pass as ever, and
// the files made along are removed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_run.h"
#include "commands/context.h"
#include "commands/outbase.h"
#include "engine/demux.h"

namespace trelvix {

class DemuxAlongScan {
 public:
  // `expected(box)`: whether the box will be chosen when Demux starts, if its stream is found.
  DemuxAlongScan(CommandContext& c, std::function<bool(int box)> expected);
  // Removes the files made along that Demux did not take over.
  ~DemuxAlongScan();
  DemuxAlongScan(const DemuxAlongScan&) = delete;
  DemuxAlongScan& operator=(const DemuxAlongScan&) = delete;

  // For Read EVO's scan of the open input, from its start.
  DemuxAlong& along() { return along_; }
  void scanned(const FileIdentity& file) { scanned_ = file; }

  // For Demux, once it has opened the input: when what was made along is what Demux would
  // make, moves the outputs into the run (logging "Creating" for each, in Demux's order) and
  // returns true. The first part's pass is then replay().
  bool takeOver(CommandRun& run, const OutputPlan& plan);
  // The first part's pass as the Demux would have run it: its log lines and its state.
  void replay();
  bool tookOver() const { return taken_; }

 private:
  class Recorder : public PassHost {
   public:
    void log(std::string_view line) override { lines.emplace_back(line); }
    void slog(std::string_view, std::uint8_t) override {}
    void setCancelEnabled(bool) override {}
    void processMessages() override {}
    void repaint() override {}
    std::vector<std::string> lines;
  };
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

  void found(StreamKind kind, int slot, std::uint8_t code);
  std::unique_ptr<OutputFile> make(const std::string& name);
  // The outputs made along for a box: the stream's, and a subpicture's time stamps.
  static bool written(int box);
  bool missed(int box) const;
  std::unique_ptr<OutputFile>& outputOf(int box);
  std::unique_ptr<OutputFile>* stampsOf(int box);
  bool sameAsDemux(const OutputPlan& plan);
  // Closes and removes the files made along, unless Demux took them over.
  void discard();

  CommandContext& c_;
  const OutputPlan plan_;
  std::unique_ptr<ProgramState> st_;
  Recorder host_;
  Expected expected_;
  DemuxAlong along_;
  std::optional<FileIdentity> scanned_;
  bool taken_ = false;
};

}  // namespace trelvix
