// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX palette's record on a recording host and a fake clock: opening, a second show,
// another plug-in, keeping up with the develop, the live and committed edits through the
// overlay's slider, the idle commit, the status, Escape, the remembered origin and the height fit.
#include "foundation/compat/ns_defaults.h"
#include "tests/editor/editor_stage_support.h"
#include "tests/editor/ofx_palette_support.h"

namespace ofx_palette_cases {

using namespace ofx_palette_test;

// Gives the expected values in the same text form that opens, pushes and commits carry, so the
// tests can compare whole strings.
std::string encode(const ns::Dict& d) {
  return pm::decode::encodeParameterText(d);
}

// Fixture with two plug-ins. The first has a number with bounds 0 to 4, an integer, a toggle and a
// text, in that order and without groups; steps that index the descriptors rely on the order.
class OfxPalette : public PaletteTest {
protected:
  pme::EdCtx ctx;
  void SetUp() override {
    PaletteTest::SetUp();
    ctx.viewWidth = 1400;
    ctx.viewHeight = 900;
    ctx.layout(1400, 900);
    fake.plugins["org.a"] = {
        param("gain", "OfxParamTypeDouble", list({1.0}), {{"min", list({0.0})}, {"max", list({4.0})}}),
        param("size", "OfxParamTypeInteger", list({10})),
        param("on", "OfxParamTypeBoolean", list({0})),
        param("note", "OfxParamTypeString", list({""})),
    };
    fake.plugins["org.b"] = {param("amount", "OfxParamTypeDouble", list({0.5}))};
  }
  // Drawing brings the overlay's layout up to date. Tests that find an item or press the mouse
  // draw a frame first.
  void frame() { overlay.draw(ctx); }
  // Searches the layout of the last frame. The reference points into the overlay's own list, so a
  // caller that keeps an item for longer copies it.
  const FormItem& item(const std::string& id) {
    for (const FormItem& i : overlay.layout().items)
      if (i.id == id) return i;
    // ADD_FAILURE doesn't stop the test, so a valid object has to be returned; the static one
    // outlives the call.
    ADD_FAILURE() << "no form item " << id;
    static FormItem none;
    return none;
  }
  // The stage x of a slider's value.
  float xOf(const FormItem& slider, double value) {
    // Inverse of the slider's own mapping, with 6 points left free at either end. For bounds 0 to
    // 4, value 2 is half of the track, r.x + 6 + 0.5 * (r.w - 12), which is the middle of the
    // item; value 3 lies at three quarters. The bounds must differ, since their difference is the
    // divisor.
    const nui::Rect r = overlay.itemRect(slider);
    return float(r.x + 6 + (value - slider.minimum) / (slider.maximum - slider.minimum) * (r.w - 12));
  }
  float yOf(const FormItem& slider) { return overlay.itemRect(slider).y + 28; }
};

TEST_F(OfxPalette, OpeningTakesTheDescribedParametersOnlyAndLogsTheCounts) {
  // The log may already hold this line, so the tests compare the count before and after instead of
  // expecting an absolute number.
  const size_t before = logCount("EDITOR: OpenFX palette org.a: 4 parameters, 0 groups");
  const auto s = openPalette("org.a", encode({{"gain", list({2.5})}, {"gone", list({7.0})}}));
  ASSERT_TRUE(s);
  EXPECT_TRUE(isPaletteOpen());
  EXPECT_TRUE(isPaletteOpenFor("org.a"));
  EXPECT_FALSE(isPaletteOpenFor("org.A"));
  // The host gets the parameter text unfiltered, with "gone" still in it, and is asked for the
  // descriptions afterwards. Only the palette's own values are cut down to what is described.
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"open org.a " + encode({{"gain", list({2.5})}, {"gone", list({7.0})}}),
                                      "describe org.a"}));
  EXPECT_EQ(s->values.count("gone"), 0u);
  EXPECT_EQ(s->values["gain"][0].doubleValue(), 2.5);
  EXPECT_EQ(logCount("EDITOR: OpenFX palette org.a: 4 parameters, 0 groups"), before + 1);
  // The undescribed parameter never reaches a commit.
  commitEdit(*s);
  ASSERT_EQ(changes.size(), 1u);
  // Size, toggle and text stay at their defaults and so are absent: a commit carries only values
  // that differ from the default.
  EXPECT_EQ(changes[0].text, encode({{"gain", list({2.5})}}));
  // A failing live instance is logged; the palette opens with what the host describes.
  closeNow(s);
  // The error affects the live instance only. Opening must still return a state, built from the
  // four descriptions.
  fake.openError = "plugin 'org.a' not found";
  const size_t logged = logCount("EDITOR: OFX live instance for org.a: plugin 'org.a' not found");
  ASSERT_TRUE(openPalette("org.a"));
  EXPECT_EQ(logCount("EDITOR: OFX live instance for org.a: plugin 'org.a' not found"), logged + 1);
  EXPECT_EQ(current()->descriptors.size(), 4u);
}

