// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's accessibility nodes, spoken cell values and automation actions.
#include "browser/grid/grid_accessibility.h"

#include "browser/grid/grid_label_colour.h"
#include "tests/browser/grid/grid_fakes.h"

#include <cmath>

namespace grid_accessibility_test {

using pm::test::gridItem;
using pm::test::gridItems;
using Log = std::vector<std::string>;

// The number goes into the item's URL, so photo(18) is the cell "grid.cell.image-/p/i18". The type
// label is set because spoken values begin with it.
JWGridItem photo(int n) {
  JWGridItem item = gridItem("i" + std::to_string(n));
  item.typeLabel = "JPG";
  return item;
}

class GridAccessibility : public pm::test::GridTest {};

// Takes channels from 0 to 255 and gives an opaque colour with channels from 0 to 1.
NVGcolor bytes(float r, float g, float b) {
  return {r / 255, g / 255, b / 255, 1};
}

// Returns a snapshot, so tests call it again after a change to the grid. Node 0 is the grid
// itself; headers and cells follow in list order.
std::vector<nui::Node> nodesOf(PMNanoGridView& grid) {
  std::vector<nui::Node> nodes;
  grid.appendAccessibleNodes(nodes);
  return nodes;
}

// 0.5 gives 127.5, which is cut to 127, not rounded to 128. NaN needs a case of its own because it
// fails every ordered comparison and so can slip through a clamp.
TEST(GridLabelColour, LabelChannelsAreClampedAndNaNIsZero) {
  struct Case {
    float channel;
    int byte;
  } cases[] = {{0, 0},      {1, 255}, {0.5f, 127},     {-0.2f, 0},
               {1.7f, 255}, {NAN, 0}, {INFINITY, 255}, {-INFINITY, 0}};
  for (const auto& c : cases) EXPECT_EQ(pmg::labelChannelByte(c.channel), c.byte) << c.channel;
}

TEST(GridSpokenValue, PartsInOrder) {
  JWGridItem rated = photo(1);
  rated.rating = 3;
  rated.labelColor = bytes(254, 70, 60);
  rated.isEdited = true;
  rated.isHDR = true;
  JWGridItem grey = photo(2);
  grey.labelColor = bytes(128, 128, 128);
  JWGridItem broken = photo(3);
  broken.typeLabel.clear();
  // Green and blue are those of a red label, but the NaN red channel counts as 0, so no colour
  // name fits and the general "colour label" is spoken.
  broken.labelColor = NVGcolor{NAN, 69.0f / 255, 58.0f / 255, 1};
  JWGridItem everything = photo(4);
  everything.labelColor = bytes(20, 120, 240);
  everything.isAlias = everything.publishedOnline = everything.sourceNotOnDevice = everything.previewOnly =
      true;
  // Not made by photo(), and its item count is left at the default: a folder without a count
  // speaks nothing at all, rather than "Items: 0".
  JWGridItem uncounted;
  uncounted.isFolder = true;
  JWGridItem shared;
  shared.isFolder = true;
  shared.folderItemCount = 12;
  shared.isShared = true;
  shared.rating = 4; // folders speak no rating
  // The cases hold references, so the items above must outlive the loop.
  struct Case {
    const JWGridItem& item;
    std::string value;
  } cases[] = {
      {rated, "JPG, Rating: 3, red label, edited, HDR"},
      {grey, "JPG, colour label"},
      {broken, "colour label"},
      {everything, "JPG, blue label, alias, published online, original not on this device, preview only, "
                   "original not downloaded"},
      {uncounted, ""},
      {shared, "Items: 12, shared"},
  };
  for (const auto& c : cases) EXPECT_EQ(pmg::accessibilityValueForItem(c.item), c.value);
}

TEST_F(GridAccessibility, TranslationsMayMoveThePlaceholder) {
  // The hook is shared by the whole program, so it is reset as soon as the nodes are gathered and
  // before the first ASSERT, which could otherwise leave the test with the translation still
  // installed.
  pmg::hooks().localize = [](const char* s) {
    std::string t = s;
    return t == "Items: %d" ? std::string("%d Elemente") : t == "Thumbnails" ? std::string("Miniaturen") : t;
  };
  show(1000, 800, gridItems(2));
  auto nodes = nodesOf(*grid);
  pmg::hooks().localize = nullptr;
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0].name, "Miniaturen");
  EXPECT_EQ(nodes[0].valueText, "2 Elemente");
  EXPECT_EQ(pmg::fillPlaceholder("no placeholder", "%d", "5"), "no placeholder");
  EXPECT_EQ(pmg::fillPlaceholder("%d of %d", "%d", "5"), "5 of %d") << "the first occurrence only";
}

