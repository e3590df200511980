// SPDX-License-Identifier: GPL-3.0-or-later
// Each mask kind once through the real runtime, with a tiny model of tests/data/ai shaped like
// the kind's own, and pmtool mask over an ImageMagick picture.
#include "ai/ai_service.h"
#include "ai/mask_compute.h"
#include "ai/mask_scene.h"
#include "ai/model_handle.h"
#include "ai/model_table.h"
#include "foundation/crypto.h"
#include "foundation/json.h"
#include "tests/ai/ai_test_support.h"
#include "tests/ai/mask_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace pm::ai;
using pm::test::ai::frameOf;
using pm::test::ai::modelPath;

// An opened tiny model and its handle (the handle reaches it by weak reference).
struct Tiny {
  std::shared_ptr<OpenModel> open = std::make_shared<OpenModel>();
  std::shared_ptr<VXAIModel> model;
  explicit Tiny(const std::string& file) {
    std::string error;
    open->session = openModel(modelPath(file), &error);
    EXPECT_TRUE(open->session) << file << ": " << error;
    model = makeModelHandle(open, "onnx:" + file + "@0000000");
  }
};

// The mask's value at the centre of cell (cx, cy) of a grid of n × n cells.
int cell(const JWMaskBitmap& mask, int n, int cx, int cy) {
  const int32_t x = (2 * cx + 1) * mask.width / (2 * n), y = (2 * cy + 1) * mask.height / (2 * n);
  return mask.pixels[size_t(y) * size_t(mask.width) + size_t(x)];
}

TEST(MaskModels, SubjectAndObjectsFromTheSaliencySquare) {
  Tiny tiny("mask_saliency.onnx");
  ASSERT_TRUE(tiny.open->session);
  const JWMaskBitmap frame = frameOf(64, 48);
  std::string tag, error;
  const auto subject = VXAIMaskSubject(frame, *tiny.model, tag, error);
  ASSERT_TRUE(subject) << error;
  EXPECT_EQ(subject->width, 64);
  EXPECT_EQ(cell(*subject, 4, 1, 1), 255); // the square covers cells 1 and 2 of four
  EXPECT_EQ(cell(*subject, 4, 0, 0), 0);
  EXPECT_EQ(cell(*subject, 4, 3, 2), 0);
  // A box over the square's corner (9 of its 64 cells) keeps it; one in the frame's corner keeps nothing.
  const auto kept = VXAIMaskObjects(frame, {0.3f, 0.3f, 0.5f, 0.5f}, *tiny.model, tag, error);
  ASSERT_TRUE(kept) << error;
  EXPECT_EQ(kept->pixels, subject->pixels);
  EXPECT_EQ(tag, "onnx:mask_saliency.onnx@0000000.box");
  const auto none = VXAIMaskObjects(frame, {0.0f, 0.0f, 0.1f, 0.1f}, *tiny.model, tag, error);
  ASSERT_TRUE(none) << error;
  EXPECT_EQ(*std::max_element(none->pixels.begin(), none->pixels.end()), 0);
}

TEST(MaskModels, PeopleFromTheMatteOfFreeSize) {
  Tiny tiny("mask_matte.onnx");
  ASSERT_TRUE(tiny.open->session);
  // Red on the left half: the matte is 1 there.
  const JWMaskBitmap frame =
      frameOf(96, 64, [](int32_t x, int32_t) { return x < 48 ? 0xFF0000u : 0x0000FFu; });
  std::string tag, error;
  const auto mask = VXAIMaskPeople(frame, *tiny.model, tag, error);
  ASSERT_TRUE(mask) << error;
  EXPECT_EQ(mask->width, 96);
  EXPECT_EQ(cell(*mask, 4, 0, 1), 255);
  EXPECT_EQ(cell(*mask, 4, 3, 1), 0);
}

