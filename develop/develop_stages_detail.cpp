// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's detail signals, scalar reference.
#include "develop/develop_stages_detail.h"

#include <cmath>

#include "develop/develop_node_prelude.h"

namespace pm::develop {

namespace detail_stages_detail {

// Mean of the two rings: 8 taps at rc (0°, 45°, …) and 8 at 2rc turned by 22.5°.
void ringMeans(const DevelopInputs& in, Vec2f p, float rc, float ec, float& mA, float& mB) {
  const float dg = 0.70710678f * rc;
  const Vec2f inner[8] = {{rc, 0}, {dg, dg}, {0, rc}, {-dg, dg}, {-rc, 0}, {-dg, -dg}, {0, -rc}, {dg, -dg}};
  const float c1 = 1.84775907f * rc, s1 = 0.76536686f * rc;
  const Vec2f outer[8] = {{c1, s1},   {s1, c1},   {-s1, c1}, {-c1, s1},
                          {-c1, -s1}, {-s1, -c1}, {s1, -c1}, {c1, -s1}};
  float a = 0.0f, b = 0.0f;
  for (const Vec2f& o : inner) a += sharpTap(in, Vec2f{p.x + o.x, p.y + o.y}, ec);
  for (const Vec2f& o : outer) b += sharpTap(in, Vec2f{p.x + o.x, p.y + o.y}, ec);
  mA = a / 8.0f;
  mB = b / 8.0f;
}

} // namespace detail_stages_detail

float sharpTap(const DevelopInputs& in, Vec2f q, float ec) {
  const DevelopUniforms& u = in.u;
  Vec4f t = in.child(DevelopChildSlot::src).eval(q.x, q.y);
  if (t.a < 0.999f) return ec;
  Vec3f s0 = vmax(t.rgb(), 0.0f);
  if (u.uNodeOn > 0.5f) s0 = vmax(nodeIn(u, s0), 0.0f);
  Vec3f s = s0 * u.uWB;
  return std::pow(std::max(dot(s, u.kLum), 0.0f), 1.0f / 2.2f);
}

float ringMean(const DevelopInputs& in, Vec2f p, float rc, float ec) {
  float mA = 0.0f, mB = 0.0f;
  detail_stages_detail::ringMeans(in, p, rc, ec, mA, mB);
  return 0.25f * ec + 0.45f * mA + 0.30f * mB;
}

Vec2f sharpenSignal(const DevelopInputs& in, Vec2f p) {
  const DevelopUniforms& u = in.u;
  float rc = u.uSharpRadius / std::max(u.uSrcPerCanvas, 1e-4f);
  float ec = sharpTap(in, p, 0.0f);
  float mA = 0.0f, mB = 0.0f;
  detail_stages_detail::ringMeans(in, p, rc, ec, mA, mB);
  float dWide = ec - (0.25f * ec + 0.45f * mA + 0.30f * mB);
  float dFine = ec - mA;
  float dSoft = dWide / (1.0f + std::fabs(dWide) / 0.04f);
  float d = mixf(dSoft, dWide + 0.6f * dFine, u.uSharpDetail);
  float m = 1.0f;
  if (u.uSharpMasking > 0.001f) {
    float gx = sharpTap(in, Vec2f{p.x + rc, p.y}, ec) - sharpTap(in, Vec2f{p.x - rc, p.y}, ec);
    float gy = sharpTap(in, Vec2f{p.x, p.y + rc}, ec) - sharpTap(in, Vec2f{p.x, p.y - rc}, ec);
    float th = u.uSharpMasking * 0.12f;
    m = smoothstepf(0.5f * th, 1.5f * th + 0.004f, std::sqrt(gx * gx + gy * gy));
  }
  return {u.uSharpAmount * m * d, ec};
}

Vec2f presenceSignal(const DevelopInputs& in, Vec2f p, float ec) {
  const DevelopUniforms& u = in.u;
  float perCanvas = std::max(u.uSrcPerCanvas, 1e-4f);
  float correction = 0.0f;
  if (std::fabs(u.uTexture) > 0.001f) {
    float rc = std::max(u.uTextureRadius / perCanvas, 0.5f);
    float d = ec - ringMean(in, p, rc, ec);
    correction += u.uTexture * 0.9f * d / (1.0f + std::fabs(d) / 0.06f);
  }
  if (std::fabs(u.uClarity) > 0.001f) {
    float rc = std::max(0.012f * std::max(u.uSrcSize.x, u.uSrcSize.y) / perCanvas, 1.0f);
    float d = ec - ringMean(in, p, rc, ec);
    float w = std::pow(std::max(1.0f - std::fabs(2.0f * ec - 1.0f), 0.0f), 1.5f);
    correction += u.uClarity * 0.6f * w * d;
  }
  return {correction, ec};
}

Vec2f detailSignal(const DevelopInputs& in, Vec2f p) {
  const DevelopUniforms& u = in.u;
  Vec2f sharp{0.0f, 0.0f};
  if (u.uSharpAmount > 0.0f) sharp = sharpenSignal(in, p);
  if (std::fabs(u.uTexture) > 0.001f || std::fabs(u.uClarity) > 0.001f) {
    float e0 = (sharp.y > 0.0f || u.uSharpAmount > 0.0f) ? sharp.y : sharpTap(in, p, 0.0f);
    Vec2f q = presenceSignal(in, p, e0);
    sharp = {sharp.x + q.x, q.y};
  }
  return sharp;
}

} // namespace pm::develop
