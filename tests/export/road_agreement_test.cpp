// SPDX-License-Identifier: GPL-3.0-or-later
// One sidecar, one picture: for every source kind and develop edit, every road to a developed
// picture gives, at 1024 pixels, the picture the editor's frame shows, its transparency included.
// Sources are a DNG with a colour matrix and an as-shot neutral (mkrawfixture), a JPEG, a bright
// saturated JPEG (where a positive exposure reaches the highlight handling), an RGBA PNG and a
// 16-bit TIFF (ImageMagick), each made once by the test of its source.
//
// The roads, through the library functions they call:
//   the editor's frame: the develop the editor opens the photo with, through its develop function
//     (the editor's view, the bare file host and pmtool editor-render call the same function);
//   the assistant's render: the editor's develop preview (MCP render and the histogram);
//   the thumbnails: the preview decode with the level generator's develop request (the grid, the
//     viewer, the assistant's thumbnail and contact sheet read those levels);
//   the export: renderSource (Quick Export, pmtool export and the assistant's convert write it);
//   pmtool preview --develop: the preview decode with the sidecar's text alone;
//   pmtool render --sidecar and pmtool editor-render, run as the program (their own readers and
//     writers, the rows handed over as the develop makes them at 1024 pixels).
// pmtool develop takes no sidecar (uniforms and presets on the develop kernel), so it is no road
// for one.
#include "cache/develop_request.h"
#include "cache/develop_state.h"
#include "cache/level_files.h"
#include "cache/multi_resolution_cache_impl.h"
#include "decode/image_colour_class.h"
#include "decode/preview_decode.h"
#include "decode/raw_develop_request.h"
#include "editor/camera_profile_menu.h"
#include "editor/develop_function.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/render_pixels.h"
#include "foundation/compat/cf_object.h"
#include "foundation/crypto.h"
#include "foundation/filetypes.h"
#include "foundation/input_file.h"
#include "model/orientation_service.h"
#include "raw/icc_profile_list.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/export_test_support.h"
#include "tests/raw/icc_test_support.h"
#include "tests/support/dcp_writer.h"
#include "tests/support/develop_readings.h"
#include "win/app/layer_services.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace road_agreement_test {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;
using vxlib::imageio::Image;

// The long edge every road renders at.
constexpr int32_t kEdge = 1024;
// Two roads that agree differ by rounding only (8 against 16 bits on the way); a road with its
// own contrast, curve or highlight handling falls to 25-35 dB on these pictures.
constexpr double kAgreeingDb = 45;

struct Picture {
  std::vector<uint8_t> rgba; // 8-bit premultiplied RGBA, rows top first
  int32_t width = 0, height = 0;
};

// Peak signal-to-noise ratio over the premultiplied channels, alpha included (a transparent
// pixel's colour is nothing to compare); 0 when the sizes differ.
double psnr(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size() || a.rgba.empty())
    return 0;
  double sum = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    const double d = double(a.rgba[i]) - double(b.rgba[i]);
    sum += d * d;
  }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.rgba.size()) / sum);
}

// The mean alpha of a picture, 0 to 1.
double meanAlpha(const Picture& p) {
  double sum = 0;
  for (size_t i = 3; i < p.rgba.size(); i += 4) sum += p.rgba[i];
  return p.rgba.empty() ? 0 : sum / 255.0 / double(p.rgba.size() / 4);
}

// Straight 8-bit RGBA premultiplied, in place.
void premultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (size_t c = 0; c < 3; ++c) rgba[i + c] = uint8_t((rgba[i + c] * a + 127) / 255);
  }
}

Picture pictureOf(const Image& image) {
  const Image shown = vxlib::imageio::displayableCopy(image, false);
  Picture p;
  p.width = shown.width;
  p.height = shown.height;
  p.rgba.reserve(size_t(shown.width) * size_t(shown.height) * 4);
  for (int32_t y = 0; y < shown.height; ++y) {
    const uint8_t* row = shown.pixels.data() + size_t(y) * shown.rowBytes;
    p.rgba.insert(p.rgba.end(), row, row + size_t(shown.width) * 4);
  }
  if (!shown.hasAlpha)
    for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
  else if (!shown.premultiplied)
    premultiply(p.rgba);
  return p;
}

// Rows of the editor's premultiplied frame bytes.
Picture pictureOfFrame(std::vector<uint8_t> bytes, int64_t width, int64_t height) {
  Picture p;
  p.width = int32_t(width);
  p.height = int32_t(height);
  p.rgba = std::move(bytes);
  return p;
}

