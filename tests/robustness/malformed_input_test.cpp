// Damaged EVOs through trelvix-cli demux (and rebuild): cut short, garbage between packs, packet
// and header lengths that disagree with the pack, random bytes. Each run ends normally, in time,
// with the outputs the scanner's rules give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "robustness/child.h"
#include "robustness/feature.h"

namespace {

namespace fs = std::filesystem;
using evo::Bytes;
using evo::Feature;
using evo::Outputs;
using evo::ProgramRun;
using evo::Sandbox;
using evo::Stream;

const std::string kEvo = "FEATURE_1.EVO";
constexpr Stream kAllStreams[] = {evo::kVideo, evo::kAudio, evo::kSub, evo::kPts};

std::string out(Stream s) {
  return evo::outputName("FEATURE_1", s);
}

// Demuxes `bytes` as FEATURE_1.EVO with every stream that the scan finds.
struct Demuxed {
  ProgramRun run;
  std::set<std::string> files;
  Outputs outputs;
  bool inputUnchanged = false;
};

Demuxed demux(const Bytes& bytes) {
  Sandbox box;
  box.input(kEvo, bytes);
  Demuxed d;
  d.run = evo::runCli(box.work(), {"demux", "--full", kEvo});
  d.files = box.files();
  for (const Stream s : kAllStreams) {
    if (d.files.count(out(s)) != 0) d.outputs[s] = evo::readFile(box.file(out(s)));
  }
  d.inputUnchanged = box.changedInputs().empty();
  return d;
}

void expectNormalEnd(const Demuxed& d) {
  ASSERT_FALSE(d.run.hung) << "still running at the limit";
  EXPECT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d.run.err, "");
  const auto log = evo::linesOf(d.run.out);
  EXPECT_NE(std::find(log.begin(), log.end(), "Done."), log.end()) << d.run.out;
  EXPECT_TRUE(d.inputUnchanged);
}

// The files a demux leaves when the scan found the given streams.
std::set<std::string> filesFor(const std::set<Stream>& found) {
  std::set<std::string> files = {kEvo};
  for (const Stream s : found) {
    files.insert(out(s));
    if (s == evo::kSub) files.insert(out(evo::kPts));
  }
  return files;
}

// ---------------------------------------------------------------------------------------------
// A file that ends early

// The streams identified before byte `end`: a video stream at its stream id, a private stream 1
// stream at the last byte of its sub-stream header.
std::set<Stream> foundBefore(const Feature& f, std::size_t end) {
  std::set<Stream> found;
  for (const evo::Packet& p : f.packets) {
    const std::size_t at = p.stream == evo::kVideo ? p.start + 3 : p.payload - 1;
    if (at < end) found.insert(p.stream);
  }
  return found;
}

