// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing context without a window, on a cairo image: byte sizes, colour mixing, font
// heights, icon boxes, rounded corners, measured against drawn text heights, and the system's
// description.
#include "win/native/ui.h"
#include "win/native/ui_services.h"
#include "win/native/ui_theme.h"

#include "foundation/imageio/image.h"
#include "tests/native/test_surface.h"
#include "tests/support/test_support.h"
#include "win/stage/fonts/stage_fonts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace pm::ui;

TEST(UiFormat, BytesAtEachUnitsEdge) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 bytes"},      {999, "999 bytes"},       {1000, "1 KB"},          {999999, "1000 KB"},
      {1000000, "1.0 MB"}, {999999999, "1000.0 MB"}, {1000000000, "1.00 GB"}, {1234567890123, "1234.57 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatBytes(bytes), text) << bytes;
}

TEST(UiColor, MixRoundsHalvesUpAndKeepsTheEnds) {
  struct Case {
    COLORREF a, b;
    double t;
    COLORREF expected;
  } cases[] = {
      {rgb(255, 255, 255), rgb(0, 0, 0), 0.5, rgb(128, 128, 128)}, // 127.5 rounds up
      {rgb(198, 102, 51), rgb(40, 43, 49), 1, rgb(198, 102, 51)},
      {rgb(198, 102, 51), rgb(40, 43, 49), 0, rgb(40, 43, 49)},
      {rgb(62, 66, 75), rgb(0, 0, 0), 0.8, rgb(50, 53, 60)},
      {rgb(255, 0, 0), rgb(0, 0, 255), 2, rgb(255, 0, 0)}, // kept within 0..255
  };
  for (const Case& c : cases) EXPECT_EQ(mix(c.a, c.b, c.t), c.expected) << c.t;
}

TEST(UiFonts, PixelHeightsOfTheKinds) {
  struct Case {
    int kind;
    float scale;
    int pixels;
  } cases[] = {{0, 1, 13},    {1, 1, 13},  {3, 1, 12},  {5, 1, 11},    {6, 2, 22},
               {9, 1.5f, 51}, {10, 1, 11}, {42, 1, 13}, {0, 0.01f, 1}, {9, 0.01f, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(fontPixelHeight(c.kind, c.scale), c.pixels) << c.kind << " " << c.scale;
  // One description per kind and height, kept.
  EXPECT_EQ(font(0, 1), font(0, 1));
  EXPECT_NE(font(0, 1), font(1, 1));
  EXPECT_EQ(pango_font_description_get_weight(font(1, 1)), PANGO_WEIGHT_SEMIBOLD);
  EXPECT_STREQ(pango_font_description_get_family(font(6, 1)), "monospace");
}

struct UiImage : ::testing::Test {
  void SetUp() override {
    pm::test::pinNativeFonts();
    image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48);
    cr = cairo_create(image);
  }
  void TearDown() override {
    cairo_destroy(cr);
    cairo_surface_destroy(image);
  }
  // The alpha of a pixel.
  int alphaAt(int x, int y) {
    cairo_surface_flush(image);
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const uint32_t*>(row)[x] >> 24;
  }
  // The box of the pixels drawn (alpha above 0): left, top, right, bottom (exclusive).
  RECT drawnBox() {
    RECT box{64, 48, 0, 0};
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        if (alphaAt(x, y) > 0)
          box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                 std::max(box.bottom, y + 1)};
    return box;
  }
  cairo_surface_t* image = nullptr;
  cairo_t* cr = nullptr;
};

TEST_F(UiImage, AnIconIsASquareOfTheSmallerSideCentred) {
  const std::string folder = pm::test::makeSquareIconFolder();
  pm::stage::setIconFolderForTesting(folder);
  Ui ui(cr, 1);
  ui.icon("square", {10, 4, 40, 24}, rgb(255, 255, 255)); // 30 × 20
  // The square symbol fills its 24-unit grid, drawn inside a tenth of padding: 2 .. 18 of 20.
  EXPECT_EQ(drawnBox(), (RECT{10 + 5 + 2, 4 + 2, 10 + 5 + 18, 4 + 18}));
  // Unknown symbols, empty boxes and measuring draw nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  ui.icon("no.such.symbol", {0, 0, 30, 30}, rgb(255, 255, 255));
  ui.icon("square", {0, 0, 30, 0}, rgb(255, 255, 255));
  ui.icon(nullptr, {0, 0, 30, 30}, rgb(255, 255, 255));
  Ui measuring(cr, 1, nullptr, true);
  measuring.icon("square", {0, 0, 30, 30}, rgb(255, 255, 255));
  EXPECT_EQ(drawnBox(), (RECT{64, 48, 0, 0}));
  EXPECT_EQ(iconSurface("no.such.symbol", 30, rgb(255, 255, 255)), nullptr);
  pm::stage::setIconFolderForTesting({});
}

