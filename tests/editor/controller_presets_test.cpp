// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's presets: the blend over a develop, applying, the amount slider, hovering,
// favourites, and the action menu's save, rename, delete, import, export and show, on the real
// preset library in the test's folders with dialogs and menus answered by the test.
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/preset_blend.h"
#include "editor/preset_library.h"
#include "editor/sidecar_develop_text.h"
#include "foundation/atomic_write.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/input_file.h"
#include "tests/editor/controller_test_support.h"
#include "tests/editor/editor_files_test_support.h"
#include "win/shell/services.h"

#include <cerrno>
#include <deque>
#include <filesystem>

namespace {

using namespace controller_test;
using pm::editor::blendPreset;
using pm::editor::readStringListPref;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// A develop of slot values and other keys.
ns::Dict withSlots(std::initializer_list<std::pair<int, double>> slots, ns::Dict others = {}) {
  // slotValues of an empty develop gives each slot its default, so a slot the caller does not name
  // holds its default here, which need not be zero.
  std::vector<double> values = pm::editor::slotValues(ns::Dict());
  for (const auto& [slot, value] : slots) values[size_t(slot)] = value;
  // The slots go in last, so they win over slot keys already in others. That dictionary was passed
  // by value: the caller's own develop stays as it was.
  pm::editor::writeNumberArray(values, others, "cr.adj.");
  return others;
}

// Reads through slotValues, so a slot missing from the develop answers with its default. The index
// is not checked and must lie within the 101 slots, 0 to 100.
double slot(const ns::Dict& develop, int index) {
  return pm::editor::slotValues(develop)[size_t(index)];
}

// Makes any value comparable as text. A string stays as it is, a number gets the six decimals of
// std::to_string (an integer 1 becomes "1.000000"), and a missing key reads "absent", so it cannot
// be mistaken for a stored 0.
std::string text(const ns::Dict& develop, const char* key) {
  const ns::Any* value = develop.find(key);
  return value ? (value->kind == ns::Any::Kind::String ? value->text : std::to_string(value->doubleValue()))
               : std::string("absent");
}

// ---- The blend

TEST(PresetBlend, OtherKeysSwitchAtHalfWhileTheSlotsMoveLinearly) {
  // In the base, slot 3 is 10 and slot 7 is left at its default. cr.source is a key the preset
  // below does not have.
  const ns::Dict base = withSlots({{3, 10}}, ns::Dict{{"cr.look", std::string("base")},
                                                      {"cr.tcL.0", 0.1},
                                                      {"cr.cropL", 0.0},
                                                      {"cr.lensOn", int64_t(1)},
                                                      {"cr.source", std::string("fennic")}});
  // The preset is written by hand and sparse: it names slots 3 and 7 and a count of 8. A result
  // with all 101 slots therefore cannot be a copy of the preset's keys.
  ns::Dict preset = ns::Dict{{"cr.adj.n", int64_t(8)},         {"cr.adj.3", 30.0}, {"cr.adj.7", 50.0},
                             {"cr.look", std::string("warm")}, {"cr.tcL.0", 0.9},  {"cr.cropL", 0.2},
                             {"cr.lensOn", int64_t(0)}};
  const double default7 = pm::editor::editorSlotDefault(7);
  // Slot 3 goes from 10 to 30: at 49 it is 10 + 20 * 0.49 = 19.8, at 99 it is 29.8. Slot 7 starts
  // from its default, since the base sets none. The 49 and 50 rows pin the switch of the other
  // keys: 50 is the first amount that takes the preset's.
  const struct {
    double amount;
    const char* side; // whose non-slot keys: "base" or "warm"
    double slot3, slot7;
  } cases[] = {
      {0, "base", 10, default7},
      {25, "base", 15, default7 + (50 - default7) * 0.25},
      {49, "base", 19.8, default7 + (50 - default7) * 0.49},
      {50, "warm", 20, default7 + (50 - default7) * 0.5},
      {99, "warm", 29.8, default7 + (50 - default7) * 0.99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    const ns::Dict blended = blendPreset(preset, base, c.amount);
    const bool toPreset = std::string(c.side) == "warm";
    EXPECT_EQ(text(blended, "cr.look"), c.side);
    EXPECT_EQ(text(blended, "cr.tcL.0"), text(toPreset ? preset : base, "cr.tcL.0"));
    EXPECT_EQ(text(blended, "cr.cropL"), text(toPreset ? preset : base, "cr.cropL"));
    // The preset's switch is 0 and the base's is 1, so this also shows that a stored 0 travels as
    // a value and is not taken for a missing key.
    EXPECT_EQ(text(blended, "cr.lensOn"), toPreset ? "0.000000" : "1.000000");
    EXPECT_EQ(text(blended, "cr.source"), "fennic") << "the photo's own keys never travel";
    // Shares such as 0.49 have no exact binary form, so the slots are compared with a tolerance.
    EXPECT_NEAR(slot(blended, 3), c.slot3, 1e-9);
    EXPECT_NEAR(slot(blended, 7), c.slot7, 1e-9);
    // All 101 slots are written out, also those the preset and the base leave at their defaults.
    EXPECT_EQ(text(blended, "cr.adj.n"), "101.000000");
    // The default is put into a dictionary of one entry so that text() formats both sides alike.
    EXPECT_EQ(text(blended, "cr.adj.100"), text(ns::Dict{{"d", pm::editor::editorSlotDefault(100)}}, "d"));
  }
  // At 100 (and beyond) the result is the merged preset itself; below 0 the base's values.
  for (const double full : {100.0, 150.0})
    EXPECT_TRUE(pm::editor::developsEqual(blendPreset(preset, base, full),
                                          pm::editor::mergeTransferable(base, preset)))
        << full;
  EXPECT_TRUE(pm::editor::developsEqual(blendPreset(preset, base, -5), blendPreset(preset, base, 0)));
  EXPECT_TRUE(pm::editor::developsEqual(blendPreset(preset, base, 0), withSlots({{3, 10}}, base)))
      << "amount 0 is the base with its slots written out";
}

// The lens keys travel as a group decided by the preset's cr.lensOn: with it the preset's lens
// replaces the photo's, without it the photo keeps its own, even when that means having none.
// cr.bypass follows its own presence in the preset.
TEST(PresetBlend, APresetWithoutLensSwitchOrBypassKeepsThePhotos) {
  const ns::Dict photo{{"cr.lensOn", int64_t(1)},
                       {"cr.lensName", std::string("Lens A")},
                       {"cr.lensAuto", int64_t(1)},
                       {"cr.bypass", int64_t(6)}};
  // In the second case the preset names "Lens B" but has no switch, and the photo has no lens at
  // all. The name must not slip in by itself, so both lens keys stay absent.
  const struct {
    const char* name;
    ns::Dict base, preset;
    const char *lensOn, *lensName, *bypass;
  } cases[] = {
      {"neither in the preset", photo, ns::Dict{{"cr.look", std::string("warm")}}, "1.000000", "Lens A",
       "6.000000"},
      {"a lens name without the switch", ns::Dict{{"cr.bypass", int64_t(2)}},
       ns::Dict{{"cr.lensName", std::string("Lens B")}}, "absent", "absent", "2.000000"},
      {"both in the preset", photo,
       ns::Dict{{"cr.lensOn", int64_t(0)}, {"cr.lensName", std::string("Lens C")}, {"cr.bypass", int64_t(1)}},
       "0.000000", "Lens C", "1.000000"},
  };
  // Both amounts take the preset's side of the other keys, but 50 is a true blend while 100 gives
  // the merged preset itself. The rule has to hold on both ways.
  for (const auto& c : cases)
    for (const double amount : {50.0, 100.0}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(amount));
      const ns::Dict blended = blendPreset(c.preset, c.base, amount);
      EXPECT_EQ(text(blended, "cr.lensOn"), c.lensOn);
      EXPECT_EQ(text(blended, "cr.lensName"), c.lensName);
      EXPECT_EQ(text(blended, "cr.bypass"), c.bypass);
    }
}

// ---- The controller

// The native dialogs as the test answers them; every call recorded.
struct FakeDialogs : pm::services::NativeWindows {
  // One line for each dialog, its kind first and then its texts joined by " | ". Comparing a line
  // checks the exact wording and the order of the arguments at once.
  Strings calls;
  std::deque<std::optional<std::string>> texts; // askText's answers; cancelled when none are left
  // Unlike the texts, this answer is not used up: it holds for each confirm until a test changes
  // it.
  bool confirmAnswer = true;
  Strings filesToOpen;
  std::optional<std::string> saveTarget;
  Strings shown;
  std::optional<std::string> askText(const std::string& title, const std::string& message,
                                     const std::string& okTitle, const std::string& placeholder,
                                     const std::string& initialText) override {
    calls.push_back("ask | " + title + " | " + message + " | " + okTitle + " | " + placeholder + " | " +
                    initialText);
    // With no answer left the dialog counts as cancelled, as it does for a queued nullopt, so an
    // unexpected question does not block the test.
    if (texts.empty()) return std::nullopt;
    std::optional<std::string> answer = texts.front();
    texts.pop_front();
    return answer;
  }
  bool confirm(const std::string& message, const std::string& informative, const std::string& confirmTitle,
               bool*) override {
    calls.push_back("confirm | " + message + " | " + informative + " | " + confirmTitle);
    return confirmAnswer;
  }
  void inform(const std::string& message, const std::string& informative) override {
    calls.push_back("info | " + message + " | " + informative);
  }
  // The line lists each filter's name and pattern and ends in "several" or "one", so a test also
  // sees whether more than one file may be chosen.
  Strings chooseFilesToOpen(const std::string& title,
                            const std::vector<std::pair<std::string, std::string>>& filters,
                            bool allowMultiple) override {
    std::string line = "open | " + title;
    for (const auto& [name, pattern] : filters) line += " | " + name + " " + pattern;
    calls.push_back(line + (allowMultiple ? " | several" : " | one"));
    return filesToOpen;
  }
  std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& defaultName,
                                            const std::vector<std::pair<std::string, std::string>>& filters,
                                            const std::string& extension) override {
    std::string line = "save | " + title + " | " + defaultName;
    for (const auto& [name, pattern] : filters) line += " | " + name + " " + pattern;
    calls.push_back(line + " | " + extension);
    return saveTarget;
  }
  // Kept apart from calls, so showing a file does not disturb the tests that compare the dialogs.
  void showInFileManager(const std::string& path) override { shown.push_back(path); }
  // The object registers itself for as long as it lives, and its destructor registers a null
  // pointer so that no service points at a destroyed fake. The cast states which interface is
  // meant, something a bare nullptr does not carry.
  FakeDialogs() { pm::services::install(static_cast<pm::services::NativeWindows*>(this)); }
  ~FakeDialogs() override { pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr)); }
};