TEST(MalformedInput, TruncatedEvoKeepsEverythingBeforeTheCut) {
  const Feature f = evo::smallFeature(3);
  const evo::Packet& audio = f.packets[3];
  const evo::Packet& sub = f.packets[4];
  const evo::Packet& video = f.packets[5];
  ASSERT_EQ(audio.stream, evo::kAudio);
  ASSERT_EQ(sub.stream, evo::kSub);
  ASSERT_EQ(video.stream, evo::kVideo);
  struct Cut {
    const char* what;
    std::size_t end;
  };
  const Cut cuts[] = {
      {"inside the system header", 20},
      {"inside a start code", audio.start + 2},
      {"inside a PES packet length", sub.start + 5},
      {"inside a time stamp", sub.start + 11},
      {"inside a sub-stream header", audio.payload - 2},
      {"where a payload begins", sub.payload},
      {"one byte into a payload", sub.payload + 1},
      {"in the middle of a payload", audio.payload + 500},
      {"in the padding after a packet", sub.payload + sub.bytes.size() + 40},
      {"inside a pack header", video.start - 5},
      {"inside the last payload", f.file.size() - 7},
      {"one byte before the end", f.file.size() - 1},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    const Bytes cutFile(f.file.begin(), f.file.begin() + static_cast<long>(cut.end));
    const Demuxed d = demux(cutFile);
    expectNormalEnd(d);
    const std::set<Stream> found = foundBefore(f, cut.end);
    EXPECT_EQ(d.files, filesFor(found));
    const Outputs expected = f.outputs(cut.end);
    for (const Stream s : kAllStreams) EXPECT_EQ(d.outputs[s], expected[s]) << out(s);

    // Every stream found is kept and is the first of its kind, so its codes stay: the rebuilt
    // EVO is the cut file, its last pack as short as the cut left it. A cut before the first
    // stream leaves nothing to keep, and Rebuild refuses it.
    Sandbox box;
    box.input(kEvo, cutFile);
    const ProgramRun run = evo::runCli(box.work(), {"rebuild", "--full", kEvo});
    ASSERT_FALSE(run.hung);
    if (found.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "trelvix-cli: FEATURE_1.EVO: no stream is ticked\n");
      EXPECT_FALSE(fs::exists(box.file("FEATURE_1.rebuilt.EVO")));
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(evo::readFile(box.file("FEATURE_1.rebuilt.EVO")), cutFile);
    }
    EXPECT_TRUE(box.changedInputs().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Bytes between packs

Bytes noStartCodes(std::size_t n, std::uint32_t seed) {
  Bytes b = evo::randomBytes(n, seed);
  for (auto& v : b) v = v < 2 ? static_cast<std::uint8_t>(v + 2) : v;
  return b;
}

TEST(MalformedInput, GarbageBetweenPacksIsSkipped) {
  struct Garbage {
    const char* what;
    Bytes bytes;
  };
  const Garbage cases[] = {
      {"one byte", {0x47}},
      {"random bytes without start codes", noStartCodes(777, 11)},
      {"more random bytes than a block", noStartCodes(40000, 12)},
      {"zero bytes", Bytes(300, 0x00)},
      {"half a start code", {0x00, 0x00}},
      {"a start code prefix alone", {0x00, 0x00, 0x01}},
      {"a stray pack header", evo::packHeader()},
      {"a stray system header", evo::systemHeader(9, 9)},
      {"program end codes", {0x00, 0x00, 0x01, 0xB9, 0x00, 0x00, 0x01, 0xB9}},
      {"an unknown stream id", {0x00, 0x00, 0x01, 0xF0, 0x00, 0x10, 0x81, 0x80, 0x05}},
  };
  for (const Garbage& g : cases) {
    SCOPED_TRACE(g.what);
    Feature f;
    f.opening().raw(g.bytes);
    for (int r = 0; r < 3; ++r) {
      f.audio(800).raw(g.bytes).sub(100, 0x700u + static_cast<std::uint32_t>(r)).raw(g.bytes);
      f.video(1500).raw(g.bytes);
    }
    const Demuxed d = demux(f.file);
    expectNormalEnd(d);
    EXPECT_EQ(d.files, filesFor({evo::kVideo, evo::kAudio, evo::kSub}));
    const Outputs expected = f.outputs();
    for (const Stream s : kAllStreams) EXPECT_EQ(d.outputs[s], expected[s]) << out(s);
  }
}

// ---------------------------------------------------------------------------------------------
// PES packet lengths that disagree with the pack

// Gives packet `index` the PES_packet_length `length`. Its payload then runs over the bytes that
// follow in the file, start codes included, and a packet whose start code lies inside that run
// is never seen; a shorter length cuts the payload.
void claimLength(Feature& f, std::size_t index, std::size_t length) {
  evo::Packet& p = f.packets[index];
  f.file[p.start + 4] = static_cast<std::uint8_t>(length >> 8);
  f.file[p.start + 5] = static_cast<std::uint8_t>(length);
  const std::size_t header = p.payload - (p.start + 6);  // fixed bytes, header data, sub header
  const std::size_t end = std::min(f.file.size(), p.start + 6 + length);
  ASSERT_GE(end, p.payload);
  p.bytes.assign(f.file.begin() + static_cast<long>(p.payload),
                 f.file.begin() + static_cast<long>(end));
  ASSERT_EQ(header + p.bytes.size(), end - (p.start + 6));
  std::erase_if(f.packets,
                [&](const evo::Packet& q) { return q.start > p.start && q.start < end; });
}

TEST(MalformedInput, PacketLengthsThatDisagreeWithThePack) {
  struct Case {
    const char* what;
    std::size_t index;  // in smallFeature(4): audio, sub, video, ...
    std::function<std::size_t(const Feature&)> length;
  };
  const auto real = [](const Feature& f, std::size_t i) {
    const auto& p = f.packets[i];
    return (p.payload - p.start - 6) + p.bytes.size();
  };
  const Case cases[] = {
      {"video running into the next pack header", 2,
       [&](const Feature& f) { return real(f, 2) + 10; }},
      {"video running over the next packet's start code", 2,
       [&](const Feature& f) { return real(f, 2) + 16; }},
      {"audio running over its padding into the next pack", 0,
       [&](const Feature& f) { return real(f, 0) + 1100; }},
      {"audio claiming the longest length, over a block boundary", 3,
       [](const Feature&) { return std::size_t{0xFFFF}; }},
      {"video shorter than its payload", 5, [&](const Feature& f) { return real(f, 5) - 500; }},
      {"subpicture with an empty payload", 1,
       [&](const Feature& f) { return real(f, 1) - f.packets[1].bytes.size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Feature f = evo::smallFeature(20);
    claimLength(f, c.index, c.length(f));
    const Demuxed d = demux(f.file);
    expectNormalEnd(d);
    EXPECT_EQ(d.files, filesFor({evo::kVideo, evo::kAudio, evo::kSub}));
    const Outputs expected = f.outputs();
    for (const Stream s : kAllStreams) EXPECT_EQ(d.outputs[s], expected[s]) << out(s);
  }
}

// A PES_header_data_length that runs past the packet: what that packet delivers is anybody's
// guess, but the scanner finds the next packet, so the other streams are whole and this stream
// goes on with its later packets.
TEST(MalformedInput, HeaderLengthsRunningPastThePacket) {
  for (const std::uint8_t headerLength :
       {std::uint8_t{0x06}, std::uint8_t{0x40}, std::uint8_t{0xFF}}) {
    SCOPED_TRACE(headerLength);
    Feature f = evo::smallFeature(6);
    const std::size_t index = 7;  // a subpicture packet
    const evo::Packet broken = f.packets[index];
    ASSERT_EQ(broken.stream, evo::kSub);
    f.file[broken.start + 8] = headerLength;
    f.packets.erase(f.packets.begin() + static_cast<long>(index));
    const Outputs before = f.outputs(broken.start);
    Feature after = f;
    std::erase_if(after.packets, [&](const evo::Packet& p) { return p.start < broken.start; });
    const Outputs later = after.outputs();

    const Demuxed d = demux(f.file);
    expectNormalEnd(d);
    const Outputs whole = f.outputs();
    for (const Stream s : {evo::kVideo, evo::kAudio}) {
      EXPECT_EQ(d.outputs[s], whole[s]) << out(s);
    }
    for (const Stream s : {evo::kSub, evo::kPts}) {
      SCOPED_TRACE(out(s));
      const Bytes& o = d.outputs[s];
      ASSERT_GE(o.size(), before[s].size() + later[s].size());
      EXPECT_TRUE(std::equal(before[s].begin(), before[s].end(), o.begin()));
      EXPECT_TRUE(std::equal(later[s].rbegin(), later[s].rend(), o.rbegin()));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Bytes that are no EVO at all

TEST(MalformedInput, RandomBytesRunToTheEnd) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Random bytes with a start code of every kind the scanner knows every few hundred bytes,
  // each packet clear: PES_scrambling_control (bits 5-4 of the byte after PES_packet_length)
  // 00. (A scrambled packet ends the run with a failure; the scrambled packs' tests have those.)
  Bytes sprinkled = evo::randomBytes(1 << 20, 21);
  const std::uint8_t ids[] = {0xE0, 0xE1, 0xE2, 0xE3, 0xFD, 0xC0, 0xBD, 0xBD, 0xBD, 0xBC, 0xBE};
  for (std::size_t at = 0, k = 0; at + 7 < sprinkled.size();
       at += 97u + sprinkled[at] % 400u, ++k) {
    sprinkled[at] = 0x00;
    sprinkled[at + 1] = 0x00;
    sprinkled[at + 2] = 0x01;
    sprinkled[at + 3] = ids[k % std::size(ids)];
    sprinkled[at + 6] &= 0xCF;
  }
  // Behind a pack header, as no EVO is taken without one in its first MiB.
  const Bytes packStart = {0x00, 0x00, 0x01, 0xBA};
  const Case cases[] = {
      {"random bytes", evo::concat({packStart, evo::randomBytes(3 << 20, 7)})},
      {"random bytes with start codes", evo::concat({packStart, sprinkled})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.input(kEvo, c.bytes);
    const ProgramRun run = evo::runCli(box.work(), {"demux", "--full", kEvo});
    ASSERT_FALSE(run.hung) << "still running at the limit";
    EXPECT_EQ(run.status, 0) << run.err;
    const auto log = evo::linesOf(run.out);
    EXPECT_NE(std::find(log.begin(), log.end(), "Done."), log.end());
    // Whatever streams it took the bytes for, their outputs lie in the run's folder and
    // together hold no more than the input.
    std::size_t written = 0;
    for (const std::string& name : box.files()) {
      ASSERT_EQ(name.find('/'), std::string::npos) << name;
      if (name != kEvo) written += evo::readFile(box.file(name)).size();
    }
    EXPECT_LE(written, c.bytes.size());
    EXPECT_TRUE(box.changedInputs().empty());
  }
}

}  // namespace
