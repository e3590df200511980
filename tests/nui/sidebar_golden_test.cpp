// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar and the filter panel drawn at UI scale 1 and 2: selected, dimmed, image-fit and
// symbol-fallback rows, every badge, the status strip and drop feedback; a scrolled catalog list,
// people with and without faces, hovered and pressed header buttons.
#include "foundation/folders.h"
#include "tests/nui/sidebar_fakes.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"

#include <cmath>

namespace {

using pm::test::sidebarItem;

// An RGBA gradient of w × h pixels (opaque, so premultiplied as it is).
std::vector<unsigned char> goldenGradient(int w, int h, unsigned char blue) {
  // Rows run from the top without padding, four bytes to a pixel, which is the layout goldenCrop
  // reads as well.
  std::vector<unsigned char> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Red runs from 40 at the left to 240 at the right: with w = 40 the last pixel gives 40 +
      // 200 * 39 / 39. The lower limit of 1 avoids a division by zero for an image one pixel wide,
      // and green does the same down the height.
      p[0] = (unsigned char)(40 + 200 * x / std::max(1, w - 1));
      p[1] = (unsigned char)(60 + 150 * y / std::max(1, h - 1));
      p[2] = blue;
      p[3] = 255;
    }
  return px;
}

// One snapshot mixes the row variants so that a single picture covers them. Text, order, badges
// and flags here all feed the stored images, and the image keys and their order also feed the
// request log the test expects.
PMNanoSidebar goldenSidebar() {
  PMNanoSidebar s;
  s.addTitle = "Add Folder";
  // A status that is not empty brings up the strip above the split and shortens the list by its
  // height.
  s.status = "Indexing 3 folders\xE2\x80\xA6";
  s.favoriteCount = 3;
  PMNanoSidebarSection fav;
  fav.key = "fav";
  fav.title = "Favourites";
  fav.symbol = "star";
  fav.countText = "3";
  PMNanoSidebarItem f0 = sidebarItem(SidebarItemLocation, "f0", "Holiday");
  f0.secondText = " 2025";
  f0.detailText = "1,204 photos";
  f0.selected = true;
  f0.imageKey = "thumb|cover";
  // Badges are a bit set: 16 is the count, drawn from countText, and 8 the person badge.
  f0.badges = 16 | 8;
  f0.countText = "12";
  f0.favoriteIndex = 0;
  PMNanoSidebarItem f1 = sidebarItem(SidebarItemLocation, "f1", "Archive");
  f1.dimmed = true;
  f1.imageKey = "thumb|fit";
  // The image delivered under this key is 32 × 12, much flatter than the 40 × 30 one of the row
  // above, so the picture shows how a fitted image differs.
  f1.imageFit = true;
  // Bits 2 and 4 share one zone, so these five bits lay out as four badges.
  f1.badges = 1 | 2 | 4 | 8 | 16;
  f1.countText = "3";
  f1.expandable = true;
  f1.expanded = true;
  f1.favoriteIndex = 1;
  PMNanoSidebarItem f2 = sidebarItem(SidebarItemLocation, "f2", "Missing");
  // Without an image key the row falls back to its symbol and asks the host for nothing, which is
  // why the expected log holds two sidebar images for three favourites.
  f2.symbol = "questionmark.folder";
  f2.symbolAccent = true;
  f2.badges = 2;
  f2.favoriteIndex = 2;
  f2.detailText = "not found";
  fav.items = {f0, f1, f2};
  PMNanoSidebarSection places;
  places.key = "places";
  places.title = "Places";
  places.symbol = "folder.fill";
  places.extraSpace = 6;
  PMNanoSidebarItem pics = sidebarItem(SidebarItemPlain, "pics", "Pictures");
  pics.symbol = "photo";
  pics.detailText = "48";
  PMNanoSidebarItem y2024 = sidebarItem(SidebarItemTree, "2024", "2024");
  // The tree is a flat list: nesting is carried by depth alone, so a child follows its parent with
  // a depth one higher.
  y2024.depth = 1;
  y2024.expandable = true;
  y2024.expanded = true;
  y2024.symbol = "folder.fill";
  y2024.selected = true;
  PMNanoSidebarItem y2023 = sidebarItem(SidebarItemTree, "2023", "2023");
  y2023.depth = 2;
  y2023.expandable = true;
  y2023.symbol = "folder.fill";
  places.items = {pics, y2024, y2023, sidebarItem(SidebarItemNote, "note", "Disk not connected")};
  PMNanoSidebarSection devices;
  devices.key = "devices";
  devices.title = "Devices";
  devices.symbol = "externaldrive.fill";
  devices.countText = "2";
  devices.expanded = false;
  s.sections = {fav, places, devices};
  // Not the default 0.6, so a layout that ignored the snapshot's split would change both pictures.
  s.splitFraction = 0.62;
  return s;
}

PMNanoFilterPanel goldenPanel() {
  PMNanoFilterPanel p;
  p.catalogTitle = "Catalog";
  p.catalogHelp = "Collapse or expand the Catalog section";
  p.catalogGroup.id = "catalog";
  p.catalogGroup.title = "File Type";
  const char* kinds[] = {"JPEG image", "RAW image", "HEIF image", "PNG image",
                         "TIFF image", "Video",     "GIF image",  "WebP image"};
  // The counts fall from 800 to 100 in steps of 100, and row 2, the HEIF image, is the one with
  // its last flag set. Eight rows give the test a list to draw scrolled.
  for (int i = 0; i < 8; i++)
    p.catalogGroup.rows.push_back(
        {std::string("fileType|") + kinds[i], kinds[i], std::to_string(100 * (8 - i)), i == 2});
  p.showsPeople = true;
  p.peopleTitle = "People";
  p.peopleCount = "3";
  // Ana alone has an image key, so one face request is expected; the other two people are drawn
  // without a face.
  p.people = {{"ana", "Ana", "14", false, true, "face|ana", false},
              {"ben", "Ben", "9", true, false, "", false},
              {"cai", "Cai", "2", false, false, "", false}};
  p.peopleHeight = 70;
  p.filterTitle = "Filter";
  p.filterHelp = "Collapse or expand the Filter section";
  FilterPanelGroup orientation;
  orientation.id = "orientation";
  orientation.title = "Orientation";
  orientation.rows = {{"orientation|landscape", "Landscape", "530", true},
                      {"orientation|portrait", "Portrait", "72", false}};
  p.groups = {orientation};
  return p;
}

