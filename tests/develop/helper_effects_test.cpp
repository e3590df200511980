// SPDX-License-Identifier: GPL-3.0-or-later
// The helper effects: their declarations, builders, build-once slots, the reports of a failed
// build, the raster render and the kernels that stand in.
#include "develop/helper_effects.h"

#include "develop/float_half.h"
#include "foundation/log.h"
#include "tests/develop/develop_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace helper_effects_test {

namespace dv = pm::develop;
using develop_test_log::logCount;

// Installs a build hook for one scope and clears it on exit, also when a failed ASSERT returns
// early from the test. The hook is set through a free function and outlives this object's
// constructor, so one left in place would reach builds made by later tests. The destructor
// installs an empty hook, not the previous one, so two of these must not be nested.
struct ScopedHook {
  explicit ScopedHook(dv::DevelopEffectBuildHook hook) { dv::setDevelopEffectBuildHook(std::move(hook)); }
  ~ScopedHook() { dv::setDevelopEffectBuildHook({}); }
};

// Keeps declaration order, so comparing two results checks the order of the uniforms as well as
// their names.
std::vector<std::string> uniformNames(const dv::HelperEffect& e) {
  std::vector<std::string> out;
  for (const auto& d : e.uniforms()) out.emplace_back(d.name);
  return out;
}
std::vector<std::string> childNames(const dv::HelperEffect& e) {
  return std::vector<std::string>(e.children().begin(), e.children().end());
}

TEST(HelperEffects, EachEffectDeclaresItsUniformsAndChildren) {
  struct Case {
    const char* what;
    dv::HelperEffectRef effect;
    dv::DevelopEffectKind kind;
    // Paired by index with `sizes`, so the two lists must have the same length. They are a sample:
    // lens names 8 of its 12 uniforms.
    std::vector<std::string> someUniforms; // with their sizes below
    std::vector<int> sizes;
    std::vector<std::string> children;
    // Counts all the declared uniforms, so one added or removed outside the sample still fails the
    // case.
    size_t uniformCount;
  };
  const Case cases[] = {
      {"lens",
       dv::JWBuildLensCorrectEffect(),
       dv::DevelopEffectKind::lensCorrect,
       {"uCenter", "uInvHalf", "uK", "uModel", "uTcaR", "uTcaB", "uVig", "uVigAmt"},
       {2, 1, 3, 1, 3, 3, 3, 1},
       {"src"},
       12},
      {"noise reduction",
       dv::JWBuildNoiseReductionEffect(),
       dv::DevelopEffectKind::noiseReduction,
       {"uWB", "uSrcPerCanvas", "uNRLum", "uNRLumDetail", "uNRLumContrast", "uNRCol", "uNRColDetail",
        "uNRScale"},
       {3, 1, 1, 1, 1, 1, 1, 1},
       {"src"},
       8},
      {"ycc", dv::JWBuildNRYccEffect(), dv::DevelopEffectKind::nrYcc, {}, {}, {"srcImg"}, 0},
      {"calibration",
       dv::JWBuildCalibrationEffect(),
       dv::DevelopEffectKind::calibration,
       {"uCal"},
       {9},
       {"src"},
       1},
      {"profile",
       dv::JWBuildCameraProfileEffect(),
       dv::DevelopEffectKind::cameraProfile,
       {"uhsDims", "ulhOn", "uTo", "uFrom", "uShoulderKnee", "uCubeN", "uCubeTo", "uCurveOn", "uGrayY"},
       {3, 1, 9, 9, 1, 1, 9, 1, 3},
       {"src", "hsTex", "lkTex", "lhTex", "cubeTex", "curveTex"},
       22},
      {"lean profile",
       dv::JWBuildCameraProfileLeanEffect(),
       dv::DevelopEffectKind::cameraProfileLean,
       {"uhsDims", "uhsSrgb", "uhsOn", "ulkDims", "ulkSrgb", "ulkOn", "uTo", "uFrom", "uGain",
        "uShoulderKnee"},
       {3, 1, 1, 3, 1, 1, 9, 9, 1, 1},
       {"src", "hsTex", "lkTex"},
       10},
  };
  for (const Case& c : cases) {
    // ASSERT rather than EXPECT, because the lines below dereference the effect. A null one ends
    // the whole test, including the cases after it.
    ASSERT_TRUE(c.effect) << c.what;
    EXPECT_EQ(c.effect->kind(), c.kind) << c.what;
    EXPECT_EQ(c.effect->uniforms().size(), c.uniformCount) << c.what;
    for (size_t i = 0; i < c.someUniforms.size(); ++i) {
      // Filled by the lookup with the number of floats the uniform holds, for example 2 for
      // `uCenter`. Starting at 0 keeps a lookup that writes nothing from matching a size left by
      // the uniform before it.
      int floats = 0;
      EXPECT_GE(c.effect->uniformOffset(c.someUniforms[i], &floats), 0) << c.what << " " << c.someUniforms[i];
      EXPECT_EQ(floats, c.sizes[i]) << c.what << " " << c.someUniforms[i];
    }
    EXPECT_EQ(childNames(*c.effect), c.children) << c.what;
    EXPECT_NE(c.effect->kernel(), nullptr) << c.what;
  }
}

