// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's OpenFX step: the plug-in menu over the host's real listing of probe plug-ins laid
// in the sandbox's plug-in folder, choosing a plug-in, the parameter palette's live and committed
// edits through a recording palette, the snapshot's OpenFX row and the host's set-up.
#include "decode/parameter_text.h"
#include "develop/ofx/host_registry.h"
#include "develop/ofx/set_aside.h"
#include "editor/controller_openfx.h"
#include "model/work_queues.h"
#include "tests/develop/ofx/ofx_bundles.h"
#include "tests/editor/controller_test_support.h"

namespace {

using namespace controller_test;

// "*" checked, "-" disabled, title "|" id, and "?" with the help text; a separator is "---".
std::string describeOfxItem(const PMMenuItem& item) {
  // A separator ends the description here, so its other fields never reach the text. For the rest,
  // a checked, disabled row titled "X" with an empty id and the help "why" reads "*-X|?why": the
  // bar stays even without an id.
  if (item.separator) return "---";
  return std::string(item.checked ? "*" : "") + (item.enabled ? "" : "-") + item.title + "|" + item.id +
         (item.text.empty() ? "" : "?" + item.text);
}

// Replaces the pop-up with a recording: the rows are kept as text and the preset answer is
// returned as the chosen id. An empty answer is a menu dismissed without a choice.
class OfxMenuController : public Controller {
public:
  using Controller::Controller;
  // Holds the rows of the latest menu, because every run clears it first. If no menu comes up, the
  // rows of the one before are still here.
  std::vector<std::string> shown;
  std::string answer;
  // Counts the runs, so that a test can tell a menu that never appeared from one with old rows.
  int menus = 0;
  std::string runMenu_at(const std::vector<PMMenuItem>& items, NUIPoint) override {
    ++menus;
    shown.clear();
    for (const PMMenuItem& item : items) shown.push_back(describeOfxItem(item));
    return answer;
  }
};

// Joins the controller under test to real probe plug-ins on disk and to a palette that only
// records. The host's plug-in listing, its folders and the palette slots live outside the fixture,
// so SetUp and TearDown both have to put them in a known state.
class OpenFXPanel : public ControllerTest {
protected:
  OfxMenuController* menu = nullptr;
  std::string systemFolder;
  // The recording palette.
  std::vector<pm::editor::OFXPanelRequest> shows;
  std::string paletteFor; // empty: closed
  std::vector<std::string> syncs;
  int closes = 0;

