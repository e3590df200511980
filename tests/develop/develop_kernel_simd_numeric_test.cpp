// SPDX-License-Identifier: GPL-3.0-or-later
// The develop rows on every compiled SIMD target against the scalar rows: groups of stages (rest,
// typical, every stage on, the other outputs, other samplings), widths with tails, inputs from −1
// to 64; the half-float rows bit for bit the float rows rounded; and controls inside their skip
// thresholds bit-identical to rest on the vector path too.
#include "develop/develop_kernel.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "develop/node_spaces.h"
#include "develop_reference.h"
#include "develop_simd_targets.h"

namespace kernel_simd_test {

using pm::develop::ChildSampling;
using pm::develop::ChildTiling;
using pm::develop::DevelopChild;
using pm::develop::DevelopInputs;
using pm::develop::DevelopUniforms;
using pm::develop::Raster;
using pm::develop::RasterFormat;
using pm::develop::RasterRef;

RasterRef halfRaster(int w, int h, const std::vector<float>& rgba) {
  std::vector<uint16_t> bits(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i) bits[i] = pm::develop::floatToHalfSigned(rgba[i]);
  return Raster::makeHalf(w, h, std::move(bits));
}

// Every third pixel anywhere in −1..64 (with `ordinary`, in the ordinary range too), the rest mostly
// in the ordinary range, a few exact greys; alpha 1.
RasterRef sourceRaster(int w, int h, uint32_t seed, bool nonNegative = false, bool ordinary = false) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> wide(ordinary ? -0.05f : -1.0f, ordinary ? 1.3f : 64.0f),
      low(-0.05f, 1.3f);
  std::vector<float> rgba;
  for (int i = 0; i < w * h; ++i) {
    if (i % 3 == 0) {
      rgba.insert(rgba.end(), {wide(rng), wide(rng), wide(rng), 1.0f});
    } else if (i % 7 == 1) {
      float v = low(rng);
      rgba.insert(rgba.end(), {v, v, v, 1.0f});
    } else {
      rgba.insert(rgba.end(), {low(rng), low(rng), low(rng), 1.0f});
    }
  }
  if (!ordinary) rgba[0] = -1.0f, rgba[1] = 64.0f;
  if (nonNegative) {
    for (float& v : rgba) v = std::fabs(v);
  }
  return halfRaster(w, h, rgba);
}

DevelopChild imageChild(RasterRef image, ChildTiling tiling = ChildTiling::decal,
                        ChildSampling sampling = ChildSampling::linear) {
  DevelopChild c;
  c.image = std::move(image);
  c.tiling = tiling;
  c.sampling = sampling;
  return c;
}

// Strips and atlases with some shape in every row, so a lane reading the wrong texel shows.
struct Children {
  DevelopChild curve, hsl, cg, bw, lut, mask, key;
  Children() {
    std::vector<float> curveV, hslV, cgV, bwV;
    for (int row = 0; row < 2; ++row) {
      for (int i = 0; i < 1024; ++i) {
        float x = float(i) / 1023.0f;
        if (row == 0) {
          curveV.insert(curveV.end(), {x - 0.08f * std::sin(6.2831853f * x), 0, 0, 1});
        } else {
          curveV.insert(curveV.end(), {x * x, x * 0.9f + 0.05f, std::sqrt(x), 1});
        }
      }
    }
    for (int row = 0; row < 6; ++row) {
      for (int i = 0; i < 1024; ++i) {
        float x = float(i) / 1023.0f;
        hslV.insert(hslV.end(), {0.5f + 0.08f * std::sin(6.2831853f * x + float(row)), 0, 0, 1});
      }
    }
    for (int i = 0; i < 1024; ++i) {
      float x = float(i) / 1023.0f;
      cgV.insert(cgV.end(), {1.0f + 0.2f * x, 1.0f - 0.1f * x, 1.0f - 0.2f * x, 1});
      bwV.insert(bwV.end(), {0.4f + 0.2f * std::cos(6.2831853f * x), 0, 0, 1});
    }
    for (int i = 0; i < 1024; ++i) cgV.insert(cgV.end(), {1.05f - 0.1f * float(i) / 1023.0f, 0, 0, 1});
    curve = imageChild(halfRaster(1024, 2, curveV), ChildTiling::clamp);
    hsl = imageChild(halfRaster(1024, 6, hslV), ChildTiling::clamp);
    cg = imageChild(halfRaster(1024, 2, cgV), ChildTiling::clamp);
    bw = imageChild(halfRaster(1024, 1, bwV), ChildTiling::clamp);
    // A 5-node LUT: a warm, slightly contrasty bend of the identity.
    const int n = 5;
    std::vector<float> lutV(std::size_t(n * n * n) * 4);
    for (int g = 0; g < n; ++g) {
      for (int b = 0; b < n; ++b) {
        for (int r = 0; r < n; ++r) {
          float* p = &lutV[(std::size_t(g) * n * n + std::size_t(b) * n + std::size_t(r)) * 4];
          float fr = float(r) / (n - 1), fg = float(g) / (n - 1), fb = float(b) / (n - 1);
          p[0] = fr * fr * 0.3f + fr * 0.75f, p[1] = fg, p[2] = fb * 0.9f, p[3] = 1;
        }
      }
    }
    lut = imageChild(Raster::makeFloat(RasterFormat::kRGBAFloat, n * n, n, lutV), ChildTiling::clamp,
                     ChildSampling::nearest);
    std::vector<float> maskV, keyV;
    for (int i = 0; i < 40 * 6; ++i) {
      maskV.push_back(0.2f + 0.05f * float(i % 40));
      keyV.push_back(float(i % 13) / 12.0f * 1.2f - 0.1f);
    }
    mask = imageChild(Raster::makeFloat(RasterFormat::kGrayFloat, 40, 6, maskV), ChildTiling::clamp);
    key = imageChild(Raster::makeFloat(RasterFormat::kGrayFloat, 40, 6, keyV), ChildTiling::clamp);
    // The key is read in a unit square over the source.
    key.toImage[0] = 40.0f, key.toImage[4] = 6.0f;
  }
};

DevelopInputs baseInputs(const RasterRef& source, const Children& ch) {
  DevelopInputs in;
  in.u = pm::develop::restDevelopUniforms();
  for (DevelopChild& c : in.children) c.image = pm::develop::developPlaceholderRaster();
  in.children[int(pm::develop::DevelopChildSlot::src)] = imageChild(source);
  in.children[int(pm::develop::DevelopChildSlot::srcRaw)] = imageChild(source);
  in.children[int(pm::develop::DevelopChildSlot::curveTex)] = ch.curve;
  in.children[int(pm::develop::DevelopChildSlot::hslTex)] = ch.hsl;
  in.children[int(pm::develop::DevelopChildSlot::cgTex)] = ch.cg;
  in.children[int(pm::develop::DevelopChildSlot::bwTex)] = ch.bw;
  in.children[int(pm::develop::DevelopChildSlot::lutTex)] = ch.lut;
  in.children[int(pm::develop::DevelopChildSlot::maskTex)] = ch.mask;
  in.children[int(pm::develop::DevelopChildSlot::keyTex)] = ch.key;
  in.u.uWB = {1.6f, 1.0f, 1.3f};
  in.u.uSrcSize = {float(source->width()), float(source->height())};
  return in;
}

