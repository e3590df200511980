// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's layer chain: develop edits routed to the selected layer or the base develop,
// live layer drags and their one-step commits, section resets, and the layer list's select,
// show/hide, invert, mask replacement and reorder, through the real mask engine.
#include "editor/develop_sidecar.h"
#include "editor/mask_list_json.h"
#include "editor/new_mask_lists.h"
#include "tests/editor/controller_test_support.h"
#include "tests/support/exiftool_view.h"

#include <filesystem>

using namespace controller_test;
namespace me = pm::editor::maskengine;

namespace {

// A mask list of one layer whose components are radial ones with these subtract flags.
std::string maskListOf(const std::vector<bool>& subtract) {
  // One component is made per flag, all with the same geometry, so the components differ only in
  // whether they subtract. An empty vector would give a layer without components.
  JWMaskLayer layer;
  for (bool sub : subtract) {
    JWMaskComponent c = pm::editor::makeMaskComponent(kMaskRadial, 0.2f, 0.2f, 0.8f, 0.8f);
    c.subtract = sub;
    layer.components.push_back(c);
  }
  return writeMaskList({layer});
}

class LayerEditsTest : public ControllerTest {
protected:
  // The engine hands out these ids when the layers are inserted, so tests take them from here and
  // cannot write them as constants.
  std::string layerId, maskLayerId;

  // kA opens with a chain of a plain layer and a mask layer; nothing is selected.
  void openWithChain(ns::Dict base = ns::Dict()) {
    // The first insert starts from an empty chain and passes no mask list, giving a plain layer;
    // the second builds on the resulting chain. The order is therefore plain layer at 0, mask
    // layer at 1, which the reorder and snapshot tests rely on.
    auto [withLayer, plain] = *me::insertLayer("", std::nullopt);
    auto [chain, masked] = *me::insertLayer(withLayer, maskListOf({false}));
    layerId = plain;
    maskLayerId = masked;
    // The chain joins whatever keys the caller passed, and the sidecar must be in place before
    // openPhoto, which reads it.
    base.set("pm.chain", ns::Any(chain));
    sidecars[kA] = base;
    controller->openPhoto(kA);
    settle();
  }
  std::string chain() const { return controller->chainText(); }
};

// One develop edit of the panels: how it is called, and the engine's edit it must amount to.
struct SlotCase {
  const char* name;
  // True for the calls made during a drag, which change only the live overrides; false for those
  // that commit an undo step.
  bool live;
  std::function<void(Controller&)> call;
  // Given the chain as it was before the call, returns the chain text the controller must arrive
  // at. It asks the engine directly, so the test compares the routing and does not repeat the
  // engine's own results.
  std::function<std::optional<std::string>(const std::string& chain, const std::string& id)> onLayer;
  // What the base develop holds after the host's own path took the edit (the key it writes).
  const char* baseKey;
};

// Curve indexes map to base keys here: 1 writes cr.tcR and 2 writes cr.tcG. The first flag on the
// live calls marks the start of a drag, so each single call passes true.
std::vector<SlotCase> slotCases() {
  // A flat list of x, y pairs: the points (0, 0), (0.5, 0.7) and (1, 1).
  const pm::editor::PointList curve{0, 0, 0.5, 0.7, 1, 1};
  return {
      {"slot 2", true, [](Controller& c) { c.editorLiveSlot_value_first(0, 1.5, true); },
       [](const std::string& ch, const std::string& id) {
         return me::setSlots(ch, id, {{0, 1.5}});
       },
       "cr.adj.0"},
      {"slot 3", true,
       [](Controller& c) {
         // Two slots in one call; the base key checked for this case is that of slot 3, the second
         // one, so a path that took only the first would fail.
         c.editorLiveSlots_first({{0, 0.5}, {3, 20}}, true);
       },
       [](const std::string& ch, const std::string& id) {
         return me::setSlots(ch, id, {{0, 0.5}, {3, 20}});
       },
       "cr.adj.3"},
      {"slot 7", true, [curve](Controller& c) { c.editorLiveCurve_points_first(1, curve, true); },
       [curve](const std::string& ch, const std::string& id) { return me::setCurve(ch, id, 1, curve); },
       "cr.tcR.n"},
      {"slot 5", false,
       [](Controller& c) {
         c.editorSetSlots_undoName({{0, 1.25}}, "Exposure");
       },
       [](const std::string& ch, const std::string& id) {
         return me::setSlots(ch, id, {{0, 1.25}});
       },
       "cr.adj.0"},
      {"slot 6", false, [](Controller& c) { c.editorSetSectionsBypassed_undoName(5, "Bypass"); },
       [](const std::string& ch, const std::string& id) { return me::setBypass(ch, id, 5); }, "cr.bypass"},
      {"slot 8", false, [curve](Controller& c) { c.editorSetCurve_points_undoName(2, curve, "Tone Curve"); },
       [curve](const std::string& ch, const std::string& id) { return me::setCurve(ch, id, 2, curve); },
       "cr.tcG.n"},
      {"slot 9", false,
       [curve](Controller& c) {
         c.editorSetLabCurves_link_mirror_undoName({curve, curve, curve}, true, false, "Lab");
       },
       [curve](const std::string& ch, const std::string& id) {
         return me::setLab(ch, id, {curve, curve, curve}, true, false);
       },
       "cr.tcL.n"},
  };
}

} // namespace