TEST_F(UiImage, RoundedCorners) {
  Ui ui(cr, 1);
  // 0.25 is no rounding: the corner pixel is filled.
  ui.fillRoundedRect({0, 0, 20, 10}, 0.25, rgb(255, 255, 255));
  EXPECT_EQ(alphaAt(0, 0), 255);
  // A radius beyond half the height makes a capsule: the corners stay empty, the ends round.
  ui.fillRoundedRect({30, 0, 60, 10}, 40, rgb(255, 255, 255));
  EXPECT_EQ(alphaAt(30, 0), 0);
  EXPECT_GT(alphaAt(31, 5), 128);
  EXPECT_EQ(alphaAt(45, 0), 255);
  EXPECT_EQ(alphaAt(59, 9), 0);
  // Nothing for an empty rectangle.
  ui.fillRoundedRect({0, 20, 0, 30}, 4, rgb(255, 255, 255));
  EXPECT_EQ(alphaAt(0, 25), 0);
}

TEST_F(UiImage, MeasuredHeightIsTheDrawnHeight) {
  const std::string text = "Thumbnails are kept on disk for every folder you open, at four sizes.";
  const unsigned formats[] = {dt::singleLine | dt::vCenter | dt::endEllipsis, dt::wordBreak,
                              dt::wordBreak | dt::editControl, dt::singleLine | dt::pathEllipsis, 0};
  for (float scale : {1.0f, 2.0f})
    for (unsigned format : formats)
      for (int kind : {0, 5, 6, 9}) {
        Ui measuring(nullptr, scale, nullptr, true);
        Ui drawing(cr, scale);
        const RECT r{0, 0, 120, 48};
        const int measured = measuring.drawText(r, text, kind, rgb(255, 255, 255), format);
        EXPECT_GT(measured, 0);
        EXPECT_EQ(measured, drawing.drawText(r, text, kind, rgb(255, 255, 255), format))
            << format << " " << kind;
      }
  Ui ui(cr, 1);
  EXPECT_EQ(ui.drawText({0, 0, 100, 20}, "", 0, 0, dt::singleLine), 0);
  EXPECT_EQ(ui.measureText("", 0, 100, 0), (SIZE{0, 0}));
  // A single line measures its whole width; wrapped text keeps within the width.
  const SIZE line = ui.measureText(text, 0, 50, dt::singleLine | dt::endEllipsis);
  EXPECT_GT(line.cx, 200);
  const SIZE wrapped = ui.measureText(text, 0, 120, dt::wordBreak);
  EXPECT_LE(wrapped.cx, 120);
  EXPECT_GE(wrapped.cy, 3 * line.cy);
}

TEST_F(UiImage, PicturesCoverTheirBoxAndFollowTheirFile) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
  const std::string dir = pm::test::makeTempDir("pictures");
  const std::string path = dir + "/banner.png";
  // 40 × 20: red on the left, blue on the right.
  ASSERT_EQ(
      pm::test::run({"convert", "-size", "20x20", "xc:red", "-size", "20x20", "xc:blue", "+append", path}),
      0);
  auto rgbAt = [&](int x, int y) {
    cairo_surface_flush(image);
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  };
  Ui ui(cr, 1);
  // A square box shows the middle of the wide picture: half red, half blue.
  ASSERT_TRUE(ui.image(path, {0, 0, 20, 20}, 0));
  EXPECT_EQ(rgbAt(2, 10), rgb(255, 0, 0));
  EXPECT_EQ(rgbAt(17, 10), rgb(0, 0, 255));
  // A wide box is covered by the whole width; the rounded corner stays empty.
  ASSERT_TRUE(ui.image(path, {20, 0, 60, 20}, 6));
  EXPECT_EQ(rgbAt(22, 10), rgb(255, 0, 0));
  EXPECT_EQ(rgbAt(57, 10), rgb(0, 0, 255));
  EXPECT_EQ(alphaAt(20, 0), 0);

  // The file changes: the next drawing shows the new picture.
  ASSERT_EQ(pm::test::run({"convert", "-size", "40x20", "xc:lime", path}), 0);
  struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  ASSERT_TRUE(ui.image(path, {0, 24, 20, 44}, 0));
  EXPECT_EQ(rgbAt(10, 34), rgb(0, 255, 0));

  // What cannot be drawn answers false, so that callers can draw a placeholder.
  const std::string empty = dir + "/empty.png", huge = dir + "/huge.png", broken = dir + "/broken.png";
  ASSERT_TRUE(pm::test::writeFile(empty, ""));
  ASSERT_TRUE(pm::test::writeFile(broken, "not a picture"));
  ASSERT_TRUE(pm::test::writeFile(huge, ""));
  ASSERT_EQ(truncate(huge.c_str(), 64 * 1024 * 1024 + 1), 0); // sparse: nothing is written
  for (const std::string& p : {dir + "/missing.png", dir, empty, broken, huge})
    EXPECT_FALSE(ui.image(p, {0, 0, 20, 20}, 0)) << p;
  EXPECT_FALSE(ui.image(path, {0, 0, 0, 20}, 0));
  Ui measuring(cr, 1, nullptr, true);
  EXPECT_TRUE(measuring.image(path, {0, 0, 20, 20}, 0));
}

