// SPDX-License-Identifier: GPL-3.0-or-later
// AVIF encoding over libavif: 4:4:4 at speed 6, 8 bits (12 for 16-bit pixels), the quality as the
// AV1 quantiser, the ICC profile (else sRGB as its colour description), and the EXIF and XMP
// metadata the options carry.
#include "foundation/imageio/encode_backend.h"

#include <cmath>
#include <memory>
#include <thread>

#include <avif/avif.h>

namespace vxlib::imageio::detail {

namespace {

constexpr int kAvifSpeed = 6;
constexpr uint32_t kDeepAvifBits = 12; // 16-bit pixels keep 12 of their bits

struct AvifDeleter {
  void operator()(avifImage* p) const { avifImageDestroy(p); }
  void operator()(avifEncoder* p) const { avifEncoderDestroy(p); }
};

std::string avifFailure(const char* step, avifResult result, const char* detail) {
  std::string text = std::string("avif encoding failed: ") + step + ": " + avifResultToString(result);
  if (detail && *detail) text += std::string(" (") + detail + ")";
  return text;
}

} // namespace

bool encodeAvif(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                std::string& error) {
  const bool deep = buffer.format == PixelFormat::rgba16;
  std::unique_ptr<avifImage, AvifDeleter> image(avifImageCreate(
      uint32_t(buffer.width), uint32_t(buffer.height), deep ? kDeepAvifBits : 8, AVIF_PIXEL_FORMAT_YUV444));
  if (!image) {
    error = "avif encoding failed: not enough memory";
    return false;
  }
  image->yuvRange = AVIF_RANGE_FULL;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  if (!options.iccProfile.empty()) {
    avifImageSetProfileICC(image.get(), reinterpret_cast<const uint8_t*>(options.iccProfile.data()),
                           options.iccProfile.size());
  } else {
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  }
  if (!options.exif.empty())
    avifImageSetMetadataExif(image.get(), reinterpret_cast<const uint8_t*>(options.exif.data()),
                             options.exif.size());
  if (!options.xmp.empty())
    avifImageSetMetadataXMP(image.get(), reinterpret_cast<const uint8_t*>(options.xmp.data()),
                            options.xmp.size());

  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = deep ? 16 : 8;
  rgb.ignoreAlpha = buffer.hasAlpha ? AVIF_FALSE : AVIF_TRUE;
  rgb.pixels = const_cast<uint8_t*>(buffer.bytes());
  rgb.rowBytes = uint32_t(size_t(buffer.width) * bytesPerPixel(buffer.format));
  if (avifResult result = avifImageRGBToYUV(image.get(), &rgb); result != AVIF_RESULT_OK) {
    error = avifFailure("colour conversion", result, nullptr);
    return false;
  }

  std::unique_ptr<avifEncoder, AvifDeleter> encoder(avifEncoderCreate());
  if (!encoder) {
    error = "avif encoding failed: no AV1 encoder";
    return false;
  }
  encoder->speed = kAvifSpeed;
  encoder->maxThreads = int(std::max(1u, std::thread::hardware_concurrency()));
  // Quality 1 is the finest quantiser, 0 the coarsest.
  const int quantizer =
      int(std::lround((1.0 - clampedQuality(options.quality)) * AVIF_QUANTIZER_WORST_QUALITY));
  encoder->minQuantizer = quantizer;
  encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = quantizer;
  encoder->maxQuantizerAlpha = quantizer;
  avifRWData output = AVIF_DATA_EMPTY;
  if (avifResult result = avifEncoderWrite(encoder.get(), image.get(), &output); result != AVIF_RESULT_OK) {
    error = avifFailure("encode", result, encoder->diag.error);
    avifRWDataFree(&output);
    return false;
  }
  bytes.assign(reinterpret_cast<const char*>(output.data), output.size);
  avifRWDataFree(&output);
  return true;
}

} // namespace vxlib::imageio::detail
