// The Dolby report: the listener that looks at the first audio data of each Dolby Digital
// Plus slot in a pass and reports the header it finds there.
#pragma once

#include <array>
#include <functional>

#include "engine/dolby.h"
#include "engine/host.h"
#include "engine/scan_listener.h"

namespace trelvix {

class DolbyReport : public ScanListener {
 public:
  // Where a report goes: the slot's number and what the search found.
  using Sink = std::function<void(int slot, const DolbySearch& found)>;
  // Writes each report to the message log.
  explicit DolbyReport(PassHost& host);
  explicit DolbyReport(Sink sink);

  unsigned wants() const override { return Payload; }
  void begin(const InputFile& in) override;
  void payload(const PayloadRun& run) override;
  // Whether the pass has reported on the slot (its first run may have held no header).
  bool reported(int slot) const { return reported_[static_cast<std::size_t>(slot)]; }

 private:
  Sink sink_;
  std::array<bool, 16> reported_{};
};

}  // namespace trelvix