// The expected lean list is derived from the full effect, not written out, so a uniform added to
// the full effect must either reach the lean one or match a dropped name below. With 22 uniforms
// in the full effect and 10 in the lean one, 12 must drop out.
TEST(HelperEffects, LeanProfileHasNoLookTableCubeCurveOrGreyAndIsTheFullOneOtherwise) {
  const dv::HelperEffectRef full = dv::JWBuildCameraProfileEffect();
  const dv::HelperEffectRef lean = dv::JWBuildCameraProfileLeanEffect();
  ASSERT_TRUE(full && lean);
  std::vector<std::string> kept;
  for (const std::string& n : uniformNames(*full)) {
    const bool dropped =
        n.find("ulh") == 0 || n.find("uCube") == 0 || n == "uCurveOn" || n.find("uGray") == 0;
    if (!dropped) kept.push_back(n);
  }
  EXPECT_EQ(uniformNames(*lean), kept); // same order, nothing else removed
  // The filter above matches prefixes, while this looks anywhere in the name, so a kept uniform
  // with such a part in its middle is caught too. `ulkDims` passes, since it holds "lk" and not
  // "lh".
  for (const std::string& n : uniformNames(*lean)) {
    EXPECT_EQ(n.find("lh"), std::string::npos) << n;
    EXPECT_EQ(n.find("Cube"), std::string::npos) << n;
    EXPECT_EQ(n.find("Curve"), std::string::npos) << n;
    EXPECT_EQ(n.find("Gray"), std::string::npos) << n;
  }
  // A negative index means the effect declares no child of that name.
  EXPECT_LT(lean->childIndex("lhTex"), 0);
  EXPECT_LT(lean->childIndex("cubeTex"), 0);
  EXPECT_LT(lean->childIndex("curveTex"), 0);
}

