// SPDX-License-Identifier: GPL-3.0-or-later
// The mask list and spot list texts: the written forms byte for byte, the readers' leniency below
// the root and their root faults, the number and string writers (also under a locale whose
// decimal separator is a comma), and every kind written and read back equal.
#include "editor/mask_list_json.h"
#include "editor/spot_list_json.h"
#include "tests/editor/masks_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <limits>
#include <string>

namespace {

using namespace pm::editor;
using namespace pm::develop;
using masks_test::expectSameLayer;
using masks_test::expectSameSpot;

// Reads a mask list and returns whatever the reader left behind, after a failure too. Three layers
// are put in beforehand, so a reader that forgot to clear its output would show up in the counts
// the tests compare.
std::vector<JWMaskLayer> read(const std::string& text, bool* ok = nullptr, std::string* error = nullptr) {
  std::vector<JWMaskLayer> layers(3); // emptied by the reader in every case
  const bool r = readMaskList(text, layers, error);
  if (ok) *ok = r;
  return layers;
}

// The first component of a one-layer list holding the component's JSON object.
JWMaskComponent component(const std::string& object) {
  // Sets the object into the smallest root that the reader accepts. If the counts are wrong, the
  // EXPECTs report the text and a default component is returned, so the caller's own checks can
  // run without indexing an empty list.
  const std::vector<JWMaskLayer> layers = read("{\"m\":[{\"c\":[" + object + "]}]}");
  EXPECT_EQ(layers.size(), 1u) << object;
  EXPECT_EQ(layers.empty() ? 0u : layers[0].components.size(), 1u) << object;
  return layers.empty() || layers[0].components.empty() ? JWMaskComponent() : layers[0].components[0];
}

// Gives the whole list text for one default layer with this component, so expected texts have to
// include the layer around it.
std::string written(const JWMaskComponent& c) {
  JWMaskLayer layer;
  layer.components = {c};
  return writeMaskList({layer});
}

std::string number(double v) {
  std::string s;
  appendJsonNumber(s, v);
  return s;
}

// Takes a view and not a C string, so zero bytes inside the text reach the writer.
std::string jsonString(std::string_view bytes) {
  std::string s;
  appendJsonString(s, bytes);
  return s;
}

// Sets LC_NUMERIC for the scope (all of the process's threads see it).
struct NumericLocale {
  std::string before;
  bool ok = false;
  explicit NumericLocale(const char* name) {
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the locale is changed.
    before = std::setlocale(LC_NUMERIC, nullptr);
    // A null result means the locale is not installed. The old one then stays in force and ok
    // tells the test to leave the case out.
    ok = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~NumericLocale() { std::setlocale(LC_NUMERIC, before.c_str()); }
};

TEST(MaskListJson, TheWrittenExampleAndTheEmptyList) {
  JWMaskLayer layer;
  // A default component is a radial one that adds, which is why the expected text shows "radial"
  // and "add" without either being set.
  layer.components.emplace_back();
  EXPECT_EQ(
      writeMaskList({layer}),
      "{\"v\":1,\"m\":[{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{},\"c\":[{\"t\":\"radial\",\"op\":\"add\","
      "\"inv\":0,\"cx\":0.5,\"cy\":0.5,\"rx\":0.25,\"ry\":0.25,\"ang\":0,\"f\":50}]}]}");
  // An empty list is written as no text at all, yet the reader reports empty text as a failure.
  // Code that stores masks has to treat the empty string as "no masks" before it calls the reader.
  EXPECT_EQ(writeMaskList({}), "");
  // Starts as true, so the false checked below must come from the reader.
  bool ok = true;
  EXPECT_TRUE(read("", &ok).empty());
  EXPECT_FALSE(ok);
}

TEST(MaskListJson, RootsAndTheirFaults) {
  struct Case {
    std::string text;
    bool ok;
    size_t layers;
    std::string error;
  };
  // Faults at the root fail the whole text, whereas entries of "m" that are not objects are passed
  // over: [1,"x",{}] yields one layer. The "v" member may be missing or hold 7. Trailing text is
  // reported at its first character that is not white space, so in the text ending in " x" the
  // offset is 9 and not 8.
  const Case cases[] = {
      {"{\"m\":[]}", true, 0, ""},
      {"{\"v\":7,\"m\":[]}", true, 0, ""},
      {" \r\n{\"m\":[]}\t ", true, 0, ""},
      {"{\"m\":[1,\"x\",{}]}", true, 1, ""},
      {"{\"m\":[],\"m\":[{}]}", true, 0, ""}, // the first member counts
      {"", false, 0, "the text is empty"},
      {"{\"m\":{}}", false, 0, "no \"m\" array"},
      {"{\"v\":1}", false, 0, "no \"m\" array"},
      {"[\"m\"]", false, 0, "the root is not an object"},
      {"{\"m\":[]} x", false, 0, "trailing characters after the value (offset 9)"},
      {"{\"m\":[{}]}{}", false, 0, "trailing characters after the value (offset 10)"},
      {"{\"m\":[{},]}", false, 0, "unrecognised value (offset 9)"},
      {"{\"m\":[] \"v\":1}", false, 0, "expected ',' or '}' (offset 8)"},
  };
  for (const Case& c : cases) {
    // Both outputs start with a wrong value. A reader that left either one untouched would fail
    // the case; on success it also has to clear the error.
    bool ok = !c.ok;
    std::string error = "before";
    EXPECT_EQ(read(c.text, &ok, &error).size(), c.layers) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(MaskListJson, LayerMembersAreLenient) {
  struct Case {
    std::string layer;
    std::function<void(const JWMaskLayer&)> check;
  };
  // A number out of range is clamped, so an amount of 250 becomes 200 and -3 becomes 0. A boolean
  // counts as 1 or 0. A string in a number's place is ignored and the default stays: "50" leaves
  // 100, and "0" leaves the layer on.
  const Case cases[] = {
      {"{}",
       [](const JWMaskLayer& l) {
         EXPECT_TRUE(l.on);
         EXPECT_EQ(l.amount, 100);
         EXPECT_EQ(l.name, "");
         EXPECT_TRUE(l.components.empty());
       }},
      {"{\"a\":250}", [](const JWMaskLayer& l) { EXPECT_EQ(l.amount, 200); }},
      {"{\"a\":true}", [](const JWMaskLayer& l) { EXPECT_EQ(l.amount, 1); }},
      {"{\"a\":\"50\"}", [](const JWMaskLayer& l) { EXPECT_EQ(l.amount, 100); }},
      {"{\"a\":-3}", [](const JWMaskLayer& l) { EXPECT_EQ(l.amount, 0); }},
      {"{\"on\":0}", [](const JWMaskLayer& l) { EXPECT_FALSE(l.on); }},
      {"{\"on\":\"0\"}", [](const JWMaskLayer& l) { EXPECT_TRUE(l.on); }},
      {"{\"on\":false}", [](const JWMaskLayer& l) { EXPECT_FALSE(l.on); }},
      {"{\"n\":7}", [](const JWMaskLayer& l) { EXPECT_EQ(l.name, ""); }},
      {"{\"n\":\"Sky \\u00e9\"}", [](const JWMaskLayer& l) { EXPECT_EQ(l.name, "Sky \xC3\xA9"); }},
      {"{\"adj\":{\"exp\":9,\"con\":-120,\"sh\":true,\"tmp\":\"4\",\"hue\":200,\"sat\":5,\"zz\":1}}",
       [](const JWMaskLayer& l) {
         EXPECT_EQ(l.exposure, 4);
         EXPECT_EQ(l.contrast, -100);
         EXPECT_EQ(l.shadows, 1);
         // "tmp" holds the string "4", which is not converted, so the temperature keeps its 0. The
         // unknown "zz" is ignored without a fault.
         EXPECT_EQ(l.temperature, 0);
         EXPECT_EQ(l.tint, 0);
         EXPECT_EQ(l.hue, 180);
         EXPECT_EQ(l.saturation, 5);
       }},
      {"{\"adj\":[1,2],\"exp\":1}", [](const JWMaskLayer& l) { EXPECT_EQ(l.exposure, 0); }},
      {"{\"c\":[1,[],{\"t\":\"lum\"}]}",
       [](const JWMaskLayer& l) {
         // The number and the array are skipped without leaving default components in their place.
         ASSERT_EQ(l.components.size(), 1u);
         EXPECT_EQ(l.components[0].kind, kMaskLuminance);
       }},
      {"{\"c\":{}}", [](const JWMaskLayer& l) { EXPECT_TRUE(l.components.empty()); }},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const std::vector<JWMaskLayer> layers = read("{\"m\":[" + c.layer + "]}", &ok);
    ASSERT_TRUE(ok) << c.layer;
    ASSERT_EQ(layers.size(), 1u) << c.layer;
    // The lambda's own failure messages do not name the text being read, so the trace adds it.
    SCOPED_TRACE(c.layer);
    c.check(layers[0]);
  }
}

TEST(MaskListJson, ComponentMembersAreLenient) {
  struct Case {
    std::string object;
    std::function<void(const JWMaskComponent&)> check;
  };
  const Case cases[] = {
      {"{\"t\":\"ring\",\"cx\":9,\"rx\":0,\"f\":20}",
       [](const JWMaskComponent& c) {
         // A kind the reader does not know becomes radial, and the other members are then read as
         // those of a radial component.
         EXPECT_EQ(c.kind, kMaskRadial);
         EXPECT_EQ(c.cx, 3);
         EXPECT_EQ(c.cy, 0.5f);
         // The radius has a floor above zero, so "rx":0 becomes 0.001.
         EXPECT_EQ(c.rx, 0.001f);
         EXPECT_EQ(c.ry, 0.25f);
         EXPECT_EQ(c.feather, 20);
       }},
      {"{\"t\":\"Linear\"}", [](const JWMaskComponent& c) { EXPECT_EQ(c.kind, kMaskRadial); }},
      {"{\"t\":\"linear\",\"f\":20,\"y1\":-5,\"rf\":true}",
       [](const JWMaskComponent& c) {
         EXPECT_EQ(c.kind, kMaskLinear);
         EXPECT_EQ(c.feather, 50); // not read for a gradient
         EXPECT_EQ(c.y1, -2);
         EXPECT_EQ(c.y0, 0.25f);
         EXPECT_TRUE(c.reflect);
       }},
      {"{\"op\":\"sub\",\"inv\":2}",
       [](const JWMaskComponent& c) {
         // Numbers other than zero count as true, so 2 inverts. In the next case the string "1"
         // does not.
         EXPECT_TRUE(c.subtract);
         EXPECT_TRUE(c.invert);
       }},
      {"{\"op\":\"SUB\",\"inv\":\"1\"}",
       [](const JWMaskComponent& c) {
         // The operation is compared with its case: "SUB" is not "sub", and the component stays an
         // adding one.
         EXPECT_FALSE(c.subtract);
         EXPECT_FALSE(c.invert);
       }},
      {"{\"inv\":true}", [](const JWMaskComponent& c) { EXPECT_TRUE(c.invert); }},
      {"{\"t\":\"raster\",\"k\":\"cars\"}",
       [](const JWMaskComponent& c) {
         EXPECT_EQ(c.kind, kMaskRaster);
         // An unknown raster kind falls back to "subject", just as a missing one does.
         EXPECT_EQ(c.rasterKind, "subject");
         // The default feather depends on the kind: 10 for a raster or polygon, 50 for the radial,
         // colour and luminance components in this table.
         EXPECT_EQ(c.feather, 10);
         EXPECT_EQ(c.farLimit, 40);
         EXPECT_EQ(c.box, (std::array<float, 4>{0, 0, 1, 1}));
         // The text carries identifiers for the bitmap but no pixels, so the raster pointer is
         // still null after reading.
         EXPECT_EQ(c.raster, nullptr);
       }},
      {"{\"t\":\"raster\"}", [](const JWMaskComponent& c) { EXPECT_EQ(c.rasterKind, "subject"); }},
      {"{\"t\":\"raster\",\"k\":\"sky\",\"near\":5,\"far\":120,\"sd\":-400,\"h\":\"ab\",\"mv\":\"m\",\"ph\":"
       "\"p\"}",
       [](const JWMaskComponent& c) {
         EXPECT_EQ(c.rasterKind, "sky");
         EXPECT_EQ(c.nearLimit, 5); // read whatever the kind
         EXPECT_EQ(c.farLimit, 100);
         EXPECT_EQ(c.straighten, -360);
         EXPECT_EQ(c.bitmapId, "ab");
         EXPECT_EQ(c.mvText, "m");
         EXPECT_EQ(c.phText, "p");
       }},
      {"{\"t\":\"raster\",\"bx\":[0.1,0.2,0.9]}",
       [](const JWMaskComponent& c) {
         // A box with fewer than four entries is dropped as a whole and the full frame stays; the
         // three given numbers are not used.
         EXPECT_EQ(c.box, (std::array<float, 4>{0, 0, 1, 1}));
       }},
      {"{\"t\":\"raster\",\"bx\":[0.1,\"x\",2,0.8]}",
       [](const JWMaskComponent& c) {
         // With four entries a wrong one is repaired on its own: "x" becomes 0 and 2 is clamped to
         // 1.
         EXPECT_EQ(c.box, (std::array<float, 4>{0.1f, 0, 1, 0.8f}));
       }},
      {"{\"t\":\"color\",\"sm\":[1,2,3,0.5,0.5,6,7]}",
       [](const JWMaskComponent& c) {
         // Samples are groups of five numbers. The 6 and 7 begin a second group that is never
         // completed and are dropped.
         EXPECT_EQ(c.samples, (std::vector<float>{1, 2, 3, 0.5f, 0.5f}));
         EXPECT_EQ(c.range, 50);
         EXPECT_EQ(c.feather, 50);
       }},
      {"{\"t\":\"color\",\"sm\":[1,2,3,4,5,1,2,3,4,5,1,2,3,4,5,1,2,3,4,5,1,2,3,4,5,1,2,3,4,5]}",
       [](const JWMaskComponent& c) { EXPECT_EQ(c.samples.size(), 25u); }},
      {"{\"t\":\"color\",\"sm\":[1,\"x\",3,4,5,70,-1,1,-3,9],\"rg\":101}",
       [](const JWMaskComponent& c) {
         // The first group holds a string and is left out entirely, without shifting the numbers
         // after it. The second is clamped value by value: 70 to 64, -1 to 0, -3 to -2 and 9 to 3.
         EXPECT_EQ(c.samples, (std::vector<float>{64, 0, 1, -2, 3}));
         EXPECT_EQ(c.range, 100);
       }},
      {"{\"t\":\"lum\",\"lo\":-1,\"hi\":30,\"f\":true}",
       [](const JWMaskComponent& c) {
         EXPECT_EQ(c.lo, 0);
         EXPECT_EQ(c.hi, 30);
         EXPECT_EQ(c.feather, 1);
       }},
      {"{\"t\":\"poly\",\"pts\":[0.1,0.2,0.3]}",
       [](const JWMaskComponent& c) {
         // Points are pairs, so the unpaired 0.3 is dropped.
         EXPECT_EQ(c.points, (std::vector<float>{0.1f, 0.2f}));
         EXPECT_EQ(c.feather, 10);
         EXPECT_EQ(c.offset, 0);
       }},
      {"{\"t\":\"poly\",\"pts\":[0.1]}", [](const JWMaskComponent& c) { EXPECT_TRUE(c.points.empty()); }},
      {"{\"t\":\"poly\",\"pts\":[1,\"a\",5,-5,null,2],\"o\":-300}",
       [](const JWMaskComponent& c) {
         // Pairs go by position: (1,"a") and (null,2) are dropped whole, and only (5,-5) remains,
         // clamped to (3,-2). The numbers left over from broken pairs are not joined into a new
         // point.
         EXPECT_EQ(c.points, (std::vector<float>{3, -2}));
         EXPECT_EQ(c.offset, -100);
       }},
      {"{\"t\":\"brush\",\"s\":[{\"r\":2,\"fl\":0,\"e\":1,\"p\":[0.5,0.5]},{\"p\":[\"a\",1]},{\"r\":0.1},7]}",
       [](const JWMaskComponent& c) {
         // A stroke needs at least one usable point. The one with the pair ("a",1), the one
         // without "p" and the plain 7 all disappear.
         ASSERT_EQ(c.strokes.size(), 1u);
         EXPECT_EQ(c.strokes[0].radius, 1);
         // The flow has a floor of 1, so 0 does not give a stroke without effect.
         EXPECT_EQ(c.strokes[0].flow, 1);
         EXPECT_EQ(c.strokes[0].feather, 50);
         EXPECT_TRUE(c.strokes[0].erase);
         EXPECT_EQ(c.strokes[0].points, (std::vector<float>{0.5f, 0.5f}));
       }},
      {"{\"t\":\"brush\"}",
       [](const JWMaskComponent& c) {
         EXPECT_EQ(c.kind, kMaskBrush);
         EXPECT_TRUE(c.strokes.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    c.check(component(c.object));
  }
}

TEST(MaskListJson, WhatEachKindWrites) {
  struct Case {
    std::string object;
    std::string members; // the component object as written
  };
  // Members without use for a kind are left out, even when the input had them: "f" on a linear
  // component, "near" and "far" on a raster other than depth, "bx" on one other than objects.
  // "rf", "ph" and "o" appear when set, not empty or not zero. Empty "sm", "pts" and "s" lists do
  // not drop the component.
  const Case cases[] = {
      {"{\"t\":\"linear\",\"f\":20}",
       "{\"t\":\"linear\",\"op\":\"add\",\"inv\":0,\"x0\":0.5,\"y0\":0.25,\"x1\":0.5,\"y1\":0.6}"},
      {"{\"t\":\"linear\",\"rf\":1,\"op\":\"sub\"}",
       "{\"t\":\"linear\",\"op\":\"sub\",\"inv\":0,\"x0\":0.5,\"y0\":0.25,\"x1\":0.5,\"y1\":0.6,\"rf\":1}"},
      {"{\"t\":\"raster\",\"k\":\"depth\",\"near\":10}",
       "{\"t\":\"raster\",\"op\":\"add\",\"inv\":0,\"k\":\"depth\",\"h\":\"\",\"mv\":\"\",\"f\":10,\"near\":"
       "10,"
       "\"far\":40,\"sd\":0}"},
      {"{\"t\":\"raster\",\"k\":\"sky\",\"near\":10,\"ph\":\"\"}",
       "{\"t\":\"raster\",\"op\":\"add\",\"inv\":0,\"k\":\"sky\",\"h\":\"\",\"mv\":\"\",\"f\":10,\"sd\":0}"},
      {"{\"t\":\"raster\",\"k\":\"objects\",\"ph\":\"x\",\"bx\":[0.1,0.2,0.3,0.4],\"h\":\"id\",\"sd\":1.5}",
       "{\"t\":\"raster\",\"op\":\"add\",\"inv\":0,\"k\":\"objects\",\"h\":\"id\",\"mv\":\"\",\"f\":10,"
       "\"sd\":1.5,"
       "\"ph\":\"x\",\"bx\":[0.1,0.2,0.3,0.4]}"},
      {"{\"t\":\"color\",\"inv\":1}",
       "{\"t\":\"color\",\"op\":\"add\",\"inv\":1,\"rg\":50,\"f\":50,\"sm\":[]}"},
      {"{\"t\":\"lum\"}", "{\"t\":\"lum\",\"op\":\"add\",\"inv\":0,\"lo\":50,\"hi\":100,\"f\":50}"},
      {"{\"t\":\"poly\",\"o\":0,\"pts\":[0.1,0.2]}",
       "{\"t\":\"poly\",\"op\":\"add\",\"inv\":0,\"f\":10,\"pts\":[0.1,0.2]}"},
      {"{\"t\":\"poly\",\"o\":-2.5}",
       "{\"t\":\"poly\",\"op\":\"add\",\"inv\":0,\"f\":10,\"o\":-2.5,\"pts\":[]}"},
      {"{\"t\":\"brush\",\"s\":[{\"p\":[0.1,0.2,0.3,0.4]},{\"e\":true,\"r\":0.5,\"p\":[1,1]}]}",
       "{\"t\":\"brush\",\"op\":\"add\",\"inv\":0,\"s\":[{\"r\":0.03,\"f\":50,\"fl\":100,\"e\":0,\"p\":[0.1,"
       "0.2,0.3,"
       "0.4]},{\"r\":0.5,\"f\":50,\"fl\":100,\"e\":1,\"p\":[1,1]}]}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written(component(c.object)),
              "{\"v\":1,\"m\":[{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{},\"c\":[" + c.members + "]}]}")
        << c.object;
  // A kind outside the table is written as radial.
  JWMaskComponent odd;
  // The writer does not check the kind beforehand, so a number it does not know must still give
  // text that the reader accepts.
  odd.kind = 9;
  EXPECT_NE(written(odd).find("{\"t\":\"radial\",\"op\":\"add\",\"inv\":0,\"cx\":0.5"), std::string::npos);
}

TEST(MaskListJson, LayerMembersAsWritten) {
  JWMaskLayer layer;
  // The length is passed explicitly: a, 0x01, tab, quote, backslash, slash and the two bytes of
  // the accented letter make eight. In the text the slash stays unescaped and the UTF-8 bytes pass
  // through.
  layer.name = std::string("a\x01\t\"\\/\xC3\xA9", 8);
  layer.on = false;
  layer.amount = 12.5f;
  layer.exposure = 1e-7f; // below the writer's threshold: left out
  // Large enough to be kept, unlike the exposure above, but it rounds to zero at five decimals. It
  // therefore appears as "sh":0, without a minus sign.
  layer.shadows = -0.000004f;
  layer.hue = 1.0f / 3.0f;
  layer.saturation = -100;
  EXPECT_EQ(writeMaskList({layer, JWMaskLayer()}),
            "{\"v\":1,\"m\":[{\"n\":\"a\\u0001\\t\\\"\\\\/"
            "\xC3\xA9\",\"on\":0,\"a\":12.5,\"adj\":{\"sh\":0,\"hue\":0.33333,"
            "\"sat\":-100},\"c\":[]},{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{},\"c\":[]}]}");
}

TEST(MaskListJson, NumbersAndStringsAsWrittenInAnyLocale) {
  // Halves round away from zero: 0.000005 gives 0.00001 and 0.000004 gives 0. JSON has no NaN or
  // infinity, so these are written as 0. The float 0.1, which widens to about 0.1000000015, comes
  // out as plain 0.1.
  const std::pair<double, const char*> numbers[] = {
      {100, "100"},
      {0.25, "0.25"},
      {1.0 / 3.0, "0.33333"},
      {2.0 / 3.0, "0.66667"},
      {0.000004, "0"},
      {-0.000004, "0"},
      {0.000005, "0.00001"},
      {-0.000005, "-0.00001"},
      {-0.0, "0"},
      {-12.5, "-12.5"},
      {1e6, "1000000"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {double(0.1f), "0.1"},
  };
  const std::pair<std::string, std::string> strings[] = {
      {std::string("\x01", 1), "\"\\u0001\""},
      {std::string("\x00\x1f\x7f", 3), std::string("\"\\u0000\\u001f\x7f\"")},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"\t\n\r\"\\/\b", "\"\\t\\n\\r\\\"\\\\/\\u0008\""},
  };
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    NumericLocale scope(locale);
    // A missing locale is a failure and not a silent skip, since otherwise the comma case could go
    // untested unnoticed.
    if (!scope.ok) {
      ADD_FAILURE() << locale << " is not installed (scripts/setup.sh generates it)";
      continue;
    }
    SCOPED_TRACE(locale);
    for (const auto& [value, text] : numbers) EXPECT_EQ(number(value), text) << value;
    for (const auto& [bytes, text] : strings) EXPECT_EQ(jsonString(bytes), text);
    std::string field;
    // The field writer puts the comma in front, so it can only be used after an earlier member of
    // the same object.
    appendJsonNumberField(field, "rx", 0.125);
    EXPECT_EQ(field, ",\"rx\":0.125");
    // The reader takes the point as the separator whatever the locale.
    const JWMaskComponent c = component("{\"rx\":0.125,\"f\":12.75}");
    // Code that followed the locale would stop at the point under the German one and read 0 here.
    EXPECT_EQ(c.rx, 0.125f);
    EXPECT_EQ(c.feather, 12.75f);
  }
}

TEST(MaskListJson, NumbersAreTheDigitsOfFiveDecimals) {
  // The digits "%.5f" gives for the value rounded to five decimals, trailing zeros dropped.
  auto reference = [](double v) {
    if (!std::isfinite(v)) v = 0;
    // std::round takes halves away from zero. The product can overflow to infinity for values
    // above about 1.8e303, and the next line then keeps the value as it is.
    const double scaled = std::round(v * 100000.0);
    double rounded = std::isfinite(scaled) ? scaled / 100000.0 : v;
    // -0 compares equal to 0, so this assignment removes the sign before printing.
    if (rounded == 0) rounded = 0;
    // The largest double has 309 digits before the point; with a sign, the point, five decimals
    // and the terminating zero that is 317 characters.
    char buffer[400];
    const int n0 = std::snprintf(buffer, sizeof buffer, "%.5f", rounded);
    std::string s(buffer, size_t(n0));
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The zeros are stripped first and stop at the point, so "100.00000" becomes "100." and then
    // "100", keeping the zeros of the whole number.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? std::string("0") : s;
  };
  // Besides halves and signs of zero, the list crosses a limit of double precision.
  // 45035996273.70495 and 45035996273.70497 times 100000 lie one below and one above 2^52, from
  // where on doubles have no fractional part. 1e-320 is a subnormal number.
  std::vector<double> values = {0,
                                -0.0,
                                0.000004,
                                -0.000004,
                                0.000005,
                                -0.000005,
                                0.000015,
                                1.5e-5,
                                0.1,
                                0.3,
                                2.675,
                                1e15,
                                -1e15,
                                45035996273.70495,
                                45035996273.70497,
                                4.5e10,
                                9.1e10,
                                1e300,
                                -1e300,
                                123.456785,
                                200.123457,
                                1e-320};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    // The upper 53 bits divided by 2^53 give an exact double from 0 up to but not including 1.
    const double unit = double(state >> 11) / double(1ull << 53);
    const int exponent = int(state % 24) - 8; // 1e-8 .. 1e15
    values.push_back((state & 1 ? -1 : 1) * unit * std::pow(10.0, exponent));
  }
  // Seventeen significant digits identify a double, so a failing value can be copied from the
  // message into the list above.
  for (const double v : values) EXPECT_EQ(number(v), reference(v)) << std::setprecision(17) << v;
}

TEST(MaskListJson, ClampFinite) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(clampFinite(5, 0, 1), 1);
  EXPECT_EQ(clampFinite(-5, 0, 1), 0);
  EXPECT_EQ(clampFinite(0.5, 0, 1), 0.5f);
  EXPECT_EQ(clampFinite(nan, 0.001f, 4), 0.001f); // the range's point nearest to zero
  EXPECT_EQ(clampFinite(inf, -4, -1), -1);
  EXPECT_EQ(clampFinite(-inf, -2, 3), 0);
  // 1e39 is too large for a float. The clamp must therefore happen in double precision, since
  // narrowing first would give infinity and so the result 0.
  EXPECT_EQ(clampFinite(1e39, 0, 200), 200); // finite as a double
}

// One layer of every kind with values away from the defaults, read back field for field.
TEST(MaskListJson, EveryKindReadsBackEqual) {
  // The second layer is left untouched, so a layer with nothing but defaults makes the round trip
  // as well.
  std::vector<JWMaskLayer> layers(2);
  JWMaskLayer& a = layers[0];
  a.name = "Every kind \xC3\xA9\x01";
  a.on = false;
  a.amount = 150.5f;
  a.exposure = -1.25f;
  a.contrast = 12;
  a.shadows = -7;
  a.temperature = 3.5f;
  a.tint = -99;
  a.hue = 45;
  a.saturation = 0.5f;
  JWMaskComponent radial;
  // The values here have at most five decimals and lie inside the reader's ranges. Others would be
  // rounded or clamped on the way and could not come back equal.
  radial.cx = 0.1f;
  radial.cy = 2.5f;
  radial.rx = 0.003f;
  radial.ry = 3.5f;
  radial.angle = -30;
  radial.feather = 12;
  radial.invert = true;
  JWMaskComponent linear;
  linear.kind = kMaskLinear;
  linear.x0 = -1.5f;
  linear.y0 = 0.2f;
  linear.x1 = 0.8f;
  linear.y1 = 0.9f;
  linear.reflect = true;
  linear.subtract = true;
  JWMaskComponent brush;
  brush.kind = kMaskBrush;
  brush.strokes.resize(2);
  brush.strokes[0].points = {0.1f, 0.2f, 0.3f, 0.4f};
  brush.strokes[1] = {0.5f, 10, 20, true, {0.6f, 0.7f}};
  JWMaskComponent depth;
  depth.kind = kMaskRaster;
  depth.rasterKind = "depth";
  depth.bitmapId = "0123abc";
  depth.mvText = "depth-v2";
  depth.feather = 30;
  // The limits are set on the depth raster because other raster kinds do not write them; on those
  // a changed limit would be lost.
  depth.nearLimit = 12;
  depth.farLimit = 60;
  depth.straighten = 2.25f;
  depth.phText = "ph";
  JWMaskComponent objects;
  objects.kind = kMaskRaster;
  objects.rasterKind = "objects";
  objects.feather = 10;
  objects.box = {0.1f, 0.2f, 0.6f, 0.7f};
  JWMaskComponent background = objects;
  background.rasterKind = "background";
  background.box = {0, 0, 1, 1}; // not written for this kind
  JWMaskComponent color;
  color.kind = kMaskColor;
  color.range = 33;
  color.feather = 70;
  // Two complete samples of five. A partial third one would be dropped by the reader.
  color.samples = {0.5f, 1.5f, 60, 0.25f, -0.5f, 1, 2, 3, 0.5f, 0.5f};
  JWMaskComponent lum;
  lum.kind = kMaskLuminance;
  lum.lo = 20;
  lum.hi = 80;
  lum.feather = 5;
  JWMaskComponent poly;
  poly.kind = kMaskPolygon;
  poly.feather = 25;
  poly.offset = -12.5f;
  poly.points = {0.1f, 0.1f, 0.9f, 0.1f, 0.5f, 0.9f};
  a.components = {radial, linear, brush, depth, objects, background, color, lum, poly};

  const std::string text = writeMaskList(layers);
  bool ok = false;
  const std::vector<JWMaskLayer> again = read(text, &ok);
  ASSERT_TRUE(ok) << text;
  ASSERT_EQ(again.size(), layers.size());
  for (size_t i = 0; i < layers.size(); ++i) expectSameLayer(again[i], layers[i]);
  // Writing the result again gives the same bytes, so repeated loading and saving does not change
  // the stored text.
  EXPECT_EQ(writeMaskList(again), text);
}

TEST(MaskListJson, RasterKindsAndTheirIndex) {
  // rasterKindIndex returns a position in this table, so inserting or reordering entries changes
  // the numbers checked below.
  ASSERT_EQ(kMaskRasterKinds.size(), 10u);
  EXPECT_STREQ(kMaskRasterKinds[0].key, "subject");
  EXPECT_STREQ(kMaskRasterKinds[0].title, "Select Subject");
  EXPECT_STREQ(kMaskRasterKinds[9].title, "Depth Range");
  // Names are matched whole and with their case: "Sky" and "subjects" give -1, as the empty name
  // does.
  const std::pair<const char*, int32_t> cases[] = {{"subject", 0},  {"background", 2}, {"objects", 8},
                                                   {"depth", 9},    {"Sky", -1},       {"", -1},
                                                   {"subjects", -1}};
  for (const auto& [name, index] : cases) EXPECT_EQ(rasterKindIndex(name), index) << name;
  EXPECT_STREQ(kMaskAdjustments[3].title, "Temp");
  EXPECT_EQ(kMaskAdjustments[0].decimals, 2);
}

// ---- Spot lists

std::vector<JWSpot> spotsOf(const std::string& text, bool* ok = nullptr, std::string* error = nullptr) {
  // Filled beforehand for the same reason as in the mask helper: spots left over from before the
  // call would show in the count.
  std::vector<JWSpot> spots(2);
  const bool r = readSpotList(text, spots, error);
  if (ok) *ok = r;
  return spots;
}

TEST(SpotListJson, TheWrittenExampleAndTheEmptyList) {
  JWSpot heal;
  heal.mode = 1;
  // In memory the points are a flat list of x, y, x, y; the writer groups them into pairs.
  heal.points = {0.5, 0.5};
  heal.hasSource = true;
  heal.sourceX = 0.1;
  heal.sourceY = -0.05;
  EXPECT_EQ(writeSpotList({heal}),
            "[{\"m\":\"heal\",\"p\":[[0.5,0.5]],\"s\":0.02,\"f\":50,\"o\":100,\"src\":[0.1,-0.05]}]");
  JWSpot pointless;
  // Spots without points are not written. When none remain the result is the empty string and not
  // "[]", and the reader reports that as a failure.
  EXPECT_EQ(writeSpotList({pointless}), "");
  EXPECT_EQ(writeSpotList({}), "");
  bool ok = true;
  EXPECT_TRUE(spotsOf(writeSpotList({pointless}), &ok).empty());
  EXPECT_FALSE(ok);
  JWSpot clone;
  clone.mode = 2;
  clone.points = {0.1, 0.2, 0.3, 0.4, 0.5}; // the odd value is never written
  JWSpot odd = clone;
  // A mode outside the known ones is written as "remove".
  odd.mode = 7;
  // The skipped spot stands first on purpose: the list must not begin with a comma on its account.
  EXPECT_EQ(writeSpotList({pointless, clone, odd}),
            "[{\"m\":\"clone\",\"p\":[[0.1,0.2],[0.3,0.4]],\"s\":0.02,\"f\":50,\"o\":100},"
            "{\"m\":\"remove\",\"p\":[[0.1,0.2],[0.3,0.4]],\"s\":0.02,\"f\":50,\"o\":100}]");
}

TEST(SpotListJson, RootsAndTheirFaults) {
  struct Case {
    std::string text;
    bool ok;
    size_t spots;
    std::string error;
  };
  const Case cases[] = {
      {"[]", true, 0, ""},
      {" [ 1 , \"x\" , {} ] ", true, 0, ""}, // a spot without points is dropped
      {"[{\"p\":[0.5,0.5]},7,{\"p\":[0.1,0.1]}]", true, 2, ""},
      {"", false, 0, "the text is empty"},
      {"{\"p\":[0.5,0.5]}", false, 0, "the root is not an array"},
      {"[] []", false, 0, "trailing characters after the value (offset 3)"},
      {"[{\"p\":[0.5,0.5]}", false, 0, "expected ',' or ']' (offset 16)"},
  };
  for (const Case& c : cases) {
    // Preset to the opposite of what is expected, as is the error text, so an output the reader
    // did not set is noticed.
    bool ok = !c.ok;
    std::string error = "before";
    EXPECT_EQ(spotsOf(c.text, &ok, &error).size(), c.spots) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(SpotListJson, SpotMembersAreLenient) {
  struct Case {
    std::string spot;
    std::function<void(const JWSpot&)> check;
  };
  const Case cases[] = {
      {"{\"p\":[0.5,0.5]}",
       [](const JWSpot& s) {
         EXPECT_EQ(s.mode, 0);
         EXPECT_EQ(s.points, (std::vector<double>{0.5, 0.5}));
         EXPECT_EQ(s.size, 0.02);
         EXPECT_EQ(s.feather, 50);
         EXPECT_EQ(s.opacity, 100);
         EXPECT_FALSE(s.hasSource);
       }},
      {"{\"p\":[[0.5,0.5]],\"m\":\"heal\"}",
       [](const JWSpot& s) {
         // Points may be nested pairs, as the writer gives them, or a flat list as in the case
         // before; both end up flat in memory.
         EXPECT_EQ(s.points, (std::vector<double>{0.5, 0.5}));
         EXPECT_EQ(s.mode, 1);
       }},
      {"{\"p\":[[0.1,0.2],[0.3,0.4]],\"m\":\"clone\"}",
       [](const JWSpot& s) {
         EXPECT_EQ(s.points, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
         EXPECT_EQ(s.mode, 2);
       }},
      {"{\"p\":[0.1,0.2,0.3]}",
       [](const JWSpot& s) {
         EXPECT_EQ(s.points, (std::vector<double>{0.1, 0.2}));
       }},
      {"{\"p\":[[0.1,0.2,9],0.3,\"x\",[1],0.4]}",
       [](const JWSpot& s) {
         // Both forms may be mixed. From [0.1,0.2,9] the first two numbers count, "x" and the
         // short [1] are skipped, and the loose 0.3 and 0.4 still join into one point across them.
         // Polygon points do not behave this way, as they are paired by position.
         EXPECT_EQ(s.points, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
       }},
      {"{\"p\":[0.5,0.5],\"m\":\"Heal\"}", [](const JWSpot& s) { EXPECT_EQ(s.mode, 0); }},
      {"{\"p\":[2.5,-1.5]}",
       [](const JWSpot& s) {
         EXPECT_EQ(s.points, (std::vector<double>{2, -1}));
       }},
      {"{\"p\":[0.5,0.5],\"s\":1}", [](const JWSpot& s) { EXPECT_EQ(s.size, 0.5); }},
      {"{\"p\":[0.5,0.5],\"s\":0}", [](const JWSpot& s) { EXPECT_EQ(s.size, 0.0001); }},
      {"{\"p\":[0.5,0.5],\"o\":true,\"f\":\"3\"}",
       [](const JWSpot& s) {
         EXPECT_EQ(s.opacity, 1);
         EXPECT_EQ(s.feather, 50);
       }},
      {"{\"p\":[0.5,0.5],\"src\":[3,-3]}",
       [](const JWSpot& s) {
         EXPECT_TRUE(s.hasSource);
         // The source offset is clamped to the range from -2 to 2, wider below than the -1 that
         // limits the points.
         EXPECT_EQ(s.sourceX, 2);
         EXPECT_EQ(s.sourceY, -2);
       }},
      {"{\"p\":[0.5,0.5],\"src\":[0.1]}", [](const JWSpot& s) { EXPECT_FALSE(s.hasSource); }},
      {"{\"p\":[0.5,0.5],\"src\":[0.1,\"y\"]}", [](const JWSpot& s) { EXPECT_FALSE(s.hasSource); }},
      {"{\"p\":[0.5,0.5],\"src\":[0.1,0.2,\"z\"],\"p\":[]}",
       [](const JWSpot& s) {
         EXPECT_TRUE(s.hasSource);
         EXPECT_EQ(s.points.size(), 2u); // the first "p" counts
       }},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const std::vector<JWSpot> spots = spotsOf("[" + c.spot + "]", &ok);
    ASSERT_TRUE(ok) << c.spot;
    ASSERT_EQ(spots.size(), 1u) << c.spot;
    SCOPED_TRACE(c.spot);
    c.check(spots[0]);
  }
  // The one-number point is skipped, which leaves the spot without points, so the whole spot is
  // dropped.
  EXPECT_TRUE(spotsOf("[{\"p\":[[0.5]]}]").empty());
}

TEST(SpotListJson, EveryModeReadsBackEqualAndTheQueries) {
  std::vector<JWSpot> spots(3);
  spots[0].points = {0.25, 0.75};
  spots[0].size = 0.125;
  spots[0].feather = 0;
  spots[0].opacity = 33.5;
  spots[1].mode = 1;
  // -1 and 2 are the ends of the reader's range, so both ends must pass unclamped.
  spots[1].points = {-1, 2, 0.5, 0.5, 0.125, 0.875};
  spots[1].hasSource = true;
  spots[1].sourceX = -2;
  // The smallest step that five decimals can hold; anything under half of it would come back as 0.
  spots[1].sourceY = 0.00001;
  spots[2].mode = 2;
  spots[2].points = {1.5, -0.5};
  // The source values are left at their defaults. The flag alone decides whether "src" is written,
  // and it has to be true again after reading.
  spots[2].hasSource = true;
  const std::string text = writeSpotList(spots);
  bool ok = false;
  const std::vector<JWSpot> again = spotsOf(text, &ok);
  ASSERT_TRUE(ok) << text;
  ASSERT_EQ(again.size(), spots.size());
  for (size_t i = 0; i < spots.size(); ++i) expectSameSpot(again[i], spots[i]);
  EXPECT_EQ(writeSpotList(again), text);

  EXPECT_EQ(spotCount(text), 3u);
  // Text that cannot be read counts as zero spots, with no separate sign of the failure.
  EXPECT_EQ(spotCount("{"), 0u);
  EXPECT_EQ(spotCount(""), 0u);
  // Spots 1 and 2 have a source. An index at or past the end or below zero answers false, down to
  // the smallest 64-bit number.
  const std::pair<int64_t, bool> sources[] = {{0, false}, {1, true},   {2, true},
                                              {3, false}, {-1, false}, {INT64_MIN, false}};
  for (const auto& [index, has] : sources) EXPECT_EQ(spotHasSource(text, index), has) << index;
  // The spot at 0 does have a source, but the array is never closed. A text that fails as a whole
  // gives false for its readable part too.
  EXPECT_FALSE(spotHasSource("[{\"p\":[0.5,0.5],\"src\":[1,1]} x", 0));
}

} // namespace
