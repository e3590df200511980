// SPDX-License-Identifier: GPL-3.0-or-later
// The top bar, tool bar and status bar laid out with the real fonts: what narrowing drops and in
// which order, the search field's width, the title's bounds and the status bar's texts.
#include "tests/nui/window_stage_fakes.h"
#include "tests/support/headless_stage.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The one frame drawn in SetUp loads the fonts that text measuring needs. After it the tests run
// the layout steps on the context directly, read the item lists back, and draw again only where
// accessibility nodes are checked.
class WindowBars : public ::testing::Test {
protected:
  // Shared with the stage: a test edits it in place and the next layout() installs it again.
  std::shared_ptr<PMNanoChrome> chrome = pm::test::fullChrome();
  PMNanoWindowStage stage{nullptr, 200, 300};
  std::unique_ptr<pm::test::HeadlessStage> driver;

  void SetUp() override {
    chrome->inspectorShown = false;
    stage.setChrome(chrome);
    driver = std::make_unique<pm::test::HeadlessStage>(400, 200, 1.0);
    // A skip in SetUp also keeps the test body from running, so no test measures text without a
    // renderer and fonts.
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL: " << driver->error();
    driver->setStage(&stage);
    ASSERT_TRUE(driver->frame()); // loads the fonts
    if (!stage.context().fontsLoaded) GTEST_SKIP() << "no interface font";
  }
  // The driver goes before the stage it draws, because it releases that stage's textures.
  void TearDown() override { driver.reset(); }
  pm::PMCtx& ctx() { return stage.context(); }
  // Lays every bar out for a window of this size.
  void layout(float w, float h = 600) {
    // Installed on each call, since a test may have edited the chrome or put another object in its
    // place.
    stage.setChrome(chrome);
    pm::PMCtx& c = ctx();
    c.viewWidth = w;
    c.viewHeight = h;
    // The frame comes before the bars because they are placed inside its rectangles; the search
    // field, for instance, is measured from centreHeader.
    c.layoutWindowFrame();
    c.layoutTopBar();
    c.layoutToolBar();
    c.layoutStatusBar();
  }
  // Returns the first item with this number, or null when the bar dropped it. The pointer leads
  // into the context's own list, so it must be looked up again after each layout().
  const pm::BarItem* find(const std::vector<pm::BarItem>& list, int64_t number) {
    for (const pm::BarItem& i : list)
      if (i.number == number) return &i;
    return nullptr;
  }
};

TEST_F(WindowBars, NarrowingDropsSkippedThenSliderThenLabelsThenCount) {
  int lastLevel = 5;
  std::set<int> seen;
  // The sweep goes from wide to narrow, so lastLevel can start at the highest level, 5, and may
  // only fall from there.
  for (float w = 1700; w >= 520; w -= 3) {
    layout(w);
    const pm::PMCtx& c = ctx();
    const bool skipped = c.showSkipped, slider = c.sliderRect.w > 0, labels = c.showLabels;
    const bool count = find(c.toolBarItems, 10) != nullptr;
    // Each of these three lines says that a part may show only while the one dropped after it
    // still shows. Together they make the sum below unambiguous: level 3 can only mean labels and
    // count without slider and skipped.
    EXPECT_TRUE(!skipped || slider) << w;
    EXPECT_TRUE(!slider || labels) << w;
    EXPECT_TRUE(!labels || count) << w;
    const int level = int(skipped) + slider + labels + count + 1;
    EXPECT_LE(level, lastLevel) << "a narrower window never shows more, at " << w;
    lastLevel = level;
    seen.insert(level);
    // A dropped slider must vanish twice, as item 7 and as sliderRect, whose width falls to 0.
    EXPECT_EQ(slider, find(c.toolBarItems, 7) != nullptr);
    const pm::BarItem* sort = find(c.toolBarItems, 6);
    ASSERT_NE(sort, nullptr);
    if (!labels) {
      EXPECT_EQ(sort->rect.w, 28) << "icons only";
    }
    // Everything fits left of the search field, which narrows for the items always laid out.
    for (const pm::BarItem& i : c.toolBarItems)
      if (i.number != 8) {
        // Items end at least 8 points before the field, with 0.01 allowed for float rounding: a
        // field at x = 500 lets an item reach 492.01. Item 8 is exempt from this bound.
        EXPECT_LE(i.rect.x + i.rect.w, c.searchFieldRect.x - 8 + 0.01f) << w << " item " << i.number;
      }
  }
  // The loop alone would also pass if nothing were ever dropped, or if two parts went at once.
  // This demands that each level shows up at one sampled width or more.
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5})) << "every stage of narrowing was reached";
}

