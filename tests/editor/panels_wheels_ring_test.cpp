// SPDX-License-Identifier: GPL-3.0-or-later
// The colour-grading wheels (layout, puck drag, reset, set by id, nodes) and the colour mixer's
// hue ring (band choice by press, nodes).
#include "editor/panels/grade_wheels.h"
#include "editor/panels/hue_ring.h"
#include "editor/panels/inspector.h"
#include "editor/panels/section_rows.h"
#include "nui/pmg_runtime.h"
#include "panels_graphs_support.h"
#include "win/shell/keys.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using graphs_test::GraphHost;
using panels_test::Context;
using graphs_test::tableRow;

// ---- Ring.

TEST(HueRing, ChoiceDefaultsToRedAndClamps) {
  Context c(nullptr);
  EXPECT_EQ(pme::mixerBand(*c), 0);
  EXPECT_EQ(pme::mixerBandName(pme::mixerBand(*c)), "Red");
  for (auto [stored, band] : {std::pair{9, 7}, {-3, 0}, {4, 4}}) {
    pme::setStoredChoice(*c, "mixerColor", stored);
    EXPECT_EQ(pme::mixerBand(*c), band) << stored;
  }
  EXPECT_EQ(pme::mixerRingHeight(), 140);
}

TEST(HueRing, PressesChooseTheNearestDot) {
  GraphHost host;
  Context c(&host);
  const pme::Placed ring{&tableRow("mixerWheel"), {0, 200, 280, 140}}; // centre (140, 270)
  float x0, y0, x1, y1;
  pme::mixerDotCentre(ring.rect, 0, x0, y0);
  EXPECT_FLOAT_EQ(x0, 140);
  EXPECT_FLOAT_EQ(y0, 222); // red at the top, 48 above the centre
  pme::mixerDotCentre(ring.rect, 1, x1, y1);
  struct Case {
    float x, y;
    int32_t band;
  } cases[] = {
      {x1, y1, 1},
      {(x0 + x1) / 2, (y0 + y1) / 2, 0}, // exactly between: the lower band
      {140 - 41.5692f, 270 + 24, 3},     // green at 120 degrees: lower left
      {140, 270 + 40, 4},                // aqua (180) at the bottom
      {140 + 48, 270, 6},                // purple (270) on the right
  };
  for (const Case& k : cases) {
    pme::setStoredChoice(*c, "mixerColor", 7);
    EXPECT_TRUE(pme::mixerRingPress(*c, ring, k.x, k.y));
    EXPECT_EQ(pme::mixerBand(*c), k.band) << k.x << "," << k.y;
  }
  // A corner of the row, farther than 66 from the centre: taken, nothing chosen.
  pme::setStoredChoice(*c, "mixerColor", 6);
  EXPECT_TRUE(pme::mixerRingPress(*c, ring, 140 + 50, 270 - 50));
  EXPECT_EQ(pme::mixerBand(*c), 6);
  // A faded ring (the section switched off) still chooses.
  (*c).bypassBits = pm::editor::editorSectionBypassBit("colorMixer");
  EXPECT_FALSE(pme::sectionEnabled(*c, "colorMixer"));
  EXPECT_TRUE(pme::mixerRingPress(*c, ring, x1, y1));
  EXPECT_EQ(pme::mixerBand(*c), 1);
  EXPECT_TRUE(host.slotWrites.empty()); // the choice is no edit
}

TEST(HueRing, BandNodes) {
  Context c(nullptr);
  pme::setStoredChoice(*c, "mixerColor", 3);
  const pme::Placed ring{&tableRow("mixerWheel"), {0, 200, 280, 140}};
  pme::addMixerBandNodes(*c, ring, ring.rect);
  pme::addMixerBandNodes(*c, ring, {0, 0, 280, 0}); // scrolled out
  ASSERT_EQ((*c).nodes.size(), 16u);
  const nui::Node& green = (*c).nodes[3];
  EXPECT_EQ(green.id, "editor.develop.colorMixer.band#3");
  EXPECT_EQ(green.role, nui::RoleRadio);
  EXPECT_EQ(green.name, "Green");
  EXPECT_TRUE(green.on);
  EXPECT_FALSE((*c).nodes[2].on);
  EXPECT_FLOAT_EQ(green.rect.w, 17);
  EXPECT_NEAR(green.rect.x + 8.5f, 140 - 48 * std::sqrt(3.0f) / 2, 1e-4);
  EXPECT_FLOAT_EQ(green.visibleRect.w, 17);
  EXPECT_EQ((*c).nodes[11].id, green.id); // scrolled out: same id and bounds, nothing visible
  EXPECT_FLOAT_EQ((*c).nodes[11].rect.x, green.rect.x);
  EXPECT_EQ((*c).nodes[11].visibleRect.w, 0);
}

