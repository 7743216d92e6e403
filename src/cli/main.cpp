// trelvix-cli: the commands of the Trelvix window from the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "cli/cli_window.h"
#include "cli/report.h"
#include "cli/titles.h"
#include "commands/commands.h"
#include "commands/demux_along.h"
#include "disc/disc_reader.h"
#include "disc/playlist_reader.h"
#include "disc/title_choice.h"
#include "engine/paths.h"
#include "engine/utf8_text.h"
#include "mkv/chapters_xml.h"
#include "mkv/mkv_command.h"
#include "mkv/title_job.h"
#include "rebuild/rebuild_command.h"
#include "subs/subs_convert.h"
#include "timing/stream_times.h"
#include "xpl/read_xpl.h"

namespace {

using namespace trelvix;

// The report's keys keep the order in which they are added.
using Json = nlohmann::ordered_json;

constexpr const char* kUsage =
    "usage: trelvix-cli scan    [--full] [--no-count] [--json] EVO\n"
    "       trelvix-cli demux   [-o DIR] [--xpl XPL] [--streams LIST] [--no-continue] [--full] "
    "[--no-count]\n"
    "                           [--video-ext E] [--audio-ext E] [--sub-ext E] [--json] EVO\n"
    "       trelvix-cli rebuild [-o DIR] [--xpl XPL] [--streams LIST] [--no-continue] [--full] "
    "[--json] EVO\n"
    "       trelvix-cli xpl     [--evo EVO] [--chapters FILE] [--json] XPL\n"
    "       trelvix-cli subs    [-o DIR] [--png] SUP\n"
    "       trelvix-cli mkv     [-o FILE] [--xpl XPL] [--title N] [--streams LIST] [--no-continue] "
    "[--full]\n"
    "                           [--json] EVO|DISC\n"
    "       trelvix-cli titles  [--xpl XPL] [--json] EVO|DISC\n"
    "       trelvix-cli --help | --version\n";

struct Args {
  std::string evo;
  std::string xpl;
  bool xplGiven = false;  // demux, rebuild and mkv: Read XPL after Read EVO
  std::string chapters;   // xpl: the title's chapters go into this Matroska chapters file
  bool full = false;
  bool noCount = false;
  bool noContinue = false;
  bool json = false;
  std::string outDir;
  std::string outFile;  // mkv: the Matroska file; empty for <EVO base>.mkv
  int title = 0;        // mkv: the title of the disc's playlist to make (--title)
  bool titleGiven = false;
  std::string streams;
  bool streamsGiven = false;
  std::string videoExt = "mpv";
  std::string audioExt = "mpa";
  std::string subExt = "sup";
  std::string sup;   // subs: the demuxed subpicture stream
  bool png = false;  // subs: PNGs and a BDN XML index instead of PGS
};

int usageError(const std::string& message) {
  std::cerr << "trelvix-cli: " << message << "\n" << kUsage;
  return 2;
}

// LIST: comma-separated short box names; unknown names are a usage error.
bool parseStreams(const std::string& list, std::vector<int>& boxes, std::string& bad) {
  std::stringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    if (name.empty()) continue;
    const auto box = boxFromShortName(name);
    if (!box) {
      bad = name;
      return false;
    }
    boxes.push_back(*box);
  }
  return true;
}

// Each stream found, with its start and its delay against the video (null where unknown).
Json streamsJson(const ProgramState& st) {
  const auto orNull = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
  Json out = Json::array();
  for (const StreamTiming& t : streamTimings(st)) {
    out.push_back({{"box", t.box >= 0 ? Json(boxName(t.box)) : Json(nullptr)},
                   {"code", t.code},
                   {"first_pts", orNull(t.firstPts)},
                   {"delay_ms", orNull(t.delayMs)}});
  }
  return out;
}

