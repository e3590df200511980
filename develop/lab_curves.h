// SPDX-License-Identifier: GPL-3.0-or-later
// Tone curves on CIE L*a*b* (lightness, a*, b*) of a develop result: the curve points sampled into
// three 1024-entry tables, the matrices between linear sRGB and XYZ relative to the Lab white
// (D50, reached from D65 by Bradford), the per-pixel mapping and its loops over RGBA half buffers.
// A built record is read-only; any number of threads may run the loops over it at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pm::develop {

inline constexpr int32_t kLabCurveEntries = 1024;
// Pixels per chunk of the renderer's parallel runs of the loops.
inline constexpr size_t kLabChunkPixels = 65536;

struct JWLabCurves {
  bool enabled = false;
  std::vector<float> floatLut;       // L at 0, a at 1024, b at 2048; each entry a half's exact value
  std::array<float, 9> toXYZ = {};   // linear sRGB → XYZ over the Lab white, rows X, Y, Z
  std::array<float, 9> fromXYZ = {}; // its inverse

  JWLabCurves() = default;
  JWLabCurves(JWLabCurves&&) = default;
  JWLabCurves& operator=(JWLabCurves&& other) noexcept {
    floatLut = std::move(other.floatLut);
    enabled = other.enabled;
    toXYZ = other.toXYZ;
    fromXYZ = other.fromXYZ;
    return *this;
  }
};

// Whether a curve (x, y pairs) acts: at least two pairs, an even count, a point more than 0.002
// off the diagonal.
bool JWLabCurveIsActive(const std::vector<float>& points);

// Builds the record from the L, a and b curves (the b curve is the a curve when linked); false,
// with the record disabled, when no curve acts.
bool JWLabCurvesBuild(const std::vector<float>& l, const std::vector<float>& a, const std::vector<float>& b,
                      bool abLink, JWLabCurves& record);

// Maps one linear sRGB pixel through the curves, in place.
void JWLabCurvesApply(const JWLabCurves& record, float& r, float& g, float& b);

// A 1024-entry curve at x: interpolated inside 0..1, continued with slope 1 outside; NaN stays NaN.
float JWLabCurveLookup(const float* curve, float x);

// The loop over pixels [first, end) of linear RGBA halves (alpha untouched, round to nearest
// even); nothing for a disabled record, no buffer or an empty range.
void JWLabCurvesLinearRange(const JWLabCurves& record, uint16_t* pixels, size_t first, size_t end);
// The loop over chunk `chunk` (65536 pixels) of `count` sRGB-encoded RGBA halves: decoded, mapped,
// encoded again (0..1).
void JWLabCurvesEncodedChunk(const JWLabCurves& record, uint16_t* pixels, size_t count, size_t chunk);

// The loops' vector part (Highway's run-time dispatch) over [first, end): returns where it
// stopped; the scalar loops below do the rest. Its roots differ from the C library's powers in the
// last bits, so a half may lie one step from the scalar loop's.
size_t labCurvesVectorRange(const JWLabCurves& record, uint16_t* pixels, size_t first, size_t end,
                            bool encoded);
// The sRGB-encoded loop's decoding of every half (0 for negatives and NaN, as that loop reads
// them), built once per process from the scalar decoding and read-only after that.
const float* labSRGBDecodeTable();
// The scalar loops, one pixel at a time: the references of the vector part.
namespace lab_scalar {
void linear(const JWLabCurves& record, uint16_t* pixels, size_t first, size_t end);
void encoded(const JWLabCurves& record, uint16_t* pixels, size_t first, size_t end);
} // namespace lab_scalar

// Both loops over a whole buffer, chunks in parallel.
void JWLabCurvesApplyLinear(const JWLabCurves& record, uint16_t* pixels, size_t count);
void JWLabCurvesApplyEncoded(const JWLabCurves& record, uint16_t* pixels, size_t count);

} // namespace pm::develop
