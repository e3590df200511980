// SPDX-License-Identifier: GPL-3.0-or-later
// The preview of a media file: a video's poster frame or the cover embedded in an audio file.
#include "decode/media_facts.h"
#include "foundation/compat/number_conversion.h"

#include "foundation/filetypes.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_operations.h"
#include "platform/media_frames.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pm::decode {
namespace media_preview_detail {

// A frame before its poster time by at most this much is close enough (keyframe spacing).
constexpr double kPosterTolerance = 0.5;

// Halves away from zero, at least 1.
int32_t roundedSide(double value) {
  // NaN is answered here, before the rounding and the clamp below, with the largest side there is.
  if (std::isnan(value)) return INT32_MAX;
  // The lower bound keeps very flat pictures valid. A 4000 x 3 frame reduced to 256 has a scale of
  // 0.064, so its height is 0.192, which rounds to 0 and is raised to 1.
  return std::max(1, ns::detail::saturatingCast<int32_t>(std::round(value)));
}

// The poster time of a video of this duration: 1 s in, halfway through a shorter clip.
double posterSeconds(double duration) {
  // An infinite or NaN duration falls back to the start of the video.
  if (!std::isfinite(duration)) return 0;
  // Both rules meet at 2 s, where half the duration is also 1. A 1.5 s clip gives 0.75, and a
  // negative duration is raised to 0.
  if (duration >= 2) return 1;
  return std::max(0.0, duration * 0.5);
}

} // namespace media_preview_detail

// Writes out as the last step of a success, so a failed call leaves the caller's image as it was.
// Both noCover and error may be null.
bool decodeMediaPreview(const std::string& path, int32_t requestedPx, vxlib::imageio::Image& out,
                        bool* noCover, std::string* error) {
  namespace d = media_preview_detail;
  if (noCover) *noCover = false;
  if (requestedPx <= 0) {
    if (error) *error = "the requested size is empty";
    return false;
  }

  if (pm::filetypes::isAudioFile(path)) {
    std::string cover;
    std::string coverError;
    // A failed extraction and an empty cover end the same way, with noCover set. A cover that is
    // found but does not decode returns false with noCover still false, so a caller can tell the
    // two cases apart.
    if (pm::platform::embeddedAudioCover(path, cover, &coverError) && !cover.empty()) {
      vxlib::imageio::DecodeOptions options;
      options.maxPixelSize = requestedPx;
      options.applyOrientation = true;
      options.premultiplyAlpha = true;
      vxlib::imageio::Image image;
      if (!vxlib::imageio::decodeData(reinterpret_cast<const uint8_t*>(cover.data()), cover.size(), options,
                                      image, error))
        return false;
      out = std::move(image);
      return true;
    }
    if (noCover) *noCover = true;
    if (error) *error = coverError.empty() ? "the audio file has no embedded cover" : coverError;
    return false;
  }

  if (!pm::filetypes::isVideoFile(path)) {
    if (error) *error = "not a video or audio file";
    return false;
  }

  const auto facts = mediaFacts(path);
  // Without facts the duration counts as 0, which asks for the frame at time 0.
  const double seconds = d::posterSeconds(facts ? facts->duration : 0);
  pm::platform::VideoFrame frame;
  if (!pm::platform::videoFrameAt(path, seconds, d::kPosterTolerance, frame, error)) return false;
  vxlib::imageio::Image& image = frame.image;
  if (image.width < 1 || image.height < 1 || image.pixels.empty()) {
    if (error) *error = "the media decoder returned an empty frame";
    return false;
  }

  double displayWidth = image.width;
  // Non-square pixels are widened or narrowed while the height stays. A 1440 x 1080 frame with
  // pixel aspect 4:3 is shown 1920 wide. A zero or negative aspect counts as square.
  if (frame.pixelAspectX > 0 && frame.pixelAspectY > 0 && frame.pixelAspectX != frame.pixelAspectY)
    displayWidth = double(image.width) * frame.pixelAspectX / frame.pixelAspectY;
  // The longer displayed side is fitted to the request, and the cap of 1 prevents enlarging. A
  // 1920 x 1080 frame asked for at 512 has a scale of 0.2667 and becomes 512 x 288.
  const double scale = std::min(1.0, double(requestedPx) / std::max(double(image.height), displayWidth));
  const int32_t targetWidth = d::roundedSide(displayWidth * scale);
  const int32_t targetHeight = d::roundedSide(double(image.height) * scale);
  // The source size is the displayed size before the reduction, so its width includes the pixel
  // aspect.
  image.sourceWidth = uint32_t(d::roundedSide(displayWidth));
  image.sourceHeight = uint32_t(image.height);

  // The sizes are compared rather than the scale, because a frame with non-square pixels needs
  // resampling even at scale 1: 1440 stored columns have to become 1920.
  if (targetWidth == image.width && targetHeight == image.height) {
    out = std::move(image);
    return true;
  }
  vxlib::imageio::Image resized;
  if (!vxlib::imageio::resize(image, targetWidth, targetHeight, resized, error)) return false;
  out = std::move(resized);
  return true;
}

} // namespace pm::decode
