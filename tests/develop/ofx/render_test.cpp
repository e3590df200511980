// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering a step: the invert plug-in through the whole sequence, where the caller's rows land
// in the plug-in's image, which instance renders, the live-parameter calls and every failure.
#include "develop/ofx/instances.h"
#include "develop/ofx/live_instance.h"
#include "develop/ofx/render.h"
#include "develop/ofx/suites.h"
#include "tests/develop/ofx/ofx_bundles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ofx_render_test {

using namespace ofxtest;
using ns::Any;

// Drives hostRenderPlugin on plug-ins laid out in the sandbox and checks both sides of the call:
// the returned text, where an empty string is success, and the pixels, which are rendered in
// place. Scripted probe plug-ins record the actions they receive, so tests count or compare those
// lines to learn which instance was made, told or destroyed. A render scans for plug-ins by itself
// when it needs to, while the live-parameter calls work on what is already listed and open. Tests
// that look up instances hold hostLock for as long as they use the pointer.
class OfxRenderTest : public OfxSandboxTest {};

// A 7 x 5 picture whose every channel differs.
std::vector<float> picture(int32_t width = 7, int32_t height = 5) {
  // The casts come before the multiplication, so the size is worked out in size_t and not in
  // int32_t.
  std::vector<float> out(size_t(width) * size_t(height) * 4);
  // The values run from 0 to 96/97 and start over after 97 floats. As 97 is not a multiple of
  // four, a repeat falls on another channel: float 97 is channel 1 of pixel 24 and holds 0 like
  // channel 0 of pixel 0.
  for (size_t i = 0; i < out.size(); ++i) out[i] = float(i % 97) / 97.0f;
  return out;
}

// A parameter's value travels as a list of components, so even a single double is wrapped in a
// vector of one.
ns::Dict amount(double value) {
  return {{"amount", Any(std::vector<Any>{Any(value)})}};
}

// Counts run over the whole record since the probe was laid, so a test that renders several times
// expects growing totals, not one per render.
size_t countLines(const Probe& p, const std::string& text) {
  return p.linesWith(text).size();
}

