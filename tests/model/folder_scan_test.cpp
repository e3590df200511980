// SPDX-License-Identifier: GPL-3.0-or-later
// Folder scans over generated folders: items, counts, sidecars, links, failures and
// cancellation; the publishing helpers and the sidecar orientation.
#include "model/folder_scan.h"
#include "model/sidecar_facts_cache.h"

#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

using pm::model::BrowserItem;
using pm::model::FolderScan;
using pm::model::FolderScanContext;
using pm::model::ScanSidecars;
using pm::model::ScanTally;

// Builds small folders on disk, scans them as a folder or as a tree, and checks the items, tallies
// and sidecar facts that come back. Fixture lays out the common folder, packet() gives the text of
// its sidecars, and context() supplies the lister, manager and reader a scan works with. Listing
// failures come from a fault hook that reads failingFolder; a test sets both and takes the hook
// out again, since the hook outlives the test. The facts cache and the item count memo are shared
// between scans too. The last test reads orientations straight from sidecars, without a scan.
std::string packet(const std::string& attributes) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" " +
         attributes + "/></rdf:RDF></x:xmpmeta>";
}

// A fatal assertion returns from this helper only: a failed write is reported with its path, and
// the calling test goes on.
void touch(const std::string& path, const std::string& bytes = "x") {
  ASSERT_TRUE(pm::test::writeFile(path, bytes)) << path;
}

// root/ a.JPG b.jpg b.xmp b.mask.png c.cr2 c.XMP notes.txt .hidden.jpg linked.jpg -> b.jpg
//       broken.jpg -> nowhere, sub/ (d.png, deep/e.jpg), view.photoslibrary/ (f.jpg), link-to-sub -> sub
struct Fixture {
  std::string root;
  Fixture() {
    root = pm::test::makeTempDir("scan");
    touch(root + "/a.JPG");
    touch(root + "/b.jpg");
    touch(root + "/b.xmp", packet("xmp:Rating=\"4\" xmp:Label=\"Red\""));
    touch(root + "/b.mask.png");
    touch(root + "/c.cr2");
    // The upper-case extension checks that c.cr2 still finds its sidecar.
    touch(root + "/c.XMP", packet("xmp:Rating=\"2\""));
    touch(root + "/notes.txt");
    touch(root + "/.hidden.jpg");
    std::filesystem::create_symlink(root + "/b.jpg", root + "/linked.jpg");
    // The target is never created, so the link has a photo's name but leads to no file.
    std::filesystem::create_symlink(root + "/nowhere.jpg", root + "/broken.jpg");
    std::filesystem::create_directories(root + "/sub/deep");
    touch(root + "/sub/d.png");
    touch(root + "/sub/deep/e.jpg");
    std::filesystem::create_directories(root + "/view.photoslibrary");
    touch(root + "/view.photoslibrary/f.jpg");
    // Leads back into the same root: a walk that followed it would meet d.png and e.jpg twice.
    std::filesystem::create_directory_symlink(root + "/sub", root + "/link-to-sub");
  }
};

// The manager is borrowed and has to outlive the scan; tests that do not look at ratings pass
// null. The lister is what a scan cannot do without: an empty context gives no items and reports
// the folder as not listed.
FolderScanContext context(pm::xmp::XMPSidecarManager* manager) {
  FolderScanContext c;
  c.listDirectory = pm::platform::makeDirectoryLister();
  c.sidecarManager = manager;
  c.readSidecarBasic = FolderScan::makeSidecarBasicReader();
  return c;
}

