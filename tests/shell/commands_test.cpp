// SPDX-License-Identifier: GPL-3.0-or-later
// Command states, actions, the key table and key dispatch, over a recording shell.
#include "win/shell/commands.h"

#include "foundation/log.h"
#include "tests/shell/shell_test_support.h"
#include "win/shell/keys.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using pm::app::CommandState;
namespace vk = pm::keys::vk;

// Stands in for the desktop shell and writes each action it overrides into calls as text, so a
// test can compare which actions ran and in what order. One instance serves the tests of this
// program, and calls keeps growing, so a test has to clear it just before the action it wants to
// check.
struct RecordingShell : pm::test::NullShell {
  std::vector<std::string> calls;
  bool fullScreen = false;
  bool updates = false;
  const char* name() const override { return "recording"; }
  void syncMenus() override { calls.push_back("syncMenus"); }
  // Keeps the state as well as recording the call, because isFullScreen answers from it and the
  // title of view.fullScreen follows that answer.
  void setFullScreen(bool on) override {
    fullScreen = on;
    calls.push_back(on ? "fullScreen on" : "fullScreen off");
  }
  bool isFullScreen() override { return fullScreen; }
  void toggleZoom() override { calls.push_back("toggleZoom"); }
  void minimize() override { calls.push_back("minimize"); }
  void quit() override { calls.push_back("quit"); }
  void showNotice(const std::string& text, int kind) override { calls.push_back("notice " + text); }
  double scaleOf(void*) override { return 0; }
  double contentScale() override { return 0; }
  // Writes a reason only when it refuses and the caller passed a string. The same "no key" text
  // must come back as the reason of help.checkForUpdates and as the notice shown when that command
  // is performed.
  bool updatesEnabled(std::string* reason) override {
    if (!updates && reason) *reason = "no key";
    return updates;
  }
  void checkForUpdates() override { calls.push_back("checkForUpdates"); }
};

// An open editor that claims every id but the few it leaves to others.
struct OpenEditor : pm::services::Editor {
  std::vector<std::string> performed;
  // Shared by commandState and performCommand, so that for one id both either claim it or pass it
  // on. If the two disagreed, a menu item could take its state from one handler and its action
  // from another.
  static bool leaves(const std::string& id) {
    return id == "app.exit" || id == "view.fullScreen" || id == "window.minimize" || id == "window.zoom" ||
           id == "edit.quickExport";
  }
  // Returning true means the id is claimed, even if the command is disabled, and the search for an
  // answer ends here. For go.back the result is therefore true with enabled false and the reason
  // below, not a hand-over to the stage.
  bool commandState(const std::string& id, CommandState& state) override {
    if (leaves(id)) return false;
    state.enabled = id == "edit.undo";
    if (!state.enabled) state.reason = "Close the editor first (Save or Cancel).";
    return true;
  }
  // Records what it claims without looking at the enabled state; an id from leaves() is not
  // recorded, so performed lists just what the editor took.
  bool performCommand(const std::string& id) override {
    if (leaves(id)) return false;
    performed.push_back(id);
    return true;
  }
  bool isAvailable() override { return true; }
  bool isOpen() override { return true; }
};

// The static initialiser creates and registers the shell on the first call only. Later callers get
// the same object with the flags and calls that earlier tests left. It is not deleted, so the
// pointer held through setShell stays valid until the process ends.
RecordingShell& recordingShell() {
  static RecordingShell* s = [] {
    auto* shell = new RecordingShell;
    pm::app::setShell(shell);
    return shell;
  }();
  return *s;
}

// The whole line has to match after the "[app] " prefix; a longer line that merely contains the
// text does not count. The file is read again on each call, so lines written since the last check
// are seen.
bool logged(const std::string& line) {
  const auto lines = pm::test::logMessages(pm::log::filePath());
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == "[app] " + line; });
}

