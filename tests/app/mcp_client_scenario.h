// SPDX-License-Identifier: GPL-3.0-or-later
// One assistant scenario of the end-to-end tests: the real program on a folder, driven by one of
// the MCP SDK's client scripts.
#pragma once

#include "tests/app/app_harness.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::test::app {

// Starts the program on photos (a display of its own, a profile that has answered the first-run
// question), waits for its MCP server and runs the client script of tests/mcp/client with args.
// The client must end with status 0, having printed "ok", and the program must then stop cleanly
// (TERM, during whatever the client left running).
inline void expectMcpClientScenario(const std::string& photos, const std::string& script,
                                    const std::vector<std::string>& args) {
  using namespace std::chrono_literals;
  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();
  AppRun app({photos}, {}, makeAnsweredRoot());
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_FALSE(app.waitForMcp(120s).empty()) << app.output();
  std::string output;
  const int status = runMcpClient(app, script, args, &output);
  EXPECT_EQ(status, 0) << output << "\n" << app.output();
  EXPECT_NE(output.find("ok"), std::string::npos) << output;
  EXPECT_EQ(0, app.stop());
}

} // namespace pm::test::app
