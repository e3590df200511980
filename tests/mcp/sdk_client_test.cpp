// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP TypeScript SDK's client drives the stdio bridge and the test host end to end.
#include "tests/support/test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs a node script that uses the MCP SDK against the two built programs, and judges it by its
// exit status and output. The SDK's folder comes from an environment variable or, if that is unset
// or empty, from the build's default.
std::string sdkFolder() {
  const char* env = std::getenv("PM_MCP_SDK_DIR");
  return env && *env ? env : PM_MCP_SDK_DIR;
}

TEST(McpSdkClient, DrivesTheBridgeThroughOfflineOnlineAndDeath) {
  const std::string sdk = sdkFolder();
  struct stat s {};
  // Checked first, so that a missing SDK is reported with the way to install it and not as a
  // script error.
  ASSERT_EQ(::stat((sdk + "/node_modules/@modelcontextprotocol/sdk/package.json").c_str(), &s), 0)
      << "the MCP SDK is not installed in " << sdk << ": run scripts/setup.sh (scripts/setup.d/mcp-sdk.sh)";
  // Some distributions install node under the name nodejs.
  const std::string node = pm::test::haveProgram("node") ? "node" : "nodejs";
  ASSERT_TRUE(pm::test::haveProgram(node)) << "node is not installed: run scripts/setup.sh";
  std::string output;
  const int status =
      pm::test::run({"/usr/bin/env", node, std::string(PM_SOURCE_DIR) + "/tests/mcp/client/client.mjs",
                     pm::test::binPath("plovermark"), pm::test::binPath("mcp_test_host"), sdk},
                    &output);
  EXPECT_EQ(status, 0) << output;
  // The script must also have printed "ok"; a status of 0 without it does not pass.
  EXPECT_NE(output.find("ok"), std::string::npos) << output;
}

} // namespace