TEST_F(OfxPalette, WithoutAnEditorStageNothingOpens) {
  {
    // The last overlay made is the active one; once it is gone there is none.
    PaletteOverlay temporary;
    // Constructing an overlay makes it the active one in place of the fixture's.
    EXPECT_EQ(PaletteOverlay::active(), &temporary);
  }
  // The fixture's overlay still exists, but destroying the newer one doesn't make it active again.
  // That is how this test gets a run without a stage.
  EXPECT_EQ(PaletteOverlay::active(), nullptr);
  const size_t before = logCount("EDITOR: the OpenFX palette could not be created");
  show(request("org.a"));
  EXPECT_FALSE(isPaletteOpen());
  EXPECT_EQ(logCount("EDITOR: the OpenFX palette could not be created"), before + 1);
}

TEST_F(OfxPalette, SliderMovesSendOneLiveChangePerTickAndOneCommitAtTheRelease) {
  const auto s = openPalette("org.a");
  frame();
  const FormItem gain = item("gain#0");
  ASSERT_EQ(gain.kind, FormItem::Kind::slider);
  // Drops the open and describe calls, so that calls[0] further down is the first push to the
  // plug-in.
  fake.calls.clear();
  // The press alone already sets 2, but that value is never reported because the drag replaces it
  // before the tick.
  ASSERT_TRUE(overlay.mouseDown(xOf(gain, 2), yOf(gain), 1));
  advance(0.03);
  overlay.mouseDragged(xOf(gain, 3), yOf(gain));
  EXPECT_TRUE(changes.empty()) << "nothing before the tick";
  // 0.03 + 0.08 = 0.11 seconds since the press, just past the first tick. The one live change
  // carries the newest value, 3, and not the 2 of the press.
  advance(0.08); // the first tick
  ASSERT_EQ(changeList(), (std::vector<std::string>{"live " + encode({{"gain", list({3.0})}})}));
  advance(0.1);
  EXPECT_EQ(changes.size(), 1u) << "no new value, no new live call";
  // No time passes between this move and the release, so 0.5 gets no live change of its own and
  // appears in the commit only.
  overlay.mouseDragged(xOf(gain, 0.5), yOf(gain));
  EXPECT_EQ(fake.count("set "), 0u) << "the plug-in sees no value during a drag";
  overlay.mouseUp(xOf(gain, 0.5), yOf(gain));
  EXPECT_EQ(changeList(), (std::vector<std::string>{"live " + encode({{"gain", list({3.0})}}),
                                                    "commit " + encode({{"gain", list({0.5})}})}));
  // The release pushes the final value once; the fake host's live values then hold it too.
  EXPECT_EQ(fake.count("set "), 1u);
  EXPECT_EQ(fake.calls[0], "set gain " + encode({{"gain", list({0.5})}}));
  EXPECT_EQ(fake.live["org.a"].get("gain").arrayValue()[0].doubleValue(), 0.5);
  // Long enough for many ticks and for the idle commit, so a timer still holding the edit would
  // show up as a third change.
  advance(1);
  EXPECT_EQ(changes.size(), 2u) << "the timer sends nothing after the commit";
  // The committed text is remembered, which lets the palette recognise its own commit when the
  // develop hands it back.
  EXPECT_EQ(s->lastParamsText, encode({{"gain", list({0.5})}}));
}

