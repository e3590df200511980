// SPDX-License-Identifier: GPL-3.0-or-later
// The mask overlay on the editor stage drawn off-screen: the picture of the selected mask asked
// for, handed over and shown with its badge, the requests of a dragged handle, a mask waiting for
// its AI raster, a request that finishes after the stage is gone, the control nodes of the
// components and handles, and a golden image of the tools' marks.
#include "develop/mask_store.h"
#include "editor/mask_list_json.h"
#include "editor/panels/mask_images.h"
#include "editor/panels/mask_overlay.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/viewer.h"
#include "foundation/folders.h"
#include "tests/editor/editor_stage_support.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;

namespace {

std::string listOf(std::vector<JWMaskComponent> components) {
  JWMaskLayer layer;
  layer.components = std::move(components);
  return pm::editor::writeMaskList({layer});
}

JWMaskComponent radial(bool invert = false) {
  JWMaskComponent c;
  c.rx = 0.2f;
  c.ry = 0.3f;
  c.feather = 30;
  c.invert = invert;
  return c;
}

std::shared_ptr<PMEditorSnapshot> snapshotWith(const std::string& masks) {
  auto s = stage_test::editableMaskSnapshot();
  PMEditorMaskRow row;
  row.id = "L";
  row.name = "Mask 1";
  row.masks = masks;
  s->maskRows = {row};
  s->selectedMaskId = "L";
  return s;
}

// An editor stage on the headless driver with a 300 × 200 photo and the UI queue of the test.
struct Scene {
  stage_test::RecordingHost host;
  std::unique_ptr<PMEditorWindowStage> stage = std::make_unique<PMEditorWindowStage>(&host);
  pm::test::HeadlessStage driver{1000, 700, 1.0};
  pm::test::UiQueue queue{driver};

  // The stage goes first, so a request still running finds no record once the queue is gone.
  ~Scene() { close(); }
  void close() {
    if (!stage) return;
    if (driver.ok()) stage->releaseTextures(&driver.view());
    driver.setStage(nullptr);
    stage.reset();
  }
  bool start(const std::string& masks) {
    if (!driver.ok()) return false;
    driver.setStage(stage.get());
    stage->setSnapshot(snapshotWith(masks));
    const auto px = stage_test::greyPixels(300, 200, 90);
    stage->setSDRImage(px.data(), px.size(), 300, 200, "render|1");
    return driver.frame();
  }
  pme::EdCtx& ctx() { return stage->context(); }
  pme::MaskUI& ui() { return pme::maskUI(ctx()); }
  // Frames until the pending overlay request has been handed over and adopted, however long the
  // worker takes.
  bool settle() {
    return pm::test::eventually(
        [&] {
          queue.pump();
          driver.advance(0.07);
          driver.frame();
          return ui().overlayPendingKey.empty() && ui().overlayShownRevision >= ui().revision;
        },
        std::chrono::milliseconds(10));
  }
  const nui::Node* node(const std::string& id) {
    for (const nui::Node& n : ctx().nodes)
      if (n.id == id) return &n;
    return nullptr;
  }
};

} // namespace

