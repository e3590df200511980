// SPDX-License-Identifier: GPL-3.0-or-later
// The develop panel's pointer input through the editor stage on the headless driver: slider
// presses, drags and releases with their live values and single commits, the value field, the
// resets, the fine drag, the white-balance chips, the section switches, the segments' edges, the
// Level button and the edit gate.
#include "editor/panels/inspector.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_rows.h"
#include "nui/pmg_runtime.h"
#include "tests/editor/editor_stage_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace section_input_gui {

// A file host that records, as text, every develop call the panel makes.
class DevelopHost : public stage_test::RecordingHost {
public:
  static std::string number(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%g", v);
    return s;
  }
  void editorLiveSlot_value_first(int64_t slot, double v, bool first) override {
    calls.push_back("live " + std::to_string(slot) + "=" + number(v) + (first ? " first" : ""));
  }
  void editorLiveEnd() override { calls.push_back("liveEnd"); }
  void editorLiveStraighten(double angle) override { calls.push_back("live angle=" + number(angle)); }
  void editorSetStraighten_undoName(double angle, const std::string& name) override {
    calls.push_back("set angle=" + number(angle) + " '" + name + "'");
  }
  void editorSetSlots_undoName(const SlotMap& slots, const std::string& name) override {
    std::string line = "set";
    for (const auto& [slot, v] : slots) line += " " + std::to_string(slot) + "=" + number(v);
    calls.push_back(line + " '" + name + "'");
  }
  void editorSetSectionsBypassed_undoName(int64_t bits, const std::string& name) override {
    calls.push_back("bypass " + std::to_string(bits) + " '" + name + "'");
  }
  void editorSetSwitch_on_undoName(const std::string& sw, bool on, const std::string& name) override {
    calls.push_back("switch " + sw + (on ? " on '" : " off '") + name + "'");
  }
  void editorAutoWhiteBalance() override { calls.push_back("autoWhiteBalance"); }
  void editorProfileMenuAt(NUIPoint p) override {
    calls.push_back("profileMenu " + number(p.x) + "," + number(p.y));
  }
};

class DevelopInput : public ::testing::Test {
protected:
  void SetUp() override {
    if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
    driver.setStage(&stage);
    // The curve graphs are taller than the view leaves room for: fold them so the rows below show.
    stage.context().closedSections.insert("toneCurve");
    photo([](PMEditorSnapshot&) {});
  }
  void TearDown() override { pmg::hooks().modifierFlags = nullptr; }

  // A ready photo with every slot at 0, changed by edit; then a frame lays the panel out.
  void photo(const std::function<void(PMEditorSnapshot&)>& edit) {
    auto s = std::make_shared<PMEditorSnapshot>();
    s->fileName = "a.dng";
    s->hasPhoto = true;
    s->slotValues.assign(101, 0.0);
    s->profileIsDefault = true;
    edit(*s);
    stage.setSnapshot(s);
    ASSERT_TRUE(driver.frame());
  }
  // The laid-out row of that id (and title), folding the sections above it away first.
  pme::Placed row(const std::string& id, const std::string& title = {}) {
    pme::EdCtx& c = stage.context();
    for (const pme::Placed& p : pme::sectionLayout(c))
      if (p.row->id == id && (title.empty() || p.row->title == title)) {
        if (p.rect.y + p.rect.h > c.frame.inspector.y + c.frame.inspector.h) break;
        return p;
      }
    ADD_FAILURE() << "row " << id << " is not on screen";
    return {};
  }
  nui::Rect track(const pme::Placed& p) { return pme::sliderTrackRect(p.rect, p.row); }
  // The pointer x of value v on the track of p.
  float xOf(const pme::Placed& p, double v) {
    const nui::Rect t = track(p);
    return float(t.x + 6 + (v - p.row->min) / (p.row->max - p.row->min) * (t.w - 12));
  }
  float midY(const pme::Placed& p) { return p.rect.y + p.rect.h / 2; }

  DevelopHost host;
  PMEditorWindowStage stage{&host};
  pm::test::HeadlessStage driver{1000, 900, 1.0};
};

