// SPDX-License-Identifier: GPL-3.0-or-later
// Main-stage commands over recording services: states for given browser states, what running a
// command calls, the presets submenu and applying a preset.
#include "win/window/main_stage_commands.h"

#include "tests/window/main_stage_fakes.h"
#include "win/shell/commands.h"
#include "win/window/menu_bar.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using pm::app::CommandState;
using pm::test::calls;
using pm::test::ServiceFakes;

using Arrange = std::function<void(ServiceFakes&)>;

// Runs the main-stage commands against ServiceFakes and compares what they report and what they
// call. Each table row holds an Arrange function that changes only what differs from the fakes'
// defaults, then names a command id and the expected state or recorded lines. State rows go
// through commandState, action rows through performCommand, and the preset tests through the
// submenu builder and applyPresetByTag. Later tests repeat a few cases through pm::app to check
// that the command layer and the menu bar reach the same functions.
void selectTwo(ServiceFakes& f) {
  // The order matters: commands for one photo take the first path, so a.cr2 appears in the copy
  // and edit lines, while commands for the whole selection report 2.
  f.coordinator.targets = {"/photos/a.cr2", "/photos/b.jpg"};
}

// One row of the state table. An empty reason on a disabled row is itself an expectation: the
// command is off and offers no explanation. Only the undo and redo rows expect a title.
struct StateCase {
  const char* name;
  Arrange setup;
  const char* id;
  bool enabled;
  bool checked;
  const char* reason;
  const char* title;
};

