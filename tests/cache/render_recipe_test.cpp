// SPDX-License-Identifier: GPL-3.0-or-later
// Render recipe: key against an independent reference, predicates, JSON reading.
#include "cache/render_recipe.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using pm::cache::XMPTransformState;

// An independent key: Python parses the recipe's JSON and serialises it by the sorted rules
// itself (its own number and string formatting), then hashes.
constexpr const char* kReferenceKey = R"PY(
import hashlib, json, math, sys
def num(x):
    x = float(x)
    if x == 0 or math.isnan(x) or math.isinf(x):
        return "0"
    if 1e-6 <= abs(x) < 1e21:
        for p in range(0, 18):
            s = "%.*f" % (p, x)
            if float(s) == x:
                return s
    for p in range(1, 18):
        s = "%.*g" % (p, x)
        if float(s) == x:
            return s
    return "%.17g" % x
def text(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == '"': out.append('\\"')
        elif ch == '\\': out.append('\\\\')
        elif ch == '\b': out.append('\\b')
        elif ch == '\f': out.append('\\f')
        elif ch == '\n': out.append('\\n')
        elif ch == '\r': out.append('\\r')
        elif ch == '\t': out.append('\\t')
        elif o < 0x20: out.append('\\u%04x' % o)
        else: out.append(ch)
    return '"' + ''.join(out) + '"'
def value(v):
    if isinstance(v, bool): return "true" if v else "false"
    if isinstance(v, (int, float)): return num(v)
    return text(v)
for line in sys.stdin:
    if not line.strip(): continue
    obj = json.loads(line)
    body = "{" + ",".join(text(k) + ":" + value(obj[k]) for k in sorted(obj, key=lambda k: k.encode())) + "}"
    body += "kq-develop-4"
    if obj.get("denoise") is True: body += "apple-neutral-2"
    w = obj.get("working", "")
    if w.startswith("src=wide|") or any((">" + s) in w or w.startswith("out=" + s) for s in ("p3-d65|", "adobe-rgb|")):
        body += "srgb-levels-1"
    print(hashlib.sha256(body.encode("utf-8")).hexdigest()[:8])
)PY";

TEST(RenderRecipe, DefaultRecipeKeyIsTheDigestOfItsThirtyCharacters) {
  XMPTransformState state;
  EXPECT_EQ(state.keyText(), R"({"hasCrop":false,"rotation":0})");
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "cache", "key", "default"}, &out), 0);
  std::string reference;
  ASSERT_EQ(pm::test::run({"sh", "-c",
                           "printf '%s' '{\"hasCrop\":false,\"rotation\":0}kq-develop-4' | sha256sum | "
                           "cut -c1-8"},
                          &reference),
            0);
  EXPECT_EQ(out, reference);
  EXPECT_EQ(state.recipeKey() + "\n", reference);
  EXPECT_FALSE(state.isEdited());
  EXPECT_EQ(pm::cache::recipeLevelSuffix(state), "");
}

