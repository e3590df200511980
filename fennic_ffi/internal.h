// SPDX-License-Identifier: GPL-3.0-or-later
// Types and helpers shared inside the bridge library (never exported): the raw image record,
// shot facts, the mosaic handle, the length-prefixed byte buffer and small text helpers.
#pragma once

#include "fennic_ffi/fennic_ffi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennic {

// Most worker threads any stage of one call starts.
constexpr unsigned kMaxWorkerThreads = 16;

// The processors this process may run on (its affinity mask), at most 16, at least 1.
unsigned workerThreadCount();

struct Rect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// An unsigned rational as stored in files; a zero denominator reads as 0.
struct URational {
  uint32_t num = 0;
  uint32_t den = 0;
  double value() const { return den == 0 ? 0.0 : double(num) / double(den); }
};

// Colour-filter description of a mosaic. Colour indexes: 0 R, 1 G, 2 B, 3 and up other filters.
struct CfaPattern {
  uint32_t width = 0;          // pattern period in columns (2 for Bayer, 6 for X-Trans)
  uint32_t height = 0;         // pattern period in rows
  std::string letters;         // one letter per pattern cell, row by row ("RGGB")
  std::vector<uint8_t> colour; // width * height colour indexes, row by row
  uint32_t planes = 0;         // distinct colours of the pattern
  // Colour of the photosite at raw row y, column x.
  uint8_t at(uint32_t y, uint32_t x) const { return colour[(y % height) * width + (x % width)]; }
};

// The decoded raw image: what the RAW decoder reported, after our camera corrections.
// Samples are stored for the whole sensor area (width x height), row-major.
struct RawImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t components = 1;          // 1 for a mosaic, 3 for linear RGB
  std::vector<uint16_t> samples;    // width * height * components (16-bit data)
  std::vector<float> float_samples; // the same for float data (then samples is empty)
  bool is_float = false;
  std::vector<uint32_t> white_levels; // one per component or one for all
  // Black level per pattern position (black_rows x black_cols repeat, row by row), from the
  // sensor origin; one entry when the file gives a single level.
  std::vector<URational> black_levels;
  uint32_t black_rows = 1;
  uint32_t black_cols = 1;
  // White-balance multipliers per camera channel, green = 1; a NaN first one means none.
  float wb[4] = {std::numeric_limits<float>::quiet_NaN(), 1, 1, 1};
  std::optional<CfaPattern> cfa;
  std::optional<Rect> active_area;                        // in photosites of the whole sensor
  std::optional<Rect> crop_area;                          // inside the active area, whole-sensor coordinates
  std::map<uint16_t, std::vector<float>> colour_matrices; // EXIF light source -> XYZ to camera
  int orientation = 0;                                    // EXIF code 1..8 from the decoder, 0 when none
  bool rotated_storage = false; // sensor data stored turned by 45 degrees (cannot develop)
  std::string make;             // the decoder's camera database names
  std::string model;
  bool is_dng = false;
};

// Shot facts from the file's EXIF; absent fields stay empty.
struct ShotFacts {
  std::optional<uint16_t> orientation;
  std::optional<uint32_t> iso_ratings;                // 0x8827
  std::optional<uint32_t> iso_speed;                  // 0x8833
  std::optional<uint32_t> recommended_exposure_index; // 0x8832
  std::optional<URational> exposure_time;
  std::optional<URational> f_number;
  std::optional<URational> aperture_value;
  std::optional<URational> focal_length;
  std::string make;
  std::string model;
  float iso() const;
  float exposureTime() const;
  float fNumber() const;
  float focalLength() const;
};

// What loading a file gives: the raw image and, when readable, its shot facts and XMP.
struct LoadedRaw {
  RawImage raw;
  std::optional<ShotFacts> facts;
  std::string xmp; // the file's XMP packet, empty when none
  // With LoadDepth::SamplesInPlace and a 16-bit mosaic: the decoder, kept alive, whose own buffer
  // holds the samples (raw.samples stays empty); `pitch` samples per row.
  std::shared_ptr<void> decoder;
  uint16_t* mosaic = nullptr;
  size_t mosaic_pitch = 0;
};

// Samples: copied into raw.samples / raw.float_samples. SamplesInPlace: a 16-bit mosaic stays
// in the decoder's buffer (see LoadedRaw); other layouts are copied as with Samples.
enum class LoadDepth { Describe, Samples, SamplesInPlace };

// Sizes the decoder reports once it has read the file's description, before it unpacks the
// samples: the whole sensor and its visible (active) part.
struct UnpackPreview {
  uint32_t raw_width = 0, raw_height = 0;
  uint32_t visible_width = 0, visible_height = 0;
};

// Recognises a file with the RAW decoder and reads its description (and samples with
// LoadDepth::Samples or SamplesInPlace), then applies the camera-specific corrections. Never
// throws. before_unpack, when given, is called before the samples are unpacked.
std::optional<LoadedRaw> loadRaw(const std::string& path, LoadDepth depth,
                                 const std::function<void(const UnpackPreview&)>& before_unpack = {});

// Whether the RAW decoder recognises the file. Never throws.
bool isRecognised(const std::string& path);

// A path argument is usable when not null, not empty and valid UTF-8.
bool validPath(const char* path);
bool validUtf8(std::string_view text);

// Copies text into a 64-byte field: at most 63 bytes cut at a UTF-8 boundary, NUL, zeros.
void copyText64(char (&field)[64], std::string_view text);

// Length-prefixed byte buffer: 8-byte length n, then n bytes; returns the data address or null.
uint8_t* allocateBytes(const uint8_t* data, uint64_t n);
void releaseBytes(uint8_t* data);

// Black level of one pattern position as a float (a zero denominator gives 0).
float blackAt(const RawImage& raw, uint32_t y, uint32_t x);

// Bytes per value of a TIFF field type (BYTE … IFD8); 0 for types a reader does not know.
inline size_t tiffTypeSize(int type) {
  switch (type) {
  case 1:
  case 2:
  case 6:
  case 7:
    return 1; // BYTE, ASCII, SBYTE, UNDEFINED
  case 3:
  case 8:
    return 2; // SHORT, SSHORT
  case 4:
  case 9:
  case 11:
  case 13:
    return 4; // LONG, SLONG, FLOAT, IFD
  case 5:
  case 10:
  case 12:
    return 8; // RATIONAL, SRATIONAL, DOUBLE
  default:
    return 0;
  }
}

} // namespace fennic

// The mosaic handle behind the opaque C type. Created complete by fennic_mosaic_open, never
// changed afterwards, so several readers (and DNG writes) may use it at once.
struct FennicMosaic {
  std::string path;              // source file, read again when writing a DNG
  fennic::RawImage raw;          // the decoded raw image after camera corrections
  std::vector<float> samples;    // (v - black[p]) / (white[p] - black[p]), unclamped, width * height
  float black[4] = {0, 0, 0, 0}; // per pattern position p = 2 * (y % 2) + (x % 2)
  float white[4] = {0, 0, 0, 0};
  FennicMosaicInfo info{};
};
