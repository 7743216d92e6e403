// The --json report written out as it is made, byte for byte as nlohmann's dump(2) of the
// whole object would give it, so that its long arrays (the log, the information tree, the
// playlist's tag lines) never stand in memory as JSON values.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>
#include <vector>

#include "commands/controls.h"

namespace trelvix {

// Writes objects and arrays in dump(2)'s layout: "{" or "[", each member or element on a line
// of its own indented two blanks deeper, "," between them, the closing bracket on a line at
// the opening's indentation; "{}" and "[]" when empty.
class JsonStream {
 public:
  using Json = nlohmann::ordered_json;

  explicit JsonStream(std::ostream& out) : out_(out) {}

  void beginObject() { begin('{'); }
  void beginArray() { begin('['); }
  // Closes the innermost object or array.
  void end();
  // The key of the next member of the innermost object.
  void key(std::string_view name);
  // A value as dump(2) gives it, indented to where it stands.
  void value(const Json& value);
  // A string value: the text (UTF-8) in quotes, escaped as dump() escapes it.
  void string(std::string_view utf8);

 private:
  struct Open {
    char closing;
    bool any = false;  // a member or element has been written
  };

  void begin(char opening);
  // Starts an element of the innermost array; a member's value follows its key.
  void place();
  void newLine(std::size_t depth);

  std::ostream& out_;
  std::vector<Open> open_;
};

// The information tree: an array of nodes, each {"text", "children"}.
void writeTree(JsonStream& json, const std::vector<TreeNode>& nodes);

// The tag lines as shown, with their indentation, one string each.
void writeTagLines(JsonStream& json, const TagLines& lines);

}  // namespace trelvix
