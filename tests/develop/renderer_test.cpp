// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's pipeline over decoded bases and counting develop seams: the device rule and its
// logged-once fall-back, the thread's GPU flag, what ends a render early, the sharpen scale, the
// mask frame, where the node masks go, the assigned profile only without hdr, and the OpenFX step
// (an inverting plug-in applied; a failing one leaving HDR highlights far above 1.15 intact).
#include "develop/develop_gpu.h"
#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "develop/ofx_seam.h"
#include "develop/render_source.h"
#include "develop/renderer.h"
#include "develop/renderer_seams.h"
#include "tests/develop/develop_gpu_test_device.h"
#include "tests/develop/develop_test_log.h"
#include "tests/develop/icc_test_profiles.h"
#include "tests/develop/mask_test_records.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace renderer_test {

using namespace pm::develop;

// Format of the fall-back message, filled in by fallbackLine. The tests count log lines by this
// text, so a change of wording in the renderer has to be repeated here or the count no longer
// rises.
constexpr const char* kFallbackLine =
    "[cameraraw] [JWRawDevelopRenderer] GPU develop unavailable for a %dx%d raster — "
    "developing on the CPU (logged once; see [JWDevelopGPU] lines for the reason)";

// The size is part of the message, so a test can look for the line of its own picture. snprintf
// cuts a text that outgrows the buffer instead of writing past it; the present one takes well
// under 256 bytes.
std::string fallbackLine(int w, int h) {
  char text[256];
  std::snprintf(text, sizeof text, kFallbackLine, w, h);
  return text;
}

// An opaque picture whose every pixel is (r, g, b).
RasterRef flat(int32_t w, int32_t h, float r, float g, float b) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = floatToHalfSigned(r);
    px[i + 1] = floatToHalfSigned(g);
    px[i + 2] = floatToHalfSigned(b);
    // 1.0 as a binary16 bit pattern, which makes the pixel opaque.
    px[i + 3] = 0x3C00;
  }
  return Raster::makeHalf(w, h, std::move(px));
}

// What the develop seams saw, and how they answer.
struct Seen {
  // Guards the values and the size that fakeDevelop records. The counters are atomic on their own,
  // while the failure flags and the gain are read without the lock, so a test sets them before it
  // renders.
  std::mutex mutex;
  std::atomic<int> gpu{0}, cpu{0};
  bool gpuFails = false;
  bool cpuFails = false;
  float gain = 1; // the develop multiplies the picture by this
  // What the latest develop was handed. Many tests check this instead of pixels, because it shows
  // what the renderer decided before the develop began.
  JWAdjustValues values;
  int32_t width = 0, height = 0;
};

// Stands in for both develops: it records its input, then copies the picture with colour
// multiplied by the gain. With the gain at 1 the output equals the input, so any other difference
// comes from the renderer's own steps.
bool fakeDevelop(Seen& seen, const RasterRef& image, const JWAdjustValues& values,
                 std::vector<uint16_t>& pixels, int32_t* w, int32_t* h) {
  {
    // Recording comes before the null check, so a missing picture shows up as a size of 0 × 0. The
    // lock is released before the pixel loop.
    std::lock_guard lock(seen.mutex);
    seen.values = values;
    seen.width = image ? image->width() : 0;
    seen.height = image ? image->height() : 0;
  }
  if (!image) return false;
  *w = image->width();
  *h = image->height();
  pixels.resize(size_t(*w) * size_t(*h) * 4);
  // The source is read through halfRow for each row, while the output is packed without gaps, w ×
  // 4 halves to a row.
  for (int32_t y = 0; y < *h; ++y) {
    const uint16_t* row = image->halfRow(y);
    for (int32_t i = 0; i < *w * 4; ++i) {
      const float v = halfToFloat(row[i]);
      // Alpha is passed through unscaled. With a gain of 8 a colour of 0.5 becomes 4.0, which a
      // half holds exactly.
      pixels[size_t(y) * size_t(*w) * 4 + size_t(i)] = floatToHalfSigned(i % 4 == 3 ? v : v * seen.gain);
    }
  }
  return true;
}

// Both develop seams keep a reference to seen, so it has to outlive their installation; the
// fixture uninstalls them in TearDown, before its members are destroyed. Each seam counts the call
// before it can fail, so refused attempts are counted too.
RendererCalls countingCalls(Seen& seen) {
  RendererCalls calls;
  calls.developGPU = [&seen](const RasterRef& image, const JWAdjustValues& values, bool,
                             std::vector<uint16_t>& px, int32_t* w, int32_t* h) {
    ++seen.gpu;
    if (seen.gpuFails) return false;
    return fakeDevelop(seen, image, values, px, w, h);
  };
  calls.developCPU = [&seen](const RasterRef& image, const JWAdjustValues& values, bool,
                             std::vector<uint16_t>& px, int32_t* w, int32_t* h) {
    ++seen.cpu;
    if (seen.cpuFails) return false;
    return fakeDevelop(seen, image, values, px, w, h);
  };
  // Reports success without touching the masks, so these tests need no mask files or models beyond
  // the fake one.
  calls.refreshMasks = [](const std::string&, const RasterRef&, const std::string&) { return true; };
  return calls;
}

