// SPDX-License-Identifier: GPL-3.0-or-later
// ns::format with "%@" and typed arguments, and the description of ns::Any values.
#include "foundation/compat/ns_format.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using ns::Any;
using ns::Dict;
using ns::FormatArg;

// Checks how typed arguments and Any values become text. The first test pins the record kind each
// C++ type turns into, and the conversion table then shows how every conversion coerces those
// kinds. Later tests cover the length limit, the one-argument front ends and the description text
// that "%@" also prints for an Any. This constant has all 64 bits set, so "%d" shows it as -1 and
// "%@" as 18446744073709551615.
constexpr uint64_t kMaxUint64 = std::numeric_limits<uint64_t>::max();

TEST(NsFormat, TypedArgumentsBecomeTheirRecordKinds) {
  struct Case {
    const char* what;
    FormatArg arg;
    int32_t kind;
  };
  int local = 0;
  // The typed variable selects the C string form; a bare nullptr becomes another kind and prints
  // as "<ptr>" in the table below.
  const char* nullText = nullptr;
  const Case cases[] = {
      {"int", FormatArg(-1), FormatArg::Signed},
      {"long long", FormatArg(-1LL), FormatArg::Signed},
      {"unsigned", FormatArg(1u), FormatArg::Unsigned},
      {"size_t", FormatArg(size_t{1}), FormatArg::Unsigned},
      {"float", FormatArg(1.5f), FormatArg::Real},
      {"C string", FormatArg("x"), FormatArg::Text},
      {"null C string", FormatArg(nullText), FormatArg::Text},
      {"std::string", FormatArg(std::string("x")), FormatArg::Text},
      {"pointer", FormatArg(&local), FormatArg::Pointer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.kind, c.arg.kind);
  }
  // The replacement text is already stored in the argument record, before any formatting.
  EXPECT_EQ("(null)", FormatArg(nullText).text);
}

