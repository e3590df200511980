// SPDX-License-Identifier: GPL-3.0-or-later
// The settings clipboard, copy and paste, stepping through the browser's photos and the menu
// commands while the editor is open, on controllers of the tests' own with recording neighbours.
#include "editor/settings_clipboard.h"
#include "tests/editor/controller_test_support.h"
#include "xmp/sidecar_edits.h"

#include <algorithm>
#include <mutex>

namespace {

using namespace controller_test;

// The edit before the copy makes the open develop differ from the sidecar, so the 2 found in the
// clipboard shows that copying reads the edited develop and not the stored value 1. Pasting it
// back changes no key, so the undo count stays and only the message appears.
TEST_F(ControllerTest, CopyThenPasteOntoTheSamePhotoAddsNoStep) {
  sidecars[kA] = developOf({{"cr.x", 1}, {"cr.own", 5}});
  controller->openPhoto(kA);
  edit("cr.x", 2);
  const size_t steps = controller->undoStack.undoCount();
  controller->editorCopySettings();
  const pm::editor::SettingsClipboard& clipboard = pm::editor::settingsClipboard();
  EXPECT_TRUE(clipboard.full);
  EXPECT_EQ(clipboard.source, "a.jpg");
  EXPECT_EQ(valueOf(clipboard.develop, "cr.x"), 2);
  EXPECT_EQ(logCount("RAW settings copied from a.jpg (editor)"), 1u);
  controller->editorPasteSettings();
  EXPECT_EQ(controller->undoStack.undoCount(), steps);
  EXPECT_EQ(stage->messages, (std::vector<std::string>{"Settings copied", "Settings pasted"}));
}

// Both photos hold both keys, which tells the two outcomes apart: cr.x comes over from the copied
// photo (9 replaces 0), while cr.own stays at the target's 2 although the first photo had 1 for
// it.
TEST_F(ControllerTest, PasteOntoAnotherPhotoIsOneUndoStepThatKeepsThePhotosOwnKeys) {
  sidecars[kA] = developOf({{"cr.x", 9}, {"cr.own", 1}});
  sidecars[kB] = developOf({{"cr.x", 0}, {"cr.own", 2}});
  controller->openPhoto(kA);
  controller->editorCopySettings();
  controller->openPhoto(kB);
  controller->editorPasteSettings();
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Paste Settings");
  EXPECT_EQ(valueOf(controller->develop, "cr.x"), 9);
  EXPECT_EQ(valueOf(controller->develop, "cr.own"), 2);
  // Checked while the photo is still open: the paste reaches the sidecar without waiting for a
  // close.
  EXPECT_EQ(valueOf(sidecars[kB], "cr.x"), 9) << "the paste is written as every edit";
}

TEST_F(ControllerTest, PasteIsRefusedWithAnEmptyClipboardAndWhereThePhotoCannotBeEdited) {
  controller->openPhoto(kA);
  controller->editorPasteSettings();
  EXPECT_EQ(stage->messages.back(), "Nothing to paste: copy a photo's settings first");
  // The clipboard is handed out by reference, so assigning to it fills the one the controller
  // pastes from, without opening and copying a source photo.
  pm::editor::SettingsClipboard& clipboard = pm::editor::settingsClipboard();
  clipboard = {true, developOf({{"cr.x", 4}}), "src.jpg"};
  const struct {
    const char* name;
    bool readOnly, gone;
    const char* shown;
  } cases[] = {
      {"read-only", true, false, "This photo is read-only: its develop cannot be changed."},
      {"off the disk", false, true, "The photo is no longer on disk"},
  };
  // Each row starts from cleared sets so that one refusal cannot cause the next row's message. In
  // the second row the file goes missing only after kB is open, because the paste needs an open
  // photo to act on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    readOnly.clear();
    gone.clear();
    if (c.readOnly) readOnly.insert(kB);
    controller->openPhoto(kB);
    if (c.gone) gone.insert(kB);
    controller->editorPasteSettings();
    EXPECT_EQ(stage->messages.back(), c.shown);
    // valueOf gives -1 here because cr.x was never set on this photo; a paste that got through
    // would leave 4.
    EXPECT_EQ(valueOf(controller->develop, "cr.x"), -1);
    EXPECT_EQ(controller->undoStack.undoCount(), 0u);
    controller->openPhoto(kA);
  }
}

