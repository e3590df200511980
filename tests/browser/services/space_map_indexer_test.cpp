// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's indexer on temp trees: walks and their records, packages, links, mount
// points, the depth limit, failed listings, throttling, updates at once, rescans, photo totals
// and the background pacer.
#include "browser/services/browser_services.h"
#include "cache/governor.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "tests/browser/services/space_map_fixture.h"

#include <algorithm>
#include <cerrno>

namespace pm::test::spacemap {
namespace {

// Runs the indexer on small trees and compares folder records, child entries, log lines and change
// notices with totals worked out by hand. The walk and update tests mostly call the indexer
// directly, while the schedule tests go through its queue and must wait until it is idle before
// they read the store. The pacer tests add a governor and a sleep that moves the fake clock, so
// two minutes of waiting take no real time. A row of the table here holds the totals of a folder's
// whole subtree, not of its direct entries alone.
struct Expected {
  const char* rel; // "" is the root
  int64_t bytes;
  int32_t files;
  int32_t dirs;
  int32_t photos;
  int64_t photoBytes;
  bool complete;
};

// The root is passed separately from the fixture's because some tests check a tree further down. A
// missing record ends the helper at that row, and the rows after it go unchecked.
void expectRecords(SpaceMapTest& t, const std::string& root, std::initializer_list<Expected> table) {
  for (const Expected& e : table) {
    const std::string path = *e.rel ? root + "/" + e.rel : root;
    const sm::FolderRecord r = t.store->readFolder(path);
    SCOPED_TRACE(path);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.bytes, e.bytes);
    EXPECT_EQ(r.files, e.files);
    EXPECT_EQ(r.dirs, e.dirs);
    EXPECT_EQ(r.photos, e.photos);
    EXPECT_EQ(r.photoBytes, e.photoBytes);
    EXPECT_EQ(r.complete, e.complete);
  }
}

// Folders get a trailing slash, which shows a package stored as a file: "Pkg.app" against "sub/".
std::vector<std::string> childNames(sm::SpaceMapIndex& store, const std::string& path) {
  std::vector<std::string> names;
  for (const sm::ChildEntry& c : store.children(path)) names.push_back(c.name + (c.isDir ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

using SpaceMapWalkTest = SpaceMapTest;

TEST_F(SpaceMapWalkTest, WalkWeighsTheTreeCountsPackagesAsOneFileAndSkipsLinks) {
  file("a.jpg", 100);
  file("notes.txt", 10);
  dir("sub/deep");
  file("sub/b.jpg", 200);
  file("sub/deep/c.cr2", 300);
  dir("Pkg.app/Contents/MacOS");
  file("Pkg.app/Contents/MacOS/bin", 50);
  file("Pkg.app/x.jpg", 5);
  link(root + "/sub", "linked");
  file("ghost.jpg", 0);
  link(root + "/missing-target", "dangling.jpg");

  sm::walk(root, false, false);

  // The root's 665 bytes are 110 of its own files, 500 from sub and 55 from the package. Its 7
  // files are four direct ones, including the dangling link at 0 bytes, two below sub and the
  // package as one. The link and the empty ghost.jpg count as photos, which makes 5, but x.jpg
  // inside the package does not.
  expectRecords(*this, root,
                {{"", 665, 7, 2, 5, 600, true},
                 {"sub", 500, 2, 1, 2, 500, true},
                 {"sub/deep", 300, 1, 0, 1, 300, true},
                 {"Pkg.app", 55, 1, 0, 0, 0, true}});
  EXPECT_EQ(childNames(*store, root),
            (std::vector<std::string>{"Pkg.app", "a.jpg", "dangling.jpg", "ghost.jpg", "notes.txt", "sub/"}));
  EXPECT_EQ(store->children(root + "/Pkg.app").size(), 0u) << "a package keeps no entries";
  EXPECT_FALSE(record(root + "/linked").found) << "a link to a folder is never walked";
  const std::vector<std::string> lines = spacemapLines();
  ASSERT_EQ(lines.size(), 1u);
  // The three folders are the root, sub and deep; the package is not counted as one.
  EXPECT_EQ(lines[0], "indexed " + pm::path::lastComponent(root) + " - 3 folders in 0.0 s");
}

TEST_F(SpaceMapWalkTest, AWalkOfManyFoldersWritesEveryOneWithItsEntriesInNameOrder) {
  // More rows than one batch of the walk's writes: two folders of 20 subfolders of 26 files.
  constexpr int kTops = 2, kLeaves = 20, kFiles = 26;
  for (int t = 0; t < kTops; ++t)
    for (int l = 0; l < kLeaves; ++l) {
      const std::string leaf = "t" + std::to_string(t) + "/l" + std::to_string(l);
      dir(leaf);
      // File f has f + 1 bytes, so no two files of a leaf weigh the same and a mixed-up entry
      // shows. Every third file, from 0 on, is a .txt.
      for (int f = 0; f < kFiles; ++f)
        file(leaf + "/" + std::to_string(f) + (f % 3 ? ".jpg" : ".txt"), f + 1);
    }
  sm::walk(root, false, false);

  // Each leaf: 1 + 2 + ... + 26 bytes; the .jpg files (f % 3 != 0) are its photos.
  constexpr int64_t kLeafBytes = kFiles * (kFiles + 1) / 2;
  int32_t photos = 0;
  int64_t photoBytes = 0;
  // Of the 26 files 9 are .txt with 1, 4, ... 25 bytes, 117 together. That leaves 17 photos with
  // 351 - 117 = 234 bytes.
  for (int f = 0; f < kFiles; ++f)
    if (f % 3) {
      photos += 1;
      photoBytes += f + 1;
    }
  // Forty leaves of 351 bytes give 14040 bytes in 1040 files. The 42 folders are the 2 tops and
  // their 40 leaves; the root does not count itself.
  expectRecords(*this, root,
                {{"", kTops * kLeaves * kLeafBytes, kTops * kLeaves * kFiles, kTops * (kLeaves + 1),
                  kTops * kLeaves * photos, kTops * kLeaves * photoBytes, true}});
  for (int t = 0; t < kTops; ++t) {
    const std::string top = root + "/t" + std::to_string(t);
    EXPECT_EQ(store->children(top).size(), size_t(kLeaves)) << top;
    for (int l = 0; l < kLeaves; ++l) {
      const std::string leaf = top + "/l" + std::to_string(l);
      SCOPED_TRACE(leaf);
      const sm::FolderRecord r = record(leaf);
      EXPECT_TRUE(r.complete);
      EXPECT_EQ(r.bytes, kLeafBytes);
      EXPECT_EQ(r.photos, photos);
      EXPECT_EQ(r.photoBytes, photoBytes);
      std::vector<pm::model::DirectoryEntryFacts> listed;
      ASSERT_TRUE(pm::platform::listDirectoryFacts(leaf, listed));
      // The store keeps a folder's children by name (byte order), whatever order the listing had.
      std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
      const std::vector<sm::ChildEntry> stored = store->children(leaf);
      ASSERT_EQ(stored.size(), listed.size());
      for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(stored[i].name, listed[i].name) << i;
        // An entry listed without a size compares as -1, which no file here weighs, so it fails
        // instead of passing as empty.
        EXPECT_EQ(stored[i].bytes, listed[i].size.value_or(-1)) << i;
      }
    }
  }
  // The log line does count the root: 1 + 2 * 21 = 43 folders.
  EXPECT_EQ(linesStartingWith("indexed " + pm::path::lastComponent(root) + " - " +
                              std::to_string(1 + kTops * (kLeaves + 1)) + " folders in "),
            1);
}

TEST_F(SpaceMapWalkTest, APackageRootIsWrittenAsOneFileWithoutALogLine) {
  dir("Lib.photoslibrary/inner");
  file("Lib.photoslibrary/inner/p.jpg", 70);
  file("Lib.photoslibrary/q", 30);
  sm::walk(root + "/Lib.photoslibrary", false, false);
  // The package's 70 and 30 bytes are added up over its inner folder, yet p.jpg is no photo and
  // the inner folder gets no record.
  expectRecords(*this, root, {{"Lib.photoslibrary", 100, 1, 0, 0, 0, true}});
  EXPECT_FALSE(record(root + "/Lib.photoslibrary/inner").found);
  EXPECT_TRUE(spacemapLines().empty());
}

TEST_F(SpaceMapWalkTest, AMissingRootWritesNothingAndLogsNothing) {
  // Forcing the walk rules out that it was merely skipped for a current record. A root that is a
  // plain file is treated like a missing one.
  sm::walk(root + "/gone", false, true);
  file("plain.txt", 3);
  sm::walk(root + "/plain.txt", false, true);
  EXPECT_FALSE(record(root + "/gone").found);
  EXPECT_FALSE(record(root + "/plain.txt").found);
  EXPECT_TRUE(spacemapLines().empty());
}

TEST_F(SpaceMapWalkTest, ACurrentRecordIsNotWalkedAgainUnlessForced) {
  dir("a");
  file("a/x.jpg", 4);
  sm::walk(root, false, false);
  sm::walk(root, false, false);
  // The log line stands for a walk that really ran: the second call finds the record current and
  // leaves before logging.
  EXPECT_EQ(linesStartingWith("indexed "), 1);
  sm::walk(root, false, true);
  EXPECT_EQ(linesStartingWith("indexed "), 2);
}

TEST_F(SpaceMapWalkTest, FoldersDeeperThanTheFrameLimitAreLeftOutAndTheirAncestorsIncomplete) {
  std::string rel;
  file("top", 1);
  // Four levels more than the limit, so that several folders lie beyond it and not just one.
  const int levels = sm::kMaxWalkFrames + 4;
  for (int i = 1; i <= levels; ++i) {
    rel += (rel.empty() ? "" : "/") + std::string("d");
    dir(rel);
    file(rel + "/f", 1);
  }
  sm::walk(root, false, false);

  // The root is frame 1, so the folder in frame 96 is 95 levels below it.
  std::string path = root;
  for (int level = 0; level <= levels; ++level) {
    const sm::FolderRecord r = record(path);
    SCOPED_TRACE(level);
    if (level < sm::kMaxWalkFrames) {
      ASSERT_TRUE(r.found);
      EXPECT_FALSE(r.complete);
      // Each folder holds one byte of its own, so the total counts the weighed levels from here
      // down. With a limit of 96 the root has 96 bytes and the last weighed folder, at level 95,
      // has 1. All of them are incomplete because each has the left-out folders below it.
      EXPECT_EQ(r.bytes, sm::kMaxWalkFrames - level);
    } else {
      EXPECT_FALSE(r.found) << "below the frame limit nothing is weighed";
    }
    path += "/d";
  }
}

TEST_F(SpaceMapWalkTest, AFolderThatCannotBeListedIsWrittenEmptyAndIncomplete) {
  dir("bad");
  file("bad/x.jpg", 9);
  file("ok.jpg", 5);
  // The hook's lambda captures nothing, so the folder it looks for has to be static.
  static std::string badFolder;
  badFolder = root + "/bad";
  pm::platform::setDirectoryListFaultHook(
      [](pm::platform::DirectoryListStep step, const std::string& folder) {
        // The error is injected at the open, so the listing fails even for root, whom file
        // permissions would not stop.
        return step == pm::platform::DirectoryListStep::Open && folder == badFolder ? EACCES : 0;
      });
  sm::walk(root, false, false);
  // The hook is removed before the checks, so a failing one cannot leave it in place for later
  // tests.
  pm::platform::setDirectoryListFaultHook(nullptr);

  // The unlisted folder still counts as one of the root's folders, but its 9 bytes are missing and
  // its incompleteness passes up to the root.
  expectRecords(*this, root, {{"", 5, 1, 1, 1, 5, false}, {"bad", 0, 0, 0, 0, 0, false}});
  EXPECT_TRUE(store->children(badFolder).empty());
}

TEST_F(SpaceMapWalkTest, SubfoldersOnAnotherDeviceAreSkippedLikeLinks) {
  dir("mnt");
  dir("Pkg.app/m");
  file("Pkg.app/own", 7);
  file("keep.txt", 2);
  std::vector<std::string> mounted;
  for (const std::string rel : {"mnt", "Pkg.app/m"}) {
    // Mounting needs rights the test may not have. The first failure ends the loop, and what was
    // mounted by then is taken down again before the test is skipped.
    if (pm::test::run({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", root + "/" + rel}) != 0) break;
    mounted.push_back(root + "/" + rel);
  }
  if (mounted.size() != 2) {
    for (const std::string& m : mounted) pm::test::run({"umount", "-l", m});
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  // Written after the mounts, so these files lie on the other device. Either one would add 4000
  // bytes to the totals if it were weighed.
  file("mnt/big", 4000);
  file("Pkg.app/m/big", 4000);

  sm::walk(root, false, false);
  // The mounts go before the checks, so that a failed check leaves none behind; the store already
  // holds the walk's result.
  for (const std::string& m : mounted) pm::test::run({"umount", "-l", m});

  // The 9 bytes are keep.txt's 2 and the package's own 7. The mount point is not even counted as a
  // folder.
  expectRecords(*this, root, {{"", 9, 2, 0, 0, 0, true}, {"Pkg.app", 7, 1, 0, 0, 0, true}});
  EXPECT_EQ(childNames(*store, root), (std::vector<std::string>{"Pkg.app", "keep.txt"}));
  EXPECT_FALSE(record(root + "/mnt").found);
}

// The seconds are rounded, not cut: 119.96 becomes 120.0 and 0.04 becomes 0.0. A slash at the end
// of the root does not empty the name.
TEST(SpaceMapLogLine, WalkLineFormatsTheElapsedSecondsWithOneDecimal) {
  struct Case {
    const char* root;
    int count;
    double seconds;
    bool suspended;
    const char* line;
  } cases[] = {
      {"/home/u/Photos", 12, 3.42, false, "indexed Photos - 12 folders in 3.4 s"},
      {"/home/u/Photos/", 0, 0.04, true,
       "indexed Photos - 0 folders in 0.0 s (suspended: the machine was busy)"},
      {"/data/2024", 1, 119.96, false, "indexed 2024 - 1 folders in 120.0 s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sm::walkLogLine(c.root, c.count, c.seconds, c.suspended), c.line) << c.root;
}

using SpaceMapUpdateTest = SpaceMapTest;

TEST_F(SpaceMapUpdateTest, AnUpdateAtOnceRewritesTheRecordAndLogsTheChange) {
  const std::string trip = dir("Trip");
  for (int i = 0; i < 120; ++i) file("Trip/f" + std::to_string(i) + ".txt", 50);
  sm::FolderRecord old;
  old.mtime = 1; // not the folder's time: stale
  old.bytes = 5000;
  old.files = 100;
  old.complete = true;
  ASSERT_TRUE(store->saveFolder(trip, old, std::vector<sm::ChildEntry>{}, false));

  // The stored time differs from the folder's, which is enough for an unforced update. The new
  // total is 120 files of 50 bytes, 6000.
  EXPECT_TRUE(sm::updateAtOnce(trip, false));
  expectRecords(*this, root, {{"Trip", 6000, 120, 0, 0, 0, true}});
  EXPECT_EQ(spacemapLines(), (std::vector<std::string>{"Trip updated at once (120 files, 5000 -> 6000 B)"}));
  EXPECT_FALSE(sm::updateAtOnce(trip, false)) << "the record is current now";
  EXPECT_TRUE(sm::updateAtOnce(trip, true));
}

TEST_F(SpaceMapUpdateTest, NoteFolderEditedLeavesAFolderOutsideTheIndexAlone) {
  const std::string folder = dir("unseen");
  file("unseen/x.jpg", 3);
  int changes = 0;
  sm::setChangeHandler([&] { ++changes; });
  sm::noteFolderEdited(folder);
  // The same folder in another spelling; a notice for it must not bring a record into being
  // either.
  sm::noteFolderChanged(folder + "/./");
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_FALSE(record(folder).found);
  EXPECT_TRUE(spacemapLines().empty());
  EXPECT_EQ(changes, 0);
}

TEST_F(SpaceMapUpdateTest, ANewSubfolderWithoutARecordBlocksTheUpdateAndAForcedOneWalks) {
  const std::string folder = dir("shoot");
  file("shoot/a.jpg", 10);
  sm::walk(folder, false, false);
  dir("shoot/new");
  file("shoot/new/b.jpg", 20);

  // The new subfolder's weight is unknown, so the update is refused and the old total of 10 stays,
  // rather than a new one that leaves the subfolder out.
  EXPECT_FALSE(sm::updateAtOnce(folder, false));
  EXPECT_EQ(record(folder).bytes, 10) << "not applied";

  int changes = 0;
  sm::setChangeHandler([&] { ++changes; });
  // An edit notice meets the same obstacle but goes on to a walk, which weighs the new subfolder
  // too: 10 + 20 = 30 bytes.
  sm::noteFolderEdited(folder);
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  expectRecords(*this, root, {{"shoot", 30, 2, 1, 2, 30, true}});
  EXPECT_EQ(linesStartingWith("indexed shoot - 2 folders"), 1) << "a forced walk of the folder ran";
  EXPECT_EQ(changes, 1);
}

using SpaceMapScheduleTest = SpaceMapTest;

TEST_F(SpaceMapScheduleTest, AWalkWithinAMinuteIsDeferredOnceAndReCheckedLater) {
  dir("a");
  file("a/x.jpg", 4);
  sm::schedule(root, true, false);
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(linesStartingWith("indexed "), 1);

  // The walk ran at 1000 and it is now 1010, so the next may run at 1060. The deferred call is
  // posted with the remaining 50 seconds.
  clockNow = clockNow + 10;
  sm::schedule(root, true, false);
  sm::schedule(root, false, false);
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  ASSERT_EQ(postedCount(), 1u) << "a second call while deferred adds nothing";
  EXPECT_DOUBLE_EQ(posted[0].first, 50);

  clockNow = clockNow + 50;
  // The captured work runs only because the test calls it, after the clock has been moved to the
  // time it was posted for.
  posted[0].second(); // the timer fires: a re-check finds the complete record and asks again
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(linesStartingWith("indexed "), 1) << "the walk found its current record";

  sm::schedule(root, true, false);
  clockNow = clockNow + 1;
  sm::schedule(root, true, true);
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(linesStartingWith("indexed "), 2) << "a forced walk within the minute walks again";
}

TEST_F(SpaceMapScheduleTest, ADeferredReCheckLeavesAnIncompleteRecordAlone) {
  sm::schedule(root, true, false);
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  // Half a second of the minute is left, and the delay is raised from 0.5 to 1.
  clockNow = clockNow + 59.5;
  sm::schedule(root, false, false);
  ASSERT_EQ(postedCount(), 1u);
  EXPECT_DOUBLE_EQ(posted[0].first, 1) << "at least a second";

  // The record is made incomplete between the deferral and its timer. The re-check must leave it
  // so, and neither walk nor complete it.
  sm::FolderRecord partial = record(root);
  partial.complete = false;
  ASSERT_TRUE(store->saveFolder(root, partial, std::nullopt, false));
  clockNow = clockNow + 100;
  posted[0].second();
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(linesStartingWith("indexed "), 1);
  EXPECT_FALSE(record(root).complete);
}

// The records from the rescan root down to the path are dropped along with everything below the
// path. Siblings such as "other" keep theirs, so the walk reuses them: from the base it counts 4
// folders, not the 5 that exist. With a root elsewhere only the path and its subfolder are walked,
// and with "sub" as the root it is 3.
TEST_F(SpaceMapScheduleTest, RescanForgetsTheSubtreeAndTheChainAndWalksFromItsTop) {
  struct Case {
    const char* name;
    const char* rescanRoot; // below the case's folder; "" is the folder, null is elsewhere
    const char* walked;     // the walk that follows: its folder and count
    bool folderRecordKept;
  } cases[] = {
      {"root contains the path", "", "%BASE% - 4 folders", false},
      {"root elsewhere", nullptr, "deep - 2 folders", true},
      {"root below a stored folder", "sub", "sub - 3 folders", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir("case" + std::to_string(n++));
    const std::string rel = pm::path::lastComponent(base);
    dir(rel + "/sub/deep/deeper");
    file(rel + "/sub/deep/deeper/p.jpg", 8);
    dir(rel + "/other");
    file(rel + "/other/o.jpg", 2);
    sm::walk(base, false, true);
    ASSERT_TRUE(sm::waitUntilIndexerIdle());
    const size_t before = spacemapLines().size();

    std::atomic<int> changes{0};
    // The first two and the last start out opposite to what is expected, so a handler that is
    // never called fails the test.
    bool deeperKept = true, otherKept = false, folderKept = false, chainEntriesKept = false;
    const std::string path = base + "/sub/deep";
    // The first notice shows the store after the forgetting and before the walk fills it again.
    // Reading it once the indexer is idle would find the records back.
    sm::setChangeHandler([&] {
      // The rescan's own notice comes before its walk is queued.
      if (changes++ != 0) return;
      deeperKept = record(path + "/deeper").found;
      otherKept = record(base + "/other").found;
      folderKept = record(base).found;
      chainEntriesKept = !store->children(base + "/sub").empty();
    });
    std::optional<std::string> rescanRoot = "/elsewhere";
    // An empty name stands for the case's own folder, and a null one keeps the path that lies
    // outside the tree.
    if (c.rescanRoot) rescanRoot = *c.rescanRoot ? base + "/" + c.rescanRoot : base;
    sm::requestRescan(path, rescanRoot);
    ASSERT_TRUE(sm::waitUntilIndexerIdle());
    EXPECT_FALSE(deeperKept) << "the subtree is forgotten";
    EXPECT_TRUE(otherKept);
    EXPECT_EQ(folderKept, c.folderRecordKept);
    EXPECT_TRUE(chainEntriesKept) << "the chain keeps its entries";
    // The handler refers to variables of this pass of the loop, so it is removed before they go
    // out of scope.
    sm::setChangeHandler({});

    const std::vector<std::string> lines = spacemapLines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before], "rescan requested for " + path);
    std::string expected = std::string("indexed ") + c.walked;
    const size_t at = expected.find("%BASE%");
    if (at != std::string::npos) expected.replace(at, 6, rel);
    EXPECT_EQ(lines[before + 1].rfind(expected, 0), 0u) << lines[before + 1];
    // All three cases end with the same totals: 8 + 2 bytes, and the 4 folders sub, deep, deeper
    // and other.
    expectRecords(*this, base,
                  {{"", 10, 2, 4, 2, 10, true},
                   {"sub", 8, 1, 2, 1, 8, true},
                   {"sub/deep/deeper", 8, 1, 0, 1, 8, true}});
    EXPECT_EQ(changes.load(), 2) << "the rescan and the walk";
  }
}

TEST_F(SpaceMapScheduleTest, PhotoTotalsAskForOneBackgroundWalkPerHalfHour) {
  const std::string folder = dir("pics");
  file("pics/a.jpg", 11);
  file("pics/b.png", 22);
  file("pics/c.txt", 5);
  EXPECT_FALSE(sm::photoTotals(root + "/none").has_value());
  // The call answers at once with nothing, but it asks for the walk that the next lines wait for.
  EXPECT_FALSE(sm::photoTotals(folder).has_value()) << "no record yet";
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(linesStartingWith("indexed pics"), 1);
  // The .txt file is left out: two photos with 11 + 22 = 33 bytes.
  EXPECT_EQ(sm::photoTotals(folder), std::make_optional(std::make_pair(int32_t{2}, int64_t{33})));

  // A stale record: asks again only after half an hour.
  file("pics/d.jpg", 1);
  // Two minutes are past the one-minute limit between walks, so only the half-hour limit can hold
  // the next one back.
  clockNow = clockNow + 120;
  sm::FolderRecord r = record(folder);
  r.mtime = 1;
  ASSERT_TRUE(store->saveFolder(folder, r, std::nullopt, false));
  EXPECT_TRUE(sm::photoTotals(folder).has_value()) << "the stored counts, stale or not";
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(linesStartingWith("indexed pics"), 1) << "within half an hour of the first request";
  clockNow = clockNow + 1800;
  // Now 1920 seconds after the first request, so this call asks for a walk. It finds d.jpg, which
  // makes 3 photos and 34 bytes.
  sm::photoTotals(folder);
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(linesStartingWith("indexed pics"), 2);
  EXPECT_EQ(sm::photoTotals(folder), std::make_optional(std::make_pair(int32_t{3}, int64_t{34})));
}

// The background pacer, with the services running over a governor on the fake clock.
class SpaceMapPacerTest : public SpaceMapTest {
protected:
  void SetUp() override {
    SpaceMapTest::SetUp();
    governor = std::make_unique<pm::cache::Governor>([this] { return clockNow.load(); },
                                                     [this] { return idleFor.load(); });
    // Only the first answer can change during a test; the other two are fixed.
    governor->installPredicates([this] { return busy.load(); }, [] { return false; }, [] { return true; });
    pm::browser::Services& s = pm::browser::services();
    s.governor = governor.get();
    s.started = true;
    s.stopping = false;
    // These replace the base class's seams as a whole, so the store and the clock have to be given
    // again.
    sm::IndexerSeams seams;
    seams.index = store.get();
    seams.clock = [this] { return clockNow.load(); };
    seams.sleep = [this](double seconds) {
      sleeps.push_back(seconds);
      // Sleeping moves the clock the governor reads too, so a wait reaches its limit without real
      // time passing.
      clockNow = clockNow + seconds;
      // Lets a test change the state in the middle of a wait, while the walk is blocked in its
      // sleep.
      if (onSleep) onSleep();
    };
    sm::setIndexerSeams(std::move(seams));
  }
  void TearDown() override {
    pm::browser::Services& s = pm::browser::services();
    // The services hold a raw pointer to the governor, so it is cleared before the fixture
    // destroys it.
    s.governor = nullptr;
    s.started = false;
    s.stopping = false;
    SpaceMapTest::TearDown();
  }

  std::unique_ptr<pm::cache::Governor> governor;
  std::atomic<bool> busy{false};
  std::atomic<double> idleFor{1000};
  std::vector<double> sleeps;
  std::function<void()> onSleep;
};

TEST_F(SpaceMapPacerTest, AnIdleMachineLetsABackgroundWalkRunInBurstsOfTheSlot) {
  for (int i = 0; i < 30; ++i) dir("f" + std::to_string(i));
  for (int i = 0; i < 30; ++i) file("f" + std::to_string(i) + "/x.jpg", 1);
  sm::walk(root, true, false);
  EXPECT_TRUE(record(root).complete);
  EXPECT_EQ(record(root).bytes, 30);
  // 61 steps: the slot is taken at the first, given back and taken again at the 26th and 51st
  // (each grant is followed by a short settling sleep).
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 0.02), 3);
  EXPECT_EQ(linesStartingWith("indexed "), 1);
  idleFor = 0; // an active user: a held slot would be refused
  clockNow = clockNow + 1;
  EXPECT_TRUE(governor->tryBeginBackgroundTask("other")) << "the slot was given back";
}

TEST_F(SpaceMapPacerTest, ABusyMachineSuspendsTheWalkAfterTwoMinutes) {
  dir("a");
  busy = true;
  sm::walk(root, true, false);
  double waited = 0;
  for (double s : sleeps) waited += s;
  // The wait is checked at intervals, so the sum may pass the two minutes by a little.
  EXPECT_GE(waited, 120);
  EXPECT_LE(waited, 121);
  ASSERT_EQ(spacemapLines().size(), 1u);
  EXPECT_EQ(spacemapLines()[0], "indexed " + pm::path::lastComponent(root) +
                                    " - 0 folders in 120.0 s (suspended: the machine was busy)");
  // The machine was busy from the start, so no slot was granted and no folder was weighed.
  EXPECT_FALSE(record(root).found) << "no progress write happened before the suspension";
}

TEST_F(SpaceMapPacerTest, StoppingTheServicesEndsTheWaitAsASuspension) {
  dir("a");
  busy = true;
  // The stop is set during the first sleep. A single sleep in all shows that the walk looks at it
  // after waking and does not sit out the two minutes.
  onSleep = [] { pm::browser::services().stopping = true; };
  sm::walk(root, true, false);
  EXPECT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(linesStartingWith("indexed "), 1);
  EXPECT_NE(spacemapLines()[0].find("(suspended: the machine was busy)"), std::string::npos);
}

TEST_F(SpaceMapPacerTest, ASuspendedWalkLeavesItsLastProgressWriteIncomplete) {
  for (int i = 0; i < 30; ++i) {
    dir("f" + std::to_string(i));
    file("f" + std::to_string(i) + "/x.bin", 10);
  }
  // Every look at the clock takes 0.3 s: progress is written every other step. The machine
  // turns busy once the first slot was granted, so the walk stops when that burst ends.
  sm::IndexerSeams seams;
  seams.index = store.get();
  seams.clock = [this] { return clockNow = clockNow + 0.3; };
  seams.sleep = [this](double seconds) {
    sleeps.push_back(seconds);
    clockNow = clockNow + seconds;
    // The first sleep is the settling one after the grant. Setting busy here lets the burst under
    // way finish and refuses the next slot.
    busy = true;
  };
  sm::setIndexerSeams(std::move(seams));
  int changes = 0;
  sm::setChangeHandler([&] { ++changes; });

  sm::walk(root, true, false);

  const sm::FolderRecord top = record(root);
  ASSERT_TRUE(top.found);
  EXPECT_FALSE(top.complete);
  EXPECT_GT(top.bytes, 0);
  // The whole tree weighs 30 * 10 = 300 bytes, so a smaller total shows that the walk stopped on
  // the way.
  EXPECT_LT(top.bytes, 300);
  int finished = 0, open = 0;
  for (int i = 0; i < 30; ++i) {
    const sm::FolderRecord r = record(root + "/f" + std::to_string(i));
    // Folders the walk never came to have no record at all.
    if (!r.found) continue;
    if (r.complete) {
      ++finished;
      EXPECT_EQ(r.bytes, 10);
    } else {
      ++open; // the folder open when the walk stopped, as its last progress write left it
    }
  }
  // The folders lie side by side and are walked one after the other, so at most one can be half
  // done.
  EXPECT_LE(open, 1);
  EXPECT_GT(finished, 0);
  EXPECT_LT(finished, 30);
  // The root's total may lag behind, since folders finished after its last progress write are not
  // in it.
  EXPECT_LE(top.bytes, 10 * finished) << "the progress write holds what was finished by then";
  EXPECT_GT(changes, 1) << "each progress write tells the handler";
  ASSERT_EQ(spacemapLines().size(), 1u);
  // The log counts finished folders only, so it agrees with the complete records and leaves out
  // the root and an open folder.
  EXPECT_EQ(spacemapLines()[0].rfind("indexed " + pm::path::lastComponent(root) + " - " +
                                         std::to_string(finished) + " folders in ",
                                     0),
            0u)
      << spacemapLines()[0];
  EXPECT_NE(spacemapLines()[0].find("(suspended: the machine was busy)"), std::string::npos);
}

TEST_F(SpaceMapPacerTest, ForegroundWalksNeverWait) {
  dir("a");
  busy = true;
  // The second argument is what makes a walk wait for the governor. With false it runs through on
  // a busy machine without one sleep.
  sm::walk(root, false, false);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_TRUE(record(root).complete);
}

} // namespace
} // namespace pm::test::spacemap