// ---- Wheels.

struct Modifiers {
  explicit Modifiers(uint64_t flags) {
    pmg::hooks().modifierFlags = [flags] { return flags; };
  }
  ~Modifiers() { pmg::hooks().modifierFlags = nullptr; }
};

TEST(GradeWheels, LayoutSizesAndHeights) {
  Context c(nullptr);
  struct Case {
    int32_t view;
    float width;
    size_t wheels;
    float size;
    float height;
  } cases[] = {
      {0, 280, 3, 76, 120},                    // min(c − 4, 76) with c = 81.3
      {0, 200, 3, (200 - 36) / 3.0f - 4, 120}, // narrow: c − 4
      {2, 280, 1, 150, 182},                   // min(150, w − 68)
      {4, 200, 1, 132, 182},
  };
  for (const Case& k : cases) {
    pme::setStoredChoice(*c, "gradeView", k.view);
    const std::vector<pme::WheelEntry> e = pme::wheelLayout(*c, {0, 0, k.width, 120});
    ASSERT_EQ(e.size(), k.wheels) << k.view;
    EXPECT_FLOAT_EQ(e[0].rect.w, k.size) << k.view << " " << k.width;
    EXPECT_FLOAT_EQ(e[0].rect.y, 18);
    EXPECT_EQ(e[0].wheel, k.view == 0 ? 0 : k.view - 1);
    EXPECT_FLOAT_EQ(pme::wheelBodyHeight(*c), k.height);
  }
  pme::setStoredChoice(*c, "gradeView", 0);
  EXPECT_EQ(pme::wheelLayout(*c, {0, 0, 280, 120})[2].wheel, 2);
  EXPECT_EQ(pme::wheelUndoName(*c, 0), "Color Grading · Shadows");
}

// The develop tab laid out in a tall inspector, and its wheel row.
struct WheelScene {
  GraphHost host;
  Context c{&host};
  pme::Placed row;
  WheelScene(int32_t view = 0) {
    c.snapshot->photoPaths = {"/photos/a.dng"};
    c.snapshot->photoIndex = 0;
    c.commit();
    (*c).viewWidth = 1400;
    (*c).viewHeight = 9000;
    c.panels().inspector = {1000, 0, 300, 9000};
    pme::setStoredChoice(*c, "gradeView", view);
    for (const pme::Placed& p : pme::sectionLayout(*c))
      if (p.row->id == "gradeWheels") row = p;
    EXPECT_NE(row.row, nullptr);
  }
  void stored(int32_t wheel, double hue, double sat, double lum = 0) {
    c.snapshot->slotValues[size_t(pm::editor::editorGradeSlot(wheel, 0))] = hue;
    c.snapshot->slotValues[size_t(pm::editor::editorGradeSlot(wheel, 1))] = sat;
    c.snapshot->slotValues[size_t(pm::editor::editorGradeSlot(wheel, 2))] = lum;
    c.commit();
  }
  pme::WheelEntry entry(size_t i = 0) { return pme::wheelLayout(*c, row.rect)[i]; }
  // The point of a hue and saturation on wheel i.
  void point(size_t i, float hue, float sat, float& x, float& y) {
    const pme::WheelEntry e = entry(i);
    const float r = e.rect.w / 2, t = (270 - hue) * 3.14159265f / 180, d = 0.8f * r * sat / 100;
    x = e.rect.x + r + std::cos(t) * d;
    y = e.rect.y + r + std::sin(t) * d;
  }
};

TEST(GradeWheels, GrabbedWithinTheRimAndSix) {
  WheelScene s;
  const pme::WheelEntry e = s.entry(0);
  const float r = e.rect.w / 2, cx = e.rect.x + r, cy = e.rect.y + r;
  EXPECT_FALSE(pme::wheelPointerDown(*s.c, s.row, cx, cy - r - 6.5f, 1));
  EXPECT_FALSE(pme::wheelDragActive(*s.c));
  EXPECT_TRUE(pme::wheelPointerDown(*s.c, s.row, cx, cy - r - 5.5f, 1));
  EXPECT_TRUE(pme::wheelDragActive(*s.c));
  EXPECT_EQ((*s.c).pressedId, "develop");
  EXPECT_EQ((*s.c).message, "⇧ fine · ⌥ hue lock · ⌘ sat lock");
  // The press itself moves the puck: beyond the rim at the top, hue 0 and saturation 100.
  ASSERT_EQ(s.host.lives.size(), 1u);
  EXPECT_TRUE(s.host.lives[0].first);
  EXPECT_EQ(s.host.lives[0].slots.at(63), 0);
  EXPECT_EQ(s.host.lives[0].slots.at(64), 100);
  pme::wheelPointerUp(*s.c);
  ASSERT_EQ(s.host.slotWrites.size(), 1u);
  EXPECT_EQ(s.host.slotWrites[0].second, "Color Grading · Shadows");
  EXPECT_FALSE(pme::wheelDragActive(*s.c));
}

