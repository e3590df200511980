// SPDX-License-Identifier: GPL-3.0-or-later
// New mask lists placed in the viewer's frame and the edits of a list's first layer (amount, name,
// inversion): the written texts, the frame rules, and what the edits leave alone.
#include "editor/ai_mask_lists.h"
#include "editor/new_mask_lists.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace pm::editor;
using namespace pm::develop;

// The list of one new layer around one component object as the writer writes it.
std::string oneLayer(const std::string& component) {
  // The expected lists are compared as text, so key order, number format and the lack of spaces
  // count as much as the values. A new layer is unnamed, switched on, at amount 100 and without
  // adjustments.
  return "{\"v\":1,\"m\":[{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{},\"c\":[" + component + "]}]}";
}

TEST(NewMaskLists, EachKindInItsFrame) {
  // The frame is an origin and a signed size in fractions of the photo, so 0 to 1 spans it on each
  // axis.
  struct Case {
    std::string kind;
    double x, y, w, h;
    std::string component; // empty: no list
  };
  // The frame runs from 0.2 to 0.6 on both axes: its centre is 0.4 and each radius is a quarter of
  // the side, 0.4 / 4 = 0.1.
  const std::string radialQuarter =
      "{\"t\":\"radial\",\"op\":\"add\",\"inv\":0,\"cx\":0.4,\"cy\":0.4,\"rx\":0.1,"
      "\"ry\":0.1,\"ang\":0,\"f\":50}";
  // The same rule on the frame 0 to 1 gives centre 0.5 and radius 0.25. Frames that can't be used
  // fall back to this one instead of giving no list.
  const std::string radialWhole =
      "{\"t\":\"radial\",\"op\":\"add\",\"inv\":0,\"cx\":0.5,\"cy\":0.5,\"rx\":0.25,"
      "\"ry\":0.25,\"ang\":0,\"f\":50}";
  // A linear gradient runs down the frame's middle from 15 % to 55 % of its height: with y 0.5 and
  // h 0.5 that is 0.5 + 0.075 = 0.575 and 0.5 + 0.275 = 0.775. A reflected one starts at the
  // centre and ends a fifth of the height lower, 0.75 to 0.85. The kinds after these ignore the
  // frame.
  const Case cases[] = {
      {"radial", 0.2, 0.2, 0.4, 0.4, radialQuarter},
      {"radial", 0.6, 0.2, -0.4, 0.4, radialQuarter}, // a negative width is normalised
      {"radial", 0.6, 0.6, -0.4, -0.4, radialQuarter},
      {"radial", 0.3, 0.2, 0, 0.4, radialWhole},      // no width: the whole photo
      {"radial", 1.5, 0.2, 0.5, 0.4, radialWhole},    // wholly right of the photo
      {"radial", 0.3, 0.3, 0.0005, 0.5, radialWhole}, // not more than 0.001 wide
      {"radial", -1, -1, 3, 3, radialWhole},          // edges limited to the photo
      {"radial", std::numeric_limits<double>::quiet_NaN(), 0, 1, 1, radialWhole},
      {"radial", 0, 0, 0.5, 1,
       "{\"t\":\"radial\",\"op\":\"add\",\"inv\":0,\"cx\":0.25,\"cy\":0.5,\"rx\":0.125,\"ry\":0.25,\"ang\":0,"
       "\"f\":50}"},
      {"linear", 0, 0, 1, 1,
       "{\"t\":\"linear\",\"op\":\"add\",\"inv\":0,\"x0\":0.5,\"y0\":0.15,\"x1\":0.5,\"y1\":0.55}"},
      {"linear", 0.5, 0.5, 0.5, 0.5,
       "{\"t\":\"linear\",\"op\":\"add\",\"inv\":0,\"x0\":0.75,\"y0\":0.575,\"x1\":0.75,\"y1\":0.775}"},
      {"reflected", 0, 0, 1, 1,
       "{\"t\":\"linear\",\"op\":\"add\",\"inv\":0,\"x0\":0.5,\"y0\":0.5,\"x1\":0.5,\"y1\":0.7,\"rf\":1}"},
      {"reflected", 0, 0.5, 0.5, 0.5,
       "{\"t\":\"linear\",\"op\":\"add\",\"inv\":0,\"x0\":0.25,\"y0\":0.75,\"x1\":0.25,\"y1\":0.85,\"rf\":"
       "1}"},
      {"brush", 0.2, 0.2, 0.4, 0.4, "{\"t\":\"brush\",\"op\":\"add\",\"inv\":0,\"s\":[]}"},
      {"poly", 0.2, 0.2, 0.4, 0.4, "{\"t\":\"poly\",\"op\":\"add\",\"inv\":0,\"f\":10,\"pts\":[]}"},
      {"color", 0.2, 0.2, 0.4, 0.4,
       "{\"t\":\"color\",\"op\":\"add\",\"inv\":0,\"rg\":50,\"f\":50,\"sm\":[]}"},
      {"lum", 0.2, 0.2, 0.4, 0.4, "{\"t\":\"lum\",\"op\":\"add\",\"inv\":0,\"lo\":50,\"hi\":100,\"f\":50}"},
      {"objects", 0.2, 0.2, 0.4, 0.4,
       "{\"t\":\"raster\",\"op\":\"add\",\"inv\":0,\"k\":\"objects\",\"h\":\"\",\"mv\":\"\",\"f\":10,\"sd\":"
       "0,"
       "\"bx\":[0,0,1,1]}"},
      {"sky", 0, 0, 1, 1, ""}, // raster kinds are made once their bitmap exists
      {"subject", 0, 0, 1, 1, ""},
      {"Radial", 0, 0, 1, 1, ""},
      {"", 0, 0, 1, 1, ""},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> list = newMaskList(c.kind, c.x, c.y, c.w, c.h);
    if (c.component.empty()) {
      // Kinds are matched with their case, so "Radial" gives no list, just like an empty kind.
      EXPECT_FALSE(list) << c.kind;
    } else {
      // Stops the test here, because the next check dereferences the optional.
      ASSERT_TRUE(list) << c.kind << " " << c.x;
      EXPECT_EQ(*list, oneLayer(c.component))
          << c.kind << " " << c.x << " " << c.y << " " << c.w << " " << c.h;
    }
  }
  // Two functions write the empty objects list; this keeps their texts identical.
  EXPECT_EQ(*newMaskList("objects", 0, 0, 1, 1), emptyObjectsMaskList());
}

