// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of document pages and SVG rasterising, checked against rsvg-convert and pdfinfo.
#include "decode/document_pages.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/input_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vxlib::imageio::Image;

// The path comes back even when the write fails: EXPECT_TRUE records the failure and goes on,
// since ASSERT_TRUE can't be used in a function that returns a value. The render that follows then
// fails as well.
std::string writeSvg(const std::string& name, const std::string& body) {
  const std::string path = pm::test::makeTempDir("svg") + "/" + name;
  EXPECT_TRUE(pm::test::writeFile(path, body));
  return path;
}

// Both arguments are pasted in unescaped, so attribute values use single quotes and the content
// must be well-formed XML. The xlink namespace has to be declared here because the external image
// tests write xlink:href.
std::string svgDocument(const std::string& rootAttributes, const std::string& content) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
         rootAttributes + ">" + content + "</svg>";
}

// Rows are found through rowBytes, not width, so padded rows would work too. With 64 bytes a row,
// pixel (8, 12) starts at byte 12 * 64 + 8 * 4 = 800. There is no bounds check, and the pointer is
// good only while the image keeps its pixel buffer.
const uint8_t* svgPixel(const Image& image, int x, int y) {
  return image.pixels.data() + image.rowBytes * size_t(y) + size_t(x) * 4;
}

