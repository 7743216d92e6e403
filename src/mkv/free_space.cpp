/*
 * Weighs what is to be written against what the file systems have free. The device number
 * folderSpace takes from stat lets requireSpace see that two folders share one file system;
 * tickedStreamBytes gives a size by scaling the scan's counts to the parts' full length.
 */
#include "mkv/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "commands/panel.h"
#include "engine/files.h"
#include "engine/progress.h"

namespace trelvix {

FolderSpace folderSpace(const std::string& folder) {
  // stat fails on an empty path, so the current folder needs a name.
  const std::string path = folder.empty() ? "." : folder;
  struct stat st {};
  struct statvfs fs {};
  if (::stat(path.c_str(), &st) != 0 || ::statvfs(path.c_str(), &fs) != 0) {
    throwSystemError(path, errno);
  }
  // f_bavail counts blocks of f_frsize bytes.
  return {static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize)};
}

void requireSpace(const std::vector<SpaceNeed>& needs) {
  // Marks the needs already added to an earlier one's sum, so that each device is checked once.
  std::vector<bool> counted(needs.size(), false);
  for (std::size_t i = 0; i < needs.size(); ++i) {
    if (counted[i]) continue;
    std::int64_t bytes = 0;
    std::string what;
    for (std::size_t j = i; j < needs.size(); ++j) {
      if (counted[j] || needs[j].space.device != needs[i].space.device) continue;
      counted[j] = true;
      bytes += needs[j].bytes;
      what += (what.empty() ? "" : " and ") + needs[j].what;
    }
    const std::int64_t free = needs[i].space.free;
    if (bytes <= free) continue;
    throw Error(needs[i].folder, "needs " + std::to_string((bytes + kMbyte - 1) / kMbyte) +
                                     " MB for " + what + ", " + std::to_string(free / kMbyte) +
                                     " MB free");
  }
}

std::int64_t tickedStreamBytes(const CommandContext& c, const std::vector<std::string>& parts) {
  std::int64_t total = 0;
  FileIdentity first;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const InputFile in(parts[i]);
    if (i == 0) first = in.identity();
    total += in.size();
  }
  const auto& scanned = c.st.scannedBytes;
  // An outdated scan, or one that read nothing, gives no proportion to divide by.
  if (!scanned || scanned->file != first || scanned->read <= 0) return total;
  std::int64_t ticked = 0;
  for (int s = 0; s < 2; ++s) {
    if (c.ctl.panel.selected(videoBox(s))) ticked += scanned->video[static_cast<std::size_t>(s)];
  }
  for (int s = 0; s < 16; ++s) {
    const auto slot = static_cast<std::size_t>(s);
    if (c.ctl.panel.selected(audioBox(s))) ticked += scanned->audio[slot];
    if (c.ctl.panel.selected(subBox(s))) ticked += scanned->sub[slot];
  }
  // Two byte counts multiplied can pass 64 bits, hence the long double. With 600 of 1000 scanned
  // bytes ticked, parts of 5000 bytes give 3000.
  return static_cast<std::int64_t>(static_cast<long double>(ticked) * total / scanned->read);
}

}  // namespace trelvix
