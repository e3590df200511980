// SPDX-License-Identifier: GPL-3.0-or-later
// JSON conversion of ns::Any values and the ns::defaults preferences over settings.json.
#include "foundation/compat/ns_defaults.h"
#include "foundation/compat/ns_json.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using ns::Any;
using ns::Dict;
using Kind = ns::Any::Kind;

// Checks conversion between Any values and JSON text in both directions, then the preferences that
// store such values in the settings file. Tables drive most cases, and expectSame compares results
// by kind as well as by value. The preference tests work through the shared settings file, first
// from this process and then through the pmtool child process, so their steps depend on order.
// Comparisons of the whole file, such as {"flag":1}, need a start with no saved keys.
std::vector<uint8_t> dataBytesOf(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}
std::string textOf(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Same kind and equal value (operator== alone lets 1 and 1.0 or true and 1 pass).
void expectSame(const Any& expected, const Any& actual) {
  EXPECT_EQ(expected.kind, actual.kind) << actual.description();
  // NaN never equals itself, so it needs its own check instead of operator==.
  if (expected.kind == Kind::Double && std::isnan(expected.real)) {
    EXPECT_TRUE(std::isnan(actual.real));
  } else {
    EXPECT_TRUE(expected == actual) << expected.description() << " vs " << actual.description();
  }
  // The sizes are compared before indexing, so a shorter actual array is not read past its end.
  if (expected.kind == Kind::Array && actual.kind == Kind::Array &&
      expected.arrayValue().size() == actual.arrayValue().size()) {
    // Elements are compared again one by one because operator== would let [1] pass for [1.0].
    for (size_t i = 0; i < expected.arrayValue().size(); ++i)
      expectSame(expected.arrayValue()[i], actual.arrayValue()[i]);
  }
  if (expected.kind == Kind::Dictionary && actual.kind == Kind::Dictionary) {
    // Only the expected keys are visited; an extra key in actual is left to the operator== check
    // above.
    for (const auto& [key, value] : expected.dictionaryValue()) expectSame(value, actual.objectForKey(key));
  }
}

TEST(NsJson, ValuesBecomeJsonText) {
  Dict dict;
  // "b" goes in before "a", so the expected text proves key order and not insertion order.
  dict["b"] = 1;
  dict["a"] = Any(std::vector<Any>{Any(), "x"});
  Any unknown;
  unknown.kind = static_cast<Kind>(99);
  struct Case {
    const char* what;
    Any value;
    const char* json;
  };
  // JSON numbers pass through a double: 2^53 + 1 = 9007199254740993 has no exact double and
  // becomes ...992, while 2^63 is a power of two and survives. JSON has no NaN, so it is written
  // as 0. Data turns into a plain JSON string, which nothing marks as data afterwards.
  const Case cases[] = {
      {"null", Any(), "null"},
      {"true", Any(true), "true"},
      {"false", Any(false), "false"},
      {"int", Any(-3), "-3"},
      {"uint 2^63", Any(uint64_t{1} << 63), "9223372036854775808"},
      {"2^53 + 1 loses its low digit", Any((int64_t{1} << 53) + 1), "9007199254740992"},
      {"double", Any(0.5), "0.5"},
      {"NaN", Any(std::nan("")), "0"},
      {"text", Any("a\"b\n"), "\"a\\\"b\\n\""},
      {"data as Base64", Any(std::vector<uint8_t>{'a', 'b', 'c'}), "\"YWJj\""},
      {"empty data", Any(std::vector<uint8_t>{}), "\"\""},
      {"array", Any(std::vector<Any>{1, 2.5, "x"}), "[1,2.5,\"x\"]"},
      {"dictionary in key order", Any(dict), "{\"a\":[null,\"x\"],\"b\":1}"},
      {"unknown kind number", unknown, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The direct byte output and the route through a JsonValue must give identical text.
    EXPECT_EQ(c.json, textOf(ns::jsonDataFromAny(c.value)));
    EXPECT_EQ(c.json, vxjson::serialize(ns::jsonFromAny(c.value), false));
  }
}

TEST(NsJson, JsonTextBecomesValues) {
  Dict ab;
  ab["a"] = Any();
  ab["b"] = true;
  struct Case {
    const char* json;
    Any expected;
  };
  // Whole numbers below 9e15 in magnitude come back as integers however they are spelled, so 3.0
  // gives 3 and -0 gives 0. From 9000000000000000 on they stay doubles, and 1e999 overflows to
  // infinity without an error. With a repeated key the last value wins.
  const Case cases[] = {
      {"null", Any()},
      {"true", Any(true)},
      {"3", Any(3)},
      {"3.0", Any(3)},
      {"-0", Any(0)},
      {"3.5", Any(3.5)},
      {"1e16", Any(1e16)},
      {"8999999999999999", Any(int64_t{8999999999999999})},
      {"-8999999999999999", Any(int64_t{-8999999999999999})},
      {"9000000000000000", Any(9e15)},
      {"1e999", Any(std::numeric_limits<double>::infinity())},
      {"9223372036854775808", Any(9223372036854775808.0)},
      {"\"x\\u00e9\"", Any("x\xC3\xA9")},
      {"[1,2.5,\"x\",{\"b\":true,\"a\":null}]", Any(std::vector<Any>{1, 2.5, "x", Any(ab)})},
      {"{\"a\":1,\"a\":2}", Any(Dict{{"a", 2}})},
      {"[]", Any(std::vector<Any>{})},
      {"{}", Any(Dict{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The error is filled beforehand to show that a successful parse leaves its message alone.
    ns::Error error{"untouched", 5, "d"};
    Any v = ns::anyFromJsonData(dataBytesOf(c.json), &error);
    expectSame(c.expected, v);
    EXPECT_EQ("untouched", error.message);
  }
  Any parsed = ns::anyFromJsonData(dataBytesOf("{\"b\":true,\"a\":null}"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.dictionaryValue()) keys.push_back(key);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), keys);
}

TEST(NsJson, ParseFailureGivesNullAndTheParserMessage) {
  struct Case {
    std::string json;
    const char* message;
  };
  // Offsets count bytes from 0: in "[1,]" the bracket that should have been a value is at 3. The
  // last case passes its length of 4 explicitly, because a string built from a bare literal would
  // end before the zero byte.
  const Case cases[] = {
      {"", "fine prematura (offset 0)"},
      {"[1,]", "valore non riconosciuto (offset 3)"},
      {"1 2", "spazzatura dopo il valore (offset 2)"},
      {std::string("[\"a\0", 4), "carattere di controllo non quotato (offset 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Stale values in all three fields show that a failure replaces the message and also resets
    // the code and the detail.
    ns::Error error{"old", 7, "old detail"};
    Any v = ns::anyFromJsonData(dataBytesOf(c.json), &error);
    EXPECT_EQ(Kind::Null, v.kind);
    EXPECT_EQ(c.message, error.message);
    EXPECT_EQ(0, error.code);
    EXPECT_EQ("", error.detail);
    // A null error pointer is allowed, and the result is still null.
    EXPECT_EQ(Kind::Null, ns::anyFromJsonData(dataBytesOf(c.json), nullptr).kind);
  }
}

TEST(NsDefaults, WritesLandInSettingsFileAndReadBack) {
  const std::string file = pm::SettingsFile::pathUtf8();
  ASSERT_FALSE(file.empty());

  // setBoolForKey stores the number 1 or 0, unlike setObjectForKey(Any(true)) below, which keeps a
  // JSON true. The file is read straight after each call, so the write must be finished when the
  // setter returns.
  ns::defaults::setBoolForKey(true, "flag");
  EXPECT_EQ("{\"flag\":1}", pm::test::readFile(file));
  expectSame(Any(1), ns::defaults::objectForKey("flag"));
  EXPECT_TRUE(ns::defaults::boolForKey("flag"));
  ns::defaults::setBoolForKey(false, "flag");
  EXPECT_EQ("{\"flag\":0}", pm::test::readFile(file));
  EXPECT_FALSE(ns::defaults::boolForKey("flag"));

  ns::defaults::setObjectForKey(Any(true), "bool");
  EXPECT_EQ("{\"bool\":true,\"flag\":0}", pm::test::readFile(file));
  expectSame(Any(true), ns::defaults::objectForKey("bool"));

  // Storing null removes the key from the file; later reads see it as absent.
  ns::defaults::setObjectForKey(Any(), "flag");
  EXPECT_EQ("{\"bool\":true}", pm::test::readFile(file));
  EXPECT_EQ(Kind::Null, ns::defaults::objectForKey("flag").kind);
  EXPECT_EQ("", ns::defaults::stringForKey("flag"));

  // A whole double reads back as the integer 2, yet doubleForKey still answers 2.0.
  ns::defaults::setDoubleForKey(2.0, "whole");
  expectSame(Any(2), ns::defaults::objectForKey("whole"));
  EXPECT_EQ(2.0, ns::defaults::doubleForKey("whole"));
  ns::defaults::setDoubleForKey(0.5, "half");
  expectSame(Any(0.5), ns::defaults::objectForKey("half"));

  // 2^63 does not fit a signed 64-bit integer and reads back as a double, exact because it is a
  // power of two.
  ns::defaults::setObjectForKey(Any(uint64_t{1} << 63), "big");
  expectSame(Any(9223372036854775808.0), ns::defaults::objectForKey("big"));
  // Data does not keep its kind: it is saved as Base64 and read back as the text "YWJj".
  ns::defaults::setObjectForKey(Any(std::vector<uint8_t>{'a', 'b', 'c'}), "data");
  expectSame(Any("YWJj"), ns::defaults::objectForKey("data"));

  Dict inspector{{"z", 1}, {"a", Any(std::vector<Any>{"p", 2.5})}};
  ns::defaults::setObjectForKey(Any(inspector), "inspector");
  EXPECT_TRUE(ns::defaults::dictionaryForKey("inspector") == inspector);
  // The file holds other keys by now, so only this fragment is searched for; "a" comes before "z"
  // although "z" was listed first.
  EXPECT_NE(std::string::npos, pm::test::readFile(file).find("\"inspector\":{\"a\":[\"p\",2.5],\"z\":1}"));
}

TEST(NsDefaults, TypedReadsGiveNeutralAnswers) {
  ns::defaults::setObjectForKey(Any("12abc"), "text");
  ns::defaults::setObjectForKey(Any(-2.9), "real");
  ns::defaults::setObjectForKey(Any(std::vector<Any>{1, "x"}), "list");
  ns::defaults::setObjectForKey(Any(Dict{{"k", 1}}), "dict");
  struct Case {
    const char* key;
    const char* text;
    bool flag;
    int64_t integer;
    double real;
    size_t arrayCount;
    size_t dictCount;
  };
  // Text is read by its leading number, so "12abc" gives 12, and -2.9 is cut toward zero to -2.
  // Arrays and dictionaries answer false and 0 as scalars but give their description as text.
  // Asking for a collection of the wrong kind gives an empty one.
  const Case cases[] = {
      {"absent", "", false, 0, 0.0, 0, 0},        {"text", "12abc", true, 12, 12.0, 0, 0},
      {"real", "-2.9", true, -2, -2.9, 0, 0},     {"list", "(1, x)", false, 0, 0.0, 2, 0},
      {"dict", "{k = 1; }", false, 0, 0.0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.text, ns::defaults::stringForKey(c.key));
    EXPECT_EQ(c.flag, ns::defaults::boolForKey(c.key));
    EXPECT_EQ(c.integer, ns::defaults::integerForKey(c.key));
    EXPECT_EQ(c.real, ns::defaults::doubleForKey(c.key));
    EXPECT_EQ(c.arrayCount, ns::defaults::arrayForKey(c.key).size());
    EXPECT_EQ(c.dictCount, ns::defaults::dictionaryForKey(c.key).size());
  }
}

TEST(NsDefaults, PmtoolReadsWhatAnotherProcessWrote) {
  const std::string pmtool = pm::test::binPath("pmtool");
  std::string out;
  ASSERT_EQ(0, pm::test::run({pmtool, "defaults", "set", "view", "{\"b\":[1,2.5],\"a\":\"x\"}"}, &out))
      << out;
  // The second child is a new process, so the value can only reach it through the saved file.
  ASSERT_EQ(0, pm::test::run({pmtool, "defaults", "get", "view"}, &out)) << out;
  EXPECT_EQ("{\"a\":\"x\",\"b\":[1,2.5]}\n", out);
  // This process reads the file the child wrote (its store loads on first use).
  EXPECT_TRUE(ns::defaults::dictionaryForKey("view") ==
              (Dict{{"a", "x"}, {"b", Any(std::vector<Any>{1, 2.5})}}));

  struct Case {
    std::vector<std::string> args;
    int status;
    // Null means that only the exit status is checked.
    const char* output;
  };
  // The rows run in order on one settings file, and each get depends on the sets and removes
  // before it. Status 1 reports a missing key, 2 a wrong command line or a value that is not JSON.
  // Removing an absent key still succeeds, and a rejected set stores nothing.
  const Case cases[] = {
      {{"set", "n", "3.0"}, 0, ""},
      {{"get", "n"}, 0, "3\n"},
      {{"set", "n", "null"}, 0, ""}, // null removes the key
      {{"get", "n"}, 1, "pmtool: defaults: no key \"n\"\n"},
      {{"set", "s", "\"text\""}, 0, ""},
      {{"get", "s"}, 0, "\"text\"\n"},
      {{"remove", "s"}, 0, ""},
      {{"get", "s"}, 1, "pmtool: defaults: no key \"s\"\n"},
      {{"remove", "s"}, 0, ""},
      {{"set", "bad", "abc"}, 2, "pmtool: defaults: VALUE is not JSON: valore non riconosciuto (offset 0)\n"},
      {{"get", "bad"}, 1, "pmtool: defaults: no key \"bad\"\n"},
      {{"set", "k"}, 2, nullptr},
      {{"get"}, 2, nullptr},
      {{"frob", "k"}, 2, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{pmtool, "defaults"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The size checks keep short rows such as {"get"} from indexing past the end of argv.
    SCOPED_TRACE(argv.size() > 2 ? argv[2] + " " + (argv.size() > 3 ? argv[3] : "") : "");
    EXPECT_EQ(c.status, pm::test::run(argv, &out)) << out;
    // A null pointer must not reach the comparison with a std::string. The rows expecting "" also
    // rely on run replacing the earlier content of out.
    if (c.output) {
      EXPECT_EQ(c.output, out);
    }
  }
}

TEST(NsDefaults, PmtoolRefusesToReportSavingIntoAnUnreadableFile) {
  const std::string file = pm::SettingsFile::pathUtf8();
  // Nothing has been saved yet in this test, so the parent folder may not exist; it is the path up
  // to the last slash.
  ASSERT_EQ(0, pm::test::run({"mkdir", "-p", file.substr(0, file.rfind('/'))}));
  ASSERT_TRUE(pm::test::writeFile(file, "[not an object]"));
  std::string out;
  EXPECT_EQ(1, pm::test::run({pm::test::binPath("pmtool"), "defaults", "set", "k", "1"}, &out));
  EXPECT_NE(std::string::npos, out.find("nothing was saved")) << out;
  // The failed set must leave the old bytes in place, not overwrite them with a fresh object.
  EXPECT_EQ("[not an object]", pm::test::readFile(file));
}

} // namespace