// A controller whose menus the test answers (dismissed when no answer is left).
class PresetController : public Controller {
public:
  using Controller::Controller;
  // Every menu is recorded before it is answered, so dismissed ones count too.
  std::vector<std::vector<PMMenuItem>> shown;
  std::deque<std::string> answers;
  // The answer is not checked against the items. A test can thus choose a disabled item and see
  // what the controller does with it. An empty string stands for a dismissed menu.
  std::string runMenu_at(const std::vector<PMMenuItem>& items, NUIPoint) override {
    shown.push_back(items);
    if (answers.empty()) return {};
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Fails an atomic write at its rename with EIO and lets the other steps run by answering 0. The
// new content is then never put in place of the target.
int failRenames(pm::AtomicWriteStep step, std::size_t*) {
  return step == pm::AtomicWriteStep::Rename ? EIO : 0;
}
// Fails only the opening of files with "unreadable" in their path, so one import can mix good
// files with failing ones.
int failReads(pm::InputFileStep step, const std::string& path, size_t*) {
  return step == pm::InputFileStep::Open && path.find("unreadable") != std::string::npos ? EIO : 0;
}

class PresetsTest : public ControllerTest {
protected:
  // A member, so the fake dialogs are in place before SetUp builds the controller and stay there
  // until after TearDown.
  FakeDialogs dialogs;
  // The same object as controller, under its own type, to reach the menu answers. The fixture's
  // controller owns it.
  PresetController* ctl = nullptr;
  std::string folder;

  void SetUp() override {
    ControllerTest::SetUp();
    ctl = replaceController<PresetController>();
    std::error_code ignored;
    fs::remove_all(pm::editor::presetsFolder(), ignored);
    folder = pm::editor::presetsFolder();
    // The caches are dropped after the folder was emptied, otherwise the library could answer with
    // presets of an earlier test.
    pm::editor::detail::forgetPresetCaches();
    // Preferences outlive a single test, so they are emptied here. With no stored amount presets
    // apply at 100, which the tests that do not call setAmount count on.
    for (const char* key : {"NanoEditorPresetFavorites", "NanoEditorRecentPresets", "NanoEditorPresetAmount",
                            "NanoEditorPresetSectionsOpen"})
      ns::defaults::setObjectForKey(ns::Any(), key);
  }
  void TearDown() override {
    // The fault hooks are global. They are removed first, so that neither the rest of the teardown
    // nor the next test runs into a planned failure.
    pm::setAtomicWriteFaultHook(nullptr);
    pm::setInputFileFaultHook(nullptr);
    ControllerTest::TearDown();
    pm::editor::detail::forgetPresetCaches();
  }
  // Writes through the real library and answers the file's path, which is also the id the
  // controller's preset calls take.
  std::string preset(const std::string& name, const ns::Dict& develop) {
    const std::string path = pm::editor::writePresetFile(name, develop);
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }
  // The sidecar has to be in place before the photo is opened, since the develop is read from it.
  // settle() then lets the queued work finish.
  void openWith(const ns::Dict& develop) {
    sidecars[kA] = develop;
    controller->openPhoto(kA);
    settle();
  }
  // Sets the preference behind the controller's back: nothing is blended again, and the value
  // counts from the next apply or hover on.
  void setAmount(double amount) { ns::defaults::setDoubleForKey(amount, "NanoEditorPresetAmount"); }
  // The action menu's answer, then what it shows.
  void runAction(const std::string& id) {
    // Queued before the call, because the menu is answered inside it. Without an answer the menu
    // would count as dismissed.
    ctl->answers.push_back(id);
    controller->editorPresetActions_at({0, 0});
  }
  // Writes an item as its id, then " off" when disabled, then the shortcut text in brackets. The
  // reason an item is disabled sits in that shortcut text, as in "update off (Apply or save a
  // preset first.)".
  Strings menuLine(const std::vector<PMMenuItem>& items) {
    Strings out;
    for (const PMMenuItem& item : items)
      out.push_back(item.separator ? std::string("-")
                                   : item.id + (item.enabled ? "" : " off") +
                                         (item.shortcut.empty() ? "" : " (" + item.shortcut + ")"));
    return out;
  }
};

TEST_F(PresetsTest, ApplyingTheSamePresetTwiceDoesNotStackWhileAnotherStacksOnTheLook) {
  const std::string a = preset("A", withSlots({{3, 30}}, ns::Dict{{"cr.look", std::string("a")}}));
  const std::string b = preset("B", withSlots({{3, 60}}));
  openWith(withSlots({{3, 10}}));
  setAmount(50);

  controller->editorApplyPreset(a);
  // Half-way from 10 to 30. Stacking A on its own result would give 25 on the second apply below.
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 20);
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Apply Preset");
  EXPECT_EQ(controller->activePresetName(), "A");
  const int snapshots = stage->snapshots;
  controller->editorApplyPreset(a);
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 20) << "blended over the develop from before A, again";
  // The second apply gives the same develop, so it adds no undo step, and the recent list does not
  // get the file twice.
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_EQ(stage->snapshots, snapshots + 1) << "only a refresh";
  EXPECT_EQ(readStringListPref("NanoEditorRecentPresets"), Strings{"A.json"});

