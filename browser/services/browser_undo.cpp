// SPDX-License-Identifier: GPL-3.0-or-later
// The browser undo's installation in the sidecar layer: the transaction source that hands each
// gesture a recorder, the commit path to the UI thread, and the implicit capture that gathers
// writes outside any gesture into one "Change" per turn of the UI thread. The depot itself is
// undo_depot.cpp.
#include "browser/services/browser_undo.h"

#include "browser/services/browser_services.h"
#include "browser/services/undo_depot.h"
#include "foundation/log.h"
#include "model/work_queues.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_edits.h"

#include <set>

namespace pm::browser {
namespace {

// The hashes of a finished gesture, held in the store from the commit until the gesture is on
// the undo stack and every sweep queued before that has run, or until it is dropped: between the
// recorder letting go and the push no stack names them, and a sweep then must not delete their
// bytes.
class GestureHold {
public:
  GestureHold(pm::xmp::SidecarUndoStore* store, std::set<std::string> hashes)
      : store_(store), hashes_(std::move(hashes)) {
    if (store_)
      for (const auto& hash : hashes_) store_->hold(hash);
  }
  ~GestureHold() {
    if (store_)
      for (const auto& hash : hashes_) store_->release(hash);
  }
  GestureHold(const GestureHold&) = delete;
  GestureHold& operator=(const GestureHold&) = delete;

private:
  pm::xmp::SidecarUndoStore* store_;
  std::set<std::string> hashes_;
};

// Runs on the committing thread, before the recorder releases its own holds.
pm::xmp::SidecarUndoRecorder::FinishCallback commitCallbackFor(pm::xmp::SidecarUndoStore* store) {
  return [store](pm::xmp::SidecarUndoGesture gesture) {
    auto hold = std::make_shared<GestureHold>(store, pm::xmp::hashesReferencedBy(gesture.changes));
    // A task the UI queue drops unrun is destroyed, and the hold with it.
    pm::runOnUiThread([gesture = std::move(gesture), hold = std::move(hold)]() mutable {
      DepotEntry entry;
      entry.title = std::move(gesture.title);
      entry.changes = std::move(gesture.changes);
      entry.sequence = gesture.sequence;
      registerGesture(std::move(entry));
      // Pushed, and the sweep the registration queued names the hashes, or dropped. A sweep
      // queued earlier copied the stacks without them: the hold goes only after it, on the same
      // serial queue (a queue that drops the task drops the hold with it).
      Services& record = services();
      if (record.utilityQueue && !isStopping()) record.utilityQueue->post([hold = std::move(hold)] {});
      hold.reset();
    });
  };
}

std::shared_ptr<pm::xmp::SidecarUndoTransaction> openTransaction(const std::string& title) {
  Services& s = services();
  if (isStopping() || !s.undoStore) return nullptr;
  return std::make_shared<pm::xmp::SidecarUndoRecorder>(s.undoStore, title, commitCallbackFor(s.undoStore));
}

// Takes the open implicit gesture out and commits it.
void closeImplicitGesture() {
  UndoDepot& depot = UndoDepot::instance();
  std::shared_ptr<pm::xmp::SidecarUndoTransaction> gesture;
  {
    std::lock_guard guard(depot.implicitLock);
    gesture = std::move(depot.implicitGesture);
    depot.implicitGesture.reset();
  }
  if (gesture) gesture->commit();
}

// Renames run on the UI thread; one from elsewhere reaches the stacks there.
void followRenameOnUiThread(const fileops::RenamedFiles& renamed) {
  if (isStopping()) return;
  if (pm::isUiThread()) {
    followRename(renamed);
    return;
  }
  pm::runOnUiThread([renamed] {
    if (!isStopping()) followRename(renamed);
  });
}

} // namespace

void captureImplicitly(const std::string& photoPath) {
  Services& s = services();
  if (isStopping() || !s.undoStore) return;
  UndoDepot& depot = UndoDepot::instance();
  std::shared_ptr<pm::xmp::SidecarUndoTransaction> gesture;
  bool opened = false;
  {
    std::lock_guard guard(depot.implicitLock);
    if (!depot.implicitGesture) {
      depot.implicitGesture = std::make_shared<pm::xmp::SidecarUndoRecorder>(s.undoStore, "Change",
                                                                             commitCallbackFor(s.undoStore));
      opened = true;
    }
    gesture = depot.implicitGesture;
  }
  // Posted after the lock is given up: where the UI queue runs work at once (before it is
  // installed) the closing task takes the same lock.
  if (opened) pm::runOnUiThread(closeImplicitGesture);
  gesture->capture(photoPath);
}

namespace detail {

void undoInstall() {
  // The steps follow a renamed photo whether or not sidecar gestures can be recorded: created
  // files are steps too.
  fileops::setRenameFollower(followRenameOnUiThread);
  UndoDepot& depot = UndoDepot::instance();
  pm::xmp::SidecarUndoStore* store = services().undoStore;
  if (depot.installed || !store) return;
  depot.installed = true;
  store->clear(); // an earlier run's snapshots are never undone
  pm::xmp::setUndoTransactionOpener(openTransaction);
  pm::xmp::setImplicitCaptureHook(captureImplicitly);
  pm::log::write("model",
                 "browser undo installed (depth " + std::to_string(UndoDepot::kDepth) + " gestures)");
}

void undoUninstall() {
  fileops::setRenameFollower(nullptr);
  pm::xmp::setUndoTransactionOpener(nullptr);
  pm::xmp::setImplicitCaptureHook(nullptr);
}

void resetUndoForTesting() {
  UndoDepot& depot = UndoDepot::instance();
  depot.undoStack.clear();
  depot.redoStack.clear();
  depot.trashed.reset();
  {
    std::lock_guard guard(depot.implicitLock);
    depot.implicitGesture.reset();
  }
  depot.installed = false;
}

} // namespace detail

} // namespace pm::browser