// Each edit runs twice, with and without a selected layer. With one, the result must equal the
// engine's edit of that layer and the base must not gain the key; without one, the chain must stay
// as it was and the key must appear on the base.
TEST_F(LayerEditsTest, EachDevelopSlotTakesTheLayerPathWithALayerAndTheHostPathWithout) {
  for (const SlotCase& c : slotCases()) {
    SCOPED_TRACE(c.name);
    for (bool selected : {true, false}) {
      SCOPED_TRACE(selected ? "layer selected" : "no layer");
      // The framework has already called SetUp once, so TearDown comes first to keep the calls
      // paired; the framework's own TearDown matches the last SetUp of the loop.
      TearDown(); // a fresh controller for every case
      SetUp();
      openWithChain();
      if (selected) controller->editorMaskSelect(layerId);
      // Taken before the call, since the expected chain is worked out from the old text.
      const std::string before = chain();
      const ns::Dict committed = controller->develop;
      const size_t steps = controller->undoStack.undoCount();
      const size_t lines = logCount("MASKS: a.jpg");
      c.call(*controller);
      settle();
      if (selected) {
        const std::optional<std::string> expected = c.onLayer(before, layerId);
        ASSERT_TRUE(expected);
        if (c.live) {
          // Only the live overrides change, to exactly the new chain; nothing is committed.
          ASSERT_TRUE(controller->live);
          // One entry means the chain is the sole override: a layer drag must not also write base
          // slots or curves into it.
          EXPECT_EQ(controller->live->size(), 1u);
          EXPECT_EQ(pm::editor::stringValue(*controller->live, "pm.chain"), *expected);
          EXPECT_TRUE(pm::editor::developsEqual(controller->develop, committed));
          EXPECT_EQ(controller->undoStack.undoCount(), steps);
        } else {
          EXPECT_EQ(chain(), *expected);
          EXPECT_EQ(controller->undoStack.undoCount(), steps + 1);
          EXPECT_EQ(logCount("MASKS: a.jpg"), lines + 1);
          // Compares presence before and after, so the check is that a layer edit neither adds the
          // key to the base develop nor removes it.
          EXPECT_EQ(controller->develop.find(c.baseKey) != nullptr, committed.find(c.baseKey) != nullptr);
        }
      } else {
        EXPECT_EQ(chain(), before);
        EXPECT_EQ(logCount("MASKS: a.jpg"), lines);
        const ns::Dict& written = c.live ? *controller->live : controller->develop;
        EXPECT_NE(written.find(c.baseKey), nullptr);
        // The live overrides hold only what the drag changes, so they have no chain here, while
        // the committed develop still carries the one the photo was opened with.
        EXPECT_EQ(written.find("pm.chain") != nullptr, !c.live);
      }
    }
  }
}

