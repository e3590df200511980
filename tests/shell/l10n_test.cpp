// SPDX-License-Identifier: GPL-3.0-or-later
// Localisation: language choice from tags and the environment, tables, plurals, formats, dates.
#include "win/shell/l10n.h"

#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// Counts lines that contain the text anywhere, over the whole log file. The "logged once" checks
// rely on this: a repeated message gives 2 instead of 1.
int countLines(const std::string& needle) {
  const auto lines = pm::test::logMessages(pm::log::filePath());
  return int(std::count_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

// Has to come before setLanguage or initLanguage, which load the catalogue from this folder.
void useTestCatalogues() {
  pm::l10n::setCatalogFolder(pm::test::dataPath("l10n"));
}

// Matching ignores case, and an empty result means unsupported. Chinese needs a script or a region
// to choose by: CN and SG give zh-Hans, HK, MO and TW give zh-Hant, and a bare "zh" gives nothing.
// Portuguese has one target, so pt-PT gives pt-BR.
TEST(L10n, TagsMatchSupportedLanguages) {
  const std::pair<const char*, const char*> cases[] = {{"de", "de"},           {"DE", "de"},
                                                       {"de-AT", "de"},        {"en-GB", "en"},
                                                       {"pt", "pt-BR"},        {"pt-PT", "pt-BR"},
                                                       {"pt-br", "pt-BR"},     {"zh-CN", "zh-Hans"},
                                                       {"zh-SG", "zh-Hans"},   {"zh-Hans-CN", "zh-Hans"},
                                                       {"zh-hans", "zh-Hans"}, {"zh-HK", "zh-Hant"},
                                                       {"zh-MO", "zh-Hant"},   {"zh-TW", "zh-Hant"},
                                                       {"zh-Hant", "zh-Hant"}, {"zh", ""},
                                                       {"zh-Latn", ""},        {"nb", ""},
                                                       {"sr-Latn", ""},        {"", ""},
                                                       {"ja-JP", "ja"},        {"ko", "ko"},
                                                       {"ru-RU", "ru"},        {"fr-CA", "fr"}};
  for (const auto& [tag, code] : cases) EXPECT_EQ(pm::l10n::matchLanguage(tag), code) << tag;
}

// The encoding after '.' and the modifier after '@' are cut off and '_' becomes '-'. C and POSIX
// mean English, whereas an empty value stays empty, so that the caller can tell "English" from
// "not set".
TEST(L10n, PosixLocaleValuesBecomeTags) {
  const std::pair<const char*, const char*> cases[] = {{"de_DE.UTF-8", "de-DE"},
                                                       {"pt_PT@euro", "pt-PT"},
                                                       {"C", "en"},
                                                       {"POSIX", "en"},
                                                       {"C.UTF-8", "en"},
                                                       {"zh_HK.UTF-8", "zh-HK"},
                                                       {"fr", "fr"},
                                                       {"", ""},
                                                       {"sr_RS.UTF-8@latin", "sr-RS"}};
  for (const auto& [value, tag] : cases) EXPECT_EQ(pm::l10n::tagFromPosixLocale(value), tag) << value;
}

// LANGUAGE comes first, then LC_ALL, LC_MESSAGES and LANG. In the first row "nb" is skipped as
// unsupported and "de_DE.UTF-8" gives "de", even though LC_ALL says C. If nothing supported is
// found the result is empty, not English.
TEST(L10n, SystemLanguageFollowsTheEnvironmentInOrder) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"nb:de_DE.UTF-8:fr", "C.UTF-8", nullptr, nullptr, "de"}, // the first supported entry of the list
      {nullptr, "zh_HK.UTF-8", "fr_FR", "ru_RU", "zh-Hant"},    // LC_ALL wins over the others
      {"", "", "pt_PT@euro", "de_DE", "pt-BR"},                 // empty values count as unset
      {nullptr, nullptr, nullptr, "ru_RU.UTF-8", "ru"},
      {nullptr, nullptr, nullptr, "C", "en"},
      {nullptr, nullptr, nullptr, "nb_NO.UTF-8", ""},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Null removes the variable and an empty string sets it to empty, which are separate cases in
    // the table. All four are written for each row, so nothing is left over from the row before.
    auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    set("LANGUAGE", c.language);
    set("LC_ALL", c.lcAll);
    set("LC_MESSAGES", c.lcMessages);
    set("LANG", c.lang);
    EXPECT_EQ(pm::l10n::systemLanguage(), c.expected) << (c.lang ? c.lang : "-");
  }
}

