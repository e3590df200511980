// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON reader and writer: faults with offsets, numbers, strings, key order, locale.
#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

using vxjson::JsonValue;

namespace {

// The error starts as a marker text, so a failed parse that wrote no message shows up as a
// mismatch with the expected one.
std::string parseError(std::string_view text) {
  JsonValue v;
  std::string error = "untouched";
  EXPECT_FALSE(vxjson::parse(text, &v, &error)) << text;
  return error;
}

std::string nested(int depth, const std::string& inner) {
  return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

} // namespace

// Offsets count bytes from 0, a byte order mark included. A bad literal or number is reported at
// its first byte. A value may lie inside at most 64 containers: 65 empty arrays are read, but the
// 66th bracket, at offset 65, is refused. In an object the depth is checked right after the colon,
// before the space (64 + 5 = 69), in an array after the space (64 + 2 = 66).
TEST(JsonParse, FaultsCarryMessageAndOffset) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "fine prematura (offset 0)"},
      {"  \n\t", "fine prematura (offset 4)"},
      {"[1,]", "valore non riconosciuto (offset 3)"},
      {"{\"a\":1,}", "attesa una stringa (offset 7)"},
      {"1 2", "spazzatura dopo il valore (offset 2)"},
      {"\xEF\xBB\xBF"
       "x",
       "valore non riconosciuto (offset 3)"},
      {"{", "attesa una stringa (offset 1)"},
      {"{\"a\":1,", "attesa una stringa (offset 7)"},
      {"[", "fine prematura (offset 1)"},
      {"[1,", "fine prematura (offset 3)"},
      {"[1 2]", "atteso ',' o ']' (offset 3)"},
      {"[1", "atteso ',' o ']' (offset 2)"},
      {"{\"a\":1 \"b\"", "atteso ',' o '}' (offset 7)"},
      {"{\"a\":1", "atteso ',' o '}' (offset 6)"},
      {"{\"a\" 1}", "atteso ':' (offset 5)"},
      {"{\"a\"", "atteso ':' (offset 4)"},
      {"{a:1}", "attesa una stringa (offset 1)"},
      {"tru", "atteso 'true' (offset 0)"},
      {"[trux]", "atteso 'true' (offset 1)"},
      {"fals", "atteso 'false' (offset 0)"},
      {"nul", "atteso 'null' (offset 0)"},
      {"\"ab\\", "escape troncato (offset 4)"},
      {"\"a\\qb\"", "escape sconosciuto (offset 4)"},
      {"\"\\u12\"", "\\u malformato (offset 3)"},
      {"\"\\u12", "\\u malformato (offset 3)"},
      {"\"\\u12g4\"", "\\u malformato (offset 3)"},
      {"\"a\tb\"", "carattere di controllo non quotato (offset 2)"},
      {"\"abc", "stringa non chiusa (offset 4)"},
      {"-", "valore non riconosciuto (offset 0)"},
      {"[-x]", "valore non riconosciuto (offset 1)"},
      {"@", "valore non riconosciuto (offset 0)"},
      {nested(66, ""), "annidamento troppo profondo (offset 65)"},
      {nested(65, "1"), "annidamento troppo profondo (offset 65)"},
      {nested(64, "{\"k\": 1}"), "annidamento troppo profondo (offset 69)"},
      {nested(64, "[ 1]"), "annidamento troppo profondo (offset 66)"},
      // A run of number characters that is not one whole number is a fault, not a shorter
      // number with the rest dropped.
      {"1.2.3", "valore non riconosciuto (offset 0)"},
      {"1+2", "valore non riconosciuto (offset 0)"},
      {"--5", "valore non riconosciuto (offset 0)"},
      {"[0,1e]", "valore non riconosciuto (offset 3)"},
      {"1e+", "valore non riconosciuto (offset 0)"},
      {"{\"n\": 1-}", "valore non riconosciuto (offset 6)"},
      {"+.", "valore non riconosciuto (offset 0)"},
      {"1.e5.", "valore non riconosciuto (offset 0)"},
      {"1x", "spazzatura dopo il valore (offset 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, parseError(c.text)) << "text: " << c.text;
}

// The error text cannot tell a null output from success, as neither writes it; the return value
// must be checked.
TEST(JsonParse, NullOutputLeavesErrorUntouched) {
  std::string error = "before";
  EXPECT_FALSE(vxjson::parse("{}", nullptr, &error));
  EXPECT_EQ("before", error);
  JsonValue v;
  EXPECT_TRUE(vxjson::parse("{}", &v, &error));
  EXPECT_EQ("before", error); // success does not touch it either
}

