/*
 * Stores the texts of all lines end to end in one string, with a parallel entry per line for its
 * end and its indentation. A line starts where the one before ends, so ends_ must stay ascending
 * and in step with indents_. Only line() makes the blanks; the other methods work on the stored
 * text where they can.
 */
#include "commands/tag_lines.h"

#include <algorithm>

namespace trelvix {

void TagLines::clear() {
  text_.clear();
  ends_.clear();
  indents_.clear();
}

void TagLines::add(int indent, std::string_view text) {
  text_ += text;
  ends_.push_back(text_.size());
  // Clamped before the cast, as a depth of 300 would otherwise wrap to 44.
  indents_.push_back(static_cast<std::uint8_t>(std::clamp(indent, 0, kMaxIndent)));
}

std::string_view TagLines::text(std::size_t i) const {
  return std::string_view(text_).substr(start(i), ends_[i] - start(i));
}

std::string TagLines::line(std::size_t i) const {
  const std::string_view t = text(i);
  const std::size_t blanks = 2 * std::size_t{indents_[i]};
  std::string out;
  out.reserve(blanks + t.size());
  out.append(blanks, ' ').append(t);
  return out;
}

bool TagLines::contains(std::size_t i, std::string_view part) const {
  const std::string_view t = text(i);
  if (t.find(part) != std::string_view::npos) return true;
  // A match that begins in the indentation: its first k characters are the last k blanks,
  // the rest is the start of the text.
  const std::size_t blanks = 2 * std::size_t{indents_[i]};
  // With two blanks and the part "  <a", k = 1 fails and k = 2 matches a text starting "<a".
  for (std::size_t k = 1; k <= blanks && k <= part.size() && part[k - 1] == ' '; ++k) {
    if (t.starts_with(part.substr(k))) return true;
  }
  return false;
}

void TagLines::keep(std::size_t first, std::size_t end) {
  end = std::min(end, size());
  first = std::min(first, end);
  const std::size_t from = first < end ? start(first) : 0;
  const std::size_t to = first < end ? ends_[end - 1] : 0;
  text_ = text_.substr(from, to - from);
  ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(end), ends_.end());
  ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(first));
  // Ends 3, 7, 12 after keep(1, 3): from is 3, leaving 4 and 9.
  for (std::size_t& e : ends_) e -= from;
  indents_.erase(indents_.begin() + static_cast<std::ptrdiff_t>(end), indents_.end());
  indents_.erase(indents_.begin(), indents_.begin() + static_cast<std::ptrdiff_t>(first));
}

bool TagLines::operator==(const TagLines& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    // A text may itself begin with blanks, so indent 1 with "a" shows the same as indent 0 with "
    // a".
    const bool same =
        indents_[i] == other.indents_[i] ? text(i) == other.text(i) : line(i) == other.line(i);
    if (!same) return false;
  }
  return true;
}

}  // namespace trelvix
