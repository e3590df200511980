// SPDX-License-Identifier: GPL-3.0-or-later
// The source passes: which effect each binds and with what, how `src` and `srcRaw` move, the
// profile texture cache, the table, cube and curve images, the rectangle a pass draws over, and
// the nesting spots → noise reduction → profile → calibration.
#include "develop/source_prepasses.h"

#include "develop/camera_profile_effect.h"
#include "develop/develop_preparation.h"
#include "develop/develop_strips.h"
#include "develop/float_half.h"
#include "develop/white_balance_gains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace source_prepasses_test {

namespace dv = pm::develop;
using dv::DevelopChildSlot;
using dv::JWSourcePass;
using dv::Vec3f;
using dv::Vec4f;

// A half raster of one colour (alpha 1).
dv::RasterRef flatImage(int w, int h, Vec3f c) {
  // Four half floats per pixel, so a 5 × 4 picture takes 80 entries; the loop steps by four to
  // write one pixel at a time.
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = dv::floatToHalfSigned(c.r), px[i + 1] = dv::floatToHalfSigned(c.g);
    px[i + 2] = dv::floatToHalfSigned(c.b), px[i + 3] = dv::floatToHalf(1.0f);
  }
  return dv::Raster::makeHalf(w, h, std::move(px));
}

// Decal tiling makes reads beyond the picture transparent, and nearest sampling returns stored
// texels unblended, so tests can compare colours without allowing for interpolation.
dv::DevelopChild sourceChild(dv::RasterRef image) {
  dv::DevelopChild c;
  c.image = std::move(image);
  c.tiling = dv::ChildTiling::decal;
  c.sampling = dv::ChildSampling::nearest;
  return c;
}

// Binds `src` alone. `srcRaw` stays unbound and `uNROn` stays 0, which is the state the tests
// compare against when a pass should have changed nothing.
dv::DevelopEffectBuilder builderOver(const dv::RasterRef& image) {
  dv::DevelopEffectBuilder b;
  b.setChild("src", sourceChild(image));
  return b;
}

// Fills every cell with (0, 1, 1), the same triple the placeholder texel holds, and sizes the list
// to match the divisions: 4 × 3 × 1 gives 36 floats. Tests that need an unusable table shorten the
// list afterwards.
dv::JWHueSatTable table(uint64_t d0, uint64_t d1, uint64_t d2, bool srgb = false) {
  dv::JWHueSatTable t;
  t.hueDivisions = d0, t.saturationDivisions = d1, t.valueDivisions = d2;
  t.values.resize(size_t(d0 * d1 * d2 * 3));
  for (size_t i = 0; i < t.values.size(); i += 3) t.values[i] = 0, t.values[i + 1] = 1, t.values[i + 2] = 1;
  t.srgbEncoded = srgb;
  t.valid = true;
  return t;
}

// Each test installs what it needs and leaves the process-wide hooks empty.
class SourcePasses : public ::testing::Test {
protected:
  // The cache outlives a test and is looked up by record key, so a set left by an earlier test
  // could otherwise be served to a record that reuses its key.
  void SetUp() override { dv::JWCameraProfileTextureCacheClear(); }
  // The hooks installed by `resolveTo` and `observe` capture this fixture, so they must be gone
  // before it is destroyed. The noise reduction flag is process-wide as well and goes back to
  // true.
  void TearDown() override {
    dv::JWInstallCameraProfileStageHook({});
    dv::JWSetSourcePassObserver({});
    dv::JWSetSourcePassEffects({});
    dv::JWInstallDevelopPreparationServices({});
    dv::JWSetSeparateNoiseReductionStep(true);
    dv::JWCameraProfileTextureCacheClear();
  }
  // Resolves every key to `record`, counting the calls.
  void resolveTo(dv::JWCameraProfileStageRef record) {
    // The lambda holds its own reference to the record, so the caller may drop or replace its
    // pointer. Installing again replaces the previous resolver but does not reset `resolved`; a
    // test that counts calls has to do so itself.
    dv::JWInstallCameraProfileStageHook([this, record](const std::string&, const std::string&) {
      ++resolved;
      return record;
    });
  }
  // Records the passes' kinds and their shaders.
  void observe() {
    // The shader arrives by reference, so it is copied to stay readable after the pass returns.
    // Both lists grow together: `shaders[i]` belongs to `passes[i]`, and a test that clears one
    // has to clear the other.
    dv::JWSetSourcePassObserver([this](JWSourcePass pass, const dv::HelperShader& shader) {
      passes.push_back(pass);
      shaders.push_back(std::make_shared<dv::HelperShader>(shader));
    });
  }
  int resolved = 0;
  std::vector<JWSourcePass> passes;
  std::vector<std::shared_ptr<dv::HelperShader>> shaders;
};

// Indexes 0 to 2 give red, green and blue; every other index gives alpha, so loops over three or
// four channels can share it.
float channel(const Vec4f& v, int c) {
  return c == 0 ? v.r : c == 1 ? v.g : c == 2 ? v.b : v.a;
}

// An undeclared uniform gives an empty list, so a comparison fails instead of reading through
// null. The caller must pass the uniform's true length, since n floats are copied without a check.
std::vector<float> uniformOf(const dv::HelperShader& s, const char* name, int n) {
  const float* v = s.uniform(name);
  return v ? std::vector<float>(v, v + n) : std::vector<float>{};
}

