/*
 * Builds program streams byte by byte for tests, and supplies the temporary folders, file access
 * and descriptor tricks that go with them. The packet functions return plain bytes, which
 * Builder::pack sets behind a pack header and pads to exactly kPackSize; Builder::raw appends
 * bytes with no such framing. Lengths that cannot be encoded or padded throw std::logic_error
 * instead of giving a malformed pack.
 */
#include "support/evo_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace evo {

// The same 14 bytes for every pack; fullPayload subtracts that length.
Bytes packHeader() {
  return {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
}

Bytes systemHeader(int audioBound, int videoBound) {
  // The length field, 0x0009, counts the bytes after it: three here, three pushed singly and the
  // three of the stream entry. Another entry would have to raise it by 3.
  Bytes b = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0xC4, 0xE1};
  b.push_back(static_cast<std::uint8_t>((audioBound << 2) | 0x01));    // fixed 0, CSPS 1
  b.push_back(static_cast<std::uint8_t>(0xE0 | (videoBound & 0x1F)));  // locks, marker
  b.push_back(0x7F);
  b.insert(b.end(), {0xE0, 0xE0, 0xE8});  // one stream entry
  return b;
}

namespace {

// Splits a 33-bit time into 3, 15 and 15 bits, each group followed by a marker bit of 1. With
// prefix 2, t = 90000 gives 21 00 05 BF 21.
void putPts(Bytes& out, std::uint8_t prefix, std::uint64_t t) {
  out.push_back(static_cast<std::uint8_t>((prefix << 4) | (((t >> 30) & 0x07) << 1) | 1));
  out.push_back(static_cast<std::uint8_t>(t >> 22));
  out.push_back(static_cast<std::uint8_t>((((t >> 15) & 0x7F) << 1) | 1));
  out.push_back(static_cast<std::uint8_t>(t >> 7));
  out.push_back(static_cast<std::uint8_t>(((t & 0x7F) << 1) | 1));
}

}  // namespace

