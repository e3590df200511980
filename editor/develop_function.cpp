// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's develop function, its measuring previews and the HDR-to-SDR fold.
#include "editor/develop_function.h"

#include "decode/raw_develop_request.h"
#include "decode/raw_engine.h"
#include "develop/chain_runner.h"
#include "develop/develop_request.h"
#include "develop/raw_engine_switches.h"
#include "editor/camera_profile_menu.h"
#include "editor/develop_map.h"
#include "editor/render_pixels.h"
#include "editor/stage_hooks.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/picture_edge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace pm::editor {

namespace {

constexpr std::string_view kChainKey = "pm.chain";
constexpr std::string_view kPrivatePrefix = "pm.";
// The fold's roll-off starts at this linear value and ends at the render's peak.
constexpr float kKnee = 0.8f;
// Peaks are limited to this many times SDR white (the HDR ceiling of the colour-space table).
constexpr float kPeakLimit = 64.0f;
// Every editor develop runs on the GPU door of the renderer (its CPU twin when there is none).
constexpr int32_t kDevice = 2;
// Bitmap layout of the fold's output: 16-bit little-endian components, the fourth skipped.
constexpr uint32_t kSdr16Info = kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast;
// The same with the picture's straight alpha fourth, for a picture with transparency.
constexpr uint32_t kSdr16AlphaInfo = kBitmapByteOrder16Little | kBitmapAlphaLast;

struct RendererSeam {
  std::mutex lock;
  DevelopRenderers renderers;
};

RendererSeam& seam() {
  static auto* made = new RendererSeam; // lives for the process: a develop may run at exit
  return *made;
}

DevelopRenderers currentRenderers() {
  std::lock_guard<std::mutex> hold(seam().lock);
  return seam().renderers;
}

// A frame is a picture only drawn at 8 bits: the renderer then delivers those bytes straight.
CGImageRef requestDoor(const DevelopRenderers& r, const std::string& path, const ns::Dict& develop,
                       int64_t longEdge, ns::Error* error, bool frame, int32_t orientation) {
  if (r.request) return r.request(path, develop, longEdge, error);
  return frame
             ? pm::develop::JWRawDevelopFrameFromRequest(path, develop, longEdge, kDevice, error, orientation)
             : pm::develop::JWRawDevelopImageFromRequest(path, develop, longEdge, kDevice, error,
                                                         orientation);
}

CGImageRef chainDoor(const DevelopRenderers& r, const std::string& path,
                     const pm::decode::ChainStepList& steps, int64_t longEdge, ns::Error* error,
                     int32_t orientation) {
  if (r.chain) return r.chain(path, steps, longEdge, error);
  return pm::develop::JWRawDevelopChainImage(path, steps, orientation, longEdge, 0, kDevice, error);
}

// One channel of the fold: clipped, sRGB-encoded, rounded half away from zero to 16 bits.
uint16_t encodeSrgb16(float value) {
  float v = std::min(value, 1.0f);
  v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
  v = std::max(v, 0.0f);
  return uint16_t(std::lround(std::min(v, 1.0f) * 65535.0f));
}

bool isExtendedLinearHalf(CGImageRef image) {
  return image && image->width > 0 && image->height > 0 && (image->bitmapInfo & kBitmapFloatComponents) &&
         image->bitsPerComponent == 16 && image->bitsPerPixel == 64 && image->width <= kMaxRasterSide &&
         image->bytesPerRow == image->width * 8 && image->colorSpace &&
         CFEqual(image->colorSpace->name, kCGColorSpaceExtendedLinearSRGB);
}

CGImageRef developPicture(const std::string& path, const ns::Dict& develop, int64_t longEdge,
                          ns::Error* error, bool hdrOutput, bool frame, int32_t orientation = 1) {
  ns::Dict copy;
  std::string chain;
  for (const auto& [key, value] : develop) {
    if (key == kChainKey && value.kind == ns::Any::Kind::String) chain = value.text;
    if (std::string_view(key).substr(0, kPrivatePrefix.size()) == kPrivatePrefix) continue;
    copy.set(key, value);
  }
  // A frame is drawn as sRGB: a wide output is delivered in sRGB straight from the develop.
  const pm::decode::DevelopSteps made =
      pm::decode::developStepsOf(path, copy, stringValue(copy, "cr.colorSpace"), chain, frame);
  const pm::decode::ScopedThreadEngine engine(path, stringValue(copy, "cr.source"), true);

  const DevelopRenderers renderers = currentRenderers();
  CGImageRef image = made.plain() ? requestDoor(renderers, path, copy, longEdge, error, frame, orientation)
                                  : chainDoor(renderers, path, made.steps, longEdge, error, orientation);
  if (image && made.outputSpace == "hdr" && !hdrOutput) image = foldHdrToSdr(image);
  return image;
}

} // namespace

void setDevelopRenderersForTesting(DevelopRenderers renderers) {
  DevelopRenderers previous;
  {
    std::lock_guard<std::mutex> hold(seam().lock);
    previous = std::exchange(seam().renderers, std::move(renderers));
  }
}

CGImageRef developImage(const std::string& path, const ns::Dict& develop, int64_t longEdge, ns::Error* error,
                        bool hdrOutput) {
  return developPicture(path, develop, longEdge, error, hdrOutput, false);
}

CGImageRef developSdrImage(const std::string& path, const ns::Dict& develop, int64_t longEdge,
                           ns::Error* error) {
  return developImage(path, develop, longEdge, error, false);
}

