// SPDX-License-Identifier: GPL-3.0-or-later
// The develop request: what it refuses (code 1) and what it reports when the renderer fails
// (code 3, naming the file only), the depth of SDR images around a longest side of 1024, HDR
// images in extended linear sRGB, and the device handed on to the renderer.
#include "develop/develop_request.h"

#include "develop/float_half.h"
#include "develop/render_source.h"
#include "develop/renderer.h"
#include "develop/renderer_seams.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/compat/cg_image.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace develop_request_test {

using namespace pm::develop;

RasterRef flat(int32_t w, int32_t h, float v) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4, floatToHalfSigned(v));
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 0x3C00;
  return Raster::makeHalf(w, h, std::move(px));
}

std::string spaceName(CGImageRef image) {
  if (!image || !image->colorSpace || !image->colorSpace->name) return "";
  return image->colorSpace->name->text;
}

class DevelopRequest : public ::testing::Test {
protected:
  void SetUp() override {
    detail::clearRenderSourceCacheForTesting();
    dir = pm::test::makeTempDir("develop-request");
    photo = dir + "/holiday photo.png";
    ASSERT_TRUE(pm::test::writeFile(photo, "stands for a picture"));
    RenderSourceCalls source;
    source.rawDecodeSized = [](const std::string&, int64_t, bool*, bool*) -> FennicImage* { return nullptr; };
    source.encodedSource = [this](const std::string&, size_t, int32_t) {
      ++opened;
      return flat(40, 20, 0.5f);
    };
    source.longSideFromFile = [](const std::string&) { return 40.0f; };
    JWInstallRenderSourceCalls(source);
  }
  void TearDown() override {
    JWInstallRenderSourceCalls({});
    JWInstallRendererCalls({});
    JWSetGPUDevelopDefault(false);
    detail::clearRenderSourceCacheForTesting();
  }

  std::string dir, photo;
  std::atomic<int> opened{0};
};

TEST_F(DevelopRequest, RefusedRequestsAreCodeOneAndRenderNothing) {
  struct Case {
    std::string path;
    int64_t maxSide;
  };
  const Case cases[] = {{"", 512}, {"photo", 0}, {"photo", -1}, {"", 0}};
  for (const Case& c : cases) {
    const std::string path = c.path.empty() ? "" : photo;
    ns::Error error;
    EXPECT_EQ(JWRawDevelopImageFromRequest(path, ns::Dict(), c.maxSide, 0, &error), nullptr);
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "invalid develop request");
    EXPECT_EQ(error.detail, "JWRawDevelopChain");
    EXPECT_EQ(JWRawDevelopImageFromRequest(path, ns::Dict(), c.maxSide, 0, nullptr), nullptr);
  }
  EXPECT_EQ(opened.load(), 0);
}

TEST_F(DevelopRequest, AFileThatCannotBeDecodedIsCodeThreeNamingTheFileOnly) {
  JWInstallRenderSourceCalls({}); // the real decoders, which refuse the bytes
  ns::Error error;
  EXPECT_EQ(JWRawDevelopImageFromRequest(photo, ns::Dict(), 256, 1, &error), nullptr);
  EXPECT_EQ(error.code, 3);
  EXPECT_EQ(error.message, "the renderer could not develop holiday photo.png");
  EXPECT_EQ(error.detail, "JWRawDevelopChain");
}

TEST_F(DevelopRequest, SDRDepthAndHDRSpace) {
  struct Case {
    bool hdr;
    int64_t maxSide;
    uint64_t bits;
    std::string space;
  };
  const Case cases[] = {
      {false, 512, 8, "kCGColorSpaceSRGB"},
      {false, 1023, 8, "kCGColorSpaceSRGB"},
      {false, 1024, 16, "kCGColorSpaceSRGB"},
      {false, 4096, 16, "kCGColorSpaceSRGB"},
      {true, 512, 16, "kCGColorSpaceExtendedLinearSRGB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hdr << " " << c.maxSide);
    ns::Dict develop;
    if (c.hdr) develop["cr.hdr"] = ns::Any(true);
    ns::Error error;
    CGImageRef image = JWRawDevelopImageFromRequest(photo, develop, c.maxSide, 1, &error);
    ASSERT_NE(image, nullptr) << error.message;
    EXPECT_EQ(image->width, 40u);
    EXPECT_EQ(image->height, 20u);
    EXPECT_EQ(image->bitsPerComponent, c.bits);
    EXPECT_EQ(spaceName(image), c.space);
    if (c.hdr) {
      EXPECT_EQ(image->bitsPerPixel, 64u);
      EXPECT_EQ(image->bitmapInfo, 4353u);
    }
    CFRelease(image);
  }
}

TEST_F(DevelopRequest, TheDeviceReachesTheRenderer) {
  std::atomic<int> gpu{0}, cpu{0};
  RendererCalls calls;
  auto develop = [](const RasterRef& image, std::vector<uint16_t>& px, int32_t* w, int32_t* h) {
    *w = image->width();
    *h = image->height();
    px.assign(size_t(*w) * size_t(*h) * 4, floatToHalfSigned(0.5f));
    return true;
  };
  calls.developGPU = [&](const RasterRef& image, const JWAdjustValues&, bool, std::vector<uint16_t>& px,
                         int32_t* w, int32_t* h) {
    ++gpu;
    return develop(image, px, w, h);
  };
  calls.developCPU = [&](const RasterRef& image, const JWAdjustValues&, bool, std::vector<uint16_t>& px,
                         int32_t* w, int32_t* h) {
    ++cpu;
    return develop(image, px, w, h);
  };
  JWInstallRendererCalls(calls);
  JWSetGPUDevelopDefault(true);
  struct Case {
    int32_t device;
    int gpu, cpu;
  };
  const Case cases[] = {{1, 0, 1}, {2, 1, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    gpu = cpu = 0;
    CGImageRef image = JWRawDevelopImageFromRequest(photo, ns::Dict(), 64, c.device, nullptr);
    ASSERT_NE(image, nullptr);
    CFRelease(image);
    EXPECT_EQ(gpu.load(), c.gpu) << c.device;
    EXPECT_EQ(cpu.load(), c.cpu) << c.device;
  }
}

} // namespace develop_request_test
