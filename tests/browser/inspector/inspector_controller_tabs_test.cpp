// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's controller with the program's tabs on the headless stage and a test clock:
// the stored tab, what clicks on the drawn panel run, the placeholders, the EXIF list's
// disclosure across tab switches, and the XMP Ops tab's coalesced refreshes and Clear.
#include "browser/controllers/inspector_controller.h"
#include "browser/inspector/inspector_tabs.h"
#include "browser/inspector/xmp_operations_log.h"
#include "tests/browser/inspector/inspector_fixture.h"
#include "win/stage/fonts/stage_fonts.h"
#include "xmp/sidecar_edits.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using pm::browser::NanoInspectorController;
using namespace pm::browser::inspector;

// A tab whose document the test writes.
class ScriptedTab : public NanoInspectorTab {
public:
  // Each build copies this document whole, so a change made here shows up after the controller's
  // next refresh, and the actions filed in it stay callable.
  NanoInspectorDoc content;
  // The refresh callback is dropped, so this tab cannot ask for a rebuild itself; a test calls
  // controller->refresh() after editing content.
  void start(std::function<void()>) override {}
  void build(NanoInspectorDoc& doc) override { doc = content; }
};

class InspectorWithTabsTest : public InspectorTabFixture {
protected:
  PanelStage driven;
  std::unique_ptr<NanoInspectorController> controller;
  // Not owned: the controller holds the tab, so the pointer is good only as long as that tab
  // lives. It stays null unless make is called with scriptCache.
  ScriptedTab* scripted = nullptr; // kind 0, when asked for

  void SetUp() override {
    InspectorTabFixture::SetUp();
    // A skip here keeps the test body from running, but TearDown still runs, so it has to cope
    // with a controller that was never made.
    if (!driven.make()) GTEST_SKIP() << "no off-screen GL";
    xmpOperationsInstall();
  }
  void TearDown() override {
    // The controller goes first, while the stage and the fake services it was built on still
    // exist. Resetting an empty pointer does nothing.
    controller.reset();
    // The listener is set through a free function, not on this fixture, so it would otherwise
    // outlast the test.
    pm::xmp::setOperationListener(nullptr);
    InspectorTabFixture::TearDown();
  }
  void make(int tab, bool scriptCache = false) {
    // The stored tab has to be in place before the controller is constructed, because the
    // constructor takes its first tab from it.
    services.integers["selectedLogTab"] = tab;
    // scriptCache is captured by value because the factory is called again on later tab switches,
    // after make has returned.
    controller = std::make_unique<NanoInspectorController>(driven.stage.get(), [this, scriptCache](int kind) {
      if (kind == 0 && scriptCache) {
        auto made = std::make_unique<ScriptedTab>();
        scripted = made.get();
        // Converted to the base pointer by hand: a lambda without a declared return type needs the
        // same type from both of its returns.
        return std::unique_ptr<NanoInspectorTab>(std::move(made));
      }
      return makeTab(kind);
    });
  }
  // Tests compare these pointers to see whether a refresh published a new record. Holding the old
  // one keeps its address from being reused, so a different pointer really means a new record.
  std::shared_ptr<const PMNanoInspector> record() { return driven.ctx().inspector; }
  std::vector<std::string> recordLines() {
    std::vector<std::string> out;
    for (const PMNanoInspectorLine& l : record()->lines) out.push_back(lineText(l));
    return out;
  }
  // Looks in what the last frame laid out, so a frame must be drawn first. The result points into
  // that list and is meant for immediate use; null means no such item was drawn.
  const InspectorLayoutItem* item(int32_t kind, const std::string& key) {
    for (const InspectorLayoutItem& i : driven.ctx().inspectorState.items)
      if (i.kind == kind && i.key == key) return &i;
    return nullptr;
  }
  void clickOn(const InspectorLayoutItem* i) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does stop the null
    // item from being read.
    ASSERT_TRUE(i);
    // Copied before the click, so nothing here depends on the item list once the press has been
    // handled.
    const nui::Rect r = i->rect;
    driven.driver->click(r.x + r.w / 2, r.y + r.h / 2);
  }
};

TEST_F(InspectorWithTabsTest, AStoredTabOutsideTheKindsSelectsCache) {
  // 9 and -1 both give 0, so an unknown number is not clamped to the nearest kind; 3 is a real
  // kind and is kept.
  for (const int64_t stored : {9, -1, 3}) {
    services.integers["selectedLogTab"] = stored;
    NanoInspectorController c(driven.stage.get(), makeTab);
    EXPECT_EQ(c.selectedTab(), stored == 3 ? 3 : 0) << stored;
  }
}