// A refused path, be it a video or an empty string, returns false and leaves the clipboard alone.
// The last check runs after a successful copy, so it would catch a refusal that empties the
// clipboard first.
TEST_F(ControllerTest, CopyFromAFileFillsTheClipboardUnlessTheEditorWouldRefuseIt) {
  sidecars[kB] = developOf({{"cr.x", 3}});
  EXPECT_FALSE(pm::editor::copySettingsFromFile("/photos/clip.mov"));
  EXPECT_FALSE(pm::editor::settingsClipboard().full);
  EXPECT_TRUE(pm::editor::copySettingsFromFile(kB));
  EXPECT_TRUE(pm::editor::settingsClipboard().full);
  EXPECT_EQ(pm::editor::settingsClipboard().source, "b.jpg");
  EXPECT_EQ(valueOf(pm::editor::settingsClipboard().develop, "cr.x"), 3);
  EXPECT_EQ(logCount("RAW settings copied from b.jpg"), 1u);
  EXPECT_FALSE(pm::editor::copySettingsFromFile(""));
  EXPECT_EQ(pm::editor::settingsClipboard().source, "b.jpg") << "a refusal keeps what the clipboard had";
}

// A sidecar undo transaction that records what it is told.
// Captures arrive from the batch's threads in any order; they are kept sorted.
struct RecordingTransaction : pm::xmp::SidecarUndoTransaction {
  // Borrowed from the test, which writes its own "begin" line into the same vector; the vector
  // must outlive the transaction.
  std::vector<std::string>* log;
  std::mutex lock;
  // Index of the first entry belonging to this transaction. With "begin Paste Settings" already
  // logged it is 1, so the sort in capture leaves entry 0 where it is.
  size_t firstCapture;
  explicit RecordingTransaction(std::vector<std::string>* l) : log(l), firstCapture(l->size()) {}
  void capture(const std::string& photo) override {
    // Several batch threads may call this at once, and both the push and the sort change the
    // shared vector.
    std::lock_guard guard(lock);
    log->push_back("capture " + pm::path::lastComponent(photo));
    std::sort(log->begin() + firstCapture, log->end());
  }
  void commit() override { log->push_back("commit"); }
};

// The three photos stand for three outcomes: the video is neither captured nor written, bad.jpg is
// captured but its write fails, and good.jpg is captured and written. The return value counts only
// the last, so it is 1.
TEST_F(ControllerTest, ABatchPasteWritesWhatItCanInOneCaptureAndCountsIt) {
  std::vector<std::string> undo;
  // The lambda holds a reference to the local undo log, which is why the opener has to be taken
  // out again before this test returns.
  pm::xmp::setUndoTransactionOpener([&undo](const std::string& title) {
    undo.push_back("begin " + title);
    return std::make_shared<RecordingTransaction>(&undo);
  });
  const std::vector<std::string> photos = {"/photos/clip.mp4", "/photos/bad.jpg", "/photos/good.jpg"};
  // Nothing copied yet: nothing happens.
  EXPECT_EQ(pm::editor::pasteSettingsOnto(photos, {}), 0);
  // With nothing to paste, not even an empty transaction is opened.
  EXPECT_TRUE(undo.empty());
  pm::editor::settingsClipboard() = {true, developOf({{"cr.x", 4}}), "src.jpg"};
  failingWrites.insert("/photos/bad.jpg");
  sidecars["/photos/good.jpg"] = developOf({{"cr.own", 8}});
  const int32_t written =
      pm::editor::pasteSettingsOnto(photos, [](const ns::Dict& photo, const ns::Dict& clipboard) {
        // The merge starts from the photo's develop and lets the clipboard's keys win: cr.own 8
        // survives because the clipboard lacks that key, and cr.x 4 is added.
        ns::Dict merged = photo;
        for (const auto& [key, value] : clipboard) merged.set(key, value);
        return merged;
      });
  pm::xmp::setUndoTransactionOpener({});
  EXPECT_EQ(written, 1);
  // bad.jpg appears among the captures although it was not written, so a failed write does not
  // remove its capture, and the transaction is still committed once for the whole batch.
  EXPECT_EQ(undo, (std::vector<std::string>{"begin Paste Settings", "capture bad.jpg", "capture good.jpg",
                                            "commit"}));
  EXPECT_EQ(writes, std::vector<std::string>{"good.jpg"});
  EXPECT_EQ(valueOf(sidecars["/photos/good.jpg"], "cr.x"), 4);
  EXPECT_EQ(valueOf(sidecars["/photos/good.jpg"], "cr.own"), 8);
  EXPECT_EQ(refreshed, std::vector<std::string>{"good.jpg"});
  EXPECT_EQ(logCount("PASTE RAW: bad.jpg not written: disk full"), 1u);
  // The total in the log line is the number of paths passed in, the video included, not the number
  // of photos tried.
  EXPECT_EQ(logCount("PASTE RAW: 1 of 3 photo(s) from src.jpg"), 1u);
  // The clipboard is full at this point, so it is the empty list that gives 0.
  EXPECT_EQ(pm::editor::pasteSettingsOnto({}, {}), 0);
}

