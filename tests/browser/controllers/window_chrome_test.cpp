// SPDX-License-Identifier: GPL-3.0-or-later
// The window controller's chrome record and its three toolbar menus, over a real folder model and
// a stage whose overlays answer menus from a script.
#include "browser/controllers/window_controller.h"
#include "model/grid_sort.h"
#include "model/grouping.h"
#include "tests/browser/controllers/window_fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pm::test {
namespace {

using pm::browser::NanoWindowController;

// A stage view without graphics: only its overlays matter here.
class MenuStageView : public NUIStageView {
public:
  // The sort, group and More menus land in overlay.menus, and menuAnswer names the item the user
  // is taken to have picked. Set it before chromeAction, whose effects the tests read right after
  // the call.
  FakeOverlayHost overlay;
  std::vector<NUIPoint> points;
  NVGcontext* nanoVGContext() override { return nullptr; }
  NUIOverlayHost* overlayHost() override { return &overlay; }
  void setNeedsDisplay() override {}
  void displayNow() override {}
  void discardRedraw() override {}
  void keepAnimating() override {}
  nui::Rect bounds() override { return {0, 0, 1200, 800}; }
  NUIPoint mouseLocation() override { return {}; }
  void focus() override {}
};

// Members are built in the order written, and several need an earlier one: folder takes fakes and
// root, stage takes the address of standIn. Reordering them would hand out objects that are not
// constructed yet.
class WindowChromeTest : public ::testing::Test {
protected:
  WindowFakes fakes;
  RecordingSearch search;
  std::string root = makeTempDir("chrome");
  // The list holds root as the only favourite, so a folder one level below it still has a parent
  // to go up to.
  WindowFolderModel folder{fakes, {root}};
  PanelWindowHost standIn;
  PMNanoWindowStage stage{&standIn, 300, 300};
  MenuStageView view;
  std::unique_ptr<NanoWindowController> controller;

