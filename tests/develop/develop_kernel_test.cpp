// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's inputs and stage order: declarations, the builder's size rule, child
// sampling, the output encoding, rest behaviour and the skip thresholds of the stages.
#include "develop/develop_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "develop/develop_output_encoding.h"
#include "develop/float_half.h"
#include "develop_reference.h"

namespace {

using develop_ref::D3;
using pm::develop::DevelopChild;
using pm::develop::DevelopEffectBuilder;
using pm::develop::DevelopInputs;
using pm::develop::Raster;
using pm::develop::RasterFormat;
using pm::develop::RasterRef;
using pm::develop::Vec2f;
using pm::develop::Vec3f;
using pm::develop::Vec4f;

// Each float is rounded to the nearest value a half can hold, so a pixel read back can differ
// slightly from what the caller passed. The vector has to carry four floats per pixel, w * h * 4
// in all, since its length alone decides how many halves go into the raster.
RasterRef halfRaster(int w, int h, const std::vector<float>& rgba) {
  std::vector<uint16_t> bits(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i) bits[i] = pm::develop::floatToHalfSigned(rgba[i]);
  return Raster::makeHalf(w, h, std::move(bits));
}

// A small card: greys from black to linear 8, saturated patches, deep shadows.
struct Card {
  // Number of patches, which is also the number of pixels, because the raster is a single row.
  int width = 0;
  std::vector<float> rgba; // what the half raster holds, read back
  RasterRef raster;
};

// Builds a row of 20 pixels, 12 greys followed by 8 colours, all with alpha 1. Tests address
// patches by position: index 11 is the grey at linear 8, so adding or reordering greys changes
// what such an index means.
Card makeCard() {
  std::vector<Vec3f> px;
  for (float v : {0.0f, 0.0005f, 0.01f, 0.05f, 0.18f, 0.4f, 0.8f, 0.95f, 1.0f, 1.2f, 2.0f, 8.0f})
    px.push_back({v, v, v});
  // The colours include channels far apart, one channel above 1 and one exact zero in a deep
  // shadow, so stages that treat channels separately have something to act on.
  for (Vec3f c : {Vec3f(0.6f, 0.1f, 0.05f), Vec3f(0.05f, 0.4f, 0.1f), Vec3f(0.02f, 0.05f, 0.5f),
                  Vec3f(0.9f, 0.8f, 0.1f), Vec3f(0.3f, 0.28f, 0.26f), Vec3f(3.0f, 1.0f, 0.5f),
                  Vec3f(0.001f, 0.003f, 0.0f), Vec3f(0.5f, 0.5f, 0.7f)}) {
    px.push_back(c);
  }
  Card card;
  card.width = int(px.size());
  std::vector<float> rgba;
  for (Vec3f c : px) rgba.insert(rgba.end(), {c.r, c.g, c.b, 1.0f});
  card.raster = halfRaster(card.width, 1, rgba);
  // Expected values have to start from what the kernel actually reads. A value such as 0.18 has no
  // exact half, and comparing against the unrounded float would add that rounding error to every
  // check.
  for (uint16_t bits : card.raster->halfPixels()) card.rgba.push_back(pm::develop::halfToFloat(bits));
  return card;
}

// Leaves the child's matrix at its default, so shader coordinates are raster pixels unless a
// caller overwrites toImage. The decal default makes reads outside the image transparent; callers
// that stretch one pixel over the whole card switch to clamp.
DevelopChild imageChild(RasterRef image,
                        pm::develop::ChildSampling sampling = pm::develop::ChildSampling::linear,
                        pm::develop::ChildTiling tiling = pm::develop::ChildTiling::decal) {
  DevelopChild child;
  child.image = std::move(image);
  child.sampling = sampling;
  child.tiling = tiling;
  return child;
}

// A builder holding every uniform at rest (written by name), the card as `src` and placeholders.
DevelopEffectBuilder restBuilder(const Card& card, bool ceiling = false) {
  // The flag has to agree with the declaration list chosen below: a plain builder refuses
  // uPreserveRestBase, so walking the ceiling list with it would fail the expectation in the loop.
  DevelopEffectBuilder b(ceiling);
  pm::develop::DevelopUniforms rest = pm::develop::restDevelopUniforms();
  const auto decls = ceiling ? pm::develop::developCeilingUniformDecls() : pm::develop::developUniformDecls();
  for (const auto& d : decls) {
    // Finds each uniform inside the rest struct by its declared byte offset and passes exactly its
    // declared number of floats. Going through the names this way also exercises setUniform for
    // every declaration.
    const float* v = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(&rest) + d.offset);
    EXPECT_TRUE(b.setUniform(d.name, std::span<const float>(v, std::size_t(d.floats)))) << d.name;
  }
  // The child names include "src", so this loop puts a placeholder there too. The card has to be
  // bound after it, or the kernel would develop the placeholder instead.
  for (std::string_view name : pm::develop::developChildNames()) {
    b.setChild(name, imageChild(pm::develop::developPlaceholderRaster()));
  }
  b.setChild("src", imageChild(card.raster));
  // Replaces the rest value of the source size with the card's real one, so stages that work
  // relative to the image see a raster of width by 1.
  float size[2] = {float(card.width), 1.0f};
  b.setUniform("uSrcSize", size);
  return b;
}