JWRawDevelopArgs defaultArgs() {
  return JWChainArgs(ns::Dict());
}

// Reads one channel of a packed RGBA half picture held as bytes. For w 12, x 3, y 2 and c 2 the
// offset is ((2 × 12 + 3) × 4 + 2) × 2 = 220. Nothing checks the range, so the caller keeps x, y
// and c inside the picture.
float pixelAt(const std::vector<uint8_t>& bytes, int32_t w, int32_t x, int32_t y, int c) {
  uint16_t h = 0;
  std::memcpy(&h, bytes.data() + ((size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)) * 2, 2);
  return halfToFloat(h);
}

// A mask list with one enabled radial mask (read through the fake mask model).
constexpr const char* kRadialMasks = R"([{"c":[{"t":"radial"}]}])";

// Puts the process-wide state the renderer depends on into a known condition around each test.
// Seams, the GPU default, plug-in host and source cache are shared by the whole process, so a test
// that changes one relies on this fixture to undo it.
class Renderer : public ::testing::Test {
protected:
  void SetUp() override {
    detail::clearRenderSourceCacheForTesting();
    // The fall-back line is written once per process until this reset. Without it, a fall-back in
    // an earlier test would use up the line that a later one counts.
    detail::resetRendererFallbackLogForTesting();
    JWSetGPUDevelopDefault(false);
    JWInstallRendererCalls(countingCalls(seen));
    jwofx::setOpenFXHostServices({});
    masks.add(kRadialMasks,
              {mask_test_records::layerOf({mask_test_records::radialComponent(0.5f, 0.5f, 0.3f, 0.3f, 50)})});
    masks.install();
  }
  // Also takes back what only single tests install, such as source seams and the GPU context
  // provider. Those lambdas refer to locals of the test body, which are gone by now, so they must
  // not stay installed for the next test.
  void TearDown() override {
    JWInstallRendererCalls({});
    JWInstallRenderSourceCalls({});
    JWSetGPUDevelopDefault(false);
    jwofx::setOpenFXHostServices({});
    JWInstallDevelopGPUContextProvider({});
    JWDevelopGPUResetForTest();
  }

  // Renders an already decoded picture with an empty path, so no file takes part. A longSide of 0
  // means that the full size is unknown. The result lands in bytes, width and height, which each
  // call overwrites.
  bool render(const JWRawDevelopArgs& args, const RasterRef& picture, int64_t maxSide = 64,
              const std::string& plugin = "", float longSide = 0) {
    JWRawDevelopRenderBase base{picture, longSide};
    return JWRawDevelopRenderEncodedF16WithArgs("", args, plugin, ns::Dict(), &base, maxSide, bytes, width,
                                                height);
  }

  Seen seen;
  mask_test_records::FakeMaskModel masks;
  std::vector<uint8_t> bytes;
  // Starts at -1, a size no render reports, so a render that leaves the size unwritten can be told
  // from one that sets it to 0.
  int32_t width = -1, height = -1;
};

