// SPDX-License-Identifier: GPL-3.0-or-later
// Cell marks: their sizes and texts, the duration and label faults, what a cell draws through the
// recording back end, and alias origins resolved once per item.
#include "browser/grid/grid_decorations.h"

#include "tests/browser/grid/grid_fakes.h"
#include "tests/browser/grid_drawing/grid_recording.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace grid_decorations_test {

// The rows fit these rules: the font is 0.068 of the size, kept within 10.5 to 16, and the caption
// is 1.8 times the font. Below 120 both are fixed at 10 and 16. The small font is 0.76 of the font
// but at least 8, the pill 1.38 of the small font, the baseline 0.28 of the caption, and the star
// 0.032 of the size within 4.5 to 7.5.
TEST(GridBadgeMetrics, FromTheCellSize) {
  struct Case {
    double size;
    float caption, font, small, pill, baseline, star;
  } cases[] = {
      {100, 16, 10, 8, 11.04f, 4.48f, 4.5f},
      {119.9, 16, 10, 8, 11.04f, 4.48f, 4.5f},
      {200, 24.48f, 13.6f, 10.336f, 14.26368f, 6.8544f, 6.4f},
      {300, 28.8f, 16, 12.16f, 16.7808f, 8.064f, 7.5f},
      {120, 18.9f, 10.5f, 8, 11.04f, 5.292f, 4.5f}, // 120 × 0.068 = 8.16, clamped up to 10.5
  };
  for (const auto& c : cases) {
    const pmg::CellBadgeMetrics m = pmg::cellBadgeMetrics(c.size);
    EXPECT_NEAR(m.captionHeight, c.caption, 1e-4) << c.size;
    EXPECT_NEAR(m.fontSize, c.font, 1e-4) << c.size;
    EXPECT_NEAR(m.smallFontSize, c.small, 1e-4) << c.size;
    EXPECT_NEAR(m.pillHeight, c.pill, 1e-4) << c.size;
    EXPECT_NEAR(m.baselineInset, c.baseline, 1e-4) << c.size;
    EXPECT_NEAR(m.starRadius, c.star, 1e-4) << c.size;
  }
}

TEST(GridRatingStrip, GeometryAndLimits) {
  // The strip's 86.625 would still fit the 99 that a cell of 109 leaves, so the refusal comes from
  // a minimum width of 110 and not from lack of room.
  EXPECT_FALSE(pmg::ratingStripGeometry({0, 0, 109, 109}, 0));
  const auto s = pmg::ratingStripGeometry({10, 20, 200, 200}, 24.48);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->radius, 5.6, 1e-5);
  EXPECT_NEAR(s->pitch, 15.4, 1e-5);
  EXPECT_NEAR(s->pitch - 2 * s->radius, 4.2, 1e-5) << "the gap";
  // Five pitches and one star diameter: 5 × 15.4 + 11.2 = 88.2.
  EXPECT_NEAR(s->width, 88.2, 1e-4);
  // Placed 8 inside the cell's left edge at 10, not centred.
  EXPECT_FLOAT_EQ(s->left, 18);
  EXPECT_NEAR(s->centreY, 20 + 200 - 24.48 - 13, 1e-4);
  // 110 wide: r 5.5, gap 4.125, pitch 15.125, width 86.625 <= 100.
  EXPECT_TRUE(pmg::ratingStripGeometry({0, 0, 110, 110}, 0));
}

TEST(GridCaptions, NameCountAndExtension) {
  auto photo = [](const std::string& name) {
    JWGridItem i = pm::test::gridItem(name);
    return i;
  };
  auto folder = [](const std::string& name, int64_t count) {
    JWGridItem i = pm::test::gridItem(name, true);
    // A negative count stands for no count and leaves the bare name, whereas 0 is a real count and
    // is shown.
    i.folderItemCount = count;
    return i;
  };
  struct Case {
    JWGridItem item;
    std::string caption;
  } cases[] = {
      {photo("IMG_0001.JPG"), "IMG_0001"},
      {photo("archive.backup12"), "archive.backup12"}, // 9 bytes from the dot
      {photo("clip.mpeg4"), "clip"},                   // 6
      {photo(".hidden"), ".hidden"},
      {photo("noext"), "noext"},
      {folder("Trips", 12), "Trips \xC2\xB7 12"},
      {folder("Trips", 0), "Trips \xC2\xB7 0"},
      {folder("Trips", -1), "Trips"},
      {folder("v1.2", 3), "v1.2 \xC2\xB7 3"}, // folders keep their dots
  };
  // An extension is cut only if it is short and does not start the name: 6 bytes with the dot go,
  // 9 stay, and a leading dot is part of the name. The bytes C2 B7 are the middle dot in UTF-8.
  for (const auto& c : cases) EXPECT_EQ(pmg::captionText(c.item), c.caption) << c.item.displayName;
}