  controller->editorApplyPreset(b);
  // 20 + (60 - 20) * 0.5 = 40. Blended over the photo's first 10 instead, B would give 35.
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 40) << "B blended over A's result";
  EXPECT_EQ(text(controller->develop, "cr.look"), "absent")
      << "the merged preset brings every travelling key";
  EXPECT_EQ(readStringListPref("NanoEditorRecentPresets"), (Strings{"B.json", "A.json"}));
  // The amount slider now re-blends B alone, over A's result.
  controller->editorSetPresetAmount_commit(100, true);
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 60);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Preset Amount");
  EXPECT_DOUBLE_EQ(slot(controller->presetBase(), 3), 20) << "the base kept for B is A's result";

  // An edit past the result: A is applied over the edited develop.
  edit("cr.adj.3", 0);
  // A preset is current only while the develop equals the result it gave. This edit departs from
  // it, so the name is empty.
  EXPECT_EQ(controller->activePresetName(), "");
  controller->editorApplyPreset(b);
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 60) << "amount 100 now";
  // The commit above stored 100, so the amount is set back before A is applied: half-way from the
  // edited 0 to 30 is 15.
  setAmount(50);
  edit("cr.adj.3", 0);
  controller->editorApplyPreset(a);
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 15);
  // Undo back to the applied result makes the preset current again.
  edit("cr.adj.3", 1);
  // The edit hides the name but does not forget what was applied, which is why the undo below can
  // bring A back without applying it again.
  EXPECT_EQ(controller->activePresetName(), "");
  controller->undoIfPossible();
  EXPECT_EQ(controller->activePresetName(), "A");
}

