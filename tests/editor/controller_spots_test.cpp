// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's retouch spots: the menu entries and their actions, the spot panel, storing the
// spot list the viewer hands over (the source search on the masks queue, and a newer list never
// undone by an older search), the visualisation map and switch, and dust finding.
#include "editor/develop_sidecar.h"
#include "editor/mask_parameter_edits.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_state.h"
#include "editor/spot_list_json.h"
#include "tests/editor/controller_spots_support.h"
#include "tests/support/exiftool_view.h"

#include <gtest/gtest.h>

namespace {

using namespace spots_test;
using pm::editor::spotCount;
using pm::editor::spotHasSource;
using pm::editor::spotParameters;

// Three spots in the middle of the photo, none with a source; spot 1 has size 0.03 (20 on the scale).
const std::string kThree =
    "[{\"m\":\"heal\",\"p\":[0.3,0.5],\"s\":0.0375,\"f\":20,\"o\":90},"
    "{\"m\":\"clone\",\"p\":[0.5,0.5],\"s\":0.03},{\"m\":\"heal\",\"p\":[0.6,0.4],\"s\":0.15}]";
// It has no "src", so handing it over for an empty list starts a source search.
const std::string kOneInMiddle = "[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.01}]";

// Reads one value of one spot out of the stored list text. A key that is not there gives -1, which
// differs from the values these tests look for, so a lost spot fails the check instead of passing
// as 0.
double spotValue(const std::string& spots, int64_t index, const char* key) {
  const auto values = spotParameters(index, spots);
  const auto it = values.find(key);
  return it == values.end() ? -1 : it->second;
}

using SpotActions = SpotsTest;

// Each case opens the photo afresh with three spots, sets the viewer's selection, runs one action
// and then looks at the preference or at the selected spot. An index without a spot, -1 or 7,
// counts as no selection. Dust sensitivity and visualize threshold are no spot values and go to
// their preferences even with spot 1 selected.
TEST_F(SpotActions, ValuesGoToTheSelectedSpotOrElseToThePreferences) {
  // A row names either a preference or a spot key, never both; the null one tells the loop below
  // which checks to make.
  struct Case {
    const char* action;
    int64_t selected;
    const char* preference; // written instead of the spot (nullptr: none)
    double preferenceValue;
    const char* spotKey; // of the selected spot (nullptr: no undo step)
    double spotValue;
    const char* undoName;
  };
  // The size scale maps 100 to 0.15, so 40 is stored as 40 / 100 * 0.15 = 0.06. A spot's stored
  // size is held within 0.001 to 0.25: 200 would give 0.3 and becomes 0.25, and 0 becomes 0.001.
  const Case cases[] = {
      {"spot.size:40", -1, "JWRawMaskBrushSize", 40, nullptr, 0, nullptr},
      {"spot.size:40", 2, nullptr, 0, "size", 0.06, "Spot Size"},
      {"spot.size:200", 2, nullptr, 0, "size", 0.25, "Spot Size"},
      {"spot.size:0", 0, nullptr, 0, "size", 0.001, "Spot Size"},
      {"spot.mode:2", 2, nullptr, 0, "mode", 2, "Spot Mode"},
      {"spot.mode:1", -1, "VXNanoMockSpotMode", 1, nullptr, 0, nullptr},
      {"spot.feather:30", 1, nullptr, 0, "feather", 30, "Spot Feather"},
      {"spot.feather:130", -1, "JWRawMaskBrushFeather", 130, nullptr, 0, nullptr}, // stored unclamped
      {"spot.opacity:70", 0, nullptr, 0, "opacity", 70, "Spot Opacity"},
      {"spot.opacity:70", 7, "VXNanoMockSpotOpacity", 70, nullptr, 0, nullptr}, // no spot 7: none selected
      {"spot.sensitivity:80", 1, "VXNanoMockDustSensitivity", 80, nullptr, 0, nullptr},
      {"spot.threshold:30", 1, "VXNanoMockSpotsThreshold", 30, nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    // A preference left by an earlier case could satisfy this one's check, so each case starts
    // with none set.
    clearSpotPreferences();
    openWith(kThree, kA);
    // Taken after the photo is open, so the difference below counts the action's own undo steps.
    const size_t steps = undoCount();
    spotStage->selectedSpot = c.selected;
    const int refreshes = spotStage->refreshes;
    EXPECT_TRUE(controller->runSpotAction(layerEntry(spotLayer), c.action)) << c.action;
    if (c.preference) EXPECT_DOUBLE_EQ(preference(c.preference), c.preferenceValue) << c.action;
    if (c.spotKey) {
      EXPECT_EQ(undoCount(), steps + 1) << c.action;
      EXPECT_EQ(undoName(), c.undoName) << c.action;
      // A tolerance, because the size goes through a floating-point scale on its way into the list
      // and back.
      EXPECT_NEAR(spotValue(spotsNow(), c.selected, c.spotKey), c.spotValue, 1e-12) << c.action;
      // Changing a value must neither drop nor add a spot in the rewritten list.
      EXPECT_EQ(spotCount(spotsNow()), 3u);
    } else {
      // Writing a preference is no edit of the photo and must leave the undo stack alone.
      EXPECT_EQ(undoCount(), steps) << c.action;
    }
    // The bool counts as 0 or 1: a threshold action asks the stage for a new map exactly once, and
    // the other actions do not ask at all.
    EXPECT_EQ(spotStage->refreshes - refreshes, std::string(c.action).find("threshold") != std::string::npos)
        << c.action;
    controller->openPhoto(kB); // the next case opens a fresh a.jpg
    settle();
  }
}

// The names cover a prefix without an action, an unknown action, a longer name that merely starts
// like a known one ("spot.sizes"), another prefix, a prefix without its dot, and empty text. A
// refused action must return false and leave both the photo and the preferences as they were.
TEST_F(SpotActions, WhatIsNoSpotAction) {
  openWith(kThree);
  for (const char* action : {"spot.", "spot.unknown:3", "spot.sizes:3", "mask.size:3", "spot", ""})
    EXPECT_FALSE(controller->runSpotAction(layerEntry(spotLayer), action)) << action;
  // A layer without spots takes no spot action and gets no spot entries.
  EXPECT_FALSE(controller->runSpotAction(layerEntry(colorLayer), "spot.size:40"));
  // The menu method appends to the caller's vector, so one that is still empty shows that nothing
  // was offered for this layer.
  std::vector<PMMenuItem> items;
  controller->addSpotMenuItems(layerEntry(colorLayer), items);
  EXPECT_TRUE(items.empty());
  // Stands for all the refused actions above, since none of them may leave an undo step.
  EXPECT_EQ(undoCount(), 0u);
  // The helper gives -1 for a preference that is not set, and SetUp cleared this one.
  EXPECT_DOUBLE_EQ(preference("JWRawMaskBrushSize"), -1);
}

// The action carries no value and flips the current state. The recording stage starts switched off
// and keeps what it is told, so two runs record on and then off.
TEST_F(SpotActions, VisualizeSwitchesTheViewer) {
  openWith(kThree);
  EXPECT_TRUE(controller->runSpotAction(layerEntry(spotLayer), "spot.visualize"));
  EXPECT_TRUE(controller->runSpotAction(layerEntry(spotLayer), "spot.visualize"));
  EXPECT_EQ(spotStage->tool, (std::vector<std::string>{"visualize on", "visualize off"}));
}

// A flat picture of a menu that can be compared with plain strings.
struct MenuView {
  std::vector<std::string> titles;
  std::map<std::string, std::vector<std::string>> children; // title → ids
  std::map<std::string, std::string> checked;               // title → the checked child's title, "" none
};

// A separator becomes "-". An entry with an id shows it in brackets, so a plain title marks an
// entry without an action of its own, such as a submenu.
MenuView viewOf(const std::vector<PMMenuItem>& items) {
  MenuView view;
  for (const PMMenuItem& item : items) {
    view.titles.push_back(item.separator ? "-" : item.title + (item.id.empty() ? "" : " [" + item.id + "]"));
    for (const PMMenuItem& child : item.children) {
      view.children[item.title].push_back(child.id);
      // Appended, not assigned: if two children were checked, say Heal and Clone, the text would
      // read "HealClone" and match no expected title.
      if (child.checked) view.checked[item.title] += child.title;
    }
  }
  return view;
}

// First looks at the order, ids and default checks of the entries with nothing selected, then lets
// the checks move between the preferences and each of the three spots.
TEST_F(SpotActions, TheMenuEntriesShowTheSelectedSpotOrThePreferences) {
  openWith(kThree);
  std::vector<PMMenuItem> items;
  spotStage->selectedSpot = -1;
  spotStage->visualizing = true;
  controller->addSpotMenuItems(layerEntry(spotLayer), items);
  MenuView view = viewOf(items);
  EXPECT_EQ(view.titles,
            (std::vector<std::string>{"Spot Mode", "Spot Size", "Spot Feather", "Spot Opacity", "-",
                                      "Find Dust Spots [spot.dust]", "Dust Sensitivity",
                                      "Visualize Spots (A) [spot.visualize]", "Visualize Threshold"}));
  // Index 7 is "Visualize Spots (A)"; its check follows the stage's state, switched on above.
  EXPECT_TRUE(items[7].checked);
  // The number in a mode id is the mode itself: 0 is Remove, 1 Heal and 2 Clone.
  EXPECT_EQ(view.children["Spot Mode"],
            (std::vector<std::string>{"spot.mode:0", "spot.mode:1", "spot.mode:2"}));
  EXPECT_EQ(view.children["Spot Size"].front(), "spot.size:10");
  EXPECT_EQ(view.children["Spot Size"].back(), "spot.size:100");
  EXPECT_EQ(view.children["Spot Feather"].front(), "spot.feather:0");
  EXPECT_EQ(view.children["Spot Opacity"].front(), "spot.opacity:10");
  EXPECT_EQ(view.children["Dust Sensitivity"].front(), "spot.sensitivity:10");
  EXPECT_EQ(view.children["Visualize Threshold"].front(), "spot.threshold:0");
  // Eleven entries from 0 on, as steps of ten up to 100 give.
  EXPECT_EQ(view.children["Visualize Threshold"].size(), 11u);
  // The preferences' defaults: mode Remove, size 25 (on no entry), feather 50, opacity 100.
  EXPECT_EQ(view.checked["Spot Mode"], "Remove");
  // Looking up a title that has no checked child yields the empty string, so "" means that no
  // entry is checked.
  EXPECT_EQ(view.checked["Spot Size"], "");
  EXPECT_EQ(view.checked["Spot Feather"], "50");
  EXPECT_EQ(view.checked["Spot Opacity"], "100");
  EXPECT_EQ(view.checked["Dust Sensitivity"], "50");
  EXPECT_EQ(view.checked["Visualize Threshold"], "50");

  struct Case {
    int64_t selected;
    const char *mode, *size, *feather, *opacity;
  };
  // Clone and 40 differ from the mode and size of spot 0, so a menu that read the preferences
  // while a spot is selected would show the wrong checks.
  ns::defaults::setDoubleForKey(2, "VXNanoMockSpotMode");
  ns::defaults::setDoubleForKey(40, "JWRawMaskBrushSize");
  const Case cases[] = {
      {-1, "Clone", "40", "50", "100"}, // the preferences
      {0, "Heal", "", "20", "90"},      // 0.0375 is 25, on no entry
      {1, "Clone", "20", "50", "100"},  // 0.03 is 20; the model's defaults
      {2, "Heal", "100", "50", "100"},  // 0.15 is 100
  };
  for (const Case& c : cases) {
    spotStage->selectedSpot = c.selected;
    // The entries are appended, so those of the last case must go first, or their checks would be
    // joined to the new ones.
    items.clear();
    controller->addSpotMenuItems(layerEntry(spotLayer), items);
    view = viewOf(items);
    EXPECT_EQ(view.checked["Spot Mode"], c.mode) << c.selected;
    EXPECT_EQ(view.checked["Spot Size"], c.size) << c.selected;
    EXPECT_EQ(view.checked["Spot Feather"], c.feather) << c.selected;
    EXPECT_EQ(view.checked["Spot Opacity"], c.opacity) << c.selected;
  }
}

using SpotPanel = SpotsTest;

// The panel shows whole numbers on a scale where 0.15 is 100, for a stored spot as well as for the
// preferences that stand in when the index has no spot.
TEST_F(SpotPanel, ShowsTheSpotOnTheOneToHundredScale) {
  // Spot 0 is 0.0375 / 0.15 * 100 = 25 and takes the defaults for what it leaves out: Remove,
  // feather 50, opacity 100. Spot 2 has fractions to round, 12.4 to 12 and 33.6 to 34. Its size of
  // 0.001 is 0.67 on the scale and rounds to 1; 0.0005 would be 0.33, round to 0 and be raised to
  // 1.
  const std::string spots = "[{\"p\":[0.5,0.5],\"s\":0.0375},{\"p\":[0.5,0.5],\"s\":0.15,\"m\":\"clone\"},"
                            "{\"p\":[0.5,0.5],\"s\":0.0005,\"f\":12.4,\"o\":33.6}]";
  struct Case {
    int64_t spot;
    double size, feather, opacity;
    int mode;
  };
  // 0.0005 is stored as 0.001 by the reader's clamp and shows as 1 either way.
  const Case cases[] = {{0, 25, 50, 100, 0}, {1, 100, 50, 100, 2}, {2, 1, 12, 34, 0}};
  openWith(spots);
  for (const Case& c : cases) {
    controller->editorSpotPanel_spot_rect(spotLayer, c.spot, nui::Rect{10, 10, 12, 12});
    // Stops here if no panel opened, because the lines below dereference it.
    ASSERT_TRUE(controller->overlay.panel) << c.spot;
    auto& panel = *controller->overlay.panel;
    EXPECT_EQ(panel.values["size"], c.size) << c.spot;
    EXPECT_EQ(panel.values["feather"], c.feather) << c.spot;
    EXPECT_EQ(panel.values["opacity"], c.opacity) << c.spot;
    EXPECT_EQ(panel.segment, c.mode) << c.spot;
  }
  // The panel of the last case, still open; the rows and segments checked here do not belong to
  // one spot's values.
  auto& panel = *controller->overlay.panel;
  ASSERT_EQ(panel.rows.size(), 3u);
  EXPECT_EQ(panel.rows[0].key, "size");
  EXPECT_EQ(panel.rows[0].min, 1);
  EXPECT_EQ(panel.rows[2].label, "Opacity");
  EXPECT_EQ(panel.segments, (std::vector<std::string>{"Remove", "Heal", "Clone"}));

  // A spot that is not there: the preferences, clamped into 1..100 and rounded.
  ns::defaults::setDoubleForKey(240, "JWRawMaskBrushSize");
  ns::defaults::setDoubleForKey(33.4, "VXNanoMockSpotOpacity");
  // The mode is cut to a whole number rather than rounded: 2.9 gives segment 2, while 3 would name
  // no segment.
  ns::defaults::setDoubleForKey(2.9, "VXNanoMockSpotMode");
  // The list has three spots, so index 9 falls back to the preferences. The feather has none set
  // and shows its default of 50.
  controller->editorSpotPanel_spot_rect(spotLayer, 9, nui::Rect{});
  EXPECT_EQ(controller->overlay.panel->values["size"], 100);
  EXPECT_EQ(controller->overlay.panel->values["opacity"], 33);
  EXPECT_EQ(controller->overlay.panel->values["feather"], 50);
  EXPECT_EQ(controller->overlay.panel->segment, 2);
  // No spot layer: no panel.
  controller->overlay.openPanel(nullptr, nui::Rect{});
  // The open panel was replaced by none just before, so the check below cannot be met by the
  // earlier panel.
  controller->editorSpotPanel_spot_rect(colorLayer, 0, nui::Rect{});
  EXPECT_FALSE(controller->overlay.panel);
}

// Follows one panel through its life: opening it switches the viewer's preview on, a change sends
// live values to the stage, a commit writes the spot as one named undo step, and dismissing it
// switches the preview off.
TEST_F(SpotPanel, CommitsWriteTheSpotAndTheLiveValuesFollowTheViewer) {
  openWith(kThree);
  controller->editorSpotPanel_spot_rect(spotLayer, 1, nui::Rect{10, 10, 12, 12});
  // A copy of the shared pointer, so the panel outlives its dismissal until the test lets go of
  // it.
  auto panel = controller->overlay.panel;
  ASSERT_TRUE(panel);
  EXPECT_EQ(spotStage->tool, (std::vector<std::string>{"preview on"}));
  panel->values["size"] = 40;
  // A live change goes to the stage in stored units: 40 on the scale arrives as 0.06, with the
  // spot's default feather of 50. The empty map that follows falls back to size 25, which is
  // 0.0375.
  panel->onChange(panel->values);
  panel->onChange({}); // the defaults
  EXPECT_EQ(spotStage->tool[1], "size 0.06 feather 50");
  EXPECT_EQ(spotStage->tool[2], "size 0.0375 feather 50");

  panel->onCommit("size", 40);
  EXPECT_EQ(undoName(), "Spot Size");
  EXPECT_NEAR(spotValue(spotsNow(), 1, "size"), 0.06, 1e-12);
  panel->values["opacity"] = 45;
  panel->onCommit("opacity", 0); // the panel's own value counts
  EXPECT_EQ(undoName(), "Spot Opacity");
  EXPECT_EQ(spotValue(spotsNow(), 1, "opacity"), 45);
  // Segment 1 is Heal; spot 1 was Clone, so the step has something to change.
  panel->onSegment(1);
  EXPECT_EQ(undoName(), "Spot Mode");
  EXPECT_EQ(spotValue(spotsNow(), 1, "mode"), 1);
  // The other spots kept their values.
  EXPECT_EQ(spotValue(spotsNow(), 0, "opacity"), 90);
  // The size commits above went to spot 1, and the whole list was rewritten with them; its
  // neighbours must come through unchanged.
  EXPECT_EQ(spotValue(spotsNow(), 2, "size"), 0.15);
  const size_t steps = undoCount();

  controller->overlay.dismissPanel();
  EXPECT_EQ(spotStage->tool.back(), "preview off");
  // The handlers hold the panel weakly: once it is gone a late commit writes nothing.
  const auto commit = panel->onCommit;
  // The dismissal has taken the panel from the overlay, so this drops the last strong reference.
  // The handler had to be copied out first, as it could not be reached afterwards.
  panel.reset();
  // The copied handler finds its panel gone and must return without touching the photo.
  commit("size", 10);
  EXPECT_EQ(undoCount(), steps);
}

// With index -1 the same panel edits the values for later spots: they go to the preferences, and
// the photo gets no undo step.
TEST_F(SpotPanel, WithoutASpotItWritesThePreferences) {
  openWith(kThree);
  controller->editorSpotPanel_spot_rect(spotLayer, -1, nui::Rect{});
  auto panel = controller->overlay.panel;
  ASSERT_TRUE(panel);
  panel->values["size"] = 60;
  panel->values["feather"] = 15;
  panel->values["opacity"] = 80;
  // The value passed along is 0 each time, yet 60, 15 and 80 are expected: the commit reads the
  // panel's own values.
  for (const char* key : {"size", "feather", "opacity"}) panel->onCommit(key, 0);
  panel->onSegment(2);
  EXPECT_EQ(preference("JWRawMaskBrushSize"), 60);
  EXPECT_EQ(preference("JWRawMaskBrushFeather"), 15);
  EXPECT_EQ(preference("VXNanoMockSpotOpacity"), 80);
  EXPECT_EQ(preference("VXNanoMockSpotMode"), 2);
  EXPECT_EQ(undoCount(), 0u);
  EXPECT_EQ(spotsNow(), layerEntry(spotLayer).spots.value());
}

using SpotHandOver = SpotsTest;

// A source is searched when the list handed over has exactly one spot more than the stored one and
// the new spot brings no source. Each of these cases misses one of those conditions, so the list
// is stored within the call itself.
TEST_F(SpotHandOver, ListsThatAddNoSpotWithoutSourceAreWrittenAtOnce) {
  const std::string one = kOneInMiddle;
  const std::string oneWithSource = "[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.01,\"src\":[0.1,0]}]";
  const std::string twoWithout = "[{\"p\":[0.5,0.5],\"s\":0.01},{\"p\":[0.4,0.5],\"s\":0.01}]";
  struct Case {
    const char* what;
    std::string before, handed;
  };
  // The counts go from 0 to 1 with a source, 0 to 2, 1 to 0 and 1 to 1.
  const Case cases[] = {
      {"one more with a source", "[]", oneWithSource},
      {"two more", "[]", twoWithout},
      {"one fewer", one, "[]"},
      {"moved", one, "[{\"m\":\"heal\",\"p\":[0.2,0.5],\"s\":0.01}]"},
  };
  for (const Case& c : cases) {
    openWith(c.before, kA);
    const size_t calls = pictures.count();
    controller->editorMaskSetSpots_layer_undoName(c.handed, spotLayer, "Move Spot");
    // Checked before the queue is drained; a list that waited for a job would not be here yet.
    EXPECT_EQ(spotCount(spotsNow()), spotCount(c.handed)) << c.what;
    EXPECT_EQ(undoName(), "Move Spot") << c.what;
    drain();
    EXPECT_EQ(pictures.count(), calls) << c.what << ": no picture for a plain hand-over";
    controller->openPhoto(kB);
    settle();
  }
}

// The single new spot without a source takes the long way: the call stores nothing, a job on the
// masks queue develops a picture and looks for a source in it, and its completion writes the list,
// source included, under the name handed over.
TEST_F(SpotHandOver, ANewSpotGetsItsSourceFromThePictureOnTheMasksQueue) {
  // The adjustment is there to be found again in the develop that the search's picture is made
  // from.
  openWith("[]", kA, controller_test::developOf({{"cr.adj.1", 0.5}}));
  drain(); // the colour layer's range picture, asked for by the opening's snapshot
  const size_t before = pictures.count();
  controller->editorMaskSetSpots_layer_undoName(kOneInMiddle, spotLayer, "Add Spot");
  EXPECT_EQ(spotsNow(), "[]") << "nothing is written before the search ends";
  drain();
  EXPECT_TRUE(spotHasSource(spotsNow(), 0)) << spotsNow();
  EXPECT_EQ(undoName(), "Add Spot");
  const auto calls = pictures.calls();
  // Exactly one picture more, the one for the search. Writing the spot changes the chain alone and
  // so makes no new range picture due.
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().size, 1024);
  // The picture is the develop outside the chain.
  EXPECT_FALSE(calls.back().develop.contains("pm.chain"));
  // The adjustments outside the chain stay in, so the search looks at the photo as adjusted but
  // without its masks and spots.
  EXPECT_EQ(calls.back().develop.get("cr.adj.1").doubleValue(), 0.5);
}

// The search has three other endings. If no place fits, the spot is refused with a message; if
// there is no picture, the spot is stored without a source; if another photo is open by then, the
// result is dropped.
TEST_F(SpotHandOver, NoSourceFitsNoPictureAndAnotherPhoto) {
  // A large spot in the corner: every candidate ring leaves the picture.
  const std::string corner = "[{\"m\":\"heal\",\"p\":[0,0],\"s\":0.2}]";
  openWith("[]");
  const int snapshots = spotStage->snapshots;
  controller->editorMaskSetSpots_layer_undoName(corner, spotLayer, "Add Spot");
  drain();
  EXPECT_EQ(spotStage->messages.back(), "No source area fits for this spot");
  EXPECT_GT(spotStage->snapshots, snapshots);
  // The refused spot leaves neither an entry in the list nor an undo step behind.
  EXPECT_EQ(spotsNow(), "[]");
  EXPECT_EQ(undoCount(), 0u);

  // Without a picture the spot is stored as handed over (the renderer picks its source).
  pictures.answer(host_test::FakeRenderer::Answer::none);
  controller->editorMaskSetSpots_layer_undoName(kOneInMiddle, spotLayer, "Add Spot");
  drain();
  EXPECT_EQ(spotCount(spotsNow()), 1u);
  // Unlike the search that found no place, a missing picture does not cost the user the spot: it
  // is kept, just without a source.
  EXPECT_FALSE(spotHasSource(spotsNow(), 0));
  EXPECT_EQ(logCount("MASKS: a.jpg — spot added with an automatic source (no picture to fix it on)"), 1u);

  // A search that ends after another photo was opened writes nothing there.
  pictures.answer(host_test::FakeRenderer::Answer::image);
  // Keeps the develop from finishing until it is released, so that the other photo can be opened
  // while the search is under way.
  pictures.hold();
  const std::string two = "[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.01},{\"p\":[0.4,0.5],\"s\":0.01}]";
  // Counted before the hand-over: the search's worker may call the renderer at once.
  const size_t calls = pictures.count();
  // One spot is stored by now, so this list of two is one more without a source and starts a
  // search.
  controller->editorMaskSetSpots_layer_undoName(two, spotLayer, "Add Spot");
  ASSERT_TRUE(pictures.waitForCalls(calls + 1));
  // This also sets spotLayer to the layer made for the second photo, so the check at the end reads
  // that photo's list and not the first one's.
  sidecars[kB] = developWithLayers("[]");
  controller->openPhoto(kB);
  settle();
  // Taken once the second photo is open and before the held search may end, so a late write there
  // would show up as a step.
  const size_t steps = undoCount();
  pictures.release();
  drain();
  EXPECT_EQ(undoCount(), steps);
  EXPECT_EQ(spotsNow(), "[]");
}

// The edit gate comes before the search: no picture is developed for a list that could not be
// stored, and the user is given a message.
TEST_F(SpotHandOver, AReadOnlyPhotoSearchesNothing) {
  readOnly.insert(kA);
  openWith("[]");
  drain(); // the colour layer's range picture, asked for by the opening's snapshot
  const size_t before = pictures.count();
  controller->editorMaskSetSpots_layer_undoName(kOneInMiddle, spotLayer, "Add Spot");
  drain();
  EXPECT_EQ(pictures.count(), before);
  EXPECT_EQ(spotsNow(), "[]");
  EXPECT_FALSE(spotStage->messages.empty());
}

TEST_F(SpotHandOver, ASearchNeverUndoesANewerList) {
  // Spot A is added and its source searched; spot B follows at once (the viewer's list holds
  // both, while the stored list is still empty): B is written at once, and A's late search must
  // not put the list back to A alone.
  openWith("[]");
  pictures.hold();
  const std::string a = kOneInMiddle;
  const std::string ab =
      "[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.01},{\"m\":\"heal\",\"p\":[0.3,0.5],\"s\":0.01}]";
  controller->editorMaskSetSpots_layer_undoName(a, spotLayer, "Add Spot");
  ASSERT_TRUE(pictures.waitForCalls(1));
  // Two spots more than the stored empty list, so this one needs no search and is written within
  // the call.
  controller->editorMaskSetSpots_layer_undoName(ab, spotLayer, "Add Spot");
  EXPECT_EQ(spotCount(spotsNow()), 2u);
  pictures.release();
  drain();
  EXPECT_EQ(spotCount(spotsNow()), 2u) << spotsNow();
  // The one step is the newer list's; the dropped search adds none.
  EXPECT_EQ(undoCount(), 1u);
  EXPECT_EQ(logCount("MASKS: a.jpg — spot source dropped: the spots changed meanwhile"), 1u);

  // A panel edit while a search runs is a newer list too.
  pictures.hold();
  const std::string abc =
      "[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.01},{\"m\":\"heal\",\"p\":[0.3,0.5],\"s\":0.01},"
      "{\"m\":\"heal\",\"p\":[0.6,0.5],\"s\":0.01}]";
  // Three spots against two stored: one more without a source, so a search starts.
  controller->editorMaskSetSpots_layer_undoName(abc, spotLayer, "Add Spot");
  ASSERT_TRUE(pictures.waitForCalls(2));
  spotStage->selectedSpot = 0;
  // Rewrites the stored list with the new opacity while the search is held, which makes the list
  // the search started from an old one.
  ASSERT_TRUE(controller->runSpotAction(layerEntry(spotLayer), "spot.opacity:40"));
  pictures.release();
  drain();
  EXPECT_EQ(spotValue(spotsNow(), 0, "opacity"), 40);
  // The third spot was waiting for its source and goes with the dropped search. Writing it late
  // would have brought back the opacity from before the edit.
  EXPECT_EQ(spotCount(spotsNow()), 2u);
  EXPECT_EQ(logCount("MASKS: a.jpg — spot source dropped: the spots changed meanwhile"), 2u);

  // Searches on another layer do not count: each layer has its own hand-overs.
  const size_t before = undoCount();
  // The same list again, still one more than the two stored, now with nothing newer on its own
  // layer.
  controller->editorMaskSetSpots_layer_undoName(abc, spotLayer, "Add Spot");
  controller->editorMaskSetSpots_layer_undoName("[]", colorLayer, "Add Spot");
  drain();
  EXPECT_EQ(spotCount(spotsNow()), 3u);
  EXPECT_TRUE(spotHasSource(spotsNow(), 2));
  // One step, for the spot layer; the hand-over to the colour layer, which carries no spots, makes
  // none.
  EXPECT_EQ(undoCount(), before + 1);
}

using SpotVisualizationMap = SpotsTest;

// The length is the photo's longer side in pixels at the zoom of the given region, worked out from
// the part that the picture shows.
TEST_F(SpotVisualizationMap, TheReferenceLength) {
  struct Case {
    int64_t w, h;
    double aspect;
    CGRect region;
    double want;
  };
  // The region is in fractions of the photo. With half of it visible, the width gives 1024 / 0.5 =
  // 2048 and the height 683 / 0.5 * 1.5 = 2049; the larger counts. With a tenth of the width
  // visible, 600 pixels stand for 6000 across, and at an aspect of 0.75 the height is 6000 / 0.75
  // = 8000.
  const Case cases[] = {
      {1024, 683, 1.5, {0, 0, 1, 1}, 683 * 1.5},            // the whole photo: its longer side in pixels
      {1024, 683, 1.5, {0.25, 0.25, 0.5, 0.5}, 2 * 1024.5}, // zoomed in twice
      {600, 800, 0.75, {0, 0, 1, 1}, 800},
      {600, 800, 0.75, {0, 0, 0.1, 1}, 8000},
      {100, 100, 1, {0, 0, 0, 0}, 100 / 0.000001}, // no region: the floor of the divisors
  };
  // The tolerance grows with the expected value, since the lengths run from 800 up to a hundred
  // million.
  for (const Case& c : cases)
    EXPECT_NEAR(pm::editor::detail::spotVisualizationScale(c.w, c.h, c.aspect, c.region), c.want,
                1e-6 * c.want)
        << c.w << "x" << c.h << " " << c.aspect << " " << c.region.width;
}

// A request is answered with a map, or with an empty one when there is no picture, so the viewer
// is not left waiting. Once another photo is open, there is no answer at all.
TEST_F(SpotVisualizationMap, TheMapGoesToTheViewerOrNothingDoes) {
  openWith(kThree);
  controller->editorSpotVisualize_threshold_region_aspect(spotLayer, 50, CGRect{0, 0, 1, 1}, 2.0);
  drain();
  ASSERT_EQ(spotStage->tool.size(), 1u);
  // Four bytes for each pixel: 64 * 33 * 4 = 8448.
  EXPECT_EQ(spotStage->tool[0], "viz " + spotLayer + " 64x33 " + std::to_string(64 * 33 * 4));
  // The map is black and white and opaque.
  for (size_t i = 0; i < spotStage->lastMap.size(); i += 4) {
    // Looks at the first byte of each pixel, and below at the fourth, the alpha.
    ASSERT_TRUE(spotStage->lastMap[i] == 0 || spotStage->lastMap[i] == 255);
    ASSERT_EQ(spotStage->lastMap[i + 3], 255);
  }
  // Here the chain stays in, unlike in the picture for a source search: the map shows the photo
  // with its masks and spots applied.
  EXPECT_EQ(pictures.calls().back().develop.get("pm.chain").stringValue(), controller->chainText())
      << "the develop as rendered";

  pictures.answer(host_test::FakeRenderer::Answer::none);
  controller->editorSpotVisualize_threshold_region_aspect(spotLayer, 50, CGRect{0, 0, 1, 1}, 2.0);
  drain();
  EXPECT_EQ(spotStage->tool.back(), "viz " + spotLayer + " 0x0 0");

  // Another photo opened meanwhile: the viewer hears nothing.
  pictures.answer(host_test::FakeRenderer::Answer::image);
  pictures.hold();
  controller->editorSpotVisualize_threshold_region_aspect(spotLayer, 50, CGRect{0, 0, 1, 1}, 2.0);
  ASSERT_TRUE(pictures.waitForCalls(3));
  controller->openPhoto(kB);
  settle();
  pictures.release();
  drain();
  // The two entries are the answers from before; the held request added none.
  EXPECT_EQ(spotStage->tool.size(), 2u);
}

TEST_F(SpotVisualizationMap, TheSwitchIsLoggedAndShown) {
  openWith(kThree);
  // The fraction is cut off in the log, not rounded: 50.7 is written as 50. The second switch
  // finds no preference and logs the default, which is 50 too.
  ns::defaults::setDoubleForKey(50.7, "VXNanoMockSpotsThreshold");
  controller->editorSpotVisualizeChanged_on(true);
  ns::defaults::setObjectForKey(ns::Any(), "VXNanoMockSpotsThreshold");
  controller->editorSpotVisualizeChanged_on(false);
  EXPECT_EQ(logCount("SPOTS: visualize on (threshold 50)"), 1u);
  EXPECT_EQ(logCount("SPOTS: visualize off (threshold 50)"), 1u);
  ASSERT_GE(spotStage->messages.size(), 2u);
  EXPECT_EQ(spotStage->messages[spotStage->messages.size() - 2], "Visualize Spots on");
  EXPECT_EQ(spotStage->messages.back(), "Visualize Spots off");
}

using DustFinding = SpotsTest;

// Runs dust finding from the menu action to the stored list. The message counts what the detector
// returned, while spots are made just from the entries with a position and a radius.
TEST_F(DustFinding, ThreeFoundTwoMade) {
  std::vector<double> sensitivities;
  // Runs in a job on the masks queue in place of the real detector and writes to a local of the
  // test, so the queue must be idle before that local is read or goes away.
  controller->dustDetector = [&](CGImageRef picture, double sensitivity) {
    EXPECT_TRUE(picture);
    sensitivities.push_back(sensitivity); // read by the test after the queue is idle
    // The third has no radius: it is counted as found but makes no spot.
    return std::vector<std::vector<double>>{{0.5, 0.5, 0.01}, {0.3, 0.6, 0.01}, {0.7, 0.4}};
  };
  openWith(kOneInMiddle);
  ns::defaults::setDoubleForKey(50.7, "VXNanoMockDustSensitivity");
  ASSERT_TRUE(controller->runSpotAction(layerEntry(spotLayer), "spot.dust"));
  // The job's result cannot be delivered before the drain, so this message is still the latest.
  EXPECT_EQ(spotStage->messages.back(), "Finding dust spots…");
  drain();
  EXPECT_EQ(spotStage->messages.back(), "3 dust spots found");
  // Both spots come in one write, so a single undo takes them all away.
  EXPECT_EQ(undoCount(), 1u);
  EXPECT_EQ(undoName(), "Find Dust Spots");
  // The spot that was there plus the two made; the third entry, without a radius, adds none.
  EXPECT_EQ(spotCount(spotsNow()), 3u) << spotsNow();
  // Index 1 is the first of the found spots, as they go after the one already stored.
  EXPECT_EQ(spotValue(spotsNow(), 1, "mode"), 1); // healing
  EXPECT_TRUE(spotHasSource(spotsNow(), 2));
  // The detector gets the full 50.7, though the log line below shows it cut to 50.
  ASSERT_EQ(sensitivities, (std::vector<double>{50.7}));
  EXPECT_EQ(logCount("SPOTS: dust 3 found (sensitivity 50), "), 1u);
}

// The preference changes between the calls without waiting for the queue, so each job has to carry
// the value read when it was asked for. 250 and -3 show that nothing is clamped on the way, and
// the order shows that the jobs run as they were asked for.
TEST_F(DustFinding, SensitivitiesReachTheDetectorUnchanged) {
  std::vector<double> seen;
  controller->dustDetector = [&](CGImageRef, double sensitivity) {
    seen.push_back(sensitivity);
    return std::vector<std::vector<double>>{};
  };
  openWith("[]");
  for (double s : {10.0, 100.0, 250.0, -3.0}) {
    ns::defaults::setDoubleForKey(s, "VXNanoMockDustSensitivity");
    controller->findDust(spotLayer);
  }
  // With no preference set the detector gets the default, 50, as the fifth value.
  ns::defaults::setObjectForKey(ns::Any(), "VXNanoMockDustSensitivity");
  controller->findDust(spotLayer);
  drain();
  EXPECT_EQ(seen, (std::vector<double>{10, 100, 250, -3, 50}));
  EXPECT_EQ(spotStage->messages.back(), "No dust spots found");
  // Finding nothing gives a message but writes no list, so there is nothing to undo.
  EXPECT_EQ(undoCount(), 0u);
}

// Without a picture the user gets a message and the detector is not called. A result that comes
// after another photo was opened is dropped, with neither message nor log line. On a read-only
// photo no picture is developed.
TEST_F(DustFinding, NoPictureAnotherPhotoAndAReadOnlyOne) {
  int detections = 0;
  controller->dustDetector = [&](CGImageRef, double) {
    ++detections;
    return std::vector<std::vector<double>>{{0.5, 0.5, 0.01}};
  };
  openWith("[]");
  pictures.answer(host_test::FakeRenderer::Answer::none);
  controller->findDust(spotLayer);
  drain();
  EXPECT_EQ(spotStage->messages.back(), "No picture of this photo to look for dust in");
  EXPECT_EQ(detections, 0);
  EXPECT_EQ(logCount("SPOTS: dust"), 0u);

  pictures.answer(host_test::FakeRenderer::Answer::image);
  pictures.hold();
  controller->findDust(spotLayer);
  ASSERT_TRUE(pictures.waitForCalls(2));
  controller->openPhoto(kB);
  settle();
  // Taken after the second photo is open, so that messages from the opening are not blamed on the
  // late result.
  const size_t messages = spotStage->messages.size();
  pictures.release();
  drain();
  EXPECT_EQ(spotStage->messages.size(), messages);
  EXPECT_EQ(logCount("SPOTS: dust"), 0u);

  readOnly.insert(kA);
  openWith("[]");
  const size_t calls = pictures.count();
  controller->findDust(spotLayer);
  drain();
  EXPECT_EQ(pictures.count(), calls);
  EXPECT_EQ(undoCount(), 0u);
}

// A spot edit on a sidecar that exiftool wrote, saved through the real sidecar services: every
// tag exiftool wrote is kept as it was; only the chain's tags (and the modification date) change.
class SpotSidecar : public SpotsTest {
protected:
  // The file services go in after the base SetUp, so they are the ones in force when the test
  // opens its photo. From then on the sidecar is read and written on disk rather than in the
  // test's sidecar map.
  void SetUp() override {
    SpotsTest::SetUp();
    pm::editor::detail::ControllerServices real;
    real.readSidecarText = [](const std::string& photo) { return pm::editor::readSidecarText(photo); };
    real.developFromSidecar = [](const std::optional<std::string>& text, const std::string& photo) {
      return pm::editor::developFromSidecar(text, photo);
    };
    real.updateDevelopInSidecar = [](const std::string& photo, const pm::editor::DevelopChange& change,
                                     std::optional<pm::editor::SidecarFileState>* written) {
      return pm::editor::updateDevelopInSidecar(photo, change, written);
    };
    pm::editor::detail::installControllerServices(std::move(real));
  }
};

// Writes a sidecar with exiftool, edits spots through the controller, closes it, and compares
// exiftool's view of the file before and after, tag by tag.
TEST_F(SpotSidecar, ASavedSpotEditChangesOnlyTheChainsTags) {
  if (!pm::test::haveProgram("exiftool") || !pm::test::haveProgram("convert"))
    GTEST_SKIP() << "exiftool and convert are needed";
  const std::string dir = pm::test::makeTempDir("spots");
  // The sidecar sits beside the photo under the same base name.
  const std::string photo = dir + "/spot.jpg", sidecar = dir + "/spot.xmp";
  ASSERT_EQ(pm::test::run({"convert", "-size", "16x12", "xc:gray", photo}), 0);
  std::string out;
  // The tags are of different shapes on purpose: a number, a text, a list with two entries, a
  // number with a plus sign, and a curve whose points contain commas.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", sidecar, "-XMP-xmp:Rating=4", "-XMP-xmp:Label=Blue",
                           "-XMP-dc:Subject=dust", "-XMP-dc:Subject=sensor", "-XMP-crs:Exposure2012=+0.35",
                           "-XMP-crs:ToneCurvePV2012=0, 0", "-XMP-crs:ToneCurvePV2012=255, 240"},
                          &out),
            0)
      << out;
  // The modification date is left out, since saving changes it. The later view keeps it, because
  // there it has to turn up among the changed tags.
  const auto before = pm::test::exiftoolView(sidecar, {"ModifyDate"}, true);
  // With an empty view the comparison below would pass without having compared anything.
  ASSERT_GT(before.size(), 4u);

  controller->openPhoto(photo);
  settle();
  // A spot layer, then the spot the viewer hands over (with its source: stored at once).
  controller->writeChain("Add Spot Layer", [this](const std::string& chain) -> std::optional<std::string> {
    // The callback gets the current chain and returns the new one; no value means that there is
    // nothing to write. The new layer's id leaves it through the captured member.
    const auto made = pm::editor::maskengine::insertSpotsLayer(chain);
    if (!made) return std::nullopt;
    spotLayer = made->second;
    return made->first;
  });
  // The id is needed for the next call, so the chain must have been written by now.
  ASSERT_FALSE(spotLayer.empty());
  controller->editorMaskSetSpots_layer_undoName(
      "[{\"m\":\"heal\",\"p\":[0.4,0.5],\"s\":0.02,\"src\":[0.1,0]}]", spotLayer, "Add Spot");
  ASSERT_EQ(spotCount(spotsNow()), 1u);
  // The file is read again after the controller is closed and its queue settled, so that the save
  // is in it.
  controller->close(false);
  settle();

  const std::set<std::string> chainTags = {"Chain", "ChainHash", "ChainVersion", "ModifyDate"};
  const auto after = pm::test::exiftoolView(sidecar, {}, true);
  std::map<std::string, std::string> kept;
  std::set<std::string> changedTags;
  for (const auto& [key, value] : after) {
    // Keeps what follows the first colon, the tag without its group. A key without a colon stays
    // whole, because npos + 1 wraps to 0.
    const std::string tag = key.substr(key.find(':') + 1);
    if (chainTags.count(tag))
      changedTags.insert(tag);
    else
      kept[key] = value;
  }
  // As the develop's writer keeps tags: the same text, or the same number ("+0.35" is 0.35).
  const auto unquoted = [](const std::string& v) {
    // Takes off one pair of quotes; the size check keeps a lone quote from being cut.
    return v.size() > 1 && v.front() == '"' ? v.substr(1, v.size() - 2) : v;
  };
  const auto same = [&](const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::string x = unquoted(a), y = unquoted(b);
    char *endX = nullptr, *endY = nullptr;
    const double dx = std::strtod(x.c_str(), &endX), dy = std::strtod(y.c_str(), &endY);
    // Both texts must be numbers to their very end. "0, 0" stops at the comma and so has to match
    // as text. The checks for empty text matter because strtod reads it as 0 with nothing left
    // over, which would make it equal to "0".
    return !x.empty() && !y.empty() && *endX == 0 && *endY == 0 && dx == dy;
  };
  // Together with the loop below, which looks up each earlier key, the equal count shows that no
  // tag was lost and none was added outside the chain's.
  EXPECT_EQ(kept.size(), before.size());
  for (const auto& [key, value] : before) {
    const auto found = kept.find(key);
    EXPECT_TRUE(found != kept.end() && same(found->second, value))
        << key << " was " << value << ", is " << (found == kept.end() ? "gone" : found->second);
  }
  // Compares the whole set: each of the four must be there after the save, so a chain written
  // without its hash or version fails too.
  EXPECT_EQ(changedTags, (std::set<std::string>{"Chain", "ChainHash", "ChainVersion", "ModifyDate"}));
  pm::test::expectWellFormed(sidecar);
  // And the spot reads back.
  const ns::Dict back = pm::editor::developFromSidecar(pm::editor::readSidecarText(photo));
  const auto layer = pm::editor::maskengine::findLayer(back.get("pm.chain").stringValue(), spotLayer);
  ASSERT_TRUE(layer && layer->spots);
  EXPECT_TRUE(spotHasSource(*layer->spots, 0));
}

