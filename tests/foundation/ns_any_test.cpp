// SPDX-License-Identifier: GPL-3.0-or-later
// ns::Any and ns::Dict: kinds, conversions across kinds, equality, selectors, shared payloads.
#include "foundation/compat/ns_any.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using ns::Any;
using ns::Dict;
using Kind = ns::Any::Kind;

// Pins down the behaviour of ns::Any and ns::Dict, largely through tables: a row holds a value
// with the answers expected from it, and a loop checks row after row. An Any keeps numbers and
// text in slots of its own and puts bytes, arrays and dictionaries in a reference-counted payload,
// so copies share that payload and a move empties the source. A Dict copy, in contrast, can be
// changed without touching its source. The limits defined here feed the rows on wrapping,
// saturation and NaN.
constexpr uint64_t kTwoTo63 = uint64_t{1} << 63;
constexpr int64_t kMinI64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxI64 = std::numeric_limits<int64_t>::max();
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A pointer must not silently become a Bool.
static_assert(!std::is_constructible_v<Any, int*>);
// A const void* converts to bool but not to const char*, so a plain bool constructor would accept
// it.
static_assert(!std::is_constructible_v<Any, const void*>);

// Fixes the element type to uint8_t, so bytes({1, 2}) becomes Data, while a std::vector<Any>{1, 2}
// becomes an Array.
Any bytes(std::vector<uint8_t> b) {
  return Any(std::move(b));
}

