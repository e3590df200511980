// SPDX-License-Identifier: GPL-3.0-or-later
// The develop tab's rows without drawing: heights, slots, values and titles, a section's state,
// the white-balance mode, the curve points, the develop actions, the control nodes of every row
// kind and the menu rows' presses by id.
#include "editor/editor_panel_table.h"
#include "editor/panels/control_ids.h"
#include "editor/panels/frame.h"
#include "editor/panels/inspector.h"
#include "editor/panels/menu_rows.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/tone_curves.h"
#include "foundation/compat/ns_defaults.h"
#include "panels_test_support.h"
#include "win/shell/keys.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace section_rows_test {

using panels_test::Context;
using pme::PanelRow;

// What the develop rows ask of the host beyond the shared recording host.
struct RowsHost : panels_test::RecordingHost {
  // One text per host call, in call order. The tests compare these texts whole, so changing a word
  // or a space in the overrides below breaks the expectations. Slot writes aren't kept here but in
  // the base host's slotWrites.
  std::vector<std::string> calls;
  void editorSetSectionsBypassed_undoName(int64_t bits, const std::string& name) override {
    calls.push_back("bypass " + std::to_string(bits) + " " + name);
  }
  void editorSetSwitch_on_undoName(const std::string& sw, bool on, const std::string& name) override {
    calls.push_back("switch " + sw + " " + (on ? "on " : "off ") + name);
  }
  // Only the number of slots is recorded, not their values: resetting Basic gives "resetSection
  // basic 10 Reset Basic".
  void editorResetSection_slots_undoName(const std::string& section, const SlotMap& slots,
                                         const std::string& name) override {
    calls.push_back("resetSection " + section + " " + std::to_string(slots.size()) + " " + name);
  }
  void editorAutoWhiteBalance() override { calls.push_back("autoWhiteBalance"); }
  void editorSetStandardOutput(int64_t choice) override {
    calls.push_back("output " + std::to_string(choice));
  }
  void editorPanelAction(const std::string& action) override { calls.push_back("panel " + action); }
  // The point is cut to whole units, so a test that expects a position must cut its own floats the
  // same way.
  void editorMenuNamed_at(const std::string& menu, NUIPoint p) override {
    calls.push_back("menu " + menu + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
  }
  void editorLiveSlot_value_first(int64_t slot, double v, bool first) override {
    calls.push_back("live " + std::to_string(slot) + "=" + std::to_string(v) + (first ? " first" : ""));
  }
};

// Finds a row of the panel table by its id. The title is needed where rows share an id, as the
// Hue, Saturation and Luminance rows of "grade" do, or where the id is empty, as for the "Tone"
// row. Without a title the first row with that id is returned.
const PanelRow& tableRow(const std::string& id, const std::string& title = {}) {
  for (const PanelRow& r : pm::editor::editorPanelSections(pme::editorPanelOptions()))
    if (r.id == id && (title.empty() || r.title == title)) return r;
  // A fatal ASSERT can't be used in a function that returns a value, so the failure is recorded
  // and the test goes on with an empty row. That row is static because the function returns a
  // reference.
  ADD_FAILURE() << "no row " << id << " " << title;
  static const PanelRow none;
  return none;
}

// Gives the context a view size and lays out the frame from it. Call it before sectionLayout in
// tests that use the rows' rectangles or press controls. The size has to be set first, since the
// inspector's rectangle follows from it.
void framed(Context& c) {
  (*c).viewWidth = 1000;
  (*c).viewHeight = 2000;
  pme::editorFrameLayout(*c); // inspector (700, 34, 300, 1922)
}

// Returns a pointer into the caller's vector, or null when no row has the id. The pointer holds
// only while the vector is alive and unchanged; the non-const reference keeps a temporary layout
// from being passed.
const pme::Placed* placed(std::vector<pme::Placed>& layout, const std::string& id) {
  for (const pme::Placed& p : layout)
    if (p.row->id == id) return &p;
  return nullptr;
}

// Null means that no such node was made, which the tests also use to check that a control is
// absent. The pointer goes stale once nodes are added or cleared.
const nui::Node* nodeById(const pme::EdCtx& ctx, const std::string& id) {
  for (const nui::Node& n : ctx.nodes)
    if (n.id == id) return &n;
  return nullptr;
}

TEST(SectionRows, Heights) {
  Context c(nullptr);
  pme::setLabCurvesShown(*c, false); // the master curve alone: one graph
  const struct {
    const char* id;
    const char* title;
    float height;
  } cases[] = {
      {"basic", "", 32},      {"", "Tone", 20},     {"wb", "", 30},          {"cropPresets", "", 214},
      {"cropAspect", "", 30}, {"exposure", "", 24}, {"mixerWheel", "", 140}, {"curve", "", 168},
  };
  for (const auto& k : cases) {
    // An empty id is recognised by its first character being the terminator; the row is then
    // looked up by title alone.
    const PanelRow& row = *k.id ? tableRow(k.id) : tableRow("", k.title);
    EXPECT_FLOAT_EQ(pme::rowHeight(*c, row), k.height) << k.id << k.title;
  }
  // The Lab curves: three graphs, two while a and b are linked, and an HDR output's strip.
  pme::setLabCurvesShown(*c, true);
  EXPECT_FLOAT_EQ(pme::rowHeight(*c, tableRow("curve")), 3 * 168);
  // Changes to c.snapshot are followed by commit() before the context is asked again, here and in
  // the other tests. With a and b linked one graph goes away and the strip adds 18: 2 * 168 + 18 =
  // 354.
  c.snapshot->abLink = true;
  c.snapshot->colorSpaceTitle = "Rec. ITU-R BT.2100 PQ";
  c.commit();
  EXPECT_FLOAT_EQ(pme::rowHeight(*c, tableRow("curve")), 2 * 168 + 18);
  const PanelRow& wheels = tableRow("gradeWheels");
  EXPECT_FLOAT_EQ(pme::rowHeight(*c, wheels), 120); // 3-Way
  pme::setStoredChoice(*c, "gradeView", 2);
  EXPECT_FLOAT_EQ(pme::rowHeight(*c, wheels), 182);
}

TEST(SectionRows, SlotsFollowTheBandTheViewAndTheCropPage) {
  Context c(nullptr);
  const PanelRow& angle = tableRow("angle");
  // -1 stands for "no slot". The angle row has slot 1000 only while the crop page is open.
  EXPECT_EQ(pme::sliderSlot(*c, angle), -1);
  c.panels().cropPageOpen = true;
  EXPECT_EQ(pme::sliderSlot(*c, angle), 1000);
  c.panels().cropPageOpen = false;

  // A copy, not a reference, so that changing the section leaves the shared table alone.
  PanelRow undrawn = tableRow("exposure");
  undrawn.section = "hsl"; // a section this editor does not draw
  EXPECT_EQ(pme::sliderSlot(*c, undrawn), -1);
  EXPECT_EQ(pme::sliderSlot(*c, tableRow("wb")), -1);

  // The mixer slots are a base plus the band: hue 31 + 3 = 34, saturation 39 + 7 = 46, luminance
  // 47 + 7 = 54. The grading slots run in threes from 63, one group per wheel: view 4 is the
  // fourth group, so its Saturation is 63 + 3 * 3 + 1 = 73. View 0 (3-Way) uses the first group.
  // The mixer's control ids stay the same for each band, while the grading ids carry the view and
  // the title.
  const struct {
    const char* id;
    const char* title;
    int32_t band, view, slot;
    const char* controlId;
  } cases[] = {
      {"mixHue", "Hue", 3, 0, 34, "mixHue"},
      {"mixLum", "Luminance", 7, 0, 54, "mixLum"},
      {"mixSat", "Saturation", 12, 0, 46, "mixSat"}, // the band is clamped to 7
      {"grade", "Hue", 0, 0, 63, "grade.0.Hue"},
      {"grade", "Saturation", 0, 4, 73, "grade.4.Saturation"},
      {"grade", "Luminance", 0, 3, 71, "grade.3.Luminance"},
      {"gradeLum", "Midtones", 0, 0, 68, "grade.0.Midtones"},
      {"exposure", "Exposure", 5, 3, 0, "exposure"},
  };
  for (const auto& k : cases) {
    // Both choices are set for each case, because they'd otherwise carry over from the case
    // before. The Exposure case sets them as well, to show that a plain row ignores them.
    pme::setStoredChoice(*c, "mixerColor", k.band);
    pme::setStoredChoice(*c, "gradeView", k.view);
    const PanelRow& row = tableRow(k.id, k.title);
    EXPECT_EQ(pme::sliderSlot(*c, row), k.slot) << k.id << " " << k.title;
    EXPECT_EQ(pme::sliderControlId(*c, row), k.controlId);
  }
}

TEST(SectionRows, ValuesComeFromTheLiveDragThenTheSlotsThenTheDefault) {
  Context c(nullptr);
  c.snapshot->slotValues[3] = 12;
  c.snapshot->slotValues[35] = -7;
  c.commit();
  const PanelRow& contrast = tableRow("Contrast");
  EXPECT_FLOAT_EQ(pme::sliderValue(*c, contrast), 12);
  // A live drag of the same slot under another control id does not count.
  pme::developRows(*c).drag = {3, "other", 40, 0, 0, 0, true};
  EXPECT_FLOAT_EQ(pme::sliderValue(*c, contrast), 12);
  pme::developRows(*c).drag = {3, "Contrast", 40, 0, 0, 0, true};
  EXPECT_FLOAT_EQ(pme::sliderValue(*c, contrast), 40);
  // The drag has to be cleared here: it ranks above the slots and the default, so the last check
  // of Contrast would still read 40.
  pme::developRows(*c).drag = {};
  // Band 4 moves the hue row to slot 31 + 4 = 35, which holds -7.
  pme::setStoredChoice(*c, "mixerColor", 4);
  EXPECT_FLOAT_EQ(pme::sliderValue(*c, tableRow("mixHue")), -7);
  // A slot beyond the list reads as the row's default.
  c.snapshot->slotValues.resize(3);
  c.commit();
  EXPECT_FLOAT_EQ(pme::sliderValue(*c, contrast), contrast.value);
}

TEST(SectionRows, Titles) {
  Context c(nullptr);
  pme::setStoredChoice(*c, "mixerColor", 0);
  EXPECT_EQ(pme::sliderTitle(*c, tableRow("mixHue")), "Red · Hue");
  EXPECT_EQ(pme::resetTitle(*c, tableRow("mixHue")), "Reset Red · Hue");
  EXPECT_EQ(pme::sliderTitle(*c, tableRow("calRedHue")), "Red Hue");
  EXPECT_EQ(pme::resetTitle(*c, tableRow("calRedHue")), "Reset Red Hue");
  EXPECT_EQ(pme::sliderTitle(*c, tableRow("exposure")), "Exposure");
  EXPECT_EQ(pme::resetTitle(*c, tableRow("exposure")), "Reset Exposure");
  // In 3-Way the shared sliders belong to the Shadows wheel, in line with their slots starting at
  // 63.
  EXPECT_EQ(pme::sliderTitle(*c, tableRow("grade", "Saturation")), "Shadows · Saturation"); // 3-Way
  pme::setStoredChoice(*c, "gradeView", 3);
  EXPECT_EQ(pme::sliderTitle(*c, tableRow("grade", "Saturation")), "Highlights · Saturation");
  // A gradeLum row is already named after its wheel, so "Luminance" is added behind its title, and
  // the chosen view (Highlights here) does not change it.
  EXPECT_EQ(pme::sliderTitle(*c, tableRow("gradeLum", "Midtones")), "Midtones · Luminance");
  // Joined texts are looked up whole, the prefix and the part each on their own.
  c.snapshot->strings = {{"Reset Exposure", "Belichtung zurücksetzen"}, {"Red", "Rot"}, {"Hue", "Farbton"}};
  c.commit();
  // "Exposure" has no translation of its own in the list, so this text can only come from the
  // entry for the whole "Reset Exposure".
  EXPECT_EQ(pme::resetTitle(*c, tableRow("exposure")), "Belichtung zurücksetzen");
  pme::setStoredChoice(*c, "gradeView", 0);
  EXPECT_EQ(pme::sliderTitle(*c, tableRow("mixHue")), "Rot · Farbton");
}

TEST(SectionRows, SectionsOnOffAndAtDefaults) {
  Context c(nullptr);
  c.snapshot->profileIsDefault = true;
  c.snapshot->lensUntouched = true;
  c.commit();
  EXPECT_TRUE(pme::sectionIsDefault(*c, "basic"));
  c.snapshot->profileIsDefault = false; // a camera profile other than the default
  c.commit();
  EXPECT_FALSE(pme::sectionIsDefault(*c, "basic"));
  c.snapshot->profileIsDefault = true;
  // A section counts as being at its defaults when its slots are close to them, not just equal:
  // 0.00005 still passes and 0.01 does not.
  c.snapshot->slotValues[29] = 0.00005; // Clarity, within the tolerance
  c.commit();
  EXPECT_TRUE(pme::sectionIsDefault(*c, "basic"));
  c.snapshot->slotValues[29] = 0.01;
  c.commit();
  EXPECT_FALSE(pme::sectionIsDefault(*c, "basic"));
  EXPECT_TRUE(pme::sectionIsDefault(*c, "lens"));
  // The curve is kept as a flat list of x, y pairs. The first one tried below has three points,
  // with the middle one at 0.5 raised to 0.6, so it is no longer the identity.
  EXPECT_TRUE(pme::sectionIsDefault(*c, "toneCurve"));
  (*c).curvePoints[4] = {0, 0, 0.5f, 0.6f, 1, 1};
  EXPECT_FALSE(pme::sectionIsDefault(*c, "toneCurve"));
  (*c).curvePoints[4] = {0.5f, 0.9f}; // a single point reads as the identity
  EXPECT_TRUE(pme::sectionIsDefault(*c, "toneCurve"));

  (*c).bypassBits = 1 | 512;
  // A set bit means the section is off: bit 1 is Basic and 512 is the color mixer. Detail's bit is
  // not set, so it stays on.
  EXPECT_FALSE(pme::sectionEnabled(*c, "basic"));
  EXPECT_FALSE(pme::sectionEnabled(*c, "colorMixer"));
  EXPECT_TRUE(pme::sectionEnabled(*c, "detail"));
  (*c).bypassBits = ~int64_t(0);
  EXPECT_TRUE(pme::sectionEnabled(*c, "whiteBalance")); // no bit: always on
  (*c).bypassBits = 0;
  c.snapshot->wheelsOn = false;
  c.commit();
  // Color Grading is off although no bypass bit is set: its state comes from the snapshot's
  // wheelsOn.
  EXPECT_FALSE(pme::sectionEnabled(*c, "colorGrading"));

  // The same vector is passed twice on purpose. After the second call it must hold Grain's three
  // slots and nothing from the call before.
  std::vector<int32_t> slots;
  EXPECT_TRUE(pme::sectionSlots("toneCurve", slots));
  EXPECT_TRUE(pme::sectionSlots("grain", slots));
  EXPECT_EQ(slots, (std::vector<int32_t>{11, 77, 78}));
  EXPECT_FALSE(pme::sectionSlots("crop", slots));
}

TEST(SectionRows, WhiteBalanceMode) {
  // Modes are 0 for the measured balance, 1 for As Shot and 2 for Custom. A stored custom choice
  // wins over 0, 0, and so does a measured pair of 0, 0. An empty pair means nothing was measured
  // and matches no values. Values that fit neither the pair nor 0, 0 read as Custom.
  const struct {
    const char* name;
    double temp, tint;
    std::vector<double> pair;
    bool custom;
    int32_t mode;
  } cases[] = {
      {"custom chosen at 0, 0", 0, 0, {}, true, 2},
      {"the measured pair", 12, -3, {12, -3}, false, 0},
      {"0, 0", 0, 0, {}, false, 1},
      {"0, 0 also measured", 0, 0, {0, 0}, false, 0},
      {"other values", 5, 0, {12, -3}, false, 2},
  };
  for (const auto& k : cases) {
    // Each case needs a fresh context: the custom choice stored by the first case would turn the
    // third, which has the same values, into mode 2.
    Context c(nullptr);
    c.snapshot->slotValues[1] = k.temp;
    c.snapshot->slotValues[2] = k.tint;
    c.snapshot->autoWhiteBalance = k.pair;
    c.commit();
    if (k.custom) pme::setStoredChoice(*c, "wbCustom", 0); // present whatever its value
    EXPECT_EQ(pme::whiteBalanceMode(*c), k.mode) << k.name;
  }
}

TEST(SectionRows, CurveSplitIsReadOncePerContext) {
  Context a(nullptr);
  EXPECT_FALSE(pme::curveSplit(*a));
  // The preference is changed only after the first read, so that context a has already cached
  // false. Context b has read nothing yet and picks up the new value.
  ns::defaults::setBoolForKey(true, "NanoEditorCurveSplit");
  EXPECT_FALSE(pme::curveSplit(*a)); // cached
  Context b(nullptr);
  EXPECT_TRUE(pme::curveSplit(*b));
  pme::setCurveSplit(*b, false);
  // Setting the split also writes the preference, not just the context's cached value.
  EXPECT_FALSE(ns::defaults::boolForKey("NanoEditorCurveSplit"));
}

TEST(SectionActions, ResetsAndSetsCommitOnceOrNothing) {
  RowsHost host;
  Context c(&host);
  c.snapshot->slotValues[0] = 1.5;
  c.snapshot->slotValues[11] = 20; // grain amount
  c.snapshot->profileIsDefault = true;
  c.commit();
  const PanelRow& exposure = tableRow("exposure");
  // The recording host notes the write but doesn't apply it, so Exposure stays at 1.5 in the
  // snapshot. That is why the next call, with almost 1.5, finds nothing to change.
  pme::resetSlider(*c, exposure);
  pme::setSliderValue(*c, exposure, 1.5000000001); // equal within 1e-9 after quantising
  pme::setSliderValue(*c, exposure, 2.345);        // two decimals, halves away from zero
  pme::setSliderValue(*c, exposure, 99);           // clamped
  pme::setSliderValue(*c, tableRow("wb"), 3);      // no slot
  // Five calls leave three writes: the reset, 2.345 rounded to 2.35, and 99 limited to 5. The
  // count is asserted because the lines below index into the list.
  ASSERT_EQ(host.slotWrites.size(), 3u);
  EXPECT_EQ(host.slotWrites[0], (std::pair<pm::editor::SlotMap, std::string>{{{0, 0.0}}, "Reset Exposure"}));
  EXPECT_DOUBLE_EQ(host.slotWrites[1].first.at(0), 2.35);
  EXPECT_EQ(host.slotWrites[1].second, "Exposure");
  EXPECT_DOUBLE_EQ(host.slotWrites[2].first.at(0), 5);

  pme::resetSection(*c, "grain");
  ASSERT_EQ(host.slotWrites.size(), 4u);
  // The whole section is written in one map, including the two slots that were already at their
  // defaults of 25 and 50, so it makes a single undo step.
  EXPECT_EQ(host.slotWrites[3].first, (pm::editor::SlotMap{{11, 0}, {77, 25}, {78, 50}}));
  EXPECT_EQ(host.slotWrites[3].second, "Reset Grain");
  pme::resetSection(*c, "basic");   // held outside the slots too: the host resets it
  pme::resetSection(*c, "effects"); // already at its defaults: nothing
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], "resetSection basic 10 Reset Basic");
  pme::resetSection(*c, "crop");
  EXPECT_EQ((*c).message, "Crop: nothing to reset in Plovermark");
  EXPECT_EQ(host.slotWrites.size(), 4u);
}