// Picks one kind, folders or photos, and sorts it, because the order of a directory listing is up
// to the file system and would make a direct comparison unstable.
std::vector<std::string> sortedPaths(const std::vector<BrowserItem>& items, bool folders) {
  std::vector<std::string> out;
  for (const BrowserItem& item : items)
    if (item.isFolder() == folders) out.push_back(item.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The result points into the caller's vector, so it is valid only while that vector lives
// unchanged. Null means the path was not listed, which some tests check for.
const BrowserItem* find(const std::vector<BrowserItem>& items, const std::string& path) {
  for (const BrowserItem& item : items)
    if (item.path() == path) return &item;
  return nullptr;
}

// A scan takes away the sidecar temporaries killed writers left, in a folder and in a tree.
TEST(FolderScan, ScansSweepTheTemporariesOfKilledWriters) {
  // Each round gets its own Fixture, because the scan of the first round deletes files the second
  // one needs.
  for (const bool tree : {false, true}) {
    Fixture f;
    // The names follow one pattern: a dot, the sidecar's name, eight hex digits and .tmp. One file
    // lies in sub to tell a folder scan from a tree scan.
    const std::string stale = f.root + "/.b.xmp.0C0C0C0C.tmp", deep = f.root + "/sub/.d.xmp.0D0D0D0D.tmp";
    const std::string young = f.root + "/.c.XMP.0E0E0E0E.tmp";
    for (const std::string& path : {stale, deep, young}) touch(path, "partial");
    // Access and modification time both go back 11 minutes (660 seconds), which is old enough to
    // be swept; the young file keeps the time of its creation.
    const struct timespec old[2] = {{time(nullptr) - 11 * 60, 0}, {time(nullptr) - 11 * 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, deep.c_str(), old, 0), 0);
    pm::xmp::XMPSidecarManager manager;
    ScanTally tally;
    ScanSidecars sidecars;
    if (tree)
      FolderScan::scanTree(f.root, context(&manager), tally, sidecars, nullptr);
    else
      FolderScan::scanFolder(f.root, context(&manager), tally, sidecars, nullptr);
    EXPECT_FALSE(std::filesystem::exists(stale)) << tree;
    // In the folder round, tree is false and the file in sub must still exist; in the tree round
    // it must be gone.
    EXPECT_EQ(std::filesystem::exists(deep), !tree) << "a folder scan keeps to its folder";
    EXPECT_TRUE(std::filesystem::exists(young)) << "it may be a live writer's";
  }
}

TEST(FolderScan, ScanFolderItemsCountsAndSidecars) {
  Fixture f;
  pm::xmp::XMPSidecarManager manager;
  ScanTally tally;
  ScanSidecars sidecars;
  // Starts as false, so the expectation below holds only if the scan sets it.
  bool listed = false;
  const auto items = FolderScan::scanFolder(f.root, context(&manager), tally, sidecars, &listed);
  EXPECT_TRUE(listed);
  // Folder items come first, then images.
  size_t firstImage = 0;
  while (firstImage < items.size() && items[firstImage].isFolder()) ++firstImage;
  // After the leading run of folders each remaining item has to be a photo; a folder further down
  // would fail here.
  for (size_t i = firstImage; i < items.size(); ++i) EXPECT_TRUE(items[i].isImage()) << items[i].path();
  // A link to a folder is shown as a folder, while the package is left out.
  EXPECT_EQ(sortedPaths(items, true), (std::vector<std::string>{f.root + "/link-to-sub", f.root + "/sub"}));
  EXPECT_EQ(sortedPaths(items, false), (std::vector<std::string>{f.root + "/a.JPG", f.root + "/b.jpg",
                                                                 f.root + "/c.cr2", f.root + "/linked.jpg"}));
  // The photos are a.JPG, b.jpg, c.cr2 and linked.jpg, the folders sub and link-to-sub, the
  // sidecars b.xmp and c.XMP, the other files b.mask.png and notes.txt. The hidden photo, the
  // broken link and the package are in none of the counts.
  EXPECT_EQ(tally.summary(), "4 immagini, 2 cartelle, 2 sidecar, 2 altri file");
  EXPECT_EQ(tally.otherExtensions, (std::set<std::string>{"png", "txt"}));

  const pm::model::ImageFile& b = find(items, f.root + "/b.jpg")->image();
  EXPECT_TRUE(b.hasSidecar);
  EXPECT_TRUE(b.hasMask);
  ASSERT_TRUE(b.sidecarFacts.has_value());
  EXPECT_EQ(b.rating(), 4);
  EXPECT_EQ(b.colorLabel(), "Red");
  const pm::model::ImageFile& c = find(items, f.root + "/c.cr2")->image();
  EXPECT_TRUE(c.hasSidecar) << "the sidecar's extension is matched in any case";
  EXPECT_EQ(c.rating(), 2);
  const pm::model::ImageFile& a = find(items, f.root + "/a.JPG")->image();
  EXPECT_FALSE(a.hasSidecar);
  EXPECT_FALSE(a.hasMask);
  EXPECT_EQ(a.rating(), std::nullopt);
  // One scan gives all its photos the same serial.
  EXPECT_EQ(a.serial, b.serial);
  // The map goes from the key of a sidecar to the path of its photo.
  EXPECT_EQ(sidecars.sidecarOwners.at(pm::path::key(f.root + "/b.xmp")), f.root + "/b.jpg");
  // Both sidecars were read during the scan itself, so nothing is left to read later.
  EXPECT_EQ(sidecars.readCount, 2);
  EXPECT_TRUE(sidecars.deferredReads.empty());
}

TEST(FolderScan, ScanTreeWalksDepthFirstWithoutFollowingLinks) {
  Fixture f;
  pm::xmp::XMPSidecarManager manager;
  ScanTally tally;
  ScanSidecars sidecars;
  bool listed = false;
  const auto items = FolderScan::scanTree(f.root, context(&manager), tally, sidecars, &listed);
  EXPECT_TRUE(listed);
  // A tree scan returns photos only; the folders it meets show up in the tally and not among the
  // items.
  EXPECT_EQ(sortedPaths(items, true), std::vector<std::string>{});
  // Entering the package would add f.jpg, and following link-to-sub would add d.png and e.jpg
  // under a second path.
  EXPECT_EQ(
      sortedPaths(items, false),
      (std::vector<std::string>{f.root + "/a.JPG", f.root + "/b.jpg", f.root + "/c.cr2",
                                f.root + "/linked.jpg", f.root + "/sub/d.png", f.root + "/sub/deep/e.jpg"}));
  // sub, deep, the package and the link are met; only sub and deep are walked.
  EXPECT_EQ(tally.folders, 4);
  EXPECT_EQ(tally.images, 6);
  // The root's photos come before the subfolder's, and the subfolder before its own child.
  auto position = [&](const std::string& p) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].path() == p) return i;
    // A missing path gets the position after the last item, so it can never count as coming before
    // a listed one.
    return items.size();
  };
  EXPECT_LT(position(f.root + "/a.JPG"), position(f.root + "/sub/d.png"));
  EXPECT_LT(position(f.root + "/sub/d.png"), position(f.root + "/sub/deep/e.jpg"));
  // One serial for the whole walk.
  EXPECT_EQ(items.front().image().serial, items.back().image().serial);
}

