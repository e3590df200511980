// SPDX-License-Identifier: GPL-3.0-or-later
// The libraries' direct road of an export: which photos take it, and that what it writes is the
// rendering road's picture (PSNR at least 45 dB against renderSource, prepared and written the
// usual way) with the file's orientation and the sidecar's turn applied once, the sRGB profile
// embedded and the metadata carried or left out, as exiftool and ImageMagick read the files; and
// that a photo's own profile that changes nothing costs nothing, while a wide one is converted as
// Little CMS converts it.
#include "export/direct_road.h"
#include "export/export_writers.h"
#include "foundation/imageio/image_operations.h"
#include "tests/export/export_fixtures.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

// A named room of its own: the test sources of the folder are built as one unit.
namespace direct_road_test {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;
using vxlib::imageio::Image;

// Two roads that agree differ by rounding only; a second develop, a double turn or another
// resample falls far below.
constexpr double kAgreeingDb = 45;

// Peak signal-to-noise ratio over R, G and B of two 8-bit pictures; 0 when the sizes differ.
double psnr(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.width < 1 || a.height < 1) return 0;
  double sum = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.pixels[size_t(y) * a.rowBytes + size_t(x) * 4 + size_t(c)]) -
                         double(b.pixels[size_t(y) * b.rowBytes + size_t(x) * 4 + size_t(c)]);
        sum += d * d;
      }
  const double samples = double(a.width) * double(a.height) * 3;
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / sum);
}

// The settings with a long edge.
ConvertSettings sized(ConvertSettings settings, int32_t edge) {
  settings.longEdge = edge;
  return settings;
}

class DirectRoadTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert", "exiftool", "identify"})) GTEST_SKIP() << "ImageMagick or exiftool is missing";
    pm::app::installLayerServices();
    setDevelopStateSource(sidecarDevelopState());
    dir = pm::test::makeTempDir("direct");
  }
  void TearDown() override { setDevelopStateSource({}); }

  std::string path(const std::string& name) const { return pm::path::join(dir, name); }

  // A 4:2:0 JPEG of a textured picture (a red mark at its stored top left) with an artist and a
  // position, stored with the given EXIF orientation.
  std::string photo(const std::string& name, int32_t orientation = 1,
                    const std::vector<std::string>& extra = {}) {
    const std::string file = path(name + ".jpg");
    std::vector<std::string> argv{"convert",        "-seed", "7",   "-size", "240x160",
                                  "plasma:fractal", "-fill", "red", "-draw", "rectangle 0,0 29,19"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const char* a : {"-sampling-factor", "2x2", "-quality", "92"}) argv.push_back(a);
    argv.push_back(file);
    tool(argv);
    tool({"exiftool", "-q", "-overwrite_original", "-Artist=Ada Lens", "-GPSLatitude=45.5",
          "-GPSLatitudeRef=N", "-Orientation#=" + std::to_string(orientation), file});
    return file;
  }

  // A sidecar beside the photo from exiftool's tag arguments.
  void sidecar(const std::string& photoPath, const std::vector<std::string>& tags) {
    std::vector<std::string> argv{"exiftool", "-q", "-o",
                                  pm::path::join(dir, pm::path::stem(photoPath) + ".xmp")};
    argv.insert(argv.end(), tags.begin(), tags.end());
    tool(argv);
  }

  // The photo rendered, prepared and written the usual way, bypassing the direct road.
  std::string renderingRoad(const std::string& source, const ConvertSettings& settings,
                            const std::string& name) {
    Image rendered;
    std::string error;
    EXPECT_TRUE(renderSource(source, requestedLongEdge(settings, source), rendered, &error)) << error;
    ExportPicture picture;
    EXPECT_TRUE(prepareForFormat(std::move(rendered), settings.format, settings.colorSpace, picture, &error))
        << error;
    const std::string out = path(name);
    EXPECT_TRUE(writePicture(picture, settings.format, settings.quality, settings.keepMetadata ? source : "",
                             out, &error))
        << error;
    return out;
  }

  std::string dir;
};