// rsvg-convert's rendering of the file at exactly width × height, premultiplied like ours.
bool referenceRender(const std::string& svg, int width, int height, Image& reference) {
  const std::string png = svg + ".reference.png";
  std::string output;
  // Width and height are both passed, so the reference has the size of the raster under test and
  // can be compared pixel by pixel. A caller checks that the program is installed first; otherwise
  // its absence would count as a failure here.
  if (pm::test::run({"rsvg-convert", "-w", std::to_string(width), "-h", std::to_string(height), "-f", "png",
                     "-o", png, svg},
                    &output) != 0) {
    ADD_FAILURE() << output;
    return false;
  }
  vxlib::imageio::DecodeOptions options;
  // PNG stores straight alpha. Without this option, a half-transparent pure red would read 255
  // here against about 128 in the raster under test.
  options.premultiplyAlpha = true;
  std::string error;
  if (!vxlib::imageio::decodeFile(png, options, reference, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  return true;
}

// The largest per-channel difference between two rgba8 images of one size.
int largestDifference(const Image& a, const Image& b) {
  // The loops run over the size of a and index b with the same coordinates, so a smaller b would
  // be read past its end. The caller asserts equal sizes first.
  int largest = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const uint8_t* p = svgPixel(a, x, y);
      const uint8_t* q = svgPixel(b, x, y);
      for (int c = 0; c < 4; ++c) {
        // An opaque reference may come without alpha: compare its colour only.
        if (c == 3 && !b.hasAlpha) continue;
        largest = std::max(largest, std::abs(int(p[c]) - int(q[c])));
      }
    }
  return largest;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// ahead of the work that needs the program. In a helper it would leave only the helper.
#define REQUIRE_PROGRAM(name)                                                                                \
  if (!pm::test::haveProgram(name)) GTEST_SKIP() << name << " is not installed"

// The shapes are laid out for a 200 × 100 area, and the first rectangle covers all of it with an
// opaque colour. The PDF page test relies on that when it expects alpha 255 near the corner.
const std::string kPicture = "<rect width='100%' height='100%' fill='#3060c0'/>"
                             "<circle cx='50' cy='40' r='30' fill='#f0a020'/>"
                             "<path d='M120 10 L190 90 L130 90 Z' fill='#20a050' fill-opacity='0.5'/>";

// Each row is rendered by rasterizeSvg, checked for size and pixel layout, and then compared with
// rsvg-convert at the same size.
TEST(SvgRaster, SizesAndPixelsMatchRsvgConvert) {
  REQUIRE_PROGRAM("rsvg-convert");
  const struct {
    const char* rootAttributes;
    // The longer side of the raster takes this value and the other side follows the document's
    // proportions. For the 2in × 1in row the source is 180 × 90, so 360 scales it by 2 to 360 ×
    // 180.
    int maxPx;
    int width, height;         // expected raster
    uint32_t sourceW, sourceH; // the document's own size
    // The default lets the other rows leave this out; only the zero-width row sets it to false.
    bool compared = true;      // rsvg-convert draws it too
  } cases[] = {
      {"viewBox='0 0 200 100'", 512, 512, 256, 200, 100},                          // no size: the view box
      {"width='10' height='10' viewBox='0 0 200 100'", 256, 256, 256, 10, 10},     // scaled up
      {"width='2in' height='1in' viewBox='0 0 200 100'", 360, 360, 180, 180, 90},  // inches at 90 dpi
      {"width='50%' height='100' viewBox='0 0 200 100'", 300, 300, 150, 200, 100}, // relative: view box
      {"width='200' height='100'", 100, 100, 50, 200, 100},                        // scaled down
      // A zero width falls back to the view box (rsvg-convert refuses such a file).
      {"width='0' height='100' viewBox='0 0 200 100'", 64, 64, 32, 200, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rootAttributes);
    const std::string path = writeSvg("doc.svg", svgDocument(c.rootAttributes, kPicture));
    Image image;
    std::string error;
    ASSERT_TRUE(pm::decode::rasterizeSvg(path, c.maxPx, image, &error)) << error;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.sourceWidth, c.sourceW);
    EXPECT_EQ(image.sourceHeight, c.sourceH);
    EXPECT_EQ(image.format, vxlib::imageio::PixelFormat::rgba8);
    EXPECT_EQ(image.rowBytes, uint64_t(c.width) * 4);
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_TRUE(image.premultiplied);
    EXPECT_EQ(image.colorSpace, vxlib::imageio::ColorSpaceKind::sRGB);
    EXPECT_EQ(image.bitsPerComponent, 8u);
    EXPECT_EQ(image.orientation, 1);
    // The size and format checks above still hold for a row that has no reference picture.
    if (!c.compared) continue;
    Image reference;
    ASSERT_TRUE(referenceRender(path, c.width, c.height, reference));
    // These two must be assertions that stop the test, because largestDifference indexes the
    // reference with the raster's dimensions.
    ASSERT_EQ(reference.width, image.width);
    ASSERT_EQ(reference.height, image.height);
    // Two renderings may differ by up to 2 of 255 levels in a channel; a single channel off by 3
    // anywhere fails the row.
    EXPECT_LE(largestDifference(image, reference), 2);
  }
}

// With nothing in the document to give a size, the request of 300 serves as both the raster size
// and the source size.
TEST(SvgRaster, NoSizeAndNoViewBoxIsSquareAtTheRequest) {
  const std::string path =
      writeSvg("plain.svg", svgDocument("", "<rect width='50' height='50' fill='red'/>"));
  Image image;
  std::string error;
  ASSERT_TRUE(pm::decode::rasterizeSvg(path, 300, image, &error)) << error;
  EXPECT_EQ(image.width, 300);
  EXPECT_EQ(image.height, 300);
  EXPECT_EQ(image.sourceWidth, 300u);
  EXPECT_EQ(image.sourceHeight, 300u);
  // Drawn at scale 1: the 50-pixel square is red, the rest stays transparent.
  EXPECT_EQ(std::vector<uint8_t>(svgPixel(image, 10, 10), svgPixel(image, 10, 10) + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  // The expected vector is wrapped in parentheses because the preprocessor would otherwise split
  // the macro's arguments at the commas inside the braces.
  EXPECT_EQ(std::vector<uint8_t>(svgPixel(image, 200, 200), svgPixel(image, 200, 200) + 4),
            (std::vector<uint8_t>{0, 0, 0, 0}));
}

// Half of 255 is 127.5, so 127 and 128 both pass. Straight alpha would leave red at 255, and a
// swapped channel order would put the red in p[2], so either mistake fails. The 4 × 4 document is
// scaled by 4, which puts pixel (8, 8) in its middle.
TEST(SvgRaster, HalfTransparentRedIsPremultipliedRgba) {
  const std::string path =
      writeSvg("half.svg", svgDocument("width='4' height='4'", "<rect width='4' height='4' fill='#ff0000' "
                                                               "fill-opacity='0.5'/>"));
  Image image;
  std::string error;
  ASSERT_TRUE(pm::decode::rasterizeSvg(path, 16, image, &error)) << error;
  const uint8_t* p = svgPixel(image, 8, 8);
  EXPECT_NEAR(p[0], 128, 1);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0);
  EXPECT_NEAR(p[3], 128, 1);
}

TEST(SvgRaster, ExternalImagesLoadOnlyFromBesideTheFile) {
  REQUIRE_PROGRAM("rsvg-convert");
  // A red picture beside the document and the same picture one folder up.
  const std::string folder = pm::test::makeTempDir("external");
  ASSERT_EQ(::mkdir((folder + "/doc").c_str(), 0755), 0);
  const std::string red =
      writeSvg("red.svg", svgDocument("width='8' height='8'", "<rect width='8' height='8' "
                                                              "fill='red'/>"));
  std::string png;
  // Both folders get the same picture, so a difference between the cases can come only from where
  // the href points.
  ASSERT_EQ(pm::test::run({"rsvg-convert", "-o", folder + "/doc/red.png", red}, &png), 0) << png;
  ASSERT_EQ(pm::test::run({"rsvg-convert", "-o", folder + "/red.png", red}, &png), 0) << png;

  const struct {
    const char* href;
    bool drawn;
  } cases[] = {{"red.png", true}, {"../red.png", false}, {"/etc/passwd", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    const std::string path = folder + "/doc/picture.svg";
    ASSERT_TRUE(pm::test::writeFile(
        path, svgDocument("width='8' height='8'",
                          std::string("<image width='8' height='8' xlink:href='") + c.href + "'/>")));
    Image image;
    std::string error;
    // A refused image is not an error: the render still succeeds and leaves the place of the image
    // transparent, which the alpha check below tells apart.
    ASSERT_TRUE(pm::decode::rasterizeSvg(path, 16, image, &error)) << error;
    EXPECT_EQ(svgPixel(image, 8, 8)[3], c.drawn ? 255 : 0);
    if (c.drawn) EXPECT_EQ(svgPixel(image, 8, 8)[0], 255);
  }
}

TEST(SvgRaster, AFifoInTheFolderTreeTurnsExternalResourcesOff) {
  REQUIRE_PROGRAM("rsvg-convert");
  // A FIFO below the document's folder would block librsvg's open for ever; with one there the
  // document renders without its external resources, whether it names the FIFO or not.
  const std::string folder = pm::test::makeTempDir("fifo");
  ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
  const std::string red =
      writeSvg("red.svg", svgDocument("width='8' height='8'", "<rect width='8' height='8' "
                                                              "fill='red'/>"));
  std::string output;
  ASSERT_EQ(pm::test::run({"rsvg-convert", "-o", folder + "/red.png", red}, &output), 0) << output;
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, folder + "/sub/pipe.png"));
  // The first href names an ordinary picture that would load if there were no FIFO in the tree;
  // the second names the FIFO itself.
  for (const char* href : {"red.png", "sub/pipe.png"}) {
    SCOPED_TRACE(href);
    const std::string path = folder + "/picture.svg";
    // The image element comes after the blue rectangle and covers the whole document. Had red.png
    // been drawn, it would have hidden the blue at the first pixel checked below.
    ASSERT_TRUE(pm::test::writeFile(
        path, svgDocument("width='8' height='8'",
                          std::string("<rect width='8' height='4' fill='blue'/><image width='8' height='8' "
                                      "xlink:href='") +
                              href + "'/>")));
    Image image;
    std::string error;
    // Opening a FIFO for reading blocks until a writer comes, and none does here, so the render
    // goes through withinTime instead of being called directly.
    const bool ok =
        pm::test::withinTime(href, [&] { return pm::decode::rasterizeSvg(path, 16, image, &error); });
    ASSERT_TRUE(ok) << error;
    // The document is scaled by 2, so the blue half fills rows 0 to 7. Row 2 lies in it, while row
    // 12 could be painted only by the external image.
    EXPECT_EQ(svgPixel(image, 8, 2)[2], 255); // the document's own drawing
    EXPECT_EQ(svgPixel(image, 8, 12)[3], 0);  // no external picture
  }
}

TEST(SvgRaster, UnreadableAndForeignFilesFailWithTheirTexts) {
  const std::string folder = pm::test::makeTempDir("bad");
  const std::string empty = folder + "/empty.svg";
  const std::string text = folder + "/text.svg";
  // This one is well-formed XML with the wrong root element, whereas the text file is not XML at
  // all. Both must end in the same parse error.
  const std::string html = folder + "/html.svg";
  const std::string fifo = folder + "/fifo.svg";
  ASSERT_TRUE(pm::test::writeFile(empty, ""));
  ASSERT_TRUE(pm::test::writeFile(text, "hello, not a picture"));
  ASSERT_TRUE(pm::test::writeFile(html, "<html><body>x</body></html>"));
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, fifo));
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {empty, "the SVG file cannot be read"},
      {folder + "/missing.svg", "the SVG file cannot be read"},
      {fifo, "the SVG file cannot be read"},
      {folder, "the SVG file cannot be read"},
      {text, "the file is not an SVG document librsvg can parse"},
      {html, "the file is not an SVG document librsvg can parse"},
  };
  for (const auto& c : cases) {
    Image image;
    // The 7 is a marker: a failed render must leave the caller's image untouched, and the last
    // check of the loop looks for it.
    image.width = 7;
    std::string error;
    const bool ok =
        pm::test::withinTime(c.path, [&] { return pm::decode::rasterizeSvg(c.path, 64, image, &error); });
    EXPECT_FALSE(ok) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(image.width, 7) << "written on failure: " << c.path;
  }
}