// Shared between the tests and failListing, which is a plain function and can capture nothing. Set
// it before the scan that should fail.
std::string failingFolder;
// Fails only the opening of the one folder, with an I/O error; 0 lets any other step go on. The
// paths are compared as plain strings, so failingFolder has to be spelled just as the lister gets
// it, without a trailing slash.
int failListing(pm::platform::DirectoryListStep step, const std::string& folder) {
  return (step == pm::platform::DirectoryListStep::Open && folder == failingFolder) ? EIO : 0;
}

// The files of a tree in the order a walk listing one folder at a time gives, depth first in each
// folder's own listing order, not entering links, packages or folders it cannot list.
void walkInOrder(const std::string& folder, std::vector<std::string>& photos) {
  std::vector<pm::model::DirectoryEntryFacts> entries;
  // A folder that cannot be listed adds nothing, and since its children are never learned, the
  // whole branch is missing.
  if (!pm::platform::listDirectoryFacts(folder, entries, nullptr)) return;
  // Subfolders wait here until the folder's own photos are all added, which is what puts a.jpg of
  // a folder before anything in its subfolders.
  std::vector<std::string> children;
  for (const auto& entry : entries) {
    const std::string path = pm::path::join(folder, entry.name);
    if (entry.isDirectory) {
      // A link or package ends here: it is neither walked nor taken for a file.
      if (!entry.isPackage && !entry.isLink) children.push_back(path);
    } else if (entry.isFile) {
      // There is no check of the extension, so this walk matches a scan only in a tree whose files
      // are all photos, as in the test below.
      photos.push_back(path);
    }
  }
  for (const std::string& child : children) walkInOrder(child, photos);
}