TEST(GridDurations, TextOrNone) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* text; // null: no pill
  } cases[] = {
      {75, "1:15"},     {75.99, "1:15"}, {3725, "1:02:05"}, {3599.9, "59:59"}, {0.5, "0:00"},
      {0, nullptr},     {-3, nullptr},   {inf, nullptr},    {-inf, nullptr},   {std::nan(""), nullptr},
      {1e300, nullptr}, {9.3e18, nullptr},
  };
  // Fractions are cut off, not rounded, so 3599.9 stays 59:59 and does not become an hour. 9.3e18
  // is finite but above the largest 64-bit integer, about 9.22e18, so it must be refused before
  // any conversion.
  for (const auto& c : cases) {
    const auto t = pmg::durationText(c.seconds);
    if (c.text)
      EXPECT_EQ(t.value_or("none"), c.text) << c.seconds;
    else
      EXPECT_FALSE(t) << c.seconds;
  }
}

class GridDecorationsDrawn : public pm::test::GridTest {
protected:
  pm::test::RecordingContext rc;

  // Returns the number of back end calls for one cell. The tests compare such counts with and
  // without a mark, so everything else about the cell has to stay the same between two calls.
  size_t callsFor(const JWGridItem& item, const GridRect& r, double cellSize = 280) {
    grid->setItems_sections({item}, {});
    pmg::CellBadgeMetrics m = pmg::cellBadgeMetrics(cellSize);
    // Set by the caller, since drawCellDecorations takes the metrics as given; 120 is also where
    // the metrics themselves change.
    m.large = cellSize >= 120;
    rc.frame(1200, 800, 1, [&](pm::PMCtx& c) { pmg::drawCellDecorations(*grid, c, grid->items_[0], 0, r, m); });
    return rc.rec->calls.size();
  }
};

TEST_F(GridDecorationsDrawn, DurationPillOnlyWithAFiniteDurationAndRoom) {
  // The pill carries text, so the counts below mean little without fonts.
  ASSERT_TRUE(rc.ctx.fontsLoaded);
  JWGridItem video = pm::test::gridItem("clip.mp4");
  video.mediaKind = 1;
  for (double w : {63.0, 64.0, 200.0}) {
    const GridRect r{10, 10, w, w};
    video.duration = 0;
    // A duration of 0 has no text, so this is the count for a cell without a pill and the baseline
    // for this width.
    const size_t none = callsFor(video, r, w);
    for (double d : {std::numeric_limits<double>::infinity(), std::nan(""), 1e300}) {
      video.duration = d;
      EXPECT_EQ(callsFor(video, r, w), none) << d << " in " << w;
    }
    video.duration = 75;
    // Widths 63 and 64 lie on either side of the limit, and 64 itself is enough.
    EXPECT_EQ(callsFor(video, r, w) > none, w >= 64) << w;
  }
}

TEST_F(GridDecorationsDrawn, LabelCornerClampsEachChannel) {
  JWGridItem photo = pm::test::gridItem("a.jpg");
  struct Case {
    // Channels are limited to 0 to 1 and then truncated to bytes: 0.5 gives 127 and 0.1 gives 25.
    // NaN becomes 0 and infinity 255, so that no undefined float to integer conversion is reached.
    NVGcolor label;
    int r, g, b;
  } cases[] = {
      {nvgRGBAf(std::nanf(""), 0.5f, 1, 1), 0, 127, 255},
      {nvgRGBAf(2, -1, std::numeric_limits<float>::infinity(), 1), 255, 0, 255},
      {nvgRGBAf(1, 0.2f, 0.1f, 1), 255, 51, 25},
  };
  for (const auto& c : cases) {
    photo.labelColor = c.label;
    callsFor(photo, {0, 0, 200, 200});
    const auto fills = rc.fillsOf(c.r, c.g, c.b);
    ASSERT_EQ(fills.size(), 1u) << c.r << "," << c.g << "," << c.b;
    // The corner: z = min(max(36, 14), min(70, 40)) = 36 at the top right (bounds with the fringe).
    EXPECT_NEAR(fills[0]->bounds[0], 200 - 36, 1.1);
    EXPECT_NEAR(fills[0]->bounds[3], 36, 1.1);
  }
}