TEST(HelperEffects, BuilderWritesOnlyDeclaredUniformsOfTheDeclaredSize) {
  dv::HelperEffectBuilder b(dv::JWBuildCalibrationEffect());
  // Nine different values, so a shifted, reordered or partial copy would show in the comparison
  // further down.
  const float m9[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const float m3[3] = {7, 7, 7};
  EXPECT_TRUE(b.setUniform("uCal", m9));
  EXPECT_FALSE(b.setUniform("uCal", m3));    // wrong size: unchanged
  EXPECT_FALSE(b.setUniform("uGain", 2.0f)); // not declared by calibration
  EXPECT_FALSE(b.setChild("hsTex", dv::DevelopChild{}));
  dv::DevelopChild src;
  src.image = dv::developPlaceholderRaster();
  EXPECT_TRUE(b.setChild("src", src));
  const dv::HelperShaderRef shader = b.makeShader();
  ASSERT_TRUE(shader);
  const float* cal = shader->uniform("uCal");
  ASSERT_NE(cal, nullptr);
  // Still 1 to 9 after the refused three-float write, so a refusal leaves the earlier value whole.
  EXPECT_EQ(std::vector<float>(cal, cal + 9), std::vector<float>(m9, m9 + 9));
  // An undeclared uniform reads as null, and an undeclared child such as `curveTex` below reads as
  // unbound, so both can be queried without knowing the declarations.
  EXPECT_EQ(shader->uniform("uGain"), nullptr);
  EXPECT_TRUE(shader->child("src").bound());
  EXPECT_FALSE(shader->child("curveTex").bound());

  // Children a profile develop does not use read the opaque 1×1 placeholder; bound ones stay.
  dv::HelperEffectBuilder p(dv::JWBuildCameraProfileEffect());
  dv::DevelopChild hs;
  // Two pixels of four half floats make the 8 values. The pointer comparison below shows that this
  // very raster stays bound.
  hs.image = dv::Raster::makeHalf(2, 1, std::vector<uint16_t>(8, dv::floatToHalf(0.5f)));
  ASSERT_TRUE(p.setChild("hsTex", hs));
  // Making a shader does not use up the builder: the same one is filled further and makes a second
  // shader below.
  EXPECT_FALSE(p.makeShader()->child("lkTex").bound());
  p.bindPlaceholders();
  const dv::HelperShaderRef ps = p.makeShader();
  EXPECT_EQ(ps->child("hsTex").image, hs.image);
  for (const char* name : {"src", "lkTex", "lhTex", "cubeTex", "curveTex"}) {
    const dv::DevelopChild& c = ps->child(name);
    ASSERT_TRUE(c.bound()) << name;
    EXPECT_EQ(c.image->width(), 1) << name;
    const dv::Vec4f v = c.eval(0.5f, 0.5f);
    EXPECT_EQ(v.r + v.g + v.b, 0.0f) << name;
    EXPECT_EQ(v.a, 1.0f) << name;
  }
  // A builder without an effect writes nothing and makes nothing.
  dv::HelperEffectBuilder none(nullptr);
  // A null effect is a valid argument. Each call then reports failure through its result, so
  // callers need no check before building.
  EXPECT_FALSE(none.setUniform("uCal", m9));
  EXPECT_FALSE(none.makeShader());
}

TEST(HelperEffects, ProcessSlotsBuildOnceAndShareTheEffect) {
  const std::string lensLine = "[cameraraw] [JWLensCorrectF16] SkSL error: ";
  const dv::HelperEffectRef lens = dv::lensCorrectEffect();
  const dv::HelperEffectRef nr = dv::noiseReductionEffect();
  ASSERT_TRUE(lens && nr);
  // Compares pointers, not contents: the free function and the slot set behind `helperEffects()`
  // must hand out one shared object.
  EXPECT_EQ(dv::lensCorrectEffect(), lens);
  EXPECT_EQ(dv::helperEffects().lensCorrect(), lens);
  EXPECT_EQ(dv::noiseReductionEffect(), nr);
  EXPECT_EQ(lens->kind(), dv::DevelopEffectKind::lensCorrect);
  EXPECT_EQ(nr->kind(), dv::DevelopEffectKind::noiseReduction);
  // A hook installed after the build changes nothing: a built slot is never rebuilt.
  ScopedHook hook([](dv::DevelopEffectKind) -> std::optional<std::string> { return std::string("late"); });
  EXPECT_EQ(dv::lensCorrectEffect(), lens);
}

TEST(HelperEffects, AFailedSlotBuildIsReportedOnceAndStaysNull) {
  struct Case {
    dv::DevelopEffectKind kind;
    const char* line;
  } cases[] = {
      {dv::DevelopEffectKind::lensCorrect, "[cameraraw] [JWLensCorrectF16] SkSL error: test: lens refused"},
      {dv::DevelopEffectKind::noiseReduction,
       "[cameraraw] [JWRawDevelopCore] Noise Reduction SkSL error: test: lens refused"},
  };
  for (const Case& c : cases) {
    // The log may already hold this line from earlier work, so the test counts the difference and
    // not the total.
    const int before = logCount(c.line);
    // A fresh set of slots, because the process-wide ones may already be built and would then
    // ignore the hook.
    dv::HelperEffectSlots slots;
    {
      const dv::DevelopEffectKind failing = c.kind;
      // Returning a string makes the build of that kind fail with the string as its error text;
      // `nullopt` lets the build go on. Only the kind under test is refused, so the other slot can
      // still be built.
      ScopedHook hook([failing](dv::DevelopEffectKind k) -> std::optional<std::string> {
        if (k == failing) return std::string("test: lens refused");
        return std::nullopt;
      });
      for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(c.kind == dv::DevelopEffectKind::lensCorrect ? slots.lensCorrect()
                                                                  : slots.noiseReduction());
      }
    }
    // Not retried once the hook is gone.
    EXPECT_FALSE(c.kind == dv::DevelopEffectKind::lensCorrect ? slots.lensCorrect() : slots.noiseReduction());
    EXPECT_EQ(logCount(c.line) - before, 1) << c.line;
    // The other slot of the set built normally.
    EXPECT_TRUE(c.kind == dv::DevelopEffectKind::lensCorrect ? slots.noiseReduction() : slots.lensCorrect());
  }
}