// Runs the scalar row function over the card's single row and regroups its four floats per pixel,
// so tests can compare whole pixels by index.
std::vector<Vec4f> developCard(const DevelopInputs& in, const Card& card) {
  std::vector<float> out(std::size_t(card.width) * 4);
  pm::develop::developRowsScalar(in, card.width, 0, 1, out.data());
  std::vector<Vec4f> px;
  for (int x = 0; x < card.width; ++x)
    px.push_back({out[x * 4], out[x * 4 + 1], out[x * 4 + 2], out[x * 4 + 3]});
  return px;
}

// Compares storage, not numeric value: 0 and -0 count as different, and a NaN equals itself when
// its bits match. The size check comes first so that memcmp never reads past the shorter vector.
bool bitIdentical(const std::vector<Vec4f>& a, const std::vector<Vec4f>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec4f)) == 0;
}

TEST(DevelopKernelInputs, DeclarationsInOrderWithTheirSizes) {
  const auto plain = pm::develop::developUniformDecls();
  // Ten node uniforms at indices 0 to 9 come first, then 89 others starting with uWB at index 10,
  // 99 in total. Adding a declaration means updating these counts and perhaps the index checks
  // below.
  ASSERT_EQ(plain.size(), 10u + 89u);
  EXPECT_EQ(plain[0].name, "uNodeOn");
  EXPECT_EQ(plain[9].name, "uNodeCurveMask");
  EXPECT_EQ(plain[10].name, "uWB");
  EXPECT_EQ(plain.back().name, "kLum");
  std::set<std::string_view> names;
  std::size_t end = 0;
  for (const auto& d : plain) {
    EXPECT_TRUE(names.insert(d.name).second) << "declared twice: " << d.name;
    // The running end lets gaps for alignment pass but no overlap, and it also forces the offsets
    // to rise in declaration order. For example, a three-float uniform at offset 0 ends at 12, so
    // the next may start at 12 or later.
    EXPECT_GE(d.offset, end) << d.name << " overlaps the uniform before it";
    end = d.offset + sizeof(float) * std::size_t(d.floats);
  }
  // After the loop, end is where the last uniform stops, so this keeps every write made by offset
  // inside the struct.
  EXPECT_LE(end, sizeof(pm::develop::DevelopUniforms));
  struct Size {
    std::string_view name;
    int floats;
  };
  for (Size s : {Size{"uWB", 3}, Size{"uSrcSize", 2}, Size{"uVigFrame", 4}, Size{"uCWRange", 3},
                 Size{"uCWSat", 4}, Size{"uTempTint", 2}, Size{"uLookMonoW", 3}, Size{"uGrainIX", 3},
                 Size{"kLum", 3}, Size{"uKeyOn", 1}}) {
    // Without this flag a uniform that had been renamed or dropped would match nothing, and its
    // size check would silently be left out.
    bool found = false;
    for (const auto& d : plain) {
      if (d.name == s.name) {
        EXPECT_EQ(d.floats, s.floats) << s.name;
        found = true;
      }
    }
    EXPECT_TRUE(found) << s.name;
  }
  // The rest base belongs to the ceiling variant alone. That list is longer by exactly this one
  // entry, which sits directly behind uPreserveHighlights.
  EXPECT_EQ(names.count("uPreserveRestBase"), 0u);

  const auto ceiling = pm::develop::developCeilingUniformDecls();
  ASSERT_EQ(ceiling.size(), plain.size() + 1);
  for (std::size_t i = 0; i + 1 < ceiling.size(); ++i) {
    if (ceiling[i].name == "uPreserveHighlights") {
      EXPECT_EQ(ceiling[i + 1].name, "uPreserveRestBase");
    }
  }
  const auto children = pm::develop::developChildNames();
  ASSERT_EQ(children.size(), 12u);
  EXPECT_EQ(children[0], "src");
  EXPECT_EQ(children[11], "keyTex");
}