CGImageRef developImageForDisplay(const std::string& path, const ns::Dict& develop, int64_t longEdge,
                                  ns::Error* error) {
  // The hook is installed at start-up, before any render, and only read afterwards.
  const uint32_t state = stageHooks().hdrOutputState();
  // An SDR stage draws every render as 8-bit sRGB: that frame is what the renderer delivers then.
  return developPicture(path, develop, longEdge, error, (state & 0xFF) != 0, state == 0);
}

std::optional<std::vector<uint8_t>> renderDevelopPreview(const std::string& path, const ns::Dict& develop,
                                                         int64_t longEdge, int64_t& width, int64_t& height,
                                                         const PictureShape& shape) {
  const ns::Dict copy = withEffectiveCameraProfile(path, develop);
  const std::string source = asciiLowercase(stringValue(copy, "cr.source"));
  const int32_t override = source == "fennic" ? 0 : source == "apple" ? 1 : -1;
  // Set and cleared on this thread only, also when the develop throws.
  struct Override {
    bool set;
    explicit Override(int32_t mode) : set(mode >= 0) {
      if (set) pm::develop::JWRawSetThreadDecoderEngine(mode);
    }
    ~Override() {
      if (set) pm::develop::JWRawSetThreadDecoderEngine(-1);
    }
  } scoped(override);
  ns::Error ignored;
  // The preview is drawn into 8-bit sRGB: the renderer delivers those bytes straight.
  const pm::ScopedPictureEdge edge(shape.pictureEdge, shape.width);
  CFRef<const __CGImage> image(
      developPicture(path, copy, longEdge, &ignored, false, true, shape.orientation));
  if (!image) return std::nullopt;
  std::optional<RasterPixels> pixels = rasterize(image.get(), false);
  if (!pixels) return std::nullopt;
  width = pixels->width;
  height = pixels->height;
  return std::move(pixels->bytes);
}

std::array<uint16_t, 3> foldHdrPixel(float r, float g, float b, float peak) {
  float rgb[3] = {r, g, b};
  for (float& v : rgb)
    if (!std::isfinite(v) || v < 0) v = 0;
  if (peak > 1.0001f) {
    const float span = (peak - kKnee) / 0.2f;
    const float k = 1.0f / (span * span);
    const float m = std::max({rgb[0], rgb[1], rgb[2]});
    if (m > kKnee) {
      const float x = (m - kKnee) / 0.2f;
      const float y = std::min(x * (k * x + 1.0f) / (x + 1.0f), 1.0f);
      const float s = (kKnee + 0.2f * y) / m;
      for (float& v : rgb) v *= s;
    }
  }
  return {encodeSrgb16(rgb[0]), encodeSrgb16(rgb[1]), encodeSrgb16(rgb[2])};
}

CGImageRef foldHdrToSdr(CGImageRef image) {
  if (!isExtendedLinearHalf(image)) return image;
  CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
  const uint64_t w = image->width, h = image->height;
  if (h > uint64_t(std::numeric_limits<int64_t>::max()) / (w * 8)) return image;
  const uint64_t needed = w * h * 8;
  if (!data || uint64_t(CFDataGetLength(data.get())) < needed) return image;
  const uint8_t* bytes = CFDataGetBytePtr(data.get());
  const size_t count = size_t(w * h);
  auto channel = [bytes](size_t pixel, int c) {
    uint16_t half;
    std::memcpy(&half, bytes + pixel * 8 + size_t(c) * 2, 2);
    return vxlib::imageio::pixel::floatFromHalf(half);
  };

  float peak = 0;
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c)
      if (const float v = channel(i, c); std::isfinite(v)) peak = std::max(peak, v);
  peak = std::min(std::max(peak, 1.0f), kPeakLimit);
  std::vector<uint8_t> out(static_cast<size_t>(needed));
  // The develop's coverage rides premultiplied in the halves: the fold works on the colour alone and
  // keeps the alpha, straight, beside it.
  const uint32_t alphaInfo = image->bitmapInfo & kBitmapAlphaMask;
  const bool premultiplied = alphaInfo == kBitmapAlphaPremultipliedLast;
  const bool withAlpha = premultiplied || alphaInfo == kBitmapAlphaLast;
  bool covered = false;
  for (size_t i = 0; i < count; ++i) {
    float a = withAlpha ? channel(i, 3) : 1.0f;
    a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 1.0f;
    const float unmultiply = premultiplied && a > 0 && a < 1 ? 1 / a : 1;
    const std::array<uint16_t, 3> rgb = foldHdrPixel(channel(i, 0) * unmultiply, channel(i, 1) * unmultiply,
                                                     channel(i, 2) * unmultiply, peak);
    const uint16_t alpha = uint16_t(std::lround(a * 65535.0f));
    covered = covered || alpha != 65535;
    const uint16_t stored[4] = {rgb[0], rgb[1], rgb[2], alpha};
    for (int c = 0; c < 4; ++c) {
      out[i * 8 + size_t(c) * 2] = uint8_t(stored[c] & 0xFF);
      out[i * 8 + size_t(c) * 2 + 1] = uint8_t(stored[c] >> 8);
    }
  }

  CFRef<const __CFData> outData(CFDataCreateWithVector(std::move(out)));
  CFRef<const __CGDataProvider> provider(outData ? CGDataProviderCreateWithCFData(outData.get()) : nullptr);
  CFRef<const __CGColorSpace> space(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  if (!provider || !space) return image;
  CGImageRef folded =
      CGImageCreate(w, h, 16, 64, w * 8, space.get(), covered ? kSdr16AlphaInfo : kSdr16Info, provider.get());
  if (!folded) return image;
  CFRelease(image);
  return folded;
}

} // namespace pm::editor
