// SPDX-License-Identifier: GPL-3.0-or-later
// Model-change notices and their listeners, opening paths on request, application activation,
// the debounced scroll-offset save and the small services other parts of the program ask of
// the browser: display scale, offline test, look test, edited probe, utility queue, orientation.
// Volumes and device changes live in browser_volumes.cpp.
#include "browser/services/browser_notices.h"

#include "browser/services/browser_services.h"
#include "cache/develop_state.h"
#include "cache/favorite_thumbnail_store.h"
#include "cache/file_monitor.h"
#include "cache/thumbnail_scheduler.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "model/selection_memory.h"
#include "model/work_queues.h"
#include "platform/offline/offline_disk_shadow.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/shell/shell_utils.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_orientation.h"

#include <mutex>

namespace pm::browser {

namespace notices_detail {

// Guards the copy and the replacement of the listener list's pointer; the lists themselves are
// never changed once published.
std::mutex& listenersLock() {
  // Built on the first call, and C++ makes that first call safe from several threads, so no
  // start-up step has to create it.
  static std::mutex lock;
  return lock;
}

// The caller gets its own reference to the published list and walks it with the lock released. The
// list stays alive for that walk even if registerListener or clearListeners publishes another
// meanwhile.
std::shared_ptr<const std::vector<Listener>> currentListeners() {
  std::lock_guard lock(listenersLock());
  return services().listeners;
}

// Copy on write: the present list is copied, the new listener added to the copy, and the copy
// published in place of the old one. A notice that is walking the old list is undisturbed and does
// not see the newcomer. The list pointer must not be null here, which is why clearListeners
// publishes an empty list and not a null one.
int registerListener(bool allKinds, std::function<void(Change, const std::string&)> callback) {
  Services& s = services();
  std::lock_guard lock(listenersLock());
  Listener listener;
  listener.id = s.nextListenerId++;
  listener.allKinds = allKinds;
  listener.callback = std::move(callback);
  // The flag is shared because each registration copies all listeners into a new list: the copies
  // in older and newer lists must read the same flag.
  listener.alive = std::make_shared<std::atomic<bool>>(true);
  auto next = std::make_shared<std::vector<Listener>>(*s.listeners);
  next->push_back(std::move(listener));
  s.listeners = std::move(next);
  // next was moved from, so the id is read through the published list. The lock is still held, so
  // the last entry is the one just added.
  return s.listeners->back().id;
}

// Change 25 must stay outside this range. queueCacheActivity sends it through notifyObservers, and
// as a cache kind it would miss the plain observers and queue itself again without end.
bool isCacheKind(Change kind) {
  return kind >= 18 && kind <= 22;
}

struct UiPosters {
  std::mutex lock;
  detail::UiPost post;
  detail::UiPostAfter postAfter;
};

// Allocated once and never destroyed, so a thread that still posts while the program's statics are
// being torn down finds a valid lock.
UiPosters& uiPosters() {
  static UiPosters* posters = new UiPosters();
  return *posters;
}

// How long a held selection waits for the listing that shows its file.
constexpr double kHeldSelectionSeconds = 6.0;
// The quiet time after the last scroll before the offset is saved.
constexpr double kScrollSaveDelay = 0.5;

bool isRunningWithModel() {
  Services& s = services();
  return s.started && !s.stopping.load() && s.folderManager;
}

// A selection memory set on the services record wins over the folder model's own. Null when there
// is neither, so callers test the result.
pm::model::SelectionMemory* selectionMemoryOf(Services& s) {
  if (s.selectionMemory) return s.selectionMemory;
  return s.folderManager ? &s.folderManager->selection() : nullptr;
}

// The pre-navigation reset: a search or a catalog view in progress is left first.
void resetBeforeNavigation(pm::model::FolderManager& model) {
  model.leaveSearchAndCatalog();
}

// The waiting offset is taken out before it is saved, so whichever comes second, the delayed task
// or flushScrollOffset, finds nothing and returns. Without a folder model the offset stays
// waiting.
void saveScrollOffsetNow(Services& s) {
  if (!s.pendingScrollOffset || !s.folderManager) return;
  const double offset = *s.pendingScrollOffset;
  s.pendingScrollOffset.reset();
  s.folderManager->saveScrollOffset(offset);
}

} // namespace notices_detail

namespace detail {

// The poster is copied under the lock but called after its release. A replacement may run the work
// at once, and that work may post again, which would deadlock on this non-recursive lock.
void postToUi(std::function<void()> work) {
  UiPost post;
  {
    std::lock_guard lock(notices_detail::uiPosters().lock);
    post = notices_detail::uiPosters().post;
  }
  if (post)
    post(std::move(work));
  else
    pm::runOnUiThread(std::move(work));
}

void postToUiAfter(double seconds, std::function<void()> work) {
  UiPostAfter postAfter;
  {
    std::lock_guard lock(notices_detail::uiPosters().lock);
    postAfter = notices_detail::uiPosters().postAfter;
  }
  if (postAfter)
    postAfter(seconds, std::move(work));
  else
    pm::runOnUiThreadAfter(seconds, std::move(work));
}

void setUiPosters(UiPost post, UiPostAfter postAfter) {
  std::lock_guard lock(notices_detail::uiPosters().lock);
  notices_detail::uiPosters().post = std::move(post);
  notices_detail::uiPosters().postAfter = std::move(postAfter);
}

// Registered without the cache kinds: such an observer hears of cache changes only as the
// collected Change 25. The wrapper drops the path. An empty function registers nothing and gives
// 0.
int addObserver(std::function<void(Change)> observer) {
  if (!observer) return 0;
  return notices_detail::registerListener(
      false, [observer = std::move(observer)](Change kind, const std::string&) { observer(kind); });
}

int addPathObserver(std::function<void(Change, const std::string&)> observer) {
  if (!observer) return 0;
  return notices_detail::registerListener(true, std::move(observer));
}

// Publishes a fresh empty list and leaves the old one unchanged, since a notice on another thread
// may still be walking it.
void clearListeners() {
  std::lock_guard lock(notices_detail::listenersLock());
  services().listeners = std::make_shared<const std::vector<Listener>>();
}

void openNow(const std::string& path) {
  Services& s = services();
  if (s.stopping.load() || !s.folderManager) return;
  const std::string normalized = pm::path::normalized(path);
  if (normalized.empty() || !pm::path::exists(normalized)) {
    logModel("open: the path does not exist: " + path);
    return;
  }
  const bool isFolder = pm::path::isDirectory(normalized);
  // A folder is opened itself, a file through its parent: for trip/a.jpg the folder is trip, and
  // a.jpg is the file to select.
  const std::string folder = isFolder ? normalized : pm::path::parent(normalized);
  if (!s.folderManager->isFavorite(folder)) s.folderManager->addFavorite(folder);
  // The work runs later, so it carries copies of the paths and asks the services record again:
  // stopping may have begun, or the model gone, since it was posted.
  postToUi([folder, normalized, isFolder] {
    Services& r = services();
    if (r.stopping.load() || !r.folderManager) return;
    notices_detail::resetBeforeNavigation(*r.folderManager);
    r.folderManager->navigateTo(folder);
    if (!isFolder)
      if (pm::model::SelectionMemory* memory = notices_detail::selectionMemoryOf(r))
        memory->holdSelection(normalized, notices_detail::kHeldSelectionSeconds);
  });
}

void openPath(const std::string& path) {
  Services& s = services();
  if (path.empty() || s.stopping.load()) return;
  // Before the model is there only the latest path is kept, a second request replacing the first;
  // probeVolumes opens it once the last folder is restored.
  if (s.started && s.folderManager)
    openNow(path);
  else
    s.pendingOpenPath = path;
}

// Each call starts its own timer and only the newest one saves. With scrolls at 0, 0.2 and 0.4 s
// as generations 1, 2 and 3, the tasks run at about 0.5, 0.7 and 0.9 s; the first two find
// generation 3 and return, the third saves the last offset.
void noteScrollOffset(double offset) {
  Services& s = services();
  if (!isRunning()) return;
  const int generation = ++s.scrollGeneration;
  s.pendingScrollOffset = offset;
  postToUiAfter(notices_detail::kScrollSaveDelay, [generation] {
    Services& r = services();
    if (r.scrollGeneration != generation || !isRunning()) return;
    notices_detail::saveScrollOffsetNow(r);
  });
}

double mainWindowScale() {
  pm::app::Shell* shell = pm::app::shell();
  void* window = shell ? shell->nativeWindow() : nullptr;
  return window ? pm::app::dpiScale(window) : 1.0;
}

void setBackingScale(double scale) {
  Services& s = services();
  // Written as a negated comparison so that a NaN scale is refused along with zero and negative
  // ones.
  if (!isRunning() || !(scale > 0) || !s.scheduler) return;
  s.scheduler->setBackingScale(scale);
}

bool isShadowedPath(const std::string& path) {
  Services& s = services();
  return s.offlineShadow && s.offlineShadow->isShadowed(path);
}

// isEditedPhoto copies the probe under the same lock. An empty function takes the probe away, and
// that test goes back to the sidecar metadata.
void setEditedProbe(std::function<bool(const pm::model::ImageFile&)> probe) {
  Services& s = services();
  std::lock_guard lock(s.editedProbeLock);
  s.editedProbe = std::move(probe);
}

} // namespace detail

// Calls the listeners on the caller's own thread, in order of registration and with no lock held,
// so a listener may itself register another; the new one is first called by the next notice.
void notifyObservers(Change kind, const std::string& path) {
  Services& s = services();
  if (s.stopping.load()) return;
  const std::shared_ptr<const std::vector<Listener>> list = notices_detail::currentListeners();
  const bool cacheKind = notices_detail::isCacheKind(kind);
  // The alive flag is read just before each call, so a listener switched off by an earlier one in
  // the same round is already skipped.
  for (const Listener& l : *list)
    if ((!cacheKind || l.allKinds) && l.alive && l.alive->load() && l.callback) l.callback(kind, path);
  if (cacheKind) queueCacheActivity();
}

bool isStopping() {
  return services().stopping.load();
}

void queueCacheActivity() {
  Services& s = services();
  if (s.stopping.load()) return;
  // exchange returns the former value: the first of, say, 100 cache notices gets false and posts
  // the task, the other 99 get true and leave.
  if (s.cacheActivityQueued.exchange(true)) return;
  detail::postToUi([] {
    // Cleared before the listeners run. A cache notice that arrives while they work then queues a
    // further Change 25; cleared afterwards, that notice would be lost.
    services().cacheActivityQueued.store(false);
    notifyObservers(25, std::string());
  });
}

void probeVolumes() {
  Services& s = services();
  if (s.stopping.load()) return;
  if (pm::model::SelectionMemory* memory = s.folderManager ? notices_detail::selectionMemoryOf(s) : nullptr)
    if (memory->onSelectionChanged)
      memory->onSelectionChanged(memory->selectedImage(), memory->multiSelection());
  if (s.folderManager) {
    const std::vector<std::string> favorites = s.folderManager->favoritePaths();
    if (s.favoriteThumbnails) {
      s.favoriteThumbnails->loadPersisted(favorites);
      for (const std::string& folder : favorites) s.favoriteThumbnails->refresh(folder, false);
    }
    // The last folder comes first and the pending path second, so that the requested folder is the
    // one that ends up shown.
    s.folderManager->restoreLastFolder();
    if (!s.pendingOpenPath.empty()) {
      const std::string pending = std::move(s.pendingOpenPath);
      // A moved-from string has no guaranteed content; clear makes sure the path is not opened
      // again.
      s.pendingOpenPath.clear();
      detail::openNow(pending);
    }
  }
  detail::postVolumeEnumeration();
}

void appActivationChanged(bool activated) {
  Services& s = services();
  if (!notices_detail::isRunningWithModel()) return;
  if (!activated) {
    // Leaving the application does not wait out the half second. The delayed task still runs later
    // but finds no offset waiting.
    flushScrollOffset();
    return;
  }
  s.folderManager->returnedToApp();
  if (s.fileMonitor) s.fileMonitor->rescanAll("app activated");
  pm::app::Shell* shell = pm::app::shell();
  // The window is tested first because mainWindowScale answers 1.0 without one, and that would
  // replace the scheduler's real scale.
  if (s.scheduler && shell && shell->nativeWindow()) s.scheduler->setBackingScale(detail::mainWindowScale());
}

// Unlike openNow it navigates at once, without posting, and does not add the folder to the
// favourites.
void openDroppedPath(const std::string& path) {
  Services& s = services();
  if (path.empty() || !notices_detail::isRunningWithModel()) return;
  const std::string normalized = pm::path::normalized(path);
  if (normalized.empty() || !pm::path::exists(normalized)) {
    logModel("drop: the path does not exist: " + path);
    return;
  }
  // Reached only for a path that exists, so a failed drop leaves a search or catalog view as it
  // was.
  notices_detail::resetBeforeNavigation(*s.folderManager);
  if (pm::path::isDirectory(normalized)) {
    s.folderManager->navigateTo(normalized);
    return;
  }
  s.folderManager->navigateTo(pm::path::parent(normalized));
  if (pm::model::SelectionMemory* memory = notices_detail::selectionMemoryOf(s))
    memory->holdSelection(normalized, notices_detail::kHeldSelectionSeconds);
}

bool isKnownLook(const std::string& lookId) {
  return pm::cache::lookDisplayName(lookId).has_value();
}

void postUtility(std::function<void()> work) {
  Services& s = services();
  if (!work || !s.utilityQueue || s.stopping.load()) return;
  s.utilityQueue->post(std::move(work));
}

int exifOrientationOf(const pm::xmp::XMPOrientation& orientation) {
  // The inverse of the picture code's transformOfOrientation, so both read one table.
  const int turns = ((orientation.quarterTurns % 4) + 4) % 4;
  // turns is already brought into 0 to 3, negative counts included: -1 becomes 3 and 5 becomes 1.
  // A pair that no code matches falls through to 1.
  for (int code = 1; code <= 8; ++code) {
    const vxlib::imageio::OrientationTransform t = vxlib::imageio::transformOfOrientation(code);
    if (t.mirrored == orientation.mirrored && t.quarterTurns == turns) return code;
  }
  return 1;
}

int orientationNumberOfPath(const char* path) {
  if (!path) return 1;
  const pm::model::Orientation known = pm::model::orientationOf(path);
  pm::xmp::XMPOrientation orientation;
  orientation.mirrored = known.mirrored;
  orientation.quarterTurns = known.quarterTurns;
  return exifOrientationOf(orientation);
}

void logModel(const std::string& text) {
  pm::log::write("model", text);
}

// The order matters: a read-only refusal comes before any write, and the caches are dropped only
// after a successful one. On failure they stay as they are, and error, which may be null, gets the
// reason.
bool writeSidecarOrientation(const std::string& path, std::optional<int> orientation, std::string* error) {
  const std::string refusal = pm::xmp::sharedReadOnlyRefusal(path);
  if (!refusal.empty()) {
    if (error) *error = refusal;
    return false;
  }
  const pm::xmp::SidecarWriteResult result =
      pm::xmp::writeOrientation(orientation ? std::optional<int32_t>(*orientation) : std::nullopt, path);
  if (result.status != pm::xmp::kWriteOk) {
    if (error) *error = result.message.empty() ? "the sidecar could not be written" : result.message;
    return false;
  }
  // Two caches may hold the old value, one asked by photo path and one by sidecar path; both must
  // forget it, or a later read could still return the former orientation.
  pm::xmp::forgetCachedMetadata(path);
  if (!result.sidecarPath.empty()) pm::xmp::sharedSidecarManager().forgetSidecar(result.sidecarPath);
  const std::string detailText =
      orientation ? "tiff:Orientation = " + std::to_string(*orientation)
                  : std::string("tiff:Orientation removed (same as the EXIF orientation of the file)");
  pm::xmp::traceOperation("SET_ORIENTATION", pm::path::lastComponent(path), detailText);
  return true;
}

// Does not test stopping, so an offset still waiting can be saved during shutdown as long as the
// folder model exists.
void flushScrollOffset() {
  notices_detail::saveScrollOffsetNow(services());
}

} // namespace pm::browser