// The image is as wide as the saturation divisions and as high as hue × value divisions: 6 × 3 × 4
// gives 3 × 24. A table whose float count is off by one, that lacks a division, or that has a side
// above 16384 gives no image.
TEST_F(SourcePasses, HueSatTableImageSizesAndLayout) {
  struct Case {
    const char* what;
    uint64_t d0, d1, d2;
    // Added to the float count that the divisions call for, to make a table one float short or one
    // too long.
    long extraFloats;
    int width, height; // 0: no image
  };
  // The limit applies to the stacked height, not to the hue divisions alone: 8193 hues × 2 value
  // planes make 16386 rows, just past 16384.
  const Case cases[] = {
      {"90 × 30 × 1", 90, 30, 1, 0, 30, 90},     {"one float short", 90, 30, 1, -1, 0, 0},
      {"one float over", 90, 30, 1, 1, 0, 0},    {"no saturation division", 4, 0, 1, 0, 0, 0},
      {"no hue division", 0, 4, 1, 0, 0, 0},     {"16384 wide", 1, 16384, 1, 0, 16384, 1},
      {"16385 wide", 1, 16385, 1, 0, 0, 0},      {"rows above 16384", 8193, 1, 2, 0, 0, 0},
      {"value planes stack", 6, 3, 4, 0, 3, 24},
  };
  for (const Case& c : cases) {
    dv::JWHueSatTable t;
    t.hueDivisions = c.d0, t.saturationDivisions = c.d1, t.valueDivisions = c.d2, t.valid = true;
    // The product is unsigned, so it is converted to a signed type before the offset of -1 is
    // added: 90 × 30 × 3 - 1 = 8099 floats.
    t.values.assign(size_t(long(c.d0 * c.d1 * c.d2 * 3) + c.extraFloats), 1.0f);
    const dv::RasterRef image = dv::JWHueSatTableImage(t);
    if (c.width == 0) {
      EXPECT_EQ(image, nullptr) << c.what;
      continue;
    }
    // An assertion that ends the test, because the lines below dereference the image.
    ASSERT_NE(image, nullptr) << c.what;
    EXPECT_EQ(image->width(), c.width) << c.what;
    EXPECT_EQ(image->height(), c.height) << c.what;
    EXPECT_TRUE(image->isHalf()) << c.what;
  }
  // Texel (s, v × d0 + h) holds triple (v, h, s) in stored order; a negative hue shift keeps its
  // sign; alpha is 1.
  dv::JWHueSatTable t = table(3, 2, 2);
  for (uint64_t v = 0; v < 2; ++v)
    for (uint64_t h = 0; h < 3; ++h)
      for (uint64_t s = 0; s < 2; ++s) {
        // Saturation runs fastest, then hue, then value. For v = 1, h = 2, s = 1 the offset is ((1
        // × 3 + 2) × 2 + 1) × 3 = 33, the last triple of the 36 floats.
        float* e = &t.values[size_t(((v * 3 + h) * 2 + s) * 3)];
        // Each component follows a different index, so swapped axes or channels would show. The
        // values, such as -25, 0.5 and 1, are exact in half precision, which is why the checks
        // below can ask for equality.
        e[0] = -float(h) * 10 - 5, e[1] = 0.25f * float(s + 1), e[2] = 0.5f * float(v + 1);
      }
  const dv::RasterRef image = dv::JWHueSatTableImage(t);
  ASSERT_NE(image, nullptr);
  for (int v = 0; v < 2; ++v)
    for (int h = 0; h < 3; ++h)
      for (int s = 0; s < 2; ++s) {
        // Value planes are stacked downwards: v = 1, h = 2 lies in row 5, the last of six.
        const int y = v * 3 + h;
        EXPECT_EQ(image->valueAt(s, y, 0), -float(h) * 10 - 5);
        EXPECT_EQ(image->valueAt(s, y, 1), 0.25f * float(s + 1));
        EXPECT_EQ(image->valueAt(s, y, 2), 0.5f * float(v + 1));
        EXPECT_EQ(image->valueAt(s, y, 3), 1.0f);
      }
}

TEST_F(SourcePasses, CubeAndCurveImages) {
  const uint64_t n = 3;
  std::vector<float> samples(n * n * n * 3);
  for (uint64_t r = 0; r < n; ++r)
    for (uint64_t g = 0; g < n; ++g)
      for (uint64_t b = 0; b < n; ++b) {
        // Blue runs fastest and red slowest: r = 1, g = 2, b = 0 starts at float 45. The divisors
        // 2, 4 and 8 give each channel its own range and keep the values exact in half precision.
        float* s = &samples[size_t(((r * n + g) * n + b) * 3)];
        s[0] = float(r) / 2, s[1] = float(g) / 4, s[2] = float(b) / 8;
      }
  // The cube is laid out as N slices side by side, one per green step, with blue across a slice
  // and red down the rows. For N = 3 that is 9 × 3, and r = 1, g = 2, b = 0 lands at column 6, row
  // 1.
  const dv::RasterRef cube = dv::JWProfileCubeImage(samples, n);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->width(), 9);
  EXPECT_EQ(cube->height(), 3);
  for (int r = 0; r < 3; ++r)
    for (int g = 0; g < 3; ++g)
      for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(cube->valueAt(g * 3 + b, r, 0), float(r) / 2);
        EXPECT_EQ(cube->valueAt(g * 3 + b, r, 1), float(g) / 4);
        EXPECT_EQ(cube->valueAt(g * 3 + b, r, 2), float(b) / 8);
      }
  // The count has to match exactly: 81 samples are too many for N = 2, which takes 24. The next
  // check shows that N = 0 is refused although an empty list has the matching count.
  EXPECT_EQ(dv::JWProfileCubeImage(samples, 2), nullptr);
  EXPECT_EQ(dv::JWProfileCubeImage({}, 0), nullptr);
  // 129 × 129 texels a row is past the largest side, whatever the samples.
  EXPECT_EQ(dv::JWProfileCubeImage(std::vector<float>(3), 129), nullptr);
  EXPECT_EQ(dv::JWProfileCubeImage(samples, 4), nullptr); // 3 N³ samples are needed

  // Three samples of y = x²-ish: 0, 0.25, 1 resampled linearly onto 1024 entries.
  const dv::RasterRef curve = dv::JWProfileCurveImage({0.0f, 0.25f, 1.0f});
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->width(), 1024);
  EXPECT_EQ(curve->height(), 1);
  EXPECT_EQ(curve->valueAt(0, 0, 0), 0.0f);
  EXPECT_EQ(curve->valueAt(1023, 0, 0), 1.0f);
  // Entry 511 sits at 511 / 1023 × 2 = 0.999 sample steps, just short of the middle sample, so it
  // reads about 0.2498 and not 0.25.
  EXPECT_NEAR(curve->valueAt(511, 0, 0), 0.25f * (511.0f / 511.5f), 1e-3f);
  // With a single curve, only red carries it. The other three channels hold a straight ramp, entry
  // / 1023, so entry 700 reads about 0.684 in each.
  for (int c = 1; c < 4; ++c) EXPECT_NEAR(curve->valueAt(700, 0, c), 700.0f / 1023.0f, 1e-3f);
  // One sample leaves no interval to interpolate over, so no image is made.
  EXPECT_EQ(dv::JWProfileCurveImage({0.5f}), nullptr);

  // A stage's four curves: texel j holds (master, red, green, blue) at j.
  std::vector<float> table(4096);
  // The table stores the curves one after another, 1024 floats each, while the image interleaves
  // them by channel. Entry 512 of curve 2 is 0.5 + 0.125 = 0.625, so a curve in the wrong channel
  // would be off by at least 0.25.
  for (size_t c = 0; c < 4; ++c)
    for (size_t j = 0; j < 1024; ++j) table[c * 1024 + j] = float(c) * 0.25f + float(j) / 4096.0f;
  const dv::RasterRef four = dv::JWProfileCurveTableImage(table);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->width(), 1024);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(four->valueAt(512, 0, c), c * 0.25f + 0.125f, 1e-3f) << c;
  // 4095 floats no longer make four full curves, and the whole table is refused.
  table.pop_back();
  EXPECT_EQ(dv::JWProfileCurveTableImage(table), nullptr);
}