TEST_F(PresetsTest, ApplyingIsRefusedForAPhotoThatCannotBeEditedOrAPresetThatCannotBeRead) {
  const std::string a = preset("A", withSlots({{3, 30}}));
  // The content is a well-formed preset, so the refusal comes from its place outside the presets
  // folder and not from a failed parse.
  const std::string loose = pm::test::makeTempDir("outside") + "/Loose.json"; // a preset, but not listed
  ASSERT_TRUE(pm::test::writeFile(loose, "{\"develop\":{\"cr.adj.3\":0.5},\"name\":\"Loose\"}"));
  const struct {
    const char* name;
    std::string id;
    bool readOnly, gone;
    const char* shown;
  } cases[] = {
      {"read-only", a, true, false, "This photo is read-only: its develop cannot be changed."},
      {"off the disk", a, false, true, "The photo is no longer on disk"},
      {"reset off the disk", "reset", false, true, "The photo is no longer on disk"},
      {"not listed", loose, false, false,
       "This preset could not be read: it is no longer in the presets folder"},
      {"no file", folder + "/gone.json", false, false,
       "This preset could not be read: it is no longer in the presets folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    readOnly.clear();
    gone.clear();
    // Read-only is set before the photo is opened, whereas the file disappears only after the
    // opening further down: that case is a photo that was open and then lost its file.
    if (c.readOnly) readOnly.insert(kA);
    openWith(withSlots({{3, 10}}));
    if (c.gone) gone.insert(kA);
    controller->editorApplyPreset(c.id);
    ASSERT_FALSE(stage->messages.empty());
    EXPECT_EQ(stage->messages.back(), c.shown);
    // A refusal leaves no trace beyond its message: no undo step, no applied preset and no entry
    // in the recent list.
    EXPECT_EQ(controller->undoStack.undoCount(), 0u);
    EXPECT_TRUE(controller->appliedPresetPath.empty());
    EXPECT_TRUE(readStringListPref("NanoEditorRecentPresets").empty());
    // The cases share one controller and one photo, so each closes the photo before the next
    // replaces its sidecar.
    controller->close(false);
  }
}

TEST_F(PresetsTest, ResetTakesTheDefaultsAndKeepsWhatStaysWithThePhoto) {
  const std::string a = preset("A", withSlots({{3, 30}}));
  // Holds a key of each sort: those Reset removes, those it sets back to the defaults and those
  // that stay with the photo. The three loops below check one sort each.
  const ns::Dict own{{"cr.adj.n", int64_t(4)},
                     {"cr.adj.3", 0.7},
                     {"cr.look", std::string("warm")},
                     {"cr.lensOn", int64_t(1)},
                     {"cr.lensName", std::string("Lens")},
                     {"cr.lensAuto", int64_t(1)},
                     {"cr.tcR.0", 0.25},
                     {"cr.tcL.0", 0.25},
                     {"cr.negative", std::string("{}")},
                     {"cr.bypass", int64_t(3)},
                     {"cr.masks", std::string("[]")},
                     {"cr.source", std::string("fennic")},
                     {"pm.chain", std::string("[1]")}};
  openWith(own);
  // A preset is applied first so that there is something to forget: Reset has to clear both the
  // applied path and the kept result.
  controller->editorApplyPreset(a);
  controller->editorApplyPreset("reset");
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Reset");
  EXPECT_TRUE(controller->appliedPresetPath.empty());
  EXPECT_FALSE(controller->appliedPresetResult);
  const ns::Dict& d = controller->develop;
  // The develop of a photo without a sidecar serves as the reference, so the test does not repeat
  // the default values.
  const ns::Dict defaults = pm::editor::developFromSidecar(std::nullopt);
  for (const char* key : {"cr.lensOn", "cr.lensName", "cr.lensAuto", "cr.tcR.0", "cr.negative"})
    EXPECT_EQ(text(d, key), "absent") << key;
  for (const char* key : {"cr.bypass", "cr.masks", "cr.source", "pm.chain"})
    EXPECT_EQ(text(d, key), text(own, key)) << key;
  for (const char* key : {"cr.look", "cr.tcL.0", "cr.adj.3"})
    EXPECT_EQ(text(d, key), text(defaults, key)) << key;
  // A photo without bypassed sections gets none from the defaults either.
  sidecars[kB] = ns::Dict{{"cr.look", std::string("warm")}};
  controller->openPhoto(kB);
  controller->editorApplyPreset("reset");
  EXPECT_EQ(text(controller->develop, "cr.bypass"), "absent");
  EXPECT_EQ(text(controller->develop, "cr.look"), text(defaults, "cr.look"));
}

TEST_F(PresetsTest, AnAmountDragRendersWithoutAStepAndItsCommitIsOne) {
  const std::string a = preset("A", withSlots({{3, 30}}));
  openWith(withSlots({{3, 10}}));
  controller->editorApplyPreset(a); // at the stored 100
  settle();
  const size_t steps = controller->undoStack.undoCount();
  // The counts are taken after the apply has settled, so its own render does not count towards the
  // drag.
  const size_t renders = renderer.count();
  controller->editorSetPresetAmount_commit(40, false);
  settle();
  controller->editorSetPresetAmount_commit(25, false);
  settle();
  EXPECT_EQ(controller->undoStack.undoCount(), steps);
  ASSERT_TRUE(controller->presetAmountDevelop);
  // 10 + (30 - 10) * 0.25 = 15. The previous step showed 18; blending over that would give 21, so
  // each step starts from the kept base.
  EXPECT_DOUBLE_EQ(slot(*controller->presetAmountDevelop, 3), 15);
  // The queue was settled after each of the two steps, so both have been rendered by now and
  // neither could take the other's place.
  ASSERT_GE(renderer.count(), renders + 2);
  const auto calls = renderer.calls();
  EXPECT_DOUBLE_EQ(slot(calls.back().develop, 3), 15);
  EXPECT_EQ(calls.back().size, controller->liveSize) << "a drag step renders at the live size";
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 30) << "the committed develop stays";
  EXPECT_EQ(pm::editor::presetAmount(), 100) << "the drag steps store nothing; the release does";

  controller->editorSetPresetAmount_commit(25, true);
  settle();
  // The whole drag becomes one undo step, made at the release.
  EXPECT_EQ(controller->undoStack.undoCount(), steps + 1);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Preset Amount");
  // The develop of the drag is temporary. Once the commit has written the result, it has to go, or
  // it would keep standing in front of the committed one.
  EXPECT_FALSE(controller->presetAmountDevelop);
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 15);
  EXPECT_EQ(controller->activePresetName(), "A") << "the new result is the applied one";
  EXPECT_EQ(pm::editor::presetAmount(), 25);
  EXPECT_EQ(renderer.calls().back().size, controller->renderSize);

  // Clamped, and without a current preset only the amount is stored; the release shows it.
  edit("cr.adj.3", 1);
  settle();
  const size_t edited = controller->undoStack.undoCount();
  const size_t before = renderer.count();
  // Nothing is current after the edit, so a drag step has no preset to blend and makes no
  // temporary develop.
  controller->editorSetPresetAmount_commit(170, false);
  EXPECT_FALSE(controller->presetAmountDevelop);
  const int snapshots = stage->snapshots;
  controller->editorSetPresetAmount_commit(170, true);
  EXPECT_EQ(pm::editor::presetAmount(), 100);
  controller->editorSetPresetAmount_commit(-3, true);
  settle();
  EXPECT_EQ(pm::editor::presetAmount(), 0);
  // One refresh for each of the two releases. The count was read after the drag step, so that step
  // is not part of it.
  EXPECT_EQ(stage->snapshots, snapshots + 2);
  EXPECT_EQ(controller->undoStack.undoCount(), edited);
  EXPECT_EQ(renderer.count(), before);
}

TEST_F(PresetsTest, AnAmountCommitOnAPhotoThatCannotBeEditedOnlyRendersAgain) {
  const std::string a = preset("A", withSlots({{3, 30}}));
  openWith(withSlots({{3, 10}}));
  controller->editorApplyPreset(a);
  controller->editorSetPresetAmount_commit(50, false);
  settle();
  // The file disappears between the drag and the release, while the stage still shows the half-way
  // blend of 20.
  gone.insert(kA);
  controller->editorSetPresetAmount_commit(50, true);
  settle();
  EXPECT_EQ(stage->messages.back(), "The photo is no longer on disk");
  EXPECT_FALSE(controller->presetAmountDevelop);
  // The apply ran at 100 and gave 30. The refused commit must leave that value alone and drop the
  // blend on show.
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 30);
  EXPECT_DOUBLE_EQ(slot(renderer.calls().back().develop, 3), 30) << "the committed develop is shown again";
}

TEST_F(PresetsTest, HoverBlendsOverTheCommittedDevelopAndEnds) {
  const std::string a = preset("A", withSlots({{3, 30}}));
  const std::string b = preset("B", withSlots({{3, 60}}));
  openWith(withSlots({{3, 10}}));
  setAmount(50);
  controller->editorApplyPreset(a); // 20, over a kept base of 10
  settle();
  controller->editorHoverPreset(b);
  settle();
  ASSERT_TRUE(controller->presetHoverDevelop);
  // 20 + (60 - 20) * 0.5 = 40. Over the kept base of 10 it would be 35, so the number tells the
  // two apart.
  EXPECT_DOUBLE_EQ(slot(*controller->presetHoverDevelop, 3), 40) << "over the committed 20, not the base";
  EXPECT_DOUBLE_EQ(slot(renderer.calls().back().develop, 3), 40);
  const size_t steps = controller->undoStack.undoCount();

  const struct {
    const char* name;
    std::optional<std::string> id;
  } ends[] = {{"the Reset row", std::string("reset")},
              {"an unreadable preset", folder + "/gone.json"},
              {"no row", std::nullopt}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.name);
    // Hovering B again gives each case a preview to end; without it the later cases would pass
    // with nothing to do.
    controller->editorHoverPreset(b);
    settle();
    ASSERT_TRUE(controller->presetHoverDevelop);
    controller->editorHoverPreset(e.id);
    settle();
    EXPECT_FALSE(controller->presetHoverDevelop);
    EXPECT_DOUBLE_EQ(slot(renderer.calls().back().develop, 3), 20) << "the committed develop again";
  }
  // Hovering the Reset row with nothing previewed renders nothing.
  const size_t renders = renderer.count();
  controller->editorHoverPreset(std::string("reset"));
  settle();
  EXPECT_EQ(renderer.count(), renders);
  // No hover in this test, begun or ended, made an undo step.
  EXPECT_EQ(controller->undoStack.undoCount(), steps);
}