// The stage's own spot tool state (not the recording stage's): what the controller's panel,
// menu and jobs switch.
using StageSpotTool = SpotsTest;

// Uses a plain window stage, because the recording stage overrides these methods and would hide
// what they do to the tool state.
TEST_F(StageSpotTool, PreviewVisualizationAndTheSelectedSpot) {
  openWith(kThree);
  PMEditorWindowStage plain(controller.get());
  // A reference into the stage's own context, so the checks below see each change the stage makes.
  pme::MaskUI& ui = pme::maskUI(plain.context());
  plain.setSpotPreview(true);
  plain.setSpotPreviewSize_feather(0.06, 30);
  EXPECT_TRUE(ui.spotPanelOpen);
  EXPECT_FLOAT_EQ(ui.liveSpotSize, 0.06f);
  plain.setSpotPreview(false);
  EXPECT_FALSE(ui.spotPanelOpen);
  // -1 stands for no live value; closing the preview must clear size and feather, or the last
  // dragged values would stay in force.
  EXPECT_EQ(ui.liveSpotSize, -1);
  EXPECT_EQ(ui.liveSpotFeather, -1);

  // A switch raises the generation once and is announced once; the same state again is no switch.
  const int generation = ui.spotVizGeneration;
  plain.setVisualizeSpots(true);
  plain.setVisualizeSpots(true);
  EXPECT_TRUE(plain.isVisualizingSpots());
  EXPECT_EQ(ui.spotVizGeneration, generation + 1);
  EXPECT_EQ(logCount("SPOTS: visualize on (threshold 50)"), 1u);
  plain.refreshSpotVisualization();
  // A refresh raises the generation again without a switch, and the log count below stays at one
  // for each switch.
  EXPECT_EQ(ui.spotVizGeneration, generation + 2);
  plain.setVisualizeSpots(false);
  EXPECT_EQ(logCount("SPOTS: visualize off"), 1u);

  // The selected spot counts only while the selected layer carries spots and the crop page is shut.
  ui.selectedSpot = 2;
  auto snapshot = std::make_shared<PMEditorSnapshot>();
  PMEditorMaskRow spotsRow, maskRow;
  spotsRow.id = "s";
  spotsRow.hasSpots = true;
  maskRow.id = "m";
  // Two rows, one with spots and one without, so that selecting the one or the other decides
  // whether the spot index counts.
  snapshot->maskRows = {spotsRow, maskRow};
  snapshot->selectedMaskId = "s";
  plain.setSnapshot(snapshot);
  EXPECT_EQ(plain.selectedSpotIndex(), 2);
  pme::panels(plain.context()).cropPageOpen = true;
  // The index in the tool state is still 2; it is reported as -1 while the page is open, not
  // erased.
  EXPECT_EQ(plain.selectedSpotIndex(), -1);
  pme::panels(plain.context()).cropPageOpen = false;
  // The stage shares the snapshot it was given, so the change is made on a copy and handed over as
  // a new one.
  auto other = std::make_shared<PMEditorSnapshot>(*snapshot);
  other->selectedMaskId = "m";
  plain.setSnapshot(other);
  EXPECT_EQ(plain.selectedSpotIndex(), -1);
  other = std::make_shared<PMEditorSnapshot>(*snapshot);
  // With no layer selected there is no row to carry spots, which also gives -1.
  other->selectedMaskId = "";
  plain.setSnapshot(other);
  EXPECT_EQ(plain.selectedSpotIndex(), -1);
}

} // namespace