// The drag sends 0.2, 0.4 and 0.6, and only the first value carries the start flag. Until the
// commit, the chain and the undo stack must stay as they were.
TEST_F(LayerEditsTest, ALayerDragRendersLiveAndItsCommitIsOneUndoStepWithOneLogLine) {
  openWithChain();
  controller->editorMaskSelect(layerId);
  const std::string before = chain();
  const size_t renders = renderer.count();
  const size_t lines = logCount("MASKS: a.jpg — Exposure (2 layers)");
  for (double v : {0.2, 0.4, 0.6}) controller->editorLiveSlot_value_first(0, v, v == 0.2);
  settle();
  // Asks only for more renders than before, not for three: how many of the drag's values get a
  // render of their own is left open.
  EXPECT_GT(renderer.count(), renders);
  EXPECT_EQ(chain(), before);
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  // The render saw the layer's live value.
  const ns::Dict rendered = renderer.calls().back().develop;
  // The value is read back out of the chain handed to the renderer, which shows that the live
  // chain reached it while the committed one still had the old value.
  EXPECT_EQ((*me::getSlots(pm::editor::stringValue(rendered, "pm.chain"), layerId))[0], 0.6);

  // The drag is ended first and the final value is then committed as an ordinary edit; that commit
  // alone makes the step and the log line.
  controller->editorLiveEnd();
  controller->editorSetSlots_undoName({{0, 0.6}}, "Exposure");
  settle();
  EXPECT_FALSE(controller->live);
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Exposure");
  EXPECT_EQ((*me::getSlots(chain(), layerId))[0], 0.6);
  EXPECT_EQ(logCount("MASKS: a.jpg — Exposure (2 layers)"), lines + 1);
  // The base develop's own slots are untouched.
  EXPECT_EQ(controller->develop.find("cr.adj.0"), nullptr);
  // Compares the whole chain text, so undo must restore it exactly and not just reset the one
  // slot.
  controller->undoIfPossible();
  EXPECT_EQ(chain(), before);
}

TEST_F(LayerEditsTest, ALayerEditThatChangesNothingWritesNoStepButALiveOneStillRenders) {
  openWithChain();
  controller->editorMaskSelect(layerId);
  const size_t lines = logCount("MASKS: ");
  controller->editorSetCurve_points_undoName(9, {0, 0, 1, 1}, "Tone Curve"); // no such curve
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  EXPECT_EQ(logCount("MASKS: "), lines);
  const size_t renders = renderer.count();
  controller->editorLiveCurve_points_first(9, {0, 0, 1, 1}, true);
  settle();
  // The engine makes no edit for curve 9, so no override is left behind to be mistaken for a drag
  // in progress.
  EXPECT_FALSE(controller->live);
  EXPECT_EQ(renderer.count(), renders); // the same develop as rendered last: nothing new to render
}

// Commits are refused on both paths, but dragging still sets the live overrides, since those are
// not written to the photo.
TEST_F(LayerEditsTest, AReadOnlyPhotoRefusesLayerAndBaseCommitsButStillDrags) {
  readOnly.insert(kA);
  openWithChain();
  for (bool selected : {true, false}) {
    controller->editorMaskSelect(selected ? layerId : "");
    const ns::Dict before = controller->develop;
    controller->editorSetSlots_undoName({{0, 1}}, "Exposure");
    controller->editorSetSectionsBypassed_undoName(1, "Bypass");
    EXPECT_TRUE(pm::editor::developsEqual(controller->develop, before));
    controller->editorLiveSlot_value_first(0, 1, true);
    EXPECT_TRUE(controller->live);
    // Drops the overrides so that the second pass, without a layer, has to set its own and cannot
    // pass on those of the first.
    controller->editorLiveEnd();
  }
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  EXPECT_EQ(stage->messages.back(), "This photo is read-only: its develop cannot be changed.");
}

