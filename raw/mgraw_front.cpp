// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic decode front over the bridge's mosaic reader.
#include "raw/mgraw_front.h"

#include "foundation/imageio/pixel_conversion.h"
#include "raw/fennic_binding.h"
#include "raw/image_metadata_reader.h"
#include "raw/mgraw_proxy_colour.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mgraw {

namespace mgraw_front_detail {

// Turns one RAW file's bridge mosaic into an upright linear sRGB picture in a C-heap record.
// Control runs through developFront: it checks the switch and the bridge, opens the mosaic,
// describes it in a RawImage, fills the colour record from the proxy model, then develops, colours
// and turns the pixels. Colour must be in the record before the camera matrix is built from it.
// Refusals leave through one helper that writes the message and sets the flag. The two atomic
// switches are the state shared between calls.
std::atomic<bool> mosaicSwitch{false};
std::atomic<bool> bridgeColourSwitch{false};

constexpr const char* kVersion = "mossgrain-raw 0.4.0 (bridge mosaics only, proxy colour model, bilinear and "
                                 "area-resampled develop)";
// The mosaic reader normalises samples to white = 1.
constexpr float kClipThreshold = 1.0f;
constexpr double kMinimumWindow = 2.0; // a reduced pixel always sees a whole 2x2 pattern

// Cuts the text to capacity - 1 bytes so the terminator always fits: a capacity of 8 keeps 7
// bytes. A null buffer or zero capacity writes nothing, which lets callers pass no message at all.
void writeMessage(char* buffer, size_t capacity, const std::string& text) {
  if (!buffer || capacity == 0) return;
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Returns null itself, so a check in developFront can report and leave in one statement.
FennicImage* refuse(char* message, size_t capacity, int* unsupported, const std::string& why) {
  writeMessage(message, capacity, "Classic engine: " + why);
  if (unsupported) *unsupported = 1;
  return nullptr;
}

struct MosaicCloser {
  // As the unique_ptr's deleter this closes the mosaic on each return path of developFront,
  // refusals included.
  void operator()(FennicMosaic* m) const { pm::raw::fennicMosaicFree(m); }
};

// Full-size develop: each missing colour is the mean of that colour's samples in the 3x3
// neighbourhood inside the active area (bilinear interpolation on a 2x2 pattern).
Rgb32f bilinear(const RawImage& image) {
  Rgb32f out(image.activeWidth, image.activeHeight);
  const SourceReader reader = image.sourceReader();
  const uint32_t w = image.activeWidth, h = image.activeHeight;
  parRows(out, [&](uint32_t y, float* row) {
    const uint32_t y0 = y > 0 ? y - 1 : y, y1 = std::min(y + 1, h - 1);
    // Holds two or three source rows, fewer at the top and bottom edges. Row k sits at k - y0, so
    // every index into it must subtract y0.
    std::vector<float> lines(size_t(y1 - y0 + 1) * w);
    for (uint32_t k = y0; k <= y1; ++k) reader.readRow(k, lines.data() + size_t(k - y0) * w);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t x0 = x > 0 ? x - 1 : x, x1 = std::min(x + 1, w - 1);
      // The pattern is anchored at the mosaic's corner, not the active area's. With cfa {0, 1, 1,
      // 2}, activeX 1 and activeY 0, the first active pixel takes cfa[1], colour 1.
      const uint8_t own = image.cfa[((image.activeY + y) % 2) * 2 + (image.activeX + x) % 2];
      float sum[3] = {0, 0, 0};
      int count[3] = {0, 0, 0};
      for (uint32_t yy = y0; yy <= y1; ++yy)
        for (uint32_t xx = x0; xx <= x1; ++xx) {
          const uint8_t c = image.cfa[((image.activeY + yy) % 2) * 2 + (image.activeX + xx) % 2];
          sum[c] += lines[size_t(yy - y0) * w + xx];
          ++count[c];
        }
      float* px = row + size_t(x) * 3;
      // A colour can be missing from the neighbourhood when the active area is a single row or
      // column; it becomes 0 instead of dividing by zero.
      for (int c = 0; c < 3; ++c) px[c] = count[c] ? sum[c] / float(count[c]) : 0.0f;
      // Must follow the averaging. At a green site the 3x3 window holds five greens, the site's
      // own and four diagonals, and their mean would blur a value that was measured directly.
      px[own] = lines[size_t(y - y0) * w + x];
    }
  });
  return out;
}

// Camera RGB to linear sRGB for the record: the white found from the neutral is adapted to
// D65, and the neutral maps to its largest value on all three channels.
Matrix3 cameraToSrgb(const DngColorRecord& record) {
  const Vec3 neutral = record.asShotNeutral.value_or(Vec3{1, 1, 1});
  // The white comes first because the weight between the two calibration matrices depends on it.
  const XY white = xyFromNeutral(record, neutral);
  const std::optional<Matrix3> cm = colorMatrixFor(record, illuminantWeight(record, white));
  // Without a colour matrix the default InvertedMatrix is not valid, so this case and a singular
  // matrix share the identity fallback below.
  const InvertedMatrix camToXyz = cm ? invertMatrix(*cm) : InvertedMatrix{};
  if (!camToXyz.valid) return kIdentity3;
  // Read from right to left: camera to XYZ, adaptation from the found white to D65, then XYZ to
  // linear sRGB.
  Matrix3 m = multiplyMatrices(xyzToRgbMatrix(kSrgbSpace),
                               multiplyMatrices(bradfordMatrix(white, kD65), camToXyz.matrix));
  // Element 1 is Y, the luminance the unscaled matrix gives the neutral. For neutral {0.5, 1,
  // 0.625} and a Y of 0.8, the matrix is scaled by 1 / 0.8 = 1.25 and the neutral comes out as 1,
  // 1, 1.
  const double whiteY = multiply(camToXyz.matrix, neutral)[1];
  const double top = std::max({neutral[0], neutral[1], neutral[2]});
  // The negated comparison also catches NaN, which a plain whiteY <= 0 would let through.
  if (!(whiteY > 0) || !std::isfinite(whiteY)) return kIdentity3;
  for (double& v : m) v *= top / whiteY;
  return m;
}

void applyMatrix(Rgb32f& image, const Matrix3& m, bool clipNegatives) {
  const float f[9] = {float(m[0]), float(m[1]), float(m[2]), float(m[3]), float(m[4]),
                      float(m[5]), float(m[6]), float(m[7]), float(m[8])};
  parRows(image, [&](uint32_t, float* row) {
    for (uint32_t x = 0; x < image.width; ++x) {
      float* p = row + size_t(x) * 3;
      // All three inputs are copied first because the loop overwrites the same pixel in place.
      const float r = p[0], g = p[1], b = p[2];
      for (int c = 0; c < 3; ++c) {
        const float v = f[c * 3] * r + f[c * 3 + 1] * g + f[c * 3 + 2] * b;
        p[c] = clipNegatives && v < 0 ? 0.0f : v;
      }
    }
  });
}

// The picture turned upright by an EXIF orientation code (2..8; others leave it as is).
Rgb32f upright(Rgb32f in, int32_t code) {
  if (code < 2 || code > 8) return in;
  std::vector<uint8_t> turned;
  int w = 0, h = 0;
  // Pixels are moved as opaque 12-byte units, so no float is converted. Codes 5 to 8 swap width
  // and height, which is why the size is taken from w and h.
  vxlib::imageio::pixel::orientPixels(reinterpret_cast<const uint8_t*>(in.pixels.data()), int(in.width),
                                      int(in.height), int(3 * sizeof(float)), code, turned, w, h);
  Rgb32f out;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  // Turning only rearranges pixels, so the element count stays that of the input.
  out.pixels.resize(in.pixels.size());
  std::memcpy(out.pixels.data(), turned.data(), turned.size());
  return out;
}

const char* mosaicErrorText(int32_t code) {
  switch (code) {
  case 2:
    return "the file is not a 2x2 Bayer mosaic";
  case 3:
    return "the mosaic's samples are unusable";
  default:
    return "the file is not readable as a RAW mosaic";
  }
}

const char* sourceText(int32_t source) {
  switch (source) {
  case kProxyFromDng:
    return "DNG matrix";
  case kProxyFromBridgeDatabase:
    return "fennic database matrix";
  default:
    return "generic matrix";
  }
}

void copyText(char (&to)[64], const char* from) {
  std::memset(to, 0, sizeof to);
  // At most 63 bytes are copied into the zeroed array, so the last byte stays NUL even for a
  // longer text.
  std::memcpy(to, from, strnlen(from, sizeof to - 1));
}

} // namespace mgraw_front_detail

