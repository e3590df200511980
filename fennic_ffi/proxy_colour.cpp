// SPDX-License-Identifier: GPL-3.0-or-later
// The per-pixel proxy colour transform and its per-thread row loop.
#include "fennic_ffi/proxy_colour.h"

#include <cmath>

namespace fennic {

namespace {

// Minimum and maximum that ignore a NaN operand.
inline float fmin2(float a, float b) {
  return std::fmin(a, b);
}
inline float fmax2(float a, float b) {
  return std::fmax(a, b);
}
inline float clamp01(float v) {
  return fmin2(fmax2(v, 0.0f), 1.0f);
}
inline float smooth(float v) {
  return v * v * (3.0f - 2.0f * v);
}
inline void convert(const ProxyColourModel& m, const float q[3], float o[3]) {
  for (int r = 0; r < 3; ++r)
    o[r] = m.matrix[r * 3] * q[0] + m.matrix[r * 3 + 1] * q[1] + m.matrix[r * 3 + 2] * q[2];
}

} // namespace

void apply_proxy_colour(const ProxyColourModel& m, const float p[3], float out[3]) {
  float q[3] = {p[0] * m.gains[0], p[1] * m.gains[1], p[2] * m.gains[2]};
  float o[3];
  convert(m, q, o);
  const float peak = fmax2(fmax2(p[0], p[1]), p[2]);
  if (peak > kProxyKnee) {
    const float s1 = smooth(clamp01((peak - kProxyKnee) / kProxyKneeWidth));
    // The saturation that spares a colour is the output's: white-balanced camera values are far
    // less saturated than the colour they stand for.
    const float omax = fmax2(fmax2(o[0], o[1]), o[2]);
    const float omin = fmin2(fmin2(o[0], o[1]), o[2]);
    float a = omax > kProxyMinMax ? omin / omax - kProxySatThreshold : -kProxySatThreshold;
    a = clamp01(a / kProxySatWidth);
    const float t = s1 * smooth(a);
    if (t > 0) {
      float level = 0;
      for (int c = 0; c < 3; ++c) level = fmax2(level, fmin2(q[c], kProxyCapFactor * m.gains[c]));
      for (int c = 0; c < 3; ++c) q[c] = q[c] + t * (fmax2(level, q[c]) - q[c]);
      convert(m, q, o);
    }
  }
  // Colours past the output's primaries lose only what lies past them: a channel-wise clip keeps
  // the hue that a move toward grey turns once the brightest channel clips at white.
  for (int c = 0; c < 3; ++c) out[c] = fmax2(o[c], 0.0f);
}

void proxy_colour_rows(const ProxyColourModel& model, float scale, const float* input, size_t inputPixels,
                       float* output, size_t outputFloats) {
  const size_t n = outputFloats / 3 < inputPixels ? outputFloats / 3 : inputPixels;
  const float l = model.reference_level;
  for (size_t i = 0; i < n; ++i) {
    float p[3];
    for (int c = 0; c < 3; ++c) {
      const float v = input[i * 3 + c] * scale;
      p[c] = std::isfinite(v) ? fmin2(fmax2(v, 0.0f), kProxyInputClamp) : 0.0f;
    }
    float* o = output + i * 3;
    if (l == 1.0f) {
      apply_proxy_colour(model, p, o);
    } else {
      for (int c = 0; c < 3; ++c) p[c] /= l;
      apply_proxy_colour(model, p, o);
      for (int c = 0; c < 3; ++c) o[c] *= l;
    }
  }
}

} // namespace fennic