// The chapters of the title that Read XPL found, as a Matroska chapters file. Without such a
// title, or without chapters, there is nothing to write: a failure that names the playlist.
void writeChapters(CommandContext& cmd, const PlaylistTitle& title, const std::string& path) {
  if (!title.found) {
    throw Error(cmd.ctl.eXPLfile,
                "no title plays " + (cmd.ctl.paths.EVOName.empty() ? std::string("the EVO")
                                                                   : cmd.ctl.paths.EVOName));
  }
  if (title.chapters.empty()) throw Error(cmd.ctl.eXPLfile, "the title has no chapters");
  const std::string xml = matroskaChaptersXml(title);
  OutputFile out(path, OutputFile::Creation::Staged);
  out.write(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
  out.commit();
  cmd.noteCreated(path);
}

// The report's object, member after member: the log, the boxes, the frame counts, the
// outputs, with a playlist its tree and tag lines, and after a Read EVO the streams. The log,
// the tree and the tag lines go out as they are read, never as one JSON value.
void report(std::ostream& os, const std::string& command, bool withXpl, const CliWindow& win,
            const Controls& ctl, const ProgramState& st, const CommandContext& cmd,
            const MkvResult& mkv) {
  JsonStream out(os);
  out.beginObject();
  out.key("log");
  out.beginArray();
  for (const auto& line : win.lines()) out.string(utf8Text(line));
  out.end();
  Json boxes = Json::array();
  for (int i = 0; i < kBoxCount; ++i) {
    const StreamBox& b = ctl.panel.box(i);
    boxes.push_back({{"box", boxName(i)},
                     {"caption", utf8Text(b.caption)},
                     {"enabled", b.enabled},
                     {"ticked", b.ticked}});
  }
  out.key("boxes");
  out.value(boxes);
  out.key("frame_counts");
  out.value(Json::array({st.FrameCounts[0], st.FrameCounts[1]}));
  Json outputs = Json::array();
  for (const auto& name : cmd.createdFiles()) outputs.push_back(utf8Text(name));
  out.key("outputs");
  out.value(outputs);
  if (withXpl) {
    out.key("tree");
    writeTree(out, ctl.tvXPL);
    out.key("xpl_lines");
    writeTagLines(out, ctl.mXPL);
  }
  if (command == "mkv") {
    // each join of a part with the next, per audio stream: what was measured and done
    Json joins = Json::array();
    for (const JoinReport& j : mkv.joins) {
      joins.push_back(
          {{"stream", j.stream},
           {"box", boxName(j.box)},
           {"part", j.join.part + 1},
           {"at_ms", j.join.at / kNanosPerMs},
           {"measured", j.join.measured},
           {"gap_ms", std::llround(static_cast<double>(j.join.gap) / kNanosPerMs)},
           {j.join.droppedSamples ? "dropped_samples" : "dropped_frames", j.join.droppedFrames},
           {"sync_ms", j.join.syncMs}});
    }
    out.key("joins");
    out.value(joins);
  }
  if (command != "xpl") {
    out.key("streams");
    out.value(streamsJson(st));
  }
  out.end();
}

// The EVO that mkv starts from: the one given, or, for --title N or a disc folder, the first
// clip of the title (N, or the feature) of the disc's playlist (--xpl's where given).
std::string mkvInput(const Args& args) {
  if (!args.titleGiven && !std::filesystem::is_directory(args.evo)) return args.evo;
  return disc::titleStartEvo(args.evo, args.xpl,
                             args.titleGiven ? std::optional<int>(args.title) : std::nullopt);
}

// The log is the command's output: losing it is a failure like any other write. Flushes
// standard output; when that or an earlier line failed, the run fails, and says why unless it
// failed already. (errno is cleared before the last writes.)
int withOutputWritten(const CliWindow& win, int status) {
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout) return status;
  const int err = win.outputError() != 0 ? win.outputError() : errno != 0 ? errno : EIO;
  if (status == 0) std::cerr << "trelvix-cli: standard output: " << std::strerror(err) << "\n";
  return 1;
}