// Only the direction of delta matters: -7 goes back one photo, and 0 counts as forward. From
// first.jpg a step forward passes the folder, the video, the song and the document and lands on
// second.jpg.
TEST_F(ControllerTest, StepPhotoMovesByTheSignOfDeltaOverPhotosOnlyAndStopsAtTheEnds) {
  items = {{"/photos/first.jpg", false}, {"/photos/sub", true},      {"/photos/clip.mp4", false},
           {"/photos/song.mp3", false},  {"/photos/doc.pdf", false}, {"/photos/second.jpg", false}};
  const struct {
    const char* from;
    int64_t delta;
    const char* to; // empty: nothing happens
  } cases[] = {
      {"first.jpg", 1, "second.jpg"}, {"first.jpg", 0, "second.jpg"}, {"second.jpg", -7, "first.jpg"},
      {"second.jpg", 3, ""},          {"first.jpg", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " by " + std::to_string(c.delta));
    controller->openPhoto(std::string("/photos/") + c.from);
    edit("cr.x", double(c.delta));
    // Opening and editing may have left entries in these records; clearing them makes the checks
    // below see the step alone.
    selected.clear();
    versions.clear();
    controller->editorStepPhoto(c.delta);
    const std::string expected = *c.to ? c.to : c.from;
    EXPECT_EQ(pm::path::lastComponent(controller->path), expected);
    if (*c.to) {
      EXPECT_EQ(selected, std::vector<std::string>{c.to});
      EXPECT_EQ(versions, std::vector<std::string>{c.from}) << "the first photo was finished";
    } else {
      EXPECT_TRUE(selected.empty());
      EXPECT_TRUE(versions.empty());
    }
    EXPECT_TRUE(controller->open);
  }
  // An open photo the browser does not list: nothing.
  controller->openPhoto("/elsewhere/c.jpg");
  controller->editorStepPhoto(1);
  EXPECT_EQ(controller->path, "/elsewhere/c.jpg");
}

// An answered command gets its state from the editor, enabled or not; for an unanswered one
// commandState returns false and the state is not looked at.
TEST_F(ControllerTest, CommandStatesWhileTheEditorIsOpen) {
  controller->openPhoto(kA);
  const std::string closeFirst = "Close the editor first (Save or Cancel).";
  const std::string nothingToPaste = "Nothing to paste: copy the settings of a photo first.";
  const struct {
    const char* id;
    bool answered, enabled;
    std::string reason, title;
  } emptyLists[] = {
      {"edit.undo", true, false, "", ""},
      {"edit.redo", true, false, "", ""},
      {"edit.copy", true, true, "", ""},
      {"photo.copyRaw", true, true, "", ""},
      {"file.close", true, true, "", ""},
      {"photo.edit", true, true, "", ""},
      {"photo.negative", true, true, "", ""},
      {"edit.paste", true, false, nothingToPaste, ""},
      {"photo.pasteRaw", true, false, nothingToPaste, ""},
      {"photo.pasteRawSpecial", true, false, nothingToPaste, ""},
      {"app.exit", false, false, "", ""},
      {"view.fullScreen", false, false, "", ""},
      {"window.minimize", false, false, "", ""},
      {"window.zoom", false, false, "", ""},
      {"edit.quickExport", false, false, "", ""},
      {"view.sortDescending", true, false, closeFirst, ""},
  };
  for (const auto& c : emptyLists) {
    SCOPED_TRACE(c.id);
    pm::app::CommandState state;
    // A leftover title shows that answering a command also resets the title: the answered rows of
    // this table expect it to be empty.
    state.title = "stale";
    EXPECT_EQ(controller->commandState(c.id, state), c.answered);
    if (!c.answered) continue;
    EXPECT_EQ(state.enabled, c.enabled);
    EXPECT_FALSE(state.checked);
    EXPECT_EQ(state.reason, c.reason);
    EXPECT_EQ(state.title, c.title);
  }
  // Two edits and one undo leave one step on each side, Exposure to undo and Contrast to redo,
  // which gives the two titles below. The copy then enables the paste commands.
  edit("cr.x", 2, "Exposure");
  edit("cr.x", 3, "Contrast");
  controller->undoIfPossible();
  controller->editorCopySettings();
  const struct {
    const char* id;
    bool enabled;
    std::string title;
  } filled[] = {
      {"edit.undo", true, "Undo Exposure"},
      {"edit.redo", true, "Redo Contrast"},
      {"edit.paste", true, ""},
      {"photo.pasteRawSpecial", true, ""},
  };
  for (const auto& c : filled) {
    SCOPED_TRACE(c.id);
    pm::app::CommandState state;
    EXPECT_TRUE(controller->commandState(c.id, state));
    EXPECT_EQ(state.enabled, c.enabled);
    EXPECT_EQ(state.title, c.title);
    EXPECT_EQ(state.reason, "");
  }
}