// Rows rely on the defaults of ServiceFakes: the browser runs, a model and a coordinator exist,
// nothing is selected, and both histories are empty. The sort preference starts ascending with
// folders first, which is why "ascending when ascending" and "folders first on" need no setup.
const StateCase kStateCases[] = {
    // Browser stopped: everything claimed is disabled, with no reason.
    {"stopped copy",
     [](ServiceFakes& f) {
       // Photos are selected here so that the stopped browser is the only possible cause of the
       // disabled state.
       f.browser.running = false;
       selectTwo(f);
     },
     "edit.copy", false, false, "", ""},
    {"stopped sort", [](ServiceFakes& f) { f.browser.running = false; }, "view.sortName", false, false, "",
     ""},
    {"stopped back",
     [](ServiceFakes& f) {
       f.browser.running = false;
       // History is available, so Back would be enabled if the browser were running.
       f.model.backEmpty = false;
     },
     "go.back", false, false, "", ""},
    // Undo and redo take their titles from the next entry.
    {"undo titled",
     [](ServiceFakes& f) {
       // Being able to undo and having a name are separate answers. With "Rating" the title
       // becomes "Undo Rating"; without a name the title stays empty, and a redo name yields a
       // title even while redo is disabled.
       f.browser.undoable = true;
       f.browser.undoName = "Rating";
     },
     "edit.undo", true, false, "", "Undo Rating"},
    {"undo untitled", [](ServiceFakes& f) { f.browser.undoable = true; }, "edit.undo", true, false, "", ""},
    {"redo none", [](ServiceFakes& f) { f.browser.redoName = "Label"; }, "edit.redo", false, false, "",
     "Redo Label"},
    {"select all photos", [](ServiceFakes& f) { f.coordinator.images = 3; }, "edit.selectAll", true, false,
     "", ""},
    {"select all empty", [](ServiceFakes&) {}, "edit.selectAll", false, false, "", ""},
    {"select all no coordinator",
     [](ServiceFakes& f) {
       // The three photos can only be counted through the coordinator, so dropping its pointer on
       // the next line must disable the command rather than be followed as null.
       f.coordinator.images = 3;
       f.controllers.coordinator = nullptr;
     },
     "edit.selectAll", false, false, "", ""},
    {"find", [](ServiceFakes&) {}, "edit.find", true, false, "", ""},
    {"find with editor", [](ServiceFakes& f) { f.editor.open = true; }, "edit.find", false, false,
     "The search field belongs to the browser window: close the viewer or the editor first.", ""},
    {"find with viewer", [](ServiceFakes& f) { f.controllers.viewer = true; }, "edit.find", false, false,
     "The search field belongs to the browser window: close the viewer or the editor first.", ""},
    // Editing and copying the first target.
    {"copy selected", selectTwo, "edit.copy", true, false, "", ""},
    {"copy nothing selected", [](ServiceFakes&) {}, "photo.copyRaw", false, false, "Select a photo first.",
     ""},
    {"copy in viewer",
     [](ServiceFakes& f) {
       // The grid still holds two targets, yet the expected reason is the one for an empty
       // selection: while the viewer shows, grid targets do not count for copying.
       selectTwo(f);
       f.controllers.viewer = true;
     },
     "edit.copy", false, false, "Select a photo first.", ""},
    {"edit refused",
     [](ServiceFakes& f) {
       selectTwo(f);
       // The editor's own wording must come through unchanged as the reason.
       f.editor.refusal = "The editor does not open videos or audio files.";
     },
     "photo.edit", false, false, "The editor does not open videos or audio files.", ""},
    // In the viewer, Edit Image takes the photo on screen, selected or not.
    {"edit in viewer",
     [](ServiceFakes& f) {
       // Nothing is selected in the grid; the viewer's path alone is enough to enable the command.
       f.controllers.viewer = true;
       f.controllers.viewerPath = "/photos/shown.jpg";
     },
     "photo.edit", true, false, "", ""},
    {"edit in viewer refused",
     [](ServiceFakes& f) {
       // A selection is present as well, to show that the viewer's photo also has to pass the
       // editor's check.
       selectTwo(f);
       f.controllers.viewer = true;
       f.controllers.viewerPath = "/photos/clip.mp4";
       f.editor.refusal = "The editor does not open videos or audio files.";
     },
     "photo.edit", false, false, "The editor does not open videos or audio files.", ""},
    // Pasting needs targets and copied settings.
    {"paste full",
     [](ServiceFakes& f) {
       selectTwo(f);
       // Both conditions are needed. The two rows that follow each remove one, and each gets its
       // own reason.
       f.editor.clipboard = true;
     },
     "photo.pasteRaw", true, false, "", ""},
    {"paste empty clipboard", selectTwo, "edit.paste", false, false,
     "Nothing to paste: copy the RAW settings of a photo first.", ""},
    {"paste nothing selected", [](ServiceFakes& f) { f.editor.clipboard = true; }, "photo.pasteRawSpecial",
     false, false, "Select a photo first.", ""},
    {"paste in viewer",
     [](ServiceFakes& f) {
       selectTwo(f);
       // Even with copied settings at hand the viewer blocks pasting, and the reason speaks of the
       // selection, not of the clipboard.
       f.editor.clipboard = true;
       f.controllers.viewer = true;
     },
     "edit.paste", false, false, "Select a photo first.", ""},
    // Sorting follows the model's preference.
    {"sort key current", [](ServiceFakes& f) { f.model.sort.key = 3; }, "view.sortFileSize", true, true, "",
     ""},
    {"sort key other", [](ServiceFakes& f) { f.model.sort.key = 3; }, "view.sortName", true, false, "", ""},
    {"sort kind", [](ServiceFakes& f) { f.model.sort.key = 6; }, "view.sortKind", true, true, "", ""},
    {"sort no model", [](ServiceFakes& f) { f.browser.model = nullptr; }, "view.sortName", false, false, "",
     ""},
    {"descending when descending", [](ServiceFakes& f) { f.model.sort.ascending = false; },
     "view.sortDescending", true, true, "", ""},
    {"ascending when descending", [](ServiceFakes& f) { f.model.sort.ascending = false; },
     "view.sortAscending", true, false, "", ""},
    {"ascending when ascending", [](ServiceFakes&) {}, "view.sortAscending", true, true, "", ""},
    {"folders first on", [](ServiceFakes&) {}, "view.sortFoldersFirst", true, true, "", ""},
    {"folders first off", [](ServiceFakes& f) { f.model.sort.foldersFirst = false; }, "view.sortFoldersFirst",
     true, false, "", ""},
    // Navigation and favourites ask the model.
    {"up", [](ServiceFakes& f) { f.model.canUp = true; }, "go.enclosingFolder", true, false, "", ""},
    {"up at top", [](ServiceFakes&) {}, "go.enclosingFolder", false, false, "", ""},
    {"back", [](ServiceFakes& f) { f.model.backEmpty = false; }, "go.back", true, false, "", ""},
    {"back empty", [](ServiceFakes& f) { f.model.forwardEmpty = false; }, "go.back", false, false, "", ""},
    {"forward", [](ServiceFakes& f) { f.model.forwardEmpty = false; }, "go.forward", true, false, "", ""},
    {"back in viewer",
     [](ServiceFakes& f) {
       f.controllers.viewer = true;
       // With no folder model at all, Back is still enabled, so the showing viewer must be
       // considered before the model is asked.
       f.browser.model = nullptr;
     },
     "go.back", true, false, "", ""},
    {"up in viewer", [](ServiceFakes& f) { f.controllers.viewer = true; }, "go.enclosingFolder", true, false,
     "", ""},
    {"add favourite", [](ServiceFakes& f) { f.model.canAdd = true; }, "presets.addFavorite", true, false, "",
     ""},
    {"add favourite refused", [](ServiceFakes& f) { f.model.isFavorite = true; }, "presets.addFavorite",
     false, false, "", ""},
    {"remove favourite", [](ServiceFakes& f) { f.model.isFavorite = true; }, "presets.removeFavorite", true,
     false, "", ""},
    {"remove not favourite", [](ServiceFakes& f) { f.model.canAdd = true; }, "presets.removeFavorite", false,
     false, "", ""},
    // The grid's own commands.
    {"reveal", [](ServiceFakes& f) { f.coordinator.revealTarget = true; }, "transform.showInExplorer", true,
     false, "", ""},
    {"xmp without reveal target", selectTwo, "photo.showXMP", false, false, "", ""},
    {"label selected", selectTwo, "label.purple", true, false, "", ""},
    {"label none selected", [](ServiceFakes&) {}, "label.none", false, false, "", ""},
    {"rotate no coordinator",
     [](ServiceFakes& f) {
       // The targets sit in a coordinator that can no longer be reached, so they must not enable
       // the command.
       selectTwo(f);
       f.controllers.coordinator = nullptr;
     },
     "transform.rotateCW", false, false, "", ""},
    {"reset xmp", selectTwo, "photo.resetXMP", true, false, "", ""},
    {"duplicate", selectTwo, "photo.duplicate", true, false, "", ""},
    {"duplicate in viewer",
     [](ServiceFakes& f) {
       // Duplicate follows the same rule as copy: a showing viewer hides the grid's selection.
       selectTwo(f);
       f.controllers.viewer = true;
     },
     "photo.duplicate", false, false, "Select a photo first.", ""},
    // Exporting.
    {"export", selectTwo, "edit.export", true, false, "", ""},
    {"export nothing selected", [](ServiceFakes&) {}, "edit.quickExport", false, false,
     "Select a photo first.", ""},
    {"export running",
     [](ServiceFakes& f) {
       selectTwo(f);
       // Photos are selected, so the running export is the only thing left to refuse the command.
       f.exporter.running = true;
     },
     "edit.export", false, false, "An export is already running.", ""},
    {"quick export in editor", [](ServiceFakes& f) { f.editor.open = true; }, "edit.quickExport", true, false,
     "", ""},
    {"quick export in editor running",
     [](ServiceFakes& f) {
       // The open editor supplies the photo, so quick export needs no grid selection here, but a
       // running export still blocks it.
       f.editor.open = true;
       f.exporter.running = true;
     },
     "edit.quickExport", false, false, "An export is already running.", ""},
};

