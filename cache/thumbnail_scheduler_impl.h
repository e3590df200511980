// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduler's state, its walk record and its two task threads (the cache's tests and the
// scheduler's files reach it; nothing else should).
#pragma once

#include "cache/thumbnail_scheduler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace pm::cache {

class ThumbnailScheduler::Impl {
public:
  // One walk over the open folder's photos.
  struct Group {
    std::string folderPath;
    std::string folderKey;
    int32_t generation = 0;
    int32_t level = 0;
    std::shared_ptr<const std::vector<std::string>> paths;
    std::shared_ptr<std::unordered_map<std::string, int32_t>> indexByKey;
    std::vector<uint8_t> done;
    int32_t remaining = 0;
    int32_t anchor = 0;
    int32_t forwardCursor = 0;
    int32_t backwardCursor = -1;
    bool secondPass = false;
    int32_t forwardRun = 0;

    Group(const std::string& folder, std::vector<std::string> photoPaths, int32_t walkLevel);
    int32_t count() const { return static_cast<int32_t>(paths->size()); }
    void setAnchor(int32_t index);
    std::optional<int32_t> indexOf(const std::string& key) const;
    // The next index to take (marks nothing), or none.
    std::optional<int32_t> next();
    void markDone(int32_t index);
  };

  struct CourtesyItem {
    std::string path;
    std::vector<int32_t> levels;
    int32_t priority = -1;
    bool isRaw = false;
    std::string workKey() const { return ThumbnailScheduler::Impl::workKey(path, levels.front()); }
  };

  struct Opening {
    std::string key;
    double openedAt = 0;
    double deadline = 0;
  };

  // A queue and the thread that drains it; shared with the thread so that a thread left to end
  // by itself never touches a destroyed scheduler.
  struct TimedTask {
    int64_t due = 0;
    uint64_t seq = 0;
    std::function<void()> task;
  };
  struct TimedLater {
    bool operator()(const TimedTask& a, const TimedTask& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };
  struct TimedQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::priority_queue<TimedTask, std::vector<TimedTask>, TimedLater> heap;
    uint64_t nextSeq = 0;
    bool stopping = false;
    bool running = false; // a task runs now
  };
  struct BackgroundQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    bool running = false;
  };

  explicit Impl(Config config);
  ~Impl();

  static std::string workKey(const std::string& path, int32_t level);
  static std::vector<Resolution> sourceLevels(int32_t level, const std::string& path);

  void start();
  // Ends both task threads: a task that is running finishes first (unless stop runs on that
  // task's own thread), queued ones are dropped. After it the cache and governor are not used
  // by the scheduler's threads and the hooks lent to them answer as if it were gone. Idempotent.
  void stop();
  double now() const;
  void runAfter(double seconds, std::function<void()> task);
  void runSoon(std::function<void()> task) { runAfter(0, std::move(task)); }
  void runInBackground(std::function<void()> task);
  // Tests: true while neither task thread runs a task or has one due now (what was asked has
  // been done, and what is left waits for its time).
  bool quietForTesting() const;
  void queuePump(double seconds = 0);
  void kick();

  int gridLevel();
  void setBackingScale(double value);

  void installWalk(const std::string& folder, std::vector<std::string> paths, int32_t level);
  void pump();
  void pumpCurrentFolder(int32_t generation);
  void pumpCourtesy();
  void abandonWalk();
  void noteVisible(const std::string& path);
  void requestSelected(const std::string& path);
  void enqueueDeferred(const std::vector<std::string>& paths, int32_t level);
  void prewarmFolderContents(const std::string& folder, int maximum);
  // The first `maximum` raster images of folder (no folders, hidden or placeholder entries), in
  // natural order, as paths; empty when the folder cannot be listed.
  static std::vector<std::string> listFolderImages(const std::string& folder, int maximum);
  void dropOutsideLibrary(const std::string& root);
  double powerFactor();
  void finishCurrentFolderJob(const std::string& key, int32_t generation);
  void finishFolderIfDone(int32_t generation);

  void noteGridActivity();
  void holdFor(double seconds);
  void holdForEditor();
  std::optional<double> foregroundPause(bool idleTest);
  std::optional<double> holdPause();
  bool isBusy();
  void attach();

  std::weak_ptr<Impl> self;
  Config config;
  SchedulerCacheOperations* cache = nullptr;
  Governor* governor = nullptr;

  std::mutex stateMutex;
  std::optional<Group> current;
  int32_t inFlight = 0;
  std::deque<CourtesyItem> courtesy;
  std::unordered_set<std::string> courtesyKeys;
  std::unordered_set<std::string> inFlightKeys;
  std::unordered_set<std::string> prewarmedFolders;
  int32_t generation = 0;
  bool pumpArmed = false;
  std::optional<std::string> currentFolderKey;
  std::string currentFolderName;
  std::optional<Opening> opening;
  std::optional<std::string> selectedKey;
  int32_t passDone = 0;
  int32_t passTotal = 0;
  // Of the current pass: photos handed to the cache and photos found with their levels current
  // (the fill trace reports them).
  int32_t passAsked = 0;
  int32_t passCached = 0;
  double passStartedAt = 0;
  double rateStampAt = 0;
  int32_t rateStampDone = 0;

  std::mutex clockMutex;
  double quietUntil = 0;
  double holdUntil = 0;

  std::mutex scaleMutex;
  double scale = 2.0;

  std::shared_ptr<TimedQueue> timedQueue = std::make_shared<TimedQueue>();
  std::shared_ptr<BackgroundQueue> backgroundQueue = std::make_shared<BackgroundQueue>();
  std::mutex threadMutex; // guards the two thread handles: stop may run on two threads at once
  std::thread timedThread;
  std::thread backgroundThread;
  std::atomic<bool> stopped{false};

  std::mutex attachMutex;
  bool attached = false;
};

} // namespace pm::cache