// The default device follows the process-wide setting, while an explicit CPU or GPU overrides it.
// Numbers outside the known devices, here 7 and -1, go to the CPU even when the setting prefers
// the GPU.
TEST_F(Renderer, DeviceRule) {
  struct Case {
    int32_t device;
    bool gpuByDefault;
    bool wantGPU;
  };
  const Case cases[] = {
      {kDeviceDefault, false, false},
      {kDeviceDefault, true, true},
      {kDeviceCPU, true, false},
      {kDeviceCPU, false, false},
      {kDeviceGPU, false, true},
      {kDeviceGPU, true, true},
      {7, true, false},
      {-1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << " default " << c.gpuByDefault);
    // One Seen serves all the cases, so the counts have to start again for each.
    seen.gpu = seen.cpu = 0;
    JWSetGPUDevelopDefault(c.gpuByDefault);
    JWRawDevelopArgs args = defaultArgs();
    args.device = c.device;
    ASSERT_TRUE(render(args, flat(8, 4, 0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(seen.gpu.load(), c.wantGPU ? 1 : 0);
    EXPECT_EQ(seen.cpu.load(), c.wantGPU ? 0 : 1);
    EXPECT_EQ(JWDevelopUsedGPU(), c.wantGPU);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 4);
    // 8 × 4 pixels of four halves, 8 bytes each, make 256 bytes.
    EXPECT_EQ(bytes.size(), size_t(8 * 4 * 8));
  }
}

TEST_F(Renderer, TwoGPUFailuresLogOneLineAndBothRendersSucceedOnTheCPU) {
  seen.gpuFails = true;
  // Only the difference is checked, because the log may already hold the same line from an earlier
  // test.
  const int before = develop_test_log::logCount(fallbackLine(12, 6));
  JWRawDevelopArgs args = defaultArgs();
  args.device = kDeviceGPU;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(render(args, flat(12, 6, 0.25f, 0.5f, 0.75f)));
    EXPECT_FALSE(JWDevelopUsedGPU());
    EXPECT_EQ(width, 12);
    EXPECT_FLOAT_EQ(pixelAt(bytes, width, 3, 2, 2), 0.75f);
  }
  // The GPU is asked again on the second render: a failure silences the repeated log line but does
  // not switch later renders to the CPU.
  EXPECT_EQ(seen.gpu.load(), 2);
  EXPECT_EQ(seen.cpu.load(), 2);
  EXPECT_EQ(develop_test_log::logCount(fallbackLine(12, 6)), before + 1);
}

TEST_F(Renderer, TheGPUFlagBelongsToTheThreadAndIsClearedByEachRender) {
  JWRawDevelopArgs gpu = defaultArgs();
  gpu.device = kDeviceGPU;
  ASSERT_TRUE(render(gpu, flat(4, 4, 0.5f, 0.5f, 0.5f)));
  EXPECT_TRUE(JWDevelopUsedGPU());
  // Starts as true, so the check below passes only if the new thread really reads false. That
  // thread has rendered nothing, although this one has just used the GPU.
  bool otherThread = true;
  std::thread([&] { otherThread = JWDevelopUsedGPU(); }).join();
  EXPECT_FALSE(otherThread);
  // An early failure clears it too.
  EXPECT_FALSE(render(gpu, flat(4, 4, 0.5f, 0.5f, 0.5f), 0));
  // A maximum side of 0 ended that render before any develop. The flag was true from the render
  // before, so it has to be cleared on entry and not only when a develop runs.
  EXPECT_FALSE(JWDevelopUsedGPU());
  // Raises the flag once more, so that the failing CPU render below has something to clear.
  ASSERT_TRUE(render(gpu, flat(4, 4, 0.5f, 0.5f, 0.5f)));
  seen.cpuFails = true;
  JWRawDevelopArgs cpu = defaultArgs();
  cpu.device = kDeviceCPU;
  EXPECT_FALSE(render(cpu, flat(4, 4, 0.5f, 0.5f, 0.5f)));
  EXPECT_FALSE(JWDevelopUsedGPU());
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

// A render needs a positive maximum side and either a path or a decoded base. The source seams
// count every attempt to open something, and the count must stay at 0: the failing cases stop
// earlier, and the one that succeeds already has its picture.
TEST_F(Renderer, WhatEndsARenderBeforeAnythingIsOpened) {
  std::atomic<int> opened{0};
  RenderSourceCalls source;
  source.encodedSource = [&](const std::string&, size_t, int32_t) {
    ++opened;
    // Returns a usable picture on purpose: if a rejected case got this far, the render could go on
    // and the wrong result would show as well as the count.
    return flat(4, 4, 0.5f, 0.5f, 0.5f);
  };
  source.rawDecodeSized = [&](const std::string&, int64_t, bool*, bool*) -> FennicImage* {
    ++opened;
    return nullptr;
  };
  source.longSideFromFile = [&](const std::string&) {
    ++opened;
    return 0.0f;
  };
  JWInstallRenderSourceCalls(source);
  const std::string dir = pm::test::makeTempDir("renderer-early");
  const std::string photo = dir + "/photo.png";
  // The file exists, so the refusals for this path come from the maximum side and not from a
  // missing file.
  ASSERT_TRUE(pm::test::writeFile(photo, "not really a picture"));
  const JWRawDevelopArgs args = defaultArgs();
  struct Case {
    std::string path;
    bool base;
    int64_t maxSide;
    bool ok;
  };
  const Case cases[] = {
      {photo, false, 0, false}, {photo, false, -5, false}, {"", false, 64, false},
      {"", true, 0, false},     {"", true, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " maxSide " + std::to_string(c.maxSide));
    // Leaves stale results in the outputs, so a refused render has to empty the bytes and zero the
    // size itself to pass.
    bytes.assign(3, 1);
    width = height = 9;
    JWRawDevelopRenderBase base{flat(6, 3, 0.5f, 0.5f, 0.5f), 0};
    const bool ok = JWRawDevelopRenderEncodedF16WithArgs(
        c.path, args, "", ns::Dict(), c.base ? &base : nullptr, c.maxSide, bytes, width, height);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(bytes.empty(), !c.ok);
    EXPECT_EQ(width, c.ok ? 6 : 0);
    EXPECT_EQ(height, c.ok ? 3 : 0);
  }
  EXPECT_EQ(opened.load(), 0);
  // Only the last case reaches the develop. Its 6 × 3 picture already fits in 64, so it keeps its
  // size.
  EXPECT_EQ(seen.cpu.load(), 1);
}

// The scale is the long side of the fitted picture over that of the full-size one, held between
// 0.01 and 1. A side of 50 from 400 gives 0.125; 50 from 100000 would be 0.0005 and becomes 0.01;
// 100 from 60 would be above 1 and becomes 1.
TEST_F(Renderer, SharpenScaleFollowsTheReductionOnlyWhenSharpeningOrNoiseReductionActs) {
  struct Case {
    float sharpen, luminanceNR, colorNR;
    float longSide; // of the full-size picture; 0 unknown
    int64_t maxSide;
    float want;
  };
  const Case cases[] = {
      {0, 0, 0, 400, 50, 1.0f},       // nothing acts: stays 1 although reduced
      {40, 0, 0, 400, 50, 0.125f},    // 100 × 50 fitted to 50, of 400
      {0, 20, 0, 400, 100, 0.25f},    // not reduced by the fit, but the full size is larger
      {0, 0, 25, 200, 100, 0.5f},     //
      {0.0005f, 0, 0, 400, 50, 1.0f}, // below the threshold
      {40, 0, 0, 0, 50, 1.0f},        // no full size known, no path
      {40, 0, 0, 100000, 50, 0.01f},  // clamped below
      {40, 0, 0, 60, 100, 1.0f},      // clamped above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sharpen << " " << c.luminanceNR << " " << c.colorNR << " L "
                                    << c.longSide);
    JWRawDevelopArgs args = defaultArgs();
    args.slots[12] = c.sharpen;
    args.slots[57] = c.luminanceNR;
    args.slots[60] = c.colorNR;
    ASSERT_TRUE(render(args, flat(100, 50, 0.5f, 0.5f, 0.5f), c.maxSide, "", c.longSide));
    // Read from the values the develop received, since the fake develop does not sharpen and the
    // pixels would show nothing.
    EXPECT_NEAR(seen.values.sharpenScale, c.want, 1e-6f);
  }
}

// An edge 0.0004 from the border counts as the full frame, while 0.0006 is kept as a real crop. In
// the inherited case the 80 × 40 picture is what remains of a crop half as wide and equally high,
// so the uncropped frame was 80 / 0.5 = 160 by 40 and its aspect is 4.
TEST_F(Renderer, MaskFrameAndTheFullFrameCrop) {
  struct Case {
    std::array<float, 4> crop;
    bool inherited;
    std::array<float, 4> inheritedCrop;
    float straighten;
    std::array<float, 4> wantFrame;
    float wantAspect;
  };
  // The picture is 80 × 40, so its own aspect is 2.
  const Case cases[] = {
      {{0.0004f, 0, 1, 0.9996f}, false, {0, 0, 1, 1}, 0, {0, 0, 1, 1}, 2.0f},
      {{0.1f, 0.2f, 0.9f, 0.8f}, false, {0, 0, 1, 1}, 0, {0.1f, 0.2f, 0.9f, 0.8f}, 2.0f},
      {{0.0006f, 0, 1, 1}, false, {0, 0, 1, 1}, 0, {0.0006f, 0, 1, 1}, 2.0f},
      // An inherited crop when the step has no geometry of its own: its aspect in pixels.
      {{0, 0, 1, 1}, true, {0.25f, 0, 0.75f, 1}, 0, {0.25f, 0, 0.75f, 1}, 4.0f},
      // With a straighten of its own the step keeps its frame.
      {{0, 0, 1, 1}, true, {0.25f, 0, 0.75f, 1}, 2.0f, {0, 0, 1, 1}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.crop[0] << " " << c.inherited << " " << c.straighten);
    JWRawDevelopArgs args = defaultArgs();
    args.masksJson = kRadialMasks;
    std::tie(args.cropLeft, args.cropTop, args.cropRight, args.cropBottom) =
        std::tuple(c.crop[0], c.crop[1], c.crop[2], c.crop[3]);
    args.hasInheritedCrop = c.inherited;
    args.inheritedCrop = c.inheritedCrop;
    args.straighten = c.straighten;
    ASSERT_TRUE(render(args, flat(80, 40, 0.5f, 0.5f, 0.5f), 80));
    // The frame is compared as the develop got it, with its edges still in fractions of the
    // uncropped picture.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(seen.values.maskFrame[i], c.wantFrame[i], 1e-6f) << i;
    EXPECT_NEAR(seen.values.maskFrameAspect, c.wantAspect, 1e-5f);
    // The develop is handed the cropped source as its node input.
    ASSERT_TRUE(seen.values.nodeInput);
    EXPECT_EQ(seen.values.nodeInput->width(), seen.width);
  }
  // Without masks or spots the frame is left at rest.
  JWRawDevelopArgs plain = defaultArgs();
  // Cropping the left half away leaves 40 of the 80 columns. With no masks to place, neither a
  // frame nor a node input is passed on, although the crop itself still happens.
  plain.cropLeft = 0.5f;
  ASSERT_TRUE(render(plain, flat(80, 40, 0.5f, 0.5f, 0.5f), 80));
  EXPECT_EQ(seen.values.maskFrame, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_FALSE(seen.values.nodeInput);
  EXPECT_EQ(seen.width, 40);
}

// Limiting a node to its masks blends the source back outside them, so it has to follow the last
// step that changes pixels. When Lab curves or a plug-in come after the develop, the develop is
// told not to limit and the renderer does it later. A node without the limit stays without it in
// either case.
TEST_F(Renderer, NodeMasksAreDeferredPastLabCurvesOrAPlugin) {
  // An empty string from the plug-in host means success, so this plug-in runs and changes nothing.
  jwofx::setOpenFXHostServices(
      {{}, [](const std::string&, float*, int32_t, int32_t, const ns::Dict&) { return std::string(); }});
  struct Case {
    bool limits, lab, plugin;
    bool developLimits; // the develop itself applies them
  };
  const Case cases[] = {
      {true, false, false, true}, {true, true, false, false}, {true, false, true, false},
      {true, true, true, false},  {false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limits << c.lab << c.plugin);
    JWRawDevelopArgs args = defaultArgs();
    args.masksJson = kRadialMasks;
    args.maskLimitsNode = c.limits;
    args.hdr = 1;
    if (c.lab) {
      args.labCurvesActive = 1;
      args.labCurves[0] = {0, 0, 0.5f, 0.7f, 1, 1};
    }
    ASSERT_TRUE(render(args, flat(16, 16, 0.5f, 0.5f, 0.5f), 16, c.plugin ? "org.example.keep" : ""));
    EXPECT_EQ(seen.values.maskLimitsNode != 0, c.developLimits);
  }
}

// With hdr on, node masks deferred past the Lab curves, or past a plug-in that failed, blend the
// source back in linear light: outside the mask the source, inside the develop above 1 unclipped.
TEST_F(Renderer, DeferredNodeMasksOfAnHDRDevelopBlendInLinearLight) {
  // A non-empty string is the failure text. The plug-in's work is dropped, but the masks that were
  // held back for it must still be applied.
  jwofx::setOpenFXHostServices({{}, [](const std::string&, float*, int32_t, int32_t, const ns::Dict&) {
                                  return std::string("no licence");
                                }});
  struct Case {
    bool lab;
    std::string plugin;
  };
  const Case cases[] = {{true, ""}, {false, "org.example.failing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    JWRawDevelopArgs args = defaultArgs();
    args.hdr = 1;
    args.masksJson = kRadialMasks;
    args.maskLimitsNode = 1;
    if (c.lab) {
      args.labCurvesActive = 1;
      args.labCurves[0] = {0, 0, 0.5f, 0.52f, 1, 1}; // a slight lift of L
    }
    // Inside the mask 0.5 × 8 gives 4.0, and outside it the source stays at 0.5. The lower bound
    // of 3.5 leaves room for the slight Lab change, yet a result clipped at 1 would fail it.
    seen.gain = 8;
    ASSERT_TRUE(render(args, flat(40, 40, 0.5f, 0.5f, 0.5f), 40, c.plugin));
    EXPECT_EQ(seen.values.maskLimitsNode, 0);
    const float centre = pixelAt(bytes, width, 20, 20, 1), corner = pixelAt(bytes, width, 0, 0, 1);
    EXPECT_GT(centre, 3.5f);
    EXPECT_NEAR(corner, 0.5f, 1e-3f);
  }
}

TEST_F(Renderer, AnInvertingPluginIsAppliedToTheDisplayEncodedResult) {
  std::atomic<int> calls{0};
  jwofx::setOpenFXHostServices(
      {{}, [&](const std::string& id, float* rgba, int32_t w, int32_t h, const ns::Dict& parameters) {
         // Counts the runs, since applying the inversion twice would give the input back and look
         // like no plug-in at all.
         ++calls;
         EXPECT_EQ(id, "org.example.invert");
         EXPECT_TRUE(parameters.contains("amount"));
         for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
           for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = 1.0f - rgba[i * 4 + c];
           rgba[i * 4 + 3] = 0.25f; // the renderer sets alpha back to 1
         }
         return std::string();
       }});
  JWRawDevelopArgs args = defaultArgs();
  ns::Dict parameters;
  parameters["amount"] = ns::Any(1.0);
  // Calls the renderer directly because the fixture's helper passes an empty dictionary, and this
  // test needs to see its parameter arrive.
  JWRawDevelopRenderBase base{gpu_test_device::ramp(10, 6), 0};
  ASSERT_TRUE(JWRawDevelopRenderEncodedF16WithArgs("", args, "org.example.invert", parameters, &base, 64,
                                                   bytes, width, height));
  EXPECT_EQ(calls.load(), 1);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // The gain is 1 and the arguments are at rest, so the develop returns the ramp unchanged and
      // the inversion is the only difference to expect.
      const uint16_t* in = base.image->halfRow(y) + x * 4;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixelAt(bytes, width, x, y, c), 1.0f - halfToFloat(in[c]), 1e-3f) << x << "," << y;
      EXPECT_EQ(pixelAt(bytes, width, x, y, 3), 1.0f);
    }
}

