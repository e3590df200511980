// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8/UTF-16 conversion, validation, comparison, case mapping, folding and trimming.
#include "foundation/text.h"
#include "foundation/utf8_stderr.h"

#include "tests/support/test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pm::text::NormalizationForm;

// Pins the text functions with tables of inputs and exact results, mostly written as byte escapes
// so that each encoded form is visible. Most tests loop over their table and call functions that
// depend only on their arguments. Two carry state: the stderr test keeps unfinished bytes in a
// pending buffer between calls, and the locale test changes LC_ALL for the process and runs pmtool
// once per row. Utf8Case serves both conversion directions, so which field is input and which is
// expected depends on the test.
struct Utf8Case {
  std::string bytes;
  std::u16string wide;
};

TEST(Text, Utf8ToWideReplacesEachBrokenSequenceAsSpecified) {
  // A sequence with all its continuation bytes but a forbidden value gives one replacement: E0 80
  // 80 becomes a single U+FFFD. If a continuation byte is missing, the lead and each stray byte
  // are replaced separately: F0 9F 98 before "A" gives three, then the letter. Literals are split
  // before letters such as "a" because a hex escape takes in every hex digit that follows it.
  const std::vector<Utf8Case> cases = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"}, // U+10FFFF, the largest code point
      {"\xC3\x28", u"\uFFFD("},              // broken sequence consumes only its lead byte
      {"\xE0\x80\x80", u"\uFFFD"},           // overlong: one replacement for the whole
      {"\xC0\x80", u"\uFFFD"},               // overlong NUL
      {"\xED\xA0\x80", u"\uFFFD"},           // surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},       // above U+10FFFF
      {"\x80", u"\uFFFD"},                   // stray continuation byte
      {"\xFF"
       "a",
       u"\uFFFD"
       "a"},                           // never a lead byte
      {"a\xE2\x82", u"a\uFFFD\uFFFD"}, // cut short: each remaining byte replaced
      {"\xF0\x9F\x98"
       "A",
       u"\uFFFD\uFFFD\uFFFD"
       "A"}, // broken late: lead and strays each replaced
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.wide, pm::text::utf8ToWide(c.bytes)) << "input bytes: " << c.bytes.size();
  }
}