struct Edit {
  const char* name;
  std::string attributes; // of the sidecar's description
  std::string elements;   // inside it
  // Offsets written through the editor's own writer instead (temperature, tint), when set.
  std::optional<std::pair<double, double>> whiteOffsets;
};

// The files some edits name, made beside the sources.
struct EditFiles {
  std::string lut, profile;
};

std::vector<Edit> edits(const EditFiles& files) {
  return {
      {"none", "", "", std::nullopt},
      {"exposure", R"(crs:Exposure2012="+0.70")", "", std::nullopt},
      {"warm", "", "", std::make_pair(20.0, 10.0)},
      {"cool", "", "", std::make_pair(-20.0, 0.0)},
      {"contrast", R"(crs:Contrast2012="+25")", "", std::nullopt},
      {"curve", "",
       "<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>40, 30</rdf:li><rdf:li>90, 100</rdf:li>"
       "<rdf:li>128, 153</rdf:li><rdf:li>200, 220</rdf:li><rdf:li>255, 255</rdf:li></rdf:Seq>"
       "</crs:ToneCurvePV2012>",
       std::nullopt},
      {"hsl",
       R"(crs:HueAdjustmentBlue="-30" crs:SaturationAdjustmentRed="+40" crs:LuminanceAdjustmentGreen="-25")",
       "", std::nullopt},
      {"crop",
       R"(crs:HasCrop="True" crs:CropTop="0.1" crs:CropLeft="0.05" crs:CropBottom="0.9" )"
       R"(crs:CropRight="0.85" crs:CropAngle="4")",
       "", std::nullopt},
      {"radial",
       R"(crs:JWMasks="{&quot;m&quot;:[{&quot;c&quot;:[{&quot;t&quot;:&quot;radial&quot;,&quot;cx&quot;:0.4,)"
       R"(&quot;cy&quot;:0.5}],&quot;adj&quot;:{&quot;exp&quot;:1}}]}")",
       "", std::nullopt},
      {"profile", "crs:JWCameraProfile=\"" + files.profile + "\"", "", std::nullopt},
      {"look", R"(crs:JWLook="kodak-portra-400")", "", std::nullopt},
      {"lut", "crs:JWLUTPath=\"" + files.lut + "\" crs:JWLUTEnabled=\"True\"", "", std::nullopt},
  };
}

std::string sidecarText(const Edit& edit) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
         "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:ProcessVersion=\"11.0\" " +
         edit.attributes + ">" + edit.elements + "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
}

std::string sidecarOf(const std::string& source) {
  return pm::path::join(pm::path::parent(source), pm::path::stem(source) + ".xmp");
}

// A 3-point-a-side .cube table that turns red towards orange and deepens blue, so a road that
// leaves the LUT out shows.
std::string cubeText() {
  std::string text = "LUT_3D_SIZE 3\n";
  for (int b = 0; b < 3; ++b)
    for (int g = 0; g < 3; ++g)
      for (int r = 0; r < 3; ++r) {
        char line[96];
        std::snprintf(line, sizeof line, "%.4f %.4f %.4f\n", 0.9 * r / 2 + 0.05, 0.8 * g / 2 + 0.15 * r / 2,
                      0.7 * b / 2);
        text += line;
      }
  return text;
}

// The sources, by name.
enum class Source { dng, jpeg, sky, rgbaPng, deepTiff };
const char* nameOf(Source s) {
  switch (s) {
  case Source::dng:
    return "dng";
  case Source::jpeg:
    return "jpeg";
  case Source::sky:
    return "sky";
  case Source::rgbaPng:
    return "rgbaPng";
  default:
    return "deepTiff";
  }
}

class RoadAgreementTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert"})) GTEST_SKIP() << "ImageMagick is missing";
    pm::app::installLayerServices();
    setDevelopStateSource(sidecarDevelopState());
    dir = pm::test::makeTempDir("roads");
  }
  void TearDown() override { setDevelopStateSource({}); }

  std::string path(const std::string& name) const { return pm::path::join(dir, name); }

  std::string dir;
};

