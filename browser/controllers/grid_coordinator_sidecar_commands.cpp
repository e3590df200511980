// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's commands that change what the user decided about photos without touching the photo
// files: star rating, colour label and quarter turns, plus the export forwarding of the command
// targets. The grid changes at once; the sidecar writes run on the sidecar-writes queue and each
// command is one step of the browser undo.
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/panel_services.h"
#include "browser/controllers/sidecar_command_services.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "model/work_queues.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/shell_utils.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace pm::browser {

namespace grid_sidecar_commands_detail {

// Ratings the sidecars hold.
constexpr int32_t kHighestRating = 5;

// What one rotate call shares among its photos' completions. Touched on the UI thread only.
struct RotationGesture {
  // Null when no browser undo is in place, so each use tests it first.
  std::shared_ptr<pm::xmp::SidecarUndoTransaction> transaction; // none without the browser undo
  // Completions still to come. The one that brings it to zero sends the transaction off to be
  // committed.
  int64_t outstanding = 0;
  // Set by the first failure that is shown, so that ten failed photos raise one alert instead of
  // ten. Each failure is still logged.
  bool failureShown = false;
};

// Logs each failed photo as prefix + name + ": " + message; answers the first non-empty message.
std::string logWriteFailures(const char* prefix, const std::vector<pm::xmp::PhotoWriteFailure>& failures) {
  // Stays empty when there were no failures, or when none of them carried a message. Callers take
  // an empty string to mean that there is nothing to tell the user.
  std::string first;
  for (const pm::xmp::PhotoWriteFailure& f : failures) {
    pm::log::app(prefix + pm::path::lastComponent(f.photoPath) + ": " + f.result.message);
    if (first.empty()) first = f.result.message;
  }
  return first;
}

} // namespace grid_sidecar_commands_detail

// ---------------------------------------------------------------- rating and label

void GridCoordinator::rateCommandTargets(int32_t rating) {
  // Paints the new rating on the cells and then has it written. The range is checked here as well
  // as in writeRating, because a bad value would otherwise be on the cells before writeRating
  // turned it away.
  if (!grid_) return;
  if (rating < 0 || rating > grid_sidecar_commands_detail::kHighestRating) {
    pm::log::app("GRID: rating " + std::to_string(rating) + " is not 0 to 5 — ignored");
    return;
  }
  const std::vector<std::string> targets = commandTargets();
  for (const std::string& path : targets) grid_->setRating_forURL(rating, path);
  if (!targets.empty()) writeRating(rating, targets);
}

void GridCoordinator::writeRating(int32_t rating, const std::vector<std::string>& paths) {
  using namespace grid_sidecar_commands_detail;
  if (paths.empty() || !running()) return;
  if (rating < 0 || rating > kHighestRating) {
    pm::log::app("GRID: rating " + std::to_string(rating) + " is not 0 to 5 — ignored");
    return;
  }
  SidecarCommandServices& s = sidecarCommandServices();
  // One refused photo stops the command for the whole list. The cells may already show the new
  // rating by now, and the rescan brings them back to what is stored.
  if (refuseSharedReadOnly(paths)) {
    s.rescanNow();
    return;
  }
  pm::xmp::XMPSidecarManager& manager = s.sidecarManager();
  std::string title = pm::l10n::tr(std::string("Set Rating"));
  // The task may outlive the coordinator, so it holds a weak reference to the life token and looks
  // at it before it touches any member.
  std::weak_ptr<bool> alive = alive_;
  // The manager is captured by reference and must outlive the queued task. Everything else the
  // write needs is copied into it.
  sidecarWritesQueue().post([this, alive, &manager, rating, paths, title] {
    const std::string message =
        logWriteFailures("Error setting rating for ", pm::xmp::ratePhotos(manager, rating, paths, title));
    panelServices().runOnUiThread([this, alive, message] {
      // The token can be gone, or still exist and hold false. Either one means that the
      // coordinator must not be used any more.
      if (alive.lock() && *alive.lock()) sidecarWriteFinished(message);
    });
  });
}

void GridCoordinator::writeLabel(const std::optional<std::string>& label,
                                 const std::vector<std::string>& paths) {
  using namespace grid_sidecar_commands_detail;
  if (paths.empty() || !running()) return;
  SidecarCommandServices& s = sidecarCommandServices();
  if (refuseSharedReadOnly(paths)) {
    s.rescanNow();
    return;
  }
  // Painted after the refusal check, unlike a rating, whose cells are changed by the caller. A
  // refused label therefore does not reach the cells from here.
  if (grid_) {
    const std::optional<NVGcolor> colour = labelColor(label);
    for (const std::string& path : paths) grid_->setLabelColor_forURL(colour, path);
  }
  pm::xmp::XMPSidecarManager& manager = s.sidecarManager();
  std::string title = pm::l10n::tr(std::string("Set Color Label"));
  std::weak_ptr<bool> alive = alive_;
  sidecarWritesQueue().post([this, alive, &manager, label, paths, title] {
    const std::string message = logWriteFailures("Error setting color label for ",
                                                 pm::xmp::labelPhotos(manager, label, paths, title));
    panelServices().runOnUiThread([this, alive, message] {
      if (alive.lock() && *alive.lock()) sidecarWriteFinished(message);
    });
  });
}