// Runs with a shell registered but no editor, window or feedback service installed, which is why
// those commands are refused here. An unknown id is repeated inside its reason, so the empty id
// gives "no command ()".
TEST(Commands, StateTable) {
  RecordingShell& shell = recordingShell();
  struct Case {
    const char* id;
    bool enabled, checked;
    const char *reason, *title;
  } cases[] = {
      {"no.such", false, false, "This menu item has no command (no.such).", ""},
      {"", false, false, "This menu item has no command ().", ""},
      {"edit.cut", false, false, "Not available in Plovermark for Linux yet.", ""},
      {"share.publishOnline", false, false,
       "Publishing galleries online is not available in Plovermark for Linux. Use Export or Quick Export "
       "instead.",
       ""},
      {"share.folderICloud", false, false, "iCloud is not available in Plovermark for Linux.", ""},
      {"help.checkForUpdates", false, false, "no key", ""},
      // Commands whose subsystem is not built yet name what is missing.
      {"help.about", false, false, "About Plovermark is not available yet.", ""},
      {"window.welcome", false, false, "The welcome window is not available yet.", ""},
      {"help.feedbackChat", false, false, "Feedback is not available yet.", ""},
      {"help.sendFeedback", false, false, "Feedback is not available yet.", ""},
      {"app.settings", false, false, "Settings are not available yet.", ""},
      {"edit.export", false, false, "Export is not available yet.", ""},
      {"edit.quickExport", false, false, "Export is not available yet.", ""},
      {"photo.edit", false, false, "The RAW editor is not available yet.", ""},
      {"photo.pasteRaw", false, false, "The RAW editor is not available yet.", ""},
      {"dyn:presets", true, false, "", ""},
      {"view.fullScreen", true, false, "", "Enter Full Screen"},
  };
  for (const Case& c : cases) {
    const CommandState s = pm::app::commandState(c.id);
    EXPECT_EQ(s.enabled, c.enabled) << c.id;
    EXPECT_EQ(s.checked, c.checked) << c.id;
    EXPECT_EQ(s.reason, c.reason) << c.id;
    EXPECT_EQ(s.title, c.title) << c.id;
  }
  // The flag is set directly, so no action is recorded; the new title shows that the state is
  // asked from the shell at query time. It is set back because the shell is shared and a later
  // test expects view.fullScreen to record "fullScreen on".
  shell.fullScreen = true;
  EXPECT_EQ(pm::app::commandState("view.fullScreen").title, "Exit Full Screen");
  shell.fullScreen = false;
}

// A call that reaches a subsystem not built yet (from a context menu, a double click, ...) says so.
TEST(Commands, UnbuiltSubsystemsSayWhatIsMissing) {
  RecordingShell& shell = recordingShell();
  // std::function lets calls with different parameters share one table. The expected text starts
  // with "notice " because showNotice adds that word and drops the kind.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { pm::editor::openInEditor("/photos/a.dng"); }, "notice The RAW editor is not available yet."},
      {[] { pm::exportsvc::quickExportSelection({"/photos/a.jpg"}); }, "notice Export is not available yet."},
      {[] { pm::exportsvc::convertSelection({"/photos/a.jpg"}); }, "notice Export is not available yet."},
      {[] { pm::settings::showPane(""); }, "notice Settings are not available yet."},
      {[] { pm::welcome::waitForActivation(); }, "notice The welcome window is not available yet."},
      {[] { pm::feedback::openWindow(); }, "notice Feedback is not available yet."},
  };
  // Clearing per row and comparing the whole vector shows that a call gives exactly one notice and
  // no other recorded action.
  for (const auto& [call, expected] : cases) {
    shell.calls.clear();
    call();
    EXPECT_EQ(shell.calls, std::vector<std::string>{expected});
  }
  // Nothing opened, so nothing claims to be showing.
  EXPECT_FALSE(pm::feedback::isWindowVisible());
}

// Once a subsystem's service is installed and says it serves, its commands run.
TEST(Commands, BuiltSubsystemsTakeTheirCommandsBack) {
  // The result is not needed, but the call registers the shell when this test is run alone.
  recordingShell();
  struct Windows : pm::services::NativeWindows {
    std::vector<std::string> calls;
    bool hasSettingsWindow() override { return true; }
    bool hasWelcomeWindow() override { return true; }
    // The pane name is part of the record, so "settings " with nothing after it shows that
    // app.settings asks for an empty pane name.
    bool showSettingsPane(const std::string& pane, std::string*) override {
      calls.push_back("settings " + pane);
      return true;
    }
    void waitForWelcomeActivation() override { calls.push_back("welcome"); }
  };
  // Availability is all this test needs from feedback: it queries the state of help.feedbackChat
  // but does not perform it.
  struct Feedback : pm::services::Feedback {
    bool isAvailable() override { return true; }
  };
  // install takes addresses, so both objects must outlive their registration. Static storage keeps
  // them alive even after the test body has ended.
  static Windows windows;
  static Feedback feedback;
  pm::services::install(&windows);
  pm::services::install(&feedback);
  // StateTable expects these same ids to be disabled. Here they are enabled with an empty reason,
  // so the state has to follow the services installed at the moment of the query.
  for (const char* id : {"app.settings", "help.about", "window.welcome", "help.feedbackChat"}) {
    const CommandState s = pm::app::commandState(id);
    EXPECT_TRUE(s.enabled) << id;
    EXPECT_EQ(s.reason, "") << id;
  }
  pm::app::performCommand("app.settings");
  // The about command is served by the welcome window, hence the record "welcome" in the next
  // check.
  pm::app::performCommand("help.about");
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"settings ", "welcome"}));
  // A bare nullptr would fit both overloads of install, so the cast picks the service to remove.
  // Without the removal, the next test would not get its "Settings are not available yet." notice.
  pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
  pm::services::install(static_cast<pm::services::Feedback*>(nullptr));
}