TEST_F(OfxPalette, AnEditLeftAloneIsCommittedAfterAThirdOfASecond) {
  const auto s = openPalette("org.a");
  // Storing a value and starting an edit are separate steps: setValue changes the palette's value,
  // beginLiveEdit makes it a pending edit that the timer reports and later commits.
  s->setValue("size", 0, Any(12.0));
  beginLiveEdit(*s, "size");
  // 0.3 seconds is past the tick but short of a third of a second, so there is a live change and
  // no commit yet. The next 0.1 brings the total to 0.4 and the commit follows.
  advance(0.3);
  EXPECT_EQ(changeList(), (std::vector<std::string>{"live " + encode({{"size", list({12.0})}})}));
  advance(0.1);
  EXPECT_EQ(changeList(), (std::vector<std::string>{"live " + encode({{"size", list({12.0})}}),
                                                    "commit " + encode({{"size", list({12.0})}})}));
  EXPECT_FALSE(s->pendingCommit);
  // Another parameter's edit commits the pending one first.
  s->setValue("gain", 0, Any(2.0));
  beginLiveEdit(*s, "gain");
  // Gain is still pending here. Its commit must report size as 12: the 14 belongs to the edit that
  // is just starting.
  s->setValue("size", 0, Any(14.0));
  beginLiveEdit(*s, "size");
  EXPECT_EQ(changes.back().text, encode({{"gain", list({2.0})}, {"size", list({12.0})}}));
  // Switching to another parameter counts as the end of the gain edit, so gain has been pushed to
  // the plug-in exactly once.
  EXPECT_EQ(fake.count("set gain"), 1u);
}

TEST_F(OfxPalette, AValueThePlugInRefusesIsLoggedAndStillCommitted) {
  const auto s = openPalette("org.a");
  fake.setError = "bad value";
  // Opening has read the descriptions once; clearing the calls makes the later count of zero speak
  // of the push alone.
  fake.calls.clear();
  const size_t before = logCount("EDITOR: OFX setParam gain -> org.a: bad value");
  s->setValue("gain", 0, Any(3.0));
  beginLiveEdit(*s, "gain");
  commitEdit(*s);
  EXPECT_EQ(logCount("EDITOR: OFX setParam gain -> org.a: bad value"), before + 1);
  // The develop gets the user's value even though the live instance refused it.
  EXPECT_EQ(changes.back().text, encode({{"gain", list({3.0})}}));
  EXPECT_EQ(fake.count("describe"), 0u) << "descriptions are not read again after a failed push";
}

TEST_F(OfxPalette, ThePlugInsOwnChangesAppearAfterAPush) {
  const auto s = openPalette("org.a");
  // Stands in for a plug-in that reacts to one parameter by changing another: pushing the toggle
  // sets size to 99 in the live values.
  fake.onSet = [](ns::Dict& live, const std::string& name) {
    if (name == "on") live.set("size", list({99.0}));
  };
  setToggle(*s, "on", true);
  EXPECT_EQ(s->values["size"][0].doubleValue(), 99);
  // A toggle commits at once, without waiting for the clock. The text already holds size 99, so
  // the live values are read back between the push and the commit.
  EXPECT_EQ(changes.back().text, encode({{"on", list({int64_t(1)})}, {"size", list({99.0})}}));
}

