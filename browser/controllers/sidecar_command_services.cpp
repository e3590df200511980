// SPDX-License-Identifier: GPL-3.0-or-later
// The sidecar commands' neighbours (defaults, replaceable slot by slot) and the sidecar-writes
// queue.
#include "browser/controllers/sidecar_command_services.h"

#include "browser/controllers/panel_services.h"
#include "cache/multi_resolution_cache.h"
#include "foundation/slot_fill.h"
#include "foundation/stand_ins.h"
#include "model/folder_manager.h"
#include "model/work_queues.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_edits.h"

#include <memory>
#include <mutex>
#include <utility>

namespace pm::browser {

namespace sidecar_command_services_detail {

// Builds a fresh table on each call, so the first use and a reset start from the same slots.
// Nothing here touches the folder model or the cache yet; the lambdas look them up when they are
// called.
SidecarCommandServices sidecarCommandDefaults() {
  SidecarCommandServices s;
  s.sidecarManager = []() -> pm::xmp::XMPSidecarManager& { return pm::xmp::sharedSidecarManager(); };
  // The fallback answers through completion with false and an error text, so a caller waiting for
  // the outcome still gets one. beforeWrite is not run, because no sidecar is about to change.
  pm::standin::fill(s.applyRotation, "app", "pm::cache::MultiResolutionCache::applyNondestructiveRotation",
                    [](const std::string&, int, int, std::function<void()>,
                       std::function<void(bool, const std::string&)> completion) {
                      if (completion) completion(false, "the thumbnail cache is not running");
                    });
  pm::standin::fill(s.invalidateCache, "app", "pm::cache::MultiResolutionCache::invalidateCache");
  // The panel services are asked at each call, so a folder model installed later is found. An
  // empty slot or a null model makes this a no-op.
  s.rescanNow = [] {
    const PanelServices& p = panelServices();
    if (pm::model::FolderManager* m = p.folderModel ? p.folderModel() : nullptr) m->rescanNow();
  };
  s.isUiThread = [] { return pm::isUiThread(); };
  return s;
}

// A function-local static is built on first use, so code running during static initialisation can
// ask for the table in any order.
SidecarCommandServices& sidecarCommandTable() {
  static SidecarCommandServices services = sidecarCommandDefaults();
  return services;
}

// A slot added to the struct has to be named here as well, and in installSidecarCommandServices,
// or it is neither listed nor replaceable.
void listEmptySidecarCommandSlots(pm::standin::Names& out) {
  const SidecarCommandServices& t = sidecarCommandTable();
  pm::standin::addStandingIn(out, t.sidecarManager, t.applyRotation, t.invalidateCache, t.rescanNow,
                             t.isUiThread);
}

// Nobody reads this constant; it exists so that its initialiser registers the table at program
// start.
[[maybe_unused]] const bool sidecarCommandCensus =
    pm::standin::registerTable("sidecar command services", listEmptySidecarCommandSlots);

// Hold sidecarWritesMutex while reading or changing the slot. It is empty until the first request
// for the queue.
std::unique_ptr<pm::model::SerialQueue>& sidecarWritesSlot() {
  static std::unique_ptr<pm::model::SerialQueue>* slot =
      new std::unique_ptr<pm::model::SerialQueue>; // lives for the process
  return *slot;
}

std::mutex& sidecarWritesMutex() {
  static std::mutex* mutex = new std::mutex; // lives for the process
  return *mutex;
}

} // namespace sidecar_command_services_detail

SidecarCommandServices& sidecarCommandServices() {
  return sidecar_command_services_detail::sidecarCommandTable();
}

// Merges slot by slot, so a caller can pass a table with one function set and leave the other four
// as they are.
void installSidecarCommandServices(SidecarCommandServices s) {
  SidecarCommandServices& t = sidecar_command_services_detail::sidecarCommandTable();
  pm::takeSlotIfSet(t.sidecarManager, s.sidecarManager);
  pm::takeSlotIfSet(t.applyRotation, s.applyRotation);
  pm::takeSlotIfSet(t.invalidateCache, s.invalidateCache);
  pm::takeSlotIfSet(t.rescanNow, s.rescanNow);
  pm::takeSlotIfSet(t.isUiThread, s.isUiThread);
}

// Assigns the whole table, so functions that captured a cache pointer are dropped too.
void resetSidecarCommandServices() {
  sidecar_command_services_detail::sidecarCommandTable() =
      sidecar_command_services_detail::sidecarCommandDefaults();
}

// Only two slots of the local table are filled; the merge leaves the rest alone. The lambdas keep
// the raw pointer.
void useSidecarCommandCache(pm::cache::MultiResolutionCache* cache) {
  if (!cache) return;
  SidecarCommandServices s;
  s.applyRotation = [cache](const std::string& path, int quarterTurns, int lane,
                            std::function<void()> beforeWrite,
                            std::function<void(bool, const std::string&)> completion) {
    // The cache takes a flag instead of a lane number: lane 0 passes false, lanes 1 and 2 both
    // pass true.
    cache->applyNondestructiveRotation(path, quarterTurns, lane != 0, std::move(beforeWrite),
                                       std::move(completion));
  };
  s.invalidateCache = [cache](const std::string& path, bool developChange, bool fromMonitor,
                              const std::string& reason) {
    cache->invalidateCache(path, developChange, fromMonitor, reason);
  };
  installSidecarCommandServices(std::move(s));
}

// The lock covers making and finding the queue, not its use: the reference outlives the lock and
// stays valid until the slot is given another queue.
pm::model::SerialQueue& sidecarWritesQueue() {
  using namespace sidecar_command_services_detail;
  std::lock_guard<std::mutex> lock(sidecarWritesMutex());
  std::unique_ptr<pm::model::SerialQueue>& slot = sidecarWritesSlot();
  if (!slot) slot = std::make_unique<pm::model::SerialQueue>("plovermark.grid.sidecar-writes");
  return *slot;
}

// If nothing was ever written, this makes the queue just to stop it, so a later request finds the
// stopped one and not a new running one.
void stopSidecarWrites() {
  pm::model::SerialQueue& queue = sidecarWritesQueue();
  // A dropped write would lose a rating: let the queue run dry first. Only the UI thread posts
  // here, and it is busy with this call, so nothing arrives between the two steps.
  queue.waitUntilIdle();
  queue.stop();
}

namespace detail {
// References taken from sidecarWritesQueue before this call dangle afterwards, since the old queue
// is destroyed when the slot is reassigned.
void restartSidecarWritesQueueForTests() {
  using namespace sidecar_command_services_detail;
  std::lock_guard<std::mutex> lock(sidecarWritesMutex());
  std::unique_ptr<pm::model::SerialQueue>& slot = sidecarWritesSlot();
  if (slot) slot->stop();
  slot = std::make_unique<pm::model::SerialQueue>("plovermark.grid.sidecar-writes");
}
} // namespace detail

} // namespace pm::browser
