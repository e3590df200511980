// SPDX-License-Identifier: GPL-3.0-or-later
// The develop request: what it refuses (code 1) and what it reports when the renderer fails
// (code 3, naming the file only), the depth of SDR images around a longest side of 1024, HDR
// images in extended linear sRGB, the device handed on to the renderer, and the images and chain
// sources made from the render's own pixel memory against the roads through a copy.
#include "develop/develop_request.h"

#include "decode/chain_step.h"
#include "develop/chain_runner.h"
#include "develop/delivery.h"
#include "develop/develop_cpu_twin.h"
#include "develop/float_half.h"
#include "develop/linear_f16.h"
#include "develop/render_args.h"
#include "develop/render_calls.h"
#include "develop/render_source.h"
#include "develop/renderer.h"
#include "develop/renderer_seams.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/compat/cg_image.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace develop_request_test {

using namespace pm::develop;

// Red, green and blue all get v, and the loop then overwrites the fourth value of each pixel. The
// sizes are widened to size_t before they are multiplied, so the count is not formed in 32 bits.
RasterRef flat(int32_t w, int32_t h, float v) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4, floatToHalfSigned(v));
  // Index 3 is the first pixel's alpha and a step of 4 reaches the next one. 0x3C00 is 1.0 as a
  // binary16 value, so the picture is opaque whatever v is.
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 0x3C00;
  return Raster::makeHalf(w, h, std::move(px));
}

// A picture whose every pixel differs, with values above 1 for the HDR road.
RasterRef gradient(int32_t w, int32_t h) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Rows are packed with no padding, four values to a pixel: in a picture 70 wide, the pixel x
      // = 5, y = 2 starts at value (2 * 70 + 5) * 4 = 580.
      uint16_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      // Red depends on x alone and green on y alone, which is what tells the pixels apart. At a
      // width of 70 red ends at 1.6 * 69 / 70, about 1.58, so the right part of the picture lies
      // above 1.
      p[0] = floatToHalfSigned(1.6f * float(x) / float(w));
      p[1] = floatToHalfSigned(float(y) / float(h));
      // Blue repeats over 11 levels from 0.02 to about 0.29, which breaks up the two smooth ramps.
      // For x = 5, y = 2 the sum is 35 + 6 = 41, the remainder 8, and blue about 0.238.
      p[2] = floatToHalfSigned(0.02f + 0.3f * float((x * 7 + y * 3) % 11) / 11.0f);
      p[3] = 0x3C00;
    }
  return Raster::makeHalf(w, h, std::move(px));
}

// Every photo reads as that gradient.
void installGradientSource(int32_t w, int32_t h) {
  // Replaces the flat source that SetUp installed, so a test calls this before its first develop.
  // Pictures read through here do not count in opened.
  RenderSourceCalls source;
  // The raw road yields no image, so the encoded source is the one call here that supplies pixels.
  source.rawDecodeSized = [](const std::string&, int64_t, bool*, bool*) -> FennicImage* { return nullptr; };
  // The size is captured by value because the installed calls are used after this function has
  // returned.
  source.encodedSource = [w, h](const std::string&, size_t, int32_t) { return gradient(w, h); };
  source.longSideFromFile = [w, h](const std::string&) { return float(std::max(w, h)); };
  JWInstallRenderSourceCalls(source);
}

// Gives an empty vector for a null image, a missing provider or data without bytes, so callers
// need no null check of their own. The bytes are copied out before the CFRef lets go of the data.
std::vector<uint8_t> bytesOf(CGImageRef image) {
  if (!image || !image->provider) return {};
  CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
  const uint8_t* p = CFDataGetBytePtr(data.get());
  return p ? std::vector<uint8_t>(p, p + CFDataGetLength(data.get())) : std::vector<uint8_t>();
}

