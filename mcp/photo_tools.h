// SPDX-License-Identifier: GPL-3.0-or-later
// The photo family: facts about a photo, rating, colour label, rotation, rename, aliases, the
// Trash, sidecar reset, the file manager, Open With, the develop history, conversion and quick
// export; and the machinery its batch edits share.
//
// Everything runs on the UI thread unless noted; the workers touch only the sidecar layer, the
// file operations and what their closures copied.
#pragma once

#include "mcp/args.h"
#include "mcp/provider.h"
#include "mcp/registry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::exportsvc {
struct HeadlessOutcome;
struct QuickExportSettings;
} // namespace pm::exportsvc

namespace pm::mcp {

struct PhotoTools : Provider {
  const char* family() const override { return "photo"; }
  std::string notReady() const override;
};

// ---- What the family asks of the grid, the editor and the desktop
//
// Each member left empty reads the program's own object (the installed grid coordinator, the
// thumbnail cache, the editor, Open With, the file manager); tests install fakes. UI thread,
// except rotate's callbacks, which the cache calls on its own threads.
struct PhotoToolHooks {
  std::function<bool()> gridExists;
  // Whether the grid's list holds the photo.
  std::function<bool(const std::string&)> gridHolds;
  std::function<void(const std::string&, int64_t)> noteRotation;
  std::function<void(const std::string&)> forgetLoadedXMP;
  // Forgets what the grid learnt about the photo's folder (alias origins, probes in flight).
  std::function<void(const std::string&)> forgetPathState;
  // The grid's Reset XMP Metadata: sidecar files deleted; failures as "name: reason".
  std::function<int32_t(const std::vector<std::string>&, std::vector<std::string>*)> resetXMP;
  std::function<void(const std::vector<std::string>&)> duplicateImages;
  std::function<void(const std::string&, const std::string&)> historyBranchAction;
  // The thumbnail cache's rotation of one photo: (path, quarter turns, beforeWrite, completion).
  std::function<void(const std::string&, int, std::function<void()>,
                     std::function<void(bool, const std::string&)>)>
      rotate;
  // The photo open in the RAW editor; empty when none is.
  std::function<std::string()> editorPhoto;
  std::function<bool(const std::string&, std::string&)> canEdit;
  std::function<void(const std::string&)> showInFileManager;
  // Open With: as a double-click (the first photo not opened, else none), the Edit action.
  std::function<std::optional<std::string>(const std::vector<std::string>&)> openAsDoubleClick;
  std::function<bool(const std::string&)> opensInEditor;
  std::function<void(const std::string&)> edit;
  std::function<std::string(const std::string&)> editTitle;
  // The desktop's default application for one file; false with the reason when none started.
  std::function<bool(const std::string&, std::string*)> openWithSystem;
  // Starts an application (desktop-file id or executable) with the files, one argument each.
  std::function<bool(const std::string&, const std::vector<std::string>&, std::string*)> launch;
};
void setPhotoToolHooks(PhotoToolHooks hooks);
// The installed hooks with every empty member filled by the program's own object.
PhotoToolHooks photoToolHooks();

// ---- Shared machinery of the batch edits

// The photos of a call that will change sidecars; a photo in a folder shared read-only refuses
// the whole list.
PathList editablePaths(const Args& args, std::string_view key);
std::string selectionNoteOf(const PathList& list);
// The summary answer of a batch edit (text, then {touched, failed, undo}).
ToolResult batchResult(const std::string& verb, const std::vector<std::string>& touched,
                       const std::string& undoName, const std::vector<std::string>& failed);
// Makes the model and the grid show what was just written to these photos' sidecars.
void refreshAfterSidecarEdit(const std::vector<std::string>& paths);
// The refusal of a photo open in the RAW editor ("" when none of the paths is): prefix, the
// photo's name and the tail.
std::string editorRefusal(const std::vector<std::string>& paths, const std::string& prefix,
                          const std::string& tail);

// ---- The handlers
Outcome photoInfo(const Args& args, Respond respond);
Outcome setRating(const Args& args, Respond respond);
Outcome setLabel(const Args& args, Respond respond);
Outcome rotate(const Args& args, Respond respond);
ToolResult rename(const Args& args);
Outcome duplicate(const Args& args, Respond respond);
Outcome trash(const Args& args, Respond respond);
ToolResult resetSidecar(const Args& args);
ToolResult reveal(const Args& args);
ToolResult openWith(const Args& args);
Outcome history(const Args& args, Respond respond);
Outcome convertTool(const Args& args, Respond respond);
Outcome quickExportTool(const Args& args, Respond respond);

// ---- Helpers of the file tools (any thread)

// The names of the regular files directly in the folder, sorted by bytes; empty when it cannot
// be listed.
std::vector<std::string> listFolderFiles(const std::string& folder);
// For each folder, the full paths of the files listed now that its snapshot lacks, sidecars and
// masks left out, in listing order.
std::vector<std::string> newFilesSince(const std::vector<std::string>& folders,
                                       const std::vector<std::vector<std::string>>& snapshots);

// long_edge: "full" gives 0; else 1024, 2048 or 4096. False (out untouched) for anything else.
bool parseLongEdge(const Args& args, int32_t* longEdge);
vxjson::JsonValue quickExportSettingsJson(const pm::exportsvc::QuickExportSettings& settings);

} // namespace pm::mcp