// Which effect runs depends on what the record holds: a lone hue/saturation map takes the light
// one, while a grayscale flag brings in the full one. Inputs the record lacks still get a defined
// value, with their switch at 0.
TEST_F(SourcePasses, ProfileEffectChoiceAndPlaceholders) {
  observe();
  // Only a hue/saturation map: the light effect, which writes no cube uniform.
  auto record = std::make_shared<dv::JWCameraProfileStage>();
  record->hueSat = table(4, 3, 1, true);
  record->key = "hs-only";
  resolveTo(record);
  const dv::RasterRef image = flatImage(4, 3, {0.3f, 0.4f, 0.5f});
  dv::DevelopEffectBuilder b = builderOver(image);
  dv::JWCameraProfilePass(b, "Adobe Standard", "/photos/a.dng");
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0], JWSourcePass::cameraProfileLight);
  // Null means that the effect does not declare the uniform at all, which tells the light effect
  // apart from a full one with its cube switched off.
  EXPECT_EQ(shaders[0]->uniform("uCubeOn"), nullptr);
  EXPECT_EQ(uniformOf(*shaders[0], "uhsOn", 1), std::vector<float>{1});
  EXPECT_EQ(uniformOf(*shaders[0], "uhsSrgb", 1), std::vector<float>{1});
  // Dimensions go out as hue, saturation, value, whereas the image below is saturation wide and
  // hue high, hence 3 × 4 for a 4 × 3 × 1 table.
  EXPECT_EQ(uniformOf(*shaders[0], "uhsDims", 3), (std::vector<float>{4, 3, 1}));
  EXPECT_EQ(uniformOf(*shaders[0], "ulkOn", 1), std::vector<float>{0});
  // The record has no look table, so its dimensions are reported as 1 × 1 × 1 beside a switch of
  // 0.
  EXPECT_EQ(uniformOf(*shaders[0], "ulkDims", 3), (std::vector<float>{1, 1, 1}));
  const dv::DevelopChild& src = b.inputs().child(DevelopChildSlot::src);
  ASSERT_TRUE(src.bound());
  EXPECT_NE(src.image->uniqueId(), image->uniqueId());
  // Unlike noise reduction and calibration, the profile pass replaces `src` without keeping its
  // input in `srcRaw` or raising `uNROn`.
  EXPECT_FALSE(b.inputs().child(DevelopChildSlot::srcRaw).bound());
  EXPECT_EQ(b.inputs().u.uNROn, 0.0f);
  // The textures are bound raw: clamp tiling, nearest sampling, identity matrix.
  const dv::DevelopChild& hs = shaders[0]->child("hsTex");
  ASSERT_TRUE(hs.bound());
  EXPECT_EQ(hs.image->width(), 3);
  EXPECT_EQ(hs.image->height(), 4);
  EXPECT_EQ(hs.tiling, dv::ChildTiling::clamp);
  EXPECT_EQ(hs.sampling, dv::ChildSampling::nearest);

  // A grayscale flag as well: the full effect, every table but the map at the identity texel.
  auto mono = std::make_shared<dv::JWCameraProfileStage>(*record);
  mono->grayscale = true;
  mono->grayY = {0.3f, 0.6f, 0.1f};
  // Textures are cached by key, so the changed copy gets a key of its own.
  mono->key = "hs-mono";
  resolveTo(mono);
  dv::DevelopEffectBuilder m = builderOver(image);
  dv::JWCameraProfilePass(m, "Adobe Monochrome", "");
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[1], JWSourcePass::cameraProfileFull);
  // The reference stays valid because the list owns the shader through a shared pointer and is not
  // cleared again in this test.
  const dv::HelperShader& full = *shaders[1];
  EXPECT_EQ(uniformOf(full, "uGrayOn", 1), std::vector<float>{1});
  EXPECT_EQ(uniformOf(full, "uGrayY", 3), (std::vector<float>{0.3f, 0.6f, 0.1f}));
  EXPECT_EQ(uniformOf(full, "uCubeOn", 1), std::vector<float>{0});
  // Without a cube the size is still written as 2 and the amount as 1; the switch alone tells the
  // effect to skip it.
  EXPECT_EQ(uniformOf(full, "uCubeN", 1), std::vector<float>{2});
  EXPECT_EQ(uniformOf(full, "uCubeAmount", 1), std::vector<float>{1});
  EXPECT_EQ(uniformOf(full, "uCurveOn", 1), std::vector<float>{0});
  EXPECT_EQ(uniformOf(full, "uCubeTo", 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  for (const char* name : {"lkTex", "lhTex", "cubeTex", "curveTex"}) {
    const dv::DevelopChild& c = full.child(name);
    ASSERT_TRUE(c.bound()) << name;
    EXPECT_EQ(c.image->width(), 1) << name;
    EXPECT_EQ(c.image->height(), 1) << name;
    EXPECT_EQ(c.image->valueAt(0, 0, 0), 0.0f) << name;
    EXPECT_EQ(c.image->valueAt(0, 0, 1), 1.0f) << name;
    EXPECT_EQ(c.image->valueAt(0, 0, 2), 1.0f) << name;
  }
  // The record's own map stays bound next to the four placeholders.
  EXPECT_EQ(full.child("hsTex").image->width(), 3);
}

TEST_F(SourcePasses, ProfilePassLeavesSourceAloneWhenItHasNothingToDo) {
  observe();
  const dv::RasterRef image = flatImage(2, 2, {0.5f, 0.5f, 0.5f});
  auto unusable = std::make_shared<dv::JWCameraProfileStage>();
  unusable->hueSat = table(90, 30, 1);
  // Leaves 8099 of 8100 floats. This is the record's only table and it is not grayscale, so the
  // pass has nothing left to apply.
  unusable->hueSat.values.pop_back(); // no image: its switch is off
  unusable->curveTable = {};
  unusable->key = "unusable";
  struct Case {
    const char* what;
    bool install;
    dv::JWCameraProfileStageRef record;
    std::string key, path;
  };
  const Case cases[] = {
      {"no usable table, not grayscale", true, unusable, "p", "/a.dng"},
      {"no resolver", false, unusable, "p", "/a.dng"},
      {"resolver answers none", true, nullptr, "p", "/a.dng"},
      {"both texts empty", true, unusable, "", ""},
  };
  for (const Case& c : cases) {
    // Reset for each case, so after the loop the count belongs to the last one, where both texts
    // are empty.
    resolved = 0;
    if (c.install)
      resolveTo(c.record);
    else
      dv::JWInstallCameraProfileStageHook({});
    dv::DevelopEffectBuilder b = builderOver(image);
    dv::JWCameraProfilePass(b, c.key, c.path);
    // Compares the image itself, not its pixels: a drawing that happened to look the same would
    // still fail here.
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).image, image) << c.what;
    // `passes` is not cleared between cases, so it has to stay empty throughout; the observer
    // hears nothing of a pass that is skipped.
    EXPECT_TRUE(passes.empty()) << c.what;
  }
  // Both texts empty: the resolver is not even asked.
  EXPECT_EQ(resolved, 0);
  // No `src`: nothing happens either.
  resolveTo(unusable);
  dv::DevelopEffectBuilder empty;
  dv::JWCameraProfilePass(empty, "p", "/a.dng");
  EXPECT_FALSE(empty.inputs().child(DevelopChildSlot::src).bound());
}

