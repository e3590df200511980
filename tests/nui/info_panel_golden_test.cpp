// SPDX-License-Identifier: GPL-3.0-or-later
// The right-hand panel painted at UI scale 1 and 2: every row type with tints, pictures, busy
// arcs, a disabled button and chip states; the disk-use treemap at rest and in mid-zoom.
#include "foundation/folders.h"
#include "tests/nui/info_panel_fakes.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"
#include "win/stage/fonts/stage_fonts.h"

#include <numeric>

namespace {

using pm::test::control;

// The right-hand column's pixels cut out of the whole window.
std::vector<unsigned char> goldenCrop(pm::test::HeadlessStage& d, nui::Rect r, double scale, int& w, int& h) {
  // Layout rectangles are in points and the pixels in device units, so x 100.5 at scale 2 starts
  // at pixel 201.
  const int x0 = int(std::lround(r.x * scale)), y0 = int(std::lround(r.y * scale));
  // Only the right and bottom edges are clipped to the window, so the rectangle must start inside
  // it.
  w = std::min(int(std::lround(r.w * scale)), d.pixelWidth() - x0);
  h = std::min(int(std::lround(r.h * scale)), d.pixelHeight() - y0);
  const std::vector<unsigned char> all = d.pixels();
  std::vector<unsigned char> out(size_t(w) * size_t(h) * 4);
  // Copies row by row because the two strides differ: the source row is the window's width and the
  // target row is w, both at 4 bytes a pixel.
  for (int y = 0; y < h; ++y)
    std::copy_n(&all[(size_t(y0 + y) * size_t(d.pixelWidth()) + size_t(x0)) * 4], size_t(w) * 4,
                &out[size_t(y) * size_t(w) * 4]);
  return out;
}

// Red grows to the right, green grows downwards and blue alternates in squares of 8 pixels, so a
// flipped or shifted picture looks different. With side 32, pixel (8, 0) is red 8 * 255 / 32 = 63,
// green 0, blue 200.
std::vector<unsigned char> goldenChecker(int side) {
  std::vector<unsigned char> px(size_t(side) * size_t(side) * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &px[(size_t(y) * size_t(side) + size_t(x)) * 4];
      p[0] = (unsigned char)(x * 255 / side);
      p[1] = (unsigned char)(y * 255 / side);
      p[2] = ((x / 8 + y / 8) % 2) ? 200 : 60;
      p[3] = 255;
    }
  return px;
}

PMNanoInspectorLine goldenLine(int64_t type, const std::string& id, const std::string& title) {
  PMNanoInspectorLine l;
  l.type = type;
  l.id = id;
  l.title = title;
  return l;
}

// Has a row of each type from 0 to 11, with two each of types 3 and 4 to show a plain and a fuller
// variant. A changed row alters the golden pictures at both scales.
std::shared_ptr<PMNanoInspector> everyLineType() {
  auto in = pm::test::inspectorWithTabs(1);
  auto& L = in->lines;
  auto section = goldenLine(0, "sec", "Camera");
  section.symbol = "magnifyingglass";
  L.push_back(section);
  auto disclosure = goldenLine(1, "disc", "Exposure details");
  disclosure.expanded = true;
  L.push_back(disclosure);
  auto headline = goldenLine(2, "head", "IMG_0042.CR3");
  headline.detail = "24.3 MB";
  headline.note = "6000 × 4000 · RAW\n/home/photos/2024/holiday/IMG_0042.CR3";
  headline.keepEnd = true;
  L.push_back(headline);
  auto fact = goldenLine(3, "iso", "ISO");
  fact.value = "3200";
  fact.detail = "high";
  fact.dotTint = 4;
  fact.valueTint = 2;
  fact.detailTint = 1;
  // Negative on purpose of coverage: the bar and the meter further down use positive fractions.
  fact.progress = -0.6;
  fact.maxLines = 1;
  L.push_back(fact);
  auto factImage = goldenLine(3, "lens", "Lens");
  factImage.value = "RF 24-70mm F2.8 L IS USM with a long name that wraps to a second line";
  factImage.dotTint = 8;
  factImage.imageSize = 24;
  // Must equal the name under which the test hands the picture to setImage; the "row" line uses
  // the same key.
  factImage.imageKey = "pic";
  factImage.controls = {control("copy", "Copy")};
  L.push_back(factImage);
  auto text = goldenLine(4, "path", "/home/photos/2024/holiday/a-very-long-folder-name/IMG_0042.CR3");
  // The title is too long for one line, and keepEnd cuts it at the front so the file name stays
  // readable.
  text.keepEnd = true;
  text.maxLines = 1;
  text.trailing = "2 s";
  text.trailingTint = 3;
  text.background = true;
  text.symbol = "magnifyingglass";
  text.symbolTint = 7;
  L.push_back(text);
  auto busy = goldenLine(4, "busy", "Reading sidecar");
  // The busy arc turns with the UI clock, so this row's pixels depend on the time that SetUp sets.
  busy.busy = true;
  busy.maxLines = 1;
  busy.controls = {control("never", "Never")};
  L.push_back(busy);
  auto row = goldenLine(5, "row", "Holiday album");
  row.note = "128 photos";
  row.imageSize = 36;
  row.imageKey = "pic";
  PMNanoInspectorControl on = control("open", "Open");
  // The hover check in EveryRowType looks this button up by the key "remove" and relies on it
  // being disabled.
  PMNanoInspectorControl off = control("remove", "Remove", false);
  row.controls = {off, on};
  L.push_back(row);
  auto bar = goldenLine(6, "bar", "");
  bar.progress = 0.4;
  bar.titleTint = 7;
  L.push_back(bar);
  auto chips = goldenLine(7, "chips", "");
  PMNanoInspectorControl c1 = control("kw.sea", "sea");
  c1.selected = true;
  c1.count = "12";
  PMNanoInspectorControl c2 = control("kw.sun", "sun");
  c2.outlined = true;
  c2.tint = 3;
  // Carries no state flag of its own; the test moves the mouse over it to get the hovered look.
  PMNanoInspectorControl c3 = control("kw.hover", "hovered");
  c3.badge = "AI";
  c3.symbol = "magnifyingglass";
  PMNanoInspectorControl c4 = control("kw.long", "a chip that needs its own row");
  c4.tint = 1;
  chips.controls = {c1, c2, c3, c4};
  L.push_back(chips);
  auto empty = goldenLine(8, "empty", "Nothing selected");
  empty.symbol = "magnifyingglass";
  empty.note = "Select a photo to see its details";
  L.push_back(empty);
  auto gap = goldenLine(9, "gap", "");
  gap.fixedHeight = 8;
  L.push_back(gap);
  auto meter = goldenLine(10, "meter", "Disk");
  meter.value = "72 %";
  meter.progress = 0.72;
  meter.symbol = "arrow.clockwise";
  L.push_back(meter);
  auto one = goldenLine(11, "one", "");
  one.busy = true;
  PMNanoInspectorControl link = control("more", "Show more");
  link.link = true;
  one.controls = {control("apply", "Apply"), link};
  L.push_back(one);
  return in;
}

struct InspectorGoldenCase {
  const char* name;
  double scale;
};

class InspectorGolden : public pm::test::InspectorStageTest, public ::testing::WithParamInterface<InspectorGoldenCase> {
protected:
  // freshClock comes after make because it writes to the driver, and before a test shows its rows,
  // so busy arcs and zooms start from a whole second.
  void SetUp() override {
    if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
      GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
    // The symbols of the source tree, so the goldens show the tabs' and the rescan button's art.
    pm::stage::setIconFolderForTesting(std::string(PM_SOURCE_DIR) + "/Resources/icons");
    make(340, 900, 760, GetParam().scale);
    if (driver) freshClock();
  }
  // The stage and driver are released before the icon folder is put back, and putting it back
  // keeps the override from leaking into later tests of the same process. gtest runs this after a
  // skipped SetUp too, where resetting null pointers does nothing.
  void TearDown() override {
    pm::test::InspectorStageTest::TearDown();
    pm::stage::setIconFolderForTesting({});
  }
  // The case name is appended, so "info_panel_rows" is compared with "info_panel_rows_1x" or
  // "info_panel_rows_2x". Cropping to the column keeps the rest of the window out of the
  // comparison.
  void expectGolden(const std::string& name) {
    int w = 0, h = 0;
    const std::vector<unsigned char> px = goldenCrop(*driver, ctx().layout.inspectorColumn, GetParam().scale, w, h);
    EXPECT_TRUE(pm::test::matchesGolden(name + "_" + GetParam().name, w, h, px));
  }
};

TEST_P(InspectorGolden, EveryRowType) {
  const std::vector<unsigned char> pic = goldenChecker(32);
  // Given before the rows are shown, so the first frame with them already has the picture.
  stage->setImage(pic, 32, 32, "pic");
  show(everyLineType());
  const InspectorLayoutItem* chip = item(InspectorItemChip, "kw.hover");
  const InspectorLayoutItem* remove = item(InspectorItemButton, "remove");
  ASSERT_NE(chip, nullptr);
  ASSERT_NE(remove, nullptr);
  ctx().inspectorMouseMoved(cx(chip->rect), cy(chip->rect));
  ASSERT_TRUE(driver->frame());
  expectGolden("info_panel_rows");
  // Hovering the disabled button changes nothing in its look.
  ctx().inspectorMouseMoved(cx(remove->rect), cy(remove->rect));
  ASSERT_TRUE(driver->frame());
  int w = 0, h = 0;
  // One point wider on each side, so a change in the button's outline or just outside it would be
  // caught too.
  const nui::Rect r{remove->rect.x - 1, remove->rect.y - 1, remove->rect.w + 2, remove->rect.h + 2};
  const std::vector<unsigned char> hovered = goldenCrop(*driver, r, GetParam().scale, w, h);
  // Moving back to the chip gives the picture to compare with: the pointer is then off the button,
  // as it was for the golden.
  ctx().inspectorMouseMoved(cx(chip->rect), cy(chip->rect));
  ASSERT_TRUE(driver->frame());
  EXPECT_EQ(goldenCrop(*driver, r, GetParam().scale, w, h), hovered);
}

// Sizes are fixed so the treemap's layout is repeatable. The kinds run from 0 to 6 with none left
// out, one folder is nested in another, and one entry is marked incomplete.
std::vector<pm::SMEntry> goldenTree() {
  auto f = [](const std::string& path, uint64_t bytes, int32_t kind) {
    pm::SMEntry e;
    e.path = path;
    // Takes what follows the last slash. Without a slash, npos + 1 wraps to 0 and the whole path
    // is the name.
    e.name = path.substr(path.rfind('/') + 1);
    e.bytes = bytes;
    e.kind = kind;
    e.sizeText = std::to_string(bytes / 1000) + " kB";
    return e;
  };
  // Adds up direct children only, which is enough because a nested folder is built, and so summed,
  // before its parent. /pics/2024 gets 900000 + 500000 + 300000 + 250000 = 1950000 bytes, shown as
  // "1950 kB".
  auto d = [&](const std::string& path, std::vector<pm::SMEntry> children) {
    pm::SMEntry e = f(path, 0, 5);
    e.isFolder = true;
    for (const pm::SMEntry& c : children) e.bytes += c.bytes;
    e.sizeText = std::to_string(e.bytes / 1000) + " kB";
    e.children = std::move(children);
    return e;
  };
  pm::SMEntry pending = f("/pics/notes.xmp", 90000, 4);
  pending.incomplete = true;
  return {d("/pics/2024", {f("/pics/2024/a.cr3", 900000, 0), f("/pics/2024/b.tif", 500000, 1),
                           d("/pics/2024/raw", {f("/pics/2024/raw/c.cr3", 300000, 0)}),
                           f("/pics/2024/d.mp4", 250000, 3)}),
          d("/pics/2023", {f("/pics/2023/e.jpg", 600000, 2), f("/pics/2023/f.jpg", 200000, 2)}),
          f("/pics/g.heic", 400000, 2), f("/pics/h.zip", 150000, 5), pending, f("/pics/i.dat", 60000, 6)};
}

// The texts are literals that agree with goldenTree by hand: 3 folders, 10 files, and 800 kB for
// /pics/2023. Change them together with the tree. Rooted at /pics/2024, the map still has its
// current file among the entries, but the location /pics/2023 is no longer one of them.
std::shared_ptr<PMNanoSpaceMap> goldenMap(int32_t generation, const std::string& rootPath,
                                          std::vector<pm::SMEntry> entries) {
  auto m = std::make_shared<PMNanoSpaceMap>();
  m->generation = generation;
  m->rootPath = rootPath;
  m->entries = std::move(entries);
  m->locationPath = "/pics/2023";
  m->currentPath = "/pics/2024/a.cr3";
  m->emptyText = "No files here";
  m->headerText = "pics · 3.4 MB · 3 folders · 10 files";
  m->rescanTitle = "Rescan";
  m->canRescan = true;
  m->photosOnlyTitle = "Supported files only";
  m->overviewTitle = "Overview";
  m->statusName = "2023";
  m->statusDetail = "· 800 kB";
  m->statusPath = "· /pics/2023";
  m->statusPlaceholder = "—";
  return m;
}

TEST_P(InspectorGolden, SpaceMapAtRestAndMidZoom) {
  auto in = pm::test::inspectorWithTabs(3);
  in->spaceMap = goldenMap(1, "/pics", goldenTree());
  stage->setInspector(in);
  ASSERT_TRUE(driver->frame());
  const std::vector<unsigned char> thumb = goldenChecker(32);
  // A thumbnail's image name is "sm|" followed by the entry's full path.
  stage->setImage(thumb, 32, 32, "sm|/pics/2024/a.cr3");
  // Filled in by the frame above; the mouse position is derived from it, so that frame has to come
  // first.
  const nui::Rect canvas = ctx().spaceMapState.canvasRect;
  ctx().inspectorMouseMoved(canvas.x + canvas.w - 30, canvas.y + canvas.h - 20);
  ASSERT_TRUE(driver->frame());
  expectGolden("space_map_rest");

  auto into = pm::test::inspectorWithTabs(3);
  // The second snapshot has a higher generation and is rooted at a folder of the first, which is
  // what makes it a zoom inwards.
  into->spaceMap = goldenMap(2, "/pics/2024", goldenTree()[0].children);
  stage->setInspector(into);
  // Checked before another frame is drawn: setInspector itself starts the transition.
  ASSERT_EQ(ctx().spaceMapState.transition, SpaceMapZoomIn);
  // A fixed step of 70 ms stops the animation at the same point in every run.
  driver->advance(0.07);
  ASSERT_TRUE(driver->frame());
  expectGolden("space_map_zoom");
}

// Needs no stage or GL, so it checks the artwork even where the golden tests are skipped.
TEST(InspectorArtwork, RescanSymbolRasterizes) {
  pm::stage::setIconFolderForTesting(std::string(PM_SOURCE_DIR) + "/Resources/icons");
  std::vector<unsigned char> mask;
  ASSERT_TRUE(pm::stage::rasterizeIcon("arrow.clockwise", 24, mask));
  pm::stage::setIconFolderForTesting({});
  ASSERT_EQ(mask.size(), 24u * 24u);
  // Sums the coverage of all 576 pixels, 255 for a full one. The bounds stand for 40 and 300 full
  // pixels, so an empty mask fails the first and a solid square, 255 * 576, fails the second.
  const long ink = std::accumulate(mask.begin(), mask.end(), 0L);
  EXPECT_GT(ink, 255L * 40) << "a ring and an arrow head";
  EXPECT_LT(ink, 255L * 300);
}

INSTANTIATE_TEST_SUITE_P(Scales, InspectorGolden,
                         ::testing::Values(InspectorGoldenCase{"1x", 1.0}, InspectorGoldenCase{"2x", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
