// SPDX-License-Identifier: GPL-3.0-or-later
// The adapters the folder model is given: its monitoring asks the cache layer's file-status
// cache whether a folder's changes are the program's own writes.
#include "browser/services/browser_service_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/path.h"
#include "tests/support/test_support.h"

namespace {

TEST(ModelFileStatusCache, TellsTheProgramsOwnWritesFromOthers) {
  const std::string folder = pm::path::normalized(pm::test::makeTempDir("watched"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/old.jpg", "x"));
  pm::cache::FileStatusCache records;
  pm::browser::ModelFileStatusCache status(records);
  const std::optional<pm::model::ScanStamp> listing = pm::model::makeScanStamp(folder);
  ASSERT_TRUE(listing);

  // The program writes a sidecar (recorded); someone else adds a photo and rewrites another.
  const uint64_t write = records.beginWrite(folder + "/old.xmp");
  ASSERT_TRUE(pm::test::writeFile(folder + "/old.xmp", "<x/>"));
  records.endWrite(write, true);
  ASSERT_TRUE(pm::test::writeFile(folder + "/new.jpg", "y"));

  struct Case {
    std::vector<pm::model::ChangedEntry> changes;
    int expected;
  };
  const Case cases[] = {
      {{{"old.xmp", false}}, 1},                     // only the program's own write
      {{{"old.xmp", true}}, 1},                      // reported as written in place: still its own
      {{{"old.jpg", true}}, 2},                      // a file modified in place by someone else
      {{{"old.xmp", false}, {"new.jpg", false}}, 3}, // an entry added by someone else
  };
  for (const Case& c : cases)
    EXPECT_EQ(status.classifyChanges(*listing, c.changes), c.expected) << c.changes.back().name;

  // The folder's own facts are read from the disk.
  EXPECT_EQ(status.folderStamp(folder), pm::model::readFolderStamp(folder));
  const pm::model::FolderFacts facts = status.folderFacts(folder);
  EXPECT_TRUE(facts.valid);
  EXPECT_EQ(facts.entryCount, 3);
  EXPECT_EQ(facts.sidecarCount, 1);
  EXPECT_FALSE(status.folderStamp(folder + "/old.jpg").has_value());
}

} // namespace
