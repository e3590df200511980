// SPDX-License-Identifier: GPL-3.0-or-later
// Localisation: counts, dates and times in the interface language's locale, through ICU.
#include "win/shell/l10n.h"

#include "foundation/text.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace pm::l10n {
namespace {

// Seconds from 1601-01-01 (the earliest date shown) to 1970-01-01.
constexpr double kSecondsBefore1970 = 11644473600.0;
// Beyond about year 30000 ICU's calendars stop being meaningful.
constexpr double kLatestSeconds = 9.0e11;

icu::Locale icuLocale() {
  std::string name = localeName();
  for (char& c : name)
    if (c == '-') c = '_';
  return icu::Locale(name.c_str());
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool inRange(double seconds) {
  return std::isfinite(seconds) && seconds >= -kSecondsBefore1970 && seconds <= kLatestSeconds;
}

// The local time zone from TZ (ICU reads it at first use; re-read so tests may pin it).
icu::TimeZone* localZone() {
  return icu::TimeZone::detectHostTimeZone();
}

} // namespace

std::string formatCount(int64_t n) {
  // Counts are formatted often (lists, status lines): the symbols are looked up once per language.
  static std::mutex mutex;
  static std::string cachedLocale, cachedSeparator;
  const std::string locale = localeName();
  std::string separator;
  {
    std::lock_guard lock(mutex);
    if (cachedSeparator.empty() || locale != cachedLocale) {
      cachedSeparator = ",";
      UErrorCode status = U_ZERO_ERROR;
      icu::DecimalFormatSymbols symbols(icuLocale(), status);
      if (U_SUCCESS(status)) {
        std::string s = utf8(symbols.getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
        if (!s.empty()) cachedSeparator = s;
      }
      cachedLocale = locale;
    }
    separator = cachedSeparator;
  }
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

std::string formatDate(double seconds) {
  if (!inRange(seconds)) return {};
  const std::u16string picture = trWide(u"MMM d, yyyy");
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString(picture.data(), static_cast<int32_t>(picture.size())),
                                  icuLocale(), status);
  if (U_FAILURE(status)) return {};
  formatter.adoptTimeZone(localZone());
  icu::UnicodeString text;
  formatter.format(std::trunc(seconds) * 1000.0, text);
  return utf8(text);
}

std::string formatShortTime(double seconds) {
  if (!inRange(seconds)) return {};
  std::unique_ptr<icu::DateFormat> formatter(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale()));
  if (!formatter) return {};
  formatter->adoptTimeZone(localZone());
  icu::UnicodeString text;
  formatter->format(std::trunc(seconds) * 1000.0, text);
  return utf8(text);
}

std::string formatDateTime(double seconds) {
  if (!inRange(seconds)) return {};
  const std::string date = formatDate(seconds);
  if (date.empty()) return {};
  const std::string time = formatShortTime(seconds);
  if (time.empty()) return date;
  return format("%s at %s", date.c_str(), time.c_str());
}

} // namespace pm::l10n