TEST(NsFormat, ConversionTable) {
  struct Case {
    // An unfinished conversion at the end is dropped, so "ab%" gives "ab". An unknown one is
    // copied as it stands but still uses up an argument: "%5y %d" with 1 and 2 gives "%5y 2".
    const char* format;
    // The list may be shorter than the format needs: a missing number prints as 0 and a missing
    // text as "(?)". A "*" takes its width from a signed argument; with 4u the argument is
    // consumed but no width applies.
    std::vector<FormatArg> args;
    std::string expected;
  };
  // Integer conversions work on 64 bits whatever the length modifier, so "%hhd" prints 300 in
  // full. Reals are cut toward zero first: 255.9 becomes ff. NaN and out-of-range reals become the
  // lowest signed value, which "%u" shows as 9223372036854775808.
  const Case cases[] = {
      {"plain text", {}, "plain text"},
      {"%d%%", {5}, "5%"},
      {"ab%", {5}, "ab"},
      {"ab%-5l", {5}, "ab"},
      {"%5.2f", {3}, " 3.00"},
      {"%x", {255.9}, "ff"},
      {"%x", {-1.0}, "ffffffffffffffff"},
      {"%x", {std::nan("")}, "8000000000000000"},
      {"%u", {1e300}, "9223372036854775808"},
      {"%x", {-1}, "ffffffffffffffff"},
      {"%X", {255u}, "FF"},
      {"%o", {8}, "10"},
      {"%d", {kMaxUint64}, "-1"},
      {"%d", {-7.9}, "-7"},
      {"%d", {1e30}, "-9223372036854775808"},
      {"%i", {int64_t{1} << 40}, "1099511627776"},
      {"%ld %zu %lld %hhd", {1, 2, 3, 300}, "1 2 3 300"},
      {"%@", {0.1}, "0.1"},
      {"%@", {1e300}, "1e+300"},
      {"%@", {2.0}, "2"},
      {"%@", {-42}, "-42"},
      {"%@", {kMaxUint64}, "18446744073709551615"},
      {"%@", {"text"}, "text"},
      {"%@", {Any(std::vector<Any>{1, "x"})}, "(1, x)"},
      {"%-6@|", {42}, "42    |"},
      {"%.3@", {"abcdef"}, "abc"},
      {"%6.2@|", {"abcdef"}, "    ab|"},
      {"%s", {3}, "(?)"},
      {"%S", {"wide"}, "wide"},
      {"%s and %s", {"a", std::string("b")}, "a and b"},
      {"%*d", {4, 7}, "   7"},
      {"%-*d|", {4, 7}, "7   |"},
      {"%*d", {4u, 7}, "7"},
      {"%.*f", {1, 2.25}, "2.2"},
      {"%*.*f", {6, 1, 2.25}, "   2.2"},
      {"%d %d", {1}, "1 0"},
      {"%s", {}, "(?)"},
      {"%*d", {}, "0"},
      {"%5y", {1}, "%5y"},
      {"%5y %d", {1, 2}, "%5y 2"},
      {"%n|%d", {1, 2}, "%n|2"},
      {"%c%c", {'o', 107u}, "ok"},
      {"%+d % d %05d", {3, 3, 3}, "+3  3 00003"},
      {"%#x", {255}, "0xff"},
      {"%e", {1500}, "1.500000e+03"},
      {"%g", {kMaxUint64}, "1.84467e+19"},
      {"%@ %@", {FormatArg(nullptr), 1}, "<ptr> 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(c.expected, ns::format(c.format, c.args));
  }
}

TEST(NsFormat, ConversionsAreCutAt511BytesAndNullFormatIsEmpty) {
  std::string longText(2000, 'z');
  // The limit applies to each conversion and not to the whole result, which here has 513 bytes
  // with the brackets.
  std::string out = ns::format("<%@>", longText);
  EXPECT_EQ("<" + std::string(511, 'z') + ">", out);
  // The full field would be 599 spaces and then the digit, so the cut leaves spaces only.
  EXPECT_EQ(std::string(511, ' ') + "", ns::format("%600d", 1).substr(0, 511));
  EXPECT_EQ(511u, ns::format("%600d", 1).size());
  // A width printf cannot express prints nothing rather than garbage.
  EXPECT_EQ("[]", ns::format("[%99999999999d]", 1));
  EXPECT_EQ("", ns::format(nullptr, 1, 2));
  int local = 0;
  char pointerText[32];
  // The text of "%p" depends on the platform, so the expected value comes from the C library
  // itself.
  std::snprintf(pointerText, sizeof pointerText, "%p", static_cast<void*>(&local));
  EXPECT_EQ(pointerText, ns::format("%p", &local));
}

TEST(NsFormat, FrontEndsWithOneArgument) {
  EXPECT_EQ("cannot open IMG_1.CR3", ns::formatWithString("cannot open %@", "IMG_1.CR3"));
  EXPECT_EQ("100%", ns::formatWithString("100%%", "ignored"));
  // 4294967295 is the largest 32-bit unsigned value and must not turn negative on the way.
  EXPECT_EQ("4294967295 files", ns::formatWithUnsigned("%lu files", 4294967295u));
  EXPECT_EQ("7 of 8", ns::format("%d of %@", 7, 8));
}

TEST(NsDescription, TextFormOfEveryKind) {
  Dict nested;
  nested["b"] = "x";
  nested["a"] = Any(std::vector<Any>{1, 2});
  struct Case {
    const char* what;
    Any value;
    std::string expected;
  };
  // Whole doubles print like integers, and NaN and infinity print as 0, so the text does not
  // always tell the kind. Strings go in without quotes or escapes. Each dictionary entry ends with
  // "; ", including the last one.
  const Case cases[] = {
      {"null", Any(), "(null)"},
      {"true", Any(true), "1"},
      {"false", Any(false), "0"},
      {"int", Any(-12), "-12"},
      {"uint", Any(kMaxUint64), "18446744073709551615"},
      {"double", Any(0.1), "0.1"},
      {"whole double", Any(2.0), "2"},
      {"large double", Any(1e21), "1e+21"},
      {"tiny double", Any(1e-7), "1e-07"},
      {"NaN", Any(std::nan("")), "0"},
      {"infinity", Any(std::numeric_limits<double>::infinity()), "0"},
      {"text", Any("a \"b\""), "a \"b\""},
      {"data", Any(std::vector<uint8_t>{1, 2, 3, 4}), "<4 bytes>"},
      {"empty data", Any(std::vector<uint8_t>{}), "<0 bytes>"},
      {"empty array", Any(std::vector<Any>{}), "()"},
      {"array", Any(std::vector<Any>{1, "x", Any()}), "(1, x, (null))"},
      {"empty dictionary", Any(Dict{}), "{}"},
      {"one entry", Any(Dict{{"k", 1}}), "{k = 1; }"},
      {"nested", Any(nested), "{a = (1, 2); b = x; }"},
      {"unknown kind number",
       [] {
         Any v;
         // No enumerator has this number; the description is empty, not "(null)".
         v.kind = static_cast<Any::Kind>(42);
         return v;
       }(),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, c.value.description());
  }
}

} // namespace
