// SPDX-License-Identifier: GPL-3.0-or-later
// The source and colour-space menus: their items for a JPEG and a RAW, shown through the headless
// stage's overlay host, and the choice applied as one undoable change.
#include "tests/editor/file_host_test_support.h"

#include "tests/support/headless_stage.h"

using namespace host_test;
using pm::test::FakeOverlayHost;
using pm::test::HeadlessStage;

namespace {

// These tests compare the menu rows the host builds, then let a fake overlay answer a shown menu
// and check what the answer does to the develop and the undo list. The fixture adds an off-screen
// view to the host tests and attaches it to the stage, which is how a menu reaches the overlay.
// The view belongs to the driver, so the stage has to let go of it before the driver is destroyed.
// Without a GL context the tests are skipped.
class MenuTest : public HostTest {
protected:
  std::unique_ptr<HeadlessStage> driver;

  void SetUp() override {
    HostTest::SetUp();
    driver = std::make_unique<HeadlessStage>(800, 600, 1.0);
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL context: " << driver->error();
    stage->setStageView(&driver->view());
  }
  // This runs after a skipped SetUp as well, when no view was attached. The driver goes last,
  // because the stage points into it until the view is detached.
  void TearDown() override {
    if (stage) stage->setStageView(nullptr);
    HostTest::TearDown();
    driver.reset();
  }
  FakeOverlayHost& overlay() { return driver->view().overlay; }
  // "title|enabled|checked|help" of each item, "---" for a separator.
  static std::vector<std::string> rows(const std::vector<PMMenuItem>& items) {
    std::vector<std::string> out;
    // The id stands between the check mark and the help, as in "Fennic|off|x|source:fennic|help".
    // The help text is only marked as present, so tests that care about its wording read the
    // item's text itself.
    for (const PMMenuItem& i : items)
      out.push_back(i.separator ? "---"
                                : i.title + "|" + (i.enabled ? "on" : "off") + "|" + (i.checked ? "x" : "") +
                                      "|" + i.id + (i.text.empty() ? "" : "|help"));
    return out;
  }
};

} // namespace

// A JPEG cannot choose a decoder, so its source rows are disabled, yet the stored one keeps its
// check mark. Stored names match without regard to case: "FENNIC" checks Fennic and "HdR" checks
// the HDR row.
TEST_F(MenuTest, ItemsOfAJpegAndARaw) {
  ns::Dict d;
  d.set("cr.source", ns::Any(std::string("FENNIC")));
  d.set("cr.colorSpace", ns::Any(std::string("HdR")));
  open("/photos/a.jpg", d);
  const auto source = host->sourceMenuItems();
  EXPECT_EQ(rows(source),
            (std::vector<std::string>{"Default|off||source:|help", "Fennic|off|x|source:fennic|help",
                                      "Apple Raw|off||source:apple|help"}));
  EXPECT_EQ(source[0].text, "Source: only a raw photo has a decoder to choose");
  EXPECT_EQ(rows(host->colorSpaceMenuItems()),
            (std::vector<std::string>{
                "Standard (Rec.709 linear)|on||space:|help", "P3 (Display P3, SDR)|on||space:p3|help",
                "HDR (Rec.2020 linear)|on|x|space:hdr|help", "---", "Display P3|on||space:p3-assign|help",
                "Adobe RGB (1998)|on||space:adobergb-assign|help", "Rec. ITU-R BT.2100 PQ|on||space:pq|help",
                "Rec. ITU-R BT.2100 HLG|on||space:hlg|help"}));
  settle();

  // An unknown source leaves all three rows unchecked, the default included. The current space
  // "pq" keeps its row enabled, though the other assign rows are disabled for a raw photo.
  d.set("cr.source", ns::Any(std::string("classic")));
  d.set("cr.colorSpace", ns::Any(std::string("pq")));
  // The extension in capitals is recognised as a raw one.
  open("/photos/IMG_2.NEF", d);
  const auto rawSource = host->sourceMenuItems();
  EXPECT_EQ(rows(rawSource), (std::vector<std::string>{"Default|on||source:", "Fennic|on||source:fennic",
                                                       "Apple Raw|on||source:apple"}))
      << "a value that is none of the three checks nothing";
  const auto spaces = host->colorSpaceMenuItems();
  EXPECT_EQ(rows(spaces),
            (std::vector<std::string>{
                "Standard (Rec.709 linear)|on||space:|help", "P3 (Display P3, SDR)|on||space:p3|help",
                "HDR (Rec.2020 linear)|on||space:hdr|help", "---", "Display P3|off||space:p3-assign|help",
                "Adobe RGB (1998)|off||space:adobergb-assign|help",
                "Rec. ITU-R BT.2100 PQ|on|x|space:pq|help", "Rec. ITU-R BT.2100 HLG|off||space:hlg|help"}))
      << "assign rows are disabled for a RAW unless current";
  // Index 4 is the first assign row, as the separator takes up index 3.
  EXPECT_EQ(spaces[4].text, "An assign re-reads a file's codes (as Quendry's Assign Profile): a camera raw "
                            "has none — choose P3 or HDR");
  settle();
}