TEST(MainStageCommands, StatesFollowTheBrowser) {
  for (const StateCase& c : kStateCases) {
    // Fresh fakes for each row: construction installs them and empties the call list, destruction
    // removes them, so no row sees the settings of the one before.
    ServiceFakes fakes;
    c.setup(fakes);
    CommandState state;
    state.enabled = true; // stale values must not survive
    state.checked = true;
    state.reason = "stale";
    // False would mean the id is not claimed at all. The assertion ends the whole test there,
    // while a wrong field below is reported and the loop goes on.
    ASSERT_TRUE(pm::stage::commandState(c.id, state)) << c.name;
    EXPECT_EQ(state.enabled, c.enabled) << c.name;
    EXPECT_EQ(state.checked, c.checked) << c.name;
    EXPECT_EQ(state.reason, c.reason) << c.name;
    EXPECT_EQ(state.title, c.title) << c.name;
  }
}

// For an id that is not its own, the stage must return false from claimsCommand, commandState and
// performCommand alike.
TEST(MainStageCommands, ClaimsOnlyItsOwnIds) {
  const char* mine[] = {"edit.undo",
                        "edit.find",
                        "view.sortColorLabel",
                        "view.sortFoldersFirst",
                        "go.forward",
                        "presets.addFavorite",
                        "photo.pasteRawSpecial",
                        "label.none",
                        "transform.rotateCCW",
                        "transform.showInExplorer",
                        "edit.quickExport"};
  // Several of these nearly match: "label.orange" and "view.fullScreen" share a prefix with
  // claimed ids, and "edit.undo " differs by one trailing space. Matching by prefix or after
  // trimming would fail here.
  const char* others[] = {"app.exit",    "file.close",   "view.fullScreen", "edit.cut",     "photo.negative",
                          "dyn:presets", "presets.none", "window.zoom",     "label.orange", "",
                          "edit.undo "};
  ServiceFakes fakes;
  for (const char* id : mine) EXPECT_TRUE(pm::stage::claimsCommand(id)) << id;
  for (const char* id : others) {
    EXPECT_FALSE(pm::stage::claimsCommand(id)) << id;
    CommandState state;
    // The marker proves that a refused id leaves the caller's state as it was, where a claimed one
    // overwrites stale values.
    state.reason = "untouched";
    EXPECT_FALSE(pm::stage::commandState(id, state)) << id;
    EXPECT_EQ(state.reason, "untouched") << id;
    EXPECT_FALSE(pm::stage::performCommand(id)) << id;
  }
  // No action may have been recorded for any of the foreign ids.
  EXPECT_TRUE(calls().empty());
}