TEST_F(WindowBars, SearchFieldWidthIsClamped) {
  struct Case {
    // Zero and negative requests mean the default of 180; positive ones are clamped to 120..320,
    // so 50 becomes 120 and 500 becomes 320.
    double asked;
    float width;
  } cases[] = {{0, 180}, {500, 320}, {50, 120}, {-4, 180}, {260, 260}};
  for (float w : {520.f, 560.f}) { // a 320 or 360 point centre: the field leaves the pop-ups room
    // Asking for the maximum in so small a centre forces the bar to narrow the field by itself,
    // though not below 120.
    chrome->searchFieldWidth = 320;
    layout(w);
    EXPECT_GE(stage.searchFieldRect().w, 120) << w;
    EXPECT_LT(stage.searchFieldRect().w, 320) << w;
  }
  for (const Case& c : cases) {
    chrome->searchFieldWidth = c.asked;
    // 1400 is wide enough that only the clamp decides the width, not a lack of room.
    layout(1400);
    const nui::Rect f = stage.searchFieldRect();
    EXPECT_EQ(f.w, c.width) << c.asked;
    EXPECT_EQ(f.h, 28);
    // The right edge is the same for each width, so a wider field grows to the left.
    EXPECT_EQ(f.x + f.w, ctx().layout.centreHeader.x + ctx().layout.centreHeader.w - 50) << "left of More";
  }
}

TEST_F(WindowBars, SearchChipsFollowTheCountWholeAndTheNoteFirst) {
  chrome->searchChips = {"rating 3+", "text: harbour", "format jpeg", "camera/lens canon"};
  chrome->searchNote = "content search is off";
  layout(1700);
  const pm::PMCtx& wide = ctx();
  // Four chips and the note make five rectangles. It is an assertion because the lines below index
  // the list.
  ASSERT_EQ(wide.searchChipRects.size(), 5u) << "all fit in a wide window";
  const pm::BarItem* count = find(wide.toolBarItems, 10);
  ASSERT_NE(count, nullptr);
  EXPECT_GT(wide.searchChipRects[0].x, count->rect.x + count->rect.w);
  // The note has 21 characters and the first chip 9, so the wider rectangle in front identifies
  // the note.
  EXPECT_GT(wide.searchChipRects[0].w, wide.searchChipRects[1].w) << "the note comes first";
  for (size_t i = 1; i < wide.searchChipRects.size(); ++i)
    EXPECT_GT(wide.searchChipRects[i].x, wide.searchChipRects[i - 1].x + wide.searchChipRects[i - 1].w);
  size_t last = 5;
  for (float w = 1700; w >= 900; w -= 50) {
    layout(w);
    const pm::PMCtx& c = ctx();
    EXPECT_LE(c.searchChipRects.size(), last) << w;
    last = c.searchChipRects.size();
    for (const nui::Rect& r : c.searchChipRects) EXPECT_LE(r.x + r.w, c.searchFieldRect.x - 8 + 0.01f) << w;
  }
  // With neither chips nor note the list must be emptied, not left over from the layout before.
  chrome->searchChips.clear();
  chrome->searchNote.clear();
  layout(1700);
  EXPECT_TRUE(ctx().searchChipRects.empty());
}

TEST_F(WindowBars, TitleStaysBetweenTheButtonsAndTheRightEdge) {
  const std::string longTitle(200, 'W');
  // The short title shows where it is placed given room; the long one must be held within the same
  // bounds.
  for (const std::string& title : {std::string("Trip"), longTitle}) {
    for (bool mark : {false, true}) {
      for (float w : {200.f, 400.f, 900.f, 1600.f}) {
        chrome->title = title;
        chrome->titleMark = mark;
        layout(w);
        const pm::BarItem* t = find(ctx().topBarItems, 9);
        if (w < 400 && !t) continue; // the busy text may leave no room at all
        ASSERT_NE(t, nullptr) << w;
        EXPECT_GE(t->rect.x, ctx().navEnd + 12 - 0.01f) << w;
        EXPECT_LE(t->rect.x + t->rect.w, w - 12 + 0.01f) << w;
        // Centring is expected only from 900 up, since in narrower windows the bounds may push the
        // title off the middle.
        if (title == "Trip" && w >= 900) {
          EXPECT_NEAR(t->rect.x + t->rect.w / 2, w / 2, 0.01) << "centred";
        }
      }
    }
  }
  chrome->title.clear();
  layout(900);
  EXPECT_EQ(find(ctx().topBarItems, 9), nullptr);
  chrome->title = "Trip";
  chrome->titleMark = false;
  // Without the busy text, the title's own lack of room is what drops it here.
  chrome->busyText.clear();
  layout(140); // 8 points of room between the buttons and the edge
  EXPECT_EQ(find(ctx().topBarItems, 9), nullptr);
  EXPECT_EQ(ctx().topBarItems.size(), 3u);
}