// The reader takes more than standard JSON: a byte order mark, a plus sign, leading zeros and a
// dot with digits on one side only. A repeated key keeps its first place and takes the last value.
// Half of a surrogate pair becomes U+FFFD, and an ordinary escape after it is still read on its
// own. An infinite number is written as 0, since JSON has no text for it.
TEST(JsonParse, ReadsValuesAndWritesThemBack) {
  const struct {
    std::string text;
    std::string written; // serialize without sorting
  } cases[] = {
      {" {\"a\" : [1, 2.5, true, false, null, \"x\"]} ", "{\"a\":[1,2.5,true,false,null,\"x\"]}"},
      {"{\"a\":1,\"b\":3,\"a\":2}", "{\"a\":2,\"b\":3}"},
      {"\xEF\xBB\xBF[]", "[]"},
      {"+1", "1"},
      {"+7", "7"},
      {"007", "7"},
      {".5", "0.5"},
      {"5.", "5"},
      {"-.25E+1", "-2.5"},
      {"1e999", "0"},
      {"-0", "0"},
      {"1E2", "100"},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\ud83dx\"", "\"\xEF\xBF\xBDx\""},
      {"\"\\ude00\"", "\"\xEF\xBF\xBD\""},
      {"\"\\ud83d\\u0041\"", "\"\xEF\xBF\xBD"
                             "A\""},
      {"\"\\u00e9\\u20AC\\u0000\"", std::string("\"\xC3\xA9\xE2\x82\xAC\\u0000\"")},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\\"\\\\/\\b\\f\\n\\r\\t\""},
      {nested(65, ""), nested(65, "")},
      {nested(64, "1"), nested(64, "1")},
  };
  for (const auto& c : cases) {
    JsonValue v;
    std::string error;
    ASSERT_TRUE(vxjson::parse(c.text, &v, &error)) << c.text << ": " << error;
    EXPECT_EQ(c.written, vxjson::serialize(v)) << c.text;
  }
}

// Looks at the parsed value itself, because the writer gives 0 for an infinity and for minus zero
// alike and would hide what the reader stored.
TEST(JsonParse, SpecialNumbers) {
  const struct {
    const char* text;
    double value;
    bool negative;
  } cases[] = {
      {"1e999", HUGE_VAL, false},    {"-1e999", -HUGE_VAL, true},
      {"1e-999", 0.0, false},        {"-0", 0.0, true},
      {"4.9e-324", 4.9e-324, false}, {"1.7976931348623157e308", 1.7976931348623157e308, false},
  };
  for (const auto& c : cases) {
    JsonValue v;
    ASSERT_TRUE(vxjson::parse(c.text, &v)) << c.text;
    EXPECT_EQ(JsonValue::Kind::Number, v.kind);
    EXPECT_EQ(c.value, v.number) << c.text;
    // Minus zero compares equal to zero, so the sign needs its own check.
    EXPECT_EQ(c.negative, std::signbit(v.number)) << c.text;
  }
}

TEST(JsonParse, StringBytesThatAreNotUtf8RoundTripUnchanged) {
  // Holds stray bytes, a lead byte without its continuation and an encoded surrogate. Raw bytes
  // pass through as they are, unlike a lone surrogate written as an escape, which becomes U+FFFD.
  const std::string raw = "a\xFF\xFE\xC3(\x80\xED\xA0\x80\x7F/z";
  JsonValue v;
  ASSERT_TRUE(vxjson::parse("{\"" + raw + "\":\"" + raw + "\"}", &v));
  ASSERT_EQ(1u, v.members.size());
  EXPECT_EQ(raw, v.members[0].key);
  EXPECT_EQ(raw, v.members[0].value.string);
  EXPECT_EQ("{\"" + raw + "\":\"" + raw + "\"}", vxjson::serialize(v));
}

