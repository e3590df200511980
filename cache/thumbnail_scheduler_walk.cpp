// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail scheduler's walk of the open folder in two passes, its pump and its progress.
#include "cache/thumbnail_scheduler_impl.h"

#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pm::cache {

namespace thumbnail_scheduler_walk_detail {
// At most this many photos are looked at in one pump step, so a folder that is all cached is
// swept in steps with other tasks in between.
constexpr int kMaxCandidatesPerStep = 2000;
// Limits on batches asked of the cache and not yet finished; one batch is one photo with all its
// levels. The second pass keeps fewer in flight.
constexpr int kFirstPassInFlight = 24;
constexpr int kSecondPassInFlight = 4;
// A completion refills the cache once in-flight work falls to this many batches.
constexpr int kRefillAt = 12;
// Caps the list that upcomingPhotos returns, not the walk itself.
constexpr int kUpcomingLimit = 200;

int inFlightLimit(bool secondPass) {
  return secondPass ? kSecondPassInFlight : kFirstPassInFlight;
}

// PM_DEV_GRID_TRACE=1: each pass says how many photos it asked of the cache and how many it found
// current, so a bench can tell that a warm folder queues nothing.
bool fillTraceOn() {
  // The variable is read once, on the first call, and only the exact value 1 turns the trace on;
  // changing it later in the process has no effect.
  static const bool on = [] {
    const char* value = std::getenv("PM_DEV_GRID_TRACE");
    return value && std::strcmp(value, "1") == 0;
  }();
  return on;
}
} // namespace thumbnail_scheduler_walk_detail

// --- the walk record ------------------------------------------------------------------------

ThumbnailScheduler::Impl::Group::Group(const std::string& folder, std::vector<std::string> photoPaths,
                                       int32_t walkLevel)
    : folderPath(pm::path::normalized(folder)), folderKey(pm::path::key(folder)), level(walkLevel) {
  // Paths and index sit behind shared pointers, so copying a Group duplicates the done flags and
  // cursors but not the photo list. If two paths give the same key, the later index wins.
  auto index = std::make_shared<std::unordered_map<std::string, int32_t>>();
  for (size_t i = 0; i < photoPaths.size(); ++i)
    (*index)[pm::path::key(photoPaths[i])] = static_cast<int32_t>(i);
  done.assign(photoPaths.size(), 0);
  remaining = static_cast<int32_t>(photoPaths.size());
  paths = std::make_shared<const std::vector<std::string>>(std::move(photoPaths));
  indexByKey = std::move(index);
}

// Restarts both cursors around index and leaves the done flags alone, so moving the anchor in
// mid-pass does not hand out finished photos again. An index out of range is clamped; in an empty
// folder the cursors become 0 and -1, which makes next() return none at once.
void ThumbnailScheduler::Impl::Group::setAnchor(int32_t index) {
  const int32_t n = count();
  index = n == 0 ? 0 : std::clamp(index, 0, n - 1);
  anchor = forwardCursor = index;
  backwardCursor = index - 1;
  forwardRun = 0;
}

std::optional<int32_t> ThumbnailScheduler::Impl::Group::indexOf(const std::string& key) const {
  const auto found = indexByKey->find(key);
  if (found == indexByKey->end()) return std::nullopt;
  return found->second;
}

// Takes four steps forward for each step back, until one side runs out. With 10 photos and anchor
// 5 the order is 5, 6, 7, 8, 4, 9, 3, 2, 1, 0. The cursors advance even though nothing is marked,
// so a second call gives a different index, and indexes already done are passed over but still
// count towards the run of four.
std::optional<int32_t> ThumbnailScheduler::Impl::Group::next() {
  const int32_t n = count();
  for (;;) {
    int32_t taken = 0;
    if (forwardCursor < n) {
      if (backwardCursor >= 0 && forwardRun >= 4) {
        taken = backwardCursor--;
        forwardRun = 0;
      } else {
        taken = forwardCursor++;
        ++forwardRun;
      }
    } else {
      if (backwardCursor < 0) return std::nullopt;
      taken = backwardCursor--;
      forwardRun = 0;
    }
    if (!done[static_cast<size_t>(taken)]) return taken;
  }
}

// Marking an index twice must not lower remaining twice, because a pass ends when remaining
// reaches zero.
void ThumbnailScheduler::Impl::Group::markDone(int32_t index) {
  auto& flag = done[static_cast<size_t>(index)];
  if (flag) return;
  flag = 1;
  --remaining;
}

