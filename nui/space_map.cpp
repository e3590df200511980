// SPDX-License-Identifier: GPL-3.0-or-later
// The disk-use treemap: squarified geometry, nested layout, hit tests, and the window's copy of
// the listing with its layouts, zoom and fade transitions and thumbnail book-keeping.
#include "foundation/fnv1a.h"
#include "nui/pmg_runtime.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace pm {

namespace space_map_detail {

bool isSeparator(char c) {
  return c == '/';
}

// folder is a proper prefix of path ending at a separator.
bool prefixAtBoundary(const std::string& path, const std::string& folder) {
  // The length test also makes path[folder.size()] valid below. "/a/b" lies in "/a" but "/ab" does
  // not; a folder that itself ends in a separator, such as "/", needs no further one.
  if (folder.empty() || folder.size() >= path.size()) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return isSeparator(folder.back()) || isSeparator(path[folder.size()]);
}

// The right and bottom edges are excluded, so of two rectangles that only touch, just one holds a
// point on the shared edge.
bool inside(nui::Rect r, float x, float y) {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Lays out one folder's children and recurses into those big enough to be frames. A frame is
// appended before its contents, an order the backward hit tests rely on. Frames and tiles keep
// pointers into entry, so the tree must outlive them.
void layoutChildren(const SMEntry& entry, nui::Rect area, int32_t depth, const SpaceMapLayoutOptions& o,
                    std::vector<SpaceMapFrame>& frames, std::vector<SpaceMapTile>& tiles) {
  if (entry.children.empty() || !(area.w > 1) || !(area.h > 1)) return;
  std::vector<double> weights;
  weights.reserve(entry.children.size());
  // An empty entry weighs as one byte, so it still takes part in the layout and a folder of only
  // empty files has a total above zero.
  for (const SMEntry& c : entry.children) weights.push_back(c.bytes == 0 ? 1.0 : double(c.bytes));
  const std::vector<nui::Rect> rects = squarify(weights, area);
  for (size_t i = 0; i < entry.children.size(); ++i) {
    const SMEntry& child = entry.children[i];
    const nui::Rect r = rects[i];
    const float left = std::floor(r.x), top = std::floor(r.y);
    // Edges are rounded outward to whole units, so neighbours may overlap slightly but leave no
    // gap. x 10.3 with width 5.4 ends at 15.7 and becomes 10 to 16, width 6.
    nui::Rect snapped{left, top, std::ceil(r.x + r.w) - left, std::ceil(r.y + r.h) - top};
    // True for the focused folder itself and for every folder above it.
    const bool onFocus = !o.focusPath.empty() && child.isFolder &&
                         (child.path == o.focusPath || isInsidePath(o.focusPath, child.path));
    if (snapped.w <= 1 || snapped.h <= 1) {
      if (!onFocus) continue;
      // Kept so that the outline of where the browser is can still be found.
      snapped = {r.x, r.y, std::max(snapped.w, 1.0f), std::max(snapped.h, 1.0f)};
    }
    // A folder too deep or too small for a frame becomes a single tile, and its contents are not
    // laid out.
    if (child.isFolder && depth < o.maxDepth && snapped.w >= o.minFrameWidth && snapped.h >= o.minFrameHeight) {
      const float header = std::min(snapped.h, 19.0f);
      frames.push_back({snapped, {snapped.x, snapped.y, snapped.w, header}, &child, depth});
      // Leaves one unit at the left, right and bottom, and the header at the top: a 100 by 60
      // frame has 98 by 40 left for its children.
      const nui::Rect in{snapped.x + 1, snapped.y + header, std::max(snapped.w - 2, 0.0f),
                         std::max(snapped.h - header - 1, 0.0f)};
      if (in.w > 2 && in.h > 2) layoutChildren(child, in, depth + 1, o, frames, tiles);
    } else {
      tiles.push_back({snapped, &child});
    }
  }
}

// Keys for everything below e, but not for e itself. The prefix has to match kKeyPrefix, by which
// the stored pictures are found.
void collectLiveKeys(const SMEntry& e, std::set<std::string>& keys) {
  for (const SMEntry& c : e.children) {
    keys.insert("sm|" + c.path);
    collectLiveKeys(c, keys);
  }
}

void collectPathHashes(const SMEntry& e, std::vector<uint64_t>& out) {
  for (const SMEntry& c : e.children) {
    out.push_back(spaceMapPathHash(c.path));
    collectPathHashes(c, out);
  }
}

// Spreads a path's hash over all bits so that a sum of them tells sets apart.
uint64_t mixed(uint64_t h) {
  // Every step can be undone, so two different hashes never mix to the same value.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

constexpr std::string_view kKeyPrefix = "sm|";
constexpr size_t kMaxSpaceMapTextures = 1200;

// Whether more than the limit of the map's textures are stored, counting no further than that.
bool pastTextureLimit(const nui::ImageStore& images) {
  size_t n = 0;
  for (auto it = images.entries.lower_bound(std::string(kKeyPrefix)); it != images.entries.end(); ++it) {
    // Entries are in key order, so the map's keys stand together and the first other key ends the
    // count.
    if (it->first.compare(0, kKeyPrefix.size(), kKeyPrefix) != 0) return false;
    if (++n > kMaxSpaceMapTextures) return true;
  }
  return false;
}

} // namespace space_map_detail

bool isInsidePath(const std::string& path, const std::string& folder) {
  return space_map_detail::prefixAtBoundary(path, folder);
}

uint64_t spaceMapPathHash(std::string_view path) {
  return pm::hash::fnv1a64(path);
}

// Needs pathHashes sorted. Only hashes are compared, so a collision would answer yes for a path
// that is not in the tree; when pruning, that merely keeps a picture longer.
bool SMTree::holds(std::string_view path) const {
  return std::binary_search(pathHashes.begin(), pathHashes.end(), spaceMapPathHash(path));
}

std::shared_ptr<const SMTree> makeSpaceMapTree(std::vector<SMEntry> topLevel) {
  auto tree = std::make_shared<SMTree>();
  tree->root.children = std::move(topLevel);
  space_map_detail::collectPathHashes(tree->root, tree->pathHashes);
  uint64_t set = tree->pathHashes.size();
  // A sum does not depend on order, so listings with the same paths in a different order get the
  // same value. Overflow just wraps.
  for (uint64_t h : tree->pathHashes) set += space_map_detail::mixed(h);
  tree->pathSetHash = set;
  // Sorted for the binary search in holds.
  std::sort(tree->pathHashes.begin(), tree->pathHashes.end());
  return tree;
}

// Fills the area strip by strip along its shorter side, adding weights in the order given while
// the worst aspect ratio does not grow. Rectangles come back at the index of their weight; those
// that could not be placed keep the default. Weights 6, 6, 4, 3, 2, 2, 1 in a 6 by 4 area start
// with a column 3 wide holding the two sixes, each 3 by 2.
std::vector<nui::Rect> squarify(const std::vector<double>& weights, nui::Rect area) {
  const size_t n = weights.size();
  std::vector<nui::Rect> out(n);
  double total = 0;
  for (double w : weights) total += std::max(0.0, w);
  if (total <= 0 || area.w <= 0.5 || area.h <= 0.5) return out;
  std::vector<double> a(n);
  // Scales the weights so that they add up to the area itself; negative ones count as zero.
  for (size_t i = 0; i < n; ++i) a[i] = double(area.w) * double(area.h) / total * std::max(0.0, weights[i]);
  double x = area.x, y = area.y, w = area.w, h = area.h;
  const double inf = std::numeric_limits<double>::infinity();
  size_t k = 0;
  while (k < n) {
    const double side = std::min(w, h);
    if (side <= 0.5) break;
    const double v = side * side;
    double sum = a[k], lo = a[k], hi = a[k];
    // With one item the strip is sum / side thick, so its ratio is v / a or the inverse, whichever
    // is larger.
    double worst = a[k] <= 0 ? inf : std::max(a[k] / v, v / a[k]);
    size_t end = k + 1;
    for (; end < n; ++end) {
      const double s2 = sum + a[end], lo2 = std::min(lo, a[end]), hi2 = std::max(hi, a[end]);
      // The first term is the ratio of the smallest item, the second that of the largest; no other
      // item in the strip can be worse. For the example above, two sixes give max(144 / 96, 96 /
      // 144) = 1.5, while adding the 4 gives 256 / 64 = 4 and ends the strip.
      const double worst2 = (s2 <= 0 || lo2 <= 0) ? inf : std::max(s2 * s2 / (lo2 * v), hi2 * v / (s2 * s2));
      // An equal ratio goes on, so once a strip starts with a zero weight, at infinity, it takes
      // all the rest.
      if (worst2 > worst) break;
      sum = s2, lo = lo2, hi = hi2, worst = worst2;
    }
    // The strip lies along the shorter side: a row at the top when the rest is taller than wide or
    // square, else a column at the left. What remains shrinks by its thickness t.
    if (w <= h) {
      const double t = sum / w;
      double off = 0;
      for (size_t i = k; i < end; ++i) {
        const double len = t > 0 ? a[i] / t : 0;
        out[i] = {float(x + off), float(y), float(len), float(t > 0 ? t : 0)};
        off += len;
      }
      y += t;
      h = std::max(h - t, 0.0);
    } else {
      const double t = sum / h;
      double off = 0;
      for (size_t i = k; i < end; ++i) {
        const double len = t > 0 ? a[i] / t : 0;
        out[i] = {float(x), float(y + off), float(t > 0 ? t : 0), float(len)};
        off += len;
      }
      x += t;
      w = std::max(w - t, 0.0);
    }
    k = end;
  }
  return out;
}

// The root gets no frame of its own; its children are at depth 0. The outputs are replaced and
// point into root.
void layoutSpaceMapTree(const SMEntry& root, nui::Rect area, const SpaceMapLayoutOptions& options,
                        std::vector<SpaceMapFrame>& frames, std::vector<SpaceMapTile>& tiles) {
  frames.clear();
  tiles.clear();
  space_map_detail::layoutChildren(root, area, 0, options, frames, tiles);
}

std::optional<nui::Rect> spaceMapRectForPath(const std::vector<SpaceMapFrame>& frames,
                                             const std::vector<SpaceMapTile>& tiles, const std::string& path) {
  if (path.empty()) return std::nullopt;
  // An exact match in either list comes before the looser search for a folder that contains the
  // path.
  for (const SpaceMapFrame& f : frames)
    if (f.entry->path == path) return f.rect;
  for (const SpaceMapTile& t : tiles)
    if (t.entry->path == path) return t.rect;
  for (const SpaceMapFrame& f : frames)
    if (space_map_detail::prefixAtBoundary(path, f.entry->path)) return f.rect;
  for (const SpaceMapTile& t : tiles)
    if (space_map_detail::prefixAtBoundary(path, t.entry->path)) return t.rect;
  return std::nullopt;
}

const SpaceMapFrame* hitFrameHeader(const std::vector<SpaceMapFrame>& frames, float x, float y) {
  for (size_t i = frames.size(); i-- > 0;)
    if (space_map_detail::inside(frames[i].headerRect, x, y)) return &frames[i];
  return nullptr;
}

// Walked backwards because a nested frame comes after the one around it, so the innermost frame is
// found first.
const SpaceMapFrame* hitFrame(const std::vector<SpaceMapFrame>& frames, float x, float y) {
  for (size_t i = frames.size(); i-- > 0;)
    if (space_map_detail::inside(frames[i].rect, x, y)) return &frames[i];
  return nullptr;
}

const SpaceMapTile* hitTile(const std::vector<SpaceMapTile>& tiles, float x, float y) {
  for (size_t i = tiles.size(); i-- > 0;)
    if (space_map_detail::inside(tiles[i].rect, x, y)) return &tiles[i];
  return nullptr;
}

// Covers only the top-level paths, their order and whether each is a folder. Changed sizes or
// deeper changes leave it the same, so such a refresh is installed without a transition.
uint64_t spaceMapContentHash(const std::vector<SMEntry>& topLevel) {
  uint64_t h = uint64_t(topLevel.size()) * 1000003ull + 1;
  for (const SMEntry& e : topLevel) h = ((h * 1000003ull) ^ pm::hash::fnv1a64(e.path)) * 31ull + (e.isFolder ? 1 : 0);
  return h;
}

// The model.

void PMCtx::spaceMapInstall(std::shared_ptr<const PMNanoSpaceMap> map) {
  SpaceMapState& s = spaceMapState;
  if (!map) {
    // With the state reset no key counts as live, so the prune removes all of the map's pictures.
    if (s.root || s.oldRoot) {
      s = SpaceMapState{};
      if (vg) spaceMapPruneTextures();
    }
    s.map = nullptr;
    return;
  }
  s.map = map;
  // Within one generation only the snapshot pointer changes; ensureSpaceMapLayout notices a new
  // overview flag or location path.
  if (int64_t(map->generation) == s.generation) return;
  s.generation = map->generation;
  // A map given as entries is copied once per listing; a shared tree is adopted as it is.
  std::shared_ptr<const SMTree> tree = map->tree ? map->tree : makeSpaceMapTree(map->entries);
  // Shares ownership of the whole tree while pointing at its root, so holding a root keeps all its
  // entries alive.
  std::shared_ptr<const SMEntry> root(tree, &tree->root);
  const uint64_t hash = spaceMapContentHash(root->children);
  const bool same = map->rootPath == s.rootPath && hash == s.contentHash && map->layoutKey == s.layoutKey;
  std::vector<SpaceMapFrame> candidateFrames;
  std::vector<SpaceMapTile> candidateTiles;
  // The outgoing layout is taken aside before the new one is made. Its pointers lead into the old
  // tree, which previous keeps alive until it is either handed to oldRoot or dropped.
  candidateFrames.swap(s.frames);
  candidateTiles.swap(s.tiles);
  const bool hadLayout = !candidateFrames.empty() || !candidateTiles.empty();
  std::shared_ptr<const SMEntry> previous = std::move(s.root);
  s.root = std::move(root);
  s.tree = std::move(tree);
  const std::string oldPath = s.rootPath;
  s.rootPath = map->rootPath;
  s.contentHash = hash;
  s.layoutKey = map->layoutKey;
  // The hovered entry belongs to the old tree and must not outlive it.
  s.hoverEntry = nullptr;
  s.hoverRect = {};
  s.hoverText.clear();
  s.layoutDirty = true;
  const float C = s.canvasRect.w, D = s.canvasRect.h;
  auto pruneNowOrLater = [&] {
    // Every picture asked for since the last prune belongs to a tree with the same paths: only
    // the limit can make one go.
    if (!s.prunePending && s.prunedPathSet == s.tree->pathSetHash &&
        !space_map_detail::pastTextureLimit(images))
      return;
    // During a transition the old tree's pictures may still be wanted, so the prune waits for
    // pruneSpaceMapTexturesIfPending.
    if (s.transition != SpaceMapNoTransition)
      s.prunePending = true;
    else
      spaceMapPruneTextures();
  };
  // The same listing with fresh numbers: no animation starts, and layoutDirty has the next
  // ensureSpaceMapLayout lay it out.
  if (same) {
    pruneNowOrLater();
    return;
  }
  if (!(previous && hadLayout && !map->rootPath.empty() && C > 8 && D > 8 && vg)) {
    endSpaceMapTransition();
    pruneNowOrLater();
    return;
  }
  // Pictures of this tree may come before the next prune: a later tree is compared with it.
  if (s.prunedPathSet != s.tree->pathSetHash) s.prunedPathSet.reset();
  // Laid out now, not on the next ensure, because a zoom out looks up the old folder in the new
  // frames.
  layoutSpaceMap();
  const std::string& N = map->rootPath;
  int32_t kind = SpaceMapCrossFade;
  nui::Rect u;
  if (!map->overview) {
    // Going into a folder zooms in from its rectangle in the old layout; going up zooms out to the
    // old folder's rectangle in the new one. Unrelated paths, the overview and a rectangle that is
    // not found all cross-fade.
    if (space_map_detail::prefixAtBoundary(N, oldPath)) {
      if (auto r = spaceMapRectForPath(candidateFrames, candidateTiles, N)) kind = SpaceMapZoomIn, u = *r;
    } else if (space_map_detail::prefixAtBoundary(oldPath, N)) {
      if (auto r = spaceMapRectForPath(s.frames, s.tiles, oldPath)) kind = SpaceMapZoomOut, u = *r;
    }
  }
  s.oldFrames = std::move(candidateFrames);
  s.oldTiles = std::move(candidateTiles);
  s.oldRoot = std::move(previous);
  s.transition = kind;
  s.transitionStart = pmg::now();
  s.transitionDuration = kind == SpaceMapCrossFade ? 0.15 : 0.28;
  s.oldEndTransform = s.newStartTransform = SpaceMapTransform{};
  if (kind != SpaceMapCrossFade) {
    const bool tiny = u.w <= 0.5f || u.h <= 0.5f;
    // magnify stretches u over the whole canvas and shrink is its inverse. With u at 100, 50 sized
    // 200 by 100 on an 800 by 400 canvas, magnify scales by 4 and shifts by -400, -200, while
    // shrink scales by 0.25 and shifts by 100, 50. A tiny u is only shifted, to avoid dividing by
    // almost nothing.
    const SpaceMapTransform magnify =
        tiny ? SpaceMapTransform{1, 1, -u.x, -u.y} : SpaceMapTransform{C / u.w, D / u.h, -u.x * C / u.w, -u.y * D / u.h};
    const SpaceMapTransform shrink{u.w / C, u.h / D, u.x, u.y};
    if (kind == SpaceMapZoomIn)
      s.oldEndTransform = magnify, s.newStartTransform = shrink;
    else
      s.oldEndTransform = shrink, s.newStartTransform = magnify;
  }
}

// The old frames and tiles go together with oldRoot, since they point into its entries. A pending
// prune is left for its own call.
void PMCtx::endSpaceMapTransition() {
  SpaceMapState& s = spaceMapState;
  s.transition = SpaceMapNoTransition;
  s.oldFrames.clear();
  s.oldTiles.clear();
  s.oldRoot.reset();
}

// Eased progress from 0 to 1, fast at first: half the time gives 1 - 0.125 = 0.875. Asking also
// drives the transition, since it keeps animating set while one runs and ends it when the time is
// up.
float PMCtx::spaceMapProgress() {
  SpaceMapState& s = spaceMapState;
  if (s.transition == SpaceMapNoTransition) return 1;
  const double t = (pmg::now() - s.transitionStart) / std::max(s.transitionDuration, 0.016);
  if (t >= 1) {
    endSpaceMapTransition();
    return 1;
  }
  animating = true;
  const double r = 1 - std::max(t, 0.0);
  return float(1 - r * r * r);
}

void PMCtx::layoutSpaceMap() {
  SpaceMapState& s = spaceMapState;
  const PMNanoSpaceMap* m = s.map.get();
  const float W = s.canvasRect.w, H = s.canvasRect.h;
  if (s.root && m) {
    SpaceMapLayoutOptions o;
    if (m->overview) o = {4, 40, 30, m->locationPath};
    layoutSpaceMapTree(*s.root, {1, 1, std::max(W - 2, 0.0f), std::max(H - 2, 0.0f)}, o, s.frames, s.tiles);
  } else {
    s.frames.clear();
    s.tiles.clear();
  }
  // Remembers what this layout was made from, for ensureSpaceMapLayout to compare.
  s.layoutWidth = W;
  s.layoutHeight = H;
  s.layoutOverview = m ? m->overview : false;
  s.layoutFocusPath = m ? m->locationPath : std::string();
  s.layoutDirty = false;
}

void PMCtx::ensureSpaceMapLayout() {
  SpaceMapState& s = spaceMapState;
  if (!inspector || !inspector->spaceMap) return;
  const PMNanoSpaceMap& m = *s.map;
  // The old layout and both transforms were made for the former canvas size, so a resize ends the
  // transition. Differences under half a unit are ignored.
  if (std::fabs(s.canvasRect.w - s.layoutWidth) >= 0.5f || std::fabs(s.canvasRect.h - s.layoutHeight) >= 0.5f) {
    endSpaceMapTransition();
    layoutSpaceMap();
  } else if (s.layoutDirty || m.overview != s.layoutOverview || m.locationPath != s.layoutFocusPath) {
    layoutSpaceMap();
  }
}

void PMCtx::spaceMapPruneTextures() {
  using space_map_detail::kKeyPrefix;
  SpaceMapState& s = spaceMapState;
  s.prunePending = false;
  // Stays unset unless the prune below is judged by a tree's index, so a later install cannot skip
  // pruning on a stale value.
  s.prunedPathSet.reset();
  if (!vg) return;
  // The tree's index answers for its own root; a root set any other way is walked.
  const SMTree* tree = s.root && s.tree && s.root.get() == &s.tree->root ? s.tree.get() : nullptr;
  std::set<std::string> walked;
  if (s.root && !tree) space_map_detail::collectLiveKeys(*s.root, walked);
  auto live = [&](const std::string& key) {
    // The index hashes bare paths, so the prefix is cut off first; the walked keys include it.
    return tree ? tree->holds(std::string_view(key).substr(kKeyPrefix.size())) : walked.count(key) > 0;
  };
  std::vector<std::string> stored;
  images.keysWithPrefix(std::string(kKeyPrefix), stored);
  // Past the limit every picture of the map goes, live ones too, and the requested and failed
  // names are forgotten with them.
  const bool all = stored.size() > space_map_detail::kMaxSpaceMapTextures;
  for (const std::string& k : stored)
    if (all || !live(k)) images.remove(vg, k);
  for (std::set<std::string>* keys : {&requestedImages, &failedImages}) {
    for (auto it = keys->lower_bound(std::string(kKeyPrefix));
         it != keys->end() && it->compare(0, kKeyPrefix.size(), kKeyPrefix) == 0;)
      if (all || !live(*it))
        it = keys->erase(it);
      else
        ++it;
  }
  if (tree) s.prunedPathSet = tree->pathSetHash;
}

// Runs a postponed prune once no transition is left; otherwise it does nothing.
void PMCtx::pruneSpaceMapTexturesIfPending() {
  if (spaceMapState.prunePending && spaceMapState.transition == SpaceMapNoTransition) spaceMapPruneTextures();
}

} // namespace pm
