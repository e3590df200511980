// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP readers of files another process can name: discovery files and the log, given a FIFO,
// a link to /dev/null or /dev/zero, a folder or a Unix socket. Each call comes back at once.
#include "foundation/log.h"
#include "mcp/bridge.h"
#include "mcp/log_tail.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace pm::mcp {
// Named, not anonymous: this file may be compiled together with other tests.
namespace odd_files_test {

using pm::test::OddFile;

// Odd discovery files beside one real one: the bridge lists the real one and skips the rest.
TEST(McpOddFiles, DiscoveryFilesThatAreNoRegularFilesAreSkipped) {
  const std::string folder = discoveryFolderPath();
  ASSERT_FALSE(folder.empty());
  std::filesystem::create_directories(folder);
  for (OddFile kind : pm::test::kOddFiles)
    ASSERT_TRUE(pm::test::makeOddFile(kind, folder + "/odd" + std::to_string(int(kind)) + ".json"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/real.json", "{\"pid\":" + std::to_string(getpid()) +
                                                             ",\"started\":5,\"pipe\":\"/run/x\"}"));
  const auto found = pm::test::withinTime("listInstances", [] { return listInstances(); });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pipe, "/run/x");
  EXPECT_EQ(found[0].started, 5);
}

// The log file replaced by an odd file: its readers give nothing, at once.
TEST(McpOddFiles, LogThatIsNoRegularFileReadsAsEmpty) {
  const std::string path = pm::log::filePath();
  ASSERT_FALSE(path.empty());
  for (OddFile kind : pm::test::kOddFiles) {
    SCOPED_TRACE(pm::test::oddFileName(kind));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(pm::test::makeOddFile(kind, path));
    EXPECT_EQ(pm::test::withinTime("readLogBytes", [] { return readLogBytes(0, 1 << 20); }), "");
    EXPECT_EQ(pm::test::withinTime("logFileSize", [] { return logFileSize(); }), 0u);
    EXPECT_TRUE(pm::test::withinTime("grepLog", [] { return grepLog(100, LogFilter{}).lines.empty(); }));
    EXPECT_TRUE(pm::test::isOddFile(kind, path));
  }
  std::filesystem::remove_all(path);
}

} // namespace odd_files_test
} // namespace pm::mcp
