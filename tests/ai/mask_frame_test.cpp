// SPDX-License-Identifier: GPL-3.0-or-later
// The full-resolution frame of AI masks through the real develop, on pictures made by ImageMagick
// and sidecars written by exiftool: its size by kind, the straighten threshold, originals that are
// not there, the sidecar's engine, a strong develop that does not reach it, and its log line.
#include "ai/mask_frame.h"
#include "decode/engine_services.h"
#include "develop/raster_mask_regeneration.h"
#include "tests/ai/ai_test_support.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

namespace {

using namespace pm::ai;
using pm::test::ai::logCount;

std::string picture(const std::string& name, const char* size) {
  const std::string path = pm::test::makeTempDir("frame") + "/" + name;
  EXPECT_EQ(pm::test::run({"convert", "-size", size, "gradient:#3060C0-#E0C040", "-fill", "#802020", "-draw",
                           "rectangle 10,10 60,40", path}),
            0);
  return path;
}

// The develop as the program has it: the layers' services installed.
bool developedFrame(const std::string& path, const char* kind, float angle, JWMaskBitmap& frame,
                    std::string& message) {
  pm::app::installLayerServices();
  pm::develop::JWMaskRasterRequest request;
  request.kind = kind;
  return fullResolutionFrame(path, request, angle, frame, message);
}

TEST(MaskFrame, SizeByKindAndTheLogLine) {
  const std::string photo = picture("wide.jpg", "3000x2000");
  JWMaskBitmap frame;
  std::string message;
  pm::develop::JWDevelopSetGPUMaxDimension(2048);
  ASSERT_TRUE(developedFrame(photo, "depth", 0, frame, message)) << message;
  EXPECT_EQ(frame.channels, 4);
  EXPECT_EQ(frame.width, 1024);
  EXPECT_EQ(frame.height, 683);
  EXPECT_TRUE(frame.isValid());
  EXPECT_EQ(
      logCount("[app] [ai-full-res] mask frame wide.jpg 1024x683 from the original (orientation 1, decode "),
      1);
  EXPECT_EQ(logCount(" ms, total "), 1);
  ASSERT_TRUE(developedFrame(photo, "subject", 0, frame, message)) << message;
  EXPECT_EQ(frame.width, 2048);
  EXPECT_EQ(frame.height, 1365);
}

TEST(MaskFrame, OnlyAStraightenOfAtLeastAFiftiethOfADegreeTurns) {
  const std::string photo = picture("turn.png", "320x240");
  JWMaskBitmap level, small, turned;
  std::string message;
  ASSERT_TRUE(developedFrame(photo, "subject", 0, level, message)) << message;
  ASSERT_TRUE(developedFrame(photo, "subject", 0.04f, small, message)) << message;
  ASSERT_TRUE(developedFrame(photo, "subject", -0.05f, turned, message)) << message;
  EXPECT_EQ(small.pixels, level.pixels);
  EXPECT_EQ(turned.width, level.width);
  EXPECT_NE(turned.pixels, level.pixels);
}

TEST(MaskFrame, OriginalsThatAreNotThereAreNotDecoded) {
  const std::string folder = pm::test::makeTempDir("gone");
  const int develops = frameDevelopCountForTesting();
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {{"", "No original"},
                        {folder + "/missing.jpg", "The original is offline or not readable"},
                        {folder, "The original is offline or not readable"},
                        {"/dev/null", "The original is offline or not readable"}};
  for (const Case& c : cases) {
    JWMaskBitmap frame;
    frame.width = 5;
    std::string message;
    EXPECT_FALSE(developedFrame(c.path, "subject", 0, frame, message)) << c.path;
    EXPECT_EQ(message, c.message) << c.path;
    EXPECT_EQ(frame.width, 0);
    EXPECT_EQ(frame.height, 0);
  }
  EXPECT_EQ(frameDevelopCountForTesting(), develops);
  // A file that is no picture is developed and fails as such.
  const std::string junk = folder + "/junk.jpg";
  std::ofstream(junk) << "not a picture";
  JWMaskBitmap frame;
  std::string message;
  EXPECT_FALSE(developedFrame(junk, "subject", 0, frame, message));
  EXPECT_EQ(message, "The original could not be decoded");
}

std::atomic<int> seenMode{-100};
std::string seenEngine;
void observe(const std::string&, const std::string& engine) {
  seenMode = pm::decode::engine::JWRawThreadDecoderEngine();
  seenEngine = engine;
}

TEST(MaskFrame, TheSidecarsEngineDevelopsAndTheThreadsChoiceIsBackAfterwards) {
  const std::string photo = picture("engine.jpg", "200x150");
  const std::string sidecar = photo.substr(0, photo.size() - 4) + ".xmp";
  std::ofstream(sidecar) << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                            "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:Version=\"15.0\" "
                            "crs:Exposure2012=\"+0.50\" crs:JWSource=\"apple\"/></rdf:RDF></x:xmpmeta>";
  setFrameDevelopObserverForTesting(observe);
  pm::app::installLayerServices();
  pm::decode::engine::JWRawSetThreadDecoderEngine(7);
  JWMaskBitmap frame;
  std::string message;
  ASSERT_TRUE(developedFrame(photo, "subject", 0, frame, message)) << message;
  EXPECT_EQ(seenEngine, "apple");
  EXPECT_NE(seenMode.load(), 7);
  EXPECT_GE(seenMode.load(), 0);
  EXPECT_EQ(pm::decode::engine::JWRawThreadDecoderEngine(), 7);
  pm::decode::engine::JWRawSetThreadDecoderEngine(-1);
  setFrameDevelopObserverForTesting(nullptr);
}

TEST(MaskFrame, AStrongDevelopDoesNotReachTheFrame) {
  const std::string plain = picture("plain.jpg", "240x180");
  const std::string folder = plain.substr(0, plain.rfind('/'));
  const std::string developed = folder + "/developed.jpg";
  ASSERT_EQ(pm::test::run({"cp", plain, developed}), 0);
  ASSERT_EQ(
      pm::test::run({"exiftool", "-q", "-o", folder + "/developed.xmp", "-XMP-crs:Version=15.0",
                     "-XMP-crs:Exposure2012=+3.00", "-XMP-crs:HasCrop=True", "-XMP-crs:CropLeft=0.2",
                     "-XMP-crs:CropTop=0.1", "-XMP-crs:CropRight=0.7", "-XMP-crs:CropBottom=0.8", developed}),
      0);
  JWMaskBitmap neutral, frame;
  std::string message;
  ASSERT_TRUE(developedFrame(plain, "subject", 0, neutral, message)) << message;
  ASSERT_TRUE(developedFrame(developed, "subject", 0, frame, message)) << message;
  EXPECT_EQ(frame.width, neutral.width);
  EXPECT_EQ(frame.height, neutral.height);
  EXPECT_EQ(frame.pixels, neutral.pixels);
}

} // namespace
