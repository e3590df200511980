// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the log back: the tail window, categories, filters and the bounded pattern search.
#include "foundation/log.h"
#include "mcp/log_tail.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

std::string logLine(const char* time, const char* category, const std::string& message) {
  return std::string(time) + " [" + category + "] " + message + "\n";
}

void writeLog(const std::string& bytes) {
  const std::string path = pm::log::filePath();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(pm::test::writeFile(path, bytes));
}

TEST(McpLogTail, CategoriesAndTheCallExcerpt) {
  struct Case {
    std::string line;
    const char* category;
    bool shows;
  };
  const Case cases[] = {
      {"2025-01-01T00:00:00.000Z [mcp] x", "mcp", false},
      {"2025-01-01T00:00:00.000Z [MCP] x", "MCP", true},
      {"2025-01-01T00:00:00.000Z [cache] x", "cache", false},
      {"2025-01-01T00:00:00.000Z [app] x", "app", true},
      {std::string(41, 'x') + " [mcp] late bracket", "", true},
      {"no category", "", true},
      {"x", "", true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(logCategory(k.line), k.category) << k.line;
    EXPECT_EQ(showsInCallLog(k.line), k.shows) << k.line;
  }
  EXPECT_EQ(splitLogLines("a\r\n\nb\nc", false), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(splitLogLines("a\nb", true), std::vector<std::string>{"b"});
  EXPECT_TRUE(splitLogLines("no line feed", true).empty());
}

TEST(McpLogTail, GrepFiltersByTagTimeAndPattern) {
  writeLog(logLine("2025-01-01T00:00:00.000Z", "mcp", "old server line") +
           logLine("2025-06-01T00:00:00.000Z", "app", "MCP: set_rating /a.jpg") +
           logLine("2025-06-01T00:00:01.000Z", "Mcp", "newer server line") + "garbage without time\n");
  auto grep = [](const char* tag, double since, const char* pattern) {
    std::string error;
    std::unique_ptr<LogPattern> p = pattern ? LogPattern::compile(pattern, false, &error) : nullptr;
    EXPECT_TRUE(!pattern || p) << error;
    return grepLog(100, LogFilter{p.get(), since, tag}).lines.size();
  };
  EXPECT_EQ(grep("[MCP]", -1, nullptr), 2u);
  EXPECT_EQ(grep("mcp", -1, nullptr), 2u);
  EXPECT_EQ(grep("", 1748736000, nullptr), 3u); // 2025-06-01: the old line goes, the garbage line stays
  EXPECT_EQ(grep("", -1, "set_(?=rating)"), 1u);
  EXPECT_EQ(grep("", -1, "server line$"), 2u);
  std::string error;
  EXPECT_FALSE(LogPattern::compile("(unclosed", false, &error));
  EXPECT_NE(error.find("(offset "), std::string::npos);
  LogWindowStats stats = logWindowStats();
  EXPECT_EQ(stats.kept, 4u);
  EXPECT_EQ(stats.firstKept, "2025-01-01T00:00:00.000Z");
}

TEST(McpLogTail, ACatastrophicPatternSkipsLinesInsteadOfHanging) {
  // Nested quantifiers over a long line that almost matches: exponential backtracking.
  std::string lines;
  for (int i = 0; i < 3; ++i)
    lines += logLine("2025-06-01T00:00:00.000Z", "app", std::string(5000, 'a') + "!");
  lines += logLine("2025-06-01T00:00:00.000Z", "app", "aaa");
  lines += "2025-06-01T00:00:00.000Z [app] caf\xE9 not UTF-8\n";
  writeLog(lines);
  std::string error;
  auto p = LogPattern::compile("^[^\\[]*\\[app\\] (a+)+$", false, &error);
  ASSERT_TRUE(p) << error;
  GrepResult r = grepLog(100, LogFilter{p.get(), -1, ""});
  EXPECT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.skippedByLimit, 3u);
  auto any = LogPattern::compile("caf", true, &error);
  EXPECT_EQ(grepLog(100, LogFilter{any.get(), -1, ""}).lines.size(), 1u);
}

TEST(McpLogTail, TheWindowIsTheLastFourMebibytes) {
  const std::string first = "first line\n";
  std::string body = first;
  const std::string filler = logLine("2025-06-01T00:00:00.000Z", "app", std::string(1000, 'f'));
  while (body.size() + filler.size() <= kLogTailBytes) body += filler;
  body += std::string(kLogTailBytes - body.size() - 1, 'g') + "\n"; // exactly 4 MiB
  writeLog(body);
  EXPECT_EQ(logFileSize(), kLogTailBytes);
  auto matchFirst = LogPattern::compile("^first line$", false, nullptr);
  EXPECT_EQ(grepLog(10, LogFilter{matchFirst.get(), -1, ""}).lines.size(), 1u);
  writeLog("x" + body); // one byte more: the first, partial line is dropped
  EXPECT_EQ(grepLog(10, LogFilter{matchFirst.get(), -1, ""}).lines.size(), 0u);
  EXPECT_EQ(grepLog(3, LogFilter{}).lines.size(), 3u);
  // An offset past the end (the file was replaced) reads from the start.
  writeLog("a\nb\n");
  EXPECT_EQ(logLinesFrom(1u << 30, 10), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(logLinesFrom(2, 10), std::vector<std::string>{"b"});
}

} // namespace
} // namespace pm::mcp
