// SPDX-License-Identifier: GPL-3.0-or-later
// One sidecar, one picture: for every source kind and develop edit, the thumbnails' road, the
// export and pmtool's editor-render, render and preview give the picture the editor's frame shows. Sources
// are a DNG with a colour matrix and an as-shot neutral (mkrawfixture), a JPEG, a bright saturated JPEG
// (where a positive exposure reaches the highlight handling), an RGBA PNG and a 16-bit TIFF
// (ImageMagick), all small so that a road that differs shows without costing the suite.
#include "decode/image_colour_class.h"
#include "decode/preview_decode.h"
#include "decode/raw_develop_request.h"
#include "editor/develop_function.h"
#include "editor/develop_sidecar.h"
#include "editor/render_pixels.h"
#include "foundation/compat/cf_object.h"
#include "foundation/filetypes.h"
#include "foundation/input_file.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/export_test_support.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;
using vxlib::imageio::Image;

// The long edge every road renders at: the sources' own, so no road scales differently.
constexpr int32_t kEdge = 96;
// Two roads that agree differ by rounding only (8 against 16 bits on the way); a road with its
// own contrast, curve or highlight handling falls to 25-35 dB on these pictures.
constexpr double kAgreeingDb = 45;

struct Picture {
  std::vector<uint8_t> rgba; // 8-bit straight RGBA, rows top first
  int32_t width = 0, height = 0;
};

// Peak signal-to-noise ratio over the colour channels; 0 when the sizes differ.
double psnr(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size() || a.rgba.empty())
    return 0;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.rgba[i]) - double(b.rgba[i]);
    sum += d * d;
    ++n;
  }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Premultiplied 8-bit RGBA made straight, in place.
void unpremultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c) rgba[i + c] = uint8_t(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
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
  if (shown.premultiplied) unpremultiply(p.rgba);
  return p;
}

struct Edit {
  const char* name;
  std::string attributes; // of the sidecar's description
  std::string elements;   // inside it
};

const std::vector<Edit>& edits() {
  static const std::vector<Edit> kEdits = {
      {"none", "", ""},
      {"exposure", R"(crs:Exposure2012="+0.70")", ""},
      {"contrast", R"(crs:Contrast2012="+25")", ""},
      {"curve", "",
       "<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>40, 30</rdf:li><rdf:li>90, 100</rdf:li>"
       "<rdf:li>128, 153</rdf:li><rdf:li>200, 220</rdf:li><rdf:li>255, 255</rdf:li></rdf:Seq>"
       "</crs:ToneCurvePV2012>"},
      {"hsl",
       R"(crs:HueAdjustmentBlue="-30" crs:SaturationAdjustmentRed="+40" crs:LuminanceAdjustmentGreen="-25")",
       ""},
      {"crop",
       R"(crs:HasCrop="True" crs:CropTop="0.1" crs:CropLeft="0.05" crs:CropBottom="0.9" )"
       R"(crs:CropRight="0.85" crs:CropAngle="4")",
       ""},
      {"radial",
       R"(crs:JWMasks="[{&quot;c&quot;:[{&quot;t&quot;:&quot;radial&quot;,&quot;cx&quot;:0.4,)"
       R"(&quot;cy&quot;:0.5}],&quot;exp&quot;:1}]")",
       ""},
  };
  return kEdits;
}

std::string sidecarText(const Edit& edit) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
         "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:ProcessVersion=\"11.0\" " +
         edit.attributes + ">" + edit.elements + "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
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

  // The sources, each made once by a standard tool or mkrawfixture.
  std::vector<std::string> makeSources() {
    const std::string plasma = path("plasma.ppm");
    tool(
        {"convert", "-size", "96x64", "-seed", "7", "plasma:fractal", "-blur", "0x1", "-depth", "8", plasma});
    std::vector<std::string> sources;
    sources.push_back(path("photo.dng"));
    tool({pm::test::binPath("mkrawfixture"), "--out", sources.back(), "--size", "96x64", "--picture", plasma,
          "--neutral", "0.5,1,0.6667", "--matrix", "1,-0.3,-0.1,-0.4,1.2,0.2,-0.05,0.15,0.6"});
    sources.push_back(path("photo.jpg"));
    tool({"convert", plasma, "-quality", "95", sources.back()});
    // A sky of saturated cyan over a yellow strip, bright enough that +0.7 EV passes white.
    sources.push_back(path("sky.jpg"));
    tool({"convert", "-size", "96x48", "gradient:#0090ff-#40e0ff", "(", "-size", "96x16", "xc:#f0e040", ")",
          "-append", "-quality", "95", sources.back()});
    sources.push_back(path("layer.png"));
    tool({"convert", plasma, "(", "-size", "64x96", "gradient:white-gray25", "-rotate", "90", ")", "-alpha",
          "off", "-compose", "copy_opacity", "-composite", sources.back()});
    sources.push_back(path("deep.tif"));
    tool({"convert", plasma, "-depth", "16", "-compress", "zip", sources.back()});
    return sources;
  }

  // A copy of the source under its own name with the edit's sidecar beside it, so that no road's
  // cache of an earlier sidecar can answer for this one.
  std::string editedCopy(const std::string& source, const Edit& edit) {
    const std::string copy =
        path(pm::path::stem(source) + "-" + edit.name + "." + pm::path::lowercaseExtension(source));
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(pm::test::writeFile(sidecarOf(copy), sidecarText(edit)));
    return copy;
  }
  static std::string sidecarOf(const std::string& source) {
    return pm::path::join(pm::path::parent(source), pm::path::stem(source) + ".xmp");
  }

  // The editor's frame: the develop the editor opens the photo with, through its develop function.
  static Picture editorFrame(const std::string& source) {
    const ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readDevelopText(source), source);
    ns::Error error;
    CFRef<const __CGImage> image(pm::editor::developImageForDisplay(source, develop, kEdge, &error));
    EXPECT_TRUE(image) << source << ": " << error.message;
    Picture p;
    if (!image) return p;
    std::optional<pm::editor::RasterPixels> pixels = pm::editor::rasterize(image.get(), false);
    if (!pixels) return p;
    p.width = int32_t(pixels->width);
    p.height = int32_t(pixels->height);
    p.rgba = std::move(pixels->bytes);
    unpremultiply(p.rgba); // the frame is premultiplied
    return p;
  }

  // The thumbnails' road: the preview decode, through the develop for a RAW file or an edited
  // picture, as the level generator asks it.
  static Picture thumbnailRoad(const std::string& source, bool edited) {
    pm::decode::PreviewRequest request;
    request.path = source;
    request.size = kEdge;
    request.developImages = edited && !pm::filetypes::isRawFile(source);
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
    else if (command == "editor-render")
      argv.insert(argv.end(), {"--size", edge, "--out", out});
    else
      argv.insert(argv.end(), {"--size", edge, "--develop", "-o", out});
    tool(argv);
    return pictureOf(readBack(out));
  }

  std::string dir;
};

