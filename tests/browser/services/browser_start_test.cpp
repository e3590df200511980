// SPDX-License-Identifier: GPL-3.0-or-later
// Start and stop of the browser services over the real services on the test's XDG folders,
// with recording fakes in the develop core's slots. Each test is a process of its own, so each
// starts the services once.
#include "browser/services/browser_services.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "browser/services/browser_notices.h"
#include "browser/services/browser_service_objects.h"
#include "cache/multi_resolution_cache.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/settings_file.h"
#include "model/catalog_store.h"
#include "model/folder_manager.h"
#include "model/work_queues.h"
#include "platform/volume_source.h"
#include "tests/support/test_support.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_edits.h"

namespace {

// What the develop core's slots were given.
struct DevelopSlotRecord {
  std::atomic<int> gpuReleases{0};
  std::atomic<int (*)(const char*)> orientationHook{nullptr};
};

DevelopSlotRecord& developRecord() {
  static DevelopSlotRecord record;
  return record;
}

class BrowserStart : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    // One local disk: the services see no volume of the machine the tests run on.
    pm::platform::FixtureVolumeSource::Options volumes;
    volumes.mountinfo = "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    volumes.devices["/dev/sda1"] = {true, false, true, "3f0e5a2c-1b2d-4c3e-9f40-5a6b7c8d9e0f", "root", ""};
    pm::platform::setVolumeSource(std::make_shared<pm::platform::FixtureVolumeSource>(std::move(volumes)));
    pm::browser::BrowserSlots slots;
    slots.releaseGpuContext = [] { ++developRecord().gpuReleases; };
    slots.setOrientationProvider = [](int (*hook)(const char*)) { developRecord().orientationHook = hook; };
    pm::browser::installBrowserSlots(std::move(slots));
  }
  void TearDown() override { pm::browser::detail::stop(); }

  // The log's lines of a category written so far (message part only).
  static std::vector<std::string> logLines(const std::string& category) {
    std::vector<std::string> lines;
    std::ifstream in(pm::log::filePath());
    const std::string tag = " [" + category + "] ";
    for (std::string line; std::getline(in, line);)
      if (const size_t at = line.find(tag); at != std::string::npos)
        lines.push_back(line.substr(at + tag.size()));
    return lines;
  }
  static int countStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  static size_t logSize() {
    std::ifstream in(pm::log::filePath(), std::ios::ate | std::ios::binary);
    return in ? static_cast<size_t>(in.tellg()) : 0;
  }

  // A listener that records every change with its path.
  std::vector<std::pair<int, std::string>> heard;
  void listen() {
    EXPECT_GT(pm::browser::detail::addPathObserver([this](pm::browser::Change kind, const std::string& path) {
                heard.emplace_back(kind, path);
              }),
              0);
  }

  // Runs the UI thread's work until done() holds, however long that takes.
  template <class Done> static bool pumpUntil(Done done) {
    return pm::test::eventually([&] {
      while (!done() && g_main_context_iteration(nullptr, FALSE)) {
      }
      return done();
    });
  }
};

