// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool catalog over a generated folder: a walk, the load, one relist and the dump.
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Runs pmtool catalog as a child process over small generated folders and checks its exit status
// and printed text. Each command is a process of its own, so the database file is what carries the
// catalog from the walk to the load, the relist and the dump, and the steps must keep that order.
// The second test compares the wording on the command line with the wording in the log file.
TEST(PmtoolCatalog, WalkLoadRelistAndDump) {
  const std::string root = pm::test::makeTempDir("pmcatalog");
  // The database lies in a folder of its own, outside the tree being walked.
  const std::string db = pm::test::makeTempDir("pmcatalog-db") + "/catalog.sqlite";
  std::filesystem::create_directories(root + "/sub");
  ASSERT_TRUE(pm::test::writeFile(root + "/a.jpg", "x"));
  ASSERT_TRUE(pm::test::writeFile(root + "/sub/b.png", "x"));
  ASSERT_TRUE(pm::test::writeFile(root + "/notes.txt", "x"));
  const std::string pmtool = pm::test::binPath("pmtool");

  std::string out;
  ASSERT_EQ(pm::test::run({pmtool, "catalog", "--db", db, "walk", root}, &out), 0) << out;
  // Three files were written but two count, as notes.txt is no picture. The two folders are the
  // root and sub.
  EXPECT_NE(out.find("Catalog: 2 files, 2 folders looked at, 2 listed again in 0 s (first index)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("files 2\ntype JPEG image 1\ntype PNG image 1\n"), std::string::npos) << out;

  ASSERT_EQ(pm::test::run({pmtool, "catalog", "--db", db, "load", root}, &out), 0) << out;
  EXPECT_NE(out.find("Catalog restored from disk: 2 files\n"), std::string::npos) << out;

  // This file appears after the walk, so the catalog learns of it through the relist. In sub,
  // b.png is the one entry taken out, and b.png with c.jpg are the two put in.
  ASSERT_TRUE(pm::test::writeFile(root + "/sub/c.jpg", "x"));
  ASSERT_EQ(pm::test::run({pmtool, "catalog", "--db", db, "relist", root + "/sub", root}, &out), 0) << out;
  EXPECT_NE(out.find("Catalog: “sub” listed again at once: 1 entries taken out, 2 put in [pmtool]\n"),
            std::string::npos)
      << out;

  ASSERT_EQ(pm::test::run({pmtool, "catalog", "--db", db, "dump"}, &out), 0) << out;
  EXPECT_NE(out.find(root + "/a.jpg\t"), std::string::npos) << out;
  EXPECT_NE(out.find(root + "/sub/c.jpg\t"), std::string::npos) << out;
  // One line each for a.jpg, b.png and c.jpg. The count relies on out holding the text of this run
  // alone.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);

  EXPECT_NE(pm::test::run({pmtool, "catalog", "walk", root}, &out), 0);
  EXPECT_NE(pm::test::run({pmtool, "catalog", "--db", root, "dump"}, &out), 0); // a folder is no database
}

// The command line prints the user's words, as the window does, under the test's C.UTF-8
// locale; the log file keeps its own lines.
TEST(PmtoolCatalog, PrintsTheUsersWordsAndLogsItsOwn) {
  const std::string root = pm::test::makeTempDir("pmcatalog-words");
  const std::string db = pm::test::makeTempDir("pmcatalog-words-db") + "/catalog.sqlite";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pm::test::writeFile(root + "/p" + std::to_string(i) + ".jpg", "x"));
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "catalog", "--db", db, "walk", root}, &out), 0)
      << out;
  // A single folder takes the singular, unlike the two folders of the test above.
  EXPECT_NE(out.find("Catalog: 3 files, 1 folder looked at, 1 listed again in 0 s (first index)\n"),
            std::string::npos)
      << out;
  // These are pieces of the log's own wording; the last one matches its "3 file - 1 cartelle" but
  // not the "3 files, 1 folder" printed here.
  for (const char* italian : {"cartelle", "rielencate", "primo indice", "ripreso", " file -"})
    EXPECT_EQ(out.find(italian), std::string::npos) << italian << " in: " << out;
  // The child process wrote this log, and the test finds it by asking for the log path in its own
  // process, so both must arrive at the same file.
  const std::string log = pm::test::readFile(pm::log::filePath());
  EXPECT_NE(log.find("Catalog: 3 file - 1 cartelle guardate, 1 rielencate in 0 s (primo indice)"),
            std::string::npos)
      << log;
}

} // namespace