// A 90 × 30 × 1 table one float short gives no image: its switch is 0 while its dims and flag
// still reach the effect, and the record's other table still applies.
TEST_F(SourcePasses, ShortTableSwitchesOffButKeepsItsDims) {
  observe();
  auto record = std::make_shared<dv::JWCameraProfileStage>();
  record->hueSat = table(90, 30, 1, true);
  // Guards the premise: 90 × 30 × 1 × 3 = 8100 floats, so removing one really leaves the table
  // short.
  ASSERT_EQ(record->hueSat.values.size(), 8100u);
  record->hueSat.values.pop_back();
  // A complete second table gives the pass a reason to run at all; with the short table alone it
  // would leave `src` as it was.
  record->profileLook = table(6, 4, 1);
  record->key = "short";
  resolveTo(record);
  dv::DevelopEffectBuilder b = builderOver(flatImage(2, 2, {0.2f, 0.3f, 0.4f}));
  dv::JWCameraProfilePass(b, "p", "");
  ASSERT_EQ(shaders.size(), 1u);
  EXPECT_EQ(passes[0], JWSourcePass::cameraProfileLight);
  EXPECT_EQ(uniformOf(*shaders[0], "uhsOn", 1), std::vector<float>{0});
  EXPECT_EQ(uniformOf(*shaders[0], "uhsDims", 3), (std::vector<float>{90, 30, 1}));
  EXPECT_EQ(uniformOf(*shaders[0], "uhsSrgb", 1), std::vector<float>{1});
  EXPECT_EQ(uniformOf(*shaders[0], "ulkOn", 1), std::vector<float>{1});
  EXPECT_EQ(shaders[0]->child("hsTex").image->width(), 1); // the placeholder
  // The set reports the unusable table as null. The 1 × 1 placeholder seen above belongs to the
  // shader's binding, not to the set.
  const dv::JWProfileTextureSet set = dv::JWCameraProfileTextures(*record);
  EXPECT_EQ(set.hueSat, nullptr);
  ASSERT_NE(set.look, nullptr);
}

TEST_F(SourcePasses, TextureCacheEmptiesAsAWholeAboveThirtyTwoSets) {
  dv::JWCameraProfileStage r;
  r.hueSat = table(2, 2, 1);
  r.key = "key-1";
  // Holding this set keeps its image alive after the cache drops it, so an image built later
  // cannot turn up at the same address and pass for the old one in the last comparison.
  const dv::JWProfileTextureSet first = dv::JWCameraProfileTextures(r);
  ASSERT_NE(first.hueSat, nullptr);
  // The same key is served from the cache: the same images.
  EXPECT_EQ(dv::JWCameraProfileTextures(r).hueSat, first.hueSat);
  // Adds 32 keys to the first, making 33. The cache is emptied only when a new key finds more than
  // 32 sets in it, so 33 is the highest count and the next key is left alone with a count of 1.
  for (int k = 2; k <= 33; ++k) {
    r.key = "key-" + std::to_string(k);
    dv::JWCameraProfileTextures(r);
  }
  EXPECT_EQ(dv::JWCameraProfileTextureCacheCount(), 33u);
  r.key = "key-34";
  dv::JWCameraProfileTextures(r);
  EXPECT_EQ(dv::JWCameraProfileTextureCacheCount(), 1u);
  // key-1 went with the rest: it is built afresh.
  r.key = "key-1";
  EXPECT_NE(dv::JWCameraProfileTextures(r).hueSat, first.hueSat);
  // A record without a key is never cached, so two such records never share textures.
  dv::JWCameraProfileTextureCacheClear();
  r.key.clear();
  const dv::RasterRef a = dv::JWCameraProfileTextures(r).hueSat;
  // Same empty key but three hue divisions instead of two: a height of 3 below proves that the set
  // was built from this table and not reused.
  r.hueSat = table(3, 2, 1);
  const dv::RasterRef b = dv::JWCameraProfileTextures(r).hueSat;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->height(), 3);
  EXPECT_NE(a, b);
  EXPECT_EQ(dv::JWCameraProfileTextureCacheCount(), 0u);
}

