// SPDX-License-Identifier: GPL-3.0-or-later
// The camera-profile and calibration effects' arithmetic and their row kernels.
#include "develop/camera_profile_effect.h"

#include "develop/helper_kernel_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pm::develop {

namespace camera_profile_detail {

// Column-major 3×3 times a column vector.
Vec3f mulColumnMajor(const float m[9], Vec3f v) {
  return {m[0] * v.r + m[3] * v.g + m[6] * v.b, m[1] * v.r + m[4] * v.g + m[7] * v.b,
          m[2] * v.r + m[5] * v.g + m[8] * v.b};
}

// GLSL's mod: x − y·floor(x/y), never negative for a positive y.
float glslMod(float x, float y) {
  // The floor is what separates this from std::fmod: glslMod(-30, 360) is -30 + 360 = 330, where
  // fmod would keep -30.
  return x - y * std::floor(x / y);
}

// A table index from a float that is already floored and limited: NaN (a table or pixel holding
// one) reads index 0 rather than an int conversion of NaN.
int tableIndex(float f, int maxIndex) {
  // The negated test catches NaN as well as negative values, since every comparison with NaN is
  // false.
  if (!(f >= 0.0f)) return 0;
  // The limit is compared as a float before the conversion, because converting a float beyond the
  // range of int is undefined.
  return f >= float(maxIndex) ? maxIndex : int(f);
}

// The comparison is exact: a matrix off by even a rounding error takes the sampling path in
// texelAtCentre.
bool identityMatrix(const DevelopChild& c) {
  return c.toImage[0] == 1.0f && c.toImage[1] == 0.0f && c.toImage[2] == 0.0f && c.toImage[3] == 0.0f &&
         c.toImage[4] == 1.0f && c.toImage[5] == 0.0f;
}

// The child read at the centre of texel (col, row): the texel itself under the identity matrix,
// else what the child's matrix and sampling give there. Unbound reads transparent black.
Vec4f texelAtCentre(const DevelopChild& c, int col, int row) {
  if (!c.bound()) return {};
  if (identityMatrix(c)) return c.texel(col, row);
  // Texel centres lie half a unit inside the grid, so texel 0 is read at 0.5.
  return c.eval(float(col) + 0.5f, float(row) + 0.5f);
}

// Blends four entries of one value plane, along saturation first and then along hue. Saturation
// runs along the columns, and each value plane is a block of hd rows: with 90 hue divisions, value
// 2 and hue 5 sit in row 2 · 90 + 5 = 185.
Vec3f tablePlane(const ProfileTableInputs& t, int vi, int h0, int h1, int s0, int s1, float th, float ts) {
  const int hd = int(t.dims.r);
  auto at = [&](int h, int s) { return texelAtCentre(*t.tex, s, vi * hd + h).rgb(); };
  const Vec3f a = mix(at(h0, s0), at(h0, s1), ts);
  const Vec3f b = mix(at(h1, s0), at(h1, s1), ts);
  return mix(a, b, th);
}

// Leaves out untouched when the uniform is not declared, so callers fill the array with zeros
// first. A declared uniform must hold at least n floats.
void readFloats(const HelperShader& shader, const char* name, float* out, int n) {
  if (const float* v = shader.uniform(name)) std::copy(v, v + n, out);
}
float readFloat(const HelperShader& shader, const char* name) {
  const float* v = shader.uniform(name);
  return v ? *v : 0.0f;
}
bool readSwitch(const HelperShader& shader, const char* name) {
  return readFloat(shader, name) > 0.5f;
}
Vec3f readVec3(const HelperShader& shader, const char* name) {
  const float* v = shader.uniform(name);
  return v ? Vec3f(v[0], v[1], v[2]) : Vec3f();
}

ProfileTableInputs readTable(const HelperShader& shader, const char* tex, const char* dims, const char* srgb,
                             const char* on) {
  ProfileTableInputs t;
  // Only a pointer is kept, so the child has to outlive the returned inputs.
  t.tex = &shader.child(tex);
  t.dims = readVec3(shader, dims);
  t.srgb = readSwitch(shader, srgb);
  // A table with no division on an axis, or more than a profile may hold, is not applied (so a
  // texel row, value index × hue divisions, always fits an int).
  constexpr float kMax = float(mgraw::kHueSatMaxDivisions);
  // A NaN dimension fails these comparisons too, which makes the table not sane.
  const bool sane = t.dims.r >= 1.0f && t.dims.g >= 1.0f && t.dims.b >= 1.0f && t.dims.r <= kMax &&
                    t.dims.g <= kMax && t.dims.b <= kMax;
  t.on = readSwitch(shader, on) && sane && t.tex->bound();
  // Fractions are dropped after the range check, so a count of at least 1 stays at least 1 and the
  // lookup works on whole divisions.
  t.dims = Vec3f(std::floor(t.dims.r), std::floor(t.dims.g), std::floor(t.dims.b));
  if (!sane) t.dims = Vec3f(1.0f);
  return t;
}

// Curve C at x (sRGB-encoded 0..1) from the strip's channel ch.
float curveAt(const DevelopChild& curve, int ch, float x) {
  // The strip holds 1024 entries, 0 to 1023. For x = 0.5, fx is 511.5, and the result lies halfway
  // between entries 511 and 512.
  const float fx = x * 1023.0f;
  // Stopping at 1022 keeps the neighbour at + 1 inside the strip: x = 1 gives i = 1022 and t = 1,
  // which is exactly entry 1023.
  const float i = std::min(std::floor(fx), 1022.0f);
  const float t = clampf(fx - i, 0.0f, 1.0f);
  const int at = tableIndex(i, 1022);
  const Vec4f a = texelAtCentre(curve, at, 0);
  const Vec4f b = texelAtCentre(curve, at + 1, 0);
  const float va[4] = {a.r, a.g, a.b, a.a};
  const float vb[4] = {b.r, b.g, b.b, b.a};
  return mixf(va[ch], vb[ch], t);
}

template <bool kLean>
bool profileRows(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  // Uniforms and children are looked up once here, so the pixel lambda only reads finished inputs.
  CameraProfileInputs in = cameraProfileInputsFrom(shader);
  // The lean variant clears switches instead of having its own pixel function, so both kernels
  // share one order of stages. The hs and lk tables keep their own switches.
  if (kLean) {
    in.lh.on = false;
    in.cubeOn = in.curveOn = in.grayOn = false;
  }
  writeHelperRows(width, y0, y1, out,
                  [&](float px, float py) { return cameraProfilePixel(in, in.src->eval(px, py)); });
  return true;
}

} // namespace camera_profile_detail