// Null never equals anything here, not even another null: bytesOf gives an empty vector for both,
// so without the first check two failed renders would pass as equal. Both images need a colour
// space, whose name is compared by content rather than by pointer.
bool sameImage(CGImageRef a, CGImageRef b) {
  return a && b && a->width == b->width && a->height == b->height &&
         a->bitsPerComponent == b->bitsPerComponent && a->bitsPerPixel == b->bitsPerPixel &&
         a->bitmapInfo == b->bitmapInfo && CFEqual(a->colorSpace->name, b->colorSpace->name) &&
         bytesOf(a) == bytesOf(b);
}

// Compares bits and not numbers: 0 and -0 differ, while two NaNs with the same bits are equal. The
// sizes are compared first so that memcmp stays inside both buffers.
bool sameRaster(const RasterRef& a, const RasterRef& b) {
  return a && b && a->width() == b->width() && a->height() == b->height() &&
         a->halfPixels().size() == b->halfPixels().size() &&
         std::memcmp(a->halfPixels().data(), b->halfPixels().data(), a->halfPixels().size_bytes()) == 0;
}

// An image without a named space gives an empty string, so an expectation on the name fails with a
// readable message instead of following a null pointer.
std::string spaceName(CGImageRef image) {
  if (!image || !image->colorSpace || !image->colorSpace->name) return "";
  return image->colorSpace->name->text;
}

// The source calls, renderer calls and GPU default are set through free functions and outlive a
// single test, so SetUp puts in a known source and TearDown takes back whatever the test body
// installed.
class DevelopRequest : public ::testing::Test {
protected:
  void SetUp() override {
    // Cleared before the first read, so a picture kept from an earlier test cannot take the place
    // of this test's source.
    detail::clearRenderSourceCacheForTesting();
    dir = pm::test::makeTempDir("develop-request");
    // The name has a space and sits in a temporary directory, which lets the error tests check
    // that the message holds the whole file name and none of the directory.
    photo = dir + "/holiday photo.png";
    // The text is not an image of any format. The installed source ignores it, while the real
    // decoders refuse it, which the failure tests depend on.
    ASSERT_TRUE(pm::test::writeFile(photo, "stands for a picture"));
    RenderSourceCalls source;
    source.rawDecodeSized = [](const std::string&, int64_t, bool*, bool*) -> FennicImage* { return nullptr; };
    // The lambda holds a pointer to the fixture, so it has to be uninstalled before the fixture is
    // destroyed; TearDown does that.
    source.encodedSource = [this](const std::string&, size_t, int32_t) {
      ++opened;
      return flat(40, 20, 0.5f);
    };
    // Has to agree with the longer side of the 40 by 20 picture above.
    source.longSideFromFile = [](const std::string&) { return 40.0f; };
    JWInstallRenderSourceCalls(source);
  }
  void TearDown() override {
    // An empty set of calls brings the built-in behaviour back.
    JWInstallRenderSourceCalls({});
    JWInstallRendererCalls({});
    // The device test turns this on; left on, it would send later requests with device 0 to the
    // GPU.
    JWSetGPUDevelopDefault(false);
    detail::clearRenderSourceCacheForTesting();
  }

  std::string dir, photo;
  // Counts reads of the flat source. It is atomic so that the count holds even if the source is
  // called from another thread.
  std::atomic<int> opened{0};
};