TEST_F(PresetsTest, FavouritesBySlotAndByMenu) {
  const std::string a = preset("A", withSlots({{3, 30}}));
  openWith(withSlots({{3, 10}}));
  // A.json is stored twice on purpose. One toggle takes out its first entry and leaves the second,
  // so the list becomes X.json, A.json.
  ns::defaults::setObjectForKey(
      ns::Any(std::vector<ns::Any>{ns::Any("A.json"), ns::Any("X.json"), ns::Any("A.json")}),
      "NanoEditorPresetFavorites");
  int snapshots = stage->snapshots;
  controller->editorTogglePresetFavorite(a);
  EXPECT_EQ(readStringListPref("NanoEditorPresetFavorites"), (Strings{"X.json", "A.json"}))
      << "the first entry";
  EXPECT_EQ(stage->snapshots, snapshots + 1);
  // The first of these two toggles removes the remaining A.json, the second adds it again at the
  // end, so the list looks the same as before.
  controller->editorTogglePresetFavorite(a);
  controller->editorTogglePresetFavorite(a);
  EXPECT_EQ(readStringListPref("NanoEditorPresetFavorites"), (Strings{"X.json", "A.json"}));
  // X.json is in the preference but has no file. Its path matches no listed preset, so the toggle
  // is ignored and the entry stays.
  controller->editorTogglePresetFavorite(folder + "/X.json"); // not listed
  EXPECT_EQ(readStringListPref("NanoEditorPresetFavorites"), (Strings{"X.json", "A.json"}));

  ns::defaults::setObjectForKey(ns::Any(), "NanoEditorPresetFavorites");
  // The empty answer is the dismissed menu: it changes nothing, so the third menu offers the same
  // title as the second.
  ctl->answers = {"favorite", "", "favorite"};
  controller->editorPresetMenu_at(a, {0, 0});
  controller->editorPresetMenu_at(a, {0, 0}); // dismissed
  controller->editorPresetMenu_at(a, {0, 0});
  controller->editorPresetMenu_at(folder + "/X.json", {0, 0}); // not listed: no menu
  // Four calls but three menus, since the last path is not a listed preset.
  ASSERT_EQ(ctl->shown.size(), 3u);
  EXPECT_EQ(ctl->shown[0].size(), 1u);
  EXPECT_EQ(ctl->shown[0][0].title, "Add to Favorites");
  EXPECT_EQ(ctl->shown[0][0].id, "favorite");
  EXPECT_EQ(ctl->shown[1][0].title, "Remove from Favorites");
  EXPECT_EQ(ctl->shown[2][0].title, "Remove from Favorites");
  EXPECT_TRUE(readStringListPref("NanoEditorPresetFavorites").empty());
}

TEST_F(PresetsTest, SectionsToggleTheirStoredState) {
  openWith(withSlots({{3, 10}}));
  const int snapshots = stage->snapshots;
  controller->editorTogglePresetSection("recent");
  EXPECT_FALSE(pm::editor::isPresetSectionOpen("recent"));
  EXPECT_TRUE(pm::editor::isPresetSectionOpen("user"));
  controller->editorTogglePresetSection("recent");
  EXPECT_TRUE(pm::editor::isPresetSectionOpen("recent"));
  // Opening a section again stores a 1 and does not remove its entry, so the state remains
  // explicit in the preference.
  EXPECT_EQ(ns::defaults::dictionaryForKey("NanoEditorPresetSectionsOpen").find("recent")->integerValue(), 1);
  EXPECT_EQ(stage->snapshots, snapshots + 2);
}

TEST_F(PresetsTest, TheActionMenuNeedsACurrentPresetForItsPresetItems) {
  const std::string a = preset("A", withSlots({{3, 30}}));
  openWith(withSlots({{3, 10}}));
  const Strings withPreset{"save", "update", "rename", "delete", "-", "import", "export", "-", "show"};
  // The text a disabled item carries in place of a shortcut, in the form menuLine writes it.
  const std::string hint = " off (Apply or save a preset first.)";
  const Strings withoutPreset{
      "save", "update" + hint, "rename" + hint, "delete" + hint, "-", "import", "export" + hint, "-", "show"};
  // Three menus in turn: before a preset is applied, with one current, and after an edit that ends
  // it.
  controller->editorPresetActions_at({0, 0});
  controller->editorApplyPreset(a);
  controller->editorPresetActions_at({0, 0});
  edit("cr.adj.3", 2);
  controller->editorPresetActions_at({0, 0});
  ASSERT_EQ(ctl->shown.size(), 3u);
  EXPECT_EQ(menuLine(ctl->shown[0]), withoutPreset);
  EXPECT_EQ(menuLine(ctl->shown[1]), withPreset);
  EXPECT_EQ(menuLine(ctl->shown[2]), withoutPreset) << "an edit past the applied result";
  const Strings titles{"Save Preset…",        "Update Preset with Current Settings",
                       "Rename Preset…",      "Delete Preset…",
                       "Import Presets…",     "Export Preset…",
                       "Show in File Manager"};
  Strings shownTitles;
  for (const PMMenuItem& item : ctl->shown[1])
    if (!item.separator) shownTitles.push_back(item.title);
  EXPECT_EQ(shownTitles, titles);
  // A disabled item's answer does nothing.
  const int snapshots = stage->snapshots;
  // The last edit left no current preset, so "delete" is disabled. The fake menu answers it all
  // the same, and the controller must not even ask for confirmation.
  runAction("delete");
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_EQ(stage->snapshots, snapshots);
}