TEST_F(LayerEditsTest, SectionResetsGoToTheLayerOrTheBaseDevelopAsTheSectionSays) {
  // The keys the Basic and Lens resets are expected to remove, so that their absence afterwards
  // means something.
  ns::Dict base;
  base.set("cr.profile", ns::Any(std::string("camera")));
  base.set("cr.profileLook", ns::Any(std::string("vivid")));
  base.set("cr.look", ns::Any(std::string("bw")));
  base.set("cr.icc", ns::Any(std::string("/x.icc")));
  base.set("cr.lensOn", ns::Any(int64_t(1)));
  openWithChain(base);

  // Basic without a layer and without slots: the profile keys go, the slots stay unwritten.
  controller->editorResetSection_slots_undoName("basic", {}, "Reset Basic");
  for (const char* key : {"cr.profile", "cr.profileLook", "cr.look", "cr.icc"})
    EXPECT_EQ(controller->develop.find(key), nullptr) << key;
  // cr.adj.n goes with the stored slot array; its absence shows that an empty slot list leaves the
  // array unwritten instead of filling in defaults.
  EXPECT_EQ(controller->develop.find("cr.adj.n"), nullptr);
  // An index outside the slots is ignored; one inside is set.
  controller->editorResetSection_slots_undoName("basic", {{-1, 9}, {101, 9}, {4, 12}}, "Reset Basic");
  const std::vector<double> slots = pm::editor::slotValues(controller->develop);
  EXPECT_EQ(slots[4], 12);
  // There are 101 slots, so the valid indexes are 0 to 100 and the 101 passed above is the first
  // one past the end. Setting slot 4 alone stores the full array.
  EXPECT_EQ(pm::editor::readNumberArray(controller->develop, "cr.adj.").size(), 101u);

  // Tone curve with a layer selected: the layer's curves are reset, the base is untouched.
  controller->editorMaskSelect(layerId);
  // Bends the curve first, so that the reset has something to take back; a reset of untouched
  // curves would prove little.
  controller->editorSetCurve_points_undoName(0, {0, 0.1, 1, 1}, "Tone Curve");
  const std::string curved = chain();
  controller->editorResetSection_slots_undoName("toneCurve", {}, "Reset Tone Curve");
  EXPECT_EQ(chain(), *me::resetCurves(curved, layerId));
  // Another section with a layer: the layer's slots.
  controller->editorResetSection_slots_undoName("detail", {{20, 33}}, "Reset Detail");
  EXPECT_EQ((*me::getSlots(chain(), layerId))[20], 33);
  // The base still reads the default for slot 20 while the layer holds 33, so the reset went to
  // the layer alone.
  EXPECT_EQ(pm::editor::slotValues(controller->develop)[20], pm::editor::editorSlotDefault(20));
  // Lens with a layer: the base develop through the file host.
  const std::string chainBefore = chain();
  // Lens settings belong to the base develop, so this reset goes there even though a layer is
  // still selected, and the chain must come out unchanged.
  controller->editorResetSection_slots_undoName("lens", {}, "Reset Lens");
  EXPECT_EQ(controller->develop.find("cr.lensOn"), nullptr);
  EXPECT_EQ(chain(), chainBefore);
}

TEST_F(LayerEditsTest, SelectingTheSelectedLayerAgainDoesNothing) {
  openWithChain();
  stage->toneCurveOpen = true;
  const int snapshots = stage->snapshots;
  controller->editorMaskSelect(""); // nothing was selected
  EXPECT_EQ(stage->snapshots, snapshots);
  controller->editorMaskSelect(layerId);
  EXPECT_EQ(controller->selectedLayerId, layerId);
  // Selecting a different layer shows one new snapshot at once, before any background work has
  // settled.
  EXPECT_EQ(stage->snapshots, snapshots + 1);
  settle();
  // Settling may bring further snapshots, so a new baseline is taken before the repeated selection
  // is tested.
  const int settled = stage->snapshots;
  const size_t renders = renderer.count();
  controller->editorMaskSelect(layerId);
  settle();
  EXPECT_EQ(stage->snapshots, settled);
  EXPECT_EQ(renderer.count(), renders);
}

