// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of property sets and the property suite, called through its table as plug-ins call it.
#include "develop/ofx/property_set.h"
#include "develop/ofx/trace.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using jwofx::PropertySet;
using ofxtest::countOf;
using ofxtest::logText;

// Bound by reference, so the tests go through the table's own entries. Most of them write through
// the table and then look into the set's public maps (ints, doubles, strings, pointers), which
// hold one list per name and type.
const OfxPropertySuiteV1& P = jwofx::propertySuite;

TEST(OfxPropertySuite, ASetAtAnIndexGrowsTheListWithEmptyValues) {
  PropertySet set;
  // The name does not exist yet, so index 3 has to create the list and fill places 0 to 2 with
  // zeros. The dimension is then the last index plus one: 4.
  EXPECT_EQ(P.propSetInt(set.handle(), "n", 3, 7), kOfxStatOK);
  EXPECT_EQ(set.ints["n"], (std::vector<int32_t>{0, 0, 0, 7}));
  int dimension = -1;
  EXPECT_EQ(P.propGetDimension(set.handle(), "n", &dimension), kOfxStatOK);
  EXPECT_EQ(dimension, 4);

  EXPECT_EQ(P.propSetString(set.handle(), "s", 2, "c"), kOfxStatOK);
  EXPECT_EQ(set.strings["s"], (std::deque<std::string>{"", "", "c"}));
  // A null text is accepted: the call returns OK and the place reads as an empty string.
  EXPECT_EQ(P.propSetString(set.handle(), "s", 0, nullptr), kOfxStatOK);
  EXPECT_EQ(set.strings["s"][0], "");
  EXPECT_EQ(P.propSetDouble(set.handle(), "d", 1, 2.5), kOfxStatOK);
  EXPECT_EQ(set.doubles["d"], (std::vector<double>{0.0, 2.5}));
  int target = 0;
  EXPECT_EQ(P.propSetPointer(set.handle(), "p", 1, &target), kOfxStatOK);
  EXPECT_EQ(set.pointers["p"], (std::vector<void*>{nullptr, &target}));
}

// Each store sizes its list by the plug-in's index; past the limit nothing is stored.
TEST(OfxPropertySuite, IndexesOutsideTheLimitAreRefusedAndStoreNothing) {
  // 65536 is the first index past the limit; INT_MIN and INT_MAX stand for the extremes, where
  // arithmetic such as index + 1 could overflow if it came before the range check.
  for (int index : {-1, INT_MIN, 65536, 100000, INT_MAX}) {
    PropertySet set;
    int target = 0;
    EXPECT_EQ(P.propSetInt(set.handle(), "x", index, 1), kOfxStatErrBadIndex) << index;
    EXPECT_EQ(P.propSetDouble(set.handle(), "x", index, 1.0), kOfxStatErrBadIndex) << index;
    EXPECT_EQ(P.propSetString(set.handle(), "x", index, "v"), kOfxStatErrBadIndex) << index;
    EXPECT_EQ(P.propSetPointer(set.handle(), "x", index, &target), kOfxStatErrBadIndex) << index;
    // The maps themselves must be empty: a refused call may not even leave the name behind with an
    // empty list.
    EXPECT_TRUE(set.ints.empty() && set.doubles.empty() && set.strings.empty() && set.pointers.empty())
        << index;
  }
  PropertySet set;
  // The largest index accepted, which gives a list of 65536 values.
  EXPECT_EQ(P.propSetInt(set.handle(), "x", 65535, 1), kOfxStatOK);
  int dimension = 0;
  P.propGetDimension(set.handle(), "x", &dimension);
  EXPECT_EQ(dimension, 65536);

  // One value more than a list may hold. The N form has to refuse the whole call, not store the
  // first 65536 values and then fail, so the map stays empty. A count of exactly 65536 ends at
  // index 65535 and is stored in full.
  std::vector<int> many(65537, 5);
  PropertySet bounded;
  EXPECT_EQ(P.propSetIntN(bounded.handle(), "many", 65537, many.data()), kOfxStatErrBadIndex);
  EXPECT_TRUE(bounded.ints.empty());
  EXPECT_EQ(P.propSetIntN(bounded.handle(), "many", 65536, many.data()), kOfxStatOK);
  EXPECT_EQ(bounded.ints["many"].size(), 65536u);
}