TEST_F(SourcePasses, ProfileMatricesAreWrittenColumnByColumn) {
  observe();
  auto record = std::make_shared<dv::JWCameraProfileStage>();
  record->hueSat = table(2, 2, 1);
  // Record matrices are stored row by row and uniforms column by column, so 1, 2, 3, … is expected
  // as 1, 4, 7, 2, 5, 8, 3, 6, 9. All three matrices are asymmetric on purpose: a symmetric one
  // would look the same if the reordering were lost.
  record->toMatrix = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  record->fromMatrix = {2, 0, 0, 0, 3, 0, 0, 1, 4};
  record->gain = 1.5f;
  record->shoulderKnee = 0.7f;
  record->hasCube = true;
  record->cubeDivisions = 2;
  // Two divisions need 2 × 2 × 2 × 3 = 24 floats. A usable cube is what brings in the full effect
  // here, as the record is not grayscale.
  record->cubeValues.assign(2 * 2 * 2 * 3, 0.5f);
  record->cubeTo = {1, 0, 0, 0, 1, 0, 0.5f, 0, 1};
  record->cubeGamma = 1;
  record->cubeAmount = 0.25f;
  record->key = "matrices";
  resolveTo(record);
  dv::DevelopEffectBuilder b = builderOver(flatImage(2, 2, {0.2f, 0.3f, 0.4f}));
  dv::JWCameraProfilePass(b, "p", "");
  ASSERT_EQ(shaders.size(), 1u);
  const dv::HelperShader& s = *shaders[0];
  EXPECT_EQ(passes[0], JWSourcePass::cameraProfileFull);
  EXPECT_EQ(uniformOf(s, "uTo", 9), (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  EXPECT_EQ(uniformOf(s, "uFrom", 9), (std::vector<float>{2, 0, 0, 0, 3, 1, 0, 0, 4}));
  EXPECT_EQ(uniformOf(s, "uCubeTo", 9), (std::vector<float>{1, 0, 0.5f, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(uniformOf(s, "uCubeOn", 1), std::vector<float>{1});
  EXPECT_EQ(uniformOf(s, "uCubeN", 1), std::vector<float>{2});
  EXPECT_EQ(uniformOf(s, "uCubeGamma", 1), std::vector<float>{1});
  EXPECT_EQ(uniformOf(s, "uCubeAmount", 1), std::vector<float>{0.25f});
  EXPECT_EQ(uniformOf(s, "uGain", 1), std::vector<float>{1.5f});
  EXPECT_EQ(uniformOf(s, "uShoulderKnee", 1), std::vector<float>{0.7f});
  // The effect's column-major matrix applies the record's: a pure red goes to the first column
  // of the record's rows.
  const dv::CameraProfileInputs in = dv::cameraProfileInputsFrom(s);
  float col[9];
  std::copy(std::begin(in.to), std::end(in.to), col);
  EXPECT_EQ(col[0] * 1 + col[3] * 0 + col[6] * 0, 1.0f);
  EXPECT_EQ(col[1] * 1 + col[4] * 0 + col[7] * 0, 4.0f);
  EXPECT_EQ(col[2] * 1 + col[5] * 0 + col[8] * 0, 7.0f);
}

TEST_F(SourcePasses, NoiseReductionPassUniformsAndBindings) {
  observe();
  EXPECT_EQ(dv::JWNoiseReductionPerCanvas(std::nullopt), 1.0f);
  // Zero and NaN both end at the floor of 0.0001, so the effect receives a positive number. A
  // missing value means 1, one source pixel per canvas pixel.
  EXPECT_EQ(dv::JWNoiseReductionPerCanvas(0.0f), 0.0001f);
  EXPECT_EQ(dv::JWNoiseReductionPerCanvas(std::nanf("")), 0.0001f);
  EXPECT_EQ(dv::JWNoiseReductionPerCanvas(0.5f), 0.5f);

  struct Case {
    const char* what;
    float perCanvas, lum, detail, contrast, color, colorDetail, sharpenScale;
    float wantPerCanvas, wantScale;
  };
  // The last two cases cross the limits: a sharpen scale of 3 is cut to 1, and 0.005 is raised to
  // 0.01. Slider values outside 0 to 100 are clamped as well.
  const Case cases[] = {
      {"typical", 1.0f, 25, 50, 10, 25, 50, 0.5f, 1.0f, 0.5f},
      {"per-canvas 0", 0.0f, 100, 0, 0, 0, 0, 3.0f, 0.0001f, 1.0f},
      {"above range", 2.0f, 150, -20, 200, 101, 100, 0.005f, 2.0f, 0.01f},
  };
  for (const Case& c : cases) {
    // Both lists start afresh for each case, so index 0 is the pass of this case.
    passes.clear(), shaders.clear();
    const dv::RasterRef image = flatImage(6, 4, {0.3f, 0.3f, 0.3f});
    dv::DevelopEffectBuilder b = builderOver(image);
    b.setUniform("uSrcPerCanvas", c.perCanvas);
    dv::JWAdjustValues v;
    // Slots 1 and 2 feed the white balance gains. The setting 50, 0 gives the `uWB` values
    // expected below, the same three as in the gain test at the end.
    v.slots[1] = 50, v.slots[2] = 0;
    v.slots[57] = c.lum, v.slots[58] = c.detail, v.slots[59] = c.contrast;
    v.slots[60] = c.color, v.slots[61] = c.colorDetail, v.slots[62] = 80;
    v.sharpenScale = c.sharpenScale;
    dv::JWNoiseReductionPass(b, v);
    ASSERT_EQ(shaders.size(), 1u) << c.what;
    EXPECT_EQ(passes[0], JWSourcePass::noiseReduction);
    const dv::HelperShader& s = *shaders[0];
    // Sliders reach the effect as fractions: 25 becomes 0.25, 150 becomes 1 and -20 becomes 0.
    auto clamp01 = [](float x) { return std::clamp(x / 100.0f, 0.0f, 1.0f); };
    EXPECT_EQ(uniformOf(s, "uSrcPerCanvas", 1), std::vector<float>{c.wantPerCanvas}) << c.what;
    EXPECT_EQ(uniformOf(s, "uNRLum", 1), std::vector<float>{clamp01(c.lum)}) << c.what;
    EXPECT_EQ(uniformOf(s, "uNRLumDetail", 1), std::vector<float>{clamp01(c.detail)}) << c.what;
    EXPECT_EQ(uniformOf(s, "uNRLumContrast", 1), std::vector<float>{clamp01(c.contrast)}) << c.what;
    EXPECT_EQ(uniformOf(s, "uNRCol", 1), std::vector<float>{clamp01(c.color)}) << c.what;
    EXPECT_EQ(uniformOf(s, "uNRColDetail", 1), std::vector<float>{clamp01(c.colorDetail)}) << c.what;
    EXPECT_EQ(uniformOf(s, "uNRScale", 1), std::vector<float>{c.wantScale}) << c.what;
    const std::vector<float> wb = uniformOf(s, "uWB", 3);
    ASSERT_EQ(wb.size(), 3u);
    EXPECT_NEAR(wb[0], 1.14682f, 2e-5f);
    EXPECT_NEAR(wb[1], 0.97602f, 2e-5f);
    EXPECT_NEAR(wb[2], 0.80522f, 2e-5f);
    // The undenoised input goes to `srcRaw`, the pass's drawing to `src`.
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::srcRaw).image, image) << c.what;
    const dv::DevelopChild& src = b.inputs().child(DevelopChildSlot::src);
    ASSERT_TRUE(src.bound());
    EXPECT_NE(src.image, image);
    EXPECT_EQ(src.image->width(), 6);
    EXPECT_EQ(src.image->height(), 4);
    EXPECT_EQ(b.inputs().u.uNROn, 1.0f) << c.what;
  }
  // A magnified source is denoised in its own pixels, where one source pixel is one pixel.
  {
    passes.clear(), shaders.clear();
    const dv::RasterRef image = flatImage(6, 4, {0.3f, 0.3f, 0.3f});
    dv::DevelopChild magnified = sourceChild(image);
    // A step of one develop pixel moves a quarter of a source pixel, so the picture is shown four
    // times enlarged.
    magnified.toImage[0] = magnified.toImage[4] = 0.25f;
    dv::DevelopEffectBuilder b;
    b.setChild("src", magnified);
    b.setUniform("uSrcPerCanvas", 0.25f);
    dv::JWAdjustValues v;
    v.slots[57] = 30;
    dv::JWNoiseReductionPass(b, v);
    ASSERT_EQ(shaders.size(), 1u);
    // The builder's 0.25 is not passed on: the drawing has the source's own 6 × 4 pixels, so the
    // effect sees a ratio of 1, and the enlargement remains in the matrix with which the develop
    // reads the drawing.
    EXPECT_EQ(uniformOf(*shaders[0], "uSrcPerCanvas", 1), std::vector<float>{1});
    const dv::DevelopChild& src = b.inputs().child(DevelopChildSlot::src);
    EXPECT_EQ(src.image->width(), 6);
    EXPECT_EQ(src.toImage[0], 0.25f);
  }
  // Without `src` nothing is bound.
  dv::DevelopEffectBuilder empty;
  dv::JWNoiseReductionPass(empty, dv::JWAdjustValues());
  EXPECT_FALSE(empty.inputs().child(DevelopChildSlot::srcRaw).bound());
  EXPECT_EQ(empty.inputs().u.uNROn, 0.0f);
}

// The drawing is the effect run over the picture: noise in a flat grey shrinks, the mean stays.
TEST_F(SourcePasses, NoiseReductionPassDrawsTheDenoisedPicture) {
  constexpr int kSide = 24;
  std::vector<uint16_t> px(size_t(kSide) * kSide * 4);
  uint32_t seed = 12345;
  for (size_t i = 0; i < px.size(); i += 4) {
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same noise on every run
    // and platform.
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 give a number from 0 up to but not including 1, so the greys
    // spread over roughly 0.38 to 0.42 around a mean near 0.4.
    const float v = 0.4f + 0.04f * (float(seed >> 8) / float(1u << 24) - 0.5f);
    px[i] = px[i + 1] = px[i + 2] = dv::floatToHalf(v);
    px[i + 3] = dv::floatToHalf(1.0f);
  }
  const dv::RasterRef noisy = dv::Raster::makeHalf(kSide, kSide, std::move(px));
  // Measures green over the inner 16 × 16 pixels. The four outermost rows and columns are left
  // out, because there the filter's surroundings can reach past the picture, where the source is
  // transparent.
  auto stats = [](const dv::RasterRef& r) {
    double sum = 0, sq = 0;
    int n = 0;
    for (int y = 4; y < kSide - 4; ++y)
      for (int x = 4; x < kSide - 4; ++x, ++n) {
        const double v = r->valueAt(x, y, 1);
        sum += v, sq += v * v;
      }
    const double mean = sum / n;
    // Variance as the mean of the squares minus the square of the mean.
    return std::pair{mean, sq / n - mean * mean};
  };
  dv::DevelopEffectBuilder b = builderOver(noisy);
  b.setUniform("uSrcPerCanvas", 1.0f); // as the mask child writes it for an unscaled source
  dv::JWAdjustValues v;
  v.slots[57] = 100, v.slots[58] = 0, v.slots[60] = 50;
  dv::JWNoiseReductionPass(b, v);
  const dv::RasterRef out = b.inputs().child(DevelopChildSlot::src).image;
  ASSERT_NE(out, noisy);
  const auto [meanIn, varIn] = stats(noisy);
  const auto [meanOut, varOut] = stats(out);
  // Less than half the variance must remain. The mean check below goes with it, since a drawing
  // that came out black would also have no noise.
  EXPECT_LT(varOut, varIn * 0.5);
  EXPECT_NEAR(meanOut, meanIn, 0.01);
}

TEST_F(SourcePasses, CalibrationBindsTheUncalibratedInputOnlyWithoutNoiseReduction) {
  observe();
  const dv::RasterRef image = flatImage(3, 3, {0.6f, 0.3f, 0.2f});
  // Stands for the input that an earlier noise reduction pass would have left in `srcRaw`; its
  // colour differs from the source so the two cannot be confused.
  const dv::RasterRef denoisedRaw = flatImage(3, 3, {0.1f, 0.1f, 0.1f});
  struct Case {
    const char* what;
    std::array<float, 6> cal;
    bool nrOn;
    bool wantPass;
  };
  const Case cases[] = {
      {"all zero, noise reduction off", {0, 0, 0, 0, 0, 0}, false, false},
      {"all zero, noise reduction on", {0, 0, 0, 0, 0, 0}, true, false},
      {"red hue, noise reduction off", {20, 0, 0, 0, 0, 0}, false, true},
      {"blue saturation, noise reduction on", {0, 0, 0, 0, 0, -40}, true, true},
  };
  for (const Case& c : cases) {
    passes.clear(), shaders.clear();
    dv::DevelopEffectBuilder b = builderOver(image);
    // Sets up by hand what the noise reduction pass leaves behind, so calibration can be tested
    // without running it.
    if (c.nrOn) {
      b.setChild("srcRaw", sourceChild(denoisedRaw));
      b.setUniform("uNROn", 1.0f);
    }
    dv::JWCalibrationPass(b, c.cal);
    EXPECT_EQ(passes.size(), c.wantPass ? 1u : 0u) << c.what;
    const dv::DevelopChild& src = b.inputs().child(DevelopChildSlot::src);
    const dv::DevelopChild& raw = b.inputs().child(DevelopChildSlot::srcRaw);
    // The picture is replaced exactly when a pass is expected, so both directions are checked at
    // once.
    EXPECT_EQ(src.image == image, !c.wantPass) << c.what;
    // Calibration raises `uNROn` itself when it fills `srcRaw`, so a bound raw input and the flag
    // go together. When noise reduction has already filled it, the earlier raw input has to
    // survive, as the branches below check.
    EXPECT_EQ(b.inputs().u.uNROn, c.nrOn || c.wantPass ? 1.0f : 0.0f) << c.what;
    if (c.nrOn)
      EXPECT_EQ(raw.image, denoisedRaw) << c.what;
    else if (c.wantPass)
      EXPECT_EQ(raw.image, image) << c.what;
    else
      EXPECT_FALSE(raw.bound()) << c.what;
    if (!c.wantPass) continue;
    // The effect gets the calibration matrix column by column and the drawing holds its result.
    dv::Matrix3f m{};
    ASSERT_TRUE(dv::JWCalibrationMatrix(c.cal, m, false));
    const std::vector<float> cal = uniformOf(*shaders[0], "uCal", 9);
    ASSERT_EQ(cal.size(), 9u);
    // Entry (r, k) sits at r × 3 + k in the matrix and at k × 3 + r in the uniform, so `m[1]` is
    // expected at `cal[3]`.
    for (size_t r = 0; r < 3; ++r)
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(cal[k * 3 + r], m[r * 3 + k]) << c.what;
    // The expected colour comes from the per-pixel function fed with the uniforms the shader
    // really received. The tolerance is relative with a small fixed part, to allow for half-float
    // rounding of the input and the drawing.
    const Vec4f want = dv::calibrationPixel(cal.data(), Vec4f{0.6f, 0.3f, 0.2f, 1});
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(src.image->valueAt(1, 1, ch), channel(want, ch),
                  std::fabs(channel(want, ch)) * 1e-3f + 1e-4f)
          << c.what;
  }
}

// The pass draws over the rectangle `src` covers in the develop's coordinates and the develop
// reads the drawing there as it read `src`.
TEST_F(SourcePasses, PassDrawsOverTheRectangleTheSourceCovers) {
  std::vector<uint16_t> px(8 * 6 * 4);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      uint16_t* p = &px[size_t(y * 8 + x) * 4];
      // Red grows with the column and green with the row, so every pixel has its own colour and a
      // shifted, mirrored or turned drawing cannot match by chance.
      p[0] = dv::floatToHalf(0.1f * float(x + 1)), p[1] = dv::floatToHalf(0.1f * float(y + 1));
      p[2] = dv::floatToHalf(0.5f), p[3] = dv::floatToHalf(1.0f);
    }
  const dv::RasterRef image = dv::Raster::makeHalf(8, 6, std::move(px));
  struct Case {
    const char* what;
    // Two rows of three that map develop coordinates to picture coordinates, so the scale is the
    // inverse of what is seen: a 2 halves the picture to 4 × 3, and 0.5 doubles it. For "moved", x
    // + 3 and y - 2 place the picture from -3 to 5 across and from 2 to 8 down.
    float toImage[6];
    int width, height; // of the drawing
    int inside;        // develop pixels on the picture
  };
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0}, 8, 6, 48},
      {"half size", {2, 0, 0, 0, 2, 0}, 4, 3, 12},
      {"moved", {1, 0, 3, 0, 1, -2}, 8, 6, 48},
      {"quarter turn", {0, 1, 0, -1, 0, 8}, 6, 8, 48},
      // Magnified: drawn in the picture's own pixels and read through the same matrix.
      {"double size", {0.5f, 0, 0, 0, 0.5f, 0}, 8, 6, 192},
      {"double size, moved", {0.5f, 0, -1, 0, 0.5f, 1}, 8, 6, 192},
  };
  // One non-zero value is enough to make the pass run; with six zeros it would leave `src` alone.
  const std::array<float, 6> cal = {0, 30, 0, 0, 0, 0};
  for (const Case& c : cases) {
    dv::DevelopChild child = sourceChild(image);
    std::copy(std::begin(c.toImage), std::end(c.toImage), std::begin(child.toImage));
    dv::DevelopEffectBuilder b;
    b.setChild("src", child);
    dv::JWCalibrationPass(b, cal);
    const dv::DevelopChild& src = b.inputs().child(DevelopChildSlot::src);
    ASSERT_NE(src.image, image) << c.what;
    EXPECT_EQ(src.image->width(), c.width) << c.what;
    EXPECT_EQ(src.image->height(), c.height) << c.what;
    dv::Matrix3f m{};
    ASSERT_TRUE(dv::JWCalibrationMatrix(cal, m, false));
    float colMajor[9];
    for (size_t r = 0; r < 3; ++r)
      for (size_t k = 0; k < 3; ++k) colMajor[k * 3 + r] = m[r * 3 + k];
    // Every develop pixel whose centre lies on the picture reads the calibrated colour of the
    // source there; beyond it, nothing.
    int inside = 0;
    // The scanned area contains the picture of every case with a margin around it, including 2 to
    // 18 across and -2 to 10 down for the doubled and moved one.
    for (int y = -3; y < 14; ++y)
      for (int x = -5; x < 18; ++x) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        const Vec4f before = child.eval(px, py);
        const Vec4f after = src.eval(px, py);
        // Decal tiling gives alpha 0 beyond the picture, and the drawing must end at the same
        // pixels.
        if (before.a == 0.0f) {
          EXPECT_EQ(after.a, 0.0f) << c.what << " " << x << "," << y;
          continue;
        }
        ++inside;
        const Vec4f want = dv::calibrationPixel(colMajor, before);
        for (int ch = 0; ch < 4; ++ch)
          EXPECT_NEAR(channel(after, ch), channel(want, ch), std::fabs(channel(want, ch)) * 1e-3f + 1e-4f)
              << c.what << " " << x << "," << y << " channel " << ch;
      }
    // Without this count, a source that read as transparent everywhere would pass with no colour
    // compared. Doubling 8 × 6 gives 16 × 12 = 192 pixels.
    EXPECT_EQ(inside, c.inside) << c.what;
  }
}