// The controls a typical edit moves.
void typical(DevelopUniforms& u) {
  u.uExposure = 0.4f, u.uContrast = 0.25f, u.uHighlights = -0.5f, u.uShadows = 0.4f;
  u.uWhites = 0.2f, u.uBlacks = -0.2f, u.uSaturation = 0.15f, u.uClarity = 0.3f;
  u.uSharpAmount = 0.4f, u.uSharpRadius = 1.0f, u.uSharpDetail = 0.25f, u.uCurveOn = 1;
}

// Every stage on.
void heavy(DevelopUniforms& u) {
  typical(u);
  u.uDehaze = 0.3f, u.uTexture = 0.5f, u.uTextureRadius = 1.5f, u.uSharpMasking = 0.4f;
  u.uSatSmart = 0.3f, u.uSatLab = -0.4f, u.uDesatGray = 0.5f, u.uDensity = 0.3f, u.uDensitySmart = 0.4f;
  u.uVibrance = -0.5f, u.uCGOn = 1, u.uBWOn = 1, u.uHSLOn = 1, u.uCurveChanOn = 1, u.uCWOn = 1;
  u.uCWX = {0.3f, -0.2f, 0.1f, 0.05f}, u.uCWY = {0.1f, 0.3f, -0.2f, 0}, u.uCWLuma = {0.2f, 0, -0.1f, 0};
  u.uCWSat = {1.2f, 0.9f, 1.1f, 1.05f};
  u.uPreserveHighlights = 1, u.uPreserveColors = 1, u.uHasMask = 1;
  u.uPrintSim = 1, u.uFilmSimAmount = 0.6f, u.uPrintL0 = 0.1f, u.uPrintL1 = 0.9f;
  u.uLookOn = 1, u.uLookContrast = 0.3f, u.uLookSat = 1.1f, u.uLookShadow = {0.02f, 0, -0.02f};
  u.uCMYK = 1, u.uPrintSimAmount = 0.5f, u.uKStart = 0.2f, u.uKMax = 0.8f, u.uInkC = 1.2f;
  u.uHasLUT = 1, u.uLUTSize = 5, u.uLUTDomain = 0;
  u.uVigAmount = -0.4f, u.uVigRoundness = 0.3f, u.uVigHighlights = 0.5f;
  u.uGrain = 0.3f, u.uGrainRough = 0.4f;
}

// Local adjustment maps that change across the picture: exposure, contrast and shadows; temperature,
// tint and hue; saturation. Their first column is at rest, so some lanes skip the maps' passes.
void localMaps(DevelopInputs& in) {
  const int mw = 8, mh = 6;
  std::vector<float> a, b, c;
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x) {
      const float fx = float(x) / (mw - 1), fy = float(y) / (mh - 1), on = x == 0 ? 0.0f : 1.0f;
      a.insert(a.end(), {on * (2.5f * fx - 1.0f), on * (0.6f * fy - 0.3f), on * (0.8f * fx * fy - 0.3f), 1});
      b.insert(b.end(), {on * (40.0f * fy - 20.0f), on * (10.0f - 20.0f * fx), on * (30.0f * fx - 15.0f), 1});
      c.insert(c.end(), {on * (0.5f - fx * fy), 0, 0, 1});
    }
  const pm::develop::DevelopChildSlot slots[3] = {pm::develop::DevelopChildSlot::locA,
                                                  pm::develop::DevelopChildSlot::locB,
                                                  pm::develop::DevelopChildSlot::locC};
  const std::vector<float>* values[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    DevelopChild& map = in.children[int(slots[i])];
    map = imageChild(halfRaster(mw, mh, *values[i]), ChildTiling::clamp);
    map.toImage[0] = float(mw), map.toImage[4] = float(mh);
  }
  in.u.uLocOn = 1;
}

// A develop in a node's colour space (the space's model and matrices, transfer code `gamma`).
void node(DevelopUniforms& u, const char* space, int gamma) {
  pm::develop::setNodeUniforms(u,
                               pm::develop::JWNodeSpaceFor(pm::develop::JWNodeColorSpaceIndex(space), gamma));
}

// HSL, black-and-white and grading strips `width` texels wide with strong shapes (a width other
// than 1024 is read under a matching scale, so it samples the same curves).
// HSL rows from restFrom on are at rest (0.5 throughout), as the three by-hue sliders leave them.
void strongColourStrips(DevelopInputs& in, int width, int restFrom = 6) {
  std::vector<float> hsl, bw, cg;
  for (int row = 0; row < 6; ++row)
    for (int i = 0; i < width; ++i) {
      const float x = float(i) / float(width - 1);
      const float v = row >= restFrom ? 0.5f
                      : row == 0
                          ? 0.5f + 0.45f * std::sin(6.2831853f * x * 2.0f)
                          : 0.15f + 0.8f * std::fabs(std::sin(3.14159265f * (x * (1.0f + float(row)))));
      hsl.insert(hsl.end(), {v, 0, 0, 1});
    }
  for (int i = 0; i < width; ++i) {
    const float x = float(i) / float(width - 1);
    bw.insert(bw.end(), {std::fabs(std::sin(9.0f * x)), 0, 0, 1});
    cg.insert(cg.end(), {0.6f + 0.8f * x, 1.4f - 0.9f * x * x, 0.3f + std::sqrt(x), 1});
  }
  for (int i = 0; i < width; ++i) cg.insert(cg.end(), {1.2f - 0.7f * float(i) / float(width - 1), 0, 0, 1});
  auto strip = [&](int rows, const std::vector<float>& v) {
    DevelopChild c = imageChild(halfRaster(width, rows, v), ChildTiling::clamp);
    c.toImage[0] = float(width) / 1024.0f;
    return c;
  };
  in.children[int(pm::develop::DevelopChildSlot::hslTex)] = strip(6, hsl);
  in.children[int(pm::develop::DevelopChildSlot::bwTex)] = strip(1, bw);
  in.children[int(pm::develop::DevelopChildSlot::cgTex)] = strip(2, cg);
}

// A curve strip `width` texels wide: a gentle master curve in row 0 and strong channel curves in
// row 1 (a steep S on red, green turned over, a wave on blue that rises past 1), read under a
// matching scale when the width is not 1024. Where a curve is steep its output stays clear of 0:
// there a half step of the output is far smaller than the rounding of the stages before, which
// the slope carries through whichever road the curve takes.
void strongChannelCurves(DevelopInputs& in, int width) {
  std::vector<float> v;
  for (int i = 0; i < width; ++i) {
    const float x = float(i) / float(width - 1);
    v.insert(v.end(), {x - 0.05f * std::sin(6.2831853f * x), 0, 0, 1});
  }
  for (int i = 0; i < width; ++i) {
    const float x = float(i) / float(width - 1);
    const float s = x * x * (3.0f - 2.0f * x);
    v.insert(v.end(),
             {s * s * (3.0f - 2.0f * s), 0.9f - 0.7f * x, 0.7f + 0.4f * std::sin(12.566371f * x), 1});
  }
  DevelopChild c = imageChild(halfRaster(width, 2, v), ChildTiling::clamp);
  c.toImage[0] = float(width) / 1024.0f;
  in.children[int(pm::develop::DevelopChildSlot::curveTex)] = c;
}

