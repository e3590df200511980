// SPDX-License-Identifier: GPL-3.0-or-later
// The output colour-space table's columns, the look-up of a row by its key and of the code by
// which an ordinary image's codes are read.
#include "decode/output_color_spaces.h"

#include <gtest/gtest.h>

#include <string>

namespace output_color_spaces_test {

using pm::decode::colorSpaceAt;
using pm::decode::colorSpaceIndexOf;

// Letter case is ignored, but the key must otherwise match whole: " pq" and "pq " are not trimmed
// and fall to row 0. So does "p3-d65", which is a row's outputSpace and not its id. The three-byte
// "pq\0" shows that the length counts, since a comparison ending at the NUL would find row 5.
TEST(OutputColorSpaces, RowsByKey) {
  struct Case {
    std::string text;
    int32_t row;
  } cases[] = {{"PQ", 5},        {"Pq", 5},  {"pq", 5},   {"standard", 0}, {"", 0},
               {" pq", 0},       {"pq ", 0}, {"hdr", 2},  {"P3", 1},       {"ADOBERGB-ASSIGN", 4},
               {"p3-assign", 3}, {"hlg", 6}, {"srgb", 0}, {"p3-d65", 0},   {std::string("pq\0", 3), 0}};
  for (const auto& c : cases) EXPECT_EQ(colorSpaceIndexOf(c.text), c.row) << c.text;
  // The table has seven rows, so 7 is the first index past its end. It, a negative index and a far
  // one get row 0's id and label instead of a read outside the table.
  for (int32_t out : {7, -1, 1000}) {
    EXPECT_EQ(colorSpaceAt(out).id, "") << out;
    EXPECT_EQ(colorSpaceAt(out).label, "Standard") << out;
  }
}

TEST(OutputColorSpaces, Columns) {
  struct Row {
    std::string_view id, label, outputSpace;
    int32_t interpretation;
    float a, b;
    int32_t flag;
    std::string_view descriptionStart;
  } rows[] = {
      {"", "Standard", "srgb", 0, 0, 0, 0, "Sliders in ProPhoto RGB linear; the editor and exports in sRGB"},
      {"p3", "P3", "p3-d65", 0, 0, 0, 0, "Sliders in ProPhoto RGB linear; the camera's colours inside"},
      {"hdr", "HDR", "hdr", 0, 64, 0, 0, "Sliders in ProPhoto RGB linear; the highlights above white"},
      {"p3-assign", "Display P3", "p3-d65", 3, 0, 0, 1, "SDR, Display P3 assigned"},
      {"adobergb-assign", "Adobe RGB (1998)", "adobe-rgb", 4, 0, 0, 0, "SDR, Adobe RGB (1998) assigned"},
      {"pq", "Rec. ITU-R BT.2100 PQ", "hdr", 1, 64, 0, 0, "HDR, PQ: the file's codes are read as PQ signal"},
      {"hlg", "Rec. ITU-R BT.2100 HLG", "hdr", 2, 4.92f, 4.92f, 0, "HDR, HLG: the file's codes"},
  };
  // This must stop the test on a mismatch: the loop runs to kColorSpaceCount and would read past
  // the end of rows if the table had grown.
  ASSERT_EQ(std::size(rows), size_t(pm::decode::kColorSpaceCount));
  for (int32_t i = 0; i < pm::decode::kColorSpaceCount; ++i) {
    const auto& row = colorSpaceAt(i);
    const auto& want = rows[i];
    EXPECT_EQ(row.id, want.id);
    EXPECT_EQ(row.label, want.label);
    EXPECT_EQ(row.outputSpace, want.outputSpace);
    EXPECT_EQ(row.interpretation, want.interpretation) << i;
    // The float columns are compared exactly, with no tolerance, so 4.92f must be the very value
    // the table holds.
    EXPECT_EQ(row.hdrCeiling, want.a) << i;
    EXPECT_EQ(row.hdrPeak, want.b) << i;
    EXPECT_EQ(row.flag, want.flag) << i;
    // Only the start of each description is fixed here; the end of row 6's is checked after the
    // loop.
    EXPECT_TRUE(row.description.starts_with(want.descriptionStart)) << row.description;
  }
  EXPECT_EQ(colorSpaceAt(0).title, "Standard (Rec.709 linear)");
  EXPECT_TRUE(colorSpaceAt(6).description.ends_with("HLG's 1000 nit)"));
}

// The code is the row's interpretation column, not its index: "pq" is row 5 but code 1, and "hlg"
// is row 6 but code 2. The known keys "p3" and "hdr" give 0 just as an unknown key does, so 0 does
// not tell the two apart.
TEST(OutputColorSpaces, CodeFromName) {
  struct Case {
    std::string text;
    int32_t code;
  } cases[] = {{"pq", 1},
               {"PQ", 1},
               {"Hlg", 2},
               {"p3-assign", 3},
               {"P3-ASSIGN", 3},
               {"p3-Assign", 3},
               {"adobergb-assign", 4},
               {"AdobeRGB-Assign", 4},
               {"p3", 0},
               {"hdr", 0},
               {"", 0},
               {" pq", 0},
               {"standard", 0}};
  for (const auto& c : cases) EXPECT_EQ(pm::decode::JWColorSpaceCodeFromName(c.text), c.code) << c.text;
}

} // namespace output_color_spaces_test
