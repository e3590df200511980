// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool catalog over a generated folder: a walk, the load, one relist and the dump.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

TEST(PmtoolCatalog, WalkLoadRelistAndDump) {
  const std::string root = pm::test::makeTempDir("pmcatalog");
  const std::string db = pm::test::makeTempDir("pmcatalog-db") + "/catalog.sqlite";
  std::filesystem::create_directories(root + "/sub");
  ASSERT_TRUE(pm::test::writeFile(root + "/a.jpg", "x"));
  ASSERT_TRUE(pm::test::writeFile(root + "/sub/b.png", "x"));
  ASSERT_TRUE(pm::test::writeFile(root + "/notes.txt", "x"));
  const std::string pmtool = pm::test::binPath("pmtool");

  std::string out;
  ASSERT_EQ(pm::test::run({pmtool, "catalog", "--db", db, "walk", root}, &out), 0) << out;
  EXPECT_NE(out.find("log Catalog: 2 file - 2 cartelle guardate, 2 rielencate in 0 s (primo indice)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("files 2\ntype JPEG image 1\ntype PNG image 1\n"), std::string::npos) << out;

  ASSERT_EQ(pm::test::run({pmtool, "catalog", "--db", db, "load", root}, &out), 0) << out;
  EXPECT_NE(out.find("log Catalog ripreso dal disco: 2 file\n"), std::string::npos) << out;

  ASSERT_TRUE(pm::test::writeFile(root + "/sub/c.jpg", "x"));
  ASSERT_EQ(pm::test::run({pmtool, "catalog", "--db", db, "relist", root + "/sub", root}, &out), 0) << out;
  EXPECT_NE(out.find("log Catalog: \"sub\" rielencata subito - 1 voci tolte, 2 messe [pmtool]\n"),
            std::string::npos)
      << out;

  ASSERT_EQ(pm::test::run({pmtool, "catalog", "--db", db, "dump"}, &out), 0) << out;
  EXPECT_NE(out.find(root + "/a.jpg\t"), std::string::npos) << out;
  EXPECT_NE(out.find(root + "/sub/c.jpg\t"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);

  EXPECT_NE(pm::test::run({pmtool, "catalog", "walk", root}, &out), 0);
  EXPECT_NE(pm::test::run({pmtool, "catalog", "--db", root, "dump"}, &out), 0); // a folder is no database
}

} // namespace