TEST_F(DirectRoadTest, OnlyPhotosThatNeedNoDevelopTakeTheRoad) {
  const std::string plain = photo("plain");
  const std::string turned = photo("turned", 6);
  const std::string edited = photo("edited");
  sidecar(edited, {"-XMP-crs:Exposure2012=+0.7"});
  const std::string cropped = photo("cropped");
  sidecar(cropped, {"-XMP-crs:HasCrop=True", "-XMP-crs:CropTop=0.1", "-XMP-crs:CropLeft=0.1",
                    "-XMP-crs:CropBottom=0.9", "-XMP-crs:CropRight=0.9"});
  const std::string rotatedBySidecar = photo("rotated");
  sidecar(rotatedBySidecar, {"-XMP-tiff:Orientation#=3"});
  const std::string png = path("flat.png");
  tool({"convert", "-size", "40x30", "gradient:red-blue", png});
  const std::string cmyk = path("ink.jpg");
  tool({"convert", "-size", "40x30", "gradient:red-blue", "-colorspace", "CMYK", cmyk});
  const std::string grey = photo("grey", 1, {"-colorspace", "Gray"});

  const auto jpeg = settingsFor(FormatId::jpeg), tiff = settingsFor(FormatId::tiff),
             png8 = settingsFor(FormatId::png);
  const struct {
    const char* name;
    std::string source;
    ConvertSettings settings;
    bool taken, transcodes;
  } cases[] = {
      {"plain JPEG to JPEG, full size", plain, jpeg, true, true},
      {"a long edge above the photo's is its full size", plain, sized(jpeg, 4096), true, true},
      {"resized", plain, sized(jpeg, 100), true, false},
      {"to TIFF", plain, tiff, true, true},
      {"resized to TIFF", plain, sized(tiff, 100), true, false},
      {"turned by its EXIF orientation", turned, jpeg, true, false},
      {"turned by its sidecar", rotatedBySidecar, jpeg, true, false},
      {"grey", grey, jpeg, true, true},
      {"sRGB asked", plain, settingsFor(FormatId::jpeg, 0.85, int32_t(ColorSpace::srgb)), true, true},
      {"Display P3 asked", plain, settingsFor(FormatId::jpeg, 0.85, int32_t(ColorSpace::displayP3)), false,
       false},
      {"to PNG", plain, png8, false, false},
      {"develop edits", edited, jpeg, false, false},
      {"a crop", cropped, jpeg, false, false},
      {"not a JPEG", png, jpeg, false, false},
      {"CMYK", cmyk, jpeg, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DirectRoad> road = directRoadOf(c.source, c.settings);
    ASSERT_EQ(road.has_value(), c.taken);
    if (road) {
      EXPECT_EQ(road->transcodes, c.transcodes);
    }
  }
  // Without the program's model nobody can say what the sidecar holds: the rendering road says so.
  setDevelopStateSource([](const std::string&) { return std::nullopt; });
  EXPECT_FALSE(directRoadOf(plain, jpeg));
}

TEST_F(DirectRoadTest, TheRoadWritesTheRenderingRoadsPictureOnceTurnedWithItsProfileAndMetadata) {
  const std::string plain = photo("plain");
  const std::string turned = photo("turned", 6);
  const std::string turnedBack = photo("back", 6);
  sidecar(turnedBack, {"-XMP-tiff:Orientation#=8"});
  const struct {
    const char* name;
    std::string source;
    ConvertSettings settings;
    const char* magick; // identify's format name
    int32_t width, height;
  } cases[] = {
      {"full size JPEG", plain, settingsFor(FormatId::jpeg), "JPEG", 240, 160},
      {"resized JPEG", plain, sized(settingsFor(FormatId::jpeg, 0.6), 100), "JPEG", 100, 67},
      {"full size TIFF", plain, settingsFor(FormatId::tiff), "TIFF", 240, 160},
      {"turned by the file", turned, settingsFor(FormatId::jpeg), "JPEG", 160, 240},
      {"turned by the file and back by the sidecar", turnedBack, sized(settingsFor(FormatId::tiff), 120),
       "TIFF", 80, 120},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(directRoadOf(c.source, c.settings));
    std::string error;
    const std::string direct = convertInto(c.source, dir, c.settings, &error);
    ASSERT_FALSE(direct.empty()) << error;
    const std::string reference = renderingRoad(
        c.source, c.settings, "reference" + std::to_string(n++) + "." + c.settings.format.extension);
    EXPECT_EQ(tool({"identify", "-format", "%m %w %h", direct}),
              std::string(c.magick) + " " + std::to_string(c.width) + " " + std::to_string(c.height));
    const Image a = readBack(direct), b = readBack(reference);
    EXPECT_GE(psnr(a, b), kAgreeingDb);
    // The red mark of the stored top left where the turns put it: the file's turn right puts it
    // top right, the sidecar's turn back puts it bottom left.
    const bool right = c.source == turned, bottom = c.source == turnedBack;
    const int32_t x = right ? a.width - 4 : 3, y = bottom ? a.height - 4 : 3;
    const uint8_t* p = a.pixels.data() + size_t(y) * a.rowBytes + size_t(x) * 4;
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 60);
    const vxjson::JsonValue tags = exifOf(direct);
    EXPECT_EQ(tagText(tags, "EXIF:Orientation"), "1");
    EXPECT_EQ(tagText(tags, "EXIF:Artist"), "Ada Lens");
    EXPECT_EQ(tagText(tags, "EXIF:GPSLatitude"), "45.5");
    EXPECT_FALSE(tagText(tags, "ICC_Profile:ProfileDescription").empty());
    EXPECT_EQ(tagText(tags, "ICC_Profile:ProfileDescription"),
              tagText(exifOf(reference), "ICC_Profile:ProfileDescription"));
  }
}

