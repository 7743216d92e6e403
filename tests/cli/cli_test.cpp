// trelvix-cli run as a program: its standard output, standard error, exit status and the files
// it leaves behind, for EVOs muxed by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"

namespace {

using evo::Bytes;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Running the program

using evo::ProgramRun;

// Callers here use the unqualified name and reach this shorter form. The call inside has to stay
// qualified with evo::, because without it the function would call itself. An empty `stdoutFile`
// leaves standard output to be read from the result's `out`, while a path such as /dev/full sends
// it there instead.
ProgramRun runCli(const std::string& cwd, const std::vector<std::string>& args,
                  const std::string& stdoutFile = {}) {
  return evo::runCli(cwd, args, {.stdoutFile = stdoutFile});
}

using evo::linesOf;

// Joins whole blocks of log lines in the order given, so that an expected log can be put together
// from the blocks that several commands share. The parts are copied, and an empty part adds
// nothing.
Lines concatLines(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every regular file or link below `root`, as a path relative to it.
std::set<std::string> filesBelow(const std::string& root) {
  // A sorted set makes the comparison independent of the order in which the directory is walked.
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders are left out, so a test may make empty ones without listing them. The link test is
    // needed for links to /dev/full: is_regular_file follows the link and finds a device, so the
    // link would otherwise go unseen.
    if (entry.is_regular_file() || entry.is_symlink()) {
      // A purely textual step: `root` is the beginning of each entry's path, so removing it needs
      // no access to the disk and does not resolve links.
      files.insert(entry.path().lexically_relative(root).string());
    }
  }
  return files;
}

// Standard error of a failed run: a line for each unfinished output removed, in the order of
// the outputs, then the one line that names the failing file and the reason.
void expectErrorLines(const ProgramRun& run, const std::vector<std::string>& mentions,
                      const std::vector<std::string>& removed = {}) {
  const Lines err = linesOf(run.err);
  ASSERT_EQ(err.size(), removed.size() + 1) << run.err;
  for (std::size_t i = 0; i < removed.size(); ++i) {
    EXPECT_EQ(err[i], "trelvix-cli: Removed unfinished " + removed[i]);
  }
  for (const auto& m : mentions) EXPECT_NE(err.back().find(m), std::string::npos) << err.back();
}

// ---------------------------------------------------------------------------------------------
// The fixture feature: one MPEG-2 video stream, two Dolby Digital Plus streams, one subpicture

enum Output { kVideo, kAudio0, kAudio1, kSub, kSubPts, kOutputCount };

// Each output of a full demux, in the order the files are created.
struct OutputKind {
  const char* caption;  // the box caption, part of the file name
  const char* box;      // short box name for --streams
  int extension;        // 0 video, 1 audio, 2 subpicture, 3 the fixed "pts"
};
// The rows must stay in the order of enum Output, since expectedOutputs uses one index for this
// table and for Part::want. The last two rows share caption and short name on purpose: keeping
// "s00" keeps both the payload file and the time stamp file, which differ only in their extension.
constexpr OutputKind kOutputs[kOutputCount] = {
    {"MPEG-2.stream.0", "v0", 0}, {"DD+.stream.00", "a00", 1}, {"DD+.stream.01", "a01", 1},
    {"Subpicture.00", "s00", 2},  {"Subpicture.00", "s00", 3},
};

// An EVO and, per output, the bytes that demuxing it must give.
struct Part {
  Bytes evo;
  // Indexed by Output. Each entry is the concatenation, in file order, of what the packets of that
  // stream contribute.
  std::array<Bytes, kOutputCount> want;
};

// Writes the lowest byte first whatever the byte order of the host: 0x11223344 becomes 44 33 22
// 11, and 1000 becomes E8 03 00 00.
void appendLe32(Bytes& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// The streams first appear in the order video 0xE0, DD+ 0xC0, DD+ 0xC1, subpicture 0x20.
// `packs`: the file is padded to at least that many packs; 16 packs make the 32768 bytes after
// which the system header of the first pack is reported.
Part makePart(std::uint8_t seed, int packs) {
  // The three lambdas below build a packet and record its expected bytes in one go, so `want` is
  // right only if every packet made is also put into the file, in the same order. Braced lists are
  // evaluated from left to right, which keeps this true for packs that hold several packets.
  Part p;
  const auto video = [&](std::size_t n, const evo::PesOptions& o) {
    // Each packet takes the next seed, so that payloads put into the wrong stream or the wrong
    // order are noticed. One part makes 15 payloads: seed 10 uses 10 to 24, and seed 60 uses 60 to
    // 74.
    const Bytes payload = evo::payloadBytes(n, seed++);
    p.want[kVideo] = evo::concat({p.want[kVideo], payload});
    // Only the payload went into `want`. Header fields set through `o`, such as time stamps or
    // stuffing, must therefore not show up in the demuxed file.
    return evo::pes(0xE0, payload, o);
  };
  const auto audio = [&](std::uint8_t id, std::size_t n, const evo::PesOptions& o) {
    const Bytes payload = evo::payloadBytes(n, seed++);
    // Any id other than 0xC0 is booked as the second audio stream, so the callers may pass only
    // 0xC0 and 0xC1.
    Bytes& want = p.want[id == 0xC0 ? kAudio0 : kAudio1];
    want = evo::concat({want, payload});
    return evo::privateStream1(id, payload, o);
  };
  // `entry`: the PTS that the .pts file gets for this packet, if any.
  const auto sub = [&](std::size_t n, const evo::PesOptions& o,
                       std::optional<std::uint32_t> entry) {
    const Bytes payload = evo::payloadBytes(n, seed++);
    p.want[kSub] = evo::concat({p.want[kSub], payload});
    // The expected entry is given apart from the packet's own PTS because the two differ in the
    // edge cases: no PTS, PTS 0, and a PTS wider than 32 bits.
    if (entry) appendLe32(p.want[kSubPts], *entry);
    return evo::privateStream1(0x20, payload, o);
  };
  // Must be worked out before the first packet is made, since the lambdas advance `seed`. Seed 10
  // gives 0xA0000, so the first entry is 0xA0123, stored as 23 01 0A 00. Parts with different
  // seeds get different entries, which shows whether a continued run appends the second part's.
  const std::uint32_t pts = 0x10000u * seed;
  // With seed 10 this is 0x1C0A0807A. Its low 32 bits are 0xC0A0807A, so the entry is stored as 7A
  // 80 A0 C0.
  const std::uint64_t pts33 = 0x1C0A08070ull + seed;  // bit 32 set

  evo::Builder b;
  // The first two arguments are the audio and video bounds of the system header, in that order;
  // they must agree with kContainsLine.
  b.firstPack(2, 1, video(700, {.pts = 90000, .dts = 87000}));
  b.pack(audio(0xC0, 300, {.pts = 91000}));
  b.pack(audio(0xC1, 310, {.pts = 91500}));
  b.pack(sub(200, {.pts = pts + 0x0123}, pts + 0x0123));
  // A subpicture packet without PTS after a video packet with one: no entry.
  b.pack(evo::concat({video(500, {.pts = 93003}), sub(150, {}, std::nullopt)}));
  // A packet with a time stamp and, on the next line, one with another header field; both get
  // their payload size from evo::fullPayload instead of a small fixed number.
  b.pack(audio(0xC0, evo::fullPayload(5, 4), {.pts = 95000}));
  b.pack(video(evo::fullPayload(3, 0), {.pstd = true}));
  b.pack(sub(120, {.pts = 0}, std::nullopt));  // PTS 0 gives no entry
  // Bit 32 of a PTS does not fit into an entry.
  b.pack(evo::concat({audio(0xC1, 400, {}),
                      sub(180, {.pts = pts33}, static_cast<std::uint32_t>(pts33 & 0xFFFFFFFFu))}));
  // The stuffing is not part of `want`, so a demux that copied it into the output would fail the
  // byte comparison.
  b.pack(video(900, {.stuffing = 3}));
  // Three packets in one pack, of three different streams: the reader has to go on after the first
  // packet of a pack and switch outputs within it.
  b.pack(evo::concat({audio(0xC0, 200, {}), audio(0xC1, 210, {}), video(300, {})}));
  while (b.bytes().size() < static_cast<std::size_t>(packs) * evo::kPackSize) b.pack({});
  // The empty packs added by the loop above carry no packet, so they change the file size but not
  // `want`.
  p.evo = b.bytes();
  return p;
}

// A part long enough for the system-header line.
Part longPart(std::uint8_t seed) {
  return makePart(seed, 16);
}
// A second part under 32768 bytes: its pass adds no system-header line.
Part shortPart(std::uint8_t seed) {
  // 12 packs of 2048 bytes are 24576 bytes.
  return makePart(seed, 12);
}

// The numbers come from the bounds in the system header, not from counting streams: one scan case
// has a header with 1 audio and 2 video streams on a file that holds the reverse, and expects the
// header's numbers.
const char* const kContainsLine = "It contains 1 video stream and 2 audio streams.";

// The log of Read EVO on the fixture feature.
Lines scanLog(const std::string& evoName) {
  // `evoName` is the bare file name, since the log leaves out the folder of the EVO. The size
  // reads 0 because megabytes are rounded down, and the "found" lines come in the order in which
  // makePart first uses the streams. The fixture's video yields no counted pictures, so no frame
  // count line follows.
  return {"Opening file " + evoName,
          "File size: 0 Mbytes.",
          kContainsLine,
          "MPEG-2 video stream 0 found!",
          "DD+ audio stream 0 found!",
          "DD+ audio stream 1 found!",
          "Subpicture stream 0 found!",
          "Done."};
}

// The defaults are what the program uses without the extension options. The order of the fields
// matters, as test cases fill them by position: video, audio, subpicture.
struct Extensions {
  std::string video = "mpv";
  std::string audio = "mpa";
  std::string sub = "sup";
};

struct Expected {
  // Includes the output folder if there is one, exactly as it was given on the command line.
  std::string name;  // as the log and the JSON name it
  Bytes bytes;
};

// The outputs of a demux in creation order: `base` is the common beginning of the names, `keep`
// the kept short box names (empty: all), `parts` the parts read one after the other.
std::vector<Expected> expectedOutputs(const std::string& base, const Extensions& ext,
                                      const std::set<std::string>& keep,
                                      const std::vector<const Part*>& parts) {
  // Builds the list that the file checks, the "Creating" lines and the JSON "outputs" are all
  // compared with, so a changed naming rule has to be entered only here.
  std::vector<Expected> out;
  for (int o = 0; o < kOutputCount; ++o) {
    const OutputKind& kind = kOutputs[o];
    // The filter works on the box, not on the file, so "s00" lets both the .sup and the .pts file
    // through.
    if (!keep.empty() && keep.count(kind.box) == 0) continue;
    const std::string e[] = {ext.video, ext.audio, ext.sub, "pts"};
    // For example, base "out/FEATURE_1" and the second audio output give
    // "out/FEATURE_1.DD+.stream.01.mpa".
    Expected x{base + "." + kind.caption + "." + e[kind.extension], {}};
    for (const Part* p : parts) {
      // A run over two parts writes one file per output, with the second part's bytes directly
      // after the first's.
      x.bytes = evo::concat({x.bytes, p->want[static_cast<std::size_t>(o)]});
    }
    out.push_back(std::move(x));
  }
  return out;
}

// "Creating" lines name the payload files, not the time stamp files.
Lines creatingLines(const std::vector<Expected>& outputs) {
  // Recognises time stamp files by the ending of the name alone. It therefore does not fit a run
  // whose subpicture extension is itself "pts"; the failure case for that writes its lines out by
  // hand.
  Lines lines;
  for (const auto& x : outputs) {
    // The length is tested first because compare() throws when its start position lies beyond the
    // end, which size() - 4 would do for a name shorter than four characters.
    if (x.name.size() < 4 || x.name.compare(x.name.size() - 4, 4, ".pts") != 0) {
      lines.push_back("Creating " + x.name);
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// The boxes of the JSON report

struct BoxState {
  // A box that got a stream shows the stream's caption and is enabled. `ticked` is separate from
  // that: a stream left out by --streams stays enabled with its caption and only loses its tick.
  std::string caption;
  bool enabled = false;
  bool ticked = false;
};

// Valid for 0 to 99 only: 7 gives "07" and 15 gives "15". Audio and subpicture boxes use this
// form, while video boxes have a single digit.
std::string twoDigits(int n) {
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// All 40 boxes in panel order: reset state except for `changed`.
Json expectedBoxes(const std::map<std::string, BoxState>& changed) {
  // Builds the complete array, so that comparing it also proves that no other box was touched. A
  // name in `changed` that matches none of the 40 boxes is silently ignored, so a misspelt key
  // shows up as a reset box in the expectation.
  Json boxes = Json::array();
  const auto add = [&](const std::string& name, const char* resetCaption) {
    const auto it = changed.find(name);
    const BoxState s = it != changed.end() ? it->second : BoxState{resetCaption, false, false};
    boxes.push_back(
        {{"box", name}, {"caption", s.caption}, {"enabled", s.enabled}, {"ticked", s.ticked}});
  };
  // 8 video, 16 audio and 16 subpicture boxes make the 40. The order of these loops is the order
  // expected in the report.
  for (int s = 0; s < 8; ++s) add("cbVideo" + std::to_string(s), "No video stream");
  for (int s = 0; s < 16; ++s) add("cbAudio" + twoDigits(s), "No audio stream");
  for (int s = 0; s < 16; ++s) add("cbSub" + twoDigits(s), "No subpicture");
  return boxes;
}

// The fixture feature's boxes after Read EVO, with the boxes not in `keep` unticked (empty: all
// kept).
Json featureBoxes(const std::set<std::string>& keep = {}) {
  // Leaving a stream out changes only the third field; caption and enabled state stay as the scan
  // set them.
  const auto box = [&](const char* shortName, const char* caption) {
    return BoxState{caption, true, keep.empty() || keep.count(shortName) != 0};
  };
  return expectedBoxes({{"cbVideo0", box("v0", "MPEG-2.stream.0")},
                        {"cbAudio00", box("a00", "DD+.stream.00")},
                        {"cbAudio01", box("a01", "DD+.stream.01")},
                        {"cbSub00", box("s00", "Subpicture.00")}});
}

// Standard output of a --json run: exactly one object with the keys of scan and demux, in
// this order (no playlist keys without --xpl).
Json parseReport(const ProgramRun& run) {
  // The default Json type sorts its keys and would hide a wrong order, so the text is first read
  // into the type that keeps the order of the document.
  nlohmann::ordered_json report;
  try {
    // Parsing fails on anything after the first document, so a stray log line on standard output
    // is caught here as well.
    report = nlohmann::ordered_json::parse(run.out);
  } catch (const Json::exception& e) {
    ADD_FAILURE() << "standard output is not one JSON document: " << e.what() << "\n" << run.out;
    // An empty object lets the caller carry on: its value() lookups then return their default and
    // fail as ordinary comparisons instead of throwing.
    return Json::object();
  }
  EXPECT_TRUE(report.is_object());
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  // The list is complete, so a key added to the report of scan or demux has to be added here too.
  EXPECT_EQ(keys, (std::vector<std::string>{"log", "boxes", "frame_counts", "outputs", "streams"}));
  // Read a second time into the plain type, which the expected values are built in; by now the key
  // order has been checked.
  return Json::parse(run.out);
}

Json jsonLines(const Lines& lines) {
  // Gives an array of strings; no lines give an empty array, not null.
  return Json(lines);
}

// Unlike creatingLines this keeps the .pts files, because the report's "outputs" lists every file
// created.
Json outputNames(const std::vector<Expected>& outputs) {
  Json names = Json::array();
  for (const auto& x : outputs) names.push_back(x.name);
  return names;
}

// ---------------------------------------------------------------------------------------------
// scan

struct ScanCase {
  const char* what;
  Bytes evo;
  Lines log;
  // Put between the subcommand and the file name.
  std::vector<std::string> flags = {};
};

// No system header: audio < 0.
struct Bounds {
  // Filled by position with audio first, so {1, 2} means one audio and two video streams. Plain {}
  // gives the 2 and 1 that kContainsLine states.
  int audio = 2;
  int video = 1;
};
constexpr Bounds kNoSystemHeader = {-1, -1};

// Packs with the given packets, the first one with a system header, padded to `atLeast` packs.
Bytes packs(std::initializer_list<Bytes> packets, Bounds bounds, int atLeast) {
  // Each packet gets a pack of its own, unlike in makePart, where some packs hold several.
  // `atLeast` is a minimum and never cuts anything off.
  evo::Builder b;
  bool first = true;
  for (const Bytes& p : packets) {
    // Only the very first pack can carry the system header. With a negative audio bound it becomes
    // an ordinary pack, and the scan then has no stream counts to report.
    if (first && bounds.audio >= 0) {
      b.firstPack(bounds.audio, bounds.video, p);
    } else {
      b.pack(p);
    }
    first = false;
  }
  while (b.bytes().size() < static_cast<std::size_t>(atLeast) * evo::kPackSize) b.pack({});
  return b.bytes();
}

constexpr std::size_t kFirstMiB = 1048576;

std::vector<ScanCase> scanCases() {
  const Bytes v = evo::pes(0xE0, evo::payloadBytes(100, 1));
  const Bytes a0 = evo::privateStream1(0xC0, evo::payloadBytes(100, 2));
  const Bytes a1 = evo::privateStream1(0xC1, evo::payloadBytes(100, 3));
  const Bytes s0 = evo::privateStream1(0x20, evo::payloadBytes(100, 4));
  const Lines found = {"MPEG-2 video stream 0 found!", "DD+ audio stream 0 found!",
                       "DD+ audio stream 1 found!", "Subpicture stream 0 found!", "Done."};
  const auto log = [&](const char* size, std::optional<std::string> contains) {
    Lines l = {"Opening file FEATURE_1.EVO", std::string("File size: ") + size + " Mbytes."};
    if (contains) l.push_back(*contains);
    return concatLines({l, found});
  };
  return {
      {"the fixture feature", longPart(1).evo, scanLog("FEATURE_1.EVO")},
      {"the fixture feature, --full and --no-count",
       longPart(1).evo,
       scanLog("FEATURE_1.EVO"),
       {"--full", "--no-count"}},
      {"switches given twice",
       longPart(1).evo,
       scanLog("FEATURE_1.EVO"),
       {"--full", "--no-count", "--full", "--no-count"}},
      {"found lines follow the order of first appearance",
       packs({s0, a1, a0, v}, {}, 16),
       {"Opening file FEATURE_1.EVO", "File size: 0 Mbytes.", kContainsLine,
        "Subpicture stream 0 found!", "DD+ audio stream 1 found!", "DD+ audio stream 0 found!",
        "MPEG-2 video stream 0 found!", "Done."}},
      {"one audio stream, two video streams", packs({v, a0, a1, s0}, {1, 2}, 16),
       log("0", "It contains 2 video streams and 1 audio stream.")},
      {"a file under 32768 bytes has no system-header line", packs({v, a0, a1, s0}, {}, 15),
       log("0", std::nullopt)},
      {"no system header in the first pack", packs({v, a0, a1, s0}, kNoSystemHeader, 16),
       log("0", std::nullopt)},
      {"whole megabytes are counted down: just under 2 MiB", packs({v, a0, a1, s0}, {}, 1023),
       log("1", kContainsLine)},
      {"just over 2 MiB", packs({v, a0, a1, s0}, {}, 1025), log("2", kContainsLine)},
      // A damaged rip may begin with junk: a pack header that ends the first MiB makes an EVO.
      {"junk before the first pack header, which ends the first MiB",
       evo::concat({Bytes(kFirstMiB - 4, 0xFF), packs({v, a0, a1, s0}, {}, 16)}),
       log("1", std::nullopt)},
  };
}

TEST(CliScan, PrintsTheLogLinesAndNothingElse) {
  for (const ScanCase& c : scanCases()) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so that the file check at the end of the loop sees only what
    // this run left.
    evo::TempDir dir;
    dir.write("FEATURE_1.EVO", c.evo);
    std::vector<std::string> args = {"scan"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back("FEATURE_1.EVO");
    const ProgramRun run = runCli(dir.path(), args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(linesOf(run.out), c.log);
    EXPECT_EQ(run.err, "");
    // A scan reads only: the EVO must still be the one file in the folder.
    EXPECT_EQ(filesBelow(dir.path()), std::set<std::string>{"FEATURE_1.EVO"});
  }
}

TEST(CliScan, JsonReportsLogAndBoxes) {
  evo::TempDir dir;
  dir.write("FEATURE_1.EVO", longPart(1).evo);
  const ProgramRun run = runCli(dir.path(), {"scan", "--json", "FEATURE_1.EVO"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const Json report = parseReport(run);
  // The null default turns a missing key into a failed comparison; at() would throw and end the
  // test before the other checks.
  EXPECT_EQ(report.value("log", Json()), jsonLines(scanLog("FEATURE_1.EVO")));
  EXPECT_EQ(report.value("boxes", Json()), featureBoxes());
  // One count for each of the two video slots, present even when nothing was counted.
  EXPECT_EQ(report.value("frame_counts", Json()), Json::parse("[0, 0]"));
  EXPECT_EQ(report.value("outputs", Json()), Json::array());
}

// A file with no pack header in its first MiB, or an empty one, is no EVO: every command
// that reads an EVO says so after the "Opening file" and "File size" lines, in one line on
// standard error, and ends with exit status 1 having written nothing.
TEST(CliNotAnEvo, EveryCommandRefusesItAndWritesNothing) {
  std::mt19937 noise(20240611);
  Bytes random(3 * kFirstMiB);
  for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(noise());
  const Bytes header = {0x00, 0x00, 0x01, 0xBA};
  ASSERT_EQ(std::search(random.begin(), random.begin() + kFirstMiB, header.begin(), header.end()),
            random.begin() + kFirstMiB);
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Playlist xmlns=\"http://www.dvdforum.org/"
      "2005/HDDVDVideo/Playlist\" majorVersion=\"1\" minorVersion=\"0\">\n</Playlist>\n";
  const std::string noEvo = "not an EVO file (no pack header in its first MiB)";
  struct Case {
    const char* what;
    Bytes file;
    const char* size;
    std::string reason;
  };
  const Case cases[] = {
      {"an empty file", {}, "0", "empty file"},
      {"a text file", Bytes(text.begin(), text.end()), "0", noEvo},
      {"3 MB of random bytes", random, "3", noEvo},
      // The first pack header begins in the last 3 bytes of the first MiB: it is past it.
      {"a pack header that ends past the first MiB",
       evo::concat({Bytes(kFirstMiB - 3, 0xFF), packs({evo::pes(0xE0, Bytes(100, 1))}, {}, 16)}),
       "1", noEvo},
  };
  for (const Case& c : cases) {
    for (const char* command : {"scan", "demux", "rebuild", "mkv"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + command);
      evo::TempDir dir;
      dir.write("FEATURE_1.EVO", c.file);
      const ProgramRun run = runCli(dir.path(), {command, "FEATURE_1.EVO"});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out,
                std::string("Opening file FEATURE_1.EVO\nFile size: ") + c.size + " Mbytes.\n");
      EXPECT_EQ(run.err, "trelvix-cli: FEATURE_1.EVO: " + c.reason + "\n");
      EXPECT_EQ(filesBelow(dir.path()), std::set<std::string>{"FEATURE_1.EVO"});
    }
  }
}

// A fast scan stops past byte 300000000 and still ends normally; --full reads on to the end.
// The file is sparse, so it costs little disk.
TEST(CliScan, FastCheckStopsEarlyAndFullReadsToTheEnd) {
  evo::TempDir dir;
  const std::string path = dir.write(
      "FEATURE_1.EVO", packs({evo::privateStream1(0x20, evo::payloadBytes(100, 1))}, {}, 16));
  // 310 * 1048576 is 325058560, which lies beyond 300000000 and is exactly 158720 packs of 2048
  // bytes. The pack written there is therefore aligned like the ones at the start.
  constexpr std::uintmax_t kLate = 310ull * 1048576;  // a pack boundary past the limit
  // Growing the file fills the gap with zeros, so a full scan has to get through hundreds of
  // megabytes without a single pack before it reaches the late one. The 16 packs added on top
  // leave the size at 310 whole megabytes.
  fs::resize_file(path, kLate + 16 * evo::kPackSize);
  {
    // A different stream id from the one at the start, so the log and the boxes tell whether the
    // reader came this far.
    const Bytes late =
        packs({evo::privateStream1(0x21, evo::payloadBytes(100, 2))}, kNoSystemHeader, 1);
    // Opened for reading and writing, since opening for output alone would cut the file to nothing
    // and lose the first packs. The enclosing block closes the stream, and so flushes it, before
    // the program reads the file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(kLate));
    f.write(reinterpret_cast<const char*>(late.data()), static_cast<std::streamsize>(late.size()));
    ASSERT_TRUE(f.good());
  }
  // Both scans agree on these lines: the size is that of the whole file, even when the scan stops
  // early.
  const Lines start = {"Opening file FEATURE_1.EVO", "File size: 310 Mbytes.", kContainsLine,
                       "Subpicture stream 0 found!"};
  const std::map<std::string, BoxState> sub0 = {{"cbSub00", {"Subpicture.00", true, true}}};
  std::map<std::string, BoxState> both = sub0;
  both["cbSub01"] = {"Subpicture.01", true, true};

  struct {
    std::vector<std::string> args;
    Lines log;
    Json boxes;
  } const cases[] = {
      {{"scan", "--json", "FEATURE_1.EVO"}, concatLines({start, {"Done."}}), expectedBoxes(sub0)},
      {{"scan", "--json", "--full", "FEATURE_1.EVO"},
       concatLines({start, {"Subpicture stream 1 found!", "Done."}}),
       expectedBoxes(both)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const ProgramRun run = runCli(dir.path(), c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const Json report = parseReport(run);
    EXPECT_EQ(report.value("log", Json()), jsonLines(c.log));
    EXPECT_EQ(report.value("boxes", Json()), c.boxes);
  }
}

// MPEG-2 picture start codes in the video payload: the count line follows "Done." of each
// command that counted; --no-count leaves it out.
TEST(CliScan, FrameCountLineFollowsDone) {
  const Bytes picture = {0x00, 0x00, 0x01, 0x00};
  // Two start codes sit in the first video packet and one at the beginning of the second, so the
  // expected 3 is reached only by counting several in one packet and adding up over packets.
  const Bytes evo =
      packs({evo::pes(0xE0,
                      evo::concat({evo::payloadBytes(60, 1), picture, evo::payloadBytes(60, 2),
                                   picture, evo::payloadBytes(60, 3)}),
                      {.pts = 90000}),
             evo::privateStream1(0xC0, evo::payloadBytes(100, 4)),
             evo::privateStream1(0xC1, evo::payloadBytes(100, 5)),
             evo::privateStream1(0x20, evo::payloadBytes(100, 6)),
             evo::pes(0xE0, evo::concat({picture, evo::payloadBytes(80, 7)}))},
            {}, 16);
  const Lines count = {"3 frames count in video stream 0."};
  // The second block of a demux log. It opens the file again and names the outputs where the scan
  // block names the streams it found.
  const Lines demux = {"Opening file FEATURE_1.EVO",
                       "File size: 0 Mbytes.",
                       "Creating FEATURE_1.MPEG-2.stream.0.mpv",
                       "Creating FEATURE_1.DD+.stream.00.mpa",
                       "Creating FEATURE_1.DD+.stream.01.mpa",
                       "Creating FEATURE_1.Subpicture.00.sup",
                       kContainsLine,
                       "Done."};
  const Lines scan = scanLog("FEATURE_1.EVO");
  // demux reads the file twice, once to scan and once to write, and each pass has its own count
  // line. The report still says 3, not 6, so the count starts afresh for each pass.
  struct {
    std::vector<std::string> args;
    Lines log;
    int frames;
  } const cases[] = {
      {{"scan"}, concatLines({scan, count}), 3},
      {{"scan", "--no-count"}, scan, 0},
      {{"demux"}, concatLines({scan, count, demux, count}), 3},
      {{"demux", "--no-count"}, concatLines({scan, demux}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    evo::TempDir dir;
    dir.write("FEATURE_1.EVO", evo);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "FEATURE_1.EVO"});
    const ProgramRun run = runCli(dir.path(), args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const Json report = parseReport(run);
    EXPECT_EQ(report.value("log", Json()), jsonLines(c.log));
    EXPECT_EQ(report.value("frame_counts", Json()), Json::array({c.frames, 0}));
  }
}

// ---------------------------------------------------------------------------------------------
// demux

struct DemuxCase {
  // One command line for the program together with all it should lead to. Fields left out keep
  // their defaults, which describe a full demux of FEATURE_1.EVO in the temp dir's root.
  const char* what;
  // EVOs written into the temp dir, any folders in their path made; a name ending in "/" is
  // made as a folder.
  std::vector<std::string> inputs;
  std::string cwd;                // relative to the temp dir
  std::vector<std::string> args;  // "@" stands for the temp dir's absolute path
  std::string base;               // expected output base, relative to the cwd
  Extensions ext;
  std::set<std::string> keep;  // empty: every box stays ticked
  // Says whether a second part is expected to be read, not whether one exists: several cases
  // supply FEATURE_2.EVO and still expect 1.
  int parts = 1;               // parts read: 2 when the run goes on with FEATURE_2.EVO
  // The name as the log shows it, without a folder. The test also tells from it whether the run
  // starts with the second part.
  const char* evoName = "FEATURE_1.EVO";
};

std::vector<DemuxCase> demuxCases() {
  const std::vector<std::string> one = {"FEATURE_1.EVO"};
  const std::vector<std::string> two = {"FEATURE_1.EVO", "FEATURE_2.EVO"};
  // The cases share one naming rule: the base is the EVO's name without folder and extension, put
  // behind the output folder if one is given. Without -o the files go to the current directory,
  // even when the EVO lies elsewhere. A run that goes on to the second part uses FEATURE_1_2 as
  // the name.
  return {
      {.what = "relative EVO, no output folder",
       .inputs = one,
       .args = {"FEATURE_1.EVO"},
       .base = "FEATURE_1"},
      {.what = "absolute EVO: outputs go to the current directory",
       .inputs = {"in/FEATURE_1.EVO"},
       .cwd = "work",
       .args = {"@/in/FEATURE_1.EVO"},
       .base = "FEATURE_1"},
      {.what = "EVO in a subfolder, relative",
       .inputs = {"in/FEATURE_1.EVO"},
       .args = {"in/FEATURE_1.EVO"},
       .base = "FEATURE_1"},
      {.what = "output folder without a slash",
       .inputs = one,
       .args = {"-o", "out", "FEATURE_1.EVO"},
       .base = "out/FEATURE_1"},
      {.what = "output folder with a slash",
       .inputs = one,
       .args = {"-o", "out/", "FEATURE_1.EVO"},
       .base = "out/FEATURE_1"},
      {.what = "absolute output folder",
       .inputs = one,
       .cwd = "work",
       .args = {"-o", "@/out", "../FEATURE_1.EVO"},
       .base = "@/out/FEATURE_1"},
      {.what = "options after the EVO",
       .inputs = one,
       .args = {"FEATURE_1.EVO", "-o", "out", "--streams", "v0"},
       .base = "out/FEATURE_1",
       .keep = {"v0"}},
      {.what = "EVO name that begins with a dash, after --",
       .inputs = {"-dash.EVO"},
       .args = {"--", "-dash.EVO"},
       .base = "-dash",
       .evoName = "-dash.EVO"},
      {.what = "extensions",
       .inputs = one,
       .args = {"--video-ext", "m2v", "--audio-ext", "ec3", "--sub-ext", "spu", "FEATURE_1.EVO"},
       .base = "FEATURE_1",
       .ext = {"m2v", "ec3", "spu"}},
      {.what = "only the chosen streams",
       .inputs = one,
       .args = {"--streams", "v0,s00", "FEATURE_1.EVO"},
       .base = "FEATURE_1",
       .keep = {"v0", "s00"}},
      {.what = "only audio, list in any order",
       .inputs = one,
       .args = {"--streams", "a01,a00", "FEATURE_1.EVO"},
       .base = "FEATURE_1",
       .keep = {"a00", "a01"}},
      // An option given twice takes its last value; a switch given twice is on.
      {.what = "-o given twice: the last folder",
       .inputs = one,
       .args = {"-o", "nodir", "-o", "out", "FEATURE_1.EVO"},
       .base = "out/FEATURE_1"},
      {.what = "--streams given twice: the last list",
       .inputs = one,
       .args = {"--streams", "v0,a00", "--streams", "a01,s00", "FEATURE_1.EVO"},
       .base = "FEATURE_1",
       .keep = {"a01", "s00"}},
      {.what = "extensions given twice: the last ones",
       .inputs = one,
       .args = {"--video-ext", "mpv2", "--video-ext", "m2v", "--audio-ext", "ac3", "--audio-ext",
                "ec3", "--sub-ext", "sub", "--sub-ext", "spu", "FEATURE_1.EVO"},
       .base = "FEATURE_1",
       .ext = {"m2v", "ec3", "spu"}},
      {.what = "--no-continue given twice",
       .inputs = {"FEATURE_1.EVO", "FEATURE_2.EVO"},
       .args = {"--no-continue", "--no-continue", "FEATURE_1.EVO"},
       .base = "FEATURE_1"},
      // Only a switch's own argument is one: the value of an option may look like it.
      {.what = "output folder named like a switch with a value",
       .inputs = {"FEATURE_1.EVO", "--full=1/"},
       .args = {"-o", "--full=1", "FEATURE_1.EVO"},
       .base = "--full=1/FEATURE_1"},
      {.what = "first of two parts: goes on with the second",
       .inputs = two,
       .args = {"FEATURE_1.EVO"},
       .base = "FEATURE_1_2",
       .parts = 2},
      {.what = "first of two parts in a subfolder, with an output folder",
       .inputs = {"in/FEATURE_1.EVO", "in/FEATURE_2.EVO"},
       .args = {"-o", "out", "in/FEATURE_1.EVO"},
       .base = "out/FEATURE_1_2",
       .parts = 2},
      {.what = "first of two parts, streams chosen",
       .inputs = two,
       .args = {"--streams", "a01,s00", "FEATURE_1.EVO"},
       .base = "FEATURE_1_2",
       .keep = {"a01", "s00"},
       .parts = 2},
      {.what = "--no-continue",
       .inputs = two,
       .args = {"--no-continue", "FEATURE_1.EVO"},
       .base = "FEATURE_1"},
      {.what = "second part chosen: no continuation",
       .inputs = two,
       .args = {"FEATURE_2.EVO"},
       .base = "FEATURE_2",
       .evoName = "FEATURE_2.EVO"},
      {.what = "second part is a folder: no continuation",
       .inputs = {"FEATURE_1.EVO", "FEATURE_2.EVO/"},
       .args = {"FEATURE_1.EVO"},
       .base = "FEATURE_1"},
      // Only an upper-case name makes a first part, even with a second part at hand.
      {.what = "lower-case names: no continuation",
       .inputs = {"feature_1.evo", "feature_2.evo", "feature_2.EVO"},
       .args = {"feature_1.evo"},
       .base = "feature_1",
       .evoName = "feature_1.evo"},
  };
}

std::string withRoot(const std::string& text, const std::string& root) {
  // Only a leading "@" is replaced: "@/out" becomes the root followed by "/out". The length is
  // tested first so that empty text, such as an empty base, is returned as it is.
  return text.size() > 0 && text[0] == '@' ? root + text.substr(1) : text;
}

TEST(CliDemux, WritesEachTickedStreamIntoItsFile) {
  for (const DemuxCase& c : demuxCases()) {
    SCOPED_TRACE(c.what);
    evo::TempDir dir;
    const std::string root = dir.path();
    // The first part is any file not named ..._2..., the second one the file that is; their
    // payloads differ.
    const Part part1 = longPart(10);
    // The two seeds are far enough apart that no payload seed occurs in both parts, so bytes from
    // the wrong part cannot pass for the right ones.
    const Part part2 = shortPart(60);
    std::set<std::string> inputs;
    for (const auto& name : c.inputs) {
      // Folders are not added to `inputs`, because filesBelow does not list them.
      if (name.back() == '/') {
        fs::create_directories(dir.file(name));
        continue;
      }
      fs::create_directories(fs::path(dir.file(name)).parent_path());
      // Matches FEATURE_2.EVO as well as the lower-case feature_2 names. Those get the second
      // part's bytes, so reading one by mistake would change the outputs.
      const bool second = name.find("_2.") != std::string::npos;
      dir.write(name, second ? part2.evo : part1.evo);
      inputs.insert(name);
    }
    const std::string cwd = c.cwd.empty() ? root : dir.file(c.cwd);
    fs::create_directories(cwd);
    // Made for every case, since the program does not create a missing output folder but fails on
    // it.
    fs::create_directories(dir.file("out"));
    std::vector<std::string> args = {"demux"};
    for (const auto& a : c.args) args.push_back(withRoot(a, root));

    const bool startsWithSecond = std::string(c.evoName).find("_2.") != std::string::npos;
    // These point at the local parts, which outlive every use below. When the run starts with
    // FEATURE_2.EVO, its bytes alone are expected.
    std::vector<const Part*> parts = {startsWithSecond ? &part2 : &part1};
    if (c.parts == 2) parts.push_back(&part2);
    const std::vector<Expected> outputs =
        expectedOutputs(withRoot(c.base, root), c.ext, c.keep, parts);

    // Put together in the order of the demux pass: opening, the files created, the system-header
    // line, the move to the next part, the end.
    Lines demuxLog =
        concatLines({{"Opening file " + std::string(c.evoName), "File size: 0 Mbytes."},
                     creatingLines(outputs)});
    // A part under 32768 bytes has no system-header line.
    if (!startsWithSecond) demuxLog.push_back(kContainsLine);
    // The second part adds this line and nothing else: no size and no further "Creating" lines, as
    // its data goes into the files already open.
    if (c.parts == 2) demuxLog.push_back("Continue on FEATURE_2.EVO");
    demuxLog.push_back("Done.");
    // The scan block covers only the EVO named on the command line, even when the demux then reads
    // two parts.
    const Lines scan = startsWithSecond ? Lines{"Opening file FEATURE_2.EVO",
                                                "File size: 0 Mbytes.",
                                                "MPEG-2 video stream 0 found!",
                                                "DD+ audio stream 0 found!",
                                                "DD+ audio stream 1 found!",
                                                "Subpicture stream 0 found!",
                                                "Done."}
                                        : scanLog(c.evoName);
    const Lines log = concatLines({scan, demuxLog});

    // An output left by an earlier run is replaced, not appended to.
    const std::string firstOutput = (fs::path(cwd) / outputs[0].name).string();
    // The inputs must survive and each expected output be added, nothing else.
    std::set<std::string> expectedFiles = inputs;
    for (const auto& x : outputs) {
      // For an absolute output name, operator/ drops the cwd and keeps the name, so one expression
      // serves both kinds. The path is then made relative to the temp dir, which is the form
      // filesBelow returns.
      expectedFiles.insert(fs::relative(fs::path(cwd) / x.name, root).lexically_normal().string());
    }

    // Both forms run in the same folder, so the second run also finds all the outputs of the first
    // and has to replace them.
    for (const bool json : {false, true}) {
      SCOPED_TRACE(json ? "--json" : "plain");
      {
        std::ofstream stale(firstOutput, std::ios::binary);
        // Far longer than any expected output, so a program that overwrote the file without
        // cutting it first would leave a tail of "x" bytes.
        stale << std::string(100000, 'x');
      }
      std::vector<std::string> a = args;
      // Directly after the subcommand, not at the end: in the case with "--", anything behind that
      // mark would be taken for a file name.
      if (json) a.insert(a.begin() + 1, "--json");
      const ProgramRun run = runCli(cwd, a);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      if (json) {
        const Json report = parseReport(run);
        EXPECT_EQ(report.value("log", Json()), jsonLines(log));
        EXPECT_EQ(report.value("outputs", Json()), outputNames(outputs));
        EXPECT_EQ(report.value("boxes", Json()), featureBoxes(c.keep));
        EXPECT_EQ(report.value("frame_counts", Json()), Json::parse("[0, 0]"));
      } else {
        // The plain run prints the same lines as the report's "log" and has no other way to show
        // the result.
        EXPECT_EQ(linesOf(run.out), log);
      }
      for (const auto& x : outputs) {
        SCOPED_TRACE(x.name);
        const fs::path path = fs::path(cwd) / x.name;
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(evo::readFile(path.string()), x.bytes);
      }
      // Comparing the whole tree also catches files for streams that were left out and files
      // written to the wrong folder.
      EXPECT_EQ(filesBelow(root), expectedFiles);
    }
  }
}

// The fixture's own bookkeeping: the payloads really are in the file, so that the byte
// comparisons above compare something.
TEST(CliDemux, FixtureCarriesPayloadAndTimeStamps) {
  const Part p = longPart(10);
  EXPECT_GE(p.evo.size(), 32768u);
  for (int o = 0; o < kOutputCount; ++o) EXPECT_FALSE(p.want[static_cast<std::size_t>(o)].empty());
  // Two entries of four bytes each. The packet without a PTS and the one with PTS 0 add nothing.
  EXPECT_EQ(p.want[kSubPts].size(), 8u);  // two packets with a non-zero PTS-only header
}

// Video slot 1, audio slot 15 and subpicture slot 15: their own boxes, captions and names.
TEST(CliDemux, HighSlotsHaveTheirOwnBoxesAndNames) {
  evo::TempDir dir;
  const Bytes video = evo::payloadBytes(400, 1);
  const Bytes audio = evo::payloadBytes(300, 2);
  const Bytes sub = evo::payloadBytes(200, 3);
  // The slot is the distance from the first id of its kind: 0xE1 is video 1, 0xCF is audio 15 and
  // 0x2F is subpicture 15. Streams in lower slots are absent, so a stream moved down to the first
  // free slot would be noticed.
  dir.write("FEATURE_1.EVO", packs({evo::pes(0xE1, video), evo::privateStream1(0xCF, audio),
                                    evo::privateStream1(0x2F, sub, {.pts = 0x11223344})},
                                   {1, 1}, 16));
  const char* const contains = "It contains 1 video stream and 1 audio stream.";
  const Lines log = {"Opening file FEATURE_1.EVO",
                     "File size: 0 Mbytes.",
                     contains,
                     "MPEG-2 video stream 1 found!",
                     "DD+ audio stream 15 found!",
                     "Subpicture stream 15 found!",
                     "Done.",
                     "Opening file FEATURE_1.EVO",
                     "File size: 0 Mbytes.",
                     "Creating FEATURE_1.MPEG-2.stream.1.mpv",
                     "Creating FEATURE_1.Subpicture.15.sup",
                     contains,
                     "Done."};
  const ProgramRun run =
      runCli(dir.path(), {"demux", "--json", "--streams", "s15,v1", "FEATURE_1.EVO"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const Json report = parseReport(run);
  EXPECT_EQ(report.value("log", Json()), jsonLines(log));
  // The audio stream was found but not chosen, so its box is enabled and not ticked, and no file
  // is expected for it.
  EXPECT_EQ(report.value("boxes", Json()),
            expectedBoxes({{"cbVideo1", {"MPEG-2.stream.1", true, true}},
                           {"cbAudio15", {"DD+.stream.15", true, false}},
                           {"cbSub15", {"Subpicture.15", true, true}}}));
  EXPECT_EQ(report.value("outputs", Json()),
            Json::array({"FEATURE_1.MPEG-2.stream.1.mpv", "FEATURE_1.Subpicture.15.sup",
                         "FEATURE_1.Subpicture.15.pts"}));
  EXPECT_EQ(evo::readFile(dir.file("FEATURE_1.MPEG-2.stream.1.mpv")), video);
  EXPECT_EQ(evo::readFile(dir.file("FEATURE_1.Subpicture.15.sup")), sub);
  // The PTS 0x11223344 with its lowest byte first.
  EXPECT_EQ(evo::readFile(dir.file("FEATURE_1.Subpicture.15.pts")),
            (Bytes{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(filesBelow(dir.path()),
            (std::set<std::string>{"FEATURE_1.EVO", "FEATURE_1.MPEG-2.stream.1.mpv",
                                   "FEATURE_1.Subpicture.15.sup", "FEATURE_1.Subpicture.15.pts"}));
}

// What a kept stream's files hold does not depend on which other boxes are ticked.
TEST(CliDemux, KeptStreamDoesNotDependOnOtherTicks) {
  // The PTS of subpicture 1 (left out) must not reach subpicture 0's next packet, which has
  // none: FEATURE_1.Subpicture.00.pts holds E8 03 00 00 alone, as in a full demux.
  evo::TempDir dir;
  const Bytes first = evo::payloadBytes(100, 1);
  const Bytes second = evo::payloadBytes(120, 3);
  // The order matters: the packet of the other subpicture stream, with its PTS, lies between the
  // two packets of the kept one, and the last packet has no PTS of its own.
  dir.write("FEATURE_1.EVO",
            packs({evo::privateStream1(0x20, first, {.pts = 1000}),
                   evo::privateStream1(0x21, evo::payloadBytes(90, 2), {.pts = 5000}),
                   evo::privateStream1(0x20, second)},
                  {}, 16));
  fs::create_directories(dir.file("only"));
  // The full run writes beside the EVO and the other one into "only", so the files of both are
  // there to be compared with the same expected bytes.
  const ProgramRun all = runCli(dir.path(), {"demux", "FEATURE_1.EVO"});
  const ProgramRun only =
      runCli(dir.path(), {"demux", "-o", "only", "--streams", "s00", "FEATURE_1.EVO"});
  // The reads below make sense only after two good runs, so a failure stops the test here.
  ASSERT_EQ(all.status, 0);
  ASSERT_EQ(only.status, 0);
  for (const char* folder : {"", "only/"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(evo::readFile(dir.file(std::string(folder) + "FEATURE_1.Subpicture.00.sup")),
              evo::concat({first, second}));
    // 1000 is 0x3E8. A second entry here, such as 88 13 00 00 for 5000, would mean that the other
    // stream's time stamp had leaked in.
    EXPECT_EQ(evo::readFile(dir.file(std::string(folder) + "FEATURE_1.Subpicture.00.pts")),
              (Bytes{0xE8, 0x03, 0x00, 0x00}));
  }
}

// ---------------------------------------------------------------------------------------------
// Usage errors and help

struct UsageCase {
  const char* what;
  std::vector<std::string> args;
  const char* mentions = "usage";  // in the error line
};

// A usage error: exit status 2, the usage text on standard error, nothing on standard output
// and no file created.
TEST(CliUsage, ExitTwoAndNothingCreated) {
  const UsageCase cases[] = {
      {"no arguments", {}},
      {"unknown subcommand", {"frobnicate", "FEATURE_1.EVO"}},
      {"scan without an EVO", {"scan"}},
      {"demux without an EVO", {"demux"}},
      {"demux with options but no EVO", {"demux", "-o", "out"}},
      {"unknown option", {"scan", "--bogus", "FEATURE_1.EVO"}},
      {"demux option given to scan", {"scan", "-o", "out", "FEATURE_1.EVO"}},
      {"option without its value", {"demux", "FEATURE_1.EVO", "--video-ext"}},
      {"two EVOs", {"scan", "FEATURE_1.EVO", "FEATURE_1.EVO"}},
      {"unknown stream box", {"demux", "--streams", "v0,x9", "FEATURE_1.EVO"}},
      {"video box without a slot", {"demux", "--streams", "v2", "FEATURE_1.EVO"}},
      {"audio slot past 15", {"demux", "--streams", "a16", "FEATURE_1.EVO"}},
      {"short name without two digits", {"demux", "--streams", "s0", "FEATURE_1.EVO"}},
      {"box name instead of short name", {"demux", "--streams", "cbVideo0", "FEATURE_1.EVO"}},
      {"--xpl without its value", {"demux", "FEATURE_1.EVO", "--xpl"}},
      {"--xpl given to scan", {"scan", "--xpl", "VPLST000.XPL", "FEATURE_1.EVO"}},
      // A switch takes no value, in any form.
      {"--full=1", {"scan", "--full=1", "FEATURE_1.EVO"}},
      {"--full=true", {"scan", "--full=true", "FEATURE_1.EVO"}},
      {"--full=false", {"demux", "--full=false", "FEATURE_1.EVO"}},
      {"--full= (empty value)", {"scan", "--full=", "FEATURE_1.EVO"}},
      {"--full={}", {"scan", "--full={}", "FEATURE_1.EVO"}},
      {"--no-count=0", {"demux", "--no-count=0", "FEATURE_1.EVO"}},
      {"--no-continue=yes", {"rebuild", "--no-continue=yes", "FEATURE_1.EVO"}},
      {"--json=true", {"demux", "FEATURE_1.EVO", "--json=true"}},
      {"--json=1 after another switch", {"rebuild", "--full", "--json=1", "FEATURE_1.EVO"}},
      {"--json=true to xpl", {"xpl", "--json=true", "VPLST000.XPL"}},
      {"mkv without an EVO", {"mkv", "-o", "film.mkv"}},
      {"mkv with -o but no value", {"mkv", "FEATURE_1.EVO", "-o"}},
      {"unknown stream box to mkv", {"mkv", "--streams", "a00,b1", "FEATURE_1.EVO"}},
      {"--no-count given to mkv", {"mkv", "--no-count", "FEATURE_1.EVO"}},
      {"--video-ext given to mkv", {"mkv", "--video-ext", "m2v", "FEATURE_1.EVO"}},
      {"--full=1 to mkv", {"mkv", "--full=1", "FEATURE_1.EVO"}},
      // A file name that is empty names no file; "--xpl=" is an empty value like "--xpl ''".
      {"an empty --xpl", {"demux", "--xpl", "", "FEATURE_1.EVO"}, "--xpl"},
      {"an empty --xpl after =", {"rebuild", "--xpl=", "FEATURE_1.EVO"}, "--xpl"},
      {"an empty --xpl to mkv", {"mkv", "--xpl", "", "FEATURE_1.EVO"}, "--xpl"},
      {"an empty --evo", {"xpl", "--evo=", "VPLST000.XPL"}, "--evo"},
      {"an empty --chapters", {"xpl", "--chapters", "", "VPLST000.XPL"}, "--chapters"},
      {"an empty -o to mkv", {"mkv", "-o", "", "FEATURE_1.EVO"}, "-o"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.what);
    evo::TempDir dir;
    dir.write("FEATURE_1.EVO", longPart(1).evo);
    fs::create_directories(dir.file("out"));
    const ProgramRun run = runCli(dir.path(), c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    EXPECT_EQ(filesBelow(dir.path()), std::set<std::string>{"FEATURE_1.EVO"});
  }
}

// An empty value after "=" is the option's value, and the argument after it stays what it is:
// "--audio-ext=" gives the audio files an empty extension, FEATURE_1.EVO is still the EVO.
TEST(CliOptions, AnEmptyValueAfterEqualsIsEmpty) {
  evo::TempDir dir;
  dir.write("FEATURE_1.EVO", longPart(1).evo);
  const ProgramRun run =
      runCli(dir.path(), {"demux", "--audio-ext=", "--streams", "a00", "FEATURE_1.EVO"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(filesBelow(dir.path()),
            (std::set<std::string>{"FEATURE_1.EVO", "FEATURE_1.DD+.stream.00."}));
}

TEST(CliUsage, HelpAndVersion) {
  const std::vector<std::string> cases[] = {
      {"--help"}, {"-h"}, {"scan", "--help"}, {"demux", "--help"}, {"--version"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    evo::TempDir dir;
    // The folder is empty: help and version must work without any input file, and print to
    // standard output, not standard error.
    const ProgramRun run = runCli(dir.path(), args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(filesBelow(dir.path()).empty());
  }
  evo::TempDir dir;
  const ProgramRun help = runCli(dir.path(), {"--help"});
  EXPECT_NE(help.out.find("scan"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("demux"), std::string::npos) << help.out;
  const ProgramRun version = runCli(dir.path(), {"--version"});
  // rfind with position 0 can match only at the very start, so this tests for a prefix and leaves
  // the version itself open.
  EXPECT_EQ(version.out.rfind("trelvix-cli ", 0), 0u) << version.out;
}

// ---------------------------------------------------------------------------------------------
// Failures

struct FailureCase {
  const char* what;
  std::vector<std::string> args;  // --json is added for the JSON run
  Lines log;                      // printed before the failure
  std::vector<std::string> errorMentions;
  std::vector<std::string> removed = {};  // outputs the run made, none of them left
  // Writing to /dev/full fails with "No space left on device", which gives a full disk without
  // filling one.
  std::string fullDevice = {};            // made a link to /dev/full before the run
  // The reset boxes fit the cases in which the EVO cannot even be opened. Failures after the scan
  // have to give the boxes that the scan filled in.
  Json boxes = expectedBoxes({});         // as the failed command left them
};

std::vector<FailureCase> failureCases() {
  const Lines scan = scanLog("FEATURE_1.EVO");
  const Lines demuxStart = {"Opening file FEATURE_1.EVO", "File size: 0 Mbytes."};
  const std::vector<std::string> all = {
      "FEATURE_1.MPEG-2.stream.0.mpv", "FEATURE_1.DD+.stream.00.mpa", "FEATURE_1.DD+.stream.01.mpa",
      "FEATURE_1.Subpicture.00.sup", "FEATURE_1.Subpicture.00.pts"};
  const Lines creatingAll = {
      "Creating FEATURE_1.MPEG-2.stream.0.mpv", "Creating FEATURE_1.DD+.stream.00.mpa",
      "Creating FEATURE_1.DD+.stream.01.mpa", "Creating FEATURE_1.Subpicture.00.sup"};
  return {
      {.what = "scan of a missing file",
       .args = {"scan", "NOPE.EVO"},
       .log = {"Opening file NOPE.EVO"},
       .errorMentions = {"NOPE.EVO", "No such file or directory"}},
      {.what = "demux of a missing file",
       .args = {"demux", "NOPE.EVO"},
       .log = {"Opening file NOPE.EVO"},
       .errorMentions = {"NOPE.EVO", "No such file or directory"}},
      {.what = "missing file in a missing folder",
       .args = {"scan", "gone/FEATURE_1.EVO"},
       .log = {"Opening file FEATURE_1.EVO"},
       .errorMentions = {"gone/FEATURE_1.EVO", "No such file or directory"}},
      {.what = "a folder given as the EVO",
       .args = {"scan", "FOLDER.EVO"},
       .log = {"Opening file FOLDER.EVO"},
       .errorMentions = {"FOLDER.EVO", "Is a directory"}},
      {.what = "output folder that does not exist",
       .args = {"demux", "-o", "nodir", "FEATURE_1.EVO"},
       .log = concatLines({scan, demuxStart}),
       .errorMentions = {"trelvix-cli: nodir/: No such file or directory"},
       .boxes = featureBoxes()},
      {.what = "output folder that does not exist, first box unticked",
       .args = {"demux", "-o", "nodir/", "--streams", "a01", "FEATURE_1.EVO"},
       .log = concatLines({scan, demuxStart}),
       .errorMentions = {"trelvix-cli: nodir/: No such file or directory"},
       .boxes = featureBoxes({"a01"})},
      {.what = "output folder that is a file",
       .args = {"demux", "-o", "FEATURE_1.EVO", "FEATURE_1.EVO"},
       .log = concatLines({scan, demuxStart}),
       .errorMentions = {"trelvix-cli: FEATURE_1.EVO/: Not a directory"},
       .boxes = featureBoxes()},
      {.what = "subpicture payload and time stamps under one name",
       .args = {"demux", "--sub-ext", "pts", "FEATURE_1.EVO"},
       .log = concatLines({scan, demuxStart, {creatingAll[0], creatingAll[1], creatingAll[2]}}),
       .errorMentions = {"FEATURE_1.Subpicture.00.pts"},
       .removed = {all[0], all[1], all[2], all[4]},
       .boxes = featureBoxes()},
      // Writes are buffered: the failure shows when the outputs are closed after the pass.
      {.what = "an output that cannot be written",
       .args = {"demux", "FEATURE_1.EVO"},
       .log = concatLines({scan, demuxStart, creatingAll, {kContainsLine}}),
       .errorMentions = {"FEATURE_1.DD+.stream.01.mpa", "No space left on device"},
       .removed = {all[0], all[1], all[3], all[4]},
       .fullDevice = "FEATURE_1.DD+.stream.01.mpa",
       .boxes = featureBoxes()},
  };
}

TEST(CliFailure, ExitOneWithTheLogSoFarAndOneErrorLine) {
  for (const FailureCase& c : failureCases()) {
    SCOPED_TRACE(c.what);
    for (const bool json : {false, true}) {
      SCOPED_TRACE(json ? "--json" : "plain");
      evo::TempDir dir;
      dir.write("FEATURE_1.EVO", longPart(1).evo);
      fs::create_directories(dir.file("FOLDER.EVO"));
      if (!c.fullDevice.empty() && !fs::exists("/dev/full")) continue;  // no such device here
      if (!c.fullDevice.empty()) fs::create_symlink("/dev/full", dir.file(c.fullDevice));
      std::vector<std::string> args = c.args;
      if (json) args.insert(args.begin() + 1, "--json");
      const ProgramRun run = runCli(dir.path(), args);
      EXPECT_EQ(run.status, 1);
      expectErrorLines(run, c.errorMentions, c.removed);
      if (json) {
        const Json report = parseReport(run);
        EXPECT_EQ(report.value("log", Json()), jsonLines(c.log));
        EXPECT_EQ(report.value("outputs", Json()), Json::array());
        EXPECT_EQ(report.value("boxes", Json()), c.boxes);
      } else {
        EXPECT_EQ(linesOf(run.out), c.log);
      }
      std::set<std::string> files = {"FEATURE_1.EVO"};
      if (!c.fullDevice.empty()) files.insert(c.fullDevice);
      EXPECT_EQ(filesBelow(dir.path()), files);
    }
  }
}

// Standard output that cannot be written fails the run like any other file that cannot be
// written; a tool comparing the output would otherwise get nothing and exit status 0.
TEST(CliFailure, StandardOutputThatCannotBeWritten) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::vector<std::string> cases[] = {{"scan", "FEATURE_1.EVO"},
                                            {"scan", "--json", "FEATURE_1.EVO"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1]);
    evo::TempDir dir;
    dir.write("FEATURE_1.EVO", longPart(1).evo);
    const ProgramRun run = runCli(dir.path(), args, "/dev/full");
    EXPECT_EQ(run.status, 1);
    expectErrorLines(run, {"No space left on device"});
  }
}

// ---------------------------------------------------------------------------------------------
// File names that are not UTF-8

TEST(CliText, Latin1FileNameIsRawOnStdoutAndDecodedInJson) {
  // The two names differ on disk but look the same in the report, so the pair shows that decoding
  // happens only where it is needed.
  struct NameCase {
    const char* what;
    std::string evo;       // file name bytes
    std::string jsonBase;  // the base as the JSON report shows it
  };
  // JSON text has to be UTF-8. The single byte C9 is not valid UTF-8 and, read as Latin-1, is
  // U+00C9, which encodes as C3 89. The second name already holds C3 89 and must not be encoded
  // again.
  const NameCase cases[] = {
      {"Latin-1 byte", "F\xC9.EVO", "F\xC3\x89"},
      {"UTF-8 name stays as it is", "F\xC3\x89.EVO", "F\xC3\x89"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    evo::TempDir dir;
    const Part part = longPart(3);
    dir.write(c.evo, part.evo);
    // Removes the four characters of ".EVO"; the byte before it is kept exactly as given.
    const std::string base = c.evo.substr(0, c.evo.size() - 4);

    const ProgramRun plain = runCli(dir.path(), {"scan", c.evo});
    EXPECT_EQ(plain.status, 0);
    ASSERT_FALSE(linesOf(plain.out).empty());
    // Plain output repeats the bytes of the name without decoding, so what it prints can be used
    // as a path.
    EXPECT_EQ(linesOf(plain.out)[0], "Opening file " + c.evo);

    const ProgramRun json = runCli(dir.path(), {"demux", "--json", "--streams", "v0", c.evo});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    const Json report = parseReport(json);
    const Json log = report.value("log", Json());
    // Both ASSERTs guard log[0] below: indexing a constant JSON value that is null or empty is not
    // allowed and would not simply fail the comparison.
    ASSERT_TRUE(log.is_array());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "Opening file " + c.jsonBase + ".EVO");
    // Output names are decoded like the log, so for the Latin-1 name the string in the report is
    // not the path on disk.
    EXPECT_EQ(report.value("outputs", Json()), Json::array({c.jsonBase + ".MPEG-2.stream.0.mpv"}));
    // The file itself carries the name's bytes as they were given.
    EXPECT_EQ(evo::readFile(dir.file(base + ".MPEG-2.stream.0.mpv")), part.want[kVideo]);
  }
}

}  // namespace