TEST(SectionActions, SwitchesAndWhiteBalanceChips) {
  RowsHost host;
  Context c(&host);
  (*c).bypassBits = 2;
  for (const char* s : {"colorGrading", "whiteBalance", "decoding", "basic", "toneCurve"})
    pme::toggleSectionEnabled(*c, s);
  // White Balance and Decoding have no switch and leave no call. Color Grading goes through its
  // own switch instead of the bits. The host doesn't apply the bits, so both bypass calls start
  // from 2: Basic gives 2 | 1 = 3, and Tone Curve clears its bit 2 and gives 0.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"switch colorGradingEye off Disable Color Grading",
                                                  "bypass 3 Disable Basic", "bypass 0 Enable Tone Curve"}));
  host.calls.clear();
  pme::setWhiteBalanceMode(*c, 2);
  EXPECT_EQ(pme::whiteBalanceMode(*c), 2);
  // Choosing As Shot must drop the stored custom choice even when there is no value to write, or
  // the mode would stay at 2.
  pme::setWhiteBalanceMode(*c, 1); // Temperature and Tint already 0
  EXPECT_EQ(pme::whiteBalanceMode(*c), 1);
  EXPECT_TRUE(host.slotWrites.empty());
  pme::setWhiteBalanceMode(*c, 0);
  EXPECT_EQ(host.calls, std::vector<std::string>{"autoWhiteBalance"});
  c.snapshot->slotValues[1] = 7;
  c.commit();
  // Only Temperature is off zero, but both slots go into one write under one undo name.
  pme::setWhiteBalanceMode(*c, 1);
  ASSERT_EQ(host.slotWrites.size(), 1u);
  EXPECT_EQ(host.slotWrites[0].first, (pm::editor::SlotMap{{1, 0}, {2, 0}}));
  EXPECT_EQ(host.slotWrites[0].second, "White Balance: As Shot");
}

