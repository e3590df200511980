// SPDX-License-Identifier: GPL-3.0-or-later
// The disk-use treemap: squarified geometry and nested layout as tables, the window's copy of the
// listing with its transitions on the driver's clock, thumbnail pruning, and the panel's input,
// nodes and hover tip through the headless stage.
#include "foundation/fnv1a.h"
#include "tests/nui/info_panel_fakes.h"

#include <cmath>

namespace {

using pm::SMEntry;

// The name is what follows the last slash. A path without a slash keeps its whole text, since npos
// + 1 wraps to 0. The size text is the plain number, so 3000 bytes reads "3000 B", which the node
// and hover checks compare word for word.
SMEntry smFile(const std::string& path, uint64_t bytes, int32_t kind = 2) {
  SMEntry e;
  e.path = path;
  e.name = path.substr(path.rfind('/') + 1);
  e.bytes = bytes;
  e.kind = kind;
  e.sizeText = std::to_string(bytes) + " B";
  return e;
}

// A folder's size is the sum of its direct children. Nested folders are built first and already
// carry their own sums, so the total covers the whole subtree.
SMEntry smFolder(const std::string& path, std::vector<SMEntry> children) {
  SMEntry e = smFile(path, 0);
  e.isFolder = true;
  // The sizes are read before the children are moved into the entry below; after the move the
  // parameter could no longer be relied on.
  for (const SMEntry& c : children) e.bytes += c.bytes;
  e.sizeText = std::to_string(e.bytes) + " B";
  e.children = std::move(children);
  return e;
}

// /p: a (x.jpg, sub/, y.raw), b.jpg, c (z.txt).
std::vector<SMEntry> smTree() {
  // The sizes come to 10000: a has 3000 + 2000 + 1000 = 6000, b.jpg 3000 and c 1000. The top level
  // is therefore already in falling order.
  return {smFolder("/p/a", {smFile("/p/a/x.jpg", 3000), smFolder("/p/a/sub", {smFile("/p/a/sub/s.jpg", 2000)}),
                          smFile("/p/a/y.raw", 1000, 0)}),
          smFile("/p/b.jpg", 3000), smFolder("/p/c", {smFile("/p/c/z.txt", 1000, 5)})};
}

// Path and size of the root stay at their defaults. Frames and tiles point at the entries below
// it, so a test must keep the root in a variable for as long as it reads a layout's results.
SMEntry smRoot(std::vector<SMEntry> children) {
  SMEntry r;
  r.children = std::move(children);
  return r;
}

// The tolerance is absolute and applies to each side, so rounding in float divisions does not fail
// a comparison.
bool smSameRect(nui::Rect a, nui::Rect b) {
  return std::fabs(a.x - b.x) < 1e-4 && std::fabs(a.y - b.y) < 1e-4 && std::fabs(a.w - b.w) < 1e-4 &&
         std::fabs(a.h - b.h) < 1e-4;
}

TEST(SpaceMapLayout, SquarifyRowsAndDegenerateInput) {
  // The weights sum to 24, the area of the 6 × 4 box, so each weight is its own area. Along the
  // left side, 4 high, one 6 would be 1.5 × 4 (ratio 2.67) and two are 3 × 2 each (1.5). Adding
  // the 4 would make the column 4 wide and that item 4 × 1 (ratio 4), so the column closes after
  // two.
  const std::vector<nui::Rect> r = pm::squarify({6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4});
  ASSERT_EQ(r.size(), 7u);
  EXPECT_TRUE(smSameRect(r[0], {0, 0, 3, 2})) << pm::test::rectText(r[0]);
  EXPECT_TRUE(smSameRect(r[1], {0, 2, 3, 2})) << pm::test::rectText(r[1]);
  // Only the first two rectangles are pinned by position; the sum shows that the seven together
  // still cover the area of the box.
  double area = 0;
  for (const nui::Rect& q : r) area += double(q.w) * q.h;
  EXPECT_NEAR(area, 24, 1e-3);
  // Three inputs leave nothing to divide: no positive weight, a box 0.5 wide and a box 0.4 high. A
  // rectangle returned for them must be zero in all four numbers.
  for (const auto& [weights, box] : std::vector<std::pair<std::vector<double>, nui::Rect>>{
           {{0, -1}, {0, 0, 10, 10}}, {{1, 2}, {0, 0, 0.5f, 10}}, {{1}, {0, 0, 10, 0.4f}}}) {
    for (const nui::Rect& q : pm::squarify(weights, box)) EXPECT_TRUE(smSameRect(q, {})) << "all zero";
  }
}

TEST(SpaceMapLayout, NestingDepthsWeightsAndFocus) {
  // Both vectors serve every layout call in this test. A call replaces what they held, which the
  // exact counts after the second and later calls depend on.
  std::vector<pm::SpaceMapFrame> frames;
  std::vector<pm::SpaceMapTile> tiles;
  const SMEntry r = smRoot(smTree());
  pm::layoutSpaceMapTree(r, {1, 1, 298, 298}, {}, frames, tiles);
  // Maximum depth 1: the top folders are frames, their sub-folders tiles.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].entry->path, "/p/a");
  EXPECT_EQ(frames[1].entry->path, "/p/c");
  // The tile is searched for by path, so the check does not depend on where the layout puts it
  // among the other tiles.
  bool subIsTile = false;
  for (const pm::SpaceMapTile& t : tiles) subIsTile |= t.entry->path == "/p/a/sub";
  EXPECT_TRUE(subIsTile);
  for (const pm::SpaceMapFrame& f : frames) {
    // A header is at most 19 high and never taller than its own frame.
    EXPECT_LE(f.headerRect.h, 19);
    EXPECT_LE(f.headerRect.h, f.rect.h);
  }
  // A frame 12 high has a 12-point header.
  const SMEntry flat = smRoot({smFolder("/f", {smFile("/f/1", 1)})});
  pm::layoutSpaceMapTree(flat, {0, 0, 300, 12}, {}, frames, tiles);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].headerRect.h, 12);

  // A zero-byte file weighs as much as a one-byte one.
  const SMEntry zero = smRoot({smFile("/z/0", 0), smFile("/z/1", 1)});
  // With equal weights each file gets half of the 100 × 50 box, 2500 square points. Taken as a
  // plain 0, the empty file would have no area and could not be seen or clicked.
  pm::layoutSpaceMapTree(zero, {0, 0, 100, 50}, {}, frames, tiles);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].rect.w * tiles[0].rect.h, tiles[1].rect.w * tiles[1].rect.h);

  // Overview: a folder under 40 × 30 is a tile even on the location path.
  const SMEntry small = smRoot({smFile("/o/big", 10000), smFolder("/o/small", {smFile("/o/small/f", 150)})});
  // The options are the maximum depth, the least width and height of a frame, and the focus path.
  // The folder's share is 150 / 10150 of 20000, about 296 square points, and a 40 × 30 frame needs
  // 1200.
  pm::layoutSpaceMapTree(small, {0, 0, 200, 100}, {4, 40, 30, "/o/small/f"}, frames, tiles);
  EXPECT_TRUE(frames.empty());
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[1].entry->path, "/o/small");

  // A folder on the focus path keeps 1 × 1 where others vanish.
  const SMEntry tiny = smRoot({smFile("/t/big", 100000000), smFolder("/t/tiny", {smFile("/t/tiny/f", 1)})});
  // The folder's share is about 0.0001 of 10000 square points, so without a focus path it gets no
  // tile at all.
  pm::layoutSpaceMapTree(tiny, {0, 0, 100, 100}, {4, 40, 30, ""}, frames, tiles);
  EXPECT_EQ(tiles.size(), 1u);
  pm::layoutSpaceMapTree(tiny, {0, 0, 100, 100}, {4, 40, 30, "/t/tiny"}, frames, tiles);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_GE(tiles[1].rect.w, 1);
  EXPECT_GE(tiles[1].rect.h, 1);
  // The file has no tile of its own, so the lookup answers with the rectangle of the folder that
  // holds it. "/t/tinyx" merely begins with the same letters and must not match that folder.
  EXPECT_TRUE(pm::spaceMapRectForPath(frames, tiles, "/t/tiny/f").has_value()) << "found through its folder";
  EXPECT_FALSE(pm::spaceMapRectForPath(frames, tiles, "/t/tinyx").has_value());
}