TEST(RenderRecipe, KeysMatchAnIndependentReference) {
  if (!pm::test::haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  struct Case {
    const char* name;
    XMPTransformState state;
    const char* suffixPattern; // "" unedited, "x" edited
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto change, const char* suffix) {
    XMPTransformState s;
    change(s);
    cases.push_back({name, s, suffix});
  };
  add(
      "orientation 1", [](XMPTransformState& s) { s.orientation = 1; }, "");
  add(
      "orientation 6", [](XMPTransformState& s) { s.orientation = 6; }, "x");
  add(
      "denoise false",
      [](XMPTransformState& s) {
        s.denoise = false;
        s.exposure = 0.5;
      },
      "x");
  add(
      "denoise true",
      [](XMPTransformState& s) {
        s.denoise = true;
        s.exposure = 0.5;
      },
      "x");
  add(
      "quote and control", [](XMPTransformState& s) { s.look = "a\"b\x01\n\\c é"; }, "x");
  add(
      "tiny", [](XMPTransformState& s) { s.exposure = 1e-7; }, "x");
  add(
      "huge", [](XMPTransformState& s) { s.grain = 1e21; }, "x");
  add(
      "single precision",
      [](XMPTransformState& s) {
        s.exposure = static_cast<double>(0.3f);
        s.contrast = -12;
      },
      "x");
  add(
      "many",
      [](XMPTransformState& s) {
        s.hasCrop = true;
        s.cropTop = 0.125;
        s.cropLeft = 0.1;
        s.cropBottom = 0.9;
        s.cropRight = 1;
        s.sharpness = 25;
        s.sharpenRadius = 1;
        s.temperature = 5600;
        s.rawEngine = "fennic|kq3";
        s.working = "srgb>p3-d65|x";
        s.slots = "28=12.00,63=210.00";
      },
      "x");
  add(
      "a fall-back's edit",
      [](XMPTransformState& s) {
        s.exposure = 1;
        s.developEngine = pm::cache::kFallbackDevelopEngine;
      },
      "x");
  // Levels of a wide-gamut picture in standard range are made in sRGB: their keys differ from
  // those made before, which kept the wide space.
  add(
      "a develop into Adobe RGB",
      [](XMPTransformState& s) {
        s.assignedTransfer = "adobergb-assign";
        s.working = "prophoto>adobe-rgb|w2|adobergb-assign@a1";
      },
      "x");
  add(
      "a RAW file into Display P3", [](XMPTransformState& s) { s.working = "out=p3-d65|o1"; }, "x");
  add(
      "an unedited wide-gamut picture", [](XMPTransformState& s) { s.working = "src=wide|s2"; }, "x");
  add(
      "an unedited HDR picture", [](XMPTransformState& s) { s.working = "src=hdr|s2"; }, "x");
  add(
      "only unkeyed fields",
      [](XMPTransformState& s) {
        s.sharpenRadius = 1.5;
        s.rawEngine = "fennic|kq3";
      },
      "");

  std::string input;
  for (const auto& c : cases) input += vxjson::serialize(c.state.toJson()) + "\n";
  std::string out;
  ASSERT_EQ(pm::test::run({"python3", "-c", kReferenceKey}, &out, input), 0) << out;
  std::vector<std::string> keys;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    keys.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(keys.size(), cases.size()) << out;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].state.recipeKey(), keys[i]);
    std::string suffix = pm::cache::recipeLevelSuffix(cases[i].state);
    if (std::string(cases[i].suffixPattern).empty()) {
      EXPECT_EQ(suffix, "");
    } else {
      EXPECT_EQ(suffix, "_x" + keys[i]);
      EXPECT_EQ(suffix.size(), 10u);
    }
  }
  EXPECT_NE(cases[2].state.recipeKey(), cases[3].state.recipeKey()); // denoise false / true
}

// A fall-back's levels are never a develop's, nor one stored before the develop engine was: the
// field is stored, read back and compared, and gives an edited photo's levels names of their own.
TEST(RenderRecipe, TheFallBackDevelopEngineKeepsItsLevelsApart) {
  XMPTransformState developed;
  developed.exposure = 1;
  developed.rawEngine = "fennic|kq3";
  XMPTransformState fallBack = developed;
  fallBack.developEngine = pm::cache::kFallbackDevelopEngine;
  EXPECT_FALSE(fallBack == developed);
  EXPECT_NE(fallBack.recipeKey(), developed.recipeKey());
  EXPECT_NE(pm::cache::recipeLevelSuffix(fallBack), pm::cache::recipeLevelSuffix(developed));
  EXPECT_EQ(
      vxjson::serialize(fallBack.toJson()),
      R"({"rotation":0,"hasCrop":false,"exposure":1,"rawEngine":"fennic|kq3","developEngine":"fallback-1"})");
  const auto back = XMPTransformState::fromJson(fallBack.toJson());
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == fallBack);
  XMPTransformState byRenderer = developed;
  byRenderer.developEngine = "kq-render-1";
  EXPECT_FALSE(byRenderer == fallBack);
  // A recipe stored without the field is neither.
  const auto older = XMPTransformState::fromJson(developed.toJson());
  ASSERT_TRUE(older);
  EXPECT_FALSE(*older == fallBack);
  EXPECT_FALSE(*older == byRenderer);
  // An unedited RAW photo keeps its suffix-less names: the metadata tells the two apart.
  XMPTransformState raw;
  raw.rawEngine = "fennic|kq3";
  XMPTransformState rawFallBack = raw;
  rawFallBack.developEngine = pm::cache::kFallbackDevelopEngine;
  EXPECT_EQ(pm::cache::recipeLevelSuffix(rawFallBack), "");
  EXPECT_FALSE(rawFallBack == raw);
}