// A LUT of n nodes as the .cube loader lays it out (a half atlas, sampled linearly under clamp
// tiling, as the develop binds it): channels that cross (red takes some of green and blue, blue
// of red's complement) with a wave on red, every output clear of 0 and the slopes moderate, so
// a half step of the input moves the output by about that much.
void crossingLUT(DevelopInputs& in, int n) {
  std::vector<float> triples;
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const float fr = float(r) / float(n - 1), fg = float(g) / float(n - 1), fb = float(b) / float(n - 1);
        triples.insert(triples.end(),
                       {0.05f + 0.8f * fr + 0.1f * fg * fb + 0.04f * std::sin(6.2831853f * fb),
                        0.08f + 0.75f * fg + 0.12f * fr * fr, 0.1f + 0.6f * fb + 0.2f * (1.0f - fr) * fg});
      }
  in.children[int(pm::develop::DevelopChildSlot::lutTex)] =
      imageChild(pm::develop::JWLUTStripImage(triples, n), ChildTiling::clamp);
  in.u.uHasLUT = 1, in.u.uLUTSize = float(n);
}

// Both ceilings on, without the regional base.
void ceilings(DevelopUniforms& u) {
  u.uPreserveHighlights = 1, u.uPreserveColors = 1, u.uHasMask = 0;
}

// A key that is 0 over the left half of the picture and the top row and rises to past 1 over the
// rest, as a layer limited to a mask in one part of the picture has it: whole vectors of lanes
// read 0 there and take the key input alone.
void keyInPart(DevelopInputs& in) {
  const int kw = 16, kh = 6;
  std::vector<float> v;
  for (int y = 0; y < kh; ++y)
    for (int x = 0; x < kw; ++x) v.push_back(x < kw / 2 || y == 0 ? 0.0f : float(x - kw / 2) / 6.0f);
  DevelopChild& key = in.children[int(pm::develop::DevelopChildSlot::keyTex)];
  key = imageChild(Raster::makeFloat(RasterFormat::kGrayFloat, kw, kh, v), ChildTiling::clamp);
  key.toImage[0] = float(kw), key.toImage[4] = float(kh);
  in.u.uKeyOn = 1;
}

// A key that is 0 everywhere but along its last column and its last row: pixels past the
// picture's right and bottom edges read those texels, and the pixels beside them are mixed.
void keyAtEdges(DevelopInputs& in) {
  const int kw = 16, kh = 6;
  std::vector<float> v;
  for (int y = 0; y < kh; ++y)
    for (int x = 0; x < kw; ++x) v.push_back(x == kw - 1 || y == kh - 1 ? 0.7f : 0.0f);
  DevelopChild& key = in.children[int(pm::develop::DevelopChildSlot::keyTex)];
  key = imageChild(Raster::makeFloat(RasterFormat::kGrayFloat, kw, kh, v), ChildTiling::clamp);
  key.toImage[0] = float(kw), key.toImage[4] = float(kh);
  in.u.uKeyOn = 1;
}

struct Group {
  std::string name;
  std::function<void(DevelopInputs&)> apply;
  bool vectorised = true;
  int beyond = 0;           // destination pixels past the picture's right and bottom edges
  bool nonNegative = false; // a source without negative values (the taps' luminance shortcut)
  // A source in the ordinary range only: in a log or PQ node space, values far past white saturate
  // the way back, where a rounding of the sharpening's or exposure's input moves a clipped channel's
  // neighbour by many half steps.
  bool ordinary = false;
};

