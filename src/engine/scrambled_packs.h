// The scrambled packs: the listener that counts the video, audio and subpicture packets whose
// payload is encrypted (PES_scrambling_control not 00). An HD DVD's EVOs are encrypted with the
// title key, pack by pack, and only a decrypted copy can be demultiplexed or rebuilt; a copy
// that a decrypter left unfinished has clear and scrambled packs side by side. A scan counts
// them to the end of its reading and records what it found; a pass that writes stops at the
// first, before any of its payload is written.
//
// The listener only counts: nothing is allocated per packet (the scanner calls it for scrambled
// packets alone), so that a file of arbitrary bytes costs no more than a clear one.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scan_listener.h"
#include "engine/selection.h"
#include "engine/state.h"

namespace trelvix {

class ScrambledPacks : public ScanListener {
 public:
  // Recorded: a scan's, which leaves its finding in st.scrambledPacks. Refused: a pass that
  // writes, which fails at the first scrambled packet.
  enum class Finding { Recorded, Refused };
  ScrambledPacks(ProgramState& st, const Selection& chosen, Finding finding);

  unsigned wants() const override { return Scrambled; }
  // A scan's finding replaces any before it.
  void begin(const InputFile& in) override;
  // Refused: throws Error naming the file (scrambledPackReason).
  void scrambled(std::uint64_t packets) override;
  void counted(std::uint64_t packets) override { packets_ = packets; }
  void end(const InputFile& in, bool stopped) override;

 private:
  ProgramState& st_;
  const Selection& chosen_;
  const bool refuses_;
  const InputFile* in_ = nullptr;
  std::uint64_t scrambled_ = 0;
  std::uint64_t packets_ = 0;
};

// Why a file whose scan found scrambled packets is refused: "N of M packs are scrambled: the
// EVO is encrypted; ..." when every pack read is, "... are still scrambled: the rip is only
// partly decrypted; ..." when some are clear; the counts of a scan that stopped early are those
// of the part read, and say so.
std::string scrambledReason(const ProgramState::ScrambledFile& found);

// Why a pass stops at a scrambled packet that follows `clear` clear ones.
std::string scrambledPackReason(std::uint64_t clear);

// Fails with Error(in.name(), scrambledReason(...)) when the last scan found scrambled packets in
// `in`, the same file as it was then.
void refuseScrambled(const ProgramState& st, const InputFile& in);

}  // namespace trelvix
