// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model across threads: the file monitor's client reporting from its own thread,
// destroying the model while its scan job is blocked on the scan thread, and a scan left behind
// by another folder while it lists.
#include "model/grid_item_index.h"
#include "tests/model/folder_manager_fixture.h"

#include <condition_variable>
#include <thread>

namespace {

using pm::model::FolderManager;
using ModelThreads = pm::model::testing::ModelFixture;

// Keeps the callback the model registers, so a test can report a path from whichever thread it
// likes. It holds one client at a time: a second addClient would replace the first.
struct FakeFileMonitor : pm::model::FileMonitor {
  std::function<void(const std::string&)> client;
  std::string removed;
  void addClient(const std::string& name, std::function<void(const std::string&)> cb) override {
    EXPECT_EQ(name, "FolderManager.ownXMP");
    client = std::move(cb);
  }
  // The recorded name lets the test see that the model unregistered under the same name it
  // registered with.
  void removeClient(const std::string& name) override { removed = name; }
};

TEST_F(ModelThreads, FileMonitorReportsEndOwnEditsOnTheUIThread) {
  // The model is given a raw pointer to this monitor and calls removeClient on it while being
  // destroyed, so the model has to be reset while the monitor is still alive.
  FakeFileMonitor monitor;
  model.reset();
  {
    FolderManager::Dependencies deps;
    deps.postMain = main.poster();
    deps.fileMonitor = &monitor;
    model = std::make_unique<FolderManager>(std::move(deps));
  }
  ASSERT_TRUE(monitor.client);
  // Edits whose written sidecars no longer exist: any report of them ends the edit.
  const pm::path::TimeAndSize stamp{1, 1};
  model->noteRatingChanged("/p/photo.jpg", 3, pm::model::SidecarWriteInfo{"/p/photo.XMP", stamp});
  model->noteRatingChanged("/p/other.jpg", 2, pm::model::SidecarWriteInfo{"/p/other.acr", stamp});
  model->noteRatingChanged("/p/third.jpg", 1, pm::model::SidecarWriteInfo{"/p/third.xmp", stamp});
  // Joining the reporter before any check means all four reports are already made. A count still
  // at three then shows that the callback only queued work and did not touch the edits from the
  // foreign thread.
  std::thread reporter([&] {
    for (const char* p : {"/p/photo.XMP", "/p/photo.xmp.tmp", "/p/photo.jpg", "/p/other.acr"})
      monitor.client(p);
  });
  reporter.join();
  EXPECT_EQ(model->ownXMPEdits().size(), 3u) << "nothing runs before the UI thread does";
  // The test thread plays the UI thread here. The four reports concern only photo and other, so
  // two of the three edits end and third.jpg is left.
  main.drain();
  ASSERT_EQ(model->ownXMPEdits().size(), 1u);
  EXPECT_TRUE(model->ownXMPEdits().count("/p/third.jpg"));
  monitor.client("/p/third.xmp");
  model.reset();
  EXPECT_EQ(monitor.removed, "FolderManager.ownXMP");
  main.drain(); // posted before destruction, dropped after it
}

// At namespace scope so that the wait hook can be a lambda without captures, and atomic because it
// is raised on one thread and polled on another.
std::atomic<int> scanStopWaits{0};

TEST_F(ModelThreads, DestroyingWhileAScanIsBlockedWaitsForIt) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
  };
  // Shared by the test and the lister's copies, so the mutex and condition live until the last of
  // them is done.
  auto gate = std::make_shared<Gate>();
  model.reset();
  {
    FolderManager::Dependencies deps;
    deps.postMain = main.poster();
    deps.makeLister = [gate] {
      return FolderManager::Lister([gate](const std::string&, std::vector<pm::model::DirectoryEntryFacts>&) {
        std::unique_lock<std::mutex> lock(gate->m);
        gate->entered = true;
        gate->cv.notify_all();
        // Waiting releases the mutex, which lets the test thread take it and see entered. The
        // predicate covers spurious wakeups and a gate that was opened before the wait began.
        gate->cv.wait(lock, [&] { return gate->open; });
        return true;
      });
    };
    model = std::make_unique<FolderManager>(std::move(deps));
  }
  int notices = 0;
  model->onChange = [&](unsigned) { ++notices; };
  const std::string dir = pm::model::testing::makePhotoFolder("blocked", 2);
  model->navigateTo(dir);
  {
    std::unique_lock<std::mutex> lock(gate->m);
    // Without this wait the model could be destroyed before its scan had started, and the test
    // would not exercise a blocked scan.
    gate->cv.wait(lock, [&] { return gate->entered; });
  }
  std::atomic<bool> destroyed{false};
  scanStopWaits = 0;
  pm::model::setSerialQueueWaitHook([](pm::model::SerialQueueWait wait, const std::string& queue) {
    if (wait == pm::model::SerialQueueWait::stop && queue == "com.jadewick.scan") ++scanStopWaits;
  });
  std::thread destroyer([&] {
    model.reset();
    destroyed = true;
  });
  // Either outcome ends the polling: the destructor has begun waiting for the scan queue to stop,
  // or it has wrongly finished already, which the check on destroyed below then reports.
  ASSERT_TRUE(pm::test::eventually([&] { return scanStopWaits > 0 || destroyed; }));
  pm::model::setSerialQueueWaitHook(nullptr);
  EXPECT_FALSE(destroyed.load()) << "the destructor waits for the running scan";
  {
    // The flag changes under the mutex, so the lister cannot test it, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = true;
  }
  gate->cv.notify_all();
  destroyer.join();
  // The scan may have posted work before it ended. Draining now, with the model gone, must not
  // reach the handler.
  const int before = notices;
  main.drain();
  EXPECT_EQ(notices, before) << "no change handler after destruction";
}