Vec3f JWProfileTableDims(const mgraw::HueSatMap* table) {
  if (!table) return Vec3f(1.0f);
  return {float(uint64_t(table->dims.hue)), float(uint64_t(table->dims.saturation)),
          float(uint64_t(table->dims.value))};
}

float cpToSrgb(float v) {
  // Negative values stay on the linear piece, so pow is not given a negative base. Values above 1
  // simply continue along the curve.
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float cpFromSrgb(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float cpLimited(float x, float k) {
  // With k = 2, 0.6 becomes 1 rather than 1.2. A value of 2 stays 2 for k = 1.5 and drops to 1 for
  // k = 0.5.
  return x <= 1.0f ? std::min(x * k, 1.0f) : x * std::min(k, 1.0f);
}

Vec3f cpHsvToRgb(float h, float s, float v) {
  // The hue may arrive outside 0..360 after a table's shift, so it is wrapped before being split
  // into six sectors of 60 degrees.
  const float hp = camera_profile_detail::glslMod(h, 360.0f) / 60.0f;
  // Rounding can make the wrapped hue exactly 360 for a tiny negative input. Sector 5 with f = 1
  // then gives the same red as hue 0.
  const float sector = std::min(std::floor(hp), 5.0f);
  const float f = hp - sector;
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  // Example: h = 90, s = 1, v = 1 gives hp = 1.5, sector 1 and f = 0.5, so q = 0.5 and the colour
  // is (0.5, 1, 0).
  switch (camera_profile_detail::tableIndex(sector, 5)) {
  case 0:
    return {v, t, p};
  case 1:
    return {q, v, p};
  case 2:
    return {p, v, t};
  case 3:
    return {p, q, v};
  case 4:
    return {t, p, v};
  default:
    return {v, p, q};
  }
}

Vec3f cpTableLookup(const ProfileTableInputs& t, float h, float s, float v) {
  namespace d = camera_profile_detail;
  const float hd = t.dims.r, sd = t.dims.g, vd = t.dims.b;
  // Hue is circular, so it has hd intervals, the last one leading back to division 0. With 36
  // divisions, 355 degrees gives hf = 35.5, a half-and-half blend of divisions 35 and 0.
  const float hf = clampf(d::glslMod(h, 360.0f) / 360.0f * hd, 0.0f, hd);
  const float h0 = std::min(std::floor(hf), hd - 1.0f);
  float h1 = h0 + 1.0f;
  if (h1 >= hd) h1 = 0.0f;
  const float th = clampf(hf - h0, 0.0f, 1.0f);

  // Saturation does not wrap: sd entries span sd - 1 intervals, and the first and last entries sit
  // exactly at 0 and 1.
  const float fs = clampf(s, 0.0f, 1.0f) * (sd - 1.0f);
  // The inner maximum covers a table with one saturation division, where s0 and s1 both become 0.
  // With 30 divisions, s = 1 gives s0 = 28, s1 = 29 and ts = 1.
  const float s0 = std::min(std::floor(fs), std::max(sd - 2.0f, 0.0f));
  const float s1 = std::min(s0 + 1.0f, sd - 1.0f);
  const float ts = clampf(fs - s0, 0.0f, 1.0f);

  auto plane = [&](float vi) {
    const int hMax = int(hd) - 1, sMax = int(sd) - 1;
    return d::tablePlane(t, d::tableIndex(vi, int(vd) - 1), d::tableIndex(h0, hMax), d::tableIndex(h1, hMax),
                         d::tableIndex(s0, sMax), d::tableIndex(s1, sMax), th, ts);
  };
  // A table with a single value division does not depend on v, so one plane is enough.
  if (vd < 1.5f) return plane(0.0f);
  // Values above 1 read the last plane; cpTableApply passes them on for tables that are not
  // sRGB-encoded.
  const float fv = clampf(v, 0.0f, 1.0f) * (vd - 1.0f);
  const float v0 = std::min(std::floor(fv), std::max(vd - 2.0f, 0.0f));
  const float v1 = std::min(v0 + 1.0f, vd - 1.0f);
  const float tv = clampf(fv - v0, 0.0f, 1.0f);
  const Vec3f a = plane(v0);
  if (v0 == v1) return a;
  return mix(a, plane(v1), tv);
}

Vec3f cpTableApply(const ProfileTableInputs& t, Vec3f c) {
  namespace d = camera_profile_detail;
  const float mx = std::max({c.r, c.g, c.b});
  // Black and negative colours leave here, before the division by mx below. The negated form also
  // catches a NaN maximum.
  if (!(mx > 0.0f) || mx > 3.0e38f) return c;
  // A channel that is not a number has no hue; an infinite one would make it NaN.
  if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b)) return c;
  const float mn = std::min({c.r, c.g, c.b});
  const float dd = mx - mn;
  float hue = 0.0f;
  // A grey has no hue and would divide by zero, so it keeps hue 0. Its saturation is 0 as well, so
  // the table can change its value but not tint it.
  if (dd != 0.0f) {
    // When red is largest the quotient runs from -1 to 1, and the wrap by 6 turns -0.5 into 5.5,
    // which is 330 degrees.
    if (mx == c.r)
      hue = 60.0f * d::glslMod((c.g - c.b) / dd, 6.0f);
    else if (mx == c.g)
      hue = 60.0f * ((c.b - c.r) / dd + 2.0f);
    else
      hue = 60.0f * ((c.r - c.g) / dd + 4.0f);
  }
  // A negative channel makes this exceed 1: (1, 0, -0.2) gives 1.2. The way back through
  // cpHsvToRgb restores the -0.2 when the table changes nothing.
  const float sat = dd / mx;
  const float vIdx = t.srgb ? cpToSrgb(std::min(mx, 1.0f)) : mx;
  const Vec3f k = cpTableLookup(t, hue, sat, vIdx);
  const float s2 = cpLimited(sat, k.g);
  float v2;
  // An sRGB table scales the encoded value: 0.18 encodes to about 0.461, times 1.1 is 0.507, which
  // decodes to about 0.22 rather than 0.198. Above 1 the scale itself is decoded and held to at
  // most 1, so highlights can only get darker.
  if (t.srgb && mx <= 1.0f)
    v2 = cpFromSrgb(std::min(cpToSrgb(mx) * k.b, 1.0f));
  else if (t.srgb)
    v2 = mx * std::min(cpFromSrgb(std::min(k.b, 1.0f)), 1.0f);
  else
    v2 = cpLimited(mx, k.b);
  return cpHsvToRgb(hue + k.r, s2, v2);
}

