// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's entries and status line, and the Space Map tab over a fake space-map service
// and cache on a real folder model: the scan root, reloads and dropped stale listings, the tree's
// generation, stop, the pending selection, the log line of a file not in the grid, the menus,
// change 18, the pictures, rescans, and the switches stored in the settings file.
#include "browser/inspector/space_map_model.h"
#include "browser/inspector/space_map_tab.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "model/folder_manager.h"
#include "nui/pmg_runtime.h"
#include "tests/browser/inspector/status_fakes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;
using Node = spacemap::Listing::Node;
using Lines = std::vector<std::string>;

// Checks the space map in three layers: plain functions that turn hand-made listings into entries,
// a status line and a scan root; the tab over fake sources; and its switches over the real
// settings file. In the tab tests a start, an event or the service's handler asks for a listing on
// a worker, and the answer is taken in when settle has run the UI queue. What is checked before
// settle is therefore the loading state. The fake service records its calls as texts, and
// takeCalls hands them over and empties the record.
Node file(const std::string& path, int64_t bytes, int32_t kind = spacemap::jpegPngHeif) {
  return Node{path, pm::path::lastComponent(path), bytes, kind, false, false, false, {}};
}
// A folder counts as expanded exactly when children are given, so one without children stands for
// a folder that was not loaded.
Node folderNode(const std::string& path, int64_t bytes, bool stale = false, std::vector<Node> children = {}) {
  const bool expanded = !children.empty();
  return Node{path,     pm::path::lastComponent(path),
              bytes,    spacemap::other,
              true,     stale,
              expanded, std::move(children)};
}
// The total is the sum of the top nodes only, as a folder's bytes stand for its contents. The
// file, folder and stale counts are taken as given and not checked against the nodes, which lets
// the status line tests pair the same nodes with different counts.
spacemap::Listing listing(const std::string& root, std::vector<Node> nodes, int32_t files, int32_t folders,
                          int32_t stale = 0) {
  spacemap::Listing l;
  l.path = root;
  // The sum must be taken before the nodes are moved into the listing, which leaves the parameter
  // without them.
  for (const Node& n : nodes) l.totalBytes += n.bytes;
  l.nodes = std::move(nodes);
  l.files = files, l.folders = folders, l.stale = stale;
  return l;
}

TEST(SpaceMapModel, NodesBecomeEntries) {
  // A node that is not marked as a folder but is expanded and has a child, as a package loaded
  // like a folder would be.
  Node odd = file("/r/pkg", 10, spacemap::other);
  odd.expanded = true;
  odd.children = {file("/r/pkg/a.mov", 10, spacemap::video)};
  const std::vector<pm::SMEntry> e = spaceMapEntries(
      {file("/r/neg.jpg", -5), odd, file("/r/clip.mov", 7, spacemap::video), folderNode("/r/sub", 3, true)});
  ASSERT_EQ(e.size(), 4u);
  // A negative size becomes zero; cast straight to an unsigned number, -5 would turn into a huge
  // one.
  EXPECT_EQ(e[0].bytes, 0u);
  EXPECT_EQ(e[0].sizeText, "Zero KB");
  EXPECT_EQ(e[0].kind, spacemap::jpegPngHeif);
  EXPECT_TRUE(e[1].isFolder) << "a loaded entry is a folder";
  EXPECT_EQ(e[1].kind, kSpaceMapFolderKind);
  ASSERT_EQ(e[1].children.size(), 1u);
  EXPECT_EQ(e[1].children[0].kind, spacemap::video);
  // This pins the number behind spacemap::video, which the check above compares by name only.
  EXPECT_EQ(e[2].kind, 3);
  EXPECT_EQ(e[3].kind, kSpaceMapFolderKind);
  EXPECT_TRUE(e[3].children.empty());
  EXPECT_TRUE(e[3].incomplete);
  EXPECT_EQ(e[3].sizeText, "3 bytes");
}