// The layer without masks gets "Layer" in its step name and the one with masks gets "Mask". Each
// toggle is read back from the chain, since the undo name alone would not show that the state
// changed.
TEST_F(LayerEditsTest, HidingAndShowingNamesTheStepByWhetherTheLayerHasMasks) {
  openWithChain();
  struct Case {
    std::string* id;
    const char* hide;
    const char* show;
  } cases[] = {{&layerId, "Hide Layer", "Show Layer"}, {&maskLayerId, "Hide Mask", "Show Mask"}};
  for (const Case& c : cases) {
    controller->editorMaskToggleVisible(*c.id);
    EXPECT_EQ(controller->undoStack.lastUndoName(), c.hide);
    EXPECT_FALSE(me::findLayer(chain(), *c.id)->enabled);
    controller->editorMaskToggleVisible(*c.id);
    EXPECT_EQ(controller->undoStack.lastUndoName(), c.show);
    EXPECT_TRUE(me::findLayer(chain(), *c.id)->enabled);
  }
  const size_t steps = controller->undoStack.undoCount();
  // An id the chain does not hold is ignored without a step.
  controller->editorMaskToggleVisible("no-such-layer");
  EXPECT_EQ(controller->undoStack.undoCount(), steps);
}

// Inverting the whole list follows from set logic: the opposite of (A minus B) plus C is (not A
// plus B) minus C. So the first component flips its invert flag, and each later one flips between
// adding and subtracting.
TEST_F(LayerEditsTest, InvertingFlipsTheFirstComponentAndTheOperationsOfTheOthers) {
  openWithChain();
  // Replaces the single component the fixture made with three, whose subtract flags are false,
  // true, false.
  controller->editorMaskSetMasks_layer_undoName(maskListOf({false, true, false}), maskLayerId, "Masks");
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Masks");
  controller->editorMaskInvert(maskLayerId);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Invert Mask");
  std::vector<JWMaskLayer> layers;
  ASSERT_TRUE(readMaskList(me::findLayer(chain(), maskLayerId)->masks, layers));
  ASSERT_EQ(layers.size(), 1u);
  ASSERT_EQ(layers[0].components.size(), 3u);
  // Traced by component: the first goes from not inverted to inverted and still adds, the second
  // goes from subtracting to adding, and the third from adding to subtracting. The later two keep
  // their invert flag.
  const bool expected[3][2] = {{true, false}, {false, false}, {false, true}}; // invert, subtract
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layers[0].components[i].invert, expected[i][0]) << i;
    EXPECT_EQ(layers[0].components[i].subtract, expected[i][1]) << i;
  }
  // A layer without masks has nothing to invert.
  const size_t steps = controller->undoStack.undoCount();
  const size_t lines = logCount("Invert Mask");
  controller->editorMaskInvert(layerId);
  EXPECT_EQ(controller->undoStack.undoCount(), steps);
  EXPECT_EQ(logCount("Invert Mask"), lines);
}

TEST_F(LayerEditsTest, ReorderingSelectsTheMovedLayer) {
  openWithChain();
  controller->editorMaskSelect(layerId);
  controller->editorMaskMove_to(maskLayerId, 0);
  // The plain layer was selected before the move, so the selection has followed the layer that
  // moved.
  EXPECT_EQ(controller->selectedLayerId, maskLayerId);
  EXPECT_EQ(me::listLayers(chain())[0].id, maskLayerId);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Reorder Masks");
  // A move that changes nothing keeps the selection.
  controller->editorMaskSelect(layerId);
  // After the first move the plain layer sits at 1, so this asks for the place it already has.
  controller->editorMaskMove_to(layerId, 1);
  // 99 is past the end and is not taken as the last place: had it been, the mask layer would have
  // moved to 1 and become selected.
  controller->editorMaskMove_to(maskLayerId, 99);
  EXPECT_EQ(controller->selectedLayerId, layerId);
}

