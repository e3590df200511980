// SPDX-License-Identifier: GPL-3.0-or-later
// Tool results, outcomes and the answer text helpers.
#include "mcp/tool_result.h"

#include "foundation/log.h"
#include "mcp/log_tail.h"

#include <algorithm>

namespace pm::mcp {

// Builds the answers that tool handlers return and the texts inside them. A result gathers content
// items in the order they are added, with JSON rendered as indented text, and an Outcome wraps a
// finished result or says that the answer comes later or that nobody took the call. A refusal is
// an ordinary answered outcome whose result is marked as an error. The path and list helpers work
// on the text alone and do not look at the disk.
void ToolResult::addText(std::string text) {
  content.push_back({ContentItem::Kind::text, std::move(text), {}});
}

void ToolResult::addData(std::string bytes, std::string mimeType) {
  content.push_back({ContentItem::Kind::data, std::move(bytes), std::move(mimeType)});
}

void ToolResult::addJson(const vxjson::JsonValue& value) {
  addText(prettyJson(value));
}

Outcome Outcome::now(ToolResult&& result) {
  Outcome o;
  o.kind = Kind::answered;
  o.result = std::move(result);
  // Moving alone would leave isError set and the content unspecified, so the caller's object is
  // reset to an empty, successful result.
  result = ToolResult();
  return o;
}

Outcome Outcome::pending() {
  Outcome o;
  o.kind = Kind::pending;
  return o;
}

// Relies on the default kind of Outcome, which must stay notHandled.
Outcome Outcome::notHandled() {
  return Outcome();
}

ToolResult errorResult(std::string text) {
  ToolResult r;
  r.isError = true;
  r.addText(std::move(text));
  return r;
}

ToolResult textResult(std::string text) {
  ToolResult r;
  r.addText(std::move(text));
  return r;
}

Outcome refuse(std::string text) {
  return Outcome::now(errorResult(std::move(text)));
}

// Puts a note ahead of the existing items and keeps the error mark. An empty note adds no item.
ToolResult prependText(std::string text, ToolResult result) {
  if (text.empty()) return result;
  result.content.insert(result.content.begin(), ContentItem{ContentItem::Kind::text, std::move(text), {}});
  return result;
}

namespace {

void writePretty(const vxjson::JsonValue& v, size_t depth, std::string& out) {
  using Kind = vxjson::JsonValue::Kind;
  // Children sit one level deeper than the closing bracket: at depth 1 they get four blanks and
  // the bracket two.
  const std::string inner(2 * (depth + 1), ' ');
  const std::string outer(2 * depth, ' ');
  if (v.kind == Kind::Array) {
    if (v.elements.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < v.elements.size(); ++i) {
      out += inner;
      writePretty(v.elements[i], depth + 1, out);
      out += i + 1 < v.elements.size() ? ",\n" : "\n";
    }
    out += outer + "]";
  } else if (v.kind == Kind::Object) {
    if (v.members.empty()) {
      out += "{}";
      return;
    }
    std::vector<const vxjson::JsonMember*> sorted;
    for (const auto& m : v.members) sorted.push_back(&m);
    // Sorts pointers, so the value itself keeps its order. The stable sort leaves members with
    // equal keys in the order they were added.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key < b->key; });
    out += "{\n";
    for (size_t i = 0; i < sorted.size(); ++i) {
      out += inner + "\"" + vxjson::escapeString(sorted[i]->key) + "\" : ";
      writePretty(sorted[i]->value, depth + 1, out);
      out += i + 1 < sorted.size() ? ",\n" : "\n";
    }
    out += outer + "}";
  } else {
    out += vxjson::serialize(v, true);
  }
}

size_t lastSeparator(std::string_view path) {
  return path.find_last_of("/\\");
}

} // namespace

std::string prettyJson(const vxjson::JsonValue& value) {
  std::string out;
  writePretty(value, 0, out);
  return out;
}

vxjson::JsonValue stringArray(const std::vector<std::string>& texts) {
  vxjson::JsonValue a = vxjson::JsonValue::array();
  for (const auto& t : texts) a.push(vxjson::JsonValue::fromString(t));
  return a;
}

// An empty string becomes null as well, so a reader has one form of "no value" to test.
vxjson::JsonValue stringOrNull(const std::optional<std::string>& text) {
  if (text && !text->empty()) return vxjson::JsonValue::fromString(*text);
  return vxjson::JsonValue::null();
}

// Without a separator the whole text is the name; a path ending in one gives an empty name.
std::string fileName(std::string_view path) {
  size_t sep = lastSeparator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

// "/a/b.jpg" gives "/a", "/b.jpg" gives "/", and a bare "b.jpg" gives an empty string.
std::string parentFolder(std::string_view path) {
  size_t sep = lastSeparator(path);
  if (sep == std::string_view::npos) return {};
  if (sep == 0) return "/"; // a file in the root keeps the root's separator
  return std::string(path.substr(0, sep));
}

// Five paths with a limit of 3 give "a.jpg, b.jpg, c.jpg and 2 more".
std::string namesList(const std::vector<std::string>& paths, size_t limit) {
  std::string out;
  const size_t shown = std::min(limit, paths.size());
  for (size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    out += fileName(paths[i]);
  }
  if (paths.size() > limit) out += " and " + std::to_string(paths.size() - limit) + " more";
  return out;
}

void log(std::string_view text) {
  pm::log::write("app", "MCP: " + cutForLog(text));
}

} // namespace pm::mcp