CameraProfileInputs cameraProfileInputsFrom(const HelperShader& shader) {
  namespace d = camera_profile_detail;
  CameraProfileInputs in;
  in.src = &shader.child("src");
  in.hs = d::readTable(shader, "hsTex", "uhsDims", "uhsSrgb", "uhsOn");
  in.lk = d::readTable(shader, "lkTex", "ulkDims", "ulkSrgb", "ulkOn");
  in.lh = d::readTable(shader, "lhTex", "ulhDims", "ulhSrgb", "ulhOn");
  // The struct's identity defaults are cleared first, so that an undeclared matrix reads as zeros
  // like the other uniforms.
  std::fill(std::begin(in.to), std::end(in.to), 0.0f);
  std::fill(std::begin(in.from), std::end(in.from), 0.0f);
  d::readFloats(shader, "uTo", in.to, 9);
  d::readFloats(shader, "uFrom", in.from, 9);
  in.gain = d::readFloat(shader, "uGain");
  in.knee = d::readFloat(shader, "uShoulderKnee");
  in.cubeTex = &shader.child("cubeTex");
  const float n = d::readFloat(shader, "uCubeN");
  // A cube needs two nodes per axis to interpolate; a size that no image can hold is refused too.
  in.cubeN = n >= 2.0f && n <= 4096.0f ? int(n) : 0;
  // Requiring two nodes here lets cpCubeApply clamp its index to 0..n - 2 without checking n
  // itself.
  in.cubeOn = d::readSwitch(shader, "uCubeOn") && in.cubeN >= 2 && in.cubeTex->bound();
  // Limiting before rounding keeps wild values convertible. The ends -1 and 5 lie outside the
  // known codes, so they encode nothing.
  in.cubeGamma = int(std::lround(clampf(d::readFloat(shader, "uCubeGamma"), -1.0f, 5.0f)));
  in.cubeAmount = d::readFloat(shader, "uCubeAmount");
  std::fill(std::begin(in.cubeTo), std::end(in.cubeTo), 0.0f);
  std::fill(std::begin(in.cubeFrom), std::end(in.cubeFrom), 0.0f);
  d::readFloats(shader, "uCubeTo", in.cubeTo, 9);
  d::readFloats(shader, "uCubeFrom", in.cubeFrom, 9);
  in.curveTex = &shader.child("curveTex");
  in.curveOn = d::readSwitch(shader, "uCurveOn") && in.curveTex->bound();
  in.grayOn = d::readSwitch(shader, "uGrayOn");
  in.grayY = d::readVec3(shader, "uGrayY");
  return in;
}

