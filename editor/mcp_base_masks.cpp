// SPDX-License-Identifier: GPL-3.0-or-later
// The assistant's edits of the base develop's own masks, through the open editor or the sidecar.
#include "editor/mcp_base_masks.h"

#include "browser/controllers/grid_file_commands.h"
#include "editor/base_masks.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/mcp_develop_write.h"
#include "editor/new_mask_lists.h"
#include "foundation/json.h"
#include "win/shell/l10n.h"

namespace pm::editor::mcp {

namespace {

using Kind = BaseMaskChange::Kind;

// Changes one base mask, picked by its index, and selects mask rows in the editor. changeBaseMask
// works through the open editor when the photo is shown there; otherwise it edits the mask-list
// text read from the sidecar and passes the result to writeDevelop. Both routes use editedList for
// delete, amount and adjustments, while the editor's route calls the editor's own functions for
// visibility and invert. Results are texts: empty for success, else the reason to show.
const char* undoNameOf(Kind kind) {
  switch (kind) {
  case Kind::show:
    return "Show Mask";
  case Kind::hide:
    return "Hide Mask";
  case Kind::remove:
    return "Delete Mask";
  case Kind::invert:
    return "Invert Mask";
  case Kind::amount:
    return "Mask Amount";
  case Kind::adjust:
    break;
  }
  return "Mask Adjustments";
}

// The new mask list, the edits the editor's own mask functions make; none for no change.
std::optional<std::string> editedList(const std::string& masks, size_t index, const BaseMaskChange& change) {
  switch (change.kind) {
  case Kind::show:
  case Kind::hide:
    return showBaseMask(masks, index, change.kind == Kind::show);
  case Kind::remove:
    // The callback returns an engaged optional holding an empty text; nullopt would mean no change
    // instead of a removal.
    return editBaseMask(masks, index,
                        [](const std::string&) { return std::optional<std::string>(std::string()); });
  case Kind::invert:
    return editBaseMask(masks, index, [](const std::string& list) { return invertMaskList(list); });
  case Kind::amount:
    return editBaseMask(masks, index,
                        [&](const std::string& list) { return setMaskListAmount(list, change.amount); });
  case Kind::adjust:
    break;
  }
  return editBaseMask(masks, index, [&](const std::string& list) {
    return setMaskListAdjustments(list, change.adjustments);
  });
}

// The open editor when it shows the photo; null otherwise.
detail::Controller* editorShowing(const std::string& path) {
  // With the photo marked open but no open controller this gives null, so changeBaseMask reads the
  // sidecar, and writeDevelop then refuses with "no RAW editor is open".
  if (!pm::browser::isOpenInEditor(path)) return nullptr;
  detail::Controller* editor = detail::Controller::existing();
  return editor && editor->open ? editor : nullptr;
}

// The change made by the open editor's own functions: the eye, the mask menu's Delete, Invert and
// Amount, the mask list's writer.
std::string changeInEditor(detail::Controller& editor, size_t index, const BaseMaskChange& change,
                           const std::string& undoName) {
  std::string why;
  if (!editor.canWrite(&why)) return why;
  const std::string id = baseMaskId(index);
  const std::optional<maskengine::LayerEntry> mask = editor.findMaskLayer(id);
  if (!mask) return "the Global develop has no mask " + id;
  // Kept to compare after the edit: the editor's functions called below report no result here, so
  // a changed mask text is the sign that something was written.
  const std::string before = stringValue(editor.develop, kBaseMasksKey);
  switch (change.kind) {
  case Kind::show:
  case Kind::hide:
    // The editor only offers a toggle, so it is called just when the state differs; hiding a
    // hidden mask would otherwise show it.
    if (mask->enabled != (change.kind == Kind::show)) editor.editorMaskToggleVisible(id);
    break;
  case Kind::invert:
    editor.editorMaskInvert(id);
    break;
  default:
    // Delete, amount and adjustments arrive here. The lambda uses the position handed to it, not
    // the caller's index.
    editor.writeBaseMasks(id, undoName,
                          [&](const std::string& masks, size_t at) { return editedList(masks, at, change); });
    break;
  }
  return stringValue(editor.develop, kBaseMasksKey) == before ? "nothing to change" : "";
}

} // namespace

std::string changeBaseMask(const std::string& path, size_t index, const BaseMaskChange& change,
                           std::string& undoName) {
  // Set before the first check, so the caller has the step's name even when the change is refused.
  undoName = pm::l10n::tr(std::string(undoNameOf(change.kind)));
  std::string reason;
  if (!canOpen(path, &reason)) return reason;
  if (detail::Controller* editor = editorShowing(path))
    return changeInEditor(*editor, index, change, undoName);
  const std::string masks = stringValue(developFromSidecar(readDevelopText(path), path), kBaseMasksKey);
  // The editor's route finds a missing mask through findMaskLayer; here the index is checked
  // against the parsed list, so with two masks index 2 is refused.
  if (index >= listBaseMasks(masks).size()) return "the Global develop has no mask " + baseMaskId(index);
  const std::optional<std::string> text = editedList(masks, index, change);
  if (!text) return "nothing to change";
  vxjson::JsonValue changes = vxjson::JsonValue::object();
  // An empty list goes out as null, which applyChangeSet turns into erasing the key, so no empty
  // mask text is stored.
  changes.set(kBaseMasksKey,
              text->empty() ? vxjson::JsonValue::null() : vxjson::JsonValue::fromString(*text));
  std::vector<std::string> failures;
  // One path went in, so an empty answer means this photo was not written, and the first failure
  // is its own.
  if (writeDevelop({path}, changes, undoName, failures).empty())
    return failures.empty() ? std::string("not written") : failures.front();
  return {};
}

std::string selectMaskRow(const std::string& path, const std::string& id) {
  detail::Controller* editor = editorShowing(path);
  if (!editor) return "selecting a mask needs the RAW editor open on the photo";
  if (!id.empty() && !editor->findMaskLayer(id)) return "the editor lists no mask row " + id;
  editor->editorMaskSelect(id);
  return {};
}

} // namespace pm::editor::mcp
