// SPDX-License-Identifier: GPL-3.0-or-later
// The editor family on a controller of the test's own, its window stage drawn by the headless
// stage driver: availability, the open check, editor_open, the controls by id, the actions and
// editor_frame, with the sidecar read back by exiftool.
#include "editor/controller_services.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "editor/settings_clipboard.h"
#include "editor/stage_hooks.h"
#include "mcp/confinement.h"
#include "mcp/editor_tools.h"
#include "nui/pmg_runtime.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/mcp/picture_tools_fixture.h"
#include "tests/support/headless_stage.h"

#include <filesystem>

namespace pm::mcp {
namespace {

using pm::editor::detail::Controller;
using test::identifyBytes;
using test::imageOf;
using test::parseJson;
using test::viewText;
using vxjson::JsonValue;

class EditorToolsTest : public test::ViewToolsTest {
protected:
  void SetUp() override {
    test::ViewToolsTest::SetUp();
    if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
    // The editor's background jobs hand their results to the UI thread, as the program's
    // runtime does; without the hook they would run on the job's thread, beside the test's.
    pmg::Hooks ui;
    ui.postMain = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };
    pmg::installHooks(ui);
    folder = pm::test::makeTempDir("editor-tools");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
      ASSERT_EQ(pm::test::run({"convert", "-size", "300x200", "gradient:#303060-#c0a080", folder + "/" + name}), 0);
    ASSERT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:gray", folder + "/clip.mp4"}), 0);
    pm::editor::detail::ControllerServices s = pm::editor::detail::controllerServices();
    s.browserRunning = [] { return true; };
    s.browserItems = [this] {
      std::vector<pm::editor::detail::BrowserEntry> items;
      for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) items.push_back({folder + "/" + name, false});
      return items;
    };
    s.selectImage = [](const std::string&) {};
    s.showNotice = [this](const std::string& text, const std::string&, int) { notices.push_back(text); };
    s.refreshMenus = [] {};
    s.runOnUiThread = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };
    pm::editor::detail::installControllerServices(std::move(s));
    pm::editor::StageHooks hooks;
    hooks.stageView = [this]() -> NUIStageView* { return &driver.view(); };
    hooks.mainStage = [this]() -> NUIStageDelegate* { return &browserStage; };
    hooks.setActiveStage = [this](NUIStageDelegate* stage) { driver.setStage(stage); };
    hooks.focusStageWindow = [] {};
    hooks.hdrOutputState = [] { return uint32_t(0); };
    pm::editor::installStageHooks(std::move(hooks));
    controller = std::make_unique<Controller>();
    setEditorAccessForTesting({[this] { return controller.get(); },
                               [this](const std::string& path) { controller->openPhoto(path); }});
  }
  void TearDown() override {
    if (controller && controller->open) controller->close(false);
    test::pumpUi(0.05);
    setEditorAccessForTesting({});
    driver.setStage(&browserStage);
    controller.reset();
    pm::editor::detail::resetControllerServices();
    pm::editor::resetStageHooksForTesting();
    pm::editor::settingsClipboard() = pm::editor::SettingsClipboard{};
    pmg::Hooks none;
    pmg::installHooks(none);
    test::ViewToolsTest::TearDown();
  }
  ToolResult run(const std::string& tool, const std::string& json) {
    ToolResult r = answer(tools.call(tool, Args(parseJson(json)), responder()));
    drawFrames();
    return r;
  }
  // A few frames and the UI loop between them: the stage lists what it drew.
  void drawFrames() {
    for (int i = 0; i < 3; ++i) {
      test::pumpUi(0.02);
      driver.frame();
    }
  }
  std::string photo(const char* name) const { return folder + "/" + name; }
  std::string openOn(const char* name) {
    const ToolResult r = run("editor_open", "{\"path\":\"" + photo(name) + "\"}");
    EXPECT_FALSE(r.isError) << viewText(r);
    return viewText(r);
  }
  // The id of the drawn slider with the label.
  std::string sliderId(const std::string& label) {
    const ToolResult r = run("editor_ids", R"({"filter":"editor.develop."})");
    for (const JsonValue& c : parseJson(viewText(r, 1)).elements)
      if (c.getString("role") == "slider" && c.getString("label") == label) return c.getString("id");
    return {};
  }

  NUIStageDelegate browserStage; // outlives the driver, which releases the last stage's textures
  pm::test::HeadlessStage driver{1200, 800, 1.0};
  std::unique_ptr<Controller> controller;
  EditorTools tools;
  std::string folder;
  std::vector<std::string> notices;
};