TEST_F(PresetsTest, SaveAsksToReplaceAPresetNamedInAnotherCase) {
  const std::string warm = preset("warm", withSlots({{3, 5}}));
  openWith(withSlots({{3, 10}}));
  const std::string before = pm::test::readFile(warm);

  // Declined: nothing changes and the panel is left alone.
  dialogs.confirmAnswer = false;
  dialogs.texts = {std::string("Warm")};
  int snapshots = stage->snapshots;
  runAction("save");
  // The first call is the question for the name, the last the one about replacing. The proposal is
  // "Untitled Preset" because no preset is current.
  EXPECT_EQ(dialogs.calls.front(), "ask | Save Preset | The photo's develop is saved as a preset. Masks and "
                                   "layers are not saved: a preset "
                                   "is the Global settings. | Save | Preset Name | Untitled Preset");
  EXPECT_EQ(dialogs.calls.back(), "confirm | A preset named “Warm” already exists. | Replace it? | Replace");
  EXPECT_EQ(pm::test::readFile(warm), before);
  EXPECT_EQ(stage->snapshots, snapshots);
  EXPECT_TRUE(controller->appliedPresetPath.empty());

  dialogs.confirmAnswer = true;
  dialogs.texts = {std::string("Warm")};
  runAction("save");
  std::string name;
  // The file keeps its old name, warm.json, and only the name inside it becomes "Warm". That is
  // why the old path is still the one to read, and why the recent list holds "warm.json".
  const std::optional<ns::Dict> saved = pm::editor::readPresetFile(warm, &name);
  ASSERT_TRUE(saved);
  EXPECT_EQ(name, "Warm");
  EXPECT_DOUBLE_EQ(slot(*saved, 3), 10);
  EXPECT_EQ(pm::editor::listPresets().size(), 1u) << "the other case's file was overwritten";
  EXPECT_EQ(stage->messages.back(), "Saved preset “Warm”");
  EXPECT_EQ(controller->activePresetName(), "Warm");
  EXPECT_EQ(controller->appliedPresetPath, warm);
  EXPECT_EQ(readStringListPref("NanoEditorRecentPresets"), Strings{"warm.json"});
  EXPECT_GT(stage->snapshots, snapshots);

  // The applied preset is current: the next save proposes its name, and update rewrites it.
  edit("cr.adj.3", 12);
  setAmount(50);
  controller->editorApplyPreset(warm); // half-way from 12 to the preset's 10
  // The question is cancelled, as only the proposed name matters here.
  dialogs.texts = {std::nullopt};
  runAction("save");
  EXPECT_EQ(dialogs.calls.back(),
            "ask | Save Preset | The photo's develop is saved as a preset. Masks and layers are "
            "not saved: a preset is the Global settings. | Save | Preset Name | Warm");
  runAction("update");
  EXPECT_EQ(stage->messages.back(), "Updated preset “Warm”");
  // The update stores the photo's present develop, 12 + (10 - 12) * 0.5 = 11, and not the 10 the
  // preset held before.
  EXPECT_DOUBLE_EQ(slot(*pm::editor::readPresetFile(warm), 3), 11);
  EXPECT_EQ(controller->activePresetName(), "Warm");
}

TEST_F(PresetsTest, ASaveThatCannotWriteSaysSoAndChangesNothing) {
  openWith(withSlots({{3, 10}}));
  // The write fails at its last step, so the save gets as far as it can before it has to take
  // everything back.
  pm::setAtomicWriteFaultHook(failRenames);
  dialogs.texts = {std::string("Cool")};
  runAction("save");
  EXPECT_EQ(stage->messages.back(), "The preset could not be saved.");
  EXPECT_TRUE(controller->appliedPresetPath.empty());
  EXPECT_TRUE(readStringListPref("NanoEditorRecentPresets").empty());
  EXPECT_TRUE(pm::editor::listPresets().empty());
  // An empty name is no name: nothing is written.
  pm::setAtomicWriteFaultHook(nullptr);
  dialogs.texts = {std::string()};
  runAction("save");
  EXPECT_TRUE(pm::editor::listPresets().empty());
  // The library must not make up a file name for the empty one either.
  EXPECT_FALSE(fs::exists(folder + "/Preset.json"));
}

TEST_F(PresetsTest, RenameInAnotherCaseKeepsTheFileAndItsThumbnail) {
  const std::string path = preset("wARM", withSlots({{3, 30}}));
  // The thumbnail is plain text, since the test only compares its bytes.
  ASSERT_TRUE(pm::test::writeFile(pm::editor::presetThumbnailPath(path), "picture"));
  openWith(withSlots({{3, 10}}));
  controller->editorApplyPreset(path);
  dialogs.texts = {std::string("Warm")};
  runAction("rename");
  // The existing file found under the new name is the preset's own, so there is nothing to replace
  // and no confirm follows.
  EXPECT_EQ(dialogs.calls, Strings{"ask | Rename Preset |  | Rename | Preset Name | wARM"}) << "no question";
  std::string name;
  ASSERT_TRUE(pm::editor::readPresetFile(path, &name));
  EXPECT_EQ(name, "Warm");
  EXPECT_EQ(pm::test::readFile(pm::editor::presetThumbnailPath(path)), "picture");
  // No copy of the thumbnail under the .keep name may stay behind once the rename is done.
  EXPECT_FALSE(fs::exists(pm::editor::presetThumbnailPath(path) + ".keep"));
  EXPECT_EQ(controller->activePresetName(), "Warm");
  EXPECT_EQ(controller->appliedPresetPath, path);
  EXPECT_EQ(pm::editor::listPresets().size(), 1u);
  // The same name again asks nothing and writes nothing.
  dialogs.texts = {std::string("Warm")};
  runAction("rename");
  // Two calls in all: the two questions for a name, with no confirm among them.
  EXPECT_EQ(dialogs.calls.size(), 2u);
}

TEST_F(PresetsTest, RenameOverAnotherPresetAsksReplacesAndCarriesTheListsAlong) {
  const std::string warm = preset("Warm", withSlots({{3, 30}}));
  const std::string cool = preset("Cool", withSlots({{3, 90}}));
  ASSERT_TRUE(pm::test::writeFile(pm::editor::presetThumbnailPath(warm), "warm picture"));
  ASSERT_TRUE(pm::test::writeFile(pm::editor::presetThumbnailPath(cool), "cool picture"));
  // Other.json has no file. It is there to show that the rename touches its own entry alone.
  ns::defaults::setObjectForKey(ns::Any(std::vector<ns::Any>{ns::Any("Warm.json"), ns::Any("Other.json")}),
                                "NanoEditorPresetFavorites");
  openWith(withSlots({{3, 10}}));
  controller->editorApplyPreset(warm);
  ASSERT_EQ(readStringListPref("NanoEditorRecentPresets"), Strings{"Warm.json"});

  dialogs.confirmAnswer = false;
  dialogs.texts = {std::string("Cool")};
  runAction("rename");
  EXPECT_EQ(dialogs.calls.back(), "confirm | A preset named “Cool” already exists. | Replace it? | Replace");
  EXPECT_TRUE(fs::exists(warm));
  EXPECT_DOUBLE_EQ(slot(*pm::editor::readPresetFile(cool), 3), 90) << "declined";

  dialogs.confirmAnswer = true;
  dialogs.texts = {std::string("Cool")};
  runAction("rename");
  std::string name;
  const std::optional<ns::Dict> renamed = pm::editor::readPresetFile(cool, &name);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(name, "Cool");
  EXPECT_DOUBLE_EQ(slot(*renamed, 3), 30) << "Warm's develop under Cool's file";
  // The old file and its thumbnail are gone, so the preset is not listed twice, and Cool's former
  // picture has given way to Warm's.
  EXPECT_FALSE(fs::exists(warm));
  EXPECT_FALSE(fs::exists(pm::editor::presetThumbnailPath(warm)));
  EXPECT_EQ(pm::test::readFile(pm::editor::presetThumbnailPath(cool)), "warm picture");
  // The entry is replaced where it stands, so the order of the favourites is kept.
  EXPECT_EQ(readStringListPref("NanoEditorPresetFavorites"), (Strings{"Cool.json", "Other.json"}));
  EXPECT_EQ(readStringListPref("NanoEditorRecentPresets"), Strings{"Cool.json"});
  EXPECT_EQ(controller->appliedPresetPath, cool);
  EXPECT_EQ(controller->activePresetName(), "Cool");
  EXPECT_EQ(pm::editor::listPresets().size(), 1u);
}

