// SPDX-License-Identifier: GPL-3.0-or-later
// Argument coercion and photo path resolution.
#include "foundation/folders.h"
#include "mcp/args.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

// Feeds small JSON objects to Args and checks how values of the wrong kind are coerced, how a path
// text becomes an absolute path, and how a list of photos is resolved or taken from the grid's
// selection. Args is the shared entry: the coercion tests read it directly, and resolvePaths takes
// one with the key to look up. The last test works on real files, since a missing file is refused,
// and it installs a global selection source that it must clear again at its end.
Args argsOf(const std::string& json) {
  return Args(test::parseJson(json));
}

TEST(McpArgs, CoercesEveryKindAsTheTableSays) {
  const Args a = argsOf(R"({"yes":"Yes","spaced":" yes","half":0.5,"zero":0,"arr":[1],"t":true,"f":false,
    "n42":" 42 ","n49":"4.9","nm49":"-4.9","big":"1e19","abc":"abc","hex":"0x10","px":"12px","three":3,"nul":null,
    "obj":{"a":1},"nan":"nan","empty":""})");
  struct BoolCase {
    const char* key;
    bool fallback;
    bool expected;
  };
  // "spaced" is asked with both fallbacks and returns whichever was given: its leading blank keeps
  // " yes" from being recognised. A number counts as true unless it is zero, so 0.5 is true and 0
  // overrides a true fallback.
  for (const auto& k :
       {BoolCase{"yes", false, true}, BoolCase{"spaced", false, false}, BoolCase{"spaced", true, true},
        BoolCase{"half", false, true}, BoolCase{"zero", true, false}, BoolCase{"arr", true, true},
        BoolCase{"missing", true, true}, BoolCase{"nul", true, true}})
    EXPECT_EQ(a.getBool(k.key, k.fallback), k.expected) << k.key;
  struct IntCase {
    const char* key;
    int64_t expected;
  };
  // Fractions are cut toward zero, so -4.9 gives -4 and not -5. 1e19 is above the int64_t maximum
  // of about 9.22e18 and yields the fallback -7 rather than an overflowed value.
  for (const auto& k : {IntCase{"n42", 42}, IntCase{"n49", 4}, IntCase{"nm49", -4}, IntCase{"big", -7},
                        IntCase{"abc", -7}, IntCase{"t", 1}, IntCase{"f", 0}, IntCase{"obj", -7}})
    EXPECT_EQ(a.getInt(k.key, -7), k.expected) << k.key;
  struct NumberCase {
    const char* key;
    double expected;
  };
  // The whole text has to be a number: "0x10" is read as hexadecimal 16, but "12px" gives the
  // fallback -1, not 12. "nan" falls back too.
  for (const auto& k : {NumberCase{"hex", 16}, NumberCase{"px", -1}, NumberCase{"nan", -1},
                        NumberCase{"empty", -1}, NumberCase{"half", 0.5}, NumberCase{"t", 1}})
    EXPECT_EQ(a.getNumber(k.key, -1), k.expected) << k.key;
  struct StringCase {
    const char* key;
    const char* expected;
  };
  for (const auto& k : {StringCase{"three", "3"}, StringCase{"f", "false"}, StringCase{"nul", "d"},
                        StringCase{"half", "0.5"}, StringCase{"obj", "d"}})
    EXPECT_EQ(a.getString(k.key, "d"), k.expected) << k.key;
  EXPECT_TRUE(a.has("zero"));
  // A key holding null counts as absent, unlike one holding 0.
  EXPECT_FALSE(a.has("nul"));
  EXPECT_TRUE(a.getObject("obj"));
  EXPECT_FALSE(a.getObject("arr"));
  // JSON that is no object, here the number 3, leaves Args with an empty object.
  EXPECT_TRUE(Args(vxjson::JsonValue::fromNumber(3)).json().members.empty());
}

TEST(McpArgs, StringListsTakeStringsAndNumbers) {
  const Args a = argsOf(R"({"one":"/a.jpg","mixed":["/b.jpg",7,{"x":1},true],"empty":"","num":5})");
  EXPECT_EQ(a.getStringList("one"), std::vector<std::string>{"/a.jpg"});
  // Inside a list the number 7 becomes "7", while the object and the boolean are dropped without
  // failing the rest.
  EXPECT_EQ(a.getStringList("mixed"), (std::vector<std::string>{"/b.jpg", "7"}));
  EXPECT_TRUE(a.getStringList("empty").empty());
  // A lone string makes a list of one, but a lone number does not.
  EXPECT_TRUE(a.getStringList("num").empty());
}