TEST_F(OfxPalette, ASecondShowForTheSamePlugInDuringADragKeepsTheDrag) {
  const auto s = openPalette("org.a");
  s->setValue("gain", 0, Any(3.5));
  beginLiveEdit(*s, "gain");
  std::vector<std::string> second;
  // Same plug-in, but other values, another photo and another receiver, to show which of these a
  // pending edit holds back.
  Open again = request("org.a", encode({{"gain", list({2.0})}}), "/p/b.jpg");
  again.onChange = [&](const ns::Dict& v, bool) { second.push_back(encode(v)); };
  show(std::move(again));
  // The state object is reused, and path, parameter text and callback are taken from the new
  // request. Only the values stay as they are, because gain is still being edited.
  EXPECT_EQ(current(), s);
  EXPECT_EQ(s->path, "/p/b.jpg");
  EXPECT_EQ(s->lastParamsText, encode({{"gain", list({2.0})}}));
  EXPECT_EQ(s->values["gain"][0].doubleValue(), 3.5);
  commitEdit(*s);
  // The callback was replaced along with the path, so the edit begun under the first show is
  // reported to the second receiver and the first hears nothing.
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(second, (std::vector<std::string>{encode({{"gain", list({3.5})}})}));
  // Without a pending edit the new values are taken.
  show(request("org.a", encode({{"gain", list({1.5})}})));
  EXPECT_EQ(s->values["gain"][0].doubleValue(), 1.5);
}