// Checks the two lookup functions by themselves. Their results reappear as arguments in the action
// rows, for instance key 4 in "selectKey 4" for the rating command.
TEST(MainStageCommands, SortKeysAndLabelsByCommand) {
  const std::pair<const char*, int> keys[] = {{"view.sortName", 0},         {"view.sortCaptureDate", 1},
                                              {"view.sortDateModified", 2}, {"view.sortFileSize", 3},
                                              {"view.sortRating", 4},       {"view.sortColorLabel", 5},
                                              {"view.sortKind", 6}};
  for (const auto& [id, key] : keys) EXPECT_EQ(pm::stage::sortKeyForCommand(id), key) << id;
  // The direction commands have no key. That absence has to be told apart from key 0, which is the
  // real key for sorting by name.
  EXPECT_FALSE(pm::stage::sortKeyForCommand("view.sortAscending"));
  const std::pair<const char*, const char*> labels[] = {
      {"label.red", "Red"},   {"label.yellow", "Yellow"}, {"label.green", "Green"},
      {"label.blue", "Blue"}, {"label.purple", "Purple"}, {"label.none", ""}};
  for (const auto& [id, name] : labels) EXPECT_EQ(pm::stage::labelForCommand(id), std::string(name)) << id;
  // An unknown colour gives no value, whereas "label.none" gives a value that is the empty string
  // and means removing the label.
  EXPECT_FALSE(pm::stage::labelForCommand("label.orange"));
}

// One row of the action table.
struct PerformCase {
  const char* name;
  Arrange setup;
  const char* id;
  // Compared as a whole and in order, so a missing, extra or misplaced line fails the row. An
  // empty list expects that nothing happens.
  std::vector<std::string> calls;
};