TEST_F(GridDecorationsDrawn, OutlinesFollowTheSelection) {
  nui::accentColors.store(0x00FFFFFF00FF840Aull); // accent 10, 132, 255 (red in the low byte)
  JWGridItem photo = pm::test::gridItem("a.jpg");
  // Finds the first stroke of the given colour and returns its alpha. Channels are rounded to
  // bytes because the back end holds floats. The result -1 means no such stroke, which cannot be
  // mistaken for an alpha.
  auto strokeAlpha = [&](int r, int g, int b) {
    for (const auto& c : rc.rec->calls) {
      const NVGcolor& k = c.paint.paint.innerColor;
      if (c.kind == vg::RecordingBackend::Kind::Stroke && int(k.r * 255 + 0.5f) == r &&
          int(k.g * 255 + 0.5f) == g && int(k.b * 255 + 0.5f) == b)
        return double(k.a);
    }
    return -1.0;
  };
  grid->setItems_sections({photo}, {});
  pmg::CellBadgeMetrics m = pmg::cellBadgeMetrics(280);
  m.large = true;
  auto draw = [&] {
    rc.frame(1200, 800, 1, [&](pm::PMCtx& c) {
      pmg::drawCellDecorations(*grid, c, grid->items_[0], 0, {0, 0, 200, 200}, m);
    });
  };
  grid->currentURL = photo.url;
  draw();
  EXPECT_NEAR(strokeAlpha(10, 132, 255), 1, 1e-3) << "current";
  grid->currentURL = "image-/p/other";
  // The photo stays selected while another item is current, which separates the weaker outline
  // from the full one.
  grid->selection = {photo.url, "image-/p/other"};
  draw();
  EXPECT_NEAR(strokeAlpha(10, 132, 255), 0.55, 1e-3) << "selected, not current";
  grid->selection.clear();
  grid->hoveredIndex = 0;
  draw();
  EXPECT_EQ(strokeAlpha(10, 132, 255), -1);
  EXPECT_NEAR(strokeAlpha(58, 63, 72), 1, 1e-3) << "hovered";
}

TEST_F(GridDecorationsDrawn, RatingStarsAndTheHoverStrip) {
  JWGridItem photo = pm::test::gridItem("a.jpg");
  photo.rating = 3;
  callsFor(photo, {0, 0, 200, 200});
  EXPECT_EQ(rc.fillsOf(255, 204, 0).size(), 3u) << "three small stars";
  grid->hoverRevealURL = photo.url;
  callsFor(photo, {0, 0, 200, 200});
  // Still three and not six, so the strip replaces the small stars instead of being drawn over
  // them.
  EXPECT_EQ(rc.fillsOf(255, 204, 0).size(), 3u) << "stars 1 to 3 filled on the strip";
  size_t outlined = 0;
  for (const auto& c : rc.rec->calls) {
    const NVGcolor& k = c.paint.paint.innerColor;
    if (c.kind == vg::RecordingBackend::Kind::Stroke && int(k.r * 255 + 0.5f) == 140) outlined++;
  }
  EXPECT_EQ(outlined, 2u) << "stars 4 and 5 outlined";
  photo.ratingDisabled = true;
  grid->hoverRevealURL = photo.url;
  callsFor(photo, {0, 0, 200, 200});
  outlined = 0;
  for (const auto& c : rc.rec->calls)
    if (c.kind == vg::RecordingBackend::Kind::Stroke && int(c.paint.paint.innerColor.r * 255 + 0.5f) == 140)
      outlined++;
  EXPECT_EQ(outlined, 0u) << "no strip where rating is disabled";
}

// Resolutions of canonicalPathText, counted through the probe.
int gResolutions = 0;
void countResolution(const std::string&) {
  gResolutions++;
}

