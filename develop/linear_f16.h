// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded pictures into the develop's working form: RGBA half floats in linear extended sRGB
// (1.0 = SDR white, values above 1 and below 0 kept), premultiplied alpha, rows packed, upright.
//
// - A CG image converts through the CG layer's drawing, turned by its EXIF orientation. A 16-bit
//   sRGB image without alpha takes a table road instead: one lookup per sample in a table
//   measured from the CG layer itself, each result checked against the CG layer on its first
//   rows; the first disagreement switches the table road off for the rest of the process.
// - A raster decoded as sRGB re-read as the code values of an assign mode (PQ, HLG, Display P3,
//   Adobe RGB (1998)).
// - Half floats holding sRGB-encoded values made linear (step results that come back encoded).
//
// The renderer and the node graph with the chain runner each use their own instance of the CG
// conversion, with its own table and switch, so a mismatch one sees leaves the other's road on.
// Everything here may be called from any thread; the tables are built once and then only read.
#pragma once

#include "develop/raster.h"
#include "foundation/compat/cg_image.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace pm::develop {

// How an ordinary image's code values are read.
enum JWAssignMode : int32_t {
  kAssignNone = 0,
  kAssignPQ = 1,       // BT.2100 PQ, 203 nits = 1.0
  kAssignHLG = 2,      // BT.2100 HLG, 1000-nit peak
  kAssignP3 = 3,       // Display P3
  kAssignAdobeRGB = 4, // Adobe RGB (1998)
};

// "pq", "hlg", "p3-assign", "adobergb-assign"; "" for any other mode.
const char* JWAssignModeName(int32_t mode);

// One instance of the CG conversion with its measured table and its table-road switch.
class LinearF16Conversion {
public:
  // Tests only: called once on the measured table before its first use (to perturb it).
  using TableHook = std::function<void(std::vector<uint16_t>& table)>;

  explicit LinearF16Conversion(TableHook tableHook = {});
  LinearF16Conversion(const LinearF16Conversion&) = delete;
  LinearF16Conversion& operator=(const LinearF16Conversion&) = delete;

  // The image upright by its EXIF orientation (0 or 9 and beyond count as 1); the table road first
  // for orientation 1. Null for no image, a zero side, more than sourcePixelLimit() pixels or a
  // context that cannot be made. Width and height are written on success only.
  RasterRef fromCGImage(CGImageRef image, int32_t orientation, int32_t* outWidth = nullptr,
                        int32_t* outHeight = nullptr);

  // The table road alone: null when it does not apply (not 16-bit little-endian integer RGB with
  // an ignored fourth sample in the named sRGB space, the switch off, no usable table, short data)
  // or when its check against the CG layer fails (which turns the switch and logs once).
  RasterRef fromSRGB16Table(CGImageRef image, int32_t* outWidth = nullptr, int32_t* outHeight = nullptr);

  // The table road for a picture not yet made an image: display-encoded sRGB halves (width × height
  // × 4, pixel memory taken over) as the 16-bit sRGB image JWRawDevelopImageFromF16 would make of
  // them, read back by fromCGImage, converted in place. Its first rows are checked against the CG
  // layer as the table road's are; without the table road the halves go through that image and
  // the CG layer. Null when the picture is too large or a buffer cannot be had.
  RasterRef fromEncodedHalves(HalfPixelMemory pixels, int32_t width, int32_t height);

  // The same for extended linear halves (an HDR step's), as fromCGImage reads the image
  // JWExtendedLinearImageFromF16 makes of them: kept in place (-0 made 0, NaNs quiet) when
  // every pixel is opaque and the first rows agree with the CG layer, else through that image.
  RasterRef fromLinearHalves(HalfPixelMemory pixels, int32_t width, int32_t height);

  // The CG road alone, whatever the image (what the table road is checked against).
  RasterRef throughCG(CGImageRef image, int32_t orientation, int32_t* outWidth = nullptr,
                      int32_t* outHeight = nullptr);

  // The measured table: 65536 half bits indexed by a 16-bit sRGB code, or empty when the CG layer
  // gave a grey ramp that is not neutral or not opaque (the table road is then never taken).
  std::span<const uint16_t> table();

  // The switch has been turned: later images go through the CG layer.
  bool tableRoadOff() const { return tableRoadOff_.load(std::memory_order_acquire); }
  // Pictures this instance has converted by the table road.
  uint64_t tableRoadCount() const { return tableRoadCount_.load(std::memory_order_relaxed); }

private:
  TableHook tableHook_;
  std::once_flag tableOnce_;
  std::vector<uint16_t> table_;
  std::once_flag halvesOnce_;
  std::vector<uint16_t> halvesTable_; // the table over half bits, through the 16-bit codes
  std::atomic<bool> tableRoadOff_{false};
  std::atomic<uint64_t> tableRoadCount_{0};
};

// The renderer's instance, and the one the node graph and the chain runner share.
LinearF16Conversion& rendererLinearF16();
LinearF16Conversion& chainLinearF16();

// The renderer's instance's calls.
RasterRef JWLinearF16FromCGImage(CGImageRef image, int32_t orientation, int32_t* outWidth = nullptr,
                                 int32_t* outHeight = nullptr);
RasterRef JWLinearF16FromSRGB16Table(CGImageRef image, int32_t* outWidth = nullptr,
                                     int32_t* outHeight = nullptr);
std::span<const uint16_t> JWSRGB16HalfTable();

// A raster decoded as sRGB (as JWLinearF16FromCGImage makes it from an image tagged sRGB) read as
// the code values of an assign mode 1 to 4, in linear extended sRGB: opaque pixels through the
// mode's decode table, pixels of fractional alpha through the formulas, alpha 0 or NaN as
// transparent black. Null for no raster, a float raster or another mode.
RasterRef JWAssignedLinearF16(const RasterRef& raster, int32_t mode);

// The mode's 65536-entry decode table over half bit patterns (built once per mode), empty for a
// mode outside 1 to 4. Entry for x: 0 below 0, NaN and infinity; the decode of code 1 above 1;
// else the decode of sRGB OETF(x).
std::span<const float> JWAssignedDecodeTable(int32_t mode);

// The mode's primaries matrix into sRGB (row-major, rows then columns), identity for other modes.
std::array<double, 9> JWAssignPrimariesMatrix(int32_t mode);

// RGBA halves holding sRGB-encoded values (width × height × 4, rows packed) made linear through a
// table over 16-bit codes; alpha becomes 1 and is not unpremultiplied. Null for no pixels or a
// side below 1.
RasterRef JWLinearF16FromEncodedF16(const uint16_t* pixels, int32_t width, int32_t height);

// The transfer functions of the assign modes, in double precision (v clamped below at 0).
double JWAssignTransferDecode(int32_t mode, double v);
double JWSRGBEncode(double linear);
double JWSRGBDecode(double encoded);

} // namespace pm::develop
