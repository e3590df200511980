// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog in the folder model: walks and the load at start over a generated tree, relists
// and renames, the types and the hand-off to the grid.
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "model/catalog_store.h"
#include "platform/volume.h"
#include "platform/volume_source.h"
#include "tests/model/folder_manager_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>

namespace pm::model {
namespace {

using testing::ModelFixture;

// A volume class chosen by the test.
struct ChosenTimeTrust : FolderTimeTrust {
  std::atomic<int> cls{0};
  int volumeClass(const std::string&) override { return cls.load(); }
};

// A governor that always grants its slot and counts the holds.
struct CountingGovernor : Governor {
  std::atomic<int> begun{0}, ended{0};
  std::optional<double> backgroundPause() override { return std::nullopt; }
  bool tryBeginBackgroundTask(const std::string&) override {
    ++begun;
    return true;
  }
  void endBackgroundTask() override { ++ended; }
};

struct RecordingSearchHooks : FolderManagerSearchHooks {
  std::mutex mutex;
  size_t discovered = 0;
  size_t reconciled = 0;
  void setLibraryRoots(const std::vector<std::string>&, bool) override {}
  void discover(const std::vector<SearchFileStub>& files, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex);
    discovered += files.size();
  }
  void reconcile(const std::vector<SearchFileStub>& files, const std::vector<std::string>&) override {
    std::lock_guard<std::mutex> lock(mutex);
    reconciled = files.size();
  }
};

void sh(const std::string& script) {
  std::string out;
  ASSERT_EQ(pm::test::run({"sh", "-c", script}, &out), 0) << script << "\n" << out;
}

// root/{a.jpg, b.png, c.tif, notes.txt, sub/{d.jpg, deep/e.JPG}, .hidden/h.jpg,
// Lib.photoslibrary/p.jpg, linked -> sub}, every folder's time an hour back.
std::string makeTree(const std::string& name) {
  const std::string root = pm::path::normalized(pm::test::makeTempDir(name));
  sh("cd '" + root +
     "' && mkdir -p sub/deep .hidden Lib.photoslibrary && convert -size 4x4 xc:red a.jpg && " +
     "convert -size 4x4 xc:red b.png && convert -size 4x4 xc:red c.tif && echo x > notes.txt && " +
     "cp a.jpg sub/d.jpg && cp a.jpg sub/deep/e.JPG && cp a.jpg .hidden/h.jpg && cp a.jpg "
     "Lib.photoslibrary/p.jpg && " +
     "ln -s sub linked && find . -type d -exec touch -d '1 hour ago' {} +");
  return root;
}

void ageFolders(const std::string& root) {
  sh("find '" + root + "' -type d -exec touch -d '1 hour ago' {} +");
}

std::vector<std::string> findSupported(const std::string& root) {
  std::string out;
  EXPECT_EQ(pm::test::run({"find", root, "-path", "*/.*", "-prune", "-o", "-name", "*.photoslibrary",
                           "-prune", "-o", "-type", "f", "-print"},
                          &out),
            0);
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    if (pm::filetypes::isSupportedFile(line)) paths.push_back(line);
    start = end == std::string::npos ? out.size() : end + 1;
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class CatalogFixture : public ModelFixture {
protected:
  void SetUp() override {
    dbPath = pm::test::makeTempDir("catalog-db") + "/catalog.sqlite";
    store = std::make_unique<CatalogStore>(dbPath);
    ModelFixture::SetUp();
  }
  void TearDown() override {
    releaseLive();
    ModelFixture::TearDown();
    store.reset();
  }
  void configure(FolderManager::Dependencies& deps) override {
    deps.catalogStore = withStore ? store.get() : nullptr;
    deps.governor = &governor;
    deps.folderTimeTrust = &trust;
    deps.searchHooks = &search;
    deps.favorites = favorites;
    deps.catalogListKeptDuringWalk = keepListDuringWalk;
  }
  void remake(std::vector<std::string> roots) {
    model.reset();
    main.discard();
    favorites = std::move(roots);
    makeModel();
  }
  void walk(bool force = true) {
    model->rebuildCatalog(force);
    drainAll();
  }
  std::vector<std::string> catalogPaths() const {
    std::vector<std::string> paths;
    for (const ImageFile& f : *model->catalogSnapshot()) paths.push_back(f.path);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  std::string walkLine(size_t index = 0) const {
    std::vector<std::string> found;
    for (const std::string& l : logTail.lines())
      if (l.find(" cartelle guardate, ") != std::string::npos) found.push_back(l);
    return index < found.size() ? found[index] : std::string();
  }
  size_t walks() const { return logTail.count(" cartelle guardate, "); }
  int32_t countOf(const std::string& bucket) const {
    for (const CatalogType& t : model->catalogTypes())
      if (t.bucket == bucket) return t.count;
    return -1;
  }
  // Holds the live catalog queue until releaseLive().
  void holdLive() {
    liveHeld = true;
    auto gate = liveGate;
    FolderManagerTestAccess::postToLiveQueue(*model, [gate] {
      std::unique_lock<std::mutex> lock(gate->mutex);
      gate->cv.wait(lock, [&] { return gate->open; });
    });
  }
  void releaseLive() {
    if (!liveHeld) return;
    {
      std::lock_guard<std::mutex> lock(liveGate->mutex);
      liveGate->open = true;
    }
    liveGate->cv.notify_all();
    liveHeld = false;
  }

  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };
  std::shared_ptr<Gate> liveGate = std::make_shared<Gate>();
  bool liveHeld = false;
  std::string dbPath;
  std::unique_ptr<CatalogStore> store;
  bool withStore = true;
  bool keepListDuringWalk = true;
  std::vector<std::string> favorites;
  ChosenTimeTrust trust;
  CountingGovernor governor;
  RecordingSearchHooks search;
};

TEST_F(CatalogFixture, AFirstIndexHoldsTheSupportedFilesFindLists) {
  const std::string root = makeTree("walk");
  remake({root});
  walk();
  EXPECT_EQ(catalogPaths(), findSupported(root));
  EXPECT_EQ(catalogPaths().size(), 5u);
  EXPECT_EQ(walkLine(), "Catalog: 5 file - 3 cartelle guardate, 3 rielencate in 0 s (primo indice)");
  EXPECT_EQ(countOf("JPEG image"), 3);
  EXPECT_EQ(countOf("PNG image"), 1);
  EXPECT_EQ(countOf("TIFF image"), 1);
  EXPECT_EQ(search.discovered, 5u);
  EXPECT_EQ(search.reconciled, 5u);
  EXPECT_EQ(store->rootsKey(), FolderManager::rootsKey({root}));

  // Times trusted: nothing is relisted; a touched folder is.
  walk();
  EXPECT_EQ(walkLine(1), "Catalog: 5 file - 3 cartelle guardate, 0 rielencate in 0 s (governato)");
  EXPECT_EQ(catalogPaths(), findSupported(root));
  sh("touch '" + root + "/sub'");
  walk();
  EXPECT_EQ(walkLine(2), "Catalog: 5 file - 3 cartelle guardate, 1 rielencate in 0 s (governato)");
  EXPECT_GT(governor.begun.load(), 0);
  EXPECT_EQ(governor.begun.load(), governor.ended.load());
}

TEST_F(CatalogFixture, FoldersWhoseTimesAreNotTrustedAreRelistedByEveryWalk) {
  trust.cls = 2;
  const std::string root = makeTree("untrusted");
  remake({root});
  walk();
  walk();
  EXPECT_EQ(walkLine(1), "Catalog: 5 file - 3 cartelle guardate, 3 rielencate in 0 s (governato)");
  EXPECT_EQ(store->loadSubtree(root).folder(root)->modificationTime, -1);
}

TEST_F(CatalogFixture, NestedFavouritesAFileRootAndNoFavourites) {
  const std::string root = makeTree("nested");
  remake({root, root + "/sub", root + "/a.jpg", root + "/notes.txt"});
  walk();
  EXPECT_EQ(catalogPaths(), findSupported(root));
  // The second root's folders are seen again but trusted from what the first root wrote.
  EXPECT_EQ(walkLine(), "Catalog: 5 file - 5 cartelle guardate, 3 rielencate in 0 s (primo indice)");

  remake({root + "/b.png"});
  walk();
  EXPECT_EQ(catalogPaths(), (std::vector<std::string>{root + "/b.png"}));
  ASSERT_EQ(model->catalogTypes().size(), 1u);
  EXPECT_EQ(model->catalogTypes()[0].bucket, "PNG image");

  remake({});
  walk();
  EXPECT_TRUE(catalogPaths().empty());
  EXPECT_EQ(walkLine(2), "Catalog: 0 file - 0 cartelle guardate, 0 rielencate in 0 s (primo indice)");
  EXPECT_EQ(store->rootsKey(), std::optional<std::string>("[]"));
}

TEST_F(CatalogFixture, ARootOnAnUnpluggedVolumeKeepsItsRows) {
  const std::string root = makeTree("card");
  const std::string rootLine = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  const std::string cardLine = "30 20 8:17 / " + root + " rw - vfat /dev/sdb1 rw\n";
  pm::platform::FixtureVolumeSource::Options options;
  options.mountinfo = rootLine + cardLine;
  options.devices["/dev/sdb1"] = pm::platform::FixtureDevice{true, true, true, "1234-ABCD", "CARD", "vfat"};
  options.home = "/nonexistent-home";
  auto source = std::make_shared<pm::platform::FixtureVolumeSource>(options);
  pm::platform::setVolumeSource(source);
  remake({root});
  walk();
  ASSERT_EQ(catalogPaths().size(), 5u);
  {
    const auto f = pm::platform::volumeInfo(root);
    ASSERT_EQ(f.root, root);
    ASSERT_FALSE(f.isSystemVolume);
  }
  // The card stops answering (a mount point that still holds files is never taken as vacant,
  // so a real folder cannot stand for an unplugged card).
  options.devices["/dev/sdb1"].answers = false;
  source->setDevices(options.devices);
  ASSERT_TRUE(pm::platform::isSecondaryVolumeUnavailable(root));
  walk();
  const int before = listed();
  model->catalogDirectoryMayHaveChanged(root + "/sub", "scansione");
  drainAll();
  EXPECT_EQ(listed(), before); // nothing on an unavailable volume is relisted
  pm::platform::setVolumeSource(nullptr);
  EXPECT_EQ(catalogPaths(), findSupported(root));
  EXPECT_EQ(walkLine(1), "Catalog: 5 file - 0 cartelle guardate, 0 rielencate in 0 s (governato)");
  EXPECT_EQ(store->loadAll().size(), 5u);
}

TEST_F(CatalogFixture, ASupersededWalkPublishesNothing) {
  const std::string root = makeTree("superseded");
  remake({root});
  // The first walk is superseded before it runs: it stops at its first check.
  model->rebuildCatalog(true);
  model->rebuildCatalog(true);
  drainAll();
  EXPECT_EQ(walks(), 1u);
  EXPECT_EQ(catalogPaths(), findSupported(root));
  EXPECT_EQ(masks.end() - std::remove(masks.begin(), masks.end(), kChangeCatalogTypes), 1);
}

// A window shows the restored list until the walk's result replaces it; a caller that reads only
// the result (the command line) has the walk let go of it as it starts, so that the two lists are
// never held together, and gets the same result.
TEST_F(CatalogFixture, AnUnwatchedWalkLetsTheRestoredListGoAsItStarts) {
  const std::string root = makeTree("unwatched");
  remake({root});
  walk();
  const std::vector<std::string> found = catalogPaths();
  ASSERT_EQ(found.size(), 5u);
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "let go");
    keepListDuringWalk = kept;
    remake({root});
    drainAll(); // the load at start
    ASSERT_EQ(catalogPaths(), found);
    std::shared_ptr<const std::vector<ImageFile>> restored = model->catalogSnapshot();
    model->rebuildCatalog(true);
    // The walk's result reaches the list only through the main queue, drained below.
    EXPECT_EQ(model->catalogFileCount(), kept ? 5u : 0u);
    EXPECT_EQ(restored.use_count(), kept ? 2 : 1) << "only this test still holds the restored list";
    restored.reset();
    drainAll();
    EXPECT_EQ(catalogPaths(), found);
    EXPECT_EQ(countOf("JPEG image"), 3);
    EXPECT_NE(walkLine(walks() - 1).find("5 file - 3 cartelle guardate, 0 rielencate"), std::string::npos)
        << walkLine(walks() - 1);
  }
}

