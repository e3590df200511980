// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the end of the program's log back for the MCP tools: tail, lines, filters, categories.
//
// Nothing here reports errors: a missing or unreadable log gives fewer or no lines. The log file
// is opened afresh for every read, so the writer is never held up. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pm::mcp {

// The most of the log's end that one request reads, and its read size.
constexpr uint64_t kLogTailBytes = 4u << 20;
constexpr uint64_t kLogReadChunk = 1u << 20;
// The most lines one request holds.
constexpr size_t kLogWindowLines = 5000;

// A client's regular expression, matched with backtracking limits so a hostile pattern or a
// long line costs a bounded amount of time and no stack.
class LogPattern {
public:
  enum class Match { no, yes, limit };

  // Compiles the pattern (Perl/ECMAScript syntax: classes, groups, look-ahead). On failure
  // returns null and sets error to the compiler's message with its offset.
  static std::unique_ptr<LogPattern> compile(std::string_view pattern, bool ignoreCase, std::string* error);
  ~LogPattern();

  // Searches the line; `limit` when the match or depth limit stopped the search.
  Match search(std::string_view line) const;

private:
  LogPattern() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Backtracking steps and nesting one search may use before it gives up on a line.
constexpr uint32_t kPatternMatchLimit = 1'000'000;
constexpr uint32_t kPatternDepthLimit = 5'000;

struct LogFilter {
  const LogPattern* pattern = nullptr; // none: no pattern filter
  double since = -1;                   // negative: no time limit
  std::string tag;                     // empty: every category
};

struct LogWindowStats {
  uint64_t kept = 0;
  uint64_t bytes = 0;
  std::string firstKept;
};

struct GrepResult {
  std::vector<std::string> lines; // oldest first
  uint64_t skippedByLimit = 0;    // lines the pattern could not decide within its limits
};

uint64_t logFileSize();
std::string readLogBytes(uint64_t start, uint64_t maxCount);
std::vector<std::string> splitLogLines(std::string_view text, bool skipFirst);
GrepResult grepLog(size_t maxLines, const LogFilter& filter);
LogWindowStats logWindowStats();
std::vector<std::string> logLinesFrom(uint64_t offset, size_t maxLines);
std::string logCategory(std::string_view line);
bool showsInCallLog(std::string_view line);
// Writes the message to the log under "mcp", cut to kMaxLogMessageBytes (cutForLog).
void logMcp(std::string_view message);

// The longest message the MCP side writes to the log: an argument a client sent may be megabytes.
inline constexpr size_t kMaxLogMessageBytes = 2000;
// The message as the log takes it: whole when within kMaxLogMessageBytes, else its start (never
// ending inside a UTF-8 sequence) and "… (N bytes in all)".
std::string cutForLog(std::string_view message);

} // namespace pm::mcp
