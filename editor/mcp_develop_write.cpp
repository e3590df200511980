// SPDX-License-Identifier: GPL-3.0-or-later
// The develop write of the assistant's develop tools.
#include "editor/mcp_develop_write.h"

#include "browser/controllers/grid_file_commands.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"

namespace pm::editor::mcp {

namespace {

// Applies one change set to many photos and reports which were written. writeDevelop first sorts
// the paths: refused ones go to failures, a photo open in the editor is written at once, and the
// rest are queued. The queue is then written sidecar by sidecar under one undo transaction, with
// applyChangeSet computing the new develop on both routes. autoWhiteBalance stands apart and only
// starts the editor's own measurement, after similar checks on the editor.
bool isChangeSetKey(std::string_view key) {
  return key.rfind("cr.", 0) == 0 || key == "pm.chain";
}

// One queued photo's sidecar write: "" when written or already so, else the error.
std::string writeOneSidecar(const std::string& path, const vxjson::JsonValue& changeSet, bool& changed) {
  changed = false;
  // A photo already so is not written at all (a photo without a sidecar gets none).
  const ns::Dict before = developFromSidecar(readDevelopText(path), path);
  // Tested before updateDevelopInSidecar is called, because even an update that changes nothing
  // goes through the sidecar.
  if (applyChangeSet(before, changeSet) == before) return {};
  return updateDevelopInSidecar(path, [&](const ns::Dict& current) {
    // Computed again from the develop handed in, not from the earlier read, so the change lands on
    // what the update itself holds.
    ns::Dict next = applyChangeSet(current, changeSet);
    if (next == current) return next;
    // Must come before the new develop is returned, while the old sidecar can still be captured
    // for undo. It is skipped when nothing changes.
    pm::xmp::captureBeforeWrite(path);
    changed = true;
    return next;
  });
}

} // namespace

ns::Dict applyChangeSet(const ns::Dict& develop, const vxjson::JsonValue& changeSet) {
  using Kind = vxjson::JsonValue::Kind;
  ns::Dict out = develop;
  // Anything but an object counts as an empty change set and gives back an unchanged copy.
  if (changeSet.kind != Kind::Object) return out;
  for (const vxjson::JsonMember& m : changeSet.members) {
    if (!isChangeSetKey(m.key)) continue;
    switch (m.value.kind) {
    case Kind::Null:
      out.erase(m.key);
      break;
    case Kind::Bool:
      out.set(m.key, ns::Any(m.value.boolean));
      break;
    case Kind::Number:
      out.set(m.key, ns::Any(m.value.number));
      break;
    case Kind::String:
      out.set(m.key, ns::Any(m.value.string));
      break;
    default:
      break;
    }
  }
  return out;
}

std::vector<std::string> writeDevelop(const std::vector<std::string>& paths,
                                      const vxjson::JsonValue& changeSet, const std::string& undoName,
                                      std::vector<std::string>& failures) {
  std::vector<std::string> written;
  std::vector<std::string> queued;
  const auto fail = [&](const std::string& path, const std::string& reason) {
    failures.push_back(pm::path::lastComponent(path) + ": " + reason);
  };
  for (const std::string& path : paths) {
    std::string reason;
    if (!pm::editor::canOpen(path, &reason)) {
      fail(path, reason);
      continue;
    }
    if (pm::browser::isOpenInEditor(path)) {
      detail::Controller* editor = detail::Controller::existing();
      if (!editor || !editor->open) {
        fail(path, "no RAW editor is open");
        continue;
      }
      // Run before photoMissing is read, so the flag reflects this check.
      editor->checkPhotoOnDisk();
      if (editor->photoMissing) {
        fail(path, "the photo is no longer on disk");
        continue;
      }
      if (!editor->readOnlyMessage.empty()) {
        fail(path, editor->readOnlyMessage);
        continue;
      }
      const ns::Dict next = applyChangeSet(editor->develop, changeSet);
      // An equal develop makes no editor step, yet the photo still counts as written.
      if (!(next == editor->develop)) editor->writeWhole(undoName, next);
      written.push_back(path);
      continue;
    }
    if (const std::string refusal = pm::xmp::sharedReadOnlyRefusal(path); !refusal.empty()) {
      fail(path, refusal);
      continue;
    }
    queued.push_back(path);
  }
  // Without queued photos the written list is already in the call's order, and no undo transaction
  // is begun.
  if (queued.empty()) return written;

  // Every queued photo of the call is one step of the browser's undo.
  const std::shared_ptr<pm::xmp::SidecarUndoTransaction> gesture = pm::xmp::beginUndoTransaction(undoName);
  pm::xmp::SidecarUndoTransaction* previous =
      gesture ? pm::xmp::setThreadUndoCapture(gesture.get()) : nullptr;
  // Puts back the thread's previous undo capture when the scope ends, also if a write throws, so
  // later sidecar writes on this thread don't land in this transaction.
  struct Restore {
    bool active;
    pm::xmp::SidecarUndoTransaction* previous;
    ~Restore() {
      if (active) pm::xmp::restoreThreadUndoCapture(previous);
    }
  };
  std::vector<std::string> errors(queued.size());
  std::vector<bool> changed(queued.size(), false);
  {
    // The inner scope ends the capture before commit is called.
    Restore restore{gesture != nullptr, previous};
    for (size_t i = 0; i < queued.size(); ++i) {
      // A vector<bool> element can't bind to bool&, hence the local flag.
      bool wrote = false;
      errors[i] = writeOneSidecar(queued[i], changeSet, wrote);
      changed[i] = wrote;
    }
  }
  if (gesture) gesture->commit();
  for (size_t i = 0; i < queued.size(); ++i) {
    if (!errors[i].empty()) {
      pm::log::write("app", "DEVELOP (MCP): " + queued[i] + " not written: " + errors[i]);
      fail(queued[i], errors[i]);
      continue;
    }
    // Only real writes are announced; a photo already so is listed as written without a notice.
    if (changed[i]) developChanged(queued[i]);
    written.push_back(queued[i]);
  }
  // Keep the answer's order the call's.
  std::vector<std::string> ordered;
  // Editor writes enter the list before queued ones. For paths A, B with only B open in the
  // editor, written holds B, A and the answer is A, B. A path given twice is answered twice.
  for (const std::string& path : paths)
    for (const std::string& w : written)
      if (w == path) {
        ordered.push_back(w);
        break;
      }
  return ordered;
}

std::string autoWhiteBalance() {
  detail::Controller* editor = detail::Controller::existing();
  if (!editor || !editor->open) return "no RAW editor is open";
  editor->checkPhotoOnDisk();
  if (editor->photoMissing) return "the photo is no longer on disk";
  if (!editor->readOnlyMessage.empty()) return editor->readOnlyMessage;
  // Refused while a layer is selected, before the previous result is cleared.
  if (editor->layerSelected())
    return "White Balance ▸ Auto works on the Global develop only (a layer is selected)";
  editor->autoWhiteBalance.clear();
  // Returns once the measurement has been started, so an empty answer doesn't mean the values are
  // there yet.
  editor->editorAutoWhiteBalance();
  return {};
}

} // namespace pm::editor::mcp
