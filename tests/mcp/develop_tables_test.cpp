// SPDX-License-Identifier: GPL-3.0-or-later
// The develop tools' tables: section bits by name, the colour-space rows, the ICC and look lists
// and the node colour-space and transfer ids.
#include "mcp/develop_tables.h"

#include "decode/output_color_spaces.h"

#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

// Pins the lookup tables behind the develop tools to literal values, so a renamed id, a moved row
// or a changed bit fails here. Section names are matched without regard to case, node ids exactly.
// Lookups that find nothing answer with a neutral value, 0 or an empty id, and not with an error.
// The ICC list depends on the machine, so apart from its first entry just its form is checked.
TEST(DevelopTables, SectionBitsByName) {
  const struct {
    const char* name;
    int32_t bit;
  } cases[] = {
      {"basic", 1},          {"TONECURVE", 2},    {"toneCurve", 2},    {"detail", 4},
      {"film", 8},           {"grain", 8},        {"look", 16},        {"output", 32},
      {"color", 32},         {"effects", 64},     {"colorgrading", 128}, {"masks", 256},
      {"colorMixer", 512},   {"Lens", 1024},      {"calibration", 2048}, {"decoding", 0},
      {"whiteBalance", 0},   {"crop", 0},         {"straighten", 0},   {"", 0},
      {"basic ", 0},         {"nothing", 0},
  };
  // Several names may share a bit, such as film and grain with 8. A 0 stands both for a section
  // without a bit, like crop, and for an unknown name, so it cannot tell the two apart. Spaces are
  // not trimmed: "basic " gives 0.
  for (const auto& c : cases) EXPECT_EQ(sectionBypassBit(c.name), c.bit) << c.name;
}

TEST(DevelopTables, ColorSpaceRows) {
  const struct {
    const char* id;
    const char* shortName;
    const char* outputSpace;
    int32_t assignKind;
  } rows[] = {
      {"", "Standard", "srgb", 0},
      {"p3", "P3", "p3-d65", 0},
      {"hdr", "HDR", "hdr", 0},
      {"p3-assign", "Display P3", "p3-d65", 3},
      {"adobergb-assign", "Adobe RGB (1998)", "adobe-rgb", 4},
      {"pq", "Rec. ITU-R BT.2100 PQ", "hdr", 1},
      {"hlg", "Rec. ITU-R BT.2100 HLG", "hdr", 2},
  };
  // The loop runs to the table's own count and indexes rows with it, so a row added to the table
  // needs its line in rows, at the same place.
  for (int32_t i = 0; i < kDevelopColorSpaceCount; ++i) {
    const DevelopColorSpace& row = developColorSpaceAt(i);
    EXPECT_EQ(row.id, rows[i].id) << i;
    EXPECT_EQ(row.shortName, rows[i].shortName) << i;
    EXPECT_EQ(row.outputSpace, rows[i].outputSpace) << i;
    EXPECT_EQ(row.assignKind, rows[i].assignKind) << i;
    EXPECT_FALSE(row.description.empty()) << i;
    // An assigning row re-reads the codes the way the decoder does for the same name.
    EXPECT_EQ(row.assignKind, pm::decode::JWColorSpaceCodeFromName(row.id)) << i;
  }
  EXPECT_EQ(developColorSpaceAt(0).title, "Standard (Rec.709 linear)");
  // Row 7 lies just past the seven rows above and -1 before them; both give a row with an empty
  // id.
  EXPECT_EQ(developColorSpaceAt(7).id, "");
  EXPECT_EQ(developColorSpaceAt(-1).id, "");
}

TEST(DevelopTables, IccListStartsWithTheDefaultAndHoldsOnlyFiles) {
  const auto list = pm::editor::mcp::iccNames();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].first, "sRGB (default)");
  // The default has no file, so its second member is empty; the entries after it must have one.
  EXPECT_EQ(list[0].second, "");
  for (size_t i = 1; i < list.size(); ++i) {
    EXPECT_FALSE(list[i].first.empty());
    EXPECT_FALSE(list[i].second.empty());
  }
}

TEST(DevelopTables, LooksAreNameThenId) {
  const auto looks = pm::editor::mcp::lookList();
  // The count and both ends are fixed, so a look added or moved in the list has to be changed here
  // as well.
  ASSERT_EQ(looks.size(), 4u);
  EXPECT_EQ(looks[0], std::make_pair(std::string("Black & White"), std::string("bw")));
  EXPECT_EQ(looks[3], std::make_pair(std::string("Kodak Tri-X 400"), std::string("kodak-tri-x-400")));
}

TEST(DevelopTables, NodeIdsCompareExactly) {
  // Unlike section names, these ids are case-sensitive, and an empty id is not accepted as a
  // default.
  EXPECT_TRUE(pm::editor::mcp::isNodeGamma("linear"));
  EXPECT_FALSE(pm::editor::mcp::isNodeGamma("Linear"));
  EXPECT_FALSE(pm::editor::mcp::isNodeGamma(""));
  EXPECT_TRUE(pm::editor::mcp::isNodeColorSpace("srgb"));
  EXPECT_FALSE(pm::editor::mcp::isNodeColorSpace("SRGB"));
  EXPECT_FALSE(pm::editor::mcp::isNodeColorSpace("linear-nothing"));
}

} // namespace
} // namespace pm::mcp