TEST_F(Renderer, PluginsOnAnHDRDevelopSeeTheEncodedRangeAndAFailureKeepsEveryHighlight) {
  float largestSeen = 0;
  std::string failure;
  jwofx::setOpenFXHostServices(
      {{}, [&](const std::string&, float* rgba, int32_t w, int32_t h, const ns::Dict&) {
         // Takes the largest of all four channels. Opaque alpha is 1 and stays below the ceiling,
         // so it cannot make the check on the range fail.
         for (size_t i = 0; i < size_t(w) * size_t(h) * 4; ++i) largestSeen = std::max(largestSeen, rgba[i]);
         if (!failure.empty()) {
           rgba[0] = 0; // a failing plug-in may have scribbled
           return failure;
         }
         return std::string();
       }});
  JWRawDevelopArgs args = defaultArgs();
  args.hdr = 1;
  // Stays in force for both renders of this test, so the second picture is chosen darker to stay
  // under the ceiling.
  seen.gain = 8; // 0.5 × 8: highlights at 4.0, far above the encoding's ceiling of 1.15
  const int before = develop_test_log::logCount(
      "[cameraraw] [JWRawDevelopRenderer] OFX 'org.example.hdr' fallita: out of ink");

  failure = "out of ink";
  ASSERT_TRUE(render(args, flat(6, 4, 0.5f, 0.25f, 0.125f), 64, "org.example.hdr"));
  EXPECT_LE(largestSeen, 1.15f + 1e-3f);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Exact equality is intended: 4, 2 and 1 are exact halves, and the result must be the
      // develop's own pixels, not ones that were encoded and decoded again. It also shows that the
      // plug-in's write to the first value was discarded.
      EXPECT_EQ(pixelAt(bytes, width, x, y, 0), 4.0f);
      EXPECT_EQ(pixelAt(bytes, width, x, y, 1), 2.0f);
      EXPECT_EQ(pixelAt(bytes, width, x, y, 2), 1.0f);
    }
  EXPECT_EQ(develop_test_log::logCount(
                "[cameraraw] [JWRawDevelopRenderer] OFX 'org.example.hdr' fallita: out of ink"),
            before + 1);

  // A plug-in that succeeds without changing anything: encoded and decoded again, so values up to
  // the ceiling come back and the rest stop at it.
  failure.clear();
  // Forgets the maximum of the failed run, so the check below proves that the plug-in was called
  // again.
  largestSeen = 0;
  ASSERT_TRUE(render(args, flat(6, 4, 0.1f, 0.05f, 0.02f), 64, "org.example.hdr"));
  EXPECT_GT(largestSeen, 0.0f);
  // 0.1 × 8 is 0.8, below the ceiling, so it survives the way through the encoding to within one
  // percent.
  EXPECT_NEAR(pixelAt(bytes, width, 2, 2, 0), 0.8f, 0.8f * 0.01f);
  EXPECT_NEAR(pixelAt(bytes, width, 2, 2, 1), 0.4f, 0.4f * 0.01f);
}

