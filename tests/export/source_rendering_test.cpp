// SPDX-License-Identifier: GPL-3.0-or-later
// An export's source rendering and preparation, on fixtures made by ImageMagick, exiftool,
// Little CMS and mkrawfixture: orientations, transparency flattened or kept, colour profiles kept,
// converted or refused with their notes (and the conversion to sRGB against jpgicc), 16-bit
// depth kept where the format holds it, HDR, the size of a full-size export, and RAW files:
// turned and cropped by their sidecar, or refused when only their preview can be had.
#include "decode/engine_services.h"
#include "decode/image_colour_class.h"
#include "export/format_preparation.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/imageio/image_properties.h"
#include "model/folder_scan.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/export_test_support.h"
#include "tests/raw/icc_test_support.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

class SourceRenderingTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip leaves SetUp at once and the test body does not run, so no test sees the empty dir.
    // TearDown still runs, which is harmless as it just clears the source.
    if (!haveTools({"convert", "exiftool"})) GTEST_SKIP() << "ImageMagick or exiftool is missing";
    pm::app::installLayerServices();
    // Without a develop-state source renderSource refuses with "the app model is not started", as
    // SourcesThatAreNoPhotoAreRefused shows.
    setDevelopStateSource(sidecarDevelopState());
    dir = pm::test::makeTempDir("render");
  }
  void TearDown() override { setDevelopStateSource({}); }

  std::string path(const std::string& name) const { return pm::path::join(dir, name); }

  // A picture file made by ImageMagick from its arguments.
  std::string magick(const std::string& name, std::vector<std::string> args) {
    // convert wants its output file last, so the caller's arguments go between the program name
    // and the path. The name's extension picks the format.
    args.insert(args.begin(), "convert");
    args.push_back(path(name));
    tool(args);
    return path(name);
  }

  // The ICC bytes of a file as the properties reader finds them.
  static std::string profileOf(const std::string& file) {
    // A file without a profile gives an empty string, which is what the GIF row of the profile
    // test expects.
    pm::model::ImageMetadataRecord record;
    vxlib::imageio::readProperties(file, record, nullptr);
    return record.iccProfile;
  }

  // Embeds the ICC bytes in the file itself and returns the same path, so a call can wrap
  // magick(). exiftool's "<=" reads the tag's value from a file, hence the profile is first
  // written to dir under the given name. It stays there, and the jpgicc test uses it again as
  // "p3.icc".
  std::string withProfile(const std::string& file, const std::string& icc, const std::string& name) {
    const std::string profile = path(name);
    EXPECT_TRUE(pm::test::writeFile(profile, icc));
    tool({"exiftool", "-q", "-overwrite_original", "-ICC_Profile<=" + profile, file});
    return file;
  }

  std::string dir;
};

TEST_F(SourceRenderingTest, OrientationsSplitIntoAMirrorAndTurnsAndBack) {
  using vxlib::imageio::OrientationTransform;
  // Each pair is the mirror, then the number of quarter turns: 6 is one turn, 5 a mirror with
  // three turns. The values 0 and 9 lie outside EXIF's 1 to 8 and count as upright, like 1.
  const struct {
    int32_t exif;
    OrientationTransform parts;
  } cases[] = {{6, {false, 1}}, {5, {true, 3}},  {0, {false, 0}},
               {9, {false, 0}}, {1, {false, 0}}, {3, {false, 2}}};
  for (const auto& c : cases) {
    EXPECT_EQ(vxlib::imageio::transformOfOrientation(c.exif), c.parts) << c.exif;
    EXPECT_EQ(vxlib::imageio::transformOfOrientation(c.exif).isIdentity(), c.parts == OrientationTransform{})
        << c.exif;
  }
  // The way back holds for the eight valid values alone, since 0 and 9 would return as 1.
  // SidecarOrientation takes the turns first and the mirror second, the reverse of
  // OrientationTransform.
  for (int32_t exif = 1; exif <= 8; ++exif) {
    const OrientationTransform t = vxlib::imageio::transformOfOrientation(exif);
    EXPECT_EQ(pm::model::exifOrientationOf(pm::model::SidecarOrientation{t.quarterTurns, t.mirrored}), exif);
  }
}