std::vector<Group> groups() {
  auto srcChild = [](DevelopInputs& in) -> DevelopChild& {
    return in.children[int(pm::develop::DevelopChildSlot::src)];
  };
  std::vector<Group> all = {
      {"rest", [](DevelopInputs&) {}},
      {"typical", [](DevelopInputs& in) { typical(in.u); }},
      {"heavy", [](DevelopInputs& in) { heavy(in.u); }},
      {"heavy, ceiling variant, HDR 4, unclamped",
       [](DevelopInputs& in) {
         heavy(in.u);
         in.ceilingVariant = true, in.u.uPreserveRestBase = 6.0f, in.u.uEDRHeadroom = 4, in.u.uUnclamped = 1;
         in.u.uLUTDomain = 3, in.u.uCMYKDebug = 6, in.u.uVigStyle = 2, in.u.uGrainRough = -0.5f;
         in.u.uKeyOn = 1, in.u.uNROn = 1;
       }},
      {"scene-linear with key",
       [](DevelopInputs& in) {
         typical(in.u);
         in.u.uOutputLinear = 1, in.u.uKeyOn = 1, in.u.uTexture = -0.4f, in.u.uLUTDomain = 2;
       }},
      {"lightening vignette, LUT domain 1, brighter",
       [](DevelopInputs& in) {
         heavy(in.u);
         in.u.uExposure = 1.5f, in.u.uLUTDomain = 1, in.u.uVigAmount = 0.5f, in.u.uVigStyle = 3;
         in.u.uBlacks = 0.5f, in.u.uDehaze = -0.4f, in.u.uHighlights = 0.7f;
       }},
      {"heavy on a source without negatives",
       [](DevelopInputs& in) {
         heavy(in.u);
         in.u.uTexture = 0.5f, in.u.uSharpMasking = 0.3f;
       },
       true, 5, true},
      {"wheels lifting past 1 into the tone curve",
       [](DevelopInputs& in) {
         typical(in.u);
         in.u.uCWOn = 1, in.u.uCWLuma = {0, 0, 0.3f, 0.4f};
       }},
      {"nearest sampling, clamp tiling",
       [srcChild](DevelopInputs& in) {
         typical(in.u);
         in.u.uTexture = 0.6f, in.u.uSharpRadius = 0.7f;
         srcChild(in).sampling = ChildSampling::nearest, srcChild(in).tiling = ChildTiling::clamp;
       }},
      {"source under a matrix",
       [srcChild](DevelopInputs& in) {
         typical(in.u);
         const float m[6] = {0.5f, 0, 0.25f, 0, 0.5f, 0.25f};
         std::copy(std::begin(m), std::end(m), srcChild(in).toImage);
       }},
      {"destination past the picture's edges",
       [](DevelopInputs& in) {
         typical(in.u);
         in.u.uTexture = 0.5f, in.u.uSharpMasking = 0.3f;
       },
       true, 9},
      {"destination past the edges, clamp tiling",
       [srcChild](DevelopInputs& in) {
         typical(in.u);
         srcChild(in).tiling = ChildTiling::clamp;
       },
       true, 9},
      {"ceilings without a regional base", [](DevelopInputs& in) { typical(in.u), ceilings(in.u); }},
      {"ceilings with a regional base",
       [](DevelopInputs& in) {
         typical(in.u), ceilings(in.u);
         in.u.uHasMask = 1;
       }},
      {"ceilings with a regional base: a half mask under a scaled, shifted matrix",
       [](DevelopInputs& in) {
         typical(in.u), ceilings(in.u);
         in.u.uHasMask = 1;
         // Values that change along both axes, read between texels, past every edge (the clamp)
         // and from rows below the mask's top.
         const int mw = 9, mh = 7;
         std::vector<float> v(std::size_t(mw * mh) * 4);
         for (int y = 0; y < mh; ++y)
           for (int x = 0; x < mw; ++x) {
             float* p = &v[(std::size_t(y) * mw + std::size_t(x)) * 4];
             p[0] = 0.15f + 0.07f * float(x) + 0.11f * float((x * 3 + y * 5) % 7), p[1] = p[2] = 0, p[3] = 1;
           }
         DevelopChild mask = imageChild(halfRaster(mw, mh, v), ChildTiling::clamp);
         const float toMask[6] = {0.061f, 0.004f, -0.7f, -0.003f, 0.8f, 2.3f};
         std::copy(std::begin(toMask), std::end(toMask), mask.toImage);
         in.children[int(pm::develop::DevelopChildSlot::maskTex)] = mask;
       }},
      {"ceilings without a regional base, all below their knee",
       [](DevelopInputs& in) {
         typical(in.u), ceilings(in.u);
         in.u.uWB = {0.012f, 0.01f, 0.011f};
       }},
      {"ceiling variant with a rest base below 1",
       [](DevelopInputs& in) {
         typical(in.u), ceilings(in.u);
         in.ceilingVariant = true, in.u.uPreserveRestBase = 0.5f, in.u.uExposure = -2.0f;
       }},
      {"translucent texels inside the picture",
       [srcChild](DevelopInputs& in) {
         typical(in.u);
         in.u.uTexture = 0.5f, in.u.uSharpMasking = 0.3f;
         // Alpha below 1 at some texels of row 2 and at the first texel of the last row: the taps
         // over these rows must read the alpha plane (under both tilings).
         const RasterRef& img = srcChild(in).image;
         const int w = img->width(), h = img->height();
         std::vector<float> rgba(img->halfPixels().size());
         for (std::size_t i = 0; i < rgba.size(); ++i)
           rgba[i] = pm::develop::halfToFloat(img->halfPixels()[i]);
         for (int x = 0; x < w; x += 5) rgba[(std::size_t(2) * w + x) * 4 + 3] = x % 2 ? 0.995f : 0.4f;
         rgba[std::size_t(h - 1) * w * 4 + 3] = 0.0f;
         srcChild(in).image = halfRaster(w, h, rgba);
         if (w % 2) srcChild(in).tiling = ChildTiling::clamp;
       },
       true, 3},
      {"node prelude on, identity matrices", [](DevelopInputs& in) { typical(in.u), in.u.uNodeOn = 1; }},
      // The node models beyond the matrix (HSL and HSV with the curve's node mask, CIELAB), with
      // texture, edge masking and a texture radius between texels.
      {"node: HSL, sRGB, every stage",
       [](DevelopInputs& in) {
         heavy(in.u), node(in.u, "hsl", pm::develop::JWNodeGammaIndex("srgb"));
         in.u.uTextureRadius = 1.3f;
       }},
      {"node: HSV, S-Log3",
       [](DevelopInputs& in) {
         typical(in.u), node(in.u, "hsv", pm::develop::JWNodeGammaIndex("sony-slog3"));
         in.u.uTexture = 0.5f, in.u.uSharpMasking = 0.3f;
       }},
      {"node: HSL, linear, scene-linear output with key",
       [](DevelopInputs& in) {
         typical(in.u), node(in.u, "hsl", 0);
         in.u.uOutputLinear = 1, in.u.uKeyOn = 1;
       }},
      {"node: CIELAB, key, HDR 4, unclamped",
       [](DevelopInputs& in) {
         typical(in.u), node(in.u, "lab", 0);
         in.u.uKeyOn = 1, in.u.uNROn = 1, in.u.uEDRHeadroom = 4, in.u.uUnclamped = 1, in.u.uTexture = -0.4f;
       }},
      {"key 0 over part of the picture", [](DevelopInputs& in) { heavy(in.u), keyInPart(in); }},
      {"key only along its last column and row, past the edges",
       [](DevelopInputs& in) { typical(in.u), keyAtEdges(in); }, true, 5},
      {"key 0 over part of the picture, towards the raw source, HDR 4, unclamped",
       [](DevelopInputs& in) {
         typical(in.u), keyInPart(in);
         in.u.uNROn = 1, in.u.uEDRHeadroom = 4, in.u.uUnclamped = 1;
       }},
      {"key 0 over part of the picture, scene-linear output",
       [](DevelopInputs& in) {
         typical(in.u), keyInPart(in);
         in.u.uOutputLinear = 1;
       }},
      {"node: CIELAB, key 0 over part of the picture",
       [](DevelopInputs& in) { typical(in.u), node(in.u, "lab", 0), keyInPart(in); }},
      {"node: HSL, key 0 over part of the picture, scene-linear output",
       [](DevelopInputs& in) {
         typical(in.u), node(in.u, "hsl", 0), keyInPart(in);
         in.u.uOutputLinear = 1;
       }},
      {"node: HSV, PQ, nearest sampling, clamp tiling, past the edges",
       [srcChild](DevelopInputs& in) {
         typical(in.u), node(in.u, "hsv", pm::develop::JWNodeGammaIndex("st2084"));
         in.u.uTexture = 0.6f, in.u.uSharpRadius = 0.7f;
         srcChild(in).sampling = ChildSampling::nearest, srcChild(in).tiling = ChildTiling::clamp;
       },
       true, 9},
      // The colour-by-hue steps on strips with strong shapes: hue shifts that wrap past red,
      // saturation gains to 8, lightness gains to 4, a black-and-white mix from 0 to 2, a grade
      // that tints hard and darkens. 1024-wide strips read through tables on vectors; a strip
      // of another width (under a matching matrix) runs per lane.
      {"colour by hue: strong HSL, black and white, grading, desaturated whites",
       [](DevelopInputs& in) {
         typical(in.u), strongColourStrips(in, 1024);
         in.u.uHSLOn = 1, in.u.uBWOn = 1, in.u.uCGOn = 1, in.u.uVibrance = -0.8f, in.u.uDesatWhiteMax = 0.7f;
       }},
      {"colour by hue: strong HSL alone on the whole range",
       [](DevelopInputs& in) {
         strongColourStrips(in, 1024);
         in.u.uHSLOn = 1, in.u.uExposure = 1.0f;
       },
       true, 0, false, true},
      {"colour by hue: strong HSL by hue, the rows by lightness and saturation at rest",
       [](DevelopInputs& in) {
         typical(in.u), strongColourStrips(in, 1024, 3);
         in.u.uHSLOn = 1, in.u.uVibrance = 0.4f;
       }},
      {"colour by hue: strips of another width, per lane",
       [](DevelopInputs& in) {
         typical(in.u), strongColourStrips(in, 512);
         in.u.uHSLOn = 1, in.u.uBWOn = 1, in.u.uCGOn = 1, in.u.uVibrance = -0.3f;
       }},
      // The channel curves on strong shapes: read through tables on vectors from a 1024-wide
      // strip, with channels past white in the looks' input kept; per lane from another width.
      {"channel curves: strong shapes after the master curve",
       [](DevelopInputs& in) {
         typical(in.u), strongChannelCurves(in, 1024);
         in.u.uCurveChanOn = 1;
       }},
      {"channel curves: strong shapes alone, channels past white",
       [](DevelopInputs& in) {
         strongChannelCurves(in, 1024);
         in.u.uCurveChanOn = 1, in.u.uExposure = 1.5f;
       }},
      {"channel curves: a strip of another width, per lane",
       [](DevelopInputs& in) {
         typical(in.u), strongChannelCurves(in, 512);
         in.u.uCurveChanOn = 1;
       }},
      // A strong look alone (a crossing matrix, saturation, a mono mix, hard contrast, lift and
      // gain, tints), on channels past white too.
      {"look: strong, alone, channels past white",
       [](DevelopInputs& in) {
         DevelopUniforms& u = in.u;
         u.uLookOn = 1, u.uExposure = 1.2f;
         u.uLookR = {0.9f, 0.2f, -0.1f}, u.uLookG = {0.05f, 0.85f, 0.1f}, u.uLookB = {-0.1f, 0.15f, 1.05f};
         u.uLookSat = 1.4f, u.uLookMono = 0.3f, u.uLookMonoW = {0.5f, 0.4f, 0.1f};
         u.uLookContrast = 0.8f, u.uLookLift = 0.04f, u.uLookGain = 0.95f;
         u.uLookShadow = {0.05f, -0.02f, 0.08f}, u.uLookHigh = {0.06f, 0.03f, -0.04f};
       }},
      // Strong colour wheels: a puck and a luma offset in every zone, zone rings that saturate
      // and desaturate, a master saturation past 1 and narrow and wide zone ranges.
      {"colour wheels: strong, every zone, after the typical edit",
       [](DevelopInputs& in) {
         typical(in.u);
         DevelopUniforms& u = in.u;
         u.uCWOn = 1, u.uCWX = {0.6f, -0.5f, 0.4f, -0.2f}, u.uCWY = {-0.4f, 0.7f, 0.3f, 0.25f};
         u.uCWLuma = {0.3f, -0.25f, 0.2f, 0.1f}, u.uCWSat = {1.6f, 0.5f, 1.3f, 1.4f};
         u.uCWRange = {0.08f, 0.22f, 0.4f};
       }},
      {"colour wheels: strong, alone, channels past white",
       [](DevelopInputs& in) {
         DevelopUniforms& u = in.u;
         u.uExposure = 1.2f;
         u.uCWOn = 1, u.uCWX = {-0.7f, 0.3f, -0.6f, 0.1f}, u.uCWY = {0.5f, -0.6f, 0.2f, -0.3f};
         u.uCWLuma = {-0.2f, 0.35f, -0.3f, 0.05f}, u.uCWSat = {0.3f, 2.0f, 0.7f, 0.8f};
         u.uCWRange = {0.3f, 0.22f, 0.1f};
       }},
      {"local maps on", [](DevelopInputs& in) { typical(in.u), localMaps(in); }},
      {"local maps on, every stage, lifted blacks",
       [](DevelopInputs& in) {
         heavy(in.u), localMaps(in);
         in.u.uBlacks = 0.4f;
       }},
      {"local maps on, dehaze, black and white",
       [](DevelopInputs& in) {
         typical(in.u), localMaps(in);
         in.u.uDehaze = 0.5f, in.u.uBWOn = 1, in.u.uPreserveHighlights = 1, in.u.uPreserveColors = 1;
       },
       true, 9},
  };
  // Sources without negative values, where a node that is a matrix alone lets the taps between
  // texels read the luminance plane of node channels, and where a curve, another model or a node
  // channel below 0 must keep them converting their footprint's colour.
  struct PositiveNode {
    const char* name;
    std::function<void(DevelopUniforms&)> set;
    bool ordinary;
  };
  const PositiveNode positiveNodes[] = {
      {"ProPhoto, linear", [](DevelopUniforms& u) { node(u, "prophoto", 0); }, false},
      {"Rec. 2020, linear", [](DevelopUniforms& u) { node(u, "rec2020", 0); }, false},
      {"a matrix that takes red below 0 where green outweighs it",
       [](DevelopUniforms& u) {
         pm::develop::JWNodeSpace space;
         space.to = {1, -0.5, 0, 0, 1, 0, 0, 0, 1};
         space.from = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};
         space.identity = false;
         pm::develop::setNodeUniforms(u, space);
       },
       false},
      {"Rec. 2020, S-Log3",
       [](DevelopUniforms& u) { node(u, "rec2020", pm::develop::JWNodeGammaIndex("sony-slog3")); }, true},
      {"HSL, linear", [](DevelopUniforms& u) { node(u, "hsl", 0); }, false},
      {"CIELAB", [](DevelopUniforms& u) { node(u, "lab", 0); }, false},
  };
  for (const PositiveNode& p : positiveNodes) {
    // Half-float rows split on the vector target, float rows through the scalar split.
    for (bool floats : {false, true}) {
      all.push_back(
          {std::string("node on a ") + (floats ? "float " : "") + "source without negatives: " + p.name,
           [set = p.set, floats, srcChild](DevelopInputs& in) {
             typical(in.u), set(in.u);
             in.u.uTexture = 0.5f, in.u.uTextureRadius = 1.3f, in.u.uSharpMasking = 0.3f;
             if (!floats) return;
             const RasterRef& img = srcChild(in).image;
             std::vector<float> rgba(img->halfPixels().size());
             for (std::size_t i = 0; i < rgba.size(); ++i)
               rgba[i] = pm::develop::halfToFloat(img->halfPixels()[i]);
             srcChild(in).image =
                 Raster::makeFloat(RasterFormat::kRGBAFloat, img->width(), img->height(), rgba);
           },
           true, 0, true, p.ordinary});
    }
  }
  // The creative LUT read by gathers from its atlas, in each domain, on lattices of 2, 33 and 65
  // nodes; after the typical edit, and alone on the whole range (channels past white kept by the
  // one clamp reach it too).
  for (int domain = 0; domain < 4; ++domain) {
    for (int n : {2, 33, 65}) {
      for (bool alone : {false, true}) {
        all.push_back({"LUT: " + std::to_string(n) + " nodes, domain " + std::to_string(domain) +
                           (alone ? ", alone, brighter" : ", after the typical edit"),
                       [domain, n, alone](DevelopInputs& in) {
                         if (alone) {
                           in.u.uExposure = 1.0f;
                         } else {
                           typical(in.u);
                         }
                         crossingLUT(in, n);
                         in.u.uLUTDomain = float(domain);
                       }});
      }
    }
  }
  // Every transfer code the prelude knows, on a matrix space that is not the working one.
  for (int gamma = 0; gamma < pm::develop::kJWNodeGammaCount; ++gamma) {
    const std::string id = pm::develop::kJWNodeGammas[std::size_t(gamma)].id;
    all.push_back({"node: Rec. 2020, " + id,
                   [gamma](DevelopInputs& in) {
                     typical(in.u), node(in.u, "rec2020", gamma);
                     in.u.uTexture = 0.4f;
                   },
                   true, 0, false, true});
  }
  return all;
}

