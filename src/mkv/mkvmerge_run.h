// mkvmerge as a child process: its progress and messages passed on to the front end, Cancel
// honoured, a failed or cancelled run's partial output removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cancel.h"
#include "engine/host.h"

namespace trelvix {

// The program's path: `program` itself when it names a folder, else the first executable file
// of that name in a folder of PATH; empty when there is none.
std::string findProgram(const std::string& program);

// findProgram(program), or Error naming the program and how to install it when there is none.
std::string requireMkvmerge(const std::string& program = "mkvmerge");

// Runs `program` (mkvmerge) with `args` (which must hold --gui-mode) to write `output`, on the
// caller's thread. Its "#GUI#progress" lines become progress, its warnings and errors log lines,
// and its other lines log lines as they come. `abortRequest` is polled between reads, after
// the host had its turn: when set, the program is stopped. Exit status 0 and 1 (warnings only)
// are success. Throws Error naming `output` with mkvmerge's first error message on a failure,
// and "cancelled" on a cancel, after removing `output`; throws Error naming the program when
// it is not installed.
void runMkvmerge(const std::vector<std::string>& args, const std::string& output,
                 const CancelRequest& abortRequest, PassHost& host,
                 const std::string& program = "mkvmerge");

}  // namespace trelvix
