// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's develop function on a recording renderer: which door a develop takes (the plain
// request, or the chain runner for layers and OpenFX), what reaches the renderer, the thread's
// engine selection put back, the HDR-to-SDR fold's values and the measuring preview.
#include "decode/engine_services.h"
#include "develop/raster.h"
#include "develop/raw_engine_switches.h"
#include "develop/render_source.h"
#include "editor/camera_profile_menu.h"
#include "editor/develop_function.h"
#include "editor/develop_map.h"
#include "editor/maskengine.h"
#include "editor/render_pixels.h"
#include "editor/stage_hooks.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/imageio/pixel_conversion.h"
#include "tests/editor/file_host_test_support.h"

#include <gtest/gtest.h>

namespace {

using pm::editor::DevelopRenderers;

// A half-float extended linear sRGB image of these RGB pixels in one row.
CGImageRef hdrImage(const std::vector<std::array<float, 3>>& pixels) {
  std::vector<uint8_t> bytes(pixels.size() * 8);
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      const uint16_t h = vxlib::imageio::pixel::halfFromFloat(c < 3 ? pixels[i][size_t(c)] : 1.0f);
      std::memcpy(bytes.data() + i * 8 + size_t(c) * 2, &h, 2);
    }
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(bytes)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CFRef<const __CGColorSpace> space(CGColorSpaceCreateWithName(kCGColorSpaceExtendedLinearSRGB));
  return CGImageCreate(pixels.size(), 1, 16, 64, pixels.size() * 8, space.get(),
                       kBitmapFloatComponents | kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast,
                       provider.get());
}

std::vector<uint16_t> components(CGImageRef image) {
  CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
  std::vector<uint16_t> out(size_t(CFDataGetLength(data.get())) / 2);
  std::memcpy(out.data(), CFDataGetBytePtr(data.get()), out.size() * 2);
  return out;
}

// The renderer doors recording what reached them, answering a picture or nothing.
struct Recorder {
  struct Call {
    std::string door;
    ns::Dict develop;
    size_t steps = 0;
    int32_t selection = -9; // the thread's engine selection during the call
    int32_t decoderOverride = -9;
  };
  std::vector<Call> calls;
  bool fail = false;
  std::function<CGImageRef()> picture = [] { return host_test::solidImage(4, 2, 10, 20, 30); };

  Recorder() {
    DevelopRenderers r;
    r.request = [this](const std::string&, const ns::Dict& develop, int64_t, ns::Error* error) {
      return answer({"request", develop, 0}, error);
    };
    r.chain = [this](const std::string&, const pm::decode::ChainStepList& steps, int64_t, ns::Error* error) {
      return answer({"chain", steps.front()->settings, steps.size()}, error);
    };
    pm::editor::setDevelopRenderersForTesting(std::move(r));
  }
  ~Recorder() { pm::editor::setDevelopRenderersForTesting({}); }
  CGImageRef answer(Call call, ns::Error* error) {
    call.selection = pm::decode::engine::JWRawThreadDecoderEngine();
    call.decoderOverride = pm::develop::JWRawThreadDecoderEngine();
    calls.push_back(std::move(call));
    if (fail) {
      if (error) *error = ns::Error{"the renderer could not develop a.dng", 3, {}};
      return nullptr;
    }
    return picture();
  }
};

ns::Dict withChain(const ns::Any& chain) {
  ns::Dict d;
  d.set("cr.adj.n", ns::Any(int64_t(1)));
  d.set("cr.adj.0", ns::Any(0.5));
  d.set("pm.chain", chain);
  d.set("pm.other", ns::Any(std::string("private")));
  return d;
}

} // namespace