TEST(MaskOverlay, InvertedMaskShowsItsInsideWithTheBadge) {
  Scene s;
  if (!s.start(listOf({radial(true)}))) GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  ASSERT_TRUE(s.settle());
  const std::string key = s.ui().overlayKey;
  ASSERT_EQ(key, pme::maskOverlayKey("L", s.ui().revision));
  const nui::ImageStore::Entry* e = s.ctx().images.find(key);
  ASSERT_TRUE(e);
  EXPECT_EQ(std::max(e->width, e->height), 1024);
  EXPECT_EQ(s.ctx().requestedImages.count(key), 0u);
  // The red tint lies inside the ellipse: the photo's centre is redder than its corner.
  s.driver.frame();
  const nui::Rect r = pme::viewerImageRect(s.ctx());
  const auto px = s.driver.pixels();
  auto at = [&](float x, float y) {
    return px.data() + (size_t(y) * size_t(s.driver.pixelWidth()) + size_t(x)) * 4;
  };
  const uint8_t* centre = at(r.x + r.w / 2 + 40, r.y + r.h / 2 + 10); // inside, off the knobs
  const uint8_t* corner = at(r.x + r.w - 3, r.y + r.h - 3);
  EXPECT_GT(centre[0], centre[1] + 40);
  EXPECT_LT(std::abs(int(corner[0]) - int(corner[1])), 4);
  // Hidden overlay: neither the tint nor the badge; the handles stay.
  pme::setMaskOverlayShown(s.ctx(), false);
  s.driver.frame();
  const auto hidden = s.driver.pixels();
  const uint8_t* plain =
      hidden.data() + (size_t(r.y + r.h / 2 + 10) * s.driver.pixelWidth() + size_t(r.x + r.w / 2 + 40)) * 4;
  EXPECT_LT(std::abs(int(plain[0]) - int(plain[1])), 4);
  EXPECT_TRUE(s.node("editor.viewer.mask.comp#0.handle#0"));
  pme::setMaskOverlayShown(s.ctx(), true);
}

TEST(MaskOverlay, NodesOfComponentsAndHandles) {
  JWMaskComponent sub = radial();
  sub.subtract = true;
  JWMaskComponent flat;
  flat.kind = pm::develop::kMaskLinear;
  flat.x0 = flat.x1 = 0.4f;
  flat.y0 = flat.y1 = 0.4f;
  JWMaskComponent other;
  other.kind = pm::develop::kMaskRaster;
  other.rasterKind = "clouds";
  Scene s;
  if (!s.start(listOf({sub, flat, other}))) GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  s.driver.frame();
  const nui::Node* group = s.node("editor.viewer.mask.comp#0");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->role, nui::RoleGroup);
  EXPECT_EQ(group->name, "Radial Gradient");
  EXPECT_EQ(group->valueText, "Subtract");
  const char* labels[] = {"Move Mask",   "Resize Mask", "Resize Mask", "Resize Mask",
                          "Resize Mask", "Rotate Mask", "Feather Mask"};
  for (int j = 0; j < 7; ++j) {
    const nui::Node* h = s.node("editor.viewer.mask.comp#0.handle#" + std::to_string(j));
    ASSERT_TRUE(h) << j;
    EXPECT_EQ(h->role, nui::RoleButton);
    EXPECT_EQ(h->name, labels[j]);
    EXPECT_EQ(h->parentId, "editor.viewer.mask.comp#0");
  }
  EXPECT_FALSE(s.node("editor.viewer.mask.comp#0.handle#7"));
  // The centre's square, 14 px, lies on the centre of the photo.
  const nui::Rect r = pme::viewerImageRect(s.ctx());
  const nui::Node* centre = s.node("editor.viewer.mask.comp#0.handle#0");
  EXPECT_NEAR(centre->rect.x + 7, r.x + r.w / 2, 0.5f);
  EXPECT_FLOAT_EQ(centre->rect.w, 14);
  // A linear component whose ends meet draws nothing but keeps its three handles.
  EXPECT_EQ(s.node("editor.viewer.mask.comp#1")->name, "Linear Gradient");
  EXPECT_TRUE(s.node("editor.viewer.mask.comp#1.handle#2"));
  EXPECT_EQ(s.node("editor.viewer.mask.comp#2")->name, "Select Subject"); // the reader's kind
  EXPECT_EQ(pme::maskComponentTitle(s.ctx(), other), "Mask");
  EXPECT_FALSE(s.node("editor.viewer.mask.comp#2.handle#0"));
  // Deselected: no node.
  auto none = snapshotWith(listOf({sub}));
  none->selectedMaskId.clear();
  s.stage->setSnapshot(none);
  s.driver.frame();
  EXPECT_FALSE(s.node("editor.viewer.mask.comp#0"));
}

