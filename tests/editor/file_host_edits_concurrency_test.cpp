// SPDX-License-Identifier: GPL-3.0-or-later
// The file host's committed edits (named undoable steps that re-render) and live edits (overrides
// rendered at the live size, no undo step).
#include "tests/editor/file_host_test_support.h"

#include "editor/develop_map.h"

#include <cmath>

using namespace host_test;
using pm::editor::readNumberArray;
using pm::editor::slotValues;
using pm::editor::writeNumberArray;

namespace {

// Each test opens a develop, sends one or more edits to the host and then compares the develop,
// the undo count and what the stage or the renderer received. Committed edits are read back from
// host->develop, live ones from host->live, which a committed edit or editorLiveEnd empties again.
// Number arrays lie in the develop as one key per element plus a count under "n". The helper here
// writes the default slots out in full, so that a slot edit can be told apart from the first
// writing of the array. Renderer calls and undo events are read after settle().
ns::Dict fullSlots() {
  ns::Dict d;
  writeNumberArray(slotValues(ns::Dict()), d, "cr.adj.");
  return d;
}

} // namespace

// A step depends on whether the develop differs after the edit, not on whether a slot was passed.
// Slots outside 0 to 100 are dropped, so an edit made of them alone leaves the develop equal and
// the undo list empty.
TEST_F(HostTest, SlotEditsMakeAStepOnlyWhenTheDevelopChanges) {
  struct Case {
    const char* what;
    ns::Dict develop;
    PMEditorHost::SlotMap slots;
    bool step;
  };
  ns::Dict integers = fullSlots();
  integers.set("cr.adj.14", ns::Any(int64_t(25))); // numbers compare by value across kinds
  // The second case changes no value and still makes a step: the edit writes the whole array into
  // an empty develop, which grows from 0 keys to 102, the 101 elements and their count.
  const Case cases[] = {
      {"same value, full array", fullSlots(), {{0, 0.0}}, false},
      {"same value, no array", ns::Dict(), {{0, 0.0}}, true},
      {"out of range slot", fullSlots(), {{101, 5.0}, {-1, 3.0}}, false},
      {"integer element", integers, {{14, 25.0}}, false},
      {"new value", fullSlots(), {{3, 12.0}}, true},
  };
  for (const Case& c : cases) {
    open("/photos/a.jpg", c.develop);
    settle();
    host->editorSetSlots_undoName(c.slots, "Slider");
    settle();
    // Opening empties the undo list, so the count belongs to this case alone and can be compared
    // with 0 or 1.
    EXPECT_EQ(host->undoStack.undoCount(), c.step ? 1u : 0u) << c.what;
    EXPECT_EQ(host->edited, c.step) << c.what;
    if (c.step) {
      const std::vector<double> adj = readNumberArray(host->develop, "cr.adj.");
      ASSERT_EQ(adj.size(), 101u) << c.what;
      EXPECT_EQ(host->develop.get("cr.adj.n").kind, ns::Any::Kind::UInt);
      // Slot 14 defaults to 25, not 0. Neither case that makes a step sets it, so this shows that
      // the untouched slots are filled with their defaults rather than with zeros.
      EXPECT_EQ(adj[14], 25.0) << c.what;
    }
  }
}