// Shared by both hooks below, which are plain functions and can't capture a counter. The test sets
// it back to 0 before installing either one.
std::atomic<int> gSvgReads{0};
int countReads(pm::InputFileStep step, const std::string&, size_t*) {
  if (step == pm::InputFileStep::Read) ++gSvgReads;
  return 0;
}
// Ending the file at its first read spares the test from loading 256 MiB, while the count still
// shows that reading was attempted.
int endAtFirstRead(pm::InputFileStep step, const std::string&, size_t*) {
  if (step == pm::InputFileStep::Read) {
    ++gSvgReads;
    return pm::kInputFileEnd;
  }
  return 0;
}

TEST(SvgRaster, SizeIsCheckedBeforeTheFileIsRead) {
  const std::string folder = pm::test::makeTempDir("large");
  // Sparse files: one byte over 256 MiB, and exactly 256 MiB.
  const std::string over = folder + "/over.svg";
  const std::string exact = folder + "/exact.svg";
  for (const auto& [path, size] :
       {std::pair{over, pm::decode::kSvgMaxFileBytes + 1}, std::pair{exact, pm::decode::kSvgMaxFileBytes}}) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Growing the file with ftruncate gives it its length without writing any data.
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
  }
  Image image;
  std::string error;
  gSvgReads = 0;
  // The hook is global, so it is removed right after the render. The check in between is an
  // EXPECT, which does not return on failure; an ASSERT there could leave the hook installed for
  // later tests.
  pm::setInputFileFaultHook(countReads);
  EXPECT_FALSE(pm::decode::rasterizeSvg(over, 64, image, &error));
  pm::setInputFileFaultHook(nullptr);
  EXPECT_EQ(error, "the SVG file is larger than 256 MB");
  EXPECT_EQ(gSvgReads.load(), 0) << "the file was read before its size was refused";

  // Exactly 256 MiB passes the size check and is read (here cut short by the hook).
  gSvgReads = 0;
  pm::setInputFileFaultHook(endAtFirstRead);
  EXPECT_FALSE(pm::decode::rasterizeSvg(exact, 64, image, &error));
  pm::setInputFileFaultHook(nullptr);
  // This text, and not the one about 256 MB, shows that the limit itself is still accepted and
  // only one byte more is refused.
  EXPECT_EQ(error, "the SVG file cannot be read");
  EXPECT_GE(gSvgReads.load(), 1);
}