// The suffix ends both the stored image's name and the test's name, so it must be unique among the
// cases and made of characters that GoogleTest allows in a name.
struct SidebarGoldenCase {
  const char* suffix;
  double scale;
};

class SidebarGolden : public ::testing::TestWithParam<SidebarGoldenCase> {};

// The pixels of a rectangle in points.
std::vector<unsigned char> goldenCrop(const std::vector<unsigned char>& px, int width, double scale,
                                      nui::Rect r, int* w, int* h) {
  // Origin and size are scaled and rounded separately. At scale 2 a rectangle 0,34,299,386 starts
  // at pixel row 68 and measures 598 × 772.
  const int x0 = int(std::lround(r.x * scale)), y0 = int(std::lround(r.y * scale));
  *w = int(std::lround(r.w * scale));
  *h = int(std::lround(r.h * scale));
  std::vector<unsigned char> out(size_t(*w) * size_t(*h) * 4);
  // Source rows are width pixels apart, while the result is packed at *w. Nothing is clipped, so
  // the rectangle must lie within the picture.
  for (int y = 0; y < *h; y++)
    std::copy_n(&px[(size_t(y0 + y) * size_t(width) + size_t(x0)) * 4], size_t(*w) * 4,
                &out[size_t(y) * size_t(*w) * 4]);
  return out;
}

// Works in two rounds: the first frame shows which images are asked for, then these are delivered,
// the view state is set, and the later frames supply the pixels to compare.
TEST_P(SidebarGolden, SidebarAndFilterPanel) {
  // Without this font the text would come out differently from the stored images, so the test
  // skips instead of failing.
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  const SidebarGoldenCase& g = GetParam();
  pm::test::Log log;
  // The hosts come before the stage and the stage before the driver, since each is passed on by
  // address and locals are destroyed in reverse order.
  pm::test::RecordingSidebarHost sidebarHost(log);
  pm::test::RecordingFilterHost filterHost(log);
  PMNanoWindowStage stage(nullptr, 300, 300);
  pm::test::HeadlessStage driver(1000, 760, g.scale);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  stage.setStageView(&driver.view());
  stage.setSidebar(std::make_shared<PMNanoSidebar>(goldenSidebar()));
  stage.setSidebarHost(&sidebarHost);
  stage.setFilterPanel(std::make_shared<PMNanoFilterPanel>(goldenPanel()));
  stage.setFilterHost(&filterHost);
  driver.setStage(&stage);
  ASSERT_TRUE(driver.frame());
  // Proves the order, sidebar before panel and rows from the top, and that the images are still
  // missing. They must be delivered below under exactly these keys.
  EXPECT_EQ(log, (pm::test::Log{"image thumb|cover", "image thumb|fit", "face face|ana"}));
  stage.setImage(goldenGradient(40, 30, 90), 40, 30, "thumb|cover");
  stage.setImage(goldenGradient(32, 12, 200), 32, 12, "thumb|fit");
  stage.setImage(goldenGradient(24, 24, 160), 24, 24, "face|ana");

  pm::PMCtx& c = stage.context();
  // The state is written directly because one pointer could not hover a row, hover one button,
  // press another and hold a drop at the same time.
  c.sidebarState.hoverKey = "pics";
  c.sidebarState.hoverKind = SidebarLayoutItem;
  c.sidebarState.dropHighlight = true;
  // The marker for index 1 lies in the gap between the first two favourites.
  c.sidebarState.dropIndex = 1;
  c.filterState.catalogScroll = 30;
  c.filterState.hoverKind = FilterHitCatalogButton;
  c.filterState.pressedKind = FilterHitFilterButton;
  ASSERT_TRUE(driver.frame());
  ASSERT_TRUE(driver.frame()); // the same frame twice: nothing drawn depends on the frame count

  const std::vector<unsigned char> px = driver.pixels();
  int w = 0, h = 0;
  const std::vector<unsigned char> upper =
      goldenCrop(px, driver.pixelWidth(), g.scale, c.sidebarState.upperRect, &w, &h);
  EXPECT_TRUE(pm::test::matchesGolden(std::string("sidebar_") + g.suffix, w, h, upper));
  // This crop overwrites w and h, so the sidebar has to be compared before it.
  const std::vector<unsigned char> lower =
      goldenCrop(px, driver.pixelWidth(), g.scale, c.filterState.frame, &w, &h);
  EXPECT_TRUE(pm::test::matchesGolden(std::string("filter_panel_") + g.suffix, w, h, lower));
}

// The generator turns the suffix into the last part of the test name, so a run can be filtered by
// 1x or 2x instead of by a case number.
INSTANTIATE_TEST_SUITE_P(Scales, SidebarGolden,
                         ::testing::Values(SidebarGoldenCase{"1x", 1.0}, SidebarGoldenCase{"2x", 2.0}),
                         [](const auto& info) { return std::string(info.param.suffix); });

} // namespace
