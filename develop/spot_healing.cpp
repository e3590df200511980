// SPDX-License-Identifier: GPL-3.0-or-later
// Spot healing and the automatic source search (see the header).
#include "develop/spot_healing.h"

#include "develop/float_filters.h"
#include "develop/float_half.h"

#include <algorithm>
#include <cmath>

namespace pm::develop {

namespace spot_healing_detail {

constexpr float kTwoPi = 6.2831853f;
constexpr int32_t kRingAngles = 24;
// Distances of the search rings, in spot radii. At 2.4 a candidate's disc of radius r ends 1.4 r
// from the target's centre, so it stays clear of the disc being healed.
constexpr float kSearchScales[3] = {2.4f, 3.2f, 4.2f};
constexpr int32_t kSearchAngles = 16;

float clamp01(double v) {
  return float(std::min(std::max(v, 0.0), 1.0));
}

float rootOf(float v) {
  return std::sqrt(std::max(v, 0.0f));
}

} // namespace spot_healing_detail

// Both strides count components, not bytes: with a stride of 400 and a pixel stride of 4, green of
// pixel (2, 1) is element 400 + 8 + 1 = 409. There is no range check, so callers must pass
// coordinates inside the view.
float JWSpotRGBView::at(int32_t x, int32_t y, int32_t c) const {
  const size_t i = size_t(y) * stride + size_t(x) * size_t(pixelStride) + size_t(c);
  return halves ? halfToFloat(halves[i]) : floats[i];
}

// Bilinear, with whole coordinates at pixel centres, which is why callers holding raster positions
// subtract 0.5. Outside the view both neighbours clamp to the same edge pixel, so the border
// repeats: x = -0.3 gives x0 = x1 = 0.
void JWSpotRGBView::sample(float x, float y, float rgb[3]) const {
  const float fx = std::floor(x), fy = std::floor(y);
  const float tx = x - fx, ty = y - fy;
  // The clamp runs in float, before the conversion, because converting an out-of-range float to an
  // integer is undefined.
  auto clampX = [&](float v) { return int32_t(std::min(std::max(v, 0.0f), float(width - 1))); };
  auto clampY = [&](float v) { return int32_t(std::min(std::max(v, 0.0f), float(height - 1))); };
  const int32_t x0 = clampX(fx), x1 = clampX(fx + 1), y0 = clampY(fy), y1 = clampY(fy + 1);
  for (int32_t c = 0; c < 3; ++c) {
    const float top = at(x0, y0, c) * (1 - tx) + at(x1, y0, c) * tx;
    const float bottom = at(x0, y1, c) * (1 - tx) + at(x1, y1, c) * tx;
    rgb[c] = top * (1 - ty) + bottom * ty;
  }
}

JWSpotRGBView JWSpotPicture::view() const {
  JWSpotRGBView v;
  v.halves = pixels;
  v.width = width;
  v.height = height;
  v.stride = stride;
  v.pixelStride = 4;
  return v;
}

namespace spot_healing_detail {

// The ring directions, computed once (the same values each call would compute).
struct RingDirections {
  float cos[kRingAngles], sin[kRingAngles];
  RingDirections() {
    for (int32_t j = 0; j < kRingAngles; ++j) {
      const float a = float(j) / float(kRingAngles) * kTwoPi;
      cos[j] = std::cos(a);
      sin[j] = std::sin(a);
    }
  }
};

const RingDirections& ringDirections() {
  static const RingDirections directions;
  return directions;
}

// JWSampleRings into a fixed buffer of kRingAngles × 3 × 3 floats.
bool sampleRings(const JWSpotRGBView& view, float x, float y, float ri, float ro, float* out) {
  // Output runs by angle, then radius, then channel. The target's and a candidate's buffers can be
  // compared element by element only because both use this order.
  const RingDirections& dir = ringDirections();
  const float radii[3] = {ri, (ri + ro) * 0.5f, ro};
  for (int32_t j = 0; j < kRingAngles; ++j) {
    const float ca = dir.cos[j], sa = dir.sin[j];
    for (float rho : radii) {
      const float px = x + ca * rho, py = y + sa * rho;
      // One point outside the picture rejects the whole ring, so repeated border pixels never
      // enter a cost. The negated test also rejects NaN positions. The buffer may be partly filled
      // by then.
      if (!(px >= 0 && px < float(view.width) && py >= 0 && py < float(view.height))) return false;
      view.sample(px - 0.5f, py - 0.5f, out);
      out += 3;
    }
  }
  return true;
}

constexpr size_t kRingFloats = size_t(kRingAngles) * 3 * 3;

// The target's outer ring and the roots the cost compares, sampled once per spot.
struct TargetRings {
  float roots[kRingFloats];
  // Mean of the green roots, not the root of the mean; candidateCost compares interior roots
  // against it.
  double greenMean = 0;
};

bool targetRings(const JWSpotRGBView& view, float x, float y, float r, TargetRings& t) {
  float target[kRingFloats];
  // The rings lie at 1.05, 1.325 and 1.6 radii, outside the spot, so the blemish itself does not
  // influence the match.
  if (!sampleRings(view, x, y, 1.05f * r, 1.6f * r, target)) return false;
  for (size_t i = 0; i < kRingFloats; ++i) t.roots[i] = rootOf(target[i]);
  const size_t targetCount = kRingFloats / 3;
  double m = 0;
  for (size_t i = 0; i < targetCount; ++i) m += t.roots[i * 3 + 1];
  t.greenMean = m / double(targetCount);
  return true;
}

// Lower is better. The cost sums squared root differences between the two surroundings, then adds
// a penalty for a candidate whose interior strays from the target's surrounding green level, as it
// would with a blemish of its own.
float candidateCost(const JWSpotRGBView& view, const TargetRings& t, float cx, float cy, float r) {
  float candidate[kRingFloats], interior[kRingFloats];
  if (!sampleRings(view, cx, cy, 1.05f * r, 1.6f * r, candidate)) return kSpotCostNone;
  double cost = 0;
  for (size_t i = 0; i < kRingFloats; ++i) {
    const double d = double(t.roots[i]) - double(rootOf(candidate[i]));
    cost += d * d;
  }
  if (sampleRings(view, cx, cy, 0.2f * r, 0.9f * r, interior)) {
    const size_t targetCount = kRingFloats / 3, interiorCount = kRingFloats / 3;
    double spread = 0;
    for (size_t i = 0; i < interiorCount; ++i) {
      const double d = double(rootOf(interior[i * 3 + 1])) - t.greenMean;
      spread += d * d;
    }
    // The mean square is scaled back to 72 samples and halved, to stay in proportion to the ring
    // sum: interior roots all 0.1 off add 0.01 × 72 × 0.5 = 0.36.
    cost += spread / double(interiorCount) * double(targetCount) * 0.5;
  }
  return float(std::min(cost, double(kSpotCostNone)));
}

} // namespace spot_healing_detail

bool JWSampleRings(const JWSpotRGBView& view, float x, float y, float ri, float ro, std::vector<float>& out) {
  out.resize(spot_healing_detail::kRingFloats);
  if (spot_healing_detail::sampleRings(view, x, y, ri, ro, out.data())) return true;
  out.clear();
  return false;
}

float JWSpotSourceCost(const JWSpotRGBView& view, float x, float y, float cx, float cy, float r) {
  spot_healing_detail::TargetRings t;
  if (!spot_healing_detail::targetRings(view, x, y, r, t)) return kSpotCostNone;
  return spot_healing_detail::candidateCost(view, t, cx, cy, r);
}

// Tries 16 directions at each of three distances and returns pixel offsets from the target, best
// first. The result is empty when the target's rings leave the picture or no candidate's rings
// fit.
std::vector<std::pair<float, float>> JWFindSpotSource(const JWSpotRGBView& view, float x, float y, float r) {
  struct Candidate {
    float cost, dx, dy;
  };
  std::vector<Candidate> found;
  spot_healing_detail::TargetRings t;
  // Without the target's ring no candidate can be judged.
  if (spot_healing_detail::targetRings(view, x, y, r, t)) {
    for (float k : spot_healing_detail::kSearchScales) {
      for (int32_t j = 0; j < spot_healing_detail::kSearchAngles; ++j) {
        const float a = float(j) / float(spot_healing_detail::kSearchAngles) * spot_healing_detail::kTwoPi;
        const float dx = std::cos(a) * r * k, dy = std::sin(a) * r * k;
        const float cost = spot_healing_detail::candidateCost(view, t, x + dx, y + dy, r);
        // Drops unusable candidates, and NaN costs too, which would break the ordering the sort
        // relies on.
        if (cost < kSpotCostNone) found.push_back({cost, dx, dy});
      }
    }
  }
  // Stability settles ties by search order: the nearer distance first, then the smaller angle.
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
  std::vector<std::pair<float, float>> offsets;
  offsets.reserve(found.size());
  for (const Candidate& c : found) offsets.emplace_back(c.dx, c.dy);
  return offsets;
}

namespace spot_healing_detail {

// Maps the spot to pixels, settles one source offset, copies source and target for the bounding
// box, optionally shifts the source towards the surrounding colour, and blends by the mask.
void healOne(JWSpotPicture& picture, const JWSpot& spot, const JWSpotGeometry& g) {
  const JWSpotRGBView view = picture.view();
  double radius = spot.size * g.scale;
  if (!(radius >= 1.0)) radius = 1.0; // NaN too
  if (!(radius <= 1e6)) return;       // no picture is that large; keeps the box arithmetic finite
  const float r = float(radius);
  std::vector<float> pts;
  // An unpaired last coordinate is ignored.
  for (size_t i = 0; i + 1 < spot.points.size(); i += 2) {
    const double x = spot.points[i], y = spot.points[i + 1];
    pts.push_back(float(g.a * x + g.c * y + g.tx));
    pts.push_back(float(g.b * x + g.d * y + g.ty));
  }
  if (pts.empty()) return;
  // Fallback when the search finds nothing: 2.5 radii to the right.
  float ox = 2.5f * r, oy = 0;
  if (spot.hasSource) {
    // The stored source is an offset, not a position, so only the linear part of the transform
    // applies; adding tx and ty would displace it.
    ox = float(g.a * spot.sourceX + g.c * spot.sourceY);
    oy = float(g.b * spot.sourceX + g.d * spot.sourceY);
  } else {
    // Only the first point is searched; its offset then serves all points of the spot.
    const auto candidates = JWFindSpotSource(view, pts[0], pts[1], r);
    if (!candidates.empty()) {
      ox = candidates.front().first;
      oy = candidates.front().second;
    }
  }
  float minX = pts[0], maxX = pts[0], minY = pts[1], maxY = pts[1];
  for (size_t i = 0; i < pts.size(); i += 2) {
    minX = std::min(minX, pts[i]);
    maxX = std::max(maxX, pts[i]);
    minY = std::min(minY, pts[i + 1]);
    maxY = std::max(maxY, pts[i + 1]);
  }
  // Bounds in doubles, so a spot far outside the picture cannot overflow the integer conversion.
  const double xminD = std::max(std::floor(double(minX) - r), 0.0);
  const double yminD = std::max(std::floor(double(minY) - r), 0.0);
  const double xmaxD = std::min(std::ceil(double(maxX) + r), double(picture.width));
  const double ymaxD = std::min(std::ceil(double(maxY) + r), double(picture.height));
  if (!(xmaxD > xminD && ymaxD > yminD)) return;
  const int32_t xmin = int32_t(xminD), ymin = int32_t(yminD);
  const int32_t W = int32_t(xmaxD) - xmin, H = int32_t(ymaxD) - ymin;
  const float f = clamp01(spot.feather / 100.0), o = clamp01(spot.opacity / 100.0);
  // Feather moves the start of the ramp inwards, to 0.2 r at most. With r = 10 and feather 50, ri
  // = 6 and rw = 4, so a pixel at distance 8 gets t = 0.5 and half the opacity.
  const float ri = r * (1.0f - 0.8f * f), rw = r - ri;
  const size_t n = size_t(W) * size_t(H);
  std::vector<float> mask(n), source(n * 3), target(n * 3);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const size_t p = size_t(y) * W + x;
      const float px = float(xmin + x) + 0.5f, py = float(ymin + y) + 0.5f;
      float dist2 = INFINITY;
      for (size_t i = 0; i < pts.size(); i += 2) {
        const float dx = px - pts[i], dy = py - pts[i + 1];
        // The nearest point decides, so overlapping dabs merge into one shape instead of building
        // up opacity.
        dist2 = std::min(dist2, dx * dx + dy * dy);
      }
      const float dist = std::sqrt(dist2);
      // A zero ramp (feather 0) is a hard edge at the radius.
      const float t = rw > 0 ? std::min(std::max((dist - ri) / rw, 0.0f), 1.0f) : (dist < r ? 0.0f : 1.0f);
      mask[p] = (1.0f - (3.0f - 2.0f * t) * t * t) * o;
      // The view reads the very pixels written below, so source and target are both copied in full
      // before the first write; otherwise healed pixels could feed back into the source.
      view.sample(px + ox - 0.5f, py + oy - 0.5f, &source[p * 3]);
      for (int32_t c = 0; c < 3; ++c) target[p * 3 + c] = view.at(xmin + x, ymin + y, c);
    }
  }
  std::vector<float> correction;
  if (spot.mode != 2) {
    std::vector<float> w(n), d(n * 3);
    for (size_t p = 0; p < n; ++p) {
      // Only pixels the mask barely touches give evidence of the colour difference; the ones being
      // replaced get weight 0.
      w[p] = mask[p] < 0.02f ? 1.0f : 0.0f;
      for (int32_t c = 0; c < 3; ++c) d[p * 3 + c] = w[p] * (target[p * 3 + c] - source[p * 3 + c]);
    }
    const float sigma = std::max(0.6f * r, 1.0f);
    // Blurring weights and weighted differences alike, then dividing, yields a local average of
    // the outside difference carried into the spot. If the surroundings are 0.3 and their source
    // counterparts 0.2, the correction is 0.1.
    const std::vector<float> bw = JWGaussianBlur1(w, W, H, sigma);
    correction = JWGaussianBlur3(d, W, H, sigma);
    // The floor on the divisor prevents division by zero deep inside a large spot, where hardly
    // any outside weight reaches; the correction fades out there.
    for (size_t p = 0; p < n; ++p)
      for (int32_t c = 0; c < 3; ++c) correction[p * 3 + c] /= std::max(bw[p], 1e-4f);
  }
  for (int32_t y = 0; y < H; ++y) {
    uint16_t* row = picture.pixels + size_t(ymin + y) * picture.stride;
    for (int32_t x = 0; x < W; ++x) {
      const size_t p = size_t(y) * W + x;
      // Pixels outside the mask keep their exact stored bits.
      if (!(mask[p] > 0.0f)) continue;
      for (int32_t c = 0; c < 3; ++c) {
        const float value = source[p * 3 + c] + (correction.empty() ? 0.0f : correction[p * 3 + c]);
        const float t = target[p * 3 + c];
        // Only the first three components are written; the fourth stays as it was. Negative
        // results, possible after the correction, become 0.
        row[size_t(xmin + x) * 4 + c] = floatToHalf(std::max(t + mask[p] * (value - t), 0.0f));
      }
    }
  }
}

} // namespace spot_healing_detail

// Spots apply in list order, each reading what earlier ones wrote, so reordering can change the
// result where they or their sources overlap.
void JWHealSpots(JWSpotPicture picture, const std::vector<JWSpot>& spots, const JWSpotGeometry& geometry) {
  if (spots.empty() || !picture.pixels || picture.width <= 0 || picture.height <= 0) return;
  for (const JWSpot& spot : spots) spot_healing_detail::healOne(picture, spot, geometry);
}

} // namespace pm::develop