Vec3f cpShoulder(Vec3f p, float k) {
  if (!(k > 0.0f)) return p;
  constexpr float kW = 1.08f;
  // This width gives the roll-off a slope of 1 at the knee, so it joins the untouched range
  // without a kink. For k = 0.8, H is 0.56: a maximum of 1.08 becomes 1.01, and 1.36 or more
  // becomes 1.08.
  const float H = 2.0f * (kW - k);
  float mx = std::max({p.r, p.g, p.b});
  if (!(mx > k)) return p;
  const float y = dot(p, Vec3f(0.28804f, 0.71187f, 0.00009f));
  // The weights add up to 1, so greys are unchanged here while bright colours fade towards their
  // own luminance.
  p = mix(p, Vec3f(y), smoothstepf(k, k + H, mx));
  // The fade can lower the largest channel, so the maximum is measured again before scaling.
  mx = std::max({p.r, p.g, p.b});
  if (mx > k) {
    const float u = std::min((mx - k) / H, 1.0f);
    const float w = 1.0f - u;
    // One factor for all three channels keeps their ratios and puts the largest exactly on the
    // curve.
    p = p * ((k + (kW - k) * (1.0f - w * w)) / mx);
  }
  return p;
}

float cpCubeEncode(float v, int code) {
  switch (code) {
  case 1:
    return cpToSrgb(v);
  case 2:
    // The two pieces meet exactly: 16/512 and (1/512)^(1/1.8) are both 1/32. The decoder switches
    // at that same encoded value.
    return v < 1.0f / 512.0f ? 16.0f * v : std::pow(v, 1.0f / 1.8f);
  case 3:
    return std::pow(v, 1.0f / 2.2f);
  case 4:
    return v < 0.0181f ? 4.5f * v : 1.0993f * std::pow(v, 0.45f) - 0.0993f;
  default:
    return v;
  }
}

