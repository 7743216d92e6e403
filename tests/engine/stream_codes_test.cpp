// What the stream code ranges decide, where the scanner and Rebuild must agree: MPEG audio is
// every stream id 110x xxxx, 0xC0-0xDF (none of them an HD DVD stream), and the scanner passes
// such a packet over whole, so that nothing inside its payload is taken for a packet of its own.
#include "engine/stream_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/demux.h"
#include "support/chosen_streams.h"
#include "support/evo_builder.h"
#include "support/test_host.h"

using namespace trelvix;
using evo::Bytes;

namespace {

std::vector<std::string> scanLog(const Bytes& file) {
  evo::TempDir dir;
  auto st = std::make_unique<ProgramState>();
  evo::ChosenStreams chosen;
  evo::TestHost host;
  st->InFile = std::make_unique<InputFile>(dir.write("FEATURE_1.EVO", file));
  demux(*st, host, chosen, kScan);
  return host.lines;
}

TEST(StreamCodes, AnMpegAudioPacketIsPassedOverWhole) {
  // The payload holds what would be a private stream 1 packet of DD+ sub-stream 0xC0.
  const Bytes inner = evo::privateStream1(0xC0, evo::payloadBytes(100, 1));
  for (const int id : {0xC0, 0xC7, 0xCF, 0xD0, 0xD5, 0xDF}) {
    SCOPED_TRACE(id);
    const CodeRange* range = codeRange(CodeCarrier::StreamId, id);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->coding, Coding::MpegAudio);
    const Bytes file = evo::Builder()
                           .pack(evo::pes(static_cast<std::uint8_t>(id), inner))
                           .pack(evo::privateStream1(0x80, evo::payloadBytes(50, 2)))
                           .bytes();
    EXPECT_EQ(scanLog(file), std::vector<std::string>{"DD audio stream 0 found!"});
  }
}

// One identity per stream: the stream id with the extension or sub-stream id beside it, so
// that a sub-stream 0xC0 and an MPEG audio stream id 0xC0 are two streams.
TEST(StreamCodes, EachStreamHasAnIdentityOfItsOwn) {
  struct Case {
    CodeCarrier carrier;
    std::uint8_t code;
    std::uint16_t identity;
  };
  const Case cases[] = {{CodeCarrier::StreamIdExtension, 0x55, 0xFD55},
                        {CodeCarrier::SubStreamId, 0xC0, 0xBDC0},
                        {CodeCarrier::StreamId, 0xC0, 0xC000},
                        {CodeCarrier::StreamId, 0xE1, 0xE100},
                        {CodeCarrier::SubStreamId, 0x21, 0xBD21}};
  for (const Case& c : cases) {
    const CodeRange* range = codeRange(c.carrier, c.code);
    ASSERT_NE(range, nullptr) << int{c.code};
    EXPECT_EQ(streamIdOf(*range, c.code).value, c.identity) << int{c.code};
  }
}

}  // namespace