// A PDF of count pages made by rsvg-convert, each page 200 × 100 pixels at 90 dpi: 150 × 75 points.
std::string makePdf(const std::string& name, int count) {
  const std::string folder = pm::test::makeTempDir("pdf");
  // rsvg-convert makes one page from each input file, so the page files appended below set both
  // the number and the order of the pages.
  std::vector<std::string> args = {"rsvg-convert", "-f", "pdf", "-o", folder + "/" + name};
  for (int i = 0; i < count; ++i) {
    const std::string page = folder + "/page" + std::to_string(i) + ".svg";
    EXPECT_TRUE(pm::test::writeFile(page, svgDocument("width='200' height='100'", kPicture)));
    args.push_back(page);
  }
  std::string output;
  EXPECT_EQ(pm::test::run(args, &output), 0) << output;
  return folder + "/" + name;
}

// Gives -1 when pdfinfo fails or prints no such line, which no real page count can equal. The 6
// skips the label, and atoi passes over the blanks before the number.
int pdfinfoPages(const std::string& path) {
  std::string output;
  if (pm::test::run({"pdfinfo", path}, &output) != 0) return -1;
  const size_t at = output.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 6);
}

TEST(DocumentPages, PageCountsEqualPdfinfo) {
  REQUIRE_PROGRAM("rsvg-convert");
  REQUIRE_PROGRAM("pdfinfo");
  for (int count : {1, 3}) {
    const std::string pdf = makePdf("doc.pdf", count);
    EXPECT_EQ(pm::decode::documentPageCount(pdf), pdfinfoPages(pdf));
    EXPECT_EQ(pm::decode::documentPageCount(pdf), count);
    // Illustrator files are PDF inside.
    const std::string ai = pdf.substr(0, pdf.size() - 4) + ".ai";
    // The bytes are copied unchanged and only the name differs: doc.pdf loses its last four
    // characters and becomes doc.ai.
    ASSERT_TRUE(pm::test::writeFile(ai, pm::test::readFile(pdf)));
    EXPECT_EQ(pm::decode::documentPageCount(ai), count);
  }
  const std::string folder = pm::test::makeTempDir("counts");
  ASSERT_TRUE(pm::test::writeFile(folder + "/broken.pdf", "%PDF-1.4 broken"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/layout.idml", "PK\x03\x04"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/a.svg", svgDocument("", "")));
  ASSERT_TRUE(pm::test::writeFile(folder + "/a.eps", "%!PS-Adobe-3.0 EPSF-3.0\n"));
  // Files that are damaged, missing or of another type count as one page instead of reporting an
  // error. The name missing.pdf is deliberately never written.
  for (const char* name : {"broken.pdf", "layout.idml", "a.svg", "a.eps", "missing.pdf"})
    EXPECT_EQ(pm::decode::documentPageCount(folder + "/" + name), 1) << name;
}