// The UI-thread follow-up of a rating or label write: the grid comes back to what the sidecars
// say, and the first failure reaches the user. Nothing once the browser has stopped.
void GridCoordinator::sidecarWriteFinished(const std::string& message) {
  if (!running()) return;
  if (pm::model::FolderManager* m = model(); m && !m->ownXMPEdits().empty()) m->flushPendingOwnXMPEdits();
  // The rescan runs after failures too, since the cells were changed before the write and would
  // otherwise keep a value that was not stored.
  sidecarCommandServices().rescanNow();
  if (!message.empty()) notice(message, true);
}

// ---------------------------------------------------------------- rotation

void GridCoordinator::rotateSelection(int32_t direction) {
  // The viewer gets the first chance at the command. If it takes the turn, the grid's targets are
  // left alone.
  if (viewerTakesRotation()) return;
  const std::vector<std::string> targets = commandTargets();
  if (targets.empty()) return;
  rotate(targets, direction);
}

void GridCoordinator::rotate(const std::vector<std::string>& paths, int32_t direction) {
  using namespace grid_sidecar_commands_detail;
  if (!running()) return;
  // The check must come before the turn is worked out below, where anything that is not clockwise
  // would count as counter-clockwise.
  if (direction != int32_t(RotationDirection::clockwise) &&
      direction != int32_t(RotationDirection::counterClockwise)) {
    pm::log::app("GRID: rotation direction " + std::to_string(direction) + " unknown — ignored");
    return;
  }
  std::vector<std::string> photos;
  photos.reserve(paths.size());
  // Media files are left out while the rest of the selection still turns: two photos and a video
  // give a batch of two. From here on only the filtered list is used, also for the count of
  // completions.
  for (const std::string& path : paths) {
    if (pm::filetypes::isMediaFile(path))
      pm::log::app("VIDEO: rotation ignored — " + pm::path::lastComponent(path));
    else
      photos.push_back(path);
  }
  if (photos.empty()) return;
  GridBatch batch("Rotate", photos);
  if (!batch.stillApplies()) return;
  // The whole list is checked before the first cell turns, so one refused photo means that none is
  // rotated and there is nothing to take back.
  for (const std::string& path : photos) {
    const std::string refusal = pm::xmp::sharedReadOnlyRefusal(path);
    if (!refusal.empty()) {
      notice(refusal, true);
      return;
    }
  }
  const int quarterTurns = direction == int32_t(RotationDirection::clockwise) ? 1 : -1;
  // The turn is shown before it is written. A failed write later notes the opposite turn, so +1
  // followed by -1 leaves that photo where it started.
  for (const std::string& path : photos) noteRotation(path, quarterTurns);

  auto gesture = std::make_shared<RotationGesture>();
  gesture->transaction = pm::xmp::beginUndoTransaction(pm::l10n::tr(std::string("Rotate")));
  // Set to the full count before the first write is started, because a completion may run at once
  // on this thread. Counting up inside the loop could reach zero after the first of three photos
  // and commit the undo step too early.
  gesture->outstanding = int64_t(photos.size());

  SidecarCommandServices& s = sidecarCommandServices();
  std::weak_ptr<bool> alive = alive_;
  for (const std::string& path : photos) {
    // Handed over to run ahead of the write, so that the transaction records the sidecar as it was
    // before the turn.
    std::function<void()> beforeWrite = [gesture, path] {
      if (gesture->transaction) gesture->transaction->capture(path);
    };
    // May be called on any thread, so it only wraps the real work, which then runs on the UI
    // thread. That is why the shared counter and flag need no lock.
    auto completion = [this, alive, gesture, path, quarterTurns](bool succeeded, const std::string& error) {
      auto complete = [this, alive, gesture, path, quarterTurns, succeeded, error] {
        // The undo step is committed even when the coordinator is gone.
        if (--gesture->outstanding == 0 && gesture->transaction) {
          // A separate pointer lets the queued commit keep the transaction alive without holding
          // the rest of the gesture.
          std::shared_ptr<pm::xmp::SidecarUndoTransaction> transaction = gesture->transaction;
          sidecarWritesQueue().post([transaction] { transaction->commit(); });
        }
        if (succeeded) return;
        pm::log::app("Error rotating image " + pm::path::lastComponent(path) + ": " + error);
        // The log line above needs no coordinator, but the cells and the alert do, so the token is
        // tested between them.
        if (!alive.lock() || !*alive.lock()) return;
        noteRotation(path, -quarterTurns);
        if (gesture->failureShown) return;
        gesture->failureShown = true;
        showAlert(pm::l10n::tr(std::string("Rotation Failed")),
                  pm::l10n::format("Could not rotate image: %s", error.c_str()), true, false);
      };
      // A completion already on the UI thread runs directly instead of being posted to it again.
      if (sidecarCommandServices().isUiThread())
        complete();
      else
        panelServices().runOnUiThread(std::move(complete));
    };
    s.applyRotation(path, quarterTurns, 0, std::move(beforeWrite), std::move(completion));
  }
}

// ---------------------------------------------------------------- export forwarding

void GridCoordinator::convertTargets(const std::string& clickedPath) {
  // Passes on whatever commandTargets answers, without a check for an empty list or for a running
  // browser.
  pm::exportsvc::convertSelection(commandTargets(clickedPath));
}

void GridCoordinator::quickExportTargets(const std::string& clickedPath) {
  pm::exportsvc::quickExportSelection(commandTargets(clickedPath));
}

} // namespace pm::browser