TEST_F(InspectorWithTabsTest, PressesOnAFactADisabledButtonOrAMenuItemWithoutMenuRunNothing) {
  make(0, true);
  int ran = 0;
  // A reference to the tab's own content, not to the controller's built copy, so the edit further
  // down reaches the next build.
  NanoInspectorDoc& doc = scripted->content;
  PMNanoInspectorLine& fact = doc.fact("Label", "value");
  // The fact gets an action on purpose: its line must ignore the press even though there is
  // something on file to run.
  doc.action(fact.id, [&] { ++ran; });
  doc.text("buttons", 0, tint::primary, [&](PMNanoInspectorLine& l) {
    PMNanoInspectorControl off = doc.button("off", "Off", {}, false, [&] { ++ran; });
    // button() has already filed the action, so switching the control off afterwards leaves that
    // action in the document. The count staying 0 shows that the control's state is respected.
    off.enabled = false;
    PMNanoInspectorControl menu = doc.button("menu", "Menu", {}, false, [&] { ++ran; });
    menu.opensMenu = true;
    l.controls = {off, menu};
  });
  controller->setOpen(true);
  ASSERT_TRUE(driven.driver->frame());
  clickOn(item(InspectorItemLine, "L0"));
  clickOn(item(InspectorItemButton, "off"));
  clickOn(item(InspectorItemButton, "menu"));
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(driven.overlay().menus.empty());
  // The same document's enabled control does run (the clicks land).
  doc.lines[1].controls[0].enabled = true;
  // Rebuilds from the edited content; the frame after it lays the button out again as enabled.
  controller->refresh();
  ASSERT_TRUE(driven.driver->frame());
  clickOn(item(InspectorItemButton, "off"));
  EXPECT_EQ(ran, 1);
}

TEST_F(InspectorWithTabsTest, ThePlaceholdersShowOneLineAndNeverRefresh) {
  const struct {
    int kind;
    const char* icon;
    // line is in lineText's form, where an empty value and detail leave three bars before the
    // note; copy joins title and note with a space.
    std::string line, copy;
  } cases[] = {
      {4, "icloud", "8|iCloud is not available in Plovermark for Linux.",
       "iCloud is not available in Plovermark for Linux."},
      {5, "globe",
       "8|Publishing galleries online is not available in Plovermark for Linux.|||Use Export or Quick Export "
       "instead.",
       "Publishing galleries online is not available in Plovermark for Linux. Use Export or Quick Export "
       "instead."},
  };
  for (const auto& c : cases) {
    make(c.kind);
    controller->setOpen(true);
    EXPECT_EQ(recordLines(), (std::vector<std::string>{c.line}));
    EXPECT_EQ(record()->lines[0].symbol, c.icon);
    EXPECT_EQ(controller->doc()->copyTexts.at("L0"), c.copy);
    const auto shown = record();
    services.emit(17);
    services.emit(0);
    // A full second gives any delayed refresh time to fire before the record is compared.
    services.queue.advance(1);
    EXPECT_EQ(record(), shown) << "nothing refreshed";
    EXPECT_EQ(services.queue.pendingTimers(), 0u);
    // Without this, make would construct the next controller while the old one still existed,
    // since assignment destroys the old one last.
    controller.reset();
  }
}

TEST_F(InspectorWithTabsTest, EveryKindHasItsTabAndTheSearchIndexSaysWhySearchIsOff) {
  for (const auto& info : NanoInspectorController::tabTable()) EXPECT_TRUE(makeTab(info.kind)) << info.kind;
  EXPECT_TRUE(dynamic_cast<NanoInspectorSpaceMapTab*>(makeTab(7).get()));
  // The factory itself has no fallback: an unknown kind gives an empty pointer.
  EXPECT_FALSE(makeTab(9));
  // The search service's stand-in: its index is never open.
  make(6);
  controller->setOpen(true);
  services.queue.advance(0.1);
  EXPECT_EQ(recordLines(),
            (std::vector<std::string>{"8|Search is not available: the search index is not open."}));
  EXPECT_EQ(record()->lines[0].symbol, "magnifyingglass.circle");
  EXPECT_EQ(record()->summary, "");
}