// A sidecar's orientation replaces the file's own instead of adding to it. In the third row, 6 and
// 8 together would cancel out and leave 60 × 40 with the red corner at the top left; expected is 8
// alone, 40 × 60 with the corner at the bottom left.
TEST_F(SourceRenderingTest, PhotosAreRenderedInTheOrientationTheyAreShownIn) {
  // 60 × 40 blue with a red corner at the stored top left.
  const struct {
    const char* name;
    int exif;
    int sidecar; // 0: none
    int width, height;
    bool right, bottom; // where the red corner lands
  } cases[] = {
      {"upright", 1, 0, 60, 40, false, false},
      {"turned", 6, 0, 40, 60, true, false},
      {"turned back by the sidecar", 6, 8, 40, 60, false, true},
      {"upside down by the sidecar", 1, 3, 60, 40, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "o" + std::to_string(n++);
    const std::string file = magick(name + ".jpg", {"-size", "60x40", "xc:blue", "-fill", "red", "-draw",
                                                    "rectangle 0,0 14,9", "-quality", "95"});
    // The "#" makes exiftool take the number itself instead of the name of an orientation.
    tool({"exiftool", "-q", "-overwrite_original", "-Orientation#=" + std::to_string(c.exif), file});
    // The sidecar shares the picture's base name, which ties the two together; the counter in the
    // name keeps a row from picking up another row's sidecar.
    if (c.sidecar)
      tool({"exiftool", "-q", "-o", path(name + ".xmp"),
            "-XMP-tiff:Orientation#=" + std::to_string(c.sidecar)});
    Image image;
    std::string error;
    // 60 is the long edge of the picture in either position, so nothing is scaled and the sizes
    // below are exact.
    ASSERT_TRUE(renderSource(file, 60, image, &error)) << error;
    Image shown = vxlib::imageio::displayableCopy(image, false);
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    // A point two pixels in from the expected corner. The red patch is 15 × 10, or 10 × 15 when
    // turned, so the point stays clear of the smeared JPEG edge. For "turned" it is x = 37, y = 2.
    const int x = c.right ? c.width - 3 : 2, y = c.bottom ? c.height - 3 : 2;
    const uint8_t* p = shown.pixels.data() + size_t(y) * shown.rowBytes + size_t(x) * 4;
    // Red high and blue low means the patch is here. The limits are wide because the source is a
    // lossy JPEG.
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[2], 60);
  }
}

