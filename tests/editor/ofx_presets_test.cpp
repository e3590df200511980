// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX palette's presets in the test's XDG folders: file names, the listing and its order,
// what is not a preset (a FIFO, a file without a name, an oversized file), saving, replacing,
// a failed write, applying, the menu, the suggested name and the refused deletions.
#include "foundation/atomic_write.h"
#include "foundation/json.h"
#include "tests/editor/ofx_palette_support.h"

#include <filesystem>
#include <fstream>

namespace ofx_presets_cases {

using namespace ofx_palette_test;
namespace fs = std::filesystem;

// Creates the folders on the way. The stream is a temporary that closes at the end of its
// statement, so the file is complete on return; binary mode writes the text byte for byte.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Joins the preset's name and its file name, as in "look 2 n2.JSON", since the two can differ.
std::vector<std::string> namesOf(const std::vector<PresetEntry>& list) {
  std::vector<std::string> out;
  for (const PresetEntry& p : list) out.push_back(p.name + " " + fs::path(p.path).filename().string());
  return out;
}

// With the error code a missing folder gives an empty list instead of an exception. The
// directory's order is unspecified, hence the sort.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(OfxPresets, SafeFileNames) {
  // Each separator or reserved character turns into a dash, then spaces and dots are taken off
  // both ends. If nothing is left, the fallback given by the caller is used. Letters beyond ASCII
  // stay as they are.
  const std::vector<std::tuple<std::string, std::string>> cases = {
      {"Warm/Cold", "Warm-Cold"}, {"a\\b:c*d?e\"f<g>h|i", "a-b-c-d-e-f-g-h-i"},
      {"  spaced  ", "spaced"},   {"...hidden", "hidden"},
      {"trail. . ", "trail"},     {"...", "Preset"},
      {" . ", "Preset"},          {"", "Preset"},
      {"Ünïcode ✓", "Ünïcode ✓"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(safeFileName(text, "Preset"), expected) << text;
  // Identifiers go through the same cleaning, so one made of dots becomes a plain folder name
  // instead of the parent folder, and one with a slash stays a single level.
  EXPECT_EQ(fs::path(presetFolder(" .. ")).filename().string(), "Plugin");
  EXPECT_EQ(fs::path(presetFolder("com.x/y:z")).filename().string(), "com.x-y-z");
  EXPECT_EQ(fs::path(presetsRoot()).filename().string(), "OFXPresets");
}

TEST(OfxPresets, ListingSortsByValueAndSkipsWhatIsNoPreset) {
  const fs::path folder = presetFolder("org.a");
  writeText(folder / "n10.json", R"({"name":"Look 10","overrides":{}})");
  // Listed although its extension is in capitals and it has no overrides: a name is enough. It
  // comes before "Look 10" because case is ignored and 2 is compared with 10 as a number; by
  // characters, 10 would come first.
  writeText(folder / "n2.JSON", R"({"name":"look 2"})");
  writeText(folder / "noname.json", R"({"overrides":{}})");
  writeText(folder / "empty-name.json", R"({"name":""})");
  writeText(folder / "array.json", R"(["name"])");
  writeText(folder / "broken.json", R"({"name":"Bro)");
  writeText(folder / "other.txt", R"({"name":"Text"})");
  // The padding alone is as long as the limit, so the whole file exceeds it. The JSON is valid,
  // which leaves the size as the only reason to skip it.
  writeText(folder / "big.json", R"({"name":"Big","pad":")" + std::string(kPresetFileLimit, 'x') + "\"}");
  // Opening a FIFO for reading normally waits for a writer, so a listing that did so for each
  // .json name would hang here.
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, (folder / "x.json").string()));
  EXPECT_EQ(namesOf(listPresets("org.a")), (std::vector<std::string>{"look 2 n2.JSON", "Look 10 n10.json"}));
  EXPECT_TRUE(listPresets("org.none").empty()) << "no folder: no presets";
}

