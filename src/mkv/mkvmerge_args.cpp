/*
 * Turns a mux plan into mkvmerge's argument list, and splits that list into a short command line
 * and the text of a JSON option file. The split relies on the order of the first step: the leading
 * --gui-mode and -o with its value stay on the command line, and from the first other argument on
 * everything goes into the file. The functions only build strings and numbers, so the caller has
 * to write the option file before mkvmerge runs.
 */
#include "mkv/mkvmerge_args.h"

#include <algorithm>
#include <cstdio>

#include "engine/utf8_text.h"

namespace trelvix {

std::vector<std::string> mkvmergeArgs(const MuxPlan& plan) {
  std::vector<std::string> args = {"--gui-mode", "-o", plan.output};
  if (!plan.title.empty()) args.insert(args.end(), {"--title", plan.title});
  if (!plan.chaptersFile.empty()) args.insert(args.end(), {"--chapters", plan.chaptersFile});
  // Which file each appended file goes after ("appended:0:previous:0"), said outright so that
  // mkvmerge need not take a default and say so.
  std::string appendTo;
  // Input files are numbered in the order the loop further down names them, appended ones
  // included, so both loops must walk the tracks alike. A track with one appended file and then
  // one with two give "1:0:0:0,3:0:2:0,4:0:3:0".
  int file = 0;
  for (const MuxTrack& t : plan.tracks) {
    for (std::size_t i = 0; i < t.appended.size(); ++i) {
      if (!appendTo.empty()) appendTo += ",";
      appendTo += std::to_string(file + static_cast<int>(i) + 1) +
                  ":0:" + std::to_string(file + static_cast<int>(i)) + ":0";
    }
    file += 1 + static_cast<int>(t.appended.size());
  }
  if (!appendTo.empty()) args.insert(args.end(), {"--append-to", appendTo});
  for (const MuxTrack& t : plan.tracks) {
    args.insert(args.end(), {"--language", "0:" + (t.language.empty() ? "und" : t.language)});
    if (!t.name.empty()) args.insert(args.end(), {"--track-name", "0:" + t.name});
    if (t.syncMs != 0) args.insert(args.end(), {"--sync", "0:" + std::to_string(t.syncMs)});
    // Written for both values, since mkvmerge picks a flag by itself where the option is absent.
    args.insert(args.end(), {"--default-track-flag", t.isDefault ? "0:yes" : "0:no"});
    // The navigation list's extensions, where it gives them.
    if (t.flags.commentary) args.insert(args.end(), {"--commentary-flag", "0:yes"});
    if (t.flags.forced) args.insert(args.end(), {"--forced-display-flag", "0:yes"});
    if (t.flags.hearingImpaired) args.insert(args.end(), {"--hearing-impaired-flag", "0:yes"});
    if (t.flags.visuallyImpaired) args.insert(args.end(), {"--visual-impaired-flag", "0:yes"});
    args.push_back(t.file);
    for (const MuxTrack::Appended& a : t.appended) {
      // Goes before the "+", as the option holds for the next file named. The other options are
      // not repeated: an appended file continues a track already described.
      if (a.syncMs != 0) args.insert(args.end(), {"--sync", "0:" + std::to_string(a.syncMs)});
      args.insert(args.end(), {"+", a.file});
    }
  }
  return args;
}

namespace {

// mkvmerge reads its option file as UTF-8: a Latin-1 text from a playlist is made UTF-8.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : utf8Text(text)) {
    // Unsigned, because the bytes of a UTF-8 sequence can be negative as char and would pass for
    // control characters below.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A name that begins with "@" is given as "./@..." so that it stays a name.
std::string notAnOptionFile(const std::string& path) {
  return !path.empty() && path[0] == '@' ? "./" + path : path;
}

}  // namespace

MkvmergeCall mkvmergeCall(const std::vector<std::string>& args, const std::string& optionFile) {
  MkvmergeCall call;
  std::size_t from = 0;
  while (from < args.size() && (args[from] == "--gui-mode" || args[from] == "-o")) {
    if (args[from] == "-o" && from + 1 < args.size()) {
      call.commandLine.push_back("-o");
      call.commandLine.push_back(notAnOptionFile(args[from + 1]));
      from += 2;
    } else {
      call.commandLine.push_back(args[from++]);
    }
  }
  call.commandLine.push_back("@" + notAnOptionFile(optionFile));
  call.optionFileText = "[\n";
  // JSON allows no comma after the last element, hence the test for a following one.
  for (std::size_t i = from; i < args.size(); ++i) {
    call.optionFileText += "  " + jsonString(args[i]) + (i + 1 < args.size() ? ",\n" : "\n");
  }
  call.optionFileText += "]\n";
  return call;
}

std::vector<std::int64_t> syncsFromDelays(const std::vector<std::optional<std::int64_t>>& delays) {
  // Starting from 0 leaves the syncs alone when no track starts before the video. Delays of 0, -40
  // and 25 give an earliest of -40 and syncs of 40, 0 and 65.
  std::int64_t earliest = 0;  // the video's start
  for (const auto& d : delays) earliest = std::min(earliest, d.value_or(0));
  std::vector<std::int64_t> out;
  out.reserve(delays.size());
  for (const auto& d : delays) out.push_back(d.value_or(0) - earliest);
  return out;
}

}  // namespace trelvix
