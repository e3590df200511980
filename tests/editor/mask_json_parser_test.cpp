// SPDX-License-Identifier: GPL-3.0-or-later
// The mask JSON reader over one table of texts: what parses, what fails with which first fault and
// offset, the number syntax, the nesting limit, escapes and surrogates, and the two lookups.
#include "editor/mask_json_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using pm::editor::MaskJsonParser;
using pm::editor::MaskJsonValue;

// The outcome of one parse, kept apart so that a test can tell a value that failed from a value
// that was read but had other text after it.
struct Parsed {
  bool ok = false;    // parseValue succeeded
  bool whole = false; // and only white space followed
  size_t end = 0;     // the position after the value
  std::string error;  // the first fault
  MaskJsonValue value;
};

// The end is taken before trailing white space is skipped, so it marks the end of the value
// itself. Text left over after a good value makes whole false but leaves ok true and sets no
// error.
Parsed parse(const std::string& text) {
  Parsed p;
  MaskJsonParser parser(text);
  p.ok = parser.parseValue(p.value);
  p.end = parser.offset();
  parser.skipSpaces();
  p.whole = p.ok && parser.atEnd();
  p.error = parser.error();
  return p;
}

// Wraps the inside text in that many arrays: nested(2, "1") gives "[[1]]". An empty inside leaves
// the innermost array empty.
std::string nested(int levels, const std::string& inside) {
  return std::string(size_t(levels), '[') + inside + std::string(size_t(levels), ']');
}

TEST(MaskJsonParser, TableOfTexts) {
  struct Case {
    std::string text;
    bool ok;           // parses as one whole value
    std::string error; // the first fault when it does not
  };
  // Offsets count bytes from 0 and point at the place of the fault: in "[1,2,]" the bracket at 5
  // stands where a value should. A number is refused at its first byte, an escape at its
  // backslash. A scalar counts as a level too, so 64 empty arrays pass while a 1 inside them is
  // level 65. An object around 63 arrays uses up the same 64 levels, and its five leading bytes
  // move the fault to 5 + 63 = 68.
  const Case cases[] = {
      {" [ 1 , 2 ] ", true, ""},
      {"\t{ \"a\" :\r\n1 }\n", true, ""},
      {"{}", true, ""},
      {"[]", true, ""},
      {"[1,2,]", false, "unrecognised value (offset 5)"},
      {"{\"a\":1,}", false, "expected a string (offset 7)"},
      {"{\"a\":1 \"b\":2}", false, "expected ',' or '}' (offset 7)"},
      {"{\"v\":1,\"m\":[1,2] 3}", false, "expected ',' or '}' (offset 17)"},
      {"[1 2]", false, "expected ',' or ']' (offset 3)"},
      {"[1", false, "expected ',' or ']' (offset 2)"},
      {"{\"a\" 1}", false, "expected ':' (offset 5)"},
      {"{1:2}", false, "expected a string (offset 1)"},
      {"", false, "unexpected end of text (offset 0)"},
      {"[", false, "unexpected end of text (offset 1)"},
      {"-", false, "unrecognised value (offset 0)"},
      {"+-1", false, "unrecognised value (offset 0)"},
      {"1e999", false, "number out of range (offset 0)"},
      {"[0,-1e999]", false, "number out of range (offset 3)"},
      {std::string(41, '1'), false, "number longer than 40 characters (offset 0)"},
      {std::string(40, '1'), true, ""},
      {"x", false, "unrecognised value (offset 0)"},
      {"tru", false, "expected 'true' (offset 0)"},
      {"[nul]", false, "expected 'null' (offset 1)"},
      {"fals", false, "expected 'false' (offset 0)"},
      {"\"abc", false, "unterminated string (offset 4)"},
      {"\"ab\\", false, "unterminated string (offset 3)"},
      {"\"\\x\"", false, "unknown escape (offset 1)"},
      {"\"\\u12\"", false, "malformed \\u escape (offset 1)"},
      {"\"\\u12G4\"", false, "malformed \\u escape (offset 1)"},
      {"\"\\ud800\\uZZZZ\"", false, "malformed \\u escape (offset 7)"},
      {nested(64, ""), true, ""},
      {nested(64, "1"), false, "nesting deeper than 64 (offset 64)"},
      {"{\"m\":" + nested(63, "") + "}", true, ""},
      {"{\"m\":" + nested(63, "0") + "}", false, "nesting deeper than 64 (offset 68)"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    // Compares whole and not ok. Trailing text would make whole false with an empty error, so such
    // texts do not belong in this table; "trueX" below covers them.
    EXPECT_EQ(p.whole, c.ok) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
  }
}

TEST(MaskJsonParser, NumbersConvertAsTheCLibraryReadsThem) {
  struct Case {
    std::string text;
    double value;
    size_t end; // the whole token is consumed, also when only a prefix converted
  };
  // A token takes in all the digits, signs, points and exponent letters that follow one another,
  // and then its longest valid prefix is converted: "1-2" gives 1 but ends at 3. Underflow is no
  // fault, so 1e-999 becomes 0, whereas 1e999 is refused in the table above.
  const Case cases[] = {
      {"1-2", 1, 3},       {".5", 0.5, 2},
      {"+1", 1, 2},        {"1e", 1, 2},
      {"-0.25", -0.25, 5}, {"1E+2", 100, 4},
      {"1e-999", 0, 6},    {"007", 7, 3},
      {"2.5e-1", 0.25, 6}, {std::string(40, '9'), 1e40, 40},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    ASSERT_TRUE(p.whole) << c.text << ": " << p.error;
    EXPECT_EQ(p.value.kind, MaskJsonValue::kNumber) << c.text;
    // Allows the few units in the last place that EXPECT_DOUBLE_EQ tolerates. Exact bits are the
    // subject of the next test.
    EXPECT_DOUBLE_EQ(p.value.number, c.value) << c.text;
    EXPECT_EQ(p.end, c.end) << c.text;
  }
}

TEST(MaskJsonParser, PlainDecimalsAreTheCorrectlyRoundedDouble) {
  // Short decimals as the writers give them, and longer ones, against the C library's strtod
  // (correctly rounded), bit for bit; the sign of zero kept.
  std::vector<std::string> tokens = {"0",
                                     "-0",
                                     "0.0",
                                     "-0.00000",
                                     "1",
                                     "123456789012345",
                                     "1234567890123456",
                                     "0.1",
                                     "-0.3",
                                     "2.675",
                                     "0.000001",
                                     "99999.99999",
                                     "9007199254740993",
                                     "4503599627370497.5",
                                     "0.30000000000000004",
                                     "1.000000000000001"};
  // A fixed xorshift seed makes the run repeatable. The state must not be zero, because shifts and
  // exclusive-ors would keep it at zero for good.
  uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    // Zero to eight decimals; with zero the token has no point at all.
    const int decimals = int(state % 9);
    const uint64_t whole = (state >> 8) % 1000000;
    uint64_t fraction = (state >> 28) % 1000000000;
    std::string t = (state & 1 ? "-" : "") + std::to_string(whole);
    if (decimals) {
      std::string f = std::to_string(fraction);
      // Pads the fraction on the left to nine digits so that leading zeros appear as well: 1234
      // becomes "000001234", and cut to six decimals it reads ".000001".
      f = std::string(f.size() < 9 ? 9 - f.size() : 0, '0') + f;
      t += "." + f.substr(0, size_t(decimals));
    }
    tokens.push_back(t);
  }
  for (const std::string& t : tokens) {
    const Parsed p = parse(t);
    ASSERT_TRUE(p.whole) << t;
    // strtod takes its decimal separator from LC_NUMERIC, so this comparison needs a locale that
    // uses the point.
    const double want = std::strtod(t.c_str(), nullptr);
    // Comparing bytes tells -0 from 0, which == would not. It also catches a wrong tie:
    // 9007199254740993 is 2^53 + 1, half way between two doubles, and must go to the even one,
    // 9007199254740992.
    EXPECT_EQ(std::memcmp(&p.value.number, &want, sizeof want), 0) << t << " " << p.value.number;
  }
}