TEST(MaskModels, DepthFromItsNamedOutput) {
  Tiny tiny("mask_depth.onnx");
  ASSERT_TRUE(tiny.open->session);
  std::string tag, error;
  const auto mask = VXAIMaskDepth(frameOf(4, 4), *tiny.model, tag, error);
  ASSERT_TRUE(mask) << error;
  // Rows 3, 2, 1, 0 of "predicted_depth": the top (nearest) is 0, the bottom 255.
  for (int32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(mask->pixels[size_t(x)], 0);
    EXPECT_EQ(mask->pixels[size_t(4 + x)], 85);
    EXPECT_EQ(mask->pixels[size_t(8 + x)], 170);
    EXPECT_EQ(mask->pixels[size_t(12 + x)], 255);
  }
}

TEST(MaskModels, SkyAndVegetationFromThePanopticQueries) {
  Tiny tiny("mask_panoptic.onnx");
  ASSERT_TRUE(tiny.open->session);
  std::string tag, error;
  const auto sky = VXAIMaskScene("sky", frameOf(40, 40), *tiny.model, tag, error);
  ASSERT_TRUE(sky) << error;
  EXPECT_EQ(cell(*sky, 4, 2, 0), 255);
  EXPECT_EQ(cell(*sky, 4, 2, 3), 0);
  const auto vegetation = VXAIMaskScene("vegetation", frameOf(40, 40), *tiny.model, tag, error);
  ASSERT_TRUE(vegetation) << error;
  EXPECT_EQ(cell(*vegetation, 4, 2, 0), 0);
  EXPECT_EQ(cell(*vegetation, 4, 2, 3), 255);
}

class PmtoolMask : public ::testing::Test {
protected:
  void SetUp() override {
    if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("identify"))
      GTEST_SKIP() << "ImageMagick is not installed";
    folder = pm::test::makeTempDir("pmtool-mask");
    photo = folder + "/photo.png";
    ASSERT_EQ(pm::test::run({"convert", "-size", "80x60", "gradient:#3060C0-#E0C040", photo}), 0);
  }
  int mask(std::vector<std::string> args, std::string* out = nullptr) {
    std::vector<std::string> argv = {pm::test::binPath("pmtool"), "mask"};
    argv.insert(argv.end(), args.begin(), args.end());
    return pm::test::run(argv, out);
  }
  std::string folder, photo;
};

TEST_F(PmtoolMask, WritesTheSubjectMaskAsAGreyPng) {
  const std::string out = folder + "/mask.png";
  std::string printed;
  ASSERT_EQ(
      mask({"--kind", "subject", "--model", modelPath("mask_saliency.onnx"), "--json", photo, out}, &printed),
      0)
      << printed;
  std::string error;
  vxjson::JsonValue json;
  ASSERT_TRUE(vxjson::parse(printed, &json, &error)) << error << ": " << printed;
  EXPECT_EQ(json.getString("kind"), "subject");
  EXPECT_EQ(json.getInteger("width"), 80);
  EXPECT_EQ(json.getInteger("height"), 60);
  EXPECT_TRUE(json.has("ms"));
  const std::string tag = json.getString("tag");
  EXPECT_EQ(tag.rfind("onnx:mask_saliency@", 0), 0u) << tag;
  EXPECT_EQ(tag.size(), std::string("onnx:mask_saliency@").size() + 7 + 4) << tag; // 7 digits, "+gf1"
  EXPECT_EQ(tag.substr(tag.size() - 4), "+gf1");
  const std::string id = json.getString("id");
  EXPECT_EQ(id.size(), 32u);
  std::string described;
  ASSERT_EQ(pm::test::run({"identify", "-format", "%m %w %h %z %[colorspace]", out}, &described), 0);
  EXPECT_EQ(described, "PNG 80 60 8 Gray");
  // The id is that of the written pixels.
  const auto written = loadMaskPNG(out);
  ASSERT_TRUE(written);
  EXPECT_EQ(VXAIMaskBitmapId("subject", tag, *written), id);
}

