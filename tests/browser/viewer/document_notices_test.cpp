// SPDX-License-Identifier: GPL-3.0-or-later
// The document badge (size, colours, frame, label height, goldens) and the notice sentences.
#include "browser/viewer/document_notices.h"
#include "browser/viewer/grid_thumbnails_canvas.h"
#include "tests/browser/viewer/viewer_pixels.h"
#include "tests/support/png_io.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using Rgba = std::array<int, 4>;

TEST(DocumentNotices, SideIsClampedAndLabelIsTheExtension) {
  struct Case {
    const char* path;
    int64_t px;
    int side;
    const char* label;
  };
  const Case cases[] = {{"/d/a.pdf", 10, 32, "PDF"},       {"/d/a.Svg", 4000, 1024, "SVG"},
                        {"/d/README", 200, 200, "?"},      {"/d/x.tar.eps", 32, 32, "EPS"},
                        {"/d/b.idml", 1024, 1024, "IDML"}, {"/d/c.ai", -5, 32, "AI"}};
  for (const Case& c : cases) {
    EXPECT_EQ(pm::decode::documentLabel(c.path), c.label) << c.path;
    const auto image = pm::browser::documentNoticeImage(c.path, c.px);
    ASSERT_TRUE(image) << c.path;
    EXPECT_EQ(image->width, c.side) << c.path;
    EXPECT_EQ(image->height, c.side) << c.path;
    EXPECT_EQ(image->rowBytes, uint64_t(c.side) * 4);
    EXPECT_EQ(image->pixels.size(), size_t(c.side) * size_t(c.side) * 4);
  }
}

TEST(DocumentNotices, BackgroundFrameAndOpaquePixels) {
  const auto image = pm::browser::documentNoticeImage("/d/a.pdf", 256);
  ASSERT_TRUE(image);
  EXPECT_EQ(rgbaAt(*image, 0, 0), (Rgba{41, 41, 46, 255}));
  EXPECT_EQ(rgbaAt(*image, 255, 255), (Rgba{41, 41, 46, 255}));
  // m = 31, a pen of 3 pixels: the frame's corner starts with a dash.
  EXPECT_EQ(rgbaAt(*image, 31, 31), (Rgba{115, 115, 128, 255}));
  EXPECT_EQ(rgbaAt(*image, 40, 31), (Rgba{115, 115, 128, 255})) << "inside the first dash (13 px)";
  EXPECT_EQ(rgbaAt(*image, 48, 31), (Rgba{41, 41, 46, 255})) << "inside the first gap (9 px)";
  EXPECT_EQ(rgbaAt(*image, 20, 20), (Rgba{41, 41, 46, 255})) << "outside the frame";
  for (size_t i = 3; i < image->pixels.size(); i += 4) ASSERT_EQ(image->pixels[i], 255);
}

TEST(DocumentNotices, LongLabelsUseTheSmallerHeight) {
  // Capital letters without descenders: the ink's rows measure the character height.
  const std::array<int, 3> label{199, 199, 209};
  const auto four = pm::browser::drawDocumentBadge("HHHH", 400);
  const auto five = pm::browser::drawDocumentBadge("HHHHH", 400);
  ASSERT_TRUE(four && five);
  const auto r4 = rowsHolding(*four, label, 2), r5 = rowsHolding(*five, label, 2);
  ASSERT_GE(r4[0], 0);
  ASSERT_GE(r5[0], 0);
  const double h4 = r4[1] - r4[0] + 1, h5 = r5[1] - r5[0] + 1;
  EXPECT_NEAR(h5 / h4, 0.16 / 0.22, 0.06);
  // Centred: the ink's middle lies near the square's middle.
  EXPECT_NEAR((r4[0] + r4[1]) / 2.0, 200, 12);
}

TEST(DocumentNotices, BadgesMatchTheirGoldens) {
  for (const auto& [path, px, name] : {std::tuple{"/d/a.pdf", 256, "document_badge_pdf_256"},
                                       std::tuple{"/d/a.indd2", 96, "document_badge_long_96"},
                                       std::tuple{"/d/a", 10, "document_badge_none_32"}}) {
    const auto image = pm::browser::documentNoticeImage(path, px);
    ASSERT_TRUE(image) << name;
    EXPECT_TRUE(matchesGolden(name, image->width, image->height, pixelBytes(*image)));
  }
}

TEST(DocumentNotices, NoCanvasGivesNoImage) {
  pm::browser::DibCanvas::failNextCanvasesForTesting(true);
  EXPECT_EQ(pm::browser::documentNoticeImage("/d/a.pdf", 128), nullptr);
  pm::browser::DibCanvas::failNextCanvasesForTesting(false);
  EXPECT_NE(pm::browser::documentNoticeImage("/d/a.pdf", 128), nullptr);
}

TEST(DocumentNotices, SentenceByKind) {
  struct Case {
    const char* path;
    bool renderer;
    const char* text;
  };
  const Case cases[] = {
      {"/d/a.idml", false, "IDML pages are drawn by Orvelline: not available in Plovermark for Linux yet"},
      {"/d/a.IDML", true, "Orvelline could not draw this document"},
      {"/d/a.eps", false, "PostScript without PDF content: no renderer for it"},
      {"/d/a.ps", false, "PostScript without PDF content: no renderer for it"},
      {"/d/a.ai", false, "Illustrator file without PDF content: no renderer for it"},
      {"/d/a.pdf", false, "This PDF cannot be opened (damaged or password-protected)"},
      {"/d/a.svg", false, "This SVG cannot be drawn"},
      {"/d/a.jpg", false, ""},
      {"/d/README", false, ""},
  };
  for (const Case& c : cases) {
    pm::browser::setDocumentRendererProbe([&](const std::string&) { return c.renderer; });
    EXPECT_EQ(pm::browser::documentNoticeText(c.path), c.text) << c.path;
  }
  pm::browser::setDocumentRendererProbe(nullptr);
  EXPECT_TRUE(pm::browser::isIdmlWithoutRenderer("/d/a.idml")) << "no page renderer is installed";
  EXPECT_FALSE(pm::browser::isIdmlWithoutRenderer("/d/a.pdf"));
}

} // namespace
} // namespace pm::test
