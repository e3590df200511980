// SPDX-License-Identifier: GPL-3.0-or-later
// The headless conversion and quick export: each check of a request with its refusal, the notes
// of requests that run, the Convert command's naming, and the readers of format and colour words.
#include "export/headless_export.h"

#include "export/quick_export.h"
#include "export/source_rendering.h"
#include "foundation/path.h"
#include "tests/export/quick_export_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;

class HeadlessExport : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert", "identify", "pdfinfo"})) GTEST_SKIP() << "ImageMagick or pdfinfo missing";
    folder = pm::test::makeTempDir("photos");
    setDevelopStateSource(sidecarDevelopState());
    host.install();
  }
  void TearDown() override {
    RecordingHost::uninstall();
    setExportFileFaultHook(nullptr);
    setDevelopStateSource({});
    detail::setQuickExportFormatRows({});
  }
  std::string path(const std::string& name) const { return folder + "/" + name; }
  // A file of the folder: JPEGs by ImageMagick, SVGs drawn, anything else as bytes.
  std::string make(const std::string& name) {
    const std::string p = path(name);
    const std::string extension = pm::path::lowercaseExtension(name);
    if (extension == "jpg") return makeJpeg(p);
    EXPECT_TRUE(pm::test::writeFile(
        p, extension == "svg"
               ? "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><rect width='40' "
                 "height='30' fill='teal'/></svg>"
               : "not a picture"));
    return p;
  }

  std::string folder;
  RecordingHost host;
};

struct Request {
  std::vector<std::string> files;
  std::string format = "jpeg";
  double quality = 0.85;
  int32_t longEdge = 0;
  std::string colorSpace = "own";
  bool keepMetadata = true;
  std::optional<std::string> destination; // "@file" or "@readonly": made by the test
};