// Each compiled target in turn, checking that developRows runs on it.
int forEachTarget(const std::function<void(const std::string&)>& body) {
  return develop_simd::forEachTarget([&](int64_t target) {
    EXPECT_EQ(pm::develop::developRowsTarget(), target) << hwy::TargetName(target);
    body(hwy::TargetName(target));
  });
}

TEST(DevelopKernelSimd, EqualsScalarWithinHalfStepOnEveryTarget) {
  const Children children;
  const int height = 5;
  int targets = forEachTarget([&](const std::string& target) {
    for (int width : {1, 7, 63, 65, 130}) {
      const RasterRef source = sourceRaster(width, height, uint32_t(width));
      const RasterRef positive = sourceRaster(width, height, uint32_t(width), true);
      const RasterRef ordinary = sourceRaster(width, height, uint32_t(width), false, true);
      const RasterRef positiveOrdinary = sourceRaster(width, height, uint32_t(width), true, true);
      for (const Group& group : groups()) {
        DevelopInputs in = baseInputs(group.nonNegative && group.ordinary ? positiveOrdinary
                                      : group.nonNegative                 ? positive
                                      : group.ordinary                    ? ordinary
                                                                          : source,
                                      children);
        group.apply(in);
        // The full-resolution taps, as the scalar rows take them (the luma plane's form is held
        // to the portable build below).
        in.detailFullTaps = true;
        EXPECT_EQ(pm::develop::developRowsVectorised(in), group.vectorised) << group.name;
        // A band that does not start at the top.
        const int y0 = 1, y1 = height + group.beyond, w = width + group.beyond;
        std::vector<float> simd(std::size_t(w) * (y1 - y0) * 4, -7.0f), scalar(simd.size());
        pm::develop::developRows(in, w, y0, y1, simd.data());
        pm::develop::developRowsScalar(in, w, y0, y1, scalar.data());
        // In a node's space the way back is a steep curve (a log or PQ decoding) and then a matrix
        // with negative terms: a channel near 0 can be the difference of large ones, so it carries
        // their rounding. The HSL curves' way back is such a difference too (the smallest channel
        // is l·(1 − s) of a saturated colour), so their gains lift a rounding of their input from
        // the stages before to that size. There each channel is held to a half step of the pixel's
        // largest one. So it is after the colour wheels, whose saturation around the pixel's
        // luminance and whose light-keeping scale (a ratio of luminances) put the large channels'
        // rounding into the small ones.
        const bool node = in.u.uNodeOn > 0.5f || in.u.uHSLOn > 0.5f || in.u.uCWOn > 0.5f;
        int failures = 0;
        for (std::size_t i = 0; i < simd.size() && failures < 5; ++i) {
          const double want = scalar[i];
          double bound = develop_ref::halfStep(want);
          if (node) {
            const std::size_t p = i / 4 * 4;
            const double peak =
                std::max({std::fabs(scalar[p]), std::fabs(scalar[p + 1]), std::fabs(scalar[p + 2])});
            bound = std::max(bound, develop_ref::halfStep(peak));
          }
          if (std::fabs(double(simd[i]) - want) <= bound) continue;
          ++failures;
          const std::size_t px = i / 4;
          ADD_FAILURE() << target << ", " << group.name << ", width " << w << ": pixel (" << px % w << ", "
                        << y0 + px / w << ") channel " << i % 4 << " got " << simd[i] << ", scalar " << want;
        }
      }
    }
  });
  // This machine has at least SSE4; the fallback is always there.
  EXPECT_GE(targets, 2);
}

