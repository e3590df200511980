// SPDX-License-Identifier: GPL-3.0-or-later
// The encoded image source: open and decode within a pixel budget, the assign road, the gain-map
// road and the ordinary road; and the RAW-path test.
#include "develop/encoded_source.h"

#include "decode/gain_map_expand.h"
#include "develop/pixel_budget.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/imageio/image_source_error.h"
#include "foundation/imageio/property_keys.h"
#include "foundation/log.h"
#include "raw/image_metadata_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace pm::develop {

namespace encoded_source_detail {

using ImageRef = CFRef<const __CGImage>;
using SourceRef = CFRef<const VXImageSource>;

// Values of zero or less come back as 0, and a side of 0 makes JWEncodedSourceThumbnailSide answer
// 0, so a file without usable dimensions is decoded in full.
uint64_t unsignedProperty(const ns::Dict& properties, const char* key) {
  const int64_t v = properties.get(key).integerValue();
  return v > 0 ? uint64_t(v) : 0;
}

// Integer 8- or 16-bit components in RGB (or no) colour: what an assign mode can re-read.
bool assignable(CGImageRef image) {
  if (image->bitmapInfo & kBitmapFloatComponents) return false;
  if (image->bitsPerComponent != 8 && image->bitsPerComponent != 16) return false;
  // A picture with no colour space qualifies too, because image() gives the retagged copy sRGB
  // anyway.
  return image->colorSpace == nullptr || image->colorSpace->model == kColorSpaceModelRGB;
}

// The develop works on a picture's colour, never its coverage (the transparency is carried past
// it): a decoded picture with premultiplied alpha is handed on with its colour divided back out
// of the alpha and the alpha ignored, so that a half-covered pixel develops as its own colour,
// not as that colour darkened towards black. Other pictures are handed on as they are.
ImageRef straightColour(ImageRef decoded) {
  const __CGImage& d = *decoded.get();
  if ((d.bitmapInfo & kBitmapAlphaMask) != kBitmapAlphaPremultipliedLast ||
      (d.bitmapInfo & kBitmapFloatComponents))
    return decoded;
  const uint64_t bytesPerComponent = d.bitsPerComponent / 8;
  // Exactly four tightly packed components are required: the loops below step a fixed 4 or 8 bytes
  // per pixel.
  if ((d.bitsPerComponent != 8 && d.bitsPerComponent != 16) || d.bitsPerPixel != 4 * d.bitsPerComponent)
    return decoded;
  CFRef<const __CFData> data(CGDataProviderCopyData(d.provider));
  const uint8_t* bytes = CFDataGetBytePtr(data.get());
  const uint64_t rowPixels = d.width * 4 * bytesPerComponent;
  // The last row needs only its pixels, not its padding. At 8 bits, 100 × 10 pixels with 512-byte
  // rows need 512 × 9 + 400 = 5008 bytes; shorter data would be read past its end.
  if (!bytes || d.height == 0 ||
      uint64_t(CFDataGetLength(data.get())) < d.bytesPerRow * (d.height - 1) + rowPixels)
    return decoded;
  // The division works on a private copy, so the decoded image's own data stays as it was and can
  // still be returned if building the new image fails.
  std::vector<uint8_t> straight(bytes, bytes + d.bytesPerRow * (d.height - 1) + rowPixels);
  for (uint64_t y = 0; y < d.height; ++y) {
    uint8_t* row = straight.data() + y * d.bytesPerRow;
    for (uint64_t x = 0; x < d.width; ++x) {
      if (bytesPerComponent == 1) {
        uint8_t* p = row + x * 4;
        const uint32_t a = p[3];
        // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
        // colour above its alpha is capped, since 200 at alpha 100 would give 510 and wrap in a
        // byte. Alpha 0 would divide by zero, and full alpha changes nothing.
        if (a != 0 && a != 255)
          for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min<uint32_t>(255, (p[c] * 255u + a / 2) / a));
        p[3] = 255;
      } else {
        uint16_t p[4];
        // Copying through a local array avoids assuming that the byte buffer is aligned for 16-bit
        // access.
        std::memcpy(p, row + x * 8, 8);
        const uint32_t a = p[3];
        // The largest sum, 65535 × 65535 + 32767 = 4294868992, still fits in 32 unsigned bits.
        if (a != 0 && a != 65535)
          for (int c = 0; c < 3; ++c) p[c] = uint16_t(std::min<uint32_t>(65535, (p[c] * 65535u + a / 2) / a));
        p[3] = 65535;
        std::memcpy(row + x * 8, p, 8);
      }
    }
  }
  CFRef<const __CFData> copied(CFDataCreateWithVector(std::move(straight)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(copied.get()));
  // Only the alpha field is replaced; the remaining bits, byte order among them, must go on
  // describing the copied bytes.
  const uint32_t info = (d.bitmapInfo & ~kBitmapAlphaMask) | kBitmapAlphaNoneSkipLast;
  ImageRef out(CGImageCreate(d.width, d.height, d.bitsPerComponent, d.bitsPerPixel, d.bytesPerRow,
                             d.colorSpace, info, provider.get()));
  return out ? std::move(out) : std::move(decoded);
}

} // namespace encoded_source_detail