class RoadAgreementTableTest : public RoadAgreementTest, public ::testing::WithParamInterface<Source> {
protected:
  // The test's source, about 1024 pixels wide, made by a standard tool or mkrawfixture once per
  // build tree and copied in.
  std::string makeSource(Source source) {
    static const char* kFiles[] = {"photo.dng", "photo.jpg", "sky.jpg", "layer.png", "deep.tif"};
    const std::string file = kFiles[int(source)];
    std::string why;
    EXPECT_TRUE(pm::test::copyKeptFixture(
        std::string("road-agreement-1024-") + nameOf(source), dir,
        [&](const std::string& folder) {
          const std::string plasma = pm::path::join(folder, "plasma.ppm");
          makeSourceIn(source, pm::path::join(folder, file), plasma);
          std::filesystem::remove(plasma);
          return pm::path::exists(pm::path::join(folder, file));
        },
        &why))
        << why;
    return path(file);
  }
  static void makeSourceIn(Source source, const std::string& out, const std::string& plasma) {
    if (source != Source::sky)
      tool({"convert", "-size", "1024x683", "-seed", "7", "plasma:fractal", "-blur", "0x2", "-depth", "8",
            plasma});
    switch (source) {
    case Source::dng:
      tool({pm::test::binPath("mkrawfixture"), "--out", out, "--size", "1024x683", "--picture", plasma,
            "--neutral", "0.5,1,0.6667", "--matrix", "1,-0.3,-0.1,-0.4,1.2,0.2,-0.05,0.15,0.6"});
      break;
    case Source::jpeg:
      tool({"convert", plasma, "-quality", "95", out});
      break;
    case Source::sky:
      // A sky of saturated cyan over a yellow strip, bright enough that +0.7 EV passes white.
      tool({"convert", "-size", "1024x512", "gradient:#0090ff-#40e0ff", "(", "-size", "1024x171",
            "xc:#f0e040", ")", "-append", "-quality", "95", out});
      break;
    case Source::rgbaPng:
      // A quarter covered at the left, opaque at the right.
      tool({"convert", plasma, "(", "-size", "683x1024", "gradient:white-gray25", "-rotate", "90", ")",
            "-alpha", "off", "-compose", "copy_opacity", "-composite", out});
      break;
    default:
      tool({"convert", plasma, "-depth", "16", "-compress", "zip", out});
      break;
    }
  }

  EditFiles makeEditFiles() {
    EditFiles files;
    files.lut = path("twist.cube");
    EXPECT_TRUE(pm::test::writeFile(files.lut, cubeText()));
    // A camera profile whose look table turns every hue by 20 degrees.
    pm::test::dcp::Profile profile;
    profile.profileName = "Roads Test";
    profile.uniqueCameraModel = "Plovermark Fixture";
    profile.lookDims = {6, 2, 1};
    for (int i = 0; i < 12; ++i) profile.lookData.insert(profile.lookData.end(), {20.0, 1.0, 1.0});
    files.profile = path("roads.dcp");
    const std::string bytes = pm::test::dcp::bytes(profile);
    EXPECT_TRUE(pm::test::writeFile(files.profile, bytes));
    return files;
  }

  // A copy of the source under its own name with the edit's sidecar beside it, so that no road's
  // cache of an earlier sidecar can answer for this one.
  std::string editedCopy(const std::string& source, const Edit& edit) {
    const std::string copy =
        path(pm::path::stem(source) + "-" + edit.name + "." + pm::path::lowercaseExtension(source));
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    if (edit.whiteOffsets) {
      // As the editor writes white-balance offsets: kelvin through the photo's as-shot white.
      const auto [temperature, tint] = *edit.whiteOffsets;
      EXPECT_EQ(pm::editor::updateDevelopInSidecar(copy,
                                                   [&](const ns::Dict& current) {
                                                     ns::Dict changed = current;
                                                     changed.set(slotKey("Temperature"), temperature);
                                                     changed.set(slotKey("Tint"), tint);
                                                     return changed;
                                                   }),
                "");
    } else {
      EXPECT_TRUE(pm::test::writeFile(sidecarOf(copy), sidecarText(edit)));
    }
    return copy;
  }
  static std::string slotKey(std::string_view field) {
    return "cr.adj." + std::to_string(pm::editor::slotForFieldName(field));
  }

