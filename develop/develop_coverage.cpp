// SPDX-License-Identifier: GPL-3.0-or-later
// A picture's coverage carried past its develop (see the header).
#include "develop/develop_coverage.h"

#include "develop/encoded_source.h"
#include "develop/image_geometry.h"
#include "develop/image_utilities.h"
#include "develop/lens_correction.h"
#include "develop/lens_of_develop.h"
#include "foundation/compat/cf_object.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>

namespace pm::develop {

namespace coverage_detail {

// Alpha planes the memo keeps: a photo being edited, the one beside it and a few thumbnails.
constexpr size_t kMemoEntries = 4;
// A plane larger than this is never kept (a 4096-pixel square).
constexpr size_t kMemoEntryBytes = size_t(16) << 20;
// The crop's smallest side the decode size is reckoned from, so a sliver crop cannot ask for a
// decode many times the picture.
constexpr float kSmallestCropSide = 0.05f;
// How far the placed plane's shape may stray from the picture's before the picture counts as
// turned or reshaped after the develop (a pixel of rounding on either side).
constexpr double kShapeSlack = 1.5;

struct Plane {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> alpha; // empty: the file is opaque
};

struct MemoEntry {
  std::string key;
  std::shared_ptr<const Plane> plane;
};

struct Memo {
  std::mutex mutex;
  std::list<MemoEntry> entries; // most recently used first
};

Memo& memo() {
  static auto* made = new Memo; // lives for the process: a develop may run at exit
  return *made;
}

std::atomic<uint64_t> decodes{0};

// The file's identity as the memo keys it; empty when it cannot be read.
std::string keyOf(const std::string& path, int32_t longSide) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return {};
  return path + '\n' + std::to_string(size) + '\n' + std::to_string(time.time_since_epoch().count()) + '\n' +
         std::to_string(longSide);
}

// The file's alpha, upright, its longer side at most longSide.
std::shared_ptr<const Plane> decodePlane(const std::string& path, int32_t longSide) {
  auto plane = std::make_shared<Plane>();
  // Most developed pictures are JPEGs: a file whose header says it has no alpha is not decoded.
  pm::model::ImageMetadataRecord properties;
  if (vxlib::imageio::readProperties(path, properties, nullptr) && !properties.hasAlpha &&
      (properties.typeIdentifier == "public.jpeg" || properties.typeIdentifier == "public.png" ||
       properties.typeIdentifier == "public.tiff"))
    return plane;
  ++decodes;
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = vxlib::imageio::PixelFormat::rgba8;
  options.applyOrientation = true;
  options.maxPixelSize = longSide;
  vxlib::imageio::Image source;
  if (!vxlib::imageio::decodeFile(path, options, source, nullptr) || !source.hasAlpha || source.width < 1 ||
      source.height < 1)
    return plane;
  const uint64_t rowBytes = source.rowBytes ? source.rowBytes : uint64_t(source.width) * 4;
  std::vector<uint8_t> alpha(size_t(source.width) * size_t(source.height));
  bool opaque = true;
  for (int32_t y = 0; y < source.height; ++y) {
    const uint8_t* row = source.pixels.data() + uint64_t(y) * rowBytes;
    for (int32_t x = 0; x < source.width; ++x) {
      const uint8_t a = row[size_t(x) * 4 + 3];
      alpha[size_t(y) * size_t(source.width) + size_t(x)] = a;
      opaque = opaque && a == 255;
    }
  }
  if (opaque) return plane; // an alpha channel that covers everything changes nothing
  plane->width = source.width;
  plane->height = source.height;
  plane->alpha = std::move(alpha);
  return plane;
}

std::shared_ptr<const Plane> planeOf(const std::string& path, int32_t longSide) {
  const std::string key = keyOf(path, longSide);
  if (key.empty()) return nullptr;
  Memo& m = memo();
  {
    std::lock_guard lock(m.mutex);
    const auto hit =
        std::find_if(m.entries.begin(), m.entries.end(), [&](const MemoEntry& e) { return e.key == key; });
    if (hit != m.entries.end()) {
      m.entries.splice(m.entries.begin(), m.entries, hit);
      return hit->plane;
    }
  }
  // Decoded outside the lock: two threads missing the same file both decode, the later one kept.
  std::shared_ptr<const Plane> plane = decodePlane(path, longSide);
  if (plane->alpha.size() <= kMemoEntryBytes) {
    std::lock_guard lock(m.mutex);
    m.entries.remove_if([&](const MemoEntry& e) { return e.key == key; });
    m.entries.push_front({key, plane});
    while (m.entries.size() > kMemoEntries) m.entries.pop_back();
  }
  return plane;
}

// The plane through the develop's own geometry steps, in the renderer's order: the turn, the lens
// distortion (its vignetting and colour fringes are colour, not coverage), the perspective, the
// straighten and the crop. The alpha rides in the colour channels, where every step moves it as
// it moves the picture; outside a warped picture it is 0.
RasterRef placed(const Plane& plane, const std::string& path, const JWRawDevelopArgs& args) {
  std::vector<float> floats(plane.alpha.size() * 4);
  for (size_t i = 0; i < plane.alpha.size(); ++i) {
    const float a = float(plane.alpha[i]) / 255.0f;
    floats[i * 4] = floats[i * 4 + 1] = floats[i * 4 + 2] = a;
    floats[i * 4 + 3] = 1.0f;
  }
  RasterRef image = JWImageFromRGBAF32(floats, plane.width, plane.height);
  if (image) image = JWOrientImage(image, args.orientation);
  if (image && args.lensOn) {
    JWLensSettings lens = JWLensSettingsFromArgs(args);
    lens.vignettingScale = 0;
    lens.chromaticAberrationScale = 0;
    image = JWLensCorrectImage(image, JWLensProfileFor(path, lens), nullptr);
  }
  if (image) image = JWTransformWarp(image, JWTransformSettingsFromArgs(args));
  if (image) image = JWStraightenImage(image, args.straighten);
  if (image)
    image = JWImageCroppedNormalized(image, args.cropLeft, args.cropTop, args.cropRight, args.cropBottom);
  return image;
}

// Bilinear sample of the placed plane's first channel at the centre of output pixel (x, y).
uint8_t sampleAt(const Raster& placedPlane, double sx, double sy) {
  const int32_t w = placedPlane.width(), h = placedPlane.height();
  const double fx = std::clamp(sx - 0.5, 0.0, double(w - 1)), fy = std::clamp(sy - 0.5, 0.0, double(h - 1));
  const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
  const int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float tx = float(fx - x0), ty = float(fy - y0);
  const float top = placedPlane.valueAt(x0, y0, 0) * (1 - tx) + placedPlane.valueAt(x1, y0, 0) * tx;
  const float bottom = placedPlane.valueAt(x0, y1, 0) * (1 - tx) + placedPlane.valueAt(x1, y1, 0) * tx;
  const float value = std::clamp(top * (1 - ty) + bottom * ty, 0.0f, 1.0f);
  return uint8_t(std::lround(value * 255.0f));
}

} // namespace coverage_detail