// The rows are built once, on the first call, and handed out by reference. Actions carried out by
// the coordinator or the folder model are followed by syncMenus; those that go to the search
// field, the editor, the presets or the export service are not. Undo and redo are asked of the
// browser but carried out by the coordinator.
const std::vector<PerformCase>& performCases() {
  static const std::vector<PerformCase> cases = {
      {"find", [](ServiceFakes&) {}, "edit.find", {"focusSearch"}},
      {"edit first target", selectTwo, "photo.edit", {"openInEditor /photos/a.cr2"}},
      {"edit the viewer's photo",
       [](ServiceFakes& f) {
         // The selection is a decoy: the photo on screen must win over the first grid target.
         selectTwo(f);
         f.controllers.viewer = true;
         f.controllers.viewerPath = "/photos/shown.jpg";
       },
       "photo.edit",
       {"openInEditor /photos/shown.jpg"}},
      {"the viewer edits its photo itself",
       [](ServiceFakes& f) {
         f.controllers.viewer = true;
         // Now the viewer accepts the command itself, so openInEditor must not be called as well.
         f.controllers.viewerTakes = true;
         f.controllers.viewerPath = "/photos/shown.jpg";
       },
       "photo.edit",
       {"viewer performs photo.edit"}},
      {"copy", selectTwo, "photo.copyRaw", {"copyRawSettings /photos/a.cr2", "notice 0 RAW settings copied"}},
      {"copy fails quietly",
       [](ServiceFakes& f) {
         selectTwo(f);
         // The attempt is still recorded, but a failed copy must not announce that settings were
         // copied.
         f.editor.copyWorks = false;
       },
       "edit.copy",
       {"copyRawSettings /photos/a.cr2"}},
      {"paste",
       [](ServiceFakes& f) {
         selectTwo(f);
         // The fake reports 2 photos pasted by default, which gives the plural in the notice.
         f.editor.clipboard = true;
       },
       "photo.pasteRaw",
       {"pasteDevelopOnto 2", "notice 0 RAW settings pasted on 2 photos"}},
      {"paste on one",
       [](ServiceFakes& f) {
         selectTwo(f);
         f.editor.clipboard = true;
         // Two targets go in but the service reports one, so the notice must use the returned
         // count and the singular "1 photo".
         f.presets.pasted = 1;
       },
       "photo.pasteRaw",
       {"pasteDevelopOnto 2", "notice 0 RAW settings pasted on 1 photo"}},
      {"paste declined",
       [](ServiceFakes& f) {
         selectTwo(f);
         f.editor.clipboard = true;
         // A negative result suppresses the notice completely, unlike the zero in the next row.
         f.presets.pasted = -1;
       },
       "edit.paste",
       {"pasteDevelopOnto 2"}},
      {"paste special none",
       [](ServiceFakes& f) {
         selectTwo(f);
         f.editor.clipboard = true;
         // Zero is still a result to report, and it takes the plural: "0 photos".
         f.presets.pasted = 0;
       },
       "photo.pasteRawSpecial",
       {"pasteSpecialOnto 2", "notice 0 RAW settings pasted on 0 photos"}},
      {"quick export targets", selectTwo, "edit.quickExport", {"quickExport /photos/a.cr2 /photos/b.jpg"}},
      {"quick export editor photo",
       [](ServiceFakes& f) {
         selectTwo(f);
         f.editor.open = true;
         // This path is not among the selected photos, so its appearance proves that the editor's
         // photo replaces the grid targets.
         f.editor.photo = "/e/x.nef";
       },
       "edit.quickExport",
       {"quickExport /e/x.nef"}},
      {"export", selectTwo, "edit.export", {"convert 2"}},
      {"undo", [](ServiceFakes& f) { f.browser.undoable = true; }, "edit.undo", {"undo", "syncMenus"}},
      {"redo", [](ServiceFakes& f) { f.browser.redoable = true; }, "edit.redo", {"redo", "syncMenus"}},
      {"select all",
       [](ServiceFakes& f) { f.coordinator.images = 1; },
       "edit.selectAll",
       {"selectAll", "syncMenus"}},
      {"sort rating", [](ServiceFakes&) {}, "view.sortRating", {"selectKey 4", "syncMenus"}},
      {"descending", [](ServiceFakes&) {}, "view.sortDescending", {"setAscending false", "syncMenus"}},
      {"descending again",
       [](ServiceFakes& f) { f.model.sort.ascending = false; },
       "view.sortDescending",
       {"setAscending false", "syncMenus"}},
      {"ascending",
       [](ServiceFakes& f) { f.model.sort.ascending = false; },
       "view.sortAscending",
       {"setAscending true", "syncMenus"}},
      {"folders first off",
       [](ServiceFakes&) {},
       "view.sortFoldersFirst",
       {"setFoldersFirst false", "syncMenus"}},
      {"folders first on",
       [](ServiceFakes& f) { f.model.sort.foldersFirst = false; },
       "view.sortFoldersFirst",
       {"setFoldersFirst true", "syncMenus"}},
      {"up", [](ServiceFakes& f) { f.model.canUp = true; }, "go.enclosingFolder", {"goUp", "syncMenus"}},
      {"back", [](ServiceFakes& f) { f.model.backEmpty = false; }, "go.back", {"goBack", "syncMenus"}},
      {"forward",
       [](ServiceFakes& f) { f.model.forwardEmpty = false; },
       "go.forward",
       {"goForward", "syncMenus"}},
      {"add favourite",
       [](ServiceFakes& f) { f.model.canAdd = true; },
       "presets.addFavorite",
       {"addCurrentFolderToFavorites", "syncMenus"}},
      {"remove favourite",
       [](ServiceFakes& f) { f.model.isFavorite = true; },
       "presets.removeFavorite",
       {"removeCurrentFolderFromFavorites", "syncMenus"}},
      {"xmp data",
       [](ServiceFakes& f) { f.coordinator.revealTarget = true; },
       "photo.showXMP",
       {"showXMPDataOfCurrentPhoto", "syncMenus"}},
      {"reset xmp", selectTwo, "photo.resetXMP", {"confirmResetXMP", "syncMenus"}},
      {"duplicate", selectTwo, "photo.duplicate", {"duplicateSelection", "syncMenus"}},
      {"label yellow", selectTwo, "label.yellow", {"labelSelection Yellow", "syncMenus"}},
      {"label none", selectTwo, "label.none", {"labelSelection ", "syncMenus"}},
      {"rotate cw", selectTwo, "transform.rotateCW", {"rotateSelection 0", "syncMenus"}},
      {"rotate ccw", selectTwo, "transform.rotateCCW", {"rotateSelection 1", "syncMenus"}},
      {"reveal",
       [](ServiceFakes& f) { f.coordinator.revealTarget = true; },
       "transform.showInExplorer",
       {"showInExplorer", "syncMenus"}},
      // Disabled: claimed, nothing happens.
      {"disabled undo", [](ServiceFakes&) {}, "edit.undo", {}},
      {"disabled copy", [](ServiceFakes&) {}, "edit.copy", {}},
      {"stopped browser",
       [](ServiceFakes& f) {
         f.browser.running = false;
         // Going up would be possible, so only the stopped browser keeps the list empty.
         f.model.canUp = true;
       },
       "go.enclosingFolder",
       {}},
      // The viewer takes its own commands before anything else is asked.
      {"viewer navigates",
       [](ServiceFakes& f) {
         f.controllers.viewer = true;
         // The back history is left empty here: the viewer gets the command even though the model
         // could not go back.
         f.controllers.viewerTakes = true;
       },
       "go.back",
       {"viewer performs go.back"}},
      {"viewer leaves back to the model",
       [](ServiceFakes& f) {
         // This viewer declines commands, so going back falls through to the folder model.
         f.controllers.viewer = true;
         f.model.backEmpty = false;
       },
       "go.back",
       {"goBack", "syncMenus"}},
  };
  return cases;
}

