// SPDX-License-Identifier: GPL-3.0-or-later
// The noise estimate against planted noise, its cache, and the recording a decode hands off.
#include "develop/decoded_records.h"
#include "develop/float_half.h"
#include "develop/noise_profiles.h"
#include "foundation/json.h"
#include "tests/develop/develop_gpu_test_device.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using pm::develop::JWNoiseProfile;
using pm::develop::RasterRef;

// A picture of grey patches, one per 256-pixel cell (so every measured region sees one level),
// each pixel's R, G and B with independent Gaussian noise of variance a·level + b.
RasterRef noisyPatches(int32_t width, int32_t height, double a, double b, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<uint16_t> pixels(size_t(width) * size_t(height) * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int cell = (y / 256) * 7 + (x / 256);
      const double level = 0.05 + 0.7 * double((cell * 5) % 24) / 23.0;
      const double sigma = std::sqrt(a * level + b);
      uint16_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
      for (int c = 0; c < 3; ++c) p[c] = pm::develop::floatToHalf(float(level + sigma * gauss(random)));
      p[3] = 0x3C00;
    }
  return pm::develop::Raster::makeHalf(width, height, std::move(pixels));
}

TEST(NoiseEstimate, PlantedSlopeAndInterceptAreFound) {
  // Signal-dependent noise: the ratio a/b of the Y channel at levels 0 and 1 is the planted one.
  const double a = 4e-4, b = 4e-5;
  const JWNoiseProfile p = pm::develop::JWNREstimateProfile(noisyPatches(1536, 1024, a, b, 11), nullptr);
  EXPECT_GT(p.cells, 300);
  EXPECT_EQ(p.bins, 16);
  for (int level = 0; level < 2; ++level) {
    const double ratio = double(p.a[level][0]) / double(p.b[level][0]);
    EXPECT_NEAR(ratio, a / b, 0.2 * a / b) << "level " << level;
  }
}

TEST(NoiseEstimate, FlatNoiseGivesAFlatLine) {
  const JWNoiseProfile p = pm::develop::JWNREstimateProfile(noisyPatches(1536, 1024, 0.0, 1e-4, 12), nullptr);
  EXPECT_GT(p.b[0][0], 0.0f);
  EXPECT_LT(p.a[0][0], 0.1f * p.b[0][0]);
}

TEST(NoiseEstimate, TooSmallOrMissingPicturesGiveZero) {
  EXPECT_TRUE(pm::develop::JWNoiseProfileIsZero(pm::develop::JWNREstimateProfile(nullptr, nullptr)));
  EXPECT_TRUE(pm::develop::JWNoiseProfileIsZero(
      pm::develop::JWNREstimateProfile(noisyPatches(15, 300, 0, 1e-4, 1), nullptr)));
  // 300 × 200: one region of 16 blocks, one bin.
  const JWNoiseProfile one = pm::develop::JWNREstimateProfile(noisyPatches(300, 200, 0, 1e-4, 2), nullptr);
  EXPECT_EQ(one.cells, 16);
  EXPECT_EQ(one.bins, 2);
}

TEST(NoiseEstimate, ThroughADeviceContextTheSameAsOnTheCPU) {
  pm::develop::gpu_test_device::TestDevice::Counters counters;
  pm::develop::gpu_test_device::TestDevice device({}, &counters);
  const RasterRef picture = noisyPatches(700, 600, 4e-4, 4e-5, 4);
  const JWNoiseProfile cpu = pm::develop::JWNREstimateProfile(picture, nullptr);
  const JWNoiseProfile gpu = pm::develop::JWNREstimateProfile(picture, &device);
  EXPECT_GT(cpu.cells, 0);
  EXPECT_EQ(std::memcmp(&cpu, &gpu, sizeof cpu), 0);
}

TEST(NoiseEstimate, CachedAnswerTakesNoTime) {
  const RasterRef picture = noisyPatches(600, 400, 0, 1e-4, 3);
  double first = -1, second = -1;
  const JWNoiseProfile measured = pm::develop::JWNoiseProfileFor(picture, nullptr, &first);
  const JWNoiseProfile cached = pm::develop::JWNoiseProfileFor(picture, nullptr, &second);
  EXPECT_GT(first, 0.0);
  EXPECT_EQ(second, 0.0);
  EXPECT_EQ(std::memcmp(&measured, &cached, sizeof measured), 0);
  // Twenty-four other pictures push it out; then it is measured again.
  for (int i = 0; i < 24; ++i)
    pm::develop::JWNoiseProfileFor(noisyPatches(16, 16, 0, 1e-4, 100 + i), nullptr, nullptr);
  double third = 0;
  pm::develop::JWNoiseProfileFor(picture, nullptr, &third);
  EXPECT_GT(third, 0.0);
}

// A bridge-like record of a noisy grey picture with the shot facts the recorder reads.
struct NoiseTestRecord {
  std::vector<float> pixels;
  FennicImage record{};

  NoiseTestRecord(int32_t width, int32_t height, float iso, const char* make, const char* model) {
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.3f, 0.01f);
    pixels.resize(size_t(width) * size_t(height) * 3);
    for (float& v : pixels) v = gauss(random);
    record.width = width;
    record.height = height;
    record.channels = 3;
    record.pixels = pixels.data();
    record.iso = iso;
    std::strncpy(record.make, make, sizeof record.make - 1);
    std::strncpy(record.model, model, sizeof record.model - 1);
  }
};