TEST_F(PresetsTest, AFailedRenameWriteMovesTheThumbnailBack) {
  const std::string warm = preset("Warm", withSlots({{3, 30}}));
  ASSERT_TRUE(pm::test::writeFile(pm::editor::presetThumbnailPath(warm), "warm picture"));
  openWith(withSlots({{3, 10}}));
  controller->editorApplyPreset(warm);
  const std::string before = pm::test::readFile(warm);
  // Set after the preset was applied, so the failure hits the rename of the preset and not the
  // setup.
  pm::setAtomicWriteFaultHook(failRenames);
  dialogs.texts = {std::string("Cool")};
  runAction("rename");
  EXPECT_EQ(stage->messages.back(), "The preset could not be saved.");
  EXPECT_EQ(pm::test::readFile(warm), before);
  EXPECT_EQ(pm::test::readFile(pm::editor::presetThumbnailPath(warm)), "warm picture");
  // The thumbnail is back under its own name, with nothing left under the .keep name and no
  // half-made Cool.json.
  EXPECT_FALSE(fs::exists(pm::editor::presetThumbnailPath(warm) + ".keep"));
  EXPECT_FALSE(fs::exists(folder + "/Cool.json"));
  // With the rename undone, Warm is still the current preset and the recent list still names its
  // file.
  EXPECT_EQ(controller->activePresetName(), "Warm");
  EXPECT_EQ(readStringListPref("NanoEditorRecentPresets"), Strings{"Warm.json"});
}

TEST_F(PresetsTest, DeleteConfirmsRemovesTheFileAndForgetsTheAppliedPreset) {
  const std::string warm = preset("Warm", withSlots({{3, 30}}));
  ns::defaults::setObjectForKey(ns::Any(std::vector<ns::Any>{ns::Any("Warm.json")}),
                                "NanoEditorPresetFavorites");
  openWith(withSlots({{3, 10}}));
  controller->editorApplyPreset(warm);
  dialogs.confirmAnswer = false;
  // Declining the question leaves the file in place and the preset current.
  runAction("delete");
  EXPECT_EQ(dialogs.calls.back(),
            "confirm | Delete the preset “Warm”? | Its file is deleted; this cannot be undone. "
            "The photos that use it do not change. | Delete");
  EXPECT_TRUE(fs::exists(warm));
  EXPECT_EQ(controller->activePresetName(), "Warm");
  dialogs.confirmAnswer = true;
  runAction("delete");
  EXPECT_FALSE(fs::exists(warm));
  EXPECT_TRUE(controller->appliedPresetPath.empty());
  // The kept base goes together with the path: without the preset there is nothing left to blend
  // over it.
  EXPECT_FALSE(controller->appliedPresetBase);
  EXPECT_DOUBLE_EQ(slot(controller->develop, 3), 30) << "the photo keeps its develop";
  // Deleting does not tidy the preferences. A favourite without a file is skipped when the rows
  // are built and stays in the stored list.
  EXPECT_EQ(readStringListPref("NanoEditorPresetFavorites"), Strings{"Warm.json"});
  EXPECT_EQ(readStringListPref("NanoEditorRecentPresets"), Strings{"Warm.json"});
}

TEST_F(PresetsTest, ImportAddsPresetsAndSidecarsAndCountsThem) {
  const std::string existing = preset("Warm", withSlots({{3, 30}}));
  const std::string dir = pm::test::makeTempDir("import");
  // The name inside the file wins over the file's own, so this one arrives as "Named Inside".
  ASSERT_TRUE(pm::test::writeFile(
      dir + "/stem.json", "{\"develop\":{\"cr.adj.3\":0.5,\"cr.look\":\"bw\"},\"name\":\"Named Inside\"}"));
  // Two things at once: the extension is in capitals, and the name matches the existing Warm in
  // another case. The import takes over that file, so "WARM" is listed under Warm.json.
  ASSERT_TRUE(
      pm::test::writeFile(dir + "/whatever.JSON", "{\"develop\":{\"cr.adj.3\":0.75},\"name\":\"WARM\"}"));
  // With an empty name inside, the file's stem becomes the preset's name. A sidecar has no preset
  // name, so Shot.XMP below gets its stem as well.
  ASSERT_TRUE(pm::test::writeFile(dir + "/Nameless.json", "{\"develop\":{\"cr.adj.3\":0.25},\"name\":\"\"}"));
  const ns::Dict sidecarDevelop = withSlots({{0, 0.5}});
  ASSERT_TRUE(pm::test::writeFile(dir + "/Shot.XMP",
                                  pme::sidecarTextForDevelop(sidecarDevelop, std::nullopt).value()));
  openWith(withSlots({{3, 10}}));
  dialogs.filesToOpen = {dir + "/stem.json", dir + "/whatever.JSON", dir + "/Nameless.json",
                         dir + "/Shot.XMP"};
  runAction("import");
  EXPECT_EQ(dialogs.calls, Strings{"open | Import Presets | Presets (*.json, *.xmp) *.json;*.xmp | several"})
      << "no question, no alert";
  EXPECT_EQ(stage->messages.back(), "Imported 4 presets");
  // Maps the shown name to the file name, which makes the comparison independent of the list's
  // order.
  std::map<std::string, std::string> listed;
  for (const pm::editor::PresetInfo& p : pm::editor::listPresets()) listed[p.name] = p.fileName;
  EXPECT_EQ(listed, (std::map<std::string, std::string>{{"Named Inside", "Named Inside.json"},
                                                        {"WARM", "Warm.json"},
                                                        {"Nameless", "Nameless.json"},
                                                        {"Shot", "Shot.json"}}));
  EXPECT_EQ(text(*pm::editor::readPresetFile(existing), "cr.adj.3"), "0.750000") << "replaced unasked";
  const std::optional<ns::Dict> shot = pm::editor::readPresetFile(folder + "/Shot.json");
  ASSERT_TRUE(shot);
  EXPECT_DOUBLE_EQ(slot(*shot, 0), 0.5) << "the sidecar's develop";

  // Nothing chosen: nothing happens.
  dialogs.filesToOpen.clear();
  // After an empty choice there is neither a refresh nor a message, not even one that counts zero
  // presets.
  const int snapshots = stage->snapshots;
  const size_t messages = stage->messages.size();
  runAction("import");
  EXPECT_EQ(stage->snapshots, snapshots);
  EXPECT_EQ(stage->messages.size(), messages);
}