// The direction commands set a value, so choosing descending twice sends "setAscending false"
// twice. The folders-first command toggles, sending the opposite of the current setting.
TEST(MainStageCommands, PerformCallsTheBrowser) {
  for (const PerformCase& c : performCases()) {
    ServiceFakes fakes;
    c.setup(fakes);
    // True means the id was claimed, not that something was done: the disabled undo row returns
    // true with an empty list.
    EXPECT_TRUE(pm::stage::performCommand(c.id)) << c.name;
    EXPECT_EQ(calls(), c.calls) << c.name;
  }
}

TEST(MainStageCommands, CommandLayerAsksTheStageAfterTheEditor) {
  ServiceFakes fakes;
  // Connects the stage to pm::app, so the calls below take the route through the command layer.
  pm::app::setStageCommandHandlers(pm::stage::commandState, pm::stage::performCommand);
  // Key 1 is the capture date, which is why that command must come back checked.
  fakes.model.sort.key = 1;
  const CommandState date = pm::app::commandState("view.sortCaptureDate");
  EXPECT_TRUE(date.enabled);
  EXPECT_TRUE(date.checked);
  // Through the command layer a disabled stage command shows its reason as a notice.
  pm::app::performCommand("edit.copy");
  // "shell notice" comes from the recording shell, while notices the stage raises itself are
  // recorded as "notice" with a number. The disabled copy row shows that the stage alone records
  // nothing, so this line is the command layer's work.
  EXPECT_EQ(calls(), std::vector<std::string>{"shell notice Select a photo first."});
  // Emptied so that the next comparison sees only the lines of the sort command.
  calls().clear();
  pm::app::performCommand("view.sortKind");
  EXPECT_EQ(calls(), (std::vector<std::string>{"selectKey 6", "syncMenus"}));
  // The handlers would otherwise stay registered after this test and still lead to the stage.
  pm::app::setStageCommandHandlers({}, {});
}

