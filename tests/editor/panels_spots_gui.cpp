// SPDX-License-Identifier: GPL-3.0-or-later
// The spot tool and the Metadata tab on the editor stage drawn off-screen: spots placed and
// moved with the pointer reach the host once per gesture, the visualisation picture the host
// hands over lies on the photo under the spots and goes when the spot layer is left, and golden
// images of the spots with their brush circle and of the Metadata tab.
#include "editor/panels/inspector.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/spot_tool.h"
#include "editor/panels/viewer.h"
#include "editor/spot_list_json.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/folders.h"
#include "tests/editor/editor_stage_support.h"
#include "tests/support/png_io.h"

#include <gtest/gtest.h>

namespace spots_gui_test {

using pm::develop::JWSpot;
namespace {

// Records what the stage sends to its host, and drives that stage through a headless driver to
// check the spot tool and the Metadata tab. Each test builds a Scene, calls start() to load a
// snapshot and a grey photo, then feeds in pointer, key and clock input and reads back the
// recorded calls or the drawn pixels. The host changes nothing by itself, so a test that needs an
// edit to take effect must hand the committed list back in a new snapshot. Preferences and the
// accent colour are shared by the whole process, so Scene sets them on entry and puts them in
// order again on exit.
struct SpotHost : stage_test::RecordingHost {
  // One entry per commit, so the vector's size is the number of commits and the tests can tell a
  // drag that sends once from one that sends at every move.
  std::vector<std::vector<std::string>> spotSets; // (spots, layer, undo name)
  std::vector<std::string> vizKeys;
  void editorMaskSetSpots_layer_undoName(const std::string& spots, const std::string& layer,
                                         const std::string& name) override {
    spotSets.push_back({spots, layer, name});
  }
  // Keeps only the key, because the tests count the requests and send the picture back under the
  // same key.
  void editorSpotVisualize_threshold_region_aspect(const std::string& key, int64_t, CGRect, double) override {
    vizKeys.push_back(key);
  }
};

// The points are a flat list of x, y pairs in fractions of the photo; a longer stroke is made by
// appending more pairs.
JWSpot spot(double x, double y, double size, int32_t mode = 0) {
  JWSpot s;
  s.mode = mode;
  s.points = {x, y};
  s.size = size;
  return s;
}

// Builds two rows, S with spots and M without, and selects S. M is there so that a test can leave
// the spot layer just by changing the selected id.
std::shared_ptr<PMEditorSnapshot> snapshotWith(const std::string& spots) {
  auto s = stage_test::editableMaskSnapshot();
  PMEditorMaskRow row;
  row.id = "S";
  row.name = "Spots";
  row.hasSpots = true;
  row.spots = spots;
  PMEditorMaskRow mask;
  mask.id = "M";
  mask.name = "Mask 1";
  s->maskRows = {row, mask};
  s->selectedMaskId = "S";
  return s;
}

// Runs before and after every Scene, so that the brush size 40 and feather 70 stored by the golden
// test do not carry over into another test.
void clearPreferences() {
  for (const char* key : {"JWRawMaskBrushSize", "JWRawMaskBrushFeather", "VXNanoMockSpotOpacity",
                          "VXNanoMockSpotMode", "VXNanoMockSpotsThreshold"})
    ns::defaults::setObjectForKey(ns::Any(), key);
}

// An editor stage on the headless driver with a 300 × 200 grey photo.
struct Scene {
  SpotHost host;
  std::unique_ptr<PMEditorWindowStage> stage = std::make_unique<PMEditorWindowStage>(&host);
  pm::test::HeadlessStage driver{1000, 700, 1.0};
  // Read while the members are initialised, thus before the constructor body overwrites the global
  // colour.
  uint64_t savedAccent = nui::accentColors.load();

