// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's number, byte-count and clock-time texts; the locale's symbols through ICU.
#include "browser/inspector/inspector_format.h"

#include "win/shell/l10n.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

namespace pm::browser::inspector {

namespace {

// Seconds from 1601-01-01 (the earliest moment a clock time is given for) to 1970-01-01; beyond
// about the year 30000 ICU's calendars stop being meaningful.
constexpr double kSecondsBefore1970 = 11644473600.0;
constexpr double kLatestSeconds = 9.0e11;

icu::Locale interfaceLocale(const std::string& tag) {
  std::string name = tag;
  for (char& c : name)
    if (c == '-') c = '_';
  return icu::Locale(name.c_str());
}

std::string icuUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string separatorOf(const std::string& localeName) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(interfaceLocale(localeName), status);
  if (U_FAILURE(status)) return ".";
  std::string s = icuUtf8(symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
  return s.empty() ? "." : s;
}

} // namespace

std::string decimalSeparator() {
  // Asked for every number a tab formats: the symbols are looked up once per language.
  static std::mutex mutex;
  static std::string cachedLocale, cachedSeparator;
  const std::string locale = pm::l10n::localeName();
  std::lock_guard lock(mutex);
  if (cachedSeparator.empty() || locale != cachedLocale) {
    cachedSeparator = separatorOf(locale);
    cachedLocale = locale;
  }
  return cachedSeparator;
}

std::string formatFixed(double x, unsigned decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", int(decimals), x);
  std::string text = buffer;
  if (const size_t dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, decimalSeparator());
  return text;
}

std::string formatCompact(double x, unsigned decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", int(decimals), x);
  std::string text = buffer;
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (const size_t dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, decimalSeparator());
  return text;
}

std::string formatByteCount(int64_t bytes) {
  if (bytes <= 0) return pm::l10n::tr("Zero KB");
  if (bytes < 1000) {
    const int32_t n = static_cast<int32_t>(bytes);
    return formatCount(pm::l10n::pluralText("%d byte", "%d bytes", n).c_str(), bytes);
  }
  const double x = static_cast<double>(bytes);
  // Each bound is where the rounded value would reach 1000 of the unit, which then moves up.
  if (x < 999500) return formatCompact(std::round(x / 1000), 0) + " KB";
  if (x < 999950000) return formatCompact(x / 1000000, 1) + " MB";
  if (x < 999995000000) return formatCompact(x / 1000000000, 2) + " GB";
  return formatCompact(x / 1000000000000, 2) + " TB";
}

std::string formatClockTime(double unixSeconds) {
  if (!std::isfinite(unixSeconds) || unixSeconds < -kSecondsBefore1970 || unixSeconds > kLatestSeconds)
    return {};
  std::unique_ptr<icu::DateFormat> formatter(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, interfaceLocale(pm::l10n::localeName())));
  if (!formatter) return {};
  // The zone from TZ, read again on each call so that a changed zone is followed.
  formatter->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString text;
  formatter->format(std::floor(unixSeconds * 1000.0), text);
  return icuUtf8(text);
}

std::string formatCount(const char* format, int64_t n) {
  std::string text = format ? format : "";
  if (text.size() < 2) return text;
  if (const size_t at = text.find("%d"); at != std::string::npos)
    text.replace(at, 2, pm::l10n::formatCount(n));
  return text;
}

} // namespace pm::browser::inspector