  // The stage has its view before the controller attaches. No grid is passed, since these tests
  // read only the chrome record and the menus.
  void SetUp() override {
    stage.setStageView(&view);
    controller = std::make_unique<NanoWindowController>(fakes.environment());
    controller->attach(&stage, nullptr);
  }
  // Destroys the controller while the stage, the view, the folder model and the fakes it was given
  // still exist.
  void TearDown() override { controller.reset(); }
  pm::model::FolderManager& model() { return *folder.model; }
  // Builds a listing entry from a path alone: photo(7) is /p/img7.jpg. Each call draws its own
  // serial from nextImageSerial.
  static pm::model::ImageFile photo(int i) {
    return pm::model::ImageFile("/p/img" + std::to_string(i) + ".jpg", pm::model::nextImageSerial(), 0,
                                std::nullopt, false, nullptr, std::nullopt);
  }
  // Valid only after a menu has opened, as back() on an empty list is undefined. Treat the
  // reference as good until the next menu opens, because adding to the list can move its elements.
  const std::vector<PMMenuItem>& lastMenu() { return view.overlay.menus.back(); }
};

// With the services stopped, buildChrome still reports the notice, the inspector state and the
// search width, and leaves the folder fields at their defaults.
TEST_F(WindowChromeTest, BeforeTheServicesOnlyNoticeInspectorAndSearchWidth) {
  fakes.running = false;
  // An open folder makes the check meaningful: a title or subtitle taken from the model would
  // differ from the defaults compared below.
  model().navigateTo(root);
  controller->showNotice("Hello", "More", true, [] {});
  controller->setInspectorOpen(false);
  const auto chrome = controller->buildChrome();
  PMNanoChrome expected;
  expected.noticeText = "Hello";
  expected.noticeHelp = "More";
  expected.noticeWarning = true;
  expected.noticeClickable = true;
  expected.inspectorShown = false;
  // 180 is the width of a search field without focus; a focused one asks for 260.
  expected.searchFieldWidth = 180;
  EXPECT_EQ(chrome->noticeText, expected.noticeText);
  EXPECT_EQ(chrome->noticeHelp, expected.noticeHelp);
  EXPECT_EQ(chrome->noticeWarning, expected.noticeWarning);
  EXPECT_EQ(chrome->noticeClickable, expected.noticeClickable);
  EXPECT_EQ(chrome->inspectorShown, expected.inspectorShown);
  EXPECT_EQ(chrome->searchFieldWidth, expected.searchFieldWidth);
  // Everything else keeps its initial value.
  EXPECT_EQ(chrome->title, expected.title);
  EXPECT_EQ(chrome->subtitle, expected.subtitle);
  EXPECT_EQ(chrome->countText, expected.countText);
  EXPECT_EQ(chrome->upHelp, expected.upHelp);
  EXPECT_EQ(chrome->groupHelp, expected.groupHelp);
  EXPECT_EQ(chrome->sortValue, expected.sortValue);
  EXPECT_EQ(chrome->sizeLabel, expected.sizeLabel);
  EXPECT_EQ(chrome->canGoUp, expected.canGoUp);
  EXPECT_EQ(chrome->messageHelp, expected.messageHelp);
}

// The count text has three forms: shown out of total when they differ, the plain total when all
// are shown, and a result count while a search is presented.
TEST_F(WindowChromeTest, CountsOfAFilteredListingAndOfSearchResults) {
  std::vector<pm::model::ImageFile> images;
  for (int i = 0; i < 120; ++i) images.push_back(photo(i));
  std::vector<pm::model::BrowserItem> shown;
  for (int i = 0; i < 30; ++i) shown.emplace_back(images[size_t(i)]);
  model().setImages(images);
  // The total comes from setImages and the shown number from this list, so 30 of 120 images reads
  // "30 / 120 images".
  model().setDisplayedItems(shown, false);
  auto chrome = controller->buildChrome();
  EXPECT_EQ(chrome->countText, "30 / 120 images");
  EXPECT_TRUE(chrome->countHighlighted);
  EXPECT_EQ(chrome->skippedText, "");
  // The first line of the tooltip counts all 120 images, not the 30 displayed. The fixed note
  // after the line break is checked in the tool tip test.
  EXPECT_EQ(chrome->countHelp.substr(0, chrome->countHelp.find('\n')), "120 images shown");
  // Everything shown: plain and not highlighted.
  shown.clear();
  for (const auto& image : images) shown.emplace_back(image);
  model().setDisplayedItems(shown, false);
  chrome = controller->buildChrome();
  EXPECT_EQ(chrome->countText, "120 images");
  EXPECT_FALSE(chrome->countHighlighted);
  // Search results count what is shown.
  std::vector<pm::model::ImageFile> hits(images.begin(), images.begin() + 7);
  model().presentSearch({"sun", hits, false});
  std::vector<pm::model::BrowserItem> hitItems;
  for (const auto& image : hits) hitItems.emplace_back(image);
  // The model was given 120 images earlier, yet the text is "7 results" and not "7 / 120 images":
  // a presented search has no total beside it.
  model().setDisplayedItems(hitItems, false);
  chrome = controller->buildChrome();
  EXPECT_EQ(chrome->countText, "7 results");
  EXPECT_TRUE(chrome->countHighlighted);
  EXPECT_EQ(chrome->title, "Search: sun");
  EXPECT_EQ(chrome->subtitle, "Search results");
  // One hit is counted in the singular.
  model().presentSearch({"sun", {hits.front()}, false});
  model().setDisplayedItems({pm::model::BrowserItem(hits.front())}, false);
  EXPECT_EQ(controller->buildChrome()->countText, "1 result");
}

// The arguments are images, folders, sidecars and other files, in that order. (12, 3, 0, 5)
// therefore names 3 folders and 5 other files and leaves the sidecars out, while the image count
// always leads and turns singular at 1.
TEST(WindowChromeTexts, CountsToolTipListsOnlyCountsAboveZero) {
  const std::string note =
      "\nThe sidebar counts PHOTOS instead — page documents (PDF, SVG, AI, EPS) excluded, "
      "subfolders included — so its number is a different number on purpose.";
  EXPECT_EQ(pm::browser::countsToolTip(12, 0, 0, 0), "12 images shown" + note);
  EXPECT_EQ(pm::browser::countsToolTip(12, 3, 0, 5),
            "12 images shown · 3 folders (not counted) · 5 files that are not images" + note);
  EXPECT_EQ(pm::browser::countsToolTip(1, 0, 2, 0), "1 image shown · 2 XMP/ACR sidecars" + note);
}

// Trailing slashes are ignored before the last component is taken, so "/a//" gives "a". A path
// made only of slashes has no component and comes back whole, as does one without a slash.
TEST(WindowChromeTexts, FolderDisplayNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},       {"/a/b/", "b"}, {"/a/b", "b"},
      {"", ""},         {"///", "///"}, {"/a//", "a"},
      {"name", "name"}, {"C:", "C:"},   {"/media/u/CARD", "CARD"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(pm::browser::folderDisplayName(path), name) << path;
}

TEST_F(WindowChromeTest, TheTitleOfAnOpenFolderAndTheSelection) {
  std::filesystem::create_directories(root + "/2024");
  // The trailing slash must not reach the chrome: the title is still the last component and the
  // subtitle ends without it.
  model().navigateTo(root + "/2024/");
  // No a.jpg is created on disk. The message needs only the selected path, its file name for the
  // text and the whole path for the tooltip.
  model().selection().selectImage(root + "/2024/a.jpg");
  const auto chrome = controller->buildChrome();
  EXPECT_EQ(chrome->title, "2024");
  EXPECT_EQ(chrome->subtitle, root + "/2024");
  EXPECT_TRUE(chrome->canGoUp) << "the favourite holds the parent";
  EXPECT_EQ(chrome->upHelp, "Go to parent folder (Ctrl+Up)");
  // This is the first navigation, so there is no earlier folder to return to.
  EXPECT_FALSE(chrome->canGoBack);
  EXPECT_EQ(chrome->messageText, "a.jpg");
  EXPECT_EQ(chrome->messageHelp, root + "/2024/a.jpg");
  EXPECT_EQ(chrome->sizeLabel, "Thumbnail size: 280px (Ctrl++ / Ctrl+-)");
  EXPECT_EQ(chrome->subfoldersHelp, "Show Subfolders: showing only current folder");
  EXPECT_EQ(chrome->groupHelp, "Group the grid into sections — None");
  EXPECT_FALSE(chrome->groupingOn);
  EXPECT_EQ(chrome->sortValue, "Name");
  // The fraction is cut off and not rounded: 333.9 reads 333px.
  fakes.doubles["thumbnailSize"] = 333.9;
  EXPECT_EQ(controller->buildChrome()->sizeLabel, "Thumbnail size: 333px (Ctrl++ / Ctrl+-)");
  // A zoom or a slider step shows at once, before the setting is saved.
  fakes.coordinator = true;
  // Once there is a coordinator its size wins over the stored 333.9, both in the label and in the
  // number given to the slider.
  fakes.shownSize = 120.0;
  const auto zoomed = controller->buildChrome();
  EXPECT_EQ(zoomed->sizeLabel, "Thumbnail size: 120px (Ctrl++ / Ctrl+-)");
  EXPECT_DOUBLE_EQ(zoomed->thumbnailSize, 120.0);
}

// Command 6 opens the sort menu and applies the answer before it returns. A new key is set, the
// checked key flips the direction, and foldersFirst is a toggle of its own.
TEST_F(WindowChromeTest, TheSortMenuChecksOneDirectionAndTheCheckedKeyFlipsIt) {
  auto& sort = model().sortPreference();
  controller->chromeAction(6, {100, 10, 40, 20});
  ASSERT_EQ(view.overlay.menus.size(), 1u);
  const auto& items = lastMenu();
  int directionsChecked = 0, keysChecked = 0;
  std::vector<std::string> ids;
  for (const PMMenuItem& item : items) {
    // Separators become "-" so that the comparison below also fixes where they stand among the
    // items.
    ids.push_back(item.separator ? "-" : item.id);
    // Adding the bool counts the checked rows, so two checked directions would show as 2 and none
    // as 0.
    if (item.id == "ascending" || item.id == "descending") directionsChecked += item.checked;
    if (item.id.rfind("sort:", 0) == 0) keysChecked += item.checked;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"sort:name", "sort:captureDate", "sort:dateModified",
                                           "sort:fileSize", "sort:rating", "sort:colorLabel", "sort:fileType",
                                           "-", "ascending", "descending", "-", "foldersFirst"}));
  EXPECT_EQ(directionsChecked, 1);
  EXPECT_EQ(keysChecked, 1);
  // sort is a reference to the live preference, so the old direction and key are copied before the
  // menu changes them.
  const bool ascending = sort.ascending;
  const int32_t key = sort.key;
  view.overlay.menuAnswer = "sort:" + std::string(pm::model::sortKeyName(key));
  controller->chromeAction(6, {});
  EXPECT_EQ(sort.ascending, !ascending) << "the checked key again flips the direction";
  EXPECT_EQ(sort.key, key);
  view.overlay.menuAnswer = "sort:rating";
  controller->chromeAction(6, {});
  EXPECT_EQ(sort.key, pm::model::sortKeyFromName("rating").value());
  view.overlay.menuAnswer = "descending";
  controller->chromeAction(6, {});
  EXPECT_FALSE(sort.ascending);
  const bool folders = sort.foldersFirst;
  view.overlay.menuAnswer = "foldersFirst";
  controller->chromeAction(6, {});
  EXPECT_EQ(sort.foldersFirst, !folders);
}

