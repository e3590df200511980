// SPDX-License-Identifier: GPL-3.0-or-later
// The favourites list inside the sidebar controller: a real folder model over generated folders
// and a card of a fixture volume table that is unplugged and plugged back, a recording favourite
// thumbnail store, a UI queue and a clock the test moves.
#include "browser/viewer/favorites_list.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "nui/window_stage.h"
#include "platform/directory_lister.h"
#include "platform/volume.h"
#include "platform/volume_source.h"
#include "tests/nui/window_stage_fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace {

using pm::browser::NanoSidebarController;
using pm::browser::SidebarCacheWork;
using pm::browser::SidebarEnvironment;

constexpr uint64_t kBusy = 1, kOnExternalDisk = 2, kExternalDiskAway = 4;

} // namespace

TEST(FavoritesByteCount, PowersOfAThousandTrimmed) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1234, "1 KB"},
      {999499, "999 KB"},
      {999600, "1 MB"}, // 999.6 KB passes to the next unit, then prints as 1.0
      {1234567, "1.2 MB"},
      {2000000, "2 MB"},
      {25300000, "25.3 MB"},
      {1234567890, "1.23 GB"},
      {5600000000, "5.6 GB"},
      {1000000000000, "1 TB"},
      {999500000000000000, "999.5 PB"}, // no unit above PB
      {INT64_MAX, "9223.37 PB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(pm::browser::formatByteCount(n), text) << n;
}

class FavoritesListTest : public ::testing::Test {
protected:
  pm::test::Log log;
  pm::test::RecordingHost host{log};
  // UI work, never run here. The folder model's walks and scans post from their own threads,
  // so it is touched only under the lock, and it outlives the model and the controller.
  std::mutex postedMutex;
  std::vector<std::function<void()>> posted;
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<pm::model::FolderManager> model;
  std::unique_ptr<NanoSidebarController> controller;
  std::shared_ptr<pm::platform::FixtureVolumeSource> volumes;
  std::unique_ptr<pm::browser::FavoritesList> list;
  std::multimap<double, std::function<void()>> delayed;
  double now = 0;
  std::optional<SidebarCacheWork> cacheWork;
  bool store = true;
  std::map<std::string, int64_t> counts, sizes;
  std::vector<std::string> refreshed, located, revealed;
  std::string root, media, card;