TEST(DocumentPages, PdfPagesRenderAtTheirSizeAndFailPastTheEnd) {
  REQUIRE_PROGRAM("rsvg-convert");
  const std::string pdf = makePdf("three.pdf", 3);
  Image image;
  std::string error;
  // The 150 × 75 page is scaled until its longer side is 400, which makes the height 75 * 400 /
  // 150 = 200. The source size stays in points.
  ASSERT_TRUE(pm::decode::renderDocumentPage(pdf, 2, 400, image, &error)) << error;
  EXPECT_EQ(image.width, 400);
  EXPECT_EQ(image.height, 200);
  EXPECT_EQ(image.sourceWidth, 150u);
  EXPECT_EQ(image.sourceHeight, 75u);
  EXPECT_EQ(svgPixel(image, 10, 10)[3], 255);
  // A page below 1 is page 1.
  ASSERT_TRUE(pm::decode::renderDocumentPage(pdf, 0, 100, image, &error)) << error;
  EXPECT_EQ(image.width, 100);
  // Only the low end is corrected: page 0 was drawn as page 1 above, but a page past the last is
  // refused with the real count in the text.
  EXPECT_FALSE(pm::decode::renderDocumentPage(pdf, 4, 100, image, &error));
  EXPECT_EQ(error, "the PDF has no page 4 (it has 3)");
}