  // The editor's frame: the develop the editor opens the photo with, through its develop function.
  static Picture editorFrame(const std::string& source) {
    const ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readDevelopText(source), source);
    ns::Error error;
    CFRef<const __CGImage> image(pm::editor::developImageForDisplay(source, develop, kEdge, &error));
    EXPECT_TRUE(image) << source << ": " << error.message;
    if (!image) return {};
    std::optional<pm::editor::RasterPixels> pixels = pm::editor::rasterize(image.get(), false);
    if (!pixels) return {};
    return pictureOfFrame(std::move(pixels->bytes), pixels->width, pixels->height);
  }

  // The assistant's render: the develop preview of the develop the editor opens the photo with.
  static Picture assistantRender(const std::string& source) {
    const ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readDevelopText(source), source);
    int64_t width = 0, height = 0;
    std::optional<std::vector<uint8_t>> bytes =
        pm::editor::renderDevelopPreview(source, develop, kEdge, width, height);
    EXPECT_TRUE(bytes) << source;
    if (!bytes) return {};
    return pictureOfFrame(std::move(*bytes), width, height);
  }

  // The thumbnails' road: the preview decode with the develop request the level generator builds.
  static Picture thumbnailRoad(const std::string& source) {
    pm::decode::PreviewRequest request;
    request.path = source;
    request.size = kEdge;
    const bool isRaw = pm::filetypes::isRawFile(source);
    if (isRaw || developed(source)) {
      request.developImages = !isRaw;
      request.srgbDisplay = true;
      pm::cache::DevelopLookups lookups;
      lookups.cameraProfile = [](const std::string& photo, const pm::xmp::CameraRawSettings* settings) {
        return pm::editor::effectiveCameraProfile(
            photo, settings ? settings->jwCameraProfile.value_or("") : std::string(),
            settings ? settings->jwCameraProfileLook.value_or("") : std::string());
      };
      lookups.installedProfile = [](const std::string& name) { return pm::model::iccProfilePathForName(name); };
      pm::cache::fillDevelopRequest(
          source, pm::model::SidecarOrientationService::shared().sharedSidecarManager(), lookups, request);
    }
    pm::decode::PreviewResult result;
    EXPECT_TRUE(pm::decode::decodeForPreview(request, result)) << source << ": " << result.message;
    return pictureOf(result.image);
  }

  // Whether the thumbnails and the export develop the photo: a RAW file always, an ordinary
  // picture when its develop state has edits.
  static bool developed(const std::string& source) {
    if (pm::filetypes::isRawFile(source)) return true;
    const std::optional<pm::cache::XMPTransformState> state = sidecarDevelopState()(source);
    return state && state->hasEdits();
  }

  // pmtool preview --develop: the preview decode with the sidecar's text.
  static Picture previewRoad(const std::string& source) {
    pm::decode::PreviewRequest request;
    request.path = source;
    request.size = kEdge;
    request.developImages = true;
    request.sidecarXmp = pm::decode::developSettingsText(source);
    pm::decode::PreviewResult result;
    EXPECT_TRUE(pm::decode::decodeForPreview(request, result)) << source << ": " << result.message;
    return pictureOf(result.image);
  }

  static Picture exportRoad(const std::string& source) {
    Image image;
    std::string error;
    EXPECT_TRUE(renderSource(source, kEdge, image, &error, nullptr)) << source << ": " << error;
    return pictureOf(image);
  }

  Picture pmtoolRoad(const std::string& source, const std::string& command) {
    const std::string out = path(command + ".png");
    std::vector<std::string> argv = {pm::test::binPath("pmtool"), command, source};
    const std::string edge = std::to_string(kEdge);
    if (command == "render")
      argv.insert(argv.end(), {out, "--sidecar", sidecarOf(source), "--size", edge});
    else
      argv.insert(argv.end(), {"--size", edge, "--out", out});
    tool(argv);
    return pictureOf(readBack(out));
  }
};