// An empty answer stands for a menu closed without a choice. An id with a known prefix but an
// unknown or missing name must be just as harmless.
TEST_F(WindowChromeTest, ADismissedMenuChangesNothing) {
  auto& sort = model().sortPreference();
  // make_tuple copies the values, so the final comparison is against the state before the menus
  // and not against the live preference.
  const auto before = std::make_tuple(sort.key, sort.ascending, sort.foldersFirst, model().grouping());
  view.overlay.menuAnswer = "";
  for (int64_t command : {5, 6, 8}) controller->chromeAction(command, {});
  view.overlay.menuAnswer = "sort:nonsense";
  controller->chromeAction(6, {});
  view.overlay.menuAnswer = "group:";
  controller->chromeAction(5, {});
  EXPECT_EQ(before, std::make_tuple(sort.key, sort.ascending, sort.foldersFirst, model().grouping()));
  // These two cover the More menu, whose items would close the inspector or perform a command.
  EXPECT_TRUE(controller->inspectorOpen());
  EXPECT_TRUE(fakes.performed.empty());
}

// Command 5 opens the group menu. A choice shows in three places: the model's grouping, the
// tooltip text and the groupingOn flag.
TEST_F(WindowChromeTest, TheGroupMenuAppliesTheChosenMode) {
  controller->chromeAction(5, {});
  ASSERT_EQ(lastMenu().size(), 4u);
  EXPECT_EQ(lastMenu()[0].id, "group:none");
  EXPECT_TRUE(lastMenu()[0].checked);
  EXPECT_EQ(lastMenu()[3].id, "group:dateReceived");
  EXPECT_EQ(lastMenu()[3].title, "Date received");
  view.overlay.menuAnswer = "group:folder";
  controller->chromeAction(5, {});
  // The model keeps the mode as a plain integer, hence the cast of the enumerator.
  EXPECT_EQ(model().grouping(), int(pm::model::GridGrouping::folder));
  EXPECT_EQ(controller->buildChrome()->groupHelp, "Group the grid into sections — By folder");
  EXPECT_TRUE(controller->buildChrome()->groupingOn);
}