  void SetUp() override {
    ControllerTest::SetUp();
    menu = replaceController<OfxMenuController>();
    systemFolder = pm::test::makeTempDir("ofx-system");
    // The temporary folder has to be in place before the scan below, or plug-ins installed on the
    // machine could enter the expected menus.
    jwofx::detail::setSystemPluginFolderForTesting(systemFolder);
    std::error_code ec;
    // Emptying the user's folder and then scanning makes each test begin with nothing found. The
    // error code keeps a missing folder from throwing.
    std::filesystem::remove_all(ofxtest::userPluginFolder(), ec);
    jwofx::scanPlugins();
    pm::editor::ofxpalette::PaletteSlots slots;
    slots.show = [this](pm::editor::OFXPanelRequest request) {
      // The id is copied out before the request is moved into the list; after the move its text
      // could no longer be relied on.
      paletteFor = request.pluginId;
      shows.push_back(std::move(request));
    };
    slots.isPaletteOpen = [this] { return !paletteFor.empty(); };
    slots.isPaletteOpenFor = [this](const std::string& id) {
      return !paletteFor.empty() && paletteFor == id;
    };
    // Records the last path component instead of the whole path, so an expected entry is "a.jpg
    // gain=1" wherever the sandbox lies.
    slots.syncFromDevelop = [this](const std::string& path, const std::string& text) {
      syncs.push_back(pm::path::lastComponent(path) + " " + text);
    };
    slots.closePalette = [this] {
      ++closes;
      paletteFor.clear();
    };
    pm::editor::ofxpalette::installPaletteSlots(std::move(slots));
  }
  void TearDown() override {
    // Lets work still on the OpenFX queue finish before the base fixture takes its objects down.
    pm::editor::ofxQueue().waitUntilIdle();
    ControllerTest::TearDown();
    // The installed slots capture this fixture, so they are replaced before it is destroyed.
    pm::editor::ofxpalette::installPaletteSlots({});
    std::error_code ec;
    std::filesystem::remove_all(ofxtest::userPluginFolder(), ec);
    // Scanning the emptied folder drops this test's plug-ins from the host's listing. It runs
    // while the temporary system folder is still set, so the real one is not read here.
    jwofx::scanPlugins();
    jwofx::detail::setSystemPluginFolderForTesting({});
  }
  // Two installed plug-ins: "Alpha" with its label, "org.plain" without one.
  void installPlugins() {
    std::filesystem::create_directories(ofxtest::userPluginFolder());
    // The label is given by the probe's answer to the describe action. The second probe sets none,
    // which makes the menu fall back to its identifier.
    ofxtest::layProbe(
        ofxtest::uniqueName("alpha"),
        ofxtest::filterPlugin("org.alpha", {"on OfxActionDescribe set string OfxPropLabel 0 Alpha"}));
    ofxtest::layProbe(ofxtest::uniqueName("plain"), ofxtest::filterPlugin("org.plain"));
    jwofx::scanPlugins();
  }
  // Runs the listings and their UI steps.
  void listed() {
    // Waiting comes first, since a listing posts its UI step from the queue; a count of zero
    // before that would prove nothing. A pumped step may start more work, hence the rounds, and
    // the limit keeps a test from looping forever.
    for (int round = 0; round < 20; ++round) {
      pm::editor::ofxQueue().waitUntilIdle();
      if (queue->postedCount() == 0) return;
      queue->pump();
    }
  }
  void openWith(const std::string& plugin, const std::string& params = {}) {
    ns::Dict d;
    // An empty argument leaves the key out altogether instead of storing empty text, so
    // openWith("") opens a photo with no plug-in set.
    if (!plugin.empty()) d.set("cr.ofxPlugin", ns::Any(plugin));
    if (!params.empty()) d.set("cr.ofxParams", ns::Any(params));
    sidecars[kA] = d;
    controller->openPhoto(kA);
  }
  // Asks for the menu, runs the listing behind it and returns the rows. With an answer set, the
  // choice is also carried out before this returns.
  std::vector<std::string> menuOf() {
    controller->popUpMenuNamed_at("openfx", NUIPoint{10, 10});
    listed();
    return menu->shown;
  }
};

TEST_F(OpenFXPanel, TheMenuListsTheInstalledPlugInsAndAMissingOneBelowThem) {
  installPlugins();
  openWith("org.gone");
  EXPECT_EQ(menuOf(),
            (std::vector<std::string>{
                "None|ofx:", "---", "Alpha|ofx:org.alpha", "org.plain|ofx:org.plain", "---",
                "*-org.gone (not installed)|?This plug-in is not installed on this computer: the photo "
                "is developed without it."}));
  controller->close(false);
  openWith("org.alpha");
  EXPECT_EQ(menuOf(), (std::vector<std::string>{"None|ofx:", "---", "*Alpha|ofx:org.alpha",
                                                "org.plain|ofx:org.plain"}));
}

// A plug-in that stopped the program shows why it is not listed, with the command that turns it on
// again; one that only stopped answering, with the command that keeps it off.
TEST_F(OpenFXPanel, APlugInSetAsideShowsWhyWithTheCommandThatChangesIt) {
  installPlugins();
  ASSERT_TRUE(jwofx::turnOffPlugin("org.alpha", "OfxImageEffectActionRender", "Alpha"));
  jwofx::setAsideForRun("org.plain", "OfxImageEffectActionRender");
  // A new scan is needed for the listing to take in the two set-aside plug-ins.
  jwofx::scanPlugins();
  openWith("org.alpha");
  // The literal is split before "Alpha" because a hex escape takes in every hex digit that
  // follows: \x9C directly before the "A" would be read as one longer escape. The "o" of org.plain
  // is no hex digit, so that row needs no split.
  EXPECT_EQ(menuOf(),
            (std::vector<std::string>{"None|ofx:", "---", "*-Alpha|?Turned off after it stopped Plovermark",
                                      "Turn \xE2\x80\x9C"
                                      "Alpha\xE2\x80\x9D On Again|ofx-on:org.alpha",
                                      "-org.plain|?Not answering",
                                      "Turn \xE2\x80\x9Corg.plain\xE2\x80\x9D Off|ofx-off:org.plain"}));
  PMEditorSnapshot snapshot;
  controller->fillOpenFX(snapshot);
  EXPECT_EQ(snapshot.ofxName, "Alpha (Turned off after it stopped Plovermark)");
  // The photo still names the plug-in, but one that is turned off does not count as set.
  EXPECT_FALSE(snapshot.ofxSet);

  // Turned on again, it is described and listed once more; the other stays off from now on.
  menu->answer = "ofx-on:org.alpha";
  menuOf();
  pm::editor::ofxQueue().waitUntilIdle();
  EXPECT_FALSE(jwofx::setAsideEntry("org.alpha"));
  menu->answer = "ofx-off:org.plain";
  menuOf();
  const auto plain = jwofx::setAsideEntry("org.plain");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->turnedOff);
  // With no answer, the next menu is read and dismissed, so it does not repeat the last command.
  menu->answer.clear();
  EXPECT_EQ(menuOf(),
            (std::vector<std::string>{"None|ofx:", "---", "*Alpha|ofx:org.alpha", "---",
                                      "-org.plain|?Turned off after it stopped Plovermark",
                                      "Turn \xE2\x80\x9Corg.plain\xE2\x80\x9D On Again|ofx-on:org.plain"}));
  // TearDown does not clear set-aside entries, so the one left by this test is removed here.
  jwofx::turnOnPlugin("org.plain");
}