TEST(NewMaskLists, MakeMaskComponentAndTheOneLayerList) {
  // The four numbers are edges, not an origin and a size: 0.1 to 0.5 across and 0.2 to 0.4 down.
  // That gives centre 0.3, 0.3 and radii 0.4 / 4 = 0.1 and 0.2 / 4 = 0.05.
  const JWMaskComponent radial = makeMaskComponent(kMaskRadial, 0.1f, 0.2f, 0.5f, 0.4f);
  EXPECT_FLOAT_EQ(radial.cx, 0.3f);
  EXPECT_FLOAT_EQ(radial.cy, 0.3f);
  EXPECT_FLOAT_EQ(radial.rx, 0.1f);
  EXPECT_FLOAT_EQ(radial.ry, 0.05f);
  const JWMaskComponent lum = makeMaskComponent(kMaskLuminance, 0.1f, 0.2f, 0.5f, 0.4f);
  EXPECT_EQ(lum.kind, kMaskLuminance);
  EXPECT_EQ(lum.cx, 0.5f); // other kinds keep the defaults
  EXPECT_EQ(lum.lo, 50);
  // Left and right edge are equal, so the whole photo is used and y0 is 0.15. The given edges
  // would have put it at 0.5 + 0.15 * 0.4 = 0.56.
  const JWMaskComponent whole = makeMaskComponent(kMaskLinear, 0.5f, 0.5f, 0.5f, 0.9f);
  EXPECT_FLOAT_EQ(whole.y0, 0.15f);
  EXPECT_EQ(
      maskListWithComponent(JWMaskComponent()),
      oneLayer("{\"t\":\"radial\",\"op\":\"add\",\"inv\":0,\"cx\":0.5,\"cy\":0.5,\"rx\":0.25,\"ry\":0.25,"
               "\"ang\":0,\"f\":50}"));
}

TEST(FirstLayerEdits, ReadsOfTheFirstLayer) {
  // -1 means that no first layer could be read, which keeps it apart from a real amount of 0.
  EXPECT_EQ(maskListAmount(""), -1);
  EXPECT_EQ(maskListAmount("{\"m\":[]}"), -1);
  // A layer without an amount counts as full, 100.
  EXPECT_EQ(maskListAmount("{\"m\":[{}]}"), 100);
  EXPECT_EQ(maskListAmount("{\"m\":[{\"a\":30},{\"a\":70}]}"), 30);
  // The layer itself is complete, but the list is cut off after it, and then nothing of it is
  // used.
  EXPECT_EQ(maskListAmount("{\"m\":[{\"a\":30}"), -1);
  EXPECT_FALSE(maskListInverted(""));
  EXPECT_FALSE(maskListInverted("{\"m\":[{}]}"));
  // The first component alone decides whether the layer counts as inverted; the next line has the
  // flags the other way round.
  EXPECT_TRUE(maskListInverted("{\"m\":[{\"c\":[{\"inv\":1},{\"inv\":0}]}]}"));
  EXPECT_FALSE(maskListInverted("{\"m\":[{\"c\":[{\"inv\":0},{\"inv\":1}]}]}"));
  EXPECT_TRUE(parseMaskList("{\"m\":[{}] x").empty());
  EXPECT_EQ(parseMaskList("{\"m\":[{},{}]}").size(), 2u);
}

