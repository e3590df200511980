// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar controller on the headless stage with a real folder model over generated folders,
// a recording environment (UI queue and delayed work on a test clock) and the stage's calls.
#include "browser/controllers/sidebar_controller.h"

#include "foundation/imageio/image.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "nui/window_stage.h"
#include "tests/nui/window_stage_fakes.h"
#include "tests/support/headless_stage.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using pm::browser::NanoSidebarController;
using pm::browser::SidebarCacheWork;
using pm::browser::SidebarEnvironment;
using ImagePtr = std::shared_ptr<const vxlib::imageio::Image>;

// UI work held until the test runs it: posted work on pump(), delayed work as advance() moves
// the clock. Posted work comes from other threads too (the sidebar's picture queue, the folder
// model's walks and scans), so `posted` is touched only under the lock.
struct TestQueue {
  double now = 0;
  std::vector<std::function<void()>> posted;
  std::multimap<double, std::function<void()>> delayed; // the UI thread's only
  std::mutex mutex;

  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(fn));
  }
  // Drops what was not run.
  void clear() {
    std::vector<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex);
      dropped.swap(posted);
    }
    delayed.clear();
  }
  void pump() {
    for (;;) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mutex);
        now.swap(posted);
      }
      if (now.empty()) return;
      for (auto& fn : now) fn();
    }
  }
  void advance(double seconds) {
    const double end = now + seconds;
    while (!delayed.empty() && delayed.begin()->first <= end + 1e-9) {
      now = std::max(now, delayed.begin()->first);
      auto fn = std::move(delayed.begin()->second);
      delayed.erase(delayed.begin());
      fn();
      pump();
    }
    now = end;
  }
};

std::string sidebarLogText() {
  return pm::test::readFile(pm::log::filePath());
}

ImagePtr solidImage(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool alpha) {
  auto image = std::make_shared<vxlib::imageio::Image>();
  image->width = w;
  image->height = h;
  image->rowBytes = uint64_t(w) * 4;
  image->hasAlpha = alpha;
  for (int i = 0; i < w * h; ++i) image->pixels.insert(image->pixels.end(), {r, g, b, a});
  return image;
}

class SidebarTest : public ::testing::Test {
protected:
  pm::test::Log log;
  pm::test::RecordingHost host{log};
  // Before the model and the controller, whose threads post into it: it goes after them.
  TestQueue queue;
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<pm::test::HeadlessStage> driver;
  std::unique_ptr<pm::model::FolderManager> model;
  std::unique_ptr<NanoSidebarController> controller;
  bool running = true;
  double split = 0.6;
  std::vector<double> storedSplits;
  int pickerCalls = 0;
  std::vector<std::function<void(int32_t, const std::string&)>> observers;
  std::vector<std::function<void()>> languageListeners;
  std::optional<SidebarCacheWork> cacheWork;
  std::map<std::string, ImagePtr> thumbnails;
  std::set<std::string> secondary;
  std::string root; // generated folders A, B, C, X, Y, Z and a photo

  void SetUp() override {
    host.logLayout = false;
    stage = std::make_unique<PMNanoWindowStage>(&host, 300, 300);
    driver = std::make_unique<pm::test::HeadlessStage>(1200, 700, 1.0);
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL: " << driver->error();
    stage->setStageView(&driver->view());
    stage->setChrome(nullptr);
    driver->setStage(stage.get());
    root = pm::test::makeTempDir("fav");
    for (const char* name : {"A", "B", "C", "D", "E", "X", "Y", "Z"})
      ASSERT_EQ(pm::test::run({"mkdir", "-p", root + "/" + name}), 0);
    std::string out;
    ASSERT_EQ(pm::test::run({"convert", "-size", "4x3", "xc:#3366cc", root + "/A/IMG_0042.jpg"}, &out), 0)
        << out;
    pm::test::writeFile(root + "/notes.txt", "x");
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = [this](std::function<void()> fn) { queue.post(std::move(fn)); };
    deps.makeLister = [] { return pm::model::FolderManager::Lister(pm::platform::makeDirectoryLister()); };
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
  }
  void TearDown() override {
    // The model's walks and scans may still be posting: stopped (with the controller's picture
    // queue) before the queue is emptied.
    controller.reset();
    model.reset();
    driver.reset();
    stage.reset();
    queue.clear();
  }

