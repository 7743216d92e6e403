/*
 * Searches the first audio run of each Dolby Digital Plus slot in a pass for a frame header and
 * hands the result to a sink.
 */
#include "engine/dolby_report.h"

#include <utility>

namespace trelvix {

// The sink keeps a reference to the host, which must outlive it.
DolbyReport::DolbyReport(PassHost& host)
    : sink_([&host](int slot, const DolbySearch& found) { logDolbyHeader(found, slot, host); }) {}

DolbyReport::DolbyReport(Sink sink) : sink_(std::move(sink)) {}

void DolbyReport::begin(const InputFile& /*in*/) {
  reported_.fill(false);
}

void DolbyReport::payload(const PayloadRun& run) {
  if (run.kind != PayloadRun::Kind::Audio || run.coding != Coding::DolbyDigitalPlus) return;
  bool& done = reported_[static_cast<std::size_t>(run.slot)];
  if (done) return;
  done = true;
  sink_(run.slot, findDolbyHeader(run.data, static_cast<std::ptrdiff_t>(run.length)));
}

}  // namespace trelvix