TEST_F(DevelopInput, APressAndReleaseOnTheTrackSendsOneLiveValueAndCommitsOnce) {
  const pme::Placed exposure = row("exposure");
  driver.mouseDown(xOf(exposure, 2.5), midY(exposure));
  EXPECT_EQ(stage.context().pressedId, "develop");
  driver.mouseUp(xOf(exposure, 2.5), midY(exposure));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"live 0=2.5 first", "set 0=2.5 'Exposure'"}));
  EXPECT_TRUE(stage.context().pressedId.empty());
}

TEST_F(DevelopInput, AtTheCurrentValueNothingIsSent) {
  const pme::Placed exposure = row("exposure");
  driver.mouseDown(xOf(exposure, 0), midY(exposure));
  driver.mouseUp(xOf(exposure, 0), midY(exposure));
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(DevelopInput, BackAtTheStartEndsTheLiveEditWithoutAStep) {
  const pme::Placed contrast = row("Contrast");
  driver.mouseDown(xOf(contrast, 0), midY(contrast));
  driver.mouseDragged(xOf(contrast, 50), midY(contrast));
  driver.mouseDragged(xOf(contrast, 0), midY(contrast));
  driver.mouseUp(xOf(contrast, 0), midY(contrast));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"live 3=50 first", "live 3=0", "liveEnd"}));
}

TEST_F(DevelopInput, RightOfTheTrackOpensTheValueField) {
  const pme::Placed exposure = row("exposure");
  const nui::Rect t = track(exposure);
  driver.mouseDown(t.x + t.w + 4, midY(exposure));
  driver.mouseUp(t.x + t.w + 4, midY(exposure));
  ASSERT_EQ(driver.view().overlay.textEdits.size(), 1u);
  EXPECT_EQ(driver.view().overlay.textEdits[0].text, "0.00");
  const nui::Rect field = driver.view().overlay.textEdits[0].rect, want = pme::valueFieldRect(exposure.rect);
  EXPECT_TRUE(field.x == want.x && field.y == want.y && field.w == want.w && field.h == want.h)
      << "over the slider's value";
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(stage.context().pressedId.empty()) << "no drag started";
}

TEST_F(DevelopInput, ResetGlyphDoubleClickAndAltClickReset) {
  photo([](PMEditorSnapshot& s) { s.slotValues[0] = 1.5; });
  const pme::Placed exposure = row("exposure");
  const nui::Rect reset = pme::sliderResetRect(exposure.rect);
  const struct {
    const char* name;
    float x;
    int64_t clicks;
    uint64_t modifiers;
  } cases[] = {
      {"reset glyph", reset.x + 10, 1, 0},
      {"double click", xOf(exposure, 3), 2, 0},
      {"Alt-click", xOf(exposure, 3), 1, pm::keys::kAltFlag},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    host.calls.clear();
    driver.mouseDown(k.x, midY(exposure), k.clicks, k.modifiers);
    driver.mouseUp(k.x, midY(exposure), k.modifiers);
    EXPECT_EQ(host.calls, std::vector<std::string>{"set 0=0 'Reset Exposure'"});
  }
  photo([](PMEditorSnapshot&) {}); // at its default: nothing to reset, no message
  stage.context().message.clear();
  host.calls.clear();
  driver.click(reset.x + 10, midY(exposure));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(stage.context().message.empty());
}

TEST_F(DevelopInput, AFineDragMovesATenthAsFast) {
  stage.context().inspectorWidth = 402; // a 212-point track: 200 points of travel
  ASSERT_TRUE(driver.frame());
  const pme::Placed contrast = row("Contrast");
  ASSERT_FLOAT_EQ(track(contrast).w, 212);
  const float x0 = xOf(contrast, 0);
  driver.mouseDown(x0, midY(contrast));
  pmg::hooks().modifierFlags = [] { return pm::keys::kShiftFlag; };
  driver.mouseDragged(x0 + 10, midY(contrast), pm::keys::kShiftFlag);
  driver.mouseUp(x0 + 10, midY(contrast), pm::keys::kShiftFlag);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"live 3=1 first", "set 3=1 'Contrast'"}));
  // Without Shift the same move goes ten times as far.
  pmg::hooks().modifierFlags = nullptr;
  host.calls.clear();
  driver.mouseDown(x0, midY(contrast));
  driver.mouseDragged(x0 + 10, midY(contrast));
  driver.mouseUp(x0 + 10, midY(contrast));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"live 3=10 first", "set 3=10 'Contrast'"}));
}