  SidebarEnvironment environment() {
    SidebarEnvironment e;
    e.isRunning = [this] { return running; };
    e.folderManager = [this] { return model.get(); };
    e.cacheWork = [this] { return cacheWork; };
    e.favoriteImage = [this](const std::string& path) {
      const auto it = thumbnails.find(path);
      return it == thumbnails.end() ? nullptr : it->second;
    };
    e.addPathObserver = [this](auto fn) { observers.push_back(std::move(fn)); };
    e.onLanguageChanged = [this](auto fn) { languageListeners.push_back(std::move(fn)); };
    e.post = [this](std::function<void()> fn) { queue.post(std::move(fn)); };
    e.postAfter = [this](double s, std::function<void()> fn) {
      queue.delayed.emplace(queue.now + s, std::move(fn));
    };
    e.splitPosition = [this] { return split; };
    e.storeSplitPosition = [this](double v) {
      storedSplits.push_back(v);
      split = v;
    };
    e.addFavoritesFromPicker = [this] { ++pickerCalls; };
    e.isOnSecondaryVolume = [this](const std::string& p) { return secondary.count(p) > 0; };
    return e;
  }
  std::string path(const std::string& name) const { return pm::path::normalized(root + "/" + name); }
  void favorites(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back(path(n));
    model->setFavoritePaths(paths);
  }
  std::vector<std::string> favoriteNames() const {
    std::vector<std::string> out;
    for (const auto& f : model->favoriteFolders()) out.push_back(pm::path::lastComponent(f.path));
    return out;
  }
  void start() {
    controller = std::make_unique<NanoSidebarController>(stage.get(), environment());
    queue.pump();
  }
  const PMNanoSidebar* sidebar() { return stage->context().sidebar.get(); }
  const PMNanoSidebarSection& section() { return sidebar()->sections.at(0); }
};

} // namespace

TEST_F(SidebarTest, BuildsTheFavoritesSnapshot) {
  favorites({"A", "B", "A/IMG_0042.jpg"});
  secondary.insert(path("B"));
  split = 0.42;
  start();
  ASSERT_TRUE(sidebar());
  EXPECT_EQ(stage->context().sidebarHost, controller.get());
  EXPECT_EQ(sidebar()->addTitle, "Add Folder\u2026");
  EXPECT_EQ(sidebar()->favoriteCount, 3);
  EXPECT_DOUBLE_EQ(sidebar()->splitFraction, 0.42);
  EXPECT_DOUBLE_EQ(sidebar()->defaultSplitFraction, 0.6);
  EXPECT_DOUBLE_EQ(sidebar()->minUpperHeight, 140);
  EXPECT_DOUBLE_EQ(sidebar()->minLowerHeight, 96);
  ASSERT_EQ(sidebar()->sections.size(), 1u);
  EXPECT_EQ(section().key, "favorites");
  EXPECT_EQ(section().title, "Favorites");
  EXPECT_EQ(section().symbol, "star");
  EXPECT_EQ(section().countText, "3");
  EXPECT_DOUBLE_EQ(section().extraSpace, 24);
  ASSERT_EQ(section().items.size(), 3u);
  const auto& rows = section().items;
  EXPECT_EQ(rows[0].key, "fav:" + path("A"));
  EXPECT_EQ(rows[0].title, "A");
  EXPECT_EQ(rows[0].symbol, "folder.fill");
  EXPECT_EQ(rows[1].badges, uint64_t(SidebarBadgeDisk));
  EXPECT_EQ(rows[1].diskTooltip, "On an external disk");
  EXPECT_EQ(rows[2].title, "IMG_0042");
  EXPECT_EQ(rows[2].secondText, ".jpg");
  EXPECT_EQ(rows[2].symbol, "photo");
  for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(rows[size_t(i)].favoriteIndex, i);
  EXPECT_EQ(controller->nodeCount(), 3u);
}

TEST_F(SidebarTest, NothingIsBuiltWhileTheServicesAreDown) {
  favorites({"A"});
  running = false;
  start();
  EXPECT_FALSE(sidebar());
  running = true;
  controller->refreshSoon();
  queue.advance(0.1);
  ASSERT_TRUE(sidebar());
}

TEST_F(SidebarTest, ABurstOfChangesCostsOneRebuild) {
  favorites({"A"});
  start();
  const PMNanoSidebar* first = sidebar();
  for (int32_t ignored : {14, 16, 17, 18, 19, 20, 21, 23, 26}) observers.at(0)(ignored, "");
  queue.advance(0.2);
  EXPECT_EQ(sidebar(), first);
  favorites({"A", "B"}); // the model's own notice would come as change 0
  for (int32_t change : {0, 6, 13, 15, 22}) observers.at(0)(change, "/x");
  EXPECT_EQ(queue.delayed.count(queue.now + 0.08), 1u);
  queue.advance(0.07);
  EXPECT_EQ(sidebar(), first);
  queue.advance(0.02);
  ASSERT_NE(sidebar(), first);
  EXPECT_EQ(section().items.size(), 2u);
  // A language change rebuilds at once (posted, no delay).
  const PMNanoSidebar* second = sidebar();
  languageListeners.at(0)();
  queue.pump();
  EXPECT_NE(sidebar(), second);
}

