// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's input slots as a script of events and what each must do, the left-button zoom
// gestures, and the right-click menu of ratings and labels with its ticks.
#include "tests/browser/viewer/viewer_fakes.h"

#include "nui/pmg_runtime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pm::test {
namespace {

using pm::browser::FullscreenViewer;

// Sends key, mouse and menu events straight to a viewer and checks its own state together with
// what reached the fake world, which records notices, grid keys, ratings, labels, menus and photos
// handed to the editor. The world is declared before the viewer and so outlives it. Effects that
// pass through the world are read after settling it, while zoom, pan and visibility are often read
// straight after the call. Many steps build on the zoom, pan, selection or remembered rating left
// by the ones before, so their order matters.
struct ViewerInputTest : ::testing::Test {
  FakeViewerWorld world;
  std::unique_ptr<FullscreenViewer> viewer;

  // The list is set before opening, so the viewer finds it there. A repeated call constructs the
  // new viewer while the old one still exists; the assignment then destroys the old one.
  void openOn(const std::string& path, std::vector<std::string> list) {
    world.images = std::move(list);
    viewer = std::make_unique<FullscreenViewer>(nullptr);
    viewer->open(path);
    world.settle();
  }
};

// What the tests call Ctrl is the runtime's command flag.
constexpr uint64_t kCtrl = pmg::kFlagCommand;
constexpr uint64_t kAlt = pmg::kFlagAlt;
constexpr uint64_t kShift = pmg::kFlagShift;

TEST_F(ViewerInputTest, AScriptOfKeys) {
  struct KeyStep {
    const char* what;
    std::string selectedBefore; // empty: leave as is
    // Key code, then modifiers, then whether it is a repeat from a held key.
    NUIKeyEvent event;
    bool handled;
    // What must hold afterwards.
    bool maskShown;
    // A running total since the start of the test, not the count for this step, as is gridKeys. It
    // ends at 3: the editor's refusal, K, and Shift+M on the video.
    size_t notices;
    size_t gridKeys;
    std::string selectedAfter;
  };
  const std::string a = "/p/a.jpg", b = "/p/b.jpg", v = "/p/v.mp4";
  // One viewer runs through all the steps. The first M turns the mask on and no later step may
  // turn it off: not the repeats, not Ctrl+M, and not Shift+M on the video, which goes to
  // playback. Inserting a step that shows a notice or reaches the grid's keys shifts the totals of
  // all the steps after it.
  const std::vector<KeyStep> script = {
      {"M toggles the mask", a, viewerKey(46), true, true, 0, 0, a},
      {"a held M does not toggle again", "", viewerKey(46, 0, true), true, true, 0, 0, a},
      {"nor does a third repeat", "", viewerKey(46, 0, true), true, true, 0, 0, a},
      {"Ctrl+M is not the viewer's", "", viewerKey(46, kCtrl), false, true, 0, 0, a},
      {"Page Down on an ordinary photo is not handled", "", viewerKey(121), false, true, 0, 0, a},
      {"Page Up neither", "", viewerKey(116), false, true, 0, 0, a},
      {"Alt+Right on an ordinary photo is handled and changes nothing", "", viewerKey(124, kAlt), true, true,
       0, 0, a},
      {"Right goes to the next photo", "", viewerKey(124), true, true, 0, 0, b},
      {"Left goes back", "", viewerKey(123), true, true, 0, 0, a},
      {"Return is not handled", "", viewerKey(36), false, true, 0, 0, a},
      {"Z and I are swallowed", "", viewerKey(6), true, true, 0, 0, a},
      {"Ctrl+Z is not the viewer's", "", viewerKey(6, kCtrl), false, true, 0, 0, a},
      {"= alone is not handled", "", viewerKey(24), false, true, 0, 0, a},
      {"a digit goes to the grid's keys", "", viewerKey(20), true, true, 0, 1, a},
      {"Ctrl with a digit is not handled", "", viewerKey(20, kCtrl), false, true, 0, 1, a},
      {"Alt with a digit is not handled", "", viewerKey(20, kAlt), false, true, 0, 1, a},
      {"Ctrl+E on a photo the editor refuses shows its reason", "", viewerKey(14, kCtrl), true, true, 1, 1,
       a},
      {"K on a video shows the playback notice", v, viewerKey(40), true, true, 2, 1, v},
      {"held K does not show it again", "", viewerKey(40, 0, true), true, true, 2, 1, v},
      {"Shift+M on a video is a playback key", "", viewerKey(46, kShift), true, true, 3, 1, v},
      {"Shift+K on a video is not", "", viewerKey(40, kShift), false, true, 3, 1, v},
      {"Up alone is not handled", "", viewerKey(126), false, true, 3, 1, v},
  };
  world.editRefusals[a] = "The disk of this photo is not connected: reconnect it to edit.";
  openOn(a, {a, b, v});
  for (const KeyStep& step : script) {
    SCOPED_TRACE(step.what);
    // The video is reached by changing the world's selection, which the open viewer follows, not
    // by a viewer key.
    if (!step.selectedBefore.empty() && step.selectedBefore != world.selected) {
      world.selectImage(step.selectedBefore);
      world.settle();
    }
    EXPECT_EQ(viewer->keyDown(step.event), step.handled);
    world.settle();
    EXPECT_EQ(viewer->maskShown, step.maskShown);
    EXPECT_EQ(world.notices.size(), step.notices);
    EXPECT_EQ(world.gridKeys.size(), step.gridKeys);
    EXPECT_EQ(world.selected, step.selectedAfter);
    // No key in the script closes the viewer, not even Ctrl+E, because the editor refuses this
    // photo.
    EXPECT_TRUE(viewer->isVisible());
  }
  EXPECT_EQ(world.notices[0], "The disk of this photo is not connected: reconnect it to edit.");
  EXPECT_TRUE(world.editorOpened.empty());
  EXPECT_EQ(world.notices[1], "Video and audio playback is not available in Plovermark for Linux yet.");
}

// Ctrl+E, the HUD's Edit button and the menu's Edit Image hand the photo on screen (not the one
// first opened) to the RAW editor and close the viewer; a refusal keeps it open.
TEST_F(ViewerInputTest, EditOpensTheShownPhotoInTheEditor) {
  const std::string a = "/p/a.jpg", b = "/p/b.cr2", v = "/p/v.mp4";
  // Each way is pressed twice, on a photo the editor takes and on a video it refuses. The key and
  // the command must report themselves handled in both cases, so a refusal does not pass them on
  // to someone else.
  const std::vector<std::pair<const char*, std::function<void(FullscreenViewer&)>>> ways = {
      {"Ctrl+E", [](FullscreenViewer& viewer) { EXPECT_TRUE(viewer.keyDown(viewerKey(14, kCtrl))); }},
      {"the Edit button", [](FullscreenViewer& viewer) { viewer.hud.onEdit(); }},
      {"Edit Image", [](FullscreenViewer& viewer) { EXPECT_TRUE(viewer.interceptCommand("photo.edit")); }},
  };
  for (const auto& [what, press] : ways) {
    SCOPED_TRACE(what);
    world.editorOpened.clear();
    world.notices.clear();
    world.editRefusals = {{v, "The editor does not open videos or audio files."}};
    openOn(a, {a, b, v});
    // Moves off the photo the viewer was opened on, so that handing over the opened path instead
    // of the shown one would fail.
    viewer->navigateNext();
    world.settle();
    ASSERT_EQ(viewer->shownPath(), b);
    press(*viewer);
    world.settle();
    EXPECT_EQ(world.editorOpened, std::vector<std::string>{b});
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_TRUE(world.notices.empty());

    // Still holds b.cr2 from the first half, which would hide whether the refused press opened
    // anything.
    world.editorOpened.clear();
    openOn(v, {a, b, v});
    press(*viewer);
    world.settle();
    EXPECT_TRUE(world.editorOpened.empty());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(world.notices, std::vector<std::string>{"The editor does not open videos or audio files."});
  }
}

TEST_F(ViewerInputTest, KeysThatClose) {
  const std::vector<std::pair<const char*, NUIKeyEvent>> closers = {
      {"Space", viewerKey(49)}, {"Escape", viewerKey(53)}, {"Ctrl+Up", viewerKey(126, kCtrl)}};
  for (const auto& [what, event] : closers) {
    SCOPED_TRACE(what);
    // Each key needs a newly opened viewer, since the one before has closed it.
    openOn("/p/a.jpg", {"/p/a.jpg"});
    EXPECT_TRUE(viewer->keyDown(event));
    EXPECT_FALSE(viewer->isVisible());
  }
}

// Only Alt+Left and Alt+Right are the viewer's ahead of the window's key commands (which take them
// as back and forward); Ctrl+arrows and Alt+Up stay the commands'.
TEST_F(ViewerInputTest, OnlyAltLeftAndRightAreTakenBeforeTheCommands) {
  openOn("/p/a.jpg", {"/p/a.jpg", "/p/b.jpg"});
  // Shift beside Alt changes nothing, but Ctrl beside Alt gives the key back to the commands.
  // Testing for the Alt bit alone would wrongly take the Ctrl+Alt+Right row.
  const struct {
    NUIKeyEvent event;
    bool taken;
  } cases[] = {
      {viewerKey(123, kAlt), true},  {viewerKey(124, kAlt), true},   {viewerKey(124, kAlt | kShift), true},
      {viewerKey(124), false},       {viewerKey(123, kCtrl), false}, {viewerKey(124, kCtrl | kAlt), false},
      {viewerKey(126, kAlt), false}, {viewerKey(121, kAlt), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.taken, viewer->takesBeforeCommands(c.event))
        << c.event.keyCode << " with modifiers " << c.event.modifierFlags;
}

TEST_F(ViewerInputTest, WithoutAGridCoordinatorDigitsAndNoticesDoNothing) {
  world.hasCoordinator = false;
  openOn("/p/v.mp4", {"/p/v.mp4"});
  // Without a coordinator the digit is reported as not handled, while K and Ctrl+E are still
  // swallowed although their notices have nowhere to go.
  EXPECT_FALSE(viewer->keyDown(viewerKey(18)));
  EXPECT_TRUE(viewer->keyDown(viewerKey(40)));
  EXPECT_TRUE(viewer->keyDown(viewerKey(14, kCtrl)));
  EXPECT_TRUE(world.notices.empty());
  viewer->pressControl("viewer.rating.3");
  EXPECT_TRUE(world.menuRatings.empty());
}

TEST_F(ViewerInputTest, OnlyTheMenusRatingsAreWritten) {
  openOn("/p/a.jpg", {"/p/a.jpg"});
  // What follows the prefix is read as a number. Empty or non-numeric text counts as 0 and is
  // written; a number outside 0 to 5, or too large to hold, writes nothing. The last id lacks the
  // full prefix, so it is no rating at all.
  const std::vector<std::pair<std::string, std::optional<int32_t>>> presses = {
      {"viewer.rating.5", 5},
      {"viewer.rating.", 0},
      {"viewer.rating.x", 0},
      {"viewer.rating.6", std::nullopt},
      {"viewer.rating.-1", std::nullopt},
      {"viewer.rating.99999999999999999999", std::nullopt},
      {"viewer.ratin", std::nullopt},
  };
  for (const auto& [id, written] : presses) {
    SCOPED_TRACE(id);
    world.menuRatings.clear();
    viewer->pressControl(id);
    if (written) {
      ASSERT_EQ(world.menuRatings.size(), 1u);
      EXPECT_EQ(world.menuRatings[0].first, *written);
    } else {
      EXPECT_TRUE(world.menuRatings.empty());
    }
  }
}

TEST_F(ViewerInputTest, ClicksZoomAndADragIsNoClick) {
  openOn("/p/a.jpg", {"/p/a.jpg"});
  // The click count goes with the press alone; the release has to remember what was pressed.
  auto click = [&](NUIPoint p, int64_t clicks, uint64_t flags) {
    viewer->mouseDown(p, clicks, flags);
    viewer->mouseUp(p, flags);
  };
  // A plain click doubles the zoom, 1 to 2, and the Alt click halves it again.
  click({100, 100}, 1, 0);
  EXPECT_DOUBLE_EQ(viewer->view.zoom, 2);
  click({100, 100}, 1, kAlt);
  EXPECT_DOUBLE_EQ(viewer->view.zoom, 1);
  click({100, 100}, 1, 0);
  // The first click of the pair has already zoomed to 2, so the second has to undo that, not
  // double it to 4.
  click({100, 100}, 2, 0); // the second click of a double click returns to the fit
  EXPECT_DOUBLE_EQ(viewer->view.zoom, 1);

  viewer->mouseDown({100, 100}, 1, 0);
  // One point in each direction is still within the tolerance for an unsteady hand; the next move,
  // 100 points to the right, is a drag.
  viewer->mouseDragged({101, 101}, 0);
  EXPECT_FALSE(viewer->pressMoved);
  viewer->mouseDragged({200, 100}, 0);
  EXPECT_TRUE(viewer->pressMoved);
  // The drag itself zooms. The value is kept to show that the release adds no click zoom on top of
  // it.
  const double dragged = viewer->view.zoom;
  EXPECT_GT(dragged, 1);
  viewer->mouseUp({200, 100}, 0);
  EXPECT_DOUBLE_EQ(viewer->view.zoom, dragged);
  // Both flags must be cleared on release, or the next press would begin as a drag.
  EXPECT_FALSE(viewer->pressArmed);
  EXPECT_FALSE(viewer->pressMoved);

  // Releasing Z drops a press: the release then zooms nothing.
  viewer->mouseDown({100, 100}, 1, 0);
  EXPECT_TRUE(viewer->keyUp(viewerKey(6)));
  EXPECT_FALSE(viewer->keyUp(viewerKey(7)));
  viewer->mouseUp({100, 100}, 0);
  EXPECT_DOUBLE_EQ(viewer->view.zoom, dragged);
}

TEST_F(ViewerInputTest, MiddleButtonPansAndSetsTheCursor) {
  openOn("/p/a.jpg", {"/p/a.jpg"});
  // The cursor is 4 at rest and 3 while the middle button is held.
  EXPECT_EQ(viewer->cursorAt({5, 5}), 4);
  viewer->otherMouseDown({10, 10}, 2);
  EXPECT_EQ(viewer->cursorAt({5, 5}), 3);
  // From (10, 10) to (30, 15) is 20 across and 5 down, so panY falls by 5.
  viewer->otherMouseDragged({30, 15}, 2);
  EXPECT_DOUBLE_EQ(viewer->view.panX, 20);
  EXPECT_DOUBLE_EQ(viewer->view.panY, -5); // the view's y points up
  viewer->otherMouseUp({30, 15}, 2);
  // The pan has ended, so this move is ignored; were it still on, panX would reach 50.
  viewer->otherMouseDragged({60, 15}, 2);
  EXPECT_DOUBLE_EQ(viewer->view.panX, 20);
  viewer->otherMouseDown({10, 10}, 3); // only the middle button pans
  EXPECT_FALSE(viewer->panning);
}

TEST_F(ViewerInputTest, WheelAndPinch) {
  openOn("/p/a.jpg", {"/p/a.jpg"});
  viewer->scrollWheel({10, 10}, 4, 6, true); // a touchpad pans
  EXPECT_DOUBLE_EQ(viewer->view.panX, 4);
  EXPECT_DOUBLE_EQ(viewer->view.panY, -6);
  // The horizontal part is not a number and must count as no movement. Once added to the pan it
  // would stay, since NaN plus any number is NaN.
  viewer->scrollWheel({10, 10}, NAN, 2, true);
  EXPECT_DOUBLE_EQ(viewer->view.panX, 4);
  world.heldModifiers = kCtrl; // with Ctrl held the touchpad zooms
  viewer->scrollWheel({10, 10}, 0, 100, true);
  // Zoom grows exponentially with the distance: 100 gives exp(0.5), about 1.649.
  EXPECT_NEAR(viewer->view.zoom, std::exp(0.5), 1e-9);
  world.heldModifiers = 0;
  // An ordinary wheel event with no distance must not count as a step in either direction.
  viewer->scrollWheel({10, 10}, 0, 0, false);
  EXPECT_NEAR(viewer->view.zoom, std::exp(0.5), 1e-9);
  viewer->magnify(NAN, {10, 10}); // counts as 0.05, then limited by the view
  // 1.649 times 0.05 is about 0.082, below the view's lower limit of 0.5, so the result is exactly
  // that limit.
  EXPECT_DOUBLE_EQ(viewer->view.zoom, 0.5);
}

TEST_F(ViewerInputTest, TheRatingAndLabelMenuTicksWhatTheSidecarSays) {
  world.ratings["/p/a.jpg"] = 3;
  world.labels["/p/a.jpg"] = "Green";
  openOn("/p/a.jpg", {"/p/a.jpg"});
  // The fake picks this entry as soon as the menu is shown, so the one right click below both
  // builds the menu and writes a rating.
  world.menuChoice = "viewer.rating.0";
  viewer->rightMouseDown({50, 50});
  ASSERT_EQ(world.menusShown.size(), 1u);
  const std::vector<PMMenuItem>& menu = world.menusShown[0];
  // Entries 0 to 4 are the star ratings, 5 is a separator, 6 removes the rating and 8 holds the
  // label submenu.
  ASSERT_EQ(menu.size(), 9u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(menu[size_t(i)].id, "viewer.rating." + std::to_string(i + 1));
    EXPECT_EQ(menu[size_t(i)].checked, i + 1 == 3);
  }
  EXPECT_EQ(menu[2].title, "\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85");
  EXPECT_TRUE(menu[5].separator);
  EXPECT_EQ(menu[6].id, "viewer.rating.0");
  // "No Rating" is ticked for a rating of 0; here the photo has 3, so the tick is on entry 2.
  EXPECT_FALSE(menu[6].checked);
  EXPECT_EQ(menu[8].title, "Color Label");
  const std::vector<PMMenuItem>& labels = menu[8].children;
  ASSERT_EQ(labels.size(), 7u);
  const char* names[] = {"Red", "Yellow", "Green", "Blue", "Purple"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(labels[size_t(i)].id, std::string("viewer.label.") + names[i]);
    EXPECT_EQ(labels[size_t(i)].checked, i == 2);
  }
  EXPECT_EQ(labels[6].id, "viewer.label.none");
  EXPECT_FALSE(labels[6].checked);
  ASSERT_EQ(world.menuRatings.size(), 1u);
  EXPECT_EQ(world.menuRatings[0], (std::pair<int32_t, std::string>{0, "/p/a.jpg"}));

  // The next menu ticks "No Rating" at once, without reading the sidecar again.
  const int reads = world.ratingReads;
  // An empty choice is a menu closed without picking, unlike nullopt, which stands for no overlay
  // host.
  world.menuChoice = "";
  viewer->rightMouseDown({50, 50});
  EXPECT_TRUE(world.menusShown[1][6].checked);
  EXPECT_FALSE(world.menusShown[1][2].checked);
  // An unchanged count shows that the tick came from the rating the viewer remembered after its
  // own write.
  EXPECT_EQ(world.ratingReads, reads);
  EXPECT_EQ(world.menuRatings.size(), 1u); // dismissed: nothing changes
  // The model reports the rating change: the next menu reads the sidecar again.
  world.observer(23, "/p/a.jpg");
  viewer->ratingLabelMenu();
  EXPECT_EQ(world.ratingReads, reads + 1);
  // A digit key forgets the remembered rating too.
  viewer->keyDown(viewerKey(21));
  viewer->ratingLabelMenu();
  // One read for the reported change and one for the digit key. Without the second, the menu would
  // go on showing a rating the key may have replaced.
  EXPECT_EQ(world.ratingReads, reads + 2);

  struct LabelPress {
    const char* id;
    std::optional<std::string> label;
  };
  // The id "none" is passed on as no value, which clears the label, not as a label of that name.
  for (const LabelPress& press :
       {LabelPress{"viewer.label.Blue", "Blue"}, LabelPress{"viewer.label.none", std::nullopt}}) {
    SCOPED_TRACE(press.id);
    world.labelWrites.clear();
    viewer->pressControl(press.id);
    ASSERT_EQ(world.labelWrites.size(), 1u);
    EXPECT_EQ(world.labelWrites[0].first, press.label);
    EXPECT_EQ(world.labelWrites[0].second, std::vector<std::string>{"/p/a.jpg"});
  }
  world.labelWrites.clear();
  // Not a rating or label id, so it writes nothing; the single write checked below comes from the
  // press after it.
  viewer->pressControl("viewer.other");
  viewer->pressControl("viewer.label.");
  ASSERT_EQ(world.labelWrites.size(), 1u); // the bare prefix names the empty label
  EXPECT_EQ(world.labelWrites[0].first, std::optional<std::string>(""));

  // Without an overlay host no menu is shown.
  world.menuChoice = std::nullopt;
  viewer->rightMouseDown({50, 50});
  // Still the one write from the first menu; neither the dismissed menu, the digit key nor this
  // click has added another.
  EXPECT_EQ(world.menuRatings.size(), 1u);
}

} // namespace
} // namespace pm::test