float cpCubeDecode(float e, int code) {
  switch (code) {
  case 1:
    return cpFromSrgb(e);
  case 2:
    return e < 16.0f / 512.0f ? e / 16.0f : std::pow(e, 1.8f);
  case 3:
    return std::pow(e, 2.2f);
  case 4:
    // The limit is the encoder's own, carried through its linear piece: 4.5 · 0.0181 = 0.08145.
    return e < 0.08145f ? e / 4.5f : std::pow((e + 0.0993f) / 1.0993f, 1.0f / 0.45f);
  default:
    return e;
  }
}

Vec3f cpCubeApply(const CameraProfileInputs& in, Vec3f p) {
  namespace d = camera_profile_detail;
  const int n = in.cubeN;
  const Vec3f t = d::mulColumnMajor(in.cubeTo, p);
  const Vec3f cl = vclamp(t, 0.0f, 1.0f);
  // The part outside 0..1 is set aside and added back after decoding. A channel of 1.3 goes
  // through the cube as 1 and regains its 0.3.
  const Vec3f ex = t - cl;
  Vec3f e;
  int i0[3];
  float f[3];
  for (int c = 0; c < 3; ++c) {
    e[c] = cpCubeEncode(cl[c], in.cubeGamma);
    const float x = e[c] * float(n - 1);
    // A NaN input lands on node 0 rather than on an index out of every range.
    const float fl = std::isfinite(x) ? std::floor(x) : 0.0f;
    // The cell's upper node is i0 + 1, hence the limit n - 2: with n = 33, an input of 1 gives i0
    // = 31 and f = 1, which is node 32.
    i0[c] = std::clamp(int(std::min(fl, float(n - 2))), 0, n - 2);
    f[c] = clampf(x - float(i0[c]), 0.0f, 1.0f);
  }
  // Red picks the row, while green and blue share the columns: with n = 33, node (2, 3, 4) is row
  // 2, column 3 · 33 + 4 = 103.
  auto node = [&](int r, int g, int b) { return d::texelAtCentre(*in.cubeTex, g * n + b, r).rgb(); };
  Vec3f s;
  {
    // Along blue, then green, then red.
    Vec3f g0[2], g1[2];
    for (int dr = 0; dr < 2; ++dr) {
      g0[dr] = mix(node(i0[0] + dr, i0[1], i0[2]), node(i0[0] + dr, i0[1], i0[2] + 1), f[2]);
      g1[dr] = mix(node(i0[0] + dr, i0[1] + 1, i0[2]), node(i0[0] + dr, i0[1] + 1, i0[2] + 1), f[2]);
    }
    const Vec3f r0 = mix(g0[0], g1[0], f[1]);
    const Vec3f r1 = mix(g0[1], g1[1], f[1]);
    s = mix(r0, r1, f[0]);
  }
  // The blend happens in the encoded space; an amount of 0 gives e back, so the decode returns the
  // colour that came in.
  const Vec3f bl = e + (s - e) * in.cubeAmount;
  Vec3f o;
  for (int c = 0; c < 3; ++c) o[c] = cpCubeDecode(bl[c], in.cubeGamma) + ex[c];
  return d::mulColumnMajor(in.cubeFrom, o);
}