// Runs recordings in place, so a test sees the file right after the hand-off.
class NoiseRecording : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = pm::test::makeTempDir("profiles");
    pm::develop::JWNoiseProfileSetFolder(folder_);
    pm::develop::JWInstallNoiseRecordScheduler([this](std::function<void()> job) {
      ++scheduled_;
      job();
    });
  }
  void TearDown() override {
    pm::develop::JWInstallNoiseRecordScheduler({});
    pm::develop::JWNoiseProfileSetFolder("");
  }
  std::string folder_;
  int scheduled_ = 0;
};

TEST_F(NoiseRecording, DecodeRecordsOnceAndFilesAccumulate) {
  NoiseTestRecord first(320, 256, 400.0f, "Foo/Bar:", " X ");
  ASSERT_TRUE(pm::develop::JWNoiseProfileRegisterDecode(&first.record, "/photos/one.raw", false));
  const RasterRef picture = pm::develop::JWImageFromFennic(&first.record);
  ASSERT_TRUE(picture);
  EXPECT_EQ(scheduled_, 1);
  const std::string file = folder_ + "/Foo-Bar-  X/ISO400_320x256.json";
  vxjson::JsonValue root;
  ASSERT_TRUE(vxjson::parse(pm::test::readFile(file), &root)) << pm::test::namesIn(folder_).size();
  EXPECT_EQ(root.getInteger("files"), 1);
  EXPECT_EQ(root.getString("lastFile"), "/photos/one.raw");

  // The same path again in this run: not registered, nothing written; a second hand-off of the
  // record writes nothing either.
  EXPECT_FALSE(pm::develop::JWNoiseProfileRegisterDecode(&first.record, "/photos/one.raw", false));
  pm::develop::JWNoiseProfileHandOff(&first.record, picture);
  EXPECT_EQ(scheduled_, 1);

  NoiseTestRecord second(320, 256, 400.0f, "Foo/Bar:", " X ");
  ASSERT_TRUE(pm::develop::JWNoiseProfileRegisterDecode(&second.record, "/photos/two.raw", false));
  ASSERT_TRUE(pm::develop::JWImageFromFennic(&second.record));
  ASSERT_TRUE(vxjson::parse(pm::test::readFile(file), &root));
  EXPECT_EQ(root.getInteger("files"), 2);
  EXPECT_EQ(root.getString("lastFile"), "/photos/two.raw");
}

TEST_F(NoiseRecording, WhatIsNotRegisteredIsNotRecorded) {
  NoiseTestRecord record(64, 64, 100.0f, "Make", "Model");
  NoiseTestRecord noIso(64, 64, 0.0f, "Make", "Model");
  EXPECT_FALSE(pm::develop::JWNoiseProfileRegisterDecode(&record.record, "/p/half.raw", true));
  EXPECT_FALSE(pm::develop::JWNoiseProfileRegisterDecode(&noIso.record, "/p/noiso.raw", false));
  EXPECT_FALSE(pm::develop::JWNoiseProfileRegisterDecode(nullptr, "/p/null.raw", false));
  pm::develop::JWNoiseProfileSetFolder("");
  EXPECT_FALSE(pm::develop::JWNoiseProfileRegisterDecode(&record.record, "/p/nofolder.raw", false));
  pm::develop::JWNoiseProfileSetFolder(folder_);
  ASSERT_TRUE(pm::develop::JWImageFromFennic(&record.record)); // an unregistered record
  ASSERT_TRUE(pm::develop::JWImageFromFennic(&noIso.record));

  // A released record's entry is gone before its picture is made.
  ASSERT_TRUE(pm::develop::JWNoiseProfileRegisterDecode(&record.record, "/p/released.raw", false));
  pm::develop::JWNoiseProfileForgetRecord(&record.record);
  ASSERT_TRUE(pm::develop::JWImageFromFennic(&record.record));

  // A record with null pixels gives no picture and no hand-off; its entry waits for the release.
  ASSERT_TRUE(pm::develop::JWNoiseProfileRegisterDecode(&record.record, "/p/nopixels.raw", false));
  FennicImage empty = record.record;
  empty.pixels = nullptr;
  EXPECT_FALSE(pm::develop::JWImageFromFennic(&empty));
  pm::develop::JWNoiseProfileForgetRecord(&record.record);

  EXPECT_EQ(scheduled_, 0);
  EXPECT_TRUE(pm::test::namesIn(folder_).empty());
}

TEST_F(NoiseRecording, DotCameraIsFiledUnderUnknown) {
  NoiseTestRecord record(64, 64, 100.0f, "..", "");
  ASSERT_TRUE(pm::develop::JWNoiseProfileRegisterDecode(&record.record, "/p/dots.raw", false));
  ASSERT_TRUE(pm::develop::JWImageFromFennic(&record.record));
  EXPECT_EQ(pm::test::namesIn(folder_), std::vector<std::string>{"Unknown"});
  EXPECT_EQ(pm::test::namesIn(folder_ + "/Unknown"), std::vector<std::string>{"ISO100_64x64.json"});
}

} // namespace
