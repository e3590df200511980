// SPDX-License-Identifier: GPL-3.0-or-later
// Calendar boundaries of times given as seconds since 1970: midnights, firsts of months and
// years, days, months and years later, calendar fields and a long English date. Local time
// through the C library, with the proleptic Gregorian calendar in UTC where local conversion
// is impossible (before 1970, or when the library refuses).
//
// Stateless; safe on any thread (localtime_r, and mktime which the C library makes safe).
#pragma once

#include <cstdint>
#include <string>

namespace pm::model {

// The C library's calendar fields, and whether they came from local time (else UTC).
struct BrokenDownTime {
  int second = 0;
  int minute = 0;
  int hour = 0;
  int dayOfMonth = 1; // 1-31
  int month = 0;      // 0-11
  int year = 70;      // years since 1900
  int weekday = 4;    // 0-6, 0 = Sunday
  bool local = false;
};

struct CalendarDate {
  int year = 1970; // full
  int month = 1;   // 1-12
  int day = 1;     // 1-31
  int weekday = 4; // 0-6, 0 = Sunday
};

// The fields of floor(t).
BrokenDownTime brokenDownTime(double t);
// 00:00:00 of that day; month0 and day may lie outside their ranges and roll over.
double timeFromCalendar(int64_t year, int64_t month0, int64_t day, bool local);
double startOfDay(double t);
double startOfDayPlus(double t, int n);
double addMonths(double t, int n);
double addYears(double t, int n);
double startOfMonth(double t);
double startOfYear(double t);
int yearOf(double t);
CalendarDate calendarDate(double t);
// "Thursday, January 1, 1970": English names, not localised.
std::string longDateText(double t);

} // namespace pm::model