TEST(Text, WideToUtf8JoinsPairsAndReplacesLoneSurrogates) {
  // Here wide is the input and bytes the expected output. EF BF BD is U+FFFD in UTF-8.
  const std::vector<Utf8Case> cases = {
      {"", u""},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xEF\xBF\xBD", u"\xD83D"}, // high surrogate alone at the end
      {"\xEF\xBF\xBD"
       "a",
       u"\xD83D"
       "a"},                                         // high surrogate followed by a letter
      {"\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDE00\xD83D"}, // reversed pair: two replacements
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {std::string("\0", 1), std::u16string(1, u'\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes, pm::text::wideToUtf8(c.wide));
}

TEST(Text, ValidUtf8RoundTripsThroughWide) {
  std::string all;
  // The values sit at the edges of the one-, two-, three- and four-byte forms and on both sides of
  // the surrogate range D800 to DFFF, which must stay out of the list because lone surrogates
  // would not survive the round trip.
  for (char32_t cp :
       {0x24u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::u16string w;
    if (cp >= 0x10000) {
      // A surrogate pair carries the 20 bits left after subtracting 0x10000, ten in each half. For
      // U+10FFFF the rest is 0xFFFFF, so the halves are D800 + 3FF = DBFF and DC00 + 3FF = DFFF.
      w += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      w += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      w += char16_t(cp);
    }
    all += pm::text::wideToUtf8(w);
  }
  EXPECT_TRUE(pm::text::isValidUtf8(all));
  EXPECT_EQ(all, pm::text::wideToUtf8(pm::text::utf8ToWide(all)));
}

TEST(Text, AppendUtf8WritesEachLengthAndReplacesWhatIsNoScalarValue) {
  struct Case {
    char32_t codePoint;
    std::string bytes;
  };
  // The first and last code point of each length, then the values that are not characters.
  const std::vector<Case> cases = {
      {0x0, std::string("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // The cast makes the trace show the code point as a number.
    SCOPED_TRACE(uint32_t(c.codePoint));
    // Starting with "x" shows that the bytes are appended and earlier content is kept.
    std::string out = "x";
    pm::text::appendUtf8(out, c.codePoint);
    EXPECT_EQ("x" + c.bytes, out);
    EXPECT_TRUE(pm::text::isValidUtf8(out));
  }
}

TEST(Text, IsValidUtf8) {
  // Correct lead and continuation bytes are not enough. E0 9F BF would decode to U+07FF, which
  // fits in two bytes; ED A0 80 is a surrogate; F4 90 80 80 would be U+110000, one past the last
  // code point. F8 would start a five-byte form, which UTF-8 does not have.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9t\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},
      {"\xE0\x9F\xBF", false}, // overlong 3-byte
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\x80", false},
      {"\xC3", false},
      {"\xC3\x28", false},
      {"\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(valid, pm::text::isValidUtf8(bytes)) << bytes;
}

TEST(Text, Utf8PrefixNeverEndsInsideACharacter) {
  // The limit counts bytes, not characters. With two four-byte characters and a limit of 7, only
  // the first fits whole, so the prefix is 4 bytes long.
  const struct {
    std::string text;
    size_t max;
    std::string prefix;
  } cases[] = {
      {"short", 10, "short"},
      {"exact", 5, "exact"},
      {"abcdef", 3, "abc"},
      {"ab\xC3\xA9z", 3, "ab"},         // the cut falls inside é: it goes before it
      {"ab\xC3\xA9z", 4, "ab\xC3\xA9"}, // after it
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80"},
      {"\xE2\x82\xAC", 0, ""},
      {"\xC3\xA9", 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pm::text::utf8Prefix(c.text, c.max), c.prefix) << c.text << " at " << c.max;
    EXPECT_TRUE(pm::text::isValidUtf8(pm::text::utf8Prefix(c.text, c.max)));
  }
}

TEST(Text, ValidUtf8ReplacesWhatIsNotAndEscapedBytesShowsEveryByte) {
  // A cut-short E2 82 gives one replacement here, whereas utf8ToWide gives two. Control characters
  // are valid UTF-8 and stay in the valid text, but they are escaped in the other form. The
  // backslash is escaped as well, so a literal backslash cannot be confused with the start of an
  // escape.
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string bytes, valid, escaped;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\\xC3\\xA9t\\xC3\\xA9"},
      {"a\xFF"
       "b",
       "a" + fffd + "b",
       "a\\xFF"
       "b"},
      {"\xE2\x82", fffd, "\\xE2\\x82"},          // cut short: one replacement
      {"\xED\xA0\x80", fffd, "\\xED\\xA0\\x80"}, // a surrogate
      {std::string("I\0D\x01", 4), std::string("I\0D\x01", 4), "I\\x00D\\x01"},
      {"back\\slash", "back\\slash", "back\\x5Cslash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pm::text::validUtf8(c.bytes), c.valid) << c.escaped;
    EXPECT_TRUE(pm::text::isValidUtf8(pm::text::validUtf8(c.bytes))) << c.escaped;
    EXPECT_EQ(pm::text::escapedBytes(c.bytes), c.escaped);
  }
}

TEST(Utf8Stderr, ASequenceSplitBetweenWritesIsKeptWhole) {
  // The euro sign takes three bytes, so it can be split after the first or the second.
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    std::vector<std::string> writes;
    std::string out;
  } cases[] = {
      {{"a" + euro.substr(0, 1), euro.substr(1)}, "a" + euro},
      {{euro.substr(0, 2), euro.substr(2) + "b"}, euro + "b"},
      {{"x\xFF", "y"}, "x\xEF\xBF\xBDy"},
      {{"cut\xE2\x82"}, "cut\xEF\xBF\xBD"}, // never completed: replaced at the end
      {{"\xF0\x9F", "\x98", "\x80!"}, "\xF0\x9F\x98\x80!"},
  };
  for (const auto& c : cases) {
    // The pending buffer belongs to the caller and must be the same one for the whole stream: for
    // the first row, E2 has to wait in it until 82 AC arrives with the next write.
    std::string pending, out;
    for (const std::string& w : c.writes) {
      pending += w;
      // False says that more bytes may follow, so an unfinished but possible sequence is held
      // back. FF can start no sequence and is replaced.
      out += pm::filteredUtf8(pending, false);
    }
    // True marks the end of the stream: what is still waiting can no longer be completed, so it is
    // replaced and the buffer must end up empty.
    out += pm::filteredUtf8(pending, true);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(pending.empty());
  }
}

// The expected value is exactly -1, 0 or 1, not just a sign.
struct CompareCase {
  const char* a;
  const char* b;
  int expected;
};

TEST(Text, CompareNaturalOrdersDigitRunsByValueAndIgnoresCase) {
  const std::vector<CompareCase> cases = {
      {"IMG_2", "IMG_10", -1}, {"IMG_10", "IMG_2", 1},
      {"img_2", "IMG_2", 0},   {"IMG_9.jpg", "img_10.JPG", -1},
      {"a", "B", -1},          {"B", "a", 1},
      {"file2", "file02", 0},                         // the same numeric value
      {"", "a", -1},           {"e", "\xC3\xA9", -1}, // accents still count
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, pm::text::compareNatural(c.a, c.b)) << c.a << " vs " << c.b;
}

// Every pair of a set of awkward texts, under every flag combination: the keys' byte order is
// the comparison's order.
TEST(Text, CollationKeysOrderAsTheComparison) {
  // The list mixes case, accents, composed and decomposed forms, punctuation, other scripts and a
  // broken byte. The run of twenty nines is larger than a 64-bit integer can hold, so digit runs
  // cannot simply be parsed into one.
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "A",
                                          "IMG_2",
                                          "img_2",
                                          "IMG_10",
                                          "file2",
                                          "file02",
                                          "e",
                                          "\xC3\xA9",
                                          "e\xCC\x81",
                                          "\xC3\xA9l\xC3\xA8ve",
                                          "Eleve",
                                          "stra\xC3\x9F"
                                          "e",
                                          "strasse",
                                          "a b",
                                          "a-b",
                                          "a_b",
                                          "ab",
                                          "\xE6\x97\xA5",
                                          "\xCE\xA9",
                                          "\x80"
                                          "broken",
                                          "99999999999999999999",
                                          "1e3"};
  const unsigned flags[] = {0,
                            pm::text::kCompareIgnoreCase,
                            pm::text::kCompareDigitsAsNumbers,
                            pm::text::kCompareIgnoreNonSpace,
                            pm::text::kCompareIgnoreCase | pm::text::kCompareLinguisticCasing |
                                pm::text::kCompareDigitsAsNumbers,
                            pm::text::kCompareIgnoreNonSpace | pm::text::kCompareIgnoreCase};
  for (const unsigned f : flags) {
    // Both loops run over the full list, so each pair is compared in both directions and each text
    // with itself, which also covers equal keys.
    for (const std::string& a : texts) {
      const std::string ka = pm::text::collationKey(a, f);
      for (const std::string& b : texts) {
        const std::string kb = pm::text::collationKey(b, f);
        // std::string compares its chars as unsigned bytes, so keys with bytes above 7F still
        // order correctly. The result is brought to -1, 0 or 1 to match what compareLocalized
        // returns.
        const int keys = ka < kb ? -1 : (kb < ka ? 1 : 0);
        EXPECT_EQ(pm::text::compareLocalized(a, b, f), keys) << a << " vs " << b << " flags " << f;
      }
    }
  }
  EXPECT_EQ(pm::text::naturalSortKey("IMG_2"), pm::text::naturalSortKey("img_2"));
  // By value 9 comes before 10; as plain text "1" would come before "9".
  EXPECT_LT(pm::text::naturalSortKey("IMG_9"), pm::text::naturalSortKey("IMG_10"));
}

TEST(Text, CompareIgnoringCaseAndLocalizedFlags) {
  EXPECT_EQ(0, pm::text::compareIgnoringCase("Hello", "hELLO"));
  EXPECT_EQ(1, pm::text::compareIgnoringCase("IMG_2", "IMG_10")); // digits as text without the flag
  EXPECT_NE(0, pm::text::compareLocalized("Hello", "hello", 0));
  // Ignoring accents does not ignore case: the lower-case pair is equal, the pair with a capital E
  // differs until both flags are given.
  EXPECT_EQ(0, pm::text::compareLocalized("\xC3\xA9l\xC3\xA8ve", "eleve", pm::text::kCompareIgnoreNonSpace));
  EXPECT_NE(0, pm::text::compareLocalized("\xC3\xA9l\xC3\xA8ve", "Eleve", pm::text::kCompareIgnoreNonSpace));
  EXPECT_EQ(0, pm::text::compareLocalized("\xC3\xA9l\xC3\xA8ve", "Eleve",
                                          pm::text::kCompareIgnoreNonSpace | pm::text::kCompareIgnoreCase));
  // Canonically equivalent texts (composed and decomposed e-acute) compare equal.
  EXPECT_EQ(0, pm::text::compareLocalized("\xC3\xA9", "e\xCC\x81", 0));
}

TEST(Text, CaseMappingKeepsTheNumberOfCodePoints) {
  // The mapping is one to one, without regard to context. Sharp s does not become SS in upper
  // case, and a capital sigma at the end of a word becomes the ordinary small sigma, CF 83, not
  // the final form.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // input, lower, upper
      {"Hello World", "hello world", "HELLO WORLD"},
      {"\xC3\x89LAN", "\xC3\xA9lan", "\xC3\x89LAN"},
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E"}, // sharp s stays one letter
      {"\xCE\xA3\xCE\x99\xCE\xA3", "\xCF\x83\xCE\xB9\xCF\x83", "\xCE\xA3\xCE\x99\xCE\xA3"},
      {"", "", ""},
      {"123_-", "123_-", "123_-"},
  };
  for (const auto& [in, lower, upper] : cases) {
    EXPECT_EQ(lower, pm::text::lowercase(in)) << in;
    EXPECT_EQ(upper, pm::text::uppercase(in)) << in;
    // This counts UTF-16 units, which equals the number of code points here because no row needs a
    // surrogate pair.
    EXPECT_EQ(pm::text::utf8ToWide(in).size(), pm::text::utf8ToWide(pm::text::lowercase(in)).size());
  }
  // Half-width mapping of full-width Latin and the ideographic space.
  EXPECT_EQ("Ab 1",
            pm::text::mapCase("\xEF\xBC\xA1\xEF\xBD\x82\xE3\x80\x80\xEF\xBC\x91", pm::text::kMapHalfwidth));
}

TEST(Text, NormalizeComposesAndDecomposes) {
  // C3 A9 is the single code point U+00E9; form D splits it into "e" and the combining acute
  // U+0301, bytes CC 81, and form C joins them again.
  EXPECT_EQ("e\xCC\x81", pm::text::normalize("\xC3\xA9", NormalizationForm::D));
  EXPECT_EQ("\xC3\xA9", pm::text::normalize("e\xCC\x81", NormalizationForm::C));
  EXPECT_EQ("", pm::text::normalize("", NormalizationForm::C));
  EXPECT_EQ("plain", pm::text::normalize("plain", NormalizationForm::D));
}

TEST(Text, FoldRemovesAccentsWidthAndCase) {
  // Several differences can go in one call: the first row loses both its accent and its capital,
  // and the full-width row changes both width and case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xC3\x89lan", "elan"},
      {"Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9"
       "e",
       "creme brulee"},
      {"\xEF\xBC\xA6\xEF\xBD\x8F\xEF\xBD\x8F", "foo"}, // full-width FOO
      {"Na\xC3\xAFve", "naive"},
      {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},
      {"", ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"}, // ideographs unchanged
      {"\xE3\x82\xAC", "\xE3\x82\xAB"}, // the voiced mark of katakana GA is dropped too
  };
  for (const auto& [in, folded] : cases) EXPECT_EQ(folded, pm::text::fold(in)) << in;
}

TEST(Text, TrimWhitespaceDropsOnlyTheListedSpaces) {
  // The long row puts U+00A0, U+0085, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F and U+1680
  // before the text, and CR, LF, vertical tab and form feed after it. Spaces between words stay,
  // as in "a b".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\t\xE3\x80\x80 inner text \xE3\x80\x80\t", "inner text"},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"}, // U+200B is not white space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                         // nor is U+FEFF
      {"\xC2\xA0\xC2\x85\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80"
       "a b"
       "\r\n\v\f",
       "a b"},
      {" \t\n ", ""},
      {"", ""},
      {" \xFF\xFE ", "\xFF\xFE"}, // bytes that are not UTF-8 stay unchanged inside
      {"\xC0\xA0x", "\xC0\xA0x"}, // an overlong space is not a space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(out, pm::text::trimWhitespace(in)) << in;
}

// trimSpaces drops only spaces, tabs, CR and LF: a no-break space or a form feed is text.
TEST(Text, TrimSpacesDropsOnlyAsciiBlanks) {
  // Trimming stops at the first character outside the set: in the last row the outer spaces go,
  // while the form feed and vertical tab stay.
  const std::pair<std::string, std::string> cases[] = {
      {"  Beach \t\r\n", "Beach"},
      {"\tTwo words\n", "Two words"},
      {" \t\r\n ", ""},
      {"", ""},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {" \fx\v ", "\fx\v"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(out, pm::text::trimSpaces(in)) << in;
}

// The collation follows the locale of the environment; C-like locales use the root order.
TEST(Text, CollationFollowsTheLocaleOfTheEnvironment) {
  // The op is the pmtool text command to run, and expected is its whole output, including the
  // newline.
  struct Case {
    const char* locale;
    const char* op;
    const char* a;
    const char* b;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"C.UTF-8", "natural", "img_2", "IMG_2", "0\n"},
      {"C", "natural", "img_2", "IMG_2", "0\n"},
      {"POSIX", "nocase", "b", "A", "1\n"},
      {"C.UTF-8", "compare", "\xC3\xB6", "z", "-1\n"},    // root: o-umlaut sorts with o
      {"sv_SE.UTF-8", "compare", "\xC3\xB6", "z", "1\n"}, // Swedish: after z
      {"de_DE.UTF-8@euro", "compare", "\xC3\xB6", "z", "-1\n"},
  };
  for (const auto& c : cases) {
    // LC_ALL takes precedence over LANG and the other LC_ variables, and the final 1 overwrites an
    // existing value. It must be set before the run, so that the new process starts with it.
    setenv("LC_ALL", c.locale, 1);
    std::string out;
    ASSERT_EQ(0, pm::test::run({pm::test::binPath("pmtool"), "text", c.op, c.a, c.b}, &out));
    EXPECT_EQ(c.expected, out) << c.locale << " " << c.op << " " << c.a << " " << c.b;
  }
  // Without this, tests that run later in the process would inherit the German locale of the last
  // row.
  setenv("LC_ALL", "C.UTF-8", 1);
}

TEST(Text, SplitAtKeepsEveryPieceEmptyOnesToo) {
  using V = std::vector<std::string>;
  // A text with n separators gives n + 1 pieces: ";;a" has two and gives three, and the empty text
  // gives one empty piece.
  const std::vector<std::pair<std::string, V>> cases = {
      {"", {""}},
      {"a", {"a"}},
      {"a;b", {"a", "b"}},
      {"a;", {"a", ""}},
      {";", {"", ""}},
      {";;a", {"", "", "a"}},
      {"line\r\nnext", {"line\r\nnext"}}, // another separator
  };
  for (const auto& [text, pieces] : cases) EXPECT_EQ(pieces, pm::text::splitAt(text, ';')) << text;
  // Only the separator is removed, so the CR stays on its piece, and the final newline leaves an
  // empty last piece.
  EXPECT_EQ((V{"<x>\r", "</x>", ""}), pm::text::splitAt("<x>\r\n</x>\n", '\n'));
}

} // namespace

// Each Latin-1 byte is the code point of the same number, so bytes from 80 up become two bytes: E9
// gives C0 + 3 = C3 and 80 + 29 = A9 in hex. Byte 80 therefore becomes the control character
// U+0080, not a euro sign. An embedded zero byte does not end the text.
TEST(Text, Latin1ToUtf8) {
  EXPECT_EQ(pm::text::latin1ToUtf8(""), "");
  EXPECT_EQ(pm::text::latin1ToUtf8("Caf\xE9 \x80\xFF"), "Caf\xC3\xA9 \xC2\x80\xC3\xBF");
  EXPECT_EQ(pm::text::latin1ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}