Bytes pes(std::uint8_t streamId, const Bytes& payload, const PesOptions& o) {
  Bytes header;
  std::uint8_t flags = 0;
  // A dts counts only beside a pts; alone it is left out. The prefix is 2 for a lone pts, 3 for a
  // pts with a dts after it, and 1 for that dts.
  if (o.pts) {
    flags = o.dts ? 0xC0 : 0x80;
    putPts(header, o.dts ? 0x3 : 0x2, *o.pts);
    if (o.dts) putPts(header, 0x1, *o.dts);
  }
  if (o.pstd || o.streamIdExtension) {
    flags = static_cast<std::uint8_t>(flags | 0x01);
    std::uint8_t ext = 0x0E;  // reserved bits
    if (o.pstd) ext = static_cast<std::uint8_t>(ext | 0x10);
    if (o.streamIdExtension) ext = static_cast<std::uint8_t>(ext | 0x01);
    header.push_back(ext);
    if (o.pstd) header.insert(header.end(), {0x60, 0xE8});
    if (o.streamIdExtension) header.insert(header.end(), {0x81, *o.streamIdExtension});
  }
  header.insert(header.end(), static_cast<std::size_t>(o.stuffing), 0xFF);

  // Counts what follows the length field: two flag bytes, the header size byte, the header data
  // and the payload. A pts and 100 payload bytes give 3 + 5 + 100 = 108.
  const std::size_t length = 3 + header.size() + payload.size();
  if (length > 0xFFFF) throw std::logic_error("PES packet too long");
  Bytes b = {0x00,
             0x00,
             0x01,
             streamId,
             static_cast<std::uint8_t>(length >> 8),
             static_cast<std::uint8_t>(length),
             static_cast<std::uint8_t>(0x81 | (o.scrambling & 0x03) << 4),
             flags,
             static_cast<std::uint8_t>(header.size())};
  b.insert(b.end(), header.begin(), header.end());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes skipPacket(std::uint8_t streamId, std::size_t total) {
  if (total < 6) throw std::logic_error("a packet needs 6 bytes at least");
  // `total` is the size of the whole packet, so 6 gives an empty one with length 0.
  const std::size_t length = total - 6;
  Bytes b = {0x00,
             0x00,
             0x01,
             streamId,
             static_cast<std::uint8_t>(length >> 8),
             static_cast<std::uint8_t>(length)};
  b.insert(b.end(), length, streamId == 0xBE ? 0xFF : 0x5A);
  return b;
}

// The size depends on the id: 1 byte for 0x20-0x3F and 0x60-0x7F, 7 for 0xA0-0xAF, 5 for 0xB0-0xBF
// and 4 for the rest. fullPayload needs this size as its second argument.
Bytes subHeader(std::uint8_t id) {
  if ((id & 0xE0) == 0x20 || (id & 0xE0) == 0x60) return {id};
  Bytes b = {id, 0x01, 0x00, 0x02};  // frame count, first access unit pointer
  if ((id & 0xF8) == 0xA0 || (id & 0xF8) == 0xA8) b.insert(b.end(), {0x0A, 0x01, 0x80});
  if ((id & 0xF0) == 0xB0) b.push_back(0x77);
  return b;
}

Bytes privateStream1(std::uint8_t id, const Bytes& payload, const PesOptions& options) {
  Bytes body = subHeader(id);
  body.insert(body.end(), payload.begin(), payload.end());
  return pes(0xBD, body, options);
}

// The same seed and length always give the same bytes. Values run from 0x10 to 0xEF, so no start
// code can turn up inside a payload.
Bytes payloadBytes(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(0x10 + (x >> 16) % 0xE0);  // never 0x00 or 0x01
  }
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Builder& Builder::pack(const Bytes& packets) {
  Bytes p = concat({packHeader(), packets});
  if (p.size() > kPackSize) throw std::logic_error("pack content too long");
  const std::size_t room = kPackSize - p.size();
  // A padding packet takes 6 bytes at least, so a gap of 1 to 5 cannot be filled. The check comes
  // before bytes_ is touched, so a throw leaves the stream as it was.
  if (room > 0 && room < 6) throw std::logic_error("no room for a padding packet");
  if (room > 0) p = concat({p, skipPacket(0xBE, room)});
  bytes_.insert(bytes_.end(), p.begin(), p.end());
  return *this;
}

// The system header takes 15 bytes of the pack, which fullPayload does not allow for.
Builder& Builder::firstPack(int audioBound, int videoBound, const Bytes& packets) {
  return pack(concat({systemHeader(audioBound, videoBound), packets}));
}

Builder& Builder::raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The payload that fills a pack with no padding, after the 14-byte pack header and the 9 fixed PES
// bytes. With a pts (5) and a 4-byte sub-header it is kPackSize - 32.
std::size_t fullPayload(std::size_t headerData, std::size_t subHeaderSize) {
  return kPackSize - 14 - 9 - headerData - subHeaderSize;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trelvix-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Gives the owner's rights back in case a test took them from the folder, which would block the
  // removal. The error codes keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
  const std::string p = file(name);
  writeFile(p, bytes);
  return p;
}

// Makes later reads fail on a file this process already has open. It finds the descriptor through
// /proc/self/fd and puts a folder under the same number, so the holder keeps its descriptor but
// read gives EISDIR. Only the first match is replaced.
void failReadsOf(const std::string& path) {
  namespace fs = std::filesystem;
  // The links in /proc/self/fd show resolved paths, so the target must be resolved too.
  const fs::path target = fs::canonical(path);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) != target) continue;
    const int fd = std::stoi(entry.path().filename().string());
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::dup2(folder, fd) < 0) throw std::runtime_error("cannot break " + path);
    ::close(folder);
    return;
  }
  throw std::runtime_error(path + " is not open");
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The flush brings out errors of buffered writes; a failed open also ends here, as the stream
  // has already failed.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::set<std::string> listing(const std::string& root) {
  namespace fs = std::filesystem;
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().lexically_relative(root).string();
    // symlink_status does not follow links, so a link to a folder is listed without the slash.
    if (fs::is_directory(e.symlink_status())) rel += "/";
    names.insert(rel);
  }
  return names;
}

// The count includes the descriptor the iteration itself opens, so compare two calls rather than
// rely on one number.
int openFds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace evo