  Scene() {
    clearPreferences();
    // A fixed accent keeps the golden images independent of the colour set on the machine.
    nui::accentColors = uint64_t(198) | uint64_t(102) << 8 | uint64_t(51) << 16 | uint64_t(255) << 32 |
                        uint64_t(255) << 40 | uint64_t(255) << 48;
  }
  ~Scene() {
    // Textures are released while both the view and the stage still exist; the driver is then
    // detached before the stage is destroyed, so it never holds a dangling pointer.
    if (driver.ok()) stage->releaseTextures(&driver.view());
    driver.setStage(nullptr);
    stage.reset();
    nui::accentColors = savedAccent;
    clearPreferences();
  }
  // Returns false when the driver has no GL or the first frame fails, which the tests turn into a
  // skip. The photo is uniformly 90, the value later pixel checks compare against.
  bool start(const std::string& spots) {
    if (!driver.ok()) return false;
    driver.setStage(stage.get());
    stage->setSnapshot(snapshotWith(spots));
    const auto px = stage_test::greyPixels(300, 200, 90);
    stage->setSDRImage(px.data(), px.size(), 300, 200, "render|1");
    return driver.frame();
  }
  pme::EdCtx& ctx() { return stage->context(); }
  pme::MaskUI& ui() { return pme::maskUI(ctx()); }
  // Turns photo fractions into stage coordinates with the current mapping, so call it after
  // start() has drawn a frame.
  std::pair<float, float> at(double u, double v) {
    return pme::viewerMapping(ctx()).toScreen(float(u), float(v));
  }
  // The result points into px, so the caller must keep that vector alive while reading the four
  // bytes. The driver runs at scale 1.0, which lets stage coordinates serve as pixel indices.
  const unsigned char* pixel(const std::vector<unsigned char>& px, float x, float y) {
    return px.data() + (size_t(y) * size_t(driver.pixelWidth()) + size_t(x)) * 4;
  }
  // Copies the rectangle row by row into a tightly packed buffer of four bytes per pixel, as the
  // golden comparison takes a width and height but no stride. The rectangle must lie inside the
  // frame, since nothing is clipped here.
  std::vector<unsigned char> region(const nui::Rect& r) {
    const auto all = driver.pixels();
    std::vector<unsigned char> out;
    for (int y = int(r.y); y < int(r.y + r.h); ++y) {
      const auto* row = all.data() + (size_t(y) * size_t(driver.pixelWidth()) + size_t(r.x)) * 4;
      out.insert(out.end(), row, row + size_t(r.w) * 4);
    }
    return out;
  }
};

// The golden images contain text, so without the font file they could not match; an empty read
// counts as not fetched.
bool fontsFetched() {
  return !pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty();
}

} // namespace

TEST(SpotToolStage, PointerGesturesCommitOncePerGesture) {
  Scene s;
  if (!s.start(pm::editor::writeSpotList({spot(0.3, 0.4, 0.03)})))
    GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  // A click on empty photo adds a spot; the stage shows the crosshair over the photo.
  const auto [x, y] = s.at(0.7, 0.6);
  s.driver.mouseMoved(x, y);
  EXPECT_TRUE(s.ctx().spotToolActive());
  s.driver.mouseDown(x, y);
  s.driver.mouseUp(x, y);
  ASSERT_EQ(s.host.spotSets.size(), 1u);
  EXPECT_EQ(s.host.spotSets[0][2], "Add Spot");
  EXPECT_EQ(s.host.spotSets[0][1], "S");
  // After the release no element may still hold the press, or the next gesture would start from a
  // stale state.
  EXPECT_TRUE(s.ctx().pressedId.empty());
  // Dragging the first spot's body moves it: one commit at the release.
  s.stage->setSnapshot(snapshotWith(s.host.spotSets[0][0]));
  s.driver.frame();
  const auto [bx, by] = s.at(0.3, 0.4);
  s.driver.mouseDown(bx, by);
  // Five steps of (4, 2) end at (20, 10), the same offset as the release below, so the expected
  // position is the start plus that offset.
  for (int i = 1; i <= 5; ++i) s.driver.mouseDragged(bx + 4 * i, by + 2 * i);
  EXPECT_EQ(s.host.spotSets.size(), 1u) << "nothing is sent while dragging";
  s.driver.mouseUp(bx + 20, by + 10);
  ASSERT_EQ(s.host.spotSets.size(), 2u);
  EXPECT_EQ(s.host.spotSets[1][2], "Move Spot");
  std::vector<JWSpot> sent;
  ASSERT_TRUE(pm::editor::readSpotList(s.host.spotSets[1][0], sent));
  ASSERT_EQ(sent.size(), 2u);
  // The moved spot is still at index 0, with the added one after it. Mapping its stored fractions
  // back to the stage checks the whole round trip to within 0.05 pixel.
  const auto [nx, ny] = s.at(sent[0].points[0], sent[0].points[1]);
  EXPECT_NEAR(nx, bx + 20, 0.05);
  EXPECT_NEAR(ny, by + 10, 0.05);
  // Backspace deletes the selected spot through the stage's key handling.
  EXPECT_TRUE(s.driver.keyDown(stage_test::key(51, 0, false, u"\x7f")));
  ASSERT_EQ(s.host.spotSets.size(), 3u);
  EXPECT_EQ(s.host.spotSets[2][2], "Delete Spot");
}

TEST(SpotToolStage, TheVisualisationLiesOnThePhotoUntilTheLayerIsLeft) {
  Scene s;
  if (!s.start(pm::editor::writeSpotList({spot(0.3, 0.4, 0.03)})))
    GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  s.stage->setVisualizeSpots(true);
  // The request depends on time passing, so the clock is moved on before the frame in which it is
  // expected.
  s.driver.advance(0.1);
  s.driver.frame();
  ASSERT_EQ(s.host.vizKeys.size(), 1u);
  const std::string key = s.host.vizKeys[0];
  // The host's picture: opaque red.
  std::vector<uint8_t> red(64 * 43 * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  s.stage->setSpotVisualization(red.data(), red.size(), 64, 43, key);
  s.driver.frame();
  s.driver.frame();
  EXPECT_EQ(s.ui().spotVizKey, key);
  // This point is well away from the spot at (0.3, 0.4), so its marks cannot colour the pixel that
  // is read.
  const auto [cx, cy] = s.at(0.7, 0.7);
  const auto px = s.driver.pixels();
  const unsigned char* p = s.pixel(px, cx, cy);
  EXPECT_GT(p[0], 240);
  EXPECT_LT(p[1], 15);
  // Another row: the picture is released and the photo shows again.
  auto other = snapshotWith(pm::editor::writeSpotList({spot(0.3, 0.4, 0.03)}));
  other->selectedMaskId = "M";
  s.stage->setSnapshot(other);
  s.driver.frame();
  EXPECT_FALSE(s.ui().spotVizOn);
  // The image must be gone from the context's cache as well, not merely left undrawn.
  EXPECT_FALSE(s.ctx().images.find(key));
  s.driver.frame();
  const auto after = s.driver.pixels();
  EXPECT_NEAR(int(s.pixel(after, cx, cy)[0]), 90, 3);
  // A failed computation (no pixels) is not asked again for the same picture.
  s.stage->setSnapshot(snapshotWith(pm::editor::writeSpotList({spot(0.3, 0.4, 0.03)})));
  // Leaving the layer switched the visualisation off, so it has to be turned on again after S is
  // reselected.
  s.stage->setVisualizeSpots(true);
  s.driver.advance(0.1);
  s.driver.frame();
  ASSERT_EQ(s.host.vizKeys.size(), 2u);
  s.stage->setSpotVisualization(nullptr, 0, 0, 0, s.host.vizKeys[1]);
  // Each round repeats the wait that triggered the earlier requests, so a retry would show up as a
  // third key.
  for (int i = 0; i < 3; ++i) {
    s.driver.advance(0.1);
    s.driver.frame();
  }
  EXPECT_EQ(s.host.vizKeys.size(), 2u);
}

TEST(SpotToolStage, SpotsGolden) {
  if (!fontsFetched()) GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  JWSpot heal = spot(0.32, 0.42, 0.05, 1);
  // With the first pair this makes a stroke of three points: (0.32, 0.42), (0.36, 0.44) and (0.40,
  // 0.47).
  heal.points.insert(heal.points.end(), {0.36, 0.44, 0.40, 0.47});
  heal.feather = 60;
  heal.hasSource = true;
  heal.sourceX = 0.3;
  heal.sourceY = -0.2;
  Scene s;
  if (!s.start(pm::editor::writeSpotList({spot(0.15, 0.7, 0.03), heal, spot(0.8, 0.75, 0.02, 2)})))
    GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  // Stored only now because the Scene constructor clears these keys; set any earlier, they would
  // be lost.
  ns::defaults::setDoubleForKey(40, "JWRawMaskBrushSize");
  ns::defaults::setDoubleForKey(70, "JWRawMaskBrushFeather");
  // Index 1 is the healing stroke, so the golden image shows it selected between two unselected
  // spots.
  s.ui().selectedSpot = 1;
  // The pointer over empty photo: the brush circle of a new spot follows it.
  const auto [x, y] = s.at(0.55, 0.75);
  s.driver.mouseMoved(x, y);
  s.driver.frame();
  EXPECT_TRUE(pm::test::matchesGolden("editor/spot_tool_marks", int(s.stage->viewerRect().w),
                                      int(s.stage->viewerRect().h), s.region(s.stage->viewerRect())));
}

TEST(MetadataTab, Golden) {
  if (!fontsFetched()) GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  Scene s;
  if (!s.start("")) GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  auto snap = snapshotWith("");
  snap->metadataFacts = {{"Camera", "X-T5"},
                         {"Lens", "XF 23mm F1.4 R LM WR with a name far too long for the panel"},
                         {"Section", ""},
                         {"ISO", "400"},
                         {"A label much longer than the label column", "1/250 s"}};
  s.stage->setSnapshot(snap);
  // The tab index is held both in the panel state and in the context, and the test sets the two
  // alike before drawing.
  pme::panels(s.ctx()).inspectorTab = 3;
  s.ctx().inspectorTab = 3;
  s.driver.frame();
  const nui::Rect content = pme::inspectorContentRect(s.ctx());
  int lines = 0;
  for (const nui::Node& n : s.ctx().nodes)
    if (n.id.rfind("editor.metadata.", 0) == 0) ++lines;
  EXPECT_EQ(lines, 4);
  // The height comes to 38 + 88 = 126, with the 4 matching the number of lines checked above.
  const nui::Rect shot{content.x, content.y, content.w, 38 + 22 * 4};
  EXPECT_TRUE(pm::test::matchesGolden("editor/metadata_tab", int(shot.w), int(shot.h), s.region(shot)));
}

} // namespace spots_gui_test
