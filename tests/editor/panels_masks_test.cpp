// SPDX-License-Identifier: GPL-3.0-or-later
// The masks panel: its row geometry, thumbnail keys, presses (by point and by id), scrolling and
// the overlay switch with its preference.
#include "editor/panels/control_ids.h"
#include "editor/panels/frame.h"
#include "editor/panels/mask_range_picture.h"
#include "editor/panels/masks_panel.h"
#include "foundation/compat/ns_defaults.h"
#include "panels_test_support.h"

#include <gtest/gtest.h>

using panels_test::Context;
using panels_test::RecordingHost;

namespace {

PMEditorMaskRow layer(const std::string& id, const std::string& masks, bool hidden = false,
                      bool pending = false) {
  PMEditorMaskRow r;
  r.id = id;
  r.name = "Layer " + id;
  r.masks = masks;
  r.noMasks = masks.empty();
  r.hidden = hidden;
  r.pending = pending;
  return r;
}

// A 1000 × 700 frame with the strip shown: the panel is (580, 34, 120, 622).
void framed(Context& c) {
  (*c).viewWidth = 1000;
  (*c).viewHeight = 700;
  pme::editorFrameLayout(*c);
  c.snapshot->masksAvailable = true;
  c.snapshot->maskRows = {layer("a", "[{\"t\":\"radial\"}]"), layer("b", ""), layer("c", "[]", false, true)};
  c.commit();
}

// The stage point of the centre of icon i of layer row k (no scroll).
std::pair<float, float> iconCentre(Context& c, int k, int i) {
  const float RH = 70, TW = 78;
  const float rx = 584, rw = 112, ry = 34 + 56 + 4 + float(k) * (RH + 8);
  return {rx + rw / 2 - (TW + 22) / 2 + 2 + 7, ry + (RH - 18) / 2 - 23 + 16 * float(i) + 7};
}

} // namespace

TEST(MasksPanel, RowGeometry) {
  RecordingHost host;
  Context c(&host);
  framed(c);
  float content = 0;
  const auto rows = pme::maskRowLayout(*c, &content);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back().row, -2);
  EXPECT_FLOAT_EQ(rows[0].h, 70); // TW 78, TH 52 for 3:2, RH 52 + 18
  EXPECT_FLOAT_EQ(rows[1].y - rows[0].y, 78);
  EXPECT_FLOAT_EQ(content, 4 * 78 + 10);
  int32_t part = -1;
  const auto [ex, ey] = iconCentre(c, 1, 0);
  EXPECT_EQ(pme::maskRowAt(*c, ex, ey, &part), 1);
  EXPECT_EQ(part, 0);
  const auto [mx, my] = iconCentre(c, 0, 2);
  EXPECT_EQ(pme::maskRowAt(*c, mx, my, &part), 0);
  EXPECT_EQ(part, 2);
  EXPECT_EQ(pme::maskRowAt(*c, 640, 34 + 56 + 4 + 3 * 78 + 10, &part), -2);
  EXPECT_EQ(pme::maskRowAt(*c, 640, 60, &part), -1); // the header is not the list
}

TEST(MasksPanel, ThumbnailKeysAskedOnce) {
  RecordingHost host;
  Context c(&host);
  framed(c);
  std::vector<std::string> asked;
  pme::setMaskThumbnailRequest(
      [&](pme::EdCtx&, const std::string& key, const std::string&, double, int size) {
        asked.push_back(key);
        EXPECT_EQ(size, 160);
      });
  const PMEditorMaskRow plain = layer("a", "[{\"t\":\"radial\"}]");
  const PMEditorMaskRow same = layer("z", "[{\"t\":\"radial\"}]");
  const PMEditorMaskRow colour = layer("k", "[{\"t\":\"color\"}]");
  const PMEditorMaskRow ai = layer("r", "[{\"t\":\"raster\"}]");
  pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
  const std::string k = pme::maskThumbnailKey(*c, plain);
  EXPECT_EQ(k.rfind("maskK|a|", 0), 0u);
  EXPECT_NE(k, pme::maskThumbnailKey(*c, same)); // the id is part of the key
  EXPECT_EQ(k.find('|', 8), std::string::npos);
  EXPECT_NE(pme::maskThumbnailKey(*c, colour).find("|px"), std::string::npos);
  EXPECT_NE(pme::maskThumbnailKey(*c, ai).find("|ai"), std::string::npos);
  EXPECT_EQ(pme::maskThumbnailKey(*c, plain).find("|px"), std::string::npos);

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pme::maskThumbnail(*c, plain), nullptr);
    EXPECT_EQ(pme::maskThumbnail(*c, colour), nullptr);
  }
  EXPECT_EQ(asked.size(), 2u); // each key once while it is in flight
  // A failed key is not asked again; a new pixel source makes a new key for the colour mask.
  (*c).requestedImages.clear();
  (*c).failedImages.insert(asked[0]);
  (*c).failedImages.insert(asked[1]);
  pme::maskThumbnail(*c, plain);
  pme::maskThumbnail(*c, colour);
  EXPECT_EQ(asked.size(), 2u);
  vxlib::imageio::Image px;
  px.width = px.height = 2;
  px.rowBytes = 8;
  px.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  px.pixels.assign(16, 200);
  ASSERT_TRUE(pme::installMaskPixels(&px, 0, 0, 1, 1, "new"));
  pme::maskThumbnail(*c, plain);
  pme::maskThumbnail(*c, colour);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_NE(asked[2].find("|pxnew"), std::string::npos);
  EXPECT_EQ((*c).failedImages.count(asked[1]), 0u); // the old key is forgotten
  pme::setMaskThumbnailRequest({});
  pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
}

