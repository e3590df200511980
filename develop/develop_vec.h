// SPDX-License-Identifier: GPL-3.0-or-later
// Small float vectors and the shading helpers the develop kernel is written in (32-bit float math).
#pragma once

#include <algorithm>
#include <cmath>

namespace pm::develop {

struct Vec2f {
  float x = 0.0f, y = 0.0f;
};

struct Vec3f {
  float r = 0.0f, g = 0.0f, b = 0.0f;
  constexpr Vec3f() = default;
  constexpr Vec3f(float rr, float gg, float bb) : r(rr), g(gg), b(bb) {}
  constexpr explicit Vec3f(float v) : r(v), g(v), b(v) {}
  float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }
  float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
};

struct Vec4f {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
  Vec3f rgb() const { return {r, g, b}; }
};

inline Vec3f operator+(Vec3f a, Vec3f b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Vec3f operator-(Vec3f a, Vec3f b) {
  return {a.r - b.r, a.g - b.g, a.b - b.b};
}
inline Vec3f operator*(Vec3f a, Vec3f b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Vec3f operator/(Vec3f a, Vec3f b) {
  return {a.r / b.r, a.g / b.g, a.b / b.b};
}
inline Vec3f operator+(Vec3f a, float s) {
  return {a.r + s, a.g + s, a.b + s};
}
inline Vec3f operator-(Vec3f a, float s) {
  return {a.r - s, a.g - s, a.b - s};
}
inline Vec3f operator*(Vec3f a, float s) {
  return {a.r * s, a.g * s, a.b * s};
}
inline Vec3f operator*(float s, Vec3f a) {
  return a * s;
}
inline Vec3f operator/(Vec3f a, float s) {
  return {a.r / s, a.g / s, a.b / s};
}

inline float dot(Vec3f a, Vec3f b) {
  return a.r * b.r + a.g * b.g + a.b * b.b;
}
inline Vec3f vmax(Vec3f a, float m) {
  return {std::max(a.r, m), std::max(a.g, m), std::max(a.b, m)};
}
inline Vec3f vmax(Vec3f a, Vec3f m) {
  return {std::max(a.r, m.r), std::max(a.g, m.g), std::max(a.b, m.b)};
}
inline Vec3f vmin(Vec3f a, Vec3f m) {
  return {std::min(a.r, m.r), std::min(a.g, m.g), std::min(a.b, m.b)};
}
inline float clampf(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}
inline Vec3f vclamp(Vec3f a, float lo, float hi) {
  return {clampf(a.r, lo, hi), clampf(a.g, lo, hi), clampf(a.b, lo, hi)};
}
inline Vec3f vclamp(Vec3f a, Vec3f lo, Vec3f hi) {
  return {clampf(a.r, lo.r, hi.r), clampf(a.g, lo.g, hi.g), clampf(a.b, lo.b, hi.b)};
}

// a·(1 − t) + b·t: equal to a + (b − a)·t but exact at both ends, so a mix at rest (t = 1, or
// t = 0 for a pass-through) returns its operand bit for bit.
inline float mixf(float a, float b, float t) {
  return a * (1.0f - t) + b * t;
}
inline Vec3f mix(Vec3f a, Vec3f b, float t) {
  return a * (1.0f - t) + b * t;
}
inline Vec3f mix(Vec3f a, Vec3f b, Vec3f t) {
  return a * (Vec3f(1.0f) - t) + b * t;
}

// Hermite step, 0 at or below a and 1 at or above b.
// Equal edges (a band of zero width, e.g. an unset measured top) give a plain step instead of 0/0.
inline float smoothstepf(float a, float b, float x) {
  if (!(b > a)) return x >= b ? 1.0f : 0.0f;
  float t = clampf((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float stepf(float edge, float x) {
  return x >= edge ? 1.0f : 0.0f;
}
inline float exp2f_(float x) {
  return std::exp2(x);
}
inline Vec3f vpow(Vec3f a, float e) {
  return {std::pow(a.r, e), std::pow(a.g, e), std::pow(a.b, e)};
}

// Distance from the pixel's own grey scaled by s: mix(L·(1,1,1), c, s).
inline Vec3f greyMix(Vec3f c, float lum, float s) {
  return mix(Vec3f(lum), c, s);
}

} // namespace pm::develop
