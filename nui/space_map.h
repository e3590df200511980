// SPDX-License-Identifier: GPL-3.0-or-later
// The disk-use treemap of a favourite shown in the right-hand panel: what its snapshot carries,
// the private tree the window keeps of it, the treemap geometry and the per-window state.
// UI thread only.
#pragma once

#include "win/stage/api/stage_interfaces.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// One file or folder of the map; its path is its identity everywhere.
struct SMEntry {
  std::string name;
  std::string path;
  uint64_t bytes = 0;
  bool isFolder = false;
  int32_t kind = 5; // 0 RAW, 1 TIFF/layered, 2 JPEG/PNG/HEIF, 3 video, 4 sidecars, 5 other, 6 grey
  bool incomplete = false;
  std::string sizeText;
  std::vector<SMEntry> children; // largest first, as listed
};

// A listing's entries as one shared tree, made once (on any thread) and never changed: the window
// adopts it without a copy, and tells from its index which pictures belong to it.
struct SMTree {
  SMEntry root;                     // its children are the map's top level
  std::vector<uint64_t> pathHashes; // spaceMapPathHash of every entry below root, sorted
  uint64_t pathSetHash = 0;         // the same hashes combined without regard to order
  // Whether an entry of the tree has this path (a hash match: a rare collision counts as present).
  bool holds(std::string_view path) const;
};
uint64_t spaceMapPathHash(std::string_view path);
// Takes the top-level entries; walks every entry once.
std::shared_ptr<const SMTree> makeSpaceMapTree(std::vector<SMEntry> topLevel);

// A folder drawn with a header and its children inside.
struct SpaceMapFrame {
  nui::Rect rect;
  nui::Rect headerRect;
  const SMEntry* entry = nullptr;
  int32_t depth = 0;
};

// A file, or a folder not drawn as a frame.
struct SpaceMapTile {
  nui::Rect rect;
  const SMEntry* entry = nullptr;
};

struct SpaceMapLayoutOptions {
  int32_t maxDepth = 1;
  float minFrameWidth = 0, minFrameHeight = 0;
  std::string focusPath;
};

// Squarified treemap: one rectangle per weight, in the order given (negative weights count 0).
std::vector<nui::Rect> squarify(const std::vector<double>& weights, nui::Rect area);
// Lays the root's children out in area; frames in pre-order, tiles as produced.
void layoutSpaceMapTree(const SMEntry& root, nui::Rect area, const SpaceMapLayoutOptions& options,
                        std::vector<SpaceMapFrame>& frames, std::vector<SpaceMapTile>& tiles);
// The rectangle of the element showing path, or of the nearest element containing it.
std::optional<nui::Rect> spaceMapRectForPath(const std::vector<SpaceMapFrame>& frames,
                                             const std::vector<SpaceMapTile>& tiles, const std::string& path);
// Later elements win (they are deeper or drawn over earlier ones).
const SpaceMapFrame* hitFrameHeader(const std::vector<SpaceMapFrame>& frames, float x, float y);
const SpaceMapFrame* hitFrame(const std::vector<SpaceMapFrame>& frames, float x, float y);
const SpaceMapTile* hitTile(const std::vector<SpaceMapTile>& tiles, float x, float y);
// path lies below folder ("/" separated; equal paths are not inside).
bool isInsidePath(const std::string& path, const std::string& folder);
// The hash that tells whether a new listing changed its top level.
uint64_t spaceMapContentHash(const std::vector<SMEntry>& topLevel);
// The hover tip's box for a text of textWidth at a canvas point, kept inside a width × height canvas.
nui::Rect spaceMapTipRect(float hoverX, float hoverY, float textWidth, float width, float height);

} // namespace pm

// Immutable once published; part of the inspector's snapshot.
struct PMNanoSpaceMap {
  // The top level: either tree's (a listing shared with its maker, preferred when set) or entries.
  std::vector<pm::SMEntry> entries;
  std::shared_ptr<const pm::SMTree> tree;
  const std::vector<pm::SMEntry>& topLevel() const { return tree ? tree->root.children : entries; }
  int32_t generation = 0;
  std::string rootPath;
  int64_t layoutKey = 0;
  bool overview = false;
  std::string locationPath;
  std::string currentPath;
  std::vector<std::string> markedPaths;
  std::string emptyText;
  std::string headerText;
  std::string rescanTitle;
  bool canRescan = false;
  std::string photosOnlyTitle, photosOnlyTip;
  bool photosOnly = false;
  std::string overviewTitle, overviewTip;
  std::string statusName, statusDetail, statusPath, statusTip, statusPlaceholder;
};

enum SpaceMapTransition : int32_t {
  SpaceMapNoTransition = 0,
  SpaceMapCrossFade = 1,
  SpaceMapZoomIn = 2,
  SpaceMapZoomOut = 3,
};

// Scale x, scale y, translate x, translate y.
struct SpaceMapTransform {
  float sx = 1, sy = 1, tx = 0, ty = 0;
};

struct SpaceMapState {
  std::shared_ptr<const PMNanoSpaceMap> map; // the map on screen
  std::shared_ptr<const pm::SMEntry> root;   // the root of tree, sharing its ownership
  std::shared_ptr<const pm::SMTree> tree;
  std::vector<pm::SpaceMapFrame> frames;
  std::vector<pm::SpaceMapTile> tiles;
  int64_t generation = -1;
  uint64_t contentHash = 0;
  int64_t layoutKey = 0;
  std::string rootPath;
  bool layoutDirty = true;
  float layoutWidth = -1, layoutHeight = -1;
  bool layoutOverview = false;
  std::string layoutFocusPath;
  std::shared_ptr<const pm::SMEntry> oldRoot;
  std::vector<pm::SpaceMapFrame> oldFrames;
  std::vector<pm::SpaceMapTile> oldTiles;
  int32_t transition = SpaceMapNoTransition;
  double transitionStart = 0, transitionDuration = 0;
  SpaceMapTransform oldEndTransform, newStartTransform;
  bool prunePending = false; // textures of entries no longer shown wait for the transition's end
  // The path set of the tree the textures were last pruned against; a new tree with the same set
  // has nothing to prune but the limit.
  std::optional<uint64_t> prunedPathSet;
  const pm::SMEntry* hoverEntry = nullptr;
  nui::Rect hoverRect;
  std::string hoverText;
  float hoverX = 0, hoverY = 0;
  nui::Rect headerRect, titleRect, rescanRect, photosOnlyRect, overviewRect, canvasRect, statusRect;
};
