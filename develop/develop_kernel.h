// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel: one destination pixel from the bound inputs, its stages in their fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "develop/develop_effect_inputs.h"
#include "develop/develop_stages_linear.h"

namespace pm::develop {

// What the top of the kernel samples, outside every branch.
struct DevelopPixelInputs {
  Vec3f c;        // `src` at p, clamped at 0 unless `uUnclamped`, through `nodeIn` when a node is on
  Vec3f keyInput; // the un-denoised input when `uNROn`, else the input
  LocalSamples loc;
  float key = 0.0f; // `keyTex`, clamped to 0..1
};

// The source raster position of destination point p (rows of `uGrainIX`, `uGrainIY`).
Vec2f developSourcePosition(const DevelopUniforms& u, Vec2f p);
// Stage 1: the samples of the input, the local maps and the key at p.
DevelopPixelInputs sampleDevelopInputs(const DevelopInputs& in, Vec2f p);
// One developed pixel at destination point p (a pixel centre, x + 0.5); alpha is always 1.
Vec4f developPixel(const DevelopInputs& in, Vec2f p);
class DevelopLumaLevels;

// Rows [y0, y1) of a width-wide destination into RGBA floats (row stride width × 4), scalar.
void developRowsScalar(const DevelopInputs& in, int width, int y0, int y1, float* out);
// The same rows with lanes of destination pixels at once on the best compiled SIMD target of this
// CPU (SSE4, AVX2, AVX-512 or the portable fallback). The detail signals read a perceptual luma
// plane (the gamma paid once per source texel, then sampled) and the wide rings reduced levels
// of it (`levels`, or levels of their own rows when null), so they stay within a bounded
// difference of developRowsScalar's full-resolution taps; with `detailFullTaps` every channel
// is within one half-float step of developRowsScalar. Configurations without a vector path run
// developRowsScalar.
void developRows(const DevelopInputs& in, int width, int y0, int y1, float* out,
                 const DevelopLumaLevels* levels = nullptr);
// The reduced luma levels that the wide rings of destination rows [y0, y1) read, made once for a
// develop and shared by its bands (in pieces over the cores); null when no ring needs one or the
// source does not allow them (not under the identity matrix, not opaque). Without `parallel` on
// the calling thread alone (the rows' own levels, made inside a band).
std::shared_ptr<const DevelopLumaLevels> developLumaLevels(const DevelopInputs& in, int width, int y0, int y1,
                                                           bool parallel = true);
// A row y of a develop as half floats (RGBA, width × 4), valid during the call.
using DevelopHalfRowSink = std::function<void(int y, const uint16_t* row)>;
// The same rows stored as the develop stores them: each value floatToHalfSigned of developRows'
// value (bit for bit), handed to sink one row at a time, in order; no band-sized buffer.
void developHalfRows(const DevelopInputs& in, int width, int y0, int y1, const DevelopHalfRowSink& sink,
                     const DevelopLumaLevels* levels = nullptr);
// The same rows written straight into a picture: row y at pixels + y × rowBytes (width × 4
// halves), without a row of its own in between.
void developHalfRowsInto(const DevelopInputs& in, int width, int y0, int y1, uint16_t* pixels, size_t rowBytes,
                         const DevelopLumaLevels* levels = nullptr);
// Whether developRows takes its vector path for these inputs (every configuration now, the node
// prelude and the local maps included; developRowsScalar stays the reference).
bool developRowsVectorised(const DevelopInputs& in);
// The Highway target (HWY_AVX3, …) that developRows runs on now.
int64_t developRowsTarget();

} // namespace pm::develop