// Points are passed as a flat list of x and y, so three points read back as six numbers. Index 0
// is stored under "cr.tc." and index 5 under "cr.tcLa."; writing one leaves the other in place.
TEST_F(HostTest, CurvesAndTheLabLink) {
  open();
  settle();
  // With the link off, a link key that is written holds 0. The next two edits show that it is
  // written once the Lab curve bends, not by an identity curve.
  host->labLink = false;
  host->editorSetCurve_points_undoName(5, {0, 0, 1, 1}, "Curve");
  EXPECT_FALSE(host->develop.contains("cr.tcABLink")) << "an identity Lab curve leaves the link out";
  host->editorSetCurve_points_undoName(5, {0, 0, 0.5, 0.6, 1, 1}, "Curve");
  EXPECT_EQ(host->develop.get("cr.tcABLink").integerValue(), 0);
  EXPECT_EQ(readNumberArray(host->develop, "cr.tcLa.").size(), 6u);
  host->editorSetCurve_points_undoName(0, {0, 0.1, 1, 1}, "Curve");
  EXPECT_EQ(readNumberArray(host->develop, "cr.tc.").size(), 4u);
  EXPECT_EQ(readNumberArray(host->develop, "cr.tcLa.").size(), 6u) << "the master curve keeps the others";
  // The count is taken before the calls with index 7 and -1, since the valid edits above have
  // already made steps. Neither index may add another.
  const size_t steps = host->undoStack.undoCount();
  host->editorSetCurve_points_undoName(7, {0, 0.5}, "Curve");
  host->editorSetCurve_points_undoName(-1, {0, 0.5}, "Curve");
  EXPECT_EQ(host->undoStack.undoCount(), steps);
  settle();
}

// The mirror flag has no part in the develop comparison: it reaches the stage through the
// snapshot. A call that changes nothing else must therefore still send a snapshot, or the stage
// would go on showing the old flag.
TEST_F(HostTest, LabCurvesWithOnlyANewMirrorMakeNoStepButANewSnapshot) {
  open();
  settle();
  host->editorSetLabCurves_link_mirror_undoName({{0, 0, 1, 1}, {0, 0, 1, 1}}, true, true, "Lab");
  EXPECT_EQ(host->undoStack.undoCount(), 1u) << "the identity arrays are new keys";
  EXPECT_FALSE(host->develop.contains("cr.tcABLink"));
  // The count is taken after the first call, so that exactly one further snapshot can be asked of
  // the second, whose curves and link are the same and whose mirror goes from true to false.
  const int snapshots = stage->snapshots;
  host->editorSetLabCurves_link_mirror_undoName({{0, 0, 1, 1}, {0, 0, 1, 1}}, true, false, "Lab");
  EXPECT_EQ(host->undoStack.undoCount(), 1u);
  EXPECT_EQ(stage->snapshots, snapshots + 1);
  EXPECT_FALSE(stage->context().snapshot->abMirror);
  // The second curve now starts at 0.2 and is no identity, so the link is written, with false
  // stored as 0. The list may hold more than the two curves passed above.
  host->editorSetLabCurves_link_mirror_undoName({{0, 0, 1, 1}, {0, 0.2, 1, 1}, {0, 0, 1, 1}, {9, 9}}, false,
                                                false, "Lab");
  EXPECT_EQ(host->develop.get("cr.tcABLink").integerValue(), 0);
  EXPECT_FALSE(stage->context().snapshot->abLink);
  settle();
}

