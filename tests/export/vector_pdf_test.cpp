// SPDX-License-Identifier: GPL-3.0-or-later
// Vector documents to PDF, checked with poppler's tools and against librsvg's own rendering.
#include "export/vector_pdf.h"

#include "export/export_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
namespace {

using pm::exportsvc::writeVectorPdf;
using pm::test::run;
using pm::test::writeFile;

// A drawing with paths, a gradient and text, 200 × 100 CSS pixels.
const char* kDrawing = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
  <defs><linearGradient id="g"><stop offset="0" stop-color="#d03020"/><stop offset="1" stop-color="#2040c0"/></linearGradient></defs>
  <rect x="0" y="0" width="200" height="100" fill="#f4f0e8"/>
  <rect x="10" y="10" width="120" height="40" fill="url(#g)"/>
  <circle cx="160" cy="60" r="30" fill="#208040"/>
  <path d="M10 90 L60 60 L110 90 Z" fill="none" stroke="#000" stroke-width="3"/>
  <text x="12" y="78" font-family="sans-serif" font-size="14" fill="#101010">Harbour</text>
</svg>
)svg";

// Every test gets a fresh fixture and so a temporary directory of its own. A test calls source()
// first and writeVectorPdf after it, because the converter fills an existing destination and does
// not create one.
class VectorPdfTest : public ::testing::Test {
protected:
  void SetUp() override { dir = pm::test::makeTempDir("pdf"); }
  // Writes the source and reserves the destination, as the export does.
  std::string source(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(writeFile(dir + "/" + name, bytes));
    // Called again in a loop, this puts an empty out.pdf in place of the previous case's result,
    // so an old PDF cannot satisfy a later case.
    EXPECT_TRUE(writeFile(dir + "/out.pdf", ""));
    return dir + "/" + name;
  }
  std::string out() const { return dir + "/out.pdf"; }
  std::string pdfinfo() {
    std::string text;
    // A PDF that poppler cannot open fails here through the exit status. The text is still
    // returned, so the caller's own checks run and print it.
    EXPECT_EQ(run({"pdfinfo", out()}, &text), 0) << text;
    return text;
  }
  std::string dir;
};

