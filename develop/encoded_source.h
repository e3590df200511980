// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's source of an ordinary image (JPEG, PNG, TIFF, HEIF, whatever the image-source
// layer decodes): its first image, decoded smaller when it has more pixels than the caller's
// budget, read in an assign mode when the develop asks for one (or as its gain-map HDR rendition),
// and handed back linear, upright, as RGBA halves. Also whether a path names a camera RAW file.
//
// The renderer and the chain runner each have their own instance, with their own failure counters
// (the first 8 open and the first 8 decode failures are logged) and their own once-per-mode
// assign warning, so one's reads log independently of the other's. Any thread: only the counters
// and the warned-modes mask are shared, and they are atomic.
#pragma once

#include "develop/linear_f16.h"
#include "develop/raster.h"
#include "foundation/compat/cg_image.h"
#include "foundation/imageio/image_source.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::develop {

// Failures of each kind that are logged per instance; later ones are silent.
inline constexpr uint32_t kEncodedSourceLoggedFailures = 8;
// The longest side a downscaled decode is asked for at least.
inline constexpr int32_t kEncodedSourceMinimumSide = 64;

// The image-source layer as the encoded source calls it. An empty member makes the real call.
struct EncodedSourceCalls {
  std::function<CGImageSourceRef(const char* path)> open;
  // The properties of image 0, copied; the real call's may be altered after it.
  std::function<void(CGImageSourceRef source, ns::Dict& properties)> adjustProperties;
  std::function<CGImageRef(CGImageSourceRef source)> decodeFull;
  std::function<CGImageRef(CGImageSourceRef source, CFDictionaryRef options)> decodeThumbnail;
  // The gain-map HDR rendition (path, longest side, pixels, width, height). Unset: the expander
  // preview decoding installs at start, when there is one.
  std::function<bool(const std::string& path, int maxEdge, std::vector<uint16_t>& pixels, int& width,
                     int& height)>
      gainMap;
};

class EncodedSource {
public:
  explicit EncodedSource(LinearF16Conversion& conversion, EncodedSourceCalls calls = {});
  EncodedSource(const EncodedSource&) = delete;
  EncodedSource& operator=(const EncodedSource&) = delete;

  // The picture of the file in linear extended sRGB, upright (except the gain-map rendition,
  // taken as the expander gives it), or null. maxPixels 0 is no budget; at or above
  // sourcePixelLimit() it counts as that limit. assignMode as JWAssignMode. Width and height are 0
  // on entry and the result's on success.
  RasterRef image(const std::string& path, int32_t* outWidth, int32_t* outHeight, size_t maxPixels,
                  int32_t assignMode);

  // The decoded first image (retained; the caller releases it) and its EXIF orientation, or null.
  // The orientation is written only when an image is returned.
  CGImageRef open(const std::string& path, int32_t* orientation, size_t maxPixels);

private:
  CGImageRef decode(CGImageSourceRef source, CFDictionaryRef options);
  void logFailure(std::atomic<uint32_t>& counter, const std::string& path);

  LinearF16Conversion& conversion_;
  EncodedSourceCalls calls_;
  std::atomic<uint32_t> openFailures_{0};
  std::atomic<uint32_t> decodeFailures_{0};
  std::atomic<uint32_t> warnedModes_{0};
};

// The renderer's instance (over rendererLinearF16()) and the chain runner's (over chainLinearF16()).
EncodedSource& rendererEncodedSource();
EncodedSource& chainEncodedSource();

// The renderer's instance's calls.
RasterRef JWRawEncodedSource(const std::string& path, int32_t* outWidth, int32_t* outHeight, size_t maxPixels,
                             int32_t assignMode);
CGImageRef JWRawEncodedSourceOpen(const std::string& path, int32_t* orientation, size_t maxPixels);

// The side a decode is asked for so that a W × H picture fits maxPixels: 0 when no downscale is
// needed (no budget, a zero side, or the picture within the budget's cap), else
// floor(max(W, H) × sqrt(cap / (W × H))), at least kEncodedSourceMinimumSide.
int64_t JWEncodedSourceThumbnailSide(uint64_t width, uint64_t height, size_t maxPixels);

// Whether the file name's extension (after the last dot of the last component, either separator
// counted, ASCII letters in any case) is a camera RAW extension.
bool JWIsRawPath(const std::string& path);

} // namespace pm::develop
