// SPDX-License-Identifier: GPL-3.0-or-later
// Clock and ISO 8601 formatting and parsing, independent of TZ.
#include "foundation/time.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// The texts must not depend on the local time zone: pin one far from UTC for these tests.
class IsoTime : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "Pacific/Kiritimati", 1); // UTC+14
    tzset();
  }
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(IsoTime, FormatsWithAndWithoutMilliseconds) {
  struct Case {
    double t;
    const char* withMillis;
    const char* plain;
  };
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
      {-0.5, "1969-12-31T23:59:59.500Z", "1969-12-31T23:59:59Z"},
      {1.9996, "1970-01-01T00:00:02.000Z", "1970-01-01T00:00:02Z"},
      {1.5, "1970-01-01T00:00:01.500Z", "1970-01-01T00:00:01Z"},
      {0.0625, "1970-01-01T00:00:00.063Z", "1970-01-01T00:00:00Z"}, // exactly half: rounds up
      {951782400, "2000-02-29T00:00:00.000Z", "2000-02-29T00:00:00Z"},
      {1709208000.25, "2024-02-29T12:00:00.250Z", "2024-02-29T12:00:00Z"},
      {-86400.0 * 365, "1969-01-01T00:00:00.000Z", "1969-01-01T00:00:00Z"},
      {-62135596800.0, "0001-01-01T00:00:00.000Z", "0001-01-01T00:00:00Z"},
      {253402300799.0, "9999-12-31T23:59:59.000Z", "9999-12-31T23:59:59Z"},
      {4102444800.0, "2100-01-01T00:00:00.000Z", "2100-01-01T00:00:00Z"}, // 2100 is no leap year
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.withMillis, pm::time::isoStringWithMillis(c.t)) << c.t;
    EXPECT_EQ(c.plain, pm::time::isoString(c.t)) << c.t;
  }
}

TEST_F(IsoTime, ParsesTheAcceptedForms) {
  const double leapNoon = 1709208000.0; // 2024-02-29T12:00:00Z
  const std::vector<std::pair<const char*, double>> cases = {
      {"2024-02-29T12:00:00Z", leapNoon},
      {"2024-02-29T12:00:00z", leapNoon},
      {"2024-02-29T12:00:00", leapNoon},
      {"2024-02-29 12:00:00", leapNoon},
      {"2024-02-29T12:00:00.25+01:00", leapNoon - 3600 + 0.25},
      {"2024-02-29T12:00:00-0130", leapNoon + 5400},
      {"2024-02-29T12:00:00.5Z", leapNoon + 0.5},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-02-30T00:00:00Z", 1709251200.0}, // runs into March: 2024-03-01
      {"2023-02-30T00:00:00Z", 1677715200.0}, // 2023-03-02
      {"2024-02-29T23:59:60Z", 1709251200.0},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<double> t = pm::time::parseIso(text);
    ASSERT_TRUE(t.has_value()) << text;
    EXPECT_DOUBLE_EQ(expected, *t) << text;
  }
  EXPECT_EQ(pm::time::parseIso("2024-03-01T00:00:00Z"), pm::time::parseIso("2024-02-30T00:00:00Z"));
}

TEST_F(IsoTime, RejectsEverythingElse) {
  for (const char* text : {
           "",
           "2024-2-29T12:00:00Z",      // one-digit month
           "2024-02-29T12:00Z",        // no seconds
           "2024-02-29T12:00:00.Z",    // point without digits
           "2024-02-29T12:00:00+01",   // zone of hours alone
           "2024-02-29T12:00:00Z ",    // trailing space
           " 2024-02-29T12:00:00Z",    // leading space
           "2024-02-29t12:00:00Z",     // lower-case t
           "2024-13-01T00:00:00Z",     // month 13
           "2024-00-01T00:00:00Z",     // month 0
           "2024-01-00T00:00:00Z",     // day 0
           "2024-01-32T00:00:00Z",     // day 32
           "2024-01-01T24:00:00Z",     // hour 24
           "2024-01-01T00:60:00Z",     // minute 60
           "2024-01-01T00:00:61Z",     // second 61
           "2024-01-01T00:00:00+01:0", // short minutes
           "2024-01-01T00:00:00ZZ",    // extra byte
           "2024-01-01T00:00:00.5.5Z", // second fraction
           "2024/01/01T00:00:00Z",     // wrong separators
           "2024-01-01T00:00:0xZ",     // non-digit
       }) {
    EXPECT_FALSE(pm::time::parseIso(text).has_value()) << text;
  }
}

TEST_F(IsoTime, FormatAndParseAreInverseToTheMillisecond) {
  for (double t : {0.0, 1.123, -1.5, 1e9 + 0.999, 1735689599.001, -2208988800.0}) {
    const std::optional<double> back = pm::time::parseIso(pm::time::isoStringWithMillis(t));
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(t, *back, 0.0005) << t;
  }
}

TEST(Clock, NowIsTheSystemTime) {
  const double before = double(std::time(nullptr));
  const double t = pm::time::now();
  const double after = double(std::time(nullptr));
  EXPECT_GE(t, before);
  // std::time may read a coarse clock a tick behind, so at a second's turn it can still give the
  // second before: a tick's leeway past the next second.
  EXPECT_LT(t, after + 1.05);
}

} // namespace