// The switch owns the bit 128 of "cr.bypass" and must keep the others. Off sets it, 2 becoming
// 130; on clears it, 130 becoming 2. When nothing is left, as for 128 switched on, the key is
// removed instead of being stored as 0.
TEST_F(HostTest, ColorGradingEyeAndBypassBits) {
  struct Case {
    const char* what;
    ns::Any bypass; // Null: absent
    bool on;
    std::optional<int64_t> result; // none: removed
    bool wheels;
  };
  // A double is cut to its whole part, so 2.9 counts as 2 and gives 130. NaN, 1e300 and text count
  // as 0. Were the text read as 384, switching on would leave 256 rather than remove the key.
  const Case cases[] = {
      {"2, off", ns::Any(int64_t(2)), false, 130, false},
      {"130, on", ns::Any(int64_t(130)), true, 2, true},
      {"128, on", ns::Any(int64_t(128)), true, std::nullopt, true},
      {"absent, off", ns::Any(), false, 128, false},
      {"2.9 as a double, off", ns::Any(2.9), false, 130, false},
      {"NaN, off", ns::Any(std::nan("")), false, 128, false},
      {"1e300, off", ns::Any(1e300), false, 128, false},
      {"text, on", ns::Any(std::string("384")), true, std::nullopt, true},
  };
  for (const Case& c : cases) {
    ns::Dict d;
    // Null stands for a key that is not there, so it is left out of the develop rather than stored
    // as a Null value.
    if (!c.bypass.isNull()) d.set("cr.bypass", c.bypass);
    open("/photos/a.jpg", d);
    host->editorSetSwitch_on_undoName("colorGradingEye", c.on, "Color Grading");
    if (c.result) {
      // The result is stored as an integer even when the value it came from was a double.
      EXPECT_EQ(host->develop.get("cr.bypass").kind, ns::Any::Kind::Int) << c.what;
      EXPECT_EQ(host->develop.get("cr.bypass").integerValue(), *c.result) << c.what;
    } else {
      EXPECT_FALSE(host->develop.contains("cr.bypass")) << c.what;
    }
    // Switching on also writes "cr.wheels", while switching off does not add it.
    EXPECT_EQ(host->develop.contains("cr.wheels"), c.wheels) << c.what;
    settle();
  }
  open();
  host->editorSetSwitch_on_undoName("lensEnable", true, "Lens");
  EXPECT_EQ(host->develop.get("cr.lensOn").kind, ns::Any::Kind::Int);
  host->editorSetSwitch_on_undoName("noSuchSwitch", true, "X");
  // The one step is the lens switch's: open() emptied the list before it, and an unknown switch
  // name adds nothing.
  EXPECT_EQ(host->undoStack.undoCount(), 1u);
  // This call sets the whole value instead of one bit: 384 is stored as given, and 0 then removes
  // the key.
  host->editorSetSectionsBypassed_undoName(384, "Bypass");
  EXPECT_EQ(host->develop.get("cr.bypass").integerValue(), 384);
  host->editorSetSectionsBypassed_undoName(0, "Bypass");
  EXPECT_FALSE(host->develop.contains("cr.bypass"));
  settle();
}

// Each section takes away exactly the keys listed for it. The lookups show that those are gone,
// and the size check shows that no other key went with them.
TEST_F(HostTest, SectionResetsRemoveTheirKeys) {
  struct Case {
    const char* section;
    std::vector<const char*> removed;
  };
  const Case cases[] = {
      {"toneCurve",
       {"cr.tc.n", "cr.tc.0", "cr.tc.1", "cr.tc.2", "cr.tc.3", "cr.tcLb.n", "cr.tcLb.0", "cr.tcLb.1",
        "cr.tcLb.2", "cr.tcLb.3", "cr.tcABLink"}},
      {"lens", {"cr.lensOn", "cr.lensName", "cr.lensAuto"}},
      {"decoding", {"cr.source", "cr.colorSpace"}},
      {"color", {"cr.nodeColorSpace", "cr.nodeGamma"}},
      {"basic", {"cr.profile", "cr.profileLook"}},
      {"crop", {"cr.cropL", "cr.cropT", "cr.cropR", "cr.cropB"}},
      {"straighten", {"cr.straighten"}},
      {"Crop", {}}, // names compare exactly
  };
  // The develop holds a key for each entry in the table, so no removal passes merely because the
  // key was absent. It has 128 keys, and the tone curve's 11 leave 117.
  ns::Dict d = fullSlots();
  d.set("cr.adj.0", ns::Any(1.5));
  writeNumberArray({0, 0.1, 1, 1}, d, "cr.tc.");
  writeNumberArray({0, 0.1, 1, 1}, d, "cr.tcLb.");
  for (const char* key : {"cr.tcABLink", "cr.tcABMirror", "cr.lensOn", "cr.lensAuto"})
    d.set(key, ns::Any(int64_t(1)));
  for (const char* key : {"cr.lensName", "cr.source", "cr.colorSpace", "cr.nodeColorSpace", "cr.nodeGamma",
                          "cr.profile", "cr.profileLook"})
    d.set(key, ns::Any(std::string("x")));
  for (const char* key : {"cr.cropL", "cr.cropT", "cr.cropR", "cr.cropB", "cr.straighten"})
    d.set(key, ns::Any(0.5));
  for (const Case& c : cases) {
    open("/photos/a.jpg", d);
    host->editorResetSection_slots_undoName(c.section, {}, "Reset");
    for (const char* key : c.removed) EXPECT_FALSE(host->develop.contains(key)) << c.section << " " << key;
    EXPECT_EQ(host->develop.size(), d.size() - c.removed.size()) << c.section;
    EXPECT_EQ(slotValues(host->develop)[0], 1.5) << "an empty slot map leaves the slots";
    // The mirror key outlives even the tone curve reset, which does take the link key.
    EXPECT_TRUE(host->develop.contains("cr.tcABMirror"));
    settle();
  }
  open("/photos/a.jpg", d);
  // Slots passed with a reset are written along with it: slot 0 goes from 1.5 to 0. Slot 200 lies
  // past the last one, 100.
  host->editorResetSection_slots_undoName("basic", {{0, 0.0}, {200, 1.0}}, "Reset");
  EXPECT_EQ(slotValues(host->develop)[0], 0.0);
  settle();
}

