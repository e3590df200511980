// SPDX-License-Identifier: GPL-3.0-or-later
// Auto white balance: the slider values of a neutral, the quantile, the neutral estimate of linear
// samples (grey, a grey card under a cast), ImageMagick pictures with a warm and a cool cast
// measured through the develop function, the controller's slot with its completion cases, why a
// picture gave no neutral, and Auto then Cancel on the photo's own files.
#include "editor/auto_white_balance.h"
#include "editor/develop_function.h"
#include "editor/maskengine.h"
#include "foundation/imageio/image_source.h"
#include "model/work_queues.h"
#include "tests/editor/controller_test_support.h"
#include "tests/support/exiftool_view.h"

#include <cmath>
#include <filesystem>
#include <random>

using namespace controller_test;
using pm::editor::LinearRgb;

namespace {

// The develop function's doors answering one picture (a fresh reference each time), or nothing.
struct PictureRenderer {
  std::function<CGImageRef()> picture;
  int calls = 0;
  explicit PictureRenderer(std::function<CGImageRef()> p) : picture(std::move(p)) {
    pm::editor::DevelopRenderers r;
    r.request = [this](const std::string&, const ns::Dict&, int64_t, ns::Error*) {
      ++calls;
      return picture ? picture() : nullptr;
    };
    pm::editor::setDevelopRenderersForTesting(std::move(r));
  }
  ~PictureRenderer() { pm::editor::setDevelopRenderersForTesting({}); }
};

CGImageRef decodeFile(const std::string& path) {
  CFRef<const VXImageSource> source(CGImageSourceCreateWithURL(path.c_str()));
  return source ? CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr) : nullptr;
}

// A scene of n samples: grey steps of the card (every other sample) between coloured objects, all
// under the cast (the card's linear RGB becomes cast × grey).
std::vector<LinearRgb> castScene(std::array<float, 3> cast, size_t n) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(0.05f, 0.8f), hue(0.2f, 1.0f);
  std::vector<LinearRgb> samples;
  for (size_t i = 0; i < n; ++i) {
    const float y = level(random);
    LinearRgb s = i % 2 ? LinearRgb{y * hue(random), y * hue(random), y * hue(random)} : LinearRgb{y, y, y};
    for (int c = 0; c < 3; ++c) s[size_t(c)] *= cast[size_t(c)];
    samples.push_back(s);
  }
  return samples;
}

} // namespace

TEST(AutoWhiteBalance, SliderValuesOfANeutral) {
  struct Case {
    double r, g, b;
    std::optional<std::pair<double, double>> result; // Temperature, Tint
  } cases[] = {
      {0.8, 1, 1.25, std::pair{63.0, 7.0}},
      {1, 1, 1, std::pair{0.0, 0.0}},
      {0.05, 1, 20, std::pair{100.0, 100.0}},
      {20, 1, 0.05, std::pair{-100.0, 100.0}},
      {1.25, 1, 0.8, std::pair{-63.0, 7.0}},
      {0.0001, 1, 1, std::nullopt},
      {1, 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.b));
    const auto got = pm::editor::whiteBalanceFromNeutral(c.r, c.g, c.b);
    ASSERT_EQ(bool(got), bool(c.result));
    if (got) {
      EXPECT_EQ(got->temperature, c.result->first);
      EXPECT_EQ(got->tint, c.result->second);
    }
  }
}