TEST(DevelopKernelSimd, HalfRowsAreTheRowsStoredAsHalvesBitForBit) {
  const Children children;
  const int height = 4;
  int targets = forEachTarget([&](const std::string& target) {
    for (int width : {1, 17, 130}) {
      const RasterRef source = sourceRaster(width, height, uint32_t(width) + 3);
      for (const Group& group : groups()) {
        DevelopInputs in = baseInputs(source, children);
        group.apply(in);
        const int y0 = 1, y1 = height + group.beyond, w = width + group.beyond;
        std::vector<float> floats(std::size_t(w) * (y1 - y0) * 4);
        pm::develop::developRows(in, w, y0, y1, floats.data());
        int next = y0;
        pm::develop::developHalfRows(in, w, y0, y1, [&](int y, const uint16_t* row) {
          ASSERT_EQ(y, next++) << target << ", " << group.name;
          for (int i = 0; i < w * 4; ++i) {
            const float want = floats[std::size_t(y - y0) * std::size_t(w) * 4 + std::size_t(i)];
            ASSERT_EQ(row[i], pm::develop::floatToHalfSigned(want))
                << target << ", " << group.name << ", width " << w << ": pixel (" << i / 4 << ", " << y
                << ") channel " << i % 4 << " value " << want;
          }
        });
        EXPECT_EQ(next, y1) << target << ", " << group.name;
        // Straight into a picture whose rows are wider than the develop's: the same halves at
        // each row's start, and the rest of the row untouched.
        const std::size_t rowValues = std::size_t(w) * 4 + 12;
        std::vector<uint16_t> picture(rowValues * std::size_t(y1), 0x7E01);
        pm::develop::developHalfRowsInto(in, w, y0, y1, picture.data(), rowValues * 2);
        for (int y = 0; y < y1; ++y) {
          for (std::size_t i = 0; i < rowValues; ++i) {
            const uint16_t got = picture[std::size_t(y) * rowValues + i];
            const uint16_t want =
                y < y0 || i >= std::size_t(w) * 4
                    ? uint16_t(0x7E01)
                    : pm::develop::floatToHalfSigned(floats[std::size_t(y - y0) * std::size_t(w) * 4 + i]);
            ASSERT_EQ(got, want) << target << ", " << group.name << ", width " << w << ": row " << y
                                 << " value " << i;
          }
        }
      }
    }
  });
  EXPECT_GE(targets, 2);
}

