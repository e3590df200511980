// SPDX-License-Identifier: GPL-3.0-or-later
// The centre column drawn at UI scale 1 and 2: the crumb bar of a photo on a card, the page of a
// filter that hides everything (with its button) and the page of an empty folder whose detail wraps.
#include "foundation/compat/ns_utilities.h"
#include "tests/browser/controllers/centre_fakes.h"
#include "tests/support/png_io.h"
#include "win/stage/fonts/stage_fonts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pm::model {
// Writes the tally straight into the model's member, so a test can state what a scan found without
// any files on disk. It works just on the model it is given; drawAndMatch() refreshes the column
// afterwards.
struct FolderManagerTestAccess {
  static void setTally(FolderManager& m, ScanTally tally) { m.scanTally_ = std::move(tally); }
};
} // namespace pm::model

namespace pm::test {
namespace {

// The pixels of a rectangle of stage points.
std::vector<unsigned char> cropPoints(HeadlessStage& driver, nui::Rect r, double scale, int& w, int& h) {
  // The rectangle is scaled and rounded to whole pixels of four bytes each: at scale 2, {10, 20,
  // 100, 26} starts at pixel (20, 40) and is 200 by 52. The origin must lie inside the picture,
  // because just the width and height are cut to its edges.
  const std::vector<unsigned char> all = driver.pixels();
  const int x0 = int(std::lround(r.x * scale)), y0 = int(std::lround(r.y * scale));
  w = std::min(int(std::lround(r.w * scale)), driver.pixelWidth() - x0);
  h = std::min(int(std::lround(r.h * scale)), driver.pixelHeight() - y0);
  std::vector<unsigned char> out(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    std::copy_n(&all[(size_t(y0 + y) * size_t(driver.pixelWidth()) + size_t(x0)) * 4], size_t(w) * 4,
                &out[size_t(y) * size_t(w) * 4]);
  return out;
}

class CentreGolden : public ::testing::TestWithParam<double> {
protected:
  CentreVolumes volumes;
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  // Built from services, so it has to be declared after it; it is then also destroyed first.
  ObservedFolderModel folder{services};
  CentreStage driven;

  void SetUp() override {
    ns::registerMainThread();
    pm::stage::setIconFolderForTesting(std::string(PM_SOURCE_DIR) + "/Resources/icons");
    // A skip in SetUp() keeps the test body from running, but TearDown() still runs and resets the
    // icon folder.
    if (!driven.make(900, 420, GetParam())) GTEST_SKIP() << "no off-screen GL context";
  }
  void TearDown() override { pm::stage::setIconFolderForTesting({}); }
  std::string suffix() const { return GetParam() > 1.5 ? "_2x" : "_1x"; }
  void drawAndMatch(const std::string& name, nui::Rect area) {
    driven.column.refresh();
    // Kind 0 goes with the crumb bar, kind 4 with both placeholder pages. A failed ASSERT leaves
    // this helper only, and the calling test goes on.
    ASSERT_EQ(driven.column.state().kind, name == "centre_crumbs" ? 0 : 4);
    ASSERT_TRUE(driven.driver->frame());
    ASSERT_TRUE(driven.driver->frame()); // symbols rasterised in the first frame are drawn alike
    // An empty rectangle asks for the whole column.
    if (area.w <= 0) area = driven.column.frame();
    int w = 0, h = 0;
    const std::vector<unsigned char> px = cropPoints(*driven.driver, area, GetParam(), w, h);
    EXPECT_TRUE(matchesGolden(name + suffix(), w, h, px));
  }
};

TEST_P(CentreGolden, CrumbBar) {
  const std::string dir = "/media/u/CARD/DCIM/100CANON";
  folder.model->setCurrentFolder(dir);
  folder.show(fakeItems({}, {"IMG_0001.CR2", "IMG_0002.CR2"}, dir));
  folder.model->selection().selectImage(dir + "/IMG_0001.CR2");
  // barFrame() is evaluated before drawAndMatch() does its own refresh and frames, so the bar must
  // already be laid out here.
  ASSERT_TRUE(driven.column.refresh());
  ASSERT_TRUE(driven.driver->frame());
  drawAndMatch("centre_crumbs", driven.column.barFrame());
  EXPECT_EQ(driven.column.crumbs().size(), 4u);
}

TEST_P(CentreGolden, FiltersHideEverything) {
  const std::string dir = "/media/u/CARD/DCIM";
  folder.model->setCurrentFolder(dir);
  folder.model->setItems(fakeItems({}, {"a.jpg"}, dir));
  drawAndMatch("centre_filtered", {});
  // Read after the frames were drawn; a width above 0 shows that the page has its button.
  EXPECT_GT(driven.column.clearFiltersFrame().w, 0);
}

TEST_P(CentreGolden, EmptyFolderWithFilesItCannotShow) {
  folder.model->setCurrentFolder(std::string("/media/u/CARD/MISC"));
  pm::model::ScanTally tally;
  tally.others = 14;
  tally.otherExtensions = {"zip", "txt", "psd", "doc", "aac", "bin", "xyz"};
  pm::model::FolderManagerTestAccess::setTally(*folder.model, tally);
  drawAndMatch("centre_empty", {});
}

// Each test runs once per scale, named with x1 or x2, and compares with its own picture ending in
// _1x or _2x.
INSTANTIATE_TEST_SUITE_P(Scales, CentreGolden, ::testing::Values(1.0, 2.0), [](const auto& info) {
  return info.param > 1.5 ? std::string("x2") : std::string("x1");
});

} // namespace
} // namespace pm::test
