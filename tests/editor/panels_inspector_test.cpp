// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's right-hand panel: its pages and the crop page, the section layout, the shortcuts,
// the collapsed sections and the preset amount preference.
#include "editor/panels/crop_tools.h"
#include "editor/panels/frame.h"
#include "editor/panels/inspector.h"
#include "editor/panels/tone_curves.h"
#include "foundation/compat/ns_defaults.h"
#include "panels_test_support.h"

#include <gtest/gtest.h>

using panels_test::Context;
using panels_test::RecordingHost;

namespace {

// Gives the context a view size and lays it out, so that the rectangles the tests click in and
// measure exist.
void inspectorFramed(Context& c) {
  (*c).viewWidth = 1000;
  (*c).viewHeight = 700;
  pme::editorFrameLayout(*c); // the right-hand panel at (700, 34), 300 × 622
}

// Keeps the order of the layout, top to bottom.
std::vector<std::string> placedIds(const std::vector<pme::Placed>& placed) {
  std::vector<std::string> out;
  for (const pme::Placed& p : placed) out.push_back(p.row->id);
  return out;
}

bool listed(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

// Clicks through the tabs and compares the rows each page lays out, along with the crop mode
// changes reported to the host.
TEST(Inspector, CropTabShowsTheCropRows) {
  RecordingHost host;
  Context c(&host);
  inspectorFramed(c);
  const nui::Rect S = pme::inspectorTabsRect(*c);
  EXPECT_FLOAT_EQ(S.w, 280);
  // A quarter is 70 units, so the factors 0.5, 1.5 and 3.5 land in the middle of the first, second
  // and fourth tab.
  const float q = S.w / 4;
  ASSERT_TRUE(pme::inspectorMouseDown(*c, S.x + 1.5f * q, S.y + 5, 1)); // Crop
  // inspectorTab reports the page being shown, which the open crop page overrides; the field in
  // the panel state holds the tab to return to.
  EXPECT_EQ(pme::inspectorTab(*c), 1);
  EXPECT_EQ(c.panels().inspectorTab, 0); // the stored tab stays Develop
  EXPECT_EQ(host.cropModes, (std::vector<bool>{true}));
  const auto crop = placedIds(pme::sectionLayout(*c));
  EXPECT_FALSE(listed(crop, "crop"));      // the crop header is left out
  EXPECT_TRUE(listed(crop, "straighten")); // the straighten header stays
  EXPECT_FALSE(listed(crop, "basic"));
  ASSERT_FALSE(crop.empty());

  pme::inspectorMouseDown(*c, S.x + 3.5f * q, S.y + 5, 1); // Metadata
  EXPECT_EQ(pme::inspectorTab(*c), 3);
  // Leaving the crop page for another tab has to tell the host that crop mode ended, exactly once.
  EXPECT_EQ(host.cropModes, (std::vector<bool>{true, false}));
  EXPECT_TRUE(pme::sectionLayout(*c).empty());
  pme::inspectorMouseDown(*c, S.x + 0.5f * q, S.y + 5, 1); // Develop
  const auto develop = placedIds(pme::sectionLayout(*c));
  EXPECT_TRUE(listed(develop, "basic"));
  EXPECT_TRUE(listed(develop, "exposure"));
  EXPECT_FALSE(listed(develop, "straighten"));
}

TEST(Inspector, ClosedAndForeignSectionsShowTheirHeaderOnly) {
  RecordingHost host;
  Context c(&host);
  inspectorFramed(c);
  (*c).closedSections = {"basic"};
  // Set explicitly, so the result does not depend on which curves were shown before.
  pme::setLabCurvesShown(*c, false);
  const auto rows = placedIds(pme::sectionLayout(*c));
  EXPECT_TRUE(listed(rows, "basic"));
  EXPECT_FALSE(listed(rows, "exposure"));
  EXPECT_FALSE(listed(rows, "labSaturation")); // only while the Lab curves are shown
  pme::setLabCurvesShown(*c, true);
  EXPECT_TRUE(listed(placedIds(pme::sectionLayout(*c)), "labSaturation"));
  // Every entry is stacked below the one before.
  const auto placed = pme::sectionLayout(*c);
  // Starts at 1 because the first entry has none above it; any gap or overlap between neighbours
  // fails.
  for (size_t i = 1; i < placed.size(); ++i)
    EXPECT_FLOAT_EQ(placed[i].rect.y, placed[i - 1].rect.y + placed[i - 1].rect.h);
}

TEST(Inspector, ShortcutOpensAndScrolls) {
  RecordingHost host;
  Context c(&host);
  inspectorFramed(c);
  // Storing an empty value clears the preference, so the entry found further down was written by
  // the jump itself.
  ns::defaults::setObjectForKey(ns::Any(), "NanoEditorInspectorOpen");
  (*c).closedSections = {"toneCurve"};
  pme::setCropPageOpen(*c, true);
  // A jump has three effects: it closes the crop page, opens the section if it was closed, and
  // stores that choice. The capital "T" here and the small "k" below show that case does not
  // matter.
  EXPECT_TRUE(pme::jumpToSection(*c, "T"));
  EXPECT_FALSE(c.panels().cropPageOpen);
  EXPECT_EQ((*c).closedSections.count("toneCurve"), 0u);
  // The kind is checked as well as the entry's presence: the open state is to be stored as a
  // boolean, not as a number.
  EXPECT_EQ(ns::defaults::dictionaryForKey("NanoEditorInspectorOpen").find("toneCurve")->kind,
            ns::Any::Kind::Bool);
  EXPECT_TRUE(pme::jumpToSection(*c, "k"));
  for (const pme::Placed& p : pme::sectionLayout(*c))
    if (p.row->id == "calibration") {
      const float top = pme::inspectorContentRect(*c).y;
      // At the top, or as far as the content lets it go.
      EXPECT_TRUE(std::abs(p.rect.y - top) < 0.01f || c.panels().inspectorScroll > 0);
    }
  // Calibration lies far enough down that reaching it must move the content.
  EXPECT_GT(c.panels().inspectorScroll, 0);
  // An unknown letter, two letters, an empty key, and "c" and "m" are refused. The return value
  // tells the caller that the key was not used.
  for (const char* key : {"x", "TT", "", "c", "m"}) EXPECT_FALSE(pme::jumpToSection(*c, key)) << key;
  // A section without a shortcut gives an empty string, not an error.
  EXPECT_EQ(pme::sectionShortcut("colorGrading"), "g");
  EXPECT_EQ(pme::sectionShortcut("crop"), "");
}

// Feeds stored values of several types to the loader. False and zero, whether integer or floating
// point, mean closed; true and 1 mean open, and a string does not close a section even when it
// reads "no".
TEST(Inspector, ClosedSectionsPreference) {
  ns::Dict stored;
  stored["basic"] = ns::Any(false);
  stored["detail"] = ns::Any(int64_t(0));
  stored["lens"] = ns::Any(0.0);
  stored["effects"] = ns::Any(true);
  stored["grain"] = ns::Any(int64_t(1));
  stored["color"] = ns::Any(std::string("no"));
  ns::defaults::setObjectForKey(ns::Any(stored), "NanoEditorInspectorOpen");
  std::set<std::string> closed;
  pme::loadClosedSections(closed);
  EXPECT_EQ(closed, (std::set<std::string>{"basic", "detail", "lens"}));
  // A preference of the wrong type is ignored and leaves the set empty, so no section is closed.
  ns::defaults::setObjectForKey(ns::Any(std::string("not a dictionary")), "NanoEditorInspectorOpen");
  std::set<std::string> none;
  pme::loadClosedSections(none);
  EXPECT_TRUE(none.empty());
}

TEST(Inspector, MasksToggleAndPresetAmount) {
  RecordingHost host;
  Context c(&host);
  inspectorFramed(c);
  const nui::Rect M = pme::masksToggleRect(*c);
  // The strip starts out visible, so one click hides it and stores 0.
  EXPECT_TRUE(pme::inspectorMouseDown(*c, M.x + 5, M.y + 5, 1));
  EXPECT_FALSE((*c).masksStripVisible);
  EXPECT_EQ(ns::defaults::objectForKey("NanoEditorMasksStripVisible").integer, 0);
  // x = 100 is left of the panel, which starts at 700; the click is reported as not handled, so it
  // can go elsewhere.
  EXPECT_FALSE(pme::inspectorMouseDown(*c, 100, 100, 1)); // the viewer

  // A missing or non-numeric preference gives 100. Numbers are kept within 0 to 100, so 250
  // becomes 100 and -5 becomes 0, while true counts as 1.
  const struct {
    ns::Any stored;
    float amount;
  } amounts[] = {{ns::Any(), 100},      {ns::Any(std::string("abc")), 100},
                 {ns::Any(250.0), 100}, {ns::Any(int64_t(40)), 40},
                 {ns::Any(-5.0), 0},    {ns::Any(true), 1}};
  for (const auto& a : amounts) {
    ns::defaults::setObjectForKey(a.stored, "NanoEditorPresetAmount");
    // A new context for each value, because the amount is read once per context and then kept:
    // storing 7 afterwards does not change what this one returns.
    Context d(&host);
    EXPECT_FLOAT_EQ(pme::presetAmount(*d), a.amount);
    ns::defaults::setObjectForKey(ns::Any(int64_t(7)), "NanoEditorPresetAmount");
    EXPECT_FLOAT_EQ(pme::presetAmount(*d), a.amount); // read once
  }
  EXPECT_EQ(pme::presetAmountItem().id, "presetAmount");
  EXPECT_FLOAT_EQ(pme::presetAmountItem().max, 100);
}

// drawInspector decides anew on each call whether the label is shown, so every case changes one
// condition and draws again.
TEST(Inspector, PresetLabelNeedsRoomAndNoLayer) {
  RecordingHost host;
  Context c(&host);
  inspectorFramed(c);
  c.snapshot->appliedPreset = "Warm Film";
  c.commit();
  pme::drawInspector(*c);
  EXPECT_TRUE(c.panels().presetLabelShown);
  // A selected mask layer hides the label although a preset is still applied.
  c.snapshot->selectedMaskId = "l1";
  c.commit();
  pme::drawInspector(*c);
  EXPECT_FALSE(c.panels().presetLabelShown);
  // A narrow right-hand panel leaves under 60 units.
  c.snapshot->selectedMaskId.clear();
  c.commit();
  // Narrows the laid-out rectangle directly from 300 to 180. Calling editorFrameLayout after this
  // would set the width again.
  c.panels().inspector.w = 180;
  pme::drawInspector(*c);
  EXPECT_FALSE(c.panels().presetLabelShown);
}