// The conversion is held by reference and must outlive this object.
EncodedSource::EncodedSource(LinearF16Conversion& conversion, EncodedSourceCalls calls)
    : conversion_(conversion), calls_(std::move(calls)) {}

void EncodedSource::logFailure(std::atomic<uint32_t>& counter, const std::string& path) {
  // fetch_add returns the count before this failure, so values 0 to 7 are logged, and concurrent
  // failures each draw their own number.
  if (counter.fetch_add(1, std::memory_order_relaxed) >= kEncodedSourceLoggedFailures) return;
  pm::log::writef("cameraraw", "[JWRawEncodedSource] %s: %s", path.c_str(), lastImageError().c_str());
}

int64_t JWEncodedSourceThumbnailSide(uint64_t width, uint64_t height, size_t maxPixels) {
  if (maxPixels == 0 || width == 0 || height == 0) return 0;
  const uint64_t limit = sourcePixelLimit();
  // The smaller of the budget and the global limit wins. With a cap of 6,000,000, a 6000 × 4000
  // picture has a ratio of 0.25, whose root 0.5 gives a side of 3000, hence 3000 × 2000.
  const uint64_t cap = maxPixels < limit ? uint64_t(maxPixels) : limit;
  // W × H in double: two 32-bit sides cannot overflow it, and the comparison needs no exactness
  // beyond what the side computed from it has.
  const double pixels = double(width) * double(height);
  // A picture of exactly cap pixels is not reduced.
  if (!(double(cap) < pixels)) return 0;
  const double side = std::floor(double(std::max(width, height)) * std::sqrt(double(cap) / pixels));
  // The minimum takes precedence over a very small budget: a 1000 × 1000 picture with a budget of
  // 100 computes 10 but asks for 64.
  return std::max<int64_t>(int64_t(side), kEncodedSourceMinimumSide);
}

// Null options select the full decode. Either way the caller owns the returned image.
CGImageRef EncodedSource::decode(CGImageSourceRef source, CFDictionaryRef options) {
  if (options) {
    return calls_.decodeThumbnail ? calls_.decodeThumbnail(source, options)
                                  : CGImageSourceCreateThumbnailAtIndex(source, 0, options);
  }
  return calls_.decodeFull ? calls_.decodeFull(source) : CGImageSourceCreateImageAtIndex(source, 0, nullptr);
}