TEST(MaskOverlay, DraggedHandleRequestsAtMostEverySixHundredthsAndTheLastPosition) {
  Scene s;
  if (!s.start(listOf({radial()}))) GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  ASSERT_TRUE(s.settle());
  const nui::Rect r = pme::viewerImageRect(s.ctx());
  const float cx = r.x + r.w / 2 + 20, cy = r.y + r.h / 2 + 20;
  ASSERT_EQ(s.driver.mouseDown(cx, cy), 0);
  ASSERT_EQ(s.ui().dragMode, 1);
  std::vector<std::pair<double, std::string>> requests;
  std::string last;
  for (int i = 1; i <= 30; ++i) {
    s.driver.mouseDragged(cx + i * 3, cy);
    s.driver.advance(1.0 / 60);
    s.driver.frame();
    s.queue.pump();
    if (!s.ui().overlayPendingKey.empty() && s.ui().overlayPendingKey != last) {
      last = s.ui().overlayPendingKey;
      requests.emplace_back(s.driver.now, last);
    }
    // The worker's picture is handed over before the next move, however long it takes: the
    // spacing of the requests is the stage's alone.
    if (const std::string pending = s.ui().overlayPendingKey; !pending.empty())
      pm::test::eventually([&] {
        s.queue.pump();
        return s.ctx().images.find(pending) || s.ctx().failedImages.count(pending);
      });
  }
  s.driver.mouseUp(cx + 90, cy);
  ASSERT_GE(requests.size(), 2u);
  for (size_t i = 1; i < requests.size(); ++i)
    EXPECT_GE(requests[i].first - requests[i - 1].first, 0.06 - 1e-9) << i;
  ASSERT_TRUE(s.settle());
  // The last position is shown once the drag has stopped.
  EXPECT_EQ(s.ui().overlayKey, pme::maskOverlayKey("L", s.ui().revision));
  EXPECT_NEAR(s.ui().masks[0].components[0].cx, 0.5f + 90 / pme::viewerMapping(s.ctx()).sx, 1e-4f);
}

TEST(MaskOverlay, WaitingAIRasterAsksAgainOnlyWhenTheStoreChanges) {
  JWMaskComponent ai;
  ai.kind = pm::develop::kMaskRaster;
  ai.rasterKind = "subject";
  ai.bitmapId = "overlay-test-not-computed";
  Scene s;
  if (!s.start(listOf({ai}))) GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  ASSERT_TRUE(s.settle());
  EXPECT_TRUE(s.ui().overlayKey.empty());
  const int32_t requested = s.ui().overlayRequested;
  for (int i = 0; i < 10; ++i) {
    s.driver.advance(0.1);
    s.driver.frame();
    s.queue.pump();
  }
  EXPECT_EQ(s.ui().overlayRequested, requested);
  EXPECT_TRUE(s.ui().overlayPendingKey.empty());
  auto bitmap = std::make_shared<pm::develop::JWMaskBitmap>();
  bitmap->width = bitmap->height = 1;
  bitmap->pixels = {255};
  pm::develop::JWMaskBitmapRegistry::shared().put("overlay-test-other", bitmap);
  s.driver.advance(0.1);
  s.driver.frame();
  EXPECT_GT(s.ui().overlayRequested, requested);
}

TEST(MaskOverlay, RequestFinishingAfterTheStageIsGoneChangesNothing) {
  Scene s;
  if (!s.start(listOf({radial()}))) GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  s.driver.advance(0.1);
  s.driver.frame();
  ASSERT_FALSE(s.ui().overlayPendingKey.empty());
  // Thumbnails of the masks panel are asked through the same path.
  const std::weak_ptr<pme::MaskUI> record = pme::maskUIShared(s.ctx());
  s.close();
  EXPECT_TRUE(record.expired()); // no request keeps the record alive
  s.queue.waitForPosted(1);
  s.queue.pump(); // the hand-over finds no record and touches nothing (AddressSanitizer watches)
}