TEST_F(PresetsTest, AFileWithoutADevelopIsLoggedAndTheSummaryAlertShown) {
  const std::string dir = pm::test::makeTempDir("import-bad");
  ASSERT_TRUE(pm::test::writeFile(dir + "/Good.json", "{\"develop\":{\"cr.adj.3\":0.5},\"name\":\"Good\"}"));
  // Well-formed XMP that holds only a rating: it can be read, yet it has no develop to make a
  // preset from.
  ASSERT_TRUE(pm::test::writeFile(
      dir + "/rating.xmp",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\"/>"
      "</rdf:RDF></x:xmpmeta>"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/mac.json", "{\"settings\":{}}"));
  // A proper preset in itself. It fails because the hook below refuses to open it.
  ASSERT_TRUE(pm::test::writeFile(dir + "/unreadable.json", "{\"develop\":{},\"name\":\"U\"}"));
  pm::setInputFileFaultHook(failReads);
  openWith(withSlots({{3, 10}}));
  pm::editor::files_test::LogTail log;
  // The first case mixes a bad file with a good one, which must still be imported. The second has
  // one file of another shape, one that cannot be opened and one that does not exist, and all
  // three end the same way.
  const struct {
    Strings files;
    const char* count;
    Strings notImported;
  } cases[] = {
      {{dir + "/rating.xmp", dir + "/Good.json"}, "Imported 1 preset", {"rating.xmp"}},
      {{dir + "/mac.json", dir + "/unreadable.json", dir + "/gone.xmp"},
       "Imported 0 presets",
       {"mac.json", "unreadable.json", "gone.xmp"}},
  };
  for (const auto& c : cases) {
    // Cleared so that the count of two stands for this import alone: the file dialog and a single
    // alert, however many files failed.
    dialogs.calls.clear();
    dialogs.filesToOpen = c.files;
    runAction("import");
    EXPECT_EQ(stage->messages.back(), c.count);
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(
        dialogs.calls.back(),
        "info | Some files were not imported | A preset is a JSON saved by Plovermark for Linux or a .xmp "
        "sidecar. Presets saved by Plovermark for Mac are not readable here: export the photo's sidecar "
        "instead.");
    // The alert names no files, so each one that was left out has a log line of its own.
    for (const std::string& file : c.notImported)
      EXPECT_NE(
          log.text().find("PRESETS: " + file +
                          " not imported (not a Plovermark for Linux preset nor a sidecar with a develop; a "
                          "preset saved by the Mac travels as .xmp)"),
          std::string::npos)
          << file;
  }
  EXPECT_EQ(log.text().find("PRESETS: Good.json"), std::string::npos);
  ASSERT_EQ(pm::editor::listPresets().size(), 1u);
  EXPECT_EQ(pm::editor::listPresets()[0].name, "Good");
}

TEST_F(PresetsTest, ExportCopiesThePresetAndAFailedCopyLeavesTheChosenFile) {
  const std::string warm = preset("Warm", withSlots({{3, 30}}));
  const std::string dir = pm::test::makeTempDir("export");
  const std::string target = dir + "/chosen.json";
  ASSERT_TRUE(pm::test::writeFile(target, "what was there"));
  openWith(withSlots({{3, 10}}));
  controller->editorApplyPreset(warm);

  dialogs.saveTarget = target;
  // The copy fails at its rename, so the file already at the chosen place keeps its content.
  pm::setAtomicWriteFaultHook(failRenames);
  runAction("export");
  EXPECT_EQ(dialogs.calls.back(), "save | Export Preset | Warm.json | Preset (*.json) *.json | json");
  EXPECT_EQ(stage->messages.back(), "The preset could not be exported.");
  EXPECT_EQ(pm::test::readFile(target), "what was there");

  pm::setAtomicWriteFaultHook(nullptr);
  // Ignores the step and fails by path alone: reading from the presets folder fails, while the
  // chosen file lies elsewhere and is not affected.
  pm::setInputFileFaultHook([](pm::InputFileStep, const std::string& path, size_t*) {
    return path.find("/Presets/") != std::string::npos ? EIO : 0;
  });
  runAction("export");
  EXPECT_EQ(pm::test::readFile(target), "what was there") << "an unreadable preset copies nothing";
  pm::setInputFileFaultHook(nullptr);

  // Counted after both failures, because a successful export shows no message.
  const size_t messages = stage->messages.size();
  runAction("export");
  EXPECT_EQ(pm::test::readFile(target), pm::test::readFile(warm));
  EXPECT_EQ(stage->messages.size(), messages);

  // Cancelled: no copy, the panel left alone.
  dialogs.saveTarget.reset();
  const int snapshots = stage->snapshots;
  runAction("export");
  EXPECT_EQ(stage->snapshots, snapshots);
}

TEST_F(PresetsTest, ShowGoesToTheCurrentPresetOrThePresetsFolder) {
  const std::string warm = preset("Warm", withSlots({{3, 30}}));
  openWith(withSlots({{3, 10}}));
  // Nothing is current yet, so the folder itself is shown. After the apply below it is the
  // preset's file.
  runAction("show");
  controller->editorApplyPreset(warm);
  runAction("show");
  EXPECT_EQ(dialogs.shown, (Strings{folder, warm}));
}

TEST_F(PresetsTest, OpeningAPhotoForgetsTheAppliedPreset) {
  const std::string warm = preset("Warm", withSlots({{3, 30}}));
  openWith(withSlots({{3, 10}}));
  controller->editorApplyPreset(warm);
  // A drag without its release leaves a temporary develop behind, which opening the next photo has
  // to drop too.
  controller->editorSetPresetAmount_commit(60, false);
  // Slot 3 of the second photo is 30, just what Warm gave the first one. Had the applied result
  // been kept, Warm could pass for current on a photo it was never applied to.
  sidecars[kB] = withSlots({{3, 30}});
  controller->openPhoto(kB);
  EXPECT_TRUE(controller->appliedPresetPath.empty());
  EXPECT_FALSE(controller->appliedPresetResult);
  EXPECT_FALSE(controller->presetAmountDevelop);
  EXPECT_EQ(controller->activePresetName(), "");
  // With no preset applied, the develop under the presets is the photo's own.
  EXPECT_DOUBLE_EQ(slot(controller->presetBase(), 3), 30);
}

} // namespace
