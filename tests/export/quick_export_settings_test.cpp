// SPDX-License-Identifier: GPL-3.0-or-later
// Quick export's preferences read, written and read back, checked in settings.json with jq.
#include "export/quick_export_settings.h"

#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using pm::exportsvc::loadQuickExportSettings;
using pm::exportsvc::QuickExportSettings;
using pm::exportsvc::readQuickExportValues;
using pm::exportsvc::saveQuickExportSettings;
using vxjson::JsonValue;

// Checks the quick export preferences in their three forms: keys in the settings file, the text
// form that is loaded and saved, and the numbers an export works with. Values are stored through
// SettingsFile, read back through the loaders and, for saved ones, looked at in the file itself
// with jq. Nothing here resets the settings file between tests: the defaults need a file without
// these keys, the table removes each key it stores, and the saving test leaves its keys behind.
constexpr const char* kPrefix = "com.jadewick.quickExport.";

// jq's answer for a filter over the settings file, without the trailing line feed.
std::string jq(const std::string& filter) {
  // jq reads the file on disk, so values still held in memory have to be written out first.
  pm::SettingsFile::instance().flush();
  std::string out;
  EXPECT_EQ(pm::test::run({"jq", "-c", filter, pm::SettingsFile::path()}, &out), 0) << out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void store(const std::string& name, const JsonValue& value) {
  pm::SettingsFile::set(kPrefix + name, value);
}

// Makes an object with a single member, the other shape in which a folder may be stored: {"path":
// "/photos/picked"}.
JsonValue objectWith(const std::string& key, const JsonValue& value) {
  JsonValue object = JsonValue::object();
  object.members.push_back({key, value});
  return object;
}

TEST(QuickExportSettings, NothingStoredGivesTheTenDefaults) {
  const QuickExportSettings s = loadQuickExportSettings();
  EXPECT_EQ(s.format, "jpg");
  EXPECT_EQ(s.quality, 0.85);
  EXPECT_EQ(s.longEdge, 2048);
  EXPECT_EQ(s.colorSpace, "srgb");
  EXPECT_TRUE(s.keepMetadata);
  EXPECT_EQ(s.saveInto, "originals");
  EXPECT_EQ(s.subfolder, "Export");
  EXPECT_EQ(s.suffix, "_export");
  EXPECT_FALSE(s.overwrite);
  EXPECT_EQ(s.folder, "");
  const pm::exportsvc::Values v = readQuickExportValues();
  // The numbers that belong to the default words: 1 for srgb and 0 for originals.
  EXPECT_EQ(v.colorSpace, 1);
  EXPECT_EQ(v.destination, 0);
  EXPECT_FALSE(pm::SettingsFile::get(std::string(kPrefix) + "format")) << "reading writes nothing";
}

TEST(QuickExportSettings, StoredValuesAreReadByTheirExactWords) {
  // Each row stores one key, so the other columns show defaults. Words have to match exactly:
  // "Subfolder" with a capital falls back to originals and 0, and "p3" is not "displayP3" and
  // falls back to srgb and 1. A value of the wrong kind, such as the number 3 for the folder,
  // reads as no folder.
  const struct {
    const char* name;
    const char* key; // below the prefix
    JsonValue stored;
    std::string saveInto, colorSpace, folder; // as loaded
    int32_t destination, colorSpaceNumber;    // as read
  } cases[] = {
      {"saveInto in capitals", "saveInto", JsonValue::fromString("Subfolder"), "originals", "srgb", "", 0, 1},
      {"saveInto misspelt", "saveInto", JsonValue::fromString("folders"), "originals", "srgb", "", 0, 1},
      {"saveInto subfolder", "saveInto", JsonValue::fromString("subfolder"), "subfolder", "srgb", "", 1, 1},
      {"saveInto folder", "saveInto", JsonValue::fromString("folder"), "folder", "srgb", "", 2, 1},
      {"a colour key that is none", "colorSpace", JsonValue::fromString("p3"), "originals", "srgb", "", 0, 1},
      {"Display P3", "colorSpace", JsonValue::fromString("displayP3"), "originals", "displayP3", "", 0, 2},
      {"own", "colorSpace", JsonValue::fromString("own"), "originals", "own", "", 0, 0},
      {"a folder path", "folder", JsonValue::fromString("/photos/out"), "originals", "srgb", "/photos/out", 0,
       1},
      {"a folder object", "folder", objectWith("path", JsonValue::fromString("/photos/picked")), "originals",
       "srgb", "/photos/picked", 0, 1},
      {"a folder number", "folder", JsonValue::fromNumber(3), "originals", "srgb", "", 0, 1},
      {"a folder object without a text path", "folder", objectWith("path", JsonValue::fromNumber(5)),
       "originals", "srgb", "", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.key, c.stored);
    const QuickExportSettings s = loadQuickExportSettings();
    EXPECT_EQ(s.saveInto, c.saveInto);
    EXPECT_EQ(s.colorSpace, c.colorSpace);
    EXPECT_EQ(s.folder, c.folder);
    const pm::exportsvc::Values v = readQuickExportValues();
    EXPECT_EQ(v.destination, c.destination);
    EXPECT_EQ(v.colorSpace, c.colorSpaceNumber);
    // A key left behind would reach the next rows: with saveInto still "folder", the colour rows
    // would read destination 2 instead of 0.
    pm::SettingsFile::remove(kPrefix + std::string(c.key));
  }
}

TEST(QuickExportSettings, SavedChoicesAreStoredAsTheirKindsAndLoadBack) {
  QuickExportSettings s;
  s.format = "png";
  s.quality = 0.6;
  // Zero is a choice of its own and must not be taken for a missing value, which would load as
  // 2048.
  s.longEdge = 0;
  s.colorSpace = "displayP3";
  s.keepMetadata = false;
  s.saveInto = "folder";
  s.subfolder = "Out";
  // The default suffix is "_export", so an empty one shows whether a stored empty text is told
  // apart from a missing key.
  s.suffix = "";
  s.overwrite = true;
  s.folder = "/photos/out";
  saveQuickExportSettings(s);
  // The filter keeps only the keys with this prefix, in order from colorSpace to suffix. The
  // answer shows the kinds as well: false and true are booleans, 0 and 0.6 are numbers, none of
  // them quoted text.
  EXPECT_EQ(jq("[to_entries[] | select(.key | startswith(\"com.jadewick.quickExport.\")) | .value]"),
            R"(["displayP3","/photos/out","png",false,0,true,0.6,"folder","Out",""])"); // keys sorted
  const QuickExportSettings loaded = loadQuickExportSettings();
  EXPECT_EQ(loaded.format, "png");
  EXPECT_EQ(loaded.quality, 0.6);
  EXPECT_EQ(loaded.longEdge, 0);
  EXPECT_EQ(loaded.colorSpace, "displayP3");
  EXPECT_FALSE(loaded.keepMetadata);
  EXPECT_EQ(loaded.saveInto, "folder");
  EXPECT_EQ(loaded.subfolder, "Out");
  EXPECT_EQ(loaded.suffix, "") << "an empty suffix stays empty";
  EXPECT_TRUE(loaded.overwrite);
  EXPECT_EQ(loaded.folder, "/photos/out");

  // An empty folder removes the key; unchecked words are stored as given and read as valid ones.
  s.folder.clear();
  s.colorSpace = "p3";
  s.saveInto = "elsewhere";
  saveQuickExportSettings(s);
  // Asking for the key itself tells a removed folder from one stored as empty text, which would
  // load the same.
  EXPECT_EQ(jq("has(\"com.jadewick.quickExport.folder\")"), "false");
  EXPECT_EQ(jq(".\"com.jadewick.quickExport.colorSpace\""), "\"p3\"");
  const QuickExportSettings again = loadQuickExportSettings();
  EXPECT_EQ(again.folder, "");
  EXPECT_EQ(again.colorSpace, "srgb");
  EXPECT_EQ(again.saveInto, "originals");
}

// Converts settings held in memory, without the file, and expects the rules of the table above:
// rec2020 is 3 and subfolder is 1, while the unknown "p3" and the capitalised "Folder" give the
// default numbers 1 and 0.
TEST(QuickExportSettings, TheTextFormTurnsIntoNumbersByTheSameRules) {
  QuickExportSettings s;
  s.colorSpace = "rec2020";
  s.saveInto = "subfolder";
  s.subfolder = "Web";
  EXPECT_EQ(pm::exportsvc::quickExportValuesOf(s).colorSpace, 3);
  EXPECT_EQ(pm::exportsvc::quickExportValuesOf(s).destination, 1);
  EXPECT_EQ(pm::exportsvc::quickExportValuesOf(s).subfolder, "Web");
  s.colorSpace = "p3";
  s.saveInto = "Folder";
  EXPECT_EQ(pm::exportsvc::quickExportValuesOf(s).colorSpace, 1);
  EXPECT_EQ(pm::exportsvc::quickExportValuesOf(s).destination, 0);
}

} // namespace