// The rect is left, top, width and height, worked out from the four edge keys; missing edges count
// as 0 for left and top and 1 for right and bottom. With left 0.8 and right 0.2 the width is 0.2 -
// 0.8 = -0.6, and it is returned as it is.
TEST_F(LayerEditsTest, CropRectIsReadUnclampedFromTheCommittedDevelop) {
  struct Case {
    std::vector<std::pair<const char*, double>> keys;
    std::array<double, 4> rect;
  } cases[] = {
      {{}, {0, 0, 1, 1}},
      {{{"cr.cropL", 0.25}, {"cr.cropR", 0.75}}, {0.25, 0, 0.5, 1}},
      {{{"cr.cropL", 0.8}, {"cr.cropR", 0.2}, {"cr.cropT", 0.1}, {"cr.cropB", 0.6}}, {0.8, 0.1, -0.6, 0.5}},
  };
  for (const Case& c : cases) {
    controller->develop = ns::Dict();
    for (const auto& [key, value] : c.keys) controller->develop.set(key, ns::Any(value));
    const std::array<double, 4> r = controller->cropRect();
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(r[size_t(i)], c.rect[size_t(i)]) << i;
  }
}

TEST_F(LayerEditsTest, ASelectedLayerTheChainNoLongerHoldsSendsEditsToTheBase) {
  openWithChain();
  // Set directly, since the test needs a selection that names no layer of the chain.
  controller->selectedLayerId = "gone";
  const size_t lines = logCount("MASKS: ");
  controller->editorSetSlots_undoName({{0, 0.75}}, "Exposure");
  EXPECT_EQ(pm::editor::slotValues(controller->develop)[0], 0.75);
  EXPECT_EQ(logCount("MASKS: "), lines);
}