TEST_F(BrowserStart, StartsOnceWiresTheModelsChangesAndStopsOnce) {
  pm::browser::Services& s = pm::browser::services();
  EXPECT_FALSE(pm::browser::detail::isRunning());
  pm::browser::detail::start();
  ASSERT_TRUE(pm::browser::detail::isRunning());
  ASSERT_NE(s.folderManager, nullptr);
  EXPECT_EQ(s.selectionMemory, &s.folderManager->selection());
  EXPECT_EQ(s.prefs, &s.prefsAdapter);
  for (const void* service :
       {static_cast<const void*>(s.cache), static_cast<const void*>(s.scheduler),
        static_cast<const void*>(s.preloader), static_cast<const void*>(s.catalog),
        static_cast<const void*>(s.folderPreviews), static_cast<const void*>(s.favoriteThumbnails),
        static_cast<const void*>(s.undoStore), static_cast<const void*>(s.cacheHooks),
        static_cast<const void*>(s.offlineShadow)})
    EXPECT_NE(service, nullptr);
  EXPECT_EQ(s.utilityQueue->name(), "plovermark.browser.utility");
  EXPECT_EQ(s.backgroundQueue->name(), "plovermark.browser.background");
  EXPECT_EQ(s.filterCountsQueue->name(), "plovermark.browser.filter-counts");
  EXPECT_NE(developRecord().orientationHook.load(), nullptr);

  const std::string catalogPath =
      pm::path::join(pm::path::normalized(pm::folders::roamingDataRoot()), "catalog.sqlite");
  const std::vector<std::string> model = logLines("model");
  ASSERT_EQ(countStartingWith(model, "model started \xE2\x80\x94 cache "), 1);
  const std::string expected = "model started \xE2\x80\x94 cache " +
                               pm::path::normalized(pm::folders::cache()) + ", catalog " + catalogPath +
                               ", RAW engine ";
  EXPECT_EQ(countStartingWith(model, expected), 1) << model.back();
  EXPECT_TRUE(pm::path::exists(catalogPath));

  // The program's own data folders stay out of the model: the roaming and local data folders
  // and the cache folder, each with what lies inside, not a sibling that shares a prefix.
  const std::string roaming = pm::path::normalized(pm::folders::roamingDataRoot());
  const std::string local = pm::path::normalized(pm::folders::localDataRoot());
  const std::string cache = pm::path::normalized(pm::folders::cache());
  const std::pair<std::string, bool> internal[] = {
      {roaming, true},
      {roaming + "/FavoritePreviews", true},
      {local + "/OfflineDisks/x", true},
      {cache + "/ab/cd", true},
      {roaming + "2", false},
      {pm::path::parent(roaming), false},
      {cache + ".old", false},
      {pm::test::makeTempDir("photos"), false},
  };
  for (const auto& [path, expected] : internal)
    EXPECT_EQ(s.folderManager->refuseAppInternalFolder(path), expected) << path;

  // A second start makes nothing and says nothing.
  pm::model::FolderManager* first = s.folderManager;
  const size_t before = logSize();
  pm::browser::detail::start();
  EXPECT_EQ(s.folderManager, first);
  EXPECT_EQ(logSize(), before);

  // The model's change mask: each bit, lowest first, with an empty path.
  listen();
  // The cache's events reach the listeners that asked for the cache kinds, with the path.
  s.cache->notifyInvalidated("/photos/a.jpg");
  s.cache->notifyRotated("/photos/b.jpg");
  const auto cacheEvents = [&] {
    std::vector<std::pair<int, std::string>> events;
    for (const auto& event : heard)
      if (event.first >= 18 && event.first <= 22) events.push_back(event);
    return events;
  };
  ASSERT_TRUE(pumpUntil([&] { return cacheEvents().size() >= 2; }));
  EXPECT_EQ(cacheEvents(),
            (std::vector<std::pair<int, std::string>>{{19, "/photos/a.jpg"}, {20, "/photos/b.jpg"}}));
  // What the first volume probe started settles before the model's own notices are watched.
  ASSERT_TRUE(pumpUntil([&] { return !s.folderManager->hasPendingWork(); }));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  heard.clear();
  s.folderManager->onChange(0x10001);
  EXPECT_EQ(heard, (std::vector<std::pair<int, std::string>>{{0, ""}, {16, ""}}));
  heard.clear();

  // A scroll offset still waiting is saved by stop.
  s.pendingScrollOffset = 230.0;
  pm::browser::detail::stop();
  EXPECT_FALSE(s.pendingScrollOffset.has_value());
  std::string saved;
  EXPECT_EQ(
      pm::test::run({"jq", "-r", ".\"com.jadewick.lastScrollOffset\"", pm::SettingsFile::path()}, &saved), 0);
  EXPECT_EQ(saved, "230\n");
  EXPECT_FALSE(pm::browser::detail::isRunning());
  EXPECT_EQ(developRecord().gpuReleases.load(), 1);
  EXPECT_EQ(countStartingWith(logLines("model"), "model shutting down"), 1);
  EXPECT_FALSE(s.folderManager->onChange);
  EXPECT_FALSE(s.selectionMemory->onChange);
  EXPECT_FALSE(s.selectionMemory->onSelectionChanged);

  // After stop: no listener is called, and nothing posted to the three queues runs.
  pm::browser::notifyObservers(3, "");
  pm::browser::notifyObservers(18, "/a.jpg");
  EXPECT_TRUE(heard.empty());
  std::atomic<int> ran{0};
  for (pm::model::SerialQueue* queue : {s.utilityQueue, s.backgroundQueue, s.filterCountsQueue}) {
    queue->post([&ran] { ++ran; });
    queue->waitUntilIdle();
  }
  EXPECT_EQ(ran.load(), 0);

  // A second stop does nothing.
  const size_t stopped = logSize();
  pm::browser::detail::stop();
  EXPECT_EQ(developRecord().gpuReleases.load(), 1);
  EXPECT_EQ(logSize(), stopped);
}

TEST_F(BrowserStart, StopBeforeStartDoesNothing) {
  pm::browser::detail::stop();
  EXPECT_FALSE(pm::browser::services().started);
  EXPECT_FALSE(pm::browser::isStopping());
  EXPECT_EQ(developRecord().gpuReleases.load(), 0);
  EXPECT_EQ(countStartingWith(logLines("model"), "model shutting down"), 0);
  // The services still start afterwards, and hand out the offset the last launch saved once.
  ASSERT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), "{\"com.jadewick.lastScrollOffset\":\"412.5\"}"));
  double offset = 0;
  EXPECT_FALSE(pm::browser::detail::takeRestoredScrollOffset(offset));
  pm::browser::detail::start();
  EXPECT_TRUE(pm::browser::detail::isRunning());
  ASSERT_TRUE(pm::browser::detail::takeRestoredScrollOffset(offset));
  EXPECT_EQ(offset, 412.5);
  offset = 0;
  EXPECT_FALSE(pm::browser::detail::takeRestoredScrollOffset(offset));
  EXPECT_EQ(offset, 0);
}