TEST(RenderRecipe, EditedAndPixelPredicates) {
  struct Case {
    const char* name;
    void (*change)(XMPTransformState&);
    bool edited;
    bool changesPixels;
  };
  const Case cases[] = {
      {"straighten 0.009", [](XMPTransformState& s) { s.jwStraighten = 0.009; }, false, false},
      {"straighten 0.01", [](XMPTransformState& s) { s.jwStraighten = 0.01; }, true, false},
      {"rotation NaN", [](XMPTransformState& s) { s.rotation = std::nan(""); }, true, false},
      {"sharpen radius alone", [](XMPTransformState& s) { s.sharpenRadius = 1; }, false, false},
      {"crop", [](XMPTransformState& s) { s.hasCrop = true; }, true, false},
      {"exposure 0", [](XMPTransformState& s) { s.exposure = 0.0; }, false, false},
      {"contrast4", [](XMPTransformState& s) { s.contrast4 = 3; }, true, true},
      {"empty look", [](XMPTransformState& s) { s.look = ""; }, false, false},
      {"assigned transfer", [](XMPTransformState& s) { s.assignedTransfer = "pq"; }, false, true},
      {"working out=", [](XMPTransformState& s) { s.working = "out=p3"; }, true, false},
      {"working >hdr|", [](XMPTransformState& s) { s.working = "lin>hdr|1000"; }, true, false},
      {"working plain", [](XMPTransformState& s) { s.working = "srgb"; }, false, false},
      {"denoise false", [](XMPTransformState& s) { s.denoise = false; }, false, false},
      {"tint", [](XMPTransformState& s) { s.tint = -3; }, true, true},
      {"fall-back develop engine",
       [](XMPTransformState& s) { s.developEngine = pm::cache::kFallbackDevelopEngine; }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XMPTransformState s;
    c.change(s);
    EXPECT_EQ(s.isEdited(), c.edited);
    EXPECT_EQ(s.changesPixels(), c.changesPixels);
  }
  XMPTransformState src;
  src.working = "src=hdr";
  EXPECT_TRUE(src.convertsSource());
  EXPECT_TRUE(src.hasColourConversion());
}

TEST(RenderRecipe, HeavySourcesByKind) {
  XMPTransformState plain, edited;
  edited.exposure = 1;
  EXPECT_TRUE(pm::cache::isHeavySource("/p/a.CR2", plain));
  EXPECT_FALSE(pm::cache::isHeavySource("/p/a.jpg", plain));
  EXPECT_TRUE(pm::cache::isHeavySource("/p/a.jpg", edited));
  EXPECT_FALSE(pm::cache::isHeavySource("/p/a.pdf", edited));
  EXPECT_FALSE(pm::cache::isHeavySource("/p/a.mp4", edited));
}

TEST(RenderRecipe, NaNNeverEqualsItself) {
  XMPTransformState a;
  a.exposure = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(a == a);
  XMPTransformState b, c;
  b.look = "bw";
  c.look = "bw";
  EXPECT_TRUE(b == c);
  c.sharpness = 1;
  EXPECT_FALSE(b == c);
}

TEST(RenderRecipe, JsonRoundTripAndReading) {
  XMPTransformState s;
  s.exposure = 0.25;
  s.sharpness = 25;
  s.look = "bw";
  s.denoise = false;
  s.orientation = 6;
  s.hasCrop = true;
  auto back = XMPTransformState::fromJson(s.toJson());
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == s);
  // Members in field order: rotation, hasCrop, then the optional fields.
  EXPECT_EQ(
      vxjson::serialize(s.toJson()),
      R"({"rotation":0,"hasCrop":true,"exposure":0.25,"sharpness":25,"denoise":false,"look":"bw","orientation":6})");

  auto read = [](const char* text) {
    vxjson::JsonValue v;
    EXPECT_TRUE(vxjson::parse(text, &v));
    return XMPTransformState::fromJson(v);
  };
  EXPECT_FALSE(read(R"({"rotation":"0","hasCrop":false})"));
  EXPECT_FALSE(read(R"({"rotation":0})"));
  EXPECT_FALSE(read(R"([1])"));
  auto rounded = read(R"({"rotation":0,"hasCrop":true,"sharpness":24.6,"look":7,"extra":1})");
  ASSERT_TRUE(rounded);
  EXPECT_EQ(rounded->sharpness, 25);
  EXPECT_FALSE(rounded->look);
  auto huge = read(R"({"rotation":0,"hasCrop":false,"temperature":1e300})");
  ASSERT_TRUE(huge);
  EXPECT_FALSE(huge->temperature);
}

TEST(RenderRecipe, RecipeKeyOfLevelFile) {
  EXPECT_EQ(pm::cache::recipeKeyOfLevelFile("/c/e/1024_xab12cd34.jxl"), "ab12cd34");
  EXPECT_EQ(pm::cache::recipeKeyOfLevelFile("/c/e/256.jxl"), "");
  EXPECT_EQ(pm::cache::recipeKeyOfLevelFile("/c/e/x.jxl"), "");
  EXPECT_EQ(pm::cache::recipeKeyOfLevelFile("metadata_x0b5e93d1.json"), "0b5e93d1");
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "cache", "level-key", "1024_xab12cd34.jxl"}, &out),
            0);
  EXPECT_EQ(out, "ab12cd34\n");
}

} // namespace