TEST(SectionActions, TheGateShowsItsTextAndChangesNothing) {
  const struct {
    bool photo, editable;
    const char* editMessage;
    const char* errorText;
    const char* shown;
  } cases[] = {
      {false, true, "", "", "Develop: no photo"},
      {true, false, "This photo is read-only", "Broken", "This photo is read-only"},
      {true, false, "", "The file is gone", "The file is gone"},
  };
  // The edit message wins over the error text when both are set; the error text is shown when the
  // message is empty.
  for (const auto& k : cases) {
    RowsHost host;
    Context c(&host, k.photo);
    c.snapshot->editable = k.editable;
    c.snapshot->editMessage = k.editMessage;
    c.snapshot->errorText = k.errorText;
    // Exposure is moved off its default so that the reset has something to write. Otherwise an
    // empty record would say nothing about the gate.
    c.snapshot->slotValues[0] = 1;
    c.commit();
    pme::resetSlider(*c, tableRow("exposure"));
    pme::toggleSectionEnabled(*c, "basic");
    pme::setWhiteBalanceMode(*c, 0);
    EXPECT_EQ((*c).message, k.shown);
    EXPECT_FALSE(host.anyEdit());
    EXPECT_TRUE(host.calls.empty());
  }
}

TEST(SectionNodes, EveryRowKind) {
  RowsHost host;
  Context c(&host);
  framed(c);
  c.snapshot->profileName = "Camera Standard";
  c.snapshot->slotValues[0] = 0.0000005; // within 0.000001 of the default
  c.snapshot->slotValues[3] = 25;
  c.commit();
  pme::setLabCurvesShown(*c, false);
  (*c).curvePoints[0] = {0, 0, 0.4f, 0.5f, 1, 1};
  (*c).closedSections = {"detail"};
  // The layout is taken after the section is folded, because a folded section contributes its
  // header and none of its rows.
  std::vector<pme::Placed> layout = pme::sectionLayout(*c);
  for (const pme::Placed& p : layout) pme::addRowNodes(*c, p, p.rect);
  // In the ids, "#n" is the n-th part of a row, counted from 0. Enabled and on are separate: the
  // Rec.2020 output is shown as chosen and still can't be pressed. Exposure's reset is disabled
  // because its value is within 0.000001 of the default.
  const struct {
    const char* id;
    int32_t role;
    const char* label;
    const char* value;
    bool enabled, on;
  } cases[] = {
      {"editor.develop.basic", nui::RoleButton, "Basic", "expanded", true, false},
      {"editor.develop.basic.enabled", nui::RoleCheckbox, "Basic enabled", "", true, true},
      {"editor.develop.basic.reset", nui::RoleButton, "Reset Basic", "", true, false},
      {"editor.develop.detail", nui::RoleButton, "Detail", "collapsed", true, false},
      {"editor.develop.basic.slider.Contrast", nui::RoleSlider, "Contrast", "+25", true, false},
      {"editor.develop.basic.reset.Contrast", nui::RoleButton, "Reset Contrast", "", true, false},
      {"editor.develop.basic.slider.exposure", nui::RoleSlider, "Exposure", "0.00", true, false},
      {"editor.develop.basic.reset.exposure", nui::RoleButton, "Reset Exposure", "", false, false},
      {"editor.develop.whiteBalance.wb#1", nui::RoleRadio, "White Balance: As Shot", "", true, true},
      {"editor.develop.colorGrading.gradeView#0", nui::RoleRadio, "3-Way", "", true, true},
      {"editor.develop.basic.profile", nui::RolePopup, "Profile", "Camera Standard", true, false},
      {"editor.develop.toneCurve.curve#0", nui::RoleImage, "Tone Curve", "3 points", true, false},
      {"editor.develop.color.output#2", nui::RoleRadio, "Output: Rec.2020", "", false, true},
      {"editor.develop.lens.lens#1", nui::RoleRadio, "Lens Corrections: Profile", "", true, false},
      {"editor.develop.basic.openfx.parameters", nui::RoleButton, "OpenFX Parameters", "", false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.id);
    const nui::Node* n = nodeById(*c, k.id);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->role, k.role);
    EXPECT_EQ(n->name, k.label);
    EXPECT_EQ(n->valueText, k.value);
    EXPECT_EQ(n->enabled, k.enabled);
    EXPECT_EQ(n->on, k.on);
  }
  // No null check is needed: the loop above has asserted this id, and a failed ASSERT leaves the
  // test.
  const nui::Node* slider = nodeById(*c, "editor.develop.basic.slider.exposure");
  EXPECT_FLOAT_EQ(slider->step, 0.01f);
  EXPECT_FLOAT_EQ(slider->minimum, -5);
  EXPECT_FALSE(nodeById(*c, "editor.develop.whiteBalance.enabled"));
  EXPECT_FALSE(nodeById(*c, "editor.develop.decoding.enabled"));
  EXPECT_TRUE(nodeById(*c, "editor.develop.decoding.reset"));
  EXPECT_FALSE(nodeById(*c, "editor.develop.detail.slider.sharpening")) << "a folded section's rows";
}

