// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences service over the settings file: getters with their fall-backs and the setters.
#include "foundation/compat/ns_defaults.h"
#include "win/shell/services.h"

#include <gtest/gtest.h>

namespace {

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
}

TEST(Preferences, MissingOrUnfitValuesReadAsTheFallBack) {
  struct Case {
    const char* key;
    ns::Any stored;
    int64_t integer;
    double number;
  } cases[] = {
      {"test.prefs.none", ns::Any(), 4, 1.5},
      {"test.prefs.text", ns::Any(std::string("12")), 4, 1.5},
      {"test.prefs.whole", ns::Any(2.75), 2, 2.75},
      {"test.prefs.huge", ns::Any(1e300), 4, 1e300},
  };
  for (const Case& c : cases) {
    ns::defaults::setObjectForKey(c.stored, c.key); // Null removes the key
    EXPECT_EQ(pm::prefs::integerForKey(c.key, 4), c.integer) << c.key;
    EXPECT_EQ(pm::prefs::doubleForKey(c.key, 1.5), c.number) << c.key;
  }
}

} // namespace