TEST(AutoWhiteBalance, QuantileRoundsItsPositionHalfAwayFromZeroAndClamps) {
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  struct Case {
    std::vector<double> values;
    double q, expected;
  } cases[] = {
      {{}, 0.5, 0},        {{3, 1, 2}, 0.5, 2}, {{5, 9}, 0.5, 9},  {{5, 9}, 0.49, 5},
      {hundred, 0.99, 99}, {hundred, 0.8, 80},  {hundred, 2, 100}, {hundred, -1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(pm::editor::quantile(c.values, c.q), c.expected) << c.q;
}

TEST(AutoWhiteBalance, AGreySceneIsNeutralAndACastGreyCardIsRecovered) {
  const std::vector<LinearRgb> grey = castScene({1, 1, 1}, 4000);
  std::vector<LinearRgb> flat;
  for (const LinearRgb& s : grey) flat.push_back({s[1], s[1], s[1]});
  const auto neutral = pm::editor::estimateNeutral(flat);
  ASSERT_TRUE(neutral);
  EXPECT_NEAR(neutral->rg, 1, 1e-9);
  EXPECT_NEAR(neutral->bg, 1, 1e-9);
  const auto values = pm::editor::whiteBalanceFromNeutral(neutral->rg, neutral->g, neutral->bg);
  EXPECT_EQ(values->temperature, 0);
  EXPECT_EQ(values->tint, 0);

  for (const std::array<float, 3>& cast :
       {std::array<float, 3>{1.12f, 1, 0.86f}, {0.88f, 1, 1.15f}, {1.05f, 1, 1.08f}}) {
    const auto estimate = pm::editor::estimateNeutral(castScene(cast, 4000));
    ASSERT_TRUE(estimate);
    EXPECT_NEAR(estimate->rg / cast[0], 1, 0.02) << cast[0];
    EXPECT_NEAR(estimate->bg / cast[2], 1, 0.02) << cast[2];
  }
  // Too few samples give no estimate.
  EXPECT_FALSE(pm::editor::estimateNeutral(castScene({1, 1, 1}, 255)));
}

TEST(AutoWhiteBalance, ImageMagickPicturesWithAWarmCastCoolDownAndWithACoolOneWarmUp) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
  const std::string dir = pm::test::makeTempDir("awb");
  struct Case {
    const char* name;
    const char* gradient;
    int sign; // of the Temperature
  } cases[] = {
      {"warm.jpg", "gradient:rgb(70,52,38)-rgb(235,205,170)", -1},
      {"cool.jpg", "gradient:rgb(38,52,70)-rgb(170,205,235)", 1},
      {"grey.jpg", "gradient:rgb(40,40,40)-rgb(220,220,220)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name;
    ASSERT_EQ(pm::test::run({"convert", "-size", "320x240", c.gradient, "-quality", "95", file}), 0);
    PictureRenderer renderer([file] { return decodeFile(file); });
    const auto result = pm::editor::measureNeutral(file, ns::Dict());
    ASSERT_TRUE(result);
    EXPECT_EQ(renderer.calls, 1);
    if (c.sign == 0)
      EXPECT_LE(std::fabs(result->temperature), 1);
    else
      EXPECT_EQ(result->temperature > 0 ? 1 : -1, c.sign) << result->temperature;
  }
}

TEST(AutoWhiteBalance, TooFewUsablePixelsMeasureNothing) {
  // All clipped: neither samples nor mean pixels.
  std::vector<uint8_t> white(64 * 64 * 4, 255);
  EXPECT_FALSE(pm::editor::measurePixels(white.data(), white.size(), 64, 64));
  // A buffer shorter than its size says.
  std::vector<uint8_t> mid(64 * 64 * 4, 120);
  EXPECT_FALSE(pm::editor::measurePixels(mid.data(), mid.size() - 1, 64, 64));
  EXPECT_TRUE(pm::editor::measurePixels(mid.data(), mid.size(), 64, 64));
}

namespace {

class AutoWhiteBalanceController : public ControllerTest {
protected:
  // Runs the queued measurement and then its completion on the UI queue.
  void measure() {
    controller->editorAutoWhiteBalance();
    pm::editor::autoWhiteBalanceQueue().waitUntilIdle();
  }
};

} // namespace

TEST_F(AutoWhiteBalanceController, AMeasurementBecomesOneUndoStepOfTheTwoSliders) {
  PictureRenderer renderer([] { return host_test::solidImage(64, 48, 200, 160, 120); });
  controller->openPhoto(kA);
  settle();
  const size_t lines = logCount("AUTO WB: a.jpg — Temperature ");
  measure();
  EXPECT_EQ(stage->messages.back(), "White Balance: measuring…");
  settle();
  ASSERT_EQ(controller->autoWhiteBalance.size(), 2u);
  const double temperature = controller->autoWhiteBalance[0], tint = controller->autoWhiteBalance[1];
  EXPECT_LT(temperature, 0); // a warm picture is cooled
  EXPECT_EQ(controller->undoStack.lastUndoName(), "White Balance: Auto");
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  const std::vector<double> slots = pm::editor::slotValues(controller->develop);
  EXPECT_EQ(slots[1], temperature);
  EXPECT_EQ(slots[2], tint);
  EXPECT_EQ(controller->snapshot()->autoWhiteBalance, controller->autoWhiteBalance);
  EXPECT_EQ(logCount("AUTO WB: a.jpg — Temperature " + std::to_string(int64_t(temperature)) + ", Tint " +
                     std::to_string(int64_t(tint))),
            1u);
  EXPECT_EQ(logCount("AUTO WB: a.jpg — Temperature "), lines + 1);

  // The same values again: no step, only the snapshot.
  const int snapshots = stage->snapshots;
  measure();
  settle();
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_GT(stage->snapshots, snapshots);
}

TEST_F(AutoWhiteBalanceController, ALayerSelectedAtTheCallMeasuresNothingAndMeanwhileDropsTheResult) {
  PictureRenderer renderer([] { return host_test::solidImage(64, 48, 200, 160, 120); });
  ns::Dict d;
  d.set("pm.chain", ns::Any(pm::editor::maskengine::insertLayer("", std::nullopt)->first));
  sidecars[kA] = d;
  controller->openPhoto(kA);
  settle();
  controller->selectedLayerId = pm::editor::maskengine::listLayers(controller->chainText())[0].id;
  measure();
  EXPECT_EQ(stage->messages.back(), "White Balance ▸ Auto: on the Global develop only");
  EXPECT_EQ(renderer.calls, 0);

  controller->selectedLayerId.clear();
  measure();
  controller->selectedLayerId = pm::editor::maskengine::listLayers(controller->chainText())[0].id;
  settle();
  EXPECT_EQ(renderer.calls, 1);
  EXPECT_TRUE(controller->autoWhiteBalance.empty());
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
}

TEST_F(AutoWhiteBalanceController, AResultForAPhotoNoLongerOpenIsDroppedAndAFailedRenderIsSaid) {
  PictureRenderer renderer([] { return host_test::solidImage(64, 48, 200, 160, 120); });
  controller->openPhoto(kA);
  settle();
  const size_t dropped = logCount("AUTO WB: a.jpg — measured for a photo that is no longer open, dropped");
  const size_t failed = logCount("AUTO WB: b.jpg — no neutral render");
  measure();
  controller->openPhoto(kB);
  settle();
  EXPECT_EQ(logCount("AUTO WB: a.jpg — measured for a photo that is no longer open, dropped"), dropped + 1);
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  EXPECT_FALSE(sidecars.count(kA));

  renderer.picture = nullptr;
  measure();
  settle();
  EXPECT_EQ(logCount("AUTO WB: b.jpg — no neutral render"), failed + 1);
  EXPECT_EQ(stage->messages.back(), "White Balance ▸ Auto: this photo could not be measured");
  // A photo that cannot be edited is not measured.
  readOnly.insert(kA);
  controller->openPhoto(kA);
  const int calls = renderer.calls;
  measure();
  EXPECT_EQ(renderer.calls, calls);
}

TEST(AutoWhiteBalance, APictureWithoutANeutralSaysWhichCheckFailedWithItsNumbers) {
  const auto solid = [](uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> p(64 * 48 * 4, 255);
    for (size_t i = 0; i < p.size(); i += 4) {
      p[i] = r;
      p[i + 1] = g;
      p[i + 2] = b;
    }
    return p;
  };
  const struct Case {
    const char* name;
    std::vector<uint8_t> pixels;
    size_t count;
    std::vector<const char*> said;
  } cases[] = {
      {"one saturated colour",
       solid(250, 40, 0),
       64 * 48 * 4,
       {"of 768 pixels looked at, 0 samples with every channel within 2..235 (256 needed)",
        "0 pixels with every channel within 9..249 for their mean (256 needed)"}},
      {"all clipped", solid(255, 255, 255), 64 * 48 * 4, {"0 samples", "0 pixels"}},
      {"a picture shorter than its size",
       solid(120, 120, 120),
       64 * 48 * 4 - 1,
       {"a picture of 64 × 48 in 12287 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(pm::editor::measurePixels(c.pixels.data(), c.count, 64, 48, {}, &why));
    for (const char* text : c.said) EXPECT_NE(why.find(text), std::string::npos) << why;
  }
  // A grey picture is measured and says nothing.
  const std::vector<uint8_t> grey = solid(120, 120, 120);
  std::string why;
  EXPECT_TRUE(pm::editor::measurePixels(grey.data(), grey.size(), 64, 48, {}, &why));
  EXPECT_TRUE(why.empty()) << why;
}

TEST_F(AutoWhiteBalanceController, ARefusalIsLoggedWithItsReason) {
  PictureRenderer renderer([] { return host_test::solidImage(64, 48, 250, 40, 0); });
  controller->openPhoto(kA);
  settle();
  const std::string line = "AUTO WB: a.jpg — not measured: of 768 pixels looked at, 0 samples with every "
                           "channel within 2..235 (256 needed)";
  const size_t before = logCount(line);
  measure();
  settle();
  EXPECT_EQ(stage->messages.back(), "White Balance ▸ Auto: this photo could not be measured");
  EXPECT_EQ(logCount(line), before + 1);
  EXPECT_TRUE(controller->autoWhiteBalanceFailed);
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
}

// Auto then Cancel (the button or Escape), on the photo's files: no sidecar stays where there was
// none, a sidecar stays byte for byte as it was, and what another writer put in meanwhile stays.
TEST_F(AutoWhiteBalanceController, AutoThenCancelLeavesTheSidecarAsItWas) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick and exiftool are needed (scripts/setup.sh)";
  PictureRenderer renderer([] { return host_test::solidImage(64, 48, 200, 160, 120); });
  installRealDevelopFiles();
  const struct Case {
    const char* name;
    bool sidecar;        // the photo has exiftool's sidecar with a rating and a develop
    bool escape;         // left by Escape rather than the Cancel button
    bool ratedMeanwhile; // another program rates the photo after Auto
  } cases[] = {
      {"no sidecar, Cancel", false, false, false},
      {"no sidecar, Escape", false, true, false},
      {"a sidecar, Cancel", true, false, false},
      {"a sidecar, Escape", true, true, false},
      {"a rating written meanwhile stays", true, false, true},
  };
  const std::string dir = pm::test::makeTempDir("auto-cancel");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string photo = dir + "/p" + std::to_string(n++) + ".jpg";
    const std::string sidecar = photo.substr(0, photo.size() - 4) + ".xmp";
    std::string out;
    ASSERT_EQ(pm::test::run({"convert", "-size", "64x48", "gradient:orange-navy", photo}, &out), 0) << out;
    if (c.sidecar)
      ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", sidecar, "-XMP:Rating=2", "-XMP-crs:Exposure2012=0.35",
                               "-XMP-crs:Temperature=5200", photo},
                              &out),
                0)
          << out;
    const std::string original = c.sidecar ? pm::test::readFile(sidecar) : std::string();
    controller->openPhoto(photo);
    settle();
    measure();
    settle();
    ASSERT_EQ(controller->undoStack.lastUndoName(), "White Balance: Auto");
    ASSERT_TRUE(std::filesystem::exists(sidecar)) << "Auto writes the sidecar";
    ASSERT_NE(pm::test::readFile(sidecar), original);
    if (c.ratedMeanwhile)
      ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP:Rating=5", sidecar}, &out), 0)
          << out;
    if (c.escape) {
      NUIKeyEvent escape;
      escape.keyCode = 53;
      EXPECT_TRUE(stage->keyDown(nullptr, escape));
    } else {
      controller->editorFinish_action(1);
    }
    runPosted();
    ASSERT_FALSE(controller->open);
    if (!c.sidecar) {
      EXPECT_FALSE(std::filesystem::exists(sidecar)) << pm::test::readFile(sidecar);
    } else if (!c.ratedMeanwhile) {
      EXPECT_EQ(pm::test::readFile(sidecar), original);
    } else {
      const auto view = pm::test::exiftoolView(sidecar, {}, true);
      EXPECT_EQ(view.count("XMP:Rating") ? view.at("XMP:Rating") : "", "5");
      // The develop is the one opened: Auto's white balance went.
      const ns::Dict now = pm::editor::developFromSidecar(pm::editor::readSidecarText(photo), photo);
      const ns::Dict opened = pm::editor::developFromSidecar(original, photo);
      EXPECT_EQ(pm::editor::slotValues(now), pm::editor::slotValues(opened)) << pm::test::readFile(sidecar);
    }
    EXPECT_TRUE(versions.empty());
  }
}
