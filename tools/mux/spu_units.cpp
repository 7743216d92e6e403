/*
 * Turns a JSON description of pictures into binary subpicture units and lays them end to end in
 * one buffer. parseSpuPictures checks the JSON and yields SpuPicture values; packSpuPictures gives
 * them times, has encodeSpuUnit encode them and records where each unit lies. A unit is a header,
 * the run-length coded even lines, the odd lines and then a chain of control sequences, linked by
 * offsets from the start of the unit. Offsets not known in advance are written as zeros and
 * patched later. Bad input ends in a std::runtime_error, which names the picture by its number
 * from 1 where one is at fault.
 */
#include "mux/spu_units.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace evomux {

namespace {

// Two bytes that stay zero, the unit size at 2 and the offset of the first control sequence at 6,
// both 32 bits wide.
constexpr std::size_t kHeaderSize = 10;
constexpr int kMaxCoordinate = 4095;  // 12 bits
// The long form stores the length minus 9 in 7 bits, so 127 + 9 is the most it can count.
constexpr int kLongestCountedRun = 136;

// Appends bits to a byte buffer, highest bit first. A new writer starts on a fresh byte, and the
// unused low bits of its last byte stay zero. Nothing else may append to the buffer while a byte
// is half filled, because put() writes into out_.back().
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bit_ == 0) out_.push_back(0);
      if ((value >> i) & 1u) out_.back() |= static_cast<std::uint8_t>(0x80u >> bit_);
      bit_ = (bit_ + 1) % 8;
    }
  }

 private:
  Bytes& out_;
  int bit_ = 0;  // next bit in out_.back(); 0: a new byte
};

