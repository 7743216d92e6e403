/*
 * Wraps POSIX descriptors, retrying interrupted reads and writes and turning failed ones into
 * exceptions. Output gathers as a list of pieces, some in one fixed buffer and some in the
 * caller's own memory, which flush() hands to the system in order. The destructor drops whatever
 * still waits, so close() must come first.
 */
#include "engine/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trelvix {

void throwSystemError(const std::string& path, int errnum) {
  throw Error(path, std::strerror(errnum));
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

InputFile::InputFile(std::string path) : path_(std::move(path)) {
  // Opened without waiting: a named pipe with no writer must not block the command. Reads
  // then wait as usual.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throwSystemError(path_, errno);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here,
    // with errno saved first because close may change it.
    const int err = errno;
    ::close(fd_);
    throwSystemError(path_, err);
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    // fstat succeeds on a folder and leaves no errno to report, so EISDIR is supplied. st starts
    // zeroed, so a failed fstat takes the errno branch.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    throwSystemError(path_, err);
  }
  size_ = st.st_size;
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

OutputFile::OutputFile(std::string path, Creation creation) : path_(std::move(path)) {
  const int how = creation == Creation::NewOnly ? O_EXCL : O_TRUNC;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0666);
  if (fd_ < 0) throwSystemError(path_, errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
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
  if (used_ + count > kBufferSize || pieces_.size() == kMaxPieces) {
    flush();
    // The flush has put the earlier bytes ahead of this run, so it can go out directly and in
    // order.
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
  if (pieces_.size() == kMaxPieces) flush();
  add(data, count);
  // Set after the possible flush, which clears it.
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