  void SetUp() override {
    stage = std::make_unique<PMNanoWindowStage>(&host, 300, 300);
    root = pm::test::makeTempDir("fav");
    media = pm::test::makeTempDir("media");
    card = media + "/CARD";
    for (const std::string& d : {root + "/Holidays", root + "/Empty", root + "/Uncounted", root + "/Photo",
                                 root + "/Photos/2024/01", card + "/Shoot"})
      ASSERT_EQ(pm::test::run({"mkdir", "-p", d}), 0);
    for (const std::string& f :
         {root + "/Holidays/IMG_0042.jpg", root + "/Holidays/IMG_0043.jpg", root + "/loose.jpg"})
      ASSERT_TRUE(pm::test::writeFile(f, "\xff\xd8\xff\xe0"));
    pm::platform::FixtureVolumeSource::Options options;
    options.mountinfo = mountTable(true);
    options.devices["/dev/sdc1"] =
        pm::platform::FixtureDevice{true, true, true, "1234abcd-0000-4000-8000-000000000001", "CARD", ""};
    options.home = "/nonexistent-home";
    volumes = std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options));
    pm::platform::setVolumeSource(volumes);
    pm::platform::listVolumes(); // remembered, so the unplugged card is known as away

    pm::model::FolderManager::Dependencies deps;
    deps.postMain = [this](std::function<void()> fn) { post(std::move(fn)); };
    deps.makeLister = [] { return pm::model::FolderManager::Lister(pm::platform::makeDirectoryLister()); };
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    list = std::make_unique<pm::browser::FavoritesList>(
        pm::browser::FavoritesListHooks{[this](const std::string& p) { located.push_back(p); },
                                        [this](const std::string& p) { revealed.push_back(p); }});
    pm::browser::installFavoritesList(list.get());
  }
  void TearDown() override {
    pm::browser::installFavoritesList(nullptr);
    // The model's threads are stopped before what they posted is dropped.
    controller.reset();
    model.reset();
    stage.reset();
    {
      std::lock_guard lock(postedMutex);
      posted.clear();
    }
    delayed.clear();
    pm::platform::setVolumeSource(nullptr);
  }
  void post(std::function<void()> fn) {
    std::lock_guard lock(postedMutex);
    posted.push_back(std::move(fn));
  }
  std::string mountTable(bool withCard) const {
    std::string table = "27 1 259:2 / / rw - ext4 /dev/root rw\n";
    if (withCard) table += "60 27 8:33 / " + card + " rw - ext4 /dev/sdc1 rw\n";
    return table;
  }
  // An unplugged card leaves its mount point missing, as on a real system.
  void plugCard(bool in) {
    const std::string away = media + "/away";
    ASSERT_EQ(std::rename((in ? away : card).c_str(), (in ? card : away).c_str()), 0);
    volumes->setMountinfo(mountTable(in));
    if (in) pm::platform::listVolumes();
    model->refreshFavoriteStates();
  }

  SidebarEnvironment environment() {
    SidebarEnvironment e;
    e.isRunning = [] { return true; };
    e.folderManager = [this] { return model.get(); };
    e.cacheWork = [this] { return cacheWork; };
    e.favoriteImage = [](const std::string&) { return nullptr; };
    if (store) {
      e.favoriteCount = [this](const std::string& p) -> std::optional<int64_t> {
        const auto it = counts.find(p);
        return it == counts.end() ? std::nullopt : std::optional<int64_t>(it->second);
      };
      e.favoriteBytes = [this](const std::string& p) -> std::optional<int64_t> {
        const auto it = sizes.find(p);
        return it == sizes.end() ? std::nullopt : std::optional<int64_t>(it->second);
      };
      e.refreshFavorite = [this](const std::string& p) { refreshed.push_back(p); };
    }
    e.now = [this] { return now; };
    e.addPathObserver = [](auto) {};
    e.onLanguageChanged = [](auto) {};
    e.post = [this](std::function<void()> fn) { post(std::move(fn)); };
    e.postAfter = [this](double s, std::function<void()> fn) { delayed.emplace(now + s, std::move(fn)); };
    e.splitPosition = [] { return 0.6; };
    e.storeSplitPosition = [](double) {};
    e.addFavoritesFromPicker = [] {};
    e.isOnSecondaryVolume = [](const std::string& p) { return pm::platform::isOnSecondaryVolume(p); };
    return e;
  }
  void start(const std::vector<std::string>& paths) {
    model->setFavoritePaths(paths);
    controller = std::make_unique<NanoSidebarController>(stage.get(), environment());
  }
  // Runs delayed work up to now + seconds.
  void advance(double seconds) {
    const double end = now + seconds;
    while (!delayed.empty() && delayed.begin()->first <= end + 1e-9) {
      now = std::max(now, delayed.begin()->first);
      auto fn = std::move(delayed.begin()->second);
      delayed.erase(delayed.begin());
      fn();
    }
    now = end;
  }
  const PMNanoSidebarItem& row(size_t i) { return stage->context().sidebar->sections.at(0).items.at(i); }
  const pm::model::FavoriteFolder& favorite(size_t i) { return model->favoriteFolders().at(i); }
};

TEST_F(FavoritesListTest, RowsShowTheirStateSubtitleAndBadges) {
  counts[root + "/Holidays"] = 1234;
  sizes[root + "/Holidays"] = 5600000000;
  counts[root + "/Empty"] = 0;
  sizes[root + "/Empty"] = 4096; // no size beside a count of 0
  sizes[root + "/Holidays/IMG_0042.jpg"] = 25300000;
  counts[card + "/Shoot"] = 7;
  start({root + "/Holidays", root + "/Holidays/IMG_0042.jpg", root + "/Holidays/IMG_0043.jpg",
         root + "/Empty", root + "/Uncounted", root + "/Gone", card + "/Shoot"});
  struct Expected {
    const char* title;
    const char* suffix;
    std::string subtitle;
    const char* icon;
    bool dimmed;
    uint64_t badges;
  };
  const std::string notFound = "Folder not found";
  const Expected reachable[] = {
      {"Holidays", "", "1234 \u00b7 5.6 GB", "folder.fill", false, 0},
      {"IMG_0042", ".jpg", "photo \u00b7 25.3 MB \u00b7 Holidays", "photo", false, 0},
      {"IMG_0043", ".jpg", "photo \u00b7 Holidays", "photo", false, 0},
      {"Empty", "", "0", "folder.fill", false, 0},
      {"Uncounted", "", "", "folder.fill", false, 0},
      {"Gone", "", notFound, "questionmark.folder", true, 0},
      {"Shoot", "", "7", "folder.fill", false, kOnExternalDisk},
  };
  for (size_t i = 0; i < std::size(reachable); ++i) {
    const Expected& e = reachable[i];
    EXPECT_EQ(row(i).title, e.title) << i;
    EXPECT_EQ(row(i).secondText, e.suffix) << i;
    EXPECT_EQ(row(i).detailText, e.subtitle) << i;
    EXPECT_EQ(row(i).symbol, e.icon) << i;
    EXPECT_EQ(row(i).dimmed, e.dimmed) << i;
    EXPECT_EQ(row(i).badges, e.badges) << i;
  }
  EXPECT_EQ(row(6).diskTooltip, "On an external disk");
  EXPECT_NE(row(5).detailTooltip.find("Use Locate\u2026"), std::string::npos);

  plugCard(false);
  controller->rebuild();
  EXPECT_EQ(row(6).detailText, "Disk not connected");
  EXPECT_EQ(row(6).symbol, "externaldrive.badge.xmark");
  EXPECT_TRUE(row(6).dimmed);
  EXPECT_TRUE(row(6).imageKey.empty());
  EXPECT_EQ(row(6).badges, kExternalDiskAway);
  EXPECT_EQ(row(6).diskTooltip, "External disk not connected");
  EXPECT_NE(row(6).detailTooltip.find("nothing was removed"), std::string::npos);

  plugCard(true);
  controller->rebuild();
  EXPECT_EQ(row(6).detailText, "7");
  EXPECT_EQ(row(6).badges, kOnExternalDisk);
  EXPECT_EQ(row(6).diskTooltip, "On an external disk");
}

