// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool shadow over a fixture mount table: warm a card into a store, list it once the card is
// away, dump the store, and read index files.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Runs the pmtool program as a separate process for each step, with the store folder on disk as
// the only state carried from one run to the next. Warming fills the store while the mount table
// shows the card, listing then reads it under a table without the card, and the remaining steps
// reconcile, dump and parse what was stored. The order matters, because each step relies on the
// index written by the first. Output and exit codes are both checked.
TEST(ShadowPmtool, WarmListDumpAndParse) {
  const std::string dir = pm::test::makeTempDir("tool");
  const std::string card = dir + "/media/CARD";
  const std::string store = dir + "/store";
  // Together with the card's root this makes the 3 folders expected below: the root, DCIM and
  // DCIM/100.
  fs::create_directories(card + "/DCIM/100");
  ASSERT_TRUE(pm::test::writeFile(card + "/DCIM/IMG_1.JPG", "jpeg"));
  const std::string root = "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  const std::string withCard = root + "41 27 8:17 / " + card + " rw - vfat /dev/sdb1 rw\n";
  ASSERT_TRUE(pm::test::writeFile(dir + "/mounts", withCard));
  // The same table without the card's line. The folder itself stays on disk, so only the table
  // makes the card count as away.
  ASSERT_TRUE(pm::test::writeFile(dir + "/away", root));
  ASSERT_TRUE(pm::test::writeFile(dir + "/devices",
                                  R"({"/dev/sdb1":{"uuid":"1234-ABCD","label":"CARD","removable":true}})"));
  const std::string tool = pm::test::binPath("pmtool");

  std::string out;
  ASSERT_EQ(pm::test::run({tool, "shadow", "--root", store, "--mountinfo", dir + "/mounts", "--devices",
                           dir + "/devices", "warm", card},
                          &out),
            0)
      << out;
  // The UUID from the devices file, 1234-ABCD, appears in lower case, as does the store's folder
  // used further down.
  EXPECT_NE(out.find("volume 1234-abcd\t" + card + "\tCARD\t3 folders\t0 pending"), std::string::npos) << out;

  ASSERT_EQ(pm::test::run({tool, "shadow", "--root", store, "--mountinfo", dir + "/away", "--devices",
                           dir + "/devices", "list", card + "/DCIM"},
                          &out),
            0)
      << out;
  // The line end is part of the match, so a longer path that starts the same way would not pass.
  EXPECT_NE(out.find("folder " + card + "/DCIM/100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("file " + card + "/DCIM/IMG_1.JPG\t"), std::string::npos) << out;

  EXPECT_EQ(
      pm::test::run({tool, "shadow", "--root", store, "--mountinfo", dir + "/mounts", "list", card}, &out), 1)
      << "the card is connected";

  ASSERT_EQ(pm::test::run({tool, "shadow", "--root", store, "--mountinfo", dir + "/mounts", "--devices",
                           dir + "/devices", "reconcile", card},
                          &out),
            0)
      << out;
  // Nothing was edited while the card was away, so reconciling leaves the same summary.
  EXPECT_NE(out.find("volume 1234-abcd\t" + card + "\tCARD\t3 folders\t0 pending"), std::string::npos) << out;

  // Needs neither a mount table nor devices, since it reads the store alone.
  ASSERT_EQ(pm::test::run({tool, "shadow", "--root", store, "dump"}, &out), 0) << out;
  EXPECT_NE(out.find("volume 1234-abcd"), std::string::npos) << out;

  ASSERT_EQ(pm::test::run({tool, "shadow", "parse-index", store + "/1234-abcd/index.json"}, &out), 0) << out;
  // rfind with position 0 can only match at the start, so this checks that the output begins with
  // these fields in this order.
  EXPECT_EQ(out.rfind(R"({"volumeUUID":"1234-abcd","volumeName":"CARD","mountPoint":")", 0), 0u) << out;
  // This identifier contains a path step, and parse-index refuses it with exit code 1.
  ASSERT_TRUE(pm::test::writeFile(dir + "/bad.json", R"({"volumeUUID":"../x","mountPoint":"/m"})"));
  EXPECT_EQ(pm::test::run({tool, "shadow", "parse-index", dir + "/bad.json"}, &out), 1);
  EXPECT_NE(out.find("not a shadow index"), std::string::npos) << out;
  // Without --root the tool ends with 2, which differs from the 1 it gives for a refused index or
  // a connected card.
  EXPECT_EQ(pm::test::run({tool, "shadow", "dump"}, &out), 2) << out;
}

} // namespace
