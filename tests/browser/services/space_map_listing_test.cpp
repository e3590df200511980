// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's listings on temp trees: the first two levels, stale subfolders, links, order,
// expansion by size and focus, the photos-only filter, node lookup and the signature.
#include "browser/services/space_map_listing.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "tests/browser/services/space_map_fixture.h"

#include <cerrno>

namespace pm::test::spacemap {
namespace {

// Keeps the order of the nodes, so comparing the result with an expected list checks the sort
// order as well as which names are there. Children are not visited.
std::vector<std::string> namesOf(const std::vector<sm::Listing::Node>& nodes) {
  std::vector<std::string> names;
  for (const sm::Listing::Node& n : nodes) names.push_back(n.name);
  return names;
}

// Returns a pointer into the given vector, valid only while that listing lives and its nodes are
// not moved. Null means no node at this level has the name, so assert before using it.
const sm::Listing::Node* nodeNamed(const std::vector<sm::Listing::Node>& nodes, const std::string& name) {
  for (const sm::Listing::Node& n : nodes)
    if (n.name == name) return &n;
  return nullptr;
}

// Case is ignored, and the sidecar endings win over the image ones: IMG_0001.mask.png is a sidecar
// although it ends in .png. A conflict copy needs its number: .xmp.conflict-2 is a sidecar, a bare
// .xmp.conflict is not.
TEST(SpaceMapClassify, KindsComeFromTheNameOnly) {
  struct Case {
    const char* path;
    sm::FileKind kind;
  } cases[] = {
      {"/p/IMG_0001.xmp.conflict-2", sm::sidecar},
      {"/p/IMG_0001.rrdata", sm::sidecar},
      {"/p/IMG_0001.XMP", sm::sidecar},
      {"/p/IMG_0001.mask.png", sm::sidecar},
      {"/p/IMG.xmp.conflict", sm::other},
      {"/p/clip.MOV", sm::video},
      {"/p/IMG_0001.CR3", sm::raw},
      {"/p/scan.tiff", sm::tiffPsd},
      {"/p/layers.PSB", sm::tiffPsd},
      {"/p/photo.jpe", sm::jpegPngHeif},
      {"/p/photo.HIF", sm::jpegPngHeif},
      {"/p/readme", sm::other},
      {"/p/archive.zip", sm::other},
  };
  for (const Case& c : cases) EXPECT_EQ(sm::classify(c.path), c.kind) << c.path;
}

using SpaceMapListingTest = SpaceMapTest;

TEST_F(SpaceMapListingTest, AFolderThatCannotBeListedGivesItsPathOnly) {
  dir("sub");
  file("a.jpg", 3);
  // The hook below is a lambda without captures, so it can only reach a variable with static
  // storage.
  static std::string failing;
  // Assigned apart from the declaration, because a static initialiser runs once and would keep an
  // old root if the test ran again in the same process.
  failing = root;
  pm::platform::setDirectoryListFaultHook(
      [](pm::platform::DirectoryListStep, const std::string& folder) { return folder == failing ? EIO : 0; });
  const sm::Listing listing = sm::buildListing(root);
  pm::platform::setDirectoryListFaultHook(nullptr);
  // Waits before looking at the records; a walk wrongly queued for sub would otherwise still be
  // under way and the check for its record could pass too early.
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(listing.path, std::optional<std::string>(root));
  EXPECT_TRUE(listing.nodes.empty());
  EXPECT_EQ(listing.totalBytes + listing.files + listing.folders + listing.stale, 0);
  EXPECT_FALSE(record(root).found) << "nothing written";
  EXPECT_FALSE(record(root + "/sub").found) << "nothing scheduled";
  EXPECT_TRUE(spacemapLines().empty());
}

TEST_F(SpaceMapListingTest, AnUnweighedSubfolderIsStaleAndQueuedAndTheFolderIncomplete) {
  file("a.jpg", 30);
  file("b.txt", 5);
  dir("new");
  file("new/p.jpg", 70);
  // The link gets neither a node nor a record, so the 70 bytes behind it count once: the final
  // total is 105, not 175.
  link(root + "/new", "alias");

  const sm::Listing listing = sm::buildListing(root);
  ASSERT_EQ(namesOf(listing.nodes), (std::vector<std::string>{"a.jpg", "b.txt", "new"}));
  const sm::Listing::Node& folder = listing.nodes[2];
  // An unweighed folder counts as 0 bytes, which puts it behind the files of 30 and 5 bytes.
  EXPECT_EQ(folder.bytes, 0);
  EXPECT_TRUE(folder.stale);
  EXPECT_TRUE(folder.isDir);
  // Expanded does not promise children: here the flag is set while the list is still empty.
  EXPECT_TRUE(folder.expanded);
  EXPECT_TRUE(folder.children.empty());
  EXPECT_EQ(listing.stale, 1);
  EXPECT_EQ(listing.folders, 1);
  EXPECT_EQ(listing.files, 2);
  EXPECT_EQ(listing.totalBytes, 35);

  const sm::FolderRecord r = record(root);
  ASSERT_TRUE(r.found);
  EXPECT_FALSE(r.complete);
  // -1 marks the photo count as unknown, which differs from a folder known to hold 0 photos. The
  // byte total is still saved, as the partial sum 30 + 5.
  EXPECT_EQ(r.photos, -1);
  EXPECT_EQ(r.photoBytes, 0);
  EXPECT_EQ(r.bytes, 35);

  // Nothing in this test schedules a walk; the listing above queued it.
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_TRUE(record(root + "/new").complete) << "a foreground walk of the subfolder ran";
  EXPECT_FALSE(record(root + "/alias").found);

  // With new weighed at 70 bytes it moves to the front. The record of root now adds up: 30 + 5 +
  // 70 = 105 bytes in all, and a.jpg with p.jpg make 2 photos of 30 + 70 = 100 bytes.
  const sm::Listing again = sm::buildListing(root);
  ASSERT_EQ(namesOf(again.nodes), (std::vector<std::string>{"new", "a.jpg", "b.txt"}));
  EXPECT_FALSE(again.nodes[0].stale);
  EXPECT_EQ(namesOf(again.nodes[0].children), (std::vector<std::string>{"p.jpg"}));
  EXPECT_EQ(again.files, 3) << "the subfolder's file counts too";
  EXPECT_EQ(again.stale, 0);
  const sm::FolderRecord now = record(root);
  EXPECT_TRUE(now.complete);
  EXPECT_EQ(now.bytes, 105);
  EXPECT_EQ(now.photos, 2);
  EXPECT_EQ(now.photoBytes, 100);
  EXPECT_EQ(now.dirs, 1);
  EXPECT_EQ(now.files, 3);
}

TEST_F(SpaceMapListingTest, EqualSizesKeepFilesInNameOrderAheadOfFolders) {
  file("b", 0);
  file("a", 0);
  file("big", 9);
  // The tree needs a case-sensitive file system, since c and C must be two folders.
  dir("c");
  dir("C");
  dir("Pkg.app");
  const sm::Listing listing = sm::buildListing(root);
  // Size decides first, so big leads with 9 bytes. Among the entries of 0 bytes, files come before
  // folders, and names compare by character code, which puts C and Pkg.app before c. The package
  // sorts with the folders even though it is shown and counted as a file.
  EXPECT_EQ(namesOf(listing.nodes), (std::vector<std::string>{"big", "a", "b", "C", "Pkg.app", "c"}));
  const sm::Listing::Node* pkg = nodeNamed(listing.nodes, "Pkg.app");
  ASSERT_NE(pkg, nullptr);
  EXPECT_FALSE(pkg->isDir) << "a package is shown as a file";
  EXPECT_EQ(listing.folders, 2);
  EXPECT_EQ(listing.files, 4);
}

TEST_F(SpaceMapListingTest, ExpansionFollowsSizeTwoLevelsDeepAndTheFocusFurther) {
  // a/b/c/d/e: a is level 1; b, c get loaded automatically, d only on the focus chain.
  dir("a/b/c/d/e");
  file("a/b/c/d/e/x.jpg", 1000);
  file("a/b/c/d/y.jpg", 10);
  // Weighs the whole tree first, so the listings below work with known sizes.
  sm::walk(root, false, false);
  struct Case {
    const char* name;
    // The focus has to lie under root: the second case ends in the same a/b/c/d/e but starts
    // elsewhere, and expands nothing extra.
    std::optional<std::string> focus;
    bool dExpanded;
    // Only files in loaded folders count. Without a focus d stays closed, so neither y.jpg nor
    // x.jpg is seen and the count is 0; with the focus on e both are loaded.
    int32_t files;
  } cases[] = {
      {"no focus", std::nullopt, false, 0},
      {"focus outside", std::string("/elsewhere/a/b/c/d/e"), false, 0},
      {"focus on e", root + "/a/b/c/d/e", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sm::Listing listing = sm::listingForMap(root, c.focus);
    ASSERT_EQ(listing.nodes.size(), 1u);
    const sm::Listing::Node& a = listing.nodes[0];
    ASSERT_EQ(a.children.size(), 1u);
    const sm::Listing::Node& b = a.children[0];
    ASSERT_TRUE(b.expanded);
    ASSERT_EQ(b.children.size(), 1u);
    const sm::Listing::Node& cNode = b.children[0];
    ASSERT_TRUE(cNode.expanded);
    const sm::Listing::Node& d = cNode.children[0];
    EXPECT_EQ(d.expanded, c.dExpanded);
    // The size comes from the stored totals, 1000 + 10, and is the same whether or not d is
    // expanded.
    EXPECT_EQ(d.bytes, 1010);
    EXPECT_EQ(listing.files, c.files) << "files among the loaded levels";
    EXPECT_EQ(sm::findNodeBytes(listing, root + "/a/b/c/d"), std::optional<int64_t>(1010));
    // Lookup sees loaded nodes only, so an empty result can also mean that the file sits in a
    // folder that was not expanded.
    EXPECT_EQ(sm::findNodeBytes(listing, root + "/a/b/c/d/y.jpg").has_value(), c.dExpanded);
    EXPECT_EQ(sm::findNodeBytes(listing, root + "/nothing"), std::nullopt);
  }
}

TEST_F(SpaceMapListingTest, AFolderOfMoreThan600EntriesIsNotExpandedButListedWhole) {
  dir("g/f");
  // One file on top of the 600 below makes 601 entries, just over the limit. It also makes f
  // heavy, 100600 bytes, so a small size cannot be why it stays closed.
  file("g/f/big.bin", 100000);
  for (int i = 0; i < 600; ++i) file("g/f/" + std::to_string(i), 1);
  sm::walk(root, false, false);

  const sm::Listing mapped = sm::listingForMap(root, root + "/g/f");
  ASSERT_EQ(mapped.nodes.size(), 1u);
  ASSERT_EQ(mapped.nodes[0].children.size(), 1u);
  EXPECT_FALSE(mapped.nodes[0].children[0].expanded) << "601 entries, even on the focus chain";

  // Listed from g, f is on the first level and its entries on the second, where the limit does not
  // apply. Listed from root, they would be a third level and need expansion.
  const sm::Listing direct = sm::buildListing(root + "/g");
  ASSERT_EQ(direct.nodes.size(), 1u);
  EXPECT_EQ(direct.nodes[0].children.size(), 601u);
  EXPECT_EQ(direct.nodes[0].children[0].name, "big.bin") << "largest first";
  EXPECT_EQ(direct.files, 601);
}

TEST_F(SpaceMapListingTest, PhotosOnlyKeepsUnknownFoldersWholeAndDropsPhotoFreeOnes) {
  file("a.jpg", 40);
  file("notes.txt", 500);
  dir("p/q");
  file("p/q/readme.txt", 300);
  dir("p/r");
  file("p/r/x.png", 60);
  file("p/r/y.txt", 6);
  sm::walk(root, false, false);
  store->removeFolder(root + "/p/r"); // its totals are unknown again

  const sm::Listing listing = sm::buildListing(root);
  // The filter returns a new listing and leaves its input usable for the comparisons below.
  const sm::Listing photos = sm::photosOnly(listing);
  // notes.txt goes, and p shrinks from 366 bytes to the 66 of r, which still puts it ahead of
  // a.jpg with 40. q goes because its totals are known and hold no photo.
  ASSERT_EQ(namesOf(photos.nodes), (std::vector<std::string>{"p", "a.jpg"}));
  const sm::Listing::Node& p = photos.nodes[0];
  EXPECT_EQ(namesOf(p.children), (std::vector<std::string>{"r"}));
  EXPECT_EQ(p.children[0].bytes, 66) << "unknown photo totals: kept at full size";
  EXPECT_EQ(p.bytes, 66);
  // Recomputed from what is left: 66 + 40.
  EXPECT_EQ(photos.totalBytes, 106);
  EXPECT_EQ(photos.files, 1);
  // The folder and stale counts are carried over unchanged, so q is still counted although its
  // node is gone.
  EXPECT_EQ(photos.folders, listing.folders);
  EXPECT_EQ(photos.stale, listing.stale);
  // Waits out any walk the listing queued, so none is still running when the test ends.
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
}

// Pins exact results, so a change to the order, width or encoding of the hashed fields fails here
// even if signatures still differ from each other.
TEST(SpaceMapSignature, MatchesHandWorkedValues) {
  sm::Listing one;
  one.path = "/r";
  one.totalBytes = 5;
  one.files = 1;
  sm::Listing::Node a;
  a.path = "/r/a";
  a.name = "a";
  a.bytes = 5;
  one.nodes.push_back(a);
  EXPECT_EQ(sm::signature(one, true), "17370918116781066871");

  EXPECT_EQ(sm::signature(sm::Listing{}, false), "14596562520667340403")
      << "no path hashes as the empty set sign";

  sm::Listing nested;
  nested.path = "/r";
  nested.totalBytes = 7;
  nested.files = 1;
  nested.folders = 1;
  nested.stale = -1; // counts are sign-extended
  sm::Listing::Node d;
  // The name stays unset here because the signature does not depend on it.
  d.path = "/r/d";
  d.bytes = 7;
  d.isDir = true;
  d.stale = true;
  d.expanded = true;
  sm::Listing::Node x;
  x.path = "/r/d/x";
  x.bytes = 7;
  // Vectors store copies, so the child has to be added before d itself is pushed into the listing.
  d.children.push_back(x);
  nested.nodes.push_back(d);
  EXPECT_EQ(sm::signature(nested, false), "18392607229264052293");
}

TEST(SpaceMapSignature, ChangesWithWhatIsDrawnButNotWithNamesOrKinds) {
  sm::Listing base;
  base.path = "/r";
  base.totalBytes = 9;
  base.folders = 1;
  sm::Listing::Node d;
  d.path = "/r/d";
  d.name = "d";
  d.bytes = 9;
  d.isDir = true;
  d.expanded = true;
  sm::Listing::Node f;
  f.path = "/r/d/f.jpg";
  f.name = "f.jpg";
  f.bytes = 9;
  f.kind = sm::jpegPngHeif;
  d.children.push_back(f);
  base.nodes.push_back(d);
  const std::string s = sm::signature(base, false);

  struct Case {
    const char* what;
    // Each change is applied to a fresh copy of base, so the cases do not build on one another.
    // The child count case duplicates f and leaves every total alone, which shows that the nodes
    // themselves are hashed.
    std::function<void(sm::Listing&)> change;
    bool same;
  } cases[] = {
      {"a name", [](sm::Listing& l) { l.nodes[0].children[0].name = "other"; }, true},
      {"a kind", [](sm::Listing& l) { l.nodes[0].children[0].kind = sm::raw; }, true},
      {"a child's size", [](sm::Listing& l) { l.nodes[0].children[0].bytes = 8; }, false},
      {"a stale flag", [](sm::Listing& l) { l.nodes[0].stale = true; }, false},
      {"the child count", [](sm::Listing& l) { l.nodes[0].children.push_back(l.nodes[0].children[0]); },
       false},
      {"the file count", [](sm::Listing& l) { l.files = 1; }, false},
      {"the stale count", [](sm::Listing& l) { l.stale = 1; }, false},
      {"the path", [](sm::Listing& l) { l.path = "/s"; }, false},
  };
  for (const Case& c : cases) {
    sm::Listing changed = base;
    c.change(changed);
    EXPECT_EQ(sm::signature(changed, false) == s, c.same) << c.what;
  }
  // The same listing must give two different signatures depending on the flag.
  EXPECT_NE(sm::signature(base, true), s) << "the overview flag";
}

} // namespace
} // namespace pm::test::spacemap