TEST(DevelopKernelInputs, BuilderWritesOnlyDeclaredUniformsOfTheirSize) {
  DevelopEffectBuilder plain;
  // Unset uniforms read 0; kLum is always set.
  EXPECT_EQ(plain.inputs().u.uWB.r, 0.0f);
  // The Rec. 709 luminance weight of green, present in a builder on which no uniform has been set.
  EXPECT_EQ(plain.inputs().u.kLum.g, 0.7152f);

  // The two flags give the result expected from setUniform in the plain and the ceiling builder. A
  // write is refused for an undeclared name, for a child's name such as "src", and for a float
  // count other than the declared one: uWB takes three, so one float is refused, and uSrcSize
  // takes two, so three are refused.
  struct Case {
    const char* name;
    std::vector<float> value;
    bool plainWrites, ceilingWrites;
  };
  const Case cases[] = {
      {"uExposure", {1.5f}, true, true},
      {"uWB", {2.0f, 1.0f, 1.5f}, true, true},
      {"uWB", {2.0f}, false, false},
      {"uSrcSize", {4, 3, 1}, false, false},
      {"uVigFrame", {0.1f, 0.1f, 0.9f, 0.9f}, true, true},
      {"uPreserveRestBase", {6.0f}, false, true},
      {"uNoSuchThing", {1.0f}, false, false},
      {"src", {1.0f}, false, false},
  };
  for (bool ceiling : {false, true}) {
    for (const Case& k : cases) {
      DevelopEffectBuilder b(ceiling);
      // This has to be a copy, because it is compared with the builder's own uniforms after the
      // write. The values in the table are not zero, so an accepted write always shows as changed
      // bytes on a fresh builder, and a refused one must leave every byte alone.
      pm::develop::DevelopUniforms before = b.inputs().u;
      bool wrote = b.setUniform(k.name, k.value);
      EXPECT_EQ(wrote, ceiling ? k.ceilingWrites : k.plainWrites) << k.name << " ceiling " << ceiling;
      bool changed = std::memcmp(&before, &b.inputs().u, sizeof before) != 0;
      EXPECT_EQ(changed, wrote) << k.name;
    }
  }
  DevelopEffectBuilder b;
  float wb[3] = {2.0f, 1.0f, 1.5f};
  ASSERT_TRUE(b.setUniform("uWB", wb));
  EXPECT_EQ(b.inputs().u.uWB.b, 1.5f);
  EXPECT_TRUE(b.setChild("maskTex", imageChild(pm::develop::developPlaceholderRaster())));
  EXPECT_TRUE(b.inputs().child(pm::develop::DevelopChildSlot::maskTex).bound());
  // Uniform and child names are separate sets: a uniform's name is refused here just as "src" is
  // refused by setUniform above.
  EXPECT_FALSE(b.setChild("uWB", imageChild(pm::develop::developPlaceholderRaster())));
}