// performCommand returns true when the editor has dealt with the command, even if that meant only
// showing a message, as for the sort command. False leaves the command to the caller.
TEST_F(ControllerTest, PerformedCommandsWhileTheEditorIsOpen) {
  controller->openPhoto(kA);
  for (const char* passed :
       {"app.exit", "view.fullScreen", "window.minimize", "window.zoom", "edit.quickExport"})
    EXPECT_FALSE(controller->performCommand(passed)) << passed;
  EXPECT_TRUE(controller->performCommand("view.sortDescending"));
  EXPECT_EQ(stage->messages.back(), "Close the editor first (Save or Cancel).");
  edit("cr.x", 2);
  EXPECT_TRUE(controller->performCommand("edit.undo"));
  // cr.x had no value before the edit, so undoing it brings back the -1 of an absent key, not a
  // zero.
  EXPECT_EQ(valueOf(controller->develop, "cr.x"), -1);
  EXPECT_TRUE(controller->performCommand("edit.redo"));
  EXPECT_EQ(valueOf(controller->develop, "cr.x"), 2);
  EXPECT_TRUE(controller->performCommand("photo.copyRaw"));
  EXPECT_EQ(stage->messages.back(), "Settings copied");
  EXPECT_TRUE(controller->performCommand("edit.paste"));
  EXPECT_EQ(stage->messages.back(), "Settings pasted");
  EXPECT_FALSE(controller->palettes.states[2].open);
  EXPECT_TRUE(controller->performCommand("photo.negative"));
  EXPECT_TRUE(controller->palettes.states[2].open) << "the Negative Development palette";
  EXPECT_TRUE(controller->performCommand("photo.edit"));
  EXPECT_TRUE(controller->open);
  EXPECT_TRUE(controller->performCommand("file.close"));
  EXPECT_FALSE(controller->open);
  EXPECT_EQ(valueOf(sidecars[kA], "cr.x"), 2) << "closing keeps the edited develop";
}

TEST_F(ControllerTest, NotAvailableIsShownEveryTime) {
  controller->openPhoto(kA);
  controller->editorNotAvailable("Crop");
  controller->editorNotAvailable("Crop");
  EXPECT_EQ(stage->messages, (std::vector<std::string>{"Crop: not available on Linux yet.",
                                                       "Crop: not available on Linux yet."}));
}

// The second half installs services in which only browserRunning is set, answering false. The list
// is then empty even though items still holds kA.
TEST_F(ControllerTest, BrowserPhotoPathsAreEmptyWhileTheBrowserIsNotRunning) {
  items = {{kA, false}};
  EXPECT_EQ(pm::editor::browserPhotoPaths(), std::vector<std::string>{kA});
  ControllerServices s;
  s.browserRunning = [] { return false; };
  pm::editor::detail::installControllerServices(std::move(s));
  EXPECT_TRUE(pm::editor::browserPhotoPaths().empty());
}

} // namespace
