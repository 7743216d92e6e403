#include "engine/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/paths.h"

namespace trelvix {

void throwSystemError(const std::string& path, int errnum) {
  throw Error(path, std::strerror(errnum));
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void requireNotAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (output.empty() || ::stat(output.c_str(), &out) != 0) return;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (!input.empty() && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
      throw Error(output, "is an input of this command");
    }
  }
}

InputFile::InputFile(std::string path) : path_(std::move(path)) {
  // Opened without waiting: a named pipe with no writer must not block the command. Reads
  // then wait as usual.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throwSystemError(path_, errno);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int err = errno;
    ::close(fd_);
    throwSystemError(path_, err);
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    throwSystemError(path_, err);
  }
  size_ = st.st_size;
  regular_ = S_ISREG(st.st_mode);
  identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::read(std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwSystemError(path_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A throw above leaves position_ as it was, even if earlier rounds took bytes.
  position_ += static_cast<std::int64_t>(done);
  return done;
}

std::size_t InputFile::readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, buffer + done, count - done,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throwSystemError(path_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void requireEvo(const InputFile& in) {
  if (!in.regular()) return;
  if (in.size() == 0) throw Error(in.name(), "empty file");
  // A few KiB at a time: an EVO has its pack header at its first byte, so the look costs one
  // small read; a damaged rip may have it further on.
  constexpr std::uint8_t kPackHeader[] = {0x00, 0x00, 0x01, 0xBA};
  constexpr std::size_t kKept = sizeof kPackHeader - 1;  // of the bytes before, for a header across
  std::array<std::uint8_t, 16384 + kKept> chunk{};
  std::size_t held = 0;
  for (std::int64_t at = 0; at < static_cast<std::int64_t>(kEvoHeaderWindow);) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size() - held),
                               static_cast<std::int64_t>(kEvoHeaderWindow) - at));
    const std::size_t got = in.readAt(at, chunk.data() + held, wanted);
    const auto end = chunk.begin() + static_cast<std::ptrdiff_t>(held + got);
    if (std::search(chunk.begin(), end, std::begin(kPackHeader), std::end(kPackHeader)) != end) {
      return;
    }
    if (got < wanted) break;  // the end of the file
    at += static_cast<std::int64_t>(got);
    held = std::min(held + got, kKept);
    std::copy(end - static_cast<std::ptrdiff_t>(held), end, chunk.begin());
  }
  throw Error(in.name(), "not an EVO file (no pack header in its first MiB)");
}

namespace {

// The folder a file is made in, as a failure names it: the current folder by its path.
std::string shownFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
  return here ? std::string(here.get()) + "/" : std::string("./");
}

// A file that cannot be made beside `beside` for a reason of its folder names the folder: one
// that is missing, a file where the folder should be, a folder that may not be written in (a
// read-only disc, no permission). Any other failure names the file `path`.
[[noreturn]] void throwCreationFailure(const std::string& path, const std::string& beside,
                                       int errnum) {
  if (errnum == ENOENT || errnum == ENOTDIR || errnum == EACCES || errnum == EPERM ||
      errnum == EROFS) {
    const std::string folder = folderOf(beside);
    const std::string at = folder.empty() ? "." : folder;
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0) throwSystemError(shownFolder(folder), errno);
    if (!S_ISDIR(st.st_mode)) throwSystemError(shownFolder(folder), ENOTDIR);
    // As the creation was tried: with the effective user and its rights.
    if (::faccessat(AT_FDCWD, at.c_str(), W_OK, AT_EACCESS) != 0) {
      throw Error(shownFolder(folder),
                  std::string("the folder is read-only (") + std::strerror(errno) + ")");
    }
  }
  throwSystemError(path, errnum);
}

// The permissions a file created with 0666 gets.
mode_t newFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

OutputFile::OutputFile(std::string path, Creation creation) : path_(std::move(path)) {
  if (creation == Creation::Staged) {
    openStaged();
    if (fd_ >= 0) return;  // else a device or a named pipe
  }
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throwCreationFailure(path_, path_, errno);
}