// A wide tree's folders are listed together: the photos still come depth first in each folder's
// listing order, a folder that cannot be listed is left out with what is under it, and links and
// packages are not entered.
TEST(FolderScan, AWideTreeGivesItsPhotosInTheOrderOfAWalk) {
  const std::string root = pm::test::makeTempDir("scan-wide");
  // Each of the nine folders gets seven photos: one of its own, and one in each of three
  // subfolders plus one in the h below it.
  for (int i = 0; i < 9; ++i) {
    const std::string folder = root + "/f" + std::to_string(i);
    for (int j = 0; j < 3; ++j) {
      std::filesystem::create_directories(folder + "/g" + std::to_string(j) + "/h");
      touch(folder + "/g" + std::to_string(j) + "/p" + std::to_string(j) + ".jpg");
      touch(folder + "/g" + std::to_string(j) + "/h/q.png");
    }
    touch(folder + "/a" + std::to_string(i) + ".jpg");
  }
  touch(root + "/top.jpg");
  std::filesystem::create_directories(root + "/view.photoslibrary");
  touch(root + "/view.photoslibrary/inside.jpg");
  std::filesystem::create_directory_symlink(root + "/f1", root + "/link-to-f1");
  // Takes out p1.jpg and h/q.png of this one branch, although h itself could be listed.
  failingFolder = root + "/f4/g1";
  // Installed before the expected order is worked out, so that walkInOrder and the scan run into
  // the same failure.
  pm::platform::setDirectoryListFaultHook(failListing);
  std::vector<std::string> expected;
  walkInOrder(root, expected);
  ScanTally tally;
  ScanSidecars sidecars;
  bool listed = false;
  const auto items = FolderScan::scanTree(root, context(nullptr), tally, sidecars, &listed);
  // Removed ahead of the ASSERT, which may leave the test early and would otherwise keep the hook
  // in place for later tests.
  pm::platform::setDirectoryListFaultHook(nullptr);
  ASSERT_TRUE(listed);
  std::vector<std::string> got;
  for (const BrowserItem& item : items) got.push_back(item.path());
  // 9 folders × (a photo of its own + 3 × 2) + the top photo, less the unlistable folder's two.
  EXPECT_EQ(expected.size(), 9u * 7u + 1u - 2u);
  // Compared unsorted, as the order itself is under test: listing folders together must not let a
  // quicker one move ahead.
  EXPECT_EQ(got, expected);
  EXPECT_EQ(find(items, root + "/f4/g1/h/q.png"), nullptr);
  EXPECT_EQ(tally.images, int(expected.size()));
}

TEST(FolderScan, ListerFailures) {
  Fixture f;
  ScanTally tally;
  ScanSidecars sidecars;
  // Starts as true, and is set to true again before the next failing scans, so each of them has to
  // write the false itself.
  bool listed = true;

  // A context with no lister fails like a folder that cannot be opened: no items, and listed is
  // false.
  FolderScanContext none;
  EXPECT_TRUE(FolderScan::scanFolder(f.root, none, tally, sidecars, &listed).empty());
  EXPECT_FALSE(listed);

  failingFolder = f.root;
  pm::platform::setDirectoryListFaultHook(failListing);
  listed = true;
  EXPECT_TRUE(FolderScan::scanFolder(f.root, context(nullptr), tally, sidecars, &listed).empty());
  EXPECT_FALSE(listed);
  listed = true;
  EXPECT_TRUE(FolderScan::scanTree(f.root, context(nullptr), tally, sidecars, &listed).empty());
  EXPECT_FALSE(listed);

  // A subfolder that cannot be listed is skipped; the rest of the tree is still there.
  failingFolder = f.root + "/sub";
  ScanTally treeTally;
  const auto items = FolderScan::scanTree(f.root, context(nullptr), treeTally, sidecars, &listed);
  pm::platform::setDirectoryListFaultHook(nullptr);
  // The flag was false after the scans above. It speaks of the root alone, so a failing subfolder
  // does not clear it.
  EXPECT_TRUE(listed);
  // The four photos of the root remain: a.JPG, b.jpg, c.cr2 and linked.jpg.
  EXPECT_EQ(items.size(), 4u);
  EXPECT_EQ(find(items, f.root + "/sub/deep/e.jpg"), nullptr);
}