// Spots (a fake step) innermost, then noise reduction, the camera profile and the calibration:
// the develop's `src` holds calibration(profile(denoised(spotted))) and `srcRaw` the spotted input.
TEST_F(SourcePasses, SourceNestsSpotsNoiseReductionProfileCalibration) {
  const dv::RasterRef original = flatImage(5, 4, {0.9f, 0.9f, 0.9f});
  const dv::RasterRef spotted = flatImage(5, 4, {0.4f, 0.25f, 0.15f});
  dv::DevelopPreparationServices services;
  int spotsRuns = 0;
  // Ignores its input and returns the prepared picture, so that image showing up later proves that
  // the step's result was used. The counter shows that it ran once.
  services.spotsStep = [&](const dv::RasterRef&, const dv::JWAdjustValues&) {
    ++spotsRuns;
    return spotted;
  };
  dv::JWInstallDevelopPreparationServices(services);
  // A process-wide flag, set back to true in `TearDown`.
  dv::JWSetSeparateNoiseReductionStep(false);
  observe();
  auto record = std::make_shared<dv::JWCameraProfileStage>();
  record->hueSat = table(4, 2, 1);
  // Puts 30 in place of the neutral 0 as the first number of each triple, so that the map,
  // together with the gain below, changes the colour.
  for (size_t i = 0; i < record->hueSat.values.size(); i += 3) record->hueSat.values[i] = 30;
  record->gain = 1.25f;
  record->key = "nest";
  resolveTo(record);

  dv::JWAdjustValues v;
  v.spotsJson = "[{}]";
  v.slots[57] = 30, v.slots[60] = 20;
  dv::DevelopEffectBuilder b;
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  // The spots step runs during this call, so `src` already holds the spotted picture before the
  // first pass. The passes below each read the current `src` and replace it, which makes their
  // call order the nesting order.
  dv::JWBindDevelopSource(b, original, v, dv::ChildTiling::decal, dv::ChildSampling::nearest, identity);
  b.setUniform("uSrcPerCanvas", 1.0f);
  ASSERT_EQ(spotsRuns, 1);
  ASSERT_EQ(b.inputs().child(DevelopChildSlot::src).image, spotted);
  dv::JWNoiseReductionPass(b, v);
  dv::JWCameraProfilePass(b, "profile", "/p.dng");
  const std::array<float, 6> cal = {0, 0, 25, 0, 0, 0};
  dv::JWCalibrationPass(b, cal);
  ASSERT_EQ(passes, (std::vector<JWSourcePass>{JWSourcePass::noiseReduction, JWSourcePass::cameraProfileLight,
                                               JWSourcePass::calibration}));
  // Each pass read the one before it.
  EXPECT_EQ(shaders[0]->child("src").image, spotted);
  EXPECT_NE(shaders[1]->child("src").image, spotted);
  EXPECT_NE(shaders[2]->child("src").image, shaders[1]->child("src").image);
  // Noise reduction stored the spotted picture here; the calibration found `uNROn` set and left it
  // in place.
  EXPECT_EQ(b.inputs().child(DevelopChildSlot::srcRaw).image, spotted);
  EXPECT_EQ(b.inputs().u.uNROn, 1.0f);
  // A flat picture stays flat through the noise reduction.
  const Vec4f in{0.4f, 0.25f, 0.15f, 1.0f};
  // Rebuilds the expected colour with the per-pixel functions, profile first and calibration
  // second, starting from the spotted colour, since noise reduction is expected to leave a flat
  // picture as it is.
  const Vec4f profiled = dv::cameraProfilePixel(dv::cameraProfileInputsFrom(*shaders[1]), in);
  const Vec4f want = dv::calibrationPixel(shaders[2]->uniform("uCal"), profiled);
  const dv::DevelopChild& src = b.inputs().child(DevelopChildSlot::src);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(src.image->valueAt(x, y, ch), channel(want, ch),
                    std::fabs(channel(want, ch)) * 2e-3f + 1e-4f)
            << x << "," << y << " channel " << ch;
  // The profile changed the colour, so the test sees it.
  EXPECT_GT(std::fabs(profiled.r - in.r) + std::fabs(profiled.b - in.b), 0.05f);
}