TEST(MaskJsonParser, WordsLeaveWhatFollowsToTheCaller) {
  const Parsed p = parse("trueX");
  // The word ends after its four letters and the X is not a fault of parseValue. A caller that
  // wants one whole value has to check atEnd itself.
  EXPECT_TRUE(p.ok);
  EXPECT_FALSE(p.whole);
  EXPECT_EQ(p.end, 4u);
  EXPECT_EQ(p.value.kind, MaskJsonValue::kBool);
  EXPECT_TRUE(p.value.flag);
  EXPECT_EQ(parse("null").value.kind, MaskJsonValue::kNull);
  EXPECT_FALSE(parse("false").value.flag);
}

TEST(MaskJsonParser, EscapesAndSurrogates) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // The first rows cover one-, two-, three- and four-byte UTF-8. The pair d83d, de00 is 0x10000 +
  // (0x3d << 10) + 0x200 = U+1F600. Line breaks and control bytes may stand unescaped inside a
  // string, which strict JSON forbids.
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\u00E9x")", "\xC3\xA9x"},
      {R"("\u0041\u07ff\uffff")", "A\xDF\xBF\xEF\xBF\xBF"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"raw\nline\x01\"", "raw\nline\x01"},
      {"\"\xC3\xA9\"", "\xC3\xA9"},
      // A high surrogate completes a pair only with a low one; otherwise it is U+FFFD and the next
      // escape is read on its own (the A is kept, U+FFFF stays U+FFFF, no U+10FFFF appears).
      {R"("\ud800\u0041")", "\xEF\xBF\xBD"
                            "A"},
      {R"("\udbff\uffff")", "\xEF\xBF\xBD\xEF\xBF\xBF"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    ASSERT_TRUE(p.whole) << c.text << ": " << p.error;
    EXPECT_EQ(p.value.text, c.bytes) << c.text;
  }
}

TEST(MaskJsonParser, DuplicatesAreKeptAndLookupsTakeTheFirst) {
  const Parsed p = parse(R"({"a":1,"a":2,"b":true,"c":"3","d":false})");
  ASSERT_TRUE(p.whole);
  ASSERT_EQ(p.value.members.size(), 5u);
  // find returns a pointer into the members, null for an unknown name, so it may be dereferenced
  // here only because "a" is known to exist.
  EXPECT_EQ(p.value.find("a")->number, 1);
  EXPECT_EQ(p.value.members[1].value.number, 2);
  EXPECT_EQ(p.value.find("z"), nullptr);
  EXPECT_EQ(p.value.numberOr("a", 9), 1);
  // A boolean counts as 1 or 0, so false gives 0 and not the fallback. The string "3" is not
  // converted and gives the fallback, as a missing name does.
  EXPECT_EQ(p.value.numberOr("b", 9), 1);
  EXPECT_EQ(p.value.numberOr("d", 9), 0);
  EXPECT_EQ(p.value.numberOr("c", 9), 9);
  EXPECT_EQ(p.value.numberOr("z", 9), 9);
  // Lookups do not descend into arrays: on a value that is no object, find gives null and numberOr
  // its fallback.
  const Parsed array = parse(R"([{"a":1}])");
  EXPECT_EQ(array.value.find("a"), nullptr);
  EXPECT_EQ(array.value.numberOr("a", 4), 4);
}

} // namespace