TEST(OfxPresets, LoadingConvertsTheOverrides) {
  const fs::path file = fs::path(presetFolder("org.a")) / "p.json";
  // Of the six elements in "a", the number, the boolean and the string are kept; null, the list
  // and the object are dropped. "b" is no list and goes entirely, while the empty "c" stays, so
  // two entries remain.
  writeText(file, R"({"name":"P","overrides":{"a":[1.5,true,"s",null,[1],{}],"b":7,"c":[]}})");
  const std::optional<ValueMap> v = loadPresetValues(file.string());
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), 2u);
  const ValueList& a = v->at("a");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].kind, Any::Kind::Double);
  EXPECT_EQ(a[0].real, 1.5);
  // A boolean is loaded as the integer 1, the form in which toggles hold their values.
  EXPECT_EQ(a[1].kind, Any::Kind::Int);
  EXPECT_EQ(a[1].integer, 1);
  EXPECT_EQ(a[2].text, "s");
  EXPECT_TRUE(v->at("c").empty());
  writeText(file, R"({"name":"P"})");
  EXPECT_TRUE(loadPresetValues(file.string())->empty()) << "no overrides: every parameter at its default";
  writeText(file, "[]");
  // An unusable or missing file gives no value at all. That differs from the empty map above,
  // which is a proper preset and resets everything.
  EXPECT_FALSE(loadPresetValues(file.string()));
  EXPECT_FALSE(loadPresetValues((fs::path(presetFolder("org.a")) / "missing.json").string()));
}

TEST(OfxPresets, SavingNamesReplacesAndWritesCompactSortedJson) {
  // The keys are given out of order and the list mixes a number, an integer and a boolean, to show
  // the sorting and that true is written as 1.
  const ValueMap values = {{"zeta", {Any(0.25), Any(int64_t(1)), Any(true)}}, {"alpha", {Any("text")}}};
  // The outer spaces are gone from both the stored name and the file name. The slash is replaced
  // in the file name only; the JSON keeps the name as the user knows it.
  ASSERT_TRUE(savePreset("org.a", "  Warm/Cold  ", values));
  const fs::path folder = presetFolder("org.a");
  EXPECT_EQ(
      pm::test::readFile((folder / "Warm-Cold.json").string()),
      R"({"name":"Warm/Cold","overrides":{"alpha":["text"],"zeta":[0.25,1,1]},"pluginIdentifier":"org.a"})");
  // A different name with the same file name gets a suffix; a name only of dots falls back.
  ASSERT_TRUE(savePreset("org.a", "Warm:Cold", {}));
  ASSERT_TRUE(savePreset("org.a", "...", {}));
  // A name differing only in case replaces that preset's file under the new spelling.
  ASSERT_TRUE(savePreset("org.a", "warm/cold", {{"alpha", {Any("new")}}}));
  // Four saves leave three files: "warm/cold" matched the first preset and took over its file,
  // while "Warm:Cold" is another name that merely maps to the same file name and so became the -2.
  EXPECT_EQ(filesIn(folder.string()),
            (std::vector<std::string>{"Preset.json", "Warm-Cold-2.json", "Warm-Cold.json"}));
  EXPECT_EQ(pm::test::readFile((folder / "Warm-Cold.json").string()),
            R"({"name":"warm/cold","overrides":{"alpha":["new"]},"pluginIdentifier":"org.a"})");
  // A name of blanks only is refused before anything is written, unlike the dots above, which
  // count as a name.
  EXPECT_FALSE(savePreset("org.a", " \t ", values));
  EXPECT_EQ(filesIn(folder.string()).size(), 3u);
}

