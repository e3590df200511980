// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the preset library: file names, exact bytes, the keys left out, listing, the two
// caches, deleting, and the preset preferences.
#include "editor/preset_library.h"

#include "foundation/atomic_write.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "tests/editor/editor_files_test_support.h"
#include "xmp/sidecar_lookup.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/time.h>

namespace pm::editor {
namespace {

namespace fs = std::filesystem;

struct PresetTest : ::testing::Test {
  std::string folder = presetsFolder();
  // Each test starts from an empty folder, also when several run in one process.
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    folder = presetsFolder();
    detail::forgetPresetCaches();
  }
  void TearDown() override {
    pm::setAtomicWriteFaultHook(nullptr);
    detail::forgetPresetCaches();
  }
  // A file written by hand (another program), with its modification time.
  void handWrite(const std::string& name, const std::string& text, long seconds) {
    const std::string path = folder + "/" + name;
    ASSERT_TRUE(pm::test::writeFile(path, text));
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
  }
};

TEST_F(PresetTest, Stems) {
  const std::pair<std::string, std::string> cases[] = {
      {"Warm", "Warm"},
      {"a/b:c", "a-b-c"},
      {".. Foo ..", "Foo"},
      {"", "Preset"},
      {" . . ", "Preset"},
      {"x*y?z\"<>|\\", "x-y-z-----"},
      {"caf\xC3\xA9\t", "caf\xC3\xA9\t"},
      {std::string("a\0b", 3), "a-b"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(presetFileStem(name), stem) << name;
  EXPECT_EQ(presetThumbnailPath("/p/Warm.json"), "/p/Warm.png");
  EXPECT_EQ(presetThumbnailPath("/p/Warm"), "/p/Warm.png");
  EXPECT_EQ(pm::path::lastComponent(folder), "Presets");
}

TEST_F(PresetTest, WritingNamesFilesAndKeepsOnlyTransferableKeys) {
  const ns::Dict develop{{"cr.adj.3", 0.25},
                         {"cr.lensOn", true},
                         {"cr.tcL.0", 0.5},
                         {"cr.look", std::string("bw")},
                         {"pm.chain", "[]"},
                         {"cr.masks", "[]"},
                         {"cr.spots", "[]"},
                         {"cr.negative", "{}"},
                         {"cr.tcR.0", 0.1},
                         {"cr.source", "fennic"},
                         {"cr.data", std::vector<uint8_t>{1}}};
  const std::string path = writePresetFile("Warm \"one\"", develop);
  EXPECT_EQ(path, folder + "/Warm -one-.json");
  EXPECT_EQ(pm::test::readFile(path),
            "{\"develop\":{\"cr.adj.3\":0.25,\"cr.lensOn\":1,\"cr.look\":\"bw\",\"cr.tcL.0\":0.5},"
            "\"name\":\"Warm \\\"one\\\"\"}");
  std::string name;
  EXPECT_EQ(
      readPresetFile(path, &name),
      (ns::Dict{{"cr.adj.3", 0.25}, {"cr.lensOn", 1.0}, {"cr.look", std::string("bw")}, {"cr.tcL.0", 0.5}}));
  EXPECT_EQ(name, "Warm \"one\"");
  // Only keys that stay: an empty develop object.
  EXPECT_EQ(pm::test::readFile(writePresetFile("Mask only", {{"cr.masks", "[]"}, {"pm.chain", "[]"}})),
            "{\"develop\":{},\"name\":\"Mask only\"}");
}

TEST_F(PresetTest, SameNameReusesTheFileOtherNamesCountUp) {
  handWrite("Warm.json", "{\"name\":\"Other\",\"develop\":{}}", 1000);
  EXPECT_EQ(writePresetFile("Warm", {}), folder + "/Warm-2.json");
  EXPECT_EQ(writePresetFile("Warm", {{"cr.adj.1", 1.0}}), folder + "/Warm-2.json"); // now listed: reused
  EXPECT_EQ(writePresetFile("wARM", {}), folder + "/Warm-2.json");
  EXPECT_NE(pm::test::readFile(folder + "/Warm-2.json").find("\"name\":\"wARM\""), std::string::npos);
  handWrite("Cool.json", "{\"name\":\"Taken\",\"develop\":{}}", 1000);
  handWrite("Cool-2.json", "{\"name\":\"Taken too\",\"develop\":{}}", 1000);
  detail::forgetPresetCaches();
  EXPECT_EQ(writePresetFile("Cool", {}), folder + "/Cool-3.json");
  // An empty name is written but never listed.
  EXPECT_EQ(writePresetFile("", {}), folder + "/Preset.json");
  EXPECT_FALSE(findPresetAt(folder + "/Preset.json"));
  EXPECT_EQ(findPresetNamed("WARM")->path, folder + "/Warm-2.json");
}

TEST_F(PresetTest, RewritingDropsTheThumbnailAndAFailedWriteKeepsTheOldFile) {
  const std::string path = writePresetFile("Warm", {{"cr.adj.1", 1.0}});
  ASSERT_TRUE(pm::test::writeFile(presetThumbnailPath(path), "png"));
  const std::string before = pm::test::readFile(path);
  pm::setAtomicWriteFaultHook(
      [](pm::AtomicWriteStep step, size_t*) { return step == pm::AtomicWriteStep::Write ? ENOSPC : 0; });
  EXPECT_EQ(writePresetFile("Warm", {{"cr.adj.1", 2.0}}), "");
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_EQ(pm::test::readFile(path), before);
  EXPECT_TRUE(fs::exists(presetThumbnailPath(path)));
  EXPECT_EQ(pm::test::namesIn(folder).size(), 2u); // no temporary left
  EXPECT_EQ(writePresetFile("Warm", {{"cr.adj.1", 2.0}}), path);
  EXPECT_FALSE(fs::exists(presetThumbnailPath(path)));
}

TEST_F(PresetTest, ListingOrderAndWhatCountsAsAPreset) {
  handWrite("b.json", "{\"name\":\"B\",\"develop\":{}}", 2000);
  handWrite("a.JSON", "\xEF\xBB\xBF{\"name\":\"A\",\"develop\":{\"cr.x\":true}}", 3000);
  handWrite("c.json", "{\"name\":\"C\",\"develop\":{}}", 2000);
  handWrite("old.json.bak", "{\"name\":\"Bak\",\"develop\":{}}", 4000);
  handWrite("bad.json", "{\"name\":\"Bad\",\"develop\":[]}", 4000);
  handWrite("noname.json", "{\"name\":1,\"develop\":{}}", 4000);
  handWrite("latin.json", "{\"name\":\"caf\xE9\",\"develop\":{}}", 4000);
  const std::vector<PresetInfo> list = listPresets();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "A");
  EXPECT_EQ(list[0].fileName, "a.JSON");
  EXPECT_EQ(list[0].path, folder + "/a.JSON");
  EXPECT_EQ(list[0].modified, 3000 + 11644473600.0);
  // B and C share a second: they keep the folder listing's order.
  std::vector<std::string> names;
  pm::xmp::listFileNames(folder, names);
  const bool bFirst =
      std::find(names.begin(), names.end(), "b.json") < std::find(names.begin(), names.end(), "c.json");
  EXPECT_EQ(list[1].name, bFirst ? "B" : "C");
  EXPECT_EQ(presetDevelop(list[0].path), (ns::Dict{{"cr.x", int64_t(1)}}));
}

// A file of the folder that is no preset is left out with its reason in the log.
TEST_F(PresetTest, AFileThatIsNoPresetIsNamedWithItsReason) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string big = "{\"name\":\"Big\",\"develop\":{\"cr.masks\":\"";
  big += std::string(5u << 20, 'x') + "\"}}";
  const struct {
    const char* file;
    std::string text;
    std::string reason;
  } cases[] = {
      {"text.json", "name = Warm", "it is not JSON ("},
      {"deep.json", deep, "it is not JSON ("},
      {"big.json", big, "it is larger than a preset (file too large"},
      {"array.json", "[1,2]", "it has no \"name\" text and \"develop\" object"},
      {"latin.json", "{\"name\":\"caf\xE9\",\"develop\":{}}", "it is not UTF-8 text"},
      {"empty.json", "{\"name\":\"\",\"develop\":{}}", "its name is empty"},
  };
  for (const auto& c : cases) handWrite(c.file, c.text, 1000);
  handWrite("good.json", "{\"name\":\"Good\",\"develop\":{}}", 1000);
  const std::vector<PresetInfo> list = listPresets();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Good");
  const std::string log = pm::test::readFile(pm::log::filePath());
  for (const auto& c : cases) {
    const std::string line = "PRESET: " + std::string(c.file) + " not listed: " + c.reason;
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    if (std::string_view(c.file) == "empty.json") continue; // a preset, but one without a name to list
    std::string refusal;
    EXPECT_FALSE(readPresetFile(folder + "/" + c.file, nullptr, &refusal)) << c.file;
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
  }
}

TEST_F(PresetTest, CachesSeeForeignChangesOnlyAfterOwnWrites) {
  handWrite("a.json", "{\"name\":\"A\",\"develop\":{\"cr.v\":1}}", 1000);
  ASSERT_EQ(listPresets().size(), 1u);
  ASSERT_EQ(presetDevelop(folder + "/a.json")->get("cr.v").doubleValue(), 1.0);
  handWrite("a.json", "{\"name\":\"A2\",\"develop\":{\"cr.v\":2}}", 1000);
  handWrite("b.json", "{\"name\":\"B\",\"develop\":{}}", 1000);
  EXPECT_EQ(listPresets().size(), 1u);
  EXPECT_EQ(listPresets()[0].name, "A");
  EXPECT_EQ(presetDevelop(folder + "/a.json")->get("cr.v").doubleValue(), 1.0);
  writePresetFile("C", {});
  EXPECT_EQ(listPresets().size(), 3u);
  // The develop cache drops only the entry of the path written or deleted.
  EXPECT_EQ(presetDevelop(folder + "/a.json")->get("cr.v").doubleValue(), 1.0);
  EXPECT_TRUE(deletePresetFile(folder + "/a.json"));
  EXPECT_FALSE(presetDevelop(folder + "/a.json"));
  EXPECT_EQ(listPresets().size(), 2u);
}

TEST_F(PresetTest, DeletingOnlyInsideTheFolder) {
  const std::string outside = pm::test::makeTempDir("outside") + "/x.json";
  ASSERT_TRUE(pm::test::writeFile(outside, "{\"name\":\"X\",\"develop\":{}}"));
  EXPECT_FALSE(deletePresetFile(outside));
  EXPECT_TRUE(fs::exists(outside));
  fs::create_directories(folder + "/sub");
  ASSERT_TRUE(pm::test::writeFile(folder + "/sub/y.json", "{}"));
  EXPECT_FALSE(deletePresetFile(folder + "/sub/y.json"));
  EXPECT_TRUE(fs::exists(folder + "/sub/y.json"));
  const std::string path = writePresetFile("Gone", {});
  ASSERT_TRUE(pm::test::writeFile(presetThumbnailPath(path), "png"));
  EXPECT_TRUE(deletePresetFile(path));
  EXPECT_FALSE(fs::exists(presetThumbnailPath(path)));
  EXPECT_FALSE(deletePresetFile(path)); // already gone
}

TEST_F(PresetTest, Preferences) {
  const std::pair<ns::Any, double> amounts[] = {{ns::Any(), 100},      {ns::Any(250), 100},
                                                {ns::Any(-3), 0},      {ns::Any("50"), 100},
                                                {ns::Any(42.5), 42.5}, {ns::Any(std::nan("")), 0}};
  for (const auto& [stored, expected] : amounts) {
    ns::defaults::setObjectForKey(stored, "NanoEditorPresetAmount");
    EXPECT_EQ(presetAmount(), expected) << stored.description();
  }
  ns::defaults::setObjectForKey(
      ns::Any(ns::Dict{{"favorites", int64_t(0)}, {"recent", 0.5}, {"user", int64_t(1)}}),
      "NanoEditorPresetSectionsOpen");
  EXPECT_FALSE(isPresetSectionOpen("favorites"));
  EXPECT_TRUE(isPresetSectionOpen("recent"));
  EXPECT_TRUE(isPresetSectionOpen("user"));
  EXPECT_TRUE(isPresetSectionOpen("other"));

  ns::defaults::setObjectForKey(ns::Any(std::vector<ns::Any>{ns::Any("A"), ns::Any(3), ns::Any("B")}), "L");
  EXPECT_EQ(readStringListPref("L"), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(readStringListPref("Missing").empty());

  writeStringListPref("NanoEditorRecentPresets", {"A", "B", "C", "D", "E"});
  noteRecentPreset("F");
  EXPECT_EQ(readStringListPref("NanoEditorRecentPresets"),
            (std::vector<std::string>{"F", "A", "B", "C", "D"}));
  writeStringListPref("NanoEditorRecentPresets", {"A", "B", "C", "D", "E"});
  noteRecentPreset("C");
  EXPECT_EQ(readStringListPref("NanoEditorRecentPresets"),
            (std::vector<std::string>{"C", "A", "B", "D", "E"}));
  toggleFavoritePreset("X");
  toggleFavoritePreset("Y");
  toggleFavoritePreset("X");
  EXPECT_EQ(readStringListPref("NanoEditorPresetFavorites"), (std::vector<std::string>{"Y"}));
}

TEST_F(PresetTest, ReplacingAsksOnce) {
  files_test::FakeAlerts alerts;
  alerts.confirmAnswer = false;
  EXPECT_FALSE(confirmReplacePreset("Warm"));
  ASSERT_EQ(alerts.calls.size(), 1u);
  EXPECT_EQ(alerts.calls[0], "confirm | A preset named “Warm” already exists. | Replace it? | Replace");
}

} // namespace
} // namespace pm::editor