// The slider nodes' ids and names are kept from frame to frame: each frame's follow the mixer
// band, the grade view and the texts of a newly set snapshot.
TEST(SectionNodes, SliderNamesFollowTheBandTheViewAndANewSnapshot) {
  RowsHost host;
  Context c(&host);
  framed(c);
  c.commit();
  // Builds one frame's nodes from nothing. The layout is made anew each time because the grade
  // view changes the rows' heights and titles.
  const auto frame = [&c] {
    (*c).nodes.clear();
    for (const pme::Placed& p : pme::sectionLayout(*c)) pme::addRowNodes(*c, p, p.rect);
  };
  const auto named = [&c](const std::string& name) {
    for (const nui::Node& n : (*c).nodes)
      if (n.role == nui::RoleSlider && n.name == name) return true;
    return false;
  };
  pme::setStoredChoice(*c, "gradeView", 1); // the Shadows wheel alone, with its sliders
  frame();
  EXPECT_TRUE(named("Red · Hue") && named("Shadows · Saturation") && named("Exposure"));
  pme::setStoredChoice(*c, "mixerColor", 5);
  pme::setStoredChoice(*c, "gradeView", 3);
  frame();
  EXPECT_TRUE(named("Blue · Hue") && named("Highlights · Saturation"));
  // The old names must be gone too, which shows that names kept from the last frame were not used
  // again.
  EXPECT_FALSE(named("Red · Hue") || named("Shadows · Saturation"));
  // A new snapshot object takes the place of the old one; its texts are not edited in place. The
  // names change with it while the ids stay, so reset.exposure is still found below.
  auto german = std::make_shared<PMEditorSnapshot>(*c.snapshot);
  german->strings = {{"Exposure", "Belichtung"}};
  (*c).snapshot = german;
  frame();
  EXPECT_TRUE(named("Belichtung"));
  EXPECT_TRUE(nodeById(*c, "editor.develop.basic.reset.exposure"));
  EXPECT_FALSE(named("Exposure"));
}

