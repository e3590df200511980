// SPDX-License-Identifier: GPL-3.0-or-later
// The editor controller's opening, sidecar writing, finishing and closing, on controllers of the
// tests' own with recording neighbours.
#include "editor/camera_profile_hooks.h"
#include "editor/develop_sidecar.h"
#include "editor/photo_facts.h"
#include "tests/editor/controller_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace controller_test;

// Drives a controller directly and reads the result from its fields and the fixture's recorders.
// Right after opening, the current, opened and written develops are equal. Later cases rely on
// that: cancel puts the opened develop back, and an untouched photo causes no write.
TEST_F(ControllerTest, OpeningMakesTheEditorsStageActiveAndLoadsTheSidecarsDevelop) {
  sidecars[kA] = developOf({{"cr.x", 1}});
  controller->openPhoto(kA);
  EXPECT_TRUE(controller->open);
  EXPECT_EQ(controller->path, kA);
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_EQ(activated[0], stage);
  EXPECT_EQ(valueOf(controller->develop, "cr.x"), 1);
  EXPECT_TRUE(pm::editor::developsEqual(controller->openedDevelop, controller->develop));
  EXPECT_TRUE(pm::editor::developsEqual(controller->writtenDevelop, controller->develop));
  EXPECT_GE(logCount("EDITOR: a.jpg (sidecar)"), 1u);
  // This photo has no sidecar, so its develop must come out empty. A value left over from the
  // first photo would show up here as cr.x 1.
  controller->openPhoto(kB);
  EXPECT_GE(logCount("EDITOR: b.jpg (no sidecar)"), 1u);
  EXPECT_TRUE(controller->develop.empty());
}

// Reopening must not count as a switch of photos. A switch would finish the photo, which clears
// the undo stack and can record a version, and here the undo step and the live drag must both
// survive.
TEST_F(ControllerTest, OpeningTheOpenPhotoAgainChangesNothing) {
  controller->openPhoto(kA);
  edit("cr.x", 2);
  controller->editorLiveSlot_value_first(3, 0.5, true);
  // Copied after the edit, because the edit itself has already written the sidecar once.
  const std::vector<std::string> writesBefore = writes;
  controller->openPhoto("/photos/./a.jpg"); // the same comparison key
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_TRUE(controller->live.has_value());
  EXPECT_EQ(writes, writesBefore);
  EXPECT_TRUE(versions.empty());
  EXPECT_EQ(activated.size(), 1u);
}

