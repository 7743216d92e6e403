/*
 * Streams nested JSON straight to an output stream, keeping just a stack of the open brackets.
 * Commas and line breaks are written before an element or member, by place() in arrays and by
 * key() in objects; the entry on top of the stack records whether a comma is due. writeTree() and
 * writeTagLines() drive it, and each begin needs its matching end().
 */
#include "cli/report.h"

#include <string>

#include "engine/utf8_text.h"

namespace trelvix {

void JsonStream::begin(char opening) {
  place();
  out_ << opening;
  open_.push_back({opening == '{' ? '}' : ']'});
}

void JsonStream::end() {
  const Open closed = open_.back();
  open_.pop_back();
  // The entry is already popped, so the size is the depth of the opening bracket's line. Without
  // members the break is skipped, which keeps "{}" on one line.
  if (closed.any) newLine(open_.size());
  out_ << closed.closing;
}

void JsonStream::place() {
  // In an object key() has already written the comma and break; doing it again here would split a
  // key from its value.
  if (open_.empty() || open_.back().closing != ']') return;
  out_ << (open_.back().any ? "," : "");
  open_.back().any = true;
  newLine(open_.size());
}

void JsonStream::key(std::string_view name) {
  out_ << (open_.back().any ? "," : "");
  open_.back().any = true;
  newLine(open_.size());
  out_ << Json(name).dump() << ": ";
}

void JsonStream::newLine(std::size_t depth) {
  out_ << '\n';
  for (std::size_t i = 0; i < depth; ++i) out_ << "  ";
}

void JsonStream::value(const Json& value) {
  place();
  // A string never holds a line break of its own (dump escapes it), so every one is dump's.
  const std::string text = value.dump(2);
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    out_.write(text.data() + from, static_cast<std::streamsize>(at - from));
    // dump(2) indents as if it stood at column zero. Inside two open brackets this adds four
    // blanks in front of the line's own.
    newLine(open_.size());
    from = at + 1;
  }
  out_.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
}

void JsonStream::string(std::string_view utf8) {
  place();
  out_ << Json(utf8).dump();
}

void writeTree(JsonStream& json, const std::vector<TreeNode>& nodes) {
  json.beginArray();
  for (const TreeNode& node : nodes) {
    json.beginObject();
    json.key("text");
    json.string(utf8Text(node.text));
    json.key("children");
    writeTree(json, node.children);
    json.end();
  }
  json.end();
}

void writeTagLines(JsonStream& json, const TagLines& lines) {
  json.beginArray();
  for (const std::string& line : lines) json.string(utf8Text(line));
  json.end();
}

}  // namespace trelvix
