// SPDX-License-Identifier: GPL-3.0-or-later
// Decode colour set-up: camera matrix by illuminant preference, Bradford adaptation, and the
// white-preserving inverse that takes white-balanced camera values to linear sRGB (D65).
#include "fennic_ffi/colour_setup.h"

#include <cmath>

namespace fennic {
namespace {

// Linear sRGB (D65) to XYZ.
constexpr double kSrgbToXyz[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                  0.0721750, 0.0193339, 0.1191920, 0.9503041};
// Light-source codes in order of preference.
constexpr uint16_t kPreferredLights[] = {21, 17, 18, 19, 23, 20, 22, 1, 4};
// Smallest usable white-balance gain and determinant.
constexpr float kMinGain = 0.000001f;
constexpr double kMinDeterminant = 1e-9;

// Looks up the CIE xy chromaticity of a light-source code. An unknown code returns false and
// leaves x and y unwritten, so the caller must test the result before reading them.
bool whitePoint(uint16_t code, double& x, double& y) {
  switch (code) {
  case 17:
    x = 0.44757;
    y = 0.40745;
    return true; // standard light A
  case 18:
    x = 0.34842;
    y = 0.35161;
    return true; // B
  case 19:
    x = 0.31006;
    y = 0.31616;
    return true; // C
  case 1:        // daylight
  case 4:        // flash
  case 20:
    x = 0.33242;
    y = 0.34743;
    return true; // D55
  case 21:
    x = 0.31271;
    y = 0.32902;
    return true; // D65
  case 22:
    x = 0.29902;
    y = 0.31485;
    return true; // D75
  case 23:
    x = 0.34567;
    y = 0.35850;
    return true; // D50
  default:
    return false;
  }
}

// Row-major 3x3 product a * b, so b acts first on a column vector. out must not overlap a or b,
// because their entries are still read after the first results are written.
void multiply(const double* a, const double* b, double* out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
}

double determinant(const double* m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Transposed cofactors of m: dividing them by determinant(m) gives the inverse. The division is
// left to the caller, which can first check that the determinant is usable. a must not overlap m.
void adjugate(const double* m, double* a) {
  a[0] = m[4] * m[8] - m[5] * m[7];
  a[1] = m[2] * m[7] - m[1] * m[8];
  a[2] = m[1] * m[5] - m[2] * m[4];
  a[3] = m[5] * m[6] - m[3] * m[8];
  a[4] = m[0] * m[8] - m[2] * m[6];
  a[5] = m[2] * m[3] - m[0] * m[5];
  a[6] = m[3] * m[7] - m[4] * m[6];
  a[7] = m[1] * m[6] - m[0] * m[7];
  a[8] = m[0] * m[4] - m[1] * m[3];
}

} // namespace

// Computes inverse(B) * S * B, where B is the Bradford matrix into cone responses and S scales
// each response by the ratio of the D65 white to the source white. The source white therefore
// lands on the D65 white.
Matrix3 bradfordToD65(uint16_t light_source) {
  static const double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                                      0.0367, 0.0389, -0.0685, 1.0296};
  Matrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double sx, sy, dx, dy;
  if (!whitePoint(light_source, sx, sy) || !whitePoint(21, dx, dy)) return identity;
  // xy becomes XYZ with Y fixed at 1. For D50, X = 0.34567 / 0.35850 = 0.964 and Z = 0.29583 /
  // 0.35850 = 0.825.
  const double src[3] = {sx / sy, 1.0, (1 - sx - sy) / sy};
  const double dst[3] = {dx / dy, 1.0, (1 - dx - dy) / dy};
  double rs[3], rd[3];
  for (int r = 0; r < 3; ++r) {
    rs[r] = kBradford[r * 3] * src[0] + kBradford[r * 3 + 1] * src[1] + kBradford[r * 3 + 2] * src[2];
    rd[r] = kBradford[r * 3] * dst[0] + kBradford[r * 3 + 1] * dst[1] + kBradford[r * 3 + 2] * dst[2];
  }
  double scale[9] = {rd[0] / rs[0], 0, 0, 0, rd[1] / rs[1], 0, 0, 0, rd[2] / rs[2]};
  double inv[9];
  adjugate(kBradford, inv);
  const double det = determinant(kBradford);
  for (double& v : inv) v /= det;
  double tmp[9], out[9];
  multiply(scale, kBradford, tmp);
  multiply(inv, tmp, out);
  Matrix3 m;
  for (int i = 0; i < 9; ++i) m[i] = float(out[i]);
  return m;
}

std::optional<ProxyColourModel> buildProxyColourModel(const RawImage& raw, float black, float range,
                                                      const std::string& extension) {
  ProxyColourModel model;
  // Gains.
  float g[3] = {1, 1, 1};
  // A NaN in the first entry selects unit gains. A NaN in either of the others is copied as it is
  // and makes the check below return none.
  if (!std::isnan(raw.wb[0])) {
    g[0] = raw.wb[0];
    g[1] = raw.wb[1];
    g[2] = raw.wb[2];
  }
  for (float v : g)
    if (!std::isfinite(v) || !(v > kMinGain)) return std::nullopt;

  // Camera matrix (XYZ to camera).
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The first light in preference order that has a matrix decides, and later ones are not tried,
  // even when the chosen matrix has the wrong size and ends the build. With no listed light
  // present, m stays the identity. D65 comes first and is used without adaptation.
  for (uint16_t code : kPreferredLights) {
    const auto it = raw.colour_matrices.find(code);
    if (it == raw.colour_matrices.end()) continue;
    if (it->second.size() != 9) return std::nullopt;
    double list[9];
    for (int i = 0; i < 9; ++i) list[i] = it->second[i];
    if (code == 21) {
      std::copy(list, list + 9, m);
    } else {
      const Matrix3 a = bradfordToD65(code);
      double ad[9];
      for (int i = 0; i < 9; ++i) ad[i] = a[i];
      multiply(list, ad, m);
    }
    break;
  }

  // Camera values of the sRGB primaries, each row normalised so white maps to white.
  double c[9];
  // A row's sum is that channel's response to sRGB white (1, 1, 1). Dividing by it makes the
  // response 1, so (0.4, 0.8, 0.4) becomes (0.25, 0.5, 0.25), and the inverse then also keeps
  // white at (1, 1, 1). A row summing to zero is zeroed, which makes the determinant zero and ends
  // the build below.
  multiply(m, kSrgbToXyz, c);
  for (int r = 0; r < 3; ++r) {
    const double sum = c[r * 3] + c[r * 3 + 1] + c[r * 3 + 2];
    for (int k = 0; k < 3; ++k) c[r * 3 + k] = sum != 0 ? c[r * 3 + k] / sum : 0.0;
  }
  for (double v : c)
    if (!std::isfinite(v)) return std::nullopt;

  // Invert.
  const double d = determinant(c);
  if (!std::isfinite(d) || std::fabs(d) < kMinDeterminant) return std::nullopt;
  double inv[9];
  adjugate(c, inv);
  for (int i = 0; i < 9; ++i) {
    inv[i] *= 1.0 / d;
    if (!std::isfinite(inv[i])) return std::nullopt;
  }

  // Three-colour images only.
  if (raw.cfa) {
    // A mosaic must use R, G and B, each at least once, and no other letter: RGGB passes, while a
    // fourth colour such as E is refused because a 3x3 matrix cannot take it.
    const std::string& l = raw.cfa->letters;
    const bool rgb_only = l.find_first_not_of("RGB") == std::string::npos;
    const bool all = l.find('R') != std::string::npos && l.find('G') != std::string::npos &&
                     l.find('B') != std::string::npos;
    if (!rgb_only || !all || raw.cfa->planes != 3) return std::nullopt;
  } else if (raw.components != 3) {
    return std::nullopt;
  }

  // Reference level.
  std::string ext = extension;
  // ASCII-only lower-casing, independent of the locale, so 3FR and 3fr match alike.
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  model.reference_level = 1.0f;
  if (ext == "3fr" || ext == "fff") {
    // Ratio of the full 16-bit span above black to the span up to the white level. With black 1000
    // and range 59000 it is 64535 / 59000, about 1.094. The level is only ever raised: a ratio of
    // 1 or less, or one that is not finite, leaves it at 1.
    const float s = (65535.0f - black) / range;
    if (std::isfinite(s) && s > 1.0f) model.reference_level = s;
  }
  for (int i = 0; i < 9; ++i) model.matrix[i] = float(inv[i]);
  // The gains stay separate from the matrix, which expects values that are already white balanced.
  for (int i = 0; i < 3; ++i) model.gains[i] = g[i];
  return model;
}

} // namespace fennic