// A frame's rows make their nodes only when the nodes are read, the same nodes as made at once,
// in the rows' place among the frame's other nodes; a new frame drops the rows of the last.
TEST(SectionNodes, AFramesRowsMakeTheirNodesWhenReadInTheirPlace) {
  RowsHost host;
  Context c(&host);
  framed(c);
  c.commit();
  const std::vector<pme::Placed> layout = pme::sectionLayout(*c);
  std::vector<std::pair<pme::Placed, nui::Rect>> rows;
  (*c).nodes.clear();
  for (const pme::Placed& p : layout) {
    pme::addRowNodes(*c, p, p.rect);
    rows.emplace_back(p, p.rect);
  }
  const std::vector<nui::Node> direct = (*c).nodes;
  // Guards the comparison below, which would pass without checking anything if no nodes had been
  // made.
  ASSERT_GT(direct.size(), 50u);
  (*c).nodes.clear();
  (*c).addControlNode("before", "Before", {0, 0, 10, 10}, nui::RoleButton, false, true);
  // The rows are deferred between two ordinary nodes, so that their place in the list can be
  // checked once they are made.
  pme::deferRowNodes(*c, rows);
  (*c).addControlNode("after", "After", {0, 0, 10, 10}, nui::RoleButton, false, true);
  EXPECT_EQ((*c).nodes.size(), 2u);
  pme::completeRowNodes(*c);
  ASSERT_EQ((*c).nodes.size(), direct.size() + 2);
  EXPECT_EQ((*c).nodes.front().id, "before");
  EXPECT_EQ((*c).nodes.back().id, "after");
  for (size_t i = 0; i < direct.size(); ++i) {
    // Shifted by one because "before" comes first.
    const nui::Node& n = (*c).nodes[i + 1];
    EXPECT_EQ(n.id, direct[i].id);
    EXPECT_EQ(n.name, direct[i].name) << n.id;
    EXPECT_EQ(n.valueText, direct[i].valueText) << n.id;
    EXPECT_EQ(n.enabled, direct[i].enabled) << n.id;
    EXPECT_FLOAT_EQ(n.rect.y, direct[i].rect.y) << n.id;
  }
  pme::completeRowNodes(*c); // made once
  EXPECT_EQ((*c).nodes.size(), direct.size() + 2);
  (*c).nodes.clear();
  pme::deferRowNodes(*c, rows);
  pme::forgetRowNodes(*c);
  pme::completeRowNodes(*c);
  EXPECT_TRUE((*c).nodes.empty());
}