TEST_F(FavoritesListTest, WithoutAStoreThereAreNoFiguresAndNoRefreshes) {
  store = false;
  counts[root + "/Holidays"] = 1234;
  start({root + "/Holidays", root + "/Holidays/IMG_0042.jpg"});
  EXPECT_EQ(row(0).detailText, "");
  EXPECT_EQ(row(1).detailText, "photo \u00b7 Holidays");
  for (int i = 0; i < 3; ++i) controller->rebuild();
  EXPECT_TRUE(refreshed.empty());
}

TEST_F(FavoritesListTest, EachReachableFavouriteIsRefreshedAtMostOnceInTenSeconds) {
  start({root + "/Holidays", root + "/Gone", root + "/loose.jpg"});
  for (int i = 0; i < 30; ++i) {
    controller->rebuild();
    now += 0.3; // thirty rebuilds within nine seconds
  }
  EXPECT_EQ(refreshed, std::vector<std::string>({root + "/Holidays", root + "/loose.jpg"}));
  now = 10; // ten seconds after the first request
  controller->rebuild();
  controller->rebuild();
  EXPECT_EQ(refreshed.size(), 4u);
  EXPECT_EQ(refreshed[2], root + "/Holidays");
  EXPECT_EQ(refreshed[3], root + "/loose.jpg");
}

TEST_F(FavoritesListTest, QueuedFilesMarkOnlyTheFavouriteTheyLieUnder) {
  cacheWork = SidebarCacheWork{2, 0, {root + "/Photos/2024/01/a.jpg", root + "/Photos/2024/01/b.jpg"}};
  start({root + "/Photo", root + "/Photos", root + "/Photos/2024"});
  advance(0.1);
  EXPECT_EQ(row(0).badges & kBusy, 0u) << "Photo is no folder of Photos";
  EXPECT_EQ(row(1).badges & kBusy, kBusy);
  EXPECT_EQ(row(1).busyTooltip, "Caching thumbnails in this folder\u2026");
  EXPECT_EQ(row(2).badges & kBusy, kBusy);
  // A favourite whose disk is away carries no caching badge.
  cacheWork = SidebarCacheWork{1, 0, {card + "/Shoot/x.jpg"}};
  model->setFavoritePaths({card + "/Shoot"});
  plugCard(false);
  advance(1);
  EXPECT_EQ(row(0).detailText, "Disk not connected");
  EXPECT_EQ(row(0).badges, kExternalDiskAway);
}

TEST_F(FavoritesListTest, MenuActionsLocateRevealAndRemove) {
  start({root + "/Holidays", root + "/Gone"});
  const pm::model::FavoriteFolder gone = favorite(1), holidays = favorite(0);
  const SidebarEnvironment env = environment();
  pm::browser::favoritesList().performFavoriteMenuAction(env, "locate", gone);
  pm::browser::favoritesList().performFavoriteMenuAction(env, "showInExplorer", holidays);
  pm::browser::favoritesList().performFavoriteMenuAction(env, "somethingElse", holidays);
  EXPECT_EQ(located, std::vector<std::string>({root + "/Gone"}));
  EXPECT_EQ(revealed, std::vector<std::string>({root + "/Holidays"}));
  EXPECT_EQ(model->favoriteFolders().size(), 2u);
  pm::browser::favoritesList().performFavoriteMenuAction(env, "removeFromFavorites", holidays);
  ASSERT_EQ(model->favoriteFolders().size(), 1u);
  EXPECT_EQ(favorite(0).path, root + "/Gone");
  EXPECT_TRUE(pm::path::isDirectory(root + "/Holidays")) << "nothing on disk is touched";
  EXPECT_EQ(pm::test::namesIn(root + "/Holidays").size(), 2u);
}