TEST(GridCanonicalPath, ResolvesTheExistingPartAndNormalisesTheRest) {
  namespace fs = std::filesystem;
  // The temporary directory may itself be reached through a link, so it is resolved first;
  // otherwise the expected paths would differ from the answers in their leading part.
  const std::string dir = fs::weakly_canonical(pm::test::makeTempDir("canon")).string();
  fs::create_directories(dir + "/real/sub");
  fs::create_directory_symlink(dir + "/real", dir + "/link");
  struct Case {
    std::string in, out;
  } cases[] = {
      {dir + "/link/sub/x.jpg", dir + "/real/sub/x.jpg"},
      {dir + "/link/missing/./a/../b.jpg", dir + "/real/missing/b.jpg"},
      {dir + "/link/sub/", dir + "/real/sub"},
      {dir + "//real///sub", dir + "/real/sub"},
      {"", ""},
  };
  // In the second case only link exists, so it is resolved on disk while missing/./a/../b.jpg is
  // shortened as text to missing/b.jpg. Trailing and repeated slashes disappear, and an empty path
  // stays empty instead of becoming the working directory.
  for (const auto& c : cases) EXPECT_EQ(pmg::canonicalPathText(c.in), c.out) << c.in;
  // Bytes that are not UTF-8 stay as they are.
  const std::string odd = dir + "/real/\xFF\xFE.jpg";
  EXPECT_EQ(pmg::canonicalPathText(dir + "/link/\xFF\xFE.jpg"), odd);
}

class GridAliasOrigin : public pm::test::GridTest {
protected:
  void TearDown() override {
    // The probe is global and would go on counting in later tests.
    pmg::setCanonicalPathProbe(nullptr);
    pm::test::GridTest::TearDown();
  }
};

TEST_F(GridAliasOrigin, ShownForAnotherFileOnlyAndResolvedOnce) {
  namespace fs = std::filesystem;
  const std::string dir = fs::weakly_canonical(pm::test::makeTempDir("alias")).string();
  pm::test::writeFile(dir + "/a.jpg", "a");
  pm::test::writeFile(dir + "/b.jpg", "b");
  // A link to the origin resolves to the same file as the origin, so that case must show no mark
  // although the two texts differ.
  fs::create_symlink(dir + "/a.jpg", dir + "/same.jpg");
  auto alias = [&](const std::string& path, const std::string& origin, bool folder = false) {
    JWGridItem i = pm::test::gridItem("x", folder);
    i.path = path;
    i.url = "image-" + path;
    i.isAlias = true;
    i.aliasOrigin = origin;
    return i;
  };
  struct Case {
    JWGridItem item;
    double width;
    // True only for a photo at least 120 wide whose resolved path differs from its resolved
    // origin. An origin that is merely spelled differently, an empty one and a folder all give
    // false.
    bool shows;
  } cases[] = {
      {alias(dir + "/b.jpg", dir + "/a.jpg"), 120, true},
      {alias(dir + "/b.jpg", dir + "/a.jpg"), 119.9, false},
      {alias(dir + "/same.jpg", dir + "/a.jpg"), 200, false},
      {alias(dir + "/b.jpg", dir + "/./a.jpg/../b.jpg"), 200, false},
      {alias(dir + "/b.jpg", ""), 200, false},
      {alias(dir + "/b.jpg", dir + "/a.jpg", true), 200, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pmg::showsAliasOrigin(*grid, c.item, c.width), c.shows) << c.item.path << " " << c.item.aliasOrigin;

  // Frames and clicks after the first touch no file: 100 frames of an alias cell resolve each of
  // its two paths once.
  show(1200, 800, {alias(dir + "/b.jpg", dir + "/a.jpg")});
  // The table above has already asked about this pair of paths; with its answer kept, the count
  // would be 0 instead of 2.
  grid->aliasOriginAnswers.clear();
  gResolutions = 0;
  pmg::setCanonicalPathProbe(countResolution);
  pm::test::RecordingContext rc;
  pmg::CellBadgeMetrics m = pmg::cellBadgeMetrics(280);
  m.large = true;
  for (int i = 0; i < 100; i++)
    rc.frame(1200, 800, 1, [&](pm::PMCtx& c) {
      pmg::drawCellDecorations(*grid, c, grid->items_[0], 0, {0, 0, 274.4, 274.4}, m);
    });
  EXPECT_TRUE(pmg::showsAliasOrigin(*grid, grid->items_[0], 274.4));
  // One resolution for the path and one for the origin, over 100 frames and the direct question
  // before this line.
  EXPECT_EQ(gResolutions, 2);
  // A new origin for the item is a new question.
  grid->items_[0].aliasOrigin = dir + "/same.jpg";
  EXPECT_TRUE(pmg::showsAliasOrigin(*grid, grid->items_[0], 274.4));
  // The remembered answer belongs to path and origin together, so changing the origin resolves
  // both again. The new origin links to a.jpg, which is still not b.jpg, so the mark stays.
  EXPECT_EQ(gResolutions, 4);
}

} // namespace grid_decorations_test
