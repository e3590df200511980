// SPDX-License-Identifier: GPL-3.0-or-later
// Tool results, indented JSON and the text helpers of answers.
#include "mcp/tool_result.h"
#include "tests/mcp/mcp_test_support.h"

#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

TEST(McpToolResult, PrettyJsonIndentsAndSortsKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "{}"},
      {"[]", "[]"},
      {"{\"b\":[1,2],\"a\":\"x\"}", "{\n  \"a\" : \"x\",\n  \"b\" : [\n    1,\n    2\n  ]\n}"},
      {"{\"e\":{},\"q\":\"\\\"\"}", "{\n  \"e\" : {},\n  \"q\" : \"\\\"\"\n}"},
      {"0.95", "0.95"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(prettyJson(test::parseJson(in)), out) << in;
}

TEST(McpToolResult, ResultsAndTextHelpers) {
  ToolResult two = textResult("a");
  two.addText("b");
  ToolResult three = prependText("first", std::move(two));
  ASSERT_EQ(three.content.size(), 3u);
  EXPECT_EQ(three.content[0].text, "first");
  EXPECT_EQ(prependText("", textResult("x")).content.size(), 1u);
  EXPECT_TRUE(errorResult("e").isError);
  EXPECT_EQ(errorResult("e").content.size(), 1u);
  EXPECT_FALSE(textResult("t").isError);
  Outcome o = Outcome::now(errorResult("no"));
  EXPECT_EQ(o.kind, Outcome::Kind::answered);
  EXPECT_TRUE(o.result.isError);

  const std::vector<std::string> paths = {"/p/x.jpg", "/p/y.jpg", "/p/z.png"};
  EXPECT_EQ(namesList(paths, 2), "x.jpg, y.jpg and 1 more");
  EXPECT_EQ(namesList(paths, 6), "x.jpg, y.jpg, z.png");
  EXPECT_EQ(namesList(paths, 0), " and 3 more");
  const std::pair<const char*, const char*> parents[] = {
      {"/a.jpg", "/"}, {"a.jpg", ""}, {"/p/q/a.jpg", "/p/q"}, {"", ""}};
  for (const auto& [in, out] : parents) EXPECT_EQ(parentFolder(in), out) << in;
  EXPECT_EQ(fileName("/p/q/"), "");
  EXPECT_EQ(fileName("a.jpg"), "a.jpg");
  EXPECT_EQ(stringOrNull(std::string()).kind, vxjson::JsonValue::Kind::Null);
  EXPECT_EQ(stringArray({"a", "b"}).dumpSorted(), "[\"a\",\"b\"]");
}

} // namespace
} // namespace pm::mcp