TEST(MaskOverlay, MarksOfTheToolsGolden) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  const uint64_t saved = nui::accentColors.load();
  nui::accentColors = uint64_t(198) | uint64_t(102) << 8 | uint64_t(51) << 16 | uint64_t(255) << 32 |
                      uint64_t(255) << 40 | uint64_t(255) << 48;
  JWMaskComponent round = radial();
  round.cx = 0.3f;
  round.cy = 0.4f;
  round.rx = 0.12f;
  round.ry = 0.2f;
  round.angle = 20;
  JWMaskComponent grad;
  grad.kind = pm::develop::kMaskLinear;
  grad.x0 = 0.6f;
  grad.y0 = 0.15f;
  grad.x1 = 0.8f;
  grad.y1 = 0.3f;
  grad.reflect = true;
  JWMaskComponent brush;
  brush.kind = pm::develop::kMaskBrush;
  JWMaskComponent poly;
  poly.kind = pm::develop::kMaskPolygon;
  poly.points = {0.55f, 0.6f, 0.75f, 0.55f, 0.8f, 0.8f, 0.6f, 0.85f};
  JWMaskComponent cut = poly;
  cut.subtract = true;
  cut.points = {0.15f, 0.7f, 0.35f, 0.72f, 0.25f, 0.9f};
  JWMaskComponent colour;
  colour.kind = pm::develop::kMaskColor;
  colour.samples = {0.8f, 0.2f, 0.1f, 0.45f, 0.2f, 0.1f, 0.4f, 0.9f, 0.5f, 0.3f};
  JWMaskComponent objects;
  objects.kind = pm::develop::kMaskRaster;
  objects.rasterKind = "objects";
  objects.bitmapId = "objects-golden";
  objects.box = {0.05f, 0.05f, 0.2f, 0.25f};
  Scene s;
  if (!s.start(listOf({round, grad, brush, poly, cut, colour, objects}))) {
    nui::accentColors = saved;
    GTEST_SKIP() << "no off-screen GL: " << s.driver.error();
  }
  pme::setMaskOverlayShown(s.ctx(), false); // the marks alone: no picture that takes time
  const pme::ViewerMapping m = pme::viewerMapping(s.ctx());
  // The rotation knob of the radial hovered; a stroke being painted across the lower half.
  const auto [cx, cy] = m.toScreen(0.3f, 0.4f);
  const auto [rx, ry] = m.screenRadii(round);
  const float t = 20 * 3.14159265f / 180;
  s.driver.mouseMoved(cx + (ry + 22) * std::sin(t), cy - (ry + 22) * std::cos(t));
  s.driver.frame();
  EXPECT_EQ(s.ui().hoverCode, 6);
  // A mask with an objects component takes every click for the box, so the stroke being painted
  // is put into the tool's state directly.
  pme::MaskUI& ui = s.ui();
  pm::develop::JWMaskStroke stroke;
  stroke.radius = 0.03f;
  for (int i = 0; i <= 12; ++i)
    stroke.points.insert(stroke.points.end(), {0.42f + 0.02f * i, 0.45f + 0.006f * i});
  ui.masks[0].components[2].strokes = {stroke};
  ui.dragMode = 40;
  ui.dragComponent = 2;
  (void)rx;
  s.driver.frame();
  // The viewer alone: the panels beside it are other tests' goldens.
  const nui::Rect v = s.stage->viewerRect();
  const auto all = s.driver.pixels();
  const int vx = int(v.x), vy = int(v.y), vw = int(v.w), vh = int(v.h);
  std::vector<unsigned char> viewer;
  for (int y = vy; y < vy + vh; ++y) {
    const auto* row = all.data() + (size_t(y) * size_t(s.driver.pixelWidth()) + size_t(vx)) * 4;
    viewer.insert(viewer.end(), row, row + size_t(vw) * 4);
  }
  EXPECT_TRUE(pm::test::matchesGolden("editor/mask_overlay_marks", vw, vh, viewer));
  ui.dragMode = -1;
  nui::accentColors = saved;
}