// Performing a command either reaches the shell or, if it is refused, shows as a notice the reason
// that commandState gives.
TEST(Commands, ActionsReachTheShellAndRefusalsShowTheirReason) {
  RecordingShell& shell = recordingShell();
  // Order counts in these vectors: full screen is switched before the menus are synced, so that
  // the menu can pick up the new title. The empty vector of edit.selectAll means no recorded shell
  // call at all, not even a notice.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"app.exit", {"quit"}},
      {"file.close", {"quit"}},
      {"view.fullScreen", {"fullScreen on", "syncMenus"}},
      {"window.minimize", {"minimize"}},
      {"window.zoom", {"toggleZoom"}},
      {"help.feedbackChat", {"notice Feedback is not available yet."}},
      {"app.settings", {"notice Settings are not available yet."}},
      {"help.checkForUpdates", {"notice no key"}}, // disabled: its reason is shown
      {"share.publishOnline",
       {"notice Publishing galleries online is not available in Plovermark for Linux. Use Export or Quick "
        "Export "
        "instead."}},
      {"edit.selectAll", {}},
  };
  for (const auto& [id, expected] : cases) {
    shell.calls.clear();
    pm::app::performCommand(id);
    EXPECT_EQ(shell.calls, expected) << id;
  }
  // The line must be absent first, otherwise the check after the command would prove nothing. It
  // also shows that merely asking for the state of a command with this reason, as StateTable does,
  // writes no note.
  EXPECT_TRUE(logged("note: iCloud is not available in Plovermark for Linux.") == false);
  pm::app::performCommand("share.galleryICloud");
  EXPECT_TRUE(logged("note: iCloud is not available in Plovermark for Linux."));
  // With updates on, the id that gave "no key" in the table above goes through to the shell and
  // shows no notice.
  shell.updates = true;
  shell.calls.clear();
  pm::app::performCommand("help.checkForUpdates");
  EXPECT_EQ(shell.calls, std::vector<std::string>{"checkForUpdates"});
}

// Uses go.back to show who is asked first: the stage answers while no editor is open, and the same
// id is claimed by the editor once one is installed.
TEST(Commands, EditorThenStageThenShell) {
  RecordingShell& shell = recordingShell();
  std::vector<std::string> stagePerformed;
  // Each handler returns whether it took the id, and false passes it on. The second one holds a
  // reference to the local stagePerformed, so both have to be removed before the test returns.
  pm::app::setStageCommandHandlers(
      [](const std::string& id, CommandState& s) {
        if (id != "go.back") return false;
        s.enabled = true;
        s.title = "stage";
        return true;
      },
      [&](const std::string& id) {
        // Recorded before the decision, so an id that was offered and declined would show up too.
        stagePerformed.push_back(id);
        return id == "go.back";
      });
  EXPECT_EQ(pm::app::commandState("go.back").title, "stage");
  pm::app::performCommand("go.back");
  EXPECT_EQ(stagePerformed, std::vector<std::string>{"go.back"});

  static OpenEditor editor;
  pm::services::install(&editor);
  // StateTable has dyn:presets enabled; with the editor open the same query is claimed and refused
  // with the editor's reason.
  const CommandState presets = pm::app::commandState("dyn:presets");
  EXPECT_FALSE(presets.enabled);
  EXPECT_EQ(presets.reason, "Close the editor first (Save or Cancel).");
  EXPECT_EQ(pm::app::commandState("go.back").title, ""); // the editor answered first
  shell.calls.clear();
  pm::app::performCommand("edit.undo");
  EXPECT_EQ(editor.performed, std::vector<std::string>{"edit.undo"});
  // After a command the editor took, the menus are synced and nothing else reaches the shell.
  EXPECT_EQ(shell.calls, std::vector<std::string>{"syncMenus"});
  shell.calls.clear();
  pm::app::performCommand("app.exit"); // left to the shell
  EXPECT_EQ(shell.calls, std::vector<std::string>{"quit"});
  // The editor has to go before the next tests: it would claim file.close, which leaves() does not
  // list, and Ctrl+W would then no longer quit.
  pm::services::install(static_cast<pm::services::Editor*>(nullptr));
  pm::app::setStageCommandHandlers({}, {});
}