TEST_F(SourceRenderingTest, TransparencyIsFlattenedOnBlackWhereTheFormatCannotKeepIt) {
  // Left half red at half opacity, right half fully transparent.
  const std::string source = path("clear.png");
  // The PNG32: prefix makes ImageMagick write an alpha channel with 8 bits per channel. The
  // rectangle ends at column 15, so columns 16 to 31 stay fully transparent.
  tool({"convert", "-size", "32x16", "xc:none", "-fill", "rgba(255,0,0,0.5)", "-draw", "rectangle 0,0 15,15",
        "PNG32:" + source});
  const struct {
    FormatId id;
    bool keepsAlpha;
  } cases[] = {{FormatId::jpeg, false}, {FormatId::png, true}, {FormatId::tiff, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(rowOf(c.id).name);
    std::string error;
    const std::string out = convertInto(source, dir, settingsFor(c.id, 1.0), &error);
    ASSERT_FALSE(out.empty()) << error;
    vxlib::imageio::DecodeOptions options;
    Image back;
    ASSERT_TRUE(vxlib::imageio::decodeFile(out, options, back, &error)) << error;
    EXPECT_EQ(back.hasAlpha, c.keepsAlpha);
    // Row 8, columns 4 and 24, at four bytes per pixel: one point in the middle of each half, away
    // from the border at column 16 where JPEG would mix them.
    const uint8_t* left = back.pixels.data() + 8 * back.rowBytes + 4 * 4;
    const uint8_t* right = back.pixels.data() + 8 * back.rowBytes + 24 * 4;
    if (c.keepsAlpha) {
      // Half opacity is 0.5 × 255, about 128. The red stays at 255 because the colour is stored
      // apart from its alpha; a value near 128 would mean it had been multiplied in.
      EXPECT_NEAR(left[3], 128, 2);
      EXPECT_EQ(right[3], 0);
      EXPECT_NEAR(left[0], 255, 2);
    } else {
      // Over black, half-opaque red becomes 255 × 0.5 + 0, about 128, and the transparent half
      // becomes black. The margins allow for JPEG loss.
      EXPECT_NEAR(left[0], 128, 4);
      EXPECT_LT(right[0] + right[1] + right[2], 8);
    }
  }
}

TEST_F(SourceRenderingTest, ProfilesAreKeptConvertedOrReplacedWithTheirNotes) {
  const std::string p3 = icc_test::makeProfile(icc_test::Kind::displayP3, 4.3, "Test Display P3");
  const std::string gray = icc_test::makeProfile(icc_test::Kind::gray, 4.3, "Test Gray");
  const std::string p3File =
      withProfile(magick("wide.jpg", {"-size", "48x32", "gradient:orange-navy"}), p3, "p3.icc");
  // The picture has colour but its profile is a grey one, so the profile cannot be kept or
  // converted from; the third row expects the sRGB profile in its place, with a note.
  const std::string grayFile =
      withProfile(magick("grey.jpg", {"-size", "48x32", "gradient:orange-navy"}), gray, "gray.icc");
  const struct {
    const char* name;
    std::string source;
    FormatId id;
    std::string profile; // what the written file carries
    // Compared as a whole list, so an empty one also demands that no note is given.
    std::vector<std::string> notes;
  } cases[] = {
      {"P3 kept in a JPEG", p3File, FormatId::jpeg, p3, {}},
      {"P3 into a GIF",
       p3File,
       FormatId::gif,
       "",
       {"GIF cannot carry a colour profile: the pixels are converted to sRGB"}},
      {"grey profile",
       grayFile,
       FormatId::jpeg,
       vxlib::imageio::namedSpaceProfile(vxlib::imageio::ColorSpaceKind::sRGB),
       {"the embedded ICC profile is not an RGB profile this build can convert: the pixels are written as "
        "sRGB, as "
        "the grid shows them"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::vector<std::string> notes;
    const std::string out = convertInto(c.source, dir, settingsFor(c.id), &error, &notes);
    ASSERT_FALSE(out.empty()) << error;
    // A comparison byte for byte: a kept profile has to be the source's own, not an equivalent
    // one.
    EXPECT_EQ(profileOf(out), c.profile);
    EXPECT_EQ(notes, c.notes);
  }
}

TEST_F(SourceRenderingTest, DisplayP3BecomesSrgbAsJpgiccMakesIt) {
  if (!haveTools({"jpgicc"})) GTEST_SKIP() << "jpgicc is missing";
  const std::string p3 = icc_test::makeProfile(icc_test::Kind::displayP3, 4.3, "Test Display P3");
  const std::string source = withProfile(
      magick("p3.jpg", {"-size", "96x64", "gradient:lime-magenta", "-quality", "98"}), p3, "p3.icc");
  std::string error;
  // PNG is lossless, so on this side any difference comes from the colour conversion and not from
  // the file format.
  const std::string out =
      convertInto(source, dir, settingsFor(FormatId::png, 0.85, int32_t(ColorSpace::srgb)), &error);
  ASSERT_FALSE(out.empty()) << error;
  const std::string reference = path("reference.jpg");
  // -t1 asks for the relative colorimetric intent and -i names the source profile, the file left
  // by withProfile. Without an output profile jpgicc converts to sRGB.
  tool({"jpgicc", "-t1", "-q100", "-i" + path("p3.icc"), source, reference});
  const Difference d = differenceOf(readBack(out), readBack(reference));
  ASSERT_TRUE(d.sameSize);
  // Equality cannot be asked, since the reference went through JPEG once more, even at quality
  // 100, and the two conversions may round differently.
  EXPECT_LE(d.maxDifference, 2);
}

TEST_F(SourceRenderingTest, SixteenBitsStayWhereTheFormatHoldsThem) {
  if (!haveTools({"identify", "avifdec"})) GTEST_SKIP() << "identify or avifdec is missing";
  const std::string source =
      magick("deep.tif", {"-size", "48x32", "gradient:red-blue", "-depth", "16", "-type", "TrueColor"});
  // The 16-bit source comes down to what each format takes: 8 for JPEG and 12, the most AVIF
  // holds, while PNG and TIFF keep all 16.
  const struct {
    FormatId id;
    const char* depth;
  } cases[] = {{FormatId::jpeg, "8"}, {FormatId::png, "16"}, {FormatId::tiff, "16"}, {FormatId::avif, "12"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(rowOf(c.id).name);
    std::string error;
    const std::string out = convertInto(source, dir, settingsFor(c.id), &error);
    ASSERT_FALSE(out.empty()) << error;
    // The spaces in the searched text are part of avifdec's layout and have to match it exactly.
    // For the other formats identify prints the bare depth.
    if (c.id == FormatId::avif)
      EXPECT_NE(tool({"avifdec", "--info", out}).find("Bit Depth      : 12"), std::string::npos);
    else
      EXPECT_EQ(tool({"identify", "-format", "%z", out}), c.depth);
  }
}

TEST_F(SourceRenderingTest, HdrPicturesAreWrittenAsSdrAndHdrOutputIsRefused) {
  // ImageMagick writes the float TIFF whole but ends with 1 over a predictor tag it cannot set.
  const std::string floats = path("float.tif");
  pm::test::run({"convert", "-size", "48x32", "gradient:white-black", "-type", "TrueColor", "-depth", "32",
                 "-define", "quantum:format=floating-point", "-compress", "None", floats});
  // Stands in for the exit status, which says nothing here: the file has to be there.
  ASSERT_TRUE(pm::path::exists(floats));
  std::string error;
  std::vector<std::string> notes;
  const std::string out = convertInto(floats, dir, settingsFor(FormatId::png), &error, &notes);
  ASSERT_FALSE(out.empty()) << error;
  // A PNG could hold 16 bits, as the test before shows, but the tone-mapped SDR picture is written
  // with 8.
  EXPECT_EQ(tool({"identify", "-format", "%z", out}), "8");
  EXPECT_EQ(profileOf(out), vxlib::imageio::namedSpaceProfile(vxlib::imageio::ColorSpaceKind::sRGB));
  EXPECT_EQ(notes,
            std::vector<std::string>{"HDR photo: written as SDR sRGB with the highlights above SDR white "
                                     "tone-mapped (Plovermark's own curve)"});

  // Asks the preparation step directly, with a generated gradient and no file, so the refusal can
  // come from nothing but the HDR colour space and the format.
  ExportPicture picture;
  EXPECT_FALSE(
      prepareForFormat(gradient(8, 8), rowOf(FormatId::heic), int32_t(ColorSpace::hdr), picture, &error));
  EXPECT_EQ(error, "HDR export is not available on Linux");
}

// requestedLongEdge prefers a size in the settings, then the source's own long edge, then 30000.
// The settings from settingsFor ask for full size until longEdge is set below.
TEST_F(SourceRenderingTest, AFullSizeExportAsksForTheSourcesLongEdgeElse30000) {
  const std::string known = magick("known.png", {"-size", "70x30", "xc:gray"});
  const std::string unknown = path("unknown.jpg");
  // The name says JPEG but the content is text, so no size can be read and sourceLongEdge gives 0
  // instead of an error.
  ASSERT_TRUE(pm::test::writeFile(unknown, "no picture in here"));
  ConvertSettings settings = settingsFor(FormatId::jpeg);
  EXPECT_EQ(sourceLongEdge(known), 70);
  EXPECT_EQ(sourceLongEdge(unknown), 0);
  EXPECT_EQ(requestedLongEdge(settings, known), 70);
  EXPECT_EQ(requestedLongEdge(settings, unknown), 30000);
  settings.longEdge = 512;
  // Asked on the file of unknown size, which proves that a size in the settings needs nothing from
  // the source.
  EXPECT_EQ(requestedLongEdge(settings, unknown), 512);
}

TEST_F(SourceRenderingTest, SourcesThatAreNoPhotoAreRefused) {
  const std::string video = path("clip.mp4");
  ASSERT_TRUE(pm::test::writeFile(video, "not really a video"));
  const std::string x3f = path("shot.x3f");
  // Plain text, so the extension must be what marks this file as a RAW format.
  ASSERT_TRUE(pm::test::writeFile(x3f, "raw bytes"));
  // The rows also fix the order of the checks: the video with edge 0 is refused for its missing
  // size, not for being no photo.
  const struct {
    std::string path;
    int32_t edge;
    const char* error;
  } cases[] = {
      {path("gone.jpg"), 100, "the source file is not reachable"},
      {video, 100, "this file is not a photo"},
      {x3f, 100, "this RAW format is listed but no engine decodes it"},
      {video, 0, "no size was asked"},
  };
  for (const auto& c : cases) {
    Image image;
    std::string error;
    EXPECT_FALSE(renderSource(c.path, c.edge, image, &error));
    EXPECT_EQ(error, c.error) << c.path;
  }
  // The same video at a valid size now gets another refusal, so the missing source is noticed
  // before the kind of file. TearDown clears the source again without harm.
  setDevelopStateSource({});
  Image image;
  std::string error;
  EXPECT_FALSE(renderSource(video, 100, image, &error));
  EXPECT_EQ(error, "the app model is not started");
}

TEST_F(SourceRenderingTest, ARawFileIsDevelopedTurnedAndCroppedByItsSidecar) {
  const std::string raw = path("turned.dng");
  tool({pm::test::binPath("mkrawfixture"), "--out", raw, "--size", "600x400", "--fill", "1500", "--patch",
        "300,50,150,200,9000", "--orientation", "6", "--make", "Nikon", "--model", "D850"});
  // The crop is measured on the upright picture: 0.7 − 0.2 = 0.5 of 400 is 200, and 0.9 − 0.1 =
  // 0.8 of 600 is 480. Measured on the stored 600 × 400 and then turned, it would give 320 × 300.
  tool({"exiftool", "-q", "-o", path("turned.xmp"), "-XMP-crs:HasSettings=True", "-XMP-crs:HasCrop=True",
        "-XMP-crs:CropTop=0.1", "-XMP-crs:CropLeft=0.2", "-XMP-crs:CropBottom=0.9",
        "-XMP-crs:CropRight=0.7"});
  std::string error;
  const std::string out = convertInto(raw, dir, settingsFor(FormatId::jpeg), &error);
  ASSERT_FALSE(out.empty()) << error;
  const Image back = readBack(out);
  // Upright 400 × 600, half its width and four fifths of its height kept.
  EXPECT_EQ(back.width, 200);
  EXPECT_EQ(back.height, 480);
  const vxjson::JsonValue tags = exifOf(out);
  // The pixels are already turned, so the tag must say upright; a copied 6 would make viewers turn
  // the picture a second time.
  EXPECT_EQ(tagText(tags, "EXIF:Orientation"), "1");
  EXPECT_EQ(tagText(tags, "EXIF:Make"), "Nikon");
}

// Without the develop (the engines' stand-ins fail) a RAW file with an embedded preview is
// refused with the develop's reason.
TEST(SourceRenderingRawFallback, ARawFileWhoseEnginesFailIsNeverExportedFromItsPreview) {
  // Static, so that the captureless lambda below can read it and so that it outlives the test, as
  // the front installed with that lambda may.
  static std::string previewJpeg;
  pm::decode::detail::resetEngineServicesForTesting();
  const std::string dir = pm::test::makeTempDir("fallback");
  const std::string raw = pm::path::join(dir, "shot.dng");
  // The file has to exist, or the refusal would be that the source is not reachable.
  ASSERT_TRUE(pm::test::writeFile(raw, "raw bytes that no engine reads"));
  ASSERT_TRUE(vxlib::imageio::encode(vxlib::imageio::viewOf(gradient(64, 48)), {}, previewJpeg));
  pm::decode::detail::updateStandInState([](pm::decode::StandInEngineState& s) {
    s.bridgeBound = true;
    // This text has to turn up in the final error, which shows that the develop's own reason is
    // passed on.
    s.developFailure = pm::decode::JWDevelopError{"the engines failed", 1, ""};
  });
  pm::decode::ClassicEngineFront front;
  // Offers a valid preview on purpose: the refusal then proves that the preview was available and
  // still not exported.
  front.fennicThumbnailJpeg = [](const std::string&, size_t& length) -> uint8_t* {
    // The caller gets its own copy and gives it back through fennicFreeBytes, so malloc here and
    // free there have to stay a pair.
    auto* bytes = static_cast<uint8_t*>(std::malloc(previewJpeg.size()));
    std::memcpy(bytes, previewJpeg.data(), previewJpeg.size());
    length = previewJpeg.size();
    return bytes;
  };
  front.fennicFreeBytes = [](uint8_t* bytes) { std::free(bytes); };
  pm::decode::installClassicEngineFront(std::move(front));
  setDevelopStateSource(sidecarDevelopState());

  Image image;
  std::string error;
  EXPECT_FALSE(renderSource(raw, 256, image, &error));
  // Ends at the open bracket because the develop's reason follows it. rfind from position 0
  // matches at the start of the error or not at all.
  const std::string refusal =
      "no decoder develops this RAW file: only its embedded preview is available, and a "
      "preview is never exported (";
  EXPECT_EQ(error.rfind(refusal, 0), 0u) << error;
  EXPECT_NE(error.find("the engines failed"), std::string::npos) << error;
  // There is no TearDown here. The ASSERTs all come before the source is installed and a failed
  // EXPECT goes on, so this line is reached in either case.
  setDevelopStateSource({});
}

} // namespace