TEST_F(DirectRoadTest, NoMetadataLeavesTheSourcesTagsOut) {
  const std::string plain = photo("plain");
  for (FormatId id : {FormatId::jpeg, FormatId::tiff}) {
    SCOPED_TRACE(rowOf(id).name);
    const ConvertSettings settings = settingsFor(id, 0.85, 0, false);
    ASSERT_TRUE(directRoadOf(plain, settings));
    std::string error;
    const std::string out = convertInto(plain, dir, settings, &error);
    ASSERT_FALSE(out.empty()) << error;
    const vxjson::JsonValue tags = exifOf(out);
    EXPECT_EQ(tagText(tags, "EXIF:Artist"), "");
    EXPECT_EQ(tagText(tags, "EXIF:GPSLatitude"), "");
    EXPECT_FALSE(tagText(tags, "ICC_Profile:ProfileDescription").empty());
  }
}

// The published profiles of the Debian packages the tests use (argyll-ref, colord-data).
constexpr const char* kArgyllSRGB = "/usr/share/color/argyll/ref/sRGB.icm";
constexpr const char* kColordSRGB = "/usr/share/color/icc/colord/sRGB.icc";
constexpr const char* kArgyllDisplayP3 = "/usr/share/color/argyll/ref/DisplayP3.icm";
// A real photo when the wallpapers are installed, else a fractal of ImageMagick's.
constexpr const char* kWallpaper = "/usr/share/backgrounds/Bridge_by_Sander_Klootwijk.jpg";

// The 8-bit picture converted by Little CMS itself from the profile at path to its built-in sRGB,
// relative colorimetric.
Image throughLittleCms(Image picture, const char* profilePath) {
  cmsHPROFILE from = cmsOpenProfileFromFile(profilePath, "r");
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGBA_8, to, TYPE_RGBA_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
  EXPECT_NE(transform, nullptr);
  if (transform) {
    for (int32_t y = 0; y < picture.height; ++y) {
      uint8_t* row = picture.pixels.data() + picture.rowBytes * uint64_t(y);
      cmsDoTransform(transform, row, row, cmsUInt32Number(picture.width));
    }
    cmsDeleteTransform(transform);
  }
  cmsCloseProfile(from);
  cmsCloseProfile(to);
  picture.iccProfile.clear();
  picture.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  return picture;
}