// The cases run in order on one opened photo, so each starts from the develop and the step count
// the last one left. The steps are therefore running totals, and reordering the rows would change
// them.
TEST_F(MenuTest, ChoicesAreUndoableAndDefaultsRemoveTheirKeys) {
  ns::Dict d;
  d.set("cr.source", ns::Any(std::string("apple")));
  d.set("cr.colorSpace", ns::Any(std::string("p3")));
  open("/photos/IMG_2.NEF", d);
  settle();
  struct Case {
    const char* menu;
    const char* answer;
    const char* key;
    std::optional<std::string> value;
    size_t steps;
  };
  // An answer counts only with its menu's prefix. "source:fennic" stores "fennic", while "source:"
  // has nothing after the prefix and so removes the key. An empty answer or a bare "fennic" leaves
  // "apple" and makes no step.
  const Case cases[] = {
      {"source", "", "cr.source", "apple", 0},       // dismissed
      {"source", "fennic", "cr.source", "apple", 0}, // no prefix: ignored
      {"source", "source:fennic", "cr.source", "fennic", 1},
      {"source", "source:", "cr.source", std::nullopt, 2},
      {"decodingSpace", "space:hdr", "cr.colorSpace", "hdr", 3},
      {"decodingSpace", "space:", "cr.colorSpace", std::nullopt, 4},
  };
  for (const Case& c : cases) {
    // The fake overlay returns this as the id of the chosen row, so it must be set before the menu
    // is opened.
    overlay().menuAnswer = c.answer;
    const size_t shown = overlay().menus.size();
    host->editorMenuNamed_at(c.menu, {10, 20});
    // The menu is shown even when its answer changes nothing, so a case without a step still
    // proves that the menu was reached.
    EXPECT_EQ(overlay().menus.size(), shown + 1) << c.answer;
    if (c.value)
      EXPECT_EQ(host->develop.get(c.key).stringValue(), *c.value) << c.answer;
    else
      EXPECT_FALSE(host->develop.contains(c.key)) << c.answer;
    EXPECT_EQ(host->undoStack.undoCount(), c.steps) << c.answer;
    settle();
  }
  EXPECT_EQ(host->undoStack.lastUndoName(), "Color space");
  EXPECT_EQ(logCount("🎞 FILE HOST: Source IMG_2.NEF → default"), 1u);
  EXPECT_EQ(logCount("🎞 FILE HOST: Color space IMG_2.NEF → standard"), 1u);
  // A menu name the host has no items for puts a message on the stage.
  host->editorMenuNamed_at("profile", {0, 0});
  EXPECT_EQ(stage->messages.back(), "profile menu: not available in this host yet");
  // Without a view the menu shows nothing and answers nothing.
  stage->setStageView(nullptr);
  EXPECT_EQ(host->runMenu_at(host->sourceMenuItems(), {0, 0}), "");
}

// The hook is given the plain title, and its answer replaces it unless empty. "Default" becomes
// «Default», while "Fennic", answered with an empty string, keeps its own title instead of showing
// a blank row.
TEST_F(MenuTest, TheTitleHookTranslatesUnlessItAnswersEmpty) {
  open("/photos/IMG_2.NEF");
  host->titleHook = [](const std::string& t) { return t == "Fennic" ? std::string() : "«" + t + "»"; };
  const auto items = host->sourceMenuItems();
  EXPECT_EQ(items[0].title, "«Default»");
  EXPECT_EQ(items[1].title, "Fennic");
  settle();
}