int run(const std::string& command, const Args& args, const std::vector<int>& keep) {
  auto st = std::make_unique<ProgramState>();
  Controls ctl;
  ctl.options.fastCheck = !args.full;
  ctl.options.countFrames = !args.noCount;
  ctl.options.continueParts = !args.noContinue;
  ctl.options.workdir = args.outDir;
  ctl.options.videoExt = args.videoExt;
  ctl.options.audioExt = args.audioExt;
  ctl.options.subExt = args.subExt;
  CliWindow win(args.json);
  CommandContext cmd(*st, ctl, win);
  Playlist playlist;
  MkvResult mkv;
  ctl.panel.Resetcbs();  // the window's first activation
  win.onInterrupt = [&cmd] { cmd.cancel(); };

  // The file a failure names when no file of the command's own does: its main input, or
  // mkv's output.
  std::string subject = command == "xpl" ? args.xpl : args.evo;
  int status = 0;
  try {
    // An interrupt stops the command that runs as a Cancel does, and the run with it; one that
    // comes between two commands stops the run before the next. The last command, once it
    // has ended well, is done whatever came after.
    const auto stopIfCancelled = [&](bool last) {
      if (cmd.cancelled() || (interrupted() && !last)) throw Error(subject, "cancelled");
    };
    const auto step = [&](const std::function<void()>& what, bool last = false) {
      what();
      stopIfCancelled(last);
    };
    // --streams: the boxes not listed are unticked.
    const auto keepListed = [&] {
      if (!args.streamsGiven) return;
      for (int box = 0; box < kBoxCount; ++box) {
        if (std::find(keep.begin(), keep.end(), box) == keep.end()) cmd.tick(box, false);
      }
    };
    if (command == "xpl") {
      if (!args.evo.empty()) cmd.chooseEVO(args.evo);
      cmd.chooseXPL(args.xpl);
      if (!args.chapters.empty()) requireNotAnInput(args.chapters, {args.xpl, args.evo});
      step([&] { bReadXPLClick(cmd, playlist); }, args.chapters.empty());
      if (!args.chapters.empty())
        step([&] { writeChapters(cmd, playlist.title, args.chapters); }, true);
    } else if (command == "mkv") {
      // mkv of a title (--title, or a disc folder: the feature) starts from its first clip, and
      // takes the disc's playlist unless one is given.
      TitleJob job;
      job.evo = mkvInput(args);
      job.title = args.titleGiven ? args.title : 0;
      if (args.xplGiven) job.xpl = args.xpl;
      job.output = args.outFile.empty() ? EvoPath(job.evo).base + ".mkv" : args.outFile;
      job.chooseStreams = keepListed;
      job.afterStep = stopIfCancelled;
      subject = job.output;
      mkv = makeTitleMkv(cmd, playlist, job);
    } else {
      const std::string& evo = args.evo;
      cmd.chooseEVO(evo);
      const std::string xpl = args.xplGiven ? args.xpl : "";
      const OutputPlan plan = planOutputs(args.outDir, EvoPath(evo), !args.noContinue);
      const std::vector<std::string> inputs = {evo, plan.NextPartPath, xpl};
      const std::string output = command == "rebuild" ? plan.OutBase + ".rebuilt.EVO" : "";
      // Before any work: nothing the run writes may replace what it reads.
      requireNotAnInput(output, inputs);
      // A demux whose choice is known before the scan reads the EVO once: its first part's
      // pass goes along with the scan. A playlist read in between may change the choice.
      std::optional<DemuxAlongScan> along;
      if (command == "demux" && !args.xplGiven) {
        along.emplace(cmd, [&](int box) {
          return !args.streamsGiven || std::find(keep.begin(), keep.end(), box) != keep.end();
        });
        step([&] { bCheckClick(cmd, *along); });
      } else {
        step([&] { bCheckClick(cmd); }, command == "scan");
      }
      if (!xpl.empty()) {
        cmd.chooseXPL(xpl);
        step([&] { bReadXPLClick(cmd, playlist); });
      }
      keepListed();
      if (command == "demux") {
        step([&] { along ? bDemuxClick(cmd, *along) : bDemuxClick(cmd); }, true);
      }
      if (command == "rebuild") step([&] { bRebuildClick(cmd); }, true);
    }
  } catch (const Error& e) {
    std::fflush(stdout);
    std::cerr << "trelvix-cli: " << e.what() << "\n";
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::cerr << "trelvix-cli: " << subject << ": out of memory\n";
    status = 1;
  }
  // The log is the command's output: losing it is a failure like any other write.
  errno = 0;
  if (args.json) {
    report(std::cout, command, command == "xpl" || (args.xplGiven && command != "mkv"), win, ctl,
           *st, cmd, mkv);
    std::cout << "\n";
  }
  return withOutputWritten(win, status);
}

