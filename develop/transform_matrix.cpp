// SPDX-License-Identifier: GPL-3.0-or-later
// The Transform sliders' projective matrix and its constrain zoom.
#include "develop/transform_matrix.h"

#include <algorithm>
#include <cmath>

namespace pm::develop {

namespace transform_matrix_detail {

// Builds one projective matrix from the slider settings by multiplying simple ones, then searches
// for the zoom that hides uncovered edges. JWTransformMatrix takes the unzoomed matrix from
// JWTransformMatrixFree, tests it with zoomCovers and, if that fails, bisects the zoom between 1
// and 8. The test uses the inverse, because it asks where in the picture each output corner comes
// from.
constexpr double kPi = 3.14159265358979323846;
// Tilts reach 25 degrees at a slider's end.
constexpr double kTiltDegreesAtFull = 25.0;
// The constrain zoom never goes beyond 8×: past that the picture is mostly gone anyway.
constexpr double kMaxConstrainZoom = 8.0;
constexpr int kBisectionSteps = 40;
// w at or below this is behind (or at) the eye: the point has no image.
constexpr double kMinW = 1e-9;

// Infinities as well as NaN give the neutral value, not a range end; std::clamp alone would let
// NaN through.
double clampedSetting(float value, double lo, double hi, double neutral) {
  if (!std::isfinite(value)) return neutral;
  return std::clamp(double(value), lo, hi);
}

// Keeps (cx, cy) fixed: with z = 2 and cx = 100 the offset is -100, so x = 100 maps to 200 - 100 =
// 100.
JWMatrix3 zoomAbout(double z, double cx, double cy) {
  return {z, 0, cx - z * cx, 0, z, cy - z * cy, 0, 0, 1};
}

// The candidate covers the output when its inverse maps the frame into the picture.
bool zoomCovers(const JWMatrix3& candidate, double w, double h) {
  JWMatrix3 inverse;
  return JWMatrix3Invert(candidate, inverse) && JWMatrix3CoversFrame(inverse, w, h);
}

} // namespace transform_matrix_detail

bool JWMatrix3Invert(const JWMatrix3& m, JWMatrix3& out) {
  return pm::matrix3::invert(m, out, kMatrix3InvertLimit);
}

JWMatrix3 JWMatrix3Multiply(const JWMatrix3& a, const JWMatrix3& b) {
  return pm::matrix3::multiply(a, b);
}

// Four corners are enough: w is linear in x and y, so positive at the corners means positive
// inside, and the frame's image is then the convex quadrilateral between the mapped corners.
bool JWMatrix3CoversFrame(const JWMatrix3& m, double width, double height) {
  const double corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
  for (const auto& c : corners) {
    const double w = m[6] * c[0] + m[7] * c[1] + m[8];
    if (!(w > transform_matrix_detail::kMinW)) return false;
    const double x = (m[0] * c[0] + m[1] * c[1] + m[2]) / w;
    const double y = (m[3] * c[0] + m[4] * c[1] + m[5]) / w;
    // The half pixel of slack absorbs rounding at the edges; the negated comparison makes NaN
    // fail.
    if (!(x >= -0.5 && x <= width + 0.5 && y >= -0.5 && y <= height + 0.5)) return false;
  }
  return true;
}

JWMatrix3 JWTransformMatrixFree(const JWTransformSettings& settings, int32_t width, int32_t height) {
  namespace d = transform_matrix_detail;
  const double W = double(width), H = double(height);
  const double S = std::max(W, H) > 0 ? std::max(W, H) : 1.0;
  const double cx = W / 2, cy = H / 2;

  const double vertical = d::clampedSetting(settings.transformVertical, -100, 100, 0);
  const double horizontal = d::clampedSetting(settings.transformHorizontal, -100, 100, 0);
  const double rotate = d::clampedSetting(settings.transformRotate, -10, 10, 0);
  const double aspect = d::clampedSetting(settings.transformAspect, -100, 100, 0);
  const double scale = d::clampedSetting(settings.transformScale, 50, 150, 100);
  const double offsetX = d::clampedSetting(settings.transformX, -100, 100, 0);
  const double offsetY = d::clampedSetting(settings.transformY, -100, 100, 0);

  const double radians = d::kPi / 180.0;
  const double tv = vertical / 100 * d::kTiltDegreesAtFull * radians;
  const double th = horizontal / 100 * d::kTiltDegreesAtFull * radians;
  const double r = rotate * radians;
  // Aspect 100 gives a = 1.414: the width grows by 1.414 and the height shrinks to 0.707, so the
  // area is kept.
  const double a = std::exp2(aspect / 200);
  const double k = scale / 100;
  const double tx = offsetX / 100 * 0.25 * W + cx;
  const double ty = offsetY / 100 * 0.25 * H + cy;

  const JWMatrix3 N = {1 / S, 0, -cx / S, 0, 1 / S, -cy / S, 0, 0, 1};
  const JWMatrix3 Th = {std::cos(th), 0, std::sin(th), 0, 1, 0, -std::sin(th), 0, std::cos(th)};
  const JWMatrix3 Tv = {1, 0, 0, 0, std::cos(tv), -std::sin(tv), 0, std::sin(tv), std::cos(tv)};
  const JWMatrix3 R = {std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1};
  const JWMatrix3 K = {k * a, 0, 0, 0, k / a, 0, 0, 0, 1};
  const JWMatrix3 D = {S, 0, tx, 0, S, ty, 0, 0, 1};

  // Applied right to left: N centres the picture and scales its longer side to 1, Th and Tv tilt
  // it in depth, R turns it, K stretches it and D returns to pixels. The order matters, since
  // these products do not commute.
  JWMatrix3 m = JWMatrix3Multiply(
      D, JWMatrix3Multiply(K, JWMatrix3Multiply(R, JWMatrix3Multiply(Tv, JWMatrix3Multiply(Th, N)))));

  // The tilts move the centre; put it back on the target centre.
  const double w0 = m[6] * cx + m[7] * cy + m[8];
  // With the tilts clamped, w0 is cos(tv) × cos(th), about 0.82 at the least.
  if (w0 > d::kMinW) {
    const double px = (m[0] * cx + m[1] * cy + m[2]) / w0;
    const double py = (m[3] * cx + m[4] * cy + m[5]) / w0;
    // Multiplied on the left, the shift acts after the projection, in output pixels, and leaves
    // the perspective unchanged.
    const JWMatrix3 shift = {1, 0, tx - px, 0, 1, ty - py, 0, 0, 1};
    m = JWMatrix3Multiply(shift, m);
  }
  return m;
}

JWMatrix3 JWTransformMatrix(const JWTransformSettings& settings, int32_t width, int32_t height) {
  namespace d = transform_matrix_detail;
  const JWMatrix3 m = JWTransformMatrixFree(settings, width, height);
  if (!settings.transformConstrain) return m;
  const double W = double(width), H = double(height);
  if (d::zoomCovers(m, W, H)) return m;
  const double cx = W / 2, cy = H / 2;
  if (!d::zoomCovers(JWMatrix3Multiply(d::zoomAbout(d::kMaxConstrainZoom, cx, cy), m), W, H)) return m;
  // Throughout the loop lo is a zoom that fails and hi one that covers, so hi is the one to
  // return. The first try is 4.5.
  double lo = 1, hi = d::kMaxConstrainZoom;
  for (int i = 0; i < d::kBisectionSteps; ++i) {
    const double z = (lo + hi) / 2;
    if (d::zoomCovers(JWMatrix3Multiply(d::zoomAbout(z, cx, cy), m), W, H))
      hi = z;
    else
      lo = z;
  }
  return JWMatrix3Multiply(d::zoomAbout(hi, cx, cy), m);
}

} // namespace pm::develop
