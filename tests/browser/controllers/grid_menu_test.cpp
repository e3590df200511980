// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's context menu and the dispatch of its entries over the real coordinator, folder model
// and grid: the entries of a photo and a folder, what each id runs (and what it must not), Find
// Similar with and without its model, and the window's label commands.
#include "foundation/log.h"
#include "tests/browser/controllers/menu_fakes.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_manager.h"

#include <cstdlib>

namespace pm::test {
namespace {

// Returns the log text written after offset, so lines from earlier tests in the same log cannot
// satisfy a search. Take the offset from the log's size before the action under test; an offset at
// or past the end gives an empty string.
std::string menuLoggedSince(size_t offset) {
  const std::string text = readFile(pm::log::filePath());
  return offset < text.size() ? text.substr(offset) : std::string();
}

// Separators are listed as "-", while an entry without an id stays an empty string. Greyed entries
// therefore keep their place in the compared list.
std::vector<std::string> idsOf(const std::vector<PMMenuItem>& items) {
  std::vector<std::string> ids;
  for (const PMMenuItem& m : items) ids.push_back(m.separator ? "-" : m.id);
  return ids;
}

// Searches the top level only, not the children of an entry. The result points into items, so the
// vector must outlive it; null means no entry has that id.
const PMMenuItem* entry(const std::vector<PMMenuItem>& items, const std::string& id) {
  for (const PMMenuItem& m : items)
    if (!m.separator && m.id == id) return &m;
  return nullptr;
}

using GridMenu = MenuFixture;

TEST_F(GridMenu, APhotoMenuListsItsEntriesInOrder) {
  show(fakeItems({"sub"}, {"a.jpg", "v.svg"}));
  services.running = false; // ratings and labels are not read: "No Rating" and "None" are checked
  const std::vector<PMMenuItem> items = coordinator->photoMenuItems("/s/a.jpg");
  EXPECT_EQ(idsOf(items), (MenuLog{"edit",
                                   "history",
                                   "",
                                   "",
                                   "openWith",
                                   "-",
                                   "rotateCW",
                                   "rotateCCW",
                                   "resetTransformations",
                                   "-",
                                   "rename",
                                   "createAlias",
                                   "export",
                                   "quickExport",
                                   "showInExplorer",
                                   "-",
                                   "",
                                   "-",
                                   "rating:1",
                                   "rating:2",
                                   "rating:3",
                                   "rating:4",
                                   "rating:5",
                                   "rating:0",
                                   "-",
                                   "label:Red",
                                   "label:Yellow",
                                   "label:Green",
                                   "label:Blue",
                                   "label:Purple",
                                   "label:"}));
  // The indices below count separators too: "rating:1" is item 18, so "rating:3" is item 20, and
  // the labels start at item 25.
  EXPECT_EQ(items[0].title, "Edit");
  EXPECT_EQ(items[0].shortcut, "Ctrl+E");
  EXPECT_EQ(items[2].title, "Open in Quendry Photo Editor");
  // An entry that cannot run has an empty id as well as being disabled, which is why items 2, 3
  // and 16 appear as "" in the list above. Its text gives the reason.
  EXPECT_FALSE(items[2].enabled);
  EXPECT_EQ(items[2].text, "Quendry Photo Editor is not installed on this PC.");
  EXPECT_EQ(items[3].title, "Open in Photoshop");
  EXPECT_FALSE(items[3].enabled);
  EXPECT_EQ(items[4].title, "Open in Default App");
  EXPECT_EQ(items[14].title, "Show in File Manager");
  EXPECT_EQ(items[16].title, "Find Similar");
  EXPECT_FALSE(items[16].enabled);
  EXPECT_EQ(items[16].text, similar.reason);
  EXPECT_EQ(items[20].title, "★★★");
  EXPECT_EQ(items[20].shortcut, "3");
  for (const PMMenuItem& m : items) {
    if (m.id == "rating:0" || m.id == "label:")
      EXPECT_TRUE(m.checked) << m.id;
    else
      EXPECT_FALSE(m.checked) << m.id;
  }
  // Covers items 25 to 29, Red to Purple. Purple has no shortcut, and the entry that clears the
  // label, item 30, is not checked here.
  const char* labelShortcuts[] = {"6", "7", "8", "9", ""};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(items[25 + size_t(i)].shortcut, labelShortcuts[i]);

  // A vector document has no edit entry; the folder menu has two entries.
  EXPECT_EQ(coordinator->photoMenuItems("/s/v.svg").front().id, "history");
  // Asked through the grid's delegate, which chooses the folder menu from the cell it is given.
  const std::vector<PMMenuItem> folderItems =
      grid->delegate()->gridView_menuItemsForItem(grid.get(), cell("folder-/s/sub"));
  EXPECT_EQ(idsOf(folderItems), (MenuLog{"folder.open", "folder.showInExplorer"}));
  EXPECT_EQ(folderItems[1].title, "Show in File Manager");
}

TEST_F(GridMenu, TheEditQuendryAndFindSimilarEntriesFollowTheirServices) {
  // The editor's refusal counts only when the route leads to the program's own editor. The same
  // refusal text greys the entry and empties its id for the program route, but leaves "edit"
  // enabled for the application route.
  struct Case {
    const char* name;
    int route; // of JPEG files
    std::string refusal;
    std::string editId;
    bool editEnabled;
  } cases[] = {
      {"the editor refuses a photo it would open", pm::browser::openwith::program,
       "The disk of this photo is not connected: reconnect it to edit.", "", false},
      {"the editor's refusal does not matter for an application", pm::browser::openwith::application,
       "The disk of this photo is not connected: reconnect it to edit.", "edit", true},
      {"an editable photo", pm::browser::openwith::program, "", "edit", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openWith.routes["jpg"] = c.route;
    editor.refusal = c.refusal;
    // Copied by value, since front() refers into a temporary vector that is gone after this
    // statement.
    const PMMenuItem edit = coordinator->photoMenuItems("/s/a.jpg").front();
    EXPECT_EQ(edit.id, c.editId);
    EXPECT_EQ(edit.enabled, c.editEnabled);
    EXPECT_EQ(edit.text, c.editEnabled ? "" : c.refusal);
  }
  // A path for the outside editor turns its greyed entry without an id into an enabled
  // "openInQuendry".
  openWith.quendry = "/opt/quendry/quendry";
  similar.offerable = true;
  PMMenuItem row;
  row.title = "2026-12-01 10:00";
  row.id = "history-row";
  // These rows become the children of the "history" entry.
  coordinator->historyRows = {row};
  const std::vector<PMMenuItem> items = coordinator->photoMenuItems("/s/a.jpg");
  // ASSERT rather than EXPECT, because the next line dereferences the result.
  ASSERT_NE(entry(items, "openInQuendry"), nullptr);
  EXPECT_TRUE(entry(items, "openInQuendry")->enabled);
  ASSERT_NE(entry(items, "findSimilar"), nullptr);
  ASSERT_NE(entry(items, "history"), nullptr);
  EXPECT_EQ(idsOf(entry(items, "history")->children), (MenuLog{"history-row"}));
}

TEST_F(GridMenu, ThePhotosOwnRatingAndLabelAreChecked) {
  const std::string dir = makeTempDir("menu");
  const std::string photo = dir + "/a.jpg";
  // The content need not be a picture: the rating and label come from the a.xmp beside it, which
  // exiftool creates below.
  writeFile(photo, "not a picture");
  const std::string made =
      "exiftool -q -o '" + dir + "/a.xmp' -XMP-xmp:Rating=4 -XMP-xmp:Label=Green 2>/dev/null";
  // Any non-zero exit skips the test, so a failing exiftool is treated like a missing one.
  if (std::system(made.c_str()) != 0) GTEST_SKIP() << "exiftool is missing";
  const std::vector<PMMenuItem> items = coordinator->photoMenuItems(photo);
  MenuLog checked;
  for (const PMMenuItem& m : items)
    if (m.checked) checked.push_back(m.id);
  // Exactly one rating and one label may be checked, so this also proves that "rating:0" and
  // "label:" lost their check marks.
  EXPECT_EQ(checked, (MenuLog{"rating:4", "label:Green"}));
}

TEST_F(GridMenu, EachIdRunsItsCommandOnTheClickedPhotoOrTheTargets) {
  show(fakeItems({"sub"}, {"a.jpg", "b.jpg", "c.jpg"}));
  grid->setSelectedURL("image-/s/a.jpg");
  grid->toggleSelectionAtIndex(grid->indexOfURL("image-/s/b.jpg"));
  // Nearly every row below depends on this selection of a.jpg and b.jpg with c.jpg left out, so a
  // wrong one stops the test here.
  ASSERT_EQ(coordinator->commandTargets(), (MenuLog{"/s/a.jpg", "/s/b.jpg"}));
  // Ratings, rotation, reset, rename, exports and edit act on the clicked photo alone, even when
  // it is one of several targets. Labels, createAlias and openWith take all targets if the clicked
  // photo is among them: clicking b.jpg gives a.jpg and b.jpg, clicking c.jpg gives c.jpg alone. A
  // rating outside 0 to 5 writes nothing, but an unknown label such as Mauve is written as no
  // label.
  struct Case {
    const char* action;
    const char* item;
    MenuLog want;
  } cases[] = {
      {"rating:3", "image-/s/b.jpg", {"writeRating 3 /s/b.jpg"}}, // the clicked photo only
      {"rating:0", "image-/s/b.jpg", {"writeRating 0 /s/b.jpg"}},
      {"rating:6", "image-/s/b.jpg", {}},
      {"rating:12", "image-/s/b.jpg", {}},
      {"rating:", "image-/s/b.jpg", {}},
      {"label:Red", "image-/s/b.jpg", {"writeLabel Red /s/a.jpg,/s/b.jpg"}}, // every target
      {"label:Purple", "image-/s/c.jpg", {"writeLabel Purple /s/c.jpg"}},    // not a target: alone
      {"label:", "image-/s/b.jpg", {"writeLabel none /s/a.jpg,/s/b.jpg"}},
      {"label:Mauve", "image-/s/b.jpg", {"writeLabel none /s/a.jpg,/s/b.jpg"}},
      {"rotateCW", "image-/s/b.jpg", {"rotate 0 /s/b.jpg"}},
      {"rotateCCW", "image-/s/b.jpg", {"rotate 1 /s/b.jpg"}},
      {"resetTransformations", "image-/s/b.jpg", {"resetDevelop /s/b.jpg"}},
      {"rename", "image-/s/b.jpg", {"rename /s/b.jpg"}},
      {"createAlias", "image-/s/b.jpg", {"duplicate /s/a.jpg,/s/b.jpg"}},
      {"createAlias", "image-/s/c.jpg", {"duplicate /s/c.jpg"}},
      {"export", "image-/s/b.jpg", {"convert /s/b.jpg"}},
      {"quickExport", "image-/s/b.jpg", {"quickExport /s/b.jpg"}},
      {"edit", "image-/s/b.jpg", {"edit /s/b.jpg"}},
      {"openWith", "image-/s/b.jpg", {"openFiles /s/a.jpg,/s/b.jpg"}},
      {"history-revert:/h/a/2026-12-01.json", "image-/s/b.jpg", {"revert /s/b.jpg /h/a/2026-12-01.json"}},
      {"history-branch:/h/a/2026-12-02.json", "image-/s/b.jpg", {"branch /s/b.jpg /h/a/2026-12-02.json"}},
      {"openInPhotoshop", "folder-/s/sub", {}}, // photo actions do nothing on a folder
      {"rating:3", "folder-/s/sub", {}},
      {"rotateCW", "folder-/s/sub", {}},
      {"bogus", "image-/s/b.jpg", {}},
      {"rating:3", "image-/s/gone.jpg", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " on " + c.item);
    // Only the recorded calls start afresh for each row; the grid, its selection and the ratings
    // its cells show carry over.
    calls.clear();
    grid->delegate()->gridView_performMenuAction_forURL(grid.get(), c.action, c.item);
    EXPECT_EQ(calls, c.want);
  }
  // The first two rows gave b.jpg 3 and then 0. Staying at 0 shows that the later rows with 6, 12
  // and no number did not touch the cell.
  EXPECT_EQ(cell("image-/s/b.jpg").rating, 0) << "the rating shown at once was the last one chosen";
  coordinator->performMenuAction("rating:5", "image-/s/b.jpg");
  EXPECT_EQ(cell("image-/s/b.jpg").rating, 5);
  // a.jpg is selected too, but its cell keeps its rating, as a rating belongs to the clicked
  // photo.
  EXPECT_EQ(cell("image-/s/a.jpg").rating, 0);

  // The lines of ignored actions, and the two folder actions.
  const size_t offset = readFile(pm::log::filePath()).size();
  // The table above already ran these two actions; the offset is taken after it, so the lines
  // found must come from these calls.
  coordinator->performMenuAction("bogus", "image-/s/b.jpg");
  coordinator->performMenuAction("rating:3", "image-/s/gone.jpg");
  const std::string logged = menuLoggedSince(offset);
  EXPECT_NE(logged.find("grid menu: unknown action \"bogus\""), std::string::npos) << logged;
  EXPECT_NE(logged.find("grid menu: \"rating:3\" on a cell that is gone (image-/s/gone.jpg) — ignored"),
            std::string::npos)
      << logged;
  coordinator->performMenuAction("folder.showInExplorer", "folder-/s/sub");
  coordinator->performMenuAction("showInExplorer", "image-/s/c.jpg");
  // Both ids end in the same step once their "folder-" or "image-" prefix is gone; it is recorded
  // by the neighbours, not in calls.
  EXPECT_EQ(neighbours.revealed, (MenuLog{"/s/sub", "/s/c.jpg"}));
}

TEST_F(GridMenu, AFailedResetAndAnUnopenedFileWarn) {
  show(fakeItems({}, {"a.jpg", "b.jpg"}));
  // A count of 0 files reset is what makes the coordinator warn.
  history.reset = 0;
  coordinator->performMenuAction("resetTransformations", "image-/s/a.jpg");
  // The action runs on a.jpg but b.jpg is reported as the file that did not open. The warning must
  // therefore name the reported file, not the clicked one, and show only its file name.
  openWith.unopened = "/s/b.jpg";
  coordinator->performMenuAction("openWith", "image-/s/a.jpg");
  EXPECT_EQ(neighbours.notes,
            (MenuLog{"warning: The develop of this file could not be reset (it cannot be developed, or it is "
                     "read-only).",
                     "warning: No app is set to open “b.jpg”."}));
  // calls is not cleared before this, so the two entries expected below are those of the two
  // commands above and this call adds none.
  coordinator->resetTransformations("");
  EXPECT_EQ(calls, (MenuLog{"resetDevelop /s/a.jpg", "openFiles /s/a.jpg"}))
      << "an empty path resets nothing";
}

TEST_F(GridMenu, FindSimilarRunsOffersItsModelOrSaysWhyNot) {
  show(fakeItems({}, {"a.jpg"}));
  // downloaded has three states: empty when no download is offered, true when it succeeds and
  // false when it does not. A declined download ends quietly, with neither a search nor a warning.
  struct Case {
    const char* name;
    bool ready, offerable;
    std::optional<bool> downloaded; // the offered download's outcome
    MenuLog calls;
    MenuLog notes;
  } cases[] = {
      {"ready", true, true, std::nullopt, {"findSimilar /s/a.jpg"}, {}},
      {"fetched first", false, true, true, {"offer similarity model", "findSimilar /s/a.jpg"}, {}},
      {"download declined", false, true, false, {"offer similarity model"}, {}},
      {"not offerable", false, false, std::nullopt, {}, {"warning: Find Similar needs the search index."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    neighbours.notes.clear();
    similar.ready = c.ready;
    similar.offerable = c.offerable;
    // Without this, a continuation left by the previous row could satisfy the ASSERT below.
    similar.waiting = nullptr;
    coordinator->performMenuAction("findSimilar", "image-/s/a.jpg");
    if (c.downloaded) {
      ASSERT_TRUE(similar.waiting);
      // Plays the end of the download. Until this call only the offer has been recorded; the
      // search itself runs from the continuation.
      similar.waiting(*c.downloaded);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(neighbours.notes, c.notes);
  }
  // A continuation that comes back after the coordinator went does nothing.
  calls.clear();
  similar.ready = false;
  similar.offerable = true;
  coordinator->performMenuAction("findSimilar", "image-/s/a.jpg");
  // A copy of its own, so that the continuation can still be called after the coordinator is
  // destroyed.
  std::function<void(bool)> late = similar.waiting;
  ASSERT_TRUE(late);
  // From here on the fixture has no coordinator, so nothing after this may use it.
  coordinator.reset();
  // Reports success, the outcome that would start the search if the coordinator were still there.
  late(true);
  EXPECT_EQ(calls, (MenuLog{"offer similarity model"}));
}

TEST_F(GridMenu, TheWindowsLabelCommandsAndTheCurrentPhoto) {
  show(fakeItems({}, {"a.jpg", "b.jpg"}));
  grid->setSelectedURL("image-/s/a.jpg");
  grid->toggleSelectionAtIndex(grid->indexOfURL("image-/s/b.jpg"));
  // An empty name clears the label. An unknown name writes nothing here, unlike the menu id
  // "label:Mauve", which clears the label.
  struct Case {
    const char* name;
    MenuLog want;
  } cases[] = {
      {"Red", {"writeLabel Red /s/a.jpg,/s/b.jpg"}},
      {"Purple", {"writeLabel Purple /s/a.jpg,/s/b.jpg"}},
      {"", {"writeLabel none /s/a.jpg,/s/b.jpg"}},
      {"red", {}}, // names compare exactly
      {"Violet", {}},
  };
  const size_t offset = readFile(pm::log::filePath()).size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    coordinator->labelSelection(c.name);
    EXPECT_EQ(calls, c.want);
  }
  EXPECT_NE(menuLoggedSince(offset).find("labelSelection: \"red\" is not a color label — ignored"),
            std::string::npos);

  // The label keys toggle: photos that do not all carry the label get it.
  calls.clear();
  // The index counts from 0 in the order Red, Yellow, Green, Blue, Purple, so 1 is Yellow.
  coordinator->labelTargets(1, true);
  EXPECT_EQ(calls, (MenuLog{"writeLabel Yellow /s/a.jpg,/s/b.jpg"}));
  calls.clear();
  services.running = false;
  coordinator->labelSelection("Red");
  EXPECT_TRUE(calls.empty()) << "only while the browser services run";
  // Stopped services mean no current photo. The check after the restart gives the same answer for
  // another reason: the folder model's selection was cleared.
  EXPECT_FALSE(coordinator->hasCurrentPhoto());
  services.running = true;
  folder.model->selection().clear();
  EXPECT_FALSE(coordinator->hasCurrentPhoto());
  // The current photo is read from the folder model's selection, which is set here without going
  // through the grid.
  folder.model->selection().selectImage(std::string("/s/b.jpg"));
  EXPECT_TRUE(coordinator->hasCurrentPhoto());
}

} // namespace
} // namespace pm::test