// The detail signals' luma-plane form (and its reduced levels, with a clarity radius past 16
// pixels) on every target against the portable build of the same form, within two half steps.
TEST(DevelopKernelSimd, LumaPlaneFormEqualsThePortableBuildOnEveryTarget) {
  const Children children;
  const int width = 130, height = 40;
  const RasterRef source = sourceRaster(width, height, 5, true);
  const RasterRef ordinary = sourceRaster(width, height, 5, true, true);
  struct Case {
    std::string name;
    std::function<void(DevelopInputs&)> apply;
    bool ordinary = false; // on a source in the ordinary range (see Group::ordinary)
  };
  const std::vector<Case> cases = {
      {"typical", [](DevelopInputs& in) { typical(in.u); }},
      {"heavy", [](DevelopInputs& in) { heavy(in.u); }},
      {"clarity from a level",
       [](DevelopInputs& in) {
         typical(in.u);
         in.u.uClarity = 1.0f, in.u.uTexture = -1.0f, in.u.uSrcSize = {1800.0f, 40.0f};
       }},
      {"clarity from a level, clamp tiling, nearest",
       [](DevelopInputs& in) {
         typical(in.u);
         in.u.uClarity = -1.0f, in.u.uSrcSize = {1800.0f, 40.0f};
         in.children[int(pm::develop::DevelopChildSlot::src)].tiling = ChildTiling::clamp;
         in.children[int(pm::develop::DevelopChildSlot::src)].sampling = ChildSampling::nearest;
       }},
      {"node: Rec. 2020 S-Log3, clarity from a level of node luma",
       [](DevelopInputs& in) {
         heavy(in.u), node(in.u, "rec2020", pm::develop::JWNodeGammaIndex("sony-slog3"));
         in.u.uClarity = 1.0f, in.u.uSrcSize = {1800.0f, 40.0f};
       },
       true},
      {"node: CIELAB, texture between texels",
       [](DevelopInputs& in) {
         typical(in.u), node(in.u, "lab", 0);
         in.u.uTexture = 0.7f, in.u.uTextureRadius = 1.3f, in.u.uSharpMasking = 0.4f;
       }},
      {"node: ProPhoto, linear, texture between texels from the luminance plane",
       [](DevelopInputs& in) {
         typical(in.u), node(in.u, "prophoto", 0);
         in.u.uTexture = 0.7f, in.u.uTextureRadius = 1.3f, in.u.uSharpMasking = 0.4f;
       }},
  };
  std::vector<std::vector<float>> portable(cases.size());
  hwy::SetSupportedTargetsForTest(HWY_BASELINE_SCALAR);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    DevelopInputs in = baseInputs(cases[c].ordinary ? ordinary : source, children);
    cases[c].apply(in);
    portable[c].resize(std::size_t(width) * height * 4);
    pm::develop::developRows(in, width, 0, height, portable[c].data());
  }
  hwy::SetSupportedTargetsForTest(0);
  int targets = forEachTarget([&](const std::string& target) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
      DevelopInputs in = baseInputs(cases[c].ordinary ? ordinary : source, children);
      cases[c].apply(in);
      std::vector<float> got(portable[c].size());
      pm::develop::developRows(in, width, 0, height, got.data());
      int failures = 0;
      for (std::size_t i = 0; i < got.size() && failures < 5; ++i) {
        const double want = portable[c][i];
        // Stages outside the detail signals choose their path per vector (the ceilings below
        // their knee, the short power's range), each within a half step of the exact value.
        double bound = develop_ref::halfStep(want);
        if (in.u.uNodeOn > 0.5f || in.u.uLookOn > 0.5f) {
          // A node's matrix back mixes the channels (see EqualsScalarWithinHalfStepOnEveryTarget);
          // so do the look's matrix and saturation, on vectors with fused products on one target
          // and not on the other, ahead of the CMYK composition's differences of large values.
          const std::size_t p = i / 4 * 4;
          bound = std::max(
              bound, develop_ref::halfStep(std::max({std::fabs(portable[c][p]), std::fabs(portable[c][p + 1]),
                                                     std::fabs(portable[c][p + 2])})));
        }
        if (std::fabs(double(got[i]) - want) <= 2 * bound) continue;
        ++failures;
        ADD_FAILURE() << target << ", " << cases[c].name << ": pixel (" << i / 4 % width << ", "
                      << i / 4 / width << ") channel " << i % 4 << " got " << got[i] << ", portable " << want;
      }
    }
  });
  EXPECT_GE(targets, 2);
}

TEST(DevelopKernelSimd, ControlsInsideTheirThresholdsAreRestBitForBit) {
  const Children children;
  const int width = 37, height = 3;
  const RasterRef source = sourceRaster(width, height, 11);
  const std::vector<std::pair<std::string, std::function<void(DevelopUniforms&)>>> inside = {
      {"whites", [](DevelopUniforms& u) { u.uWhites = 0.001f; }},
      {"blacks", [](DevelopUniforms& u) { u.uBlacks = -0.001f; }},
      {"dehaze", [](DevelopUniforms& u) { u.uDehaze = 0.001f; }},
      {"CIELAB saturation", [](DevelopUniforms& u) { u.uSatLab = -0.001f; }},
      {"desaturate greys", [](DevelopUniforms& u) { u.uDesatGray = 0.001f; }},
      {"desaturate white", [](DevelopUniforms& u) { u.uVibrance = -0.001f; }},
      {"texture", [](DevelopUniforms& u) { u.uTexture = 0.001f; }},
      {"clarity", [](DevelopUniforms& u) { u.uClarity = -0.001f; }},
      {"sharpening", [](DevelopUniforms& u) { u.uSharpAmount = 0.0f, u.uSharpMasking = 0.5f; }},
      {"vignette", [](DevelopUniforms& u) { u.uVigAmount = 0.0005f; }},
      {"grain", [](DevelopUniforms& u) { u.uGrain = 0.001f; }},
      {"highlights", [](DevelopUniforms& u) { u.uHighlights = 0.0f; }},
  };
  int targets = forEachTarget([&](const std::string& target) {
    DevelopInputs rest = baseInputs(source, children);
    std::vector<float> want(std::size_t(width) * height * 4), got(want.size());
    pm::develop::developRows(rest, width, 0, height, want.data());
    for (const auto& [name, set] : inside) {
      DevelopInputs in = baseInputs(source, children);
      set(in.u);
      pm::develop::developRows(in, width, 0, height, got.data());
      EXPECT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(float)), 0)
          << target << ": " << name;
    }
  });
  EXPECT_GE(targets, 2);
}

