// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences catalogue and the typed getters and setters over the settings file.
#include "win/shell/preferences.h"

#include "foundation/json.h"
#include "foundation/settings_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

using vxjson::JsonValue;

// Stores the value under the key, or removes the key when there is none.
void store(const std::string& key, const std::optional<JsonValue>& value) {
  // A case without a value thus starts from an absent key, whatever was stored under it earlier.
  if (value)
    pm::SettingsFile::set(key, *value);
  else
    pm::SettingsFile::remove(key);
}

// Each read passes a fallback that differs from the stored value, so a getter that merely returned
// its fallback would fail.
TEST(Preferences, SettersStoreWhatTheGettersRead) {
  pm::prefs::setDouble("test.prefs.width", 312.5);
  EXPECT_EQ(pm::prefs::doubleForKey("test.prefs.width", 0), 312.5);
  pm::prefs::setInteger("test.prefs.tab", 9);
  EXPECT_EQ(pm::prefs::integerForKey("test.prefs.tab", 0), 9);
  EXPECT_EQ(pm::prefs::doubleForKey("test.prefs.tab", 0), 9.0);
  pm::prefs::setBool("test.prefs.open", false);
  EXPECT_FALSE(pm::prefs::boolForKey("test.prefs.open", true));
  pm::prefs::setBool("test.prefs.open", true);
  EXPECT_TRUE(pm::prefs::boolForKey("test.prefs.open", false));
  pm::prefs::setString("test.prefs.name", "Ünïcode & more");
  EXPECT_EQ(pm::prefs::stringForKey("test.prefs.name", "x"), "Ünïcode & more");
  // These keys are removed again because the settings outlive the test body and other tests read
  // the same store.
  for (const char* key : {"test.prefs.width", "test.prefs.tab", "test.prefs.open", "test.prefs.name"})
    pm::prefs::removeObjectForKey(key);
}