TEST_F(GridAccessibility, HiddenEmptyAndPlainGrids) {
  show(1000, 800, {});
  // An origin away from zero makes window coordinates differ from the grid's own.
  grid->setFrame({10, 20, 1000, 800});
  grid->setHidden(true);
  EXPECT_TRUE(nodesOf(*grid).empty()) << "hidden";
  grid->setHidden(false);
  auto empty = nodesOf(*grid);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].role, 17);
  EXPECT_EQ(empty[0].id, "grid");
  EXPECT_EQ(empty[0].name, "Thumbnails");
  EXPECT_EQ(empty[0].valueText, "Items: 0");
  EXPECT_FLOAT_EQ(empty[0].rect.x, 10);
  EXPECT_FLOAT_EQ(empty[0].visibleRect.h, 800);

  JWGridItem folder = photo(7);
  folder.isFolder = true;
  folder.url = "folder-/photos/Trips";
  folder.displayName = "Trips";
  std::vector<JWGridItem> items = gridItems(30);
  // The folder takes index 0, so items[k] is published as nodes[k + 1]; items[2], selected below,
  // is nodes[3].
  items.insert(items.begin(), folder);
  grid->setItems_sections(items, {});
  grid->setSelectedURL(items[2].url);
  auto nodes = nodesOf(*grid);
  // Rows 0 to 2 in view plus one of slack: 12 cells, no headers without grouping.
  ASSERT_EQ(nodes.size(), 1u + 12u);
  for (size_t k = 1; k < nodes.size(); k++) {
    EXPECT_EQ(nodes[k].role, 14);
    EXPECT_EQ(nodes[k].parentId, "grid");
    // Positions count from 1, and the set size is the whole list of 31, not the 12 cells
    // published.
    EXPECT_EQ(nodes[k].positionInSet, int32_t(k));
    EXPECT_EQ(nodes[k].sizeOfSet, 31);
  }
  EXPECT_EQ(nodes[1].id, "grid.cell.folder-/photos/Trips");
  EXPECT_EQ(nodes[1].name, "Folder Trips");
  EXPECT_TRUE(nodes[3].on && nodes[3].focused) << "the current item";
  EXPECT_FALSE(nodes[2].on || nodes[2].focused);
  // Cells are in window coordinates; the row below the frame has no visible part.
  EXPECT_FLOAT_EQ(nodes[1].rect.x, 10 + 12);
  EXPECT_FLOAT_EQ(nodes[1].rect.y, 20 + 12);
  // Row 3 starts at 20 + 12 + 3 × 292 = 908, past the frame's bottom edge at 820. It is still
  // published, with an empty visible rectangle.
  const nui::Node& slack = nodes.back();
  EXPECT_GT(slack.rect.y, 20 + 800);
  EXPECT_EQ(slack.visibleRect.w, 0);
  EXPECT_EQ(slack.visibleRect.h, 0);

  // Selection state is copied into the nodes, so they are gathered anew.
  grid->selectAll();
  nodes = nodesOf(*grid);
  EXPECT_FALSE(nodes[1].on) << "select all leaves folders out";
  EXPECT_TRUE(nodes[2].on);
}

TEST_F(GridAccessibility, HeadersPrecedeTheirFirstVisibleCell) {
  // 2 + 1234 is 1236, not the 60 items given.
  show(1000, 800, gridItems(60), {{"Monday", 2}, {"Tuesday", 1234}});
  // The counts do not cover the list: no grouping at all.
  EXPECT_EQ(grid->sectionTitles.size(), 0u);
  // 2 + 58 matches the 60 items, so the same list is now grouped.
  grid->setItems_sections(gridItems(60), {{"Monday", 2}, {"Tuesday", 58}});
  auto nodes = nodesOf(*grid);
  std::vector<std::string> ids;
  for (const auto& n : nodes) ids.push_back(n.id);
  ASSERT_GE(ids.size(), 6u);
  // Section 0 fills just two of the three places in its row; section 1 starts a new row under its
  // own header.
  EXPECT_EQ(ids[1], "grid.header.0");
  EXPECT_EQ(ids[2], "grid.cell." + photo(0).url);
  EXPECT_EQ(ids[3], "grid.cell." + photo(1).url);
  EXPECT_EQ(ids[4], "grid.header.1");
  EXPECT_EQ(ids[5], "grid.cell." + photo(2).url);
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(),
                          [](const std::string& id) { return id.rfind("grid.header.", 0) == 0; }),
            2);
  EXPECT_EQ(nodes[1].name, "Monday");
  EXPECT_EQ(nodes[4].valueText, "58");
  EXPECT_EQ(nodes[4].role, 1);
  // 12 of margin, 30 for the first header and 292 for the single row of section 0 put the second
  // header at 334.
  EXPECT_FLOAT_EQ(nodes[4].rect.y, 292 + 12 + 30) << "row 1, below one header";
  EXPECT_FLOAT_EQ(nodes[4].rect.h, 30);
}