TEST_F(CatalogFixture, TheLoadRestoresWhatCoversTheRoots) {
  const std::string a = makeTree("load-a");
  const std::string b = makeTree("load-b|x");
  remake({a, b});
  walk();
  ASSERT_EQ(catalogPaths().size(), 10u);

  remake({a, b});
  drainAll();
  EXPECT_EQ(logTail.count("Catalog ripreso dal disco: 10 file"), 1u);
  EXPECT_EQ(catalogPaths().size(), 10u);
  for (const CatalogType& t : model->catalogTypes()) EXPECT_FALSE(t.ticked);

  // One root removed: only the remaining root's files; a root containing "|" round-trips.
  remake({b});
  drainAll();
  EXPECT_EQ(logTail.count("Catalog ripreso dal disco: 5 file"), 1u);
  EXPECT_EQ(catalogPaths(), findSupported(b));

  // An extra root: the remembered key does not cover it.
  const std::string c = makeTree("load-c");
  remake({a, b, c});
  drainAll();
  EXPECT_EQ(catalogPaths().size(), 0u);
  EXPECT_EQ(logTail.count("Catalog ripreso dal disco"), 2u);

  // A result that arrives after a walk filled the catalog is dropped.
  remake({a});
  model->waitForQueues();
  model->setCatalogFiles({ImageFile(a + "/x.jpg", 1, 0, std::nullopt, false, nullptr, std::nullopt)});
  drainAll();
  EXPECT_EQ(logTail.count("Catalog ripreso dal disco"), 2u);
  EXPECT_EQ(catalogPaths(), (std::vector<std::string>{a + "/x.jpg"}));
}