TEST(SpaceMapLayout, HitTestsFindTheLastElementFirst) {
  const SMEntry a = smFile("/a", 1), b = smFile("/b", 1);
  // The tiles overlap between 5 and 10 on both axes. The point 6,6 is in both and goes to the
  // later one, while 1,1 is only in the first.
  const std::vector<pm::SpaceMapTile> tiles = {{{0, 0, 10, 10}, &a}, {{5, 5, 10, 10}, &b}};
  EXPECT_EQ(pm::hitTile(tiles, 6, 6)->entry, &b);
  EXPECT_EQ(pm::hitTile(tiles, 1, 1)->entry, &a);
  EXPECT_EQ(pm::hitTile(tiles, 15, 15), nullptr) << "right and bottom edges are outside";
  // The second frame is nested in the first and comes later, so searching from the end finds the
  // innermost frame. The point 15,18 misses it and lands in the outer header; 19.5 is past that
  // 19-point header although still inside the 20-point frame.
  const std::vector<pm::SpaceMapFrame> frames = {{{0, 0, 20, 20}, {0, 0, 20, 19}, &a, 0},
                                                 {{2, 2, 10, 10}, {2, 2, 10, 10}, &b, 1}};
  EXPECT_EQ(pm::hitFrame(frames, 3, 3)->entry, &b);
  EXPECT_EQ(pm::hitFrameHeader(frames, 15, 18)->entry, &a);
  EXPECT_EQ(pm::hitFrameHeader(frames, 15, 19.5f), nullptr);
}