CGImageRef EncodedSource::open(const std::string& path, int32_t* orientation, size_t maxPixels) {
  using namespace encoded_source_detail;
  SourceRef source(calls_.open ? calls_.open(path.c_str()) : CGImageSourceCreateWithURL(path.c_str()));
  if (!source) {
    logFailure(openFailures_, path);
    return nullptr;
  }
  ns::Dict properties;
  {
    CFRef<const __CFDictionary> copied(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
    if (copied) properties = copied->dictionary;
  }
  // This runs before any property is read, so altered dimensions steer the choice of decode and an
  // altered orientation reaches the caller.
  if (calls_.adjustProperties) calls_.adjustProperties(source.get(), properties);
  const uint64_t W = unsignedProperty(properties, "PixelWidth");
  const uint64_t H = unsignedProperty(properties, "PixelHeight");

  CGImageRef image = nullptr;
  if (const int64_t side = JWEncodedSourceThumbnailSide(W, H, maxPixels); side > 0) {
    ns::Dict options;
    options["kCGImageSourceCreateThumbnailFromImageAlways"] = true;
    // The rotation is left out of the pixels because the orientation is returned separately and
    // image() passes it to the conversion; applying it here as well would turn the picture twice.
    options["kCGImageSourceCreateThumbnailWithTransform"] = false;
    options["kCGImageSourceThumbnailMaxPixelSize"] = side;
    options["kCGImageSourceShouldCache"] = false;
    CFRef<const __CFDictionary> dictionary(CFDictionaryCreate(options));
    image = decode(source.get(), dictionary.get());
    // A failed reduced decode falls back to the full picture, which can then exceed the budget.
    if (!image) image = decode(source.get(), nullptr);
  } else {
    image = decode(source.get(), nullptr);
  }
  source = SourceRef();
  if (!image) {
    logFailure(decodeFailures_, path);
    return nullptr;
  }
  if (orientation) *orientation = int32_t(properties.get("Orientation").integerValue());
  return image;
}

// A non-zero mode tries the assign road and mode 0 tries the gain-map road; whichever does not
// produce a raster falls through to the ordinary conversion at the end.
RasterRef EncodedSource::image(const std::string& path, int32_t* outWidth, int32_t* outHeight,
                               size_t maxPixels, int32_t assignMode) {
  using namespace encoded_source_detail;
  if (outWidth) *outWidth = 0;
  if (outHeight) *outHeight = 0;
  int32_t orientation = 1;
  ImageRef decoded(open(path, &orientation, maxPixels));
  if (!decoded) return nullptr;
  // This comes before the roads split because the assign road reuses this image's data provider,
  // so the retagged copy must already see straight colour.
  decoded = straightColour(std::move(decoded));

  if (assignMode != 0 && assignable(decoded.get())) {
    RasterRef assigned;
    CFRef<const __CGColorSpace> srgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
    if (srgb) {
      const __CGImage& d = *decoded.get();
      // The same code values, taken as sRGB whatever profile the file carries.
      ImageRef retagged(CGImageCreate(d.width, d.height, d.bitsPerComponent, d.bitsPerPixel, d.bytesPerRow,
                                      srgb.get(), d.bitmapInfo, d.provider));
      if (retagged) {
        // The size stays in locals until the assign has succeeded, so an abandoned attempt leaves
        // the caller's outputs untouched.
        int32_t w = 0, h = 0;
        if (RasterRef linear = conversion_.fromCGImage(retagged.get(), orientation, &w, &h)) {
          assigned = JWAssignedLinearF16(linear, assignMode);
        }
        if (assigned) {
          if (outWidth) *outWidth = w;
          if (outHeight) *outHeight = h;
          return assigned;
        }
        // Each mode has one bit, mode 3 being 8. The mask keeps the shift below 32, so modes 32
        // apart would share a warning.
        const uint32_t bit = uint32_t(1) << (uint32_t(assignMode) & 31);
        uint32_t seen = warnedModes_.load(std::memory_order_relaxed);
        // A failed exchange reloads seen and the loop tests again. A successful one leaves seen at
        // the old value, so the bit is still clear there only for the thread that set it, and just
        // that thread logs.
        while (!(seen & bit) &&
               !warnedModes_.compare_exchange_weak(seen, seen | bit, std::memory_order_relaxed)) {
        }
        if (!(seen & bit)) {
          pm::log::writef(
              "cameraraw",
              "[JWRawEncodedSource] assign \"%s\" non applicato: il file e' letto nel suo spazio, "
              "NON in quello assegnato",
              JWAssignModeName(assignMode));
        }
      }
    }
  } else if (assignMode == 0) {
    // The injected expander takes precedence over the installed one; with neither, the ordinary
    // road follows.
    const auto& expander = calls_.gainMap ? calls_.gainMap : pm::decode::gainMapExpanderSlot();
    if (expander) {
      std::vector<uint16_t> pixels;
      int w = 0, h = 0;
      // The longest side comes from the decoded picture, so a budget that shrank the decode also
      // bounds the size asked of the expander. The clamp keeps it within int.
      const int maxEdge = int(std::min<uint64_t>(std::max(decoded->width, decoded->height), INT32_MAX));
      // The buffer must hold four halves per pixel, so 4000 × 3000 needs 48,000,000 values; a
      // mismatch is treated like a refusal.
      if (expander(path, maxEdge, pixels, w, h) && w > 0 && h > 0 &&
          pixels.size() == size_t(w) * size_t(h) * 4) {
        if (RasterRef hdr = Raster::makeHalf(w, h, std::move(pixels))) {
          if (outWidth) *outWidth = w;
          if (outHeight) *outHeight = h;
          return hdr;
        }
      }
    }
  }
  // This converts the image as decoded, with its own colour space rather than the sRGB tag of the
  // assign attempt.
  return conversion_.fromCGImage(decoded.get(), orientation, outWidth, outHeight);
}

EncodedSource& rendererEncodedSource() {
  // Initialisation of a local static is thread-safe, and leaving the object on the heap keeps the
  // reference valid during process exit.
  static EncodedSource* instance = new EncodedSource(rendererLinearF16()); // never destroyed
  return *instance;
}

EncodedSource& chainEncodedSource() {
  static EncodedSource* instance = new EncodedSource(chainLinearF16());
  return *instance;
}

RasterRef JWRawEncodedSource(const std::string& path, int32_t* outWidth, int32_t* outHeight, size_t maxPixels,
                             int32_t assignMode) {
  return rendererEncodedSource().image(path, outWidth, outHeight, maxPixels, assignMode);
}

CGImageRef JWRawEncodedSourceOpen(const std::string& path, int32_t* orientation, size_t maxPixels) {
  return rendererEncodedSource().open(path, orientation, maxPixels);
}

bool JWIsRawPath(const std::string& path) {
  if (path.empty()) return false;
  const size_t dot = path.rfind('.');
  const size_t separator = path.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "/a.b/photo" has no extension, while
  // "/a.b/photo.NEF" yields "nef" after the loop below.
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return false;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  // The set is built on the first call that gets this far and then reused. Lookup is exact, so its
  // entries must be lower case and without the dot to match.
  static const std::set<std::string> raw = pm::model::allRawExtensions();
  return raw.count(extension) != 0;
}

} // namespace pm::develop