TEST_F(SidebarTest, HeaderTogglesCollapseAndActivationOpensTheFavorite) {
  favorites({"A", "B"});
  start();
  controller->sidebarToggle("favorites", 2); // a disclosure part: nothing
  EXPECT_EQ(section().items.size(), 2u);
  controller->sidebarToggle("favorites", 1);
  EXPECT_FALSE(section().expanded);
  EXPECT_TRUE(section().items.empty());
  EXPECT_EQ(section().countText, "2");
  EXPECT_EQ(controller->nodeCount(), 0u);
  controller->sidebarActivate("fav:" + path("B"), 1); // no longer a row: nothing
  EXPECT_FALSE(model->currentFolder());
  controller->sidebarToggle("favorites", 1);
  EXPECT_EQ(section().items.size(), 2u);

  controller->sidebarActivate("fav:/nowhere", 1);
  EXPECT_FALSE(model->currentFolder());
  controller->sidebarActivate("fav:" + path("B"), 2);
  ASSERT_TRUE(model->currentFolder());
  EXPECT_EQ(*model->currentFolder(), path("B"));
  EXPECT_TRUE(section().items[1].selected);
  EXPECT_FALSE(section().items[0].selected);
}

TEST_F(SidebarTest, ReorderingFollowsTheInsertionRules) {
  struct Case {
    int64_t from, to;
    std::vector<std::string> after;
  } cases[] = {
      {2, 3, {"A", "B", "C", "D", "E"}},  {2, 2, {"A", "B", "C", "D", "E"}},
      {2, 0, {"C", "A", "B", "D", "E"}},  {1, 99, {"A", "C", "D", "E", "B"}},
      {-1, 0, {"A", "B", "C", "D", "E"}}, {5, 0, {"A", "B", "C", "D", "E"}},
  };
  favorites({"A", "B", "C", "D", "E"});
  start();
  for (const Case& c : cases) {
    favorites({"A", "B", "C", "D", "E"});
    const PMNanoSidebar* before = sidebar();
    controller->sidebarReorderFavoriteFrom_to(c.from, c.to);
    EXPECT_EQ(favoriteNames(), std::vector<std::string>({"A", "B", "C", "D", "E"}))
        << "moved before the post ran";
    queue.pump();
    EXPECT_EQ(favoriteNames(), c.after) << c.from << " -> " << c.to;
    EXPECT_NE(sidebar(), before) << "rebuilt in every case";
  }
}

TEST_F(SidebarTest, DropsAddOrMoveFavoritesAndOpenTheFirst) {
  struct Case {
    std::vector<std::string> dropped;
    int64_t index;
    std::vector<std::string> after;
    std::string opened; // empty: nothing opened
    std::string logLine;
  } cases[] = {
      {{"X", "Y", "Z"},
       1,
       {"A", "X", "Y", "Z", "B", "C"},
       "X",
       "Favorites: 3 cartelle aggiunte dal drop - 3 elementi lasciati in posizione 1"},
      {{"B"},
       0,
       {"B", "A", "C"},
       "B",
       "Favorites: 0 cartelle aggiunte dal drop, 1 gia' preferiti spostati - 1 elementi lasciati in "
       "posizione 0"},
      {{"B"},
       1,
       {"A", "B", "C"},
       "B",
       "Favorites: 0 cartelle aggiunte dal drop - 1 elementi lasciati in posizione 1"},
      {{"B"},
       2,
       {"A", "B", "C"},
       "B",
       "Favorites: 0 cartelle aggiunte dal drop - 1 elementi lasciati in posizione 2"},
      {{"A/IMG_0042.jpg", "missing"},
       99,
       {"A", "B", "C", "IMG_0042.jpg"},
       "IMG_0042.jpg",
       "Favorites: 0 cartelle aggiunte dal drop, 1 foto secche, 1 ignorati - 2 elementi lasciati in "
       "posizione 99"},
      {{"notes.txt", "missing"},
       0,
       {"A", "B", "C"},
       "",
       "Favorites: 0 cartelle aggiunte dal drop, 2 ignorati - 2 elementi lasciati in posizione 0"},
  };
  favorites({"A", "B", "C"});
  start();
  PMDragInfo empty;
  EXPECT_EQ(controller->sidebarCanAcceptDrop(empty), 0);
  EXPECT_FALSE(controller->sidebarPerformDrop_atIndex(empty, 0));
  for (const Case& c : cases) {
    favorites({"A", "B", "C"});
    if (section().expanded) controller->sidebarToggle("favorites", 1); // a successful drop expands it again
    PMDragInfo drag;
    for (const auto& n : c.dropped) drag.paths.push_back(root + "/" + n);
    EXPECT_EQ(controller->sidebarCanAcceptDrop(drag), 1);
    ASSERT_TRUE(controller->sidebarPerformDrop_atIndex(drag, c.index));
    EXPECT_EQ(favoriteNames().size(), 3u) << "nothing changes before the post runs";
    queue.pump();
    EXPECT_EQ(favoriteNames(), c.after) << c.logLine;
    const std::string log = sidebarLogText();
    EXPECT_NE(log.find("[app] " + c.logLine + "\n"), std::string::npos) << c.logLine;
    if (c.opened.empty()) {
      EXPECT_NE(log.find("niente di aggiungibile"), std::string::npos);
      EXPECT_FALSE(section().expanded);
    } else {
      ASSERT_TRUE(model->currentFolder()) << c.logLine;
      EXPECT_EQ(pm::path::lastComponent(*model->currentFolder()), c.opened);
      EXPECT_TRUE(section().expanded);
    }
  }
}

