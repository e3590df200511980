// SPDX-License-Identifier: GPL-3.0-or-later
// The editor panels' texts, value field, control ids and edit gate.
#include "editor/editor_strings.h"
#include "editor/panels/control_ids.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/frame.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/viewer.h"
#include "panels_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using panels_test::Context;
using panels_test::RecordingHost;

TEST(EditorTexts, LookupFallsBackToTheKey) {
  RecordingHost host;
  Context c(&host);
  // Strings go into the snapshot first and are then published by commit; lookups come after that.
  c.snapshot->strings = {{"Fit", "Einpassen"}, {"Fill", ""}};
  c.commit();
  EXPECT_EQ(pme::editorText(*c, "Fit"), "Einpassen");
  EXPECT_EQ(pme::editorText(*c, "Fill"), "Fill");           // mapped to the empty text
  EXPECT_EQ(pme::editorText(*c, "Canon EOS"), "Canon EOS"); // not listed

  const auto english = PMEditorStrings::english();
  // The count is fixed on purpose as a check on the table: adding or removing a text means
  // changing it here too.
  EXPECT_EQ(english.size(), 452u);
  for (const auto& [key, value] : english) EXPECT_EQ(key, value);
}

// Ids match by exact case, so "Basic" is refused although "basic" is native.
TEST(EditorTexts, NativeSections) {
  for (const char* id : {"whiteBalance", "basic", "toneCurve", "colorMixer", "colorGrading", "decoding",
                         "color", "detail", "lens", "effects", "grain", "calibration"})
    EXPECT_TRUE(pme::hasNativeSection(id)) << id;
  for (const char* id : {"crop", "masks", "metadata", "", "Basic"})
    EXPECT_FALSE(pme::hasNativeSection(id)) << id;
}

// The longest leading number counts and the rest is ignored: "12px" gives 12, and "0x10" gives 0
// because reading stops at the x. A comma works as the decimal point. Words such as "nan" and
// "inf", and a number too large for a double, give nothing rather than a value that is not finite.
TEST(EditorTexts, TypedNumbers) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* text;
    double value; // NaN: nothing parses
  } cases[] = {
      {"1,5", 1.5}, {"  -2.25\t", -2.25}, {"+3", 3},       {"1e3", 1000}, {"12px", 12},
      {"0x10", 0},  {"abc", none},        {"nan", none},   {"inf", none}, {"", none},
      {"  ", none}, {"+-1", none},        {"1e999", none}, {"-", none},
  };
  for (const auto& c : cases) {
    const std::optional<double> got = pme::parseTypedNumber(c.text);
    // NaN equals nothing, itself included, so the marker has to be found with isnan.
    if (std::isnan(c.value)) {
      EXPECT_FALSE(got) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_DOUBLE_EQ(*got, c.value) << c.text;
    }
  }
}

// Five commits leave two writes: text that does not parse is dropped, and so is a value equal to
// the snapshot's. The host only records, so the snapshot still holds 0 after the 1.5 and the typed
// "0" is no change.
TEST(EditorTexts, ValueFieldCommitWritesOneClampedStep) {
  RecordingHost host;
  Context c(&host);
  const pme::PanelRow* exposure = pme::findSliderRow(*c, "basic", "exposure");
  ASSERT_NE(exposure, nullptr);
  pme::commitValueFieldText(*c, *exposure, "1,5");
  pme::commitValueFieldText(*c, *exposure, "abc");
  pme::commitValueFieldText(*c, *exposure, "nan");
  pme::commitValueFieldText(*c, *exposure, "0"); // unchanged: the snapshot holds 0
  pme::commitValueFieldText(*c, *exposure, "1e6");
  ASSERT_EQ(host.slotWrites.size(), 2u);
  EXPECT_DOUBLE_EQ(host.slotWrites[0].first.at(exposure->slot), 1.5);
  // 1e6 is cut to the row's own maximum and not refused.
  EXPECT_DOUBLE_EQ(host.slotWrites[1].first.at(exposure->slot), exposure->max);
  // The row ends at 100 + 300 = 400, so the field starts 74 before its right edge.
  EXPECT_EQ(pme::valueFieldRect({100, 40, 300, 24}).x, 326);
}