// subs: one demuxed subpicture stream into PGS, or PNGs and their BDN XML index. Nothing
// converted is a failure.
int runSubs(const Args& args) {
  CliWindow win(false);
  // No pass to cancel: an interrupt ends the conversion where it stands, and its files go.
  win.onInterrupt = [&args] { throw Error(args.sup, "cancelled"); };
  try {
    SubsRequest request;
    request.sup = args.sup;
    request.outDir = args.outDir;
    request.form = args.png ? SubtitleForm::PngBdn : SubtitleForm::Pgs;
    if (convertSubpictures(win, request).converted == 0)
      throw Error(args.sup, "no subpicture in it could be converted");
  } catch (const Error& e) {
    std::fflush(stdout);
    std::cerr << "trelvix-cli: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::cerr << "trelvix-cli: " << args.sup << ": out of memory\n";
    return 1;
  }
  errno = 0;
  return withOutputWritten(win, 0);
}

// titles: the titles of the disc's playlist, or of --xpl; no playlist is a failure.
int runTitles(const Args& args) {
  try {
    const disc::Playlist playlist = titlesPlaylist(args.evo, args.xpl);
    std::ostringstream text;
    if (args.json) {
      printTitlesJson(text, playlist, shownPlaylistPath(playlist));
    } else {
      printTitles(text, playlist, shownPlaylistPath(playlist));
    }
    std::cout << text.str();
  } catch (const Error& e) {
    std::cerr << "trelvix-cli: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "trelvix-cli: " << (args.xpl.empty() ? args.evo : args.xpl) << ": out of memory\n";
    return 1;
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

// The first switch of `sub` that is given a value ("--full=1"), if any. CLI11 hands such a
// value to the flag, and with flag overrides disabled it still takes "--full=true" and
// "--full=", so the subcommand's arguments are looked through here, its own option table telling
// which arguments are values of options: those are not switches ("-o --full=1" names a folder).
std::optional<std::string> switchGivenAValue(const CLI::App& sub, int argc, char** argv) {
  bool inSub = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!inSub) {
      inSub = arg == sub.get_name();  // before it only --help and --version, which end the run
      continue;
    }
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const bool isLong = arg[1] == '-';
    const std::size_t eq = isLong ? arg.find('=') : std::string::npos;
    const CLI::Option* const opt =
        sub.get_option_no_throw(isLong ? arg.substr(0, eq) : arg.substr(0, 2));
    if (opt == nullptr) continue;
    if (opt->get_items_expected_max() == 0) {
      if (eq != std::string::npos) return arg;
    } else if (isLong ? eq == std::string::npos : arg.size() == 2) {
      i += opt->get_items_expected_min();  // the option's value follows
    }
  }
  return std::nullopt;
}