TEST_F(Renderer, TheAssignedProfileActsOnlyWithoutHDR) {
  const std::string dir = pm::test::makeTempDir("renderer-icc");
  const std::string icc = dir + "/p3.icc";
  const std::vector<uint8_t> p3 = icc_test::displayP3();
  // Built from an iterator pair so that zero bytes inside the binary profile are kept.
  ASSERT_TRUE(pm::test::writeFile(icc, std::string(p3.begin(), p3.end())));
  struct Case {
    bool hdr;
    std::string profile;
    bool changed;
  };
  const Case cases[] = {
      {false, icc, true},
      {true, icc, false},
      {false, "", false},
      {false, dir + "/missing.icc", false},
  };
  // A missing profile file is no failure: the render succeeds and the colours stay as they were,
  // just as with no profile named.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hdr << " " << c.profile);
    JWRawDevelopArgs args = defaultArgs();
    args.hdr = c.hdr;
    args.iccProfile = c.profile;
    ASSERT_TRUE(render(args, flat(4, 4, 0.9f, 0.2f, 0.1f)));
    // The picture is flat, so one pixel speaks for all of them.
    const float red = pixelAt(bytes, width, 1, 1, 0), green = pixelAt(bytes, width, 1, 1, 1);
    // Display P3 red read as sRGB lies outside sRGB: more red, less green.
    EXPECT_EQ(std::fabs(red - 0.9f) > 0.01f || std::fabs(green - 0.2f) > 0.01f, c.changed)
        << red << " " << green;
  }
}