TEST_F(OfxRenderTest, InvertInvertsByItsAmountAndKeepsAlpha) {
  layBundle("invert", PM_OFX_INVERT);
  // Several workers, so the plug-in's row slices meet in the result.
  jwofx::detail::setHardwareThreadsForTesting(8);
  struct Case {
    const char* what;
    ns::Dict values;
    // Maps one input colour value to its expected result. At amount 0.5 the equal mix of x and 1 -
    // x is 0.5 whatever x is: for 0.2 it is 0.1 + 0.4.
    double (*expected)(float);
  };
  const Case cases[] = {
      {"amount 1", amount(1.0), [](float x) { return 1.0 - x; }},
      {"amount 0.5", amount(0.5), [](float) { return 0.5; }},
      {"amount 0", amount(0.0), [](float x) { return double(x); }},
      {"the default amount is 1", {}, [](float x) { return 1.0 - x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> input = picture();
    // The render overwrites its buffer, so the untouched input is kept to work out the
    // expectation, and each case starts from a new copy instead of the previous result.
    std::vector<float> pixels = input;
    ASSERT_EQ(jwofx::hostRenderPlugin("org.plovermark.test.invert", pixels.data(), 7, 5, c.values), "");
    for (size_t i = 0; i < pixels.size(); ++i) {
      // Indices 3, 7, 11 and so on are alpha, which must come back bit for bit; the colours get a
      // tolerance for float rounding.
      if (i % 4 == 3)
        ASSERT_EQ(pixels[i], input[i]) << "alpha at " << i;
      else
        ASSERT_NEAR(pixels[i], c.expected(input[i]), 1e-6) << i;
    }
  }
}

TEST_F(OfxRenderTest, TheCallersFirstRowIsTheImagesRowZero) {
  Probe p = layProbe("rows", filterPlugin("org.rows", {"on OfxImageEffectActionRender copy-probe"}));
  // The picture is two wide and three high, so swapped sides would show in the bounds. The last
  // row stays zero, so a flipped image would report row0=0.
  std::vector<float> pixels(2 * 3 * 4, 0.0f);
  pixels[0] = 0.125f;     // (0, 0)
  // Row 1 starts after one row of 2 pixels with 4 floats each, at index 8.
  pixels[2 * 4] = 0.375f; // (0, 1)
  const std::vector<float> input = pixels;
  ASSERT_EQ(jwofx::hostRenderPlugin("org.rows", pixels.data(), 2, 3, {}), "");
  // The row bytes are 2 pixels x 4 floats x 4 bytes = 32. Both marks are exact binary fractions,
  // so their printed text is exact too.
  EXPECT_EQ(
      p.linesWith("copy-probe"),
      (std::vector<std::string>{"org.rows copy-probe bounds=0,0,2,3 rowbytes=32 row0=0.125 row1=0.375"}));
  EXPECT_EQ(pixels, input) << "the plug-in's copy comes back row for row";
}

TEST_F(OfxRenderTest, ARenderInstanceIsMadeOnceAndToldEveryValueAgain) {
  Probe p = layProbe(
      "reuse",
      filterPlugin("org.reuse", {
                                    "on OfxImageEffectActionDescribeInContext define OfxParamTypeDouble gain",
                                    "on OfxImageEffectActionDescribeInContext define OfxParamTypeDouble bias",
                                }));
  std::vector<float> pixels = picture();
  // Both parameters are given in each render, so each announcement can be counted per parameter.
  const ns::Dict values{{"gain", Any(std::vector<Any>{Any(1.0)})}, {"bias", Any(std::vector<Any>{Any(0.0)})}};
  ASSERT_EQ(jwofx::hostRenderPlugin("org.reuse", pixels.data(), 7, 5, values), "");
  // The full action name keeps the Begin and End InstanceChanged lines out of the count.
  const std::string gainTold = "action OfxActionInstanceChanged param=gain";
  const std::string biasTold = "action OfxActionInstanceChanged param=bias";
  EXPECT_EQ(countLines(p, "OfxActionCreateInstance"), 1u);
  EXPECT_EQ(countLines(p, gainTold), 1u) << "announced once, forced, after creation";
  ASSERT_EQ(jwofx::hostRenderPlugin("org.reuse", pixels.data(), 7, 5, values), "");
  EXPECT_EQ(countLines(p, "OfxActionCreateInstance"), 1u) << "the render instance is kept";
  EXPECT_EQ(countLines(p, gainTold), 2u) << "the same values are announced again";
  EXPECT_EQ(countLines(p, biasTold), 2u);
  const ns::Dict changed{{"gain", Any(std::vector<Any>{Any(2.0)})},
                         {"bias", Any(std::vector<Any>{Any(0.0)})}};
  ASSERT_EQ(jwofx::hostRenderPlugin("org.reuse", pixels.data(), 7, 5, changed), "");
  // Only a lower bound is asked for, so the test does not fix whether a changed value is announced
  // more than once in a render.
  EXPECT_GE(countLines(p, gainTold), 3u);
  // Each render runs the whole sequence.
  EXPECT_EQ(countLines(p, "OfxImageEffectActionBeginSequenceRender"), 3u);
  // This name is not contained in the Begin and End sequence names, so those lines do not add to
  // the count.
  EXPECT_EQ(countLines(p, "OfxImageEffectActionRender"), 3u);
  EXPECT_EQ(countLines(p, "OfxImageEffectActionEndSequenceRender"), 3u);
}

TEST_F(OfxRenderTest, TheLiveInstanceIsPreferredAndReplacesTheRenderInstance) {
  Probe p = layProbe(
      "live",
      filterPlugin("org.live", {"on OfxImageEffectActionDescribeInContext define OfxParamTypeDouble gain"}));
  std::vector<float> pixels = picture();
  // This render makes the render instance that opening the live one must drop; without it the
  // destroy count below would have nothing to show.
  ASSERT_EQ(jwofx::hostRenderPlugin("org.live", pixels.data(), 7, 5, {}), "");
  ASSERT_EQ(jwofx::openLiveInstance("org.live", {}), "");
  EXPECT_EQ(countLines(p, "OfxActionDestroyInstance"), 1u) << "opening drops the render instance";
  {
    // The block gives the lock back before the next render, so the test does not hold the host
    // while it renders.
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    EXPECT_EQ(jwofx::findRenderInstance("org.live"), nullptr);
  }
  ASSERT_EQ(jwofx::hostRenderPlugin("org.live", pixels.data(), 7, 5, {}), "");
  // One creation belongs to the first render and one to openLiveInstance; a third would be a new
  // render instance.
  EXPECT_EQ(countLines(p, "OfxActionCreateInstance"), 2u) << "no render instance is made beside the live one";
  // Held to the end of the test because the live pointer is read below.
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  EXPECT_EQ(jwofx::findRenderInstance("org.live"), nullptr);
  const jwofx::Instance* live = jwofx::findLiveInstance("org.live");
  ASSERT_NE(live, nullptr);
  // openLiveInstance was given no picture size, so 7 x 5 on this instance shows that the render
  // went through it.
  EXPECT_EQ(live->effect->props.doubles.at(kOfxImageEffectPropProjectSize), (std::vector<double>{7, 5}));
}

TEST_F(OfxRenderTest, FailuresLeaveTheCallersPixelsAlone) {
  // Both plug-ins fill their Output before they answer, so a host that copied the result back
  // without looking at the status would change the caller's pixels.
  layProbe("answers", filterPlugin("org.fourteen", {"on OfxImageEffectActionRender fill 0.75",
                                                    "on OfxImageEffectActionRender return 14"}));
  Probe p = layProbe("failing", filterPlugin("org.failing", {"on OfxImageEffectActionRender fill 0.75",
                                                             "on OfxImageEffectActionRender return 1"}));
  // The script is written out line by line because this context must define an Output clip and no
  // Source.
  layProbe(
      "nosource",
      {"plugin org.nosource 1 0",
       "on OfxActionDescribe set string OfxImageEffectPropSupportedContexts 0 OfxImageEffectContextGeneral",
       "on OfxImageEffectActionDescribeInContext clip Output"});
  const std::vector<float> input = picture();
  struct Case {
    const char* what;
    std::string identifier;
    float* pixels;
    int32_t width;
    int32_t height;
    const char* error;
  };
  // Declared before the table because the cases hold its data pointer; the vector must not be
  // resized while they are in use.
  std::vector<float> pixels = input;
  const Case cases[] = {
      {"status 1", "org.failing", pixels.data(), 7, 5, "Render failed (stat 1)"},
      {"no Source clip", "org.nosource", pixels.data(), 7, 5, "the context exposes no Source/Output"},
      {"not listed", "org.absent", pixels.data(), 7, 5, "plugin 'org.absent' not found"},
      {"width 0", "org.failing", pixels.data(), 0, 5, "invalid arguments"},
      {"negative height", "org.failing", pixels.data(), 7, -1, "invalid arguments"},
      {"no pixels", "org.failing", nullptr, 7, 5, "invalid arguments"},
      {"no identifier", "", pixels.data(), 7, 5, "invalid arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jwofx::hostRenderPlugin(c.identifier, c.pixels, c.width, c.height, {}), c.error);
    // Compared after each case, so the trace names the case that touched the buffer.
    EXPECT_EQ(pixels, input);
  }
  // The successful render comes last because it overwrites the pixels that the failing cases
  // compare with the input.
  ASSERT_EQ(jwofx::hostRenderPlugin("org.fourteen", pixels.data(), 7, 5, {}), "");
  EXPECT_EQ(pixels, std::vector<float>(input.size(), 0.75f)) << "status 14 delivers the Output";
}

TEST_F(OfxRenderTest, InvalidArgumentsAndUnlistedParametersNeverScan) {
  layBundle("invert", PM_OFX_INVERT);
  std::vector<float> pixels = picture();
  // The plug-in exists on disk, so this error shows that the arguments are checked before any
  // plug-in is looked for.
  EXPECT_EQ(jwofx::hostRenderPlugin("org.plovermark.test.invert", pixels.data(), 0, 5, {}),
            "invalid arguments");
  // A parameter call does not look on disk: the laid bundle stays unknown until something scans.
  EXPECT_EQ(jwofx::setLiveParameter("amount", {Any(0.5)}, "org.plovermark.test.invert"),
            "plugin 'org.plovermark.test.invert' not found");
  EXPECT_TRUE(jwofx::foundPluginIds().empty()) << "no scan was made";
  // The first valid render scans on demand and finds the bundle laid at the start.
  EXPECT_EQ(jwofx::hostRenderPlugin("org.plovermark.test.invert", pixels.data(), 7, 5, {}), "");
  EXPECT_EQ(jwofx::foundPluginIds(), (std::vector<std::string>{"org.plovermark.test.invert"}));
}

TEST_F(OfxRenderTest, AClipBufferThatCannotBeAllocatedIsReported) {
  layBundle("invert", PM_OFX_INVERT);
  const std::vector<float> input = picture();
  std::vector<float> pixels = input;
  // The hook covers one allocation only, so the first render fails and the second gets its buffers
  // without a reset.
  jwofx::detail::failNextClipAllocations(1);
  EXPECT_EQ(jwofx::hostRenderPlugin("org.plovermark.test.invert", pixels.data(), 7, 5, {}),
            "not enough memory for 7 x 5 pixels");
  EXPECT_EQ(pixels, input);
  // The instance survives; the next render has its memory.
  ASSERT_EQ(jwofx::hostRenderPlugin("org.plovermark.test.invert", pixels.data(), 7, 5, {}), "");
  // The first float of the picture is 0, so its inverted value is 1.
  EXPECT_NEAR(pixels[0], 1.0f - input[0], 1e-6);
}

TEST(OfxClipImage, SizesAreComputedWithoutOverflow) {
  // 2^31 - 1 squared RGBA floats: no allocation could hold it, and 32-bit sizes would wrap.
  jwofx::Clip clip;
  // That is about 2^62 pixels of 16 bytes, or 2^66 bytes, which passes a 64-bit size as well; the
  // call has to refuse it before it allocates.
  EXPECT_FALSE(clip.setImage(nullptr, 0x7fffffff, 0x7fffffff));
  EXPECT_FALSE(clip.hasImage);
  EXPECT_TRUE(clip.pixels.empty());
  // The refusal must leave the clip usable, so the same object takes a small image next.
  ASSERT_TRUE(clip.setImage(nullptr, 3, 2));
  // 3 x 2 pixels with 4 floats each make 24 floats, and a row is 3 x 16 = 48 bytes.
  EXPECT_EQ(clip.pixels.size(), 24u);
  EXPECT_EQ(clip.image.ints.at(kOfxImagePropRowBytes), (std::vector<int32_t>{48}));
  EXPECT_EQ(clip.image.ints.at(kOfxImagePropBounds), (std::vector<int32_t>{0, 0, 3, 2}));
}

TEST(OfxClipImage, TheOutputIsZeroAgainEveryRender) {
  // Sizes below and past the fill's bands (8 MB each): what a previous render left is cleared
  // to the last float, and a source is copied whole.
  for (const auto& [w, h] : {std::pair<int32_t, int32_t>{7, 5}, {1031, 1021}, {2048, 1365}}) {
    jwofx::Clip clip;
    ASSERT_TRUE(clip.setImage(nullptr, w, h));
    // Stands in for a previous render's result; the same clip and size are then set again, so the
    // old values would still be there if nothing cleared them.
    std::fill(clip.pixels.begin(), clip.pixels.end(), 0.75f);
    ASSERT_TRUE(clip.setImage(nullptr, w, h));
    EXPECT_EQ(std::count(clip.pixels.begin(), clip.pixels.end(), 0.0f), ptrdiff_t(clip.pixels.size())) << w;
    std::vector<float> source(clip.pixels.size());
    // Whole numbers below 1000 are exact in a float, so the copy can be compared with plain
    // equality.
    for (size_t i = 0; i < source.size(); ++i) source[i] = float(i % 1000);
    ASSERT_TRUE(clip.setImage(source.data(), w, h));
    EXPECT_EQ(clip.pixels, source) << w;
  }
}

TEST_F(OfxRenderTest, LiveParametersAreSetAndAlwaysAnnounced) {
  Probe p = layProbe(
      "params",
      filterPlugin("org.params",
                   {
                       "on OfxImageEffectActionDescribeInContext define OfxParamTypeDouble gain",
                       "on OfxImageEffectActionDescribeInContext pset gain double OfxParamPropDefault 0 0.25",
                   }));
  // The second plug-in is scripted into the same binary; it answers each InstanceChanged with
  // status 2.
  for (const std::string& l :
       filterPlugin("org.refuses", {"on OfxImageEffectActionDescribeInContext define OfxParamTypeDouble gain",
                                    "on OfxActionInstanceChanged return 2"}))
    p.control(l.c_str());
  // The explicit scan is needed because setLiveParameter does not scan: without it the next error
  // would be that the plug-in is not found.
  jwofx::scanPlugins();
  EXPECT_EQ(jwofx::setLiveParameter("gain", {Any(0.5)}, "org.params"), "no live instance");
  ASSERT_EQ(jwofx::openLiveInstance("org.params", {}), "");
  // Reads the value under the lock and returns a copy. It needs an open live instance, since the
  // lookup result is used unchecked.
  auto gainNow = [] {
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    return jwofx::findLiveInstance("org.params")->effect->paramSet.find("gain")->doubles.at(0);
  };
  EXPECT_EQ(gainNow(), 0.25);
  const std::vector<std::string> three = {
      "org.params action OfxActionBeginInstanceChanged param=gain reason=OfxChangeUserEdited",
      "org.params action OfxActionInstanceChanged param=gain reason=OfxChangeUserEdited",
      "org.params action OfxActionEndInstanceChanged param=gain reason=OfxChangeUserEdited"};
  struct Case {
    const char* what;
    std::vector<Any> components;
    double after;
  };
  // The cases run in this order on one instance: the second repeats the 0.5 that the first stored,
  // and the third goes back to the 0.25 the plug-in declared.
  const Case cases[] = {
      {"a new value", {Any(0.5)}, 0.5},
      {"the same value", {Any(0.5)}, 0.5},
      {"no components: the default", {}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only lines recorded after this point are compared, and as a whole list, so an extra or
    // reordered action fails the case.
    const size_t before = p.lines().size();
    EXPECT_EQ(jwofx::setLiveParameter("gain", c.components, "org.params"), "");
    const std::vector<std::string> all = p.lines();
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), three);
    EXPECT_EQ(gainNow(), c.after);
  }
  EXPECT_EQ(jwofx::setLiveParameter("nope", {Any(1.0)}, "org.params"), "unknown parameter 'nope'");
  EXPECT_EQ(jwofx::setLiveParameter("", {Any(1.0)}, "org.params"), "invalid arguments");
  EXPECT_EQ(jwofx::openLiveInstance("", {}), "invalid arguments");
  EXPECT_EQ(jwofx::openLiveInstance("org.absent", {}), "plugin 'org.absent' not found");
  ASSERT_EQ(jwofx::openLiveInstance("org.refuses", {}), "");
  EXPECT_EQ(jwofx::setLiveParameter("gain", {Any(3.0)}, "org.refuses"), "InstanceChanged failed (stat 2)");
  // gainNow looks only at org.params, so this plug-in's value is read by hand under the lock.
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  EXPECT_EQ(jwofx::findLiveInstance("org.refuses")->effect->paramSet.find("gain")->doubles.at(0), 3.0)
      << "the value stays stored";
}

} // namespace ofx_render_test