TEST(GradeWheels, ReleasesCommitOnlyRealChanges) {
  {
    // A press on the puck and a release: nothing live, nothing committed, no live end.
    WheelScene s;
    s.stored(1, 90, 50);
    float x, y;
    s.point(1, 90, 50, x, y);
    ASSERT_TRUE(pme::wheelPointerDown(*s.c, s.row, x, y, 1));
    pme::wheelPointerUp(*s.c);
    EXPECT_TRUE(s.host.lives.empty());
    EXPECT_TRUE(s.host.slotWrites.empty());
    EXPECT_EQ(s.host.liveEnds, 0);
  }
  {
    // Moved one unit and back: the live edit ends without a step.
    WheelScene s;
    s.stored(1, 90, 50);
    float x, y, x2, y2;
    s.point(1, 90, 50, x, y);
    s.point(1, 90, 51, x2, y2);
    ASSERT_TRUE(pme::wheelPointerDown(*s.c, s.row, x, y, 1));
    pme::wheelDrag(*s.c, x2, y2);
    float live = 0;
    EXPECT_TRUE(pme::wheelDragValue(*s.c, pm::editor::editorGradeSlot(1, 1), live));
    EXPECT_EQ(live, 51);
    pme::wheelDrag(*s.c, x, y);
    pme::wheelPointerUp(*s.c);
    EXPECT_EQ(s.host.lives.size(), 2u);
    EXPECT_TRUE(s.host.slotWrites.empty());
    EXPECT_EQ(s.host.liveEnds, 1);
  }
  {
    // One unit committed under the wheel's name; another photo opened meanwhile ends it instead.
    for (bool otherPhoto : {false, true}) {
      WheelScene s;
      s.stored(1, 90, 50);
      float x, y, x2, y2;
      s.point(1, 90, 50, x, y);
      s.point(1, 90, 51, x2, y2);
      ASSERT_TRUE(pme::wheelPointerDown(*s.c, s.row, x, y, 1));
      pme::wheelDrag(*s.c, x2, y2);
      if (otherPhoto) {
        s.c.snapshot->photoPaths = {"/photos/b.dng"};
        s.c.commit();
      }
      pme::wheelPointerUp(*s.c);
      ASSERT_EQ(s.host.slotWrites.size(), otherPhoto ? 0u : 1u);
      EXPECT_EQ(s.host.liveEnds, otherPhoto ? 1 : 0);
      if (!otherPhoto) {
        EXPECT_EQ(s.host.slotWrites[0].second, "Color Grading · Midtones");
        EXPECT_EQ(s.host.slotWrites[0].first.at(67), 51); // the Midtones saturation
        EXPECT_EQ(s.host.slotWrites[0].first.at(66), 90); // and hue
      }
    }
  }
}