TEST(EditorTexts, MessageLastsFourSeconds) {
  Context c(nullptr);
  (*c).message = "first";
  (*c).messageTime = 10;
  // The limit is inclusive: 10 + 4 = 14 still shows the text.
  EXPECT_EQ(pme::currentMessage(*c, 14.0), "first");
  (*c).message = "second"; // a newer message counts from its own time
  (*c).messageTime = 13;
  EXPECT_EQ(pme::currentMessage(*c, 16.5), "second");
  EXPECT_EQ(pme::currentMessage(*c, 17.01), "");
  // Asking for an expired message also clears it, so the call changes the state.
  EXPECT_TRUE((*c).message.empty());
}

// After the prefix, the section runs to the first '.' or '#'. A '.' is dropped and a '#' stays in
// the key, so "colorMixer#band#3" gives "#band#3"; later separators are left alone, as in
// "wheel#2.1".
TEST(ControlIds, SplitsAndNumbers) {
  const struct {
    const char* id;
    bool develop;
    const char* section;
    const char* key;
  } splits[] = {
      {"editor.develop.basic.slider.exposure", true, "basic", "slider.exposure"},
      {"editor.develop.toneCurve", true, "toneCurve", ""},
      {"editor.develop.colorMixer#band#3", true, "colorMixer", "#band#3"},
      {"editor.develop.colorGrading.wheel#2.1", true, "colorGrading", "wheel#2.1"},
      {"editor.develop.", true, "", ""},
      {"editor.viewer.fit", false, "", ""},
  };
  for (const auto& s : splits) {
    const auto got = pme::splitDevelopId(s.id);
    ASSERT_EQ(bool(got), s.develop) << s.id;
    // With no match there is no section or key to read.
    if (!got) continue;
    EXPECT_EQ(got->section, s.section) << s.id;
    EXPECT_EQ(got->key, s.key) << s.id;
  }
  // Leading spaces and a sign are accepted, reading stops at the first other character, and no
  // digits gives 0. Too many digits stop at the int64 limits instead of wrapping; the last case is
  // the lowest value itself, whose magnitude does not fit a positive int64.
  const struct {
    const char* text;
    int64_t value;
  } numbers[] = {
      {"12", 12},
      {"  +7x", 7},
      {"-2", -2},
      {"", 0},
      {"x3", 0},
      {"99999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& n : numbers) EXPECT_EQ(pme::leadingNumber(n.text), n.value) << n.text;
}

TEST(ControlIds, PressTable) {
  RecordingHost host;
  Context c(&host);
  // No frame is drawn in this test, so the viewer's rectangle is set by hand for the zoom button
  // to be placed in.
  c.panels().viewer = {0, 34, 580, 622};
  std::vector<std::pair<int32_t, int32_t>> wheels;
  std::vector<double> wheelValues;
  // Records calls that should not come: the list is expected to be still empty after the wheel
  // values are set below.
  c.panels().sections.setWheelValue = [&](int32_t zone, int32_t component, double value) {
    wheels.emplace_back(zone, component);
    wheelValues.push_back(value);
  };
  int redraws = 0;
  std::vector<NUIPoint> menus;
  std::vector<std::pair<float, float>> inspectorPresses;
  pme::PressTargets targets;
  targets.redraw = [&] { ++redraws; };
  targets.popUpZoomMenu = [&](NUIPoint p) { menus.push_back(p); };
  targets.inspectorPress = [&](float x, float y) { inspectorPresses.emplace_back(x, y); };
  targets.tabStripRect = [] { return nui::Rect{700, 40, 280, 28}; };

  EXPECT_TRUE(pme::pressControlById(*c, "editor.bottom.save", targets));
  EXPECT_TRUE(pme::pressControlById(*c, "editor.bottom.cancel", targets));
  // Save finishes with 2 and Cancel with 1, the same numbers the bottom buttons carry as their
  // kind.
  EXPECT_EQ(host.finishes, (std::vector<int64_t>{2, 1}));

  EXPECT_TRUE(pme::pressControlById(*c, "editor.viewer.fit", targets));
  const nui::Rect fit = pme::zoomButtonRect(*c);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_FLOAT_EQ(float(menus[0].x), fit.x);
  // The menu opens at the button's left edge, 2 below its bottom.
  EXPECT_FLOAT_EQ(float(menus[0].y), fit.y + fit.h + 2);

  // The number in the id is limited to the choices there are, 0 to 7 for the bands and at most 4
  // for the grading view. The long row of digits first stops at the int64 limit and then becomes
  // 7.
  const struct {
    const char* id;
    const char* state;
    int32_t value;
  } states[] = {
      {"editor.develop.colorMixer.band#9", "mixerColor", 7},
      {"editor.develop.colorMixer.band#-2", "mixerColor", 0},
      {"editor.develop.colorMixer.band#99999999999999999999999", "mixerColor", 7},
      {"editor.develop.colorGrading.gradeView#12", "gradeView", 4},
      {"editor.develop.colorGrading.gradeView#2", "gradeView", 2},
  };
  for (const auto& s : states) {
    EXPECT_TRUE(pme::pressControlById(*c, s.id, targets)) << s.id;
    EXPECT_EQ(pme::storedChoice(*c, s.state), s.value) << s.id;
  }

  // The Basic section toggles closed, then open again.
  EXPECT_TRUE(pme::pressControlById(*c, "editor.develop.basic", targets));
  EXPECT_EQ((*c).closedSections.count("basic"), 1u);
  EXPECT_TRUE(pme::pressControlById(*c, "editor.develop.basic", targets));
  EXPECT_EQ((*c).closedSections.count("basic"), 0u);

  // The masks have no native section, so the press counts as handled but only leaves a message.
  EXPECT_TRUE(pme::pressControlById(*c, "editor.develop.masks", targets));
  EXPECT_EQ((*c).message, "Develop: not in Plovermark's NanoVG editor yet");

  EXPECT_TRUE(pme::pressControlById(*c, "editor.inspector.tab#7", targets));
  ASSERT_EQ(inspectorPresses.size(), 1u);
  // A tab press becomes a click at the middle of a quarter of the strip: 7.5 × 70 + 700 = 1225
  // across and 40 + 28 / 2 = 54 down. The tab number is not limited here, so 7 lands beyond the
  // strip's right end at 980.
  EXPECT_FLOAT_EQ(inspectorPresses[0].first, 7.5f * 280 * 0.25f + 700);
  EXPECT_FLOAT_EQ(inspectorPresses[0].second, 54);

  // A press that is not handled must not ask for a redraw either. The last id fails only because
  // it lacks the "editor." prefix.
  const int before = redraws;
  EXPECT_FALSE(pme::pressControlById(*c, "editor.viewer.photo", targets));
  EXPECT_FALSE(pme::pressControlById(*c, "editor.nothing", targets));
  EXPECT_FALSE(pme::pressControlById(*c, "develop.basic", targets));
  EXPECT_EQ(redraws, before);

  // The number after '#' picks the wheel and the one after the dot its component; with no dot it
  // is component 0.
  pme::setControlValueById(*c, 0.25, "editor.develop.colorGrading.wheel#2", targets.redraw);
  pme::setControlValueById(*c, 0.5, "editor.develop.colorGrading.wheel#2.1", targets.redraw);
  pme::setControlValueById(*c, std::nan(""), "editor.develop.colorGrading.wheel#2.1", targets.redraw);
  // The wheels take the set themselves: the hue's 0.25 rounds to the stored 0 (no step), the
  // saturation's 0.5 to 1, one step under the wheel's name; the NaN reaches nothing.
  ASSERT_EQ(host.slotWrites.size(), 1u);
  EXPECT_EQ(host.slotWrites[0].first, (pm::editor::SlotMap{{pm::editor::editorGradeSlot(2, 1), 1.0}}));
  EXPECT_EQ(host.slotWrites[0].second, "Color Grading · Highlights");
  EXPECT_TRUE(wheels.empty());
  // Emptied so that the checks below count only the slider's writes.
  host.slotWrites.clear();

  // Outside numbers that are not finite never reach the develop.
  pme::setControlValueById(*c, std::nan(""), "editor.develop.basic.slider.exposure", targets.redraw);
  pme::setControlValueById(*c, INFINITY, "editor.develop.basic.slider.exposure", targets.redraw);
  EXPECT_TRUE(host.slotWrites.empty());
  pme::setControlValueById(*c, 0.7, "editor.develop.basic.slider.exposure", targets.redraw);
  ASSERT_EQ(host.slotWrites.size(), 1u);
  EXPECT_DOUBLE_EQ(host.slotWrites[0].first.begin()->second, 0.7);
  const int beforeMissing = redraws;
  pme::setControlValueById(*c, 0.7, "editor.develop.basic.slider.noSuchRow", targets.redraw);
  EXPECT_EQ(redraws, beforeMissing + 1); // a set still redraws
}

// The presses are still reported as handled with no host to finish and none of the targets set.
TEST(ControlIds, SaveAndCancelWithoutHost) {
  Context c(nullptr);
  pme::PressTargets targets;
  EXPECT_TRUE(pme::pressControlById(*c, "editor.bottom.save", targets));
  EXPECT_TRUE(pme::pressControlById(*c, "editor.bottom.cancel", targets));
}

// Each row closes the gate for another reason: no photo, a develop that is not editable, or a
// photo with an error. The error text is shown where the edit message is empty.
TEST(EditGate, OneTextAndNoChange) {
  const struct {
    bool photo, editable;
    const char* editMessage;
    const char* errorText;
    const char* shown;
  } cases[] = {
      {false, true, "", "", "Develop: no photo"},
      {true, false, "This photo is read-only: its develop cannot be changed.", "",
       "This photo is read-only: its develop cannot be changed."},
      {true, false, "", "The photo could not be read", "The photo could not be read"},
  };
  for (const auto& g : cases) {
    RecordingHost host;
    Context c(&host, g.photo);
    c.snapshot->editable = g.editable;
    c.snapshot->editMessage = g.editMessage;
    c.snapshot->errorText = g.errorText;
    c.commit();
    c.panels().viewer = {0, 34, 580, 622};
    // canEdit does more than answer: when it refuses, it also sets the message checked next.
    EXPECT_FALSE(pme::canEdit(*c));
    EXPECT_EQ((*c).message, g.shown);

    // The level tool and a crop press show the same text (the crop is silent without a photo)
    // and change nothing.
    (*c).message.clear();
    pme::toggleLevelTool(*c);
    EXPECT_FALSE(c.panels().levelOn);
    EXPECT_EQ((*c).message, g.photo ? g.shown : "");
    pme::commitCrop(*c, 0.1, 0.1, 0.9, 0.9);
    pme::commitStraighten(*c, 3);
    // Covers both commits above: neither may reach the host.
    EXPECT_FALSE(host.anyEdit()) << g.shown;
  }
  // The gate opens for an editable photo.
  RecordingHost host;
  Context c(&host);
  EXPECT_TRUE(pme::canEdit(*c));
  EXPECT_TRUE((*c).message.empty());
}

// The viewer gets what the bars, strip and inspector leave: 1000 - 120 - 300 = 580 wide and 700 -
// 34 - 44 = 622 high. The stored inspector width is held between 280 and 600, and a narrow window
// lowers it further: at 700 wide, 600 becomes 280. A window 60 high would leave -18, which becomes
// 0.
TEST(EditorFrame, LayoutTable) {
  const struct {
    float W, H, stored;
    bool strip;
    nui::Rect viewer;
    float inspector;
  } cases[] = {
      {1000, 700, 300, true, {0, 34, 580, 622}, 300}, {700, 700, 600, true, {0, 34, 300, 622}, 280},
      {600, 700, 300, true, {0, 34, 200, 622}, 280},  {1000, 700, 300, false, {0, 34, 700, 622}, 300},
      {1000, 60, 300, true, {0, 34, 580, 0}, 300},    {2000, 700, 900, true, {0, 34, 1280, 622}, 600},
      {2000, 700, 10, true, {0, 34, 1600, 622}, 280},
  };
  for (const auto& f : cases) {
    const pme::FrameLayout l = pme::frameLayoutFor(f.W, f.H, f.stored, f.strip);
    EXPECT_FLOAT_EQ(l.viewer.x, f.viewer.x) << f.W;
    EXPECT_FLOAT_EQ(l.viewer.w, f.viewer.w) << f.W << " " << f.stored;
    EXPECT_FLOAT_EQ(l.viewer.h, f.viewer.h) << f.H;
    EXPECT_FLOAT_EQ(l.inspectorWidth, f.inspector) << f.W;
    EXPECT_FLOAT_EQ(l.inspector.x, f.W - f.inspector);
    EXPECT_FLOAT_EQ(l.masks.w, f.strip ? 120 : 0);
    EXPECT_FLOAT_EQ(l.grip.x, f.W - f.inspector - 5);
    EXPECT_FLOAT_EQ(l.bottomBar.y, f.H - 44);
  }
  // A rectangle too small for its inset ends at 0 and not below: 4 - 2 × 3 = -2 gives 0.
  const nui::Rect inset = pme::insetRect({10, 10, 20, 4}, 3, 3);
  EXPECT_FLOAT_EQ(inset.w, 14);
  EXPECT_FLOAT_EQ(inset.h, 0);
}

TEST(EditorFrame, BottomButtonsAndGrip) {
  RecordingHost host;
  Context c(&host);
  (*c).viewWidth = 1000;
  (*c).viewHeight = 700;
  // The frame is laid out from the view size first and the buttons after it; the hit tests below
  // read the results of both.
  pme::editorFrameLayout(*c);
  pme::layoutBottomButtons(*c);
  const auto& buttons = pme::bottomButtons(*c);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].kind, 2); // Save, rightmost
  // Buttons are placed from the right: a margin of 12, a width of 80 and a gap of 8 put Save at
  // 908 and Cancel at 820.
  EXPECT_FLOAT_EQ(buttons[0].rect.x, 1000 - 12 - 80);
  EXPECT_FLOAT_EQ(buttons[1].rect.x, 1000 - 12 - 80 - 8 - 80);
  EXPECT_FLOAT_EQ(buttons[1].rect.h, 28);
  const nui::Rect save = buttons[0].rect;
  // The top left corner belongs to the button, while its right edge does not.
  EXPECT_EQ(pme::bottomButtonAt(*c, save.x, save.y)->kind, 2);
  EXPECT_FALSE(pme::bottomButtonAt(*c, save.x + save.w, save.y)); // right edge exclusive
  EXPECT_EQ(pme::bottomButtonAt(*c, buttons[1].rect.x + 1, save.y + 1)->kind, 1);
  EXPECT_FALSE(pme::bottomButtonAt(*c, 500, 680));
  // With the inspector 300 wide its edge is at 700, and the grip reaches 5 to each side: 695 is
  // inside and 705 outside. Vertically it covers the viewer's height, from 34 up to but not
  // including 34 + 622 = 656.
  EXPECT_TRUE(pme::isOnInspectorGrip(*c, 695, 34));
  EXPECT_TRUE(pme::isOnInspectorGrip(*c, 704.9f, 655));
  EXPECT_FALSE(pme::isOnInspectorGrip(*c, 705, 100));
  EXPECT_FALSE(pme::isOnInspectorGrip(*c, 700, 656));
}