// Overwrites four existing bytes, high byte first; the caller must have made room for them.
void put32(Bytes& b, std::size_t at, std::size_t v) {
  if (v > 0xFFFFFFFFu) throw std::runtime_error("subpicture unit larger than 4 GiB");
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void append32(Bytes& b, std::size_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

using Json = nlohmann::json;

[[noreturn]] void fail(std::size_t unit, const std::string& what) {
  throw std::runtime_error("picture " + std::to_string(unit + 1) + ": " + what);
}

// Reads a required whole number within least and most, both inclusive. A number written as 1.0 is
// refused, since JSON holds it as floating point. The range check comes before the cast, so the
// value fits an int.
int integer(const Json& j, const char* key, std::size_t unit, int least, int most) {
  if (!j.contains(key)) fail(unit, std::string("no \"") + key + "\"");
  const Json& v = j.at(key);
  if (!v.is_number_integer() || v.get<long long>() < least || v.get<long long>() > most)
    fail(unit, std::string("\"") + key + "\" is not a whole number from " + std::to_string(least) +
                   " to " + std::to_string(most));
  return static_cast<int>(v.get<long long>());
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A table of 256 entries: a list of all of them, or an object of "index": value.
template <typename Entry, typename Read>
void table(const Json& j, const char* key, std::size_t unit, std::array<Entry, 256>& out,
           Read read) {
  // A missing table is no error: the entries keep what the caller put there.
  if (!j.contains(key)) return;
  const Json& t = j.at(key);
  const std::string name = std::string("\"") + key + "\"";
  if (t.is_array()) {
    if (t.size() != 256) fail(unit, name + " lists " + std::to_string(t.size()) + " of 256");
    for (std::size_t i = 0; i < 256; ++i) out[i] = read(t[i], name);
  } else if (t.is_object()) {
    // Only the listed entries change; the others keep their defaults.
    for (const auto& [index, value] : t.items()) {
      std::size_t used = 0;
      int i = -1;
      try {
        // Base 0 takes the base from the prefix: "31" and "0x1F" both mean 31, while "010" is
        // octal and means 8.
        i = std::stoi(index, &used, 0);
      } catch (const std::exception&) {
        used = 0;
      }
      // Comparing the used length with the whole key refuses trailing characters, as in "12a",
      // which stoi alone would read as 12.
      if (used == 0 || used != index.size() || i < 0 || i > 255)
        fail(unit, name + " has an index that is not 0-255: " + index);
      out[static_cast<std::size_t>(i)] = read(value, name);
    }
  } else {
    fail(unit, name + " is neither a list nor an object");
  }
}

std::uint8_t byteOf(const Json& v, const std::string& what, std::size_t unit) {
  if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255)
    fail(unit, what + " has a value that is not 0-255");
  return static_cast<std::uint8_t>(v.get<long long>());
}

SpuCommand commandOf(const Json& v, std::size_t unit) {
  static const std::pair<const char*, SpuCommand> kNames[] = {
      {"start", SpuCommand::Start},     {"stop", SpuCommand::Stop},
      {"palette", SpuCommand::Palette}, {"transparency", SpuCommand::Transparency},
      {"area", SpuCommand::Area},       {"picture", SpuCommand::Picture}};
  if (v.is_string()) {
    for (const auto& [name, command] : kNames) {
      if (v.get<std::string>() == name) return command;
    }
  }
  // Values that are not strings end up here too, which is why the message dumps the JSON value.
  fail(unit, "unknown command " + v.dump());
}

SpuPicture pictureOf(const Json& j, std::size_t unit) {
  if (!j.is_object()) fail(unit, "not an object");
  SpuPicture p;
  p.x = integer(j, "x", unit, 0, kMaxCoordinate);
  p.y = integer(j, "y", unit, 0, kMaxCoordinate);
  // The limit depends on x, so x has to be read first. It keeps the right edge, x + width - 1,
  // within 4095: with x = 4000 the width may be at most 96.
  p.width = integer(j, "width", unit, 1, kMaxCoordinate + 1 - p.x);
  p.height = integer(j, "height", unit, 1, kMaxCoordinate + 1 - p.y);
  if (!j.contains("rows") || !j.at("rows").is_array()) fail(unit, "no \"rows\" list");
  const Json& rows = j.at("rows");
  if (rows.size() != static_cast<std::size_t>(p.height))
    fail(unit, "\"rows\" has " + std::to_string(rows.size()) + " lines for a height of " +
                   std::to_string(p.height));
  p.pixels.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A row that is not a string becomes an empty one, which the length check refuses because the
    // width is at least 1.
    const std::string line = rows[r].is_string() ? rows[r].get<std::string>() : std::string();
    if (line.size() != 2 * static_cast<std::size_t>(p.width))
      fail(unit, "row " + std::to_string(r) + " is not " + std::to_string(p.width) +
                     " pixels of two hex digits");
    for (std::size_t i = 0; i < line.size(); i += 2) {
      const int hi = hexDigit(line[i]), lo = hexDigit(line[i + 1]);
      if (hi < 0 || lo < 0) fail(unit, "row " + std::to_string(r) + " has a non-hex digit");
      // Pixels are stored row by row, one colour index per byte: the digits 1F become 31.
      p.pixels.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
  }
  // Entries are Y, Cr, Cb; this default is black in video range.
  p.palette.fill({16, 128, 128});
  table(j, "palette", unit, p.palette, [unit](const Json& v, const std::string& what) {
    if (!v.is_array() || v.size() != 3) fail(unit, what + " has an entry that is not [Y, Cr, Cb]");
    return std::array<std::uint8_t, 3>{byteOf(v[0], what, unit), byteOf(v[1], what, unit),
                                       byteOf(v[2], what, unit)};
  });
  table(j, "transparency", unit, p.transparency,
        [unit](const Json& v, const std::string& what) { return byteOf(v, what, unit); });
  // Without a time, p.time stays unset and packSpuPictures spaces the picture from the one before
  // it.
  if (j.contains("time")) {
    const Json& t = j.at("time");
    if (!t.is_number() || t.get<double>() < 0) fail(unit, "\"time\" is not a time in seconds");
    p.time = t.get<double>();
  }
  if (j.contains("sequences")) {
    // An explicit list replaces the default sequences entirely, so start or stop beside it would
    // have no effect; the mix is refused instead.
    if (j.contains("start") || j.contains("stop"))
      fail(unit, "\"sequences\" and \"start\"/\"stop\" together");
    const Json& list = j.at("sequences");
    if (!list.is_array() || list.empty()) fail(unit, "\"sequences\" is not a list of sequences");
    for (const Json& s : list) {
      if (!s.is_object()) fail(unit, "a sequence is not an object");
      SpuSequence seq;
      // The delay is stored in 16 bits, hence the limit.
      seq.delay = s.contains("delay") ? integer(s, "delay", unit, 0, 0xFFFF) : 0;
      if (!s.contains("commands") || !s.at("commands").is_array())
        fail(unit, "a sequence has no \"commands\" list");
      for (const Json& c : s.at("commands")) seq.commands.push_back(commandOf(c, unit));
      p.sequences.push_back(std::move(seq));
    }
  } else {
    const int start = j.contains("start") ? integer(j, "start", unit, 0, 0xFFFF) : 0;
    std::optional<int> stop;
    if (j.contains("stop")) stop = integer(j, "stop", unit, 0, 0xFFFF);
    p.sequences = defaultSequences(start, stop);
  }
  return p;
}

}  // namespace

// The first sequence sets colours, area and picture data ahead of the Start command. Stop needs a
// sequence of its own because a delay belongs to a whole sequence; without a stop value there is
// only the first.
std::vector<SpuSequence> defaultSequences(int start, std::optional<int> stop) {
  std::vector<SpuSequence> s = {{start,
                                 {SpuCommand::Palette, SpuCommand::Transparency, SpuCommand::Area,
                                  SpuCommand::Picture, SpuCommand::Start}}};
  if (stop) s.push_back({*stop, {SpuCommand::Stop}});
  return s;
}

// Codes one line as runs: a bit that says whether a length follows, a bit for the colour size, the
// colour in 2 or 8 bits, then the length. Five pixels of colour 2 give 1, 0, 10, 0, 011, which is
// the byte A3. The local writer makes every line start on a byte boundary.
void encodeSpuLine(const std::uint8_t* row, int width, Bytes& out) {
  BitWriter w(out);
  for (int x = 0; x < width;) {
    const std::uint8_t colour = row[x];
    int n = 1;
    while (x + n < width && row[x + n] == colour) ++n;
    // The to-the-end form is used only when the rest of the line is too long to count. Other long
    // runs are split: 200 equal pixels in mid-line become runs of 136 and 64.
    const bool toEnd = x + n == width && n > kLongestCountedRun;
    if (!toEnd) n = std::min(n, kLongestCountedRun);
    const bool wide = colour > 3;
    w.put(n > 1 ? 1 : 0, 1);
    w.put(wide ? 1 : 0, 1);
    w.put(colour, wide ? 8 : 2);
    if (toEnd) {
      w.put(1, 1);
      // A count of zero means up to the end of the line. No counted run produces it, as the long
      // form starts at 1.
      w.put(0, 7);
    } else if (n >= 10) {
      w.put(1, 1);
      // Lengths 10 to 136 are stored as 1 to 127.
      w.put(static_cast<std::uint32_t>(n - 9), 7);
    } else if (n >= 2) {
      w.put(0, 1);
      // Lengths 2 to 9 are stored as 0 to 7. A single pixel has no length field at all.
      w.put(static_cast<std::uint32_t>(n - 2), 3);
    }
    x += n;
  }
}

Bytes encodeSpuUnit(const SpuPicture& p) {
  // The function also takes pictures that did not come from pictureOf, so it checks the area
  // itself. Larger coordinates would not fit the 12-bit fields of the Area command.
  if (p.width < 1 || p.height < 1 || p.x < 0 || p.y < 0 || p.x + p.width - 1 > kMaxCoordinate ||
      p.y + p.height - 1 > kMaxCoordinate)
    throw std::runtime_error("subpicture area outside 0-4095");
  // The row lambda below does plain pointer arithmetic, so a short pixel buffer would be read past
  // its end.
  if (p.pixels.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height))
    throw std::runtime_error("subpicture pixels do not match its size");
  if (p.sequences.empty()) throw std::runtime_error("subpicture without a control sequence");

  Bytes unit(kHeaderSize, 0);
  const auto row = [&](int line) {
    return p.pixels.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(p.width);
  };
  const std::size_t top = unit.size();
  for (int line = 0; line < p.height; line += 2) encodeSpuLine(row(line), p.width, unit);
  const std::size_t bottom = unit.size();
  // With a height of 1 this loop writes nothing, and bottom equals the offset of the first control
  // sequence.
  for (int line = 1; line < p.height; line += 2) encodeSpuLine(row(line), p.width, unit);
  // Must come after both fields and before the first sequence, since the current size is the
  // offset where the sequences begin.
  put32(unit, 6, unit.size());

  // The area holds inclusive edges: x = 10 with a width of 20 ends at 29.
  const int x2 = p.x + p.width - 1, y2 = p.y + p.height - 1;
  for (std::size_t s = 0; s < p.sequences.size(); ++s) {
    const SpuSequence& seq = p.sequences[s];
    if (seq.delay < 0 || seq.delay > 0xFFFF)
      throw std::runtime_error("subpicture delay outside 0-65535");
    const std::size_t at = unit.size();
    unit.push_back(static_cast<std::uint8_t>(seq.delay >> 8));
    unit.push_back(static_cast<std::uint8_t>(seq.delay));
    append32(unit, 0);  // the next sequence's offset, filled in below
    for (const SpuCommand c : seq.commands) {
      // The enumerator's value is itself the command byte, so changing SpuCommand's values changes
      // the output.
      unit.push_back(static_cast<std::uint8_t>(c));
      switch (c) {
        case SpuCommand::Start:
        case SpuCommand::Stop:
          break;
        case SpuCommand::Palette:
          // Writes 256 entries of three bytes, 768 in all.
          for (const auto& e : p.palette) unit.insert(unit.end(), e.begin(), e.end());
          break;
        case SpuCommand::Transparency:
          unit.insert(unit.end(), p.transparency.begin(), p.transparency.end());
          break;
        case SpuCommand::Area:
          // Packs two 12-bit numbers into three bytes, first for x, then for y. Edges 0x123 and
          // 0x456 become 12 34 56.
          unit.insert(unit.end(),
                      {static_cast<std::uint8_t>(p.x >> 4),
                       static_cast<std::uint8_t>((p.x & 15) << 4 | x2 >> 8),
                       static_cast<std::uint8_t>(x2), static_cast<std::uint8_t>(p.y >> 4),
                       static_cast<std::uint8_t>((p.y & 15) << 4 | y2 >> 8),
                       static_cast<std::uint8_t>(y2)});
          break;
        case SpuCommand::Picture:
          // Offsets of the even and odd lines, counted from the start of the unit.
          append32(unit, top);
          append32(unit, bottom);
          break;
      }
    }
    // Ends the command list of this sequence.
    unit.push_back(0xFF);
    const bool last = s + 1 == p.sequences.size();
    // The link points to the next sequence, which starts right at the current end. The last one
    // points to itself, which marks the end of the chain.
    put32(unit, at + 2, last ? at : unit.size());
  }
  // The total size is known only once the last sequence is written.
  put32(unit, 2, unit.size());
  return unit;
}