TEST_F(OpenFXPanel, WithoutPlugInsTheMenuSaysWhereToInstallThem) {
  openWith("");
  EXPECT_EQ(menuOf(), (std::vector<std::string>{
                          "*None|ofx:", "---",
                          "-No OpenFX plug-ins found|?Install OpenFX plug-ins in the standard folders "
                          "(/usr/OFX/Plugins or $XDG_DATA_HOME/OFX/Plugins)."}));
}

TEST_F(OpenFXPanel, ChoosingAPlugInIsOneStepThatDropsTheOldParameters) {
  installPlugins();
  // The log may already hold such lines, so the counts are taken first and the differences
  // compared at the end.
  const size_t noneBefore = logCount("EDITOR: OpenFX none — a.jpg");
  const size_t alphaBefore = logCount("EDITOR: OpenFX org.alpha — a.jpg");
  const struct {
    const char* name;
    const char* answer;
    const char* plugin; // afterwards; "" absent
    bool paramsKept;
    size_t steps;
    size_t shows;
  } cases[] = {
      {"the same plug-in", "ofx:org.plain", "org.plain", true, 0, 0},
      {"dismissed", "", "org.plain", true, 0, 0},
      {"another plug-in", "ofx:org.alpha", "org.alpha", false, 1, 1},
      {"none", "ofx:", "", false, 1, 0},
  };
  // Every case starts from org.plain with "gain=2". Choosing "ofx:org.alpha" swaps the plug-in and
  // drops the parameters in one undo step, then shows the palette; "ofx:" removes both keys in one
  // step and shows none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shows.clear();
    openWith("org.plain", "gain=2");
    menu->answer = c.answer;
    menuOf();
    EXPECT_EQ(controller->undoStack.undoCount(), c.steps);
    if (c.steps) {
      EXPECT_EQ(controller->undoStack.lastUndoName(), "OpenFX Plugin");
    }
    EXPECT_EQ(pm::editor::developText(controller->develop, "cr.ofxPlugin"), c.plugin);
    EXPECT_EQ(controller->develop.contains("cr.ofxParams"), c.paramsKept);
    EXPECT_EQ(controller->develop.contains("cr.ofxPlugin"), std::string(c.plugin) != "");
    // Stops the test on a wrong count, since shows[0] below would otherwise read from an empty
    // list.
    ASSERT_EQ(shows.size(), c.shows);
    if (c.shows) {
      EXPECT_EQ(shows[0].pluginId, "org.alpha");
      EXPECT_EQ(shows[0].label, "Alpha");
      EXPECT_EQ(shows[0].path, kA);
      EXPECT_TRUE(shows[0].params.empty()) << "a new plug-in starts from its defaults";
      EXPECT_FALSE(shows[0].onClose);
    }
    controller->close(true);
  }
  // Of the four cases, one chooses none and one chooses org.alpha. The same plug-in and a
  // dismissed menu add no line.
  EXPECT_EQ(logCount("EDITOR: OpenFX none — a.jpg") - noneBefore, 1u);
  EXPECT_EQ(logCount("EDITOR: OpenFX org.alpha — a.jpg") - alphaBefore, 1u);
}