// A pass whose effect did not build, or whose drawing fails, leaves `src`, `srcRaw` and `uNROn`
// as they were.
TEST_F(SourcePasses, FailedEffectOrDrawingLeavesTheSourceAsItWas) {
  auto record = std::make_shared<dv::JWCameraProfileStage>();
  record->hueSat = table(2, 2, 1);
  // Grayscale selects the full profile effect, so the failing drawing is tried with the larger set
  // of uniforms and textures.
  record->grayscale = true;
  record->key = "failing";
  resolveTo(record);
  const dv::RasterRef image = flatImage(3, 2, {0.5f, 0.4f, 0.3f});
  dv::JWAdjustValues v;
  v.slots[57] = 40;
  const std::array<float, 6> cal = {10, 0, 0, 0, 0, 0};
  // Runs the passes in their usual order on one builder. Each has work to do: slot 57 is set, the
  // record is usable and the calibration is not zero, so an unchanged source can only come from
  // the failure.
  const auto runAll = [&](dv::DevelopEffectBuilder& b) {
    dv::JWNoiseReductionPass(b, v);
    dv::JWCameraProfilePass(b, "p", "");
    dv::JWCalibrationPass(b, cal);
  };
  // A kernel that declines: the drawing cannot be made.
  const auto declining = [](const dv::HelperShader&, int32_t, int32_t, int32_t, float*) { return false; };
  struct Case {
    const char* what;
    std::function<dv::HelperEffectRef(JWSourcePass)> effects;
  };
  const Case cases[] = {
      {"no effect built", [](JWSourcePass) { return dv::HelperEffectRef(); }},
      {"drawing fails",
       [&](JWSourcePass pass) {
         // Each pass gets the uniforms that its real effect declares, so setting them goes as
         // usual and the drawing is the step that fails.
         const std::span<const dv::HelperUniformDecl> decls =
             pass == JWSourcePass::noiseReduction ? dv::noiseReductionUniformDecls()
             : pass == JWSourcePass::calibration  ? dv::calibrationUniformDecls()
                                                  : dv::cameraProfileUniformDecls();
         return std::make_shared<const dv::HelperEffect>(
             dv::DevelopEffectKind::calibration,
             std::vector<dv::HelperUniformDecl>(decls.begin(), decls.end()),
             std::vector<std::string_view>{"src", "hsTex", "lkTex", "lhTex", "cubeTex", "curveTex"},
             +declining);
       }},
  };
  for (const Case& c : cases) {
    dv::JWSetSourcePassEffects(c.effects);
    dv::DevelopEffectBuilder b = builderOver(image);
    b.setUniform("uSrcPerCanvas", 1.0f);
    runAll(b);
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).image, image) << c.what;
    EXPECT_FALSE(b.inputs().child(DevelopChildSlot::srcRaw).bound()) << c.what;
    EXPECT_EQ(b.inputs().u.uNROn, 0.0f) << c.what;
  }
  // With the effects back, all three passes run.
  dv::JWSetSourcePassEffects({});
  // Installed only now, so the count of three below covers this last run alone.
  observe();
  dv::DevelopEffectBuilder b = builderOver(image);
  b.setUniform("uSrcPerCanvas", 1.0f);
  runAll(b);
  EXPECT_EQ(passes.size(), 3u);
  // Noise reduction runs first, so the raw input is the untouched picture and not a later pass's
  // drawing.
  EXPECT_EQ(b.inputs().child(DevelopChildSlot::srcRaw).image, image);
}

