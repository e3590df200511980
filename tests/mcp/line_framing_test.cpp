// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP transport's line cutting, as the reader thread applies it to what a client sent.
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(McpLineFraming, CutsFinishedLinesAndKeepsTheRest) {
  struct Case {
    std::string sent;
    std::vector<std::string> lines;
    std::string rest;
  };
  const Case cases[] = {
      {"", {}, ""},
      {"{\"a\":1}", {}, "{\"a\":1}"},
      {"one\ntwo\n", {"one", "two"}, ""},
      {"one\r\ntwo\r\nthr", {"one", "two"}, "thr"},
      {"\n\r\n\nx\n", {"x"}, ""},
      {"a\r\r\n", {"a\r"}, ""},
      {"\rb\n", {"\rb"}, ""},
      {std::string("n\0l\n", 4), {std::string("n\0l", 3)}, ""},
  };
  for (const Case& c : cases) {
    std::string pending = c.sent;
    EXPECT_EQ(pm::mcp::server::takeLines(pending), c.lines) << c.sent;
    EXPECT_EQ(pending, c.rest) << c.sent;
  }
}

TEST(McpLineFraming, ALineSplitAcrossReadsComesOutWhole) {
  const std::string stream = "{\"id\":1}\r\n{\"id\":2}\n\n{\"id\":3}\r\n";
  for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    std::string pending;
    std::vector<std::string> lines;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      pending.append(stream, at, chunk);
      for (std::string& line : pm::mcp::server::takeLines(pending)) lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"{\"id\":1}", "{\"id\":2}", "{\"id\":3}"})) << chunk;
    EXPECT_EQ(pending, "") << chunk;
  }
}

} // namespace