TEST_F(OpenFXPanel, AMenuComingBackForAnotherPhotoIsNotShown) {
  installPlugins();
  openWith("");
  controller->popUpOFXMenu(NUIPoint{1, 1});
  // The photo changes while the listing is still pending, so the menu's answer arrives for a.jpg
  // with another photo open.
  controller->openPhoto(kB);
  listed();
  EXPECT_EQ(menu->menus, 0);
  controller->popUpOFXMenu(NUIPoint{1, 1});
  controller->close(false);
  listed();
  EXPECT_EQ(menu->menus, 0) << "nor for a closed editor";
}

TEST_F(OpenFXPanel, PaletteDragsPreviewAndTheReleaseCommitsOnce) {
  installPlugins();
  openWith("org.alpha", "gain=1");
  controller->editorPanelAction("openfx");
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].label, "Alpha");
  EXPECT_EQ(shows[0].params.get("gain").objectAtIndex(0).doubleValue(), 1.0);
  // A copy of the callback is kept so it can be called later, after the plug-in has been removed
  // from the photo.
  const auto change = shows[0].onChange;
  ns::Dict values = pm::decode::decodeParameterText("gain=3");
  // False marks a drag still going on: the new text goes to the live edits, which hold that single
  // key, while the develop settings keep "gain=1".
  change(values, false);
  ASSERT_TRUE(controller->live);
  EXPECT_EQ(controller->live->size(), 1u);
  EXPECT_EQ(controller->live->get("cr.ofxParams").stringValue(), "gain=3");
  EXPECT_EQ(controller->undoStack.undoCount(), 0u) << "a drag records nothing";
  EXPECT_EQ(pm::editor::developText(controller->develop, "cr.ofxParams"), "gain=1");
  change(values, true);
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "OpenFX Parameter");
  EXPECT_EQ(pm::editor::developText(controller->develop, "cr.ofxParams"), "gain=3");
  change(values, true);
  EXPECT_EQ(controller->undoStack.undoCount(), 1u) << "a release without a change commits nothing";
  // Undoing the parameter brings the old values into the open palette at the next snapshot.
  controller->undoStack.undo();
  // Entries from the earlier edits are dropped, so the list shows just what this snapshot sends.
  syncs.clear();
  controller->snapshot();
  EXPECT_EQ(syncs, (std::vector<std::string>{"a.jpg gain=1"}));
  // A callback of a plug-in no longer chosen is ignored; removing the plug-in closes the palette.
  controller->writeUndoName_change("OpenFX Plugin", [](ns::Dict& d) { d.erase("cr.ofxPlugin"); });
  change(values, true);
  EXPECT_EQ(pm::editor::developText(controller->develop, "cr.ofxParams"), "gain=1");
  controller->snapshot();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(paletteFor.empty());
}

TEST_F(OpenFXPanel, APlugInWithoutParametersOrNotInstalledOpensNoPalette) {
  // Nothing found yet: the scan runs on the queue, and finds nothing.
  openWith("org.gone");
  controller->editorPanelAction("openfx");
  EXPECT_TRUE(stage->messages.empty()) << "the answer comes after the scan";
  listed();
  EXPECT_EQ(stage->messages,
            (std::vector<std::string>{
                "This OpenFX plug-in has no parameters, or it is not installed on this computer."}));
  EXPECT_TRUE(shows.empty());
  // With plug-ins found, a missing one is refused at once.
  installPlugins();
  // No listing has to be run this time: with plug-ins already found, the second message is there
  // when the call returns.
  controller->showOFXPanel();
  EXPECT_EQ(stage->messages.size(), 2u);
  EXPECT_TRUE(shows.empty());
}