// What each getter gives for a key with a stored value (or none), against the catalogue.
TEST(Preferences, GettersFallToTheCatalogueThenToTheCallersValue) {
  enum Getter { Bool, Double, Integer, String };
  struct Case {
    const char* key;
    std::optional<JsonValue> stored;
    Getter getter;
    // For the Bool getter 0 means false and anything else true; for the Integer getter the value
    // is cast to int32_t.
    double fallback; // numbers and bools
    const char* textFallback;
    double expected;
    const char* expectedText;
  };
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The order under test is a usable stored value, then the catalogue default, then the caller's
  // fallback. The fallback counts only when the catalogue has no row for the key or its default
  // doesn't suit the getter. Most fallbacks differ from the expected value, to show which source
  // answered.
  const Case cases[] = {
      {"ShowWelcomeAtLaunch", std::nullopt, Bool, 0, "", 1, ""},
      {"test.prefs.unknown", std::nullopt, Bool, 1, "", 1, ""},
      {"ShowWelcomeAtLaunch", JsonValue::makeNumber(0), Bool, 1, "", 0, ""},
      {"ShowWelcomeAtLaunch", JsonValue::makeNumber(2), Bool, 0, "", 1, ""},
      {"ShowWelcomeAtLaunch", JsonValue::makeNumber(kNaN), Bool, 0, "", 1, ""},
      {"ViewerVideoAudioOn", JsonValue::makeString("true"), Bool, 1, "", 0, ""},
      {"ShowWelcomeAtLaunch", JsonValue::makeString("false"), Bool, 0, "", 1, ""},
      {"thumbnailSize", std::nullopt, Double, 100, "", 280, ""},
      {"thumbnailSize", JsonValue::makeString("300"), Double, 100, "", 280, ""},
      {"thumbnailSize", JsonValue::makeNumber(std::numeric_limits<double>::infinity()), Double, 100, "", 280,
       ""},
      {"thumbnailSize", JsonValue::makeNumber(5e-324), Double, 100, "", 5e-324, ""},
      {"NanoUILeftColumnWidth", std::nullopt, Double, 300, "", 0, ""},
      {"sidebar.splitPosition", std::nullopt, Double, 7, "", 0.6, ""},
      {"RawDecoderEngine", std::nullopt, Double, 42, "", 42, ""},
      {"ShowWelcomeAtLaunch", std::nullopt, Double, 42, "", 42, ""},
      {"KQCacheMinBytes", std::nullopt, Integer, 1, "", 204800, ""},
      {"KQCacheMinBytes", JsonValue::makeNumber(2.5), Integer, 1, "", 3, ""},
      {"KQCacheMinBytes", JsonValue::makeNumber(-2.5), Integer, 1, "", -3, ""},
      {"KQCacheMinBytes", JsonValue::makeNumber(3e10), Integer, 1, "", 0, ""},
      {"KQCacheMinBytes", JsonValue::makeBool(true), Integer, 1, "", 204800, ""},
      {"sidebar.splitPosition", std::nullopt, Integer, 7, "", 0, ""},
      {"com.jadewick.convert.format", std::nullopt, Integer, 7, "", 7, ""},
      {"pm_ui_language", std::nullopt, String, 0, "de", 0, ""},
      {"test.prefs.unknown", std::nullopt, String, 0, "fallback", 0, "fallback"},
      {"RawDecoderEngine", JsonValue::makeNumber(3), String, 0, "x", 0, "fennic"},
      {"RawDecoderEngine", JsonValue::makeString("classic"), String, 0, "x", 0, "classic"},
      {"ShowWelcomeAtLaunch", std::nullopt, String, 0, "x", 0, "x"},
  };
  for (const Case& c : cases) {
    store(c.key, c.stored);
    // The same key appears under several getters, so a failure names the getter by its enum value
    // too: "getter 1" is Double.
    const std::string what = std::string(c.key) + " getter " + std::to_string(int(c.getter));
    switch (c.getter) {
    case Bool:
      // Any non-zero number is true, NaN included. Strings aren't parsed: a stored "false" for
      // ShowWelcomeAtLaunch still gives the catalogue's true.
      EXPECT_EQ(pm::prefs::boolForKey(c.key, c.fallback != 0), c.expected != 0) << what;
      break;
    case Double:
      // The string "300" and infinity are both passed over for the default 280, while the tiny
      // 5e-324 is finite and is returned as it is. A default of 0 still beats the caller's 300,
      // but a Bool or String row has no number to offer, so the caller's 42 comes back.
      EXPECT_EQ(pm::prefs::doubleForKey(c.key, c.fallback), c.expected) << what;
      break;
    case Integer:
      // Stored halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The number 3e10 doesn't
      // fit in 32 bits and gives 0, not the default 204800; a stored bool does fall to the
      // default. The catalogue's 0.6 reads as 0 rather than the caller's 7.
      EXPECT_EQ(pm::prefs::integerForKey(c.key, int32_t(c.fallback)), int32_t(c.expected)) << what;
      break;
    case String:
      // A stored number isn't turned into text: 3 under RawDecoderEngine gives the default
      // "fennic", whereas a stored "classic" is returned.
      EXPECT_EQ(pm::prefs::stringForKey(c.key, c.textFallback), c.expectedText) << what;
      break;
    }
    pm::SettingsFile::remove(c.key);
  }
}

TEST(Preferences, IntegersAreStoredAsNumbersThatEveryNumberGetterReads) {
  pm::prefs::setInteger("selectedLogTab", 2);
  JsonValue value;
  ASSERT_TRUE(pm::SettingsFile::get("selectedLogTab", &value));
  EXPECT_EQ(value.kind, JsonValue::Kind::Number);
  EXPECT_EQ(value.number, 2.0);
  EXPECT_TRUE(pm::prefs::boolForKey("selectedLogTab", false)) << "a non-zero number";
  EXPECT_EQ(pm::prefs::doubleForKey("selectedLogTab", 0), 2.0);
  pm::prefs::removeObjectForKey("selectedLogTab");
  EXPECT_FALSE(pm::SettingsFile::get("selectedLogTab"));
  // The result is neither the removed 2 nor the caller's 5: once the key is gone, the catalogue's
  // default of 0 answers.
  EXPECT_EQ(pm::prefs::integerForKey("selectedLogTab", 5), 0);
}

