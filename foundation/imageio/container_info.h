// SPDX-License-Identifier: GPL-3.0-or-later
// What the container of an image file says about one frame, read from its headers without pixels.
#pragma once

#include "foundation/imageio/exif_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vxlib::imageio {

// Frame facts and metadata blocks of one frame. Views point into the file bytes passed to the
// reader and live as long as they do.
struct ContainerInfo {
  int32_t frameCount = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0; // bits per sample; 0 when unknown
  bool hasAlpha = false;
  bool isFloat = false;
  std::string colorModel; // "RGB", "Gray" or "CMYK"
  std::optional<double> dpiX, dpiY;
  int32_t colorSpaceCode = 0;        // named colour space the container declares (1 sRGB), else 0
  std::string_view exif;             // an EXIF block ("Exif\0\0" + TIFF, bare TIFF, or offset-prefixed)
  std::optional<TiffBytes> tiffFile; // the file itself is a TIFF structure: its frame's IFD below
  uint64_t frameIfdOffset = 0;
  std::string_view exifIfdTiff;       // a TIFF structure whose IFD0 is the EXIF sub-IFD (Canon CR3)
  std::string_view gpsIfdTiff;        // a TIFF structure whose IFD0 is the GPS sub-IFD (Canon CR3)
  std::string xmp;                    // the XMP packet
  std::string icc;                    // the whole ICC profile
  std::optional<ByteRange> thumbnail; // an embedded JPEG thumbnail, offsets into the file bytes
  std::string ownedExif; // holds the EXIF block when the container had to unpack it (`exif` views it)

  ContainerInfo() = default;
  // `exif` may view `ownedExif`: the record stays where it was made.
  ContainerInfo(const ContainerInfo&) = delete;
  ContainerInfo& operator=(const ContainerInfo&) = delete;
};

// Each reads frame `frameIndex` of its format into `info`. Bad input raises MalformedImage; a frame
// index outside the file fails through frameIndexError. The frame count is set before that check.
void readJpegContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);
void readPngContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);
void readTiffContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);
void readGifContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);
void readBmpContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);
void readIcoContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);
void readWebpContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);
// Camera RAW files keep a small preview in IFD0 and the sensor image in a sub-directory: sets the
// size to the largest full-resolution image (NewSubfileType 0) among IFD0 and its SubIFDs.
void useFullSizeRawImage(ContainerInfo& info);
// Fujifilm RAF: EXIF and thumbnail from the embedded JPEG, size from the raw-info directory.
bool isRafFile(const uint8_t* bytes, size_t size);
void readRafContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);
// Canon CR3: IFD0, EXIF and GPS from the CMT boxes, size from the largest CRAW track.
bool isCr3File(const uint8_t* bytes, size_t size);
void readCr3Container(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);
void readJxlContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info);

// Raised by the container readers when the frame index is outside the file.
struct FrameIndexError {
  int32_t index;
  int32_t count;
};

// Throws FrameIndexError unless 0 <= index < count.
void checkFrameIndex(int32_t index, int32_t count);

// "the file has no image N" (with N's sign), or "the file has no image" when there are no frames.
std::string frameIndexErrorText(int32_t index, int32_t count);

// Inflates a zlib stream (PNG iCCP, compressed iTXt), refusing output beyond `limit` bytes.
std::optional<std::string> inflateZlib(std::string_view compressed, size_t limit);

// Sets info.thumbnail from the EXIF block's IFD1 thumbnail when info.exif views the file bytes.
void findThumbnailInExif(const uint8_t* fileBytes, ContainerInfo& info);

// Resolution in dots per inch from a value and a unit (1 none, 2 inch, 3 centimetre).
std::optional<double> dotsPerInch(double value, int unit);

} // namespace vxlib::imageio