int failCatalogTables(pm::model::CatalogStoreStep step, int) {
  return step == pm::model::CatalogStoreStep::Create ? 10 /* SQLITE_IOERR */ : 0;
}

TEST_F(BrowserStart, WorksWithoutACatalogThatCannotBeOpened) {
  pm::model::setCatalogStoreFaultHook(&failCatalogTables);
  pm::browser::detail::start();
  pm::model::setCatalogStoreFaultHook(nullptr);
  ASSERT_TRUE(pm::browser::detail::isRunning());
  EXPECT_EQ(pm::browser::services().catalog, nullptr);
  const std::vector<std::string> model = logLines("model");
  EXPECT_EQ(countStartingWith(model, "catalog: the database could not be opened ("), 1);
  int withoutCatalog = 0;
  for (const std::string& line : model)
    if (line.rfind("model started", 0) == 0)
      withoutCatalog += line.find(", catalog (none), RAW engine ") != std::string::npos;
  EXPECT_EQ(withoutCatalog, 1);
}

TEST_F(BrowserStart, TheOrientationHookAndRatingWritesFollowTheListedPhotos) {
  if (!pm::test::haveProgram("exiftool") || !pm::test::haveProgram("convert"))
    GTEST_SKIP() << "exiftool and ImageMagick needed";
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("turned"));
  std::string out;
  ASSERT_EQ(pm::test::run({"convert", "-size", "8x6", "xc:#3366cc", dir + "/IMG_0001.jpg"}, &out), 0) << out;
  ASSERT_EQ(pm::test::run({"cp", dir + "/IMG_0001.jpg", dir + "/IMG_0002.jpg"}, &out), 0) << out;
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-n", "-o", dir + "/IMG_0001.xmp", "-XMP-tiff:Orientation=6",
                           dir + "/IMG_0001.jpg"},
                          &out),
            0)
      << out;

  pm::browser::detail::start();
  int (*hook)(const char*) = developRecord().orientationHook.load();
  ASSERT_NE(hook, nullptr);
  const std::string turned = dir + "/IMG_0001.jpg";
  EXPECT_EQ(hook(turned.c_str()), 1) << "nothing is listed yet";

  pm::model::FolderManager& model = *pm::browser::services().folderManager;
  model.navigateTo(dir);
  ASSERT_TRUE(pumpUntil([&] { return model.images().size() == 2 && !model.busy(); }));
  EXPECT_EQ(hook(turned.c_str()), 6);
  EXPECT_EQ(hook((dir + "/IMG_0002.jpg").c_str()), 1);
  EXPECT_EQ(hook(nullptr), 1);

  // A rating the program writes reaches the model and the listeners as Change 23, on the UI
  // thread after the write returned.
  listen();
  const std::string rated = dir + "/IMG_0002.jpg";
  ASSERT_EQ(pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), 4, rated).status, pm::xmp::kWriteOk);
  EXPECT_TRUE(heard.empty()) << "heard on the writing call itself";
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& [kind, path] : heard)
      if (kind == 23) return true;
    return false;
  }));
  int ratingNotices = 0;
  for (const auto& [kind, path] : heard)
    if (kind == 23) ratingNotices += path == rated ? 1 : 100;
  EXPECT_EQ(ratingNotices, 1);
  // The model holds the write as its own edit, with the sidecar the write left.
  const auto edit = model.ownXMPEdits().find(pm::path::key(rated));
  ASSERT_NE(edit, model.ownXMPEdits().end());
  EXPECT_EQ(edit->second.rating, std::optional<int>(4));
  EXPECT_EQ(edit->second.sidecarPath, std::optional<std::string>(dir + "/IMG_0002.xmp"));
  EXPECT_TRUE(edit->second.sidecarStamp.has_value());
}

} // namespace

namespace {

// The shell's and the controllers' forwarding functions reach the services through the objects
// the program installs.
TEST_F(BrowserStart, TheShellAndTheControllersReachTheServicesThroughTheInstalledObjects) {
  pm::browser::installServiceObjects();
  EXPECT_FALSE(pm::browser::isRunning());
  EXPECT_EQ(pm::browser::browserModel().folderManager, nullptr);
  ASSERT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), "{\"com.jadewick.lastScrollOffset\":\"77\"}"));
  pm::browser::start();
  ASSERT_TRUE(pm::browser::detail::isRunning());
  EXPECT_TRUE(pm::browser::isRunning());
  EXPECT_EQ(pm::browser::browserModel().folderManager, pm::browser::services().folderManager);
  EXPECT_EQ(pm::browser::takeRestoredScrollOffset(), std::optional<double>(77));
  EXPECT_EQ(pm::browser::takeRestoredScrollOffset(), std::nullopt);
  pm::browser::stop();
  EXPECT_TRUE(pm::browser::isStopping());
  EXPECT_FALSE(pm::browser::isRunning());
  EXPECT_EQ(developRecord().gpuReleases.load(), 1);
}

} // namespace
