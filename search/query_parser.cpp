// SPDX-License-Identifier: GPL-3.0-or-later
// The natural-language query parser: tokens, the rules tried on each token in order, the word
// tables, the capture range, free words and chips.
#include "search/query_parser.h"

#include "foundation/filetypes.h"
#include "foundation/text.h"
#include "model/calendar.h"
#include "model/work_queues.h"
#include "search/search_query.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <map>

namespace pm::search {

namespace query_parser_detail {

// A chip is at most this many bytes, cut at a character boundary.
constexpr size_t kChipBytes = 511;
// Integers of the rules: an optional sign and at most this many digits.
constexpr size_t kIntegerDigits = 18;
// The earliest year a year word names.
constexpr int kFirstYear = 1826;
// An ISO word names a speed up to this.
constexpr int64_t kHighestIso = 1000000;

// The description is the English text that is translated for the chip; kind selects the branch in
// Parser::relative.
struct Relative {
  const char* description;
  int kind; // 0 today, 1 yesterday, 2 this year, 3 this week, 4 last week, 5 this month, 6 last month, 7 last
            // year
};

// The keys are lower-case because they are compared with lower-cased tokens. Keys of relativeTwo
// are two tokens joined by exactly one space, which is how step builds its lookup text.
struct Tables {
  std::map<std::string, std::string> colours;
  std::map<std::string, Orientation> orientations;
  std::map<std::string, std::pair<int32_t, int32_t>> timesOfDay;
  std::map<std::string, Relative> relativeOne, relativeTwo;
  std::map<std::string, int> months;
  std::map<std::string, std::vector<std::string>> formats;
  std::map<std::string, FileKind> kinds;
};

// Built on the first call, which the language makes safe between threads, and never freed, so the
// reference stays valid until the process ends.
const Tables& tables() {
  static const Tables* const made = [] {
    auto* t = new Tables;
    // emplace keeps an existing entry, so a word listed twice in the same map keeps its first
    // value.
    const auto many = [](auto& map, std::initializer_list<const char*> words, auto value) {
      for (const char* word : words) map.emplace(word, value);
    };
    many(t->colours, {"red", "rosso", "rossa", "rosse", "rossi"}, std::string("Red"));
    many(t->colours, {"yellow", "giallo", "gialla", "gialli", "gialle"}, std::string("Yellow"));
    many(t->colours, {"green", "verde", "verdi"}, std::string("Green"));
    many(t->colours, {"blue", "blu", "azzurro", "azzurra"}, std::string("Blue"));
    many(t->colours, {"purple", "viola", "violet", "porpora"}, std::string("Purple"));
    many(t->orientations, {"verticale", "verticali", "portrait", "vertical"}, Orientation::portrait);
    many(t->orientations, {"orizzontale", "orizzontali", "landscape", "horizontal"}, Orientation::landscape);
    many(t->orientations, {"quadrata", "quadrate", "quadrato", "square"}, Orientation::square);
    many(t->timesOfDay, {"mattina", "mattino", "morning"}, std::pair<int32_t, int32_t>(5, 11));
    many(t->timesOfDay, {"pomeriggio", "afternoon"}, std::pair<int32_t, int32_t>(12, 17));
    many(t->timesOfDay, {"sera", "evening"}, std::pair<int32_t, int32_t>(18, 22));
    // The first hour is greater than the last because the night runs over midnight; code that uses
    // hourRange cannot assume an ascending pair.
    many(t->timesOfDay, {"notte", "night"}, std::pair<int32_t, int32_t>(22, 4));
    many(t->relativeOne, {"oggi", "today"}, Relative{"today", 0});
    many(t->relativeOne, {"ieri", "yesterday"}, Relative{"yesterday", 1});
    // The apostrophe inside the word survives tokensOf, which strips quotes only from the ends.
    many(t->relativeOne, {"quest'anno", "questanno"}, Relative{"this year", 2});
    many(t->relativeTwo, {"questa settimana", "this week"}, Relative{"this week", 3});
    many(t->relativeTwo, {"settimana scorsa", "last week", "scorsa settimana"}, Relative{"last week", 4});
    many(t->relativeTwo, {"questo mese", "this month"}, Relative{"this month", 5});
    many(t->relativeTwo, {"mese scorso", "last month", "scorso mese"}, Relative{"last month", 6});
    many(t->relativeTwo, {"questo anno", "this year"}, Relative{"this year", 2});
    many(t->relativeTwo, {"anno scorso", "last year", "scorso anno"}, Relative{"last year", 7});
    // One row per calendar month; the row's position plus one is the month number, so the rows
    // must stay in order.
    const std::vector<std::vector<const char*>> monthWords = {
        {"gennaio", "january", "jan", "gen"},
        {"febbraio", "february", "feb"},
        {"marzo", "march", "mar"},
        {"aprile", "april", "apr"},
        {"maggio", "may", "mag"},
        {"giugno", "june", "jun", "giu"},
        {"luglio", "july", "jul", "lug"},
        {"agosto", "august", "aug", "ago"},
        {"settembre", "september", "sep", "sept", "set"},
        {"ottobre", "october", "oct", "ott"},
        {"novembre", "november", "nov"},
        {"dicembre", "december", "dec", "dic"},
    };
    for (int m = 0; m < 12; ++m)
      for (const char* word : monthWords[m]) t->months.emplace(word, m + 1);
    // These words select file extensions, while the kinds below select a whole FileKind. Several
    // words may lead to the same extension, so step checks for duplicates before adding.
    t->formats = {{"pdf", {"pdf"}},
                  {"svg", {"svg"}},
                  {"eps", {"eps"}},
                  {"illustrator", {"ai"}},
                  {"postscript", {"ps", "eps"}},
                  {"idml", {"idml"}},
                  {"indesign", {"idml"}}};
    many(t->kinds, {"raw", "grezzo", "grezzi"}, FileKind::raw);
    many(t->kinds, {"jpeg", "jpg"}, FileKind::jpeg);
    many(t->kinds, {"png"}, FileKind::png);
    many(t->kinds, {"tiff", "tif"}, FileKind::tiff);
    many(t->kinds, {"heic", "heif"}, FileKind::heic);
    many(t->kinds, {"psd", "photoshop"}, FileKind::psd);
    many(t->kinds, {"document", "documents", "documento", "documenti"}, FileKind::document);
    return t;
  }();
  return *made;
}

// The words after a number that make it a rating.
bool isStarWord(const std::string& word) {
  static const std::array<const char*, 5> kWords = {"stelle", "stella", "stars", "star", "stelline"};
  return std::any_of(kWords.begin(), kWords.end(), [&word](const char* w) { return word == w; });
}

bool isPeopleWord(const std::string& word) {
  static const std::array<const char*, 8> kWords = {"persone", "persona", "people", "volti",
                                                    "volto",   "visi",    "faces",  "face"};
  return std::any_of(kWords.begin(), kWords.end(), [&word](const char* w) { return word == w; });
}

// The phrase is two tokens joined by one space, so the amount of white space the user typed
// between them does not matter.
bool isTextPhrase(const std::string& phrase) {
  static const std::array<const char*, 4> kPhrases = {"con testo", "con scritte", "with text",
                                                      "with writing"};
  return std::any_of(kPhrases.begin(), kPhrases.end(), [&phrase](const char* p) { return phrase == p; });
}

// An optional sign and 1 to 18 digits, nothing else.
std::optional<int64_t> parseInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A lone sign leaves no digits and is refused. Eighteen digits stay below 10^18, which fits in
  // int64_t, so the loop below cannot overflow.
  if (digits.empty() || digits.size() > kIntegerDigits) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// A number the whole text is, by the C library's decimal conversion in the C locale; finite.
std::optional<double> parseDecimal(const std::string& text) {
  // The program's locale may use a decimal comma, which would make strtod stop at the point in
  // "2.8". The locale object is made once and kept; if that fails, every call returns nothing.
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  if (text.empty() || !cLocale) return std::nullopt;
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  // Stopping before the end means trailing characters, as in "50x". The finite test is needed
  // because strtod accepts "inf" and "nan" and returns infinity on overflow.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

size_t characterCount(std::string_view text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Counts matches that do not overlap: ".." occurs twice in "....". The part must not be empty, or
// the search would never move forward.
size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// The lower-cased tokens: split at white space, "," and ";" (and no-break spaces), the listed
// brackets, marks and quotes stripped from both ends.
std::vector<std::string> tokensOf(std::string_view text) {
  // The last two entries are the two-byte UTF-8 forms of « and », which is why the list holds
  // strings and not single characters.
  static const std::array<std::string_view, 12> kStripped = {"(", ")", "[",  "]", "{",        "}",
                                                             "!", "?", "\"", "'", "\xC2\xAB", "\xC2\xBB"};
  const std::string lower = pm::text::lowercase(text);
  std::vector<std::string> tokens;
  std::string part;
  const auto finish = [&] {
    std::string_view t = part;
    // Repeats until a full pass strips nothing, because marks can be nested in any order. For
    // "(raw)" inside double quotes, the first pass takes the quotes, the second the brackets, and
    // the third finds nothing.
    for (bool stripped = true; stripped && !t.empty();) {
      stripped = false;
      for (std::string_view s : kStripped) {
        if (t.size() >= s.size() && t.substr(0, s.size()) == s) {
          t.remove_prefix(s.size());
          stripped = true;
        }
        if (t.size() >= s.size() && t.substr(t.size() - s.size()) == s) {
          t.remove_suffix(s.size());
          stripped = true;
        }
      }
    }
    // A piece made only of marks disappears here. Tokens are therefore never empty, which rating
    // relies on when it calls back().
    if (!t.empty()) tokens.emplace_back(t);
    part.clear();
  };
  for (size_t i = 0; i < lower.size(); ++i) {
    const char c = lower[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ',' || c == ';') {
      finish();
    } else if (c == '\xC2' && i + 1 < lower.size() && lower[i + 1] == '\xA0') {
      finish();
      // Steps over the second byte of the no-break space, which would otherwise begin the next
      // token.
      ++i;
    } else {
      part += c;
    }
  }
  // The last token has no separator after it and is closed here.
  finish();
  return tokens;
}

// Fills a chip format that has exactly one conversion (%d, %s or %g) with its value; a
// translation whose conversions differ from that is not used.
bool hasOnlyConversion(const std::string& format, char conversion) {
  int found = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // A lone percent sign at the end is an incomplete conversion. Widths are refused as well: in
    // "%5d" the character after the sign is "5", not "d".
    if (i + 1 >= format.size()) return false;
    const char next = format[++i];
    if (next == '%') continue;
    if (next != conversion) return false;
    ++found;
  }
  return found == 1;
}

// Substitutes by hand instead of calling printf, so a percent sign in the user's own words is
// copied as plain text. Every conversion receives the same value, so the format should have passed
// hasOnlyConversion.
std::string fill(const std::string& format, const std::string& value) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      out += format[i + 1] == '%' ? std::string("%") : value;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// "%g" of printf: six significant digits, independent of the locale.
std::string shortDecimal(double value) {
  char buffer[64];
  // Gives 2.8 as "2.8" and 50 as "50". to_chars writes no terminating NUL, so the string is built
  // from the returned end pointer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

// Good for a single run: run moves the query out, and finishFreeWords moves the free words. Each
// rule writes its field of query_ and adds a chip that shows the user how the words were
// understood.
class Parser {
public:
  Parser(std::string_view text, const SearchQueryEnvironment& environment) : env_(environment) {
    query_.text = std::string(text);
    tokens_ = tokensOf(text);
  }

  SearchQuery run() {
    // Text without tokens returns with only its text set, before the clock or any other callback
    // of the environment is used.
    if (tokens_.empty()) return std::move(query_);
    // The time is read once, so that all the date words of one query refer to the same moment,
    // even when parsing happens around midnight.
    now_ = env_.now ? env_.now() : std::floor(pm::model::clock().wallSeconds());
    const pm::model::CalendarDate today = pm::model::calendarDate(now_);
    currentYear_ = today.year;
    currentMonth_ = today.month;
    weekday_ = today.weekday;
    // step returns at least 1, which guarantees that the loop ends.
    for (size_t i = 0; i < tokens_.size();) i += step(i);
    if (start_ && end_ && *end_ > *start_) query_.captureRange = std::make_pair(*start_, *end_);
    // Runs after all tokens, so the free words share a single chip and it comes last.
    finishFreeWords();
    return std::move(query_);
  }

private:
  std::string translated(const char* english) const {
    return env_.translate ? env_.translate(english) : std::string(english);
  }
  void chip(const std::string& text) { query_.chips.emplace_back(pm::text::utf8Prefix(text, kChipBytes)); }
  void chip(const char* english, char conversion, const std::string& value) {
    std::string format = translated(english);
    // A translated format with a missing or different conversion would lose the value, so the
    // English one takes its place.
    if (!hasOnlyConversion(format, conversion)) format = english;
    chip(fill(format, value));
  }

  // Keeps one span that covers every period named, gaps included: "2019 2021" runs from the start
  // of 2019 to the start of 2022 and so takes in 2020. The end passed in is the first moment after
  // the period.
  void widen(double from, double to) {
    start_ = start_ ? std::min(*start_, from) : from;
    end_ = end_ ? std::max(*end_, to) : to;
  }

  std::optional<int> yearIn(const std::string& token) const {
    if (token.size() != 4) return std::nullopt;
    const std::optional<int64_t> year = parseInteger(token);
    // A token of four bytes that starts with a sign has at most three digits and fails the lower
    // bound. Next year is still accepted; later numbers go on to the other rules.
    if (!year || *year < kFirstYear || *year > currentYear_ + 1) return std::nullopt;
    return static_cast<int>(*year);
  }

  double yearStart(int year) const { return pm::model::timeFromCalendar(year, 0, 1, true); }
  // Months are 1 to 12 here but start at 0 in timeFromCalendar. For the end of December step
  // passes 13, so this relies on month index 12 carrying over into January of the next year.
  double monthStart(int year, int month) const {
    return pm::model::timeFromCalendar(year, month - 1, 1, true);
  }

  // The rule that takes the token at i, or a free word; the number of tokens consumed.
  size_t step(size_t i) {
    // The first rule that matches takes the token, so the order of the rules is part of the
    // behaviour. A rule that declines must leave query_ untouched, since the next rules then see
    // the same token. Equipment comes last because it matches any part of a known name and would
    // take words meant for other rules.
    const Tables& t = tables();
    const std::string& token = tokens_[i];
    // Points into tokens_, which does not change while the rules run.
    const std::string* next = i + 1 < tokens_.size() ? &tokens_[i + 1] : nullptr;

    if (const size_t used = rating(token, next)) return used;
    if (const auto it = t.colours.find(token); it != t.colours.end()) {
      // A single value: a later colour word replaces an earlier one.
      query_.label = it->second;
      chip("label %s", 's', it->second);
      return 1;
    }
    if (const auto it = t.orientations.find(token); it != t.orientations.end()) {
      query_.orientation = it->second;
      // Indexed by the value of the enum, so the names must follow the order of Orientation.
      static const char* const kNames[] = {"portrait", "landscape", "square"};
      chip(translated(kNames[static_cast<int>(it->second)]));
      return 1;
    }
    // Needs both words; "with" or "con" on its own goes on to the later rules.
    if (next && isTextPhrase(token + " " + *next)) {
      query_.withText = true;
      chip(translated("with text (OCR)"));
      return 2;
    }
    if (token == "ocr") {
      query_.withText = true;
      chip(translated("with text (OCR)"));
      return 1;
    }
    if (isPeopleWord(token)) {
      query_.withPeople = true;
      chip(translated("with people"));
      return 1;
    }
    if (const auto it = t.timesOfDay.find(token); it != t.timesOfDay.end()) {
      query_.hourRange = it->second;
      chip("time of day: %s", 's', token);
      return 1;
    }
    if (const auto it = t.relativeOne.find(token); it != t.relativeOne.end()) {
      relative(it->second);
      return 1;
    }
    if (next) {
      // The second word decides: "last week" and "last month" are different entries, and both
      // tokens are consumed.
      if (const auto it = t.relativeTwo.find(token + " " + *next); it != t.relativeTwo.end()) {
        relative(it->second);
        return 2;
      }
    }
    if (const auto it = t.months.find(token); it != t.months.end()) {
      const int month = it->second;
      // Without a year, the month means its latest occurrence, the current month included. In
      // March 2024, "march" gives 2024 and "april" gives 2023.
      int year = currentMonth_ >= month ? currentYear_ : currentYear_ - 1;
      size_t used = 1;
      if (next) {
        if (const std::optional<int> named = yearIn(*next)) {
          year = *named;
          // The year must be consumed with the month; left in place, it would be read as a token
          // of its own and widen the range to the whole year.
          used = 2;
        }
      }
      widen(monthStart(year, month), monthStart(year, month + 1));
      chip(token + " " + std::to_string(year));
      return used;
    }
    if (yearRange(token)) return 1;
    if (const std::optional<int> year = yearIn(token)) {
      widen(yearStart(*year), yearStart(*year + 1));
      chip(std::to_string(*year));
      return 1;
    }
    if (const size_t used = iso(token, next)) return used;
    if (aperture(token)) return 1;
    // The size test requires something before "mm". A length outside 4 to 2000 is not an error;
    // the token simply goes on to the rules below.
    if (token.size() > 2 && token.compare(token.size() - 2, 2, "mm") == 0) {
      const std::optional<double> mm = parseDecimal(token.substr(0, token.size() - 2));
      if (mm && *mm >= 4 && *mm <= 2000) {
        query_.focalLength = *mm;
        chip(shortDecimal(*mm) + "mm");
        return 1;
      }
    }
    if (const auto it = t.formats.find(token); it != t.formats.end()) {
      for (const std::string& ext : it->second)
        if (std::find(query_.extensions.begin(), query_.extensions.end(), ext) == query_.extensions.end())
          query_.extensions.push_back(ext);
      chip("format %s", 's', token);
      return 1;
    }
    if (const auto it = t.kinds.find(token); it != t.kinds.end()) {
      query_.kinds.insert(it->second);
      chip("format %s", 's', token);
      return 1;
    }
    // Reached only by extensions that are not in the two tables above, so "png" selects a file
    // kind while less common raw extensions are matched literally.
    if (pm::filetypes::rawExtensions().count(token) || pm::filetypes::secondaryRawExtensions().count(token) ||
        pm::filetypes::previewOnlyRawExtensions().count(token) ||
        pm::filetypes::imageExtensions().count(token)) {
      query_.extensions.push_back(token);
      chip("format %s", 's', token);
      return 1;
    }
    // The length is tested first: one or two letters would occur in almost any equipment name, and
    // such tokens need not cause the list to be fetched.
    if (characterCount(token) >= 3 && isKnownEquipment(token)) {
      // Several equipment words become one text in the order typed, joined by spaces.
      query_.equipment = query_.equipment ? *query_.equipment + " " + token : token;
      chip("camera/lens \xE2\x80\x9C%s\xE2\x80\x9D", 's', token);
      return 1;
    }
    free_.push_back(token);
    return 1;
  }

  size_t rating(const std::string& token, const std::string* next) {
    static const std::string kStar = "\xE2\x98\x85";
    std::optional<int64_t> value;
    size_t used = 1;
    // The star takes three bytes. The token is all stars when its length is a multiple of 3 and it
    // holds a third as many stars as bytes: "★★★" is 9 bytes with 3 stars. More than five count as
    // five.
    if (token.size() % kStar.size() == 0 && occurrences(token, kStar) == token.size() / kStar.size()) {
      value = std::min<int64_t>(static_cast<int64_t>(token.size() / kStar.size()), 5);
    } else if (token.back() == '+') {
      value = parseInteger(std::string_view(token).substr(0, token.size() - 1));
    } else if (token.rfind("\xE2\x89\xA5", 0) == 0) {
      value = parseInteger(std::string_view(token).substr(3));
    } else if (token.rfind(">=", 0) == 0) {
      // Has to come before the test for ">", which would also match ">=4" and then fail on "=4".
      value = parseInteger(std::string_view(token).substr(2));
    } else if (token.rfind(">", 0) == 0) {
      value = parseInteger(std::string_view(token).substr(1));
    } else if (next && isStarWord(*next)) {
      // A bare number is a rating only when a star word follows, and both tokens are then
      // consumed.
      value = parseInteger(token);
      used = 2;
    }
    // Returning 0 hands the token back to step, so "6 stars" is not taken as a rating.
    if (!value || *value < 1 || *value > 5) return 0;
    const int32_t r = static_cast<int32_t>(*value);
    // With several ratings the strictest wins: "3+ 4+" asks for at least 4.
    query_.minRating = std::max(r, query_.minRating.value_or(0));
    chip("rating %d+", 'd', std::to_string(r));
    return used;
  }

  void relative(const Relative& r) {
    using namespace pm::model;
    const double today = startOfDay(now_);
    switch (r.kind) {
    case 0:
      widen(today, startOfDayPlus(now_, 1));
      break;
    case 1:
      widen(startOfDayPlus(now_, -1), today);
      break;
    case 2:
      widen(startOfYear(now_), addYears(startOfYear(now_), 1));
      break;
    case 3:
      // Weeks start on the day whose weekday is 0. With weekday_ at 3, this week runs from 3 days
      // back to 4 days ahead, and last week from 10 days back to 3 days back.
      widen(startOfDayPlus(now_, -weekday_), startOfDayPlus(now_, 7 - weekday_));
      break;
    case 4:
      widen(startOfDayPlus(now_, -weekday_ - 7), startOfDayPlus(now_, -weekday_));
      break;
    case 5:
      widen(startOfMonth(now_), addMonths(startOfMonth(now_), 1));
      break;
    case 6:
      // Last month ends exactly where this month begins, so naming both gives one span without a
      // gap.
      widen(addMonths(startOfMonth(now_), -1), startOfMonth(now_));
      break;
    case 7:
      widen(addYears(startOfYear(now_), -1), startOfYear(now_));
      break;
    }
    chip(translated(r.description));
  }

  bool yearRange(const std::string& token) {
    static const std::array<std::string_view, 4> kSeparators = {"-", "\xE2\x80\x93", "..", "/"};
    for (std::string_view separator : kSeparators) {
      // Exactly one separator is required, so a full date such as "2019-05-01" is not taken for a
      // range of years.
      if (occurrences(token, separator) != 1) continue;
      const size_t at = token.find(separator);
      const std::optional<int> first = yearIn(token.substr(0, at));
      const std::optional<int> last = yearIn(token.substr(at + separator.size()));
      // Both sides must be valid years in ascending order; "2021-2019" is left to the later rules.
      if (!first || !last || *last < *first) return false;
      // The last year is included in full, so the span ends at the start of the year after it.
      widen(yearStart(*first), yearStart(*last + 1));
      chip(std::to_string(*first) + "\xE2\x80\x93" + std::to_string(*last));
      return true;
    }
    return false;
  }

  size_t iso(const std::string& token, const std::string* next) {
    if (token.rfind("iso", 0) != 0) return 0;
    std::optional<int64_t> value;
    size_t used = 1;
    // "iso" alone takes its number from the next token, while "iso800" carries it. Words such as
    // "isolated" fail the integer parse and return 0.
    if (token.size() == 3) {
      if (!next) return 0;
      value = parseInteger(*next);
      used = 2;
    } else {
      value = parseInteger(std::string_view(token).substr(3));
    }
    if (!value || *value < 1 || *value > kHighestIso) return 0;
    // The search takes in nearby speeds, and both ends are cut to whole numbers: 125 gives 93.75
    // and 167.5, so 93 to 167. The cap on the value keeps the upper end within int32_t.
    const auto from = static_cast<int32_t>(static_cast<double>(*value) * 0.75);
    const int32_t low = from > 0 ? from : 0;
    const int32_t high = std::max(low, static_cast<int32_t>(static_cast<double>(*value) * 1.34));
    query_.isoRange = std::make_pair(low, high);
    chip("ISO ~%d", 'd', std::to_string(*value));
    return used;
  }

  bool aperture(const std::string& token) {
    std::string rest;
    // The longer prefix goes first, since "f" also matches "f/2.8" and would leave "/2.8", which
    // is not a number.
    if (token.rfind("f/", 0) == 0)
      rest = token.substr(2);
    else if (token.rfind("f", 0) == 0)
      rest = token.substr(1);
    else
      return false;
    const std::optional<double> number = parseDecimal(rest);
    // Other words that begin with "f" fail the number parse and end here too, which returns them
    // to the remaining rules.
    if (!number || *number < 0.7 || *number > 64) return false;
    query_.aperture = *number;
    chip("f/" + shortDecimal(*number));
    return true;
  }

  bool isKnownEquipment(const std::string& token) {
    // The optional tells "not fetched yet" from "fetched but empty", so an empty list is not
    // requested again for every word.
    if (!equipment_) equipment_ = env_.knownEquipment ? env_.knownEquipment() : std::vector<std::string>{};
    // A plain, case-sensitive search inside each name. Tokens are lower-case, so only the
    // lower-case parts of the known names can match.
    return std::any_of(equipment_->begin(), equipment_->end(),
                       [&token](const std::string& known) { return known.find(token) != std::string::npos; });
  }

  // A free word that looks like a file name or a code goes to the name terms.
  static bool looksLikeName(const std::string& word) {
    // "img_2041" and "dsc1234" become name terms, while "beach" and "2041" stay ordinary words.
    if (word.find('_') != std::string::npos || word.find('.') != std::string::npos) return true;
    const bool digit = std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool letter = std::any_of(word.begin(), word.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      // Bytes from 128 up belong to multi-byte UTF-8 characters and count as letters, so an
      // accented letter next to a digit also looks like a name.
      return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 128;
    });
    return digit && letter;
  }

  void finishFreeWords() {
    for (std::string& word : free_)
      (looksLikeName(word) ? query_.nameTerms : query_.words).push_back(std::move(word));
    if (query_.words.empty() && query_.nameTerms.empty()) return;
    std::string joined;
    // Ordinary words are listed before name terms, whatever the order typed: "dsc1234 beach" shows
    // as "beach, dsc1234".
    for (const std::vector<std::string>* list : {&query_.words, &query_.nameTerms})
      for (const std::string& word : *list) {
        if (!joined.empty()) joined += ", ";
        joined += word;
      }
    chip("text: %s", 's', joined);
  }

  // A reference, not a copy: the environment has to outlive the parser.
  const SearchQueryEnvironment& env_;
  SearchQuery query_;
  std::vector<std::string> tokens_;
  double now_ = 0;
  int currentYear_ = 1970;
  int currentMonth_ = 1;
  int weekday_ = 0;
  // widen sets both together, so either both hold a value or neither does.
  std::optional<double> start_, end_;
  std::optional<std::vector<std::string>> equipment_; // fetched at most once, when first needed
  std::vector<std::string> free_;
};

} // namespace query_parser_detail

SearchQuery parseQuery(std::string_view text, const SearchQueryEnvironment& environment) {
  // The parser lives only for this expression, well within the lifetime of the caller's
  // environment.
  return query_parser_detail::Parser(text, environment).run();
}

std::optional<SearchResult> searchText(SearchIndex& index, std::string_view text,
                                       const SearchQueryEnvironment& environment,
                                       const std::optional<std::string>& folder) {
  const SearchQuery query = parseQuery(text, environment);
  // No value means the text gave nothing to search for, which lets a caller tell that apart from a
  // search that ran and found nothing.
  if (query.isEmpty()) return std::nullopt;
  return runQuery(index, query, folder);
}

} // namespace pm::search
