// SPDX-License-Identifier: GPL-3.0-or-later
// What a tool answers: results, content items, outcomes, and the text helpers answers use.
//
// No shared state: everything here may run on any thread.
#pragma once

#include "foundation/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::mcp {

struct ContentItem {
  enum class Kind : uint8_t { text = 0, data = 1 };
  Kind kind = Kind::text;
  std::string text;     // UTF-8 for text; the raw bytes for data
  std::string mimeType; // data only
};

struct ToolResult {
  std::vector<ContentItem> content;
  bool isError = false;

  void addText(std::string text);
  void addData(std::string bytes, std::string mimeType);
  void addJson(const vxjson::JsonValue& value);
};

struct Outcome {
  enum class Kind : int32_t { answered = 0, pending = 1, notHandled = 2 };
  Kind kind = Kind::notHandled;
  ToolResult result;

  static Outcome now(ToolResult&& result);
  static Outcome pending();
  static Outcome notHandled();
};

ToolResult errorResult(std::string text);
ToolResult textResult(std::string text);
Outcome refuse(std::string text);
ToolResult prependText(std::string text, ToolResult result);

// Indented JSON: two blanks per level, object keys in byte order, no final line feed.
std::string prettyJson(const vxjson::JsonValue& value);
vxjson::JsonValue stringArray(const std::vector<std::string>& texts);
vxjson::JsonValue stringOrNull(const std::optional<std::string>& text);

std::string fileName(std::string_view path);
std::string parentFolder(std::string_view path);
// The first `limit` file names joined by ", ", then " and N more" when some were left out.
std::string namesList(const std::vector<std::string>& paths, size_t limit);
// One "app" log line "MCP: " + text, for tools that change something.
void log(std::string_view text);

} // namespace pm::mcp