// A plug-in that asks for something the host never set gets OK and a zero, a null pointer or an
// empty text, so it has to find no error and no untouched output variable.
TEST(OfxPropertySuite, MissingValuesReadAsZeroWithOK) {
  PropertySet set;
  P.propSetInt(set.handle(), "count", 0, 4);
  P.propSetString(set.handle(), "label", 0, "x");
  struct Case {
    const char* name;
    int index;
  };
  // Never set; set as another type; past the end; a negative index.
  const Case cases[] = {{"never", 0}, {"count", 0}, {"label", 1}, {"label", -1}, {"count", -5}};
  for (const Case& c : cases) {
    // The outputs start with values that differ from the expected ones (9, a non-null pointer, a
    // null text), so a getter that returned OK without writing would be noticed.
    double d = 9;
    int i = 9;
    void* p = &d;
    char* s = nullptr;
    EXPECT_EQ(P.propGetDouble(set.handle(), c.name, c.index, &d), kOfxStatOK);
    EXPECT_EQ(d, 0.0) << c.name << c.index;
    EXPECT_EQ(P.propGetPointer(set.handle(), c.name, c.index, &p), kOfxStatOK);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(P.propGetString(set.handle(), c.name, c.index, &s), kOfxStatOK);
    ASSERT_NE(s, nullptr) << "a missing string is an empty text, never null";
    EXPECT_STREQ(s, "");
    // The one pair left out is "count" at index 0, the only int value the cases can reach: it
    // holds 4. "count" at -5 is still read here and must give 0.
    if (std::strcmp(c.name, "count") != 0 || c.index < 0) {
      EXPECT_EQ(P.propGetInt(set.handle(), c.name, c.index, &i), kOfxStatOK);
      EXPECT_EQ(i, 0) << c.name << c.index;
    }
  }
  int count = 0;
  EXPECT_EQ(P.propGetInt(set.handle(), "count", 0, &count), kOfxStatOK);
  EXPECT_EQ(count, 4);
}

