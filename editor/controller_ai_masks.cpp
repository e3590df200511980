// SPDX-License-Identifier: GPL-3.0-or-later
// AI masks in the controller: a layer with an AI mask of a kind, an objects mask inside a drawn
// box, its clearing, and recomputing a layer's AI rasters. Each computation runs alone on the AI
// masks queue while a pending row shows it, and is written only while the same photo is open.
// Everything but the computation runs on the UI thread.
#include "editor/ai_mask_lists.h"
#include "editor/controller_masks.h"
#include "editor/develop_map.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/work_queues.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"

#include <algorithm>
#include <chrono>

namespace pm::editor::detail {

// Takes a mask request through three stages: the AI service readies the kind, a job on one shared
// serial queue computes the mask list, and a callback on the UI thread writes it. The controller
// may close or change photo between stages, so jobs carry a weak token and the photo's path rather
// than the controller itself, and both are checked again at each return. computeAI is the common
// path for new layers and object boxes; clearing and regenerating skip it and edit the layer's
// list directly.
pm::model::SerialQueue& aiMasksQueue() {
  // Never deleted, so no destructor runs at exit while a job may still be using the queue.
  static pm::model::SerialQueue* const queue = new pm::model::SerialQueue("plovermark.editor.ai-masks");
  return *queue;
}

namespace {

// What a computation hands back to the UI thread.
struct AIMaskResult {
  std::string path, id, label;
  // No value means the computation failed; the error text may be empty even then.
  std::optional<std::string> masks;
  std::string error;
  // Called only after a success, and only while the photo is still the open one.
  std::function<void(const std::string&)> completion;
  int64_t milliseconds = 0;
};

// The runtime's reason shown as a notice; true when AI masks can run.
bool aiRuntimeReady(Controller& controller) {
  const std::string reason = pm::ai::runtimeAvailable();
  if (reason.empty()) return true;
  controller.showMessage(reason);
  return false;
}

// The controller behind a job's token; null once it is gone.
Controller* aiJobController(const std::weak_ptr<Controller*>& token) {
  // Locking keeps the token alive, not the controller, so the pointer is for immediate use on the
  // UI thread and must not be stored.
  const auto alive = token.lock();
  return alive ? *alive : nullptr;
}

// The AI service's answer for a kind: a refusal is shown; a ready kind starts the computation
// unless another photo was opened meanwhile (a model download may take a while).
std::function<void(bool, const std::string&)>
whenKindReady(std::weak_ptr<Controller*> token, std::string photo, std::function<void(Controller&)> start) {
  return [token = std::move(token), photo = std::move(photo),
          start = std::move(start)](bool ready, const std::string& message) {
    Controller* self = aiJobController(token);
    if (!self) return;
    // A refusal is shown even if another photo is open by now; one without a message ends quietly.
    if (!ready) {
      if (!message.empty()) self->showMessage(message);
      return;
    }
    if (self->path == photo) start(*self);
  };
}

} // namespace

void Controller::addAIMask(const std::string& kind, const std::string& undoName) {
  if (!canEdit() || !aiRuntimeReady(*this)) return;
  // The photo and its straighten angle are taken at the request, before a possible download, so
  // the mask is computed for the angle in force then.
  const std::string photo = path;
  const double straighten = numberValue(develop, "cr.straighten", 0);
  const std::weak_ptr<Controller*> token = alive_;
  pm::ai::prepareKind(kind, whenKindReady(token, photo, [=](Controller& self) {
                        // The override is copied here on the UI thread, so the job reads nothing
                        // from the controller. When it is empty, computeRasterMaskList does the
                        // work.
                        auto evaluate = self.evaluateMaskKind;
                        self.computeAI(
                            undoName,
                            [evaluate, kind, photo, straighten](std::string* error) {
                              return evaluate ? evaluate(kind, photo, straighten, error)
                                              : computeRasterMaskList(kind, photo, straighten, error);
                            },
                            [token, undoName](const std::string& masks) {
                              // The token is looked up again because the controller may have gone
                              // since the computation started.
                              if (Controller* c = aiJobController(token)) c->insertLayer(masks, undoName);
                            });
                      }));
}

void Controller::editorMaskObjectsBox_l_t_r_b(const std::string& layerId, float left, float top, float right,
                                              float bottom) {
  if (!canEdit() || !aiRuntimeReady(*this)) return;
  const std::string photo = path;
  const double straighten = numberValue(develop, "cr.straighten", 0);
  // One translated text serves as the pending row's name, the log's label and the undo step's
  // name.
  const std::string label = pm::l10n::tr(std::string("Objects Box"));
  // The corners as drawn: a box drawn right to left keeps its negative width.
  const double x = left, y = top, width = double(right) - double(left), height = double(bottom) - double(top);
  const std::weak_ptr<Controller*> token = alive_;
  pm::ai::prepareKind("objects", whenKindReady(token, photo, [=](Controller& self) {
                        auto compute = self.computeObjectsMask;
                        self.computeAI(
                            label,
                            [=](std::string* error) {
                              return compute ? compute(x, y, width, height, photo, straighten, error)
                                             : computeObjectsBoxMaskList(x, y, width, height, photo,
                                                                         straighten, error);
                            },
                            [token, layerId, label](const std::string& masks) {
                              // The edit is handed the layer's list when the result arrives; no
                              // copy from the time of drawing is kept, so an old list can't
                              // overwrite later changes.
                              if (Controller* c = aiJobController(token))
                                c->writeMasks(layerId, label, [masks](const std::string& list) {
                                  return replaceObjectsComponent(list, masks);
                                });
                            });
                      }));
}

void Controller::editorMaskObjectsClear(const std::string& layerId) {
  writeMasks(layerId, pm::l10n::tr(std::string("Objects Box")),
             [](const std::string& list) { return replaceObjectsComponent(list, std::nullopt); });
}

void Controller::regenerateMask(const std::string& layerId) {
  // Made once outside the edit, so the edit gives the same salt however often it is run, while
  // each request gets a new one.
  const std::string salt = ns::uuidString();
  writeMasks(layerId, pm::l10n::tr(std::string("Regenerate Mask")),
             [salt](const std::string& list) { return regenerateRasterMasks(list, salt); });
}

void Controller::computeAI(const std::string& label, AIMaskFunction mask,
                           std::function<void(const std::string&)> completion) {
  // Two requests can share a label, so the row is found again by this id when its job ends.
  const std::string id = ns::uuidString();
  pendingAIMasks.push_back({id, label});
  // Sent before the job is posted, so the pending row shows while the computation waits its turn.
  if (stage) stage->setSnapshot(snapshot());
  const std::weak_ptr<Controller*> token = alive_;
  const std::string photo = path;
  // Captures copies and the weak token but not the controller, which may be destroyed before the
  // job runs.
  aiMasksQueue().post([token, photo, id, label, mask = std::move(mask), completion = std::move(completion)] {
    const auto start = std::chrono::steady_clock::now();
    AIMaskResult result{photo, id, label, std::nullopt, {}, completion, 0};
    // An empty function is treated as a failure without error text.
    result.masks = mask ? mask(&result.error) : std::nullopt;
    // Whole milliseconds, cut and not rounded: 1,999,999 ns is logged as 1 ms.
    result.milliseconds =
        int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                    .count() /
                1000000);
    pmg::postMain([token, result = std::move(result)] {
      Controller* self = aiJobController(token);
      if (!self) return;
      auto& pending = self->pendingAIMasks;
      // Done before the outcome is looked at, so success, failure and a changed photo all drop the
      // pending entry.
      pending.erase(std::remove_if(pending.begin(), pending.end(),
                                   [&result](const PendingAIMask& p) { return p.id == result.id; }),
                    pending.end());
      const std::string file = pm::path::lastComponent(result.path);
      const std::string ms = std::to_string(result.milliseconds);
      const bool samePhoto = self->path == result.path;
      if (result.masks) {
        pm::log::write("app", "MASKS: " + file + " — " + result.label + " computed in " + ms + " ms");
        // Compared by path, so leaving a photo and returning to it before the job ends still lets
        // the mask be written.
        if (!samePhoto) {
          pm::log::write("app",
                         "MASKS: " + file + " — " + result.label + " not written: another photo is open");
          return;
        }
        if (result.completion) result.completion(*result.masks);
      } else {
        // The log marks a failure without text as "?", while the user gets a translated general
        // message, and only if the photo is still open.
        const std::string reason = result.error.empty() ? std::string("?") : result.error;
        pm::log::write("app",
                       "MASKS: " + file + " — " + result.label + " failed in " + ms + " ms: " + reason);
        if (samePhoto)
          self->showMessage(result.error.empty() ? pm::l10n::tr(std::string("The mask could not be computed"))
                                                 : result.error);
      }
      // Comes after the completion, so this snapshot holds both the written mask and the list
      // without its pending entry.
      if (self->stage) self->stage->setSnapshot(self->snapshot());
    });
  });
}

std::vector<PMEditorMaskRow> Controller::pendingAIMaskRows() const {
  std::vector<PMEditorMaskRow> rows;
  for (const PendingAIMask& p : pendingAIMasks) {
    PMEditorMaskRow row;
    // The prefix marks the row as a computation and keeps its id apart from the bare id in
    // pendingAIMasks; rows follow the order in which the computations were requested.
    row.id = "pending-" + p.id;
    row.name = p.label;
    row.noMasks = false;
    row.pending = true;
    rows.push_back(std::move(row));
  }
  return rows;
}

} // namespace pm::editor::detail