// One CSS pixel becomes one PDF point, so a width of 200 gives a page 200 points wide. A
// percentage says nothing about the page by itself: with width 50% and a viewBox of 300 × 150 the
// page takes the viewBox size. Inches count 90 points each, so 1in × 2in gives 90 × 180.
TEST_F(VectorPdfTest, TheSvgSizeBecomesThePageSize) {
  const struct {
    const char* name;
    const char* svg;
    const char* pageSize;
  } cases[] = {
      {"width and height", R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"/>)",
       "200 x 100 pts"},
      {"a viewBox only", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 480"/>)",
       "640 x 480 pts"},
      {"a relative width with a viewBox",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="50%" viewBox="0 0 300 150"/>)", "300 x 150 pts"},
      {"physical units at 90 dpi", R"(<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="2in"/>)",
       "90 x 180 pts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(writeVectorPdf(source("a.svg", c.svg), out(), &error)) << error;
    const std::string info = pdfinfo();
    // The padding after the colon is pdfinfo's column layout and has to match exactly. Searching
    // for a substring lets further text follow the size.
    EXPECT_NE(info.find(std::string("Page size:       ") + c.pageSize), std::string::npos) << info;
    // The line break belongs to the pattern: without it, a count such as 12 would match as well.
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  }
}

TEST_F(VectorPdfTest, TheDrawingStaysVectorAndLooksAsLibrsvgDrawsIt) {
  // The upper-case extension checks that both canWriteVectorPdf and writeVectorPdf take the name
  // regardless of case.
  const std::string svg = source("A.SVG", kDrawing);
  EXPECT_TRUE(pm::exportsvc::canWriteVectorPdf(svg));
  std::string error;
  ASSERT_TRUE(writeVectorPdf(svg, out(), &error)) << error;

  const std::string info = pdfinfo();
  EXPECT_NE(info.find("Producer:        cairo"), std::string::npos) << info;
  for (const char* absent : {"Title:", "Author:", "Creator:"})
    EXPECT_EQ(info.find(absent), std::string::npos) << info;

  std::string images;
  ASSERT_EQ(run({"pdfimages", "-list", out()}, &images), 0);
  // pdfimages prints two heading lines, the column names and a rule, then one line per image. A
  // drawing that had been rasterised would add a third line break.
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << "only the header, no image:\n" << images;
  std::string text;
  ASSERT_EQ(run({"pdftotext", out(), "-"}, &text), 0);
  // Text turned into outlines would look the same on the page but leave pdftotext no word to find.
  EXPECT_NE(text.find("Harbour"), std::string::npos) << text;

  // At 72 dpi a point is a pixel, so the page comes out at 200 × 100 like the reference, and the
  // two can be compared pixel by pixel.
  ASSERT_EQ(run({"pdftoppm", "-r", "72", "-png", "-singlefile", out(), dir + "/page"}), 0);
  ASSERT_EQ(run({"rsvg-convert", "-b", "white", "-o", dir + "/reference.png", svg}), 0);
  // compare exits with 1 as soon as the images differ, which two renderers' edge smoothing easily
  // causes, so its status is not checked and only the count decides.
  std::string differing;
  // compare writes the count of pixels differing by more than the fuzz to standard error.
  run({"compare", "-metric", "AE", "-fuzz", "12%", dir + "/page.png", dir + "/reference.png", "null:"},
      &differing);
  // Two percent of the 200 × 100 pixels allows fewer than 400 differing ones. If compare printed
  // no number, stod throws and the test fails.
  EXPECT_LT(std::stod(differing), 0.02 * 200 * 100) << differing;
}

TEST_F(VectorPdfTest, RefusalsNameTheirCause) {
  const std::string noConverter =
      "Plovermark for Linux has no converter that writes this document as a vector PDF";
  const std::string noSize = "the SVG has no size of its own (no width / height, no viewBox)";
  const struct {
    const char* name;
    const char* file;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"a PDF", "a.pdf", "%PDF-1.4\n", noConverter},
      {"an EPS", "a.eps", "%!PS-Adobe-3.0 EPSF-3.0\n", noConverter},
      {"an IDML", "a.idml", "PK", noConverter},
      {"an empty SVG", "a.svg", "", "the SVG file cannot be read"},
      {"no SVG at all", "a.svg", "not markup", "the file is not an SVG document librsvg can parse"},
      {"a relative width without viewBox", "a.svg",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="50%"/>)", noSize},
      {"no size at all", "a.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", noSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = source(c.file, c.bytes);
    std::string error;
    EXPECT_FALSE(writeVectorPdf(path, out(), &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(pm::test::readFile(out()), "") << "the reserved file is left for the caller to remove";
  }
  // These names have no files behind them in the test's directory, so the answer rests on the name
  // alone. A yes for an .ai name is therefore no promise: writeVectorPdf can still refuse the file
  // for its content.
  for (const char* file : {"a.pdf", "a.eps", "a.ps", "a.idml"})
    EXPECT_FALSE(pm::exportsvc::canWriteVectorPdf(file));
  EXPECT_TRUE(pm::exportsvc::canWriteVectorPdf("/p/Logo.Ai"));

  // The destination must be the reserved file: nothing is created here.
  const std::string svg = source("b.svg", kDrawing);
  std::string error;
  // The source is a valid drawing, so the destination is the one thing left that can fail.
  EXPECT_FALSE(writeVectorPdf(svg, dir + "/not-reserved.pdf", &error));
  EXPECT_EQ(error, "the destination file could not be opened (error 2: No such file or directory)");
}

TEST_F(VectorPdfTest, AnIllustratorFileIsCopiedWhenItsPdfStartsWithinTheFirstKilobyte) {
  const std::string pdfBody = "%PDF-1.5\n% an Illustrator document's PDF part\n%%EOF\n";
  const std::string refused =
      "this Illustrator file was saved without PDF compatibility: Linux has no converter for it";
  const struct {
    // The five bytes of "%PDF-" must lie wholly within the first 1024. From byte 1019 they end
    // exactly at 1024 and the file is copied; from 1020 they would need 1025 and it is refused.
    size_t markerAt;
    bool copied;
  } cases[] = {{0, true}, {1019, true}, {1020, false}, {4000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("marker at byte " + std::to_string(c.markerAt));
    const std::string path = source("art.ai", std::string(c.markerAt, '\n') + pdfBody);
    std::string error;
    EXPECT_EQ(writeVectorPdf(path, out(), &error), c.copied) << error;
    // The copy is byte for byte, including the line breaks put in front of the marker.
    if (c.copied)
      EXPECT_EQ(run({"cmp", path, out()}), 0);
    else
      EXPECT_EQ(error, refused);
  }
  std::string error;
  // Three bytes are shorter than the marker itself, so the search also has to cope with a file
  // that ends early.
  EXPECT_FALSE(writeVectorPdf(source("tiny.ai", "%PD"), out(), &error));
  EXPECT_EQ(error, refused);
  EXPECT_FALSE(writeVectorPdf(dir + "/missing.ai", out(), &error));
  EXPECT_EQ(error, "the file cannot be read (or is larger than 2 GB)");
}

} // namespace