TEST(DevelopFunction, ADevelopTakesTheRequestOrTheChainRunnerByItsLayersAndOpenFx) {
  const std::string oneLayer = pm::editor::maskengine::insertLayer("", std::nullopt)->first;
  ns::Dict ofx;
  ofx.set("cr.ofxPlugin", ns::Any(std::string("org.example.blur")));
  struct Case {
    const char* name;
    ns::Dict develop;
    const char* door;
    size_t steps;
  } cases[] = {
      {"no chain", withChain(ns::Any()), "request", 0},
      {"a number under pm.chain", withChain(ns::Any(42.0)), "request", 0},
      {"one plain layer", withChain(ns::Any(oneLayer)), "chain", 2},
      {"an OpenFX step", ofx, "chain", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    CFRef<const __CGImage> image(pm::editor::developSdrImage("/photos/a.jpg", c.develop, 512, nullptr));
    EXPECT_TRUE(image);
    ASSERT_EQ(recorder.calls.size(), 1u);
    const Recorder::Call& call = recorder.calls[0];
    EXPECT_EQ(call.door, c.door);
    EXPECT_EQ(call.steps, c.steps);
    for (const auto& [key, value] : call.develop) EXPECT_NE(key.rfind("pm.", 0), 0u) << key;
    // The output space's keys are in the base step.
    EXPECT_EQ(pm::editor::stringValue(call.develop, "cr.output"), "srgb");
    EXPECT_EQ(pm::editor::stringValue(call.develop, "cr.workingSpace"), "prophoto");
  }
}

TEST(DevelopFunction, TheThreadsEngineSelectionIsPutBackAlsoWhenTheRenderFails) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing" : "succeeding");
    Recorder recorder;
    recorder.fail = fail;
    pm::decode::engine::JWRawSetThreadDecoderEngine(1);
    ns::Dict d;
    d.set("cr.source", ns::Any(std::string("classic")));
    ns::Error error;
    CFRef<const __CGImage> image(pm::editor::developImage("/photos/a.dng", d, 256, &error, false));
    EXPECT_EQ(bool(image), !fail);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].selection, 3); // the Classic engine, for this develop only
    EXPECT_EQ(pm::decode::engine::JWRawThreadDecoderEngine(), 1);
    EXPECT_EQ(error.message, fail ? "the renderer could not develop a.dng" : "");
    pm::decode::engine::JWRawSetThreadDecoderEngine(-1);
  }
}

