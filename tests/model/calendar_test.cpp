// SPDX-License-Identifier: GPL-3.0-or-later
// Calendar boundaries under pinned time zones: rolling months over, times before 1970 in UTC,
// fractions, a daylight-saving day and the long date text.
#include "model/calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Sets TZ for one test and puts UTC back (the test environment's zone) afterwards.
class ZoneScope {
public:
  explicit ZoneScope(const char* zone) { set(zone); }
  ~ZoneScope() { set("UTC"); }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

private:
  static void set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
};

TEST(Calendar, MonthsRollOverThroughTheRuntime) {
  for (const char* zone : {"UTC", "Europe/Rome", "America/New_York"}) {
    ZoneScope scope(zone);
    const struct {
      int year;
      int expectedDay;
    } cases[] = {{2023, 3}, {2024, 2}};
    for (const auto& c : cases) {
      const double jan31 = pm::model::timeFromCalendar(c.year, 0, 31, true) + 15 * 3600;
      const pm::model::CalendarDate d = pm::model::calendarDate(pm::model::addMonths(jan31, 1));
      EXPECT_EQ(d.year, c.year) << zone;
      EXPECT_EQ(d.month, 3) << zone;
      EXPECT_EQ(d.day, c.expectedDay) << zone << " " << c.year;
      const double boundary = pm::model::addMonths(jan31, 1);
      EXPECT_EQ(pm::model::startOfDay(boundary), boundary) << "a boundary is a midnight";
    }
    const double march1 = pm::model::timeFromCalendar(2024, 2, 1, true) + 60;
    const pm::model::CalendarDate before = pm::model::calendarDate(pm::model::startOfDayPlus(march1, -1));
    EXPECT_EQ(before.month, 2);
    EXPECT_EQ(before.day, 29);
    EXPECT_EQ(pm::model::calendarDate(pm::model::addYears(march1, -1)).year, 2023);
    const pm::model::CalendarDate month =
        pm::model::calendarDate(pm::model::startOfMonth(march1 + 20 * 86400));
    EXPECT_EQ(month.day, 1);
    EXPECT_EQ(month.month, 3);
    const pm::model::CalendarDate year = pm::model::calendarDate(pm::model::startOfYear(march1));
    EXPECT_EQ(year.month, 1);
    EXPECT_EQ(year.day, 1);
    EXPECT_EQ(pm::model::yearOf(march1), 2024);
    // Months below 0 and above 11 move the year.
    EXPECT_EQ(pm::model::timeFromCalendar(2024, -1, 1, true), pm::model::timeFromCalendar(2023, 11, 1, true));
    EXPECT_EQ(pm::model::timeFromCalendar(2024, 12, 1, true), pm::model::timeFromCalendar(2025, 0, 1, true));
  }
}

TEST(Calendar, TimesBefore1970UseUtc) {
  ZoneScope scope("Europe/Rome");
  const pm::model::BrokenDownTime b = pm::model::brokenDownTime(-1);
  EXPECT_FALSE(b.local);
  EXPECT_EQ(b.year + 1900, 1969);
  EXPECT_EQ(b.month, 11);
  EXPECT_EQ(b.dayOfMonth, 31);
  EXPECT_EQ(b.hour, 23);
  EXPECT_EQ(b.minute, 59);
  EXPECT_EQ(b.second, 59);
  EXPECT_EQ(b.weekday, 3); // Wednesday
  EXPECT_EQ(pm::model::startOfDay(-1), -86400);
  EXPECT_EQ(pm::model::startOfDayPlus(-1, 1), 0);
  EXPECT_EQ(pm::model::startOfMonth(-1), -31 * 86400);
  EXPECT_EQ(pm::model::longDateText(-1), "Wednesday, December 31, 1969");
  // The proleptic calendar far back: 1 March 1600 was a Wednesday.
  const double t = pm::model::timeFromCalendar(1600, 2, 1, false);
  const pm::model::CalendarDate d = pm::model::calendarDate(t);
  EXPECT_EQ(d.year, 1600);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.weekday, 3);
  // Out-of-range days roll over linearly in the fallback too.
  EXPECT_EQ(pm::model::timeFromCalendar(1970, 0, 0, false), -86400);
  EXPECT_EQ(pm::model::timeFromCalendar(1970, 0, 32, false), 31 * 86400);
}

TEST(Calendar, FractionsBelongToTheirSecond) {
  ZoneScope scope("UTC");
  EXPECT_EQ(pm::model::startOfDay(86399.9), pm::model::startOfDay(86399));
  EXPECT_EQ(pm::model::startOfDay(86399.9), 0);
  EXPECT_EQ(pm::model::startOfDay(86400.0), 86400);
  EXPECT_EQ(pm::model::longDateText(0), "Thursday, January 1, 1970");
  EXPECT_EQ(pm::model::longDateText(1774958400), "Tuesday, March 31, 2026");
}

TEST(Calendar, DaylightSavingDayStartsAtLocalMidnight) {
  ZoneScope scope("Europe/Rome");
  const double noon = 1711879200;                            // 2024-03-31 12:00 CEST
  EXPECT_EQ(pm::model::startOfDay(noon), 1711839600);        // 00:00 CET, 23:00 UTC the day before
  EXPECT_EQ(pm::model::startOfDayPlus(noon, 1), 1711922400); // the next midnight, 23 hours later
  // The autumn day has 25 hours.
  const double autumn = pm::model::startOfDay(1729987200 + 12 * 3600); // 2024-10-27
  EXPECT_EQ(pm::model::startOfDayPlus(autumn, 1) - autumn, 25 * 3600);
}

} // namespace