TEST_F(OpenFXPanel, TheSnapshotNamesThePhotosPlugIn) {
  const struct {
    const char* name;
    bool installed;
    const char* plugin;
    const char* shown;
    bool set;
  } cases[] = {
      {"nothing scanned yet", false, "org.any", "org.any", true},
      {"no plug-in", true, "", "None", false},
      {"a listed plug-in with its label", true, "org.alpha", "Alpha", true},
      {"a plug-in without a label is named by its identifier", true, "org.plain", "org.plain", true},
      {"a plug-in not found", true, "org.gone", "org.gone (not installed)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Plug-ins are installed once, at the first case that needs them, and stay for the later ones.
    // The case with nothing scanned therefore has to come first in the table.
    if (c.installed && jwofx::foundPluginIds().empty()) installPlugins();
    openWith(c.plugin);
    const auto s = controller->snapshot();
    EXPECT_EQ(s->ofxName, c.shown);
    EXPECT_EQ(s->ofxSet, c.set);
    controller->close(false);
  }
}

TEST_F(OpenFXPanel, InstallingGivesTheHostItsRunnerAndVersion) {
  pm::editor::installOpenFX();
  EXPECT_EQ(jwofx::hostVersionText(), "27.0");
  bool ran = false;
  const size_t before = queue->postedCount();
  jwofx::postToMainThread([&ran] { ran = true; });
  EXPECT_EQ(queue->postedCount(), before + 1) << "the job waits for the UI thread";
  queue->pump();
  EXPECT_TRUE(ran);
  // The runner and version belong to the host, not the fixture, so they are cleared for the tests
  // that follow.
  jwofx::setMainThreadRunner({});
  jwofx::setHostVersion("");
}

TEST_F(OpenFXPanel, APlugInFoundButNotUsableIsNotScannedForOnTheUiThread) {
  // A generator-only plug-in: the scan meets it but lists nothing the editor can use.
  std::filesystem::create_directories(ofxtest::userPluginFolder());
  const ofxtest::Probe probe = ofxtest::layProbe(
      ofxtest::uniqueName("generator"),
      {"plugin org.gen 1 0", "on OfxActionDescribe set string OfxImageEffectPropSupportedContexts 0 "
                             "OfxImageEffectContextGenerator"});
  jwofx::scanPlugins();
  ASSERT_EQ(jwofx::foundPluginIds(), (std::vector<std::string>{"org.gen"}));
  // The probe logs its actions, so this count after the one intended scan is the baseline: any
  // further scan would describe the plug-in again and raise it.
  const size_t described = probe.linesWith("action OfxActionDescribe").size();
  openWith("org.gen");
  for (int i = 0; i < 3; ++i) {
    const auto s = controller->snapshot();
    EXPECT_EQ(s->ofxName, "org.gen (not installed)");
    EXPECT_FALSE(s->ofxSet);
  }
  controller->showOFXPanel();
  EXPECT_EQ(stage->messages.back(),
            "This OpenFX plug-in has no parameters, or it is not installed on this computer.");
  EXPECT_TRUE(shows.empty());
  EXPECT_EQ(probe.linesWith("action OfxActionDescribe").size(), described) << "no scan on the UI thread";
}

TEST_F(OpenFXPanel, UndoingTheChoiceClosesThePaletteAtTheNextSnapshot) {
  installPlugins();
  openWith("");
  menu->answer = "ofx:org.alpha";
  menuOf();
  ASSERT_EQ(paletteFor, "org.alpha");
  controller->undoStack.undo();
  // The undo takes the plug-in out of the settings; the snapshot then finds the palette open for a
  // plug-in no longer chosen and closes it.
  controller->snapshot();
  EXPECT_TRUE(paletteFor.empty());
  EXPECT_FALSE(controller->develop.contains("cr.ofxPlugin"));
}

} // namespace
