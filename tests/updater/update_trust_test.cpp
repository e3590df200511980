// SPDX-License-Identifier: GPL-3.0-or-later
// The version check: the note each test host carries, files without one, and how a file's
// version matches the item the feed announced.
#include "tests/support/test_support.h"
#include "win/updater/update_trust.h"

#include <gtest/gtest.h>

namespace {

using vxupdate::FileVersion;

// Two table tests run the version check, one on real files and one on values made by hand. The
// first reads versions out of two built test hosts and three paths that give none; the second
// holds a fixed version and an empty one against feed items. Each failure prints the path or the
// item's versions, so a row can be added without new assertions.
TEST(UpdateTrust, TheBuildPutsItsVersionNoteIntoTheProgram) {
  const std::string text = pm::test::sandbox() + "/text";
  ASSERT_TRUE(pm::test::writeFile(text, "#!/bin/sh\n"));
  struct Case {
    std::string path;
    bool found;
    uint32_t build;
  } cases[] = {
      {pm::test::binPath("pm_update_test_host"), true, 5},
      {pm::test::binPath("pm_update_test_host_next"), true, 6},
      {"/bin/true", false, 0}, // an ELF file without the note
      {text, false, 0},
      {pm::test::sandbox() + "/absent", false, 0},
  };
  for (const Case& c : cases) {
    // An ELF file without the note, a script and an absent path all give the same answer: found is
    // false and the numbers are zero.
    const FileVersion version = vxupdate::file_version(c.path);
    EXPECT_EQ(c.found, version.found) << c.path;
    EXPECT_EQ(c.found ? 27u : 0u, version.major) << c.path;
    EXPECT_EQ(0u, version.minor) << c.path;
    EXPECT_EQ(c.build, version.build) << c.path;
  }
}

TEST(UpdateTrust, VersionMatchTable) {
  const FileVersion v{true, 27, 1, 6};
  struct Case {
    FileVersion version;
    const char* itemVersion;
    const char* shortVersion;
    bool matches;
  } cases[] = {
      {v, "6", "27.2", true},
      {v, "7", "27.1", false},
      {v, "27.1", "", true},
      {v, "27.2", "", false},
      {v, "", "27.1", true},
      {v, "", "27.1.0", true},
      {v, "6x", "", true}, // leading digits, as
                           // strtoul reads
      {FileVersion{}, "0", "", false},
  };
  // A plain number is held against the build and outweighs the short version: "6" matches beside
  // 27.2, "7" fails beside 27.1.
  for (const Case& c : cases) {
    vxupdate::AppcastItem item;
    item.version = c.itemVersion;
    item.shortVersionString = c.shortVersion;
    std::string text;
    EXPECT_EQ(c.matches, vxupdate::version_matches(c.version, item, &text))
        << c.itemVersion << "/" << c.shortVersion;
    // The text is filled in on a mismatch too.
    EXPECT_EQ(c.version.found ? "27.1 (build 6)" : "0.0 (build 0)", text);
  }
  EXPECT_EQ("", vxupdate::package_name());
  EXPECT_EQ("", vxupdate::package_publisher());
}

} // namespace