// The four caller-kept builders report on standard error, not in the log, and the caller's
// function-local static keeps the first result.
TEST(HelperEffects, CallerKeptBuildersReportOnStandardError) {
  struct Case {
    dv::DevelopEffectKind kind;
    // Points at the builder itself, with no slot in between. Each call builds anew, so the hook
    // takes effect even when an earlier test has already built the same effect.
    dv::HelperEffectRef (*build)();
    const char* message;
  } cases[] = {
      {dv::DevelopEffectKind::calibration, dv::JWBuildCalibrationEffect, "[calibration] SkSL: broken\n"},
      {dv::DevelopEffectKind::cameraProfile, dv::JWBuildCameraProfileEffect,
       "[camera-profile] SkSL: broken\n"},
      {dv::DevelopEffectKind::cameraProfileLean, dv::JWBuildCameraProfileLeanEffect,
       "[camera-profile] SkSL (lean): broken\n"},
      {dv::DevelopEffectKind::nrYcc, dv::JWBuildNRYccEffect, "[VX-MAC-171] NR SkSL (ycc): broken\n"},
  };
  for (const Case& c : cases) {
    // Comparing the size of the whole log file catches a line of any wording, not just the
    // expected message.
    const size_t logBefore = pm::test::readFile(pm::log::filePath()).size();
    const dv::DevelopEffectKind failing = c.kind;
    ScopedHook hook([failing](dv::DevelopEffectKind k) -> std::optional<std::string> {
      if (k == failing) return std::string("broken");
      return std::nullopt;
    });
    ::testing::internal::CaptureStderr();
    const dv::HelperEffectRef got = c.build();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(got) << c.message;
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(pm::test::readFile(pm::log::filePath()).size(), logBefore) << c.message;
  }
  // A healthy build writes nothing anywhere.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(dv::JWBuildCalibrationEffect());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A kernel for the render tests: `src` at the pixel centre minus 1 in red, the row's y in green.
bool testKernel(const dv::HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  // Null when the effect declares no `uGain`; the gain is then 1.
  const float* gain = shader.uniform("uGain");
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const dv::Vec4f s = shader.child("src").eval(float(x) + 0.5f, float(y) + 0.5f);
      // `out` holds just the band's rows, so the row index is relative to `y0`. With `y0` 64 and
      // width 9, row 65 starts at float (1 × 9 + 0) × 4 = 36. The green value keeps the absolute
      // y, which exposes a band written to the wrong place.
      float* p = out + (size_t(y - y0) * size_t(width) + size_t(x)) * 4;
      p[0] = s.r * (gain ? *gain : 1.0f) - 1.0f;
      p[1] = float(y);
      p[2] = s.b;
      p[3] = s.a;
    }
  }
  return true;
}

