// SPDX-License-Identifier: GPL-3.0-or-later
// File kinds from names: the extension sets, each kind test and the kind names.
#include "foundation/filetypes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace ft = pm::filetypes;

namespace {

using Set = std::set<std::string>;

// Holds the extension sets, the kind tests and the kind names against tables written out by hand.
// The sets come first, since the kind tests answer for whole file names what the sets say about
// bare extensions. The kind names take an extension alone and cover some that no set lists. A last
// test asks pmtool about one file name and looks for the same answers in its output.
TEST(FileKinds, SetsHoldExactlyTheirMembers) {
  const Set image{"jpg",  "jpeg", "jpe",  "png",  "tif", "tiff", "heic",  "heif", "hif", "heics",
                  "avci", "avif", "webp", "jxl",  "jp2", "jpf",  "jpx",   "j2k",  "j2c", "gif",
                  "bmp",  "dib",  "ico",  "icns", "tga", "pict", "pct",   "sgi",  "pbm", "pgm",
                  "ppm",  "pfm",  "hdr",  "exr",  "mpo", "dcm",  "dicom", "psd"};
  const Set raw{"cr2", "cr3", "nef", "arw", "raf", "dng", "orf", "rw2", "pef", "srw", "kdc", "3fr"};
  const Set secondary{"nrw", "rwl", "srf", "sr2", "erf", "mos", "mrw",
                      "iiq", "fff", "dcr", "crw", "mef", "raw"};
  const Set vector{"svg", "pdf", "ai", "eps", "ps", "idml"};
  const Set video{"mp4", "mov", "m4v"};
  const Set audio{"mp3", "m4a", "aac", "wav", "aiff", "aif", "flac", "caf"};
  struct Case {
    const Set& actual;
    const Set expected;
    // Counted separately from the list, because a std::set silently drops a repeated entry; a
    // member typed twice would otherwise go unnoticed.
    size_t size;
  } const cases[] = {
      {ft::imageExtensions(), image, 38},
      {ft::rawExtensions(), raw, 12},
      {ft::secondaryRawExtensions(), secondary, 13},
      {ft::previewOnlyRawExtensions(), {"x3f"}, 1},
      {ft::vectorDocumentExtensions(), vector, 6},
      {ft::pdfRendererExtensions(), {"pdf", "ai", "eps", "ps"}, 4},
      {ft::videoExtensions(), video, 3},
      {ft::audioExtensions(), audio, 8},
  };
  Set all;
  for (const auto& c : cases) {
    EXPECT_EQ(c.size, c.expected.size());
    EXPECT_EQ(c.expected, c.actual);
    // The four PDF renderer extensions are also vector documents, so they add nothing here. The
    // others do not overlap: 38 + 12 + 13 + 1 + 6 + 3 + 8 = 81.
    all.insert(c.expected.begin(), c.expected.end());
  }
  EXPECT_EQ(81u, ft::browsableExtensions().size());
  EXPECT_EQ(all, ft::browsableExtensions());
}

TEST(FileKinds, TestsLookAtTheLowerCasedExtensionOfTheLastComponent) {
  // One bit for each kind test, so a single number per row states every answer, the negative ones
  // included.
  enum Kind : unsigned {
    Raw = 1 << 0,
    Secondary = 1 << 1,
    PreviewOnly = 1 << 2,
    Vector = 1 << 3,
    // This kind and the next overlap, but neither contains the other: idml is only here, eps only
    // in the next, and pdf in both.
    PdfFamily = 1 << 4,
    PdfRenderer = 1 << 5,
    Video = 1 << 6,
    Audio = 1 << 7,
    Media = 1 << 8,
    // A mask is recognised by ".mask.png" in any letter case. It then counts as a sidecar and is
    // neither supported nor a raster image, although png is in the image set.
    Mask = 1 << 9,
    Sidecar = 1 << 10,
    Supported = 1 << 11,
    // Camera raw files of all three sorts count as raster images too, as the CR3, NRW and X3F rows
    // show.
    Raster = 1 << 12,
  };
  // Only the last path component counts, and a trailing slash is ignored. A leading dot starts a
  // name, not an extension, so ".jpg" has no kind, and "/dir.jpg/file" has none either.
  struct Case {
    const char* name;
    unsigned kinds;
  } const cases[] = {
      {"IMG_0001.CR3", Raw | Supported | Raster},
      {"/p/IMG_0001.NRW", Secondary | Supported | Raster},
      {"DSC.X3F", PreviewOnly | Supported | Raster},
      {"/p/photo.jpg", Supported | Raster},
      {"portrait.mask.png", Mask | Sidecar},
      {"portrait.MASK.PNG", Mask | Sidecar},
      {"/p/portrait.MASK.PNG/", Mask | Sidecar},
      {"a.pdf", Supported | Vector | PdfFamily | PdfRenderer},
      {"a.eps", Supported | Vector | PdfRenderer},
      {"a.idml", Supported | Vector | PdfFamily},
      {"a.svg", Supported | Vector},
      {"clip.MOV", Supported | Video | Media},
      {"song.flac", Supported | Audio | Media},
      {"photo.xmp", Sidecar},
      {"photo.acr", Sidecar},
      {".jpg", 0},
      {"name.", 0},
      {"name", 0},
      {"", 0},
      {"/dir.jpg/file", 0},
      {"a.psb", 0}, // has a kind name but is not listed
  };
  for (const auto& c : cases) {
    auto bit = [&](bool (*test)(std::string_view), Kind kind) { return test(c.name) ? unsigned{kind} : 0u; };
    unsigned got = bit(ft::isRawFile, Raw) | bit(ft::isSecondaryRawFile, Secondary) |
                   bit(ft::isPreviewOnlyRaw, PreviewOnly) | bit(ft::isVectorDocument, Vector) |
                   bit(ft::isPdfFamilyDocument, PdfFamily) | bit(ft::isPdfRendererDocument, PdfRenderer) |
                   bit(ft::isVideoFile, Video) | bit(ft::isAudioFile, Audio) | bit(ft::isMediaFile, Media) |
                   bit(ft::isMaskFile, Mask) | bit(ft::isSidecarFile, Sidecar) |
                   bit(ft::isSupportedFile, Supported) | bit(ft::isRasterImageFile, Raster);
    // The differing bits of the two printed numbers name the tests that disagree: 6144 expected
    // and 2048 found means that Raster is missing.
    EXPECT_EQ(c.kinds, got) << c.name;
  }
}

TEST(FileKinds, KindNames) {
  // Extensions come without a dot and in any letter case. Some share a name, as jpg and JPE do;
  // others give their own capitals, as cr3 gives "CR3 image". An empty one is "Other".
  const std::pair<const char*, const char*> cases[] = {
      {"jpg", "JPEG image"},   {"JPE", "JPEG image"},         {"Heif", "HEIC image"},
      {"avif", "AVIF image"},  {"mp4", "MP4 video"},          {"wav", "WAV audio"},
      {"", "Other"},           {"tif", "TIFF image"},         {"j2c", "JPEG 2000 image"},
      {"pfm", "Netpbm image"}, {"dib", "BMP image"},          {"bmp", "BMP image"},
      {"pct", "PICT image"},   {"dicom", "DICOM image"},      {"psb", "Photoshop image"},
      {"pdf", "PDF document"}, {"svg", "SVG document"},       {"ai", "Illustrator document"},
      {"eps", "EPS document"}, {"ps", "PostScript document"}, {"idml", "IDML document"},
      {"cr3", "CR3 image"},    {"WebP", "WEBP image"},        {"MOV", "MOV video"},
      {"png", "PNG image"},
  };
  for (const auto& [ext, name] : cases) EXPECT_EQ(name, ft::kindName(ext)) << ext;
}

} // namespace

namespace {

TEST(FileKindTool, PrintsKindNameAndTests) {
  std::string out;
  ASSERT_EQ(0, pm::test::run({pm::test::binPath("pmtool"), "filekind", "portrait.MASK.PNG"}, &out));
  // The kind name looks at the extension alone, so a mask is still a PNG image while the lines
  // below call it a sidecar and unsupported. Searching for single lines leaves room for other
  // output.
  EXPECT_NE(std::string::npos, out.find("kind: PNG image\n")) << out;
  EXPECT_NE(std::string::npos, out.find("mask: true\n")) << out;
  EXPECT_NE(std::string::npos, out.find("sidecar: true\n")) << out;
  EXPECT_NE(std::string::npos, out.find("supported: false\n")) << out;
}

} // namespace