TEST_F(SidebarTest, TheDividerIsStoredOnlyWhenReleased) {
  favorites({"A"});
  start();
  controller->sidebarSetSplitPosition(0.3, false);
  EXPECT_TRUE(storedSplits.empty());
  controller->sidebarSetSplitPosition(0.35, true);
  controller->sidebarSetSplitPosition(0.6, true); // the double click's default
  EXPECT_EQ(storedSplits, std::vector<double>({0.35, 0.6}));
  EXPECT_DOUBLE_EQ(sidebar()->splitFraction, 0.6);
  controller->sidebarAddFolder();
  EXPECT_EQ(pickerCalls, 1);
}

TEST_F(SidebarTest, TheCachePollShowsActivityAndMarksFavoritesBeingCached) {
  favorites({"A", "B"});
  model->insertFavorite(root + "/Bb", 2); // a missing sibling whose name begins like B's
  start();
  const PMNanoSidebar* idle = sidebar();
  queue.advance(0.8 * 3);
  EXPECT_EQ(sidebar(), idle); // an idle cache rebuilds nothing
  cacheWork = SidebarCacheWork{12, 3, {pm::path::key(path("B") + "/sub/deeper")}};
  queue.advance(0.8);
  queue.advance(0.1);
  EXPECT_EQ(sidebar()->status, "Cache: 12 in queue \u00b7 3 running");
  EXPECT_TRUE(controller->isBeingCached(pm::path::key(path("B"))));
  EXPECT_FALSE(controller->isBeingCached(pm::path::key(path("A"))));
  EXPECT_FALSE(controller->isBeingCached(pm::path::key(root + "/B/su")));
  EXPECT_EQ(section().items[1].badges & SidebarBadgeBusy, uint64_t(SidebarBadgeBusy));
  EXPECT_EQ(section().items[0].badges & SidebarBadgeBusy, 0u);
  EXPECT_EQ(section().items[2].badges & SidebarBadgeBusy, 0u);
  EXPECT_EQ(section().items[2].symbol, "questionmark.folder");
  EXPECT_TRUE(section().items[2].dimmed);
  const PMNanoSidebar* busy = sidebar();
  queue.advance(0.8 * 2);
  EXPECT_EQ(sidebar(), busy); // steady figures: no rebuild
  cacheWork = SidebarCacheWork{0, 1, {}};
  queue.advance(0.9);
  EXPECT_EQ(sidebar()->status, "Cache: 0 in queue \u00b7 1 running");
  cacheWork = SidebarCacheWork{};
  queue.advance(0.9);
  EXPECT_EQ(sidebar()->status, "");
}