TEST_F(HeadlessExport, EachCheckOfAConversionRefusesWithItsOwnText) {
  static std::string readOnlyFolder;
  setExportFileFaultHook([](ExportFileStep step, const std::string& p) {
    return step == ExportFileStep::FolderAccess && p == readOnlyFolder ? EACCES : 0;
  });
  const std::string hdrReason = colorSpaceProblem(int32_t(ColorSpace::hdr), rowOf(FormatId::jpeg));
  struct Case {
    const char* what;
    Request request;
    std::string refusal;
  };
  auto req = [](std::vector<std::string> files, auto&& change) {
    Request r;
    r.files = std::move(files);
    change(r);
    return r;
  };
  auto same = [](Request&) {};
  const std::vector<Case> cases = {
      {"two videos", req({"v.mov", "w.mp4"}, same), "Videos and audio files are not converted."},
      {"nothing", req({}, same), "No file to convert."},
      {"photos and a document", req({"a.jpg", "b.jpg", "c.jpg", "d.svg"}, same),
       "Convert photos and vector documents separately: the selection has 3 photos and 1 vector documents. A "
       "photo converts into another photo format and a vector document into another vector format — there is "
       "no "
       "destination that would be right for both."},
      {"only PDFs", req({"x.pdf", "y.pdf"}, [](Request& r) { r.format = "pdf"; }),
       "These documents are already PDF: PDF is the only vector format Plovermark can write — SVG and "
       "Illustrator "
       "convert into it, and it converts into nothing else."},
      {"an EPS among SVGs", req({"d.svg", "e.eps"}, [](Request& r) { r.format = "pdf"; }),
       "e.eps cannot be converted to PDF on Linux (no renderer for this document)."},
      {"an unknown format", req({"a.jpg"}, [](Request& r) { r.format = "webp"; }),
       "format «webp»: one of jpeg, png, tiff, heic, avif, jp2, gif, bmp, tga, psd (photos) or pdf (vector "
       "documents)."},
      {"photos into PDF", req({"a.jpg"}, [](Request& r) { r.format = "pdf"; }),
       "Photos do not convert into PDF: it would be a photo inside a vector envelope, the change of family "
       "Convert "
       "never makes."},
      {"a document into PNG", req({"d.svg"}, [](Request& r) { r.format = "png"; }),
       "Vector documents convert only into PDF: PDF is the only vector format Plovermark can write (a "
       "drawing "
       "turned into png would be a photograph of it)."},
      {"a format with a reason", req({"a.jpg"}, [](Request& r) { r.format = "JPEG2000"; }),
       "JPEG 2000 is not available in Plovermark for Linux: no encoder in this test"},
      {"quality 0.7", req({"a.jpg"}, [](Request& r) { r.quality = 0.7; }),
       "quality: one of 1 (Maximum), 0.85 (High), 0.6 (Medium), 0.4 (Low)."},
      {"long edge 3000", req({"a.jpg"}, [](Request& r) { r.longEdge = 3000; }),
       "long_edge: full, 4096, 2048 or 1024."},
      {"a colour word that is no key", req({"a.jpg"}, [](Request& r) { r.colorSpace = "p3"; }),
       "color_space is own, srgb, p3, rec2020 or hdr."},
      {"hdr for photos", req({"a.jpg"}, [](Request& r) { r.colorSpace = "hdr"; }), hdrReason},
      {"a destination that is a file", req({"a.jpg"}, [](Request& r) { r.destination = "@file"; }),
       "destination @file: no such folder."},
      {"a destination that cannot be written",
       req({"a.jpg"}, [](Request& r) { r.destination = "@readonly"; }),
       "destination @readonly: not writable."},
  };
  detail::setQuickExportFormatRows([] {
    std::vector<ExportFormatRow> rows = photoFormats();
    for (ExportFormatRow& row : rows)
      if (formatIdOf(row) == FormatId::jpeg2000) row.unwritableReason = "no encoder in this test";
    return rows;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder = pm::test::makeTempDir("refusals");
    std::vector<std::string> paths;
    for (const std::string& name : c.request.files) paths.push_back(make(name));
    std::optional<std::string> destination = c.request.destination;
    std::string refusal = c.refusal;
    if (destination == "@file") {
      destination = make("not-a-folder.txt");
    } else if (destination == "@readonly") {
      destination = readOnlyFolder = pm::test::makeTempDir("readonly");
    }
    if (destination)
      refusal.replace(refusal.find(*c.request.destination), c.request.destination->size(), *destination);
    const size_t mark = logMark();
    std::vector<std::string> notes;
    std::string formatName = "unset";
    bool called = false;
    EXPECT_EQ(convertHeadless(paths, c.request.format, c.request.quality, c.request.longEdge,
                              c.request.colorSpace, c.request.keepMetadata, destination, &notes, &formatName,
                              [&](const HeadlessOutcome&) { called = true; }),
              refusal);
    EXPECT_EQ(formatName, "unset");
    EXPECT_FALSE(called);
    const std::vector<std::string> log = linesSince(mark);
    const bool media = std::string(c.what) == "two videos";
    EXPECT_EQ(log, media ? std::vector<std::string>{"convert (MCP): 2 video / audio file(s) skipped"}
                         : std::vector<std::string>{});
    std::vector<std::string> names = pm::test::namesIn(folder);
    EXPECT_EQ(names.size(), c.request.files.size() + (c.request.destination == "@file" ? 1 : 0))
        << "nothing written: " << ::testing::PrintToString(names);
  }
  EXPECT_EQ(exportsRunning().load(), 0);
}

TEST_F(HeadlessExport, RequestsThatRunCarryTheirNotesAndTheConvertCommandsNames) {
  struct Case {
    const char* what;
    Request request;
    std::vector<std::string> notes;
    std::string formatName, line;
    std::vector<std::string> written; // names in the folder, and what identify says of each
    std::vector<std::string> identified;
  };
  const std::vector<Case> cases = {
      {"the Convert command's naming",
       {{"IMG_0001.jpg"}},
       {},
       "JPEG",
       "convert (MCP): 1 file(s) → JPEG (full size) next to the originals",
       {"IMG_0001 2.jpg"},
       {"JPEG 64x48"}},
      {"lossless with a quality",
       {{"a.jpg"}, "png", 1.0, 1024},
       {"PNG is lossless: quality does not apply (the sheet greys it out)."},
       "PNG",
       "convert (MCP): 1 file(s) → PNG @1024px next to the originals",
       {"a.png"},
       {"PNG 64x48"}}, // a photo smaller than the long edge keeps its size
      {"a format that carries no metadata",
       {{"a.jpg"}, "BMP"},
       {"BMP does not carry EXIF / IPTC / GPS on Linux: the file is written without them."},
       "BMP",
       "convert (MCP): 1 file(s) → BMP (full size) next to the originals",
       {"a.bmp"},
       {"BMP3 64x48"}},
      {"a document keeps its geometry",
       {{"d.svg"}, "pdf", 0.85, 0, "srgb"},
       {"A vector document keeps its geometry: long_edge and color_space do not apply."},
       "PDF",
       "convert (MCP): 1 file(s) → PDF (full size) next to the originals",
       {"d.pdf"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder = pm::test::makeTempDir("runs");
    std::vector<std::string> paths;
    for (const std::string& name : c.request.files) paths.push_back(make(name));
    const size_t mark = logMark();
    std::vector<std::string> notes;
    std::string formatName;
    Delivery<HeadlessOutcome> delivery;
    ASSERT_EQ(convertHeadless(paths, c.request.format, c.request.quality, c.request.longEdge,
                              c.request.colorSpace, c.request.keepMetadata, std::nullopt, &notes, &formatName,
                              delivery.receiver()),
              "");
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(formatName, c.formatName);
    const HeadlessOutcome outcome = delivery.wait();
    std::vector<std::string> expected;
    for (const std::string& name : c.written) expected.push_back(path(name));
    EXPECT_EQ(outcome.exported, expected);
    EXPECT_TRUE(outcome.failed.empty()) << ::testing::PrintToString(outcome.failed);
    for (size_t i = 0; i < c.identified.size(); ++i) EXPECT_EQ(identifyOf(expected[i]), c.identified[i]);
    const std::vector<std::string> log = linesSince(mark);
    EXPECT_TRUE(contains(log, c.line)) << ::testing::PrintToString(log);
    EXPECT_TRUE(contains(log, "convert (MCP): 1 file(s) written"));
  }
  EXPECT_EQ(exportsRunning().load(), 0);
}

TEST_F(HeadlessExport, AFileThatFailsIsListedWithItsReason) {
  const std::string good = make("a.jpg");
  const std::string bad = make("b.jpg");
  ASSERT_TRUE(pm::test::writeFile(bad, "not a JPEG at all"));
  std::vector<std::string> notes;
  std::string formatName;
  Delivery<HeadlessOutcome> delivery;
  ASSERT_EQ(convertHeadless({good, bad}, "jpeg", 0.85, 0, "own", true, std::nullopt, &notes, &formatName,
                            delivery.receiver()),
            "");
  const HeadlessOutcome outcome = delivery.wait();
  EXPECT_EQ(outcome.exported, (std::vector<std::string>{path("a 2.jpg")}));
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].rfind("b.jpg (", 0), 0u) << outcome.failed[0];
  EXPECT_FALSE(pm::path::exists(path("b 2.jpg")));
}

// The disk's refusal of one file's bytes, which reaches the run after its writer has gone on to the
// next file, fails that file alone with the reason; no name ever points at its bytes.
TEST_F(HeadlessExport, AFileWhoseBytesTheDiskRefusesFailsAloneAndGetsNoName) {
  const std::vector<std::string> sources = {make("a.jpg"), make("b.jpg"), make("c.jpg")};
  setExportFileFaultHook([](ExportFileStep step, const std::string& p) {
    return step == ExportFileStep::Sync && pm::path::lastComponent(p).rfind(".b.plovermark-part-", 0) == 0
               ? EIO
               : 0;
  });
  const size_t mark = logMark();
  std::vector<std::string> notes;
  std::string formatName;
  Delivery<HeadlessOutcome> delivery;
  ASSERT_EQ(convertHeadless(sources, "tiff", 0.85, 0, "own", true, std::nullopt, &notes, &formatName,
                            delivery.receiver()),
            "");
  const HeadlessOutcome outcome = delivery.wait();
  const std::string reason =
      "the converted file could not be written to the disk (error 5: Input/output error)";
  EXPECT_EQ(outcome.exported, (std::vector<std::string>{path("a.tif"), path("c.tif")}));
  EXPECT_EQ(outcome.failed, (std::vector<std::string>{"b.jpg (" + reason + ")"}));
  EXPECT_TRUE(contains(linesSince(mark), "convert (MCP): b.jpg not converted — " + reason));
  EXPECT_EQ(identifyOf(path("c.tif")), "TIFF 64x48");
  // The pictures that were written, with the sidecars of pictures beside their photos, and nothing
  // else: neither b's picture nor its sidecar nor any part file.
  EXPECT_EQ(pm::test::namesIn(folder), (std::vector<std::string>{"a.jpg", "a.tif", "a.tif.xmp", "b.jpg",
                                                                 "c.jpg", "c.tif", "c.tif.xmp"}));
  EXPECT_EQ(exportsRunning().load(), 0);
}

TEST_F(HeadlessExport, AHeadlessQuickExportAnswersWithTheOutcomeAndNoNotice) {
  EXPECT_EQ(quickExportHeadless({}, loadQuickExportSettings(), {}), "no photo to export.");
  EXPECT_EQ(quickExportHeadless({make("v.mov"), make("w.mov")}, loadQuickExportSettings(), {}),
            "Quick Export: video and audio files are not exported (2 skipped)");
  QuickExportSettings settings = loadQuickExportSettings();
  settings.suffix = "_web";
  settings.longEdge = 0;
  settings.colorSpace = "display p3"; // no key: sRGB
  settings.saveInto = "subfolder";
  settings.subfolder = "Web";
  Delivery<HeadlessOutcome> delivery;
  ASSERT_EQ(quickExportHeadless({make("a.jpg"), make("m.mov")}, settings, delivery.receiver()), "");
  const HeadlessOutcome outcome = delivery.wait();
  EXPECT_EQ(outcome.exported, (std::vector<std::string>{path("Web/a_web.jpg")}));
  EXPECT_EQ(outcome.skipped, (std::vector<std::string>{"m.mov"}));
  EXPECT_EQ(outcome.destinationText, "subfolder «Web»");
  EXPECT_EQ(outcome.summary, "JPEG full size sRGB");
  EXPECT_TRUE(outcome.notes.empty());
  EXPECT_EQ(identifyOf(outcome.exported[0]), "JPEG 64x48");
  EXPECT_TRUE(host.notices.empty());
}

TEST(HeadlessArguments, FormatAndColourWordsGiveTheirKeys) {
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"jpeg", "jpg"},  {"JPG", "jpg"},   {"Tiff", "tif"},     {"tif", "tif"},
      {"HEIC", "heic"}, {"avif", "avif"}, {"JPEG2000", "jp2"}, {"jp2", "jp2"},
      {"gif", "gif"},   {"bmp", "bmp"},   {"tga", "tga"},      {"psd", "psd"},
      {"PDF", "pdf"},   {"png", "png"},   {"webp", ""},        {"jpeg 2000", ""},
      {"", ""},         {"JPÉG", ""}};
  for (const auto& [word, key] : formats) EXPECT_EQ(formatKeyFromArgument(word), key) << word;
  const std::vector<std::pair<std::string, std::optional<std::string>>> spaces = {
      {"P3", "displayP3"},        {"displayp3", "displayP3"},
      {"DisplayP3", "displayP3"}, {"display p3", std::nullopt},
      {"SRGB", "srgb"},           {"own", "own"},
      {"Rec2020", "rec2020"},     {"hdr", "hdr"},
      {"rec.2020", std::nullopt}, {"", std::nullopt}};
  for (const auto& [word, key] : spaces) EXPECT_EQ(colorSpaceKeyFromArgument(word), key) << word;
}

} // namespace