TEST_F(LayerEditsTest, ALayerCommitOnAnExiftoolSidecarChangesOnlyTheChainTagsOnceSaved) {
  for (const char* tool : {"exiftool", "convert"})
    if (!pm::test::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
  installRealDevelopFiles();

  const std::string dir = pm::test::makeTempDir("layer-sidecar");
  const std::string photo = dir + "/shot.jpg", sidecar = dir + "/shot.xmp";
  ASSERT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:gray", photo}), 0);
  std::string out;
  // The sidecar comes from exiftool, with tags the edit has no business with: rating, label, two
  // subjects, develop values and a curve. They are what the comparison below protects.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", sidecar, "-XMP-xmp:Rating=3", "-XMP-xmp:Label=Red",
                           "-XMP-dc:Subject=alpha", "-XMP-dc:Subject=beta", "-XMP-crs:Exposure2012=+0.50",
                           "-XMP-crs:Contrast2012=-12", "-XMP-crs:ToneCurvePV2012Red=0, 0",
                           "-XMP-crs:ToneCurvePV2012Red=128, 150", "-XMP-crs:ToneCurvePV2012Red=255, 255"},
                          &out),
            0)
      << out;
  // The tags a layer commit may add or change; they are left out of both views, so everything else
  // has to match.
  const std::set<std::string> chainTags{"Chain", "ChainHash", "ChainVersion", "ModifyDate"};
  const auto before = pm::test::exiftoolView(sidecar, chainTags, true);

  controller->openPhoto(photo);
  settle();
  std::string added;
  controller->writeChain(
      "Add Layer",
      [&](const std::string& chain) -> std::optional<std::string> {
        // Keeps the new layer's id, which is known only inside the edit, and returns just the
        // chain, as writeChain expects.
        auto made = me::insertLayer(chain, std::nullopt);
        if (!made) return std::nullopt;
        added = made->second;
        return made->first;
      },
      std::string());
  ASSERT_FALSE(added.empty());
  controller->editorMaskSelect(added);
  controller->editorSetSlots_undoName({{0, 0.8}}, "Exposure");
  controller->close(false);
  settle();

  // Every other tag keeps its value; a number may only change its written form ("+0.50", 0.5).
  const auto kept = pm::test::exiftoolView(sidecar, chainTags, true);
  ASSERT_EQ(kept.size(), before.size());
  for (const auto& [tag, value] : before) {
    ASSERT_TRUE(kept.count(tag)) << tag;
    // Strips surrounding quotes and accepts a value only if the whole text parses as a number.
    // "+0.50" and "0.5" both give 0.5, while text such as "Red" gives no value.
    auto number = [](std::string v) {
      if (v.size() > 1 && v.front() == '"') v = v.substr(1, v.size() - 2);
      char* end = nullptr;
      const double x = std::strtod(v.c_str(), &end);
      return !v.empty() && *end == 0 ? std::optional<double>(x) : std::nullopt;
    };
    // The test on number(value) is needed because two empty optionals compare equal: without it,
    // any two differing non-numeric texts would pass.
    if (kept.at(tag) != value) EXPECT_TRUE(number(value) && number(value) == number(kept.at(tag))) << tag;
  }
  const auto after = pm::test::exiftoolView(sidecar, {}, true);
  ASSERT_TRUE(after.count("XMP:Chain")) << pm::test::readFile(sidecar);
  EXPECT_TRUE(after.count("XMP:ChainHash"));
  // What the sidecar keeps is the layer with its value.
  const std::optional<std::string> text = pm::editor::readDevelopText(photo);
  ASSERT_TRUE(text);
  // Reads the file again through the editor's own reader, so the layer must survive the full way
  // to disk and back, not only appear as a tag.
  const std::string chain = pm::editor::stringValue(pm::editor::developFromSidecar(text), "pm.chain");
  ASSERT_EQ(me::listLayers(chain).size(), 1u);
  EXPECT_EQ((*me::getSlots(chain, me::listLayers(chain)[0].id))[0], 0.8);
}

TEST_F(LayerEditsTest, WriteChainIsOneStepThatDropsThePreviewsSelectsAndLogsOrNothingAtAll) {
  openWithChain();
  // Empty dictionaries are enough: what counts is that the optional previews are set, so that
  // their removal can be seen.
  controller->presetHoverDevelop = ns::Dict();
  controller->presetAmountDevelop = ns::Dict();
  // The layer count in the log line is that after the edit: the chain starts with two layers and
  // one is removed.
  const size_t lines = logCount("MASKS: a.jpg — Remove Layer (1 layers)");
  controller->writeChain(
      "Remove Layer", [&](const std::string& chain) { return me::removeLayer(chain, layerId); }, maskLayerId);
  EXPECT_EQ(me::listLayers(chain()).size(), 1u);
  EXPECT_EQ(controller->selectedLayerId, maskLayerId);
  EXPECT_FALSE(controller->presetHoverDevelop);
  EXPECT_FALSE(controller->presetAmountDevelop);
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_EQ(logCount("MASKS: a.jpg — Remove Layer (1 layers)"), lines + 1);

  // An edit that changes nothing: no step, no selection, the previews kept.
  controller->presetHoverDevelop = ns::Dict();
  controller->writeChain(
      "Nothing", [](const std::string&) { return std::nullopt; }, std::string("x"));
  // The id "x" passed along with the edit is not selected, because the edit returned nothing.
  EXPECT_EQ(controller->selectedLayerId, maskLayerId);
  EXPECT_TRUE(controller->presetHoverDevelop);
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_EQ(logCount("— Nothing ("), 0u);

  // A photo gone from the disk: the edit is not even asked.
  gone.insert(kA);
  // Records whether the callback ran at all: the check for a missing file has to come before the
  // edit is computed.
  bool asked = false;
  controller->writeChain("Gone", [&](const std::string& chain) {
    asked = true;
    return std::optional<std::string>(chain);
  });
  EXPECT_FALSE(asked);
  EXPECT_EQ(stage->messages.back(), "The photo is no longer on disk");
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
}