TEST(Commands, KeyTableAndDispatch) {
  RecordingShell& shell = recordingShell();
  // Key texts and the command table are both resolved through the active keymap, so it is fixed
  // before either is used.
  ASSERT_TRUE(pm::keys::setKeymap("us"));
  const auto& table = pm::app::keyCommands();
  // Looks up from combination to id, since one id may have several keys: Ctrl+Y and Ctrl+Shift+Z
  // both give edit.redo. The first match wins, and an unbound combination gives an empty string.
  auto idOf = [&](const char* text) {
    const auto combination = pm::keys::parseKeyCombination(text);
    for (const auto& [c, id] : table)
      if (c == combination) return id;
    return std::string();
  };
  EXPECT_EQ(idOf("Ctrl+W"), "file.close");
  EXPECT_EQ(idOf("Ctrl+Y"), "edit.redo");
  EXPECT_EQ(idOf("Ctrl+Shift+Z"), "edit.redo");
  EXPECT_EQ(idOf("Ctrl+Q"), "app.exit");
  EXPECT_EQ(idOf("Alt+Left"), "go.back");
  EXPECT_EQ(idOf("Alt+Up"), "go.enclosingFolder");
  EXPECT_EQ(idOf("Ctrl+,"), "app.settings");
  EXPECT_EQ(table.back().second, "go.enclosingFolder");

  // Held Ctrl+W: the first press quits once; the repeats are swallowed.
  pm::keys::setModifierFlags(pm::keys::kCtrlFlag);
  shell.calls.clear();
  // Modifiers are not an argument; they come from the flags set beforehand. The last argument
  // marks a held key's repeat, and true as the result means the key was consumed, even if nothing
  // ran. 17 is the scan code of W, its key code 25 less 8.
  EXPECT_TRUE(pm::app::dispatchKey('W', 17, false, false));
  EXPECT_TRUE(pm::app::dispatchKey('W', 17, false, true));
  EXPECT_TRUE(pm::app::dispatchKey('W', 17, false, true));
  EXPECT_EQ(shell.calls, std::vector<std::string>{"quit"});
  // Modifiers alone, F10 and unbound keys are not commands.
  for (int32_t key : {vk::shift, vk::control, vk::alt, vk::f10, int32_t('K')})
    EXPECT_FALSE(pm::app::dispatchKey(key, 0, false, false)) << key;
  pm::keys::setModifierFlags(pm::keys::kCtrlFlag | pm::keys::kShiftFlag);
  EXPECT_FALSE(pm::app::dispatchKey('W', 17, false, false)); // extra Shift: no match
  pm::keys::setModifierFlags(pm::keys::kAltFlag);
  shell.calls.clear();
  // Function keys are numbered in a row, so f1 + 3 is F4; its scan code is likewise 59 + 3 = 62.
  EXPECT_TRUE(pm::app::dispatchKey(vk::f1 + 3, 62, false, false)); // Alt+F4: Exit
  EXPECT_EQ(shell.calls, std::vector<std::string>{"quit"});
}

TEST(Commands, KeyTableIsRebuiltWhenTheLayoutChanges) {
  ASSERT_TRUE(pm::keys::setKeymap("us"));
  // Fetches the table anew on each call, so it sees the rebuilt one after a layout change. An id
  // without a key gives 0.
  auto keyOf = [](const std::string& wanted) {
    for (const auto& [c, id] : pm::app::keyCommands())
      if (id == wanted) return c.virtualKey;
    return 0;
  };
  const uint64_t before = pm::keys::keymapGeneration();
  EXPECT_EQ(keyOf("app.settings"), vk::oemComma);
  ASSERT_TRUE(pm::keys::setKeymap("us", "dvorak"));
  EXPECT_NE(pm::keys::keymapGeneration(), before);
  // On Dvorak the letters move: Ctrl+W is still the key that types 'w', found anew.
  EXPECT_EQ(keyOf("file.close"), 'W');
  // Shows the swap behind the line above: the position that types 'w' on the US layout types ','
  // on Dvorak, so it now belongs to app.settings.
  EXPECT_EQ(pm::keys::virtualKeyOfKeycode(25 /* US W position */), vk::oemComma);
  EXPECT_EQ(keyOf("app.settings"), vk::oemComma);
}

} // namespace
