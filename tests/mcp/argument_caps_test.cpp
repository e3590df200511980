// SPDX-License-Identifier: GPL-3.0-or-later
// The caps of path, name and query arguments, a schema's own maxLength, and the log's cut of
// long messages.
#include "foundation/json.h"
#include "mcp/argument_caps.h"
#include "mcp/log_tail.h"
#include "tests/mcp/mcp_test_support.h"

#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

using vxjson::JsonValue;

std::string quotedText(size_t n, char c = 'a') {
  return "\"" + std::string(n, c) + "\"";
}

TEST(McpArgumentCaps, TextsThatNameSomethingAreRefusedAboveTheirCap) {
  const JsonValue schema = test::parseJson(R"({"properties":{"text":{"type":"string","maxLength":10},)"
                                           R"("paths":{"type":"array","items":{"type":"string","maxLength":8}}}})");
  struct Case {
    std::string arguments;
    const JsonValue* schema;
    std::string refusal; // empty: taken
  };
  const Case cases[] = {
      {"{\"path\":" + quotedText(4096) + "}", nullptr, ""},
      {"{\"path\":" + quotedText(4097) + "}", nullptr, "t refused (nothing done): path has 4097 bytes, at most 4096."},
      {"{\"paths\":[\"/a\"," + quotedText(5000) + "]}", nullptr,
       "t refused (nothing done): paths[1] has 5000 bytes, at most 4096."},
      {"{\"text\":" + quotedText(5u << 20) + "}", nullptr,
       "t refused (nothing done): text has 5242880 bytes, at most 4096."},
      {"{\"undo_name\":" + quotedText(1025) + "}", nullptr,
       "t refused (nothing done): undo_name has 1025 bytes, at most 1024."},
      {"{\"lens\":{\"name\":" + quotedText(2000) + "}}", nullptr,
       "t refused (nothing done): lens.name has 2000 bytes, at most 1024."},
      // A text no cap is about (a value, a prompt's goal) is left to its tool.
      {"{\"value\":" + quotedText(100000) + "}", nullptr, ""},
      // The schema's own maxLength stands in for the cap, of a property and of a list's items.
      {"{\"text\":" + quotedText(11) + "}", &schema, "t refused (nothing done): text has 11 bytes, at most 10."},
      {"{\"paths\":[" + quotedText(9) + "]}", &schema, "t refused (nothing done): paths[0] has 9 bytes, at most 8."},
      {"{\"paths\":[" + quotedText(8) + "]}", &schema, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(textArgumentRefusal("t", test::parseJson(c.arguments), c.schema), c.refusal)
        << c.arguments.substr(0, 60);
}

TEST(McpArgumentCaps, TheLogCutsALongMessageOutsideAnyCharacter) {
  EXPECT_EQ(cutForLog("short"), "short");
  EXPECT_EQ(cutForLog(std::string(kMaxLogMessageBytes, 'x')), std::string(kMaxLogMessageBytes, 'x'));
  const std::string cut = cutForLog(std::string(5u << 20, 'y'));
  EXPECT_EQ(cut, std::string(kMaxLogMessageBytes, 'y') + "… (5242880 bytes in all)");
  // "é" is two bytes: one starting at the cut's last byte is left out whole.
  const std::string accents = std::string(kMaxLogMessageBytes - 1, 'z') + "éééé";
  EXPECT_EQ(cutForLog(accents), std::string(kMaxLogMessageBytes - 1, 'z') + "… (" +
                                    std::to_string(accents.size()) + " bytes in all)");
}

} // namespace
} // namespace pm::mcp
