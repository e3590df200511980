// SPDX-License-Identifier: GPL-3.0-or-later
// The centre column over a real folder model: the page kinds and their texts, the crumbs of paths
// on a fixture volume table, layout, clicks, the crumbs' menu and scrolling of the crumb bar.
#include "browser/controllers/centre_column.h"
#include "foundation/compat/ns_utilities.h"
#include "tests/browser/controllers/centre_fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pm::model {
// Sets the folder model's flags that only a scan of a real volume would set.
struct FolderManagerTestAccess {
  // Assigns the member directly, without going through the model's own methods, so a test has to
  // call refresh() afterwards to see the column react.
  static void setMissing(FolderManager& m, bool missing) { m.folderMissing_ = missing; }
  static void setVolumeOnline(FolderManager& m, bool online) { m.volumeOnline_ = online; }
  static void setTally(FolderManager& m, ScanTally tally) { m.scanTally_ = std::move(tally); }
};
} // namespace pm::model

namespace pm::test {
namespace {

using pm::browser::CentreColumn;
using pm::browser::Crumb;
using Access = pm::model::FolderManagerTestAccess;

// Flattens crumbs to one comparable line: title, symbol, " ^" if clickable, then path, with " | "
// between crumbs. A clickable crumb for the card reads "CARD externaldrive.fill ^ /media/u/CARD",
// and an empty list gives an empty string.
std::string describe(const std::vector<Crumb>& crumbs) {
  std::string out;
  for (const Crumb& c : crumbs)
    out += (out.empty() ? "" : " | ") + c.title + " " + c.symbol + (c.clickable ? " ^" : "") + " " + c.path;
  return out;
}

// An unset TMPDIR and an empty one both fall back to /tmp. The result is normalized before tests
// append to it and compare it with paths from the model and the crumbs.
std::string tempRoot() {
  const char* t = std::getenv("TMPDIR");
  return pm::path::normalized(t && *t ? t : "/tmp");
}

// Member order matters: the folder model's change callback keeps a reference to services, so
// services has to be built before folder and destroyed after it. The column is declared last and
// is therefore destroyed before the fakes.
class CentreTest : public ::testing::Test {
protected:
  CentreVolumes volumes;
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  ObservedFolderModel folder{services};
  CentreColumn column;