TEST(OfxPresets, DeletionOnlyOfPresetFilesInsideTheRoot) {
  const fs::path folder = presetFolder("org.a");
  writeText(folder / "keep.txt", "x");
  writeText(folder / "gone.json", R"({"name":"Gone"})");
  const fs::path outside = fs::path(pm::test::makeTempDir("outside"));
  writeText(outside / "plug" / "victim.json", R"({"name":"Victim"})");
  writeText(outside / "single.json", R"({"name":"Single"})");
  // Links inside the root that lead out of it: a plug-in folder and a file.
  fs::create_directory_symlink(outside / "plug", fs::path(presetsRoot()) / "linked");
  fs::create_symlink(outside / "single.json", folder / "link.json");
  // Four refusals follow: a wrong extension, a folder link leading out, a file link leading out,
  // and a path that was never inside the root. The linked ones look as if they were inside, so
  // comparing the path's text would not be enough.
  deletePreset((folder / "keep.txt").string());
  deletePreset((fs::path(presetsRoot()) / "linked" / "victim.json").string());
  deletePreset((folder / "link.json").string());
  deletePreset((outside / "single.json").string());
  EXPECT_TRUE(fs::exists(folder / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / "plug" / "victim.json"));
  EXPECT_TRUE(fs::exists(outside / "single.json"));
  // A regular preset in the same folder does go, which shows that the refusals above are not just
  // deletion failing altogether.
  deletePreset((folder / "gone.json").string());
  EXPECT_FALSE(fs::exists(folder / "gone.json"));
  EXPECT_EQ(PaletteTest::logCount("EDITOR: OFX preset deleted: gone.json"), 1u);
}

// Fault hook for the atomic write: zero lets a step go ahead, an error number makes it fail. Only
// the rename fails, the point where the new content is already written but the old file is still
// in place.
int failRename(pm::AtomicWriteStep step, std::size_t*) {
  return step == pm::AtomicWriteStep::Rename ? EIO : 0;
}

class OfxPresetsMenu : public PaletteTest {
protected:
  void SetUp() override {
    PaletteTest::SetUp();
    fake.plugins["org.a"] = {param("gain", "OfxParamTypeDouble", list({1.0})),
                             param("mode", "OfxParamTypeChoice", list({0}), {{"options", list({"A", "B"})}})};
  }
  void TearDown() override {
    // The hook is shared by the whole process. Clearing it here keeps a test that stopped early
    // from breaking the writes of the next ones.
    pm::setAtomicWriteFaultHook(nullptr);
    PaletteTest::TearDown();
  }
  // Writes each entry as "title|id", with a star in front if it is checked and a minus if it is
  // disabled, as in "*Bright 2|apply:0".
  std::vector<std::string> menu(const State& s) {
    std::vector<std::string> out;
    for (const PMMenuItem& i : presetsMenuItems(s, listPresets(s.pluginId)))
      out.push_back(i.separator
                        ? "---"
                        : std::string(i.checked ? "*" : "") + (i.enabled ? "" : "-") + i.title + "|" + i.id);
    return out;
  }
  // Plays the user: picks an entry and answers the question for a name with the given text, or
  // cancels it with none. The number in an id such as "apply:1" is a position in the listing, so
  // the listing passed on must match the menu; here it is read afresh each time.
  void choose(const std::shared_ptr<State>& s, const std::string& id, std::optional<std::string> typed = {}) {
    applyPresetsChoice(s, listPresets(s->pluginId), id, [&](const std::string& suggestion) {
      suggestions.push_back(suggestion);
      return typed;
    });
  }
  // The names proposed at each question, oldest first; cancelled questions are recorded as well.
  std::vector<std::string> suggestions;
};

