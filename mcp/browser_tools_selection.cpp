// SPDX-License-Identifier: GPL-3.0-or-later
// get_selection, set_selection and select_all.
#include "browser/services/browser_services.h"
#include "foundation/path.h"
#include "mcp/background.h"
#include "mcp/browser_tools_internal.h"
#include "mcp/confinement.h"
#include "model/folder_manager.h"
#include "model/selection_memory.h"

namespace pm::mcp {

using vxjson::JsonValue;

namespace {
constexpr size_t kDetailedTargets = 200;
constexpr size_t kSelectionNamed = 6;
} // namespace

ToolResult selectionWork(const SelectionSnapshot& s) {
  JsonValue photos = JsonValue::array();
  for (size_t i = 0; i < s.targets.size() && i < kDetailedTargets; ++i) photos.push(itemRecord(s.targets[i], false));
  JsonValue o = JsonValue::object();
  o.set("primary", stringOrNull(s.primary));
  o.set("folder", stringOrNull(s.folder));
  o.set("multi", stringArray(s.multi));
  o.set("targets", stringArray(s.targets));
  o.set("photos", std::move(photos));
  const size_t t = s.targets.size();
  std::string text;
  if (t == 0 && s.folder && !s.folder->empty())
    text = "A folder is selected: " + *s.folder + " (no photo: a command has no target).";
  else if (t == 0)
    text = "Nothing is selected.";
  else
    text = std::to_string(t) + " photo" + (t == 1 ? "" : "s") + " a command would act on (" +
           namesList(s.targets, kSelectionNamed) + ")" + (t <= kDetailedTargets ? "." : "; the first 200 are detailed.");
  ToolResult r;
  r.addText(std::move(text));
  r.addJson(o);
  return r;
}

Outcome getSelection(Respond respond) {
  SelectionSnapshot s;
  if (pm::model::FolderManager* fm = pm::browser::services().folderManager) {
    const pm::model::SelectionMemory& memory = fm->selection();
    s.primary = memory.selectedImage();
    s.folder = memory.selectedFolder();
    s.multi = memory.multiSelection();
  }
  s.targets = gridTargets();
  background([s = std::move(s)] { return selectionWork(s); }, std::move(respond));
  return Outcome::pending();
}

namespace {

// A refusal of set_selection, which changes nothing: it says what the selection still holds, as
// the next call without paths would act on it.
ToolResult selectionRefused(const std::string& why) {
  const std::vector<std::string> held = gridTargets();
  std::string unchanged;
  if (!held.empty()) {
    unchanged = std::to_string(held.size()) + " photo" + (held.size() == 1 ? "" : "s") + " (" +
                namesList(held, kSelectionNamed) + ")";
  } else if (pm::model::FolderManager* fm = pm::browser::services().folderManager;
             fm && fm->selection().selectedFolder() && !fm->selection().selectedFolder()->empty()) {
    unchanged = "the folder " + *fm->selection().selectedFolder() + ", no photo";
  } else {
    unchanged = "nothing is selected";
  }
  return errorResult(why + " The selection is unchanged: " + unchanged + ".");
}

} // namespace

ToolResult setSelection(const Args& args) {
  const BrowserToolHooks h = browserToolHooks();
  pm::model::FolderManager* fm = pm::browser::services().folderManager;
  if (!h.gridExists() || !fm) return errorResult(kWindowNotReady);
  std::vector<std::string> accepted;
  PathRefusals refused;
  // What is selected is what the other tools then act on: it is held to the library as their
  // given paths are.
  const LibraryRoots roots = resolvedLibraryRoots();
  for (const std::string& text : args.getStringList("paths")) {
    const std::optional<std::string> path = resolvePath(text);
    if (!path) {
      refused.other(text, "not an absolute path");
    } else if (std::string why = confinementReason(*path, PathUse::photo, roots); !why.empty()) {
      refused.confined(*path, why);
    } else if (!h.gridHolds(*path)) {
      refused.other(*path, "not in the list the grid shows: navigate to its folder first");
    } else {
      accepted.push_back(*path);
    }
  }
  if (!refused.empty()) return selectionRefused("set_selection refused: " + refused.list(PathUse::photo));
  if (accepted.empty())
    return selectionRefused("set_selection needs `paths` (photos of the list the grid shows).");
  std::string primary = accepted.front();
  if (args.has("primary")) {
    const std::optional<std::string> wanted = resolvePath(args.getString("primary"));
    bool found = false;
    if (wanted)
      for (const std::string& p : accepted) found = found || pm::path::samePath(p, *wanted);
    if (!found) return selectionRefused("set_selection: `primary` must be one of `paths`.");
    primary = *wanted;
  }
  // The grid shows the selection first (it reports it in its own order), then the selection
  // memory takes it in the order given.
  h.showSelection(accepted, primary);
  pm::model::SelectionMemory& memory = fm->selection();
  memory.selectImage(primary);
  memory.setMultiSelection(accepted.size() >= 2 ? accepted : std::vector<std::string>());
  h.updateGridView();
  const std::string names = namesList(accepted, kSelectionNamed);
  log("set_selection " + names);
  return textResult("Selected " + std::to_string(accepted.size()) + " photo" + (accepted.size() == 1 ? "" : "s") +
                    " (" + names + "); the primary is " + fileName(primary) + ".");
}

ToolResult selectAll() {
  const BrowserToolHooks h = browserToolHooks();
  if (!h.gridExists()) return errorResult(kWindowNotReady);
  if (h.imageCount() == 0) return errorResult("select_all: the grid shows no photo.");
  h.selectAll();
  return textResult("Selected all " + std::to_string(h.imageCount()) + " photos the grid shows (folders excluded).");
}

} // namespace pm::mcp