TEST_F(CatalogFixture, WalkIntervals) {
  const std::string root = makeTree("intervals");
  const std::string empty = pm::path::normalized(pm::test::makeTempDir("intervals-empty"));
  remake({empty});
  model->rebuildCatalog(false);
  drainAll();
  model->rebuildCatalog(false);
  drainAll();
  EXPECT_EQ(walks(), 1u); // empty catalog: 20 s
  clock.advance(19);
  model->rebuildCatalog(false);
  drainAll();
  EXPECT_EQ(walks(), 1u);
  clock.advance(2);
  model->rebuildCatalog(false);
  drainAll();
  EXPECT_EQ(walks(), 2u);

  remake({root});
  model->rebuildCatalog(false);
  drainAll();
  ASSERT_EQ(walks(), 3u);
  clock.advance(899);
  model->rebuildCatalog(false);
  drainAll();
  EXPECT_EQ(walks(), 3u); // 900 s once the catalog has files
  model->rebuildCatalog(false, 60);
  drainAll();
  EXPECT_EQ(walks(), 4u); // 60 s when asked for
  clock.advance(59);
  model->rebuildCatalog(false, 60);
  drainAll();
  EXPECT_EQ(walks(), 4u);
  clock.advance(2);
  model->rebuildCatalog(false);
  drainAll();
  EXPECT_EQ(walks(), 4u);
  clock.advance(900);
  model->rebuildCatalog(false);
  drainAll();
  EXPECT_EQ(walks(), 5u);
}