TEST_F(RoadAgreementTest, EveryRoadGivesTheEditorsFrame) {
  const std::vector<std::string> sources = makeSources();
  for (const std::string& original : sources) {
    // pmtool's own roads on the photos whose develop differed most: the RAW and the bright sky.
    const bool throughPmtool = original == sources[0] || original == sources[2];
    for (const Edit& edit : edits()) {
      const std::string source = editedCopy(original, edit);
      const std::string label = pm::path::lastComponent(source) + " " + edit.name;
      const Picture editor = editorFrame(source);
      ASSERT_FALSE(editor.rgba.empty()) << label;
      const bool edited = !edit.attributes.empty() || !edit.elements.empty();
      const Picture thumbnail = thumbnailRoad(source, edited), exported = exportRoad(source);
      if (edited || pm::filetypes::isRawFile(source)) {
        EXPECT_GE(psnr(editor, thumbnail), kAgreeingDb) << label << ": thumbnail";
        EXPECT_GE(psnr(editor, exported), kAgreeingDb) << label << ": export";
      } else {
        // An unedited picture is shown in the grid and exported as its file holds it (its
        // transparency too), not developed: the editor's develop at rest rolls the brightest
        // values off into the display's shoulder and draws the picture opaque.
        EXPECT_GE(psnr(thumbnail, exported), kAgreeingDb) << label << ": thumbnail and export";
      }
      if (!throughPmtool) continue;
      EXPECT_GE(psnr(editor, pmtoolRoad(source, "editor-render")), kAgreeingDb)
          << label << ": pmtool editor-render";
      EXPECT_GE(psnr(editor, pmtoolRoad(source, "render")), kAgreeingDb) << label << ": pmtool render";
      EXPECT_GE(psnr(editor, pmtoolRoad(source, "preview")), kAgreeingDb) << label << ": pmtool preview";
    }
  }
}

// Opens of sidecar files, counted through the input-file hook.
std::atomic<int> sidecarOpens{0};
int countSidecarOpens(pm::InputFileStep step, const std::string& file, size_t*) {
  if (step == pm::InputFileStep::Open && pm::path::lowercaseExtension(file) == "xmp") ++sidecarOpens;
  return 0;
}

TEST_F(RoadAgreementTest, AnExportReadsThePhotosSidecarFromDiskOnce) {
  const std::string plasma = path("plasma.ppm");
  tool({"convert", "-size", "48x32", "-seed", "3", "plasma:fractal", "-depth", "8", plasma});
  const std::string raw = path("once-raw.dng"), jpeg = path("once-picture.jpg");
  tool({pm::test::binPath("mkrawfixture"), "--out", raw, "--size", "48x32", "--picture", plasma});
  tool({"convert", plasma, jpeg});
  for (const std::string& source : {raw, jpeg}) {
    ASSERT_TRUE(pm::test::writeFile(sidecarOf(source), sidecarText(edits()[2])));
    sidecarOpens = 0;
    pm::setInputFileFaultHook(countSidecarOpens);
    Image image;
    std::string error;
    const bool rendered = renderSource(source, 48, image, &error, nullptr);
    pm::setInputFileFaultHook(nullptr);
    ASSERT_TRUE(rendered) << source << ": " << error;
    EXPECT_EQ(sidecarOpens.load(), 1) << source;
  }
}

} // namespace
