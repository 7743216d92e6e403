// Room for Make MKV, checked before its Demux: the ticked streams go into the temporary folder,
// and the Matroska file, about as large, beside it while they are still there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/context.h"

namespace trelvix {

// A folder's file system: which it is, and the bytes free on it for a user without privileges.
struct FolderSpace {
  std::uint64_t device = 0;
  std::int64_t free = 0;
};

// The file system of `folder` ("" for the current folder); throws Error naming the folder when
// the system cannot tell.
FolderSpace folderSpace(const std::string& folder);

// What Make MKV asks of a folder's file system: folderSpace, or a stand-in.
using SpaceProbe = std::function<FolderSpace(const std::string& folder)>;

// What goes into one folder: `bytes` of `what` ("the streams").
struct SpaceNeed {
  std::string folder;  // as the failure names it
  FolderSpace space;
  std::int64_t bytes = 0;
  std::string what;
};

// Fails with Error(folder, "needs N MB for WHAT, M MB free") when a file system has less free
// than what goes on it; what goes on one file system adds up (the first need's folder names it,
// and the whats are joined with "and"). N is rounded up, M down, to whole MB of 1048576 bytes.
void requireSpace(const std::vector<SpaceNeed>& needs);

// The bytes of the ticked streams in `parts` (the EVO, and its second part when the Demux goes
// on with it), from the last scan of the EVO: each stream's bytes in what the scan read, in the
// same proportion over both parts; without a scan of the EVO as it is now, the parts' sizes.
// Throws Error naming a part that cannot be opened.
std::int64_t tickedStreamBytes(const CommandContext& c, const std::vector<std::string>& parts);

}  // namespace trelvix