// A picture held in memory (as the thumbnail caches hand them out) of one colour.
std::shared_ptr<vxlib::imageio::Image> heldPicture(vxlib::imageio::PixelFormat format, bool alpha,
                                                   bool premultiplied, const uint8_t rgba[4]) {
  auto picture = std::make_shared<vxlib::imageio::Image>();
  picture->width = 4;
  picture->height = 2;
  picture->format = format;
  picture->rowBytes = 4 * vxlib::imageio::bytesPerPixel(format);
  picture->pixels.resize(picture->rowBytes * 2);
  for (size_t i = 0; i + 4 <= picture->pixels.size(); i += 4) std::copy(rgba, rgba + 4, &picture->pixels[i]);
  picture->hasAlpha = alpha;
  picture->premultiplied = premultiplied;
  return picture;
}

TEST_F(UiImage, PicturesHeldInMemoryCoverTheirBox) {
  using vxlib::imageio::PixelFormat;
  const uint8_t straight[4] = {200, 100, 0, 128}, multiplied[4] = {100, 50, 0, 128},
                opaque[4] = {10, 20, 30, 7};
  struct Case {
    const char* what;
    std::shared_ptr<vxlib::imageio::Image> picture;
    bool drawn;
    uint32_t argb; // the premultiplied pixel in the middle of the box
  } cases[] = {
      {"opaque: its alpha bytes are not read", heldPicture(PixelFormat::rgba8, false, false, opaque), true,
       0xFF0A141E},
      {"straight alpha is multiplied", heldPicture(PixelFormat::rgba8, true, false, straight), true,
       0x80643200},
      {"premultiplied stays as it is", heldPicture(PixelFormat::rgba8, true, true, multiplied), true,
       0x80643200},
      {"16-bit pixels are not drawn", heldPicture(PixelFormat::rgba16, false, false, opaque), false, 0},
      {"rows shorter than they claim", nullptr, false, 0},
      {"none", nullptr, false, 0},
  };
  cases[4].picture = heldPicture(PixelFormat::rgba8, false, false, opaque);
  cases[4].picture->pixels.resize(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    Ui ui(cr, 1);
    EXPECT_EQ(ui.image(c.picture, {0, 0, 20, 20}, 0), c.drawn);
    cairo_surface_flush(image);
    const unsigned char* row =
        cairo_image_surface_get_data(image) + 10 * cairo_image_surface_get_stride(image);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(row)[10], c.argb)
        << std::hex << reinterpret_cast<const uint32_t*>(row)[10];
  }
  // The image made of a picture is kept while the picture lives, and made again for a new one.
  auto first = heldPicture(PixelFormat::rgba8, false, false, opaque);
  cairo_surface_t* made = pictureSurface(first);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(pictureSurface(first), made);
  const uint8_t other[4] = {1, 2, 3, 255};
  std::copy(other, other + 4, first->pixels.data()); // a live picture is not looked at again
  EXPECT_EQ(pictureSurface(first), made);
}

TEST(UiSystem, DescriptionFromOsRelease) {
  struct Case {
    std::string machine, osRelease, kernel, expected;
  } cases[] = {
      {"x86_64", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "6.1.0", "x86_64 \u00b7 Debian GNU/Linux 12 (bookworm)"},
      {"aarch64", "PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n", "6.8.5",
       "aarch64 \u00b7 Fedora Linux 40 (Workstation Edition)"},
      {"x86_64", "PRETTY_NAME=Arch\\ Linux\n", "", "x86_64 \u00b7 Arch Linux"},
      {"x86_64", "NAME=Something\n", "6.1.0-18-amd64", "x86_64 \u00b7 Linux 6.1.0-18-amd64"},
      {"riscv64", "", "", "riscv64 \u00b7 Linux"},
  };
  for (const Case& c : cases) EXPECT_EQ(systemDescription(c.machine, c.osRelease, c.kernel), c.expected);
  const std::string here = systemDescription();
  EXPECT_NE(here.find(" \u00b7 "), std::string::npos) << here;
}

} // namespace