TEST_F(Renderer, TheRealGPUDevelopOnATestDeviceMatchesTheCPU) {
  // Leaves both develop seams empty so that the renderer runs its real develops; only the mask
  // refresh stays stubbed.
  JWInstallRendererCalls(
      {{}, {}, [](const std::string&, const RasterRef&, const std::string&) { return true; }});
  gpu_test_device::TestDevice::Counters counters;
  // The reset comes before the new provider, so a device or a failure remembered from earlier does
  // not stand in for the test device.
  JWDevelopGPUResetForTest();
  JWInstallDevelopGPUContextProvider(gpu_test_device::provider({}, &counters));
  JWRawDevelopArgs args = defaultArgs();
  args.slots[0] = 0.5f; // half a stop
  args.device = kDeviceCPU;
  ASSERT_TRUE(render(args, gpu_test_device::ramp(24, 16, 0.05f)));
  // Copied, because the GPU render below writes into the same buffer.
  const std::vector<uint8_t> cpu = bytes;
  EXPECT_FALSE(JWDevelopUsedGPU());
  args.device = kDeviceGPU;
  ASSERT_TRUE(render(args, gpu_test_device::ramp(24, 16, 0.05f)));
  // Without this check a silent fall-back would compare the CPU with itself and pass.
  EXPECT_TRUE(JWDevelopUsedGPU());
  ASSERT_EQ(bytes.size(), cpu.size());
  for (size_t i = 0; i < cpu.size(); i += 2) {
    uint16_t a, b;
    std::memcpy(&a, cpu.data() + i, 2);
    std::memcpy(&b, bytes.data() + i, 2);
    // The tolerance is 0.001 up to a magnitude of 1 and a thousandth of the value above it, so 4.0
    // may differ by 0.004.
    ASSERT_NEAR(halfToFloat(a), halfToFloat(b), std::max(1e-3f, std::fabs(halfToFloat(a)) * 1e-3f)) << i;
  }
}

