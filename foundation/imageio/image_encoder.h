// SPDX-License-Identifier: GPL-3.0-or-later
// Image encoding: RGBA pixels in memory into the bytes of a JPEG, PNG, TIFF, HEIC, GIF, BMP, AVIF,
// JPEG 2000, Targa or Photoshop file.
//
// Every function is callable from any thread, concurrently; nothing is shared between calls.
// encodeToFile builds the whole file in memory first and replaces it atomically on disk, so a
// failed encode or write never leaves a partial file or destroys the file it was to replace; an
// encode into a sink writes as it codes, and its caller owns what a failure leaves there.
#pragma once

#include "foundation/imageio/pixel_conversion.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pm::model {
struct ImageMetadataRecord;
}

namespace vxlib::imageio {

enum class EncodeFormat : int32_t {
  jpeg = 0,
  png = 1,
  tiff = 2,
  heic = 3,
  gif = 4,      // 256 colours from a palette made for the picture, dithered; no transparency
  bmp = 5,      // 24-bit, uncompressed
  avif = 6,     // 8 bits, 12 for 16-bit pixels
  jpeg2000 = 7, // JP2 file; quality 1 is lossless
  tga = 8,      // 24-bit, uncompressed
  psd = 9,      // one flat 8-bit RGB composite
};

// A plain record; a new one holds the defaults.
struct EncodeOptions {
  EncodeFormat format = EncodeFormat::jpeg;
  double quality = 0.85;       // 0 to 1 for JPEG, HEIC, AVIF and JPEG 2000, clamped
  int32_t orientation = 1;     // EXIF orientation written into the file's metadata
  int32_t tiffCompression = 0; // 0 none, 1 LZW, 2 Deflate
  std::string iccProfile;      // embedded as the colour profile when not empty
  int32_t heifColorKind = 1;   // colour-space code of the pixels, read by the HEIC encoder only
  int32_t bitDepth = 8;        // HEIC accepts only 8; the other formats follow the pixels
  const pm::model::ImageMetadataRecord* metadata = nullptr; // EXIF, TIFF and GPS facts to write
  double dpi = 0;                                           // both axes; 0 or less means 72
  std::string xmp; // XMP packet, embedded by the HEIC and AVIF encoders only
  // A TIFF structure ("II*\0" or "MM\0*" first): embedded whole by the AVIF encoder; the TIFF
  // encoder takes a little-endian one's IFD0 texts, IPTC (33723) and XMP (700) entries and its
  // EXIF and GPS IFDs into the file's own (the rest of its IFD0 describes no picture here).
  std::string exif;
  // PNG only: above 0, a file that would be larger fails with kPngOverLimitText, and the encoder
  // stops as soon as that is certain (callers that try smaller sizes until one fits).
  uint64_t maxBytes = 0;
};

inline constexpr const char* kPngOverLimitText = "the PNG is larger than the byte limit";

// Rows that writers laying out pixels row by row convert at a time: about 4 MiB (kStripBytes) of
// their layout, at least 1 and at most kMaxStripRows, so that a large picture is never held
// twice in the written layout.
inline constexpr uint64_t kStripBytes = 4194304;
inline constexpr int32_t kMaxStripRows = 4096;
int32_t stripRowsFor(uint64_t rowBytes);

// Encodes the view; bytes is emptied first and receives the whole file. False with *error set.
bool encode(const PixelView& view, const EncodeOptions& options, std::string& bytes,
            std::string* error = nullptr);

// Where an encoder that writes as it codes puts the file: bytes at offsets, nearly all of them
// appended (a TIFF's strips), a few written again over earlier ones (its header). One encode at a
// time.
class EncodeSink {
public:
  virtual ~EncodeSink() = default;
  // Writes bytes at offset; a gap between size() and offset is zeros. False when the write
  // failed: the sink keeps why, and the encoder stops.
  virtual bool writeAt(uint64_t offset, std::string_view bytes) = 0;
  // The end of what was written, in bytes.
  virtual uint64_t size() const = 0;
  // A hint before the first write: the file will be about this many bytes.
  virtual void expect(uint64_t) {}
};

// A sink into a string, which it empties first.
class StringSink final : public EncodeSink {
public:
  explicit StringSink(std::string& bytes) : bytes_(bytes) { bytes_.clear(); }
  bool writeAt(uint64_t offset, std::string_view bytes) override;
  uint64_t size() const override { return bytes_.size(); }
  void expect(uint64_t bytes) override;

private:
  std::string& bytes_;
};

// encode into a sink: a TIFF is written a strip at a time as it is coded (never held whole), any
// other format once it is whole. False with *error set ("the file could not be written" when the
// sink refused a write); the sink then holds part of a file.
bool encode(const PixelView& view, const EncodeOptions& options, EncodeSink& sink,
            std::string* error = nullptr);

// encode, then writeFileBytes.
bool encodeToFile(const std::string& path, const PixelView& view, const EncodeOptions& options,
                  std::string* error = nullptr);

// A JPEG coded from opaque 8-bit RGBA rows supplied a horizontal strip at a time, so that the whole
// picture is never held: the file is byte for byte the one `encode` writes for the same pixels and
// options. Large pictures are cut in strips of kRows rows; a picture too small to be coded in
// strips is a single strip of all its rows. Distinct strips may be coded at once on different
// threads, in any order; `finish` joins them.
class JpegStripEncoder {
public:
  static constexpr int32_t kRows = 256;

  JpegStripEncoder(int32_t width, int32_t height, const EncodeOptions& options);
  ~JpegStripEncoder();
  JpegStripEncoder(const JpegStripEncoder&) = delete;
  JpegStripEncoder& operator=(const JpegStripEncoder&) = delete;

  // 0 when a side is below 1.
  int32_t stripCount() const;
  // The picture rows of strip k: [firstRow(k), firstRow(k) + rowsOf(k)).
  int32_t firstRow(int32_t k) const;
  int32_t rowsOf(int32_t k) const;
  // Codes strip k from its rows, width × 4 bytes each, packed. False (the error kept for finish)
  // when k is out of range or the library fails.
  bool codeStrip(int32_t k, const uint8_t* rgba);
  // The whole file once every strip is coded; false with *error set otherwise.
  bool finish(std::string& bytes, std::string* error = nullptr);

private:
  struct State;
  std::unique_ptr<State> state_;
};

// Replaces the file at path with bytes through the atomic-write helper: a failed or short
// write leaves the old file and no temporary behind.
bool writeFileBytes(const std::string& path, std::string_view bytes, std::string* error = nullptr);

} // namespace vxlib::imageio