  void SetUp() override { ns::registerMainThread(); }
  pm::model::FolderManager& model() { return *folder.model; }
};

TEST_F(CentreTest, CrumbsOfPathsOnTheVolumes) {
  const std::string tmp = tempRoot() + "/crumbs";
  std::filesystem::create_directories(tmp + "/album");
  std::ofstream(tmp + "/file.jpg") << "x";
  // The trail starts at the volume that holds the path, so IMG_1.CR2 on the card yields CARD, DCIM
  // and the file, with nothing for /media or /media/u. Mount points match by whole components:
  // /media/u/CARDS/x merely begins with the same letters as /media/u/CARD and is therefore traced
  // from "/". Empty and relative paths yield no crumbs.
  struct Case {
    std::string path;
    // Passed on as the second argument of buildCrumbs. With true, the last component's symbol
    // follows its name: IMG_1.CR2 and clip.mp4 get "photo", notes.txt gets "doc".
    bool photo;
    std::string want;
  } cases[] = {
      {"", false, ""},
      {"relative/a.jpg", true, ""},
      {"/", false, "/ internaldrive ^ /"},
      {"/media/u/CARD/DCIM/IMG_1.CR2", true,
       "CARD externaldrive.fill ^ /media/u/CARD | DCIM folder.fill ^ /media/u/CARD/DCIM | IMG_1.CR2 photo "
       "/media/u/CARD/DCIM/IMG_1.CR2"},
      {"/media/u/CARD/notes.txt", true,
       "CARD externaldrive.fill ^ /media/u/CARD | notes.txt doc /media/u/CARD/notes.txt"},
      {"/media/u/CARD/clip.mp4", true,
       "CARD externaldrive.fill ^ /media/u/CARD | clip.mp4 photo /media/u/CARD/clip.mp4"},
      {"/media/u/CARD", false, "CARD externaldrive.fill ^ /media/u/CARD"},
      {"/media/u/CARDS/x", false,
       "/ internaldrive ^ / | media folder.fill ^ /media | u folder.fill ^ /media/u | CARDS folder.fill ^ "
       "/media/u/CARDS | x photo /media/u/CARDS/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(describe(CentreColumn::buildCrumbs(c.path, c.photo)), c.want);
  }
  // The open folder's last component is tested on disk.
  const std::vector<Crumb> dir = CentreColumn::buildCrumbs(tmp + "/album", false);
  // Calling front() or back() on an empty vector is undefined, so the size is asserted first. With
  // /tmp as root the trail is "/", tmp, crumbs and album, four crumbs.
  ASSERT_GE(dir.size(), 3u);
  EXPECT_EQ(dir.front().title, "/");
  EXPECT_EQ(dir.back().symbol, "folder.fill");
  EXPECT_TRUE(dir.back().clickable);
  const std::vector<Crumb> file = CentreColumn::buildCrumbs(tmp + "/file.jpg", false);
  // The flag is false as for a folder, yet file.jpg is a regular file on disk, so its crumb is a
  // photo that can't be clicked.
  EXPECT_EQ(file.back().symbol, "photo");
  EXPECT_FALSE(file.back().clickable);
}

// One column is led through the pages in turn. Its state carries over between steps, and refresh()
// answers whether that state changed, so the expected answers depend on the page the previous step
// left.
TEST_F(CentreTest, KindsAndTheirTexts) {
  // Not running: a blank page.
  services.running = false;
  EXPECT_FALSE(column.refresh()) << "the initial state is the blank page";
  EXPECT_EQ(column.state().kind, 1);
  services.running = true;

  EXPECT_TRUE(column.refresh());
  // The kind stays 1 while the texts go from blank to a prompt, and that alone makes refresh()
  // answer true.
  EXPECT_EQ(column.state().kind, 1);
  EXPECT_EQ(column.state().symbol, "folder.badge.plus");
  EXPECT_EQ(column.state().title, "Select a folder to browse");
  EXPECT_FLOAT_EQ(column.state().symbolSize, 64);
  EXPECT_FLOAT_EQ(column.state().titleSize, 17);

  model().setCurrentFolder(std::string("/media/u/CARD/DCIM"));
  Access::setMissing(model(), true);
  EXPECT_TRUE(column.refresh());
  EXPECT_EQ(column.state().kind, 2);
  EXPECT_EQ(column.state().symbol, "questionmark.folder");
  EXPECT_EQ(column.state().title,
            "Folder not found \xE2\x80\x94 it was renamed, moved or deleted outside Plovermark");
  EXPECT_FLOAT_EQ(column.state().symbolSize, 48);

  // Cleared before the volume goes offline, so this step doesn't depend on which page wins when
  // both flags are set.
  Access::setMissing(model(), false);
  Access::setVolumeOnline(model(), false);
  EXPECT_TRUE(column.refresh());
  EXPECT_EQ(column.state().kind, 3);
  EXPECT_EQ(column.state().symbol, "externaldrive.badge.xmark");
  EXPECT_EQ(column.state().title, "Disk not connected \xE2\x80\x94 reconnect it and the folder comes back");
  Access::setVolumeOnline(model(), true);

  // An empty folder with files the program cannot show: the first six extensions, no button.
  pm::model::ScanTally tally;
  tally.others = 9;
  // Sorted, the seven named extensions are aac2, bin, doc, psd, txt, xyz and zip; the detail line
  // lists the first six, so zip drops out, and the empty entry isn't printed. The 9 comes from
  // others, not from the length of this list, which is 8.
  tally.otherExtensions = {"zip", "txt", "psd", "doc", "aac2", "bin", "xyz", ""};
  Access::setTally(model(), tally);
  EXPECT_TRUE(column.refresh());
  EXPECT_EQ(column.state().kind, 4);
  EXPECT_EQ(column.state().symbol, "line.3.horizontal.decrease.circle");
  EXPECT_EQ(column.state().title, "This folder is empty");
  EXPECT_EQ(column.state().detail,
            "9 files Plovermark can't show here (.aac2, .bin, .doc, .psd, .txt, .xyz)");
  EXPECT_FALSE(column.state().clearFiltersShown);

  // Filters hide everything the folder lists: the button.
  model().setItems(fakeItems({}, {"a.jpg"}, "/media/u/CARD/DCIM"));
  EXPECT_TRUE(column.refresh());
  EXPECT_EQ(column.state().kind, 4);
  EXPECT_EQ(column.state().title, "No items match the selected filters");
  EXPECT_EQ(column.state().detail, "");
  EXPECT_TRUE(column.state().clearFiltersShown);

  // Something listed: the crumbs of the open folder.
  folder.show(fakeItems({}, {"a.jpg"}, "/media/u/CARD/DCIM"));
  EXPECT_TRUE(column.refresh());
  EXPECT_EQ(column.state().kind, 0);
  EXPECT_EQ(column.state().path, "/media/u/CARD/DCIM");
  // The two crumbs are CARD and DCIM; the trail starts at the card, so there is none for "/".
  EXPECT_EQ(column.crumbs().size(), 2u);
  EXPECT_FALSE(column.refresh()) << "no model change: nothing changed";

  // The remembered photo's path wins.
  model().selection().selectImage(std::string("/media/u/CARD/DCIM/a.jpg"));
  EXPECT_TRUE(column.refresh());
  EXPECT_EQ(column.state().path, "/media/u/CARD/DCIM/a.jpg");
  EXPECT_EQ(column.crumbs().back().symbol, "photo");
}

// The folder lists a subfolder before the search is presented, so the empty page reached below
// comes from the search and not from an empty folder.
TEST_F(CentreTest, EmptySearchResults) {
  model().setCurrentFolder(std::string("/media/u/CARD"));
  folder.show(fakeItems({"sub"}, {}, "/media/u/CARD"));
  model().presentSearch({"sun", {}, false});
  ASSERT_TRUE(model().searchPresented());
  // The detail depends on what is left, first number minus second: {120, 20} gives 100 files to
  // go, while {120, 120} leaves nothing and gives no text. {0, 0} reads as an empty index, and an
  // absent progress gives no text.
  struct Case {
    std::optional<pm::browser::SearchIndexProgress> progress;
    const char* detail;
  } cases[] = {
      {std::nullopt, ""},
      {pm::browser::SearchIndexProgress{0, 0, false},
       "The search index is empty: it fills in as the favourite folders are walked."},
      {pm::browser::SearchIndexProgress{120, 20, true},
       "The library is still being indexed: 100 files to go."},
      {pm::browser::SearchIndexProgress{120, 120, true}, ""},
  };
  for (const Case& c : cases) {
    // The installed searchIndexProgress slot reads this field on each call, so assigning it is
    // enough for a later call to get the new value.
    neighbours.indexProgress = c.progress;
    column.refresh();
    EXPECT_EQ(column.state().kind, 4);
    EXPECT_EQ(column.state().symbol, "magnifyingglass");
    EXPECT_EQ(column.state().title, "No results");
    EXPECT_EQ(column.state().detail, c.detail);
    EXPECT_FALSE(column.state().clearFiltersShown);
  }
}

TEST_F(CentreTest, LayoutLeavesTheBarOrHidesTheGrid) {
  // No refresh() has run yet, so the column still holds its initial placeholder page and layout()
  // gives room to neither grid nor bar.
  EXPECT_EQ(column.layout({10, 20, 800, 600}).w, 0) << "placeholder: the zero rectangle";
  EXPECT_EQ(column.barFrame().w, 0);
  model().setCurrentFolder(std::string("/media/u/CARD"));
  folder.show(fakeItems({}, {"a.jpg"}, "/media/u/CARD"));
  ASSERT_TRUE(column.refresh());
  const nui::Rect grid = column.layout({10, 20, 800, 600});
  EXPECT_EQ(grid.y, 20);
  // The 26-point bar is cut from the bottom: 600 - 26 = 574 for the grid, and the bar starts at 20
  // + 574 = 594.
  EXPECT_EQ(grid.h, 574);
  EXPECT_EQ(column.barFrame().y, 594);
  EXPECT_EQ(column.barFrame().h, 26);
  // With only 20 points of height the bar shrinks to 20 and the grid gets 0, not 20 - 26 = -6.
  const nui::Rect tiny = column.layout({0, 0, 300, 20});
  EXPECT_EQ(tiny.h, 0);
  EXPECT_EQ(column.barFrame().h, 20);
  EXPECT_EQ(column.layout({0, 0, 0, 500}).w, 0);
}

// Runs a column on a headless stage, so that clicks reach it through the driver. The inherited
// column member isn't attached to that stage, so tests here go through shown(), while the model
// and the neighbour services are still those of the base fixture.
class CentreDrivenTest : public CentreTest {
protected:
  CentreStage driven;
  std::string root;

  void SetUp() override {
    CentreTest::SetUp();
    // GTEST_SKIP returns from SetUp here and GoogleTest then leaves out the test body, so no test
    // runs on a stage without a context.
    if (!driven.make(1200, 700, 1.0)) GTEST_SKIP() << "no off-screen GL context";
    root = tempRoot() + "/centre";
    // The folders have to exist on disk: the last component of the open folder is checked there,
    // and a directory gets a clickable crumb.
    std::filesystem::create_directories(root + "/a/b");
    model().setCurrentFolder(root + "/a/b");
    folder.show(fakeItems({}, {"p.jpg"}, root + "/a/b"));
    // The stage's column, not the fixture's own.
    ASSERT_TRUE(driven.column.refresh());
    // The frame has to follow refresh(), because crumbCentre() reads crumb frames that are valid
    // after a frame.
    ASSERT_TRUE(driven.driver->frame());
  }
  CentreColumn& shown() { return driven.column; }
  // Answers the first crumb with that title. If there is none, the test is marked failed but goes
  // on with index 0, since ADD_FAILURE doesn't return.
  size_t crumbIndex(const std::string& title) {
    for (size_t i = 0; i < shown().crumbs().size(); ++i)
      if (shown().crumbs()[i].title == title) return i;
    ADD_FAILURE() << "no crumb " << title;
    return 0;
  }
};

TEST_F(CentreDrivenTest, AClickOnACrumbOpensItsFolder) {
  const size_t a = crumbIndex("a");
  const NUIPoint p = driven.crumbCentre(a);
  EXPECT_EQ(shown().crumbAt(p), int32_t(a));
  // Same x but 5 points above the bar: the hit test takes height into account, and -1 means no
  // crumb.
  EXPECT_EQ(shown().crumbAt({p.x, shown().barFrame().y - 5}), -1);
  driven.driver->click(p.x, p.y);
  ASSERT_TRUE(model().currentFolder().has_value());
  EXPECT_EQ(*model().currentFolder(), root + "/a");
  EXPECT_EQ(model().backHistory().back(), root + "/a/b");
}

TEST_F(CentreDrivenTest, PressAndReleaseOnDifferentCrumbsOpenNothing) {
  const NUIPoint from = driven.crumbCentre(crumbIndex("a"));
  const NUIPoint to = driven.crumbCentre(crumbIndex("b"));
  driven.driver->mouseDown(from.x, from.y);
  // The press only marks the crumb; opening waits for the release, which has to land on the same
  // crumb.
  EXPECT_EQ(shown().pressedCrumb(), int32_t(crumbIndex("a")));
  driven.driver->mouseUp(to.x, to.y);
  EXPECT_EQ(*model().currentFolder(), root + "/a/b");
  EXPECT_TRUE(model().backHistory().empty());

  // While the services stop, a click opens nothing either.
  services.running = false;
  driven.driver->click(from.x, from.y);
  EXPECT_EQ(*model().currentFolder(), root + "/a/b");
}

TEST_F(CentreDrivenTest, TheCrumbMenuRevealsOrCopiesThePath) {
  const size_t a = crumbIndex("a");
  const NUIPoint p = driven.crumbCentre(a);
  FakeOverlayHost& overlay = driven.driver->view().overlay;
  // Set before the click, since the fake overlay takes this string as the menu's choice and the
  // copy is checked as soon as the click returns.
  overlay.menuAnswer = "copy";
  driven.driver->rightMouseDown(p.x, p.y);
  ASSERT_EQ(overlay.menus.size(), 1u);
  ASSERT_EQ(overlay.menus[0].size(), 2u);
  EXPECT_EQ(overlay.menus[0][0].title, "Show in File Manager");
  EXPECT_EQ(overlay.menus[0][0].id, "show");
  EXPECT_EQ(overlay.menus[0][1].title, "Copy Path");
  EXPECT_EQ(neighbours.copied, std::vector<std::string>{root + "/a"});
  overlay.menuAnswer = "show";
  driven.driver->rightMouseDown(p.x, p.y);
  EXPECT_EQ(neighbours.revealed, std::vector<std::string>{root + "/a"});
  overlay.menuAnswer = "";
  driven.driver->rightMouseDown(p.x, p.y);
  // The total stays at 2, one copy and one reveal from the earlier menus.
  EXPECT_EQ(neighbours.revealed.size() + neighbours.copied.size(), 2u) << "a dismissed menu does nothing";

  EXPECT_TRUE(shown().rightMouseDown({shown().barFrame().x + shown().barFrame().w - 2, p.y}))
      << "the bar swallows a right click beside the crumbs";
  EXPECT_FALSE(shown().rightMouseDown({p.x, shown().barFrame().y - 40}));
}

TEST_F(CentreDrivenTest, HoverToolTipAndScrolling) {
  const size_t b = crumbIndex("b");
  const NUIPoint p = driven.crumbCentre(b);
  // The answer says whether to redraw, not whether a crumb was hit: it is false here although the
  // hover is recorded.
  EXPECT_FALSE(shown().mouseMoved(p)) << "only the button's hover asks for a redraw";
  EXPECT_EQ(shown().hoveredCrumb(), int32_t(b));
  EXPECT_EQ(shown().toolTip(), root + "/a/b");
  shown().mouseExited();
  EXPECT_EQ(shown().toolTip(), "");

  // The crumbs fit: the offset stays 0 both ways.
  EXPECT_TRUE(shown().scrollWheel(p, 0, -5));
  EXPECT_EQ(shown().scrollOffset(), 0);
  EXPECT_TRUE(shown().scrollWheel(p, 3, 0));
  EXPECT_EQ(shown().scrollOffset(), 0);
  EXPECT_FALSE(shown().scrollWheel({p.x, shown().barFrame().y - 40}, 0, -5));

  // A narrow window: the bar scrolls up to its last crumb and no further.
  CentreStage narrow;
  ASSERT_TRUE(narrow.make(700, 500, 1.0));
  ASSERT_TRUE(narrow.column.refresh());
  ASSERT_TRUE(narrow.driver->frame());
  // The furthest the bar can scroll: content width less visible width.
  const float over = narrow.column.contentWidth() - narrow.column.barFrame().w;
  ASSERT_GT(over, 0) << "the temporary folder's path is long enough to overflow 460 points";
  const NUIPoint q{narrow.column.barFrame().x + 50, narrow.column.barFrame().y + 13};
  narrow.column.scrollWheel(q, 0, -3);
  // A wheel delta of -3 moves by 30 points, ten per unit, unless the overflow is smaller; then the
  // offset stops at over.
  EXPECT_FLOAT_EQ(narrow.column.scrollOffset(), std::min(30.0f, over));
  narrow.column.scrollWheel(q, 0, -100000);
  EXPECT_FLOAT_EQ(narrow.column.scrollOffset(), over);
  narrow.column.scrollWheel(q, 0, 100000);
  EXPECT_FLOAT_EQ(narrow.column.scrollOffset(), 0);
}

TEST_F(CentreDrivenTest, ClearFiltersUnticksEveryFilter) {
  // show({}) empties the displayed list, then setItems puts one photo back into the items alone,
  // which brings up the filter page with its button.
  folder.show({});
  model().setItems(fakeItems({}, {"p.jpg"}, root + "/a/b"));
  pm::model::FilterRow row;
  row.value = "Today";
  row.count = 1;
  row.isOn = true;
  model().filterState().dateCreated = {row};
  ASSERT_TRUE(shown().refresh());
  ASSERT_TRUE(driven.driver->frame());
  EXPECT_EQ(driven.host.gridRect.w, 0) << "the grid is hidden on a placeholder page";
  const nui::Rect button = shown().clearFiltersFrame();
  ASSERT_GT(button.w, 0);
  const NUIPoint c{button.x + button.w / 2, button.y + button.h / 2};
  EXPECT_TRUE(shown().mouseMoved(c));
  EXPECT_TRUE(shown().clearFiltersHovered());
  // The pointer hasn't left the button, so the hover is unchanged and no redraw is asked for.
  EXPECT_FALSE(shown().mouseMoved(c));
  // Pressed on the button, released outside: nothing.
  driven.driver->mouseDown(c.x, c.y);
  driven.driver->mouseUp(c.x, c.y - 200);
  EXPECT_TRUE(model().filterState().dateCreated[0].isOn);
  driven.driver->click(c.x, c.y);
  EXPECT_FALSE(model().filterState().dateCreated[0].isOn);

  // An empty folder: no button, so nothing there to press.
  model().setItems({});
  // refresh() picks the empty-folder page and the frame lays it out, which leaves the button's
  // frame at zero width; a press at the old spot is then not consumed.
  ASSERT_TRUE(shown().refresh());
  ASSERT_TRUE(driven.driver->frame());
  EXPECT_EQ(shown().clearFiltersFrame().w, 0);
  EXPECT_FALSE(shown().mouseDown(c, 1));
}

} // namespace
} // namespace pm::test
