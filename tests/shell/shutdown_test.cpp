// SPDX-License-Identifier: GPL-3.0-or-later
// The plovermark program's orderly shutdown and early runs, as real processes.
#include "foundation/log.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

const std::string& program() {
  static const std::string path = pm::test::binPath("plovermark");
  return path;
}

TEST(Shutdown, StopLinesFollowExitInOrder) {
  setenv("PM_DEV_RUN_COMMANDS", "app.exit", 1);
  ASSERT_EQ(pm::test::run({program()}), 0);
  const auto lines = pm::test::logMessages(pm::log::filePath());
  const auto exit = std::find(lines.begin(), lines.end(), "[app] exit");
  ASSERT_NE(exit, lines.end());
  EXPECT_TRUE(std::find_if(lines.begin(), exit, [](const std::string& line) {
                return line.rfind("[model] model started \xE2\x80\x94 cache ", 0) == 0;
              }) != exit);
  // The editor closes first (nothing open: no line), then the exports (nothing being written: no
  // line); the browser stops after the exports (the search service's stop writes no line); the
  // Settings and Welcome windows, never shown, have nothing to close; the feedback hub's stop and
  // the crash handler's exiting mark write nothing.
  const std::vector<std::string> after(exit + 1, lines.end());
  EXPECT_EQ(after,
            (std::vector<std::string>{
                "[model] model shutting down"}));
}

TEST(Shutdown, StartUpLinesInOrder) {
  setenv("PM_DEV_RUN_COMMANDS", "app.exit", 1);
  ASSERT_EQ(pm::test::run({program()}), 0);
  const auto lines = pm::test::logMessages(pm::log::filePath());
  ASSERT_GE(lines.size(), 5u);
  // Crash capture, installed first, writes nothing.
  EXPECT_EQ(lines[0].rfind("[app] Plovermark ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" (headless shell), Mac base "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1],
            "[app] settings: " + std::string(std::getenv("XDG_CONFIG_HOME")) + "/plovermark/settings.json");
  // The AI mask provider: with ONNX Runtime beside the program, the service's line, then the
  // provider's; without it one line saying why, and the browser's start follows at once.
  const std::string models = std::string(std::getenv("XDG_DATA_HOME")) + "/plovermark/Models";
  size_t browserStart = 4;
  if (std::filesystem::exists(pm::test::binPath("libonnxruntime.so.1"))) {
    EXPECT_EQ(lines[2], "[app] [VX-MAC-117] AI masks: provider installed (ONNX Runtime present, models in " +
                            models + ")");
    EXPECT_EQ(lines[3], "[app] AI MASKS: provider installed (ONNX Runtime beside plovermark; models in " +
                            models + ")");
  } else {
    EXPECT_EQ(lines[2].rfind("[app] AI MASKS: not installed — ", 0), 0u) << lines[2];
    browserStart = 3;
  }
  // Then the browser's start, which ends with its start line (once).
  EXPECT_EQ(std::count_if(lines.begin() + long(browserStart), lines.end(),
                          [](const std::string& line) {
                            return line.rfind("[model] model started \xE2\x80\x94 cache ", 0) == 0;
                          }),
            1);
}

TEST(Shutdown, McpStdioRunsBeforeAnyStartUp) {
  for (const char* flag : {"--mcp-stdio", "--MCP-Stdio"}) {
    ASSERT_EQ(pm::test::run({program(), "x", flag}), 0) << flag;
  }
  // The bridge ends with its empty input and logs nothing: no start-up step ran.
  EXPECT_TRUE(pm::test::logMessages(pm::log::filePath()).empty());
}

// A worker logging without pause while the program starts and quits, a hundred times.
TEST(Shutdown, StartQuitCyclesWithABusyLogger) {
  setenv("PM_DEV_RUN_COMMANDS", "app.exit", 1);
  setenv("PM_DEV_LOG_STRESS", "1", 1);
  for (int i = 0; i < 100; ++i) {
    std::string output;
    ASSERT_EQ(pm::test::run({program()}, &output), 0) << "cycle " << i << ": " << output;
  }
}

TEST(Shutdown, VersionStillReportsFolders) {
  std::string output;
  ASSERT_EQ(pm::test::run({program(), "--version"}, &output), 0);
  EXPECT_EQ(output.rfind("Plovermark ", 0), 0u);
  EXPECT_NE(output.find("settings: "), std::string::npos);
}

} // namespace