TEST_F(HostTest, UndoNamesSurviveUndoAndRedo) {
  open();
  settle();
  // Opening has recorded an undo event of its own, which would otherwise stand in the exact list
  // compared below.
  events.clear();
  host->editorSetSlots_undoName({{0, 1.0}}, "Exposure");
  host->editorSetCropLeft_top_right_bottom_undoName(0.1, 0.2, 0.9, 0.8, "Crop");
  host->editorSetStraighten_undoName(2.5, "Straighten");
  EXPECT_EQ(host->develop.get("cr.cropT").kind, ns::Any::Kind::Double);
  EXPECT_EQ(host->develop.get("cr.straighten").doubleValue(), 2.5);
  settle();
  EXPECT_EQ(eventsLike("undo"),
            (std::vector<std::string>{"undo 'Straighten'", "undo 'Straighten'", "undo 'Straighten'"}))
      << "told after the operation returned, with the name then on top";
  // Two undos take back the straighten and then the crop, leaving the exposure. The redo list then
  // has the crop on top with the straighten beneath it, so one redo must bring back the crop
  // alone.
  host->undoStack.undo();
  host->undoStack.undo();
  EXPECT_EQ(host->develop.get("cr.adj.0").doubleValue(), 1.0);
  EXPECT_FALSE(host->develop.contains("cr.cropL"));
  EXPECT_EQ(host->undoStack.lastRedoName(), "Crop");
  EXPECT_EQ(host->undoStack.lastUndoName(), "Exposure");
  host->undoStack.redo();
  EXPECT_EQ(host->develop.get("cr.cropL").doubleValue(), 0.1);
  EXPECT_EQ(host->undoStack.lastUndoName(), "Crop");
  EXPECT_EQ(host->undoStack.lastRedoName(), "Straighten");
  host->undoStack.undo();
  host->undoStack.undo();
  // Undo restores the previous develop as a whole. The first edit had added the full slot array,
  // so taking it back leaves no keys rather than an array of defaults.
  EXPECT_TRUE(host->develop.empty());
  EXPECT_TRUE(host->edited) << "undo installs a develop too";
  settle();
  EXPECT_EQ(eventsLike("undo").back(), "undo ''");
}

TEST_F(HostTest, NotAvailableLogsOncePerNameAndShowsEveryTime) {
  host->editorNotAvailable("Masks");
  host->editorNotAvailable("Masks");
  EXPECT_EQ(
      logCount(
          "🎞 FILE HOST: «Masks» is not in this host yet (PMEditorFileHost stage 1) — nothing done"),
      1u);
  EXPECT_EQ(stage->messages, (std::vector<std::string>{"Masks: not available in this host yet",
                                                       "Masks: not available in this host yet"}));
}