// The level is part of the key, so the same photo wanted at two levels counts as two pieces of
// work.
std::string ThumbnailScheduler::Impl::workKey(const std::string& path, int32_t level) {
  return pm::path::key(path) + "#" + std::to_string(level);
}

// Levels the first pass asks for. A RAW gets all four at once; any other photo gets 2048 and 1024,
// plus the grid's level when it is neither of these: level 256 gives 2048, 1024, 256, while level
// 1024 adds nothing.
std::vector<Resolution> ThumbnailScheduler::Impl::sourceLevels(int32_t level, const std::string& path) {
  if (pm::filetypes::isRawFile(path))
    return {Resolution::r256, Resolution::r512, Resolution::r1024, Resolution::r2048};
  std::vector<Resolution> levels{Resolution::r2048, Resolution::r1024};
  if (level != 2048 && level != 1024) levels.push_back(static_cast<Resolution>(level));
  return levels;
}

// --- installing a walk ----------------------------------------------------------------------

void ThumbnailScheduler::Impl::installWalk(const std::string& folder, std::vector<std::string> paths,
                                           int32_t level) {
  const std::string key = pm::path::key(folder);
  const std::string name = pm::path::lastComponent(pm::path::normalized(folder));
  bool sameFolder = false;
  bool hadWalk = false;
  int32_t oldRemaining = 0;
  int32_t oldAnchor = 0;
  std::string oldName;
  {
    std::unique_lock lock(stateMutex);
    sameFolder = currentFolderKey && *currentFolderKey == key;
    const bool sameCount = current && current->count() == static_cast<int32_t>(paths.size());
    const bool sameLevel = current && current->level == level;
    // A repeated request with the same folder, photo count and level keeps the running walk and
    // its progress; it only closes the pending opening and kicks the pump if photos remain and
    // none is armed.
    if (current && sameFolder && sameCount && sameLevel) {
      if (opening && opening->key == key) opening.reset();
      const bool wake = current->remaining > 0 && !pumpArmed;
      lock.unlock();
      if (wake) kick();
      return;
    }
    if (current) {
      hadWalk = true;
      oldRemaining = current->remaining;
      oldAnchor = current->anchor;
      oldName = pm::path::lastComponent(current->folderPath);
    }
  }

  Group walk(folder, std::move(paths), level);
  int excluded = 0;
  // Preview-only RAWs are marked done before the totals are taken, so they enter neither remaining
  // nor passTotal.
  for (int32_t i = 0; i < walk.count(); ++i)
    if (pm::filetypes::isPreviewOnlyRaw((*walk.paths)[static_cast<size_t>(i)])) {
      walk.markDone(i);
      ++excluded;
    }

  std::optional<std::string> selected;
  {
    std::lock_guard lock(stateMutex);
    selected = selectedKey;
  }
  const char* from = "cella a vista";
  int32_t anchor = 0;
  // A reinstalled folder keeps its old anchor, clamped to the new list: anchor 120 becomes 99 when
  // 100 photos are left. A different folder starts at the selected photo if the list has it,
  // otherwise at the first.
  if (sameFolder && hadWalk) {
    anchor = walk.count() == 0 ? 0 : std::clamp(oldAnchor, 0, walk.count() - 1);
  } else if (selected) {
    if (const auto index = walk.indexOf(*selected)) {
      anchor = *index;
      from = "selezione";
    }
  }
  walk.setAnchor(anchor);

  std::optional<long long> openedMs;
  const int32_t remaining = walk.remaining;
  const double t = now();
  {
    std::lock_guard lock(stateMutex);
    if (opening && opening->key == key) {
      openedMs = std::llround((t - opening->openedAt) * 1000.0);
      opening.reset();
    }
    // The new generation cuts off the previous walk: its late completions no longer match, so they
    // cannot lower the inFlight count that restarts from zero here.
    walk.generation = ++generation;
    // This is a copy; the local walk is still read below for the log line, without the lock.
    current = walk;
    inFlight = 0;
    currentFolderKey = key;
    currentFolderName = name;
    passDone = 0;
    passTotal = remaining;
    passAsked = passCached = 0;
    rateStampAt = 0;
    rateStampDone = 0;
    passStartedAt = t;
    // Armed under the same lock that installs the walk, so other callers that test pumpArmed see a
    // pump already claimed before queuePump runs at the end.
    if (remaining > 0) pumpArmed = true;
  }

  if (!sameFolder) {
    if (hadWalk && oldRemaining > 0)
      pm::log::write("scheduler", "SCHEDULER: " + oldName + " - " + std::to_string(oldRemaining) +
                                      " miniature abbandonate al cambio cartella -> " + name);
    cache->cancelPrefetchWork();
  }

  std::string levels;
  // The name only stands for a photo that is not RAW, so that the log can list the levels of the
  // common case.
  for (const Resolution r : sourceLevels(level, "photo.jpg")) {
    if (!levels.empty()) levels += "+";
    levels += std::to_string(static_cast<int>(r));
  }
  const std::string anchorName = walk.count() == 0
                                     ? std::string("?")
                                     : pm::path::lastComponent((*walk.paths)[static_cast<size_t>(anchor)]);
  std::string line = "PRECACHE: " + name + " - scala completa in due passate: " + std::to_string(remaining) +
                     " foto, " + levels +
                     " subito (2048 dal sorgente, gli altri ridotti; un RAW tutti e quattro), il resto dopo "
                     "dalla cache, dalla " +
                     from + " (" + anchorName + ")";
  if (openedMs) line += " (cammino pronto " + std::to_string(*openedMs) + "ms dopo l'apertura)";
  if (excluded > 0) line += " (" + std::to_string(excluded) + " indecodificabili esclusi)";
  pm::log::write("scheduler", line);

  if (remaining > 0) queuePump();
}