TEST_F(PmtoolMask, TheFullResolutionFrameSetsTheMasksSize) {
  const std::string wide = folder + "/wide.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "1500x1000", "gradient:#3060C0-#E0C040", wide}), 0);
  struct Case {
    std::vector<std::string> extra;
    const char* model;
    int width, height;
  };
  const Case cases[] = {{{"--kind", "subject"}, "mask_saliency.onnx", 1500, 1000},
                        {{"--kind", "subject", "--side", "600"}, "mask_saliency.onnx", 600, 400},
                        {{"--kind", "depth"}, "mask_depth.onnx", 1024, 683}};
  for (const Case& c : cases) {
    const std::string out = folder + "/full.png";
    std::vector<std::string> args = c.extra;
    for (const std::string& a : {std::string("--full-res"), std::string("--json"), std::string("--model"),
                                 modelPath(c.model), wide, out})
      args.push_back(a);
    std::string printed;
    ASSERT_EQ(mask(args, &printed), 0) << printed;
    vxjson::JsonValue json;
    std::string error;
    ASSERT_TRUE(vxjson::parse(printed, &json, &error)) << error << ": " << printed;
    EXPECT_EQ(json.getInteger("width"), c.width) << c.model;
    EXPECT_EQ(json.getInteger("height"), c.height) << c.model;
    std::string described;
    ASSERT_EQ(pm::test::run({"identify", "-format", "%w %h", out}, &described), 0);
    EXPECT_EQ(described, std::to_string(c.width) + " " + std::to_string(c.height));
  }
  // An original that is not there.
  std::string printed;
  EXPECT_EQ(mask({"--kind", "subject", "--full-res", "--model", modelPath("mask_saliency.onnx"),
                  folder + "/gone.jpg", folder + "/x.png"},
                 &printed),
            2);
  EXPECT_NE(printed.find("The original is offline or not readable"), std::string::npos) << printed;
}

TEST_F(PmtoolMask, EmptyMaskAndMissingModel) {
  const std::string out = folder + "/empty.png";
  std::string printed;
  // The box lies off the saliency square: nothing is kept.
  EXPECT_EQ(mask({"--kind", "objects", "--box", "0,0,0.1,0.1", "--model", modelPath("mask_saliency.onnx"),
                  photo, out},
                 &printed),
            1)
      << printed;
  EXPECT_NE(printed.find("No object in the box"), std::string::npos) << printed;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(mask({"--kind", "subject", "--model", folder + "/missing.onnx", photo, out}, &printed), 2);
  EXPECT_EQ(mask({"--kind", "elsewhere", "--model", modelPath("mask_saliency.onnx"), photo, out}, &printed),
            2);
  EXPECT_NE(printed.find("Unknown mask kind"), std::string::npos) << printed;
}