TEST(FolderScan, CancelledTreeGivesNothing) {
  Fixture f;
  FolderScanContext c = context(nullptr);
  // Cancelled from the first time it is asked, so not even the root's own photos may come back.
  c.isCancelled = [] { return true; };
  ScanTally tally;
  ScanSidecars sidecars;
  bool listed = false;
  EXPECT_TRUE(FolderScan::scanTree(f.root, c, tally, sidecars, &listed).empty());
}

TEST(FolderScan, OnlyASidecarGivesNoItems) {
  const std::string root = pm::test::makeTempDir("lonely");
  touch(root + "/x.xmp", packet("xmp:Rating=\"1\""));
  ScanTally tally;
  ScanSidecars sidecars;
  bool listed = false;
  EXPECT_TRUE(FolderScan::scanFolder(root, context(nullptr), tally, sidecars, &listed).empty());
  EXPECT_TRUE(listed);
  // The sidecar is counted although no photo belongs to it.
  EXPECT_EQ(tally.summary(), "0 immagini, 0 cartelle, 1 sidecar, 0 altri file");
  // The scan itself left this entry in the shared memo; a count of 0 is recorded like any other,
  // so an empty folder differs from an unknown one.
  const auto memo = pm::model::FolderItemCountMemo::shared().lookup(root);
  ASSERT_TRUE(memo.has_value());
  EXPECT_EQ(memo->count, 0);
  EXPECT_TRUE(pm::model::FolderItemCountMemo::isCurrent(*memo, root));
}

TEST(FolderScan, MaskImagesCountAsOtherFiles) {
  const std::string root = pm::test::makeTempDir("masks");
  touch(root + "/x.mask.png");
  touch(root + "/x.jpg");
  ScanTally tally;
  ScanSidecars sidecars;
  const auto items = FolderScan::scanFolder(root, context(nullptr), tally, sidecars, nullptr);
  // A plain png is a photo, as sub/d.png shows in the tree test; the .mask part of the name is
  // what keeps this one out.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(tally.summary(), "1 immagini, 0 cartelle, 0 sidecar, 1 altri file");
  EXPECT_EQ(tally.otherExtensions, std::set<std::string>{"png"});
}

// A second scan takes the facts from the cache; a rewritten sidecar is read again and a
// vanished one clears hasSidecar.
TEST(FolderScan, SidecarFactsComeFromTheCache) {
  // The cache is shared by the whole process, so it is emptied first to make the read and cached
  // counts below start from nothing.
  pm::model::SidecarFactsCache::shared().clear();
  const std::string root = pm::test::makeTempDir("cached");
  touch(root + "/a.jpg");
  touch(root + "/a.xmp", packet("xmp:Rating=\"2\""));
  touch(root + "/b.jpg");
  touch(root + "/b.xmp", packet("xmp:Rating=\"3\""));
  pm::xmp::XMPSidecarManager manager;
  // Each call builds a new context and tally, so facts found again by a later scan must come from
  // the shared cache. The caller passes its own ScanSidecars to see the counts of that one scan.
  auto scan = [&](ScanSidecars& sidecars) {
    ScanTally tally;
    return FolderScan::scanFolder(root, context(&manager), tally, sidecars, nullptr);
  };
  ScanSidecars first;
  scan(first);
  EXPECT_EQ(first.readCount, 2);
  EXPECT_EQ(first.cachedCount, 0);

  ScanSidecars second;
  auto items = scan(second);
  EXPECT_EQ(second.readCount, 0);
  EXPECT_EQ(second.cachedCount, 2);
  EXPECT_EQ(find(items, root + "/b.jpg")->image().rating(), 3);

  // The new text is longer, so the file differs in size even if both writes fall within one tick
  // of the file clock.
  touch(root + "/b.xmp", packet("xmp:Rating=\"5\" xmp:Label=\"Green\""));
  ScanSidecars third;
  items = scan(third);
  // Only b.xmp is read again; the facts for the untouched a.xmp still come from the cache.
  EXPECT_EQ(third.readCount, 1);
  EXPECT_EQ(third.cachedCount, 1);
  EXPECT_EQ(find(items, root + "/b.jpg")->image().rating(), 5);
  EXPECT_EQ(find(items, root + "/b.jpg")->image().colorLabel(), "Green");
}

