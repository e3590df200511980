// SPDX-License-Identifier: GPL-3.0-or-later
// The DNG writer: a little-endian TIFF file with IFD0, sub-directories, EXIF and GPS.
#pragma once

#include "fennic_ffi/dng_directory.h"
#include "fennic_ffi/dng_raw_image.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fennic {

// Output buffer size of the writer.
constexpr size_t kDngWriteBuffer = 8192;

// An 8-bit RGB picture (preview and thumbnail sources), row-major R G B.
struct DngRgbImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The source file's facts that dng_set_metadata copies: entries of its IFD0, EXIF and GPS
// directories in little-endian form (already limited to the facts the writer copies or not;
// dng_set_metadata picks its own lists).
struct DngMetadata {
  DngDirectory ifd0;
  DngDirectory exif;
  DngDirectory gps;
};

struct DngSubIfd {
  DngDirectory dir;
};

// One DNG being written. Not thread safe; belongs to one call of a write function.
class DngFile {
public:
  DngFile() = default;
  DngFile(const DngFile&) = delete;
  DngFile& operator=(const DngFile&) = delete;
  ~DngFile();

  // Creates or truncates `path`. False with `error` set when it cannot.
  bool open(const std::string& path);
  // Writes bytes at the end; false on an input/output error or past the 4 GiB offset range.
  bool write(const void* data, size_t size);
  // Pads with zero bytes to a multiple of 4.
  bool align4();
  uint64_t position() const { return position_; }
  // Overwrites bytes already written at `at` (flushes first).
  bool patch(uint64_t at, const void* data, size_t size);
  // Flushes and closes; false on an error.
  bool finish();
  bool fail(const std::string& why);

  DngDirectory ifd0;
  DngDirectory exif;
  DngDirectory gps;
  std::vector<uint32_t> subIfdOffsets;
  std::string error;

private:
  bool flushBuffer();
  std::FILE* fp_ = nullptr;
  std::vector<uint8_t> buffer_;
  uint64_t position_ = 0;
};

// Writes `dir` (entries plus out-of-line values) at the end of the file on a 4-byte boundary.
bool writeDirectory(DngFile& file, const DngDirectory& dir, uint32_t* offset);

bool dng_create(DngFile& file);
DngSubIfd dng_new_subifd(DngFile& file, uint32_t newSubFileType);
bool dng_finish_subifd(DngFile& file, DngSubIfd& sub);
bool dng_write_raw_image(DngFile& file, DngDirectory& target, const DngRawImage& image, DngCropMode mode);
bool dng_write_preview(DngFile& file, DngDirectory& target, const DngRgbImage& image);
bool dng_write_thumbnail(DngFile& file, const DngRgbImage& image);
bool dng_set_camera(DngFile& file, const DngRawImage& image);
bool dng_set_metadata(DngFile& file, const DngMetadata& metadata);
bool dng_set_xmp(DngFile& file, const std::vector<uint8_t>& bytes);
bool dng_close(DngFile& file);

} // namespace fennic
