// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's display-referred looks, scalar reference.
#include "develop/develop_stages_looks.h"

#include <cmath>

#include "develop/develop_output_encoding.h"
#include "develop/develop_stages_linear.h"

namespace pm::develop {

namespace looks_detail {

// Runs the encoded looks in one fixed sequence on a single colour. Markers are taken once from the
// incoming colour; the looks up to the print blend work on its 0..1 part and mix their untouched
// input back into marked channels, so bright values that were there at the start pass through.
// After that, encodedLooks clamps the unmarked channels, and the ink simulation, LUT, vignette and
// grain follow without markers. Nothing is kept between calls: all input comes from the uniforms,
// the child textures and the arguments.
constexpr float kCurveLUTMax = 1023.0f;
constexpr Vec3f kWheelLuma{0.30f, 0.59f, 0.11f};
constexpr Vec3f kRec709{0.2126f, 0.7152f, 0.0722f};

// Built on floor, so negative input also lands in 0..1: -0.25 gives 0.75.
float fract(float x) {
  return x - std::floor(x);
}

// The part of e that a look works on (0..1) and the excess it carries past the look.
struct Carry {
  Vec3f x, over;
};
// An input of 1.3 splits into 1.0 and 0.3. A negative input becomes 0 with no excess, so x + over
// does not restore it.
Carry carry(Vec3f e) {
  Vec3f x = vclamp(e, 0.0f, 1.0f);
  return {x, vmax(e - x, 0.0f)};
}

float softLight(float a, float b) {
  if (b <= 0.5f) return a - (1.0f - 2.0f * b) * a * (1.0f - a);
  float d = a >= 0.25f ? std::sqrt(a) : ((16.0f * a - 12.0f) * a + 4.0f) * a;
  return a + (2.0f * b - 1.0f) * (d - a);
}

// The half added puts v = 0 and v = 1 on the centres of the first and last texel (0.5 and 1023.5).
// The row has to be passed as a centre too.
float curveAt(const DevelopChild& tex, float v, float row) {
  return tex.evalRed(v * kCurveLUTMax + 0.5f, row);
}

} // namespace looks_detail

// Must see the colour before any look has run: a channel that a look lifts past 1 is then not
// marked and still meets the later looks and the clamp. The slightly higher curve threshold lets
// an exact 1.0 go through the curves, so a curve that lowers white takes effect.
PassMarkers passMarkers(Vec3f eIn) {
  PassMarkers m;
  for (int i = 0; i < 3; ++i) {
    m.pass[i] = stepf(1.0f, eIn[i]);
    m.passCurve[i] = stepf(1.0001f, eIn[i]);
  }
  return m;
}

// Extents are clamped so that the Dark edge 2 * rD stays within 0.1..0.9, and the Light edge
// likewise. With both at 0.25 the two ramps cross over 0.44..0.56, and at v = 0.5 the weights are
// 0.5, 0 and 0.5. When large extents overlap, the middle weight stops at 0 and the sum exceeds 1.
Vec3f cwWeights(float v, Vec3f range) {
  const float f = 0.06f;
  float rD = clampf(range.r, 0.05f, 0.45f), rL = clampf(range.b, 0.05f, 0.45f);
  float wD = 1.0f - smoothstepf(2.0f * rD - f, 2.0f * rD + f, v);
  float wL = smoothstepf(1.0f - 2.0f * rL - f, 1.0f - 2.0f * rL + f, v);
  return {wD, std::max(0.0f, 1.0f - wD - wL), wL};
}

// Both puck directions sum to zero over the channels, so the puck shifts colour while the ring
// adds the same amount to all three. px = 0, py = 1, lm = 0 gives (0.25, -0.125, -0.125).
Vec3f cwOffset(float px, float py, float lm) {
  Vec3f puck = Vec3f(0.0f, -0.8660254037844387f, 0.8660254037844387f) * clampf(px, -1.0f, 1.0f) +
               Vec3f(1.0f, -0.5f, -0.5f) * clampf(py, -1.0f, 1.0f);
  return Vec3f(0.25f * clampf(lm, -2.0f, 2.0f)) + puck * 0.25f;
}

Vec3f applyLook(const DevelopUniforms& u, Vec3f e, const PassMarkers& m) {
  auto [x, over] = looks_detail::carry(e);
  x = Vec3f(dot(u.uLookR, x), dot(u.uLookG, x), dot(u.uLookB, x));
  x = mix(Vec3f(dot(x, u.kLum)), x, u.uLookSat);
  x = mix(x, Vec3f(dot(x, u.uLookMonoW)), u.uLookMono);
  // The S-curve below is only monotone inside 0..1 (an x of 1.5 would come out as 0), and the
  // matrix and saturation steps can leave that range.
  x = vclamp(x, 0.0f, 1.0f);
  Vec3f s = x * x * (Vec3f(3.0f) - x * 2.0f);
  x = x + (s - x) * u.uLookContrast;
  // Maps 0 to the lift and 1 to the gain, per channel for whatever those uniforms hold.
  x = Vec3f(u.uLookLift) + x * (u.uLookGain - u.uLookLift);
  // Measured once before the tints, so the shadow and highlight tints both weigh the same
  // luminance. Their ramps overlap between 0.45 and 0.55.
  float l = clampf(dot(x, u.kLum), 0.0f, 1.0f);
  x = x + u.uLookShadow * (1.0f - smoothstepf(0.0f, 0.55f, l)) + u.uLookHigh * smoothstepf(0.45f, 1.0f, l);
  return mix(vclamp(x, 0.0f, 1.0f) + over, e, m.pass);
}

Vec3f applyDesaturateWhite(const DevelopUniforms& u, Vec3f e, const PassMarkers& m) {
  auto [x, over] = looks_detail::carry(e);
  Vec3f lin = srgbDecodePlain(x);
  float lumL = dot(lin, u.kLum);
  // The floor keeps the division below finite when the maximum is unset or zero.
  float W = std::max(u.uDesatWhiteMax, 0.001f);
  float w = smoothstepf(0.40f, 0.80f, lumL / W);
  // Mixes around the luminance in linear light. With uVibrance = -0.5 and a luminance of 0.6 * W,
  // w is 0.5 and the colour keeps 75 percent of its distance from grey.
  Vec3f result = srgbEncodePlain(vmax(mix(Vec3f(lumL), lin, 1.0f + u.uVibrance * w), 0.0f)) + over;
  return mix(result, e, m.pass);
}

Vec3f applyColorWheels(const DevelopUniforms& u, Vec3f e, const PassMarkers& m) {
  auto [x, over] = looks_detail::carry(e);
  // In the wheel uniforms r, g and b hold Dark, Shadow and Light, and a holds the master, whose
  // offset is added without a zone weight.
  Vec3f oD = cwOffset(u.uCWX.r, u.uCWY.r, u.uCWLuma.r);
  Vec3f oS = cwOffset(u.uCWX.g, u.uCWY.g, u.uCWLuma.g);
  Vec3f oL = cwOffset(u.uCWX.b, u.uCWY.b, u.uCWLuma.b);
  Vec3f oG = cwOffset(u.uCWX.a, u.uCWY.a, u.uCWLuma.a);
  Vec3f t;
  for (int i = 0; i < 3; ++i) {
    float v = clampf(x[i], 0.0f, 1.0f);
    // The zones are chosen from the channel's own value, not from a luminance, so one pixel's
    // channels can fall in different zones.
    Vec3f w = cwWeights(v, u.uCWRange);
    t[i] = std::max(v + oG[i] + oD[i] * w.r + oS[i] * w.g + oL[i] * w.b, 0.0f);
  }
  // Chroma on the toned colour: zone saturation rings, then the master.
  float Lg = dot(t, looks_detail::kWheelLuma);
  Vec3f w = cwWeights(clampf(Lg, 0.0f, 1.0f), u.uCWRange);
  // A ring value of 1 is neutral. Where the Dark weight is 1, a Dark ring of 0 makes s = 0 and
  // leaves pure grey; overlapping zones can push the sum below zero, which the next line floors.
  float s = 1.0f + (clampf(u.uCWSat.r, 0.0f, 4.0f) - 1.0f) * w.r +
            (clampf(u.uCWSat.g, 0.0f, 4.0f) - 1.0f) * w.g + (clampf(u.uCWSat.b, 0.0f, 4.0f) - 1.0f) * w.b;
  Vec3f o = vmax(Vec3f(Lg) + (t - Vec3f(Lg)) * std::max(0.0f, s), 0.0f);
  float sm = clampf(u.uCWSat.a, 0.0f, 4.0f);
  float Lm = dot(o, looks_detail::kWheelLuma);
  Vec3f mm = vmax(Vec3f(Lm) + (o - Vec3f(Lm)) * sm, 0.0f);
  // More colour never means more light.
  float Y0 = dot(srgbDecodeOpen(t), looks_detail::kRec709);
  Vec3f decoded = srgbDecodeOpen(mm);
  float Y1 = dot(decoded, looks_detail::kRec709);
  // Rescales in linear light so the luminance returns to that of the toned colour, whether the
  // chroma steps raised or lowered it. Near black the ratio would be unstable, so the colour is
  // left as it is.
  if (Y1 > 1e-6f) mm = srgbEncodeOpen(decoded * (Y0 / Y1));
  return mix(vmax(mm, 0.0f) + over, e, m.pass);
}

Vec3f applyHSLCurves(const DevelopUniforms&, const DevelopChild& hslTex, Vec3f e, const PassMarkers& m) {
  auto [x, over] = looks_detail::carry(e);
  Vec3f hsl = rgb2hsl(x);
  // Rows 0 to 2 are read by hue (shift, saturation, lightness), row 3 by lightness and rows 4 and
  // 5 by saturation.
  auto S = [&](float v, float row) {
    return hslTex.eval(clampf(v, 0.0f, 1.0f) * 1023.0f + 0.5f, row + 0.5f).r;
  };
  float h = hsl.r, s = hsl.g, l = hsl.b;
  // A table value of 0.5 is neutral: three factors of 0.5 times 8 give 1, and the two factors
  // below times 4 give 1 as well. Changing the number of rows multiplied here means changing the
  // constant.
  float sGain = S(h, 1) * S(l, 3) * S(s, 4) * 8.0f;
  float lGain = S(h, 2) * S(s, 5) * 4.0f;
  // A value of 1 turns the hue by a quarter circle, 0.5 by nothing. The fract below wraps the
  // result around the circle.
  float shift = (S(h, 0) - 0.5f) * 0.5f;
  Vec3f rgb = hsl2rgb(Vec3f(looks_detail::fract(h + shift + 1.0f), clampf(s * sGain, 0.0f, 1.0f),
                            clampf(l * lGain, 0.0f, 1.0f)));
  return mix(vclamp(rgb, 0.0f, 1.0f) + over, e, m.pass);
}

Vec3f applyToneCurve(const DevelopUniforms& u, const DevelopChild& curveTex, Vec3f e, const PassMarkers& m) {
  auto [x, over] = looks_detail::carry(e);
  Vec3f y(looks_detail::curveAt(curveTex, x.r, 0.5f), looks_detail::curveAt(curveTex, x.g, 0.5f),
          looks_detail::curveAt(curveTex, x.b, 0.5f));
  if (over.r > 0.0f || over.g > 0.0f || over.b > 0.0f) {
    // Above 1 the curve goes on along its own terminal slope.
    float yTop = looks_detail::curveAt(curveTex, 1.0f, 0.5f);
    // Slope over the last 1/64 of the curve: yTop = 1 and yPrev = 0.9921875 give 0.5, so an excess
    // of 0.2 adds 0.1. Marked channels take e back at the end, so this shows on channels that an
    // earlier look pushed past 1.
    float yPrev = looks_detail::curveAt(curveTex, 1.0f - 1.0f / 64.0f, 0.5f);
    y = y + over * ((yTop - yPrev) * 64.0f);
  }
  // The node mask fades between the uncurved colour and the curved one; the excess is added back
  // so that a mask of 0 does not cut values above 1.
  if (u.uNodeOn > 0.5f) y = mix(x + over, y, u.uNodeCurveMask);
  return mix(y, e, m.passCurve);
}

Vec3f applyChannelCurves(const DevelopChild& curveTex, Vec3f e, const PassMarkers& m) {
  Vec3f x = vclamp(e, 0.0f, 1.0f);
  // Second strip row, each channel from its own component. There is no extension here: an unmarked
  // channel above 1 takes the curve's end value.
  Vec3f y(curveTex.eval(x.r * looks_detail::kCurveLUTMax + 0.5f, 1.5f).r,
          curveTex.eval(x.g * looks_detail::kCurveLUTMax + 0.5f, 1.5f).g,
          curveTex.eval(x.b * looks_detail::kCurveLUTMax + 0.5f, 1.5f).b);
  return mix(y, e, m.passCurve);
}

Vec3f applySharpening(const DevelopUniforms& u, Vec3f e, Vec2f sharp, const PassMarkers& m) {
  auto [x, over] = looks_detail::carry(e);
  float Ys = dot(x, u.kLum);
  // The correction is scaled by how far the looks have moved the luma from the source: a luma of
  // 0.6 over a source of 0.3 doubles it. The floor and the 0.25..4 limits keep dark pixels from
  // blowing it up.
  float gain = clampf(Ys / std::max(sharp.y, 0.02f), 0.25f, 4.0f);
  return mix(vmax(x + Vec3f(sharp.x * gain), 0.0f) + over, e, m.pass);
}

Vec3f applyPrintBlend(const DevelopUniforms& u, Vec3f e, float printLayer, const PassMarkers& m) {
  auto [x, over] = looks_detail::carry(e);
  Vec3f blended(looks_detail::softLight(x.r, printLayer), looks_detail::softLight(x.g, printLayer),
                looks_detail::softLight(x.b, printLayer));
  return mix(mix(e, blended + over, u.uFilmSimAmount), e, m.pass);
}

Vec3f cmykCompose(const DevelopUniforms& u, Vec3f e) {
  Vec3f e1 = vclamp(e, 0.0f, 1.0f);
  float c0 = 1.0f - e1.r, m0 = 1.0f - e1.g, y0 = 1.0f - e1.b;
  // Black grows from the smallest of the three inks once it passes uKStart. With uKStart 0.5,
  // smallest ink 0.75, gamma 1 and uKMax 0.8, k is 0.4. The coloured inks are not reduced in
  // return.
  float k =
      u.uKMax *
      std::pow(clampf((std::min({c0, m0, y0}) - u.uKStart) / std::max(1.0f - u.uKStart, 0.001f), 0.0f, 1.0f),
               std::max(u.uKGamma, 0.05f));
  // Each ink is a transmission: 1 for no ink, moving to the solid ink's colour at full coverage.
  // The layers therefore combine by multiplication.
  Vec3f tC = mix(Vec3f(1.0f), Vec3f(0.004f, 0.620f, 0.859f), c0);
  Vec3f tM = mix(Vec3f(1.0f), Vec3f(0.925f, 0.060f, 0.549f), m0);
  Vec3f tY = mix(Vec3f(1.0f), Vec3f(1.000f, 0.929f, 0.004f), 0.9f * y0);
  Vec3f tK = mix(Vec3f(1.0f), Vec3f(0.500f, 0.500f, 0.505f), k);
  // A film s times as thick transmits T^s.
  if (u.uInkC != 1.0f) tC = vpow(tC, u.uInkC);
  if (u.uInkM != 1.0f) tM = vpow(tM, u.uInkM);
  if (u.uInkY != 1.0f) tY = vpow(tY, u.uInkY);
  if (u.uInkK != 1.0f) tK = vpow(tK, u.uInkK);
  float debug = u.uCMYKDebug;
  // Values 1 to 6 return single inks or partial stacks; anything higher falls through to the full
  // print.
  if (debug > 0.5f) {
    if (debug < 1.5f) return tC;
    if (debug < 2.5f) return tM;
    if (debug < 3.5f) return tY;
    if (debug < 4.5f) return tK;
    if (debug < 5.5f) return tC * tM;
    if (debug < 6.5f) return tC * tM * tY;
  }
  return tC * tM * tY * tK;
}

Vec3f applyLUT(const DevelopUniforms& u, const DevelopChild& lutTex, Vec3f e) {
  // An unset size would address nothing; a one-node lattice reads its one node.
  float N = std::max(std::round(u.uLUTSize), 1.0f);
  float domain = u.uLUTDomain;
  Vec3f x;
  if (domain > 2.5f) {
    for (int i = 0; i < 3; ++i) {
      // Not capped at 1 first, unlike the other domains, so brighter values still spread over the
      // lattice: linear 1 lands at 0.555 and linear 4 at 0.669. The two pieces of the encoding
      // meet at about 0.155.
      float lin = std::pow(std::max(e[i], 0.0f), 2.2f);
      float cct = lin < 0.0078125f ? 10.5402377416545f * lin + 0.0729055341958355f
                                   : (std::log2(std::max(lin, 1e-10f)) + 9.72f) / 17.52f;
      x[i] = clampf(cct, 0.0f, 1.0f);
    }
  } else {
    x = vclamp(e, 0.0f, 1.0f);
    if (domain > 1.5f) {
      for (int i = 0; i < 3; ++i) {
        float lin = std::pow(x[i], 2.2f);
        x[i] = clampf((685.0f + 300.0f * std::log10(std::max(lin, 1e-5f))) / 1023.0f, 0.0f, 1.0f);
      }
    } else if (domain > 0.5f) {
      x = vpow(x, 2.2f);
    }
  }
  Vec3f pos = x * (N - 1.0f);
  int i0[3], i1[3];
  Vec3f f;
  for (int i = 0; i < 3; ++i) {
    float fl = std::floor(pos[i]);
    i0[i] = int(fl);
    // Capped at the last node, so x = 1 reads that node twice with a fraction of 0 instead of
    // reading past the lattice.
    i1[i] = std::min(i0[i] + 1, int(N) - 1);
    f[i] = pos[i] - fl;
  }
  auto node = [&](int rHigh, int gHigh, int bHigh) {
    int r = rHigh ? i1[0] : i0[0], g = gHigh ? i1[1] : i0[1], b = bHigh ? i1[2] : i0[2];
    // Blue slices lie side by side along x, with red running inside a slice and green down the
    // rows. For N = 33, r = 2 and b = 1 are read at x = 35.5.
    return lutTex.eval(float(b) * N + float(r) + 0.5f, float(g) + 0.5f).rgb();
  };
  Vec3f c000 = node(0, 0, 0), c111 = node(1, 1, 1), P1, P2;
  float fFirst, fSecond, fThird;
  // Tetrahedral interpolation: the walk goes from c000 to c111 one axis at a time, largest
  // fraction first, so P1 and P2 depend on the order of the fractions. Ties may take either
  // branch, because the weight of the node that differs is then 0. Equal fractions blend c000 and
  // c111 alone.
  if (f.r > f.g) {
    if (f.g > f.b) {
      P1 = node(1, 0, 0), P2 = node(1, 1, 0), fFirst = f.r, fSecond = f.g, fThird = f.b;
    } else if (f.r > f.b) {
      P1 = node(1, 0, 0), P2 = node(1, 0, 1), fFirst = f.r, fSecond = f.b, fThird = f.g;
    } else {
      P1 = node(0, 0, 1), P2 = node(1, 0, 1), fFirst = f.b, fSecond = f.r, fThird = f.g;
    }
  } else {
    if (f.b > f.g) {
      P1 = node(0, 0, 1), P2 = node(0, 1, 1), fFirst = f.b, fSecond = f.g, fThird = f.r;
    } else if (f.b > f.r) {
      P1 = node(0, 1, 0), P2 = node(0, 1, 1), fFirst = f.g, fSecond = f.b, fThird = f.r;
    } else {
      P1 = node(0, 1, 0), P2 = node(1, 1, 0), fFirst = f.g, fSecond = f.r, fThird = f.b;
    }
  }
  // Fractions (0.5, 0.25, 0) weigh c000 by 0.5 and P1 and P2 by 0.25 each.
  Vec3f y = c000 + (P1 - c000) * fFirst + (P2 - P1) * fSecond + (c111 - P2) * fThird;
  // Returned as read apart from the clamp; this domain's input encoding is not undone, while the
  // next two domains invert theirs.
  if (domain > 2.5f) return vclamp(y, 0.0f, 1.0f);
  if (domain > 1.5f) {
    Vec3f out;
    for (int i = 0; i < 3; ++i) {
      // The last factor is log2(10), so this is a power of ten and inverts the logarithmic
      // encoding above.
      float lin = std::exp2((clampf(y[i], 0.0f, 1.0f) * 1023.0f - 685.0f) / 300.0f * 3.32192809488736235f);
      out[i] = std::pow(clampf(lin, 0.0f, 1.0f), 1.0f / 2.2f);
    }
    return out;
  }
  if (domain > 0.5f) return vpow(vclamp(y, 0.0f, 1.0f), 1.0f / 2.2f);
  return y;
}

Vec3f applyVignette(const DevelopUniforms& u, Vec3f e, Vec2f ip) {
  Vec2f size{std::max(u.uSrcSize.x, 1.0f), std::max(u.uSrcSize.y, 1.0f)};
  Vec2f nrm{ip.x / size.x, ip.y / size.y};
  Vec2f half{std::max((u.uVigFrame.b - u.uVigFrame.r) / 2.0f, 1e-4f),
             std::max((u.uVigFrame.a - u.uVigFrame.g) / 2.0f, 1e-4f)};
  // Position relative to the frame, -1..1 from edge to edge; the floors on half keep an empty
  // frame from dividing by zero.
  Vec2f uv{(nrm.x - (u.uVigFrame.r + half.x)) / half.x, (nrm.y - (u.uVigFrame.g + half.y)) / half.y};
  Vec2f fpx{std::max(u.uSrcSize.x * (u.uVigFrame.b - u.uVigFrame.r), 1.0f),
            std::max(u.uSrcSize.y * (u.uVigFrame.a - u.uVigFrame.g), 1.0f)};
  float longSide = std::max(fpx.x, fpx.y);
  float round = clampf(u.uVigRoundness, 0.0f, 1.0f);
  // Roundness 0 follows the frame's proportions; 1 scales the short side, as in (1, 0.667) for
  // 3:2, which makes the shape circular in pixels. Negative roundness instead raises the exponent
  // from 2 towards 8, a rounded rectangle.
  Vec2f s{mixf(1.0f, fpx.x / longSide, round), mixf(1.0f, fpx.y / longSide, round)};
  float n = mixf(2.0f, 8.0f, clampf(-u.uVigRoundness, 0.0f, 1.0f));
  float d = std::pow(std::pow(std::fabs(uv.x * s.x), n) + std::pow(std::fabs(uv.y * s.y), n), 1.0f / n);
  // Distance of the frame's corner, so d / dC is 1 there for any shape.
  float dC = std::max(std::pow(std::pow(std::fabs(s.x), n) + std::pow(std::fabs(s.y), n), 1.0f / n), 1e-4f);
  float r0 = mixf(0.25f, 1.0f, clampf(u.uVigMidpoint, 0.0f, 1.0f));
  float hw = std::max(mixf(0.03f, 0.9f, clampf(u.uVigFeather, 0.0f, 1.0f)), 0.02f);
  float m = smoothstepf(r0 - hw, r0 + hw, d / dC);
  float amount = u.uVigAmount;
  // This style mixes towards black or white on encoded values; the others work in linear light.
  if (u.uVigStyle > 2.5f) return mix(e, Vec3f(amount < 0.0f ? 0.0f : 1.0f), std::fabs(amount) * m);
  Vec3f lin = srgbDecodeOpen(e);
  if (amount < 0.0f) {
    // Highlight protection applies to the first darkening style alone: a keep of 1 cancels the
    // darkening.
    float keep =
        u.uVigStyle > 1.5f
            ? 0.0f
            : u.uVigHighlights * smoothstepf(0.35f, 1.0f, clampf(dot(vmax(lin, 0.0f), u.kLum), 0.0f, 4.0f));
    lin = lin * (1.0f + amount * m * (1.0f - keep));
  } else if (u.uVigStyle > 1.5f) {
    lin = lin * (1.0f + amount * m);
  } else {
    // The target is at least 1 per channel, so channels already brighter are not pulled down.
    lin = mix(lin, vmax(lin, 1.0f), amount * m);
  }
  return srgbEncodeOpen(vmax(lin, 0.0f));
}

Vec3f applyGrain(const DevelopUniforms& u, Vec3f e, Vec2f ip) {
  // An unset cell size would divide by zero; the smallest cell is a thousandth of a pixel.
  float cellSize = std::max(u.uGrainCell, 0.001f);
  float cx = std::floor(ip.x / cellSize), cy = std::floor(ip.y / cellSize);
  // Hashed from the cell's indices, so all points of a cell share one value in -0.5..0.5 and the
  // same position repeats it.
  float n = looks_detail::fract(std::sin(cx * 12.9898f + cy * 78.233f) * 43758.5453f) - 0.5f;
  float h2 = looks_detail::fract(std::sin(cx * 39.3467f + cy * 11.135f) * 24634.6345f);
  if (u.uGrainRough >= 0.0f) {
    n = n * (1.0f + u.uGrainRough * (2.0f * h2 - 1.0f));
  } else {
    float sign = n > 0.0f ? 1.0f : (n < 0.0f ? -1.0f : 0.0f);
    // Towards -1 the values gather at plus or minus 0.25, giving grain of even strength.
    n = mixf(n, sign * 0.25f, -u.uGrainRough);
  }
  float lg = clampf(dot(vclamp(e, 0.0f, 1.0f), looks_detail::kRec709), 0.0f, 1.0f);
  // Full strength at mid grey, 0.15 at black and white.
  float w = 4.0f * lg * (1.0f - lg) * 0.85f + 0.15f;
  return e + Vec3f(n * u.uGrain * 0.22f * w);
}

Vec3f encodedLooks(const DevelopInputs& in, Vec3f e, Vec2f p, float printLayer, Vec2f sharp) {
  const DevelopUniforms& u = in.u;
  const PassMarkers m = passMarkers(e);
  if (u.uLookOn > 0.5f) e = applyLook(u, e, m);
  if (u.uVibrance < -0.001f) e = applyDesaturateWhite(u, e, m);
  if (u.uCWOn > 0.5f) e = applyColorWheels(u, e, m);
  if (u.uHSLOn > 0.5f) e = applyHSLCurves(u, in.child(DevelopChildSlot::hslTex), e, m);
  if (u.uCurveOn > 0.5f) e = applyToneCurve(u, in.child(DevelopChildSlot::curveTex), e, m);
  if (u.uCurveChanOn > 0.5f) e = applyChannelCurves(in.child(DevelopChildSlot::curveTex), e, m);
  if (u.uSharpAmount > 0.0f || std::fabs(u.uTexture) > 0.001f || std::fabs(u.uClarity) > 0.001f) {
    e = applySharpening(u, e, sharp, m);
  }
  if (printLayer >= 0.0f) e = applyPrintBlend(u, e, printLayer, m);
  // An unmarked channel at 1.3 becomes 1, while one that entered above 1 keeps its value.
  e = mix(vclamp(e, 0.0f, 1.0f), e, m.pass); // the one clamp
  if (u.uCMYK > 0.5f) e = mix(e, cmykCompose(u, e), u.uPrintSimAmount);
  if (u.uHasLUT > 0.5f) e = applyLUT(u, in.child(DevelopChildSlot::lutTex), e);
  if (u.uVigAmount < -0.0005f || u.uVigAmount > 0.0005f) {
    // The two uniform rows map the destination point to source coordinates, so vignette and grain
    // follow the image.
    Vec3f h(p.x, p.y, 1.0f);
    e = applyVignette(u, e, Vec2f{dot(u.uGrainIX, h), dot(u.uGrainIY, h)});
  }
  if (u.uGrain > 0.001f) {
    Vec3f h(p.x, p.y, 1.0f);
    e = applyGrain(u, e, Vec2f{dot(u.uGrainIX, h), dot(u.uGrainIY, h)});
  }
  return e;
}

} // namespace pm::develop