// The detail taps between texels from the luma planes (a smooth picture's taps from the nearest
// texel's luma and a short power of the luminance ratio, an edge's through the power itself)
// against the full-resolution taps, which take the power of every tap: within a half step with
// sharpening, texture and clarity strong. A wrong texel, weight or term moves a textured
// picture's pixels by far more.
TEST(DevelopKernelSimd, TapsBetweenTexelsFromThePlanesEqualTheFullTapsWithinHalfStep) {
  const Children children;
  const int width = 130, height = 12;
  // A gentle ramp with a ripple and a few per cent of noise, and a hard edge past column 100;
  // with `negatives`, a texel here and there with a negative channel (a noisy shadow's), so every
  // row has one and only the vectors whose taps reach none may take the luminance plane, and now
  // and then one black below 0 in every channel (its clamped luminance is 0).
  // With `greenSpikes`, a texel here and there whose green outweighs its red by far: all its
  // channels are positive, but a node's matrix that takes red below 0 there makes a node channel
  // negative, so only the vectors whose taps reach none may take the node's luminance plane.
  // With `blueBelowZero`, a colour past the gamut across columns 20 to 69 from row 4 down: its
  // blue below 0 throughout, so the footprints inside keep one sign per channel (and take the
  // luminance plane under a matrix) while those across its edges do not.
  auto sourceWith = [&](bool negatives, bool greenSpikes, bool blueBelowZero) {
    std::vector<float> rgba;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const float noise = 0.04f * float((x * 7919 + y * 104729) % 101) / 100.0f - 0.02f;
        float v = 0.15f + 0.3f * float(x) / float(width) + 0.03f * std::sin(0.7f * float(x + 2 * y)) + noise;
        if (x >= 100) v *= 4.0f;
        const bool negative = negatives && (x * 13 + y * 7) % 41 == 0;
        if (negatives && (x * 5 + y * 11) % 97 == 0) {
          rgba.insert(rgba.end(), {-0.03f, -0.02f, -0.04f, 1.0f});
          continue;
        }
        const bool spike = greenSpikes && (x * 11 + y * 3) % 37 == 0;
        if (blueBelowZero && x >= 20 && x < 70 && y >= 4) {
          rgba.insert(rgba.end(), {v * 1.3f, v, -0.02f - noise, 1.0f});
          continue;
        }
        rgba.insert(rgba.end(), {v * 1.1f, negative ? -0.05f : spike ? 2.5f * v : v, v * 0.8f, 1.0f});
      }
    }
    return halfRaster(width, height, rgba);
  };
  for (int kind = 0; kind < 4; ++kind) {
    const bool negatives = kind == 1, greenSpikes = kind == 2, blueBelowZero = kind == 3;
    SCOPED_TRACE(negatives       ? "a negative texel in every row"
                 : greenSpikes   ? "a texel with a strong green in every row"
                 : blueBelowZero ? "a band whose blue is below 0 throughout"
                                 : "no negative texel");
    const RasterRef source = sourceWith(negatives, greenSpikes, blueBelowZero);
    const std::vector<std::pair<std::string, std::function<void(DevelopUniforms&)>>> cases = {
        {"sharpening", [](DevelopUniforms& u) { u.uSharpAmount = 1.0f, u.uClarity = 0.0f; }},
        {"sharpening, masking, texture",
         [](DevelopUniforms& u) {
           u.uSharpAmount = 1.0f, u.uSharpMasking = 0.3f, u.uTexture = 1.0f, u.uTextureRadius = 1.3f;
         }},
        {"clarity", [](DevelopUniforms& u) { u.uSharpAmount = 0.0f, u.uClarity = 1.0f; }},
        // In a node's matrix the vectors whose footprint has no negative colour or node channel
        // take the luminance plane of node channels, the others the full tap.
        {"sharpening, masking, texture in a linear Rec. 2020 node",
         [](DevelopUniforms& u) {
           u.uSharpAmount = 1.0f, u.uSharpMasking = 0.3f, u.uTexture = 1.0f, u.uTextureRadius = 1.3f;
           node(u, "rec2020", 0);
         }},
        {"clarity under a matrix that takes red below 0 where green outweighs it",
         [](DevelopUniforms& u) {
           u.uSharpAmount = 0.0f, u.uClarity = 1.0f;
           pm::develop::JWNodeSpace space;
           space.to = {1, -0.8, 0, 0, 1, 0, 0, 0, 1};
           space.from = {1, 0.8, 0, 0, 1, 0, 0, 0, 1};
           space.identity = false;
           pm::develop::setNodeUniforms(u, space);
         }},
    };
    int targets = forEachTarget([&](const std::string& target) {
      for (const auto& [name, set] : cases) {
        DevelopInputs in = baseInputs(source, children);
        typical(in.u);
        set(in.u);
        // Without a node the band's blue comes out next to 0, among the subnormal halves, where one
        // rounding of the luminance exceeds half a step; the band is there for the node's matrix.
        if (blueBelowZero && in.u.uNodeOn < 0.5f) continue;
        std::vector<float> planes(std::size_t(width) * height * 4), full(planes.size());
        pm::develop::developRows(in, width, 0, height, planes.data());
        in.detailFullTaps = true;
        pm::develop::developRows(in, width, 0, height, full.data());
        int failures = 0;
        for (std::size_t i = 0; i < planes.size() && failures < 5; ++i) {
          if (std::fabs(double(planes[i]) - full[i]) <= develop_ref::halfStep(full[i])) continue;
          ++failures;
          ADD_FAILURE() << target << ", " << name << ": pixel (" << i / 4 % width << ", " << i / 4 / width
                        << ") channel " << i % 4 << " got " << planes[i] << ", full taps " << full[i];
        }
      }
    });
    EXPECT_GE(targets, 2);
  }
}

// The tone stages leave out the powers a whole vector of lanes does not need (the contrast's
// luminance power in the shadows, the highlights' and whites' gains below their bands, the output
// shoulder below its knee): a pixel then comes out bit for bit as it does in a vector where a
// brighter lane makes every power run. Without the detail signals no pixel reads its neighbours,
// so row 0 (all dark, or all on one side of a band) and row 1 (the same with pixel 1 brighter, in
// the first vector of every target) must agree on pixels 0, 2 and 3.
TEST(DevelopKernelSimd, StagesSkippedForAWholeVectorLeaveItsPixelsAsBesideABrighterLane) {
  const Children children;
  const int width = 32, height = 2;
  struct Case {
    std::string name;
    float level;  // every pixel of both rows, a little varied
    float bright; // pixel 1 of row 1
  };
  const std::vector<Case> cases = {
      {"shadows beside a highlight", 0.04f, 3.0f},
      {"shadows beside a mid-tone", 0.08f, 0.5f},
      {"below the highlights' band beside a light tone", 0.12f, 0.9f},
      {"mid-tones beside a highlight", 0.3f, 6.0f},
      {"below the shoulder's knee beside a lane on it", 0.5f, 1.6f},
  };
  int targets = forEachTarget([&](const std::string& target) {
    for (const Case& c : cases) {
      std::vector<float> rgba;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const float v = c.level * (1.0f + 0.01f * float(x % 5));
          const float p = y == 1 && x == 1 ? c.bright : v;
          rgba.insert(rgba.end(), {p, v * 0.9f + (p - v), v * 1.1f + (p - v), 1.0f});
        }
      }
      for (bool whites : {false, true}) {
        DevelopInputs in = baseInputs(halfRaster(width, height, rgba), children);
        typical(in.u);
        in.u.uSharpAmount = 0.0f, in.u.uClarity = 0.0f;
        if (!whites) in.u.uWhites = 0.0f;
        std::vector<float> out(std::size_t(width) * height * 4);
        pm::develop::developRows(in, width, 0, height, out.data());
        for (int x : {0, 2, 3}) {
          const float* alone = &out[std::size_t(x) * 4];
          const float* beside = &out[(std::size_t(width) + std::size_t(x)) * 4];
          EXPECT_EQ(std::memcmp(alone, beside, 4 * sizeof(float)), 0)
              << target << ", " << c.name << (whites ? ", whites" : "") << ": pixel " << x << " got "
              << alone[0] << ", " << alone[1] << ", " << alone[2] << " alone, " << beside[0] << ", "
              << beside[1] << ", " << beside[2] << " beside the brighter lane";
        }
      }
    }
  });
  EXPECT_GE(targets, 2);
}

} // namespace kernel_simd_test
