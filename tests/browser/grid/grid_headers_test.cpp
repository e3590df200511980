// SPDX-License-Identifier: GPL-3.0-or-later
// Section headers and grid lines: which are drawn, where, and what they say.
#include "browser/grid/grid_headers.h"

#include "browser/grid/grid_zoom.h"
#include "tests/browser/grid/grid_fakes.h"
#include "tests/nui/scene_stage.h"

#include <array>

namespace grid_headers_test {

using pm::test::gridItems;

// Checks section headers and grid lines in two ways: by asking the planning functions for
// positions and text, and by drawing a frame off screen and reading its pixels. The header tests
// load the grid through the shared fixture and pass in their own text measure, so that shortened
// titles come out the same without a font. The grid line test needs neither driver nor grid and
// works on a layout it builds itself.
class GridHeaders : public pm::test::GridTest {};

// Measures bytes, not characters: the count "20" is 14 wide, and an ellipsis, three bytes in
// UTF-8, is 21.
float sevenPerByte(const std::string& s) {
  return 7.0f * float(s.size());
}

TEST_F(GridHeaders, DrawnWhileAnyPartIsInView) {
  // Sections of 3 and 57 with 3 columns of 280: section 1's header top is 292 + 12 + 30 = 334.
  struct Case {
    // A header is 30 high. Scrolled to 334 + 29 its top is at -29 and one point still shows; at
    // 334 + 31 it is gone. The lower bound is inclusive: a top of 334 counts as in view in a frame
    // 334 high.
    double offset, height;
    bool drawn;
  } cases[] = {{334 + 29, 800, true}, {334 + 31, 800, false}, {0, 334, true}, {0, 333, false}};
  // Monday's 3 items fill one row of three, so Tuesday's header lies one row pitch, 280 + 12,
  // below Monday's.
  show(1000, 800, gridItems(60), {{"Monday", 3}, {"Tuesday", 57}});
  for (const auto& c : cases) {
    grid->setScrollOffset(c.offset);
    auto headers = pmg::planSectionHeaders(*grid, false, 1000, c.height, 2, sevenPerByte, sevenPerByte);
    bool found = std::any_of(headers.begin(), headers.end(), [](const auto& d) { return d.section == 1; });
    EXPECT_EQ(found, c.drawn) << "header top " << 334 - c.offset << " in a frame " << c.height << " high";
  }
}

TEST_F(GridHeaders, CountTitleAndSeparator) {
  show(300, 800, gridItems(20), {{"A rather long folder title", 20}});
  // With scale 0 the planner takes its default of 2, which makes the separator 1 / 2 = 0.5 points
  // thick.
  auto headers = pmg::planSectionHeaders(*grid, false, 300, 800, 0, sevenPerByte, sevenPerByte);
  ASSERT_EQ(headers.size(), 1u);
  const auto& d = headers[0];
  EXPECT_EQ(d.top, 12);
  EXPECT_EQ(d.count, pmg::formatGroupedInteger(20));
  // Room for the title: 300 - 14 - 14 (count "20") - 30 = 242 points at 7 a byte.
  EXPECT_EQ(d.title, "A rather long folder title");
  // The separator is inset by 6 on both sides, 300 - 2 * 6 = 288, and lies 24 below the header's
  // top at 12.
  EXPECT_FLOAT_EQ(d.separator.x, 6);
  EXPECT_FLOAT_EQ(d.separator.y, 36);
  EXPECT_FLOAT_EQ(d.separator.w, 288);
  EXPECT_FLOAT_EQ(d.separator.h, 0.5f) << "one device pixel at the default scale 2";

  // 150 - 14 - 14 - 30 leaves 92 points, which is 13 bytes at 7 each. The title has 26, so it must
  // be cut, and the ellipsis takes 3 of the 13.
  auto narrow = pmg::planSectionHeaders(*grid, false, 150, 800, 1, sevenPerByte, sevenPerByte);
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_LE(sevenPerByte(narrow[0].title), 150 - 14 - 14 - 30);
  EXPECT_NE(narrow[0].title.find("\xE2\x80\xA6"), std::string::npos);

  grid->setItems_sections(gridItems(20), {});
  EXPECT_TRUE(pmg::planSectionHeaders(*grid, false, 1000, 800, 2, sevenPerByte, sevenPerByte).empty())
      << "no sections, no headers";
}

TEST_F(GridHeaders, SlideDuringAZoomWithTheSameSections) {
  show(1000, 800, gridItems(60), {{"Monday", 3}, {"Tuesday", 57}});
  grid->animateZoomToSize(100);
  queue->advance(0.15);
  auto headers = pmg::planSectionHeaders(*grid, true, 1000, 800, 2, sevenPerByte, sevenPerByte);
  ASSERT_GE(headers.size(), 2u);
  // Section 1 starts on row 1 in both layouts: old top 334 - 0, target 1 * 112 + 12 + 30 - offset.
  const double from = 334 - grid->zoomFromOffset;
  const double to = 112 + 12 + 30 - grid->zoomToOffset;
  // With both offsets 0 the top would be 334 + (154 - 334) * 0.875 = 176.5.
  EXPECT_NEAR(headers[1].top, from + (to - from) * grid->zoomProgress, 1e-3);
  EXPECT_NEAR(grid->zoomProgress, 0.875, 1e-6);
}

TEST_F(GridHeaders, DrawnOffScreen) {
  show(1000, 800, gridItems(60), {{"Monday", 3}, {"Tuesday", 57}});
  pm::test::SceneStage scene;
  scene.driver = driver.get();
  bool lines = true;
  // The body refers to the flag itself, so the loop below switches the lines off without
  // installing another scene.
  scene.body = [&](nui::Ctx& c) {
    if (lines) pmg::drawGridLines(c, grid->layout, true, grid->cellSize, grid->scrollOffset(), 1, 1000, 800);
    pmg::drawSectionHeaders(*grid, c, false, 1000, 800);
  };
  driver->setStage(&scene);
  const std::array<int, 3> line{44, 48, 55};
  struct Probe {
    bool lines;
    int x, y;
    bool onLine;
    const char* what;
  } probes[] = {
      {true, 500, 36, true, "the line above the first row, over the first header's separator"},
      {true, 500, 328, true, "the gap below the first section's row"},
      {true, 298, 200, true, "the gap between the first two columns"},
      {true, 500, 200, false, "inside a cell"},
      {true, 500, 20, false, "the header band above its separator"},
      {false, 500, 36, true, "the first header's separator alone"},
      {false, 500, 358, true, "the second header's separator"},
      {false, 997, 36, false, "right of the separator's inset"},
      {false, 298, 200, false, "no grid lines"},
  };
  for (bool withLines : {true, false}) {
    lines = withLines;
    ASSERT_TRUE(driver->frame());
    const std::vector<unsigned char> px = driver->pixels();
    for (const auto& p : probes) {
      if (p.lines != withLines) continue;
      // Four bytes a pixel, row after row. The driver runs at scale 1, so the points of the probes
      // are pixels: in a row of 1200, (500, 36) starts at byte (36 * 1200 + 500) * 4 = 174800.
      const size_t i = (size_t(p.y) * size_t(driver->pixelWidth()) + size_t(p.x)) * 4;
      EXPECT_EQ((std::array<int, 3>{px[i], px[i + 1], px[i + 2]} == line), p.onLine) << p.what;
    }
  }
  // The driver refers to the scene until it goes: both go here, the grid first.
  grid.reset();
  driver.reset();
}

TEST(GridLines, OnePixelThroughTheGaps) {
  GridSectionLayout one;
  one.build({}, 9, 3, false); // three rows of three
  struct Case {
    // The cases lie on both sides of each limit: lines need cells of at least 56 points, an
    // opacity of at least 0.005, and items.
    double size, alpha;
    bool hasItems;
    size_t lines;
  } cases[] = {
      {55.9, 1, true, 0},    {56, 1, true, 8}, // 4 horizontal + 4 vertical
      {100, 0.004, true, 0}, {100, 0.005, true, 8}, {100, 1, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pmg::gridLineRects(one, c.hasItems, c.size, 0, c.alpha, 1000, 800, 2).size(), c.lines)
        << c.size << " " << c.alpha;

  auto lines = pmg::gridLineRects(one, true, 100, 0, 1, 1000, 800, 2);
  // The middle of the gaps, snapped to half points at scale 2.
  EXPECT_FLOAT_EQ(lines[0].y, 6);
  EXPECT_FLOAT_EQ(lines[1].y, 118);
  EXPECT_FLOAT_EQ(lines[0].w, 1000);
  EXPECT_FLOAT_EQ(lines[0].h, 0.5f);
  // The horizontal lines come first, so index 4 is the first vertical one. It starts on the top
  // line at 6 and runs down three row pitches of 112.
  EXPECT_FLOAT_EQ(lines[4].x, 6);
  EXPECT_FLOAT_EQ(lines[5].x, 118);
  EXPECT_FLOAT_EQ(lines[4].y, 6);
  EXPECT_FLOAT_EQ(lines[4].h, 3 * 112);

  // A long section draws only the lines near the frame.
  GridSectionLayout tall;
  // 100,000 rows of 112 make 11.2 million points, so an offset of 5 million is well inside. An 800
  // point frame holds about 8 horizontal lines and 4 vertical ones.
  tall.build({}, 300000, 3, false);
  auto near = pmg::gridLineRects(tall, true, 100, 5e6, 1, 1000, 800, 2);
  EXPECT_LT(near.size(), 20u);
  // This covers the vertical lines too: they have to start near the frame's top, not at the top of
  // the section millions of points above.
  for (const auto& r : near) EXPECT_TRUE(r.y >= -1 && r.y <= 801) << r.y;
}

} // namespace grid_headers_test