TEST(SectionNodes, WithoutAPhotoOnlyHeadersAndViewSegmentsStayEnabled) {
  RowsHost host;
  Context c(&host, false);
  framed(c);
  // Contrast is off its default, so that its reset is disabled for want of a photo and not for
  // want of a change.
  c.snapshot->slotValues[3] = 25;
  c.commit();
  for (const pme::Placed& p : pme::sectionLayout(*c)) pme::addRowNodes(*c, p, p.rect);
  ASSERT_GT((*c).nodes.size(), 50u);
  for (const nui::Node& n : (*c).nodes) {
    const std::string rest = n.id.substr(std::string("editor.develop.").size());
    // What is left of a header's id is the bare section name, such as "basic". A dot or a hash
    // means a control inside the section, such as "basic.reset".
    const bool header = rest.find_first_of(".#") == std::string::npos;
    const bool view = rest.rfind("colorGrading.gradeView#", 0) == 0;
    EXPECT_EQ(n.enabled, header || view) << n.id;
  }
}

TEST(SectionNodes, ScrolledOutRowsKeepTheirNodes) {
  RowsHost host;
  Context c(&host);
  (*c).viewWidth = 1000;
  (*c).viewHeight = 700;
  pme::editorFrameLayout(*c);
  const std::vector<pme::Placed> layout = pme::sectionLayout(*c);
  const pme::Placed& last = layout.back();
  ASSERT_GT(last.rect.y, 700) << "the last row lies below the view";
  // The empty visible rectangle stands for a row scrolled out of view. Its nodes keep their full
  // rectangles and only visibleRect has no height.
  pme::addRowNodes(*c, last, {});
  ASSERT_FALSE((*c).nodes.empty());
  for (const nui::Node& n : (*c).nodes) {
    EXPECT_GT(n.rect.h, 0) << n.id;
    EXPECT_EQ(n.visibleRect.h, 0) << n.id;
  }
}