TEST(DevelopKernelInputs, ChildSampling) {
  // 2×2: red, green / blue, white.
  RasterRef img = halfRaster(2, 2, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1});
  using pm::develop::ChildSampling;
  using pm::develop::ChildTiling;
  struct Case {
    ChildSampling sampling;
    ChildTiling tiling;
    float x, y;
    Vec4f want;
  };
  // Pixel centres lie at half coordinates, so (0.5, 0.5) reads the red texel alone. At x = 1.0 the
  // read is midway between red and green and gives (0.5, 0.5, 0), and at (1, 1) all four texels
  // weigh a quarter. Under decal the neighbours outside count as transparent black: one edge
  // halves the colour and alpha, a corner leaves a quarter. Nearest takes the texel containing the
  // point, so 1.9 is still column 1 while 2.1 is outside.
  const Case cases[] = {
      {ChildSampling::linear, ChildTiling::decal, 0.5f, 0.5f, {1, 0, 0, 1}},
      {ChildSampling::linear, ChildTiling::decal, 1.0f, 0.5f, {0.5f, 0.5f, 0, 1}},
      {ChildSampling::linear, ChildTiling::decal, 1.0f, 1.0f, {0.5f, 0.5f, 0.5f, 1}},
      // Half a texel over the border: partial alpha, so a tap there is recognised.
      {ChildSampling::linear, ChildTiling::decal, 0.0f, 0.5f, {0.5f, 0, 0, 0.5f}},
      {ChildSampling::linear, ChildTiling::decal, 0.0f, 0.0f, {0.25f, 0, 0, 0.25f}},
      {ChildSampling::linear, ChildTiling::decal, -3.0f, 0.5f, {0, 0, 0, 0}},
      {ChildSampling::linear, ChildTiling::clamp, 0.0f, 0.5f, {1, 0, 0, 1}},
      {ChildSampling::linear, ChildTiling::clamp, 7.0f, 9.0f, {1, 1, 1, 1}},
      {ChildSampling::nearest, ChildTiling::decal, 1.9f, 0.1f, {0, 1, 0, 1}},
      {ChildSampling::nearest, ChildTiling::decal, 2.1f, 0.1f, {0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    DevelopChild child = imageChild(img, k.sampling, k.tiling);
    Vec4f got = child.eval(k.x, k.y);
    EXPECT_FLOAT_EQ(got.r, k.want.r) << k.x << "," << k.y;
    EXPECT_FLOAT_EQ(got.g, k.want.g) << k.x << "," << k.y;
    EXPECT_FLOAT_EQ(got.b, k.want.b) << k.x << "," << k.y;
    EXPECT_FLOAT_EQ(got.a, k.want.a) << k.x << "," << k.y;
  }
  // The matrix maps shader coordinates to raster pixels (here a unit square over the raster).
  DevelopChild unit = imageChild(img, ChildSampling::nearest);
  // Two rows of three, x' = 2x and y' = 2y, so (0.75, 0.75) becomes (1.5, 1.5), the centre of the
  // white texel. White is the only one of the four with both red and green at 1, which is why
  // these two channels are enough to identify it.
  float m[6] = {2, 0, 0, 0, 2, 0};
  std::memcpy(unit.toImage, m, sizeof m);
  EXPECT_EQ(unit.eval(0.75f, 0.75f).r, 1.0f);
  EXPECT_EQ(unit.eval(0.75f, 0.75f).g, 1.0f);
  // Unbound reads transparent black; a grey raster reads its value in red.
  EXPECT_EQ(DevelopChild{}.eval(0.5f, 0.5f).a, 0.0f);
  DevelopChild grey = imageChild(Raster::makeFloat(RasterFormat::kGrayFloat, 1, 1, {0.3f}));
  EXPECT_FLOAT_EQ(grey.eval(0.5f, 0.5f).r, 0.3f);
  EXPECT_FLOAT_EQ(grey.eval(0.5f, 0.5f).a, 1.0f);
}

TEST(DevelopKernelOutput, ShoulderAndEncodingWorkedValues) {
  struct Case {
    float c, H, want;
  };
  // The listed values follow a curve that is the identity up to 0.85 H, reaches H at 1.15 H and
  // stays there. In between they fit c - (c - 0.85 H)² / (0.6 H): for c = 1 and H = 1 that is 1 -
  // 0.0225 / 0.6 = 0.9625, and for c = 4 and H = 4 it is 4 - 0.36 / 2.4 = 3.85.
  for (Case k : {Case{0.5f, 1, 0.5f}, Case{0.85f, 1, 0.85f}, Case{0.9f, 1, 0.89583f}, Case{1.0f, 1, 0.9625f},
                 Case{1.1f, 1, 0.99583f}, Case{1.15f, 1, 1.0f}, Case{5.0f, 1, 1.0f}, Case{4.0f, 4, 3.85f},
                 Case{3.4f, 4, 3.4f}, Case{4.6f, 4, 4.0f}, Case{60.0f, 4, 4.0f}}) {
    EXPECT_NEAR(pm::develop::edrShoulder(k.c, k.H), k.want, 1e-5) << k.c << " at H " << k.H;
  }
  EXPECT_EQ(pm::develop::encodedCap(1.0f), 1.0f);
  // The sRGB curve carried on above 1: 1.055 * 4^(1/2.4) - 0.055 = 1.8248. The cap for a headroom
  // is therefore the encoded value of the headroom itself.
  EXPECT_NEAR(pm::develop::encodedCap(4.0f), 1.8248, 1e-4);
  EXPECT_NEAR(pm::develop::srgbEncodeOpen(4.0f), 1.8248, 1e-4);
  for (float H : {1.0f, 2.0f, 4.0f}) {
    // The inputs cover negatives, both sides of the sRGB curve's change from linear to power near
    // 0.0031, the shoulder for each headroom, and 64, far beyond every cap.
    for (float c : {-0.5f, 0.0f, 0.001f, 0.0031f, 0.02f, 0.18f, 0.84f, 0.9f, 1.0f, 1.5f, 3.0f, 3.9f, 64.0f}) {
      Vec3f got = pm::develop::srgbEncode(Vec3f(c), H);
      EXPECT_LE(std::fabs(got.r - develop_ref::srgbEncodeD(c, H)), develop_ref::halfStep(got.r))
          << c << " H " << H;
      EXPECT_LE(got.r, pm::develop::encodedCap(H));
      // The open pair round-trips.
      if (c >= 0) {
        EXPECT_NEAR(pm::develop::srgbDecodeOpen(pm::develop::srgbEncodeOpen(c)), c, develop_ref::halfStep(c));
      }
    }
  }
}

// Every control at rest: the white-balanced, exposed input through the output encoding (with the
// contrast floor of dark pixels), in each output mode.
TEST(DevelopKernel, AtRestGivesWhiteBalanceTimesExposure) {
  Card card = makeCard();
  struct Case {
    Vec3f wb;
    float exposure, headroom, outputLinear, nodeOn;
  };
  // Each row turns on one more aspect: neutral, white balance alone, exposure down, exposure up
  // with headroom 4, linear output, and the node switch. The last row expects the same formula as
  // the others, so switching nodes on while they rest must not alter the picture.
  const Case cases[] = {{{1, 1, 1}, 0, 1, 0, 0},           {{2.1f, 1, 1.6f}, 0, 1, 0, 0},
                        {{1.3f, 1, 0.9f}, -1.5f, 1, 0, 0}, {{1.3f, 1, 0.9f}, 1.25f, 4, 0, 0},
                        {{1.8f, 1, 1.2f}, 0.5f, 1, 1, 0},  {{1.1f, 1, 1.4f}, 0.7f, 1, 0, 1}};
  for (const Case& k : cases) {
    DevelopEffectBuilder b = restBuilder(card);
    float wb[3] = {k.wb.r, k.wb.g, k.wb.b};
    b.setUniform("uWB", wb);
    b.setUniform("uExposure", k.exposure);
    b.setUniform("uEDRHeadroom", k.headroom);
    b.setUniform("uOutputLinear", k.outputLinear);
    b.setUniform("uNodeOn", k.nodeOn);
    std::vector<Vec4f> out = developCard(b.inputs(), card);
    for (int x = 0; x < card.width; ++x) {
      D3 c{card.rgba[x * 4] * k.wb.r, card.rgba[x * 4 + 1] * k.wb.g, card.rgba[x * 4 + 2] * k.wb.b};
      // Exposure is in stops, so the gain is 2 to its power: -1.5 multiplies by about 0.354 and
      // 1.25 by about 2.38. The reference works in double to keep its own rounding out of the
      // comparison.
      c = develop_ref::scale(c, std::exp2(double(k.exposure)));
      double Lc = develop_ref::dotd(c, develop_ref::kRec709);
      double w = develop_ref::smooth(0.45, 1.0, Lc);
      D3 want;
      for (int i = 0; i < 3; ++i) {
        // The floor lifts a channel below 1.8e-6 up to that value, and w fades this out with
        // luminance: at w = 0 the floored value stands, at w = 1 the raw one. For a channel
        // already above the floor both are equal and w has no effect, so on this card it shows
        // only in the zeros, which become 1.8e-6 in the dark patches.
        double floored = std::max(c[i], 1.8e-6);
        double v = floored + (c[i] - floored) * w;
        // Linear output bypasses the encoding, so neither the shoulder nor the cap applies and the
        // headroom plays no part.
        want[i] = k.outputLinear > 0.5f ? v : develop_ref::srgbEncodeD(v, k.headroom);
      }
      char what[96];
      std::snprintf(what, sizeof what, "pixel %d exposure %g mode %g/%g", x, double(k.exposure),
                    double(k.outputLinear), double(k.nodeOn));
      develop_ref::expectWithinHalfStep(out[x].rgb(), want, what);
      EXPECT_EQ(out[x].a, 1.0f);
    }
  }
}

// A control just inside its skip threshold leaves the output bit for bit as at rest; past it, the
// stage acts.
TEST(DevelopKernel, SkipThresholdsAreBitIdenticalToRest) {
  Card card = makeCard();
  // Strips for the stages that read them: a warm tint with a luminance gain, a hue-dependent mix.
  std::vector<float> cg(1024 * 2 * 4), bw(1024 * 4);
  for (int i = 0; i < 1024; ++i) {
    float* a = &cg[i * 4];
    a[0] = 1.3f, a[1] = 1.0f, a[2] = 0.7f, a[3] = 1;
    // The second row starts 1024 texels in. The tint occupies the first row's three colours, while
    // the luminance gain is held in red alone.
    float* g = &cg[(1024 + i) * 4];
    g[0] = 1.2f, g[1] = g[2] = 0, g[3] = 1;
    float* m = &bw[i * 4];
    // Rises evenly from 0.2 at the first texel to 0.8 at the last, so different positions along
    // the strip give different greys.
    m[0] = 0.2f + 0.6f * float(i) / 1023.0f, m[1] = m[2] = 0, m[3] = 1;
  }
  RasterRef cgStrip = halfRaster(1024, 2, cg), bwStrip = halfRaster(1024, 1, bw);

  struct Case {
    const char* name;
    float inside, outside;
    const char* with = nullptr; // a control set in both runs, which the stage needs to show
    float withValue = 0;
  };
  // The signed controls are tried in both directions, because each side can have a threshold of
  // its own. uDesatGray acts only when positive, so -0.5 counts as inside. The switches are still
  // off at exactly 0.5.
  const Case cases[] = {
      {"uWhites", 0.001f, 0.05f},
      {"uWhites", -0.001f, -0.05f},
      {"uBlacks", 0.001f, 0.05f},
      {"uBlacks", -0.001f, -0.05f},
      {"uDehaze", 0.001f, 0.05f},
      {"uDehaze", -0.001f, -0.05f},
      {"uSatLab", 0.001f, 0.05f},
      {"uSatLab", -0.001f, -0.05f},
      {"uDesatGray", 0.001f, 0.5f},
      {"uDesatGray", -0.5f, 0.5f},
      {"uCGOn", 0.5f, 1.0f},
      {"uBWOn", 0.5f, 1.0f, "uSaturation", -1.0f},
      {"uPreserveHighlights", 0.5f, 1.0f},
  };
  DevelopEffectBuilder rest = restBuilder(card);
  // The strips are bound in the resting builder as well, so the baseline and the runs differ in
  // the control alone, not in the images available to the stage.
  rest.setChild("cgTex", imageChild(cgStrip));
  rest.setChild("bwTex", imageChild(bwStrip));
  rest.setUniform("uExposure", 1.0f); // so the luminance ceiling has a gain to act on
  const std::vector<Vec4f> atRest = developCard(rest.inputs(), card);
  for (const Case& k : cases) {
    // Each case starts from a copy of the resting builder, so no control set in one case carries
    // over to the next.
    DevelopEffectBuilder b = rest;
    std::vector<Vec4f> baseline = atRest;
    if (k.with) {
      b.setUniform(k.with, k.withValue);
      // When a companion control is needed, the baseline is developed again with it set. Otherwise
      // its own effect would be taken for that of the control under test.
      baseline = developCard(b.inputs(), card);
    }
    ASSERT_TRUE(b.setUniform(k.name, k.inside)) << k.name;
    EXPECT_TRUE(bitIdentical(developCard(b.inputs(), card), baseline)) << k.name << " at " << k.inside;
    ASSERT_TRUE(b.setUniform(k.name, k.outside));
    EXPECT_FALSE(bitIdentical(developCard(b.inputs(), card), baseline)) << k.name << " at " << k.outside;
  }

  // Local adjustments: maps at or inside their thresholds change nothing, even with uLocOn 1.
  struct Local {
    Vec3f la, lb, lcs;
    bool acts;
  };
  // The first row sets several channels at once, each within its threshold. The others each drive
  // a single channel far enough to act, so a channel that was no longer read would fail in its own
  // row.
  const Local locals[] = {
      {{0, 0.0001f, 0.0001f}, {0.00005f, 0.00005f, 0.01f}, {0.0001f, 0, 0}, false},
      {{0, 0.2f, 0}, {}, {}, true},
      {{0, 0, 0.3f}, {}, {}, true},
      {{}, {25, 0, 0}, {}, true},
      {{}, {0, 0, 30}, {}, true},
      {{}, {}, {0.5f, 0, 0}, true},
      {{0.5f, 0, 0}, {}, {}, true},
  };
  for (const Local& l : locals) {
    DevelopEffectBuilder b = rest;
    b.setUniform("uLocOn", 1.0f);
    b.setChild("locA",
               imageChild(Raster::makeFloat(RasterFormat::kRGBAFloat, 1, 1, {l.la.r, l.la.g, l.la.b, 1})));
    b.setChild("locB",
               imageChild(Raster::makeFloat(RasterFormat::kRGBAFloat, 1, 1, {l.lb.r, l.lb.g, l.lb.b, 1})));
    b.setChild("locC", imageChild(Raster::makeFloat(RasterFormat::kRGBAFloat, 1, 1, {l.lcs.r, 0, 0, 1})));
    // The maps are read in a unit square over the source: clamp so every pixel sees the one value.
    for (const char* name : {"locA", "locB", "locC"}) {
      // Takes a copy of the bound child, changes only its tiling and binds it again. Under linear
      // decal a one-pixel map has its full value only at its centre and fades towards the edges,
      // so pixels would otherwise see weakened adjustments.
      DevelopChild c = b.inputs().child(name[3] == 'A'   ? pm::develop::DevelopChildSlot::locA
                                        : name[3] == 'B' ? pm::develop::DevelopChildSlot::locB
                                                         : pm::develop::DevelopChildSlot::locC);
      c.tiling = pm::develop::ChildTiling::clamp;
      b.setChild(name, c);
    }
    EXPECT_EQ(!bitIdentical(developCard(b.inputs(), card), atRest), l.acts)
        << "la " << l.la.r << "/" << l.la.g << "/" << l.la.b << " lb " << l.lb.r << "/" << l.lb.b << " lcs "
        << l.lcs.r;
  }
}

TEST(DevelopKernel, CeilingVariantAndKeyMix) {
  Card card = makeCard();
  // The ceiling variant at base 3.8 is the plain kernel; a higher base raises the shoulder.
  DevelopEffectBuilder plain = restBuilder(card);
  DevelopEffectBuilder ceiling = restBuilder(card, true);
  // Linear output matters here: the encoding caps bright values, and that could hide the
  // difference in height that the last comparison looks for.
  for (DevelopEffectBuilder* b : {&plain, &ceiling}) {
    b->setUniform("uPreserveHighlights", 1.0f);
    b->setUniform("uExposure", 2.0f);
    b->setUniform("uOutputLinear", 1.0f);
  }
  EXPECT_TRUE(bitIdentical(developCard(plain.inputs(), card), developCard(ceiling.inputs(), card)));
  // Only the ceiling builder can take this value. Patch 11 enters at 8 and two stops bring it to
  // 32, well into the range that the highlight ceiling compresses.
  ceiling.setUniform("uPreserveRestBase", 12.0f);
  std::vector<Vec4f> high = developCard(ceiling.inputs(), card), low = developCard(plain.inputs(), card);
  EXPECT_GT(high[11].g, low[11].g) << "linear 8 pushed two stops keeps more of its height";

  // The key: 0 gives the input under the plain transfer, 1 the developed pixel.
  for (float key : {0.0f, 1.0f}) {
    DevelopEffectBuilder b = restBuilder(card);
    b.setUniform("uExposure", 1.0f);
    // Developed before the key is switched on, so it serves as the unmixed result for the key = 1
    // case.
    std::vector<Vec4f> developed = developCard(b.inputs(), card);
    b.setUniform("uKeyOn", 1.0f);
    DevelopChild k = imageChild(Raster::makeFloat(RasterFormat::kGrayFloat, 1, 1, {key}));
    k.tiling = pm::develop::ChildTiling::clamp;
    b.setChild("keyTex", k);
    std::vector<Vec4f> out = developCard(b.inputs(), card);
    for (int x = 0; x < card.width; ++x) {
      if (key == 1.0f) {
        EXPECT_EQ(out[x].g, developed[x].g);
      } else {
        // With key 0 even the exposure is absent: a green of 0.18 comes out as about 0.461, the
        // encoding of 0.18 and not of 0.36. Values above 1, such as the patch at 8, end at 1.
        EXPECT_FLOAT_EQ(out[x].g, std::clamp(pm::develop::srgbEncodeOpen(card.rgba[x * 4 + 1]), 0.0f, 1.0f));
      }
    }
  }
}

} // namespace
