// The stream bytes: the listener that adds up each stream's payload as a scan reads it, so that
// a command can tell before its pass how much room the chosen streams will take (Make MKV's
// free space check). A scan that stops at the fast-check limit has read the file's beginning
// only: its counts stand for the bytes it read, which it records beside them.
#pragma once

#include "engine/scan_listener.h"
#include "engine/state.h"

namespace trelvix {

class StreamBytes : public ScanListener {
 public:
  explicit StreamBytes(ProgramState& st) : st_(st) {}

  unsigned wants() const override { return Payload; }
  // A scan's counts replace any before it.
  void begin(const InputFile& in) override;
  void payload(const PayloadRun& run) override;
  void end(const InputFile& in, bool stopped) override;

 private:
  ProgramState& st_;
  ProgramState::ScannedBytes counts_;
};

}  // namespace trelvix