TEST_F(DevelopRequest, RefusedRequestsAreCodeOneAndRenderNothing) {
  struct Case {
    std::string path;
    int64_t maxSide;
  };
  // "photo" only marks a path that is not empty. The real path is made at run time, so the loop
  // puts the fixture's photo in its place.
  const Case cases[] = {{"", 512}, {"photo", 0}, {"photo", -1}, {"", 0}};
  for (const Case& c : cases) {
    const std::string path = c.path.empty() ? "" : photo;
    ns::Error error;
    EXPECT_EQ(JWRawDevelopImageFromRequest(path, ns::Dict(), c.maxSide, 0, &error), nullptr);
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "invalid develop request");
    EXPECT_EQ(error.detail, "JWRawDevelopChain");
    // The same refusal with no error to fill in: a null error pointer has to be accepted.
    EXPECT_EQ(JWRawDevelopImageFromRequest(path, ns::Dict(), c.maxSide, 0, nullptr), nullptr);
  }
  // Still zero after all the refusals, so the arguments are checked before the source is read.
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
  // 1023 and 1024 stand on the two sides of the change of depth. The HDR case is 16-bit at 512,
  // where an SDR picture has 8 bits.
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
    // The picture keeps its 40 by 20 pixels for every maxSide here: a larger limit does not
    // enlarge it, and the depth follows the side asked for rather than the size that comes out.
    EXPECT_EQ(image->width, 40u);
    EXPECT_EQ(image->height, 20u);
    EXPECT_EQ(image->bitsPerComponent, c.bits);
    EXPECT_EQ(spaceName(image), c.space);
    if (c.hdr) {
      EXPECT_EQ(image->bitsPerPixel, 64u);
      EXPECT_EQ(image->bitmapInfo, 4353u);
    }
    // The request hands over a reference that the caller owns, so it is released by hand; the
    // other tests mostly leave this to CFRef.
    CFRelease(image);
  }
}

// The rows a row road hands over, gathered into one picture of 16-bit values, and how many came.
struct GatheredRows {
  std::vector<uint16_t> values;
  int32_t width = 0;
  std::atomic<int> seen{0};
  // Has to run before any row, because it sets the width and the storage that row() writes into.
  // Both callbacks keep a pointer to this object, so it must stay in place until the develop
  // returns. Returning true lets the develop go on.
  std::function<bool(int32_t, int32_t)> begin() {
    return [this](int32_t w, int32_t h) {
      width = w;
      values.assign(size_t(w) * size_t(h) * 4, 0);
      return true;
    };
  }
  std::function<void(int32_t, const uint16_t*)> row() {
    return [this](int32_t y, const uint16_t* row) {
      // A pixel is four values of two bytes, hence width * 8 bytes. The place follows from y
      // alone: at a width of 70, row 2 starts at value 560. Rows may therefore arrive in any order
      // without touching each other's values.
      std::memcpy(values.data() + size_t(y) * size_t(width) * 4, row, size_t(width) * 8);
      ++seen;
    };
  }
  // Every row came once and the rows are the 16-bit picture's bit for bit.
  void expectRowsOf(CGImageRef picture) const {
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->bitsPerComponent, 16u);
    // The count alone would pass if one row came twice and another not at all; the missing row
    // would then stay zero from begin() and fail the comparison of bytes below.
    EXPECT_EQ(seen.load(), int(picture->height));
    const std::vector<uint8_t> expected = bytesOf(picture);
    // Holds for a picture without row padding: 70 by 67 pixels are 18760 values and 37520 bytes.
    // It also keeps the memcmp within both buffers.
    ASSERT_EQ(expected.size(), values.size() * 2);
    EXPECT_EQ(std::memcmp(expected.data(), values.data(), expected.size()), 0);
  }
};