TEST_P(RoadAgreementTableTest, EveryRoadGivesTheEditorsFrame) {
  const Source kind = GetParam();
  const std::string original = makeSource(kind);
  const EditFiles files = makeEditFiles();
  double lowest[7] = {99, 99, 99, 99, 99, 99, 99};
  const char* roadNames[7] = {"assistant render", "thumbnail",     "export",
                              "pmtool preview",   "pmtool render", "pmtool editor-render",
                              "unedited"};
  Picture unedited;
  for (const Edit& edit : edits(files)) {
    const std::string source = editedCopy(original, edit);
    const std::string label = std::string(nameOf(kind)) + " " + edit.name;
    const Picture editor = editorFrame(source);
    ASSERT_FALSE(editor.rgba.empty()) << label;
    // Each edit shows in the frame (a camera profile on a RAW file only), so that roads which all
    // left it out cannot agree on a picture without it.
    const bool shows = std::string(edit.name) != "profile" || kind == Source::dng;
    if (std::string(edit.name) == "none")
      unedited = editor;
    else if (shows)
      EXPECT_LT(psnr(editor, unedited), kAgreeingDb) << label << ": the edit leaves the frame as it was";
    if (kind == Source::rgbaPng) EXPECT_LT(meanAlpha(editor), 0.8) << label << ": the frame's transparency";
    auto agree = [&](int road, const Picture& other) {
      const double db = psnr(editor, other);
      lowest[road] = std::min(lowest[road], db);
      EXPECT_GE(db, kAgreeingDb) << label << ": " << roadNames[road];
    };
    agree(0, assistantRender(source));
    // A camera profile applies to a RAW file only: on a picture that edit is no edit.
    if (developed(source)) {
      agree(1, thumbnailRoad(source));
      agree(2, exportRoad(source));
      agree(3, previewRoad(source));
    } else {
      // An unedited picture is shown in the grid and exported as its file holds it (its
      // transparency too), not developed: the editor's develop at rest rolls the brightest
      // values off into the display's shoulder.
      const double db = psnr(thumbnailRoad(source), exportRoad(source));
      lowest[6] = std::min(lowest[6], db);
      EXPECT_GE(db, kAgreeingDb) << label << ": thumbnail and export";
    }
    agree(4, pmtoolRoad(source, "render"));
    // The file host's frame is the develop function's; run as the program where the geometry
    // and the coverage differ most.
    if (std::string(edit.name) == "crop" || std::string(edit.name) == "none")
      agree(5, pmtoolRoad(source, "editor-render"));
  }
  std::string summary = std::string(nameOf(kind)) + ", lowest PSNR against the editor's frame:";
  for (int road = 0; road < 7; ++road) {
    char part[64];
    std::snprintf(part, sizeof part, " %s %.1f dB;", roadNames[road], lowest[road]);
    summary += part;
  }
  std::printf("%s\n", summary.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sources, RoadAgreementTableTest,
                         ::testing::Values(Source::dng, Source::jpeg, Source::sky, Source::rgbaPng,
                                           Source::deepTiff),
                         [](const ::testing::TestParamInfo<Source>& info) { return nameOf(info.param); });

// A photo whose only edit is an assigned colour profile: an ordinary picture's codes read as
// Adobe RGB or Display P3 (crs:JWColorSpace), or the installed profile JWICCProfile names, on a
// real photo and on a DNG made from it. The thumbnails' road and the export give the editor's
// frame, and so does the grid: the level the thumbnail cache writes, its bytes drawn as sRGB as the
// grid draws them. Levels the cache held before, under the key of what the photo's develop was
// before, are made again.
class AssignedProfileRoadTest : public RoadAgreementTableTest {
protected:
  void SetUp() override {
    RoadAgreementTableTest::SetUp();
    if (IsSkipped()) return;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    const std::string folder = std::string(dataHome) + "/icc";
    std::filesystem::create_directories(folder);
    // Adobe RGB as Debian ships it (libgs-common), Display P3 written by Little CMS.
    std::filesystem::copy_file(kAdobeProfile, folder + "/a98.icc",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(pm::test::writeFile(folder + "/wide.icc",
                                    icc_test::makeProfile(icc_test::Kind::displayP3, 4.3, "Roads Wide")));
    pm::model::setIccProfileFolderProvider([folder] { return std::vector<std::string>{folder}; });
    pm::model::availableIccProfiles(); // the registry keeps the list it scanned
    ASSERT_TRUE(pm::model::iccProfilePathForName(std::string(kAdobeProfileName)));
  }
  void TearDown() override {
    if (cache) cache->stop();
    pm::model::setIccProfileFolderProvider({});
    RoadAgreementTableTest::TearDown();
  }

  // A real photo about 1024 pixels wide, and a DNG made from it, once per build tree.
  std::string photo(bool raw) {
    const std::string file = raw ? "colours.dng" : "colours.jpg";
    std::string why;
    EXPECT_TRUE(pm::test::copyKeptFixture(
        std::string("road-assigned-1024-") + (raw ? "dng" : "jpeg"), dir,
        [&](const std::string& folder) {
          const std::string picture = pm::path::join(folder, "colours.ppm");
          tool({"convert", kPhoto, "-resize", "1024x683!", "-depth", "8", picture});
          if (raw)
            tool({pm::test::binPath("mkrawfixture"), "--out", pm::path::join(folder, file), "--size",
                  "1024x683", "--picture", picture});
          else
            tool({"convert", picture, "-quality", "95", pm::path::join(folder, file)});
          std::filesystem::remove(picture);
          return pm::path::exists(pm::path::join(folder, file));
        },
        &why))
        << why;
    return path(file);
  }

  // The thumbnail cache as the program wires it, over a folder of the test's.
  pm::cache::MultiResolutionCache::Impl& thumbnailCache() {
    if (cache) return *cache;
    pm::cache::MultiResolutionCache::Config config;
    config.rootPath = path("Cache");
    config.minimumCachedBytes = [] { return int64_t{0}; };
    config.hooks.installedIccProfile = [](const std::string& name) {
      return pm::model::iccProfilePathForName(name);
    };
    config.hooks.cameraProfileAndLook = [](const std::string& photo,
                                           const pm::xmp::CameraRawSettings* settings) {
      return pm::editor::effectiveCameraProfile(
          photo, settings ? settings->jwCameraProfile.value_or("") : std::string(),
          settings ? settings->jwCameraProfileLook.value_or("") : std::string());
    };
    cache = std::make_shared<pm::cache::MultiResolutionCache::Impl>(std::move(config));
    cache->startWorkers = false;
    cache->start();
    return *cache;
  }

  // The 1024-pixel level the grid is given for the photo's current develop (made when the cache
  // has none usable), with the bytes of its file as the grid draws them: as sRGB, whatever colour
  // space the file declares. The level's file name in *file.
  Picture gridLevel(const std::string& source, std::string* file = nullptr) {
    pm::cache::MultiResolutionCache::Impl& levels = thumbnailCache();
    const pm::cache::XMPTransformState state = levels.currentTransformState(source);
    pm::cache::CacheError error;
    const auto made =
        levels.generateLevels(source, {pm::cache::Resolution::r1024}, state, nullptr, error, false);
    EXPECT_TRUE(made) << source << ": " << error.message;
    if (!made || !made->count(pm::cache::Resolution::r1024)) return {};
    const std::string level = made->at(pm::cache::Resolution::r1024);
    if (file) *file = level;
    const auto image = pm::cache::readLevelFile(level);
    EXPECT_TRUE(image) << level;
    if (!image || image->format != vxlib::imageio::PixelFormat::rgba8) return {};
    Picture p;
    p.width = image->width;
    p.height = image->height;
    for (int32_t y = 0; y < image->height; ++y) {
      const uint8_t* row = image->pixels.data() + size_t(y) * image->rowBytes;
      p.rgba.insert(p.rgba.end(), row, row + size_t(image->width) * 4);
    }
    return p;
  }

  static constexpr const char* kPhoto = "/usr/share/backgrounds/Painting-Colors_by__herobrine7gamer.jpg";
  static constexpr const char* kAdobeProfile = "/usr/share/color/icc/ghostscript/a98.icc";
  static constexpr const char* kAdobeProfileName = "Artifex Software A98 ICC Profile";
  static constexpr const char* kSrgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";
  std::shared_ptr<pm::cache::MultiResolutionCache::Impl> cache;
};

// The mean of one channel of a picture.
double channelMean(const Picture& p, int channel) {
  double sum = 0;
  for (size_t i = size_t(channel); i < p.rgba.size(); i += 4) sum += p.rgba[i];
  return p.rgba.empty() ? 0 : sum / double(p.rgba.size() / 4);
}

// The key a level of this develop was named by before such levels were made in sRGB.
std::string keyBeforeSrgbLevels(const pm::cache::XMPTransformState& state) {
  return pm::crypto::sha256Hex(state.keyText() + "kq-develop-4").substr(0, 8);
}

TEST_F(AssignedProfileRoadTest, AnAssignedProfileIsTheEditorsFrameOnEveryRoad) {
  if (!std::filesystem::exists(kPhoto) || !std::filesystem::exists(kAdobeProfile))
    GTEST_SKIP() << "missing: " << kPhoto << " or " << kAdobeProfile;
  // The level goes through the level codec (and a DNG's level is sharpened): it keeps 34 to 43 dB
  // of the picture it is made from and its means within two levels; a level read in another space
  // falls to 15-28 dB, its means up to tens of levels away.
  constexpr double kLevelDb = 30, kLevelMean = 3;
  struct Row {
    const char* name;
    bool raw;
    std::string attributes;
    bool wideOutput; // the develop's output space is the assigned one (its levels were made in it)
  };
  const std::string adobe = std::string("crs:JWICCProfile=\"") + kAdobeProfileName + "\"";
  const Row rows[] = {
      {"adobergb-assign", false, R"(crs:JWColorSpace="adobergb-assign")", true},
      {"p3-assign", false, R"(crs:JWColorSpace="p3-assign")", true},
      {"adobe-profile", false, adobe, false},
      {"p3-profile", false, R"(crs:JWICCProfile="Roads Wide")", false},
      {"adobe-profile", true, adobe, false},
      {"p3-profile", true, R"(crs:JWICCProfile="Roads Wide")", false},
  };
  for (const Row& row : rows) {
    const std::string original = photo(row.raw);
    const std::string label = std::string(row.raw ? "dng " : "jpeg ") + row.name;
    // The photo as the cache held it before the profile was assigned.
    const std::string source = editedCopy(original, Edit{row.name, "", "", std::nullopt});
    const Picture unedited = editorFrame(source);
    std::string before;
    gridLevel(source, &before);
    ASSERT_TRUE(pm::test::writeFile(sidecarOf(source),
                                    sidecarText(Edit{row.name, row.attributes, "", std::nullopt})));

    const Picture editor = editorFrame(source);
    ASSERT_FALSE(editor.rgba.empty()) << label;
    EXPECT_LT(psnr(editor, unedited), kAgreeingDb) << label << ": the profile shows in the frame";
    EXPECT_TRUE(developed(source)) << label << ": the thumbnails and the export develop it";
    EXPECT_GE(psnr(editor, thumbnailRoad(source)), kAgreeingDb) << label << ": thumbnail";
    EXPECT_GE(psnr(editor, exportRoad(source)), kAgreeingDb) << label << ": export";

    std::string level;
    const Picture grid = gridLevel(source, &level);
    EXPECT_NE(level, before) << label << ": the level made before the profile was assigned is shown";
    if (row.wideOutput)
      EXPECT_NE(pm::cache::recipeKeyOfLevelFile(level),
                keyBeforeSrgbLevels(thumbnailCache().currentTransformState(source)))
          << label << ": the level has the name the levels made in the develop's own space had";
    std::printf(
        "%s: thumbnail %.1f dB, export %.1f dB, grid %.1f dB (means %.1f/%.1f/%.1f, frame %.1f/%.1f/%.1f)\n",
        label.c_str(), psnr(editor, thumbnailRoad(source)), psnr(editor, exportRoad(source)),
        psnr(editor, grid), channelMean(grid, 0), channelMean(grid, 1), channelMean(grid, 2),
        channelMean(editor, 0), channelMean(editor, 1), channelMean(editor, 2));
    EXPECT_GE(psnr(editor, grid), kLevelDb) << label << ": grid level " << level;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(channelMean(grid, c), channelMean(editor, c), kLevelMean)
          << label << ": grid level " << level << ", channel " << c;
  }
}

// Pictures with an embedded Adobe RGB profile (ImageMagick): colour patches, and a real photo
// converted into Adobe RGB. The editor's frame shows each patch's colour as the export does (Adobe
// RGB's saturated reds and greens lie outside Display P3 as well as outside sRGB), and the grid's
// level shows both pictures as the export does.
TEST_F(AssignedProfileRoadTest, AWideGamutPicturesColoursAreItsExportsInTheFrameAndTheGrid) {
  if (!std::filesystem::exists(kAdobeProfile)) GTEST_SKIP() << "missing: " << kAdobeProfile;
  const char* colours[] = {"rgb(255,0,0)",   "rgb(0,255,0)",   "rgb(0,0,255)",   "rgb(0,255,255)",
                           "rgb(255,0,255)", "rgb(255,255,0)", "rgb(255,128,0)", "rgb(191,0,0)"};
  std::vector<std::string> argv = {"convert"};
  for (const char* colour : colours)
    argv.insert(argv.end(), {"-size", "128x96", std::string("xc:") + colour});
  const std::string source = path("patches.png");
  argv.insert(argv.end(), {"+append", "-profile", kAdobeProfile, source});
  tool(argv);
  ASSERT_NE(tool({"exiftool", "-s3", "-ProfileDescription", source}).find("A98"), std::string::npos);
  const Picture editor = editorFrame(source);
  const Picture exported = exportRoad(source);
  // Each patch's centre in a road's picture against the export's, each channel within `within`.
  auto expectPatches = [&](const Picture& shown, const char* road, int within) {
    ASSERT_EQ(shown.width, exported.width) << road;
    ASSERT_EQ(shown.height, exported.height) << road;
    auto text = [](const Picture& p, size_t at) {
      return std::to_string(p.rgba[at]) + "/" + std::to_string(p.rgba[at + 1]) + "/" +
             std::to_string(p.rgba[at + 2]);
    };
    for (size_t k = 0; k < std::size(colours); ++k) {
      const size_t at = (size_t(shown.height / 2) * size_t(shown.width) + k * 128 + 64) * 4;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(shown.rgba[at + c]), int(exported.rgba[at + c]), within)
            << colours[k] << " channel " << c << ": " << road << " " << text(shown, at) << ", export "
            << text(exported, at);
    }
  };
  ASSERT_EQ(editor.width, 1024);
  // The frame's display shoulder rolls full channels off to 251 at rest; the level codec lets a
  // saturated primary's empty channels rise by up to about ten.
  expectPatches(editor, "frame", 4);
  expectPatches(gridLevel(source), "grid", 12);

  const std::string photo = path("adobe.jpg");
  tool({"convert", kPhoto, "-resize", "1024x683!", "-profile", kSrgbProfile, "-profile", kAdobeProfile,
        "-quality", "95", photo});
  const Picture photoExport = exportRoad(photo), photoGrid = gridLevel(photo);
  std::printf("adobe photo: grid %.1f dB (means %.1f/%.1f/%.1f, export %.1f/%.1f/%.1f), frame %.1f dB\n",
              psnr(photoGrid, photoExport), channelMean(photoGrid, 0), channelMean(photoGrid, 1),
              channelMean(photoGrid, 2), channelMean(photoExport, 0), channelMean(photoExport, 1),
              channelMean(photoExport, 2), psnr(editorFrame(photo), photoExport));
  EXPECT_GE(psnr(photoGrid, photoExport), 30);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(channelMean(photoGrid, c), channelMean(photoExport, c), 2) << c;
}

// Opens of sidecar files, counted through the input-file hook.
std::atomic<int> sidecarOpens{0};
int countSidecarOpens(pm::InputFileStep step, const std::string& file, size_t*) {
  if (step == pm::InputFileStep::Open && pm::path::lowercaseExtension(file) == "xmp") ++sidecarOpens;
  return 0;
}

// Scans of one text, heard through the scanner's observer while it lives.
class TextScans {
public:
  explicit TextScans(std::string text) : text_(std::move(text)) {
    pm::xmp::setTextScanObserver([this](std::string_view scanned) {
      if (scanned == text_) ++count_;
    });
  }
  ~TextScans() { pm::xmp::setTextScanObserver({}); }
  int count() const { return count_.load(); }

private:
  const std::string text_;
  std::atomic<int> count_{0};
};

TEST_F(RoadAgreementTest, AnExportReadsAndScansThePhotosSidecarOnce) {
  const std::string plasma = path("plasma.ppm");
  tool({"convert", "-size", "48x32", "-seed", "3", "plasma:fractal", "-depth", "8", plasma});
  const std::string raw = path("once-raw.dng"), jpeg = path("once-picture.jpg");
  tool({pm::test::binPath("mkrawfixture"), "--out", raw, "--size", "48x32", "--picture", plasma});
  tool({"convert", plasma, jpeg});
  const std::string text = sidecarText(edits(EditFiles{})[4]);
  for (const std::string& source : {raw, jpeg}) {
    ASSERT_TRUE(pm::test::writeFile(sidecarOf(source), text));
    sidecarOpens = 0;
    pm::setInputFileFaultHook(countSidecarOpens);
    TextScans scans(text);
    pm::test::DevelopReadings readings;
    Image image;
    std::string error;
    const bool rendered = renderSource(source, 48, image, &error, nullptr);
    pm::setInputFileFaultHook(nullptr);
    ASSERT_TRUE(rendered) << source << ": " << error;
    EXPECT_EQ(sidecarOpens.load(), 1) << source;
    EXPECT_EQ(scans.count(), 1) << source;
    EXPECT_EQ(readings.total(), 1) << source << "\n" << readings.listed();
  }
}

} // namespace road_agreement_test
