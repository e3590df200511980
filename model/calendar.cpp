// SPDX-License-Identifier: GPL-3.0-or-later
// Calendar boundaries in local time with a UTC fallback.
#include "model/calendar.h"

#include <cmath>
#include <ctime>

namespace pm::model {

namespace calendar_detail {

// Turns seconds since 1970 into calendar fields and calendar dates back into midnights. The
// boundary functions break a time down with brokenDownTime, change a field, and rebuild it through
// timeFromCalendar, passing on the local flag so both halves count in the same zone. The UTC path
// converts between day numbers and dates with daysFromCivil and civilFromDays. Both need division
// that rounds down, since C++ division rounds toward zero: -1 / 86400 is 0, but the day is -1.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12; day may overflow linearly).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the previous year, so a leap day comes last and never
  // shifts a later month. 1970-01-01 becomes year 1969, mp 10, doy 306, and the result is 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = (m + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, where 146000 would give year 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
}

constexpr const char* kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

} // namespace calendar_detail

BrokenDownTime brokenDownTime(double t) {
  namespace d = calendar_detail;
  // Rounds down rather than toward zero, so -0.5 belongs to the last second of 1969.
  const int64_t s = static_cast<int64_t>(std::floor(t));
  BrokenDownTime out;
  if (s >= 0) {
    const std::time_t tt = static_cast<std::time_t>(s);
    std::tm tm{};
    if (localtime_r(&tt, &tm)) {
      out.second = tm.tm_sec;
      out.minute = tm.tm_min;
      out.hour = tm.tm_hour;
      out.dayOfMonth = tm.tm_mday;
      out.month = tm.tm_mon;
      out.year = tm.tm_year;
      out.weekday = tm.tm_wday;
      out.local = true;
      return out;
    }
  }
  const int64_t days = d::floorDiv(s, 86400);
  const int64_t secondsOfDay = s - days * 86400;
  out.hour = static_cast<int>(secondsOfDay / 3600);
  out.minute = static_cast<int>(secondsOfDay % 3600 / 60);
  out.second = static_cast<int>(secondsOfDay % 60);
  int64_t year = 0;
  int month = 1;
  int day = 1;
  d::civilFromDays(days, year, month, day);
  out.year = static_cast<int>(year - 1900);
  out.month = month - 1;
  out.dayOfMonth = day;
  out.weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);
  out.local = false;
  return out;
}

double timeFromCalendar(int64_t year, int64_t month0, int64_t day, bool local) {
  namespace d = calendar_detail;
  // Must run before month0 is reduced: month0 -1 takes one year off here, then becomes 11 below.
  year += d::floorDiv(month0, 12);
  month0 = ((month0 % 12) + 12) % 12;
  if (local) {
    std::tm tm{};
    tm.tm_mday = static_cast<int>(day);
    tm.tm_mon = static_cast<int>(month0);
    tm.tm_year = static_cast<int>(year - 1900);
    // Lets mktime decide whether daylight saving applies on that date; it also rolls over a day
    // outside the month.
    tm.tm_isdst = -1;
    const std::time_t r = std::mktime(&tm);
    if (r != static_cast<std::time_t>(-1)) return static_cast<double>(r);
  }
  // Day overflow is linear from the first of the month, so day 0 is the last day of the month
  // before.
  return 86400.0 * static_cast<double>(d::daysFromCivil(year, month0 + 1, 1) + (day - 1));
}

double startOfDay(double t) {
  const BrokenDownTime b = brokenDownTime(t);
  return timeFromCalendar(b.year + 1900, b.month, b.dayOfMonth, b.local);
}

double startOfDayPlus(double t, int n) {
  const BrokenDownTime b = brokenDownTime(t);
  // Counts calendar days instead of adding 86400 seconds, so the result is still a midnight across
  // a 23- or 25-hour day.
  return timeFromCalendar(b.year + 1900, b.month, static_cast<int64_t>(b.dayOfMonth) + n, b.local);
}

double addMonths(double t, int n) {
  const BrokenDownTime b = brokenDownTime(t);
  // The day is not clamped to the shorter month: January 31 plus one month is March 3, or March 2
  // in a leap year.
  return timeFromCalendar(b.year + 1900, static_cast<int64_t>(b.month) + n, b.dayOfMonth, b.local);
}

double addYears(double t, int n) {
  const BrokenDownTime b = brokenDownTime(t);
  return timeFromCalendar(static_cast<int64_t>(b.year) + 1900 + n, b.month, b.dayOfMonth, b.local);
}

double startOfMonth(double t) {
  const BrokenDownTime b = brokenDownTime(t);
  return timeFromCalendar(b.year + 1900, b.month, 1, b.local);
}

double startOfYear(double t) {
  const BrokenDownTime b = brokenDownTime(t);
  return timeFromCalendar(b.year + 1900, 0, 1, b.local);
}

int yearOf(double t) {
  return brokenDownTime(t).year + 1900;
}

CalendarDate calendarDate(double t) {
  const BrokenDownTime b = brokenDownTime(t);
  return CalendarDate{b.year + 1900, b.month + 1, b.dayOfMonth, b.weekday};
}

std::string longDateText(double t) {
  const BrokenDownTime b = brokenDownTime(t);
  std::string text = calendar_detail::kWeekdayNames[((b.weekday % 7) + 7) % 7];
  text += ", ";
  text += calendar_detail::kMonthNames[((b.month % 12) + 12) % 12];
  text += " " + std::to_string(b.dayOfMonth) + ", " + std::to_string(b.year + 1900);
  return text;
}

} // namespace pm::model