TEST_F(SidebarTest, RowPicturesKeepTheirKeysAndArriveScaled) {
  favorites({"A", "B"});
  thumbnails[path("A")] = solidImage(400, 300, 200, 100, 50, 255, false);
  start();
  const std::string key = section().items[0].imageKey;
  EXPECT_EQ(key, "sb|img|1");
  EXPECT_TRUE(section().items[1].imageKey.empty());
  controller->rebuild();
  EXPECT_EQ(section().items[0].imageKey, key); // the same live image keeps its key
  thumbnails[path("A")] = solidImage(400, 300, 10, 20, 30, 255, false);
  controller->rebuild();
  const std::string newKey = section().items[0].imageKey;
  EXPECT_EQ(newKey, "sb|img|2");

  ASSERT_TRUE(driver->frame()); // the frame asks for the missing picture
  ASSERT_TRUE(pm::test::eventually([&] {
    queue.pump();
    return stage->context().images.entries.count(newKey) != 0;
  }));
  const auto* entry = stage->context().images.find(newKey);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->width, 128);
  EXPECT_EQ(entry->height, 96);

  controller->sidebarWantsImage("sb|img|1"); // from an older snapshot: no picture
  queue.pump();
  EXPECT_TRUE(stage->context().failedImages.count("sb|img|1"));
  controller->shutdown();
  controller->sidebarWantsImage(newKey);
  queue.pump();
  EXPECT_TRUE(stage->context().failedImages.count(newKey));
}

TEST_F(SidebarTest, TheContextMenuOffersLocateOnlyForMissingFavorites) {
  favorites({"A"});
  model->insertFavorite(root + "/gone", 1);
  start();
  auto& overlay = driver->view().overlay;
  overlay.menuAnswer = "";
  controller->sidebarContextMenu("fav:" + path("A"), {10, 10});
  controller->sidebarContextMenu("fav:" + path("gone"), {10, 10});
  controller->sidebarContextMenu("fav:/unknown", {10, 10});
  ASSERT_EQ(overlay.menus.size(), 2u);
  auto ids = [](const std::vector<PMMenuItem>& items) {
    std::string out;
    for (const auto& i : items) out += (i.separator ? std::string("-") : i.id) + " ";
    return out;
  };
  EXPECT_EQ(ids(overlay.menus[0]), "showInExplorer - removeFromFavorites ");
  EXPECT_EQ(ids(overlay.menus[1]), "locate - showInExplorer - removeFromFavorites ");
  overlay.menuAnswer = "removeFromFavorites";
  controller->sidebarContextMenu("fav:" + path("gone"), {10, 10});
  EXPECT_EQ(favoriteNames(), std::vector<std::string>({"A"}));
}

TEST(SidebarDownscale, ScalesByBlockAveragesAndPremultiplies) {
  std::vector<unsigned char> out;
  int w = 0, h = 0;
  struct Case {
    int width, height, outWidth, outHeight;
  } sizes[] = {{4000, 3000, 128, 96}, {100, 50, 100, 50}, {1000, 1, 128, 1}, {1, 1000, 1, 128}};
  for (const Case& c : sizes) {
    ASSERT_TRUE(
        pm::browser::downscaleToFit(*solidImage(c.width, c.height, 9, 9, 9, 255, false), 128, out, w, h));
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
    EXPECT_EQ(out.size(), size_t(w) * h * 4);
  }
  // Straight alpha is premultiplied, pixel for pixel when the size stays.
  ASSERT_TRUE(pm::browser::downscaleToFit(*solidImage(100, 50, 200, 100, 0, 128, true), 128, out, w, h));
  EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 4),
            std::vector<unsigned char>(
                {uint8_t((200 * 128 + 127) / 255), uint8_t((100 * 128 + 127) / 255), 0, 128}));
  // A 2 x 1 image to one pixel averages black and white.
  auto pair = solidImage(2, 1, 0, 0, 0, 255, false);
  auto mixed = std::make_shared<vxlib::imageio::Image>(*pair);
  std::fill(mixed->pixels.begin() + 4, mixed->pixels.end(), 255);
  ASSERT_TRUE(pm::browser::downscaleToFit(*mixed, 1, out, w, h));
  EXPECT_EQ(out, std::vector<unsigned char>({128, 128, 128, 255}));

  auto shortImage = std::make_shared<vxlib::imageio::Image>(*solidImage(10, 10, 1, 1, 1, 255, false));
  shortImage->pixels.resize(10 * 4 * 9 + 39);
  EXPECT_FALSE(pm::browser::downscaleToFit(*shortImage, 128, out, w, h));
  auto half = std::make_shared<vxlib::imageio::Image>(*solidImage(10, 10, 1, 1, 1, 255, false));
  half->format = vxlib::imageio::PixelFormat::rgba16f;
  EXPECT_FALSE(pm::browser::downscaleToFit(*half, 128, out, w, h));
  EXPECT_FALSE(pm::browser::downscaleToFit(vxlib::imageio::Image{}, 128, out, w, h));
}
