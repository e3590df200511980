// SPDX-License-Identifier: GPL-3.0-or-later
// The per-pixel kernels a develop result passes through before it leaves the renderer: the
// highlight shoulder and its encoding tables, the OpenFX encode and decode, the HDR gamut clip and
// the two SDR encodings (16-bit integers, half floats). Each kernel converts a pixel range of an
// RGBA half buffer; the owners split the work into chunks. Pure functions over the caller's
// buffers; the tables are built once per process and read-only after that, so any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace pm::develop {

// Row-major 3 × 3: out R = m0 R + m1 G + m2 B, and so on.
using Matrix3f = std::array<float, 9>;

// Entries of a shoulder table: 65536 steps over 0..1.15 and the end value.
inline constexpr int32_t kShoulderTableSize = 65537;
// Linear values at and above this are the last table entry (the shoulder reaches 1 there).
inline constexpr float kShoulderTop = 1.15f;
// Pixels per chunk of the OpenFX kernels' parallel runs.
inline constexpr size_t kOFXChunkPixels = 65536;

// The soft highlight shoulder for x ≥ 0: x below 0.85, then rising to 1 at 1.15 with a parabola.
float JWHighlightShoulder(float x);
// Its inverse on 0..1; 1 and above give 1.15.
float JWHighlightShoulderInverse(float y);
// The sRGB curves in single precision, without clamping.
float JWSRGBEncode(float v);
float JWSRGBDecode(float v);

// The 65537-entry table of output encoding k (0 sRGB, 1 Adobe RGB (1998), 2 ProPhoto, 3 BT.709;
// any other k the shoulder alone): entry i is the encoding of the shoulder of i × 1.15 / 65536,
// clamped to 0..1. Built on first use per encoding and kept for the process.
const float* JWHighlightShoulderTable(int32_t k);
// The interpolated table value of a linear value (not finite and not above 0: entry 0; 1.15 and
// above: the last entry).
float JWShoulderLookup(const float* table, float x);

// Kernels over pixels [first, end) of an RGBA half buffer, with Highway's run-time dispatch. The
// HDR clip and the SDR kernels equal their scalar references bit for bit; the OpenFX kernels'
// powers come from Highway's exponential and logarithm, so a half may lie one step from the
// scalar kernel's.
// OpenFX encode: R, G, B above 0 become the sRGB encoding of their shoulder (clamped to 0..1),
// the rest 0; alpha untouched. Decode: the inverse of that, values above 0 only.
void ofxEncodeRange(uint16_t* pixels, size_t first, size_t end);
void ofxDecodeRange(uint16_t* pixels, size_t first, size_t end);
// HDR clip: M1 into the clipping gamut, negative, infinite and NaN channels there to 0, M2 back,
// written with the sign kept (infinities as 0); alpha untouched. The second form reads src and
// writes dst (alpha copied), indexed alike, so a delivery writes its output in one pass; src may
// be dst.
void hdrClipRange(uint16_t* pixels, size_t first, size_t end, const Matrix3f& m1, const Matrix3f& m2);
void hdrClipRange(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m1,
                  const Matrix3f& m2);
// SDR: the matrix, then the table, as 16-bit integers (alpha 65535) or as half floats (alpha 1.0).
// Source and destination are indexed alike.
void sdrToU16Range(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m,
                   const float* table);
void sdrToHalfRange(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m,
                    const float* table);
// SDR as an 8-bit frame: each colour channel the byte that a bitmap draw stores for the 16-bit
// integer of sdrToU16Range (that integer over 65535 in single precision, rounded to 255ths), the
// fourth byte 255. dst holds 4 bytes a pixel, indexed as src.
void sdrToBytesRange(const uint16_t* src, uint8_t* dst, size_t first, size_t end, const Matrix3f& m,
                     const float* table);
// The byte a bitmap draw stores for a 16-bit channel value.
uint8_t byteOfUnit16(uint16_t value);
// Half floats to 16-bit integers: each colour channel clamped to 0..1 (NaN 0) and rounded to
// 65535ths, alpha 65535. Source and destination are indexed alike and may be one buffer.
void unit16Range(const uint16_t* src, uint16_t* dst, size_t first, size_t end);
// Half floats to bytes, every value alike (alpha too): clamped to 0..1 (NaN 0), rounded to 255ths.
void unitBytes(const uint16_t* src, uint8_t* dst, size_t count);

// The whole-buffer OpenFX operations: chunks of 65536 pixels run in parallel.
void JWOFXEncodeF16InPlace(uint16_t* pixels, size_t count);
void JWOFXDecodeF16InPlace(uint16_t* pixels, size_t count);

// Scalar references of the kernels, one pixel at a time: what the vector kernels must equal.
namespace delivery_scalar {
void ofxEncode(uint16_t* pixels, size_t first, size_t end);
void ofxDecode(uint16_t* pixels, size_t first, size_t end);
void hdrClip(uint16_t* pixels, size_t first, size_t end, const Matrix3f& m1, const Matrix3f& m2);
void hdrClip(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m1,
             const Matrix3f& m2);
void sdrToU16(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m,
              const float* table);
void sdrToHalf(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m,
               const float* table);
void sdrToBytes(const uint16_t* src, uint8_t* dst, size_t first, size_t end, const Matrix3f& m,
                const float* table);
void unit16(const uint16_t* src, uint16_t* dst, size_t first, size_t end);
void unitBytes(const uint16_t* src, uint8_t* dst, size_t count);
} // namespace delivery_scalar

// Runs body(first, end) over [0, count) in pieces of `chunk` (the last shorter) in parallel; one
// piece runs on the calling thread. Results never depend on the chunking.
void runChunks(size_t count, size_t chunk, const std::function<void(size_t first, size_t end)>& body);

} // namespace pm::develop
