// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter text of OpenFX values: decoding and encoding tables and a fixed-seed round trip.
#include "decode/parameter_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace parameter_text_test {

using pm::decode::decodeParameterText;
using pm::decode::encodeParameterText;

// A readable form of a decoded map: name=[n:1|s:x|...];...
std::string show(const ns::Dict& map) {
  std::string out;
  // The order of the text is the map's own: "b=2;a=1" is expected back with a before b, so the map
  // is walked by name and not by order of insertion.
  for (const auto& [name, value] : map) {
    out += name + "=[";
    bool first = true;
    for (const auto& item : value.arrayValue()) {
      if (!first) out += "|";
      first = false;
      // The tag keeps the number 1 (n:1) apart from the text "1" (s:1), a difference the tables
      // below depend on.
      if (item.kind == ns::Any::Kind::Double) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "n:%g", item.real);
        out += buffer;
      } else {
        out += "s:" + item.stringValue();
      }
    }
    out += "];";
  }
  return out;
}

// Taking a vector lets a case mix numbers, texts and booleans in one braced list; array({}) is an
// array with no items.
ns::Any array(std::vector<ns::Any> items) {
  return ns::Any(std::move(items));
}

// An entry with no "=" or with an empty name is dropped, the first "=" ends the name, and the last
// of two equal names wins. An item is a number only if its whole raw text is a finite one, so "1
// ", "inf" and "1e999" stay strings. That is decided before unescaping, which is why "%31" gives
// the string "1". A broken escape such as "%zz" is kept as it stands, and "a=" holds one empty
// string, not an empty array.
TEST(ParameterText, Decoding) {
  struct Case {
    const char* text;
    const char* map;
  } cases[] = {
      {"", ""},
      {"a", ""},
      {"=1", ""},
      {";", ""},
      {";;a=1;", "a=[n:1];"},
      {"a=1", "a=[n:1];"},
      {"a=1,x,,2", "a=[n:1|s:x|s:|n:2];"},
      {"a=", "a=[s:];"},
      {"a=1;a=2", "a=[n:2];"},
      {"b=2;a=1", "a=[n:1];b=[n:2];"},
      {"a=%3B", "a=[s:;];"},
      {"a%3Db=1", "a=b=[n:1];"},
      {"a=b=c", "a=[s:b=c];"},
      {"a=%zz", "a=[s:%zz];"},
      {"a=%4", "a=[s:%4];"},
      {"a=%4a%4A", "a=[s:JJ];"},
      {"x=1e3", "x=[n:1000];"},
      {"x=0x10", "x=[n:16];"},
      {"x=.5", "x=[n:0.5];"},
      {"x=1.5x", "x=[s:1.5x];"},
      {"x=inf", "x=[s:inf];"},
      {"x=1e999", "x=[s:1e999];"},
      {"x=-", "x=[s:-];"},
      {"x=%31", "x=[s:1];"},
      {"x= 1", "x=[s: 1];"},
      {"x=1 ", "x=[s:1 ];"},
      {" x=1", " x=[n:1];"}, // names are not trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(show(decodeParameterText(c.text)), c.map) << c.text;
}

// A string that looks like a number has its first byte escaped, "1" as "%31" and "-2" as "%2D2",
// so that decoding gives a string again. A value that is no array, or an array without items,
// leaves no entry. True is written as 1, NaN and infinity as 0, and an empty value as empty text,
// hence the comma at the end of the "s" case.
TEST(ParameterText, Encoding) {
  struct Case {
    ns::Dict map;
    const char* text;
  } cases[] = {
      {{{"a", array({1.0, "1"})}}, "a=1,%31"},
      {{{"k", array({true, 2.5, "a;b"})}}, "k=1,2.5,a%3Bb"},
      {{{"a", array({"", "x"})}}, "a=,x"},
      {{{"a", ns::Any("x")}, {"b", array({})}}, ""},
      {{{"a=b", array({1})}, {"c;d", array({-2, "-2"})}}, "a%3Db=1;c%3Bd=-2,%2D2"},
      {{{"n", array({uint64_t{7}, 0.333333, 1e-5, -1e-5, NAN, INFINITY})}}, "n=7,0.3333,0,0,0,0"},
      {{{"s", array({"tab\there", "caf\xC3\xA9 %", ns::Any()})}}, "s=tab%09here,caf\xC3\xA9 %25,"},
      {{{"b", array({"x"})}, {"a", array({"y"})}}, "a=y;b=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeParameterText(c.map), c.text) << c.text;
}

// Numbers are rounded to four decimals and lose their trailing zeros: 0.33333 gives "0.3333" and
// 0.99999 gives "1". A negative value that rounds to zero loses its sign too.
TEST(ParameterText, NumberText) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {2, "2"},    {1.5, "1.5"},    {0.33333, "0.3333"}, {0.00001, "0"}, {-0.00001, "0"},
      {-0.0, "0"}, {100, "100"},    {-2.25, "-2.25"},    {0.99999, "1"}, {1e20, "100000000000000000000"},
      {NAN, "0"},  {-INFINITY, "0"}};
  for (const auto& c : cases) EXPECT_EQ(pm::decode::formatParameterNumber(c.value), c.text) << c.value;
  // 1e300 is written out in full, one digit and 300 more, without an exponent and without being
  // cut to a buffer's size.
  EXPECT_EQ(pm::decode::formatParameterNumber(1e300).size(), 301u);
}

TEST(ParameterText, EscapesEveryStructuralAndControlByte) {
  std::string all;
  // The loop starts at 1; the NUL byte is checked by itself below, with an explicit length because
  // a plain literal would end at it. Bytes from 128 up are included, so the round trip must also
  // hold for text that is not valid UTF-8.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string escaped = pm::decode::escapeParameterText(all);
  for (char c : std::string(",;=\n\r\t")) EXPECT_EQ(escaped.find(c), std::string::npos);
  EXPECT_EQ(pm::decode::unescapeParameterText(escaped), all);
  EXPECT_EQ(pm::decode::escapeParameterText(std::string("\0", 1)), "%00");
}

// Random maps of numbers and strings (structural bytes, number-like texts, UTF-8) survive a
// round trip: numbers at four decimals, strings unchanged.
TEST(ParameterText, RoundTripOfRandomMaps) {
  // The fixed seed gives the same maps on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(20261217);
  // The distribution includes both ends, hence n - 1. n must be at least 1, since 0 - 1 would wrap
  // around.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  // Joined pieces can form texts such as "1e5" or "-1", which must come back as strings, and
  // "%41", which must not come back as "A".
  const std::vector<std::string> pieces = {
      "a",   "Z", ",",  ";",  "=",    "%",        "%41",          "1",   "-",   "+", ".", "e5",
      "0x1", " ", "\t", "\n", "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "inf", "nan", ""};
  auto randomText = [&] {
    std::string s;
    const size_t n = pick(5);
    for (size_t i = 0; i < n; ++i) s += pieces[pick(pieces.size())];
    return s;
  };
  for (int round = 0; round < 2000; ++round) {
    ns::Dict map;
    const size_t entries = pick(5);
    for (size_t e = 0; e < entries; ++e) {
      std::string name = randomText();
      // Decoding drops an entry with an empty name, so the sizes would differ below.
      if (name.empty()) name = "p";
      std::vector<ns::Any> items;
      // At least one item, because an empty array is not written at all.
      const size_t count = 1 + pick(4);
      for (size_t i = 0; i < count; ++i) {
        // Dividing by 1 up to 10^7 spreads the values from large ones to those that round to 0 at
        // four decimals.
        if (pick(2) == 0)
          items.emplace_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng) /
                             std::pow(10.0, pick(8)));
        else
          items.emplace_back(randomText());
      }
      map.set(name, ns::Any(std::move(items)));
    }
    const std::string text = encodeParameterText(map);
    const ns::Dict back = decodeParameterText(text);
    // The size is compared with the map's and not with entries, because the same name can be drawn
    // twice.
    ASSERT_EQ(back.size(), map.size()) << text;
    for (const auto& [name, value] : map) {
      const auto* got = back.find(name);
      ASSERT_NE(got, nullptr) << text;
      const auto& want = value.arrayValue();
      const auto& have = got->arrayValue();
      ASSERT_EQ(have.size(), want.size()) << text;
      for (size_t i = 0; i < want.size(); ++i) {
        if (want[i].kind == ns::Any::Kind::Double) {
          ASSERT_EQ(have[i].kind, ns::Any::Kind::Double) << text;
          EXPECT_EQ(pm::decode::formatParameterNumber(have[i].real),
                    pm::decode::formatParameterNumber(want[i].real));
          // Rounding to four decimals moves a value by at most 0.00005; the 1e-9 leaves room for
          // floating-point error.
          EXPECT_NEAR(have[i].real, want[i].real, 0.00005 + 1e-9) << text;
        } else {
          ASSERT_EQ(have[i].kind, ns::Any::Kind::String) << text;
          EXPECT_EQ(have[i].text, want[i].text) << text;
        }
      }
    }
    // What rounding loses is lost the first time: encoding the decoded map gives the same text
    // again.
    EXPECT_EQ(encodeParameterText(back), text);
  }
}

} // namespace parameter_text_test
