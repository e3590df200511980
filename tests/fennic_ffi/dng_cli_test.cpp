// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli's mosaic-dng and linear-dng sub-commands: outputs, exit codes and usage errors.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using pm::test::binPath;
using pm::test::run;

// Runs fennic_cli as a separate process on a generated 300 x 200 DNG, one table row per command
// line, and compares the exit status and a piece of its output. Status 0 stands for a written
// file, 1 for a source or target that cannot be used, and 2 for a wrong command line. The tag
// checks at the end read files that the first two rows leave behind, so those rows must run first.
TEST(DngCli, WritesBothKindsAndRefusesBadUsage) {
  const std::string dir = pm::test::makeTempDir();
  const std::string src = dir + "/src.dng";
  std::string out;
  ASSERT_EQ(run({binPath("mkrawfixture"), "--out", src, "--size", "300x200", "--neutral", "0.5,1,0.7",
                 "--matrix", "0.9,-0.3,-0.1,-0.4,1.2,0.2,-0.05,0.15,0.6", "--iso", "200"},
                &out),
            0)
      << out;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string printed; // a piece of standard output
  };
  // The usage rows expect status 2 and no particular text: find("") matches at position 0 whatever
  // was printed. With --half the 300 x 200 source must be reported as 150 x 100.
  const Case cases[] = {
      {{"mosaic-dng", src, dir + "/m.dng", "--gain", "1.5", "--software", "Plover"}, 0, "\"written\":true"},
      {{"linear-dng", src, dir + "/l.dng", "--half"}, 0, "\"width\":150,\"height\":100,\"written\":true"},
      {{"linear-dng", src, dir + "/p.dng", "--copy-profile"}, 0, "\"written\":true"},
      {{"mosaic-dng", dir + "/none.dng", dir + "/x.dng"}, 1, "\"error\":1"},
      {{"mosaic-dng", src, dir + "/missing/x.dng"}, 1, "\"written\":false"},
      {{"linear-dng", dir + "/none.dng", dir + "/y.dng"}, 1, "\"written\":false"},
      {{"mosaic-dng", src}, 2, ""},
      {{"mosaic-dng", src, dir + "/z.dng", "--gain", "abc"}, 2, ""},
      {{"linear-dng", src, dir + "/a.dng", "extra"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {binPath("fennic_cli")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string printed;
    EXPECT_EQ(run(argv, &printed), c.status) << c.args[0] << " " << printed;
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
  }
  if (pm::test::haveProgram("exiftool")) {
    std::string tags;
    ASSERT_EQ(
        run({"exiftool", "-s3", "-Software", "-PhotometricInterpretation", dir + "/m.dng", dir + "/l.dng"},
            &tags),
        0);
    EXPECT_NE(tags.find("Plover"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Linear Raw"), std::string::npos) << tags;
  }
}

} // namespace