TEST(MasksPanel, PressesByPointAndById) {
  RecordingHost host;
  Context c(&host);
  framed(c);
  const auto press = [&](std::pair<float, float> p) {
    return pme::masksPanelMouseDown(*c, p.first, p.second);
  };
  EXPECT_TRUE(press(iconCentre(c, 0, 0)));             // eye: select and toggle
  EXPECT_TRUE(press(iconCentre(c, 1, 1)));             // invert of a row without masks: select only
  EXPECT_TRUE(press(iconCentre(c, 2, 0)));             // a pending row: nothing
  EXPECT_TRUE(pme::masksPanelMouseDown(*c, 600, 45));  // the caption: Global
  EXPECT_FALSE(pme::masksPanelMouseDown(*c, 500, 45)); // outside the panel
  EXPECT_TRUE(pme::masksPanelMouseDown(*c, 640, 70));  // "+ Mask"
  EXPECT_EQ(host.maskCalls, (std::vector<std::string>{"select:a", "eye:a", "select:b", "select:", "add"}));
  EXPECT_FLOAT_EQ(float(host.maskPoints.back().x), 586);
  EXPECT_FLOAT_EQ(float(host.maskPoints.back().y), 84);

  // A row's body arms a drag.
  host.maskCalls.clear();
  EXPECT_TRUE(pme::masksPanelMouseDown(*c, 660, 34 + 56 + 4 + 20));
  EXPECT_EQ((*c).pressedId, "maskstrip");
  EXPECT_EQ(pme::maskUI(*c).dragRow, 0);

  const struct {
    const char* rest;
    bool handled;
    std::vector<std::string> calls;
  } ids[] = {
      {"row#0.eye", true, {"select:a", "eye:a"}},
      {"row#1.invert", true, {"select:b"}},
      {"row#0.invert", true, {"select:a", "invert:a"}},
      {"row#0.menu", true, {"select:a", "menu:a"}},
      {"row#1", true, {"select:b"}},
      {"row#1.other", true, {"select:b"}},
      {"row#2.eye", true, {}},
      {"row#-1", true, {}},
      {"row#99.eye", true, {}},
      {"global", true, {"select:"}},
      {"nothing", false, {}},
  };
  for (const auto& id : ids) {
    host.maskCalls.clear();
    EXPECT_EQ(pme::pressMasksControl(*c, id.rest), id.handled) << id.rest;
    EXPECT_EQ(host.maskCalls, id.calls) << id.rest;
  }
  // The menu opens at the centre of the row's menu icon.
  const auto [mx, my] = iconCentre(c, 0, 2);
  EXPECT_FLOAT_EQ(float(host.maskPoints.back().x), mx);
  EXPECT_FLOAT_EQ(float(host.maskPoints.back().y), my);
}