TEST(JsonParse, LargeObjectKeepsFirstPositionOfRepeatedKeys) {
  // Large enough that the reader indexes the keys.
  std::string text = "{";
  for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Repeats every seventh key, 29 in all, with the negated value. Each pair ends in a comma, so
  // the k5 pair added after the loop is needed to close the list.
  for (int i = 0; i < 200; i += 7) text += "\"k" + std::to_string(i) + "\":-" + std::to_string(i) + ",";
  // 5 is no multiple of 7, so this key was seen only once before; its value also changes from a
  // number to a string.
  text += "\"k5\":\"last\"}";
  JsonValue v;
  ASSERT_TRUE(vxjson::parse(text, &v));
  // 230 pairs were written, 200 + 29 + 1, and the repeats must not add members.
  ASSERT_EQ(200u, v.members.size());
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ("k" + std::to_string(i), v.members[size_t(i)].key);
    if (i == 5) {
      EXPECT_EQ("last", v.members[5].value.string);
    } else {
      // For k0 the repeated text is -0, which compares equal to the 0 expected here.
      EXPECT_EQ(i % 7 == 0 ? -i : i, v.members[size_t(i)].value.number) << i;
    }
  }
}

// Magnitudes from 0.000001 up to but not including 1e21 are written without an exponent if 17
// decimals are enough to read the same double back. 1.2345678901234568e-5 would need 21, so it
// gets an exponent, which has at least two digits.
TEST(JsonWrite, FormatNumberExamples) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {1, "1"},
      {100, "100"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-7, "1e-07"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.2345678901234568e-5, "1.2345678901234568e-05"},
      {9007199254740992.0, "9007199254740992"},
      {-0.0, "0"},
      {HUGE_VAL, "0"},
      {-HUGE_VAL, "0"},
      {std::nan(""), "0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123456.789, "123456.789"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, vxjson::formatNumber(c.x)) << c.text;
}

namespace {

// The number format written the long way: every precision in turn through printf and strtod.
std::string referenceFormat(double x) {
  if (!std::isfinite(x) || x == 0) return "0";
  char buf[64];
  const double ax = std::fabs(x);
  if (ax >= 0.000001 && ax < 1e21) {
    // Here the precision is the number of decimals, and the first text that reads back as x is the
    // shortest. 0.0000015 fails at 6 decimals and succeeds at 7. A value that needs more than 17
    // falls through to the loop below, where the precision counts significant digits.
    for (int p = 0; p <= 17; ++p) {
      std::snprintf(buf, sizeof buf, "%.*f", p, x);
      if (std::strtod(buf, nullptr) == x) return buf;
    }
  }
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, x);
    if (std::strtod(buf, nullptr) == x) return buf;
  }
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Finite non-zero doubles: random bit patterns (mostly huge or tiny magnitudes), plus values
// spread over the plain-decimal range and short decimals, where rounding is most delicate.
double randomDouble(std::mt19937_64& rng) {
  switch (rng() % 3) {
  case 0: {
    // Draws again on an infinity, NaN or zero. The writer turns infinities, NaN and minus zero
    // into 0, which the bit-exact test could not match.
    for (;;) {
      double x = std::bit_cast<double>(rng());
      if (std::isfinite(x) && x != 0) return x;
    }
  }
  case 1: {
    // The powers run past both ends of the plain-decimal range, 1e-6 and 1e21, so that numbers
    // with and without an exponent are met.
    std::uniform_real_distribution<double> exponent(-8, 22);
    double x = std::pow(10.0, exponent(rng)) * (rng() % 2 ? 1 : -1);
    return x != 0 ? x : 1;
  }
  default: {
    // The added 1 keeps the mantissa between 1 and 100000000, so the product, scaled by 1e-15 to
    // 1e14, is not zero.
    long long mantissa = (long long)(rng() % 100000000) + 1;
    return double(mantissa) * std::pow(10.0, int(rng() % 30) - 15);
  }
  }
}

} // namespace

TEST(JsonWrite, FormatNumberMatchesTheLongWay) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 100000; ++i) {
    const double x = randomDouble(rng);
    // The reference uses printf and strtod, which follow the locale, so this needs one with a
    // decimal point. Hexadecimal output shows the failing value exactly.
    ASSERT_EQ(referenceFormat(x), vxjson::formatNumber(x)) << std::hexfloat << x;
  }
}

TEST(JsonWrite, MillionRandomDoublesReadBackBitExact) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 1000000; ++i) {
    const double x = randomDouble(rng);
    const std::string text = vxjson::formatNumber(x);
    JsonValue v;
    ASSERT_TRUE(vxjson::parse(text, &v)) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(x), std::bit_cast<uint64_t>(v.number)) << text;
  }
}