TEST_F(EditorToolsTest, OnlyEditorOpenWithoutAnEditorAndItsRefusals) {
  for (const char* name : {"editor_open", "editor_state", "editor", "editor_press", "editor_set", "editor_ids",
                           "editor_frame"})
    EXPECT_EQ(tools.available(name), std::string(name) == "editor_open") << name;
  EXPECT_EQ(tools.stateKey(), "");
  const std::pair<const char*, const char*> refused[] = {
      {"editor_state", "editor_state: no RAW editor is open (editor_open first)."},
      {"editor_ids", "editor_ids: no RAW editor is open (editor_open first)."},
      {"editor_frame", "editor_frame: no RAW editor is open (editor_open first)."},
      {"editor", "editor: no RAW editor is open (editor_open first)."},
  };
  for (const auto& [tool, text] : refused) {
    const ToolResult r = run(tool, R"({"action":"undo"})");
    EXPECT_TRUE(r.isError) << tool;
    EXPECT_EQ(viewText(r), text) << tool;
  }
  EXPECT_EQ(viewText(run("editor_open", "{\"path\":\"" + folder + "\"}")),
            "editor_open: " + test::refusedPath(folder, "a folder, not a photo"));
  EXPECT_EQ(viewText(run("editor_open", "{\"path\":\"" + photo("clip.mp4") + "\"}")),
            "editor_open: The editor does not open videos or audio files.");
  EXPECT_EQ(viewText(run("editor_open", "{}")), "editor_open: no `path` given and no photo selected in the grid.");
  EXPECT_EQ(tools.call("editor_unknown", Args(), responder()).kind, Outcome::Kind::notHandled);
  host.running = false;
  EXPECT_EQ(viewText(run("editor_open", "{\"path\":\"" + photo("a.jpg") + "\"}")),
            "Plovermark's window is not ready yet: try again in a moment.");
  EXPECT_FALSE(controller->open);
}

TEST_F(EditorToolsTest, OpenStateAndThePathArgument) {
  EXPECT_EQ(openOn("b.jpg"), "Opened. The editor is open on " + photo("b.jpg") + ".");
  for (const char* name : {"editor_state", "editor", "editor_press", "editor_set", "editor_ids", "editor_frame"})
    EXPECT_TRUE(tools.available(name)) << name;
  EXPECT_EQ(tools.stateKey(), photo("b.jpg"));
  const ToolResult r = run("editor_state", "{\"path\":\"file://" + photo("b.jpg") + "\"}");
  ASSERT_FALSE(r.isError) << viewText(r);
  EXPECT_EQ(viewText(r), "State. The editor is open on " + photo("b.jpg") + ".");
  const JsonValue state = parseJson(viewText(r, 1));
  std::vector<std::string> keys;
  for (const auto& m : state.members) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"develop", "list", "open", "palettes", "photo", "photoGone", "readOnly",
                                            "undoStack", "viewer"}));
  EXPECT_EQ(state.find("list")->dumpSorted(), R"({"count":3,"index":1})");
  EXPECT_EQ(state.find("viewer")->getString("tab"), "develop");
  EXPECT_EQ(*state.find("undoStack"), parseJson(R"({"canRedo":false,"canUndo":false,"redo":"","undo":""})"));
  const ToolResult other = run("editor_ids", "{\"path\":\"" + photo("a.jpg") + "\"}");
  EXPECT_TRUE(other.isError);
  EXPECT_EQ(viewText(other), "editor_ids: the editor is open on " + photo("b.jpg") + ", not on " + photo("a.jpg") +
                                 " (Plovermark for Linux has one editor at a time).");
  // editor_frame: a JPEG no wider than 1024 (the photo is 300 wide); 63 refused first.
  EXPECT_EQ(viewText(run("editor_frame", R"({"width":63})")), "editor_frame: width is 64…4096 pixels.");
  const ToolResult frame = run("editor_frame", R"({"width":128})");
  ASSERT_FALSE(frame.isError) << viewText(frame);
  EXPECT_EQ(identifyBytes(imageOf(frame)->text, "%m %w %[opaque]"), "JPEG 128 true");
  EXPECT_EQ(viewText(frame).rfind("The develop the editor shows for b.jpg (128×", 0), 0u) << viewText(frame);
}