TEST_F(SourcePasses, InvertAndMultiply) {
  // The determinant is 2 × 12 + 1 = 25, far from the limit, and the matrix is asymmetric, so an
  // inverse that came out transposed would fail.
  const std::array<double, 9> m = {2, 1, 0, 0, 3, 1, 1, 0, 4};
  std::array<double, 9> inv{};
  ASSERT_TRUE(dv::JWInvert3x3(m, inv));
  std::array<double, 9> p{};
  dv::JWMultiply3x3(p, m, inv);
  // Indexes 0, 4 and 8 form the diagonal, where the product with the inverse must be 1.
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(p[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12) << i;
  dv::JWMultiply3x3(p, m, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ(p, m);
  // |det| below 1e-300 fails and leaves the output untouched; just above it inverts.
  struct Case {
    double scale;
    bool ok;
  };
  // The determinant is the cube of the scale: 1e-101 gives 1e-303, below the limit, and 2e-100
  // gives 8e-300, just above it.
  for (const Case& c : {Case{1e-101, false}, Case{2e-100, true}}) {
    const std::array<double, 9> tiny = {c.scale, 0, 0, 0, c.scale, 0, 0, 0, c.scale};
    std::array<double, 9> out;
    // A known filling, so a failed inversion that wrote even one entry is noticed.
    out.fill(7);
    EXPECT_EQ(dv::JWInvert3x3(tiny, out), c.ok) << c.scale;
    if (!c.ok) {
      for (double e : out) EXPECT_EQ(e, 7);
    } else {
      EXPECT_NEAR(out[0] * c.scale, 1.0, 1e-12);
    }
  }
  // The second row is twice the first, so the determinant is zero even though the entries are of
  // ordinary size.
  EXPECT_FALSE(dv::JWInvert3x3({1, 2, 3, 2, 4, 6, 0, 0, 1}, inv));
}

TEST(WhiteBalanceGains, KeepGreyLuminance) {
  struct Case {
    float t, n;
    Vec3f want;
  };
  const Case cases[] = {
      {0, 0, {1, 1, 1}},
      {50, 0, {1.14682f, 0.97602f, 0.80522f}},
  };
  for (const Case& c : cases) {
    const Vec3f g = dv::JWWhiteBalanceGains(c.t, c.n);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(g[ch], c.want[ch], 2e-5f) << c.t << " " << ch;
  }
  for (float t : {-100.0f, -30.0f, 70.0f, 100.0f})
    for (float n : {-100.0f, 0.0f, 45.0f, 100.0f}) {
      const Vec3f g = dv::JWWhiteBalanceGains(t, n);
      // The weights add up to 1, so a weighted sum of 1 means a grey keeps its luminance whatever
      // the setting. For 50, 0 the sum is 0.2438 + 0.6981 + 0.0581 = 1.
      EXPECT_NEAR(0.2126f * g.r + 0.7152f * g.g + 0.0722f * g.b, 1.0f, 1e-5f) << t << " " << n;
      EXPECT_GT(std::min({g.r, g.g, g.b}), 0.0f);
    }
  // A very warm setting clamps blue at 0.05 before normalising.
  const Vec3f hot = dv::JWWhiteBalanceGains(400, 0);
  // Normalising divides all three gains by the same number, which cancels in the ratio, so the
  // 0.05 clamp can be read off directly. At 50, 0 the same ratio is about 0.825.
  EXPECT_NEAR(hot.b / hot.g, 0.05f, 1e-6f);
}

} // namespace source_prepasses_test
