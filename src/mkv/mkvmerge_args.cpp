#include "mkv/mkvmerge_args.h"

#include <algorithm>

namespace trelvix {

std::vector<std::string> mkvmergeArgs(const MuxPlan& plan) {
  std::vector<std::string> args = {"--gui-mode", "-o", plan.output};
  if (!plan.title.empty()) args.insert(args.end(), {"--title", plan.title});
  if (!plan.chaptersFile.empty()) args.insert(args.end(), {"--chapters", plan.chaptersFile});
  for (const MuxTrack& t : plan.tracks) {
    args.insert(args.end(), {"--language", "0:" + (t.language.empty() ? "und" : t.language)});
    if (!t.name.empty()) args.insert(args.end(), {"--track-name", "0:" + t.name});
    if (t.syncMs != 0) args.insert(args.end(), {"--sync", "0:" + std::to_string(t.syncMs)});
    args.insert(args.end(), {"--default-track-flag", t.isDefault ? "0:yes" : "0:no"});
    args.push_back(t.file);
  }
  return args;
}

std::vector<std::int64_t> syncsFromDelays(const std::vector<std::optional<std::int64_t>>& delays) {
  std::int64_t earliest = 0;  // the video's start
  for (const auto& d : delays) earliest = std::min(earliest, d.value_or(0));
  std::vector<std::int64_t> out;
  out.reserve(delays.size());
  for (const auto& d : delays) out.push_back(d.value_or(0) - earliest);
  return out;
}

}  // namespace trelvix
