// SPDX-License-Identifier: GPL-3.0-or-later
// The develop engine slot every develop of the cache passes through, the viewer photo's claim on
// it, and the registrations that let two requests for one photo and develop state share a develop.
//
// Waits are cut into short slices and measured with engineNow, so that a test's clock (and the
// stop flag) is seen within a slice even when nobody notifies.
#include "cache/background_stand_ins.h"
#include "cache/multi_resolution_cache_impl.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace pm::cache {

namespace develop_slot_detail {

constexpr double kForegroundLogAfter = 10;    // a focused request says once that it still waits
constexpr double kBackgroundLogAfter = 10;    // and so does a background one
constexpr double kYieldAfterForeground = 0.3; // background keeps off the engine after a focused develop
constexpr double kYieldLimit = 30;            // nobody yields longer than this
constexpr double kBackgroundPoll = 0.02;      // background requests look again this often
constexpr double kViewerPoll = 0.02;          // a focused request checks the viewer photo this often
constexpr double kViewerMemoSeconds = 0.25;   // the viewer check is asked every 20 ms by many threads
constexpr double kSameDevelopLimit = 60;      // a develop of the same photo is waited for this long
constexpr double kSlice = 0.1;                // longest single wait on a condition variable
constexpr int64_t kSameDevelopLogMs = 50;     // shorter waits for the same photo are not worth a line

std::atomic<CacheWaitHook> waitHook{nullptr};

std::chrono::duration<double> slice(double seconds) {
  return std::chrono::duration<double>(std::clamp(seconds, 0.001, kSlice));
}

std::string developEngineHolderText(const MultiResolutionCache::Impl::DevelopEngineSlot& slot, double now) {
  if (!slot.busy) return "nessuno (la serratura è libera)";
  const auto held = static_cast<int64_t>(std::max(now - slot.heldSince, 0.0) + 0.5);
  return slot.holderName + " da " + std::to_string(held) + "s";
}

} // namespace develop_slot_detail

void setCacheWaitHook(CacheWaitHook hook) {
  develop_slot_detail::waitHook.store(hook);
}

void noteCacheWait(CacheWait wait, const std::string& name) {
  if (const CacheWaitHook hook = develop_slot_detail::waitHook.load()) hook(wait, name);
}

double MultiResolutionCache::Impl::engineNow() const {
  return engineClock ? engineClock() : monotonicSeconds();
}

bool MultiResolutionCache::Impl::acquireDevelopEngine(const std::string& path, const std::string& pathKey,
                                                      bool foreground) {
  namespace dsd = develop_slot_detail;
  const std::string name = pm::path::lastComponent(path);
  auto hold = [&](bool inForeground, double now) { // engineMutex held
    engineSlot.busy = true;
    engineSlot.heldInForeground = inForeground;
    engineSlot.holderKey = pathKey;
    engineSlot.holderName = name;
    engineSlot.heldSince = now;
  };
  auto acquireInForeground = [&] {
    std::unique_lock lock(engineMutex);
    ++engineSlot.foregroundWaiters;
    const double deadline = engineNow() + dsd::kForegroundLogAfter;
    bool logged = false;
    if (engineSlot.busy && !stopping.load()) noteCacheWait(CacheWait::engine, name);
    while (engineSlot.busy && !stopping.load()) {
      const double now = engineNow();
      if (!logged && now >= deadline) {
        logged = true;
        const std::string line = "⏳ MOTORE: " + name + " aspetta da 10s — lo tiene " +
                                 dsd::developEngineHolderText(engineSlot, now);
        lock.unlock();
        pm::log::write("cache", line);
        lock.lock();
        continue;
      }
      engineFree.wait_for(lock, dsd::slice(logged ? dsd::kSlice : deadline - now));
    }
    engineSlot.foregroundWaiters = std::max(engineSlot.foregroundWaiters - 1, 0);
    if (stopping.load()) return false;
    hold(true, engineNow());
    return true;
  };
  if (foreground) return acquireInForeground();

  const double start = engineNow();
  if (stopping.load()) return false;
  bool lineBuilt = false, waiting = false;
  for (;;) {
    // Asked before the slot's lock: each takes locks of its own.
    const bool viewerWaits = viewerPhotoAwaitsViewerLevel(path);
    const bool visibleWork = hasRunnableVisibleWork(pathKey);
    if (isFocusedLocked(pathKey)) return acquireInForeground(); // the user picked this photo meanwhile
    std::string line;
    {
      std::unique_lock lock(engineMutex);
      const double now = engineNow();
      const double elapsed = now - start;
      const double sinceForeground = now - engineSlot.lastForegroundRelease;
      const bool yields = (engineSlot.foregroundWaiters > 0 || sinceForeground < dsd::kYieldAfterForeground ||
                           visibleWork || viewerWaits) &&
                          (elapsed < dsd::kYieldLimit || sinceForeground < dsd::kYieldLimit);
      if (!yields && !engineSlot.busy) {
        if (stopping.load()) return false;
        hold(false, now);
        return true;
      }
      if (!lineBuilt && elapsed > dsd::kBackgroundLogAfter) {
        lineBuilt = true;
        line = "⏳ MOTORE (sfondo): " + name + " aspetta da 10s — " +
               std::to_string(engineSlot.foregroundWaiters) + " in primo piano davanti, lo tiene " +
               dsd::developEngineHolderText(engineSlot, now);
      }
      if (!waiting) noteCacheWait(CacheWait::engine, name);
      waiting = true;
      engineFree.wait_for(lock, dsd::slice(dsd::kBackgroundPoll));
    }
    if (!line.empty()) pm::log::write("cache", line);
    if (stopping.load()) return false;
  }
}

