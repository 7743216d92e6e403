/*
 * Turns the scanner's reports of scrambled packets into either a recorded finding or an immediate
 * failure. A recording pass tallies between begin and end, then stores the tally in the program
 * state, where refuseScrambled later finds it and throws. A refusing pass throws from the first
 * report and leaves the state alone. The total packet count arrives through counted, which must
 * come before end for the finding to be right.
 */
#include "engine/scrambled_packs.h"

#include "engine/files.h"
#include "engine/progress.h"

namespace trelvix {
namespace {

constexpr const char* kEncrypted = "the EVO is encrypted; decrypt the disc first";
constexpr const char* kPartly = "the rip is only partly decrypted; decrypt the disc first";

}  // namespace

ScrambledPacks::ScrambledPacks(ProgramState& st, const Selection& chosen, Finding finding)
    : st_(st), chosen_(chosen), refuses_(finding == Finding::Refused) {}

void ScrambledPacks::begin(const InputFile& in) {
  in_ = &in;
  scrambled_ = 0;
  packets_ = 0;
  // Cleared up front, so a scan that finds nothing or fails midway leaves no older finding behind.
  if (!refuses_) st_.scrambledPacks.reset();
}

// The count includes the scrambled packet itself: 1 means no clear packet came before it, 5 means
// four did.
void ScrambledPacks::scrambled(std::uint64_t packets) {
  // Refused: this is the first, and every packet before it was clear.
  if (refuses_) throw Error(in_->name(), scrambledPackReason(packets - 1));
  ++scrambled_;
}

void ScrambledPacks::end(const InputFile& in, bool stopped) {
  if (refuses_ || scrambled_ == 0) return;
  using Reach = ProgramState::ScrambledFile::Reach;
  // A fast scan stops at the first block past the limit, so that the file has been read past it.
  const Reach reach = !stopped ? Reach::WholeFile
                      : chosen_.option(Option::FastCheck) && in.position() > kFastCheckLimit
                          ? Reach::FastCheckLimit
                          : Reach::Cancelled;
  st_.scrambledPacks = ProgramState::ScrambledFile{in.identity(), scrambled_, packets_, reach};
}

std::string scrambledReason(const ProgramState::ScrambledFile& found) {
  // The message below spells the limit out as text, so changing the constant must break the build
  // here.
  static_assert(kFastCheckLimit == 300000000, "the reason names the fast-check limit");
  using Reach = ProgramState::ScrambledFile::Reach;
  // Judged on the packets read: 5 of 5 gives "are scrambled" and the encrypted reason, 3 of 10
  // "are still scrambled" and the partly decrypted one.
  const bool every = found.scrambled >= found.packets;
  std::string reason = std::to_string(found.scrambled) + " of ";
  if (found.reach == Reach::WholeFile) {
    reason += std::to_string(found.packets) + " packs";
  } else {
    reason += "the " + std::to_string(found.packets) + " packs read";
  }
  reason += found.scrambled == 1 ? " is " : " are ";
  if (!every) reason += "still ";
  reason += "scrambled";
  if (found.reach == Reach::FastCheckLimit) {
    reason += " (the fast check read only the first 300,000,000 bytes)";
  } else if (found.reach == Reach::Cancelled) {
    reason += " (the scan was cancelled)";
  }
  return reason + ": " + (every ? kEncrypted : kPartly);
}

std::string scrambledPackReason(std::uint64_t clear) {
  if (clear == 0)
    return std::string("the first video, audio or subpicture pack is scrambled: ") + kEncrypted;
  return "a scrambled pack follows " + std::to_string(clear) + " clear " +
         (clear == 1 ? "one: " : "ones: ") + kPartly;
}

void refuseScrambled(const ProgramState& st, const InputFile& in) {
  // A finding about a file with another identity is ignored.
  if (st.scrambledPacks && st.scrambledPacks->file == in.identity()) {
    throw Error(in.name(), scrambledReason(*st.scrambledPacks));
  }
}

}  // namespace trelvix