TEST_F(EditorToolsTest, AnEditorOnAPhotoThatLeadsOutOfTheLibraryIsNotDrivenButCloses) {
  // swing.jpg leads through the hinge (a link beside the folder) to a photo inside it; once the
  // editor is open on it and an edit is in its sidecar, the hinge turns to a folder outside the
  // library.
  namespace fs = std::filesystem;
  const std::string inside = pm::test::makeTempDir("inside"), outside = pm::test::makeTempDir("outside");
  const std::string hinge = folder + "-hinge", swing = photo("swing.jpg");
  for (const std::string& dir : {inside, outside}) fs::copy_file(photo("a.jpg"), dir + "/swing.jpg");
  fs::create_symlink(hinge + "/swing.jpg", swing);
  setLibraryRootsSource([this, inside] {
    LibraryRoots roots;
    roots.folders = {folder, inside};
    return roots;
  });
  const std::string why = "it leads to " + outside + "/swing.jpg, outside the library";
  const std::string refusal = test::refusedPath(swing, why);
  for (const char* action : {"save", "cancel"}) {
    SCOPED_TRACE(action);
    fs::remove(hinge);
    fs::create_directory_symlink(inside, hinge);
    openOn("swing.jpg");
    const std::string exposure = sliderId("Exposure");
    ASSERT_FALSE(exposure.empty());
    ASSERT_FALSE(run("editor_set", "{\"id\":\"" + exposure + "\",\"value\":0.5}").isError);
    test::pumpUi(0.3);
    const std::string sidecar = pm::test::readFile(folder + "/swing.xmp");
    ASSERT_NE(sidecar.find("Exposure2012"), std::string::npos) << sidecar;
    fs::remove(hinge);
    fs::create_directory_symlink(outside, hinge);
    const std::pair<const char*, std::string> calls[] = {
        {"editor_state", "{}"},
        {"editor_set", "{\"id\":\"" + exposure + "\",\"value\":1}"},
        {"editor_frame", "{}"},
        {"editor", R"({"action":"undo"})"},
    };
    for (const auto& [tool, arguments] : calls) {
      const ToolResult r = run(tool, arguments);
      EXPECT_TRUE(r.isError) << tool;
      EXPECT_EQ(viewText(r), std::string(tool) + ": " + refusal) << tool;
    }
    // Closing only ends the session: it is taken, and writes nothing (a cancel puts nothing back).
    const ToolResult r = run("editor", std::string("{\"action\":\"") + action + "\"}");
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(viewText(r),
              "Closed the editor on swing.jpg without writing anything, since an assistant may not "
              "write to " +
                  swing + " (" + why + "): its sidecar keeps what the editor wrote before" +
                  (action == std::string("cancel") ? ", and the develop it was opened with is not put back."
                                                   : "."));
    EXPECT_FALSE(controller->open);
    EXPECT_FALSE(tools.available("editor_state"));
    EXPECT_EQ(pm::test::readFile(folder + "/swing.xmp"), sidecar);
  }
  EXPECT_EQ(pm::test::namesIn(outside), std::vector<std::string>{"swing.jpg"});
  test::useTemporaryFolderAsLibrary();
}