TEST(DevelopFunction, TheFoldRollsHighlightsOffTowardsThePeakAndKeepsHue) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 3>> pixels;
    std::vector<uint16_t> stored; // R, G, B, A of each pixel
  } cases[] = {
      // Half floats hold 0.3 as 0.30004883 and 0.002 as 0.0020008087.
      {"peak 3",
       {{3.0f, 1.5f, 0.3f}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}},
       {65535, 48192, 22886, 65535, 62591, 62591, 62591, 65535, 48192, 48192, 48192, 65535}},
      // At a peak of at most 1.0001 nothing rolls off: values are only clipped and encoded.
      {"peak 1",
       {{1.0f, 0.5f, 0.0f}, {0.9f, 0.9f, 0.9f}, {-1.0f, 2e-3f, 0.5f}},
       {65535, 48192, 0, 65535, 62562, 62562, 62562, 65535, 0, 1694, 48192, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGImageRef input = hdrImage(c.pixels);
    ASSERT_TRUE(input);
    CFRef<const __CGImage> folded(pm::editor::foldHdrToSdr(input));
    ASSERT_NE(folded.get(), input);
    EXPECT_EQ(folded.get()->bitsPerComponent, 16u);
    EXPECT_EQ(folded.get()->bitmapInfo, 4101u);
    EXPECT_TRUE(CFEqual(folded.get()->colorSpace->name, kCGColorSpaceSRGB));
    EXPECT_EQ(components(folded.get()), c.stored);
    // The editor's frames read it as 8-bit sRGB.
    const std::optional<pm::editor::RasterPixels> frame = pm::editor::rasterize(folded.get(), false);
    ASSERT_TRUE(frame);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(frame->bytes[i], c.stored[i] / 257.0, 1) << i;
  }
  // A picture's coverage, premultiplied in the halves, comes out straight beside the folded colour.
  {
    std::vector<uint8_t> bytes(8);
    const uint16_t half[4] = {
        vxlib::imageio::pixel::halfFromFloat(0.25f), vxlib::imageio::pixel::halfFromFloat(0.25f),
        vxlib::imageio::pixel::halfFromFloat(0.25f), vxlib::imageio::pixel::halfFromFloat(0.5f)};
    std::memcpy(bytes.data(), half, 8);
    CFRef<const __CFData> data(CFDataCreateWithVector(std::move(bytes)));
    CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
    CFRef<const __CGColorSpace> space(CGColorSpaceCreateWithName(kCGColorSpaceExtendedLinearSRGB));
    CFRef<const __CGImage> folded(pm::editor::foldHdrToSdr(CGImageCreate(
        1, 1, 16, 64, 8, space.get(),
        kBitmapFloatComponents | kBitmapByteOrder16Little | kBitmapAlphaPremultipliedLast, provider.get())));
    EXPECT_EQ(folded.get()->bitmapInfo, uint32_t(kBitmapByteOrder16Little | kBitmapAlphaLast));
    EXPECT_EQ(components(folded.get()), (std::vector<uint16_t>{48192, 48192, 48192, 32768}));
  }
  // In single precision, at the peak 3 (c = 11, k = 1/121), the hue is kept.
  using Px = std::array<uint16_t, 3>;
  EXPECT_EQ(pm::editor::foldHdrPixel(3.0f, 1.5f, 0.3f, 3), (Px{65535, 48192, 22884}));
  EXPECT_EQ(pm::editor::foldHdrPixel(1, 1, 1, 3), (Px{62591, 62591, 62591}));
  EXPECT_EQ(pm::editor::foldHdrPixel(0.5f, 0.5f, 0.5f, 3), (Px{48192, 48192, 48192}));
  EXPECT_EQ(pm::editor::foldHdrPixel(NAN, INFINITY, -2, 3), (Px{0, 0, 0}));
  // Any other image passes unchanged.
  CGImageRef plain = host_test::solidImage(2, 2, 1, 2, 3);
  EXPECT_EQ(pm::editor::foldHdrToSdr(plain), plain);
  CFRelease(plain);
  EXPECT_EQ(pm::editor::foldHdrToSdr(nullptr), nullptr);
}

TEST(DevelopFunction, AnHdrDevelopIsFoldedUnlessHdrOutputIsOn) {
  Recorder recorder;
  recorder.picture = [] { return hdrImage({{3.0f, 1.5f, 0.3f}}); };
  ns::Dict d;
  d.set("cr.colorSpace", ns::Any(std::string("hdr")));
  for (bool hdrOutput : {false, true}) {
    CFRef<const __CGImage> image(pm::editor::developImage("/photos/a.jpg", d, 64, nullptr, hdrOutput));
    ASSERT_TRUE(image);
    EXPECT_EQ(bool(image.get()->bitmapInfo & kBitmapFloatComponents), hdrOutput);
  }
  EXPECT_EQ(pm::editor::stringValue(recorder.calls[0].develop, "cr.output"), "hdr");
  EXPECT_EQ(pm::editor::numberValue(recorder.calls[0].develop, "cr.hdrCeiling", 0), 64);
}

TEST(DevelopFunction, ThePreviewSetsTheDecoderOverrideOnlyForTheNamedEngines) {
  struct Case {
    const char* source;
    int32_t during;
  } cases[] = {{"FENNIC", 0}, {"Fennic", 0}, {"apple", 1}, {"classic", -1}, {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Recorder recorder;
    ns::Dict d;
    if (*c.source) d.set("cr.source", ns::Any(std::string(c.source)));
    int64_t w = 0, h = 0;
    const std::optional<std::vector<uint8_t>> pixels =
        pm::editor::renderDevelopPreview("/photos/a.jpg", d, 128, w, h);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(pixels->size(), 4u * 2 * 4);
    EXPECT_EQ((*pixels)[0], 10);
    EXPECT_EQ((*pixels)[2], 30);
    EXPECT_EQ(recorder.calls.at(0).decoderOverride, c.during);
    EXPECT_EQ(pm::develop::JWRawThreadDecoderEngine(), -1);
  }
  Recorder failing;
  failing.fail = true;
  int64_t w = 7, h = 9;
  EXPECT_FALSE(pm::editor::renderDevelopPreview("/photos/a.jpg", ns::Dict(), 128, w, h));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 9);
}

