// SPDX-License-Identifier: GPL-3.0-or-later
// The browser family and the records that several families share: the item record of a photo,
// the folder record, the EXIF record, and the tools' own sidecar manager.
//
// The records may be built on any thread (they read the disk, the sidecar manager, the EXIF cache
// and the thumbnail cache, each safe from any thread). Everything else runs on the UI thread.
#pragma once

#include "foundation/json.h"
#include "mcp/provider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pm::model {
struct ImageEXIFMetadata;
class FolderManager;
class FilterState;
} // namespace pm::model
namespace pm::xmp {
class XMPSidecarManager;
}

namespace pm::mcp {

// ---- Shared records (any thread)

// "document", "raw", "video", "audio" or "photo", by the extension only.
std::string kindWord(std::string_view path);
// A JSON string of the UTC time to the second ("YYYY-MM-DDThh:mm:ssZ"), or null when absent.
vxjson::JsonValue isoTimeOrNull(const std::optional<double>& seconds);
// A JSON string (also when empty), or null when absent.
vxjson::JsonValue textOrNull(const std::optional<std::string>& text);
// The tools' own sidecar manager, made on first use and kept for the process.
pm::xmp::XMPSidecarManager& sidecarManager();
// The JSON record of one photo path; full adds the EXIF record read from the file.
vxjson::JsonValue itemRecord(const std::string& path, bool full);
// The JSON record of a folder item; favourite when its comparison key is in the set.
vxjson::JsonValue folderRecord(const std::string& path, const std::set<std::string>& favouriteKeys);
// The EXIF basics of a photo.
vxjson::JsonValue exifRecord(const pm::model::ImageEXIFMetadata& facts);

// The TIFF orientation of quarter turns clockwise and mirroring (1, 6, 3, 8; mirrored 2, 7, 4, 5).
int tiffOrientationOf(int quarterTurns, bool mirrored);

// ---- The plain listing of a folder (any thread)

struct ListedItem {
  std::string path;
  bool isFolder = false;
};
// Folders first, then the natural order of the paths (digit runs as numbers, case ignored).
bool listingBefore(const ListedItem& a, const ListedItem& b);
// The folder's subfolders and browsable files, hidden names (".…") and mask files left out,
// sorted with listingBefore. On failure: empty, and the error text set.
std::vector<ListedItem> listFolder(const std::string& folder, std::string* error);

// ---- What the browser tools ask of the grid, the window controller and the viewer
//
// Each member that is empty reads the program's own object (the installed grid coordinator, the
// window controller, the viewer); tests install fakes. UI thread.
struct BrowserToolHooks {
  // Whether a grid coordinator is installed.
  std::function<bool()> gridExists;
  // The photos a grid command would act on now.
  std::function<std::vector<std::string>()> commandTargets;
  // Whether the grid's list holds the path.
  std::function<bool(const std::string&)> gridHolds;
  // The number of photos (not folders) in the grid's list.
  std::function<int64_t()> imageCount;
  std::function<void()> selectAll;
  std::function<void()> updateGridView;
  // Shows the selection in the grid: the paths selected, the primary current.
  std::function<void(const std::vector<std::string>&, const std::string&)> showSelection;
  // The grid's thumbnail size; none before the coordinator exists.
  std::function<std::optional<double>()> thumbnailSize;
  // The search field: runs the text (empty ends the search).
  std::function<void(const std::string&)> runSearch;
  std::function<void(const std::string&)> findSimilar;
  // How the current query was understood; empty when none runs.
  std::function<std::string()> understoodText;
  // Whether the full-screen viewer is presented.
  std::function<bool()> viewerPresented;
};
void setBrowserToolHooks(BrowserToolHooks hooks);
// The installed hooks with every empty member filled by the program's own object.
BrowserToolHooks browserToolHooks();

// The grid's command targets; empty when there is no grid coordinator.
std::vector<std::string> gridTargets();

// ---- Readers of the browser's state (UI thread)

// "search", "catalog" or "folder".
std::string browserMode();
// The grid's view options: includeSubfolders, grouping, sort {key, ascending, foldersFirst},
// thumbnailSize.
vxjson::JsonValue viewState();
// The same for a given folder model (null: none yet) and grid thumbnail size.
vxjson::JsonValue viewState(pm::model::FolderManager* fm, double thumbnailSize);

struct FilterRowInfo {
  std::string name;
  int32_t count = 0;
  bool ticked = false;
};
struct FilterGroup {
  const char* id;
  const char* title;
  int section; // the group's number in the filter state
};
// The eleven filter groups in the order every tool lists them.
const std::vector<FilterGroup>& filterGroups();
// The rows of one group of the filter state, in its order; empty for an unknown section.
std::vector<FilterRowInfo> filterRows(const pm::model::FilterState& state, int section);
// The ticked rows' names per group id; groups without a ticked row are left out.
vxjson::JsonValue activeFilters();
vxjson::JsonValue activeFilters(pm::model::FolderManager* fm);

// ---- The family

struct BrowserTools : Provider {
  const char* family() const override { return "browser"; }
  std::string notReady() const override;
  bool readResource(const std::string& uri, std::string* toolName, vxjson::JsonValue* arguments) override;
};

// The decoding of a resource URI's path: "%" and two more characters become one byte (strtol's
// base-16 reading of the two, stopping at the first that is not a hexadecimal digit).
std::string decodeResourcePath(std::string_view text);

// The text of refusals while the browser services are not running.
inline constexpr const char* kWindowNotReady = "Plovermark's window is not ready yet: try again in a moment.";

} // namespace pm::mcp