TEST(GradeWheels, LocksAndFineDrags) {
  WheelScene s(1); // the Shadows wheel alone
  s.stored(0, 90, 50);
  const pme::WheelEntry e = s.entry();
  const float r = e.rect.w / 2, cx = e.rect.x + r, cy = e.rect.y + r;
  float x, y;
  s.point(0, 90, 50, x, y);
  {
    // Hue lock: across the centre the projection is negative, the saturation 0.
    Modifiers alt(pm::keys::kAltFlag);
    ASSERT_TRUE(pme::wheelPointerDown(*s.c, s.row, x, y, 1));
    pme::wheelDrag(*s.c, cx + 30, cy);
    ASSERT_FALSE(s.host.lives.empty());
    EXPECT_EQ(s.host.lives.back().slots.at(63), 90);
    EXPECT_EQ(s.host.lives.back().slots.at(64), 0);
    pme::wheelPointerUp(*s.c);
  }
  {
    // Saturation lock: the hue follows the pointer (the bottom is 180), the saturation stays.
    Modifiers ctrl(pm::keys::kCtrlFlag);
    s.host.lives.clear();
    s.stored(0, 90, 50);
    ASSERT_TRUE(pme::wheelPointerDown(*s.c, s.row, x, y, 1));
    pme::wheelDrag(*s.c, cx, cy + 20);
    ASSERT_FALSE(s.host.lives.empty());
    EXPECT_EQ(s.host.lives.back().slots.at(63), 180);
    EXPECT_EQ(s.host.lives.back().slots.at(64), 50);
    pme::wheelPointerUp(*s.c);
  }
  {
    // Fine: the puck moves a tenth of the pointer's way.
    Modifiers shift(pm::keys::kShiftFlag);
    s.host.lives.clear();
    s.stored(0, 90, 50);
    ASSERT_TRUE(pme::wheelPointerDown(*s.c, s.row, x, y, 1));
    pme::wheelDrag(*s.c, x - 0.8f * r * 0.5f, y); // half a radius further left: 2.5 units
    ASSERT_FALSE(s.host.lives.empty());
    EXPECT_EQ(s.host.lives.back().slots.at(64), 55);
    pme::wheelPointerUp(*s.c);
  }
}

TEST(GradeWheels, DoubleClickResets) {
  WheelScene s;
  float x, y;
  s.point(2, 0, 0, x, y);
  EXPECT_TRUE(pme::wheelPointerDown(*s.c, s.row, x, y, 2)); // all zero: no step
  EXPECT_TRUE(s.host.slotWrites.empty());
  EXPECT_FALSE(pme::wheelDragActive(*s.c));
  s.stored(2, 0, 0, 12);
  EXPECT_TRUE(pme::wheelPointerDown(*s.c, s.row, x, y, 2));
  ASSERT_EQ(s.host.slotWrites.size(), 1u);
  EXPECT_EQ(s.host.slotWrites[0].second, "Reset Color Grading · Highlights");
  EXPECT_EQ(s.host.slotWrites[0].first, (pm::editor::SlotMap{{69, 0.0}, {70, 0.0}, {71, 0.0}}));
}

TEST(GradeWheels, SetByIdRoundsClampsAndSkipsEqualValues) {
  float lo, hi;
  int32_t decimals;
  pm::editor::editorSlotRange(63, lo, hi, decimals);
  struct Case {
    int32_t wheel, component;
    double value;
    bool commits;
    double stored;
  } cases[] = {
      {0, 0, 10.6, true, 11}, {0, 0, 1e6, true, hi}, {0, 1, -5, false, 0}, // -5 clamps to 0, the stored value
      {3, 2, 0.2, false, 0},  {4, 0, 10, false, 0},  {0, 3, 10, false, 0},
  };
  for (const Case& k : cases) {
    GraphHost host;
    Context c(&host);
    pme::setWheelValue(*c, k.wheel, k.component, k.value);
    ASSERT_EQ(host.slotWrites.size(), k.commits ? 1u : 0u) << k.wheel << "." << k.component << "=" << k.value;
    if (k.commits) {
      EXPECT_EQ(host.slotWrites[0].first.at(pm::editor::editorGradeSlot(k.wheel, k.component)), k.stored);
      EXPECT_EQ(host.slotWrites[0].second, pme::wheelUndoName(*c, k.wheel));
    }
  }
  GraphHost host;
  Context none(&host, false);
  pme::setWheelValue(*none, 0, 0, 50);
  EXPECT_TRUE(host.slotWrites.empty());
}

TEST(GradeWheels, Nodes) {
  WheelScene s;
  s.stored(1, 123.4, 7);
  pme::addWheelNodes(*s.c, s.row, s.row.rect);
  ASSERT_EQ((*s.c).nodes.size(), 6u);
  const nui::Node& hue = (*s.c).nodes[2];
  EXPECT_EQ(hue.id, "editor.develop.colorGrading.wheel#1.0");
  EXPECT_EQ(hue.role, nui::RoleSlider);
  EXPECT_EQ(hue.name, "Hue · Midtones");
  EXPECT_EQ(hue.valueText, "123");
  EXPECT_EQ(hue.maximum, 360);
  EXPECT_EQ((*s.c).nodes[3].name, "Saturation · Midtones");
  EXPECT_EQ((*s.c).nodes[3].maximum, 100);
  EXPECT_TRUE(hue.enabled);
  Context none(nullptr, false);
  pme::addWheelNodes(*none, s.row, {});
  EXPECT_FALSE((*none).nodes[0].enabled);
  EXPECT_EQ((*none).nodes[0].visibleRect.w, 0);
}

} // namespace