TEST_F(CatalogFixture, TenNoticesGiveOneRelist) {
  const std::string root = makeTree("notices");
  remake({root});
  walk();
  sh("cp '" + root + "/a.jpg' '" + root + "/sub/new.jpg'");
  const int before = listed();
  holdLive();
  for (int i = 0; i < 10; ++i) model->catalogDirectoryMayHaveChanged(root + "/sub", "scansione");
  releaseLive();
  drainAll();
  EXPECT_EQ(listed() - before, 1);
  EXPECT_EQ(logTail.count("Catalog: \"sub\" rielencata subito - 1 voci tolte, 2 messe [scansione]"), 1u);
  EXPECT_EQ(countOf("JPEG image"), 4);
  EXPECT_EQ(store->loadSubtree(root + "/sub").folder(root + "/sub")->files.size(), 2u);

  // Outside every favourite, or with the same names: nothing is installed.
  model->catalogDirectoryMayHaveChanged("/tmp", "scansione");
  const uint32_t revisionBefore = [&] {
    uint32_t r = 0;
    model->catalogSnapshot(&r);
    return r;
  }();
  testing::LogTail quiet;
  model->catalogDirectoryMayHaveChanged(root, "scansione");
  drainAll();
  uint32_t revisionAfter = 0;
  model->catalogSnapshot(&revisionAfter);
  EXPECT_EQ(revisionAfter, revisionBefore);
  EXPECT_EQ(quiet.count("rielencata"), 0u);
  EXPECT_EQ(quiet.count("riscritte", "catalog"), 0u);
}