namespace cd = coverage_detail;

std::vector<uint8_t> JWDevelopCoverage(const std::string& path, const JWRawDevelopArgs& args, int32_t width,
                                       int32_t height) {
  if (width < 1 || height < 1 || path.empty() || JWIsRawPath(path) || pm::filetypes::isRawFile(path) ||
      pm::filetypes::isPreviewOnlyRaw(path) || pm::filetypes::isVectorDocument(path))
    return {};
  // Decoded at about the size the develop's crop is cut from, so the placed plane keeps the
  // picture's detail at its edges.
  const float cropSide = std::max(cd::kSmallestCropSide, std::min(std::fabs(args.cropRight - args.cropLeft),
                                                                  std::fabs(args.cropBottom - args.cropTop)));
  const int32_t longSide = int32_t(std::ceil(double(std::max(width, height)) / cropSide)) + 1;
  const std::shared_ptr<const cd::Plane> plane = cd::planeOf(path, longSide);
  if (!plane || plane->alpha.empty()) return {};
  const RasterRef image = cd::placed(*plane, path, args);
  if (!image || image->width() < 1 || image->height() < 1) return {};
  // The develop's picture must be the placed plane's shape: one turned or reshaped after the
  // develop has no alpha to take.
  if (std::fabs(double(image->width()) * height / image->height() - width) > cd::kShapeSlack) return {};
  std::vector<uint8_t> alpha(size_t(width) * size_t(height));
  const double scaleX = double(image->width()) / width, scaleY = double(image->height()) / height;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      alpha[size_t(y) * size_t(width) + size_t(x)] =
          cd::sampleAt(*image, (x + 0.5) * scaleX, (y + 0.5) * scaleY);
  return alpha;
}