// Quotes and backslashes are escaped as well. Control bytes with no short form get four lower-case
// hex digits; the slash, 0x7F and the bytes above it are kept raw.
TEST(JsonWrite, EscapesControlBytesOnly) {
  const struct {
    std::string raw;
    std::string escaped;
  } cases[] = {
      {std::string("a\x01", 2), "a\\u0001"}, {"\x1F", "\\u001f"},  {std::string(1, '\0'), "\\u0000"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},     {"\"\\", "\\\"\\\\"}, {"/\x7F\xC3\xA9\xFF", "/\x7F\xC3\xA9\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.escaped, vxjson::escapeString(c.raw));
}

// As a signed char 0xC3 would be -61 and sort before Z, which is 90. The plain serialize keeps the
// order in which keys were set; the sorted form also orders objects inside arrays.
TEST(JsonWrite, SortsKeysAsUnsignedBytesAtEveryLevel) {
  JsonValue inner = JsonValue::object();
  inner.set("z", JsonValue::fromNumber(1));
  inner.set("\xC3\xA9", JsonValue::fromNumber(2)); // sorts after ASCII as an unsigned byte
  inner.set("Z", JsonValue::fromNumber(3));
  JsonValue list = JsonValue::array();
  list.push(inner);
  JsonValue root;
  root.set("b", JsonValue::fromBool(true));
  root.set("a", std::move(list));
  root.set("ab", JsonValue::null());
  EXPECT_EQ("{\"b\":true,\"a\":[{\"z\":1,\"\xC3\xA9\":2,\"Z\":3}],\"ab\":null}", vxjson::serialize(root));
  EXPECT_EQ("{\"a\":[{\"Z\":3,\"z\":1,\"\xC3\xA9\":2}],\"ab\":null,\"b\":true}", root.dumpSorted());
}

TEST(JsonValue, SetFindAndCopies) {
  JsonValue v = JsonValue::fromString("was a string");
  // A value that is not an object has no members to find; the first set on it turns it into an
  // object.
  EXPECT_EQ(nullptr, v.find("a"));
  v.set("a", JsonValue::fromNumber(1));
  v.set("b", JsonValue::fromNumber(2));
  v.set("a", JsonValue::fromString("x"));
  EXPECT_EQ(JsonValue::Kind::Object, v.kind);
  EXPECT_EQ("{\"a\":\"x\",\"b\":2}", vxjson::serialize(v));
  ASSERT_NE(nullptr, v.find("b"));
  EXPECT_EQ(nullptr, v.find("B"));
  // A key is compared over its full length, so a zero byte after the a makes it a different key.
  EXPECT_EQ(nullptr, v.find(std::string_view("a\0", 2)));

  JsonValue copy = v;
  copy.find("a")->string = "changed";
  EXPECT_EQ("x", v.find("a")->string); // copies are deep
  EXPECT_FALSE(copy == v);
  JsonValue moved = std::move(copy);
  EXPECT_TRUE(copy.members.empty());
  EXPECT_EQ("changed", moved.find("a")->string);
}

TEST(JsonWrite, OutputDoesNotFollowTheLocale) {
  const std::string text =
      "{\"pi\":3.141592653589793,\"small\":1.5e-9,\"big\":1.25e+300,\"n\":[-0.5,1000000.25]}";
  JsonValue before;
  ASSERT_TRUE(vxjson::parse(text, &before));
  const std::string expected = vxjson::serialize(before, true);
  // If this fails, the locale is unchanged and the test ends. The checks after it are all EXPECT,
  // which do not return early, so the line that restores the locale is reached.
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.UTF-8")) << "setup.sh generates de_DE.UTF-8";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ("1,5", probe); // the locale is really in force
  JsonValue after;
  EXPECT_TRUE(vxjson::parse(text, &after));
  EXPECT_EQ(expected, vxjson::serialize(after, true));
  EXPECT_EQ("0.30000000000000004", vxjson::formatNumber(0.1 + 0.2));
  EXPECT_EQ("1e-07", vxjson::formatNumber(1e-7));
  // The locale belongs to the whole process. Left in place, it would make the snprintf calls of
  // other tests, such as those in randomDocument, write 1,5 for 1.5.
  std::setlocale(LC_ALL, "C.UTF-8");
}

namespace {

// A random document of standard JSON (what any other reader accepts), with escapes, non-ASCII
// text, repeated keys and numbers of every magnitude.
std::string randomDocument(std::mt19937_64& rng, int depth) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto randomString = [&]() {
    // Each piece is valid inside a JSON string by itself, with the surrogate pair kept in one
    // piece, so they can be joined in any order.
    static const char* const pieces[] = {"a",        "Z",
                                         "0",        " ",
                                         "\\n",      "\\t",
                                         "\\\"",     "\\\\",
                                         "\\/",      "\\u00e9",
                                         "\\u20ac",  "\\ud83d\\ude00",
                                         "\xC3\xA9", "\xE2\x82\xAC",
                                         "\\u0001",  "k"};
    std::string s = "\"";
    for (int i = pick(6); i > 0; --i) s += pieces[pick(16)];
    return s + "\"";
  };
  // From depth 4 on only the first four kinds are drawn, which do not recurse, so a document ends
  // far below the reader's nesting limit.
  const int kind = depth >= 4 ? pick(4) : pick(6);
  switch (kind) {
  case 0: {
    static const char* const literals[] = {"true", "false", "null"};
    return literals[pick(3)];
  }
  case 1: {
    static const char* const numbers[] = {"0",      "-0",
                                          "1",      "-17",
                                          "0.5",    "1e3",
                                          "2.5E-3", "123456789012345678901234",
                                          "1e-320", "1.7976931348623157e308",
                                          "0.1",    "3.14159",
                                          "-1e+21"};
    if (pick(2)) return numbers[pick(13)];
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", randomDouble(rng));
    return buf;
  }
  case 2:
    return randomString();
  case 3:
    return pick(2) ? "[]" : "{}";
  case 4: {
    std::string s = "[";
    // Runs down to and including 0, so there are one to five elements, and the last one gets no
    // comma.
    for (int i = pick(5); i >= 0; --i) s += randomDocument(rng, depth + 1) + (i ? "," : "");
    return s + "]";
  }
  default: {
    std::string s = "{";
    for (int i = pick(6); i >= 0; --i)
      s += randomString() + ":" + randomDocument(rng, depth + 1) + (i ? "," : "");
    return s + "}";
  }
  }
}

} // namespace

// Python serves as a second reader: it must get equal values from a document and from its sorted
// rewrite. Its dicts compare equal in any key order, so the sorting itself is not checked here.
TEST(JsonWrite, SortedOutputReadsTheSameInPython) {
  ASSERT_TRUE(pm::test::haveProgram("python3"));
  std::vector<std::string> corpus = {
      "{}",
      "[]",
      "{\"b\":1,\"a\":{\"d\":[1,2,{\"y\":null,\"x\":true}],\"c\":\"\\u00e9\"},\"ab\":-0.0}",
      "{\"a\":1,\"a\":2}",
      "[1e20,1e21,1e-7,0.000001,1.2345678901234568e-05,9007199254740993,123456789012345678901234567890]",
      "{\"\\u0000\":\"nul\",\"\\u001f\":\"x\\u007f\",\"\xF0\x9F\x98\x80\":\"\\ud83d\\ude00\"}",
      " { \"s\" : \"\\\"\\\\\\/\\b\\f\\n\\r\\t\" } ",
  };
  std::mt19937_64 rng(99);
  for (int i = 0; i < 300; ++i) corpus.push_back(randomDocument(rng, 0));

  const std::string dir = pm::test::makeTempDir("jsoncorpus");
  for (size_t i = 0; i < corpus.size(); ++i) {
    JsonValue v;
    std::string error;
    ASSERT_TRUE(vxjson::parse(corpus[i], &v, &error)) << corpus[i] << ": " << error;
    ASSERT_TRUE(pm::test::writeFile(dir + "/in" + std::to_string(i), corpus[i]));
    ASSERT_TRUE(pm::test::writeFile(dir + "/out" + std::to_string(i), vxjson::serialize(v, true)));
  }
  // parse_int=float makes Python round integers to doubles, as the reader here does. Otherwise
  // 9007199254740993 would stay exact on one side and differ from the 9007199254740992 written on
  // the other.
  const std::string script = "import json, sys\n"
                             "d, n = sys.argv[1], int(sys.argv[2])\n"
                             "bad = 0\n"
                             "for i in range(n):\n"
                             "    a = json.loads(open(f'{d}/in{i}', 'rb').read(), parse_int=float)\n"
                             "    b = json.loads(open(f'{d}/out{i}', 'rb').read(), parse_int=float)\n"
                             "    if a != b:\n"
                             "        bad += 1\n"
                             "        print('differs:', i, open(f'{d}/in{i}', 'rb').read()[:200])\n"
                             "print('checked', n, 'bad', bad)\n"
                             "sys.exit(1 if bad else 0)\n";
  std::string output;
  EXPECT_EQ(0, pm::test::run({"python3", "-c", script, dir, std::to_string(corpus.size())}, &output))
      << output;
}
