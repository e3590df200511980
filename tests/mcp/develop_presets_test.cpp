// SPDX-License-Identifier: GPL-3.0-or-later
// The presets tool: list, save (from, replace), apply (amount, name / path / file name, a photo
// open in the editor, a video), delete (confirm), with the applied develop read by exiftool.
#include "editor/preset_library.h"
#include "foundation/time.h"
#include "tests/mcp/develop_test_support.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using pm::mcp::ToolResult;
using vxjson::JsonValue;
using DevelopPresetsTest = develop_test::DevelopToolsTest;

JsonValue presetArgs(std::initializer_list<std::pair<const char*, JsonValue>> members) {
  JsonValue a = JsonValue::object();
  for (const auto& [k, v] : members) a.set(k, v);
  return a;
}

JsonValue str(const std::string& s) {
  return JsonValue::fromString(s);
}

// One preset lives through the whole test: saved, replaced, listed, applied and finally deleted.
// The parts depend on that order: the table below needs Warm.json on disk, and the last delete
// needs the refused ones to have left it there.
TEST_F(DevelopPresetsTest, SaveApplyAndDeleteWithTheirEdgeCases) {
  // Without arguments the tool lists, as it does with list: true further down; with no presets it
  // gives the headline and an empty array.
  ToolResult r = call("presets", JsonValue::object());
  EXPECT_EQ(text(r), "0 develop presets on disk, newest first:");
  EXPECT_EQ(text(r, 1), "[]");
  writeDevelop(photo, {{"cr.adj.0", ns::Any(0.5)}});
  const std::string b = dir + "/b.jpg";
  const std::string clip = dir + "/clip.mp4";
  ASSERT_TRUE(pm::test::writeFile(b, "x"));
  ASSERT_TRUE(pm::test::writeFile(clip, "x"));

  const std::string needsFrom =
      "presets save needs `from`: the photo whose develop is saved (or a selected photo).";
  r = call("presets", presetArgs({{"save", str("Warm")}}));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), needsFrom);
  r = call("presets", presetArgs({{"save", str("Warm")}, {"from", str("a.jpg")}}));
  EXPECT_EQ(text(r), "presets save: `a.jpg` is not an absolute path (or ~).");
  r = call("presets", presetArgs({{"save", str("Warm")}, {"from", str(photo)}}));
  ASSERT_FALSE(r.isError) << text(r);
  const std::string file = pm::editor::presetsFolder() + "/Warm.json";
  EXPECT_EQ(text(r), "Saved the preset \"Warm\" from a.jpg (" + file + ").");
  // "warm" collides with "Warm": names are compared without regard to case, and the refusal
  // repeats the name as typed.
  r = call("presets", presetArgs({{"save", str("warm")}, {"from", str(photo)}}));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), "presets save: a preset named \"warm\" exists already (replace: true overwrites it).");
  // Taken just before the replacing save, as the lower bound for the time the list gives.
  const double savedFrom = pm::time::now();
  r = call("presets",
           presetArgs({{"save", str("Warm")}, {"from", str(photo)}, {"replace", JsonValue::fromBool(true)}}));
  EXPECT_EQ(text(r), "Saved the preset \"Warm\" from a.jpg (" + file + ").");

  r = call("presets", presetArgs({{"list", JsonValue::fromBool(true)}}));
  EXPECT_EQ(text(r), "1 develop preset on disk, newest first:");
  const JsonValue listed = json(r).elements.at(0);
  EXPECT_EQ(listed.getString("name"), "Warm");
  EXPECT_EQ(listed.getString("path"), file);
  // YYYY-MM-DDThh:mm:ssZ has 10 + 1 + 8 + 1 = 20 characters.
  EXPECT_EQ(listed.getString("modified").size(), 20u);
  EXPECT_EQ(listed.getString("modified").back(), 'Z');
  // Saved now: the list says so in UTC (whole seconds, between the save and the list).
  const double modified = pm::time::parseIso(listed.getString("modified")).value_or(0);
  // A save at 100.7 may be listed as 100, so the bound is floored to 100 and given one more
  // second, 99. A time that cannot be parsed becomes 0 and fails here.
  EXPECT_GE(modified, std::floor(savedFrom) - 1) << listed.getString("modified");
  EXPECT_LE(modified, pm::time::now() + 1) << listed.getString("modified");

  // The rows run in order against the same preset file. An amount of 100.0005 counts as 100, while
  // 50 is refused. A preset is found by name in any case, by full path or by file name, and the
  // answer repeats what was passed. A video gives 0 of 1, which is an error although the sentence
  // is the one used for success. Neither delete row may remove the file.
  const struct {
    JsonValue args;
    bool error;
    std::string text;
  } cases[] = {
      // The amount is refused before the photos are resolved.
      {presetArgs({{"apply", str("Warm")}, {"amount", JsonValue::fromNumber(50)}, {"paths", str("rel.jpg")}}),
       true,
       "presets apply: amount other than 100 is the RAW editor's Amount slider (Presets tab) in Plovermark "
       "for Linux."},
      {presetArgs({{"apply", str("Warm")}, {"amount", JsonValue::fromNumber(100.0005)}, {"paths", str(b)}}),
       false, "Applied the preset \"Warm\" to 1 of 1 photo (one undo step in the browser)."},
      {presetArgs({{"apply", str("WARM")}, {"paths", str(b)}}), false,
       "Applied the preset \"WARM\" to 1 of 1 photo (one undo step in the browser)."},
      {presetArgs({{"apply", str(file)}, {"paths", str(b)}}), false,
       "Applied the preset \"" + file + "\" to 1 of 1 photo (one undo step in the browser)."},
      {presetArgs({{"apply", str("Warm.json")}, {"paths", str(b)}}), false,
       "Applied the preset \"Warm.json\" to 1 of 1 photo (one undo step in the browser)."},
      {presetArgs({{"apply", str("Cold")}, {"paths", str(b)}}), true,
       "presets apply: no preset named \"Cold\" (presets {list: true} lists them)."},
      {presetArgs({{"apply", str("Warm")}, {"paths", str(clip)}}), true,
       "Applied the preset \"Warm\" to 0 of 1 photo (one undo step in the browser)."},
      {presetArgs({{"delete", str("Warm")}}), true,
       "presets delete removes the preset's file: it needs confirm: true (nothing was deleted)."},
      {presetArgs({{"delete", str("x")}, {"confirm", JsonValue::fromBool(true)}}), true,
       "presets delete: no preset named \"x\"."},
  };
  for (const auto& c : cases) {
    r = call("presets", c.args);
    // Non-fatal and labelled with the expected text, so a failing row can be told apart and the
    // rest still run.
    EXPECT_EQ(r.isError, c.error) << c.text;
    EXPECT_EQ(text(r), c.text);
  }
  // Guards the row without confirm, which named this very preset.
  EXPECT_TRUE(std::filesystem::exists(file));
  std::string out;
  // An outside reader checks the written XMP: -s3 prints the bare value, and 0.5 is the exposure
  // written to a.jpg before the preset was saved from it.
  ASSERT_EQ(pm::test::run({"exiftool", "-s3", "-XMP-crs:Exposure2012", dir + "/b.xmp"}, &out), 0) << out;
  EXPECT_EQ(out, "0.5\n");

  // A photo open in the editor refuses the whole apply.
  const std::string c = dir + "/c.jpg";
  ASSERT_TRUE(pm::test::writeFile(c, "x"));
  openInEditor(photo);
  r = call("presets", presetArgs({{"apply", str("Warm")}, {"paths", JsonValue::array()}}));
  JsonValue both = JsonValue::array();
  both.push(str(c));
  both.push(str(photo));
  // c comes first in the list and still gets no sidecar: the open photo is found before anything
  // is written.
  r = call("presets", presetArgs({{"apply", str("Warm")}, {"paths", both}}));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r),
            "presets apply: a.jpg is open in the RAW editor: apply the preset from its Presets tab.");
  EXPECT_FALSE(std::filesystem::exists(dir + "/c.xmp"));

  // Delete matches the name without regard to case too, so "warm" removes Warm.json; a.jpg being
  // open in the editor does not prevent it.
  r = call("presets", presetArgs({{"delete", str("warm")}, {"confirm", JsonValue::fromBool(true)}}));
  EXPECT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "Deleted the preset \"warm\" (photos using it do not change; no undo).");
  EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