TEST_F(PmtoolMask, TheBackgroundIsTheSubjectInverted) {
  const std::string subjectOut = folder + "/subject.png", backgroundOut = folder + "/background.png";
  for (const bool refine : {true, false}) {
    std::vector<std::string> extra =
        refine ? std::vector<std::string>{} : std::vector<std::string>{"--no-refine"};
    std::string subjectPrinted, backgroundPrinted;
    std::vector<std::string> args = {"--model", modelPath("mask_saliency.onnx"), "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> subjectArgs = args, backgroundArgs = args;
    subjectArgs.insert(subjectArgs.end(), {"--kind", "subject", photo, subjectOut});
    backgroundArgs.insert(backgroundArgs.end(), {"--kind", "background", photo, backgroundOut});
    ASSERT_EQ(mask(subjectArgs, &subjectPrinted), 0) << subjectPrinted;
    ASSERT_EQ(mask(backgroundArgs, &backgroundPrinted), 0) << backgroundPrinted;
    vxjson::JsonValue subjectJson, backgroundJson;
    ASSERT_TRUE(vxjson::parse(subjectPrinted, &subjectJson)) << subjectPrinted;
    ASSERT_TRUE(vxjson::parse(backgroundPrinted, &backgroundJson)) << backgroundPrinted;
    EXPECT_EQ(backgroundJson.getString("kind"), "background");
    // The bitmap the program keeps for a background is the subject's: the same id and tag.
    EXPECT_EQ(backgroundJson.getString("id"), subjectJson.getString("id"));
    EXPECT_EQ(backgroundJson.getString("tag"), subjectJson.getString("tag"));
    const auto subject = loadMaskPNG(subjectOut);
    const auto background = loadMaskPNG(backgroundOut);
    ASSERT_TRUE(subject && background);
    ASSERT_EQ(background->width, subject->width);
    ASSERT_EQ(background->height, subject->height);
    ASSERT_EQ(background->pixels.size(), subject->pixels.size());
    size_t mismatched = 0, low = 0, high = 0;
    for (size_t i = 0; i < subject->pixels.size(); ++i) {
      mismatched += background->pixels[i] != 255 - subject->pixels[i];
      low += subject->pixels[i] < 64;
      high += subject->pixels[i] > 192;
    }
    EXPECT_EQ(mismatched, 0u) << (refine ? "refined" : "unrefined");
    // The tiny model's square makes a mask with both sides, so an inversion shows.
    EXPECT_GT(low, 0u);
    EXPECT_GT(high, 0u);
  }
}

TEST_F(PmtoolMask, ATableIdUsesItsInstalledFileOnlyWhenItIsThePublishedOne) {
  const std::string out = folder + "/table.png";
  std::string printed;
  const std::string models = pm::ai::models::folder();
  ASSERT_FALSE(models.empty());
  const auto& row = pm::ai::models::info(pm::ai::models::Model::isnetGeneralUse);
  ASSERT_TRUE(pm::ai::models::isPublished(pm::ai::models::Model::isnetGeneralUse));
  // Not installed yet: the whole of standard error names the file, the folder and where it comes from.
  std::string errors;
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "mask", "--kind", "subject", "--model",
                           "isnet-general-use", photo, out},
                          &printed, {}, &errors),
            2);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(errors,
            std::string("pmtool: the model isnet-general-use is not installed. To install it by hand, put "
                        "the file from ") +
                row.url + " (178.6 MB) in " + models +
                " as isnet-general-use.onnx: it is checked and used without a download.\n");
  // A file in the per-user models folder that is not the published one is refused with its digest.
  const std::string installed = models + "/isnet-general-use.onnx";
  const std::string bytes = pm::test::readFile(modelPath("mask_saliency.onnx"));
  ASSERT_TRUE(pm::test::writeFile(installed, bytes));
  EXPECT_EQ(mask({"--kind", "background", "--model", "isnet-general-use", "--json", photo, out}, &printed), 2)
      << printed;
  EXPECT_NE(printed.find(std::string(row.displayName) + ": the file " + installed +
                         " is not the one expected (SHA-256 " + pm::crypto::sha256Hex(bytes) + ", expected " +
                         row.sha256 + "): not loaded"),
            std::string::npos)
      << printed;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PmtoolMask, APhotoIsTakenUpright) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  // 80 × 60 stored, turned a quarter by its EXIF orientation 6: the mask is 60 × 80.
  const std::string turned = folder + "/turned.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "80x60", "gradient:#3060C0-#E0C040", turned}), 0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-n", "-Orientation=6", "-overwrite_original", turned}), 0);
  std::string printed;
  ASSERT_EQ(mask({"--kind", "subject", "--model", modelPath("mask_saliency.onnx"), "--json", turned,
                  folder + "/turned.png"},
                 &printed),
            0)
      << printed;
  vxjson::JsonValue json;
  ASSERT_TRUE(vxjson::parse(printed, &json)) << printed;
  EXPECT_EQ(json.getInteger("width"), 60);
  EXPECT_EQ(json.getInteger("height"), 80);
}

} // namespace
