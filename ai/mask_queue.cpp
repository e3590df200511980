// SPDX-License-Identifier: GPL-3.0-or-later
// The AI masks queue and its worker (see the header).
#include "ai/mask_queue.h"

#include "ai/ai_service.h"
#include "ai/compute_scope.h"
#include "develop/mask_store.h"
#include "foundation/log.h"
#include "model/work_queues.h"
#include "platform/system_state.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace pm::ai {

namespace {

// Below-normal priority: the user's work comes first.
constexpr int kWorkerPriorityKind = 1;
// The step of the wait while the user is busy, in seconds.
constexpr double kBusyWaitStep = 0.5;

// The lists, hooks and worker flag shared by the queue's functions, all guarded by lock.
// enqueueMaskJob appends to jobs and starts the worker if workerRunning was false; masksWorker
// takes jobs out one at a time and runs each with the lock released. The mutex is not recursive
// and queueHooks() takes it, so code that holds lock must not call queueHooks() or isInFocus().
struct MaskQueue {
  std::mutex lock;
  std::condition_variable idle; // notified when the worker ends
  std::deque<MaskJob> jobs;     // oldest first
  // An id stays here after its job has been taken, run or failed; this is what stops a second run
  // in the same process.
  std::set<std::string> queuedIds;
  // Set by the thread that queues a job, before the worker thread exists, and cleared by the
  // worker or by a failed start.
  bool workerRunning = false;
  QueueHooks hooks;
  // Not cleared when the waiting photos are taken, so modelMissing is called at most once per
  // model in a process.
  std::set<models::Model> reportedModels;
  // The inner set drops repeated paths and keeps them sorted.
  std::map<models::Model, std::set<std::string>> waitingPhotos;
  JobComputation computation;
  std::function<bool()> refuseStart;
};

MaskQueue& maskQueue() {
  static auto* queue = new MaskQueue(); // never destroyed: the detached worker may outlive main
  return *queue;
}

// Runs one job on the worker thread. It must be entered without the queue's lock, because it takes
// that lock itself and may wait or compute for long.
void runMaskJob(MaskJob& job) {
  // The wait comes before the clock is read, so the logged time covers the computation only.
  job.waitWhileUserBusy();
  pm::develop::JWMaskRasterRequest request;
  request.kind = job.kind;
  request.bitmapId = job.bitmapId;
  request.modelTag = job.modelTag;
  request.photoPath = job.photoPath;
  request.straightenAngle = job.straightenAngle;
  request.box = job.box;
  JobComputation computation;
  {
    // Copied under the lock and called outside it, so replacing the computation meanwhile does not
    // disturb this job.
    std::lock_guard<std::mutex> guard(maskQueue().lock);
    computation = maskQueue().computation;
  }
  const auto start = std::chrono::steady_clock::now();
  MaskBitmapRef bitmap;
  {
    // Inside the scope a mask request that reaches Service::rasterFor is computed directly instead
    // of being queued again.
    void* scope = enterComputeScope();
    bitmap =
        computation ? computation(request, job.frame.get()) : computeMaskForJob(request, job.frame.get());
    leaveComputeScope(scope);
  }
  const std::string name = photoFileName(job.photoPath);
  // A failed job leaves the registry untouched and calls no hook; the reason comes from the
  // request's message.
  if (!bitmap) {
    pm::log::write("app", "AI MASKS: " + name + " " + job.kind + " failed: " + request.message);
    return;
  }
  // Stored before masksLanded is called, so whoever reacts to the hook can already find the mask.
  pm::develop::JWMaskBitmapRegistry::shared().put(job.bitmapId, bitmap);
  const double ms =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                 .count()) /
      1'000'000.0;
  char msText[32];
  std::snprintf(msText, sizeof msText, "%.0f", ms);
  pm::log::write("app", "AI MASKS: " + name + " " + job.kind + " computed in " + msText +
                            " ms - thumbnails rebuilt");
  const QueueHooks hooks = queueHooks();
  if (hooks.masksLanded) hooks.masksLanded(job.photoPath);
}

void masksWorker() {
  pm::platform::setWorkerPriority(kWorkerPriorityKind);
  MaskQueue& q = maskQueue();
  std::unique_lock<std::mutex> lock(q.lock);
  while (!q.jobs.empty()) {
    // The paths are copied because isInFocus() needs the queue's lock, which has to be released
    // around the calls.
    std::vector<std::string> paths;
    for (const MaskJob& job : q.jobs) paths.push_back(job.photoPath);
    lock.unlock();
    std::string chosen;
    for (const std::string& path : paths) {
      if (!path.empty() && isInFocus(path)) {
        chosen = path;
        break;
      }
    }
    // Jobs may have been added while the lock was free, and adding to a deque invalidates its
    // iterators. The choice is therefore carried over as a path and looked up again.
    lock.lock();
    if (q.jobs.empty()) break;
    // The oldest job is the default. With A, B, C waiting and B in view, B runs first, then A and
    // C if nothing else comes into view.
    auto take = q.jobs.begin();
    if (!chosen.empty()) {
      for (auto it = q.jobs.begin(); it != q.jobs.end(); ++it)
        if (it->photoPath == chosen) {
          take = it;
          break;
        }
    }
    MaskJob job = std::move(*take);
    q.jobs.erase(take);
    lock.unlock();
    runMaskJob(job);
    lock.lock();
  }
  // The empty check and this reset happen under one hold of the lock. A job added before it is
  // seen by the loop, and one added after it finds the flag false and starts a new worker.
  q.workerRunning = false;
  q.idle.notify_all();
}