// A re-walk keeps one record per file where a second copy could come in: every trusted folder
// listed again for a new type criterion, and a damaged row whose name steps out of its folder.
TEST_F(CatalogFixture, ARewalkAddsEachFileOnce) {
  const std::string root = makeTree("once");
  remake({root});
  walk();
  // A listing revision of another criterion: each folder is trusted and listed again.
  sh("sqlite3 '" + dbPath + "' \"UPDATE meta SET value = '1|0' WHERE key = 'listingRevision'\"");
  walk();
  EXPECT_EQ(walkLine(1), "Catalog: 5 file - 3 cartelle guardate, 3 rielencate in 0 s (governato)");
  EXPECT_EQ(catalogPaths(), findSupported(root));

  // "sub" remembered with a row named "../a.jpg" and its own time, so that it is trusted.
  CatalogFolderListing sub = *store->loadSubtree(root).folder(root + "/sub");
  sub.files.push_back({"../a.jpg", 1, 1, "JPEG image"});
  sub.subfolders = {root + "/sub/deep"};
  ASSERT_TRUE(store->rewrite({sub}, {}));
  walk();
  EXPECT_EQ(walkLine(2), "Catalog: 5 file - 3 cartelle guardate, 0 rielencate in 0 s (governato)");
  EXPECT_EQ(catalogPaths(), findSupported(root));
}

TEST_F(CatalogFixture, ADeletedFolderTakesItsSubtreeAndATickedTypeStays) {
  const std::string root = makeTree("deleted");
  remake({root});
  walk();
  model->setCatalogTypeTicked("TIFF image", true);
  settle();
  sh("rm -r '" + root + "/sub' '" + root + "/c.tif'");
  model->pathsChanged({root + "/sub/d.jpg"}, "trash");
  model->pathsChanged({root + "/c.tif"}, "trash");
  drainAll();
  EXPECT_EQ(catalogPaths(), findSupported(root));
  EXPECT_EQ(countOf("JPEG image"), 1);
  EXPECT_EQ(countOf("TIFF image"), 0);
  EXPECT_TRUE(model->catalogTypes().back().ticked);
  EXPECT_EQ(logTail.count("Catalog: \"sub\" rielencata subito - 2 voci tolte, 0 messe [trash]"), 1u);
  EXPECT_TRUE(store->filesUnderFolders({root + "/sub"}).empty());
  EXPECT_EQ(store->loadSubtree(root).folder(root + "/sub"), nullptr);
  EXPECT_NE(std::find(hooks.calls.begin(), hooks.calls.end(), "folderChanged " + root + "/sub -"),
            hooks.calls.end());
}

TEST_F(CatalogFixture, ARenameMovesTheGridItemAtOnce) {
  const std::string root = makeTree("rename");
  remake({root});
  walk();
  model->setCatalogTypeTicked("JPEG image", true);
  settle();
  ASSERT_TRUE(model->catalogGridKey());
  ASSERT_EQ(model->displayedItems().size(), 3u);
  const auto position = [&](const std::string& path) {
    for (size_t i = 0; i < model->displayedItems().size(); ++i)
      if (model->displayedItems()[i].path() == path) return static_cast<int>(i);
    return -1;
  };
  const int at = position(root + "/a.jpg");
  ASSERT_GE(at, 0);
  sh("mv '" + root + "/a.jpg' '" + root + "/z.jpg'");
  model->catalogNoteRename(root + "/a.jpg", root + "/z.jpg");
  EXPECT_EQ(position(root + "/z.jpg"), at);
  EXPECT_EQ(logTail.count("Catalog: a.jpg -> z.jpg (rename, subito)"), 1u);
  settle();
  EXPECT_EQ(catalogPaths(), findSupported(root));
  EXPECT_EQ(logTail.count("rielencata subito"), 0u); // the relist found the catalog right

  // A file the catalog does not hold: no line, but its folder is still relisted.
  sh("cp '" + root + "/z.jpg' '" + root + "/y.jpg'");
  model->catalogNoteRename(root + "/unknown.jpg", root + "/y.jpg");
  drainAll();
  EXPECT_EQ(logTail.count("unknown.jpg"), 0u);
  EXPECT_EQ(logTail.count("rielencata subito - 3 voci tolte, 4 messe [rename]"), 1u);
}