TEST_F(WindowBars, WithoutTheSubfoldersToggleNeitherItNorGroup) {
  chrome->showsSubfoldersToggle = false;
  layout(1400);
  EXPECT_EQ(find(ctx().toolBarItems, 4), nullptr);
  EXPECT_EQ(find(ctx().toolBarItems, 5), nullptr);
  ASSERT_NE(find(ctx().toolBarItems, 6), nullptr);
  // The remaining items close up: with a sidebar of 200, Sort By starts at 200 + 16 = 216.
  EXPECT_EQ(find(ctx().toolBarItems, 6)->rect.x, ctx().layout.centreHeader.x + 16) << "Sort By comes first";
}

TEST_F(WindowBars, StatusBarWithoutTextsHasNoItemsOrNodes) {
  auto empty = std::make_shared<PMNanoChrome>();
  empty->inspectorShown = false;
  // The member is replaced, not just the stage's copy of the pointer, because layout() would
  // otherwise install the full chrome again.
  chrome = empty;
  layout(1000);
  EXPECT_TRUE(ctx().statusBarItems.empty());
  stage.setChrome(chrome);
  // Nodes are registered while drawing, so the layout above is not enough. The frame uses the
  // driver's own 400 by 200 window.
  ASSERT_TRUE(driver->frame());
  for (const nui::Node& n : ctx().nodes)
    for (const char* id : {"pm.11", "pm.12", "pm.13", "pm.14"}) EXPECT_NE(n.id, id);
}

TEST_F(WindowBars, NoticeAndMessageShareTheStatusBar) {
  chrome->noticeText = std::string(400, 'n');
  chrome->messageText = "Copied";
  layout(1000);
  const pm::BarItem* notice = find(ctx().statusBarItems, 14);
  const pm::BarItem* right = find(ctx().statusBarItems, 13);
  const pm::BarItem* badge = find(ctx().statusBarItems, 12);
  // Checked together before the pointers are used below.
  ASSERT_TRUE(notice && right && badge);
  // The notice is cut to 45 % of the bar, here 450 points, however long its text.
  EXPECT_LE(notice->rect.w, 0.45f * 1000 + 0.01f);
  EXPECT_EQ(badge->rect.x + badge->rect.w, 1000 - 10 + 6) << "the badge's plate reaches past the margin";
  const pm::BarItem* message = find(ctx().statusBarItems, 11);
  ASSERT_NE(message, nullptr);
  EXPECT_NEAR(message->rect.x + message->rect.w / 2, 500, 0.01) << "centred on the bar";

  // A window where the right-hand texts leave the notice little room.
  chrome->rightText = std::string(60, 'r');
  for (float w : {500.f, 700.f, 900.f}) {
    layout(w);
    notice = find(ctx().statusBarItems, 14);
    right = find(ctx().statusBarItems, 13);
    ASSERT_NE(right, nullptr);
    // Notice and message may each be missing in a narrow window, but one that is shown must be
    // wider than a sliver: over 16 points for the notice, over 8 for the message.
    if (notice) {
      EXPECT_LE(notice->rect.x + 6 + notice->rect.w, right->rect.x - 20 + 0.01f) << w;
      EXPECT_GT(notice->rect.w, 16) << w;
    }
    if (const pm::BarItem* m = find(ctx().statusBarItems, 11)) {
      EXPECT_GT(m->rect.w, 8) << w;
    }
  }
  // With both texts gone the right end is just the 10 point margin: 56 - 10 = 46, and 46 - 20 - 10
  // leaves 16, which is not enough. One point more leaves 17 and the notice stays.
  chrome->rightText.clear();
  chrome->badgeText.clear();
  layout(56); // right - 20 - left = 16: the notice is dropped
  EXPECT_EQ(find(ctx().statusBarItems, 14), nullptr);
  layout(57);
  EXPECT_NE(find(ctx().statusBarItems, 14), nullptr);
  chrome->noticeText.clear();
  chrome->messageText = "A long message that has no room";
  // The message is centred on the bar, at 150 here, so a right-hand text reaching that far leaves
  // it no place and it is dropped.
  chrome->rightText = std::string(80, 'r');
  layout(300);
  EXPECT_EQ(find(ctx().statusBarItems, 11), nullptr) << "no room around the centre";
}

} // namespace