namespace {

TEST_F(LayerEditsTest, TheSnapshotListsTheLayersAndShowsTheSelectedOnesValues) {
  // No chain: no rows, the masks can be edited.
  controller->openPhoto(kB);
  std::shared_ptr<const PMEditorSnapshot> s = controller->snapshot();
  EXPECT_TRUE(s->maskRows.empty());
  EXPECT_TRUE(s->masksAvailable);
  EXPECT_TRUE(s->masksMessage.empty());

  openWithChain();
  // Set so that the snapshot has something to show while no layer is selected, and to leave out
  // once one is.
  controller->autoWhiteBalance = {12, -3};
  s = controller->snapshot();
  ASSERT_EQ(s->maskRows.size(), 2u);
  EXPECT_EQ(s->maskRows[0].id, layerId);
  EXPECT_TRUE(s->maskRows[0].noMasks);
  EXPECT_EQ(s->maskRows[1].id, maskLayerId);
  EXPECT_FALSE(s->maskRows[1].noMasks);
  EXPECT_FALSE(s->maskRows[1].inverted);
  EXPECT_TRUE(s->selectedMaskId.empty());
  EXPECT_EQ(s->autoWhiteBalance, (std::vector<double>{12, -3}));

  // The selected layer's slots, bypass and curves replace the base develop's.
  std::string edited = *me::setSlots(chain(), maskLayerId, {{0, 1.25}});
  // Each engine call returns a whole new chain, so every edit builds on the result of the one
  // before; starting again from chain() would lose the earlier changes.
  edited = *me::setBypass(edited, maskLayerId, 4);
  edited = *me::setCurve(edited, maskLayerId, 1, {0, 0, 0.5, 0.6, 1, 1});
  controller->writeChain("Edit", [&](const std::string&) { return edited; });
  controller->editorMaskSelect(maskLayerId);
  s = controller->snapshot();
  EXPECT_EQ(s->selectedMaskId, maskLayerId);
  // Must hold before slot 0 is read: the snapshot carries the full array of slots for a layer as
  // well, not only the one that was set.
  ASSERT_EQ(s->slotValues.size(), 101u);
  EXPECT_EQ(s->slotValues[0], 1.25);
  EXPECT_EQ(s->bypassBits, 4);
  // The channel list starts at the engine's curve 1, so the curve set with index 1 above is found
  // at position 0.
  EXPECT_EQ(s->channelCurves[0], (std::vector<double>{0, 0, 0.5, 0.6, 1, 1}));
  // The base develop's automatic white balance is not shown while a layer's values are.
  EXPECT_TRUE(s->autoWhiteBalance.empty());

  // A layer the chain no longer holds is no longer selected.
  controller->writeChain("Delete", [&](const std::string& c) { return me::removeLayer(c, maskLayerId); });
  s = controller->snapshot();
  EXPECT_EQ(s->maskRows.size(), 1u);
  EXPECT_TRUE(s->selectedMaskId.empty());
  // The controller's own selection is cleared too, not just the id in the snapshot, so later edits
  // go to the base develop.
  EXPECT_TRUE(controller->selectedLayerId.empty());
}

TEST_F(LayerEditsTest, AChainWithMixersIsShownButNotEditedHere) {
  // Any text the engine cannot read as a plain chain serves here. The photo still opens; the masks
  // are marked unavailable and the message says why.
  sidecars[kA] = ns::Dict{{"pm.chain", ns::Any(std::string("not a chain"))}};
  controller->openPhoto(kA);
  const std::shared_ptr<const PMEditorSnapshot> s = controller->snapshot();
  EXPECT_FALSE(s->masksAvailable);
  EXPECT_EQ(s->masksMessage, "This photo's develop chain has mixers: edit its masks in Vorsk");
}

} // namespace