TEST(FolderScan, ItemCountMemo) {
  Fixture f;
  using Memo = pm::model::FolderItemCountMemo;
  // Folders (not packages) and supported files, reachable links included.
  EXPECT_EQ(Memo::countShownEntries(f.root, pm::platform::makeDirectoryLister()), 6);
  // A folder that does not exist and a missing lister both count as 0 and are no error.
  EXPECT_EQ(Memo::countShownEntries(f.root + "/nowhere", pm::platform::makeDirectoryLister()), 0);
  EXPECT_EQ(Memo::countShownEntries(f.root, nullptr), 0);
  ScanTally tally;
  ScanSidecars sidecars;
  const auto items = FolderScan::scanFolder(f.root, context(nullptr), tally, sidecars, nullptr);
  // The lookup has a trailing slash the scan did not use, and must still find the same entry.
  const auto entry = Memo::shared().lookup(f.root + "/");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->count, static_cast<int>(items.size()));
  // Two folders, sub and link-to-sub, and four photos; the memo agrees with what the scan shows
  // and with countShownEntries above.
  EXPECT_EQ(entry->count, 6);
  EXPECT_TRUE(Memo::isCurrent(*entry, f.root));
  // A change of the folder makes the entry stale; an entry without a time never is current.
  ASSERT_EQ(pm::test::run({"touch", "-d", "2001-01-01", f.root}), 0);
  EXPECT_FALSE(Memo::isCurrent(*entry, f.root));
  Memo::shared().record(f.root, 3, std::nullopt);
  EXPECT_FALSE(Memo::isCurrent(*Memo::shared().lookup(f.root), f.root));
  // Recording again replaced the 6, and the count can still be looked up although the entry is not
  // current.
  EXPECT_EQ(Memo::shared().lookup(f.root)->count, 3);
}

// Outside folders with sidecar files, a photo is looked up only when the sidecar location
// provider knows a sidecar for it.
TEST(FolderScan, ProvidedSidecarLocations) {
  const std::string root = pm::test::makeTempDir("provided");
  const std::string elsewhere = pm::test::makeTempDir("elsewhere");
  touch(root + "/a.jpg");
  touch(root + "/b.jpg");
  touch(elsewhere + "/a.xmp", packet("xmp:Rating=\"4\""));
  // The override captures a local by reference and stays in force for later scans, so it is
  // removed right after this one. The folder has no .xmp of its own, so whatever sidecar is found
  // comes from here.
  pm::xmp::setSidecarLocationOverride([&](const std::string& photo) -> std::optional<std::string> {
    if (pm::path::lastComponent(photo) == "a.jpg") return elsewhere + "/a.xmp";
    return std::nullopt;
  });
  pm::xmp::XMPSidecarManager manager;
  ScanTally tally;
  ScanSidecars sidecars;
  const auto items = FolderScan::scanFolder(root, context(&manager), tally, sidecars, nullptr);
  pm::xmp::setSidecarLocationOverride(nullptr);
  EXPECT_TRUE(find(items, root + "/a.jpg")->image().hasSidecar);
  EXPECT_EQ(find(items, root + "/a.jpg")->image().rating(), 4);
  EXPECT_FALSE(find(items, root + "/b.jpg")->image().hasSidecar);
}

TEST(FolderScan, MoreThanAThousandMissingSidecarsAreDeferred) {
  // Both sides of the limit: 1000 missing sidecars are read during the scan, and with 1001 all of
  // them are put off, not just the one too many.
  for (const int count : {1000, 1001}) {
    const std::string root = pm::test::makeTempDir("many");
    for (int i = 0; i < count; ++i) {
      const std::string stem = root + "/p" + std::to_string(i);
      touch(stem + ".jpg");
      touch(stem + ".xmp", packet("xmp:Rating=\"3\""));
    }
    pm::xmp::XMPSidecarManager manager;
    FolderScanContext c = context(&manager);
    // Atomic, so the count is right even if the reader is called from several threads.
    std::atomic<int> reads{0};
    // Stands in for the real reader: it counts the call and answers rating 3 without opening the
    // file.
    c.readSidecarBasic = [&reads](const std::string&) {
      reads++;
      return pm::model::SidecarBasic{true, 3, std::nullopt};
    };
    ScanTally tally;
    ScanSidecars sidecars;
    const auto items = FolderScan::scanFolder(root, c, tally, sidecars, nullptr);
    ASSERT_EQ(items.size(), static_cast<size_t>(count));
    // Whether a photo has a sidecar is known from the listing, so it is set even when the reading
    // is put off.
    for (const BrowserItem& item : items) EXPECT_TRUE(item.image().hasSidecar);
    if (count == 1000) {
      EXPECT_EQ(reads.load(), 1000);
      EXPECT_EQ(sidecars.readCount, 1000);
      EXPECT_TRUE(sidecars.deferredReads.empty());
      EXPECT_EQ(items.front().image().rating(), 3);
    } else {
      EXPECT_EQ(reads.load(), 0);
      EXPECT_EQ(sidecars.deferredReads.size(), 1001u);
      // Here the key is the photo's and the value the sidecar's path, the other way round from
      // sidecarOwners.
      EXPECT_EQ(sidecars.deferredReads.at(pm::path::key(root + "/p7.jpg")), root + "/p7.xmp");
      EXPECT_FALSE(items.front().image().sidecarFacts.has_value());
    }
  }
}