TEST_F(OfxPresetsMenu, SaveApplyCheckSuggestAndDelete) {
  const auto s = openPalette("org.a");
  EXPECT_EQ(menu(*s), (std::vector<std::string>{"-No saved presets|", "---", "Save preset…|save"}));
  // Saving commits the pending edit first and suggests the label.
  s->setValue("gain", 0, Any(2.0));
  beginLiveEdit(*s, "gain");
  // The question comes after the commit, so the file holds the same gain of 2 that the develop has
  // just received.
  choose(s, "save", std::string("Bright 10"));
  EXPECT_EQ(suggestions.back(), "org.a label");
  EXPECT_EQ(changeList(),
            (std::vector<std::string>{"commit " + pm::decode::encodeParameterText({{"gain", list({2.0})}})}));
  choose(s, "save", std::string("org.a label"));
  s->setValue("mode", 0, Any(int64_t(1)));
  choose(s, "save", std::string("Bright 2"));
  EXPECT_EQ(s->status, "");
  // Sorted by value; the preset equal to the current values is checked and is the suggestion.
  EXPECT_EQ(menu(*s),
            (std::vector<std::string>{"*Bright 2|apply:0", "Bright 10|apply:1", "org.a label|apply:2", "---",
                                      "Save preset…|save", "---", "Delete “Bright 2”|delete:0",
                                      "Delete “Bright 10”|delete:1", "Delete “org.a label”|delete:2"}));
  choose(s, "save", std::nullopt);
  EXPECT_EQ(suggestions.back(), "Bright 2");
  // With the label taken, the suggestion counts on.
  s->setValue("gain", 0, Any(3.0));
  // Gain 3 matches no preset, so the suggestion returns to the label. That name is in use already,
  // hence the 2 behind it.
  choose(s, "save", std::nullopt);
  EXPECT_EQ(suggestions.back(), "org.a label 2");
  // Applying sets every other parameter back to its default and commits.
  changes.clear();
  choose(s, "apply:1");
  // The preset was saved with mode at its default. Applying must therefore undo the 1 set since
  // then and not merely copy what the file lists.
  EXPECT_EQ(s->values["mode"][0].integerValue(), 0);
  EXPECT_EQ(s->values["gain"][0].doubleValue(), 2.0);
  EXPECT_EQ(changeList(),
            (std::vector<std::string>{"commit " + pm::decode::encodeParameterText({{"gain", list({2.0})}})}));
  EXPECT_EQ(logCount("EDITOR: OFX preset applied: Bright 10 -> org.a"), 1u);
  // An unreadable preset changes nothing and says so in the log.
  const std::vector<PresetEntry> listed = listPresets("org.a");
  fs::remove(listed[0].path);
  // Takes the place of the file while the old listing still names it, like a preset that changed
  // while the menu was open.
  pm::test::makeOddFile(pm::test::OddFile::fifo, listed[0].path);
  changes.clear();
  // Passes the old listing directly. The helper would read a new one, which leaves the FIFO out,
  // and position 0 would then mean another preset.
  applyPresetsChoice(s, listed, "apply:0");
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(logCount("EDITOR: OFX preset could not be read: " + fs::path(listed[0].path).filename().string()),
            1u);
  // Deleting needs no confirmation.
  choose(s, "delete:0");
  // The FIFO isn't listed, so "delete:0" meant "Bright 10", and "org.a label" is the one that
  // remains.
  EXPECT_EQ(namesOf(listPresets("org.a")).size(), 1u);
}

TEST_F(OfxPresetsMenu, AFailedWriteKeepsTheOldFileAndSaysSo) {
  const auto s = openPalette("org.a");
  choose(s, "save", std::string("Keep"));
  const fs::path file = fs::path(presetFolder("org.a")) / "Keep.json";
  const std::string before = pm::test::readFile(file.string());
  // Another value than the saved one, so a file that was replaced after all would differ from the
  // text read before.
  s->setValue("gain", 0, Any(4.0));
  pm::setAtomicWriteFaultHook(failRename);
  // Without its spaces the name equals the existing preset's, which makes this a replacement and
  // puts the old file at stake. The status below quotes the name as typed.
  choose(s, "save", std::string("  Keep "));
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_EQ(pm::test::readFile(file.string()), before);
  EXPECT_EQ(filesIn(presetFolder("org.a")), (std::vector<std::string>{"Keep.json"})) << "no temporary left";
  EXPECT_EQ(s->status, "Could not save preset “  Keep ”");
  // Nothing is saved for a palette closed while the name was asked for.
  applyPresetsChoice(s, listPresets("org.a"), "save", [&](const std::string&) {
    // The palette closes while the question is open, yet a name is returned. The check for an open
    // palette therefore has to come after the answer too.
    closeNow(s);
    return std::optional<std::string>("Late");
  });
  EXPECT_FALSE(fs::exists(fs::path(presetFolder("org.a")) / "Late.json"));
}

} // namespace ofx_presets_cases