std::string engineVersion() {
  return mgraw_front_detail::kVersion;
}

void setMosaicFromBridge(bool on) {
  mgraw_front_detail::mosaicSwitch.store(on);
}
bool mosaicFromBridge() {
  return mgraw_front_detail::mosaicSwitch.load();
}
void setBridgeCameraColour(bool on) {
  mgraw_front_detail::bridgeColourSwitch.store(on);
}
bool bridgeCameraColour() {
  return mgraw_front_detail::bridgeColourSwitch.load();
}

FennicImage* developFront(const char* path, uint32_t sizeCode, char* message, size_t capacity,
                          int* unsupported, int full) {
  namespace d = mgraw_front_detail;
  if (unsupported) *unsupported = 0;
  d::writeMessage(message, capacity, "");
  if (!path || !*path) return d::refuse(message, capacity, unsupported, "no file named");
  // The switch is tested before any call to the bridge, so a switched-off front never touches the
  // library.
  if (!mosaicFromBridge())
    return d::refuse(message, capacity, unsupported,
                     "mosaics come only through the RAW bridge, which is off");
  if (!pm::raw::fennicBridgeStatus())
    return d::refuse(message, capacity, unsupported, "the RAW bridge library is not available");

  FennicMosaicInfo info{};
  // Starts at 1 so that an open that fails without setting a code still gets the general "not
  // readable" text.
  int32_t error = 1;
  std::unique_ptr<FennicMosaic, d::MosaicCloser> mosaic(pm::raw::fennicMosaicOpen(path, &info, &error));
  const float* samples = mosaic ? pm::raw::fennicMosaicPixels(mosaic.get()) : nullptr;
  if (!mosaic || error != 0 || !samples)
    return d::refuse(message, capacity, unsupported, d::mosaicErrorText(error));
  // The sums are made in 64 bits so that large 32-bit values cannot wrap past the test. An
  // active_x of 8 with active_width 6000 in a width of 6000 gives 6008 and is refused. The
  // unsigned casts below rely on these checks.
  if (info.width <= 0 || info.height <= 0 || info.active_x < 0 || info.active_y < 0 ||
      info.active_width <= 0 || info.active_height <= 0 ||
      int64_t(info.active_x) + info.active_width > info.width ||
      int64_t(info.active_y) + info.active_height > info.height)
    return d::refuse(message, capacity, unsupported, "the mosaic's active area lies outside it");

  RawImage image;
  image.format = kFormatBridgeMosaic;
  image.width = uint32_t(info.width);
  image.height = uint32_t(info.height);
  image.activeX = uint32_t(info.active_x);
  image.activeY = uint32_t(info.active_y);
  image.activeWidth = uint32_t(info.active_width);
  image.activeHeight = uint32_t(info.active_height);
  // The pattern values index three-element arrays in bilinear, so they are held to 0..2.
  for (int i = 0; i < 4; ++i) image.cfa[size_t(i)] = uint8_t(std::clamp(info.cfa[i], 0, 2));
  // Borrowed, not copied: the mosaic handle has to stay open until the develop has read the
  // samples.
  image.prepared = samples;

  const std::array<float, 3> coefficients = {info.wb[0], info.wb[1], info.wb[2]};
  // The image has no white balance of its own here, so the file's coefficients decide the neutral.
  // Its format is not DNG, so the matrix comes from the bridge database or the generic model.
  const ProxyColorModel model = proxyColorModel(path, image, true, coefficients);
  applyProxyColorModel(model, image.colour);

  const uint32_t aw = image.activeWidth, ah = image.activeHeight;
  uint32_t outW = aw, outH = ah;
  if (sizeCode == kSizeHalf) {
    outW = std::max(1u, aw / 2);
    outH = std::max(1u, ah / 2);
  } else if (sizeCode >= 2 && sizeCode < std::max(aw, ah)) {
    const double scale = double(sizeCode) / double(std::max(aw, ah));
    outW = std::max<uint32_t>(1, uint32_t(std::lround(aw * scale)));
    outH = std::max<uint32_t>(1, uint32_t(std::lround(ah * scale)));
  }
  const bool reduced = outW != aw || outH != ah;
  Rgb32f picture =
      reduced ? image.developResampled(outW, outH, d::kMinimumWindow, d::kClipThreshold) : d::bilinear(image);
  d::applyMatrix(picture, d::cameraToSrgb(image.colour), full != 0);
  // Turned last, since the mosaic pattern and active area are in sensor orientation.
  picture = d::upright(std::move(picture), info.orientation);

  // The record and its pixels come from the C heap: the develop core frees them with free().
  auto* out = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
  float* pixels = static_cast<float*>(std::malloc(picture.pixels.size() * sizeof(float)));
  // Both allocations are tested together; free accepts null, so whichever one succeeded is
  // released.
  if (!out || !pixels) {
    std::free(out);
    std::free(pixels);
    return d::refuse(message, capacity, unsupported, "out of memory");
  }
  std::memcpy(pixels, picture.pixels.data(), picture.pixels.size() * sizeof(float));
  out->width = int32_t(picture.width);
  out->height = int32_t(picture.height);
  out->channels = 3;
  out->pixels = pixels;
  // The pixels are already turned by this code. Values outside 1..8 are recorded as 1, matching
  // upright, which leaves such pictures alone.
  out->orientation = info.orientation >= 1 && info.orientation <= 8 ? info.orientation : 1;
  out->iso = info.iso;
  for (int c = 0; c < 3; ++c) out->wb[c] = std::isfinite(info.wb[c]) && info.wb[c] > 0 ? info.wb[c] : 1.0f;
  d::copyText(out->make, info.make);
  d::copyText(out->model, info.model);
  // Without metadata the three fields keep the zeros from calloc, the same value a missing tag
  // gives.
  if (const auto meta = pm::model::readImageMetadata(path)) {
    out->exposure_time = float(meta->exif.exposureTime.value_or(0));
    out->f_number = float(meta->exif.fNumber.value_or(0));
    out->focal_length = float(meta->exif.focalLength.value_or(0));
  }

  char line[256];
  std::snprintf(line, sizeof line,
                "Classic %s develop of the bridge mosaic, %ux%u from %ux%u, proxy colour model (%s)",
                reduced ? "area-resampled" : "bilinear", picture.width, picture.height, aw, ah,
                d::sourceText(model.source));
  d::writeMessage(message, capacity, line);
  return out;
}

FennicImage* decodeCallbackFull(const char* path, uint32_t sizeCode, char* message, size_t capacity,
                                int* unsupported) {
  return developFront(path, sizeCode, message, capacity, unsupported, 1);
}

FennicImage* decodeCallbackPreview(const char* path, uint32_t sizeCode, char* message, size_t capacity,
                                   int* unsupported) {
  return developFront(path, sizeCode, message, capacity, unsupported, 0);
}

void freeDecodedImage(FennicImage* image) {
  if (!image) return;
  // The pixels go first because their pointer lives in the record.
  std::free(image->pixels);
  std::free(image);
}

} // namespace mgraw