// The rows handed to a sink are the halves the whole-picture render leaves, bit for bit, each row
// once, whether they come straight from the CPU develop or from a picture something worked on
// after it (Lab curves, a GPU that drew it); a sink that refuses to begin stops the render.
TEST_F(Renderer, RowsAreTheWholeRendersHalvesOnEveryRoad) {
  JWInstallRendererCalls(
      {{}, {}, [](const std::string&, const RasterRef&, const std::string&) { return true; }});
  struct Case {
    const char* name;
    int32_t device;
    bool testDevice; // else no device at all
    bool lab;
    bool usedGPU;
  };
  const Case cases[] = {{"CPU", kDeviceCPU, false, false, false},
                        {"GPU asked, none there", kDeviceGPU, false, false, false},
                        {"Lab curves after the develop", kDeviceCPU, false, true, false},
                        {"a GPU draws it", kDeviceGPU, true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu_test_device::TestDevice::Counters counters;
    JWDevelopGPUResetForTest();
    // An empty provider offers no device, so the case that asks for the GPU has to fall back and
    // still deliver the same rows.
    JWInstallDevelopGPUContextProvider(c.testDevice ? gpu_test_device::provider({}, &counters)
                                                    : DevelopGPUContextProvider());
    JWRawDevelopArgs args = defaultArgs();
    args.device = c.device;
    args.hdr = 1;
    args.slots[0] = 0.7f;
    args.masksJson = kRadialMasks;
    args.maskLimitsNode = 1;
    if (c.lab) {
      args.labCurvesActive = 1;
      args.labCurves[0] = {0, 0, 0.5f, 0.6f, 1, 1};
    }
    // 150 rows: three bands, the last partial.
    const RasterRef picture = gpu_test_device::ramp(37, 150, 0.05f);
    // The limit of 160 exceeds the 150 rows, so the picture is not reduced and the row numbers
    // below match the source.
    ASSERT_TRUE(render(args, picture, 160));
    const std::vector<uint8_t> whole = bytes;

    std::vector<uint8_t> rows;
    // Atomic because rows may be delivered from several threads. The vector gets its full size
    // here, since atomics cannot be moved when a vector grows.
    std::vector<std::atomic<int>> times(150);
    int begun = 0;
    JWRenderRowSink sink;
    sink.begin = [&](int32_t w, int32_t h) {
      ++begun;
      EXPECT_EQ(w, 37);
      EXPECT_EQ(h, 150);
      // A filler other than zero, so that a row left undelivered stands out from black pixels.
      rows.assign(size_t(w) * size_t(h) * 8, 0xEE);
      return true;
    };
    sink.row = [&](int32_t y, const uint16_t* row) {
      ++times[size_t(y)];
      // Each row has its own 37 × 8 = 296 bytes, so rows can arrive in any order and at the same
      // time without a lock.
      std::memcpy(rows.data() + size_t(y) * 37 * 8, row, 37 * 8);
    };
    JWRawDevelopRenderBase base{picture, 0};
    int32_t w = 0, h = 0;
    ASSERT_TRUE(JWRawDevelopRenderRows("", args, "", ns::Dict(), &base, 160, sink, w, h));
    EXPECT_EQ(JWDevelopUsedGPU(), c.usedGPU);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(begun, 1);
    for (int y = 0; y < 150; ++y) ASSERT_EQ(times[size_t(y)].load(), 1) << y;
    EXPECT_TRUE(rows == whole);

    sink.begin = [](int32_t, int32_t) { return false; };
    int after = 0;
    sink.row = [&after](int32_t, const uint16_t*) { ++after; };
    // Refusing at begin makes the whole call fail. No row may follow, and the size from the
    // successful call above has to be set back to zero.
    EXPECT_FALSE(JWRawDevelopRenderRows("", args, "", ns::Dict(), &base, 160, sink, w, h));
    EXPECT_EQ(after, 0);
    EXPECT_EQ(w + h, 0);
  }
}

// Conversion to halves keeps signs, limits 70000 to 65504, the largest finite half, and replaces
// the alphas 0.5 and 0.75 by 1. The way back only widens the halves, so it returns those changed
// values and not the original floats.
TEST_F(Renderer, HalfFloatAndFloatBuffersConvertTopDownWithOneValueConversion) {
  const float values[8] = {0.25f, -1.5f, 70000.0f, 0.5f, 4.0f, 0.0f, 1.0f / 3.0f, 0.75f};
  std::vector<uint16_t> halves(8);
  JWFloatRGBAToF16(values, 2, 1, halves.data());
  EXPECT_EQ(halfToFloat(halves[0]), 0.25f);
  EXPECT_EQ(halfToFloat(halves[1]), -1.5f); // signs kept
  EXPECT_EQ(halfToFloat(halves[2]), 65504.0f);
  EXPECT_EQ(halfToFloat(halves[3]), 1.0f); // alpha forced
  // One third has no exact half, so the bits are compared with the shared conversion to show that
  // both round alike.
  EXPECT_EQ(halves[6], floatToHalfSigned(1.0f / 3.0f));
  EXPECT_EQ(halfToFloat(halves[7]), 1.0f);
  std::vector<float> back(8);
  JWF16ToFloatRGBA(halves.data(), 2, 1, back.data());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], halfToFloat(halves[i])) << i;
  // Rows stay in order: the first row of one is the first row of the other.
  const RasterRef picture = gpu_test_device::ramp(3, 2);
  std::vector<uint16_t> packed(3 * 2 * 4);
  // A row is 3 pixels of 4 halves: the pointer advances by 12 halves, and the copy takes 24 bytes.
  for (int y = 0; y < 2; ++y) std::memcpy(packed.data() + y * 12, picture->halfRow(y), 24);
  std::vector<float> floats(24);
  JWF16ToFloatRGBA(packed.data(), 3, 2, floats.data());
  EXPECT_EQ(floats[1], 0.0f);  // green of row 0
  EXPECT_EQ(floats[13], 1.0f); // green of row 1
}

} // namespace renderer_test