TEST_F(EditorToolsTest, ControlsByIdAndASliderSetAsTyped) {
  openOn("a.jpg");
  ToolResult r = run("editor_ids", R"({"filter":"editor.nothing"})");
  EXPECT_EQ(viewText(r), "No control under editor.nothing in the editor's last frame (a window not drawn yet, or a "
                         "closed section).");
  EXPECT_EQ(viewText(r, 1), "[]");
  r = run("editor_ids", R"({"filter":"editor.inspector.tab#"})");
  const JsonValue tabs = parseJson(viewText(r, 1));
  ASSERT_FALSE(tabs.elements.empty()) << viewText(r);
  EXPECT_EQ(viewText(r), std::to_string(tabs.elements.size()) +
                             " controls of the editor's last frame (pop-up menus are refused by editor_press: their "
                             "tools are named in its answer):");
  for (const JsonValue& tab : tabs.elements) {
    EXPECT_EQ(tab.getString("id").rfind("editor.inspector.tab#", 0), 0u);
    EXPECT_FALSE(tab.has("number")); // only sliders carry their numbers
  }

  // Menus are refused with the tool that does the same.
  const std::pair<const char*, const char*> menus[] = {
      {"editor.viewer.fit", "editor.viewer.fit opens a pop-up menu, which would hold the app until a hand closes it: "
                            "use editor action=zoom value=fit|fill|1:1"},
      {"editor.develop.basic.profile", "editor.develop.basic.profile opens a pop-up menu, which would hold the app "
                                       "until a hand closes it: use set_develop icc_profile / look / camera_profile"},
      {"", "editor_press needs id (editor_ids lists them)"},
      {"editor.no.such", "editor.no.such: not a control the editor presses now (editor_ids lists them; a slider "
                         "takes editor_set)"},
  };
  for (const auto& [id, text] : menus) EXPECT_EQ(viewText(run("editor_press", std::string("{\"id\":\"") + id + "\"}")), text);

  r = run("editor_press", R"({"id":"editor.inspector.tab#2"})");
  EXPECT_EQ(viewText(r), "Pressed editor.inspector.tab#2.");
  EXPECT_EQ(parseJson(viewText(run("editor_state", "{}"), 1)).find("viewer")->getString("tab"), "presets");
  run("editor", R"({"action":"tab","value":"develop"})");

  const std::string exposure = sliderId("Exposure");
  ASSERT_FALSE(exposure.empty()) << viewText(run("editor_ids", R"({"filter":"editor.develop.basic"})"), 1);
  const std::pair<std::string, std::string> refused[] = {
      {"{\"id\":\"" + exposure + "\",\"value\":5.1}", exposure + " (Exposure): 5.1 is outside -5…5"},
      {"{\"id\":\"" + exposure + "\",\"value\":\"abc\"}", "editor_set value: a number"},
      {"{\"id\":\"" + exposure + "\"}", "editor_set needs value"},
      {R"({"id":"editor.inspector.tab#1","value":1})",
       "editor_set takes a slider (editor.develop.<section>.slider.<row>) or a Color Grading wheel "
       "(editor.develop.colorGrading.wheel#<zone>.<0|1>)"},
      {R"({"id":"editor.develop.nowhere.slider.x","value":1})",
       "editor.develop.nowhere.slider.x is not on screen now (a closed section, another tab or view?): "
       "editor_ids "
       "lists what is"},
  };
  for (const auto& [args, text] : refused) {
    const ToolResult s = run("editor_set", args);
    EXPECT_TRUE(s.isError) << args;
    EXPECT_EQ(viewText(s), text) << args;
  }
  EXPECT_FALSE(controller->undoStack.canUndo());
  r = run("editor_set", "{\"id\":\"" + exposure + "\",\"value\":\"0.5\"}");
  ASSERT_FALSE(r.isError) << viewText(r);
  EXPECT_EQ(viewText(r).rfind(exposure + ": ", 0), 0u);
  const std::string tail = " → 0.5.";
  EXPECT_EQ(viewText(r).substr(viewText(r).size() - tail.size()), tail);
  test::pumpUi(0.3);
  ASSERT_TRUE(controller->undoStack.canUndo());
  const std::string step = controller->undoStack.lastUndoName();
  controller->undoStack.undo();
  EXPECT_FALSE(controller->undoStack.canUndo()) << "one undo step";
  controller->undoStack.redo();
  // The sidecar holds it, as exiftool reads it.
  std::string out;
  ASSERT_EQ(pm::test::run({"exiftool", "-s3", "-XMP-crs:Exposure2012", folder + "/a.xmp"}, &out), 0) << out;
  EXPECT_EQ(std::atof(out.c_str()), 0.5) << out;
  r = run("editor", R"({"action":"undo"})");
  EXPECT_EQ(viewText(r), "Undone in the editor: «" + step + "».");
  // A wheel that is not drawn still reaches the stage, with "?" for the value it had.
  r = run("editor_set", R"({"id":"editor.develop.colorGrading.wheel#9.1","value":true})");
  EXPECT_FALSE(r.isError) << viewText(r);
  EXPECT_EQ(viewText(r), "editor.develop.colorGrading.wheel#9.1: ? → 1.");
}

TEST_F(EditorToolsTest, ActionsTable) {
  openOn("c.jpg");
  struct Case {
    const char* args;
    bool error;
    std::string text;
  };
  const Case cases[] = {
      {R"({"action":"zoom","value":"FIT"})", false, "Zoom: fit."},
      {R"({"action":"zoom","value":"1:1"})", false, "Zoom: 1:1."},
      {R"({"action":"zoom","value":"16"})", false, "Zoom: 16×."},
      {R"({"action":"zoom","value":" 0.5"})", false, "Zoom: 0.5×."},
      {R"({"action":"zoom","value":"16.5"})", true,
       "editor zoom: zoom: fit | fill | 1:1 | a scale (0 < s ≤ 16)"},
      {R"({"action":"zoom","value":"2x"})", true,
       "editor zoom: zoom: fit | fill | 1:1 | a scale (0 < s ≤ 16)"},
      {R"({"action":"zoom","value":"0"})", true,
       "editor zoom: zoom: fit | fill | 1:1 | a scale (0 < s ≤ 16)"},
      {R"({"action":"crop_tab"})", false, "Crop page open."},
      {R"({"action":"crop_tab","value":"OFF"})", false, "Crop page closed."},
      {R"({"action":"crop_tab","value":"maybe"})", false, "Crop page open."},
      {R"({"action":"crop_tab","value":false})", false, "Crop page closed."},
      {R"({"action":"tab","value":"Presets"})", false, "Tab presets."},
      {R"({"action":"tab","value":"2"})", false, "Tab presets."},
      {R"({"action":"tab","value":"4"})", true, "editor tab: tab: develop | crop | presets | metadata"},
      {R"({"action":"tab","value":0})", false, "Tab develop."},
      {R"({"action":"output_gamut","value":"p3"})", false,
       "COLOR ▸ Output is p3 (a view state: nothing is written to the sidecar)."},
      {R"({"action":"output_gamut","value":"P3"})", true,
       "editor output_gamut: output_gamut: value is srgb, p3 or rec2020."},
      {R"({"action":"undo"})", true, "editor undo: nothing to undo in the editor."},
      {R"({"action":"redo"})", true, "editor redo: nothing to redo in the editor."},
      {R"({"action":"paste"})", true,
       "editor paste: the RAW-settings clipboard is empty (copy_develop first)."},
      {R"({"action":"navigate_next"})", true, "editor navigate_next: there is no next photo in the list."},
      {R"({"action":"export"})", true,
       "editor export: not an editor action Plovermark for Linux can run from here: export."},
      {R"({"action":"navigate_to","value":3})", true,
       "editor navigate_to: `3` is not an absolute path (or ~)."},
      {R"({"action":"open_palette","value":"curves"})", true,
       "editor open_palette: open_palette: openfx | wheels | hsl | negative"},
  };
  for (const Case& c : cases) {
    const ToolResult r = run("editor", c.args);
    EXPECT_EQ(r.isError, c.error) << c.args;
    EXPECT_EQ(viewText(r), c.text) << c.args;
  }
  const JsonValue viewer = *parseJson(viewText(run("editor_state", "{}"), 1)).find("viewer");
  EXPECT_EQ(viewer.getString("tab"), "develop");
  EXPECT_EQ(*viewer.find("cropPage"), JsonValue::fromBool(false));

  // Back and forth in the list, then to a path, then closed.
  EXPECT_EQ(viewText(run("editor", R"({"action":"navigate_previous"})")), "The editor now shows b.jpg.");
  const ToolResult moved = run("editor", "{\"action\":\"navigate_to\",\"value\":\"" + photo("a.jpg") + "\"}");
  EXPECT_EQ(viewText(moved), "Navigated. The editor is open on " + photo("a.jpg") + ".");
  EXPECT_EQ(viewText(run("editor", R"({"action":"copy"})")),
            "Copied the develop of a.jpg to the RAW-settings clipboard.");
  EXPECT_EQ(viewText(run("editor", R"({"action":"close"})")),
            "Saved and closed the editor on a.jpg (the session was already in its sidecar).");
  EXPECT_FALSE(tools.available("editor_state"));
}

} // namespace
} // namespace pm::mcp

namespace pm::mcp {
namespace {

TEST(EditorControls, MenuToolsAndControlJson) {
  const std::pair<const char*, const char*> cases[] = {
      {"editor.viewer.fit", "editor action=zoom value=fit|fill|1:1"},
      {"editor.viewer.fit.x", ""},
      {"editor.develop.lens.profile", "set_develop icc_profile / look / camera_profile"},
      {"editor.develop..profile", "set_develop icc_profile / look / camera_profile"},
      {"editor.masks.add", "masks add=<kind>"},
      {"editor.masks.row#3.menu", "masks remove / enable"},
      {"editor.masks.row#3.menus", ""},
      {"editor.presets.menu", "presets save / delete"},
      {"editor.develop.decoding.source", "set_develop source"},
      {"editor.develop.decoding.decodingSpace", "set_develop color_space"},
      {"editor.develop.color.working", "set_develop node_color_space / node_gamma"},
      {"editor.develop.basic.openfx", "set_develop ofx"},
      {"Editor.viewer.fit", ""},
      {"", ""},
  };
  for (const auto& [id, tool] : cases) EXPECT_EQ(pm::editor::mcp::menuToolFor(id), tool) << id;

  nui::Node slider;
  slider.role = nui::RoleSlider;
  slider.id = "editor.develop.basic.slider.exposure";
  slider.name = "Exposure";
  slider.valueText = "0.50";
  slider.value = 0.5f, slider.minimum = -5, slider.maximum = 5;
  EXPECT_EQ(pm::editor::mcp::controlJson(slider).dumpSorted(),
            R"({"enabled":true,"id":"editor.develop.basic.slider.exposure","label":"Exposure","max":5,"min":-5,)"
            R"("number":0.5,"on":false,"role":"slider","value":"0.50"})");
  nui::Node odd;
  odd.role = 17;
  odd.id = "x";
  odd.on = true;
  const JsonValue j = pm::editor::mcp::controlJson(odd);
  EXPECT_EQ(j.getString("role"), "?");
  EXPECT_FALSE(j.has("number"));
  std::vector<std::string> keys;
  for (const auto& m : j.members) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "role", "label", "value", "enabled", "on"}));
}

} // namespace
} // namespace pm::mcp
