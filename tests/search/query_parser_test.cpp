// SPDX-License-Identifier: GPL-3.0-or-later
// The natural-language query parser over English and Italian texts, on a Wednesday at 10:00 in
// Rome: every rule with its chip, the edges of numbers and years, the equipment asked for once,
// translated chips, the chip limit, and searchText leaving the index alone for an empty query.
#include "foundation/text.h"
#include "search/query_parser.h"
#include "search/search_index.h"
#include "tests/model/model_test_support.h"
#include "tests/search/search_test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

namespace pm::search::testing {
namespace {

constexpr double kWednesday10 = 1707901200; // 2024-02-14 10:00 in Rome

// Uses the time zone of the process, so the expected texts hold only while the fixture's
// ScopedTimeZone is in place. Fractions and seconds are dropped: kWednesday10 gives 2024-02-14
// 10:00.
std::string localTime(double t) {
  const time_t seconds = static_cast<time_t>(t);
  tm parts{};
  localtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
  return text;
}

// The separator goes in only once out has text, so an empty first item leaves no trace: {"", "a"}
// gives a.
std::string joined(const std::vector<std::string>& list, const char* separator) {
  std::string out;
  for (const std::string& item : list) out += (out.empty() ? "" : separator) + item;
  return out;
}

// Every field that is not at its default, in one line.
std::string describe(const SearchQuery& q) {
  std::string out;
  // Fields are added in a fixed order, whatever the order in the query, and the whole line is
  // compared. A condition the parser sets by mistake therefore fails a case as surely as one it
  // leaves out.
  const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
  if (!q.words.empty()) add("words=[" + joined(q.words, ",") + "]");
  if (!q.nameTerms.empty()) add("names=[" + joined(q.nameTerms, ",") + "]");
  if (q.captureRange)
    add("capture=" + localTime(q.captureRange->first) + ".." + localTime(q.captureRange->second));
  if (q.hourRange)
    add("hours=" + std::to_string(q.hourRange->first) + "-" + std::to_string(q.hourRange->second));
  if (q.equipment) add("equipment=" + *q.equipment);
  if (q.minRating) add("rating=" + std::to_string(*q.minRating));
  if (q.label) add("label=" + *q.label);
  // Enums are written as their numbers, so reordering Orientation or FileKind changes the expected
  // texts: the cases below have 0 for portrait, 1 for landscape and 2 for square.
  if (q.orientation) add("orientation=" + std::to_string(static_cast<int>(*q.orientation)));
  if (!q.kinds.empty()) {
    std::vector<std::string> kinds;
    for (FileKind k : q.kinds) kinds.push_back(std::to_string(static_cast<int>(k)));
    add("kinds=[" + joined(kinds, ",") + "]");
  }
  if (!q.extensions.empty()) add("ext=[" + joined(q.extensions, ",") + "]");
  if (q.isoRange) add("iso=" + std::to_string(q.isoRange->first) + "-" + std::to_string(q.isoRange->second));
  // to_string gives six decimals, 2.800000, and the first four characters are kept: 2.80.
  if (q.aperture) add("f=" + std::to_string(*q.aperture).substr(0, 4));
  if (q.focalLength) add("mm=" + std::to_string(static_cast<int>(*q.focalLength)));
  if (q.withText) add("text");
  if (q.withPeople) add("people");
  // Added even when empty, so a described query always ends with its chips.
  add("chips=[" + joined(q.chips, "|") + "]");
  return out;
}

// Fixes what the parser takes from outside: the zone that decides where a day begins, the current
// time and the list of known equipment. No translate function is set, so chips come out in English
// unless a test sets one.
class ParserTest : public ::testing::Test {
protected:
  ScopedTimeZone rome{"Europe/Rome"};
  SearchQueryEnvironment env;
  int equipmentCalls = 0;
  void SetUp() override {
    env.now = [] { return kWednesday10; };
    env.knownEquipment = [this] {
      // Counts the lookups, so that tests can tell when the parser asked for the list and how
      // often.
      ++equipmentCalls;
      return std::vector<std::string>{"canon eos r5", "canon", "rf 24-70mm f2.8"};
    };
  }
  // Each pair is a query and the describe() line it must give. The text must also come back as
  // typed, with its case and punctuation, although the words are lower-cased.
  void check(const std::vector<std::pair<const char*, const char*>>& cases) {
    for (const auto& [text, expected] : cases) {
      const SearchQuery q = parseQuery(text, env);
      EXPECT_EQ(describe(q), expected) << "for: " << text;
      EXPECT_EQ(q.text, text);
    }
  }
};

// Ranges end where the next period begins, and weeks start on Sunday: from Wednesday the 14th,
// this week is the 11th to the 18th. A month without a year is the latest one begun, so march is
// 2023 and feb is 2024. Several dates are joined into one span, "2019 2021" running from the start
// of 2019 to the start of 2022, while each keeps its chip. Years from 1826 to 2025 count as dates;
// 1825 and 2026 stay words.
TEST_F(ParserTest, EnglishTexts) {
  // Of several ratings the highest holds, of several labels the last. ISO is a band around the
  // number, from 0.75 to 1.34 times it: 800 gives 600 to 1072. Values out of range, such as f/100
  // or 3mm, fall back to search text; there a token mixing letters and digits is a name and one of
  // digits and signs is a word. Literals are split after \x93 because the digits that follow would
  // extend the escape.
  check({
      {"today", "capture=2024-02-14 00:00..2024-02-15 00:00 chips=[today]"},
      {"yesterday", "capture=2024-02-13 00:00..2024-02-14 00:00 chips=[yesterday]"},
      {"this week", "capture=2024-02-11 00:00..2024-02-18 00:00 chips=[this week]"},
      {"last week", "capture=2024-02-04 00:00..2024-02-11 00:00 chips=[last week]"},
      {"this month", "capture=2024-02-01 00:00..2024-03-01 00:00 chips=[this month]"},
      {"last month", "capture=2024-01-01 00:00..2024-02-01 00:00 chips=[last month]"},
      {"this year", "capture=2024-01-01 00:00..2025-01-01 00:00 chips=[this year]"},
      {"last year", "capture=2023-01-01 00:00..2024-01-01 00:00 chips=[last year]"},
      {"march", "capture=2023-03-01 00:00..2023-04-01 00:00 chips=[march 2023]"},
      {"feb", "capture=2024-02-01 00:00..2024-03-01 00:00 chips=[feb 2024]"},
      {"march 2021", "capture=2021-03-01 00:00..2021-04-01 00:00 chips=[march 2021]"},
      {"march april", "capture=2023-03-01 00:00..2023-05-01 00:00 chips=[march 2023|april 2023]"},
      {"2019-2021", "capture=2019-01-01 00:00..2022-01-01 00:00 chips=[2019\xE2\x80\x93"
                    "2021]"},
      {"2019\xE2\x80\x93"
       "2021",
       "capture=2019-01-01 00:00..2022-01-01 00:00 chips=[2019\xE2\x80\x93"
       "2021]"},
      {"2019..2021", "capture=2019-01-01 00:00..2022-01-01 00:00 chips=[2019\xE2\x80\x93"
                     "2021]"},
      {"2019/2021", "capture=2019-01-01 00:00..2022-01-01 00:00 chips=[2019\xE2\x80\x93"
                    "2021]"},
      {"2021-2019", "words=[2021-2019] chips=[text: 2021-2019]"},
      {"2019 2021", "capture=2019-01-01 00:00..2022-01-01 00:00 chips=[2019|2021]"},
      {"2025", "capture=2025-01-01 00:00..2026-01-01 00:00 chips=[2025]"},
      {"1826", "capture=1826-01-01 00:00..1827-01-01 00:00 chips=[1826]"},
      {"1825", "words=[1825] chips=[text: 1825]"},
      {"2026", "words=[2026] chips=[text: 2026]"},
      {"\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85",
       "rating=5 chips=[rating 5+]"},
      {"0+ 6+", "words=[0+,6+] chips=[text: 0+, 6+]"},
      {"3 stars", "rating=3 chips=[rating 3+]"},
      {"4+ 2+", "rating=4 chips=[rating 4+|rating 2+]"},
      {">=4 >3 \xE2\x89\xA5"
       "2",
       "rating=4 chips=[rating 4+|rating 3+|rating 2+]"},
      {"Red", "label=Red chips=[label Red]"},
      {"purple blue", "label=Blue chips=[label Purple|label Blue]"},
      {"portrait", "orientation=0 chips=[portrait]"},
      {"horizontal", "orientation=1 chips=[landscape]"},
      {"with text", "text chips=[with text (OCR)]"},
      {"with writing", "text chips=[with text (OCR)]"},
      {"OCR", "text chips=[with text (OCR)]"},
      {"faces", "people chips=[with people]"},
      {"night", "hours=22-4 chips=[time of day: night]"},
      {"morning", "hours=5-11 chips=[time of day: morning]"},
      {"iso 800", "iso=600-1072 chips=[ISO ~800]"},
      {"iso1600", "iso=1200-2144 chips=[ISO ~1600]"},
      {"iso0", "names=[iso0] chips=[text: iso0]"},
      {"iso", "words=[iso] chips=[text: iso]"},
      {"f/2.8", "f=2.80 chips=[f/2.8]"},
      {"f2.8", "f=2.80 chips=[f/2.8]"},
      {"f/0.5", "names=[f/0.5] chips=[text: f/0.5]"},
      {"f/100", "names=[f/100] chips=[text: f/100]"},
      {"50mm", "mm=50 chips=[50mm]"},
      {"3mm", "names=[3mm] chips=[text: 3mm]"},
      {"postscript", "ext=[ps,eps] chips=[format postscript]"},
      {"eps postscript", "ext=[eps,ps] chips=[format eps|format postscript]"},
      {"png", "kinds=[2] chips=[format png]"},
      {"photoshop raw", "kinds=[0,5] chips=[format photoshop|format raw]"},
      {"cr3", "ext=[cr3] chips=[format cr3]"},
      {"webp", "ext=[webp] chips=[format webp]"},
      {"(beach) img_0042 DSC01234.jpg 2023-05-01",
       "words=[beach,2023-05-01] names=[img_0042,dsc01234.jpg] chips=[text: beach, 2023-05-01, img_0042, "
       "dsc01234.jpg]"},
      {"sunset, red; 4+\xC2\xA0today",
       "words=[sunset] capture=2024-02-14 00:00..2024-02-15 00:00 rating=4 label=Red "
       "chips=[label Red|rating 4+|today|text: sunset]"},
  });
}

// Chips with fixed wording stay English here, as in today or with people, while months, times of
// day and formats repeat the word typed: marzo 2023, notte, grezzi.
TEST_F(ParserTest, ItalianTexts) {
  // testo needs con before it to ask for photos with text; alone it is an ordinary word. Short
  // words such as al are kept too, and the guillemets are stripped like other punctuation.
  check({
      {"oggi", "capture=2024-02-14 00:00..2024-02-15 00:00 chips=[today]"},
      {"ieri", "capture=2024-02-13 00:00..2024-02-14 00:00 chips=[yesterday]"},
      {"questa settimana", "capture=2024-02-11 00:00..2024-02-18 00:00 chips=[this week]"},
      {"scorsa settimana", "capture=2024-02-04 00:00..2024-02-11 00:00 chips=[last week]"},
      {"mese scorso", "capture=2024-01-01 00:00..2024-02-01 00:00 chips=[last month]"},
      {"quest'anno", "capture=2024-01-01 00:00..2025-01-01 00:00 chips=[this year]"},
      {"anno scorso", "capture=2023-01-01 00:00..2024-01-01 00:00 chips=[last year]"},
      {"marzo", "capture=2023-03-01 00:00..2023-04-01 00:00 chips=[marzo 2023]"},
      {"marzo 2021", "capture=2021-03-01 00:00..2021-04-01 00:00 chips=[marzo 2021]"},
      {"3 stelle", "rating=3 chips=[rating 3+]"},
      {"ROSSO", "label=Red chips=[label Red]"},
      {"con testo", "text chips=[with text (OCR)]"},
      {"con scritte", "text chips=[with text (OCR)]"},
      {"persone", "people chips=[with people]"},
      {"notte", "hours=22-4 chips=[time of day: notte]"},
      {"pomeriggio", "hours=12-17 chips=[time of day: pomeriggio]"},
      {"verticale", "orientation=0 chips=[portrait]"},
      {"quadrata", "orientation=2 chips=[square]"},
      {"grezzi documenti", "kinds=[0,6] chips=[format grezzi|format documenti]"},
      {"testo", "words=[testo] chips=[text: testo]"},
      {"\xC2\xABspiaggia\xC2\xBB al tramonto",
       "words=[spiaggia,al,tramonto] chips=[text: spiaggia, al, tramonto]"},
  });
}

TEST_F(ParserTest, PunctuationAloneAsksForNothing) {
  const SearchQuery q = parseQuery("  !? (\"\") \xC2\xAB\xC2\xBB ; , [] {} ''  ", env);
  EXPECT_TRUE(q.isEmpty());
  EXPECT_TRUE(q.chips.empty());
  EXPECT_TRUE(parseQuery("", env).isEmpty());
  // Nothing is left to look up once the punctuation is gone, so the equipment list, which may come
  // from the index, is not asked for.
  EXPECT_EQ(equipmentCalls, 0);
}

TEST_F(ParserTest, TheEquipmentIsAskedForOnceAndOnlyWhenNeeded) {
  // canon and eos both occur in a known name, so they join into one equipment condition with a
  // chip each. testo and xyz are looked up in the same list, without a second call, and stay
  // words.
  SearchQuery q = parseQuery("canon eos testo xyz", env);
  EXPECT_EQ(describe(q), "words=[testo,xyz] equipment=canon eos chips=[camera/lens \xE2\x80\x9C"
                         "canon\xE2\x80\x9D|"
                         "camera/lens \xE2\x80\x9C"
                         "eos\xE2\x80\x9D|text: testo, xyz]");
  EXPECT_EQ(equipmentCalls, 1);
  // The rating and the label are taken first and ab is too short to look up, so the count stays
  // where the first query left it.
  q = parseQuery("4+ red ab", env);
  EXPECT_EQ(equipmentCalls, 1) << "no token of three characters left for it";
  // An environment without the function is allowed: canon is then an ordinary word.
  env.knownEquipment = nullptr;
  EXPECT_EQ(describe(parseQuery("canon", env)), "words=[canon] chips=[text: canon]");
}

TEST_F(ParserTest, ChipsAreTranslatedUnlessTheTranslationBreaksTheFormat) {
  // Keys are the English formats. A translation must keep the conversions of its key: etichetta %d
  // puts a number where label %s has a text, so the English chip is used. The %% in the last one
  // is accepted and prints a single percent sign.
  const std::map<std::string, std::string> italian = {{"rating %d+", "voto %d+"},
                                                      {"today", "oggi"},
                                                      {"label %s", "etichetta %d"},
                                                      {"text: %s", "testo: %s (%%)"}};
  env.translate = [&italian](const std::string& english) {
    // A format without a translation comes back unchanged. The map is held by reference and ends
    // with the test body, before env does, so translate must not be called later than that.
    const auto it = italian.find(english);
    return it == italian.end() ? english : it->second;
  };
  EXPECT_EQ(parseQuery("4+ today red beach", env).chips,
            (std::vector<std::string>{"voto 4+", "oggi", "label Red", "testo: beach (%)"}));
}

TEST_F(ParserTest, AChipIsCutAtACharacterBoundaryWithin511Bytes) {
  std::string word;
  // Each character is two bytes, 600 in all. After the 6 bytes of "text: " there is room for 505,
  // which would split a character in half, so 504 are kept and the chip has 510 bytes.
  for (int i = 0; i < 300; ++i) word += "\xC3\xA9";
  const SearchQuery q = parseQuery(word, env);
  ASSERT_EQ(q.chips.size(), 1u);
  EXPECT_EQ(q.chips[0].size(), 510u);
  EXPECT_EQ(q.chips[0], "text: " + word.substr(0, 504));
  EXPECT_TRUE(pm::text::isValidUtf8(q.chips[0]));
  EXPECT_EQ(q.words, std::vector<std::string>{word}) << "the word itself is not cut";
}

TEST_F(ParserTest, WithoutANowTheClockGivesTheDay) {
  // The fake clock stands at the fixture's Wednesday plus a fraction of a second, so the day must
  // come out as it does with the fixed now. It is declared before the ScopedClock that refers to
  // it, and so outlives it.
  pm::model::testing::FakeClock clock(1000, kWednesday10 + 0.9);
  pm::model::testing::ScopedClock scoped(clock);
  env.now = nullptr;
  EXPECT_EQ(describe(parseQuery("oggi", env)), "capture=2024-02-14 00:00..2024-02-15 00:00 chips=[today]");
}

// Runs on IndexTest because it needs a real index; the environment is a default one, without
// clock, equipment or translation.
TEST_F(IndexTest, SearchTextLeavesTheIndexAloneWhenThereIsNothingToSearchFor) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/beach.jpg")}), 1);
  SearchQueryEnvironment env;
  // Drops what the insert logged, so the empty log below speaks for the search alone.
  log.take();
  // An empty optional means there was nothing to search for. The log and the last search mode,
  // both untouched, show that no query reached the index.
  EXPECT_FALSE(searchText(*index, " ?! () ", env));
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(index->lastSearchMode(), "");
  const std::optional<SearchResult> result = searchText(*index, "Beach", env);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->query.words, std::vector<std::string>{"beach"});
  ASSERT_EQ(result->rows.size(), 1u);
  EXPECT_EQ(result->rows[0].path, "/p/beach.jpg");
  // The log quotes the text as typed, with its capital, although the word searched for is in lower
  // case.
  EXPECT_EQ(log.containing("search index: \"Beach\" -> 1 rows (fts, ").size(), 1u);
  // The photo lies under /p, so limiting the search to /q finds nothing. The search did run, so
  // the result is present and its rows are empty, unlike the case of punctuation alone.
  EXPECT_TRUE(searchText(*index, "beach", env, std::string("/q"))->rows.empty());
}

} // namespace
} // namespace pm::search::testing
