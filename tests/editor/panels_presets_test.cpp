// SPDX-License-Identifier: GPL-3.0-or-later
// The presets list's layout on its own: tiles four to a line, headers closing a partial line, the
// smallest tile, control rows left out and the content height.
#include "editor/panels/presets_tab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace presets_layout_test {

// "R" a Reset row, "H" a header, "T" a tile.
std::vector<PMEditorPresetRow> rowsOf(const std::string& kinds) {
  std::vector<PMEditorPresetRow> rows;
  for (char k : kinds) {
    PMEditorPresetRow r;
    r.isReset = k == 'R';
    r.isHeader = k == 'H';
    // The number is the row's index, so rows of one kind still get different ids: "TT" gives T0
    // and T1.
    r.id = std::string(1, k) + std::to_string(rows.size());
    rows.push_back(r);
  }
  return rows;
}

TEST(PresetsListLayout, Table) {
  struct Item {
    // Index into the input rows, skipped ones included: in "RHTH" the first item is row 1, because
    // the Reset row takes 0.
    int32_t row;
    float x, y;
    bool header;
  };
  struct Case {
    const char* name;
    std::string kinds;
    float width;
    std::vector<Item> items;
    float content;
  };
  // Tile side at width 300: (300 - 23) / 4 = 69.25, where 23 is 10 at each side and three gaps of
  // 1. p is the step from tile to tile and from line to line. A tile sits 2 below the top of its
  // line, so the first one under a header is at 30 + 2 = 32.
  const float b = 69.25f, p = b + 1;
  const std::vector<Case> cases = {
      {"nothing", "", 300, {}, 8},
      {"only the Reset row", "R", 300, {}, 8},
      {"a full line ends the line itself",
       "HTTTTH",
       300,
       {{0, 0, 0, true},
        {1, 10, 32, false},
        {2, 10 + p, 32, false},
        {3, 10 + 2 * p, 32, false},
        {4, 10 + 3 * p, 32, false},
        {5, 0, 30 + p, true}},
       30 + p + 30 + 8},
      {"a partial line is closed by the next header",
       "RHTH",
       300,
       {{1, 0, 0, true}, {2, 10, 32, false}, {3, 0, 30 + p, true}},
       30 + p + 30 + 8},
      {"tiles without a header",
       "TTTTT",
       300,
       {{0, 10, 2, false},
        {1, 10 + p, 2, false},
        {2, 10 + 2 * p, 2, false},
        {3, 10 + 3 * p, 2, false},
        {4, 10, 2 + p, false}},
       2 * p + 8},
      {"a narrow list keeps tiles 20 wide", "TT", 60, {{0, 10, 2, false}, {1, 31, 2, false}}, 21 + 8},
      {"a Reset row among the rows is skipped",
       "TRT",
       300,
       {{0, 10, 2, false}, {2, 10 + p, 2, false}},
       p + 8},
  };
  for (const Case& c : cases) {
    // Starts negative to show that the height is written for an empty list too, where 8 is
    // expected.
    float content = -1;
    // The list lies at y 500 while the expected items start at 0: positions are relative to its
    // top.
    const nui::Rect L{0, 500, c.width, 200};
    const std::vector<pme::PresetListItem> items = pme::layoutPresetList(rowsOf(c.kinds), L, &content);
    ASSERT_EQ(items.size(), c.items.size()) << c.name;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].row, c.items[i].row) << c.name << " item " << i;
      EXPECT_NEAR(items[i].rect.x, c.items[i].x, 1e-3) << c.name << " item " << i;
      EXPECT_NEAR(items[i].rect.y, c.items[i].y, 1e-3) << c.name << " item " << i;
      EXPECT_EQ(items[i].header, c.items[i].header) << c.name << " item " << i;
      // At width 60 a quarter would be 9.25, so the floor of 20 applies and the second tile starts
      // at 10 + 20 + 1 = 31.
      const float w = c.items[i].header ? c.width : std::max((c.width - 23) / 4, 20.0f);
      EXPECT_NEAR(items[i].rect.w, w, 1e-3) << c.name << " item " << i;
      EXPECT_NEAR(items[i].rect.h, c.items[i].header ? 30 : w, 1e-3) << c.name << " item " << i;
    }
    EXPECT_NEAR(content, c.content, 1e-3) << c.name;
  }
}

} // namespace presets_layout_test
