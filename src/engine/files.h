// Files as RAII objects. Every failure is a FileError that names the file and the system's
// reason; nothing here swallows an error.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvix {

// A failure of the system itself: a file that cannot be opened, created, read or written,
// or a value that cannot be converted. `subject` names the file or the value.
class Error : public std::runtime_error {
 public:
  Error(std::string subject, std::string reason)
      : std::runtime_error(subject + ": " + reason),
        subject_(std::move(subject)),
        reason_(std::move(reason)) {}
  const std::string& subject() const { return subject_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string subject_;
  std::string reason_;
};

// Throws Error(path, strerror(errnum)).
[[noreturn]] void throwSystemError(const std::string& path, int errnum);

// True when a regular file, or a link to one, exists at path: not a folder, a named pipe, a
// socket or a device.
bool fileExists(const std::string& path);

// Fails with Error(output, "is an input of this command") when `output` names one of the
// files `inputs` name: the same file by its device and inode, whatever name or link leads to
// it. Names of no file are passed over. A command checks every output against its inputs
// before it starts, so that nothing it writes can replace what it reads.
void requireNotAnInput(const std::string& output, const std::vector<std::string>& inputs);

// Which file an open file is, and as it was when opened: the same identity later means the
// same bytes (unless written within the clock's resolution, which nothing here does).
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Where read buffers start: on a page. The kernel copies a read into a page-aligned buffer at
// full speed on every CPU, while on some (AMD EPYC among them) a destination that is not 32-byte
// aligned takes four times as long.
constexpr std::size_t kReadAlignment = 4096;

// An existing file opened for reading, read front to back. A folder is not one: opening it
// fails with the system's "Is a directory".
class InputFile {
 public:
  explicit InputFile(std::string path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads up to count bytes; fewer only at the end of the file.
  std::size_t read(std::uint8_t* buffer, std::size_t count);
  std::int64_t position() const { return position_; }
  std::int64_t size() const { return size_; }
  const std::string& name() const { return path_; }
  const FileIdentity& identity() const { return identity_; }
  // A regular file, or a link to one: not a named pipe or a device, whose bytes cannot be
  // looked at before the pass reads them.
  bool regular() const { return regular_; }
  // Reads up to count bytes at `offset` without moving the position; fewer only at the end of
  // the file. Only for a regular file.
  std::size_t readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) const;

 private:
  std::string path_;
  int fd_ = -1;
  bool regular_ = false;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  FileIdentity identity_;
};

// Where the pass looks for the first pack: an EVO begins with a pack header (00 00 01 BA),
// after at most some junk of a damaged rip, within its first MiB.
constexpr std::size_t kEvoHeaderWindow = 1048576;

// Fails with Error(in.name(), "empty file") for a regular file of no bytes, and with
// Error(in.name(), "not an EVO file (no pack header in its first MiB)") for one without a pack
// header in its first kEvoHeaderWindow bytes. A named pipe or a device is passed over: it
// cannot be looked into without being read. Leaves the position where it was.
void requireEvo(const InputFile& in);

// A file created new (an existing one is truncated), written through a buffer so that many
// small runs cost few system calls. close() flushes and reports any failure; the destructor
// of a file that was not closed only releases it (its owner's clean-up reports errors).
//
// A staged file never shows under its name before it is whole: it is written under a name of
// its own beside it ("NAME.XXXXXX.part") and takes its name at commit(). One that is never
// committed is removed with the object, so a failed or cancelled run leaves nothing behind and
// the file it was to replace is as it was. A name that is a link to a file is staged beside the
// link's target, which is then replaced; a name that stands for a device or a named pipe is
// written directly, as there is nothing there to keep whole.
class OutputFile {
 public:
  enum class Creation { Truncate, Staged };
  explicit OutputFile(std::string path, Creation creation = Creation::Truncate);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes all count bytes or throws.
  void write(const std::uint8_t* data, std::size_t count);
  // Writes count bytes that stay where they are, unchanged, until the next flush(): they go to
  // the system from there, in one gathered write with whatever came before and after, without
  // a copy into the buffer.
  void writeInPlace(const std::uint8_t* data, std::size_t count);
  // True while bytes given to writeInPlace wait for a flush.
  bool holdsInPlace() const { return inPlace_; }
  // Hands the waiting bytes to the system; throws when that fails.
  void flush();
  // Flushes the buffer and closes the file; throws on failure. Closing twice is harmless.
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& name() const { return path_; }
  // The bytes given to write() and writeInPlace() so far.
  std::int64_t written() const { return written_; }
  // Where the bytes go until commit(): the staged name, or name() when the file is not staged.
  const std::string& writtenPath() const { return staged_.empty() ? path_ : staged_; }
  // Closes the file, then gives a staged file its name, replacing what had it; throws naming
  // the file on failure. For a file that is not staged, the same as close().
  void commit();
  // Lets go of the file without reporting: a staged file that was not committed is removed.
  // True when that removed something.
  bool discard();

  static constexpr std::size_t kBufferSize = 128 * 1024;
  // The most pieces one gathered write takes (the system's IOV_MAX).
  static constexpr std::size_t kMaxPieces = 1024;

 private:
  void writeThrough(const std::uint8_t* data, std::size_t count);
  void add(const std::uint8_t* data, std::size_t count);

  void openStaged();

  std::string path_;
  std::string staged_;  // the name written under until commit(); empty when not staged
  std::string target_;  // the file a commit replaces: path_, or the file a link names
  int fd_ = -1;
  std::unique_ptr<std::uint8_t[]> buffer_;  // allocated on the first buffered write
  std::size_t used_ = 0;
  // What waits to be written, in order: runs of the buffer and bytes left in place, as the
  // gathered write takes them.
  std::vector<iovec> pieces_;
  bool inPlace_ = false;
  std::int64_t written_ = 0;
};

}  // namespace trelvix