// One arrangement and the complete submenu expected from it.
struct PresetCase {
  const char* name;
  Arrange setup;
  // Holds only the fields that vary; the loop checks the remaining flags of the menu item
  // directly.
  struct Item {
    std::string title;
    // Counts from 1 in menu order. The placeholder shown when there are no presets has tag 0,
    // which applyPresetByTag ignores.
    int32_t tag;
    bool enabled;
    std::string toolTip;
    std::string iconPath;
  };
  std::vector<Item> items;
};

TEST(MainStageCommands, PresetSubmenuItems) {
  // Names and pictures are matched by position, and an empty picture means the item has no icon.
  auto twoPresets = [](ServiceFakes& f) {
    f.presets.names = {"Warm", "Mono"};
    f.presets.pictures = {"/p/Warm.png", ""};
  };
  const std::string noPresetsTip =
      "Presets are saved from the Presets tab of the RAW editor (Preset ▾ ▸ Save Preset…).";
  // The lambdas with a reference capture use twoPresets above, so this table must not outlive the
  // test body.
  const PresetCase cases[] = {
      {"no presets", selectTwo, {{"No saved presets", 0, false, noPresetsTip, ""}}},
      {"with targets",
       [&](ServiceFakes& f) {
         twoPresets(f);
         selectTwo(f);
       },
       {{"Warm", 1, true, "", "/p/Warm.png"}, {"Mono", 2, true, "", ""}}},
      {"no targets",
       twoPresets,
       {{"Warm", 1, false, "Select one or more images to apply “Warm”", "/p/Warm.png"},
        {"Mono", 2, false, "Select one or more images to apply “Mono”", ""}}},
      {"browser stopped",
       [&](ServiceFakes& f) {
         twoPresets(f);
         selectTwo(f);
         // Photos are selected, yet a stopped browser gives the same tooltip as having no targets.
         f.browser.running = false;
       },
       {{"Warm", 1, false, "Select one or more images to apply “Warm”", "/p/Warm.png"},
        {"Mono", 2, false, "Select one or more images to apply “Mono”", ""}}},
      {"editor open",
       [&](ServiceFakes& f) {
         twoPresets(f);
         selectTwo(f);
         // The open editor takes precedence: targets are present, but the tooltip asks to close
         // the editor.
         f.editor.open = true;
       },
       {{"Warm", 1, false, "Close the editor first (Save or Cancel).", "/p/Warm.png"},
        {"Mono", 2, false, "Close the editor first (Save or Cancel).", ""}}},
      {"fewer pictures than presets",
       [&](ServiceFakes& f) {
         twoPresets(f);
         selectTwo(f);
         // Has to come after twoPresets, which sets two pictures. The second preset must then get
         // an empty icon path instead of one read past the end of the list.
         f.presets.pictures = {"/p/Warm.png"};
       },
       {{"Warm", 1, true, "", "/p/Warm.png"}, {"Mono", 2, true, "", ""}}},
  };
  for (const PresetCase& c : cases) {
    ServiceFakes fakes;
    c.setup(fakes);
    const std::vector<pm::app::MenuItem> items = pm::stage::presetMenuItems();
    // The sizes must agree before the loop indexes both lists, so a mismatch ends the test.
    ASSERT_EQ(items.size(), c.items.size()) << c.name;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].title, c.items[i].title) << c.name << " " << i;
      EXPECT_EQ(items[i].tag, c.items[i].tag) << c.name << " " << i;
      EXPECT_EQ(items[i].enabled, c.items[i].enabled) << c.name << " " << i;
      EXPECT_EQ(items[i].toolTip, c.items[i].toolTip) << c.name << " " << i;
      EXPECT_EQ(items[i].iconPath, c.items[i].iconPath) << c.name << " " << i;
      // Preset items are plain entries, without a check mark, separator or submenu.
      EXPECT_FALSE(items[i].checked || items[i].separator || !items[i].children.empty()) << c.name;
    }
  }
}