TEST(MenuRows, PressById) {
  // Handled means that the id was recognised, not that something changed: the current output and
  // the missing plug-in both return true without a call. Part numbers are limited to 0 to 2, so 7
  // becomes 2 and -1 becomes 0. The -1 case starts from mode 2 because choosing the current output
  // does nothing. An id must match to its end, so "openfxX" is not taken for "openfx".
  const struct {
    const char* name;
    const char* id;
    bool p3, offered, plugin;
    int64_t mode;
    bool handled;
    std::vector<std::string> calls;
    const char* message;
  } cases[] = {
      {"part 7 is Rec.2020",
       "editor.develop.color.output#7",
       false,
       true,
       false,
       0,
       true,
       {"output 2"},
       "Output: Rec.2020"},
      {"Rec.2020 on a P3 photo",
       "editor.develop.color.output#7",
       true,
       true,
       false,
       0,
       true,
       {},
       "Rec.2020: a P3 photo has no colours outside Display P3"},
      {"part -1 is sRGB",
       "editor.develop.color.output#-1",
       false,
       true,
       false,
       2,
       true,
       {"output 0"},
       "Output: sRGB"},
      {"the current output", "editor.develop.color.output#0", false, true, false, 0, true, {}, ""},
      {"no output choice", "editor.develop.color.output#1", false, false, false, 0, true, {}, ""},
      {"parameters without a plug-in",
       "editor.develop.basic.openfx.parameters",
       false,
       true,
       false,
       0,
       true,
       {},
       ""},
      {"parameters",
       "editor.develop.basic.openfx.parameters",
       false,
       true,
       true,
       0,
       true,
       {"panel openfx"},
       ""},
      {"another letter", "editor.develop.basic.openfxX", false, true, true, 0, false, {}, ""},
      {"lens on",
       "editor.develop.lens.lens#1",
       false,
       true,
       false,
       0,
       true,
       {"switch lensEnable on Enable Profile Corrections"},
       ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    RowsHost host;
    Context c(&host);
    framed(c);
    c.snapshot->isP3 = k.p3;
    c.snapshot->standardOutputOffered = k.offered;
    c.snapshot->ofxSet = k.plugin;
    c.snapshot->standardOutput = k.mode;
    c.commit();
    pme::PressTargets targets;
    EXPECT_EQ(pme::pressControlById(*c, k.id, targets), k.handled);
    EXPECT_EQ(host.calls, k.calls);
    EXPECT_EQ((*c).message, k.message);
  }
  RowsHost host;
  Context c(&host);
  framed(c);
  (*c).closedSections.insert("color");
  pme::PressTargets targets;
  // A folded section's controls can't be pressed by id, so the press is reported as not handled.
  EXPECT_FALSE(pme::pressControlById(*c, "editor.develop.color.output#1", targets)) << "a folded section";
}

TEST(MenuRows, MenusOpenUnderTheirButtons) {
  RowsHost host;
  Context c(&host);
  framed(c);
  std::vector<pme::Placed> layout = pme::sectionLayout(*c);
  std::vector<std::string> expected;
  for (const char* id : {"source", "decodingSpace", "working", "openfx"}) {
    const pme::Placed* p = placed(layout, id);
    ASSERT_TRUE(p) << id;
    const nui::Rect& r = p->rect;
    const bool working = std::string(id) == "working";
    const float x = working ? r.x + 10 : std::string(id) == "openfx" ? r.x + 74 : r.x + 84;
    const float y = working ? r.y + 28 : r.y + 28;
    expected.push_back(std::string("menu ") + id + " " + std::to_string(int(x)) + "," +
                       std::to_string(int(y)));
    // The click lands 20 to the right of the button's left edge and 10 below the row's top, while
    // the expected point is the button's own corner: a menu opens under its button, not at the
    // pointer.
    pme::clickMenuRow(*c, *p, x + 20, r.y + 10);
  }
  EXPECT_EQ(host.calls, expected);
  // A decoder choice on a photo that is not raw shows why instead.
  host.calls.clear();
  c.snapshot->isRaw = false;
  c.commit();
  // The layout from before the commit is used again, as only the row's place is needed; whether
  // the photo is raw is read at the click.
  const pme::Placed* source = placed(layout, "source");
  pme::clickMenuRow(*c, *source, source->rect.x + 100, source->rect.y + 10);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ((*c).message, "Source: only a raw photo has a decoder to choose");
}

TEST(MenuRows, HoverKeysAndTheShownOutput) {
  RowsHost host;
  Context c(&host);
  framed(c);
  c.snapshot->isP3 = true;
  c.snapshot->standardOutput = 2;
  c.snapshot->standardOutputOffered = true;
  c.commit();
  EXPECT_EQ(pme::outputIndex(*c), 1) << "mode 2 on a P3 photo shows Display P3";
  std::vector<pme::Placed> layout = pme::sectionLayout(*c);
  const pme::Placed* output = placed(layout, "output");
  // The output row's nodes are made alone, without the other rows, which is enough for the two
  // lookups below.
  pme::addMenuRowNodes(*c, *output, output->rect);
  EXPECT_TRUE(nodeById(*c, "editor.develop.color.output#1")->on);
  EXPECT_FALSE(nodeById(*c, "editor.develop.color.output#2")->on);
  const nui::Rect s = pme::segmentedRect(output->rect);
  // 0.9 of the strip's width falls in the last part, index 2. The key names the part under the
  // pointer, although part 1 is the one shown as chosen.
  EXPECT_EQ(pme::menuRowHoverKey(*output, s.x + s.w * 0.9f, s.y + 5), "output#2");
  const pme::Placed* openfx = placed(layout, "openfx");
  const nui::Rect& r = openfx->rect;
  // The OpenFX button starts 74 from the row's left edge, so 80 is on it, while 20, tested last,
  // is still on the label and gives no key.
  EXPECT_EQ(pme::menuRowHoverKey(*openfx, r.x + 80, r.y + 10), "openfx#0");
  EXPECT_EQ(pme::menuRowHoverKey(*openfx, r.x + r.w - 20, r.y + 10), "") << "the parameters button";
  EXPECT_EQ(pme::menuRowHoverKey(*openfx, r.x + 20, r.y + 10), "");
}

} // namespace section_rows_test