bool decliningKernel(const dv::HelperShader&, int32_t, int32_t y0, int32_t, float*) {
  // One declining band must fail the whole render, even though rows were already drawn. The test's
  // height of 200 is needed to have a band that starts at row 64 or later.
  return y0 < 64; // the first band draws, a later one declines
}

dv::RasterRef rampRaster(int32_t w, int32_t h) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint16_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      // Red runs from 0 to just under 1 and is rounded to half here, so expected values must start
      // from the rounded number.
      p[0] = dv::floatToHalf(float(x) / float(w));
      p[1] = 0;
      p[2] = dv::floatToHalf(0.25f);
      p[3] = dv::floatToHalf(1.0f);
    }
  return dv::Raster::makeHalf(w, h, std::move(px));
}

TEST(HelperEffects, RenderDrawsEveryBandWithTheSignKept) {
  const dv::HelperEffectRef effect = std::make_shared<const dv::HelperEffect>(
      dv::DevelopEffectKind::cameraProfile, std::vector<dv::HelperUniformDecl>{{"uGain", 1}},
      std::vector<std::string_view>{"src"}, testKernel);
  const int32_t w = 9, h = 150; // three bands, the last partial
  const dv::RasterRef src = rampRaster(w, h);
  dv::HelperEffectBuilder b(effect);
  dv::DevelopChild child;
  child.image = src;
  // Source and output have the same size, so nearest sampling at pixel centres gives each pixel
  // its own source value with no blending, and exact comparison is possible.
  child.sampling = dv::ChildSampling::nearest;
  b.setChild("src", child);
  b.setUniform("uGain", 2.0f);
  const dv::RasterRef out = dv::JWRenderHelperShaderF16(*b.makeShader(), w, h);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->isHalf());
  ASSERT_EQ(out->width(), w);
  ASSERT_EQ(out->height(), h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Repeats the kernel's steps in the same order, starting from the rounded half. At x = 0
      // this gives 0 × 2 - 1 = -1, and at x = 8 about 0.78, so both signs occur in each row.
      const float want = dv::halfToFloat(dv::floatToHalf(float(x) / float(w))) * 2.0f - 1.0f;
      ASSERT_EQ(out->halfRow(y)[x * 4], dv::floatToHalfSigned(want)) << x << "," << y;
      // Exact equality holds because half floats represent every integer up to 2048, and y stops
      // at 149.
      ASSERT_EQ(out->valueAt(x, y, 1), float(y));
    }
  EXPECT_LT(out->valueAt(0, 0, 0), 0.0f);

  // Sizes the render must refuse with a null result. A half RGBA pixel takes 8 bytes, so 2^28
  // pixels make a row of 2^31 bytes, one more than a signed 32-bit integer can hold.
  struct Bad {
    const char* what;
    int32_t w, h;
  } bad[] = {{"no width", 0, 4}, {"no height", 4, 0}, {"row of 2^31 bytes", 1 << 28, 1}};
  for (const Bad& c : bad) EXPECT_FALSE(dv::JWRenderHelperShaderF16(*b.makeShader(), c.w, c.h)) << c.what;

  const dv::HelperEffectRef declining = std::make_shared<const dv::HelperEffect>(
      dv::DevelopEffectKind::lensCorrect, std::vector<dv::HelperUniformDecl>{},
      std::vector<std::string_view>{"src"}, decliningKernel);
  EXPECT_FALSE(dv::JWRenderHelperShaderF16(*dv::HelperEffectBuilder(declining).makeShader(), 4, 200));
}

} // namespace helper_effects_test