TEST(DocumentPages, RefusalsCarryTheirTexts) {
  const std::string folder = pm::test::makeTempDir("refusals");
  const std::string svg = folder + "/a.svg";
  const std::string eps = folder + "/a.eps";
  const std::string ps = folder + "/a.ps";
  const std::string idml = folder + "/a.idml";
  ASSERT_TRUE(pm::test::writeFile(svg, svgDocument("viewBox='0 0 200 100'", kPicture)));
  const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\nnewpath 0 0 moveto "
                                 "100 100 lineto stroke\nshowpage\n%%EOF\n";
  ASSERT_TRUE(pm::test::writeFile(eps, postscript));
  ASSERT_TRUE(pm::test::writeFile(ps, postscript));
  ASSERT_TRUE(pm::test::writeFile(idml, "PK\x03\x04"));

  Image image;
  std::string error;
  // The SVG does have a renderer, but for page 1 only. For the .idml file the page decides which
  // text comes back: page 1 names the extension, page 3 names the page.
  EXPECT_FALSE(pm::decode::renderDocumentPage(svg, 2, 256, image, &error));
  EXPECT_EQ(error, "this document has no renderer for page 2");
  EXPECT_FALSE(pm::decode::renderDocumentPage(idml, 1, 256, image, &error));
  EXPECT_EQ(error, "no renderer for .idml on this system");
  EXPECT_EQ(pm::decode::documentPageCount(idml), 1);
  EXPECT_FALSE(pm::decode::renderDocumentPage(idml, 3, 256, image, &error));
  EXPECT_EQ(error, "this document has no renderer for page 3");

  for (const std::string& path : {eps, ps}) {
    const std::string extension = path.substr(path.rfind('.') + 1);
    const std::string prefix = "no renderer for ." + extension + " on this system (not a PDF: ";
    EXPECT_FALSE(pm::decode::renderDocumentPage(path, 1, 256, image, &error));
    // Only the start is compared, because the rest is whatever the PDF renderer reported. The size
    // check after it asks for at least one character besides the closing bracket.
    EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_GT(error.size(), prefix.size() + 1) << "the PDF renderer's own text is missing";
    EXPECT_EQ(error.back(), ')');
    // A later page gives the PDF renderer's text alone.
    std::string later;
    // The text goes into its own string so that error still holds the page 1 message, which must
    // be exactly this text inside the prefix and bracket.
    EXPECT_FALSE(pm::decode::renderDocumentPage(path, 2, 256, image, &later));
    EXPECT_EQ(error, prefix + later + ")");
  }
  EXPECT_FALSE(pm::decode::hasDocumentRenderer(eps));
  EXPECT_FALSE(pm::decode::hasDocumentRenderer(idml));
}

// Requests are held to 16 to 4096 for the longer side, and the shorter side follows the 2:1 shape.
// It may therefore fall below 16, as with a request of 8, which gives 16 × 8.
TEST(DocumentPages, RequestedSizesAreClamped) {
  const std::string path = writeSvg(
      "clamp.svg", svgDocument("viewBox='0 0 200 100'", "<rect width='200' height='100' fill='red'/>"));
  const struct {
    int32_t request, width, height;
  } cases[] = {{8, 16, 8}, {-5, 16, 8}, {10000, 4096, 2048}, {700, 700, 350}};
  for (const auto& c : cases) {
    Image image;
    std::string error;
    ASSERT_TRUE(pm::decode::renderDocumentPage(path, 1, c.request, image, &error)) << error;
    EXPECT_EQ(image.width, c.width) << c.request;
    EXPECT_EQ(image.height, c.height) << c.request;
  }
}

TEST(DocumentPages, BadgesAndPlaceholderSizes) {
  // The badge is the text after the last dot in upper case, so report.final.pdf gives PDF, and a
  // name without a dot gives a question mark. Bytes outside ASCII pass through unchanged.
  const struct {
    const char* path;
    const char* badge;
  } badges[] = {{"/a/report.final.pdf", "PDF"},
                {"/a/noextension", "?"},
                {"/a/x.Svg", "SVG"},
                {"/a/x.idml", "IDML"},
                {"/a/x.\xc3\xa9ps", "\xc3\xa9PS"}};
  for (const auto& c : badges) EXPECT_EQ(pm::decode::documentBadgeText(c.path), c.badge) << c.path;
  // Each pair is a request and its result. The range is 32 to 1024 with both ends allowed, and a
  // negative request is raised to 32 like any other small one.
  const int32_t sizes[][2] = {{10, 32}, {5000, 1024}, {32, 32}, {1024, 1024}, {300, 300}, {-1, 32}};
  for (const auto& s : sizes) EXPECT_EQ(pm::decode::clampPlaceholderSize(s[0]), s[1]) << s[0];
}

} // namespace