// Every symbol of the tab strip and of the tabs' lines is one of the program's icons.
TEST(InspectorSymbols, EachHasAnIcon) {
  pm::stage::setIconFolderForTesting(std::string(PM_SOURCE_DIR) + "/Resources/icons");
  std::vector<std::string> names = {"info.circle",   "camera",   "dial.high",
                                    "photo",         "calendar", "location",
                                    "doc.text.fill", "doc.text", "checkmark.circle.fill",
                                    "circle.dashed", "sparkles", "magnifyingglass.circle",
                                    "icloud",        "globe"};
  // Taken from the table, so a tab added there has its icon checked without a change to the list
  // above.
  for (const auto& info : NanoInspectorController::tabTable()) names.push_back(info.icon);
  for (const std::string& name : names) {
    std::vector<unsigned char> mask;
    EXPECT_TRUE(pm::stage::rasterizeIcon(name, 24, mask)) << name;
    // Catches an icon that loads but draws next to nothing: more than 20 samples must be over half
    // opaque.
    EXPECT_GT(std::count_if(mask.begin(), mask.end(), [](unsigned char a) { return a > 128; }), 20) << name;
  }
  pm::stage::setIconFolderForTesting({});
}

TEST_F(InspectorWithTabsTest, TheExifListIsClosedAgainAfterATabSwitch) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string photo = makePhoto("IMG_2.jpg", {"-Make=Canon", "-Model=Canon EOS R5", "-FNumber=2.8"});
  show({photo});
  select(photo);
  make(1);
  controller->setOpen(true);
  settle();
  // settle delivers the loaded metadata; the refresh it causes is delayed, so the clock has to
  // move as well.
  services.queue.advance(0.1);
  const size_t closed = record()->lines.size();
  ASSERT_EQ(record()->lines.back().id, "exif.raw");
  ASSERT_TRUE(driven.driver->frame());
  clickOn(item(InspectorItemDisclosure, "exif.raw"));
  const size_t open = record()->lines.size();
  EXPECT_GT(open, closed);
  // The opened list is expected to add its lines in pairs.
  EXPECT_EQ((open - closed) % 2, 0u);
  // Going to a placeholder and back must forget that the list was open.
  controller->inspectorSelectTab(4);
  controller->inspectorSelectTab(1);
  settle();
  services.queue.advance(0.1);
  EXPECT_EQ(record()->lines.size(), closed);
}

TEST_F(InspectorWithTabsTest, XmpOpsRefreshesOnceForABurstAndClearLeavesTheTitle) {
  make(4); // a placeholder, which never asks for a refresh
  controller->setOpen(true);
  // Shown later: what happened meanwhile is listed.
  pm::xmp::traceOperation("SET_RATING", "/P/hidden.jpg", "");
  services.queue.run();
  controller->inspectorSelectTab(2);
  EXPECT_EQ(record()->summary, "1 op");
  EXPECT_EQ(recordLines()[3], "4|/P/hidden.jpg");

  const int timersBefore = services.queue.delayedPosts;
  const auto before = record();
  // The burst spans 10 × 7 = 70 ms without a refresh, and 20 ms more brings it. The single timer
  // therefore falls due between 70 and 90 ms after the first operation and is not restarted by
  // later ones.
  for (int i = 0; i < 10; ++i) {
    pm::xmp::traceOperation("SET_LABEL", "/P/" + std::to_string(i) + ".jpg", "");
    services.queue.run();
    services.queue.advance(0.007);
  }
  EXPECT_EQ(record(), before) << "not yet";
  services.queue.advance(0.02);
  EXPECT_NE(record(), before);
  EXPECT_EQ(services.queue.delayedPosts - timersBefore, 1) << "one refresh for the burst";
  // The hidden operation from before plus the ten of the burst.
  EXPECT_EQ(record()->summary, "11 ops");
  EXPECT_EQ(recordLines()[3], "4|/P/9.jpg") << "newest first";

  ASSERT_TRUE(driven.driver->frame());
  clickOn(item(InspectorItemButton, "xmpops.clear"));
  services.queue.run(); // the log empties on a later turn, then the tab asks for a refresh
  services.queue.advance(0.1);
  EXPECT_EQ(recordLines(),
            (std::vector<std::string>{"4|XMP Operations Log",
                                      "8|No XMP operations yet|||Rotate images to see XMP operations"}));
  EXPECT_EQ(record()->summary, "0 ops");
}

} // namespace
} // namespace pm::test
