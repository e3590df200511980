// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's preferences in the settings file: what a hand-edited file reads back as,
// and what the adapter writes, read from the file with jq.
#include "browser/services/prefs_adapter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

namespace {

// The settings file as another program sees it: jq's answer to the filter, newline dropped.
std::string jqOnSettings(const std::string& filter) {
  std::string out;
  EXPECT_EQ(pm::test::run({"jq", "-c", filter, pm::SettingsFile::path()}, &out), 0) << out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct StoredValue {
  const char* json;                  // the value as the file stores it
  std::optional<bool> asBool;        // what boolForKey answers
  std::optional<std::string> asText; // what stringForKey answers
};

TEST(PrefsAdapter, ReadsOnlyJsonStringsAsTextAndBoolsOrExactZeroAndOneAsBool) {
  const StoredValue cases[] = {
      {"1", true, std::nullopt},
      {"0", false, std::nullopt},
      {"0.5", std::nullopt, std::nullopt},
      {"2", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"true", true, std::nullopt},
      {"false", false, std::nullopt},
      {"\"1\"", std::nullopt, "1"},
      {"\"true\"", std::nullopt, "true"},
      {"\"\"", std::nullopt, ""},
      {"null", std::nullopt, std::nullopt},
      {"[true]", std::nullopt, std::nullopt},
      {"{\"a\":\"b\"}", std::nullopt, std::nullopt},
  };
  // The file is written before the settings are first read, as a hand edit between launches.
  std::string text = "{";
  for (size_t i = 0; i < std::size(cases); ++i)
    text += (i ? "," : "") + std::string("\"key") + std::to_string(i) + "\":" + cases[i].json;
  text += "}";
  ASSERT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), text));

  pm::browser::PrefsAdapter prefs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = "key" + std::to_string(i);
    EXPECT_EQ(prefs.getBool(key), cases[i].asBool) << cases[i].json;
    EXPECT_EQ(prefs.getString(key), cases[i].asText) << cases[i].json;
  }
  EXPECT_EQ(prefs.getBool("missing"), std::nullopt);
  EXPECT_EQ(prefs.getString("missing"), std::nullopt);
}

TEST(PrefsAdapter, WritesJsonBoolsAndStringsUnderTheKeyUnchanged) {
  pm::browser::PrefsAdapter prefs;
  prefs.setBool("KQShowSubfolders", true);
  prefs.setString("com.jadewick.lastDirectory", "/photos/2024 trip/é");
  prefs.setString("flagText", "1");
  prefs.setBool("off", false);

  EXPECT_EQ(jqOnSettings(".KQShowSubfolders | [type, .]"), "[\"boolean\",true]");
  EXPECT_EQ(jqOnSettings(".off | [type, .]"), "[\"boolean\",false]");
  EXPECT_EQ(jqOnSettings(".\"com.jadewick.lastDirectory\""), "\"/photos/2024 trip/é\"");
  EXPECT_EQ(jqOnSettings(".flagText | type"), "\"string\"");
  // The adapter adds no prefix: exactly these keys are in the file.
  EXPECT_EQ(jqOnSettings("[keys[] | select(. != \"KQShowSubfolders\" and . != \"off\" and "
                         ". != \"com.jadewick.lastDirectory\" and . != \"flagText\")] | length"),
            "0");

  // A bool is no text, and the text "1" is no bool.
  EXPECT_EQ(prefs.getString("KQShowSubfolders"), std::nullopt);
  EXPECT_EQ(prefs.getBool("flagText"), std::nullopt);
  EXPECT_EQ(prefs.getBool("KQShowSubfolders"), true);
  EXPECT_EQ(prefs.getString("flagText"), "1");

  // Writing another kind over a key replaces the value and its kind.
  prefs.setString("KQShowSubfolders", "yes");
  EXPECT_EQ(jqOnSettings(".KQShowSubfolders | type"), "\"string\"");
  EXPECT_EQ(prefs.getBool("KQShowSubfolders"), std::nullopt);

  prefs.remove("flagText");
  prefs.remove("never stored");
  EXPECT_EQ(jqOnSettings("has(\"flagText\")"), "false");
  EXPECT_EQ(jqOnSettings("has(\"off\")"), "true");
  EXPECT_EQ(prefs.getString("flagText"), std::nullopt);
}

} // namespace