// Switching photos does the work of a save on the photo being left: one version and one refresh
// for a.jpg. The stage is not activated again, because the editor stays open throughout.
TEST_F(ControllerTest, ASecondPhotoFinishesTheFirstWithoutLeavingTheEditor) {
  sidecars[kB] = developOf({{"cr.y", 7}});
  controller->openPhoto(kA);
  edit("cr.x", 2);
  EXPECT_EQ(writes, std::vector<std::string>{"a.jpg"}); // every committed edit is written
  controller->openPhoto(kB);
  EXPECT_EQ(versions, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(refreshed, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(controller->path, kB);
  EXPECT_EQ(valueOf(controller->develop, "cr.y"), 7);
  // Undo steps belong to one photo. If the stack survived the switch, an undo could put a.jpg's
  // develop into b.jpg.
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  EXPECT_EQ(activated.size(), 1u); // the editor's stage stayed active
  EXPECT_TRUE(controller->open);
}

// Edits reach the sidecar as they are committed, so cancel cannot just drop what is in memory.
// Here the file goes 1, 2, 3 and cancel has to write the 1 back.
TEST_F(ControllerTest, CancelAfterWrittenEditsWritesTheOpenedDevelopBackWithoutAVersion) {
  sidecars[kA] = developOf({{"cr.x", 1}});
  controller->openPhoto(kA);
  edit("cr.x", 2);
  edit("cr.x", 3);
  EXPECT_EQ(valueOf(sidecars[kA], "cr.x"), 3);
  // Action 1 is cancel and action 2 is save in these tests. Either one only posts the close, so
  // the state after closing can be checked only once runPosted has run.
  controller->editorFinish_action(1);
  EXPECT_TRUE(controller->open) << "the close waits for the current event to end";
  runPosted();
  EXPECT_FALSE(controller->open);
  EXPECT_EQ(valueOf(sidecars[kA], "cr.x"), 1);
  EXPECT_TRUE(versions.empty());
  // The refresh is expected even though the develop ends where it began, because the sidecar
  // changed in between.
  EXPECT_EQ(refreshed, std::vector<std::string>{"a.jpg"});
  EXPECT_TRUE(controller->path.empty());
  ASSERT_FALSE(activated.empty());
  EXPECT_EQ(activated.back(), &browserStage);
  EXPECT_EQ(selected, std::vector<std::string>{"a.jpg"});
}

// A live value is not a committed edit: it never reached the sidecar, so cancel has nothing to put
// back. Only the writes are cleared between the two passes. Versions and refreshes must stay empty
// across both.
TEST_F(ControllerTest, CancelAfterOnlyALiveDragOrNothingTouchesNothing) {
  for (const bool drag : {true, false}) {
    SCOPED_TRACE(drag ? "live drag" : "nothing");
    writes.clear();
    sidecars[kA] = developOf({{"cr.x", 1}});
    controller->openPhoto(kA);
    // Sets slot 3 to 0.8 as a live value and never ends the drag, so the cancel arrives in the
    // middle of it.
    if (drag) controller->editorLiveSlot_value_first(3, 0.8, true);
    controller->editorFinish_action(1);
    runPosted();
    EXPECT_FALSE(controller->open);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(versions.empty());
    EXPECT_TRUE(refreshed.empty());
  }
}

// Versions are counted per editing session and not per edit: two edits give two writes but one
// version. The save adds no third write, because the last edit is already in the file.
TEST_F(ControllerTest, SaveRecordsOneVersionAndSelectsThePhoto) {
  controller->openPhoto(kA);
  edit("cr.x", 2);
  edit("cr.x", 4);
  controller->editorFinish_action(2);
  runPosted();
  EXPECT_FALSE(controller->open);
  EXPECT_EQ(writes.size(), 2u) << "the sidecar already held the last edit";
  EXPECT_EQ(versions, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(refreshed, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(selected, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(valueOf(sidecars[kA], "cr.x"), 4);
}

// Whether a version is recorded depends on the develop differing from the opened one, not on edits
// having been made. Here it goes 1, 2, 3 and back to 1, so the save records none, yet the photo is
// still refreshed because its sidecar was written meanwhile.
TEST_F(ControllerTest, SaveAfterEveryEditWasUndoneWritesTheOpenedDevelopBackWithoutAVersion) {
  sidecars[kA] = developOf({{"cr.x", 1}});
  controller->openPhoto(kA);
  edit("cr.x", 2);
  edit("cr.x", 3);
  controller->undoIfPossible();
  controller->undoIfPossible();
  controller->undoIfPossible(); // nothing left: no effect
  EXPECT_EQ(valueOf(sidecars[kA], "cr.x"), 1) << "undo is written too";
  controller->editorFinish_action(2);
  runPosted();
  EXPECT_TRUE(versions.empty());
  EXPECT_EQ(refreshed, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(valueOf(sidecars[kA], "cr.x"), 1);
}

// Undo and redo are write points just like an edit, so the sidecar follows each step at once.
TEST_F(ControllerTest, UndoAndRedoAreWrittenAndRefreshTheMenus) {
  controller->openPhoto(kA);
  edit("cr.x", 2);
  // Only a lower bound is set on the refreshes an edit causes, so the count is taken here and the
  // undo and redo are measured against it.
  const int refreshesAfterEdit = menuRefreshes;
  EXPECT_GE(refreshesAfterEdit, 1);
  controller->undoIfPossible();
  // The photo opened without a sidecar, so undoing the only edit leaves a develop without cr.x.
  // The -1 is what valueOf gives for an absent key.
  EXPECT_EQ(valueOf(sidecars[kA], "cr.x"), -1);
  controller->redoIfPossible();
  EXPECT_EQ(valueOf(sidecars[kA], "cr.x"), 2);
  // One refresh for the undo and one for the redo.
  EXPECT_EQ(menuRefreshes, refreshesAfterEdit + 2);
}

// A failed write keeps the edit in memory and leaves writtenSinceOpen false. The save is then the
// next write point: it writes the pending develop and goes on to record the version.
TEST_F(ControllerTest, AFailingWriteIsShownLoggedAndTriedAgainAtTheNextWritePoint) {
  failingWrites.insert(kA);
  controller->openPhoto(kA);
  edit("cr.x", 2);
  EXPECT_TRUE(writes.empty());
  ASSERT_FALSE(stage->messages.empty());
  EXPECT_EQ(stage->messages.back(), "Not saved: disk full");
  EXPECT_EQ(logCount("EDITOR: sidecar NOT written for a.jpg: disk full"), 1u);
  EXPECT_FALSE(controller->writtenSinceOpen);
  // From here on writes succeed again, but nothing is retried until the save asks for it.
  failingWrites.clear();
  controller->editorFinish_action(2);
  runPosted();
  // A failed attempt leaves no entry, so the single one is the save's own write.
  EXPECT_EQ(writes, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(versions, std::vector<std::string>{"a.jpg"});
}

// A read-only photo can still be opened and looked at, and the reason is shown on opening, before
// any edit is tried. An edit followed by a save must then leave neither a write nor a version.
TEST_F(ControllerTest, AReadOnlyPhotoOpensShowsWhyAndIsNeverWritten) {
  readOnly.insert(kA);
  controller->openPhoto(kA);
  ASSERT_FALSE(stage->messages.empty());
  EXPECT_EQ(stage->messages.back(), "This photo is read-only: its develop cannot be changed.");
  edit("cr.x", 2);
  controller->editorFinish_action(2);
  runPosted();
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(versions.empty());
  // Loading another photo resets the message.
  controller->openPhoto(kB);
  EXPECT_TRUE(controller->readOnlyMessage.empty());
}

// The loss is noticed at the edit's write point, not by watching the disk. The controller stays
// open, and its snapshot carries the error for the window to show.
TEST_F(ControllerTest, APhotoThatLeftTheDiskIsNotWrittenAndTheUserIsTold) {
  controller->openPhoto(kA);
  gone.insert(kA);
  edit("cr.x", 2);
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(controller->photoMissing);
  EXPECT_EQ(logCount("EDITOR: a.jpg is no longer on disk"), 1u);
  EXPECT_FALSE(controller->snapshot()->photoOk);
  EXPECT_EQ(controller->snapshot()->errorText, "The photo is no longer on disk");
  gone.clear();
  // The photo's return is noticed the same way, by the next edit. Only this edit's write is
  // recorded; the one skipped while the photo was gone gets no entry of its own.
  edit("cr.x", 3);
  EXPECT_EQ(writes, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(logCount("EDITOR: a.jpg is on disk again"), 1u);
}

TEST_F(ControllerTest, CanWriteChecksTheDiskFirstAndAnswersWhyNot) {
  // Starts with text in it, so the case also proves that a yes clears the caller's reason and does
  // not leave an old one standing.
  std::string reason = "stale";
  controller->openPhoto(kA);
  EXPECT_TRUE(controller->canWrite(&reason));
  EXPECT_EQ(reason, "");
  // The disk is looked at by the call itself: the photo leaving is noticed, and its coming back.
  gone.insert(kA);
  EXPECT_FALSE(controller->canWrite(&reason));
  EXPECT_EQ(reason, "the photo is no longer on disk");
  EXPECT_TRUE(controller->photoMissing);
  gone.clear();
  // The reason is optional: a caller that needs only the answer passes null. The call still
  // updates photoMissing.
  EXPECT_TRUE(controller->canWrite(nullptr));
  EXPECT_FALSE(controller->photoMissing);
  readOnly.insert(kB);
  controller->openPhoto(kB);
  EXPECT_FALSE(controller->canWrite(&reason));
  // The answer is the same text the controller keeps for a read-only photo, so what a caller
  // reports and what the stage shows cannot differ.
  EXPECT_EQ(reason, controller->readOnlyMessage);
  EXPECT_FALSE(reason.empty());
  // Asking is not a write point, whatever the answer.
  EXPECT_TRUE(writes.empty());
}

TEST_F(ControllerTest, ShutdownClosesTheOpenPhotoKeepingItsDevelopOnlyForTheSharedController) {
  // A controller of a test's own is not the process-wide one: shutdown leaves it alone.
  controller->openPhoto(kA);
  pm::editor::shutdown();
  EXPECT_TRUE(controller->open);
  // Shutdown with no process-wide controller must not create one just to close it.
  EXPECT_EQ(pm::editor::detail::Controller::existing(), nullptr);
  // This command closes at once, with no runPosted needed, unlike editorFinish_action.
  controller->performCommand("file.close");
  EXPECT_FALSE(controller->open);
}

// The list keeps the browser's order but drops what the editor cannot open. Of the four items the
// folder and the video go, leaving b.jpg and a.jpg, so the open a.jpg has index 1.
TEST_F(ControllerTest, TheSnapshotListsTheBrowsersPhotosOrTheOpenPhotoAlone) {
  items = {{"/photos", true}, {kB, false}, {"/photos/clip.mp4", false}, {kA, false}};
  controller->openPhoto(kA);
  auto s = controller->snapshot();
  EXPECT_EQ(s->photoPaths, (std::vector<std::string>{kB, kA}));
  EXPECT_EQ(s->photoIndex, 1);
  EXPECT_EQ(s->cancelTitle, "Cancel");
  EXPECT_EQ(s->saveTitle, "Save");
  // A photo the browser does not list becomes a list of one, so the index stays valid at 0.
  controller->openPhoto("/elsewhere/c.jpg");
  s = controller->snapshot();
  EXPECT_EQ(s->photoPaths, std::vector<std::string>{"/elsewhere/c.jpg"});
  EXPECT_EQ(s->photoIndex, 0);
}

// Symbols are replaced one by one with nothing put between them, so a run of three modifiers
// before Z becomes AltShiftCtrlZ. Text without key names passes through unchanged.
TEST_F(ControllerTest, TheHostTextFunctionReplacesEveryMacKeyName) {
  const struct {
    const char* english;
    const char* shown;
  } cases[] = {
      {"⌘-drag or ⌘-click", "Ctrl-drag or Ctrl-click"},
      {"Option-click to reset", "Alt-click to reset"},
      {"⌥⇧⌘Z", "AltShiftCtrlZ"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::editor::editorText(c.english), c.shown) << c.english;
  // The controller's title hook must give the same replacement as the free function.
  EXPECT_EQ(controller->titleHook("⌘S"), "CtrlS");
  EXPECT_EQ(controller->hostName, "Plovermark 27.0");
}

// canOpen and open must agree: the text canOpen hands back is the one open shows as its notice.
// Every refusal happens before a controller exists.
TEST_F(ControllerTest, TheFourRefusalsAreNoticesAndTheEditorStaysClosed) {
  // Marks this path as lying on a disk that is not connected, which gives the last of the four
  // refusals.
  shadowed.insert("/offline/a.jpg");
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {"", "No photo is selected."},
      {"/photos/clip.mp4", "The editor does not open videos or audio files."},
      {"/photos/page.pdf", "The editor does not open vector or page documents."},
      {"/offline/a.jpg", "The disk of this photo is not connected: reconnect it to edit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared on each pass, so the single notice expected below belongs to this path alone.
    notices.clear();
    std::string message = "stale";
    EXPECT_FALSE(pm::editor::canOpen(c.path, &message));
    EXPECT_EQ(message, c.message);
    pm::editor::open(c.path);
    EXPECT_EQ(notices, std::vector<std::string>{std::string(c.message) + "||1"});
  }
  std::string message = "stale";
  // A yes has to empty the message, which still holds the stale text set above.
  EXPECT_TRUE(pm::editor::canOpen(kA, &message));
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(pm::editor::detail::Controller::existing(), nullptr) << "a refusal makes no controller";
  EXPECT_FALSE(pm::editor::detail::isOpen());
}

// Menus and other callers may ask about the editor before it was ever used. Each question must
// answer no, or an empty path, without building a controller as a side effect.
TEST_F(ControllerTest, IsOpenAndOpenPathAnswerWithoutMakingTheController) {
  EXPECT_FALSE(pm::editor::detail::isOpen());
  EXPECT_EQ(pm::editor::detail::openPath(), "");
  pm::app::CommandState state;
  EXPECT_FALSE(pm::editor::detail::commandState("edit.undo", state));
  EXPECT_FALSE(pm::editor::detail::performCommand("edit.undo"));
  EXPECT_EQ(pm::editor::detail::Controller::existing(), nullptr);
  // The process-wide one is made by opening and answers from then on.
  pm::editor::open(kA);
  pm::editor::detail::Controller* shared = pm::editor::detail::Controller::existing();
  ASSERT_NE(shared, nullptr);
  // This controller was made by open and not by the fixture, so it has to be given the test's
  // recording renderer by hand.
  shared->renderFunction = renderer.function();
  EXPECT_EQ(&pm::editor::detail::Controller::shared(), shared);
  EXPECT_TRUE(pm::editor::detail::isOpen());
  EXPECT_EQ(pm::editor::detail::openPath(), kA);
  // Shutdown closes the photo, so both answers go back to what they were before the opening.
  pm::editor::shutdown();
  EXPECT_FALSE(pm::editor::detail::isOpen());
  EXPECT_EQ(pm::editor::detail::openPath(), "");
  // A render may still be running after the shutdown, and its end is delivered through the queue.
  // The loop therefore has to pump while it waits; otherwise the render could outlast the renderer
  // and queue of this test.
  ASSERT_TRUE(pm::test::eventually([&] {
    queue->pump();
    return !shared->inFlight;
  }));
}

} // namespace

namespace {

using namespace controller_test;

// Three sources compete for the rendered develop here: hover at 9, amount at 5 and the committed
// edit at 2, with a live value on top. Removing them in turn shows the order in which they win.
TEST_F(ControllerTest, APresetPreviewIsRenderedUntilAnEditOrTheLiveEndDropsIt) {
  controller->openPhoto(kA);
  edit("cr.x", 2);
  controller->editorLiveSlot_value_first(3, 0.5, true);
  // The hovered preset wins over the amount preview and the live values, and shows the whole
  // frame while the crop tool is on.
  controller->presetAmountDevelop = developOf({{"cr.x", 5}});
  controller->presetHoverDevelop = developOf({{"cr.x", 9}, {"cr.cropL", 0.25}});
  EXPECT_EQ(valueOf(controller->developForRender(), "cr.x"), 9);
  controller->editorSetCropMode(true);
  // The preset crops the left edge at 0.25 and names no right edge. In crop mode both are replaced
  // by the full frame, 0 and 1.
  EXPECT_EQ(valueOf(controller->developForRender(), "cr.cropL"), 0);
  EXPECT_EQ(valueOf(controller->developForRender(), "cr.cropR"), 1);
  controller->editorSetCropMode(false);
  // With the hover gone the amount preview is next in line, still ahead of the committed 2.
  controller->presetHoverDevelop.reset();
  EXPECT_EQ(valueOf(controller->developForRender(), "cr.x"), 5);

  const struct {
    const char* what;
    std::function<void(pm::editor::detail::Controller&)> act;
  } drops[] = {
      {"live end", [](auto& c) { c.editorLiveEnd(); }},
      {"whole develop",
       [](auto& c) {
         c.writeWhole("Apply Preset", developOf({{"cr.x", 3}}));
       }},
      {"slot edit",
       [](auto& c) {
         c.editorSetSlots_undoName({{0, 0.25}}, "Exposure");
       }},
  };
  // Both previews are set again on every pass, because the action of the pass before has dropped
  // them.
  for (const auto& d : drops) {
    controller->presetHoverDevelop = developOf({{"cr.x", 9}});
    controller->presetAmountDevelop = developOf({{"cr.x", 5}});
    d.act(*controller);
    EXPECT_FALSE(controller->presetHoverDevelop) << d.what;
    EXPECT_FALSE(controller->presetAmountDevelop) << d.what;
    // Looks at what is rendered as well as at the fields, so a preview kept anywhere else would be
    // caught too.
    EXPECT_NE(valueOf(controller->developForRender(), "cr.x"), 9) << d.what;
  }
}

// The lines arrive late: the first snapshot after an opening has none, and a later one carries
// them once the read has finished.
TEST_F(ControllerTest, TheSnapshotCarriesThePhotosInformationLines) {
  // The default: the inspector's summary of the photo's image properties, on a photo tagged by
  // exiftool. A photo it cannot read has its name alone.
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string tagged = pm::test::makeTempDir("facts") + "/tagged.jpg";
  std::string out;
  // 60 by 40 is 2400 pixels, or 0.0024 megapixels, which is why the expected line says 0.0 MP.
  ASSERT_EQ(pm::test::run({"convert", "-size", "60x40", "xc:#808080", tagged}, &out), 0) << out;
  // The exposure is given as 0.004 seconds and expected back as 1/250s; the aperture of 4 is
  // expected back as 4.0.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-Make=Canon", "-Model=Canon EOS R5",
                           "-ISO=200", "-FNumber=4", "-ExposureTime=0.004", tagged},
                          &out),
            0)
      << out;
  const auto factsOf = [this] {
    std::vector<std::string> lines;
    const auto snapshot = controller->snapshot();
    for (const PMEditorMetadataFact& f : snapshot->metadataFacts) lines.push_back(f.label + "=" + f.value);
    return lines;
  };
  for (const auto& [photo, want] :
       {std::pair{tagged,
                  std::vector<std::string>{"Name=tagged.jpg", "Dimensions=60 \xC3\x97 40 \xC2\xB7 0.0 MP",
                                           "Camera=Canon EOS R5", "Shutter=1/250s", "Aperture=\xC6\x92/4.0",
                                           "ISO=200", "Depth=8-bit"}},
        {kA, {"Name=a.jpg"}}}) {
    controller->openPhoto(photo);
    EXPECT_TRUE(controller->snapshot()->metadataFacts.empty()) << "the first snapshot of a photo has none";
    pm::editor::factsQueue().waitUntilIdle(); // the lines are read on the facts queue
    // An idle queue means only that the read is over. Settling lets the result reach the
    // controller, so the two calls must stay in this order.
    settle();
    EXPECT_EQ(factsOf(), want);
  }
  EXPECT_EQ(logCount("stand-in: photoFactRows"), 0u);
  // The camera-profile catalogue's fallback reads the same merged properties.
  std::string make, model;
  EXPECT_TRUE(pm::editor::cameraIdentityFromMetadata(tagged, make, model));
  EXPECT_EQ(make + "|" + model, "Canon|Canon EOS R5");
  std::vector<std::string> asked;
  pm::editor::detail::ControllerServices s;
  // Replaces the default source of the lines and notes which photo it was asked about.
  s.photoFactRows = [&asked](const std::string& photo) {
    asked.push_back(pm::path::lastComponent(photo));
    return std::vector<PMEditorMetadataFact>{{"Camera", "X100"}, {"ISO", "200"}};
  };
  pm::editor::detail::installControllerServices(std::move(s));
  controller->openPhoto(kB);
  EXPECT_TRUE(controller->snapshot()->metadataFacts.empty()) << "the first snapshot of a photo has none";
  pm::editor::factsQueue().waitUntilIdle();
  settle();
  const auto snapshot = controller->snapshot();
  ASSERT_EQ(snapshot->metadataFacts.size(), 2u);
  EXPECT_EQ(snapshot->metadataFacts[1].label, "ISO");
  EXPECT_EQ(snapshot->metadataFacts[1].value, "200");
  ASSERT_FALSE(asked.empty());
  // Only the last request is checked, so the case does not depend on how often the source is
  // asked.
  EXPECT_EQ(asked.back(), "b.jpg");
}

} // namespace