TEST(SpaceMapLayout, IsInsidePath) {
  struct Case {
    const char *path, *folder;
    bool inside;
  };
  // Being inside is strict: a folder is not inside itself, and the match must end at a slash, so
  // "/a/bc" is not in "/a/b". A trailing slash on the folder makes no difference, a backslash is
  // no separator, and an empty folder name contains nothing.
  for (const Case& c : std::vector<Case>{{"/a/b/c", "/a/b", true},
                                          {"/a/b/c", "/a/b/", true},
                                          {"/a/b", "/a/b", false},
                                          {"/a/bc", "/a/b", false},
                                          {"/a/b\\c", "/a/b", false},
                                          {"/a", "/a/b", false},
                                          {"/a/b", "", false}})
    EXPECT_EQ(pm::isInsidePath(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(SpaceMapLayout, ContentHash) {
  // The string hash is pinned first, so that a mismatch further down points to the way the entries
  // are combined.
  EXPECT_EQ(pm::hash::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(pm::hash::fnv1a64(""), 0xcbf29ce484222325ull);
  const std::vector<SMEntry> top = {smFolder("/p/a", {}), smFile("/p/b.jpg", 5)};
  // The expected value is rebuilt step by step: for each entry the running value times 1000003,
  // XORed with the path's hash, times 31, plus 1 for a folder or 0 for a file. Unsigned overflow
  // simply wraps. Order counts; sizes and nested children do not enter.
  uint64_t h = 2 * 1000003ull + 1;
  h = ((h * 1000003ull) ^ pm::hash::fnv1a64("/p/a")) * 31 + 1;
  h = ((h * 1000003ull) ^ pm::hash::fnv1a64("/p/b.jpg")) * 31 + 0;
  EXPECT_EQ(pm::spaceMapContentHash(top), h);
  std::vector<SMEntry> flipped = top;
  // The path stays the same and only the folder flag changes, which alone must give another hash.
  flipped[1].isFolder = true;
  EXPECT_NE(pm::spaceMapContentHash(flipped), h);
}

TEST(SpaceMapLayout, HoverTipStaysOnTheCanvas) {
  struct Case {
    float x, y;
    nui::Rect box;
  };
  // Text 40 wide: box 52 × 23 in a 300 × 200 canvas.
  for (const Case& c : std::vector<Case>{{10, 10, {22, 26, 52, 23}},
                                          {280, 10, {216, 26, 52, 23}},
                                          {10, 190, {22, 157, 52, 23}},
                                          {20, 170, {32, 137, 52, 23}},
                                          {30, 5, {42, 21, 52, 23}},
                                          {50, 30, {62, 46, 52, 23}}})
    EXPECT_TRUE(smSameRect(pm::spaceMapTipRect(c.x, c.y, 40, 300, 200), c.box))
        << c.x << "," << c.y << " " << pm::test::rectText(pm::spaceMapTipRect(c.x, c.y, 40, 300, 200));
  // A tip wider than the canvas starts 4 points from the left and top.
  EXPECT_TRUE(smSameRect(pm::spaceMapTipRect(10, 10, 400, 100, 20), {4, 4, 412, 23}));
}

class SpaceMap : public pm::test::InspectorStageTest {
protected:
  // Counts up with each listing that map() builds. The stage takes a listing with an unchanged
  // generation as one it already has, so a test that wants that case copies a listing instead of
  // calling map() again.
  int32_t generation = 0;
  void SetUp() override {
    make(300, 1600, 700);
    if (driver) freshClock();
  }
  std::shared_ptr<PMNanoSpaceMap> map(const std::string& rootPath, std::vector<SMEntry> entries) {
    auto m = std::make_shared<PMNanoSpaceMap>();
    m->generation = ++generation;
    m->rootPath = rootPath;
    m->entries = std::move(entries);
    m->emptyText = "No files here";
    m->headerText = "Pictures · 10 kB";
    m->rescanTitle = "Rescan";
    m->canRescan = true;
    m->photosOnlyTitle = "Supported files only";
    m->overviewTitle = "Overview";
    m->statusPlaceholder = "—";
    return m;
  }
  // Without a drawn frame the state can be read just as setting the inspector left it, for example
  // a transition that has only begun. The assertion inside leaves this helper only; the calling
  // test runs on.
  void install(std::shared_ptr<const PMNanoSpaceMap> m, bool drawFrame = true) {
    auto in = pm::test::inspectorWithTabs(3);
    in->spaceMap = std::move(m);
    stage->setInspector(in);
    if (drawFrame) {
      ASSERT_TRUE(driver->frame());
    }
  }
  SpaceMapState& s() { return ctx().spaceMapState; }
  // Needs a layout from an earlier frame. Tile and frame rectangles are relative to the canvas, so
  // its origin is added to get a point the mouse calls accept.
  NUIPoint canvasPoint(const std::string& path) {
    for (const pm::SpaceMapTile& t : s().tiles)
      if (t.entry->path == path) return {s().canvasRect.x + cx(t.rect), s().canvasRect.y + cy(t.rect)};
    // For a frame the point lies 5 below its top edge, in the header; the centre would usually hit
    // a child instead. An unknown path marks the test as failed and yields 0,0.
    for (const pm::SpaceMapFrame& f : s().frames)
      if (f.entry->path == path)
        return {s().canvasRect.x + cx(f.rect), s().canvasRect.y + f.rect.y + 5};
    ADD_FAILURE() << "nothing shows " << path;
    return {};
  }
  // These entries have the same paths as in the full tree, so showing them under "/p/a" is a step
  // into a folder that is already on screen.
  std::vector<SMEntry> childrenOfA() { return smTree()[0].children; }
};

TEST_F(SpaceMap, SameGenerationChangesNothingSameContentStartsNoTransition) {
  auto m = map("/p", smTree());
  install(m);
  // Kept only to compare addresses. After a later install the old root may be gone, so it must not
  // be read through this pointer.
  const pm::SMEntry* root = s().root.get();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(s().generation, m->generation);
  auto flags = std::make_shared<PMNanoSpaceMap>(*m);
  flags->overview = true;
  install(flags, false);
  EXPECT_EQ(s().root.get(), root) << "the same generation is not copied again";
  EXPECT_TRUE(s().layoutDirty == false);
  auto again = std::make_shared<PMNanoSpaceMap>(*m);
  // The new generation forces a fresh copy, but the content hash covers only top-level paths and
  // folder flags. With those equal there is nothing to animate.
  again->generation = ++generation;
  again->entries[0].children.clear(); // nested changes do not count
  install(again, false);
  EXPECT_NE(s().root.get(), root);
  EXPECT_EQ(s().transition, SpaceMapNoTransition);
}

TEST_F(SpaceMap, TransitionsZoomAndFade) {
  install(map("/p", smTree()));
  install(map("/p/a", childrenOfA()), false);
  EXPECT_EQ(s().transition, SpaceMapZoomIn);
  EXPECT_DOUBLE_EQ(s().transitionDuration, 0.28);
  // The new layout starts shrunk and the old one ends enlarged, which together give the move into
  // the folder.
  EXPECT_LT(s().newStartTransform.sx, 1);
  EXPECT_GT(s().oldEndTransform.sx, 1);
  // Half of 0.28 s has passed. The progress eases out: 1 - (1 - 0.5)³ = 0.875.
  driver->advance(0.14);
  EXPECT_FLOAT_EQ(ctx().spaceMapProgress(), 0.875f);
  // The total of 0.34 s is past the duration, so progress stops at 1, the transition is over and
  // the old listing is released.
  driver->advance(0.2);
  EXPECT_EQ(ctx().spaceMapProgress(), 1);
  EXPECT_EQ(s().transition, SpaceMapNoTransition);
  EXPECT_EQ(s().oldRoot, nullptr);
  ASSERT_TRUE(driver->frame());

  install(map("/p", smTree()), false);
  EXPECT_EQ(s().transition, SpaceMapZoomOut);
  // One second outlasts both durations, 0.28 and 0.15, so the next install starts from a settled
  // map.
  driver->advance(1);
  ASSERT_TRUE(driver->frame());
  // This root is neither inside "/p" nor a parent of it, so there is no rectangle to zoom to or
  // from and the maps fade.
  install(map("/elsewhere", smTree()), false);
  EXPECT_EQ(s().transition, SpaceMapCrossFade);
  EXPECT_DOUBLE_EQ(s().transitionDuration, 0.15);
  driver->advance(1);
  ASSERT_TRUE(driver->frame());

  auto overview = map("/p", smTree());
  overview->overview = true;
  install(overview);
  auto inside = map("/p/a", childrenOfA());
  inside->overview = true;
  // The same step from "/p" to "/p/a" zooms when the overview is off.
  install(inside, false);
  EXPECT_EQ(s().transition, SpaceMapCrossFade) << "overview always fades";
}

TEST_F(SpaceMap, SmallCanvasNeverAnimatesAndResizingEndsATransition) {
  install(map("/p", smTree()));
  const nui::Rect canvas = s().canvasRect;
  // The canvas is made tiny by hand, just for the next install. The frame drawn after it sets the
  // real size again, without which the zoom out below could not start.
  s().canvasRect = {canvas.x, canvas.y, 8, 8};
  install(map("/p/a", childrenOfA()), false);
  EXPECT_EQ(s().transition, SpaceMapNoTransition);
  ASSERT_TRUE(driver->frame());
  install(map("/p", smTree()), false);
  ASSERT_EQ(s().transition, SpaceMapZoomOut);
  // A wider panel changes the canvas in the middle of the zoom. The old layout no longer fits it,
  // so the transition ends and the map is laid out for the new width.
  ctx().inspectorWidth += 40;
  ASSERT_TRUE(driver->frame());
  EXPECT_EQ(s().transition, SpaceMapNoTransition);
  EXPECT_EQ(s().layoutWidth, s().canvasRect.w);
  EXPECT_EQ(s().oldRoot, nullptr);
}

TEST_F(SpaceMap, PruneDropsDeadKeysOrEverythingPastTheLimit) {
  install(map("/p", smTree()));
  const std::vector<unsigned char> px(4, 255);
  stage->setImage(px, 1, 1, "sm|/p/b.jpg");
  stage->setImage(px, 1, 1, "sm|/gone.jpg");
  stage->setImage(px, 1, 1, "other");
  // Requested and failed keys follow the same rule as textures: the one whose file is gone is
  // dropped, and the one for a file nested in a folder of the listing stays.
  ctx().requestedImages.insert("sm|/gone2.jpg");
  ctx().failedImages.insert("sm|/p/a/x.jpg");
  ctx().spaceMapPruneTextures();
  std::vector<std::string> keys;
  ctx().images.keysWithPrefix("sm|", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"sm|/p/b.jpg"}));
  EXPECT_NE(ctx().images.find("other"), nullptr) << "other textures stay";
  EXPECT_FALSE(ctx().requestedImages.count("sm|/gone2.jpg"));
  EXPECT_TRUE(ctx().failedImages.count("sm|/p/a/x.jpg"));

  // With b.jpg left from before, this makes 1201 keys. The new ones name no listed file and would
  // go in any case; b.jpg and the failed x.jpg are listed, so their loss shows that the limit
  // clears everything.
  for (int i = 0; i < 1200; ++i) stage->setImage(px, 1, 1, "sm|/p/a/x.jpg" + std::to_string(i));
  keys.clear();
  ctx().images.keysWithPrefix("sm|", keys);
  ASSERT_EQ(keys.size(), 1201u);
  ctx().spaceMapPruneTextures();
  keys.clear();
  ctx().images.keysWithPrefix("sm|", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(ctx().failedImages.count("sm|/p/a/x.jpg")) << "past the limit every key goes";
}

TEST_F(SpaceMap, ASharedTreeIsAdoptedAndKnowsItsPaths) {
  const std::shared_ptr<const pm::SMTree> tree = pm::makeSpaceMapTree(smTree());
  EXPECT_TRUE(tree->holds("/p/a/sub/s.jpg"));
  EXPECT_TRUE(tree->holds("/p/c"));
  EXPECT_FALSE(tree->holds("/p"));
  EXPECT_FALSE(tree->holds("/p/a/sub/t.jpg"));
  std::vector<SMEntry> reordered = smTree();
  std::swap(reordered[0], reordered[2]);
  // After the swap index 1 is still b.jpg, so this changes a size and no path.
  reordered[1].bytes = 1;
  EXPECT_EQ(pm::makeSpaceMapTree(reordered)->pathSetHash, tree->pathSetHash)
      << "the order and sizes do not count";
  EXPECT_NE(pm::makeSpaceMapTree(childrenOfA())->pathSetHash, tree->pathSetHash);

  auto m = map("/p", {});
  m->tree = tree;
  EXPECT_EQ(m->topLevel().size(), 3u);
  install(m);
  // The state points into the shared tree itself, so a tree must not be changed once it has been
  // handed over.
  EXPECT_EQ(s().root.get(), &tree->root) << "taken without a copy";
  ASSERT_FALSE(s().tiles.empty());

  // A new listing with the same paths leaves every picture; pruning against one without a file
  // drops that file's picture.
  const std::vector<unsigned char> px(4, 255);
  stage->setImage(px, 1, 1, "sm|/p/b.jpg");
  stage->setImage(px, 1, 1, "sm|/p/a/x.jpg");
  auto same = map("/p", {});
  same->tree = pm::makeSpaceMapTree(reordered);
  install(same);
  EXPECT_NE(ctx().images.find("sm|/p/b.jpg"), nullptr);
  EXPECT_NE(ctx().images.find("sm|/p/a/x.jpg"), nullptr);
  std::vector<SMEntry> fewer = smTree();
  fewer.erase(fewer.begin() + 1); // "/p/b.jpg"
  auto other = map("/p", {});
  other->tree = pm::makeSpaceMapTree(fewer);
  install(other);
  ctx().spaceMapPruneTextures();
  EXPECT_EQ(ctx().images.find("sm|/p/b.jpg"), nullptr);
  EXPECT_NE(ctx().images.find("sm|/p/a/x.jpg"), nullptr);
}

TEST_F(SpaceMap, ClicksOpenSelectAndContextMenu) {
  install(map("/p", smTree()));
  log.clear();
  const NUIPoint x = canvasPoint("/p/a/x.jpg"), sub = canvasPoint("/p/a/sub"), frame = canvasPoint("/p/a");
  // The third argument is the number of clicks. A double click opens a folder, whether it shows as
  // a tile or a frame, but counts as a press on a file; a single click on a folder is a press too.
  driver->mouseDown(x.x, x.y, 2);
  driver->mouseUp(x.x, x.y);
  driver->mouseDown(sub.x, sub.y, 2);
  driver->mouseUp(sub.x, sub.y);
  driver->mouseDown(frame.x, frame.y, 2);
  driver->mouseUp(frame.x, frame.y);
  driver->mouseDown(sub.x, sub.y, 1);
  driver->mouseUp(sub.x, sub.y);
  EXPECT_EQ(log, (pm::test::Log{"map press /p/a/x.jpg", "map open /p/a/sub", "map open /p/a", "map press /p/a/sub"}));
  log.clear();
  driver->rightMouseDown(x.x, x.y);
  driver->rightMouseDown(frame.x, frame.y);
  char a[96], b[96];
  // The number after the path is 1 for a folder and 0 for a file. The position is the one given to
  // the mouse call, not one relative to the canvas.
  std::snprintf(a, sizeof a, "map context /p/a/x.jpg 0 %g,%g", x.x, x.y);
  std::snprintf(b, sizeof b, "map context /p/a 1 %g,%g", frame.x, frame.y);
  EXPECT_EQ(log, (pm::test::Log{a, b}));
  log.clear();
  // A node is pressed by its id, "in.m." followed by the path, and ends in the same callback as a
  // click.
  EXPECT_TRUE(ctx().inspectorPressNode("in.m./p/b.jpg"));
  EXPECT_EQ(log, (pm::test::Log{"map press /p/b.jpg"}));
}

TEST_F(SpaceMap, NodesAndHover) {
  auto m = map("/p", smTree());
  m->currentPath = "/p/b.jpg";
  install(m);
  const nui::Node* canvas = node("in.sm.canvas");
  ASSERT_NE(canvas, nullptr);
  const nui::Node* b = node("in.m./p/b.jpg");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->parentId, "in.sm.canvas");
  EXPECT_EQ(b->role, nui::RoleButton);
  EXPECT_EQ(b->valueText, "3000 B");
  EXPECT_TRUE(b->on);
  EXPECT_EQ(node("in.b.sm.overview")->role, nui::RoleCheckbox);
  EXPECT_TRUE(node("in.b.sm.rescan")->enabled);
  EXPECT_EQ(node("in.t.3")->parentId, "in.tabs");

  const NUIPoint p = canvasPoint("/p/b.jpg");
  EXPECT_TRUE(ctx().inspectorMouseMoved(p.x, p.y));
  EXPECT_EQ(s().hoverText, "b.jpg · 3000 B");
  // The result tells whether the hover changed, so a move within the same tile gives false.
  EXPECT_FALSE(ctx().inspectorMouseMoved(p.x + 1, p.y + 1)) << "within one tile";
  const pm::SpaceMapFrame& a = s().frames[0];
  EXPECT_TRUE(ctx().inspectorMouseMoved(s().canvasRect.x + a.rect.x + 5, s().canvasRect.y + a.rect.y + 5));
  EXPECT_TRUE(s().hoverText.empty()) << "a frame's header clears the tip";
}

TEST_F(SpaceMap, DisabledRescanIsNotPressed) {
  auto m = map("/p", smTree());
  m->canRescan = false;
  install(m);
  log.clear();
  const nui::Rect r = s().rescanRect;
  driver->click(cx(r), cy(r));
  // A disabled button still takes the press, hence true, but passes nothing on.
  EXPECT_TRUE(ctx().inspectorPressNode("in.b.sm.rescan"));
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(node("in.b.sm.rescan")->enabled);
  m = map("/p", smTree());
  install(m);
  // The rectangle is read again because the new listing was laid out anew. The log was still
  // empty, so it ends up with exactly these two presses.
  driver->click(cx(s().rescanRect), cy(s().rescanRect));
  EXPECT_TRUE(ctx().inspectorPressNode("in.b.sm.overview"));
  EXPECT_EQ(log, (pm::test::Log{"press sm.rescan", "press sm.overview"}));
}

TEST_F(SpaceMap, OldLayoutNeverRequestsThumbnails) {
  install(map("/p", smTree()));
  // Requests made for the first listing are forgotten, so whatever is found below was asked for
  // during the transition.
  ctx().requestedImages.clear();
  log.clear();
  install(map("/p/a", childrenOfA()), false);
  ASSERT_EQ(s().transition, SpaceMapZoomIn);
  // 0.05 s is well within the 0.28 s zoom, so the frame is drawn with the old layout still there.
  // b.jpg is only in the old listing and x.jpg is in the new one too, which tells the two apart.
  driver->advance(0.05);
  ASSERT_TRUE(driver->frame());
  EXPECT_EQ(s().transition, SpaceMapZoomIn);
  EXPECT_FALSE(ctx().requestedImages.count("sm|/p/b.jpg"));
  EXPECT_TRUE(ctx().requestedImages.count("sm|/p/a/x.jpg"));
  bool asked = false;
  for (const std::string& l : log) asked |= l == "wants sm|/p/a/x.jpg";
  EXPECT_TRUE(asked);
}

TEST_F(SpaceMap, EmptyListingShowsItsText) {
  // Counts the pixels whose red value is over 60 in a band 16 high across the middle of the
  // canvas, 4 in from each side. Canvas points serve directly as pixel indices, which needs one
  // pixel per point.
  auto inkInCanvas = [&]() {
    const std::vector<unsigned char> px = driver->pixels();
    const nui::Rect c = s().canvasRect;
    int ink = 0;
    for (int y = int(c.y + c.h / 2 - 8); y < int(c.y + c.h / 2 + 8); ++y)
      for (int x = int(c.x + 4); x < int(c.x + c.w - 4); ++x) {
        const unsigned char* q = &px[(size_t(y) * size_t(driver->pixelWidth()) + size_t(x)) * 4];
        ink += q[0] > 60;
      }
    return ink;
  };
  install(map("/p", {}));
  EXPECT_TRUE(s().tiles.empty());
  EXPECT_GT(inkInCanvas(), 20);
  auto plain = map("/p", {});
  // The same empty map without a text must count 0. That shows the background stays under the
  // threshold, so the count before came from the text.
  plain->emptyText.clear();
  install(plain);
  EXPECT_EQ(inkInCanvas(), 0);
}

TEST_F(SpaceMap, SmallLocationGetsAMarker) {
  auto m = map("/t", {smFile("/t/big", 100000), smFolder("/t/tiny", {smFile("/t/tiny/f", 500)})});
  m->overview = true;
  m->locationPath = "/t/tiny";
  install(m);
  const auto r = pm::spaceMapRectForPath(s().frames, s().tiles, "/t/tiny");
  ASSERT_TRUE(r.has_value());
  // The marker is for places too small to see. Should the panel's size change and the tile reach
  // 14 points, this stops the test before the pixel checks lose their meaning.
  ASSERT_LT(std::min(r->w, r->h), 14) << pm::test::rectText(*r) << " in " << pm::test::rectText(s().canvasRect);
  // 4 points above the marker's centre: outside the outline, inside the 12-point marker.
  const int x = int(s().canvasRect.x + r->x + r->w / 2), y = int(s().canvasRect.y + r->y + r->h / 2);
  const std::vector<unsigned char> px = driver->pixels();
  const NVGcolor accent = nui::accentColor();
  // Both samples are 2 to the side and 4 up, about 4.5 points from the centre and so within the
  // marker's 6. Colour parts run from 0 to 1 and are scaled to 255 for comparing, with 12 steps of
  // tolerance.
  for (int dx : {-2, 2}) {
    const unsigned char* q = &px[(size_t(y - 4) * size_t(driver->pixelWidth()) + size_t(x + dx)) * 4];
    EXPECT_NEAR(q[0], accent.r * 255, 12) << dx;
    EXPECT_NEAR(q[2], accent.b * 255, 12) << dx;
  }
}

} // namespace