// --- the pump -------------------------------------------------------------------------------

void ThumbnailScheduler::Impl::pump() {
  int32_t remaining = 0;
  bool secondPass = false;
  int32_t flying = 0;
  int32_t gen = 0;
  {
    std::lock_guard lock(stateMutex);
    if (current) {
      remaining = current->remaining;
      secondPass = current->secondPass;
    }
    flying = inFlight;
    gen = generation;
  }
  if (remaining <= 0) {
    pumpCourtesy();
    return;
  }
  // Returning without queuing another pump is enough here, because finishCurrentFolderJob queues
  // one when in-flight work has fallen to kRefillAt.
  if (flying >= thumbnail_scheduler_walk_detail::inFlightLimit(secondPass)) return;
  // The first pass waits only for a hold, while the second also gives way to foreground activity.
  // Either way the pump is queued again for when the pause ends.
  const auto pause = secondPass ? foregroundPause(false) : holdPause();
  if (pause) {
    queuePump(*pause);
    return;
  }
  pumpCurrentFolder(gen);
}

// Works on a copy of the walk so that the file and cache checks run without stateMutex, then
// writes the copy back if the generation still matches. Of the changes made to current in between,
// only a moved anchor is carried over.
void ThumbnailScheduler::Impl::pumpCurrentFolder(int32_t gen) {
  std::optional<Group> copy;
  int32_t limit = 0;
  int32_t slots = 0;
  int32_t anchorBefore = 0;
  {
    std::lock_guard lock(stateMutex);
    if (!current || current->generation != gen) return;
    copy = current;
    limit = thumbnail_scheduler_walk_detail::inFlightLimit(copy->secondPass);
    // Free places in the cache: with a limit of 24 and 10 batches in flight, this step may add 14.
    slots = std::max(limit - inFlight, 0);
    anchorBefore = copy->anchor;
  }

  struct Entry {
    std::string path;
    std::string key;
    std::vector<Resolution> levels;
  };
  std::vector<Entry> batch;
  int32_t cached = 0;
  int32_t failed = 0;
  const bool secondPass = copy->secondPass;
  for (int examined = 0; static_cast<int32_t>(batch.size()) < slots &&
                         examined < thumbnail_scheduler_walk_detail::kMaxCandidatesPerStep;
       ++examined) {
    if (stopped) return; // the owner is waiting to destroy the cache
    const auto index = copy->next();
    if (!index) break;
    // Done means taken, not generated: remaining counts photos not yet looked at, and inFlight
    // covers those still being made. A pass is therefore over only when both are zero.
    copy->markDone(*index);
    const std::string& path = (*copy->paths)[static_cast<size_t>(*index)];
    if (config.shouldSkip && config.shouldSkip(path)) continue;
    if (cache->failedRecently(path)) {
      ++failed;
      continue;
    }
    std::vector<Resolution> levels = secondPass
                                         ? std::vector<Resolution>{Resolution::r256, Resolution::r512,
                                                                   Resolution::r1024, Resolution::r2048}
                                         : sourceLevels(copy->level, path);
    // Photos already current use no slot, which is why the loop needs its own cap on how many it
    // examines.
    if (cache->hasUsableLevels(path, levels)) {
      ++cached;
      continue;
    }
    batch.push_back({path, workKey(path, copy->level), std::move(levels)});
  }

  int32_t flyingAfter = 0;
  if (stopped) return;
  {
    std::lock_guard lock(stateMutex);
    // The walk may have been replaced or abandoned during the checks. Nothing has been asked of
    // the cache yet, so the batch can simply be dropped.
    if (!current || current->generation != gen) return;
    if (current->anchor != anchorBefore) copy->setAnchor(current->anchor);
    current = copy;
    // Counted before the requests are made, so that a completion arriving at once finds its batch
    // already in inFlight and its key in inFlightKeys.
    inFlight += static_cast<int32_t>(batch.size());
    passDone += cached;
    passAsked += static_cast<int32_t>(batch.size());
    passCached += cached;
    // Photos that failed recently leave the total, while cached ones count as done, so the
    // progress figures cover what this pass can deliver.
    passTotal = std::max(passTotal - failed, 0);
    for (const Entry& entry : batch) inFlightKeys.insert(entry.key);
    flyingAfter = inFlight;
  }

  const int priority = secondPass ? 0 : 500;
  for (const Entry& entry : batch) {
    cache->generateAllCachesInBatch(
        entry.path, entry.levels, Lane::prefetch, priority, false, {},
        [weak = self, key = entry.key, gen](const std::map<Resolution, std::string>&) {
          if (auto impl = weak.lock()) impl->finishCurrentFolderJob(key, gen);
        });
  }

  // When the last photos were all cached, no completion will come to end the pass, so it is ended
  // here. If photos remain and slots are free, as after 2000 cached ones, another step is queued;
  // with full slots the completions take over.
  if (copy->remaining == 0) {
    if (flyingAfter == 0) finishFolderIfDone(gen);
  } else if (flyingAfter < limit) {
    queuePump();
  }
}