// The arguments as CLI11 is to read them: "--video-ext=" gives the option an empty value, where
// CLI11 would take the next argument for its value; it is passed on as the option and an empty
// argument. After "--" every argument stands as it is.
std::vector<std::string> emptyValuesApart(int argc, char** argv) {
  std::vector<std::string> out;
  bool options = true;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") options = false;
    if (options && i > 0 && arg.size() > 3 && arg.starts_with("--") && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      out.push_back(arg.substr(0, arg.size() - 1));
      out.emplace_back();
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Trelvix: HD DVD EVO stream tool", "trelvix-cli"};
  app.set_version_flag("--version", "trelvix-cli " TRELVIX_VERSION);
  app.require_subcommand(1, 1);
  // An option given twice takes its last value. The subcommands copy these defaults.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  Args args;
  auto* scan = app.add_subcommand("scan", "Read EVO: list every stream of an EVO");
  auto* demux = app.add_subcommand("demux", "Demux: write each chosen stream into a file");
  auto* rebuild =
      app.add_subcommand("rebuild", "Rebuild: copy the EVO without the streams not chosen");
  auto* xpl = app.add_subcommand("xpl", "Read XPL: the playlist's title, tracks and chapters");
  auto* subs = app.add_subcommand("subs", "Subpictures as Blu-ray PGS, or as PNG + BDN XML");
  auto* mkv = app.add_subcommand("mkv", "Make MKV: the chosen streams into one Matroska file");
  auto* titles = app.add_subcommand("titles", "the titles of a disc's playlist");
  titles->add_option("--xpl", args.xpl, "the playlist to list (default: the disc's)");
  titles->add_flag("--json", args.json, "print one JSON object instead of the text");
  titles->add_option("EVO|DISC", args.evo, "the disc folder, or any file of the disc")->required();
  for (auto* sub : {scan, demux, rebuild, mkv}) {
    sub->add_flag("--full", args.full, "check the whole file, not only its first ~300 MB");
    sub->add_flag("--json", args.json, "print one JSON object instead of the log lines");
    sub->add_option("EVO", args.evo, "the EVO file")->required();
  }
  for (auto* sub : {scan, demux}) {
    sub->add_flag("--no-count", args.noCount, "do not count video frames");
  }
  for (auto* sub : {demux, rebuild}) {
    sub->add_option("-o", args.outDir, "output folder (default: the current folder)");
  }
  mkv->add_option("-o", args.outFile, "the Matroska file (default: <EVO base>.mkv)");
  mkv->add_option("--title", args.title,
                  "the title of the disc's playlist to make (default: "
                  "the feature for a disc folder, the EVO's title)")
      ->check(CLI::PositiveNumber);
  for (auto* sub : {demux, rebuild, mkv}) {
    sub->add_option("--xpl", args.xpl, "the disc playlist to read after the EVO, VPLST000.XPL");
    sub->add_option("--streams", args.streams, "comma-separated boxes to keep: v0,a00,s00,...");
    sub->add_flag("--no-continue", args.noContinue, "do not go on with FEATURE_2.EVO");
  }
  xpl->add_option("--evo", args.evo, "the EVO whose title to show");
  xpl->add_option("--chapters", args.chapters,
                  "write the title's chapters into FILE as Matroska chapters XML");
  xpl->add_flag("--json", args.json, "print one JSON object instead of the log lines");
  xpl->add_option("XPL", args.xpl, "the playlist, VPLST000.XPL")->required();
  subs->add_option("-o", args.outDir, "output folder (default: beside SUP)");
  subs->add_flag("--png", args.png, "one PNG per subpicture and a BDN XML index instead");
  subs->add_option("SUP", args.sup, "a demuxed subpicture stream, with its .pts file beside it")
      ->required();
  demux->add_option("--video-ext", args.videoExt, "video file extension (default mpv)");
  demux->add_option("--audio-ext", args.audioExt, "audio file extension (default mpa)");
  demux->add_option("--sub-ext", args.subExt, "subpicture file extension (default sup)");

  std::vector<std::string> words = emptyValuesApart(argc, argv);
  std::vector<char*> wordPointers;
  for (std::string& w : words) wordPointers.push_back(w.data());
  try {
    app.parse(static_cast<int>(wordPointers.size()), wordPointers.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }

  const std::string command = scan->parsed()      ? "scan"
                              : demux->parsed()   ? "demux"
                              : rebuild->parsed() ? "rebuild"
                              : mkv->parsed()     ? "mkv"
                              : subs->parsed()    ? "subs"
                              : titles->parsed()  ? "titles"
                                                  : "xpl";
  CLI::App* const chosen = scan->parsed()      ? scan
                           : demux->parsed()   ? demux
                           : rebuild->parsed() ? rebuild
                           : mkv->parsed()     ? mkv
                           : subs->parsed()    ? subs
                           : titles->parsed()  ? titles
                                               : xpl;
  if (const auto bad = switchGivenAValue(*chosen, argc, argv)) {
    return usageError("a switch takes no value: " + *bad);
  }
  // These name a file: an empty name is no file.
  const std::pair<const char*, const std::string*> named[] = {
      {"--xpl", &args.xpl}, {"--evo", &args.evo}, {"--chapters", &args.chapters}};
  for (const auto& [option, value] : named) {
    if (chosen->get_option_no_throw(option) != nullptr && chosen->count(option) > 0 &&
        value->empty()) {
      return usageError(std::string(option) + " needs a file name");
    }
  }
  if (chosen == mkv && chosen->count("-o") > 0 && args.outFile.empty()) {
    return usageError("-o needs a file name");
  }
  stopOnInterrupt();
  if (command == "subs") return runSubs(args);
  if (command == "titles") return runTitles(args);
  std::vector<int> keep;
  const bool passes = demux->parsed() || rebuild->parsed() || mkv->parsed();
  args.xplGiven = passes && chosen->count("--xpl") > 0;
  args.titleGiven = chosen == mkv && chosen->count("--title") > 0;
  if (passes && chosen->count("--streams") > 0) {
    args.streamsGiven = true;
    std::string bad;
    if (!parseStreams(args.streams, keep, bad)) return usageError("unknown stream box: " + bad);
  }
  try {
    return run(command, args, keep);
  } catch (const std::exception& e) {
    std::cerr << "trelvix-cli: " << e.what() << "\n";
    return 1;
  }
}