// Each slider maps its whole range over its track's travel: the track is the row less 104 points
// at the left (122 for the angle) and 74 at the right, inset 6 points each end. With a 402-point
// inspector that is 200 points of travel for the value rows and 182 for the angle. A drag from the
// middle of the track moves the value by the range × points / travel, a tenth of it with Shift.
TEST_F(DevelopInput, EachSliderSpreadsItsRangeOverItsTrack) {
  stage.context().inspectorWidth = 402;
  ASSERT_TRUE(driver.frame());
  const struct {
    const char* id;
    const char* title;
    float move; // points right of the track's middle
    bool fine;
    const char* live;
    const char* commit;
  } rows[] = {
      {"exposure", "", 33, false, "live 0=1.65 first", "set 0=1.65 'Exposure'"},
      {"exposure", "", 20, true, "live 0=0.1 first", "set 0=0.1 'Exposure'"},
      {"Contrast", "", -33, false, "live 3=-33 first", "set 3=-33 'Contrast'"},
      {"Highlights", "", 50, false, "live 25=50 first", "set 25=50 'Highlights'"},
      {"angle", "", 20, false, "live angle=9.9", "set angle=9.9 'Straighten'"},
      {"angle", "", 91, false, "live angle=45", "set angle=45 'Straighten'"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.id) + " " + std::to_string(r.move) + (r.fine ? " fine" : ""));
    const bool angle = std::string(r.id) == "angle";
    stage.context().setCropMode(angle); // the angle is a row of the crop page
    ASSERT_TRUE(driver.frame());
    host.calls.clear();
    const pme::Placed p = row(r.id, r.title);
    const nui::Rect t = track(p);
    ASSERT_FLOAT_EQ(t.w - 12, angle ? 182 : 200);
    const float middle = t.x + t.w / 2;
    driver.mouseDown(middle, midY(p)); // the middle of a symmetric range: the current 0, nothing sent
    if (r.fine) pmg::hooks().modifierFlags = [] { return pm::keys::kShiftFlag; };
    const uint64_t flags = r.fine ? pm::keys::kShiftFlag : 0;
    driver.mouseDragged(middle + r.move, midY(p), flags);
    driver.mouseUp(middle + r.move, midY(p), flags);
    pmg::hooks().modifierFlags = nullptr;
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0], r.live);
    EXPECT_EQ(host.calls[1], r.commit);
  }
}

TEST_F(DevelopInput, WhiteBalanceChips) {
  stage.context().closedSections = {"toneCurve"};
  ASSERT_TRUE(driver.frame());
  const pme::Placed wb = row("wb");
  const nui::Rect s = pme::segmentedRect(wb.rect);
  const auto chip = [&](int i) { driver.click(s.x + s.w * (float(i) + 0.5f) / 3, s.y + 5); };
  chip(2); // Custom: nothing committed, the chips show Custom
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(pme::whiteBalanceMode(stage.context()), 2);
  chip(1); // As Shot with Temperature and Tint at 0
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(pme::whiteBalanceMode(stage.context()), 1);
  chip(0);
  EXPECT_EQ(host.calls, std::vector<std::string>{"autoWhiteBalance"});
  // A press at 0.999 of the width picks the last chip; the right edge itself is outside.
  driver.click(s.x + s.w * 0.999f, s.y + 5);
  EXPECT_EQ(pme::whiteBalanceMode(stage.context()), 2);
  pme::removeStoredChoice(stage.context(), "wbCustom");
  driver.click(s.x + s.w, s.y + 5);
  EXPECT_EQ(pme::whiteBalanceMode(stage.context()), 1);
  EXPECT_EQ(host.calls.size(), 1u);
}

