// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of PDF page counts and page pictures, on documents drawn with cairo's PDF surface.
#include "platform/pdf_pages.h"
#include "tests/support/test_support.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Draws small PDFs with cairo and checks page counts, rendered pictures and error texts against
// the sizes and colours that went in. A list of PageSpec values goes through writePdf, which
// returns the path that the tests hand to pdfPageCount, renderPdfPage or pmtool; pagePixel then
// looks up single pixels of the result. Rendering is asked for by the longer side in pixels, and
// the image also reports the page's own size in points. The failure tests preset their outputs,
// because a failed count is reset to 0 while a failed rendering leaves the caller's image as it
// was.
struct PageSpec {
  double width;                   // points
  double height;                  // points
  bool translucentSquare = false; // a red square of alpha 0.5 in the top-left 100 × 100 points
};

// A PDF with one page per spec, written by cairo.
std::string writePdf(const std::string& name, const std::vector<PageSpec>& pages) {
  const std::string path = pm::test::makeTempDir("pdf") + "/" + name;
  // The list must hold at least one page, since the first one gives the surface its starting size.
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), pages[0].width, pages[0].height);
  cairo_t* cr = cairo_create(surface);
  for (const PageSpec& page : pages) {
    // The size applies to the current page and has to be set before anything is drawn on it.
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    if (page.translucentSquare) {
      cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
      cairo_rectangle(cr, 0, 0, 100, 100);
      cairo_fill(cr);
    }
    // Emits the page and begins the next one; without it all specs would be drawn over each other.
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the file, so write errors can surface as late as here. The
  // status is therefore read after it, and before the surface is given up.
  cairo_surface_finish(surface);
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  return path;
}

// Does no range check: x and y must lie inside the picture. The pointer is valid only as long as
// the image keeps its pixels.
const uint8_t* pagePixel(const vxlib::imageio::Image& image, int x, int y) {
  return image.pixels.data() + image.rowBytes * y + size_t(x) * 4;
}

TEST(PdfPages, PagesRenderAtTheRequestedLongerSideWithTheirSizeInPoints) {
  const std::string path = writePdf("sizes.pdf", {{842, 595}, {595.276, 841.89}, {1000, 1}, {500, 500}});
  int32_t count = -1;
  std::string error;
  ASSERT_TRUE(pm::platform::pdfPageCount(path, count, &error)) << error;
  EXPECT_EQ(count, 4);

  // The longer side gets the requested size and the other one follows in proportion: 595 × 1024 /
  // 842 = 723.6, rounded to 724. For page 3 the result would be 1 × 16 / 1000 = 0.016, which is
  // raised to 1. Sizes in points are rounded to whole numbers, 595.276 to 595 and 841.89 to 842.
  const struct {
    int32_t page;
    int32_t size;
    int32_t width, height;
    uint32_t naturalWidth, naturalHeight;
  } cases[] = {
      {1, 1024, 1024, 724, 842, 595}, // A4 landscape
      {2, 1024, 724, 1024, 595, 842}, // A4 portrait
      {3, 16, 16, 1, 1000, 1},        // the short side never drops below 1 pixel
      {4, 100, 100, 100, 500, 500},
  };
  for (const auto& c : cases) {
    vxlib::imageio::Image image;
    ASSERT_TRUE(pm::platform::renderPdfPage(path, c.page, c.size, image, &error))
        << "page " << c.page << ": " << error;
    EXPECT_EQ(image.width, c.width) << "page " << c.page;
    EXPECT_EQ(image.height, c.height) << "page " << c.page;
    EXPECT_EQ(image.sourceWidth, c.naturalWidth) << "page " << c.page;
    EXPECT_EQ(image.sourceHeight, c.naturalHeight) << "page " << c.page;
    EXPECT_EQ(image.rowBytes, uint64_t(c.width) * 4);
    EXPECT_EQ(image.pixels.size(), size_t(c.width) * c.height * 4);
  }
}

