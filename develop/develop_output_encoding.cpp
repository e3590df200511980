// SPDX-License-Identifier: GPL-3.0-or-later
// Transfers between linear light and the encoded domain, the display shoulder and the key mix.
#include "develop/develop_output_encoding.h"

#include <cmath>

namespace pm::develop {

// Converts single channels and RGB triples between linear light and the sRGB curve, in a plain
// form held to 0..1 and an open form that only floors at zero. srgbEncode passes its channels
// through edrShoulder before encoding and stops them at encodedCap. keyMix shares that cap, but
// its input side skips the shoulder.
float srgbDecodePlain(float x) {
  x = clampf(x, 0.0f, 1.0f);
  return x < 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

float srgbEncodePlain(float c) {
  c = std::max(c, 0.0f);
  float e = c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return clampf(e, 0.0f, 1.0f);
}

float srgbEncodeOpen(float c) {
  c = std::max(c, 0.0f);
  return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

float srgbDecodeOpen(float x) {
  x = std::max(x, 0.0f);
  return x < 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

Vec3f srgbDecodePlain(Vec3f x) {
  return {srgbDecodePlain(x.r), srgbDecodePlain(x.g), srgbDecodePlain(x.b)};
}
Vec3f srgbEncodePlain(Vec3f c) {
  return {srgbEncodePlain(c.r), srgbEncodePlain(c.g), srgbEncodePlain(c.b)};
}
Vec3f srgbEncodeOpen(Vec3f c) {
  return {srgbEncodeOpen(c.r), srgbEncodeOpen(c.g), srgbEncodeOpen(c.b)};
}
Vec3f srgbDecodeOpen(Vec3f x) {
  return {srgbDecodeOpen(x.r), srgbDecodeOpen(x.g), srgbDecodeOpen(x.b)};
}

float encodedCap(float edrHeadroom) {
  return edrHeadroom <= 1.0f ? 1.0f : 1.055f * std::pow(edrHeadroom, 1.0f / 2.4f) - 0.055f;
}

float edrShoulder(float c, float edrHeadroom) {
  float H = std::max(edrHeadroom, 1.0f);
  float k = 0.85f * H;
  float r = H - k;
  float W = k + 2.0f * r;
  float x = clampf(c, k, W);
  float d = W - x;
  // The parabola leaves c = k with slope 1 and flattens at W. For H = 1, k is 0.85 and W is 1.15:
  // an input of 1 gives 1 - 0.0225 / 0.6 = 0.9625, and anything from 1.15 up gives 1.
  return c < k ? c : H - d * d * (0.25f / r);
}

Vec3f srgbEncode(Vec3f c, float edrHeadroom) {
  float cap = encodedCap(edrHeadroom);
  Vec3f out;
  for (int i = 0; i < 3; ++i) {
    float v = edrShoulder(std::max(c[i], 0.0f), edrHeadroom);
    float e = v < 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    out[i] = clampf(e, 0.0f, cap);
  }
  return out;
}

Vec3f keyMix(Vec3f inLin, Vec3f e, float k, float edrHeadroom) {
  float cap = encodedCap(edrHeadroom);
  Vec3f ie = vclamp(srgbEncodeOpen(inLin), 0.0f, cap);
  if (k <= 0.0f) return ie;
  if (k >= 1.0f) return e;
  // Both sides are decoded first so the blend happens in linear light.
  Vec3f lin = mix(srgbDecodeOpen(ie), srgbDecodeOpen(e), k);
  return vclamp(srgbEncodeOpen(lin), 0.0f, cap);
}

} // namespace pm::develop