// The rows of a request are those of the 16-bit picture JWRawDevelopImageFromRequest makes of it,
// a linear develop's delivered as sRGB too; an 8-bit picture, an HDR one or one delivered in
// another space is not made row by row; a develop that fails reports the request's error.
TEST_F(DevelopRequest, RowsFromARequestAreTheRowsOfItsSixteenBitPicture) {
  installGradientSource(70, 67);
  struct Case {
    const char* what;
    bool hdr;
    const char* output;
    int64_t maxSide;
    bool taken;
  } cases[] = {
      {"16-bit by size", false, nullptr, 1024, true},
      {"full size", false, nullptr, std::numeric_limits<int32_t>::max(), true},
      {"8-bit", false, nullptr, 512, false},
      {"HDR", true, nullptr, 4096, false},
      {"HDR delivered as HDR", true, "hdr", 4096, false},
      {"linear, delivered as sRGB", true, "srgb", 2048, true},
      {"linear, delivered in Display P3", true, "p3-d65", 2048, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ns::Dict develop;
    develop["cr.adj.0"] = ns::Any(0.7);
    develop["cr.adj.3"] = ns::Any(20.0);
    if (c.hdr) develop["cr.hdr"] = ns::Any(true);
    if (c.output) {
      develop["cr.output"] = ns::Any(std::string(c.output));
      develop["cr.workingSpace"] = ns::Any(std::string("prophoto"));
    }
    GatheredRows rows;
    // Starts as the opposite of what is expected, so a call that leaves the flag untouched fails
    // the test.
    bool taken = !c.taken;
    ns::Error error;
    const bool made =
        JWRawDevelopRowsFromRequest(photo, develop, c.maxSide, 1, rows.begin(), rows.row(), &taken, &error);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(made, c.taken) << error.message;
    if (!c.taken) {
      // A picture that is not taken must be turned down before the first row, so a caller can go
      // over to the image request with nothing half written.
      EXPECT_EQ(rows.seen.load(), 0);
      continue;
    }
    CFRef<const __CGImage> picture(JWRawDevelopImageFromRequest(photo, develop, c.maxSide, 1, &error));
    rows.expectRowsOf(picture.get());
  }

  bool taken = false;
  ns::Error error;
  // Refusing the size in begin makes the develop fail. The request is one that can be made by
  // rows, so taken stays true; this tells a failed develop apart from a picture that has to be
  // made another way, where taken is false.
  EXPECT_FALSE(JWRawDevelopRowsFromRequest(
      photo, ns::Dict(), 2048, 1, [](int32_t, int32_t) { return false; }, [](int32_t, const uint16_t*) {},
      &taken, &error));
  EXPECT_TRUE(taken);
  EXPECT_EQ(error.code, pm::decode::kChainErrorDevelopFailed);
  EXPECT_EQ(error.message, "the renderer could not develop holiday photo.png");
}

TEST_F(DevelopRequest, TheDeviceReachesTheRenderer) {
  std::atomic<int> gpu{0}, cpu{0};
  RendererCalls calls;
  // Stands in for both renderers: it keeps the source's size and fills the pixels with 0.5. The
  // tests below look at which counter moved, not at the pixels.
  auto develop = [](const RasterRef& image, std::vector<uint16_t>& px, int32_t* w, int32_t* h) {
    *w = image->width();
    *h = image->height();
    px.assign(size_t(*w) * size_t(*h) * 4, floatToHalfSigned(0.5f));
    return true;
  };
  // Captures the test's locals by reference, so these calls may be used only while the test body
  // runs.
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
  // With the default on, device 0 has to reach the GPU call; with it off, that case could not be
  // told from device 1.
  JWSetGPUDevelopDefault(true);
  struct Case {
    int32_t device;
    int gpu, cpu;
  };
  // Device 1 asks for the CPU and 2 for the GPU, whatever the default; 0 leaves the choice to the
  // default set above.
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

TEST_F(DevelopRequest, ImagesAndStepSourcesFromThePixelMemoryEqualTheRoadsThroughACopy) {
  installGradientSource(70, 67);
  // The CPU develop into its own memory, and the same develop through a replaced call's vector.
  RendererCalls vectorRoad;
  // Forwards to the CPU develop itself, so the arithmetic is the same and the road the pixels take
  // through memory is what differs.
  vectorRoad.developCPU = [](const RasterRef& image, const JWAdjustValues& values, bool preserve,
                             std::vector<uint16_t>& px, int32_t* w,
                             int32_t* h) { return JWDevelopToF16CPU(image, values, preserve, px, w, h); };
  struct Case {
    const char* what;
    bool hdr, wide, replacedDevelop;
    int64_t maxSide;
  } cases[] = {
      {"8-bit", false, false, false, 512},
      {"16-bit asked", false, true, false, 512},
      {"16-bit by size", false, false, false, 1024},
      {"HDR", true, false, false, 512},
      {"16-bit, vector road", false, true, true, 512},
      {"HDR, vector road", true, false, true, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empty calls leave the renderer's own road in place. Installing on every pass also removes
    // the vector road of the case before.
    JWInstallRendererCalls(c.replacedDevelop ? vectorRoad : RendererCalls());
    ns::Dict develop;
    develop["cr.adj.0"] = ns::Any(0.7);
    develop["cr.adj.3"] = ns::Any(20.0);
    if (c.hdr) develop["cr.hdr"] = ns::Any(true);
    JWRawDevelopArgs args = JWChainArgs(develop);
    // The replaced call is developCPU, so the device must be the CPU for the vector road to be
    // reached at all.
    args.device = kDeviceCPU;

    std::vector<uint8_t> bytes;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(
        JWRawDevelopRenderEncodedF16WithArgs(photo, args, "", ns::Dict(), nullptr, c.maxSide, bytes, w, h));
    // The bytes are binary16 values, four to a pixel. The pointer looks into the vector, which has
    // to stay alive and unchanged while the pointer is used.
    const auto* halves = reinterpret_cast<const uint16_t*>(bytes.data());
    // The reference picture repeats the choice of depth by hand: HDR goes to extended linear, and
    // SDR is 16-bit if asked for or if maxSide reaches 1024. At 512 without wide it is 8-bit.
    CFRef<const __CGImage> copied(c.hdr
                                      ? JWExtendedLinearImageFromF16(halves, w, h)
                                      : JWRawDevelopImageFromF16(halves, w, h, c.wide || c.maxSide >= 1024));
    CFRef<const __CGImage> image(JWRawDevelopImage(photo, args, "", ns::Dict(), nullptr, c.wide, c.maxSide));
    EXPECT_TRUE(sameImage(image.get(), copied.get()));

    // A chain step's source: what the next step would read back from the step's wide image.
    CFRef<const __CGImage> wide(JWRawDevelopImage(photo, args, "", ns::Dict(), nullptr, true, c.maxSide));
    const RasterRef expected = chainLinearF16().fromCGImage(wide.get(), 1);
    bool developed = false;
    const RasterRef stepSource =
        JWRawDevelopStepSource(photo, args, "", ns::Dict(), nullptr, c.maxSide, developed);
    EXPECT_TRUE(developed);
    EXPECT_TRUE(sameRaster(stepSource, expected));
  }
}

TEST_F(DevelopRequest, AFrameRequestDeliversTheEightBitFrameOnlyForAnSRGBHDRDelivery) {
  installGradientSource(70, 67);
  struct Case {
    const char* what;
    bool hdr;
    const char* output; // "cr.output", none when empty
    const char* icc;    // "cr.icc", none when empty
    bool frame;
  } cases[] = {
      {"HDR in sRGB", true, "srgb", "", true},
      {"HDR without an output", true, "", "", false},
      {"HDR output", true, "hdr", "", false},
      {"HDR in Display P3", true, "p3-d65", "", false},
      {"HDR in sRGB through a profile", true, "srgb", "/nowhere/profile.icc", false},
      {"SDR", false, "srgb", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ns::Dict develop;
    develop["cr.adj.0"] = ns::Any(0.7);
    develop["cr.adj.3"] = ns::Any(20.0);
    if (c.hdr) develop["cr.hdr"] = ns::Any(int64_t(1));
    // Tests the first character, so an empty string leaves the key out of the settings altogether
    // instead of storing an empty value.
    if (*c.output) develop["cr.output"] = ns::Any(std::string(c.output));
    if (*c.icc) develop["cr.icc"] = ns::Any(std::string(c.icc));
    ns::Error error;
    CFRef<const __CGImage> image(JWRawDevelopImageFromRequest(photo, develop, 512, kDeviceCPU, &error));
    CFRef<const __CGImage> frame(JWRawDevelopFrameFromRequest(photo, develop, 512, kDeviceCPU, &error));
    ASSERT_TRUE(image && frame) << error.message;
    if (!c.frame) {
      // Where no 8-bit frame applies, the frame request gives the same picture as the image
      // request, in depth, layout, space and bytes.
      EXPECT_TRUE(sameImage(frame.get(), image.get()));
      continue;
    }
    // The frame is the sRGB delivery's own pixels at 8 bits: made from the same halves.
    JWRawDevelopArgs args = JWChainArgs(develop);
    args.device = kDeviceCPU;
    std::vector<uint8_t> bytes;
    int32_t w = 0, h = 0;
    // Rendered once more to get the halves, from which both the 16-bit and the 8-bit reference are
    // made. The frame is thus checked against a direct conversion of the halves.
    ASSERT_TRUE(JWRawDevelopRenderEncodedF16WithArgs(photo, args, "", ns::Dict(), nullptr, 512, bytes, w, h));
    const auto* halves = reinterpret_cast<const uint16_t*>(bytes.data());
    CFRef<const __CGImage> sixteen(JWRawDevelopSDRImageFromF16(halves, w, h, "srgb"));
    CFRef<const __CGImage> eight(JWRawDevelopSDRFrameFromF16(halves, w, h));
    EXPECT_TRUE(sameImage(image.get(), sixteen.get()));
    EXPECT_TRUE(sameImage(frame.get(), eight.get()));
    EXPECT_EQ(frame.get()->bitsPerPixel, 32u);
    EXPECT_EQ(frame.get()->bitmapInfo, 5u); // the filler byte last
    EXPECT_EQ(spaceName(frame.get()), "kCGColorSpaceSRGB");
  }
  // Refusals and failures read as the image request's.
  ns::Error error;
  EXPECT_EQ(JWRawDevelopFrameFromRequest("", ns::Dict(), 512, kDeviceCPU, &error), nullptr);
  EXPECT_EQ(error.message, "invalid develop request");
  // Takes the gradient away, so the next request meets the real decoders and fails on the photo's
  // text.
  JWInstallRenderSourceCalls({});
  ns::Dict hdr;
  hdr["cr.hdr"] = ns::Any(int64_t(1));
  hdr["cr.output"] = ns::Any(std::string("srgb"));
  EXPECT_EQ(JWRawDevelopFrameFromRequest(photo, hdr, 256, kDeviceCPU, &error), nullptr);
  EXPECT_EQ(error.code, 3);
  EXPECT_EQ(error.message, "the renderer could not develop holiday photo.png");
}

TEST_F(DevelopRequest, AChainHandsItsStepsOverInMemoryAsThroughTheirImages) {
  installGradientSource(64, 48);
  // Three steps that differ in their first setting, so a step that is dropped or run twice is
  // likely to show in the result.
  auto stepOf = [](double exposure, bool hdr) {
    ns::Dict settings;
    settings["cr.adj.0"] = ns::Any(exposure);
    settings["cr.adj.4"] = ns::Any(25.0);
    if (hdr) settings["cr.hdr"] = ns::Any(true);
    return pm::decode::JWMakeDevelopStep(settings);
  };
  for (bool hdr : {false, true}) {
    SCOPED_TRACE(hdr ? "HDR" : "SDR");
    const pm::decode::ChainStepList steps{stepOf(0.4, hdr), stepOf(-0.3, hdr), stepOf(0.2, hdr)};
    ns::Error error;
    CFRef<const __CGImage> inMemory(JWRawDevelopChain(photo, steps, 1, 512, 0, kDeviceCPU, &error));
    ASSERT_TRUE(inMemory) << error.message;
    // The renderer's own image call installed as a replacement: every step through its image.
    DevelopRenderCalls throughImages;
    // The function is the renderer's own, but being installed as a replacement it makes the chain
    // ask for an image at each step instead of passing the pixels on in memory.
    throughImages.developImage = JWRawDevelopImage;
    setDevelopRenderCalls(throughImages);
    CFRef<const __CGImage> viaImages(JWRawDevelopChain(photo, steps, 1, 512, 0, kDeviceCPU, &error));
    // TearDown does not reset these calls, so it is done here, before the expectation and with no
    // assertion in between that could leave the test early.
    setDevelopRenderCalls({});
    EXPECT_TRUE(sameImage(inMemory.get(), viaImages.get()));
  }
}

// A plain chain's rows are those of the 16-bit picture JWRawDevelopChainImage makes of it, a linear
// last step's delivered as sRGB too; a chain whose picture is delivered otherwise (another output
// space, an HDR last step) or made at 8 bits is not made row by row.
TEST_F(DevelopRequest, RowsOfAChainAreTheRowsOfItsPicture) {
  installGradientSource(70, 67);
  ns::Dict first, second, hdr, delivered;
  first["cr.adj.0"] = ns::Any(0.7);
  first["cr.adj.3"] = ns::Any(20.0);
  second["cr.adj.8"] = ns::Any(30.0); // vibrance on the first step's picture
  hdr["cr.hdr"] = ns::Any(true);
  // Copied before the output is added, so hdr itself stays without one and serves as the HDR last
  // step below.
  delivered = hdr;
  delivered["cr.output"] = ns::Any(std::string("srgb"));
  ns::Dict wide = hdr;
  wide["cr.output"] = ns::Any(std::string("p3-d65"));
  using pm::decode::JWMakeDevelopStep;
  // The last enabled step and the size decide. The same sRGB delivery is taken as the last step
  // but not as the first of two, and with the last step disabled the step before it supplies the
  // picture.
  struct Case {
    const char* what;
    pm::decode::ChainStepList steps;
    int64_t maxSide;
    bool taken;
  } cases[] = {
      {"two steps", {JWMakeDevelopStep(first), JWMakeDevelopStep(second)}, 1024, true},
      {"one step, full size", {JWMakeDevelopStep(first)}, std::numeric_limits<int32_t>::max(), true},
      {"a disabled last step",
       {JWMakeDevelopStep(first), JWMakeDevelopStep(second, false, std::nullopt, std::nullopt)},
       2048,
       true},
      {"8-bit", {JWMakeDevelopStep(first), JWMakeDevelopStep(second)}, 512, false},
      {"an HDR last step", {JWMakeDevelopStep(first), JWMakeDevelopStep(hdr)}, 2048, false},
      {"an output space", {JWMakeDevelopStep(delivered), JWMakeDevelopStep(second)}, 2048, false},
      {"a linear last step delivered as sRGB",
       {JWMakeDevelopStep(first), JWMakeDevelopStep(delivered)},
       2048,
       true},
      {"a linear last step delivered in Display P3",
       {JWMakeDevelopStep(first), JWMakeDevelopStep(wide)},
       2048,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GatheredRows rows;
    bool taken = !c.taken;
    ns::Error error;
    const bool made =
        JWRawDevelopChainRows(photo, c.steps, 1, c.maxSide, 1, rows.begin(), rows.row(), &taken, &error);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(made, c.taken) << error.message;
    if (!c.taken) {
      EXPECT_EQ(rows.seen.load(), 0);
      continue;
    }
    // Made from the same steps and maxSide as the rows, so a difference can only come from the
    // road and not from the settings.
    CFRef<const __CGImage> picture(JWRawDevelopChainImage(photo, c.steps, 1, c.maxSide, 0, 1, &error));
    rows.expectRowsOf(picture.get());
  }

  // A develop that fails reports the chain's error.
  bool taken = false;
  ns::Error error;
  // One plain step at 2048 is a chain that can be made by rows, so the refusal in begin is what
  // fails: taken is true and the error is the develop's.
  EXPECT_FALSE(JWRawDevelopChainRows(
      photo, {JWMakeDevelopStep(first)}, 1, 2048, 1, [](int32_t, int32_t) { return false; },
      [](int32_t, const uint16_t*) {}, &taken, &error));
  EXPECT_TRUE(taken);
  EXPECT_EQ(error.code, pm::decode::kChainErrorDevelopFailed);
}

} // namespace develop_request_test