// Command 8 opens the More menu. When updates are disabled, its first row shows the reason
// instead, with an empty id so that it can never match an answer that names a command.
TEST_F(WindowChromeTest, TheMoreMenuOffersUpdatesAndTheLog) {
  fakes.updates.enabled = false;
  fakes.updates.reason = "Updates are checked by the package manager.";
  controller->chromeAction(8, {});
  ASSERT_EQ(lastMenu().size(), 2u);
  EXPECT_FALSE(lastMenu()[0].enabled);
  EXPECT_EQ(lastMenu()[0].id, "");
  EXPECT_EQ(lastMenu()[0].text, fakes.updates.reason);
  EXPECT_EQ(lastMenu()[1].title, "Hide Log");
  view.overlay.menuAnswer = "log";
  controller->chromeAction(8, {});
  EXPECT_FALSE(controller->inspectorOpen());
  // The inspector state changes within the command, but the report of its visibility arrives only
  // when the queued refresh runs.
  fakes.queue.run();
  EXPECT_EQ(fakes.inspectorVisible.back(), false);
  // An empty answer opens the menu only to read its new title; the inspector stays closed.
  view.overlay.menuAnswer = "";
  controller->chromeAction(8, {});
  EXPECT_EQ(lastMenu()[1].title, "Show Log");
  EXPECT_FALSE(controller->inspectorOpen());
  fakes.updates.enabled = true;
  view.overlay.menuAnswer = "updates";
  controller->chromeAction(8, {});
  EXPECT_EQ(lastMenu()[0].id, "updates");
  EXPECT_EQ(fakes.performed, std::vector<std::string>{"help.checkForUpdates"});
}

} // namespace
} // namespace pm::test