// Starts the detached worker; on a refused start the flag is cleared again, so the next job
// queued tries once more, and the waiting jobs stay.
void startWorker() {
  MaskQueue& q = maskQueue();
  std::string reason;
  try {
    std::function<bool()> refuse;
    {
      std::lock_guard<std::mutex> guard(q.lock);
      refuse = q.refuseStart;
    }
    // A refusal throws the same kind of exception as a failed std::thread, so both take the same
    // way out below.
    if (refuse && refuse())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(masksWorker).detach();
    return;
  } catch (const std::system_error& e) {
    reason = e.what();
  }
  {
    std::lock_guard<std::mutex> guard(q.lock);
    q.workerRunning = false;
    q.idle.notify_all();
  }
  pm::log::write("app", "AI MASKS: the worker could not start (" + reason + ")");
}

} // namespace

void MaskJob::waitWhileUserBusy() const {
  std::mutex waitLock;
  std::condition_variable never; // nothing wakes it: each step runs its full time
  for (;;) {
    const QueueHooks hooks = queueHooks();
    // The hooks are read anew in each step, so a changed hook or a photo that comes into view ends
    // the wait after at most one step. Without an isUserBusy hook there is no wait.
    if (!hooks.isUserBusy || !hooks.isUserBusy() || isInFocus(photoPath)) return;
    std::unique_lock<std::mutex> lock(waitLock);
    pm::model::clock().waitFor(never, lock, kBusyWaitStep);
  }
}

void enqueueMaskJob(MaskJob job) {
  if (job.bitmapId.empty() || job.photoPath.empty()) return;
  MaskQueue& q = maskQueue();
  std::unique_lock<std::mutex> lock(q.lock);
  // A known id adds no job. If its job still waits, a wider frame replaces the old one: 2048
  // replaces 1024, 512 is ignored. If the job was already taken, the loop finds nothing and the
  // request is dropped.
  if (!q.queuedIds.insert(job.bitmapId).second) {
    for (MaskJob& waiting : q.jobs) {
      if (waiting.bitmapId != job.bitmapId || !job.frame) continue;
      if (!waiting.frame || waiting.frame->width < job.frame->width) waiting.frame = job.frame;
    }
    return;
  }
  // Copied first, because the job is moved away on the next line and the log needs both.
  const std::string name = photoFileName(job.photoPath), kind = job.kind;
  q.jobs.push_back(std::move(job));
  const size_t waiting = q.jobs.size();
  const bool wasRunning = q.workerRunning;
  // Set before the lock is released, so of two threads queuing at once only one sees false and
  // starts a worker.
  q.workerRunning = true;
  lock.unlock();
  pm::log::write("app",
                 "AI MASKS: queued " + name + " " + kind + " (" + std::to_string(waiting) + " waiting)");
  if (!wasRunning) startWorker();
}

bool isInFocus(const std::string& path) {
  if (path.empty()) return false;
  const QueueHooks hooks = queueHooks();
  return hooks.isInFocus && hooks.isInFocus(path);
}

void noteMissingModel(models::Model model, const std::string& path) {
  MaskQueue& q = maskQueue();
  std::function<void(models::Model, const std::string&)> hook;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (!path.empty()) q.waitingPhotos[model].insert(path);
    // insert() reports true for a new model only, so the hook stays empty on later calls. It is
    // called after the lock is released, even when the path is empty.
    if (q.reportedModels.insert(model).second) hook = q.hooks.modelMissing;
  }
  if (hook) hook(model, path);
}

std::vector<std::string> takeWaitingForModel(models::Model model) {
  MaskQueue& q = maskQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  const auto found = q.waitingPhotos.find(model);
  if (found == q.waitingPhotos.end()) return {};
  std::vector<std::string> photos(found->second.begin(), found->second.end());
  // Erasing the entry lets photos noted later for this model collect in a new set.
  q.waitingPhotos.erase(found);
  return photos;
}

void setQueueHooks(QueueHooks hooks) {
  std::lock_guard<std::mutex> guard(maskQueue().lock);
  maskQueue().hooks = std::move(hooks);
}

QueueHooks queueHooks() {
  std::lock_guard<std::mutex> guard(maskQueue().lock);
  return maskQueue().hooks;
}

std::string photoFileName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return name.empty() ? std::string("?") : name;
}

void setJobComputationForTesting(JobComputation computation) {
  std::lock_guard<std::mutex> guard(maskQueue().lock);
  maskQueue().computation = std::move(computation);
}

void setWorkerStartRefusedForTesting(std::function<bool()> refuse) {
  std::lock_guard<std::mutex> guard(maskQueue().lock);
  maskQueue().refuseStart = std::move(refuse);
}

void waitUntilQueueIdleForTesting() {
  MaskQueue& q = maskQueue();
  std::unique_lock<std::mutex> lock(q.lock);
  // The condition is tested before waiting too, so a queue that is already idle returns at once.
  q.idle.wait(lock, [&] { return !q.workerRunning; });
}

size_t waitingJobCountForTesting() {
  std::lock_guard<std::mutex> guard(maskQueue().lock);
  return maskQueue().jobs.size();
}

} // namespace pm::ai
