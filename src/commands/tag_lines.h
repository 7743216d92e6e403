// The playlist's tag lines as the XPL page shows them: one line per tag, indented by two blanks
// per level of nesting. A line is kept as its indentation and its text, and the blanks are made
// only when the line is shown, so that a deeply nested playlist takes room in proportion to its
// tags, not to its lines times their indentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace trelvix {

class TagLines {
 public:
  // The deepest indentation a line is shown with, in units of two blanks.
  static constexpr int kMaxIndent = 255;

  // Goes through the lines as shown, each a fresh text.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string;

    Iterator(const TagLines& lines, std::size_t at) : lines_(&lines), at_(at) {}
    std::string operator*() const { return lines_->line(at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const TagLines* lines_;
    std::size_t at_;
  };

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  void clear();

  // Adds a line of `text` indented by `indent` units (0 to kMaxIndent).
  void add(int indent, std::string_view text);

  // The indentation of line i, in units of two blanks, and its text after the blanks.
  int indent(std::size_t i) const { return indents_[i]; }
  std::string_view text(std::size_t i) const;
  // Line i as shown: its indentation's blanks, then its text.
  std::string line(std::size_t i) const;
  // Whether line i as shown contains `part`, the blanks of its indentation included.
  bool contains(std::size_t i, std::string_view part) const;

  // Keeps the lines from `first` up to, not including, `end`.
  void keep(std::size_t first, std::size_t end);

  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }

  // The same lines shown the same, however they are stored.
  bool operator==(const TagLines& other) const;

 private:
  std::size_t start(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }

  std::string text_;               // the texts of all lines, one after the other
  std::vector<std::size_t> ends_;  // where each line's text ends in text_
  std::vector<std::uint8_t> indents_;
};

}  // namespace trelvix