TEST_F(DevelopInput, CustomWhiteBalanceLastsForItsPhoto) {
  for (const auto& [next, kept] :
       std::vector<std::pair<std::string, bool>>{{"a.dng", true}, {"b.dng", false}}) {
    SCOPED_TRACE(next);
    photo([](PMEditorSnapshot&) {});
    pme::setWhiteBalanceMode(stage.context(), 2);
    photo([&](PMEditorSnapshot& s) { s.fileName = next; });
    EXPECT_EQ(pme::whiteBalanceMode(stage.context()), kept ? 2 : 1);
  }
}

TEST_F(DevelopInput, SectionSwitches) {
  stage.context().closedSections = {"toneCurve", "decoding", "whiteBalance", "basic", "colorMixer"};
  ASSERT_TRUE(driver.frame());
  for (const char* section : {"colorGrading", "whiteBalance", "decoding", "detail"}) {
    const pme::Placed header = row(section);
    const nui::Rect sw = pme::sectionSwitchRect(header.rect);
    driver.click(sw.x + 8, sw.y + 8);
  }
  EXPECT_EQ(host.calls, (std::vector<std::string>{"switch colorGradingEye off 'Disable Color Grading'",
                                                  "bypass 4 'Disable Detail'"}));
  // Without a switch the press there unfolds the (folded) section instead.
  EXPECT_EQ(stage.context().closedSections.count("whiteBalance"), 0u);
  EXPECT_EQ(stage.context().closedSections.count("decoding"), 0u);
  EXPECT_EQ(stage.context().closedSections.count("toneCurve"), 1u);
}

TEST_F(DevelopInput, TheLevelButtonActsWithoutTheGate) {
  stage.context().setCropMode(true);
  ASSERT_TRUE(driver.frame());
  const pme::Placed angle = row("angle");
  const nui::Rect level = pme::levelButtonRect(angle.rect);
  driver.click(level.x + 10, level.y + 9);
  EXPECT_TRUE(pme::panels(stage.context()).levelOn);
  photo([](PMEditorSnapshot& s) {
    s.editable = false;
    s.editMessage = "Read-only";
  });
  stage.context().message.clear();
  driver.click(level.x + 10, level.y + 9);
  EXPECT_FALSE(pme::panels(stage.context()).levelOn);
  EXPECT_TRUE(stage.context().message.empty());
  // The slider itself is behind the gate.
  driver.click(xOf(angle, 10), midY(angle));
  EXPECT_EQ(stage.context().message, "Read-only");
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(DevelopInput, TheGateStopsAPressWithItsText) {
  const struct {
    bool photo;
    const char* editMessage;
    const char* errorText;
    const char* shown;
  } cases[] = {
      {false, "", "", "Develop: no photo"},
      {true, "Read-only", "Gone", "Read-only"},
      {true, "", "Gone", "Gone"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.shown);
    photo([&](PMEditorSnapshot& s) {
      s.hasPhoto = k.photo;
      s.editable = false;
      s.editMessage = k.editMessage;
      s.errorText = k.errorText;
    });
    const pme::Placed exposure = row("exposure");
    driver.mouseDown(xOf(exposure, 2), midY(exposure));
    driver.mouseDragged(xOf(exposure, 3), midY(exposure));
    driver.mouseUp(xOf(exposure, 3), midY(exposure));
    EXPECT_EQ(stage.context().message, k.shown);
    EXPECT_TRUE(host.calls.empty());
  }
}

TEST_F(DevelopInput, HeadersFoldAndUndrawnSectionsSayWhy) {
  const pme::Placed decoding = row("decoding");
  driver.click(decoding.rect.x + 100, decoding.rect.y + 16);
  EXPECT_EQ(stage.context().closedSections.count("decoding"), 1u);
  stage.context().setCropMode(true);
  ASSERT_TRUE(driver.frame());
  const pme::Placed straighten = row("straighten");
  driver.click(straighten.rect.x + 100, straighten.rect.y + 16);
  EXPECT_TRUE(stage.context().message.empty()) << "the straighten header does nothing";
  EXPECT_TRUE(host.calls.empty());
}

} // namespace section_input_gui