// A disabled menu item is not relied on: applying by tag must check the editor, the browser, the
// coordinator, the targets and the tag range itself.
TEST(MainStageCommands, ApplyingAPreset) {
  struct Case {
    const char* name;
    Arrange setup;
    // The tag is one above the preset number. Tag 2 records "applyPresetOnto 1 2": preset 1,
    // counted from 0, on 2 photos. Tag 3 is past the two presets, and 0 and negative tags name
    // none.
    int32_t tag;
    std::vector<std::string> calls;
  } cases[] = {
      {"second preset", selectTwo, 2, {"applyPresetOnto 1 2"}},
      {"past the last preset", selectTwo, 3, {}},
      {"refused",
       [](ServiceFakes& f) {
         selectTwo(f);
         // The attempt is made and fails, so an explaining notice follows it.
         f.presets.applies = false;
       },
       1,
       {"applyPresetOnto 0 2",
        "notice 1 The preset was not applied: the selected files cannot be developed or are read-only."}},
      {"tag zero", selectTwo, 0, {}},
      {"negative tag", selectTwo, -3, {}},
      {"no targets", [](ServiceFakes&) {}, 1, {}},
      {"editor open",
       [](ServiceFakes& f) {
         selectTwo(f);
         f.editor.open = true;
       },
       1,
       {}},
      {"browser stopped",
       [](ServiceFakes& f) {
         selectTwo(f);
         f.browser.running = false;
       },
       1,
       {}},
      {"no coordinator",
       [](ServiceFakes& f) {
         selectTwo(f);
         // The selected paths become unreachable with the coordinator gone, so this counts as
         // having no targets.
         f.controllers.coordinator = nullptr;
       },
       1,
       {}},
  };
  for (const Case& c : cases) {
    ServiceFakes fakes;
    // Set before the row's setup, so a row may still replace the names.
    fakes.presets.names = {"Warm", "Mono"};
    c.setup(fakes);
    // Nothing is returned, so the recorded lines are the only evidence of what happened.
    pm::stage::applyPresetByTag(c.tag);
    EXPECT_EQ(calls(), c.calls) << c.name;
  }
}

} // namespace

namespace {

// Checks the link between the menu bar and the stage. No handlers are registered in this test; the
// submenu is reached by its "dyn:presets" id.
TEST(MainStageCommands, TheMenuBarsPresetSubmenuIsTheStages) {
  ServiceFakes fakes;
  fakes.presets.names = {"Warm", "Mono"};
  selectTwo(fakes);
  const std::vector<pm::app::MenuItem> items = pm::app::dynamicMenuItems("dyn:presets");
  // Guards the access to the second item below.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].title, "Mono");
  EXPECT_EQ(items[1].tag, 2);
  EXPECT_TRUE(pm::app::dynamicMenuItems("dyn:other").empty());
  // An unknown submenu id must neither supply items nor pass its tag on to the presets.
  pm::app::performDynamicItem("dyn:other", 2);
  EXPECT_TRUE(calls().empty());
  pm::app::performDynamicItem("dyn:presets", 2);
  // Tag 2 arrives as preset number 1 with the two selected photos, the same line as when the stage
  // is called directly.
  EXPECT_EQ(calls(), std::vector<std::string>{"applyPresetOnto 1 2"});
}

} // namespace