TEST_F(CatalogFixture, RacingRelistsAndReplayAfterAWalk) {
  const std::string root = makeTree("racing");
  remake({root});
  walk();
  sh("cp '" + root + "/a.jpg' '" + root + "/sub/n1.jpg' && cp '" + root + "/a.jpg' '" + root +
     "/sub/deep/n2.jpg'");
  holdLive();
  model->catalogDirectoryMayHaveChanged(root + "/sub", "scansione");
  model->catalogDirectoryMayHaveChanged(root + "/sub/deep", "scansione");
  releaseLive();
  model->waitForQueues();
  drainAll();
  EXPECT_EQ(logTail.count("rielencata subito"), 2u);
  EXPECT_EQ(catalogPaths(), findSupported(root));
  EXPECT_EQ(countOf("JPEG image"), 5);

  // A walk whose result predates a relist: the relist is made again after it.
  const std::shared_ptr<const std::vector<ImageFile>> old = model->catalogSnapshot();
  const double walkStart = pm::time::now() - 1;
  sh("cp '" + root + "/a.jpg' '" + root + "/sub/n3.jpg'");
  model->catalogDirectoryMayHaveChanged(root + "/sub", "scansione");
  drainAll();
  ASSERT_EQ(logTail.count("rielencata subito"), 3u);
  model->setCatalogFiles(*old); // as a walk that started before it would publish
  model->replayRelistsAfterWalk(walkStart);
  drainAll();
  EXPECT_EQ(logTail.count("Catalog: \"sub\" rielencata subito - 2 voci tolte, 3 messe [dopo la camminata]"),
            1u);
  EXPECT_EQ(catalogPaths(), findSupported(root));
  // A walk that started after it forgets it.
  model->replayRelistsAfterWalk(pm::time::now() + 1);
  drainAll();
  EXPECT_EQ(logTail.count("dopo la camminata"), 1u);
}

TEST(CatalogTypes, BuildAndDeltas) {
  const std::vector<CatalogType> built = FolderManager::buildCatalogTypes(
      {{"TIFF image", 1}, {"JPEG image", 3}, {"PNG image", 2}}, {{"PNG image", 9, true, std::nullopt}});
  ASSERT_EQ(built.size(), 3u);
  EXPECT_EQ(built[0], (CatalogType{"JPEG image", 3, false, std::nullopt}));
  EXPECT_EQ(built[1], (CatalogType{"PNG image", 2, true, std::nullopt}));
  EXPECT_EQ(built[2], (CatalogType{"TIFF image", 1, false, std::nullopt}));
}

TEST(CatalogTypes, NameOrderIsBytewiseAndStable) {
  std::vector<ImageFile> list;
  for (const char* p : {"/b/b.jpg", "/a/B.jpg", "/c/a.jpg", "/a/b.jpg", "/z/_x.jpg", "/y/\xc3\xa9.jpg"})
    list.emplace_back(p, 1, 0, std::nullopt, false, nullptr, std::nullopt);
  FolderManager::sortCatalogByName(list);
  std::vector<std::string> paths;
  for (const ImageFile& f : list) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/a/B.jpg", "/z/_x.jpg", "/c/a.jpg", "/b/b.jpg", "/a/b.jpg",
                                             "/y/\xc3\xa9.jpg"}));
  const struct {
    const char* name;
    size_t index;
  } cases[] = {{"A.jpg", 0}, {"B.jpg", 0}, {"C", 1}, {"a.jpg", 2}, {"b.jpg", 3}, {"b.jpgz", 5}, {"\xff", 6}};
  for (const auto& c : cases) EXPECT_EQ(FolderManager::catalogNameIndex(c.name, list), c.index) << c.name;
}

