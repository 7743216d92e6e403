/*
 * Starts a program as a child process, gathers what it writes through two pipes and turns the way
 * it ended into one status number. runProgram and runCli only settle the program and its argument
 * list; run does the work. It forks, prepares the child's streams, folder, limits and signals
 * before the exec, then polls the pipes until both are closed or the time is up, and reaps the
 * child last.
 */
#include "support/cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace evo {

namespace {

// Starts `file` (a path, or a name looked up on PATH) with `argv`, argv[0] included.
ProgramRun run(const std::string& file, const std::vector<std::string>& argv,
               const std::string& cwd, const RunOptions& options) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec drops the pipe ends themselves at the exec. The copies dup2 makes on 1 and 2
  // lack the flag, so they alone stay open in the program.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  std::vector<std::string> store = argv;
  std::vector<char*> args;
  for (auto& a : store) args.push_back(a.data());
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    // Opened without O_CREAT, so the file must exist already, and before chdir, so a relative path
    // counts from the caller's folder.
    const int out =
        options.stdoutFile.empty() ? outPipe[1] : ::open(options.stdoutFile.c_str(), O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(errPipe[1], 2) < 0 ||
        ::chdir(cwd.c_str()) != 0) {
      ::_exit(126);
    }
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.memoryLimit != 0) {
      const rlimit limit{options.memoryLimit, options.memoryLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    // Set before execvp, so the folder also comes first when `file` itself is a bare name.
    if (!options.pathFirst.empty()) {
      const char* path = std::getenv("PATH");
      const std::string paths =
          options.pathFirst + ":" + (path != nullptr ? path : "/usr/bin:/bin");
      ::setenv("PATH", paths.c_str(), 1);
    }
    // Signals as the test runner left them would not reach the program as a user sends them.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::execvp(file.c_str(), args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  ProgramRun result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.limitSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  // True from the start when there is nothing to send, which lets poll wait for the whole time
  // left.
  bool signalled = options.signal == 0 || !options.signalWhen;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.hung = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (!signalled && options.signalWhen(result)) {
      ::kill(pid, options.signal);
      signalled = true;
    }
    const int ready = ::poll(fds, 2, signalled ? static_cast<int>(left.count()) : 1);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    for (int k = 0; k < 2 && ready > 0; ++k) {
      // A closed pipe reports POLLHUP without POLLIN, so any event leads to a read; its 0 is what
      // ends that stream.
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[k]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[k].fd = -1;
        --open;
      }
    }
  }
  // Ends are still open here only after the time limit broke the loop.
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGKILL (9) gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& cwd,
                      const RunOptions& options) {
  if (argv.empty()) throw std::logic_error("runProgram needs a program");
  return run(argv[0], argv, cwd, options);
}

ProgramRun runCli(const std::string& cwd, const std::vector<std::string>& args,
                  const RunOptions& options) {
  // argv[0] is this fixed name, while the file started is TRELVIX_CLI.
  std::vector<std::string> argv = {"trelvix-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(TRELVIX_CLI, argv, cwd, options);
}

bool installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace evo
