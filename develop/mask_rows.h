// SPDX-License-Identifier: GPL-3.0-or-later
// The vector kernels of the mask evaluators, each with its scalar form: the squared distance of a
// row's sample points to a segment, kept where it is the smallest so far (brushes and polygon
// edges), and a row's colour-range weights.
#pragma once

#include <cmath>
#include <cstdint>

namespace pm::develop {

// A segment from (x, y) by (dx, dy) in long-side units, set up for many points: the projection
// factors (px, py) and the squared length len2 are (dx, dy) and dx² + dy², or 0, 0 and 1 for a
// point-like segment, whose nearest point is then its start.
struct JWMaskSegment {
  float x, y, dx, dy, px, py, len2;
};

// The row's sample points: column c lies at ((c + 0.5) / width · span + left) · scale across and
// at `across` down (long-side units).
struct JWMaskRowPoints {
  float across, left, span, width, scale;
};

// Lowers near2[c] to the squared distance of column c's point to the segment from c0 on, in whole
// vectors of this CPU's best target while a vector starts before c1 and ends by `limit` (a last
// vector may run past c1: its columns get their distances too), and returns the first column it
// left; the caller does the columns up to c1 from there with the scalar form. Equal bit for bit
// to it.
int32_t maskNearestSquaredVectors(const JWMaskSegment& s, const JWMaskRowPoints& row, int32_t c0, int32_t c1,
                                  int32_t limit, float* near2);

// The scalar form for columns [c0, c1): the nearest point's parameter on the segment clamped to 0..1.
inline void maskNearestSquaredScalar(const JWMaskSegment& s, const JWMaskRowPoints& row, int32_t c0,
                                     int32_t c1, float* near2) {
  const float py = row.across, ry = py - s.y;
  for (int32_t c = c0; c < c1; ++c) {
    const float px = ((float(c) + 0.5f) / row.width * row.span + row.left) * row.scale;
    float t = ((px - s.x) * s.px + ry * s.py) / s.len2;
    t = t < 0.0f ? 0.0f : t;
    t = t > 1.0f ? 1.0f : t;
    const float ex = px - (s.x + t * s.dx), ey = py - (s.y + t * s.dy);
    const float d2 = ex * ex + ey * ey;
    near2[c] = d2 < near2[c] ? d2 : near2[c];
  }
}

// A colour sample of a colour range in Oklab, with its chroma.
struct JWMaskColourSample {
  float l, a, b, chroma;
};

// Writes out[i] = the largest weight of the k samples for the colours (L, A, B, with chroma C)
// of columns i from 0 on, in whole vectors of this CPU's best target, and returns the first
// column it left; the caller does the rest up to count with the scalar form. Equal bit for bit to
// it. A weight is 1 within the distance `inner` of a sample, 0 from `outer` on, smoothly between.
int32_t maskColourWeightVectors(const float* L, const float* A, const float* B, const float* C, int32_t count,
                                const JWMaskColourSample* samples, int32_t k, float inner, float outer,
                                float* out);

// The scalar form for columns [from, count).
inline void maskColourWeightScalar(const float* L, const float* A, const float* B, const float* C,
                                   int32_t from, int32_t count, const JWMaskColourSample* samples, int32_t k,
                                   float inner, float outer, float* out) {
  for (int32_t i = from; i < count; ++i) {
    float best = 0.0f;
    for (int32_t q = 0; q < k; ++q) {
      const JWMaskColourSample& p = samples[q];
      const float dc2 = (C[i] - p.chroma) * (C[i] - p.chroma);
      float dh2 = (A[i] - p.a) * (A[i] - p.a) + (B[i] - p.b) * (B[i] - p.b) - dc2;
      dh2 = dh2 < 0.0f ? 0.0f : dh2;
      const float dl = L[i] - p.l;
      const float e = std::sqrt(2.25f * dh2 + 0.16f * dl * dl + dc2);
      const float r = (e - inner) / (outer - inner);
      const float weight = e <= inner ? 1.0f : e >= outer ? 0.0f : 1.0f - r * r * (3.0f - 2.0f * r);
      best = best < weight ? weight : best;
    }
    out[i] = best;
  }
}

} // namespace pm::develop