TEST(MasksPanel, NotEditableShowsWhyAndArmsNoDrag) {
  RecordingHost host;
  Context c(&host);
  framed(c);
  c.snapshot->editable = false;
  c.snapshot->editMessage = "This photo is read-only: its develop cannot be changed.";
  c.commit();
  const auto [ex, ey] = iconCentre(c, 0, 0);
  pme::masksPanelMouseDown(*c, ex, ey);
  EXPECT_EQ((*c).message, c.snapshot->editMessage);
  pme::masksPanelMouseDown(*c, 640, 70);
  EXPECT_TRUE(pme::pressMasksControl(*c, "row#0.eye"));
  EXPECT_TRUE(host.maskCalls.empty());
  pme::masksPanelMouseDown(*c, 660, 34 + 56 + 4 + 20); // the body still selects
  EXPECT_EQ(host.maskCalls, (std::vector<std::string>{"select:a"}));
  EXPECT_TRUE((*c).pressedId.empty());

  c.snapshot->editable = true;
  c.snapshot->masksAvailable = false;
  c.snapshot->masksMessage = "This photo's develop chain has mixers: edit its masks in Vorsk";
  c.commit();
  host.maskCalls.clear();
  pme::masksPanelMouseDown(*c, 640, 70);
  EXPECT_EQ((*c).message, c.snapshot->masksMessage);
  EXPECT_TRUE(host.maskCalls.empty());
}

TEST(MasksPanel, ScrollAndOverlayPreference) {
  RecordingHost host;
  Context c(&host);
  framed(c);
  c.snapshot->photoPaths = {"/p/one.jpg"};
  c.snapshot->photoIndex = 0;
  c.commit();
  EXPECT_FALSE(pme::masksPanelScrollWheel(*c, 640, 60, -30)); // the header
  pme::drawMasksPanel(*c);
  EXPECT_TRUE(pme::masksPanelScrollWheel(*c, 640, 200, -30));
  EXPECT_FLOAT_EQ(pme::maskUI(*c).scroll, 30);
  pme::drawMasksPanel(*c); // the content fits: clamped back
  EXPECT_FLOAT_EQ(pme::maskUI(*c).scroll, 0);
  pme::maskUI(*c).scroll = 12;
  c.snapshot->photoPaths = {"/p/two.jpg"};
  c.commit();
  pme::drawMasksPanel(*c);
  EXPECT_FLOAT_EQ(pme::maskUI(*c).scroll, 0); // another photo

  // Read once per record: a later change of the preference does not reach it.
  ns::defaults::setObjectForKey(ns::Any(int64_t(0)), "NanoEditorMaskOverlayShown");
  Context d(&host);
  EXPECT_FALSE(pme::maskUI(*d).overlayShown);
  ns::defaults::setObjectForKey(ns::Any(int64_t(1)), "NanoEditorMaskOverlayShown");
  EXPECT_FALSE(pme::maskUI(*d).overlayShown);
  pme::setMaskOverlayShown(*d, true);
  EXPECT_EQ(ns::defaults::objectForKey("NanoEditorMaskOverlayShown").integer, 1);
  EXPECT_EQ((*d).message, "Mask overlay shown");
  pme::pressMasksControl(*d, "overlay");
  EXPECT_EQ(ns::defaults::objectForKey("NanoEditorMaskOverlayShown").integer, 0);
  EXPECT_EQ(ns::defaults::objectForKey("NanoEditorMaskOverlayShown").kind, ns::Any::Kind::Int);
  EXPECT_EQ((*d).message, "Mask overlay hidden");
  ns::defaults::setObjectForKey(ns::Any("0"), "NanoEditorMaskOverlayShown");
  Context e(&host);
  EXPECT_FALSE(pme::maskUI(*e).overlayShown);
  ns::defaults::setObjectForKey(ns::Any(), "NanoEditorMaskOverlayShown");
  Context f(&host);
  EXPECT_TRUE(pme::maskUI(*f).overlayShown);
}

TEST(MasksPanel, AddPressedById) {
  RecordingHost host;
  Context c(&host);
  framed(c);
  EXPECT_TRUE(pme::pressControlById(*c, "editor.masks.add", {}));
  EXPECT_TRUE(pme::pressControlById(*c, "editor.masks.row#0.eye", {}));
  EXPECT_FALSE(pme::pressControlById(*c, "editor.masks.nothing", {}));
  EXPECT_EQ(host.maskCalls, (std::vector<std::string>{"add", "select:a", "eye:a"}));
  const nui::Rect P = pme::frameLayout(*c).masks;
  EXPECT_FLOAT_EQ(float(host.maskPoints[0].x), P.x + 6);
  EXPECT_FLOAT_EQ(float(host.maskPoints[0].y), P.y + 50);
}