TEST_F(OfxPalette, ShowForAnotherPlugInCommitsClosesAndOpensANewOne) {
  const auto a = openPalette("org.a");
  a->setValue("gain", 0, Any(2.0));
  beginLiveEdit(*a, "gain");
  // Opening the second plug-in closes the first palette. Its pending edit has to go out before
  // that, or the value 2 would be lost.
  const auto b = openPalette("org.b");
  ASSERT_TRUE(b);
  EXPECT_NE(a, b);
  // The test's shared pointer keeps the closed state alive, so its flag can still be read.
  EXPECT_FALSE(a->shown);
  EXPECT_EQ(closes, 1);
  // A commit without a live change before it, as the clock has not moved since the edit began.
  EXPECT_EQ(changeList(), (std::vector<std::string>{"commit " + encode({{"gain", list({2.0})}})}));
  EXPECT_EQ(fake.count("set gain"), 0u) << "closing pushes nothing to the plug-in";
  EXPECT_TRUE(isPaletteOpenFor("org.b"));
  // The closed palette's timer does nothing more.
  advance(1);
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(OfxPalette, KeepingUpWithTheDevelop) {
  const auto s = openPalette("org.a", encode({{"gain", list({2.0})}}));
  // Its own commit comes back as a no-op.
  s->setValue("gain", 0, Any(3.0));
  beginLiveEdit(*s, "gain");
  commitEdit(*s);
  fake.calls.clear();
  // This text equals the one last committed, so nothing is reopened or described again. Without
  // that comparison each commit would cause a reload.
  syncFromDevelop("/p/a.jpg", encode({{"gain", list({3.0})}}));
  EXPECT_TRUE(fake.calls.empty());
  // Undo, elsewhere: the values follow.
  syncFromDevelop("/p/a.jpg", encode({{"gain", list({2.0})}}));
  EXPECT_EQ(s->values["gain"][0].doubleValue(), 2.0);
  // The calls were cleared above, so this one is the reload: changed values from outside reopen
  // the live instance with the new text.
  EXPECT_EQ(fake.count("open org.a"), 1u);
  // Another photo drops a pending edit without committing it.
  const size_t commits = changes.size();
  s->setValue("size", 0, Any(50.0));
  beginLiveEdit(*s, "size");
  // The path decides. The pending 50 was meant for the first photo and must not end up in the
  // second, so it is dropped and the new photo's 7 is taken.
  syncFromDevelop("/p/b.jpg", encode({{"size", list({7.0})}}));
  EXPECT_EQ(changes.size(), commits);
  EXPECT_FALSE(s->pendingCommit);
  EXPECT_EQ(s->path, "/p/b.jpg");
  EXPECT_EQ(s->values["size"][0].doubleValue(), 7.0);
  EXPECT_EQ(s->values["gain"][0].doubleValue(), 1.0) << "back to its default";
  // The same photo with a pending edit keeps the edit.
  s->setValue("size", 0, Any(60.0));
  beginLiveEdit(*s, "size");
  // The text differs from the last one, yet the path is the same, so the pending 60 wins over the
  // incoming values.
  syncFromDevelop("/p/b.jpg", encode({}));
  EXPECT_EQ(s->values["size"][0].doubleValue(), 60.0);
}

TEST_F(OfxPalette, EscapeAfterAPressCommitsOnceClosesAndRemembersTheOrigin) {
  const auto s = openPalette("org.a");
  frame();
  // A press on the title bar gives the palette the keyboard; Escape reaches it only after a press
  // inside.
  overlay.mouseDown(s->x + 100, s->y + 20, 1);
  overlay.mouseUp(s->x + 100, s->y + 20);
  s->setValue("gain", 0, Any(2.5));
  beginLiveEdit(*s, "gain");
  EXPECT_TRUE(overlay.keyDown(stage_test::key(stage_test::kEscape)));
  EXPECT_FALSE(isPaletteOpen());
  // One entry only: Escape commits the pending edit and the closing that follows finds nothing
  // left to commit.
  EXPECT_EQ(changeList(), (std::vector<std::string>{"commit " + encode({{"gain", list({2.5})}})}));
  EXPECT_EQ(closes, 1);
  char origin[64];
  // The origin is stored as two whole numbers with a comma between them, the form the opening
  // reads back.
  std::snprintf(origin, sizeof origin, "%ld,%ld", long(s->x), long(s->y));
  EXPECT_EQ(ns::defaults::stringForKey("PMOFXPaletteOrigin"), origin);
  EXPECT_EQ(std::string(origin), "980,154");
  // Keys pressed after a press elsewhere stay with the stage.
  const auto again = openPalette("org.a");
  frame();
  // The palette's left edge is at 980, so x = 5 is well outside and the keyboard goes back to the
  // stage.
  overlay.mouseDown(5, 500, 1);
  overlay.mouseUp(5, 500);
  EXPECT_FALSE(overlay.keyDown(stage_test::key(stage_test::kEscape)));
  EXPECT_TRUE(isPaletteOpen());
}

TEST_F(OfxPalette, KeysOfThePalette) {
  const auto s = openPalette("org.a");
  // The result tells whether the palette used the key. Enter is used only to commit a pending
  // edit; otherwise it is left to others.
  EXPECT_FALSE(onKey(s, Key::enter, false)) << "nothing pending";
  s->setValue("gain", 0, Any(2.0));
  beginLiveEdit(*s, "gain");
  EXPECT_TRUE(onKey(s, Key::enter, false));
  EXPECT_EQ(changes.size(), 1u);
  // W closes only when the last argument is true, and that argument alone gives other keys no
  // meaning.
  EXPECT_FALSE(onKey(s, Key::w, false));
  EXPECT_FALSE(onKey(s, Key::other, true));
  EXPECT_TRUE(isPaletteOpen());
  EXPECT_TRUE(onKey(s, Key::w, true));
  EXPECT_FALSE(isPaletteOpen());
}

TEST_F(OfxPalette, TheRememberedOriginIsUsedOnlyWhereThePaletteFits) {
  // A stored origin counts only if the entire palette lies inside the working area; otherwise it
  // opens at 980,154. At x = 1100 just 300 points remain of the 1400, too few for its width. Text
  // that doesn't give two numbers is treated the same way.
  struct Case {
    const char* stored;
    float x, y;
  };
  for (const Case& c : std::vector<Case>{{"", 980, 154},
                                         {"100,200", 100, 200},
                                         {"5000,5000", 980, 154},
                                         {"1100,200", 980, 154}, // its right edge would leave the area
                                         {"-3,200", 980, 154},
                                         {"left,top", 980, 154},
                                         {"20", 980, 154}}) {
    SCOPED_TRACE(c.stored);
    // Written anew on each round, because closing a palette stores its own origin under the same
    // key.
    ns::defaults::setObjectForKey(Any(std::string(c.stored)), "PMOFXPaletteOrigin");
    const auto s = openPalette("org.a");
    frame();
    EXPECT_FLOAT_EQ(s->x, c.x);
    EXPECT_FLOAT_EQ(s->y, c.y);
    // A palette left open would be reused for the same plug-in, and the next stored origin would
    // never be read.
    closeNow(s);
  }
}

TEST_F(OfxPalette, TheHeightFitsTheFormOnceWithinItsBounds) {
  struct Case {
    float content, height;
  };
  // The working area is 822 high: at most 575 points (70 %), at least 180.
  for (const Case& c : std::vector<Case>{{40, 180}, {300.4f, 379}, {2000, 575}}) {
    SCOPED_TRACE(c.content);
    const auto s = openPalette("org.a");
    // Set by hand. No frame is drawn in this test, so no layout replaces the number before the
    // clock moves.
    s->contentHeight = c.content;
    advance(0.1);
    EXPECT_TRUE(s->sized);
    EXPECT_FLOAT_EQ(s->height, c.height);
    // The sized flag is already set, so this smaller content must not shrink the palette; a height
    // the user has chosen would be lost the same way.
    s->contentHeight = 100;
    advance(0.1);
    EXPECT_FLOAT_EQ(s->height, c.height) << "only once";
    closeNow(s);
  }
  // A small working area: the minimum wins.
  overlay.bounds = {0, 34, 1400, 200};
  const auto s = openPalette("org.a");
  s->contentHeight = 400;
  advance(0.1);
  // 70 % of 200 is 140, less than the minimum of 180, so the two bounds cross and the lower one
  // has to be applied last.
  EXPECT_FLOAT_EQ(s->height, 180);
}

TEST_F(OfxPalette, TheStatusGoesAfterSixSeconds) {
  const auto s = openPalette("org.a");
  setStatus(*s, "Pressed");
  // 5.9 seconds is just short of the limit; the next 0.2 makes 6.1 and clears the text.
  advance(5.9);
  EXPECT_EQ(s->status, "Pressed");
  advance(0.2);
  EXPECT_EQ(s->status, "");
  // Zero means that no expiry is running.
  EXPECT_EQ(s->statusExpiry, 0);
  setStatus(*s, "");
  EXPECT_EQ(s->statusExpiry, 0) << "an empty status never expires";
}

TEST_F(OfxPalette, TheTitleBarMovesThePaletteWithinTheWorkingArea) {
  const auto s = openPalette("org.a");
  frame();
  ASSERT_TRUE(overlay.mouseDown(s->x + 100, s->y + 20, 1));
  // Aims 5000 points beyond the top left corner. The palette stops at 0,34, the corner of the
  // working area, whose top is 34 and not 0.
  overlay.mouseDragged(s->x + 100 - 5000, s->y + 20 - 5000);
  overlay.mouseUp(0, 0);
  EXPECT_FLOAT_EQ(s->x, 0);
  EXPECT_FLOAT_EQ(s->y, 34);
  // The corner sizes it, never below its minimum.
  overlay.mouseDown(s->x + s->width - 3, s->y + s->height - 3, 1);
  overlay.mouseDragged(-4000, -4000);
  overlay.mouseUp(-4000, -4000);
  EXPECT_FLOAT_EQ(s->width, kMinimumWidth);
  EXPECT_FLOAT_EQ(s->height, kMinimumHeight);
  // Presses outside go on to the next overlay.
  EXPECT_FALSE(overlay.mouseDown(1300, 800, 1));
}

TEST_F(OfxPalette, OptionsMenu) {
  const auto s = openPalette("org.a", encode({{"gain", list({2.0})}}));
  const std::vector<PMMenuItem> items = optionsMenuItems();
  std::vector<std::string> titles;
  // Flattens each entry to "title|id", so one comparison covers order, separators, titles and ids.
  for (const PMMenuItem& i : items) titles.push_back(i.separator ? "---" : i.title + "|" + i.id);
  EXPECT_EQ(titles, (std::vector<std::string>{"Reset to defaults|reset", "---", "Expand all|expand",
                                              "Collapse all|collapse", "---", "Close|close"}));
  applyOptionsChoice(s, "reset");
  // With every value at its default there is nothing to list, so the commit's text is empty. It is
  // still sent, as the develop has to drop the earlier gain.
  EXPECT_EQ(changeList(), (std::vector<std::string>{"commit "}));
  EXPECT_EQ(s->values["gain"][0].doubleValue(), 1.0);
  applyOptionsChoice(s, "close");
  EXPECT_FALSE(isPaletteOpen());
  // The menu may answer after the palette has closed. The state still exists through the shared
  // pointer, so the choice has to be refused by checking whether it is shown.
  applyOptionsChoice(s, "reset");
  EXPECT_EQ(changes.size(), 1u) << "a closed palette ignores a late choice";
}

// The overlay keeps the form between frames; whatever the form is built from, changed in any
// way (in place too), shows at the next frame.
TEST_F(OfxPalette, TheFormShownFollowsEveryChangeToWhatItIsBuiltFrom) {
  const auto s = openPalette("org.a");
  // Compares what the overlay shows after a frame with a form built afresh from the same state and
  // width. A stale form in the overlay shows up as the first differing field.
  auto same = [&](const char* step) {
    SCOPED_TRACE(step);
    frame();
    const FormLayout built = buildForm(*s, overlay.bodyRect().w);
    const std::vector<FormItem>& shown = overlay.layout().items;
    // The loop indexes both lists by the same number, so differing sizes must end the comparison
    // here. ASSERT leaves only this lambda; the later steps still run.
    ASSERT_EQ(shown.size(), built.items.size());
    EXPECT_FLOAT_EQ(overlay.layout().contentHeight, built.contentHeight);
    for (size_t i = 0; i < shown.size(); ++i) {
      const FormItem &a = shown[i], &b = built.items[i];
      EXPECT_EQ(a.id, b.id) << i;
      EXPECT_EQ(a.label, b.label) << a.id;
      EXPECT_EQ(a.text, b.text) << a.id;
      EXPECT_EQ(a.value, b.value) << a.id;
      EXPECT_EQ(a.on, b.on) << a.id;
      EXPECT_EQ(a.expanded, b.expanded) << a.id;
      EXPECT_EQ(a.defaultValue, b.defaultValue) << a.id;
      EXPECT_EQ(a.rect.y, b.rect.y) << a.id;
      EXPECT_EQ(a.rect.w, b.rect.w) << a.id;
    }
  };
  same("opened");
  struct Step {
    const char* name;
    // The functions write straight into the state and tell the overlay nothing, so it has to
    // notice the change by itself.
    std::function<void(State&)> change;
  };
  // The changes add up on one state and their order matters: the group must be given to the second
  // parameter before folding it can have an effect. A new input of the form needs a step here.
  const std::vector<Step> steps = {
      {"a value in place", [](State& st) { st.values["gain"][0] = Any(2.5); }},
      {"a text parameter given a number", [](State& st) { st.values["note"] = {Any(int64_t(7))}; }},
      {"a toggle", [](State& st) { st.values["on"] = {Any(int64_t(1))}; }},
      {"a default", [](State& st) { st.defaults["gain"] = {Any(3.0)}; }},
      {"a label in place", [](State& st) { st.descriptors[0].set("label", Any("Strength")); }},
      {"a group in place", [](State& st) { st.descriptors[1].set("groups", list({Any("Tone")})); }},
      {"the group folded", [](State& st) { st.collapsed.insert("Tone"); }},
      {"the status", [](State& st) { st.status = "Measured"; }},
      {"the width", [](State& st) { st.width = 300; }},
      {"a parameter fewer", [](State& st) { st.descriptors.pop_back(); }},
  };
  for (const Step& step : steps) {
    step.change(*s);
    same(step.name);
  }
  // Gain is outside the folded group, so it is still in the form, under the label given several
  // steps earlier.
  EXPECT_EQ(item("gain#0").label, "Strength");
  EXPECT_EQ(item("reset").text, "Measured");
}

} // namespace ofx_palette_cases
