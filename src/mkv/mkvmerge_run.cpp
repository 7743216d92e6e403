/*
 * Runs mkvmerge as a child process and turns what it prints into progress, status and log calls on
 * the host. The child writes stdout and stderr into one pipe, which a loop on the caller's thread
 * reads while it also gives the host its turn and looks at the cancel request. Whole lines go to
 * Messages, which keeps the first error for the exception thrown after the child has ended. On a
 * cancel or a failure the child is waited for before its output is unlinked, so that it cannot
 * write there afterwards.
 */
#include "mkv/mkvmerge_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/files.h"

extern char** environ;

namespace trelvix {
namespace {

constexpr int kPollMs = 100;  // how long a read waits before Cancel is looked at again

// Both ends of a pipe, closed when it goes.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    // Close-on-exec keeps the pipe's own descriptors out of started programs; a write end left
    // open in one would hold back the end of file that the reader waits for.
    if (::pipe2(fd, O_CLOEXEC) != 0) throwSystemError("pipe", errno);
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeEnd(int end) {
    if (fd[end] >= 0) ::close(fd[end]);
    // Marks the end as closed, so that the destructor does not close a number the system may have
    // given out again.
    fd[end] = -1;
  }
};

// The file actions and attributes of one posix_spawn.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// What mkvmerge's lines told so far.
class Messages {
 public:
  explicit Messages(PassHost& host) : host_(host) {}

  // One line of mkvmerge's output, without its line end.
  void line(std::string_view text) {
    // Must come before the search below, which would otherwise find this trailing "\r" and leave
    // nothing of the line.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // A line that mkvmerge writes over as it goes (its FLAC reader's "Pre-parsing FLAC file:
    // N%") stands as it was written last.
    if (const std::size_t over = text.rfind('\r'); over != std::string_view::npos) {
      text.remove_prefix(over + 1);
    }
    if (text.empty()) return;
    constexpr std::string_view kProgress = "#GUI#progress ";
    constexpr std::string_view kError = "#GUI#error ";
    constexpr std::string_view kWarning = "#GUI#warning ";
    if (text.starts_with(kProgress)) {
      text.remove_prefix(kProgress.size());
      // The copy gives atoi the ending null that a string_view lacks; atoi stops at the first
      // character that is no digit, so "42%" gives 42.
      const int percent = std::atoi(std::string(text).c_str());
      host_.progress(percent, 100);
      host_.slog("Muxing " + std::to_string(percent) + "%", 1);
    } else if (text.starts_with(kError)) {
      text.remove_prefix(kError.size());
      // Later errors reach the log but do not replace the first.
      if (!firstError_) firstError_ = std::string(text);
      host_.log("mkvmerge error: " + std::string(text));
    } else if (text.starts_with(kWarning)) {
      text.remove_prefix(kWarning.size());
      host_.log("mkvmerge warning: " + std::string(text));
    } else if (!text.starts_with("#GUI#")) {
      host_.log(text);
    }
  }

  const std::optional<std::string>& firstError() const { return firstError_; }

 private:
  PassHost& host_;
  std::optional<std::string> firstError_;
};

// A signal handled in this process can break off waitpid with EINTR; the wait is then taken up
// again, so that the status is the one the child ended with.
int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// unlink, not remove: an output name that is a folder stays as it is.
void removeOutput(const std::string& output) {
  ::unlink(output.c_str());
}

}  // namespace

std::string findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
  }
  const char* const path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    // An empty entry in PATH, as in "/usr/bin::/bin", stands for the current folder.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    if (fileExists(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    // The last folder has no colon after it. Returning here also keeps npos + 1, which wraps to 0,
    // from repeating that folder forever.
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

std::string requireMkvmerge(const std::string& program) {
  std::string path = findProgram(program);
  if (path.empty()) {
    throw Error(program,
                "not found on the PATH; it comes with MKVToolNix (apt install mkvtoolnix)");
  }
  return path;
}

void runMkvmerge(const std::vector<std::string>& args, const std::string& output,
                 const CancelRequest& abortRequest, PassHost& host, const std::string& program) {
  // Looked up before anything is started, so a missing program leaves an existing output
  // untouched.
  const std::string path = requireMkvmerge(program);

  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers go into the strings of `words`, which must not grow or change from here until the
  // spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Pipe out;
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 do not carry close-on-exec, so they stay open in the child while the
  // pipe's own descriptors close.
  posix_spawn_file_actions_adddup2(&setup.actions, out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, out.fd[1], STDERR_FILENO);
  // Interrupts that stop this process reach the child as a Cancel does, not by themselves.
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec; the reset lets SIGPIPE end a child that writes
  // after the read end is closed.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  // posix_spawn returns the error number itself and does not report through errno.
  const int spawned =
      ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (spawned != 0) throwSystemError(path, spawned);
  // While this process held a write end, read would never report the end of the child's output.
  out.closeEnd(1);

  Messages messages(host);
  std::string pending;
  bool cancelled = false;
  char buffer[4096];
  while (true) {
    host.processMessages();
    if (abortRequest.requested()) {
      ::kill(pid, SIGTERM);
      cancelled = true;
      break;
    }
    pollfd p{out.fd[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) {
      // Saved first, since the calls below may change errno.
      const int err = errno;
      ::kill(pid, SIGTERM);
      waitFor(pid);
      removeOutput(output);
      throwSystemError(program, err);
    }
    // A timeout or an interrupted poll goes round again, which is how a silent child still lets
    // the host run and Cancel be seen.
    if (ready <= 0) continue;
    const ssize_t got = ::read(out.fd[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child closed its output: it ends
    pending.append(buffer, static_cast<std::size_t>(got));
    // A read can end in the middle of a line: "ab\ncd" passes on "ab" and keeps "cd" for the next
    // read to complete.
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      messages.line(std::string_view(pending).substr(start, end - start));
    }
    pending.erase(0, start);
  }
  // The last line may have come without a line end.
  if (!pending.empty() && !cancelled) messages.line(pending);
  // Closed before the wait: after a cancel nobody reads any more, and a child blocked on a full
  // pipe would never end.
  out.closeEnd(0);
  const int status = waitFor(pid);
  host.slog("", 1);

  // Tested before the exit status, so a child that finished just as Cancel came still counts as
  // cancelled.
  if (cancelled) {
    removeOutput(output);
    throw Error(output, "cancelled");
  }
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) return;
  removeOutput(output);
  if (messages.firstError()) throw Error(output, "mkvmerge: " + *messages.firstError());
  if (WIFSIGNALED(status)) {
    throw Error(output, "mkvmerge was stopped by signal " + std::to_string(WTERMSIG(status)));
  }
  throw Error(output, "mkvmerge ended with exit status " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace trelvix