TEST(L10n, PreferenceWinsOverTheEnvironmentAndUnsupportedFallsBack) {
  useTestCatalogues();
  // The fallback for the second half: it must not win while the preference names a supported
  // language.
  setenv("LANGUAGE", "ru", 1);
  pm::SettingsFile::set("pm_ui_language", vxjson::JsonValue::fromString("de-AT"));
  EXPECT_EQ(pm::l10n::initLanguage(), "de");
  // The locale comes from the chosen language, not from the preference's region: "de-AT" gives
  // "de" and then "de-DE".
  EXPECT_EQ(pm::l10n::localeName(), "de-DE");
  pm::SettingsFile::set("pm_ui_language", vxjson::JsonValue::fromString("sr-Latn"));
  // "sr-Latn" matches no supported language, so the preference is passed over and LANGUAGE
  // decides.
  EXPECT_EQ(pm::l10n::initLanguage(), "ru");
}

// Russian goes by the last digits: 21 and 101 are "one", but 11 and 111 are "many". The sign is
// ignored, so -1 counts like 1.
TEST(L10n, PluralCategories) {
  struct Case {
    const char* code;
    std::vector<int64_t> one, few, many, other;
  } cases[] = {
      {"ru", {1, 21, 101, -1}, {2, 3, 4, 22}, {0, 5, 11, 12, 14, 25, 111}, {}},
      {"fr", {0, 1}, {}, {}, {2, 5, 100}},
      {"pt-BR", {0, 1}, {}, {}, {2}},
      {"de", {1, -1}, {}, {}, {0, 2, 11}},
      {"ja", {}, {}, {}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    // The position in this array is the category number that pluralCategory returns (one 0, few 1,
    // many 2, other 3), so the order must not change.
    const std::vector<int64_t>* lists[] = {&c.one, &c.few, &c.many, &c.other};
    for (int category = 0; category < 4; ++category)
      for (int64_t n : *lists[category])
        EXPECT_EQ(pm::l10n::pluralCategory(c.code, n), category) << c.code << " " << n;
  }
}

TEST(L10n, EnglishPluralsNeedNoTable) {
  EXPECT_EQ(pm::l10n::plural("1 photo", "%d photos", 1), "1 photo");
  EXPECT_EQ(pm::l10n::plural("1 photo", "%d photos", 5), "5 photos");
  // Without a singular text the plural one serves even for 1.
  EXPECT_EQ(pm::l10n::plural(nullptr, "%d photos", 1), "1 photos");
  // pluralText only chooses the pattern; the %d is left for the caller to fill.
  EXPECT_EQ(pm::l10n::pluralText("1 photo", "%d photos", 0), "%d photos");
  // The count is passed twice: first to choose the form, then as the argument for %d. The singular
  // has no %d, so that argument must be dropped and "a.jpg" must still reach %s.
  EXPECT_EQ(pm::l10n::pluralFormat("1 file exported as %s", "%d files exported as %s", 1, 1, "a.jpg"),
            "1 file exported as a.jpg");
  EXPECT_EQ(pm::l10n::pluralFormat("1 file exported as %s", "%d files exported as %s", 3, 3, "a.jpg"),
            "3 files exported as a.jpg");
  EXPECT_EQ(pm::l10n::format("%d of %s", 3, "x"), "3 of x");
}

TEST(L10n, RussianPluralFormsAndFallbacks) {
  useTestCatalogues();
  pm::l10n::setLanguage("ru");
  // The catalogue's texts name their own category, so the result shows which form was chosen: 111
  // ends in 1 but also in 11, hence "many".
  const std::pair<int, const char*> cases[] = {
      {1, "1 фото (one)"},  {21, "21 фото (one)"},  {3, "3 фото (few)"},     {22, "22 фото (few)"},
      {5, "5 фото (many)"}, {11, "11 фото (many)"}, {111, "111 фото (many)"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(pm::l10n::plural("1 photo", "%d photos", n), text) << n;
  // Only "#other" present: every count uses it; no plural entry: the bare key.
  EXPECT_EQ(pm::l10n::plural(nullptr, "%d folders", 1), "1 папок");
  EXPECT_EQ(pm::l10n::plural(nullptr, "%d folders", 3), "3 папок");
  EXPECT_EQ(pm::l10n::plural(nullptr, "%d albums", 2), "2 альбомов");
  EXPECT_EQ(pm::l10n::plural("1 file", "%d files", 2), "2 files"); // nothing translated
}

TEST(L10n, FrenchZeroIsOneGermanZeroIsOther) {
  useTestCatalogues();
  pm::l10n::setLanguage("fr");
  // French counts 0 as "one", and its singular text contains %d, so the number is still shown.
  // German takes "other" for 0.
  EXPECT_EQ(pm::l10n::plural("1 photo", "%d photos", 0), "0 photo");
  pm::l10n::setLanguage("de");
  EXPECT_EQ(pm::l10n::plural("1 photo", "%d photos", 0), "0 Fotos");
  EXPECT_EQ(pm::l10n::plural("1 photo", "%d photos", 1), "1 Foto");
}

TEST(L10n, PluralFormatLeavesOutArgumentsButNeverReorders) {
  useTestCatalogues();
  pm::l10n::setLanguage("de");
  // The German singular has no %d either, so leaving out the count has to work for translations as
  // it does for the English text.
  EXPECT_EQ(pm::l10n::pluralFormat("1 file exported as %s", "%d files exported as %s", 1, 1, "a.jpg"),
            "1 Datei exportiert als a.jpg");
  EXPECT_EQ(pm::l10n::pluralFormat("1 file exported as %s", "%d files exported as %s", 4, 4, "b.jpg"),
            "4 Dateien exportiert als b.jpg");
  // The translation swaps %d and %s: the English text is used, and the fault logged once.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(pm::l10n::pluralFormat(nullptr, "%d of %s copied", 7, 7, "Ordner"), "7 of Ordner copied");
  // The loop asks twice and one line is expected, so a faulty entry does not fill the log.
  EXPECT_EQ(countLines("plural of \"%d of %s copied\" reorders or adds arguments"), 1);
}

// A translation is used only if it takes the same arguments as the English text, because printf
// would otherwise read arguments that are missing or of another type. Words may move around the
// conversions, as in "3 Elemente nach x kopiert".
TEST(L10n, FormatRefusesTranslationsWithOtherConversions) {
  useTestCatalogues();
  pm::l10n::setLanguage("de");
  EXPECT_EQ(pm::l10n::format("Copied %d items to %s", 3, "x"), "3 Elemente nach x kopiert");
  struct Case {
    const char* english;
    // Each row has its own argument list, so the call is wrapped; that also lets the loop run it
    // twice to check that the fault is logged once.
    std::function<std::string()> call;
    std::string expected;
  } cases[] = {
      {"Moved %d items to %s", [] { return pm::l10n::format("Moved %d items to %s", 3, "x"); },
       "Moved 3 items to x"},
      {"Deleted %d items", [] { return pm::l10n::format("Deleted %d items", 3); },
       "Deleted 3 items"},                                                       // extra %s
      {"Saved %s", [] { return pm::l10n::format("Saved %s", "x"); }, "Saved x"}, // %n never reaches printf
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(
        countLines(std::string("translation of \"") + c.english + "\" does not take the same arguments"), 1)
        << c.english;
  }
}

TEST(L10n, MissingAndBrokenCataloguesLogOnceAndStayEnglish) {
  useTestCatalogues();
  const std::string folder = pm::test::dataPath("l10n") + "/";
  pm::l10n::setLanguage("ko"); // no file
  EXPECT_STREQ(pm::l10n::tr("Close"), "Close");
  // Leaving and returning makes the second "ko" a real change; setting the current language again
  // would do nothing and prove nothing about the cache.
  pm::l10n::setLanguage("en");
  pm::l10n::setLanguage("ko"); // cached: not logged again
  pm::l10n::setLanguage("nl"); // not JSON
  pm::l10n::setLanguage("es"); // JSON, not an object
  pm::l10n::setLanguage("it"); // empty "strings"
  EXPECT_EQ(countLines("l10n: no catalog for ko (" + folder + "ko.json): the interface stays in English"), 1);
  EXPECT_EQ(countLines("l10n: " + folder + "nl.json is not valid JSON ("), 1);
  // The parentheses are empty because the text parses as JSON and so there is no parser error to
  // quote; it is refused for not being an object.
  EXPECT_EQ(countLines("l10n: " + folder + "es.json is not valid JSON (): the interface stays in English"),
            1);
  // An empty "strings" is a valid catalogue: it is reported as loaded with 0 strings, not as a
  // fault.
  EXPECT_EQ(countLines("l10n: it, 0 strings"), 1);
}

TEST(L10n, LookupsListenersAndWideCache) {
  useTestCatalogues();
  int calls = 0;
  pm::l10n::onLanguageChanged([&] { ++calls; });
  // An empty listener must be accepted and must not replace the first one, which is still called
  // below.
  pm::l10n::onLanguageChanged({});
  pm::l10n::setLanguage("de");
  pm::l10n::setLanguage("de"); // no change, no call
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(countLines("l10n: de, "), 1);
  EXPECT_STREQ(pm::l10n::tr("Close"), "Schließen");
  EXPECT_STREQ(pm::l10n::tr("Empty"), "Empty"); // an empty translation counts as missing
  const std::string english = "Unknown text";
  // Comparing addresses shows that a missing text returns the caller's own string, not a copy. The
  // result is therefore valid only as long as the argument, and a temporary must not be passed if
  // the reference is kept.
  EXPECT_EQ(&pm::l10n::tr(english), &english);
  const char16_t* first = pm::l10n::trWide(u"Close");
  EXPECT_EQ(std::u16string(first), u"Schließen");
  // The same pointer comes back on a second lookup, so the converted text is kept and not made
  // again. An unknown text returns the pointer passed in.
  EXPECT_EQ(pm::l10n::trWide(u"Close"), first);
  const char16_t* unknown = u"Nope";
  EXPECT_EQ(pm::l10n::trWide(unknown), unknown);
  pm::l10n::setLanguage("xx");
  EXPECT_EQ(pm::l10n::language(), "en");
  // The unsupported "xx" becomes "en", which differs from "de" and so counts as one more change.
  EXPECT_EQ(calls, 2);
}

TEST(L10n, CountsAndDatesFollowTheLocale) {
  useTestCatalogues();
  EXPECT_EQ(pm::l10n::formatCount(1234567), "1,234,567");
  EXPECT_EQ(pm::l10n::formatCount(-1000), "-1,000");
  EXPECT_EQ(pm::l10n::formatCount(999), "999");
  // The smallest value has no positive counterpart in int64_t, so grouping the digits must not
  // depend on simply negating the number.
  EXPECT_EQ(pm::l10n::formatCount(INT64_MIN), "-9,223,372,036,854,775,808");
  // 2024-03-05 14:07:09 UTC; TZ is pinned to UTC for tests.
  const double t = 1709647629;
  EXPECT_EQ(pm::l10n::formatDate(t), "Mar 5, 2024");
  const std::string dateTime = pm::l10n::formatDateTime(t);
  // Compares only the beginning, so what follows the minutes is left open. English uses the
  // 12-hour clock, so 14:07 appears as 2:07.
  EXPECT_EQ(dateTime.rfind("Mar 5, 2024 at 2:07", 0), 0u) << dateTime;
  // One second before the start of 1601 gives an empty text; -11644473600, the first second of
  // that year, is still formatted.
  EXPECT_EQ(pm::l10n::formatDate(-11644473601.0), ""); // before 1601
  EXPECT_EQ(pm::l10n::formatDateTime(-11644473601.0), "");
  EXPECT_NE(pm::l10n::formatDate(-11644473600.0), "");

  pm::l10n::setLanguage("de");
  // The same values after a language change: the grouping mark becomes '.', and the time below
  // uses the 24-hour clock.
  EXPECT_EQ(pm::l10n::formatCount(1234567), "1.234.567");
  EXPECT_EQ(pm::l10n::formatDate(t), "5. März 2024");
  EXPECT_EQ(pm::l10n::formatDateTime(t), "5. März 2024 um 14:07");
}

} // namespace