// A live edit starts from the committed slots and keeps its values in host->live, so the develop
// and the undo list stay as they were until a committed edit ends the drag.
TEST_F(HostTest, LiveSlotDragOverridesWithoutAStep) {
  ns::Dict d = fullSlots();
  d.set("cr.adj.3", ns::Any(20.0));
  open("/photos/a.jpg", d);
  settle();
  const size_t renders = renderer.count();
  host->editorLiveSlot_value_first(0, 0.5, true);
  host->editorLiveSlot_value_first(0, 1.5, false);
  // Slot 500 is dropped while slot 1 from the same map is kept; the size of 102 below shows that
  // no key was added for it.
  host->editorLiveSlots_first({{1, 7.0}, {500, 1.0}}, false);
  ASSERT_TRUE(host->live.has_value());
  EXPECT_EQ(host->live->get("cr.adj.n").unsignedIntegerValue(), 101u);
  const std::vector<double> live = readNumberArray(*host->live, "cr.adj.");
  EXPECT_EQ(live[0], 1.5);
  EXPECT_EQ(live[1], 7.0) << "earlier live values of the drag stay";
  EXPECT_EQ(live[3], 20.0);
  EXPECT_EQ(host->live->size(), 102u) << "the slot array alone";
  EXPECT_EQ(slotValues(host->develop)[0], 0.0);
  EXPECT_EQ(host->undoStack.undoCount(), 0u);
  settle();
  // How many of the live values get a render of their own depends on timing, as a newer value can
  // replace one that waits. So only an increase is asked for, and the last call is examined.
  EXPECT_GT(renderer.count(), renders);
  EXPECT_EQ(renderer.calls().back().size, 768);
  EXPECT_EQ(slotValues(renderer.calls().back().develop)[0], 1.5);
  host->editorLiveSlot_value_first(2, 4.0, true); // a new drag forgets the old one
  EXPECT_EQ(readNumberArray(*host->live, "cr.adj.")[0], 0.0);
  // A live straighten replaces the slot override instead of joining it: the live dictionary goes
  // from 102 keys to 1.
  host->editorLiveStraighten(3.0);
  EXPECT_EQ(host->live->size(), 1u);
  EXPECT_EQ(host->live->get("cr.straighten").doubleValue(), 3.0);
  // Committing drops the override, makes the drag's single step and renders at 2048, the size of
  // committed frames, instead of 768.
  host->editorSetStraighten_undoName(3.0, "Straighten");
  EXPECT_FALSE(host->live.has_value());
  EXPECT_EQ(host->undoStack.undoCount(), 1u);
  settle();
  EXPECT_EQ(renderer.calls().back().size, 2048);
}

// Unlike a live straighten, live curves join the slots already being dragged, because they are
// sent as a continuation of the same drag.
TEST_F(HostTest, LiveCurvesAccumulateAndEndWithTheDrag) {
  open();
  settle();
  host->editorLiveSlot_value_first(0, 1.0, true);
  host->editorLiveCurve_points_first(1, {0, 0, 0.5, 0.7, 1, 1}, false);
  host->editorLiveCurve_points_first(2, {0, 0.1, 1, 1}, false);
  host->editorLiveCurve_points_first(9, {0, 0.1, 1, 1}, false);
  EXPECT_EQ(readNumberArray(*host->live, "cr.tcR.").size(), 6u);
  EXPECT_EQ(readNumberArray(*host->live, "cr.tcG.").size(), 4u);
  EXPECT_TRUE(host->live->contains("cr.adj.n"));
  // The develop to render is the committed one with the live values laid over it. Element 3 of the
  // flat list is the y of the second point, hence 0.7.
  const ns::Dict rendered = host->developForRender();
  EXPECT_EQ(readNumberArray(rendered, "cr.tcR.")[3], 0.7);
  // Ending the drag discards the live values without committing them: the develop is still empty,
  // and the picture is rendered again at 2048.
  host->editorLiveEnd();
  EXPECT_FALSE(host->live.has_value());
  EXPECT_TRUE(host->develop.empty());
  settle();
  EXPECT_EQ(renderer.calls().back().size, 2048);
}