// The scan of the first folder is held in its listing while the second is opened: it finishes as
// a cancelled scan, and only the second folder's lists are ever installed.
TEST_F(ModelThreads, AScanCancelledWhileListingNeverInstallsItsLists) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
  };
  auto gate = std::make_shared<Gate>();
  // Folders of three and two photos, so that a bare item count tells which folder a list came
  // from.
  const std::string first = pm::model::testing::makePhotoFolder("left", 3);
  const std::string second = pm::model::testing::makePhotoFolder("opened", 2);
  model.reset();
  {
    FolderManager::Dependencies deps;
    deps.postMain = main.poster();
    deps.cacheHooks = &hooks;
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    deps.makeLister = [gate, first] {
      pm::platform::DirectoryLister lister = pm::platform::makeDirectoryLister();
      return FolderManager::Lister(
          [gate, first, lister](const std::string& folder, std::vector<pm::model::DirectoryEntryFacts>& e) {
            // Only the first folder is held. The second goes straight to the platform's lister, as
            // does the first once its gate opens, so the abandoned scan really has entries to
            // discard.
            if (pm::path::samePath(folder, first)) {
              std::unique_lock<std::mutex> lock(gate->m);
              gate->entered = true;
              gate->cv.notify_all();
              gate->cv.wait(lock, [&] { return gate->open; });
            }
            return lister(folder, e);
          });
    };
    model = std::make_unique<FolderManager>(std::move(deps));
  }
  std::vector<size_t> itemCounts;
  model->onChange = [&](unsigned mask) {
    // Bit 32 marks a change of the items. Taking the size at each such notice catches a list of
    // three that is installed briefly and then replaced by the right one.
    if (mask & 32u) itemCounts.push_back(model->items().size());
  };
  model->navigateTo(first);
  {
    std::unique_lock<std::mutex> lock(gate->m);
    gate->cv.wait(lock, [&] { return gate->entered; });
  }
  model->navigateTo(second);
  {
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = true;
  }
  gate->cv.notify_all();
  settle();
  // The log line proves that the first scan ran to its end and was discarded, not merely that it
  // never reported.
  EXPECT_EQ(logTail.count("scan #1 di " + pm::path::lastComponent(first) + " scartata"), 1u);
  for (size_t n : itemCounts) EXPECT_NE(n, 3u) << "the left folder's items were installed";
  ASSERT_EQ(model->items().size(), 2u);
  EXPECT_EQ(model->items()[0].path(), second + "/IMG_0001.jpg");
  ASSERT_EQ(model->displayedItems().size(), 2u);
  ASSERT_TRUE(model->displayedGridIndex());
  EXPECT_EQ(model->displayedGridIndex()->size(), 2u);
  EXPECT_EQ(hooks.prefetched, (std::vector<std::string>{second + "/IMG_0001.jpg", second + "/IMG_0002.jpg"}));
  EXPECT_FALSE(model->busy());
}

} // namespace