void ThumbnailScheduler::Impl::abandonWalk() {
  {
    std::lock_guard lock(stateMutex);
    // Makes completions of the dropped walk stale, so they cannot touch the counters of a later
    // one.
    ++generation;
    current.reset();
    inFlight = 0;
    courtesy.clear();
    courtesyKeys.clear();
    currentFolderKey.reset();
    currentFolderName.clear();
  }
  cache->cancelPrefetchWork();
}

// --- progress and pass completion -----------------------------------------------------------

void ThumbnailScheduler::Impl::finishCurrentFolderJob(const std::string& key, int32_t gen) {
  const double t = now();
  int32_t remaining = 0;
  int32_t flying = 0;
  std::optional<std::string> progress;
  {
    std::lock_guard lock(stateMutex);
    // Erased before the generation check, because a batch from an older walk must release its key
    // too.
    inFlightKeys.erase(key);
    if (gen != generation) return;
    inFlight = std::max(inFlight - 1, 0);
    passDone += 1;
    remaining = current ? current->remaining : 0;
    flying = inFlight;
    // Progress is reported at most once a second. A zero stamp marks the first report of a pass,
    // which assumes one second; after that, going from 36 to 60 photos in 2 seconds gives 12/s.
    if (t - rateStampAt >= 1.0 && remaining > 0) {
      const double seconds = rateStampAt == 0 ? 1.0 : t - rateStampAt;
      const double rate = seconds > 0 ? (passDone - rateStampDone) / seconds : 0.0;
      rateStampAt = t;
      rateStampDone = passDone;
      char text[160];
      std::snprintf(text, sizeof text, "CODA: %d/%d - %.0f/s - %d in volo", passDone, passTotal, rate,
                    inFlight);
      progress = text;
    }
  }
  if (progress) pm::log::write("scheduler", *progress);
  if (remaining > 0) {
    // In the first pass a full load of 24 drains to 12 before a refill is queued. The second pass
    // never exceeds 4, so each of its completions queues one.
    if (flying <= thumbnail_scheduler_walk_detail::kRefillAt) queuePump();
  } else if (flying == 0) {
    // Queued as a task of its own instead of running inside the cache's completion callback.
    runSoon([weak = self, gen] {
      if (auto impl = weak.lock()) impl->finishFolderIfDone(gen);
    });
  }
}