CGImageRef JWImageKeepingCoverage(CGImageRef image, const std::string& path, const JWRawDevelopArgs& args) {
  if (!image || image->width < 1 || image->height < 1 || !image->provider) return image;
  const uint32_t alphaInfo = image->bitmapInfo & kBitmapAlphaMask;
  const bool floats = (image->bitmapInfo & kBitmapFloatComponents) != 0;
  const uint64_t bits = image->bitsPerComponent;
  // The develop's layouts: 8-bit and 16-bit sRGB with a skipped fourth channel, half floats
  // premultiplied with their alpha at one.
  const bool eight =
      !floats && bits == 8 && image->bitsPerPixel == 32 && alphaInfo == kBitmapAlphaNoneSkipLast;
  const bool sixteen = !floats && bits == 16 && image->bitsPerPixel == 64 &&
                       alphaInfo == kBitmapAlphaNoneSkipLast &&
                       (image->bitmapInfo & kBitmapByteOrderMask) == kBitmapByteOrder16Little;
  const bool half = floats && bits == 16 && image->bitsPerPixel == 64 &&
                    alphaInfo == kBitmapAlphaPremultipliedLast &&
                    (image->bitmapInfo & kBitmapByteOrderMask) == kBitmapByteOrder16Little;
  if (!eight && !sixteen && !half) return image;
  const std::vector<uint8_t> alpha =
      JWDevelopCoverage(path, args, int32_t(image->width), int32_t(image->height));
  if (alpha.empty()) return image;

  CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
  const uint64_t w = image->width, h = image->height, pixelBytes = image->bitsPerPixel / 8;
  if (!data || uint64_t(CFDataGetLength(data.get())) < image->bytesPerRow * (h - 1) + w * pixelBytes)
    return image;
  const uint8_t* from = CFDataGetBytePtr(data.get());
  std::vector<uint8_t> pixels(size_t(w * h * pixelBytes));
  for (uint64_t y = 0; y < h; ++y) {
    const uint8_t* src = from + y * image->bytesPerRow;
    uint8_t* dst = pixels.data() + y * w * pixelBytes;
    std::memcpy(dst, src, size_t(w * pixelBytes));
    for (uint64_t x = 0; x < w; ++x) {
      const uint32_t a = alpha[size_t(y * w + x)];
      uint8_t* p = dst + x * pixelBytes;
      if (eight) {
        for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + 127) / 255);
        p[3] = uint8_t(a);
      } else if (sixteen) {
        const uint16_t value = uint16_t(a * 257u);
        std::memcpy(p + 6, &value, 2);
      } else {
        const float scale = float(a) / 255.0f;
        for (int c = 0; c < 4; ++c) {
          uint16_t v;
          std::memcpy(&v, p + c * 2, 2);
          const float f = c == 3 ? scale : vxlib::imageio::pixel::floatFromHalf(v) * scale;
          v = vxlib::imageio::pixel::halfFromFloat(f);
          std::memcpy(p + c * 2, &v, 2);
        }
      }
    }
  }
  const uint32_t info =
      (image->bitmapInfo & ~kBitmapAlphaMask) | (sixteen ? kBitmapAlphaLast : kBitmapAlphaPremultipliedLast);
  CFRef<const __CFData> copied(CFDataCreateWithVector(std::move(pixels)));
  CFRef<const __CGDataProvider> provider(copied ? CGDataProviderCreateWithCFData(copied.get()) : nullptr);
  if (!provider) return image;
  CGImageRef kept =
      CGImageCreate(w, h, bits, image->bitsPerPixel, w * pixelBytes, image->colorSpace, info, provider.get());
  if (!kept) return image;
  CFRelease(image);
  return kept;
}

bool JWKeepCoverage(vxlib::imageio::Image& image, const std::string& path, const JWRawDevelopArgs& args) {
  using vxlib::imageio::PixelFormat;
  const PixelFormat format = image.format;
  if (image.width < 1 || image.height < 1 || image.pixels.empty() || image.premultiplied ||
      (format != PixelFormat::rgba8 && format != PixelFormat::rgba16 && format != PixelFormat::rgba16f))
    return false;
  const std::vector<uint8_t> alpha = JWDevelopCoverage(path, args, image.width, image.height);
  if (alpha.empty()) return false;
  const size_t pixelBytes = format == PixelFormat::rgba8 ? 4 : 8;
  const uint64_t rowBytes = image.rowBytes ? image.rowBytes : uint64_t(image.width) * pixelBytes;
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.pixels.data() + uint64_t(y) * rowBytes;
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t a = alpha[size_t(y) * size_t(image.width) + size_t(x)];
      if (format == PixelFormat::rgba8) {
        row[size_t(x) * 4 + 3] = a;
      } else {
        const uint16_t value = format == PixelFormat::rgba16
                                   ? uint16_t(a * 257u)
                                   : vxlib::imageio::pixel::halfFromFloat(float(a) / 255.0f);
        std::memcpy(row + size_t(x) * 8 + 6, &value, sizeof value);
      }
    }
  }
  image.hasAlpha = true;
  return true;
}

namespace detail {
uint64_t coverageDecodeCount() {
  return cd::decodes.load();
}
void clearCoverageMemoForTesting() {
  std::lock_guard lock(cd::memo().mutex);
  cd::memo().entries.clear();
}
} // namespace detail

} // namespace pm::develop