TEST(SpaceMapModel, TheStatusLineNamesTheRootAndItsTotals) {
  // 1,500,000 and 2,000,000 bytes give the 3.5 MB below: sizes are counted in powers of ten.
  const spacemap::Listing photos =
      listing("/d/Photos", {file("/d/Photos/a.jpg", 1500000), folderNode("/d/Photos/x", 2000000)}, 1, 2);
  // The open folder's name is added only in overview and only when it lies below the root. The
  // ellipsis for loading shows only while the listing has no entries; otherwise the old totals
  // stay. A listing without a path gives the dash, and "/" stands for itself because it has no
  // last component.
  const struct {
    spacemap::Listing listing;
    bool loading, overview;
    std::optional<std::string> open;
    std::string line;
  } cases[] = {
      {photos, false, false, "/d/Photos", "Photos \xC2\xB7 3.5 MB \xC2\xB7 1 file \xC2\xB7 2 folders"},
      {listing("/d/Photos", photos.nodes, 1, 2, 4), false, false, "/d/Photos",
       "Photos \xC2\xB7 3.5 MB \xC2\xB7 1 file \xC2\xB7 2 folders \xC2\xB7 scanning 4 folders\xE2\x80\xA6"},
      {listing("/d/Photos", photos.nodes, 2, 1, 1), false, false, "/d/Photos",
       "Photos \xC2\xB7 3.5 MB \xC2\xB7 2 files \xC2\xB7 1 folder \xC2\xB7 scanning 1 folder\xE2\x80\xA6"},
      {photos, false, true, "/d/Photos/Trip",
       "Photos \xC2\xB7 3.5 MB \xC2\xB7 1 file \xC2\xB7 2 folders \xE2\x80\xBA Trip"},
      {photos, false, true, "/d/Photos", "Photos \xC2\xB7 3.5 MB \xC2\xB7 1 file \xC2\xB7 2 folders"},
      {photos, false, false, "/d/Photos/Trip", "Photos \xC2\xB7 3.5 MB \xC2\xB7 1 file \xC2\xB7 2 folders"},
      {listing("/d/Photos", {}, 0, 0), true, false, "/d/Photos", "Photos \xC2\xB7 \xE2\x80\xA6"},
      {photos, true, false, "/d/Photos", "Photos \xC2\xB7 3.5 MB \xC2\xB7 1 file \xC2\xB7 2 folders"},
      {spacemap::Listing{}, true, false, std::nullopt, "\xE2\x80\x94"},
      {listing("/", {}, 0, 0), false, false, "/", "/ \xC2\xB7 Zero KB \xC2\xB7 0 files \xC2\xB7 0 folders"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spaceMapStatusLine(c.listing, c.loading, c.overview, c.open), c.line) << c.line;
}

TEST(SpaceMapRoot, TheLongestFavouriteHoldingTheOpenFolder) {
  const std::string d = makeTempDir("fav");
  for (const char* sub : {"/A/B/C", "/X"}) std::filesystem::create_directories(d + sub);
  ASSERT_TRUE(writeFile(d + "/A/B/file", "x"));
  // "/A" stands before the longer "/A/B", so taking the first match would give the wrong root for
  // "/A/B/C". The third entry from the left of the paths, "/A/B/file", is a plain file and not a
  // folder.
  const std::vector<pm::model::FavoriteFolder> favourites = {
      pm::model::FavoriteFolder(d + "/A"), pm::model::FavoriteFolder(d + "/A/B/file"),
      pm::model::FavoriteFolder(d + "/A/B"), pm::model::FavoriteFolder(d + "/X")};
  // Out of overview the root is the open folder itself. In overview it is the longest favourite
  // that holds it, a favourite holds itself, and a folder such as "/Y" outside them all is its own
  // root.
  const struct {
    std::optional<std::string> open;
    bool overview;
    std::optional<std::string> root;
  } cases[] = {
      {d + "/A/B/C", true, d + "/A/B"},    {d + "/A/B", true, d + "/A/B"}, {d + "/A", true, d + "/A"},
      {d + "/A/B/C", false, d + "/A/B/C"}, {d + "/Y", true, d + "/Y"},     {std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spaceMapRoot(c.open, c.overview, favourites), c.root) << c.open.value_or("-");
}

class SpaceMapTabTest : public InspectorTabFixture {
protected:
  // Declared before the tab and so destroyed after it, since members go in reverse order.
  FakeSources sources;
  SpaceMapTab tab;
  std::string open;
  // The picture keys the tab reported as changed, and the texts it sent to the clipboard hook.
  std::vector<std::string> forgotten, copied;

  void SetUp() override {
    InspectorTabFixture::SetUp();
    open = dir + "/Trip";
    std::filesystem::create_directories(open + "/sub");
    tab.pictureChanged = [this](const std::string& key) { forgotten.push_back(key); };
    pmg::hooks().copyText = [this](const std::string& text) { copied.push_back(text); };
    // Both switches count as on while nothing is stored, so the tests store them as off to begin
    // with the plain listing of the open folder.
    services.bools[SpaceMapTab::kOverviewKey] = false;
    services.bools[SpaceMapTab::kPhotosOnlyKey] = false;
  }
  void TearDown() override {
    // The tab stops first, then the thumbnail worker finishes what it was given, while the fakes
    // it reads still exist.
    tab.stop();
    drainWorker(postThumbnailWork);
    // The hook holds a pointer to this fixture and would dangle if it stayed installed after the
    // test.
    pmg::hooks().copyText = nullptr;
    InspectorTabFixture::TearDown();
  }
  void openFolder(const std::string& path) {
    folder.model->openFolder(path, std::nullopt, true);
    services.queue.run();
  }
  // Builds a new document on each call, so a map fetched earlier keeps its old state and can be
  // compared with a later one.
  std::shared_ptr<const PMNanoSpaceMap> map() { return built(tab).spaceMap; }
  // The action is looked up in a freshly built document. The assertion leaves only this helper
  // when the action is missing, before at() would throw.
  void press(const std::string& action) {
    NanoInspectorDoc doc = built(tab);
    ASSERT_TRUE(doc.actions.count(action)) << action;
    doc.actions.at(action)();
  }
  // With the default size the total is 3000 + 1000 bytes, shown as 4 KB. Another size gives a
  // listing that differs in its bytes alone.
  spacemap::Listing tripListing(int64_t big = 3000) {
    return listing(open, {file(open + "/a.jpg", big), folderNode(open + "/sub", 1000)}, 1, 1);
  }
};

TEST_F(SpaceMapTabTest, AListingBecomesTheMapOnceItArrives) {
  sources.spaceMap.setListing(open, tripListing());
  openFolder(open);
  tab.start(counter());
  EXPECT_EQ(map()->headerText, "\xE2\x80\x94") << "loading, nothing listed yet";
  EXPECT_EQ(map()->generation, 0);
  settle();
  const auto m = map();
  EXPECT_EQ(m->headerText, "Trip \xC2\xB7 4 KB \xC2\xB7 1 file \xC2\xB7 1 folder");
  ASSERT_EQ(m->topLevel().size(), 2u);
  EXPECT_EQ(m->topLevel()[0].name, "a.jpg");
  EXPECT_EQ(m->generation, 1);
  EXPECT_EQ(m->rootPath, open);
  EXPECT_EQ(m->locationPath, open);
  EXPECT_TRUE(m->canRescan);
  EXPECT_FALSE(m->overview);
  EXPECT_EQ(m->layoutKey, 0);
  EXPECT_EQ(m->statusPlaceholder, "\xE2\x80\x94");
  EXPECT_EQ(m->emptyText, "No files here");
  // With both switches off the service gets a single "build" for the open folder; the overview
  // test below gets "map" and "photos" instead.
  EXPECT_EQ(sources.spaceMap.takeCalls(), (Lines{"build " + open}));
}

TEST_F(SpaceMapTabTest, OverviewAndPhotosOnlyAskForTheFavouritesMap) {
  // The open folder lies inside this favourite, so in overview the favourite becomes the root and
  // the open folder goes along as the second path.
  folder.model->setFavoritePaths({dir});
  sources.spaceMap.setListing(dir, listing(dir, {folderNode(open, 10)}, 0, 1));
  services.bools[SpaceMapTab::kOverviewKey] = true;
  services.bools[SpaceMapTab::kPhotosOnlyKey] = true;
  openFolder(open);
  tab.start(counter());
  settle();
  EXPECT_EQ(sources.spaceMap.takeCalls(), (Lines{"map " + dir + " " + open, "photos " + dir}));
  EXPECT_EQ(map()->layoutKey, 1);
  EXPECT_TRUE(map()->photosOnly);
  // The rescan names the favourite as the root; out of overview it names none.
  press("sm.rescan");
  // No event follows this change, so the second press shows that rescan reads the switch when it
  // is pressed. The "-" in the record means no root.
  services.bools[SpaceMapTab::kOverviewKey] = false;
  press("sm.rescan");
  EXPECT_EQ(sources.spaceMap.takeCalls(), (Lines{"rescan " + open + " " + dir, "rescan " + open + " -"}));
}

TEST_F(SpaceMapTabTest, AListingForAnotherFolderOrSwitchIsDropped) {
  sources.spaceMap.setListing(open, tripListing());
  openFolder(open);
  tab.start(counter());
  // The listing was asked for with the switch off; when it arrives the switch no longer matches,
  // and the tab drops it.
  services.bools[SpaceMapTab::kPhotosOnlyKey] = true; // changed while the listing is made
  settle();
  EXPECT_TRUE(map()->topLevel().empty()) << "still loading";
  EXPECT_EQ(map()->rootPath, "");
  // The newer reload delivers.
  tab.event(4, {});
  settle();
  EXPECT_EQ(map()->topLevel().size(), 2u);
  // While a reload runs over a listing without entries the line says so.
  sources.spaceMap.setListing(open, listing(open, {}, 0, 0));
  tab.event(4, {});
  settle();
  // This second reload is not settled, so the tab is loading while it still holds the empty
  // listing of the first.
  tab.event(4, {});
  EXPECT_EQ(map()->headerText, "Trip \xC2\xB7 \xE2\x80\xA6");
  settle();
  sources.spaceMap.setListing(open, tripListing());
  tab.event(4, {});
  settle();
  // A listing of a folder left meanwhile is dropped too.
  tab.event(4, {});
  openFolder(open + "/sub");
  settle();
  EXPECT_EQ(map()->rootPath, open);
}

TEST_F(SpaceMapTabTest, TheTreeIsRebuiltOnlyWhenTheSignatureChanges) {
  sources.spaceMap.setListing(open, tripListing());
  openFolder(open);
  tab.start(counter());
  settle();
  EXPECT_EQ(map()->generation, 1);
  // The handler only posts to the UI queue. The queue has to run before the tab asks for a new
  // listing, and settle then brings that listing in.
  sources.spaceMap.handler(); // the service measured something: same listing
  services.queue.run();
  settle();
  EXPECT_EQ(map()->generation, 1);
  // Only the size of a.jpg changes, from 3000 to 5000 bytes, and that is enough to make a new
  // tree.
  sources.spaceMap.setListing(open, tripListing(5000));
  tab.event(4, {});
  settle();
  EXPECT_EQ(map()->generation, 2);
  EXPECT_EQ(map()->topLevel()[0].bytes, 5000u);
  // Stop forgets everything: the same listing after the next start builds the tree again.
  tab.stop();
  const auto stopped = map();
  // Emptying the map is a new tree as well, so stop raises the generation from 2 to 3.
  EXPECT_EQ(stopped->generation, 3);
  EXPECT_TRUE(stopped->topLevel().empty());
  EXPECT_EQ(stopped->headerText, "\xE2\x80\x94");
  EXPECT_FALSE(sources.spaceMap.handler);
  tab.start(counter());
  settle();
  // The listing is the one generation 2 was built from, but stop cleared what it would be compared
  // with, so it is built again.
  EXPECT_EQ(map()->generation, 4);
}

TEST_F(SpaceMapTabTest, NoOpenFolderShowsTheDash) {
  tab.start(counter());
  settle();
  const auto m = map();
  EXPECT_EQ(m->headerText, "\xE2\x80\x94");
  EXPECT_FALSE(m->canRescan);
  // Without an open folder there is no root, and the service is not asked at all.
  EXPECT_TRUE(sources.spaceMap.takeCalls().empty());
}

TEST_F(SpaceMapTabTest, APhotoInASubfolderSelectsTheSubfolderAndStaysPending) {
  sources.spaceMap.setListing(open, tripListing());
  openFolder(open);
  folder.show(fakeItems({"sub"}, {"a.jpg"}, open));
  tab.start(counter());
  settle();
  // The photo lies two levels down and the grid shows only "sub", so the tab can select no more
  // than the subfolder that holds it.
  const std::string inside = open + "/sub/deep/IMG_3.jpg";
  tab.select(inside);
  EXPECT_EQ(folder.model->selection().selectedFolder(), open + "/sub");
  // This event comes from the tab's own choice of the subfolder. It must not end the pending
  // selection, and it does not because the photo lies inside the selected folder.
  tab.event(kCurrentItemChanged, {});
  EXPECT_EQ(map()->currentPath, inside) << "inside the selected subfolder";
  EXPECT_EQ(map()->statusName, "IMG_3.jpg");
  EXPECT_EQ(map()->statusPath, "\xC2\xB7 " + inside);
  EXPECT_EQ(map()->statusDetail, "") << "no size listed for it";
  // A photo picked in the grid ends the pending selection.
  folder.model->selection().selectImage(open + "/a.jpg");
  tab.event(kCurrentItemChanged, {});
  EXPECT_EQ(map()->currentPath, open + "/a.jpg");
  EXPECT_EQ(map()->statusDetail, "\xC2\xB7 3 KB");
}

TEST_F(SpaceMapTabTest, AFileNotInTheGridIsLoggedAndLeavesTheSelection) {
  openFolder(open);
  folder.show(fakeItems({}, {"a.jpg"}, open));
  folder.model->selection().selectImage(open + "/a.jpg");
  tab.start(counter());
  // The log may already hold lines from before, so its length is noted here and only the text
  // added after it is searched.
  const std::string before = readFile(pm::log::filePath());
  tab.select("/elsewhere/IMG_7.jpg");
  const std::string logged = readFile(pm::log::filePath()).substr(before.size());
  EXPECT_NE(logged.find("[spacemap] IMG_7.jpg non e' nella griglia \xE2\x80\x94 selezione invariata"),
            std::string::npos)
      << logged;
  EXPECT_EQ(folder.model->selection().selectedImage(), open + "/a.jpg");
  // The map still marks the file that was picked, although the grid's selection stays on a.jpg.
  EXPECT_EQ(map()->currentPath, "/elsewhere/IMG_7.jpg");
}

TEST_F(SpaceMapTabTest, MenusOfAFolderAndOfAFile) {
  openFolder(open);
  folder.show(fakeItems({}, {"a.jpg"}, open));
  tab.start(counter());
  // Gives the ids in order and adds the reason to a disabled item, so one comparison covers order,
  // state and text.
  const auto ids = [](const NanoInspectorDoc::Menu& m) {
    Lines out;
    for (const PMMenuItem& i : m.items) out.push_back(i.id + (i.enabled ? "" : " (off: " + i.text + ")"));
    return out;
  };
  EXPECT_EQ(ids(tab.menu(open + "/sub", true)), (Lines{"show", "copy"}));
  EXPECT_EQ(ids(tab.menu(open + "/a.jpg", false)), (Lines{"show", "select", "copy"}));
  const NanoInspectorDoc::Menu away = tab.menu("/x/b.jpg", false);
  // A file outside the grid keeps its "select" item, disabled and with a reason, while a folder
  // has no such item.
  EXPECT_EQ(ids(away), (Lines{"show", "select (off: This file is not in the grid.)", "copy"}));
  EXPECT_EQ(away.items[0].title, "Show in File Manager");
  away.choose("show");
  away.choose("copy");
  // An id the menu does not know does nothing: the lists below hold one entry each, from "show"
  // and "copy".
  away.choose("other");
  EXPECT_EQ(neighbours.revealed, (Lines{"/x/b.jpg"}));
  EXPECT_EQ(copied, (Lines{"/x/b.jpg"}));
  tab.menu(open + "/a.jpg", false).choose("select");
  EXPECT_EQ(folder.model->selection().selectedImage(), open + "/a.jpg");
  EXPECT_EQ(map()->currentPath, open + "/a.jpg");
}

TEST_F(SpaceMapTabTest, ChangesOfTheFavouritesTheFolderAndAPicture) {
  openFolder(open);
  tab.start(counter());
  settle();
  // Throws away the calls made by the start, so that the checks below see only what the events
  // cause.
  sources.spaceMap.takeCalls();
  tab.event(0, {}); // the same favourites
  settle();
  EXPECT_TRUE(sources.spaceMap.takeCalls().empty());
  folder.model->setFavoritePaths({dir});
  tab.event(0, {});
  settle();
  // The favourites now differ from those the tab knew, which causes one new listing even though
  // overview is off.
  EXPECT_EQ(sources.spaceMap.takeCalls().size(), 1u);
  tab.event(18, open + "/a.jpg");
  EXPECT_TRUE(forgotten.empty()) << "told on the UI thread";
  services.queue.run();
  // The key is the path with "sm|" in front, and it arrives only after the UI queue has run.
  EXPECT_EQ(forgotten, (Lines{"sm|" + open + "/a.jpg"}));
  tab.open(open + "/sub");
  EXPECT_EQ(folder.model->currentFolder(), open + "/sub");
}

TEST_F(SpaceMapTabTest, PicturesComeFromTheSmallestCachedLevelOrAreMade) {
  // A plain image with tightly packed rows of w * 4 bytes; the values do not matter, as only sizes
  // are compared.
  auto image = [](int w, int h) {
    auto img = std::make_shared<vxlib::imageio::Image>();
    img->width = w, img->height = h, img->format = vxlib::imageio::PixelFormat::rgba8;
    img->rowBytes = uint64_t(w) * 4;
    img->pixels.assign(size_t(w) * size_t(h) * 4, 200);
    return pm::cache::ImagePtr(img);
  };
  // Both levels are cached and the smaller one is used: 512 by 384 is reduced to 256 by 192, which
  // is 196608 bytes at four per pixel.
  sources.cache.images[{"/p/a.jpg", 512}] = image(512, 384);
  sources.cache.images[{"/p/a.jpg", 1024}] = image(1024, 768);
  std::vector<std::string> got;
  auto done = [&](std::vector<unsigned char> px, int w, int h) {
    got.push_back(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(px.size()));
  };
  tab.thumbnail("/p/a.jpg", done);
  tab.thumbnail("/p/a.xmp", done);   // not a file the grid lists
  tab.thumbnail("/p/new.jpg", done); // nothing cached: made
  drainWorker(postThumbnailWork);
  services.queue.run();
  EXPECT_EQ(got, (Lines{"256x192 196608"}));
  // One generation for three requests: a.jpg came from the cache, and a.xmp was neither answered
  // nor made.
  ASSERT_EQ(sources.cache.generations.size(), 1u);
  EXPECT_EQ(sources.cache.generations[0].first, "/p/new.jpg");
  // Nothing written: never answered; written: the new 256 level.
  sources.cache.generations[0].second({});
  // The level has to be in the fake cache before the callback reports it as written, because the
  // tab then loads it. At 300 by 300 it is also larger than a picture may be, so it is reduced to
  // 256 by 256.
  sources.cache.images[{"/p/new.jpg", 256}] = image(300, 300);
  sources.cache.generations[0].second({{pm::cache::Resolution::r256, "256.jxl"}});
  services.queue.run();
  EXPECT_EQ(got, (Lines{"256x192 196608", "256x256 262144"}));
  // Without a cache no request is answered.
  sources.haveCache = false;
  tab.thumbnail("/p/a.jpg", done);
  drainWorker(postThumbnailWork);
  services.queue.run();
  EXPECT_EQ(got.size(), 2u);
}

// The switches over the real settings file, as another program reads it: the panels' preference
// writer stores a switch as the number 1 or 0.
class SpaceMapSwitchesTest : public ::testing::Test {
protected:
  FakePanelServices services{false};
  FakeCoordinatorServices neighbours;
  // Built from services, which must therefore stand above it: members are made in the order of
  // their declaration.
  ObservedFolderModel folder{services};
  FakeSources sources;
  SpaceMapTab tab;

  // The key goes into jq's filter as it is, so it must be a plain identifier. jq ends its output
  // with a newline, which is cut off so that the result can be compared with "0" or "1".
  static std::string stored(const char* key) {
    std::string out;
    run({"jq", "-r", std::string(".") + key, pm::SettingsFile::path()}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

TEST_F(SpaceMapSwitchesTest, EachPressStoresTheOtherValueAndLists) {
  if (!haveProgram("jq")) GTEST_SKIP() << "jq is missing";
  const std::string open = makeTempDir("open");
  folder.model->openFolder(open, std::nullopt, true);
  services.queue.run();
  tab.start([] {});
  drainWorker(postLoadWork);
  services.queue.run();
  // Drops the calls of the first listing, so that only the reloads caused by the presses are
  // counted.
  sources.spaceMap.takeCalls();
  // The first press stores 0, which shows that the switch counts as on before anything is stored.
  for (const char* expected : {"0", "1"}) {
    NanoInspectorDoc doc;
    tab.build(doc);
    doc.actions.at("sm.photosOnly")();
    EXPECT_EQ(stored(SpaceMapTab::kPhotosOnlyKey), expected);
  }
  drainWorker(postLoadWork);
  services.queue.run();
  const Lines calls = sources.spaceMap.takeCalls();
  // Only the "map " calls are counted, because a listing with photos only also records a "photos"
  // call.
  EXPECT_EQ(
      std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("map ", 0) == 0; }),
      2)
      << "two reloads in overview (the default)";
  NanoInspectorDoc doc;
  tab.build(doc);
  doc.actions.at("sm.overview")();
  EXPECT_EQ(stored(SpaceMapTab::kOverviewKey), "0");
  // This fixture has no TearDown, so the test itself stops the tab and lets the reload from the
  // last press finish before the fakes are destroyed.
  tab.stop();
  drainWorker(postLoadWork);
}

} // namespace
} // namespace pm::test