namespace {

// Makes a new raster on each call, with 0.25 in alpha too. The tests below look only at sizes and
// identity, so the pixels do not matter.
pm::develop::RasterRef greyRaster(int w, int h) {
  return pm::develop::Raster::makeHalf(
      w, h, std::vector<uint16_t>(size_t(w) * size_t(h) * 4, pm::develop::floatToHalf(0.25f)));
}

// A slider move renders the cached source at the same side again: its fitted picture is made
// once, kept only while the source lives, and never stands for another side.
TEST(RendererFittedSource, MadeOncePerSourceAndSideAndLetGoWithTheSource) {
  using pm::develop::JWFittedSourceImage;
  pm::develop::RasterRef source = greyRaster(400, 200);
  pm::develop::RasterRef first = JWFittedSourceImage(source, 100);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width(), 100);
  EXPECT_EQ(first->height(), 50);
  // Compares pointers: the second request must return the very same picture, not an equal one made
  // again.
  EXPECT_EQ(JWFittedSourceImage(source, 100), first);
  const pm::develop::RasterRef other = JWFittedSourceImage(source, 80);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->width(), 80);
  EXPECT_EQ(JWFittedSourceImage(source, 400), source); // already fits: the source itself
  EXPECT_EQ(JWFittedSourceImage(greyRaster(400, 200), 100)->width(), 100);
  // The entry belongs to the source object, not to its contents, so an identical raster gets a
  // picture of its own. As first is still held here, its address cannot have been reused.
  EXPECT_NE(JWFittedSourceImage(greyRaster(400, 200), 100), first);

  // Watches the fitted picture without owning it, so after the reset below only the cache keeps it
  // alive.
  std::weak_ptr<const pm::develop::Raster> kept = first;
  first.reset();
  EXPECT_FALSE(kept.expired()); // the cache holds it while its source lives
  // This was the last owner of the source. The cache must not own it as well, or its entry could
  // never be recognised as finished.
  source.reset();
  JWFittedSourceImage(greyRaster(10, 10), 5); // the next call drops entries whose source is gone
  EXPECT_TRUE(kept.expired());
}

} // namespace
