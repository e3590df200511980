// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor controller asks of its neighbours: the photo's sidecar, history versions and the
// browser's refresh, the browser's list and selection, notices and menus. (The stage switch goes
// through the editor's stage hooks.) One
// process-wide table of function slots: the defaults reach the real services where they are built
// and stand in (logging "stand-in: <name>" once, answering no or empty) where they are not; tests
// install recording fakes. UI thread only.
#pragma once

#include "editor/develop_sidecar.h"
#include "editor/editor_snapshot.h"
#include "foundation/compat/ns_any.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::editor::detail {

// One entry of the browser's current item list.
struct BrowserEntry {
  std::string path;
  bool isFolder = false;
};

struct ControllerServices {
  // The photo's develop files.
  // The text the photo's develop is read from: its XMP sidecar's, else a picture's embedded XMP
  // packet (not a RAW file's); none when it has neither.
  std::function<std::optional<std::string>(const std::string& photo)> readSidecarText;
  // The develop map a sidecar text of the photo describes (a white balance in kelvin read through
  // the photo's as-shot white); no text gives an empty map.
  std::function<ns::Dict(const std::optional<std::string>& text, const std::string& photo)>
      developFromSidecar;
  // Writes what the change makes of the photo's develop as its sidecar holds it now, with the
  // sidecar locked from that read to the write; empty on success, else the error text. When
  // `written` is given, it may receive the file as the write left it (sidecarFile under that lock).
  std::function<std::string(const std::string& photo,
                            const std::function<ns::Dict(const ns::Dict& current)>& change,
                            std::optional<pm::editor::SidecarFileState>* written)>
      updateDevelopInSidecar;
  // The sidecar file the photo's develop is written to, as it stands (pm::editor::sidecarFileState).
  std::function<pm::editor::SidecarFileState(const std::string& photo)> sidecarFile;
  // Puts that file back as `was` says (its bytes, or no file), only while it still is `expected`;
  // empty when done, else why not (then nothing changed).
  std::function<std::string(const std::string& photo, const pm::editor::SidecarFileState& was,
                            const pm::editor::SidecarFileState& expected)>
      restoreSidecarFile;
  std::function<void(const std::string& photo, const ns::Dict& develop)> recordHistoryVersion;
  // The browser's cached sidecar, thumbnails, folder model item and grid follow a written develop.
  std::function<void(const std::string& photo)> developChanged;
  // The develop a paste writes: the photo keeps its own keys and takes the others from the clipboard.
  std::function<ns::Dict(const ns::Dict& photo, const ns::Dict& clipboard)> mergeTransferable;
  // The sidecar layer's read-only folders.
  std::function<bool(const std::string& photo)> isReadOnlyPath;
  // Whether the photo file is on disk now.
  std::function<bool(const std::string& photo)> photoOnDisk;

  // The browser.
  std::function<bool()> browserRunning;
  // The path lies on a disconnected disk that the offline shadow tracks.
  std::function<bool(const std::string& path)> isShadowedPath;
  // The folder model's current item list, in its order.
  std::function<std::vector<BrowserEntry>()> browserItems;
  // The browser's remembered selection becomes this photo.
  std::function<void(const std::string& photo)> selectImage;
  // A browser notice (kind 1: a failure), without action.
  std::function<void(const std::string& text, const std::string& detail, int kind)> showNotice;
  // The application shell brings its menus' states and titles up to date.
  std::function<void()> refreshMenus;
  // Runs work soon on the UI thread, after the current event.
  std::function<void(std::function<void()> work)> runOnUiThread;

  // The photo information lines (label, value) the Metadata tab shows for a photo: as far as
  // they are known now, empty while they are computed.
  std::function<std::vector<PMEditorMetadataFact>(const std::string& photo)> photoFactRows;
};

// The process-wide table: the defaults until replaced.
ControllerServices& controllerServices();
// Replaces every non-empty slot of the table; empty slots keep what is there.
void installControllerServices(ControllerServices services);
// Puts the defaults back (tests).
void resetControllerServices();

} // namespace pm::editor::detail
