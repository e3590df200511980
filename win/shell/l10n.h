// SPDX-License-Identifier: GPL-3.0-or-later
// Translation of the program's English texts, plural forms, counts and dates.
//
// Tables are one JSON file per language ("l10n/<code>.json" beside the executable) whose member
// "strings" maps English texts (and plural keys "text#one", "#few", "#many", "#other") to
// translations. The language is chosen once at start-up from the "pm_ui_language" preference,
// else from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), else English. Lookups are
// lock-free and may run on any thread; returned texts live until the process ends.
#pragma once

#include "foundation/text.h"
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::l10n {

struct Language {
  const char* code;   // "en", "de", ..., "zh-Hant"
  const char* locale; // locale for numbers and dates: "en-US", "de-DE", ...
};

// The supported languages, English first.
const std::vector<Language>& languages();

// The supported language code a tag stands for ("de-AT" -> "de", "zh-HK" -> "zh-Hant",
// "pt-PT" -> "pt-BR"); empty when none. ASCII case is ignored.
std::string matchLanguage(std::string_view tag);

// A POSIX locale value as a language tag: "de_DE.UTF-8" -> "de-DE", "pt_PT@euro" -> "pt-PT",
// "C" and "POSIX" -> "en"; empty for an empty value.
using pm::text::tagFromPosixLocale;

// The first supported language of the environment (LANGUAGE's list, then LC_ALL, LC_MESSAGES,
// LANG); empty when none matches.
std::string systemLanguage();

// Chooses the language at start-up and returns its code.
std::string initLanguage();
// Makes a language current (an unsupported code means "en"); listeners run when it changed.
void setLanguage(std::string_view code);
std::string language();
// The current language's locale name, "en-US" for an unknown code.
std::string localeName();
// Called after every change of language, in registration order; an empty callback is dropped.
void onLanguageChanged(std::function<void()> callback);

// Where the tables are read from (default: the executable's folder + "l10n/"), ending in "/".
void setCatalogFolder(std::string folder);

const char* tr(const char* english);
const std::string& tr(const std::string& english);
const char16_t* trWide(const char16_t* english);

// printf formatting of the translated format. A translation whose conversions differ from the
// English format's (in kind, size or order) is not used: the English format is, and the
// mismatch is logged once.
std::string format(const char* english, ...) __attribute__((format(printf, 1, 2)));

// Plural category of a count in a language: 0 one, 1 few, 2 many, 3 other.
int pluralCategory(std::string_view code, int64_t count);

// The singular (count exactly 1, when given) or plural text, translated, with its first "%d"
// replaced by the count.
std::string plural(const char* singular, const char* pluralFormat, int32_t count);
// The same choice, unformatted.
std::string pluralText(const char* singular, const char* pluralFormat, int32_t count);
// The chosen format filled with the arguments, which follow the English plural format. The
// singular and translations may leave arguments out but not reorder them; one that does falls
// back to the English choice (logged once).
std::string pluralFormat(const char* singular, const char* pluralFormat, int32_t count, ...);

// Decimal text with the locale's thousands separator.
std::string formatCount(int64_t n);
// The local date (picture "MMM d, yyyy", translated), empty before 1601 or on failure.
std::string formatDate(double secondsSince1970);
// "%s at %s" of the date and the short local time; the date alone when the time fails.
std::string formatDateTime(double secondsSince1970);
// The locale's short local time (no seconds), empty on failure.
std::string formatShortTime(double secondsSince1970);

} // namespace pm::l10n