TEST(MasksPanel, ReorderDragDropIndexLiftAndCancel) {
  RecordingHost host;
  Context c(&host);
  framed(c);
  c.snapshot->maskRows = {layer("a", "[{\"t\":\"radial\"}]"), layer("b", "[{\"t\":\"radial\"}]"),
                          layer("c", "[{\"t\":\"radial\"}]")};
  c.commit();
  // Rows at list y 4, 82, 160 (height 70): centres 39, 117, 195; the list starts at y 90.
  const float top = 90, x = 660;
  struct Case {
    int row;
    float toY;      // list coordinates
    int64_t expect; // -1: no move
  } cases[] = {{0, 120, 1}, {0, 200, 2}, {2, 30, 0}, {1, 100, -1}, {0, 38, -1}};
  for (const Case& k : cases) {
    host.maskMoves.clear();
    const float y = top + 4 + 78 * k.row + 20;
    ASSERT_TRUE(pme::masksPanelMouseDown(*c, x, y)) << k.row;
    ASSERT_EQ((*c).pressedId, "maskstrip");
    pme::maskStripDrag(*c, x, top + k.toY);
    pme::maskStripDrop(*c);
    if (k.expect < 0) {
      EXPECT_TRUE(host.maskMoves.empty()) << k.row << " " << k.toY;
    } else {
      ASSERT_EQ(host.maskMoves.size(), 1u) << k.row << " " << k.toY;
      EXPECT_EQ(host.maskMoves[0].first, c.snapshot->maskRows[size_t(k.row)].id);
      EXPECT_EQ(host.maskMoves[0].second, k.expect);
    }
  }
  float line = 0;
  EXPECT_EQ(pme::maskStripDropIndex(*c, 200, 0, &line), 2);
  EXPECT_FLOAT_EQ(line, 160 + 70 + 4); // 4 below the last row
  EXPECT_EQ(pme::maskStripDropIndex(*c, 100, 2, &line), 1);
  EXPECT_FLOAT_EQ(line, 78); // 4 above the second row
  // Exactly 4 points does not lift; past it the row lifts.
  host.maskMoves.clear();
  const float y0 = top + 24;
  pme::masksPanelMouseDown(*c, x, y0);
  pme::maskStripDrag(*c, x, y0 + 4);
  EXPECT_FALSE(pme::maskUI(*c).dragging);
  EXPECT_FALSE(pme::cancelMaskStripDrag(*c)); // an armed drag is not cancelled by Escape
  pme::maskStripDrag(*c, x, y0 + 100);
  EXPECT_TRUE(pme::maskUI(*c).dragging);
  // Escape puts it back: the release then does nothing.
  EXPECT_TRUE(pme::cancelMaskStripDrag(*c));
  EXPECT_TRUE((*c).pressedId.empty());
  pme::maskStripDrop(*c);
  EXPECT_TRUE(host.maskMoves.empty());
}

namespace {

// A host that, as the stage does, hands the context a new snapshot when a row is selected.
struct ResnapshottingHost : RecordingHost {
  pme::EdCtx* ctx = nullptr;
  void editorMaskSelect(const std::string& id) override {
    RecordingHost::editorMaskSelect(id);
    auto next = std::make_shared<PMEditorSnapshot>(*ctx->snapshot);
    next->selectedMaskId = id;
    ctx->snapshot = std::move(next);
  }
};

} // namespace

TEST(MasksPanel, APressOutlivesTheSnapshotItsSelectReplaced) {
  ResnapshottingHost host;
  Context c(&host);
  host.ctx = &*c;
  framed(c);
  c.snapshot.reset(); // only the context holds the snapshot, so a select frees it
  const auto [ex, ey] = iconCentre(c, 1, 0);
  EXPECT_TRUE(pme::masksPanelMouseDown(*c, ex, ey));
  const auto [mx, my] = iconCentre(c, 0, 2);
  EXPECT_TRUE(pme::masksPanelMouseDown(*c, mx, my));
  EXPECT_TRUE(pme::masksPanelMouseDown(*c, 660, 34 + 56 + 4 + 78 + 20)); // row b's body
  EXPECT_EQ((*c).pressedId, "maskstrip") << "the drag is armed from the press's snapshot";
  EXPECT_TRUE(pme::pressMasksControl(*c, "row#0.eye"));
  EXPECT_EQ(host.maskCalls, (std::vector<std::string>{"select:b", "eye:b", "select:a", "menu:a", "select:b",
                                                      "select:a", "eye:a"}));
}