// Through the real renderer on a picture of graded values (some past the highlight shoulder):
// while the stage is SDR the display's develop and the measuring preview are the 8-bit frame the
// stage would draw of the 16-bit picture, byte for byte; with any HDR state it is that picture.
TEST(DevelopFunction, WhileTheStageIsSdrTheDisplaysDevelopIsTheFrameOfItsPicture) {
  pm::develop::RenderSourceCalls source;
  source.rawDecodeSized = [](const std::string&, int64_t, bool*, bool*) -> FennicImage* { return nullptr; };
  source.encodedSource = [](const std::string&, size_t, int32_t) {
    constexpr int32_t w = 37, h = 23;
    std::vector<uint16_t> px(size_t(w) * h * 4);
    for (int32_t i = 0; i < w * h; ++i) {
      px[size_t(i) * 4] = vxlib::imageio::pixel::halfFromFloat(1.6f * float(i % w) / w);
      px[size_t(i) * 4 + 1] = vxlib::imageio::pixel::halfFromFloat(float(i / w) / h);
      px[size_t(i) * 4 + 2] = vxlib::imageio::pixel::halfFromFloat(0.05f + 0.4f * float(i % 7) / 7);
      px[size_t(i) * 4 + 3] = vxlib::imageio::pixel::halfFromFloat(1.0f);
    }
    return pm::develop::Raster::makeHalf(w, h, std::move(px));
  };
  source.longSideFromFile = [](const std::string&) { return 37.0f; };
  pm::develop::JWInstallRenderSourceCalls(source);
  const std::string photo = "/photos/graded.png";
  ns::Dict d;
  d.set("cr.adj.0", ns::Any(0.6));
  d.set("cr.adj.3", ns::Any(25.0));
  auto bytesOf = [](CGImageRef image) {
    const uint8_t* p = CFDataGetBytePtr(image->provider->data);
    return std::vector<uint8_t>(p, p + CFDataGetLength(image->provider->data));
  };
  for (uint32_t state : {0u, 1u, 0x100u}) {
    SCOPED_TRACE(state);
    pm::editor::StageHooks hooks;
    hooks.hdrOutputState = [state] { return state; };
    pm::editor::installStageHooks(std::move(hooks));
    CFRef<const __CGImage> shown(pm::editor::developImageForDisplay(photo, d, 64, nullptr));
    CFRef<const __CGImage> picture(pm::editor::developImage(photo, d, 64, nullptr, (state & 0xFF) != 0));
    ASSERT_TRUE(shown && picture);
    EXPECT_EQ(picture.get()->bitsPerComponent, 16u);
    if (state != 0) {
      EXPECT_EQ(shown.get()->bitsPerComponent, 16u);
      EXPECT_EQ(bytesOf(shown.get()), bytesOf(picture.get()));
      continue;
    }
    ASSERT_TRUE(pm::editor::imageBytesAreFrame(shown.get()));
    const std::optional<pm::editor::RasterPixels> drawn = pm::editor::rasterize(picture.get(), false);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(bytesOf(shown.get()), drawn->bytes);
    int64_t w = 0, h = 0;
    const std::optional<std::vector<uint8_t>> preview = pm::editor::renderDevelopPreview(photo, d, 64, w, h);
    CFRef<const __CGImage> measured(pm::editor::developImage(
        photo, pm::editor::withEffectiveCameraProfile(photo, d), 64, nullptr, false));
    ASSERT_TRUE(preview && measured);
    EXPECT_EQ(*preview, pm::editor::rasterize(measured.get(), false)->bytes);
    EXPECT_EQ(w, 37);
  }
  pm::editor::resetStageHooksForTesting();
  pm::develop::JWInstallRenderSourceCalls({});
}