// Names that share their first eight bytes, end inside them or just after, or carry bytes above
// 0x7f there, order as a stable sort of their bytes does (equal names keep their list order).
TEST(CatalogTypes, NameOrderMatchesAStableSortOfTheBytes) {
  const char* names[] = {
      "IMG_0001.JPG", "IMG_0001", "IMG_000",     "IMG_00010.JPG",         "IMG_0001.JPG",
      "IMG_0001.CR2", "abcdefgh", "abcdefg\xff", "abcdefg\x01z",          "abcdefghi",
      "\x80",         "\x7f~",    "a",           "\xc3\xa9t\xc3\xa9.jpg", "\xc3\xa9t\xc3\xa9",
      "IMG_0001.JPG", "Z",        "abcdefgh"};
  std::vector<ImageFile> list;
  for (size_t i = 0; i < std::size(names); ++i)
    list.emplace_back("/f" + std::to_string(std::size(names) - i) + "/" + names[i], 1, 0, std::nullopt, false,
                      nullptr, std::nullopt);
  std::vector<std::string> expected;
  for (const ImageFile& f : list) expected.push_back(f.path);
  std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.rfind('/') + 1) < b.substr(b.rfind('/') + 1);
  });
  FolderManager::sortCatalogByName(list);
  std::vector<std::string> paths;
  for (const ImageFile& f : list) paths.push_back(f.path);
  EXPECT_EQ(paths, expected);
}

class CatalogGridFixture : public CatalogFixture {};

TEST_F(CatalogGridFixture, TicksDeltasAndTheGrid) {
  const std::string root = makeTree("grid");
  remake({root});
  walk();
  std::vector<std::string> order;
  for (const CatalogType& t : model->catalogTypes()) order.push_back(t.bucket);
  EXPECT_EQ(order, (std::vector<std::string>{"JPEG image", "PNG image", "TIFF image"}));

  // Deltas: counts never go below 0; unticked empty rows go, new rows come in byte order.
  model->applyCatalogTypeDeltas({{"PNG image", -5}, {"GIF image", 2}, {"JPEG image", 0}});
  order.clear();
  for (const CatalogType& t : model->catalogTypes())
    order.push_back(t.bucket + ":" + std::to_string(t.count));
  EXPECT_EQ(order, (std::vector<std::string>{"GIF image:2", "JPEG image:3", "TIFF image:1"}));
  masks.clear();
  model->applyCatalogTypeDeltas({{"JPEG image", 0}});
  EXPECT_TRUE(masks.empty());

  // Ticking shows the catalog's files of the type; ticking again notifies nothing.
  model->selection().selectImage(root + "/b.png");
  model->setCatalogTypeTicked("JPEG image", true);
  settle();
  EXPECT_TRUE(model->isCatalogActive());
  EXPECT_EQ(model->displayedItems().size(), 3u);
  EXPECT_EQ(logTail.count("Catalog: spunta -> griglia in"), 1u);
  masks.clear();
  model->setCatalogTypeTicked("JPEG image", true);
  EXPECT_TRUE(masks.empty());

  // An unchanged list is not installed twice.
  masks.clear();
  model->applyFiltersAsync();
  settle();
  EXPECT_EQ(std::count_if(masks.begin(), masks.end(), [](unsigned m) { return m & kChangeDisplayedItems; }),
            0);

  // Unticking the last type gives the open folder's items back with the selection held.
  model->navigateTo(root);
  settle();
  model->setCatalogTypeTicked("JPEG image", true);
  settle();
  model->selection().selectImage(root + "/c.tif");
  masks.clear();
  model->untickAllCatalogTypes();
  EXPECT_FALSE(model->isCatalogActive());
  EXPECT_FALSE(model->catalogGridKey());
  ASSERT_TRUE(model->listHold());
  EXPECT_EQ(model->listHold()->reason, "Catalog spento");
  EXPECT_EQ(model->listHold()->paths.front(), root + "/c.tif");
  EXPECT_NE(std::find(masks.begin(), masks.end(), static_cast<unsigned>(kChangeRefresh)), masks.end());
  settle();
  EXPECT_EQ(model->displayedItems().size(), model->items().size());

  // With search results shown only the grid key is cleared.
  model->setCatalogTypeTicked("JPEG image", true);
  settle();
  ASSERT_TRUE(model->catalogGridKey());
  model->presentSearch(FolderManager::FilterResult{"q", {}, false});
  const std::vector<BrowserItem> shown = model->displayedItems();
  const size_t refreshes = model->refreshCount();
  model->setCatalogTypeTicked("JPEG image", false);
  EXPECT_FALSE(model->catalogGridKey());
  EXPECT_EQ(model->refreshCount(), refreshes);
  EXPECT_EQ(model->displayedItems().size(), shown.size());
}

} // namespace
} // namespace pm::model