TEST(NsAny, ConstructorsPickTheKindAndLeaveOtherSlotsEmpty) {
  struct Case {
    const char* what;
    Any value;
    Kind kind;
  };
  // A null C string gives Null, not empty text. The C++ type picks the slot, not the size of the
  // number: 5u is UInt, while -5 and 'x' are Int.
  const Case cases[] = {
      {"default", Any(), Kind::Null},
      {"null C string", Any(static_cast<const char*>(nullptr)), Kind::Null},
      {"bool", Any(true), Kind::Bool},
      {"int", Any(-5), Kind::Int},
      {"int64", Any(int64_t{1} << 40), Kind::Int},
      {"char", Any('x'), Kind::Int},
      {"unsigned", Any(5u), Kind::UInt},
      {"uint64", Any(kMaxU64), Kind::UInt},
      {"float", Any(2.5f), Kind::Double},
      {"double", Any(2.5), Kind::Double},
      {"C string", Any("x"), Kind::String},
      {"std::string", Any(std::string("x")), Kind::String},
      {"bytes", bytes({1, 2}), Kind::Data},
      {"array", Any(std::vector<Any>{1, 2}), Kind::Array},
      {"dictionary", Any(Dict{{"a", 1}}), Kind::Dictionary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Any& v = c.value;
    EXPECT_EQ(c.kind, v.kind);
    // Bool shares the integer slot with Int, holding 1 or 0, so both kinds are exempt from the
    // zero check.
    if (v.kind != Kind::Bool && v.kind != Kind::Int) {
      EXPECT_EQ(0, v.integer);
    }
    if (v.kind != Kind::UInt) {
      EXPECT_EQ(0u, v.unsignedInteger);
    }
    if (v.kind != Kind::Double) {
      EXPECT_EQ(0.0, v.real);
    }
    if (v.kind != Kind::String) {
      EXPECT_TRUE(v.text.empty());
    }
    bool container = v.kind == Kind::Data || v.kind == Kind::Array || v.kind == Kind::Dictionary;
    // Text lives in its own slot, so a String has no payload; the three container kinds must have
    // one.
    EXPECT_EQ(container, v.payload != nullptr);
  }
  EXPECT_EQ(1, Any(true).integer);
  EXPECT_EQ(0, Any(false).integer);
}

TEST(NsAny, NumberAndTextConversionsAnswerForEveryKind) {
  struct Case {
    const char* what;
    Any value;
    int64_t integer;
    uint64_t unsignedInteger;
    double real; // NaN means "expect NaN"
    bool flag;
  };
  // 2^63 is exact as a double and is the first value past the int64_t range. The next double below
  // it is 1024 smaller, still fits and must convert exactly.
  const double twoTo63 = 9223372036854775808.0;
  // Integers keep their bits when the signedness changes: -5 reads as 2^64 - 5, and the unsigned
  // maximum as -1. Doubles are cut toward zero, so -3.7 gives -3. Outside the signed range, and
  // for NaN, the signed answer is the int64_t minimum. The unsigned answer is 0 for negative
  // doubles, exact for 1e19, which is still below 2^64, and 2^63 for NaN and from 2^64 up. A
  // double's flag tests the value before cutting, so 0.25 is true.
  const Case cases[] = {
      {"null", Any(), 0, 0, 0.0, false},
      {"true", Any(true), 1, 1, 1.0, true},
      {"false", Any(false), 0, 0, 0.0, false},
      {"int -5", Any(-5), -5, kMaxU64 - 4, -5.0, true},
      {"uint max", Any(kMaxU64), -1, kMaxU64, 18446744073709551616.0, true},
      {"uint 2^63", Any(kTwoTo63), kMinI64, kTwoTo63, twoTo63, true},
      {"double -3.7", Any(-3.7), -3, 0, -3.7, true},
      {"double 0.25", Any(0.25), 0, 0, 0.25, true},
      {"double -0.5", Any(-0.5), 0, 0, -0.5, true},
      {"double 1e19", Any(1e19), kMinI64, 10000000000000000000ull, 1e19, true},
      {"double 1e20", Any(1e20), kMinI64, kTwoTo63, 1e20, true},
      {"double -1e20", Any(-1e20), kMinI64, 0, -1e20, true},
      {"double -2^63", Any(-twoTo63), kMinI64, 0, -twoTo63, true},
      {"largest double below 2^63", Any(9223372036854774784.0), 9223372036854774784, 9223372036854774784ull,
       9223372036854774784.0, true},
      {"double 2^64", Any(18446744073709551616.0), kMinI64, kTwoTo63, 18446744073709551616.0, true},
      {"double NaN", Any(kNaN), kMinI64, kTwoTo63, kNaN, true},
      {"double +inf", Any(kInf), kMinI64, kTwoTo63, kInf, true},
      {"double -inf", Any(-kInf), kMinI64, 0, -kInf, true},
      {"text 12abc", Any("12abc"), 12, 12, 12.0, true},
      {"text abc", Any("abc"), 0, 0, 0.0, false},
      {"text 0.9", Any("0.9"), 0, 0, 0.9, false},
      {"text 42", Any("42"), 42, 42, 42.0, true},
      {"text true", Any("true"), 0, 0, 0.0, false},
      {"text with space and sign", Any(" \t-42x"), -42, kMaxU64 - 41, -42.0, true},
      {"text +7", Any("+7"), 7, 7, 7.0, true},
      {"text 1e3", Any("1e3"), 1, 1, 1000.0, true},
      {"text too large", Any("99999999999999999999"), kMaxI64, kMaxU64, 1e20, true},
      {"text too small", Any("-99999999999999999999"), kMinI64, kMaxU64, -1e20, true},
      {"text int64 min", Any("-9223372036854775808"), kMinI64, kTwoTo63, -twoTo63, true},
      {"empty text", Any(""), 0, 0, 0.0, false},
      {"data", bytes({1, 2, 3}), 0, 0, 0.0, false},
      {"array", Any(std::vector<Any>{7}), 0, 0, 0.0, false},
      {"dictionary", Any(Dict{{"a", 7}}), 0, 0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.integer, c.value.integerValue());
    EXPECT_EQ(c.unsignedInteger, c.value.unsignedIntegerValue());
    // NaN is unequal even to itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(c.real)) {
      EXPECT_TRUE(std::isnan(c.value.doubleValue()));
    } else {
      EXPECT_EQ(c.real, c.value.doubleValue());
    }
    EXPECT_EQ(c.flag, c.value.boolValue());
  }
}

// Null becomes an empty string and true becomes 1. Text inside an array is shown without quotes.
TEST(NsAny, StringValueIsTheTextOrTheDescription) {
  EXPECT_EQ("", Any().stringValue());
  EXPECT_EQ("x y", Any("x y").stringValue());
  EXPECT_EQ("3", Any(3).stringValue());
  EXPECT_EQ("1", Any(true).stringValue());
  EXPECT_EQ("(1, x)", Any(std::vector<Any>{1, "x"}).stringValue());
}

