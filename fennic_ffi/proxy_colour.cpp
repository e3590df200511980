// SPDX-License-Identifier: GPL-3.0-or-later
// The per-pixel proxy colour transform and its per-thread row loop.
#include "fennic_ffi/proxy_colour.h"

#include <cmath>

namespace fennic {

namespace {

constexpr float kKnee = 0.74625f;      // highlight step starts above this input peak
constexpr float kKneeWidth = 0.24875f; // full highlight weight at 0.995
constexpr float kSatThreshold = 0.06f; // min/max ratio below which a colour is left alone
constexpr float kSatWidth = 0.24f;     // full neutralising weight at a ratio of 0.30
constexpr float kCapFactor = 0.995f;   // channels capped just below their clip point
constexpr float kMinMax = 1e-6f;       // smallest usable channel maximum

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

} // namespace

void apply_proxy_colour(const ProxyColourModel& m, const float p[3], float out[3]) {
  float q[3] = {p[0] * m.gains[0], p[1] * m.gains[1], p[2] * m.gains[2]};
  const float peak = fmax2(fmax2(p[0], p[1]), p[2]);
  if (peak > kKnee) {
    const float s1 = smooth(clamp01((peak - kKnee) / kKneeWidth));
    const float qmax = fmax2(fmax2(q[0], q[1]), q[2]);
    const float qmin = fmin2(fmin2(q[0], q[1]), q[2]);
    float a = qmax > kMinMax ? qmin / qmax - kSatThreshold : -kSatThreshold;
    a = clamp01(a / kSatWidth);
    const float t = s1 * smooth(a);
    if (t > 0) {
      float level = 0;
      for (int c = 0; c < 3; ++c) level = fmax2(level, fmin2(q[c], kCapFactor * m.gains[c]));
      for (int c = 0; c < 3; ++c) q[c] = q[c] + t * (fmax2(level, q[c]) - q[c]);
    }
  }
  float o[3];
  for (int r = 0; r < 3; ++r)
    o[r] = m.matrix[r * 3] * q[0] + m.matrix[r * 3 + 1] * q[1] + m.matrix[r * 3 + 2] * q[2];
  if (fmin2(fmin2(o[0], o[1]), o[2]) >= 0) {
    for (int c = 0; c < 3; ++c) out[c] = o[c];
    return;
  }
  const float mx = fmax2(fmax2(o[0], o[1]), o[2]);
  if (mx <= 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  float f = 1;
  for (int c = 0; c < 3; ++c)
    if (o[c] < 0) f = fmin2(f, mx / (mx - o[c]));
  f = clamp01(f);
  for (int c = 0; c < 3; ++c) out[c] = fmax2(0.0f, mx + f * (o[c] - mx));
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