// The single-value calls answer a null handle, name or output pointer with kOfxStatErrBadHandle.
TEST(OfxPropertySuite, NullArguments) {
  PropertySet set;
  int i = 0;
  double d = 0;
  char* s = nullptr;
  void* p = nullptr;
  const char* texts[] = {"a"};
  EXPECT_EQ(P.propSetString(nullptr, "a", 0, "a"), kOfxStatErrBadHandle);
  EXPECT_EQ(P.propSetInt(set.handle(), nullptr, 0, 1), kOfxStatErrBadHandle);
  EXPECT_EQ(P.propGetInt(set.handle(), "a", 0, nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(P.propGetDouble(nullptr, "a", 0, &d), kOfxStatErrBadHandle);
  EXPECT_EQ(P.propGetString(set.handle(), nullptr, 0, &s), kOfxStatErrBadHandle);
  EXPECT_EQ(P.propGetPointer(nullptr, "a", 0, &p), kOfxStatErrBadHandle);
  EXPECT_EQ(P.propReset(nullptr, "a"), kOfxStatErrBadHandle);
  EXPECT_EQ(P.propGetDimension(set.handle(), "a", nullptr), kOfxStatErrBadHandle);
  // The N forms skip silently.
  EXPECT_EQ(P.propSetStringN(nullptr, "a", 1, texts), kOfxStatOK);
  EXPECT_EQ(P.propSetIntN(set.handle(), nullptr, 1, &i), kOfxStatOK);
  EXPECT_EQ(P.propGetIntN(nullptr, "a", 1, &i), kOfxStatOK);
  // A count of zero or less is a no-op too; the check below shows that it does not create the
  // name.
  EXPECT_EQ(P.propSetIntN(set.handle(), "a", 0, &i), kOfxStatOK);
  EXPECT_EQ(P.propSetIntN(set.handle(), "a", -3, &i), kOfxStatOK);
  EXPECT_TRUE(set.ints.empty() && set.strings.empty());
  // Absent names are no error.
  int dimension = -1;
  EXPECT_EQ(P.propGetDimension(set.handle(), "absent", &dimension), kOfxStatOK);
  EXPECT_EQ(dimension, 0);
  EXPECT_EQ(P.propReset(set.handle(), "absent"), kOfxStatOK);
}

TEST(OfxPropertySuite, TypesAreSeparateAndResetClearsAll) {
  PropertySet set;
  P.propSetInt(set.handle(), "a", 0, 1);
  P.propSetDouble(set.handle(), "a", 0, 2.5);
  // The double list grows to three values while the int list under the same name keeps one, so the
  // dimension below can tell the longest list from the first one found.
  P.propSetDouble(set.handle(), "a", 2, 3.5);
  int i = 0;
  double d = 0;
  P.propGetInt(set.handle(), "a", 0, &i);
  P.propGetDouble(set.handle(), "a", 0, &d);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(d, 2.5);
  int dimension = 0;
  P.propGetDimension(set.handle(), "a", &dimension);
  EXPECT_EQ(dimension, 3) << "the longest list";
  EXPECT_EQ(P.propReset(set.handle(), "a"), kOfxStatOK);
  P.propGetDimension(set.handle(), "a", &dimension);
  EXPECT_EQ(dimension, 0);
}

TEST(OfxPropertySuite, NValuedSetsAndGets) {
  PropertySet set;
  const double values[] = {1.0, 2.0, 3.0};
  EXPECT_EQ(P.propSetDoubleN(set.handle(), "v", 3, values), kOfxStatOK);
  // One place more than was stored: the fourth 9 must be overwritten with 0, as a single get past
  // the end would do.
  double read[4] = {9, 9, 9, 9};
  EXPECT_EQ(P.propGetDoubleN(set.handle(), "v", 4, read), kOfxStatOK);
  EXPECT_EQ(std::vector<double>(read, read + 4), (std::vector<double>{1, 2, 3, 0}));
  // A null entry inside the array becomes an empty text and keeps its place, so "c" stays at index
  // 2.
  const char* texts[] = {"a", nullptr, "c"};
  EXPECT_EQ(P.propSetStringN(set.handle(), "t", 3, texts), kOfxStatOK);
  char* got[3] = {};
  EXPECT_EQ(P.propGetStringN(set.handle(), "t", 3, got), kOfxStatOK);
  EXPECT_STREQ(got[0], "a");
  EXPECT_STREQ(got[1], "");
  EXPECT_STREQ(got[2], "c");
}

// The getter hands out a pointer into the stored string, not a copy. The lists are deques, which
// grow at the end without moving their elements; in a vector, reallocation would move the strings
// and could leave the pointer dangling.
TEST(OfxPropertySuite, AStringReadStaysValidWhileItsListGrows) {
  PropertySet set;
  P.propSetString(set.handle(), "name", 0, "first");
  char* first = nullptr;
  P.propGetString(set.handle(), "name", 0, &first);
  // Steps of 37 from 1 end at 1999, so the list grows many times, up to 2000 strings, with empty
  // ones in the gaps.
  for (int i = 1; i < 2000; i += 37) P.propSetString(set.handle(), "name", i, "later");
  P.propSetString(set.handle(), "other", 0, "x");
  EXPECT_STREQ(first, "first");
}

// A line is logged once per plug-in, kind of set and name. The index is not part of that key, nor
// is the particular set, and MISS and SET lines share it.
TEST(OfxPropertySuite, MissAndSetLinesOncePerPluginKindAndName) {
  jwofx::traceOn = true;
  // Two sets each of "effect" and "inArgs" show that the kind counts, not the object.
  PropertySet effectA("effect"), effectB("effect"), clip("clip"), args1("inArgs"), args2("inArgs"),
      host("host");
  int i = 0;
  double d = 0;
  {
    jwofx::PluginScope scope("org.test.a");
    P.propGetInt(effectA.handle(), "m", 0, &i);
    P.propGetInt(effectB.handle(), "m", 2, &i); // same kind and name: no second line
    P.propGetInt(clip.handle(), "m", 0, &i);    // another kind
    P.propSetInt(effectA.handle(), "n", 1, 7);  // effect and clip sets are not watched for SET lines
    P.propSetString(clip.handle(), "c", 0, "v");
    P.propSetDouble(host.handle(), "h", 0, 1.0);
    P.propSetDouble(host.handle(), "h", 1, 2.0); // the name exists now
    P.propSetInt(args1.handle(), "fresh", 0, 1);
    P.propSetInt(args2.handle(), "fresh", 0, 1); // same key
    P.propGetInt(args1.handle(), "shared", 0, &i);
    P.propSetInt(args2.handle(), "shared", 0, 1); // the MISS key covers this SET
    P.propSetInt(args1.handle(), "other", 0, 1);
    P.propGetDouble(args2.handle(), "other", 0, &d); // and the SET key this MISS
  }
  {
    jwofx::PluginScope scope("org.test.b");
    // The same set and name under another plug-in gives a line of its own, which is why two are
    // counted below: one for each scope.
    P.propGetInt(effectA.handle(), "m", 0, &i);
  }
  const std::string log = logText();
  EXPECT_EQ(countOf(log, "prop MISS   effect   m["), 2u);
  EXPECT_EQ(countOf(log,
                    "[OFXTRACE org.test.a] prop MISS   effect   m[0] read as int — the host never set it, "
                    "0/\"\" returned\n"),
            1u);
  EXPECT_EQ(countOf(log, "[OFXTRACE org.test.b] prop MISS   effect   m[0] read as int"), 1u);
  EXPECT_EQ(countOf(log, "prop MISS   clip     m[0] read as int"), 1u);
  EXPECT_EQ(countOf(log, "prop SET    effect"), 0u);
  EXPECT_EQ(countOf(log, "prop SET    clip"), 0u);
  EXPECT_EQ(countOf(log, "prop SET    host     h (double) — a name this host does not read back\n"), 1u);
  EXPECT_EQ(countOf(log, "prop SET    inArgs   fresh (int)"), 1u);
  // Counted over the whole log, whatever the kind of line: "shared" appears only in its MISS and
  // "other" only in its SET.
  EXPECT_EQ(countOf(log, "shared"), 1u) << log;
  EXPECT_EQ(countOf(log, "other"), 1u) << log;
}

TEST(OfxPropertySuite, ANameStoredAsIntIsAMissWhenReadAsDouble) {
  jwofx::traceOn = true;
  PropertySet set("effect");
  // The stored 5 is not converted: the double getter looks only at doubles, gives 0.0 and logs the
  // miss.
  P.propSetInt(set.handle(), "width", 0, 5);
  double d = 1;
  EXPECT_EQ(P.propGetDouble(set.handle(), "width", 0, &d), kOfxStatOK);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(countOf(logText(), "prop MISS   effect   width[0] read as double"), 1u);
}

TEST(OfxPropertySuite, CopiesTakeTablesAndKindButNotTheOwner) {
  jwofx::Effect effect;
  PropertySet copy = effect.props;
  copy.storeInt("x", 0, 1);
  EXPECT_EQ(copy.owner, nullptr);
  EXPECT_STREQ(copy.kind, "effect");
  PropertySet other("clip");
  // Assignment replaces the values and the kind but has to leave the target's owner alone, so that
  // the effect's handle still leads back to the effect afterwards.
  effect.props = other;
  EXPECT_EQ(effect.props.owner, &effect);
  EXPECT_STREQ(effect.props.kind, "clip");
  EXPECT_EQ(jwofx::Effect::from(effect.handle()), &effect);
}

} // namespace