TEST_F(GridAccessibility, ScrolledAcrossTwoSections) {
  // Ten rows of three in each section; rows 8 to 10 of section 0 and the top of section 1 in view.
  show(1000, 800, gridItems(60), {{"Monday", 30}, {"Tuesday", 30}});
  // The offset is 2366. Row 8 of section 0 starts at 12 + 30 + 8 × 292 = 2378, so it appears 12
  // points below the top of the frame.
  grid->setScrollOffset(8 * 292 + 30);
  auto nodes = nodesOf(*grid);
  std::vector<size_t> headers;
  for (size_t k = 0; k < nodes.size(); k++)
    if (nodes[k].role == 1) headers.push_back(k);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0], 1u) << "section 0's header comes before its first published cell";
  // A section with published cells keeps its header node even when the header itself is out of
  // sight.
  EXPECT_EQ(nodes[headers[0]].visibleRect.w, 0) << "scrolled out of the frame";
  // Row 7 ends in the 12-point margin above the frame, and one row of slack comes before it.
  EXPECT_EQ(nodes[headers[0] + 1].id, "grid.cell.image-/p/i18");
  const nui::Node& second = nodes[headers[1]];
  EXPECT_EQ(second.id, "grid.header.1");
  EXPECT_EQ(nodes[headers[1] + 1].id, "grid.cell.image-/p/i30");
  EXPECT_EQ(nodes[headers[1] - 1].id, "grid.cell.image-/p/i29");
  EXPECT_GT(second.visibleRect.h, 0);
  // Section 1's header lies at 2962 in the content, less the offset of 2366: 596, inside the 800
  // points of the frame.
  EXPECT_FLOAT_EQ(second.rect.y, float(10 * 292 + 12 + 30 - (8 * 292 + 30)));
}

TEST_F(GridAccessibility, PressFocusAndScrollActOnCellsOnly) {
  show(1000, 500, gridItems(60), {{"Monday", 2}, {"Tuesday", 58}});
  const std::string far = "grid.cell." + photo(40).url;
  // A header, a cell prefix without a URL, the grid's own node and a URL that is not in the list:
  // each action must answer false for all four and leave the delegate uncalled.
  for (const std::string& id : {std::string("grid.header.1"), std::string("grid.cell."), std::string("grid"),
                                std::string("grid.cell.image-/nowhere")}) {
    EXPECT_FALSE(grid->pressAccessibleNode(id)) << id;
    EXPECT_FALSE(grid->focusAccessibleNode(id)) << id;
    EXPECT_FALSE(grid->scrollAccessibleNodeIntoView(id)) << id;
  }
  EXPECT_TRUE(delegate.log.empty());

  ASSERT_TRUE(grid->pressAccessibleNode(far));
  EXPECT_EQ(grid->selectedURL(), photo(40).url);
  // Item 40 starts far below the 500-point frame, so a press must also scroll: the whole cell has
  // to fit in view afterwards.
  GridRect r = grid->cellRect(40);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.y + r.height, 500);
  EXPECT_EQ(delegate.only("open"), Log{"open " + photo(40).url + " 0"}) << "with modifier flags 0";
  EXPECT_EQ(delegate.only("current"), Log{"current " + photo(40).url});

  // Scrolling ignores the suppression of automatic scrolling and brings a first-row item's
  // header into view too.
  grid->setSuppressesAutoScroll(true);
  // The press left the grid scrolled down to item 40, so this has to scroll back up. Item 2 is the
  // first of section 1, which is why the header decides the offset.
  ASSERT_TRUE(grid->scrollAccessibleNodeIntoView("grid.cell." + photo(2).url));
  // Section 1's header top, 292 + 12 + 30, less the 12-point margin.
  EXPECT_DOUBLE_EQ(grid->scrollOffset(), 292 + 12 + 30 - 12);
  EXPECT_EQ(grid->selectedURL(), photo(40).url) << "scrolling selects nothing";
  // The count is taken after the first scroll, so a repeated notice for an unchanged offset would
  // show.
  const size_t offsets = delegate.only("offset").size();
  ASSERT_TRUE(grid->scrollAccessibleNodeIntoView("grid.cell." + photo(2).url));
  EXPECT_EQ(delegate.only("offset").size(), offsets) << "already in view: nothing changes";

  ASSERT_TRUE(grid->focusAccessibleNode("grid.cell." + photo(3).url));
  EXPECT_EQ(grid->selectedURL(), photo(3).url);
  // The one "open" is still that of the press above.
  EXPECT_EQ(delegate.only("open").size(), 1u) << "focus does not open";
}

} // namespace grid_accessibility_test
