// SPDX-License-Identifier: GPL-3.0-or-later
// The view, undo, panel, filter, Catalog and sidebar tools over a real folder model and fakes of
// the undo history, the RAW editor, the native windows and the feedback palette.
#include "browser/controllers/browser_services.h"
#include "foundation/compat/ns_strings.h"
#include "mcp/browser_tools.h"
#include "mcp/browser_tools_view.h"
#include "mcp/registry.h"
#include "model/filter_state.h"
#include "tests/mcp/view_tools_fixture.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"

namespace pm::mcp {
namespace {

using test::viewJson;
using test::viewText;
using vxjson::JsonValue;

// The browser family's call, as the server makes it.
Outcome browserCall(const std::string& name, const Args& args, Respond respond) {
  // A new BrowserTools is built for each call, so whatever one call leaves for the next lives in
  // the model, the host or the installed services, not in the tools object.
  return BrowserTools().call(name, args, std::move(respond));
}

// For calls that must be answered at once: a pending or unhandled outcome fails the expectation,
// and the default respond drops its result. The check does not stop the test, so the result is
// handed back in either case. Calls that have to wait for a folder go through browserCall with a
// responder instead.
ToolResult viewCall(
    const std::string& name, const std::string& json, Respond respond = [](ToolResult) {}) {
  Outcome o = browserCall(name, Args(test::parseJson(json)), std::move(respond));
  EXPECT_EQ(o.kind, Outcome::Kind::answered) << name;
  return std::move(o.result);
}

using ViewTools = test::ViewToolsTest;

// The rows share one model and run in order, so each expected state builds on the rows before it:
// the fifth row turns name to descending, the sixth shows that repeating the key keeps that, and
// the seventh moves to rating. Inserting or reordering a row changes what the later ones must
// expect.
TEST_F(ViewTools, SetViewChecksEverythingBeforeChangingAnything) {
  struct Case {
    const char* args;
    bool grid;
    const char* text;
    const char* key;
    bool ascending;
    double size;
  };
  // The model starts sorted by name, ascending; the stored size is the default 280.
  const Case cases[] = {
      {"{}", false, "Nothing asked: the view as it is.", "name", true, 280},
      {R"({"grouping":"Folder"})", false, "set_view: grouping is none, folder, edited or dateReceived.",
       "name", true, 280},
      {R"({"sort_key":"Rating"})", false,
       "set_view: sort_key is name, captureDate, dateModified, fileSize, rating, colorLabel or fileType.",
       "name", true, 280},
      {R"({"sort_key":"rating","thumbnail_size":20})", true, "set_view: thumbnail_size is 50…1024 points.",
       "name", true, 280},
      {R"({"sort_key":"name","ascending":false})", false,
       "Changed sort_key, ascending. The view now:", "name", false, 280},
      // The current key again keeps the direction.
      {R"({"sort_key":"name"})", false, "Changed sort_key. The view now:", "name", false, 280},
      // A new key starts in its own direction: rating descending.
      {R"({"sort_key":"rating"})", false, "Changed sort_key. The view now:", "rating", false, 280},
      // Before the coordinator exists the size is listed as changed, the stored size stays.
      {R"({"thumbnail_size":300})", false, "Changed thumbnail_size. The view now:", "rating", false, 280},
      {R"({"thumbnail_size":"300"})", true, "Changed thumbnail_size. The view now:", "rating", false, 300},
  };
  for (const Case& c : cases) {
    // Set for each row because the size takes a different route with and without a grid. A request
    // for 300 leaves 280 in the view while this is false, and the last row reaches 300 with it
    // true.
    host.grid = c.grid;
    const ToolResult r = viewCall("set_view", c.args);
    EXPECT_EQ(viewText(r), c.text) << c.args;
    // Refused rows are checked against the model too. The row with a valid key, rating, and a size
    // of 20 must still find the sort at name, which shows that no argument is applied before all
    // of them have passed.
    EXPECT_EQ(model->sortPreference().key, *pm::model::sortKeyFromName(c.key)) << c.args;
    EXPECT_EQ(model->sortPreference().ascending, c.ascending) << c.args;
    // A refusal carries its text and nothing else, so there is no view JSON to read and the
    // remaining checks are skipped.
    if (r.isError) {
      EXPECT_EQ(r.content.size(), 1u);
      continue;
    }
    const JsonValue view = viewJson(r);
    EXPECT_EQ(view.find("sort")->getString("key"), c.key) << c.args;
    // The last row passes the size as the string "300" and expects the number 300 here, so numeric
    // strings are accepted as sizes.
    EXPECT_EQ(view.find("thumbnailSize")->number, c.size) << c.args;
  }
  // Three settings in one call: the answer names each of them, and the model is then read directly
  // to confirm that each really changed.
  const ToolResult r =
      viewCall("set_view", R"({"subfolders":true,"grouping":"folder","folders_first":false})");
  EXPECT_EQ(viewText(r), "Changed subfolders, grouping, folders_first. The view now:");
  EXPECT_TRUE(model->showSubfolders());
  // 1 is the model's number for the grouping that the tool spells "folder"; the JSON below carries
  // the word.
  EXPECT_EQ(model->grouping(), 1);
  EXPECT_FALSE(model->sortPreference().foldersFirst);
  EXPECT_EQ(viewJson(r).getString("grouping"), "folder");
}

TEST_F(ViewTools, BeforeTheCoordinatorTheSizeIsThePreference) {
  // 333 differs from the default of 280, so the answer shows which of the two sources the size was
  // read from.
  pm::prefs::setDouble("thumbnailSize", 333);
  EXPECT_EQ(viewJson(viewCall("set_view", "{}")).find("thumbnailSize")->number, 333);
  host.grid = true;
  // The preference has not been touched since it was set to 333, so 280 cannot have come from it.
  EXPECT_EQ(viewJson(viewCall("set_view", "{}")).find("thumbnailSize")->number, 280)
      << "the coordinator's size";
}

// The undo history, the RAW editor, the Settings and Welcome windows and the feedback palette.
struct FakeBrowser : pm::services::Browser {
  // The titles sit in two vectors with the newest entry at the back. What can be undone or redone
  // is worked out from the same vectors, so the flags and the titles cannot disagree.
  bool running = true;
  std::vector<std::string> undos, redos;
  bool isRunning() override { return running; }
  bool canUndo() override { return !undos.empty(); }
  bool canRedo() override { return !redos.empty(); }
  // The empty check comes first because back() on an empty vector is undefined behaviour.
  std::string undoTitle() override { return undos.empty() ? "" : undos.back(); }
  std::string redoTitle() override { return redos.empty() ? "" : redos.back(); }
};
// Moves titles between the two vectors of the FakeBrowser it points to. browser must be set before
// use, and neither method checks for an empty vector, so a caller has to ask canUndo or canRedo
// first.
struct FakeUndo : pm::browser::BrowserServicesBase {
  FakeBrowser* browser = nullptr;
  bool fails = false;
  bool undo() override {
    // A failed undo returns before either vector is touched, so the same title stays next in line.
    if (fails) return false;
    // The title is copied across before pop_back destroys the original.
    browser->redos.push_back(browser->undos.back());
    browser->undos.pop_back();
    return true;
  }
  bool redo() override {
    browser->undos.push_back(browser->redos.back());
    browser->redos.pop_back();
    return true;
  }
};
// The path doubles as the open flag: an empty string means that the editor is closed.
struct FakeEditor : pm::services::Editor {
  std::string open;
  bool isOpen() override { return !open.empty(); }
  std::string openPath() override { return open; }
};
struct FakeWindows : pm::services::NativeWindows {
  // "-" means that no pane request got through. It has to differ from the empty string, which is
  // what arrives when Settings is opened without naming a pane.
  std::string shownPane = "-";
  bool welcomeVisible = false, parked = false, hides = false;
  bool showSettingsPane(const std::string& pane, std::string* error) override {
    // The comparison is exact, so the "debug" row reaches this refusal only if the tool has
    // already turned the name into "Debug". shownPane is left alone, and the test sees "-".
    if (pane == "Debug") {
      *error = "the Debug pane is not in Plovermark for Linux";
      return false;
    }
    shownPane = pane;
    return true;
  }
  // These titles are what the refusal of an unknown pane lists. Quick Export, Print simulation and
  // MCP are absent, yet the table expects them to open, so the tool must know those names without
  // this list.
  std::vector<std::string> settingsPaneTitles() override { return {"Folders", "Open With", "Cache"}; }
  void hideWelcome() override {
    hides = true;
    welcomeVisible = parked = false;
  }
  // The panel becomes visible during the wait, not before it. An override that does nothing
  // therefore plays a window that never appears.
  void waitForWelcomeActivation() override { welcomeVisible = true; }
  bool isWelcomeVisible() override { return welcomeVisible; }
  bool isWelcomeParked() override { return parked; }
};
// off holds the reason why sending is impossible, and empty means that it is possible. canSend
// writes it in both cases, so a caller's old reason is overwritten, and it accepts a null pointer.
struct FakeFeedback : pm::services::Feedback {
  bool visible = false;
  std::string off;
  void openWindow() override { visible = true; }
  void toggleWindow() override { visible = !visible; }
  bool isWindowVisible() override { return visible; }
  bool canSend(std::string* reason) override {
    if (reason) *reason = off;
    return off.empty();
  }
};

// Adds the fakes to the view fixture. They are installed as plain pointers to members, so TearDown
// has to clear the slots before the fixture is destroyed. SetUp leaves feedback out on purpose:
// one test first needs the answer given when none is installed.
class PanelTools : public ViewTools {
protected:
  void SetUp() override {
    // The base goes first, so nothing it sets up can replace the fakes installed below.
    ViewTools::SetUp();
    // FakeUndo dereferences this pointer without a check, so it is set before the fake is
    // installed.
    undo.browser = &browser;
    pm::services::install(&browser);
    pm::browser::installBrowserServices(&undo);
    pm::services::install(&editor);
    pm::services::install(&windows);
  }
  void TearDown() override {
    // The casts choose the overload: install takes several service types, and a bare nullptr would
    // be ambiguous between them.
    pm::services::install(static_cast<pm::services::Browser*>(nullptr));
    pm::browser::installBrowserServices(nullptr);
    pm::services::install(static_cast<pm::services::Editor*>(nullptr));
    pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
    // Cleared whether or not the test installed it, so a test that installs feedback needs no
    // cleanup of its own.
    pm::services::install(static_cast<pm::services::Feedback*>(nullptr));
    ViewTools::TearDown();
  }
  FakeBrowser browser;
  FakeUndo undo;
  FakeEditor editor;
  FakeWindows windows;
  FakeFeedback feedback;
};

// From undos {Rating, Color Label}, two undos leave redos {Color Label, Rating}. The redo takes
// Rating from the back, giving undos {Rating} and redos {Color Label}, and the failed undo after
// it changes neither.
TEST_F(PanelTools, UndoAndRedoWalkTheHistory) {
  EXPECT_EQ(viewText(viewCall("undo", "{}")), "Nothing to undo.");
  EXPECT_EQ(viewText(viewCall("redo", "{}")), "Nothing to redo.");
  browser.undos = {"Rating", "Color Label"};
  ToolResult r = viewCall("undo", "{}");
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(viewText(r), "Undone: «Color Label». Next undo: «Rating».");
  EXPECT_EQ(viewText(viewCall("undo", "{}")), "Undone: «Rating». The Undo stack is now empty.");
  // The entry just redone becomes the next one to undo, which is why Rating is named twice.
  EXPECT_EQ(viewText(viewCall("redo", "{}")), "Redone: «Rating». Next undo: «Rating».");
  undo.fails = true;
  r = viewCall("undo", "{}");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(viewText(r),
            "Undo «Rating» put nothing back: the files changed after the gesture (the log says which).");
  // One redo is still waiting at this point, so the refusal comes from the open editor and not
  // from an empty history.
  editor.open = "/p/a.dng";
  r = viewCall("redo", "{}");
  EXPECT_EQ(viewText(r),
            "redo: the RAW editor is open on /p/a.dng — its Undo is the editor's (editor action=undo / "
            "redo); the browser's waits until it closes.");
  // Color Label is still there; a redo that had slipped through would have left 0.
  EXPECT_EQ(browser.redos.size(), 1u) << "the browser's history is not touched";
}

// Pane names are matched without regard to case, and short forms such as "quickexport" and "print"
// lead to the full titles. shown is what the window fake received, so the table checks the request
// as well as the wording of the answer.
TEST_F(PanelTools, SettingsPanesAndTheirShortForms) {
  struct Case {
    const char* args;
    bool error;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"{}", false, "Settings open.", ""},
      {R"({"pane":"quickexport"})", false, "Settings open at Quick Export.", "Quick Export"},
      {R"({"pane":"print"})", false, "Settings open at Print simulation.", "Print simulation"},
      {R"({"pane":"open with"})", false, "Settings open at Open With.", "Open With"},
      {R"({"pane":"MCP"})", false, "Settings open at MCP.", "MCP"},
      {R"({"pane":"debug"})", true,
       "open_settings: the Debug pane is not in Plovermark for Linux. settings_get / settings_set read and "
       "change the "
       "preferences.",
       "-"},
      {R"({"pane":"Colour"})", true, "No pane «Colour»: Folders, Open With, Cache.", "-"},
  };
  for (const Case& c : cases) {
    // Reset for each row; otherwise a refused row would still see the pane of the row before.
    windows.shownPane = "-";
    const ToolResult r = viewCall("open_settings", c.args);
    EXPECT_EQ(r.isError, c.error) << c.args;
    EXPECT_EQ(viewText(r), c.text) << c.args;
    EXPECT_EQ(windows.shownPane, c.shown) << c.args;
  }
}

// The action is compared exactly: "HIDE" is not "hide", so it falls through to showing the panel.
TEST_F(PanelTools, WelcomeShowsUnlessAskedExactlyToHide) {
  EXPECT_EQ(
      viewText(viewCall("welcome", R"({"action":"HIDE"})")),
      "Welcome panel shown (its Open Folder… and recent folders: navigate / add_favorite do the same).");
  EXPECT_EQ(viewText(viewCall("welcome", R"({"action":"hide"})")), "Welcome panel hidden.");
  // Checks that the window service was really asked to hide, not just that the answer says so.
  EXPECT_TRUE(windows.hides);
  // The hide above cleared both flags, so the call starts with the panel parked and not visible,
  // and must answer that it was requested, not shown.
  windows.parked = true;
  EXPECT_TRUE(
      viewText(viewCall("welcome", "{}")).rfind("Welcome panel requested: another app is in front", 0) == 0);
  // With the wait doing nothing, the panel ends up neither visible nor parked, the one combination
  // here that is answered as an error.
  struct NoWindow : FakeWindows {
    void waitForWelcomeActivation() override {}
  } none;
  pm::services::install(&none);
  const ToolResult r = viewCall("welcome", "{}");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(viewText(r), "The Welcome panel could not be shown (the log says why).");
}

TEST_F(PanelTools, FeedbackChatShowsTogglesAndSaysWhenSendingIsOff) {
  // No feedback installed: the stand-in's reason.
  EXPECT_EQ(
      viewText(viewCall("feedback_chat", "{}")),
      "The feedback chat palette is hidden. Sending is off in this copy: Feedback is not available yet.");
  // From here the palette's state carries over from call to call: Show opens it, the first toggle
  // hides it and the second shows it again.
  pm::services::install(&feedback);
  EXPECT_EQ(viewText(viewCall("feedback_chat", R"({"action":"Show"})")),
            "The feedback chat palette is shown.");
  EXPECT_EQ(viewText(viewCall("feedback_chat", R"({"action":"toggle"})")),
            "The feedback chat palette is hidden.");
  EXPECT_EQ(viewText(viewCall("feedback_chat", R"({"action":"toggle"})")),
            "The feedback chat palette is shown.");
  // Sending and visibility are independent: the palette stays shown, and the reason is appended to
  // the same answer. An empty argument object reports the state without changing it.
  feedback.off = "Sending feedback is turned off (the first-run question was not answered).";
  EXPECT_EQ(
      viewText(viewCall("feedback_chat", "{}")),
      "The feedback chat palette is shown. Sending is off in this copy: Sending feedback is turned off (the "
      "first-run question was not answered).");
  // There is no hide action; toggle is the way to close the palette, and the refusal names the two
  // that exist.
  const ToolResult r = viewCall("feedback_chat", R"({"action":"hide"})");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(viewText(r), "feedback_chat: action is show or toggle.");
}

TEST_F(ViewTools, FilterRowsTickUntickAndClear) {
  const std::string folder = test::makePhotos("filters", {"a.jpg", "b.jpg", "c.png"});
  openFolder(folder, 3);
  // The rows are counted after the folder has opened, so the test waits for the two file types,
  // JPEG and PNG, before reading the groups.
  ASSERT_TRUE(settleUntil([&] { return model->filterState().fileType.size() == 2; }));
  const ToolResult list = viewCall("filters", "{}");
  EXPECT_EQ(viewText(list), "The Filter section's groups (the grid shows 3 of 3 photos):");
  const JsonValue groups = viewJson(list);
  // All eleven groups are listed, including those without rows. Their order is that of the ids in
  // the refusal texts below, which puts fileSize at index 7 and rating at 9.
  ASSERT_EQ(groups.elements.size(), 11u);
  EXPECT_EQ(groups.elements[7].getString("id"), "fileSize");
  EXPECT_EQ(groups.elements[9].getString("id"), "rating");
  // The row of the one PNG.
  std::string png;
  // The row's name is taken from the tool's own answer. Among two JPEGs and one PNG, a count of 1
  // can only be the PNG.
  for (const JsonValue& row : groups.elements[0].find("rows")->elements)
    if (row.find("count")->number == 1) png = row.getString("name");
  ASSERT_FALSE(png.empty());
  // The group by title, id, and lower-cased id alike.
  for (const char* group : {"File Type", "fileType", "filetype"}) {
    // The same row is ticked three times, once for each spelling of the group, and must stay
    // ticked: the tool sets the state and does not toggle it.
    const ToolResult r =
        viewCall("filters", std::string(R"({"group":")") + group + R"(","value":")" + png + R"("})");
    EXPECT_FALSE(r.isError) << viewText(r);
    // The filter pass runs later, so the count in the answer may still be the old one. The
    // expected text reads it from the model instead of fixing a number.
    EXPECT_EQ(viewText(r),
              "File Type ▸ " + png + " ticked. The grid shows " +
                  std::to_string(model->displayedImageCount()) +
                  " of 3 photos (the count follows the filter pass: get_browser a moment later).");
    EXPECT_EQ(viewJson(r).find("fileType")->elements.size(), 1u);
  }
  EXPECT_TRUE(settleUntil([&] { return !model->filtering() && model->displayedImageCount() == 1; }));
  // clear wins over the other arguments: the group "nothing" would be refused on its own. The
  // answer still says 1 of 3 because the new pass has not run yet.
  EXPECT_EQ(viewText(viewCall("filters", R"({"clear":true,"group":"nothing"})")),
            "Every filter unticked. The grid shows 1 of 3 photos (the count follows in a moment).");
  EXPECT_TRUE(settleUntil([&] { return !model->filtering() && model->displayedImageCount() == 3; }));
  // The search is in the raw text of the second content item, so it depends on the JSON being
  // printed with spaces around the colon.
  EXPECT_EQ(viewText(viewCall("filters", "{}", {}), 1).find("\"ticked\" : true"), std::string::npos);

  struct Refusal {
    const char* args;
    std::string text;
  };
  // Three different failures: a missing group is reported as an empty name, an unknown one is
  // quoted, and a known group without rows says so instead of listing nothing.
  const Refusal refusals[] = {
      {R"({"value":"x"})",
       "filters: no group \"\" (fileType, dateCreated, dateModified, orientation, aspectRatio, "
       "colorMode, colorProfile, fileSize, resolution, rating, colorLabel)."},
      {R"({"group":"Kind","value":"x"})",
       "filters: no group \"Kind\" (fileType, dateCreated, dateModified, "
       "orientation, aspectRatio, colorMode, colorProfile, fileSize, resolution, "
       "rating, colorLabel)."},
      {R"({"group":"colorLabel","value":"Red"})",
       "filters: no row \"Red\" in Color Label (the group has no rows for this folder)."},
  };
  for (const Refusal& c : refusals) {
    const ToolResult r = viewCall("filters", c.args);
    EXPECT_TRUE(r.isError) << c.args;
    EXPECT_EQ(viewText(r), c.text) << c.args;
  }
  const ToolResult r = viewCall("filters", R"({"group":"fileType","value":"TIFF"})");
  // Only the start is compared, since the names of the rows that follow come from the model.
  EXPECT_EQ(viewText(r).rfind("filters: no row \"TIFF\" in File Type — its rows: ", 0), 0u) << viewText(r);
}

TEST_F(ViewTools, RatingRowsByTheirNames) {
  // The rows are put straight into the filter state, so no photos are needed. Rating 0 is
  // addressed as "No rating" and 3 as three stars.
  model->filterState().rating = {{0, 2, false}, {3, 1, false}};
  ToolResult r = viewCall("filters", R"({"group":"rating","value":"no rating"})");
  EXPECT_EQ(viewText(r).rfind("Rating ▸ No rating ticked.", 0), 0u) << viewText(r);
  r = viewCall("filters", R"({"group":"rating","value":"No rating","on":false})");
  EXPECT_EQ(viewText(r).rfind("Rating ▸ No rating unticked.", 0), 0u);
  // A group with nothing ticked is left out of the answer altogether, not sent as an empty list.
  EXPECT_EQ(viewText(r, 1), "{}");
  r = viewCall("filters", R"({"group":"Rating","value":"★★★"})");
  EXPECT_EQ(prettyJson(viewJson(r)), "{\n  \"rating\" : [\n    \"★★★\"\n  ]\n}");
}

TEST_F(ViewTools, CatalogTypesByTheModelsSpelling) {
  ToolResult r = viewCall("catalog", R"({"type":"jpeg"})");
  EXPECT_EQ(viewText(r),
            "catalog: no type \"jpeg\" (the Catalog is empty: add a favourite, or rebuild: true).");
  // Types are supplied directly in place of a walk over favourites. "jpeg" was refused a moment
  // ago and is now found as "JPEG".
  model->setCatalogTypes({{"JPEG", 2, false, {}}, {"PNG", 1, false, {}}}, true);
  r = viewCall("catalog", R"({"type":"jpeg"})");
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(viewText(r),
            "Catalog ▸ JPEG ticked. The grid shows the files of the ticked types across every favourite "
            "(list_items or get_browser a moment later).");
  // The model must hold its own spelling, not the lower-case one from the call.
  EXPECT_EQ(model->tickedCatalogTypes(), std::vector<std::string>{"JPEG"});
  EXPECT_TRUE(model->isCatalogActive());
  r = viewCall("catalog", R"({"type":"TIFF"})");
  EXPECT_EQ(viewText(r), "catalog: no type \"TIFF\" — the types: JPEG, PNG.");
  r = viewCall("catalog", "{}");
  EXPECT_EQ(viewText(r).rfind("The Catalog's file types across every favourite (", 0), 0u);
  EXPECT_EQ(viewJson(r).elements.size(), 2u);
  // clear takes precedence over type, so png is not ticked. This test opened no folder, hence
  // "back to no folder".
  EXPECT_EQ(viewText(viewCall("catalog", R"({"clear":true,"type":"png"})")),
            "Every Catalog type unticked: the grid is back to no folder.");
  EXPECT_TRUE(model->tickedCatalogTypes().empty());
  EXPECT_EQ(
      viewText(viewCall("catalog", R"({"rebuild":true,"type":"png"})")),
      "The Catalog walks the favourites again (in the background; catalog {list: true} shows the counts as "
      "they land).");
  // rebuild takes precedence over type in the same way: the call starts a walk and ticks nothing.
  EXPECT_TRUE(model->tickedCatalogTypes().empty());
}

TEST_F(ViewTools, ACatalogTypeShowsItsFilesAndClearGoesBackToTheFolder) {
  const std::string folder = test::makePhotos("catalog", {"a.jpg", "b.jpg", "c.png"});
  // The Catalog is built from the favourites, so the folder has to be one before the rebuild is
  // asked for.
  model->addFavorite(folder);
  openFolder(folder, 3);
  EXPECT_EQ(
      viewText(viewCall("catalog", R"({"rebuild":true})")).rfind("The Catalog walks the favourites again", 0),
      0u);
  // Both conditions matter: two types may be known while the walk is still counting, and the
  // search for a count of 1 below needs the final numbers.
  ASSERT_TRUE(settleUntil([&] { return model->catalogTypes().size() == 2 && !model->catalogUpdating(); }))
      << viewText(viewCall("catalog", "{}"), 1);
  std::string png;
  for (const pm::model::CatalogType& t : model->catalogTypes())
    if (t.count == 1) png = t.bucket;
  ASSERT_FALSE(png.empty());
  const ToolResult r = viewCall("catalog", R"({"type":")" + pm::text::asciiLowercase(png) + "\"}");
  EXPECT_FALSE(r.isError) << viewText(r);
  EXPECT_TRUE(settleUntil([&] { return !model->filtering() && model->displayedImageCount() == 1; }));
  // Unlike the test above, a folder was open before the type was ticked, so clearing names that
  // folder and its three photos come back.
  EXPECT_EQ(viewText(viewCall("catalog", R"({"clear":true})")),
            "Every Catalog type unticked: the grid is back to " + folder + ".");
  EXPECT_TRUE(settleUntil([&] { return !model->filtering() && model->displayedImageCount() == 3; }));
}

TEST_F(ViewTools, OpenNodeOpensOnlyFavourites) {
  const std::string folder = test::makePhotos("node", {"a.jpg", "b.jpg"});
  // A folder that really exists but is not a favourite, so its refusal cannot be put down to a
  // missing path.
  const std::string other = pm::test::makeTempDir("plain");
  struct Case {
    std::string args;
    std::string text;
  };
  // kind is matched exactly, so "Favorite" gets the same answer as no kind at all. The last row
  // shows that the id is quoted back as given, with its trailing slash.
  const Case refusals[] = {
      {R"({"kind":"app","id":"x"})",
       "open_node: nodes of kind app do not exist in Plovermark for Linux (no iCloud "
       "sync, no app suite); only kind favorite (id = the favourite's path)."},
      {R"({"kind":"Favorite","id":"x"})",
       "open_node: kind is favorite (id = its path) in Plovermark for Linux."},
      {R"({"id":"x"})", "open_node: kind is favorite (id = its path) in Plovermark for Linux."},
      {R"({"kind":"favorite","id":")" + other + "/\"}",
       "open_node: no favourite at \"" + other + "/\" (list_favorites lists them)."},
  };
  for (const Case& c : refusals) {
    const ToolResult r = viewCall("open_node", c.args);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(viewText(r), c.text);
  }
  model->addFavorite(folder);
  // A successful open may be answered only after the folder has loaded, so this goes through the
  // fixture's responder and not through viewCall, which insists on an immediate answer.
  Outcome o = browserCall(
      "open_node", Args(test::parseJson(R"({"kind":"favorite","id":")" + folder + "\"}")), responder());
  const ToolResult r = answer(std::move(o));
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(viewText(r), "Opened " + folder + ": 2 items in the grid.");
  EXPECT_EQ(model->currentFolder().value_or(""), folder);
  // Opening the favourite that is open already still answers.
  o = browserCall("open_node", Args(test::parseJson(R"({"kind":"favorite","id":")" + folder + "\"}")),
                          responder());
  EXPECT_EQ(viewText(answer(std::move(o))), "Opened " + folder + ": 2 items in the grid.");
  // The sidebar's JSON is an empty list even though a favourite has been added and is open.
  const ToolResult side = sidebarTool();
  EXPECT_EQ(viewText(side, 1), "[]");
}

TEST_F(ViewTools, ABrowserStoppingDuringTheWaitGetsOneNotReadyAnswer) {
  const std::string folder = test::makePhotos("stop", {"a.jpg"});
  model->addFavorite(folder);
  Outcome o = browserCall(
      "open_node", Args(test::parseJson(R"({"kind":"favorite","id":")" + folder + "\"}")), responder());
  // The host stops after the call was accepted and before its answer is collected, so the wait has
  // to notice this and finish with the refusal.
  host.running = false;
  const ToolResult r = answer(std::move(o));
  EXPECT_EQ(viewText(r), "Plovermark's window is not ready yet: try again in a moment.");
  // Leaves time for a late second answer to arrive, so the count below would catch a call that is
  // answered twice.
  test::pumpUi(0.3);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(viewText(viewCall("set_view", "{}")),
            "Plovermark's window is not ready yet: try again in a moment.");
  // Tool names are case-sensitive. The host is still stopped here, so an unknown name is passed on
  // as not handled before the browser's readiness is considered.
  EXPECT_EQ(browserCall("Set_view", Args(), {}).kind, Outcome::Kind::notHandled);
}

} // namespace
} // namespace pm::mcp