// The first check needs the key to be absent at the start, so a test that stores consent has to
// remove it afterwards, as this one does.
TEST(Preferences, ConsentIsUnansweredUntilStored) {
  EXPECT_FALSE(pm::prefs::consentAnswered());
  pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
  EXPECT_TRUE(pm::prefs::consentAnswered());
  pm::prefs::removeObjectForKey(pm::prefs::kConsentAnsweredKey);
  EXPECT_FALSE(pm::prefs::consentAnswered());
}

TEST(Preferences, RemovingAnAbsentKeyLeavesTheFileUnwritten) {
  pm::prefs::setBool("test.prefs.present", true); // makes the file exist
  // The pending write has to reach the disk before the first stat, or it could land between the
  // two and look like a rewrite caused by the removal.
  pm::SettingsFile::instance().flush();
  const std::string path = pm::SettingsFile::path();
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0) << path;
  pm::prefs::removeObjectForKey("test.prefs.never-stored");
  // This forces out any write the removal might have queued, so that it would show in the second
  // stat.
  pm::SettingsFile::instance().flush();
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "an atomic rewrite would have replaced the file";
  // The times also catch a rewrite in place, which would keep the inode. Seconds alone would miss
  // one made within the same second.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  pm::prefs::removeObjectForKey("test.prefs.present");
}

TEST(Preferences, CatalogueHoldsEachKeyOnceWithADefaultOfItsKind) {
  const std::vector<pm::prefs::Entry>& rows = pm::prefs::catalogue();
  EXPECT_EQ(rows.size(), 74u);
  std::set<std::string> keys;
  for (const pm::prefs::Entry& e : rows) {
    EXPECT_TRUE(keys.insert(e.key).second) << "twice: " << e.key;
    // The addresses are compared, so find() has to return the catalogue's own row and not an equal
    // copy. A second row with the same key would fail here as well.
    EXPECT_EQ(pm::prefs::find(e.key), &e) << e.key;
    const std::string text = e.defaultText;
    switch (e.kind) {
    case pm::prefs::Kind::Bool:
      EXPECT_TRUE(text == "true" || text == "false") << e.key;
      break;
    case pm::prefs::Kind::Integer:
    case pm::prefs::Kind::Double:
      EXPECT_FALSE(text.empty()) << e.key;
      // Numeric defaults are written in plain decimal notation: 0.6 passes, but 1e3 fails because
      // of the e.
      EXPECT_EQ(text.find_first_not_of("0123456789.-"), std::string::npos) << e.key;
      break;
    case pm::prefs::Kind::Json:
      EXPECT_TRUE(text.empty()) << e.key;
      break;
    case pm::prefs::Kind::String:
      break;
    }
  }
  EXPECT_EQ(pm::prefs::find("showwelcomeatlaunch"), nullptr) << "keys are case-sensitive";
  EXPECT_EQ(pm::prefs::find("ShowWelcomeAtLaunc"), nullptr);
  const pm::prefs::Entry* consent = pm::prefs::find(pm::prefs::kConsentAnsweredKey);
  ASSERT_NE(consent, nullptr);
  EXPECT_EQ(consent->kind, pm::prefs::Kind::Bool);
  // The text is a C string, so its contents are compared; EXPECT_EQ would compare the pointers.
  EXPECT_STREQ(consent->defaultText, "false");
  EXPECT_STREQ(consent->pane, "");
}

} // namespace