TEST(McpArgs, ResolvesAbsoluteHomeAndFileUrlPaths) {
  const std::string home = pm::folders::homeFolder();
  // The "~" cases build their expected paths from home, so an empty one would make them
  // meaningless.
  ASSERT_FALSE(home.empty());
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // A file URL is taken with no host or with localhost; any other host gives no path. "~" stands
  // for the current user's home only, so "~bob/x" is refused like a relative path.
  const Case cases[] = {
      {"/photos//2024/./a.jpg", "/photos/2024/a.jpg"},
      {"  /photos/a.jpg\n", "/photos/a.jpg"},
      {"file:///photos/My%20Trip/a.jpg", "/photos/My Trip/a.jpg"},
      {"file://localhost/photos/a.jpg", "/photos/a.jpg"},
      {"file://server/share/a.jpg", std::nullopt},
      {"file://", std::nullopt},
      {"~", home},
      {"~/Pictures", home + "/Pictures"},
      {"~bob/x", std::nullopt},
      {"photos/a.jpg", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(resolvePath(k.in), k.out) << k.in;
  // "%zz" has no hex digits and "%4" is one digit short, so both stay as written.
  EXPECT_EQ(percentDecode("a%2Fb%zz%4"), "a/b%zz%4");
}

TEST(McpArgs, ResolvePathsRefusesWhatItCannotUseAndKeepsTheRest) {
  const std::string dir = pm::test::makeTempDir("photos");
  ASSERT_TRUE(pm::test::writeFile(dir + "/a.jpg", "x"));
  // Five entries: a good file, the same file with a doubled slash, a relative path, a missing file
  // and the folder itself.
  const std::string args = "{\"paths\":[\"" + dir + "/a.jpg\",\"" + dir + "//a.jpg\",\"rel.jpg\",\"" + dir +
                           "/missing.jpg\",\"" + dir + "\"]}";
  PathList list = resolvePaths(argsOf(args), "paths", true);
  EXPECT_FALSE(list.fromSelection);
  // The doubled slash is cleaned before comparing, so the second entry is a duplicate: it is
  // dropped, and the problem text does not mention it.
  EXPECT_EQ(list.paths, std::vector<std::string>{dir + "/a.jpg"});
  // Each refused path with its reason, the library's rule once.
  EXPECT_EQ(list.problem,
            "Refused: rel.jpg (not an absolute path); " + dir + "/missing.jpg (no such file); " + dir +
                " (a folder, not a photo). An assistant acts only on photos and folders inside a "
                "favourite, the folder open in the browser or a folder opened in it.");
  // "path" stands in for the key; without either, the grid's selection is used.
  EXPECT_EQ(resolvePaths(argsOf("{\"path\":\"" + dir + "/a.jpg\"}"), "paths", true).paths.size(), 1u);
  PathList none = resolvePaths(argsOf("{}"), "paths", true);
  EXPECT_TRUE(none.fromSelection);
  EXPECT_EQ(none.problem,
            "No photo given and none selected in the grid: pass `paths` (absolute paths or ~).");
  std::vector<std::string> eight;
  for (int i = 1; i <= 8; ++i) {
    eight.push_back(dir + "/" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(pm::test::writeFile(eight.back(), "x"));
  }
  // Each lambda holds its own copy of eight, so the source does not depend on the local vector.
  setSelectionSource({[eight] { return eight; }, [eight] { return eight[2]; }, [] { return true; }});
  PathList selected = resolvePaths(argsOf("{}"), "paths", true);
  EXPECT_EQ(selected.paths.size(), 8u);
  EXPECT_EQ(selected.problem, "");
  // Six names are spelled out and the rest counted: 8 - 6 = 2 more.
  EXPECT_EQ(
      selectionNote(selected),
      "No paths given: used the 8 selected photos (1.jpg, 2.jpg, 3.jpg, 4.jpg, 5.jpg, 6.jpg and 2 more).");
  // Starts non-empty to prove that a successful call clears it.
  std::string refusal = "left";
  EXPECT_EQ(focusedPhoto(&refusal), eight[2]);
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(selectionNote(PathList{{"/s/1.jpg"}, true, {}}),
            "No path given: used the selected photo /s/1.jpg.");
  // The source is global and would otherwise leak this selection into later tests. With none set,
  // focusedPhoto returns an empty path and no refusal.
  setSelectionSource({});
  EXPECT_EQ(focusedPhoto(&refusal), "");
  EXPECT_EQ(refusal, "");
}

} // namespace
} // namespace pm::mcp