TEST(NsAny, EqualityAcrossKinds) {
  // ab and ba receive their keys in opposite orders, and "a" is an Int in one and a Double in the
  // other. They are equal only if neither difference counts.
  Dict ab;
  ab["a"] = 1;
  ab["b"] = "x";
  Dict ba;
  ba["b"] = "x";
  ba["a"] = 1.0;
  struct Case {
    const char* what;
    Any a, b;
    bool equal;
  };
  // Bool, Int, UInt and Double compare as numbers across kinds, but a number never equals its text
  // form here. Two integers of different signedness match by bits, so the unsigned maximum equals
  // -1. An integer against a double is not cut first, so 0.5 differs from 0. Null equals Null but
  // neither 0 nor empty text. The strings with an inner NUL differ only after it, so the
  // comparison has to use the full length. Containers apply the same rules to their elements.
  const Case cases[] = {
      {"int and double", Any(7), Any(7.0), true},
      {"int and text", Any(7), Any("7"), false},
      {"NaN and itself", Any(kNaN), Any(kNaN), false},
      {"true and int 1", Any(true), Any(1), true},
      {"true and uint 1", Any(true), Any(1u), true},
      {"false and double 0", Any(false), Any(0.0), true},
      {"uint max and int -1", Any(kMaxU64), Any(-1), true},
      {"double 0.5 and int 0", Any(0.5), Any(0), false},
      {"null and null", Any(), Any(), true},
      {"null and int 0", Any(), Any(0), false},
      {"null and empty text", Any(), Any(""), false},
      {"same text", Any("abc"), Any(std::string("abc")), true},
      {"different text", Any("abc"), Any("abd"), false},
      {"text with inner NUL", Any(std::string("a\0b", 3)), Any(std::string("a\0c", 3)), false},
      {"same bytes", bytes({1, 2}), bytes({1, 2}), true},
      {"longer bytes", bytes({1, 2}), bytes({1, 2, 3}), false},
      {"data and text", bytes({'a'}), Any("a"), false},
      {"arrays with 1 and 1.0", Any(std::vector<Any>{1, "x"}), Any(std::vector<Any>{1.0, "x"}), true},
      {"arrays of different length", Any(std::vector<Any>{1}), Any(std::vector<Any>{1, 2}), false},
      {"arrays in other order", Any(std::vector<Any>{1, 2}), Any(std::vector<Any>{2, 1}), false},
      {"empty array and empty dictionary", Any(std::vector<Any>{}), Any(Dict{}), false},
      {"dictionaries built in other orders", Any(ab), Any(ba), true},
      {"dictionaries differing in a value", Any(Dict{{"a", 1}}), Any(Dict{{"a", 2}}), false},
      {"dictionaries differing in a key", Any(Dict{{"a", 1}}), Any(Dict{{"b", 1}}), false},
      {"dictionaries of different size", Any(Dict{{"a", 1}}), Any(ab), false},
      {"nested", Any(Dict{{"k", Any(std::vector<Any>{1})}}), Any(Dict{{"k", Any(std::vector<Any>{1.0})}}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.equal, c.a == c.b);
    // The swapped operands must agree, which catches a rule that handles a mixed pair of kinds in
    // one order only.
    EXPECT_EQ(c.equal, c.b == c.a);
  }
  EXPECT_TRUE(ab == ba);
  const Dict withNaN{{"a", kNaN}};
  // The same object stands on both sides and still compares unequal, so == may not return early
  // when the addresses match.
  EXPECT_FALSE(withNaN == withNaN);
}

TEST(NsAny, KeyAndIndexLookupsGiveCopiesOrNull) {
  Any dict(Dict{{"a", 1}, {"", "empty key"}});
  Any array(std::vector<Any>{"x", "y"});
  EXPECT_EQ(Any(1), dict.objectForKey("a"));
  EXPECT_EQ(Any(1), dict.objectForKey(std::string("a")));
  // A null key is looked up as the empty key, which exists in this dictionary; without that entry
  // the answer would be Null.
  EXPECT_EQ(Any("empty key"), dict.objectForKey(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(dict.objectForKey("missing").isNull());
  EXPECT_TRUE(array.objectForKey("a").isNull());
  EXPECT_TRUE(Any(3).objectForKey("a").isNull());
  EXPECT_TRUE(Any().objectForKey("a").isNull());

  EXPECT_EQ(Any("y"), array.objectAtIndex(1));
  EXPECT_TRUE(array.objectAtIndex(2).isNull());
  // The largest index must not wrap around in the bounds check: read as signed it is -1, and
  // adding 1 to it gives 0.
  EXPECT_TRUE(array.objectAtIndex(kMaxU64).isNull());
  EXPECT_TRUE(dict.objectAtIndex(0).isNull());

  // Asking for the wrong container gives an empty view, so callers can loop over the result
  // without checking the kind first.
  EXPECT_TRUE(dict.arrayValue().empty());
  EXPECT_TRUE(array.dictionaryValue().empty());
  EXPECT_TRUE(Any("abc").dataValue().empty());
  // The empty views are one process-wide object each, never a fresh temporary.
  EXPECT_EQ(&Any().arrayValue(), &Any(5).arrayValue());
}

TEST(NsAny, RespondsToSelectorsByKind) {
  // The position of a value here is its column in the answers below, so a value added or moved
  // needs the same change in each row.
  const Any values[] = {Any(),      Any(true), Any(1),     Any(1u),
                        Any(1.5),   Any("t"),  bytes({1}), Any(std::vector<Any>{}),
                        Any(Dict{})};
  struct Case {
    const char* name;
    // Expected answer per value above, in order.
    std::vector<bool> answers;
  };
  // Numbers and text answer to the numeric names, text and data to "length", arrays and
  // dictionaries to "count". Names are case-sensitive, and a name outside the known set, or a null
  // one, gets false for all kinds. Null responds to none of these.
  const Case cases[] = {
      {"boolValue", {false, true, true, true, true, true, false, false, false}},
      {"unsignedLongLongValue", {false, true, true, true, true, true, false, false, false}},
      {"floatValue", {false, true, true, true, true, true, false, false, false}},
      {"length", {false, false, false, false, false, true, true, false, false}},
      {"count", {false, false, false, false, false, false, false, true, true}},
      {"Count", {false, false, false, false, false, false, false, false, false}},
      {"description", {false, false, false, false, false, false, false, false, false}},
      {nullptr, {false, false, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < std::size(values); ++i) {
      // A std::string must not be built from a null pointer, so the null name is replaced by a
      // printable one.
      SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " on value " + std::to_string(i));
      EXPECT_EQ(c.answers[i], values[i].respondsTo(c.name));
    }
  }
}

TEST(NsAny, CopiesSharePayloadAndMovesHandItOver) {
  Any original(std::vector<Any>{1, 2, 3});
  Any copy = original;
  // Equal addresses prove that both values look at one vector, not at two equal ones.
  EXPECT_EQ(&original.arrayValue(), &copy.arrayValue());
  EXPECT_EQ(2, original.payload.use_count());

  Any assigned;
  assigned = copy;
  EXPECT_EQ(&original.arrayValue(), &assigned.arrayValue());

  Any target(Dict{{"old", 1}});
  // A weak pointer watches the old dictionary without counting as a holder, so it can tell when
  // the payload is freed.
  std::weak_ptr<const void> oldPayload = target.payload;
  // The target drops its dictionary, whose only holder it was, and takes over the array without a
  // new copy.
  target = std::move(copy);
  EXPECT_EQ(nullptr, copy.payload); // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  EXPECT_TRUE(copy.arrayValue().empty()); // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(oldPayload.expired());
  EXPECT_EQ(Kind::Array, target.kind);
  EXPECT_EQ(&original.arrayValue(), &target.arrayValue());

  Any constructed(std::move(target));
  EXPECT_EQ(nullptr, target.payload); // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(3u, constructed.arrayValue().size());

  // The last holder frees the payload.
  std::weak_ptr<const void> shared = original.payload;
  // The array now has three holders: original, assigned and constructed. Clearing the first two
  // must leave it alive, and clearing constructed frees it.
  original = Any();
  assigned = Any();
  EXPECT_FALSE(shared.expired());
  constructed = Any();
  EXPECT_TRUE(shared.expired());
}

TEST(NsAny, DictionaryPayloadIsACopyOfTheSource) {
  Dict source{{"a", 1}};
  // The dictionary is copied into the payload here, so the later changes to source do not show:
  // the value keeps one key, with 1.
  Any value(source);
  source["a"] = 2;
  source["b"] = 3;
  EXPECT_EQ(1u, value.dictionaryValue().size());
  EXPECT_EQ(Any(1), value.objectForKey("a"));
}

TEST(NsDict, IndexingInsertsNullAndKeysIterateInByteOrder) {
  Dict d;
  // Indexing with a null key inserts an entry under the empty key and returns a reference to its
  // Null value.
  Any& empty = d[static_cast<const char*>(nullptr)];
  EXPECT_TRUE(empty.isNull());
  ASSERT_EQ(1u, d.size());
  EXPECT_TRUE(d.contains(""));
  // Finds the entry made through the null key and overwrites it, so no second one appears.
  d[""] = 5;
  EXPECT_EQ(Any(5), d.get(""));
  EXPECT_EQ(Any(5), d.get(static_cast<const char*>(nullptr)));

  // Keys are added out of order on purpose. By byte value "B" (0x42) comes before "a" (0x61) and
  // "b" (0x62), and the empty key comes first.
  d["b"] = 1;
  d["B"] = 2;
  d["\xC3\xA9"] = 3; // é sorts after every ASCII key
  d["a"] = 4;
  std::vector<std::string> keys;
  for (const auto& [key, value] : d) keys.push_back(key);
  EXPECT_EQ((std::vector<std::string>{"", "B", "a", "b", "\xC3\xA9"}), keys);

  EXPECT_TRUE(d.get("missing").isNull());
  // Unlike indexing, the get() above must not have inserted the key it failed to find.
  EXPECT_FALSE(d.contains("missing"));
  EXPECT_TRUE(d.erase("a"));
  EXPECT_FALSE(d.erase("a"));
  // Five keys were present and one erase took effect, which leaves four; the failed second erase
  // changes nothing.
  EXPECT_EQ(4u, d.size());

  // Assigning through the copy must leave d alone, so "b" stays 1 there.
  Dict copy = d;
  copy["b"] = 9;
  EXPECT_EQ(Any(1), d.get("b"));
  EXPECT_FALSE(copy == d);
}

// Laid over in one walk: keys before, between, equal to and after the existing ones, runs of new
// keys together, and either side empty.
TEST(NsDict, SetAllLaysEveryEntryOverTheDictionary) {
  struct Case {
    Dict base, over, expected;
  };
  // In the fourth row "a" goes in front, "b" changes from 1 to 8, "c" lands between, "d" keeps 2
  // because the other side lacks it, and "e" goes to the end. The last row uses keys that are
  // prefixes of one another: "cr.adj.1" must match only itself and sort before "cr.adj.10".
  const Case cases[] = {
      {{}, {}, {}},
      {{{"b", 1}}, {}, {{"b", 1}}},
      {{}, {{"a", 1}, {"c", 2}}, {{"a", 1}, {"c", 2}}},
      {{{"b", 1}, {"d", 2}},
       {{"a", 7}, {"b", 8}, {"c", 9}, {"e", 10}},
       {{"a", 7}, {"b", 8}, {"c", 9}, {"d", 2}, {"e", 10}}},
      {{{"m", 1}}, {{"a", 2}, {"b", 3}, {"c", 4}}, {{"a", 2}, {"b", 3}, {"c", 4}, {"m", 1}}},
      {{{"a", 1}, {"b", 2}}, {{"x", 3}, {"y", 4}}, {{"a", 1}, {"b", 2}, {"x", 3}, {"y", 4}}},
      {{{"cr.adj.1", 0}, {"cr.adj.10", 0}},
       {{"cr.adj.1", 5}, {"cr.adj.10", 6}, {"cr.adj.11", 7}},
       {{"cr.adj.1", 5}, {"cr.adj.10", 6}, {"cr.adj.11", 7}}},
  };
  for (const Case& c : cases) {
    // setAll() changes the dictionary it is called on, so it works on a copy of the constant row.
    Dict d = c.base;
    d.setAll(c.over);
    EXPECT_TRUE(d == c.expected);
    // The keys are also compared in iteration order, so an entry inserted at the wrong place shows
    // up in the printed lists.
    std::vector<std::string> keys, expectedKeys;
    for (const auto& [key, value] : d) keys.push_back(key);
    for (const auto& [key, value] : c.expected) expectedKeys.push_back(key);
    EXPECT_EQ(expectedKeys, keys);
  }
}

} // namespace