void ThumbnailScheduler::Impl::finishFolderIfDone(int32_t gen) {
  const double t = now();
  int32_t total = 0;
  int32_t doneCount = 0;
  std::string name;
  double elapsed = 0;
  bool complete = false;
  bool keepPumping = true;
  int32_t asked = 0;
  int32_t alreadyCached = 0;
  bool secondPassEnded = false;
  {
    std::unique_lock lock(stateMutex);
    // Not finished, or a call from an older generation: the pass is left as it is, but a pump is
    // armed if work is waiting and none is armed, so the walk cannot stall.
    if (gen != generation || (current && current->remaining != 0) || inFlight != 0) {
      bool queue = false;
      const bool work = (current && current->remaining > 0) || !courtesy.empty();
      if (!pumpArmed && work) pumpArmed = queue = true;
      lock.unlock();
      if (queue) queuePump();
      return;
    }
    total = passTotal;
    doneCount = passDone;
    asked = passAsked;
    alreadyCached = passCached;
    passAsked = passCached = 0;
    secondPassEnded = current && current->secondPass;
    name = currentFolderKey ? currentFolderName : "?";
    elapsed = t - passStartedAt;
    passDone = passTotal = 0;
    bool secondStarted = false;
    if (current && current->secondPass) {
      complete = true;
    } else if (total > 0 && current) {
      // The second pass goes over the same photos with all flags cleared except those of the
      // preview-only RAWs. It is not started when the first pass ended with a total of zero.
      Group next = *current;
      std::fill(next.done.begin(), next.done.end(), 0);
      next.remaining = next.count();
      for (int32_t i = 0; i < next.count(); ++i)
        if (pm::filetypes::isPreviewOnlyRaw((*next.paths)[static_cast<size_t>(i)])) next.markDone(i);
      next.secondPass = true;
      // Passing the same anchor is not a no-op: it rewinds the cursors, which the first pass has
      // run to both ends.
      next.setAnchor(next.anchor);
      next.generation = ++generation;
      passTotal = next.remaining;
      secondStarted = next.remaining > 0;
      current = std::move(next);
      inFlight = 0;
      rateStampDone = 0;
      rateStampAt = 0;
      passStartedAt = t;
    }
    // With no second pass and no courtesy items the pump is disarmed, so the next request for work
    // has to arm it again.
    if (courtesy.empty() && !secondStarted) {
      pumpArmed = false;
      keepPumping = false;
    }
  }
  if (total > 0) {
    const double rate = elapsed > 0 ? doneCount / elapsed : 0.0;
    pm::log::writef("scheduler",
                    complete ? "PRECACHE: %s livelli restanti - %d/%d in %.1fs (%.1f foto/s)"
                             : "PRECACHE: %s prima passata completa - %d/%d in %.1fs (%.1f foto/s)",
                    name.c_str(), doneCount, total, elapsed, rate);
  }
  if (thumbnail_scheduler_walk_detail::fillTraceOn() && (total > 0 || asked > 0))
    pm::log::writef("scheduler",
                    "SCHEDULER TRACE: %s %s pass: %d photos asked of the cache, %d already current",
                    name.c_str(), secondPassEnded ? "second" : "first", asked, alreadyCached);
  if (keepPumping) queuePump();
}

// --- queries --------------------------------------------------------------------------------

int ThumbnailScheduler::pendingCount() {
  // Batches already handed to the cache are not included, since their photos were marked done when
  // taken.
  std::lock_guard lock(impl_->stateMutex);
  return (impl_->current ? impl_->current->remaining : 0) + static_cast<int>(impl_->courtesy.size());
}

// Runs next() on a copy, so the list comes in the order the pump would take the photos and the
// real cursors do not move.
std::vector<std::string> ThumbnailScheduler::upcomingPhotos() {
  std::optional<Impl::Group> copy;
  {
    std::lock_guard lock(impl_->stateMutex);
    copy = impl_->current;
  }
  std::vector<std::string> upcoming;
  if (!copy) return upcoming;
  while (static_cast<int>(upcoming.size()) < thumbnail_scheduler_walk_detail::kUpcomingLimit) {
    const auto index = copy->next();
    if (!index) break;
    copy->markDone(*index);
    upcoming.push_back((*copy->paths)[static_cast<size_t>(*index)]);
  }
  return upcoming;
}

std::optional<int> ThumbnailScheduler::currentFolderLevel() {
  std::lock_guard lock(impl_->stateMutex);
  if (!impl_->current) return std::nullopt;
  return impl_->current->level;
}

} // namespace pm::cache