std::vector<SpuPicture> parseSpuPictures(const std::string& text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The library's exceptions do not derive from std::runtime_error, so the parse error is
    // rethrown as the type used throughout here.
    throw std::runtime_error(std::string("not JSON: ") + e.what());
  }
  const Json* list = &j;
  // Accepts either a bare list or an object that holds it under "units".
  if (j.is_object() && j.contains("units")) list = &j.at("units");
  if (!list->is_array()) throw std::runtime_error("no list of units");
  std::vector<SpuPicture> pictures;
  for (std::size_t i = 0; i < list->size(); ++i) pictures.push_back(pictureOf((*list)[i], i));
  return pictures;
}

UnitList packSpuPictures(const std::vector<SpuPicture>& pictures, std::int64_t every, Bytes& data) {
  UnitList list;
  std::int64_t t = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const SpuPicture& p = pictures[i];
    // A picture without a time follows the previous one by `every` ticks, and the first starts at
    // 0. Three untimed pictures with `every` at 90000 get 0, 90000 and 180000, and the list lasts
    // 270000.
    std::int64_t at = i == 0 ? 0 : t + every;
    if (p.time) at = std::llround(*p.time * static_cast<double>(kClock));
    // Equal times pass; only a step backwards is refused.
    if (i > 0 && at < t)
      throw std::runtime_error("picture " + std::to_string(i + 1) + ": its time goes back");
    t = at;
    Bytes unit;
    try {
      unit = encodeSpuUnit(p);
    } catch (const std::runtime_error& e) {
      // encodeSpuUnit does not know which picture it was given, so the number is added here.
      throw std::runtime_error("picture " + std::to_string(i + 1) + ": " + e.what());
    }
    // The offset is the size of data before the unit is appended, so this must precede the insert.
    // Bytes already in data are kept and counted in the offsets.
    list.units.push_back({data.size(), unit.size(), t, t, true});
    data.insert(data.end(), unit.begin(), unit.end());
  }
  list.duration = pictures.empty() ? 0 : t + every;
  return list;
}

}  // namespace evomux
