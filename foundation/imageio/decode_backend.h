// SPDX-License-Identifier: GPL-3.0-or-later
// The interface between the image decoder and its per-format back ends (one library each, or our
// own reader). Internal to foundation/imageio: no codec header appears here.
#pragma once

#include "foundation/imageio/image.h"
#include "foundation/imageio/image_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxlib::imageio::backend {

// What one back end call is asked for. The bytes are a whole file.
struct Request {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int frameIndex = 0;
  // When > 0, the caller will scale the frame so its longer side has this many pixels: a back end
  // that can decode smaller for free (JPEG's DCT scaling) delivers a frame no smaller than that.
  int maxPixelSize = 0;
  // Only the facts of the frame (sizes, profile, orientation, alpha, depth); no pixels.
  bool headerOnly = false;
  std::string typeIdentifier;
};

// What a back end delivers: tightly packed RGBA rows of the decoded class.
struct Frame {
  int width = 0; // delivered pixels
  int height = 0;
  int sourceWidth = 0; // the full frame
  int sourceHeight = 0;
  // The size the delivered pixels stand for: the full frame when the back end reduced while
  // decoding, else the delivered size itself. The final size is fitted to this.
  int logicalWidth = 0;
  int logicalHeight = 0;
  PixelFormat format = PixelFormat::rgba8; // rgba8, rgba16, rgba16f or rgba32f
  std::vector<uint8_t> pixels;
  bool hasAlpha = false;
  std::vector<uint8_t> iccProfile;
  int colorSpace = 0;
  int bitsPerSample = 8;
  int orientation = 1;
  bool fromEmbeddedThumbnail = false;
  // An embedded JPEG thumbnail found in the frame's EXIF block: absolute offset and length
  // within the request's bytes (length 0 when there is none).
  size_t thumbnailOffset = 0;
  size_t thumbnailLength = 0;
};

using DecodeFunction = bool (*)(const Request& request, Frame& frame, std::string& error);

bool decodeJpeg(const Request& request, Frame& frame, std::string& error);
bool decodePng(const Request& request, Frame& frame, std::string& error);
bool decodeTiff(const Request& request, Frame& frame, std::string& error);
bool decodeGif(const Request& request, Frame& frame, std::string& error);
bool decodeWebp(const Request& request, Frame& frame, std::string& error);
bool decodeJxl(const Request& request, Frame& frame, std::string& error);
bool decodeBmp(const Request& request, Frame& frame, std::string& error);
bool decodeIco(const Request& request, Frame& frame, std::string& error);
// Camera RAW: the embedded preview that LibRaw picks (the largest it knows) stands for the frame
// and for its thumbnail alike; fromEmbeddedThumbnail is set and the source size is the sensor's.
bool decodeRawPreview(const Request& request, Frame& frame, std::string& error);

// A device-independent bitmap (the body of a BMP file, or an icon image whose height counts the
// AND mask too). `pixelAt` is the offset of the pixel rows, or 0 for "right after the palette".
struct DibSource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t headerAt = 0;
  size_t pixelAt = 0;
  bool icon = false;
  int maxPixelSize = 0; // as Request::maxPixelSize: rows are averaged down while they are made
};
bool decodeDib(const DibSource& source, bool headerOnly, Frame& frame, std::string& error);

// Shared helpers of the back ends.

// "<codec> <step> failed (<detail>)", at most 160 bytes.
std::string codecErrorText(const char* codec, const char* step, const std::string& detail);
// "the file has no image N" (or "the file has no image" when it has none).
std::string noFrameText(int index, int count);
// Allocates width × height pixels of `format` after the memory check; false with the text.
bool allocatePixels(Frame& frame, int width, int height, PixelFormat format, std::string& error);

// EXIF facts found in a TIFF-structured block ("II*\0" or "MM\0*" at its start).
struct ExifFacts {
  int orientation = 1;        // 1 when absent or out of range
  int colorSpace = 0;         // EXIF ColorSpace 1 → 1 (sRGB), else 0
  size_t thumbnailOffset = 0; // IFD1's JPEG thumbnail, relative to the block start
  size_t thumbnailLength = 0;
};
ExifFacts scanExif(const uint8_t* tiff, size_t size);
// Applies the facts of the EXIF block at `block` (within the request's bytes `base`) to a frame:
// orientation, the sRGB colour space when the frame has no profile, and the thumbnail location.
void applyExif(const uint8_t* base, const uint8_t* block, size_t size, Frame& frame);

// Converts rows described by a colour profile of a non-RGB space (CMYK, grey) to sRGB RGBA8
// through Little CMS. Not copyable; one per decode.
class ProfileTransform {
public:
  ProfileTransform() = default;
  ProfileTransform(const ProfileTransform&) = delete;
  ProfileTransform& operator=(const ProfileTransform&) = delete;
  ~ProfileTransform();
  // channels 1 (grey) or 4 (CMYK; inverted for Adobe-style stored values). False when the
  // profile is unreadable or of another colour space.
  bool open(const std::vector<uint8_t>& icc, int channels, bool inverted);
  // count pixels of `channels` samples into RGBA8 (alpha 255).
  void run(const uint8_t* input, uint8_t* rgbaOut, uint32_t count) const;

private:
  void* transform_ = nullptr;
};
// The colour model of an ICC profile: 'RGB ', 'GRAY', 'CMYK' or 0 when unreadable.
uint32_t iccColorSpace(const std::vector<uint8_t>& icc);

} // namespace vxlib::imageio::backend