TEST(FolderScan, PublishableItemsAndImageFiles) {
  std::vector<BrowserItem> items;
  // An item made from a bare path is a folder; one made from an ImageFile is a photo.
  items.emplace_back(std::string_view("/f/sub"));
  pm::model::ImageFile shown("/f/a.jpg", 1, 0, std::nullopt, false, nullptr, std::nullopt);
  pm::model::ImageFile hidden("/f/b.jpg", 1, 0, std::nullopt, false, nullptr, std::nullopt);
  hidden.hidden = true;
  items.emplace_back(shown);
  items.emplace_back(hidden);
  const auto publishable = FolderScan::publishableItems(items);
  // The hidden photo is dropped, while the folder stays in first place.
  ASSERT_EQ(publishable.size(), 2u);
  EXPECT_EQ(publishable[1].path(), "/f/a.jpg");
  const auto images = FolderScan::imageFilesOf(items);
  // The reverse choice: the folder is dropped and the hidden photo is kept.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].path, "/f/a.jpg");
  EXPECT_EQ(images[1].path, "/f/b.jpg");
}

TEST(SidecarOrientation, ReadFromTheSidecar) {
  const std::string root = pm::test::makeTempDir("orient");
  struct Case {
    const char* attribute;
    std::optional<pm::model::SidecarOrientation> expected;
  };
  // The number is the quarter turns, the flag the mirroring: 8 gives three turns, and 5 three
  // turns with mirroring. The last sidecar has a rating but no orientation, which gives no value
  // rather than an upright one.
  const Case cases[] = {
      {"tiff:Orientation=\"1\"", pm::model::SidecarOrientation{0, false}},
      {"tiff:Orientation=\"6\"", pm::model::SidecarOrientation{1, false}},
      {"tiff:Orientation=\"8\"", pm::model::SidecarOrientation{3, false}},
      {"tiff:Orientation=\"5\"", pm::model::SidecarOrientation{3, true}},
      {"xmp:Rating=\"2\"", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a photo and sidecar of its own, so no answer can come from an earlier case.
    const std::string photo = root + "/p" + std::to_string(n++) + ".jpg";
    touch(photo);
    touch(pm::path::parent(photo) + "/" + pm::path::stem(photo) + ".xmp", packet(c.attribute));
    EXPECT_EQ(pm::model::sidecarOrientation(photo), c.expected) << c.attribute;
  }
  touch(root + "/alone.jpg");
  EXPECT_EQ(pm::model::sidecarOrientation(root + "/alone.jpg"), std::nullopt);
  // Takes all eight EXIF values there and back: 6 becomes one quarter turn without mirroring, and
  // exifOrientationOf has to make 6 of it again. Two values that were mixed up would show here.
  for (int exif = 1; exif <= 8; ++exif) {
    const std::string photo = root + "/e" + std::to_string(exif) + ".jpg";
    touch(photo);
    touch(root + "/e" + std::to_string(exif) + ".xmp",
          packet("tiff:Orientation=\"" + std::to_string(exif) + "\""));
    const auto o = pm::model::sidecarOrientation(photo);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(pm::model::exifOrientationOf(*o), exif);
  }
}

} // namespace