Vec3f cpCurveApply(const DevelopChild& curve, Vec3f p) {
  for (int c = 0; c < 3; ++c) {
    const float x = p[c];
    // Channels outside 0..1, and NaN, skip the curve and stay as they are.
    if (!(x >= 0.0f && x <= 1.0f)) continue;
    // Strip channel 0 is applied to every colour first, then channels 1 to 3 to red, green and
    // blue. Its result m is already encoded, so only the second reading is decoded.
    const float m = camera_profile_detail::curveAt(curve, 0, cpToSrgb(x));
    p[c] = cpFromSrgb(camera_profile_detail::curveAt(curve, c + 1, m));
  }
  return p;
}

Vec4f cameraProfilePixel(const CameraProfileInputs& in, Vec4f c) {
  namespace d = camera_profile_detail;
  // The stages are order-dependent: each takes the previous one's output in the space that in.to
  // leads to, and in.from leads out of it only at the end.
  Vec3f p = d::mulColumnMajor(in.to, c.rgb());
  if (in.hs.on) p = cpTableApply(in.hs, p);
  p = p * in.gain;
  p = cpShoulder(p, in.knee);
  if (in.lk.on) p = cpTableApply(in.lk, p);
  if (in.lh.on) p = cpTableApply(in.lh, p);
  if (in.cubeOn) p = cpCubeApply(in, p);
  if (in.curveOn) p = cpCurveApply(*in.curveTex, p);
  if (in.grayOn) p = Vec3f(dot(in.grayY, p));
  const Vec3f o = d::mulColumnMajor(in.from, p);
  return {o.r, o.g, o.b, c.a};
}

Vec4f calibrationPixel(const float cal[9], Vec4f c) {
  const float g = c.g;
  // Greys survive any matrix because their differences from green are zero. Green's own difference
  // is also zero, so the middle column cal[3] to cal[5] has no effect on finite pixels.
  const Vec3f o = Vec3f(g) + camera_profile_detail::mulColumnMajor(cal, c.rgb() - Vec3f(g));
  return {o.r, o.g, o.b, c.a};
}

bool JWCameraProfileKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  return camera_profile_detail::profileRows<false>(shader, width, y0, y1, out);
}

bool JWCameraProfileLeanKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1,
                               float* out) {
  return camera_profile_detail::profileRows<true>(shader, width, y0, y1, out);
}

bool JWCalibrationKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  // Without a declared uCal the zeros remain, and each pixel becomes a grey of its green value.
  float cal[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  camera_profile_detail::readFloats(shader, "uCal", cal, 9);
  const DevelopChild& src = shader.child("src");
  writeHelperRows(width, y0, y1, out,
                  [&](float px, float py) { return calibrationPixel(cal, src.eval(px, py)); });
  return true;
}

} // namespace pm::develop