TEST(FirstLayerEdits, AmountNameAndInversion) {
  // Layer A leaves out most fields and carries the unknown key "zz", which the rewritten list
  // drops. Layer B has an amount above the limit of 200.
  const std::string two =
      "{\"m\":[{\"n\":\"A\",\"a\":80,\"c\":[{\"t\":\"radial\"},{\"t\":\"brush\"},{\"t\":\"brush\","
      "\"op\":\"sub\"}],\"zz\":1},{\"n\":\"B\",\"a\":250,\"c\":[{\"t\":\"lum\",\"inv\":1}]}]}";
  // B's missing fields are filled in and 250 becomes 200, even when the edit concerns A only. Its
  // inversion stays 1 throughout.
  const std::string second =
      "{\"n\":\"B\",\"on\":1,\"a\":200,\"adj\":{},\"c\":[{\"t\":\"lum\",\"op\":\"add\",\"inv\":1,"
      "\"lo\":50,\"hi\":100,\"f\":50}]}";
  // The marks stand for the parts that an inversion changes: the first component's flag and the
  // operations of the later ones.
  const std::string components =
      "\"c\":[{\"t\":\"radial\",\"op\":\"add\",\"inv\":%INV%,\"cx\":0.5,\"cy\":0.5,"
      "\"rx\":0.25,\"ry\":0.25,\"ang\":0,\"f\":50},{\"t\":\"brush\",\"op\":\"%B1%\",\"inv\":0,"
      "\"s\":[]},{\"t\":\"brush\",\"op\":\"%B2%\",\"inv\":0,\"s\":[]}]";
  // Inverting flips the first component and swaps add and subtract in the rest. With components
  // applied in order, the opposite of "A plus B minus C" is "not A, minus B, plus C".
  auto first = [&](const std::string& name, const std::string& amount, bool inverted) {
    std::string c = components;
    c.replace(c.find("%INV%"), 5, inverted ? "1" : "0");
    c.replace(c.find("%B1%"), 4, inverted ? "sub" : "add");
    c.replace(c.find("%B2%"), 4, inverted ? "add" : "sub");
    return "{\"v\":1,\"m\":[{\"n\":\"" + name + "\",\"on\":1,\"a\":" + amount + ",\"adj\":{}," + c + "}," +
           second + "]}";
  };
  // The second layer comes back as the reader normalised it.
  EXPECT_EQ(setMaskListAmount(two, 500), first("A", "200", false));
  // Amounts are written with at most five decimals, rounded: 12.345678 becomes 12.34568.
  EXPECT_EQ(setMaskListAmount(two, 12.345678), first("A", "12.34568", false));
  // Infinity becomes 0 and not the upper limit, unlike the finite 500 above, which is limited to
  // 200.
  EXPECT_EQ(setMaskListAmount(two, std::numeric_limits<double>::infinity()), first("A", "0", false));
  EXPECT_EQ(setMaskListAmount(two, 1e39), first("A", "0", false)); // infinite as a float
  EXPECT_EQ(setMaskListAmount(two, -3), first("A", "0", false));
  // The quotes in the name must be escaped, or the written list could not be read again.
  EXPECT_EQ(renameMaskList(two, "Sky \"1\""), first("Sky \\\"1\\\"", "80", false));
  const std::optional<std::string> inverted = invertMaskList(two);
  EXPECT_EQ(inverted, first("A", "80", true));
  // Twice gives back the list as the writer wrote it before.
  EXPECT_EQ(invertMaskList(*inverted), first("A", "80", false));

  // Empty text, a list without layers and malformed text are refused by each edit, with no list
  // returned.
  for (const std::string& unreadable :
       {std::string(), std::string("{\"m\":[]}"), std::string("{\"m\":[{}] x")}) {
    EXPECT_FALSE(setMaskListAmount(unreadable, 50)) << unreadable;
    EXPECT_FALSE(renameMaskList(unreadable, "x")) << unreadable;
    EXPECT_FALSE(invertMaskList(unreadable)) << unreadable;
  }
  EXPECT_FALSE(invertMaskList("{\"m\":[{\"c\":[]},{\"c\":[{}]}]}")); // the first layer has no component
  // An amount belongs to the layer, so unlike the inversion it needs no component.
  EXPECT_TRUE(setMaskListAmount("{\"m\":[{\"c\":[]}]}", 50));
}

} // namespace