void OutputFile::openStaged() {
  struct stat st {};
  target_ = path_;
  if (::stat(path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throwSystemError(path_, EISDIR);
    if (!S_ISREG(st.st_mode)) return;  // written directly
    // Whoever could not write the file may not replace it either.
    if (::access(path_.c_str(), W_OK) != 0) throwCreationFailure(path_, path_, errno);
    struct stat link {};
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(path_.c_str(), nullptr),
                                                       &std::free);
      if (!real) throwSystemError(path_, errno);
      target_ = real.get();
    }
  }
  const std::string pattern = target_ + ".XXXXXX.part";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemps(name.data(), 5, O_CLOEXEC);
  if (fd_ < 0) throwCreationFailure(path_, target_, errno);
  staged_.assign(name.data());
  if (::fchmod(fd_, newFileMode()) != 0) {
    const int err = errno;
    discard();
    throwSystemError(path_, err);
  }
}

OutputFile::~OutputFile() {
  discard();
}

bool OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pieces_.clear();
  used_ = 0;
  inPlace_ = false;
  if (staged_.empty()) return false;
  const bool removed = ::unlink(staged_.c_str()) == 0;
  staged_.clear();
  return removed;
}

void OutputFile::commit() {
  close();
  if (staged_.empty()) return;
  if (::rename(staged_.c_str(), target_.c_str()) != 0) throwSystemError(path_, errno);
  staged_.clear();
}

void OutputFile::writeThrough(const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd_, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwSystemError(path_, errno);
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
}

void OutputFile::add(const std::uint8_t* data, std::size_t count) {
  auto* const start = const_cast<std::uint8_t*>(data);  // writev only reads it
  // Only the last piece is compared, which keeps the order: buffer bytes that follow an in-place
  // piece start a new one even where they adjoin earlier buffer bytes.
  if (!pieces_.empty() &&
      static_cast<std::uint8_t*>(pieces_.back().iov_base) + pieces_.back().iov_len == start) {
    pieces_.back().iov_len += count;  // goes on where the last piece ends
  } else {
    pieces_.push_back({start, count});  // the callers made room
  }
}

void OutputFile::flush() {
  if (pieces_.empty()) return;
  // A failed flush is reported once; the bytes are lost either way.
  std::vector<iovec> io;
  // The list is emptied before the first write, so a throw leaves nothing for a later flush to
  // repeat.
  io.swap(pieces_);
  used_ = 0;
  inPlace_ = false;
  std::size_t at = 0;
  while (at < io.size()) {
    const ssize_t n = ::writev(fd_, io.data() + at, static_cast<int>(io.size() - at));
    if (n < 0) {
      if (errno == EINTR) continue;
      throwSystemError(path_, errno);
    }
    // Past the pieces written whole, into the one written in part.
    auto done = static_cast<std::size_t>(n);
    while (at < io.size() && done >= io[at].iov_len) done -= io[at++].iov_len;
    // With pieces of 100 and 50 bytes and 120 written, the first is skipped and the second goes on
    // 20 bytes in with 30 left.
    if (at < io.size()) {
      io[at].iov_base = static_cast<std::uint8_t*>(io[at].iov_base) + done;
      io[at].iov_len -= done;
    }
  }
  io.clear();
  pieces_.swap(io);  // keeps its room for the next pieces
}

void OutputFile::write(const std::uint8_t* data, std::size_t count) {
  if (fd_ < 0) throw Error(path_, "file is closed");
  written_ += static_cast<std::int64_t>(count);
  if (used_ + count > kBufferSize || pieces_.size() == kMaxPieces) {
    flush();
    if (count >= kBufferSize) {
      writeThrough(data, count);
      return;
    }
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  std::memcpy(buffer_.get() + used_, data, count);
  add(buffer_.get() + used_, count);
  used_ += count;
}

void OutputFile::writeInPlace(const std::uint8_t* data, std::size_t count) {
  if (fd_ < 0) throw Error(path_, "file is closed");
  if (count == 0) return;
  written_ += static_cast<std::int64_t>(count);
  if (pieces_.size() == kMaxPieces) flush();
  add(data, count);
  inPlace_ = true;
}

void OutputFile::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  try {
    flush();
  } catch (...) {
    fd_ = -1;
    ::close(fd);
    throw;
  }
  // Cleared before the call, so the destructor does not close the descriptor again even when close
  // fails.
  fd_ = -1;
  if (::close(fd) != 0) throwSystemError(path_, errno);
}

}  // namespace trelvix