void MultiResolutionCache::Impl::releaseDevelopEngine() {
  {
    std::lock_guard lock(engineMutex);
    if (engineSlot.busy && engineSlot.heldInForeground) engineSlot.lastForegroundRelease = engineNow();
    engineSlot.busy = false;
    engineSlot.heldInForeground = false;
    engineSlot.holderKey.clear();
    engineSlot.holderName.clear();
  }
  engineFree.notify_all();
}

bool MultiResolutionCache::Impl::viewerPhotoAwaitsViewerLevel(const std::string& path) {
  std::optional<std::string> viewerKey;
  std::optional<std::string> viewerPath;
  {
    std::lock_guard lock(queueMutex);
    viewerKey = viewerPhotoKey;
    viewerPath = viewerPhotoPath;
  }
  if (!viewerKey || !viewerPath || *viewerKey == pm::path::key(path)) return false;
  const double now = engineNow();
  {
    std::lock_guard lock(viewerLevelMemoMutex);
    if (viewerLevelMemo.viewerKey == *viewerKey &&
        now - viewerLevelMemo.at < develop_slot_detail::kViewerMemoSeconds)
      return viewerLevelMemo.answer;
  }
  const XMPTransformState state = currentTransformState(*viewerPath);
  const bool answer = isHeavySource(*viewerPath, state) && !failedRecently(*viewerPath) &&
                      !isBelowCacheThreshold(*viewerPath, std::nullopt) && pm::path::exists(*viewerPath) &&
                      !hasUsableLevel(*viewerPath, Resolution::r2048, state);
  std::lock_guard lock(viewerLevelMemoMutex);
  viewerLevelMemo = ViewerLevelMemo{*viewerKey, answer, now};
  return answer;
}

void MultiResolutionCache::Impl::waitWhileViewerAwaitsLevel(const std::string& path) {
  namespace dsd = develop_slot_detail;
  const double start = engineNow();
  if (!viewerPhotoAwaitsViewerLevel(path)) return;
  pm::log::write("cache", "⏸ MOTORE: " + pm::path::lastComponent(path) +
                              " aspetta la foto del visore (senza il suo 2048)");
  while (!stopping.load() && engineNow() - start < dsd::kYieldLimit && viewerPhotoAwaitsViewerLevel(path))
    std::this_thread::sleep_for(std::chrono::duration<double>(dsd::kViewerPoll));
}

bool MultiResolutionCache::Impl::beginSameSourceDevelop(const std::string& developKey,
                                                        const std::string& name, bool& waited) {
  namespace dsd = develop_slot_detail;
  const double start = engineNow();
  bool registered = false;
  {
    std::unique_lock lock(inFlightDevelopsMutex);
    waited = inFlightDevelops.count(developKey) > 0;
    if (waited) noteCacheWait(CacheWait::sameDevelop, name);
    for (;;) {
      const double left = dsd::kSameDevelopLimit - (engineNow() - start);
      if (!inFlightDevelops.count(developKey) || stopping.load() || left <= 0) break;
      inFlightDevelopsChanged.wait_for(lock, dsd::slice(left));
    }
    registered = inFlightDevelops.insert(developKey).second;
  }
  if (!registered) {
    // At stop the request fails at the engine right after; no line about a 60 s wait.
    if (!stopping.load())
      pm::log::write("cache", "⏳ CACHE: " + name + " aspetta da 60s lo sviluppo della stessa foto — procedo");
  } else if (waited) {
    const auto ms = static_cast<int64_t>((engineNow() - start) * 1000);
    if (ms >= dsd::kSameDevelopLogMs)
      pm::log::write("cache", "⏳ CACHE: " + name + " ha aspettato " + std::to_string(ms) +
                                  " ms lo sviluppo della stessa foto (altra richiesta)");
  }
  return registered;
}

void MultiResolutionCache::Impl::endSameSourceDevelop(const std::string& developKey) {
  {
    std::lock_guard lock(inFlightDevelopsMutex);
    inFlightDevelops.erase(developKey);
  }
  inFlightDevelopsChanged.notify_all();
}

} // namespace pm::cache