TEST(PdfPages, APageTurnedByItsRotateEntryRendersTurned) {
  if (!pm::test::haveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string path = writePdf("landscape.pdf", {{842, 595}});
  const std::string turned = pm::test::makeTempDir("turned") + "/turned.pdf";
  std::string output;
  // qpdf only adds the rotation to the page and leaves the drawn content alone. The page's size in
  // points must be reported as turned too, 595 × 842 instead of 842 × 595.
  ASSERT_EQ(pm::test::run({"qpdf", "--rotate=+90:1", path, turned}, &output), 0) << output;
  vxlib::imageio::Image image;
  std::string error;
  ASSERT_TRUE(pm::platform::renderPdfPage(turned, 1, 1024, image, &error)) << error;
  EXPECT_EQ(image.width, 724);
  EXPECT_EQ(image.height, 1024);
  EXPECT_EQ(image.sourceWidth, 595u);
  EXPECT_EQ(image.sourceHeight, 842u);
}

TEST(PdfPages, TransparentAreasComeOutWhiteAndEveryPixelOpaque) {
  const std::string path = writePdf("translucent.pdf", {{400, 400, true}});
  vxlib::imageio::Image image;
  std::string error;
  // 400 pixels for 400 points is one pixel per point, so the square covers pixels 0 to 99 in both
  // directions and (50, 50) is well inside it.
  ASSERT_TRUE(pm::platform::renderPdfPage(path, 1, 400, image, &error)) << error;
  ASSERT_EQ(image.width, 400);
  EXPECT_EQ(image.format, vxlib::imageio::PixelFormat::rgba8);
  // The page is already laid over white, so the image must not announce any transparency to later
  // steps.
  EXPECT_FALSE(image.hasAlpha);
  EXPECT_FALSE(image.premultiplied);
  EXPECT_EQ(image.orientation, 1);
  EXPECT_EQ(image.bitsPerComponent, 8u);
  // Half-transparent red over white, and white where nothing was drawn.
  const uint8_t* square = pagePixel(image, 50, 50);
  // Half red over white keeps red at 255, while green and blue become 0.5 × 0 + 0.5 × 255 = 127.5.
  // The tolerance of 2 below covers rounding.
  EXPECT_EQ(square[0], 255);
  EXPECT_NEAR(square[1], 128, 2);
  EXPECT_NEAR(square[2], 128, 2);
  const uint8_t* empty = pagePixel(image, 300, 300);
  EXPECT_EQ(std::vector<int>(empty, empty + 3), (std::vector<int>{255, 255, 255}));
  for (size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 255) << "pixel " << i / 4;
}

TEST(PdfPages, ArgumentPageAndAreaErrorsLeaveTheImage) {
  const std::string path = writePdf("three.pdf", {{200, 300}, {200, 300}, {0.5, 300}});
  vxlib::imageio::Image image;
  // A marker shared by all rows. It is never set again, so a single failing call that touches the
  // image shows up in its own row and in those after it.
  image.width = 7;
  // The middle rows use a real file: page 5 of 3 does not exist, and page 3 is only half a point
  // wide. In the last row the longer side would be 100000 pixels, beyond the 32767 that a cairo
  // image surface can have.
  const struct {
    const char* name;
    std::string path;
    int32_t page;
    int32_t size;
    std::string error;
  } cases[] = {
      // Bad arguments are refused before the file is looked at.
      {"page 0", "/nonexistent.pdf", 0, 100, "the page number and the size must be at least 1"},
      {"size 0", "/nonexistent.pdf", 1, 0, "the page number and the size must be at least 1"},
      {"negative page", path, -3, 100, "the page number and the size must be at least 1"},
      {"page past the end", path, 5, 100, "the PDF has no page 5 (it has 3)"},
      {"page narrower than a point", path, 3, 100, "the PDF page has no visible area"},
      {"picture beyond cairo's limit", path, 1, 100000, "the rendered page is empty"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(pm::platform::renderPdfPage(c.path, c.page, c.size, image, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(image.width, 7) << c.name;
    // The same call without an error string has to fail in the same way and must not try to store
    // the text.
    EXPECT_FALSE(pm::platform::renderPdfPage(c.path, c.page, c.size, image))
        << c.name << " without error text";
  }
}

TEST(PdfPages, UnreadableDocumentsGivePopplersTextOrTheOpenFailure) {
  const std::string dir = pm::test::makeTempDir("bad");
  const std::string damaged = dir + "/damaged.pdf";
  ASSERT_TRUE(pm::test::writeFile(damaged, "%PDF-1.4\nthis is not a document\n"));
  const std::string fifo = dir + "/fifo.pdf";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would never return.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string path;
    std::string error;
  };
  std::vector<Case> cases = {
      {"damaged", damaged, "PDF document is damaged (code 4)"},
      {"missing", dir + "/missing.pdf",
       "the PDF could not be opened: open failed: No such file or directory"},
      {"folder", dir, "the PDF could not be opened: not a regular file"},
      {"FIFO without a writer", fifo, "the PDF could not be opened: not a regular file"},
  };
  // Only this row depends on qpdf; without the program the other rows still run, so the test is
  // not skipped.
  if (pm::test::haveProgram("qpdf")) {
    const std::string encrypted = dir + "/encrypted.pdf";
    std::string output;
    // The file asks for a user password on opening, and neither PDF function is given one.
    ASSERT_EQ(pm::test::run({"qpdf", "--encrypt", "user", "owner", "256", "--",
                             writePdf("plain.pdf", {{200, 200}}), encrypted},
                            &output),
              0)
        << output;
    cases.push_back({"password-protected", encrypted, "Document is encrypted (code 1)"});
  }
  for (const Case& c : cases) {
    // Not 0 at the start, so that the check below proves the reset.
    int32_t count = 9;
    std::string error;
    EXPECT_FALSE(pm::platform::pdfPageCount(c.path, count, &error)) << c.name;
    EXPECT_EQ(count, 0) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    vxlib::imageio::Image image;
    EXPECT_FALSE(pm::platform::renderPdfPage(c.path, 1, 100, image, &error)) << c.name;
    // Counting and rendering must report the same text for the same unreadable file.
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(PdfPages, PmtoolCountsAndRendersAPage) {
  const std::string path = writePdf("tool.pdf", {{842, 595}, {595.276, 841.89}});
  const std::string png = pm::test::makeTempDir("out") + "/page.png";
  const std::string pmtool = pm::test::binPath("pmtool");
  std::string output;
  ASSERT_EQ(pm::test::run({pmtool, "pdf", path, "--page", "2", "--size", "512", "-o", png}, &output), 0)
      << output;
  // The shorter side follows from 595.276 × 512 / 841.89 = 362.02.
  EXPECT_EQ(output, "pages: 2\npage 2: 362x512 pixels, 595x842 points\n");
  EXPECT_EQ(pm::test::readFile(png).substr(1, 3), "PNG");
  // A page that does not exist is a failure of the work, exit code 1, and the page count is still
  // printed. An argument that is not a number, as in the last check, is a wrong command line and
  // gives 2.
  EXPECT_EQ(pm::test::run({pmtool, "pdf", path, "--page", "3", "-o", png}, &output), 1);
  EXPECT_EQ(output, "pages: 2\npmtool: pdf: " + path + ": the PDF has no page 3 (it has 2)\n");
  EXPECT_EQ(pm::test::run({pmtool, "pdf", path, "--page", "x"}, &output), 2);
}

} // namespace
