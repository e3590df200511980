// SPDX-License-Identifier: GPL-3.0-or-later
// Files that crash a third-party reader cost only their own picture: a 64-byte DNG that crashes
// LibRaw (read in the RAW helper) through pmtool's preview, both of its RAW routes, and develop:
// each exits 1 saying the file is damaged, and the good file beside it still previews.
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace damaged_files_test {

// The 64-byte DNG of the fuzz corpus whose directory sends LibRaw 0.20's TIFF parser into
// unmapped memory, copied into the folder as crash.dng.
std::string crashingDng(const std::string& dir) {
  std::string corpus = pm::test::dataPath("");
  corpus =
      corpus.substr(0, corpus.rfind("/data")) + "/fuzz/corpus/fennic_raw/libraw_fault_parse_tiff_ifd.dng";
  const std::string path = dir + "/crash.dng";
  pm::test::writeFile(path, pm::test::readFile(corpus));
  return path;
}

TEST(DamagedFiles, PmtoolSaysAFileThatCrashesLibRawIsDamagedAndExitsOne) {
  const std::string dir = pm::test::makeTempDir("damaged");
  const std::string crash = crashingDng(dir);
  const std::string good = dir + "/good.dng";
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", good, "--size", "64x48"}), 0);
  const std::string pmtool = pm::test::binPath("pmtool");
  const std::vector<std::vector<std::string>> commands = {
      {pmtool, "preview", crash, "--size", "256", "-o", dir + "/a.png"},
      {pmtool, "preview", crash, "--size", "256", "--raw-mode", "1", "-o", dir + "/b.png"},
      {pmtool, "develop", crash, dir + "/c.jpg"},
  };
  for (const auto& command : commands) {
    std::string output;
    EXPECT_EQ(pm::test::run(command, &output), 1) << command[1] << ": " << output;
    EXPECT_THAT(output, testing::HasSubstr("the file is damaged or cannot be read")) << command[1];
  }
  std::string output;
  EXPECT_EQ(pm::test::run({pmtool, "preview", good, "--size", "64", "-o", dir + "/good.png"}, &output), 0)
      << output;
}

} // namespace damaged_files_test