TEST_F(DirectRoadTest, AProfileThatChangesNothingCostsNothingAndAWideOneIsConvertedAsLittleCmsDoes) {
  for (const char* file : {kArgyllSRGB, kColordSRGB, kArgyllDisplayP3})
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing (argyll-ref, colord-data)";
  std::string plain = path("plain.jpg");
  if (std::filesystem::exists(kWallpaper))
    tool({"convert", kWallpaper, "-resize", "480x320", "-sampling-factor", "2x2", "-quality", "92", plain});
  else
    plain = photo("plain");
  // The same coded pixels with each profile put in by exiftool.
  auto profiled = [&](const std::string& name, const char* profile) {
    const std::string file = path(name + ".jpg");
    std::filesystem::copy_file(plain, file);
    tool({"exiftool", "-q", "-overwrite_original", std::string("-ICC_Profile<=") + profile, file});
    return file;
  };
  const std::string named = tagText(
      exifOf(convertInto(plain, pm::test::makeTempDir("named"), settingsFor(FormatId::jpeg, 0.85, 0, false))),
      "ICC_Profile:ProfileDescription");
  ASSERT_FALSE(named.empty());
  const struct {
    const char* name;
    std::string source;
    const char* profile;        // the profile file, or null for none
    bool srgbIsDirect;          // asked for sRGB, the photo takes the direct road (and re-codes it)
    const char* ownDescription; // asked for its own colours: the profile written
  } cases[] = {
      {"no profile", plain, nullptr, true, named.c_str()},
      {"sRGB IEC61966-2.1 (Argyll's copy of HP's)", profiled("hp", kArgyllSRGB), kArgyllSRGB, true,
       named.c_str()},
      {"sRGB as colord writes it (Little CMS)", profiled("colord", kColordSRGB), kColordSRGB, true,
       named.c_str()},
      {"Display P3", profiled("p3", kArgyllDisplayP3), kArgyllDisplayP3, false, "DisplayP3 color profile"},
  };
  const ConvertSettings srgb = settingsFor(FormatId::jpeg, 0.85, int32_t(ColorSpace::srgb));
  const ConvertSettings own = settingsFor(FormatId::jpeg);
  Image first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DirectRoad> road = directRoadOf(c.source, srgb);
    EXPECT_EQ(road.has_value(), c.srgbIsDirect);
    if (road) EXPECT_TRUE(road->transcodes);
    std::string error;
    const std::string out = convertInto(c.source, pm::test::makeTempDir("srgb"), srgb, &error);
    ASSERT_FALSE(out.empty()) << error;
    EXPECT_EQ(tagText(exifOf(out), "ICC_Profile:ProfileDescription"), named);
    const Image written = readBack(out);
    if (c.srgbIsDirect) {
      if (first.pixels.empty()) first = written;
      EXPECT_TRUE(written.pixels == first.pixels) << "pixel-identical to the photo without a profile";
    } else {
      // Little CMS's own conversion of the decoded photo, written the usual way.
      ExportPicture reference;
      reference.image = throughLittleCms(readBack(c.source), c.profile);
      reference.iccProfile = vxlib::imageio::namedSpaceProfile(vxlib::imageio::ColorSpaceKind::sRGB);
      reference.image.iccProfile = reference.iccProfile;
      const std::string referencePath = path("reference.jpg");
      ASSERT_TRUE(writePicture(reference, srgb.format, srgb.quality, "", referencePath, &error)) << error;
      EXPECT_GE(psnr(written, readBack(referencePath)), kAgreeingDb);
      EXPECT_FALSE(written.pixels == first.pixels) << "the wide colours were converted";
    }
    // Its own colours: the photo's pixels as they are with its own profile, on the direct road.
    const std::optional<DirectRoad> ownRoad = directRoadOf(c.source, own);
    ASSERT_TRUE(ownRoad);
    EXPECT_TRUE(ownRoad->transcodes);
    const std::string kept = convertInto(c.source, pm::test::makeTempDir("own"), own, &error);
    ASSERT_FALSE(kept.empty()) << error;
    EXPECT_EQ(tagText(exifOf(kept), "ICC_Profile:ProfileDescription"), c.ownDescription);
    EXPECT_TRUE(readBack(kept).pixels == first.pixels) << "the same coded pixels, re-coded alike";
  }
}

TEST_F(DirectRoadTest, QuickExportsPhotoPreparedAheadOnTheRoadIsTheSameFile) {
  // Quick Export prepares its photos ahead and writes them later: the transcoded file travels in
  // the prepared picture.
  const std::string plain = photo("plain");
  const ConvertSettings settings = settingsFor(FormatId::jpeg);
  ASSERT_TRUE(directRoadOf(plain, settings)->transcodes);
  PreparedPhoto ahead = preparePhoto(plain, settings);
  ASSERT_TRUE(ahead.ok) << ahead.error;
  const std::string later = path("later.jpg"), here = path("here.jpg");
  std::string error;
  ASSERT_TRUE(convertPreparedPhoto(
      plain, later, settings, [&] { return std::move(ahead); }, false, &error))
      << error;
  ASSERT_TRUE(convertFile(plain, here, ExportKind::photo, &settings, false, &error)) << error;
  EXPECT_GE(psnr(readBack(later), readBack(here)), 99);
  EXPECT_EQ(tagText(exifOf(later), "EXIF:Artist"), "Ada Lens");
}

} // namespace direct_road_test
