// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing a develop before the kernel runs and finishing one after it (see the header).
#include "develop/develop_preparation.h"

#include "develop/bands.h"
#include "develop/decoded_records.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_measurements.h"

#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "develop/local_maps.h"
#include "develop/node_key_cache.h"
#include "develop/nr_step.h"
#include "develop/raw_decode.h"
#include "develop/render_source.h"
#include "develop/spots_step.h"
#include "foundation/input_file.h"
#include "raw/fennic_binding.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

namespace pm::develop {

namespace develop_preparation_detail {

std::mutex& servicesMutex() {
  static std::mutex m;
  return m;
}

DevelopPreparationServices& installedServices() {
  static DevelopPreparationServices services;
  return services;
}

// A copy of the installed services, so a call never runs under the lock.
DevelopPreparationServices currentServices() {
  std::lock_guard<std::mutex> lock(servicesMutex());
  return installedServices();
}

std::atomic<bool> separateNoiseReduction{true};

// The develop slot's own filling: the CPU twin's inner step, which draws without preparing the
// settings again (the measurement must not measure itself).
RasterRef developOnCpuTwin(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase) {
  std::vector<uint16_t> pixels;
  int32_t w = 0, h = 0;
  if (!JWDevelopToF16Raster(image, settings, highlightBase, pixels, &w, &h)) return nullptr;
  return Raster::makeHalf(w, h, std::move(pixels));
}

constexpr float kActiveThreshold = 0.001f;

bool detailBypassed(const JWAdjustValues& s) {
  return (s.sectionsBypassed & kBypassDetail) != 0;
}
bool noiseReductionActive(const JWAdjustValues& s) {
  return s.slots[57] > kActiveThreshold || s.slots[60] > kActiveThreshold;
}

RasterRef runSpots(const DevelopPreparationServices& sv, const RasterRef& image, const JWAdjustValues& s) {
  return sv.spotsStep ? sv.spotsStep(image, s) : JWDevelopStepSpots(image, s);
}

RasterRef runNoiseReduction(const DevelopPreparationServices& sv, const RasterRef& image,
                            const JWAdjustValues& s) {
  return sv.noiseReductionStep ? sv.noiseReductionStep(image, s) : JWDevelopStepNR(image, s);
}

void resetSlots(JWAdjustValues& s, std::initializer_list<int> slots) {
  for (int k : slots) s.slots[size_t(k)] = adjustSlotDefault(k);
}
void resetSlotRange(JWAdjustValues& s, int first, int last) {
  for (int k = first; k <= last; ++k) s.slots[size_t(k)] = adjustSlotDefault(k);
}

float srgbDecode(float v) {
  // NaN reads as 0: it would break the ordering the percentile's selection relies on.
  v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
float srgbEncode(float v) {
  v = std::max(v, 0.0f);
  const float e = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return std::clamp(e, 0.0f, 1.0f);
}

// The `src` child's image when it can be rebound: identity matrix and decal tiling.
bool rebindableSource(const DevelopEffectBuilder& builder) {
  const DevelopChild& src = builder.inputs().child(DevelopChildSlot::src);
  if (!src.bound() || src.tiling != ChildTiling::decal) return false;
  static constexpr float kIdentity[6] = {1, 0, 0, 0, 1, 0};
  return std::equal(std::begin(src.toImage), std::end(src.toImage), std::begin(kIdentity));
}

ChildSampling reboundSampling(const JWAdjustValues& s) {
  const bool detail = !detailBypassed(s) && (s.slots[12] > kActiveThreshold || noiseReductionActive(s));
  return detail ? ChildSampling::linear : ChildSampling::nearest;
}

DevelopChild childFor(const RasterRef& image, ChildTiling tiling, ChildSampling sampling,
                      const float toImage[6]) {
  DevelopChild child;
  child.image = image;
  child.tiling = tiling;
  child.sampling = sampling;
  std::copy(toImage, toImage + 6, child.toImage);
  return child;
}

// Reads a little-endian or big-endian TIFF integer.
uint32_t tiffRead(const uint8_t* p, int bytes, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(p[big ? bytes - 1 - i : i]) << (8 * i);
  return v;
}

// Entries of the first IFD read at most: a DNG's IFD0 holds far fewer, and this bounds a bad count.
constexpr uint32_t kMaxIfdEntries = 4096;
// Baseline exposures beyond this many stops are taken as damaged.
constexpr double kMaxBaselineStops = 10.0;
// The longest side a half-size decode can have: the decoder's sensor sides are 16-bit numbers.
constexpr int32_t kLargestHalfSide = 65535 / 2;
// How much larger than half the header's long side a half-size decode may come out (its region is
// the sensor's active area, which the header's crop can leave smaller).
constexpr double kHalfSizeSlack = 1.0 / 16;
// The smallest side for which the header's long side is read to choose the decode.
constexpr int32_t kHeaderFrom = 1024;
// Samples per parallel chunk of the baseline-exposure gain.
constexpr size_t kGainChunk = size_t(1) << 18;

// Whether the record asks for the masked blend; *active tells whether a mask is active.
bool blendRequested(const DevelopPreparationServices& sv, const JWAdjustValues& s, bool* active) {
  *active = false;
  if (!s.maskLimitsNode || (s.sectionsBypassed & kBypassMasks) != 0) return false;
  if (!s.masksJson.empty()) {
    *active = sv.masksHaveContent ? sv.masksHaveContent(s.masksJson) : JWMasksHaveActiveLayer(s.masksJson);
  }
  return *active || s.maskBlendForce;
}

// The zero entry when forced without an active mask, else the mask list's entry at this size.
JWNodeKeyEntry maskEntryForBlend(const DevelopPreparationServices& sv, const RasterRef& source,
                                 const JWAdjustValues& s, bool active, int32_t width, int32_t height) {
  if (!active) return JWZeroMaskEntry();
  JWMaskGeometry geometry;
  geometry.left = std::clamp(s.maskFrame[0], 0.0f, 1.0f);
  geometry.top = std::clamp(s.maskFrame[1], 0.0f, 1.0f);
  geometry.right = std::clamp(s.maskFrame[2], 0.0f, 1.0f);
  geometry.bottom = std::clamp(s.maskFrame[3], 0.0f, 1.0f);
  if (geometry.right - geometry.left < 0.001f || geometry.bottom - geometry.top < 0.001f) {
    geometry.left = geometry.top = 0;
    geometry.right = geometry.bottom = 1;
  }
  geometry.aspect = float(width) / float(height);
  geometry.width = width;
  geometry.height = height;
  return sv.nodeKeyEntryFor ? sv.nodeKeyEntryFor(s.masksJson, geometry, source)
                            : JWNodeKeyEntryFor(s.masksJson, geometry, source);
}

// The shared body of both blends; `encoded` mixes in linear light and stores sRGB.
bool blendMasked(const RasterRef& source, const JWAdjustValues& s, uint16_t* output, int32_t width,
                 int32_t height, bool encoded) {
  const DevelopPreparationServices sv = currentServices();
  bool active = false;
  if (!blendRequested(sv, s, &active)) return true;
  if (!output || !source || width < 1 || height < 1) return false;
  if (source->width() != width || source->height() != height) return false;
  const RasterRef spotted = runSpots(sv, source, s);
  const Raster& src =
      spotted && spotted->width() == width && spotted->height() == height ? *spotted : *source;
  const JWNodeKeyEntry entry = maskEntryForBlend(sv, spotted ? spotted : source, s, active, width, height);
  if (!entry.hasCpuData() || entry.width <= 0 || entry.height <= 0) return true;

  constexpr int32_t kBlendBandRows = 256;
  std::vector<float> band;
  for (int32_t y0 = 0; y0 < height; y0 += kBlendBandRows) {
    const int32_t rows = std::min(kBlendBandRows, height - y0);
    try {
      band.resize(size_t(rows) * size_t(width) * 4);
    } catch (const std::bad_alloc&) {
      return false; // the output keeps the bands blended so far
    }
    for (int32_t r = 0; r < rows; ++r) {
      float* dst = band.data() + size_t(r) * size_t(width) * 4;
      if (const uint16_t* h = src.halfRow(y0 + r)) {
        for (int32_t i = 0; i < width * 4; ++i) dst[i] = halfToFloat(h[i]);
      } else {
        for (int32_t x = 0; x < width; ++x)
          for (int32_t c = 0; c < 4; ++c) dst[x * 4 + c] = src.valueAt(x, y0 + r, c);
      }
    }
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t y = y0 + r;
      // An entry of another size (the 1×1 zero entry) is read at the matching position.
      const int32_t ey = int32_t(int64_t(y) * entry.height / height);
      for (int32_t x = 0; x < width; ++x) {
        const int32_t ex = int32_t(int64_t(x) * entry.width / width);
        const float m = entry.valueAt(ex, ey);
        if (!(m < 1.0f)) continue;
        const float* sp = band.data() + (size_t(r) * size_t(width) + size_t(x)) * 4;
        uint16_t* op = output + (size_t(y) * size_t(width) + size_t(x)) * 4;
        for (int c = 0; c < 3; ++c) {
          float v;
          if (encoded) {
            v = srgbEncode(sp[c]);
            if (m > 0.0f) {
              const float o = std::clamp(halfToFloat(op[c]), 0.0f, 1.0f);
              v = srgbEncode(srgbDecode(v) + (srgbDecode(o) - srgbDecode(v)) * m);
            }
          } else {
            const float sv0 = s.hdr ? sp[c] : std::max(sp[c], 0.0f);
            v = m <= 0.0f ? sv0 : sv0 + (halfToFloat(op[c]) - sv0) * m;
          }
          op[c] = floatToHalfSigned(v);
        }
      }
    }
  }
  return true;
}

} // namespace develop_preparation_detail

namespace prep_detail = develop_preparation_detail;

float JWNodeKeyEntry::valueAt(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0.0f;
  const size_t i = size_t(y) * size_t(width) + size_t(x);
  if (values && i < values->size()) return (*values)[i];
  if (bytes) return float(bytes[i]) / 255.0f;
  if (image && x < image->width() && y < image->height())
    return std::clamp(image->valueAt(x, y, 0), 0.0f, 1.0f);
  return 0.0f;
}

JWNodeKeyEntry JWZeroMaskEntry() {
  JWNodeKeyEntry entry;
  entry.key = "K|zero";
  entry.image = Raster::makeHalf(1, 1, {floatToHalf(0), floatToHalf(0), floatToHalf(0), floatToHalf(1)});
  entry.values = std::make_shared<const std::vector<float>>(1, 0.0f);
  entry.width = 1;
  entry.height = 1;
  entry.byteCount = 12;
  return entry;
}

void JWInstallDevelopPreparationServices(DevelopPreparationServices services) {
  std::lock_guard<std::mutex> lock(prep_detail::servicesMutex());
  prep_detail::installedServices() = std::move(services);
}

void JWSetSeparateNoiseReductionStep(bool on) {
  prep_detail::separateNoiseReduction.store(on);
}
bool JWSeparateNoiseReductionStep() {
  return prep_detail::separateNoiseReduction.load();
}

JWAdjustValues JWPrepareDevelopSettings(const JWAdjustValues& settings, const RasterRef& image,
                                        bool highlightBase) {
  const DevelopPreparationServices sv = prep_detail::currentServices();
  if (sv.prepareSettings) return sv.prepareSettings(settings, image, highlightBase);
  return JWMeasureAdjustValues(settings, image, highlightBase);
}

RasterRef JWDevelopProxyRaster(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase) {
  if (!image) return nullptr;
  const DevelopPreparationServices sv = prep_detail::currentServices();
  return sv.developToF16 ? sv.developToF16(image, settings, highlightBase)
                         : prep_detail::developOnCpuTwin(image, settings, highlightBase);
}

void JWApplySectionBypass(JWAdjustValues& s, bool* curveBypassed) {
  const int32_t mask = s.sectionsBypassed;
  s.sectionsBypassed = 0;
  if ((mask & kBypassSectionBits) == 0) return;
  if (mask & kBypassBasic) {
    prep_detail::resetSlotRange(s, 0, 10);
    prep_detail::resetSlotRange(s, 24, 30);
    s.desatWhiteMax = 1;
  }
  if (mask & kBypassToneCurve) {
    s.toneCurveImage.reset();
    s.toneCurveActive = 0;
    s.rgbCurvesActive = 0;
    s.preserveColors = 1;
    if (curveBypassed) *curveBypassed = true;
  }
  if (mask & kBypassDetail)
    prep_detail::resetSlots(s, {12, 13, 14, 57, 58, 60, 61, 62}); // edge masking, 59 kept
  if (mask & kBypassEffects) {
    prep_detail::resetSlots(s, {11, 77, 78, 55, 56});
    s.printSimulation = 0;
    s.printL0 = 0;
    s.printL1 = 1;
    s.cmykSimulation = 0;
    s.cmykDebug = 0;
  }
  if (mask & kBypassLUT) {
    s.lutImage.reset();
    s.lutSize = s.lutDomain = s.lutInputSpace = s.lutInputGamma = 0;
  }
  if (mask & kBypassLook) s.lookId = 0;
  if (mask & kBypassVignette) prep_detail::resetSlots(s, {19, 20, 22, 94}); // roundness, highlights kept
  if (mask & kBypassColorGrading) {
    s.wheels = kColorWheelsRest;
    prep_detail::resetSlotRange(s, 63, 76);
  }
  if (mask & kBypassMasks) {
    s.masksJson.clear();
    s.maskBlendForce = 0;
    s.maskLimitsNode = 0;
  }
  if (mask & kBypassHSL) {
    prep_detail::resetSlotRange(s, 31, 54);
    prep_detail::resetSlotRange(s, 79, 86);
  }
  if (mask & kBypassDefringe) prep_detail::resetSlotRange(s, 87, 92);
  if (mask & kBypassCalibration) {
    prep_detail::resetSlots(s, {93});
    prep_detail::resetSlotRange(s, 95, 100);
  }
}

bool JWDesatWhiteMax(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                     float* white) {
  if (white) *white = 1.0f;
  if (!image) return false;
  const RasterRef proxy = JWImageFittingSide(image, 64);
  if (!proxy) return false;
  JWAdjustValues measure = settings;
  measure.slots[8] = 0; // Vibrance: desaturate white off
  measure.desatWhiteMax = 1;
  measure.toneCurveImage.reset();
  measure.toneCurveActive = 0;
  measure.rgbCurvesActive = 0;
  measure.slots[12] = 0; // Sharpness
  const DevelopPreparationServices sv = prep_detail::currentServices();
  const RasterRef developed = sv.developToF16 ? sv.developToF16(proxy, measure, highlightBase)
                                              : prep_detail::developOnCpuTwin(proxy, measure, highlightBase);
  if (!developed || !developed->isHalf()) return false;
  const std::span<const uint16_t> px = developed->halfPixels();
  const size_t n = px.size() / 4;
  if (n == 0) return false;
  std::vector<float> lum(n);
  for (size_t i = 0; i < n; ++i) {
    const float r = prep_detail::srgbDecode(halfToFloat(px[i * 4]));
    const float g = prep_detail::srgbDecode(halfToFloat(px[i * 4 + 1]));
    const float b = prep_detail::srgbDecode(halfToFloat(px[i * 4 + 2]));
    lum[i] = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  }
  const size_t k = size_t(std::floor(double(n - 1) * 0.995));
  std::nth_element(lum.begin(), lum.begin() + ptrdiff_t(k), lum.end());
  if (white) *white = std::clamp(lum[k], 0.02f, 1.0f);
  return true;
}

void JWBindDevelopSource(DevelopEffectBuilder& builder, const RasterRef& image, JWAdjustValues& settings,
                         ChildTiling tiling, ChildSampling sampling, const float toImage[6]) {
  const DevelopPreparationServices sv = prep_detail::currentServices();
  const RasterRef healed = image ? prep_detail::runSpots(sv, image, settings) : nullptr;
  const RasterRef spotted = healed ? healed : image;
  builder.setChild("src", prep_detail::childFor(spotted, tiling, sampling, toImage));
  if (healed && settings.nodeInput && image && settings.nodeInput->uniqueId() == image->uniqueId()) {
    settings.nodeInput = healed;
    settings.spotsApplied = 1;
  }
  if (!spotted || !JWSeparateNoiseReductionStep() || prep_detail::detailBypassed(settings) ||
      !prep_detail::noiseReductionActive(settings))
    return;
  const RasterRef denoised = prep_detail::runNoiseReduction(sv, spotted, settings);
  if (!denoised) return;
  builder.setChild("srcRaw", prep_detail::childFor(spotted, tiling, sampling, toImage));
  builder.setChild("src", prep_detail::childFor(denoised, tiling, sampling, toImage));
  settings.noiseReductionApplied = 1;
}

void JWRebindSourceWithNoiseReduction(DevelopEffectBuilder& builder, JWAdjustValues& settings) {
  if (!prep_detail::rebindableSource(builder)) return;
  const DevelopChild previous = builder.inputs().child(DevelopChildSlot::src);
  const RasterRef denoised =
      prep_detail::runNoiseReduction(prep_detail::currentServices(), previous.image, settings);
  if (!denoised) return;
  static constexpr float kIdentity[6] = {1, 0, 0, 0, 1, 0};
  builder.setChild("srcRaw", previous);
  builder.setChild("src", prep_detail::childFor(denoised, ChildTiling::decal,
                                                prep_detail::reboundSampling(settings), kIdentity));
  settings.noiseReductionApplied = 1;
}

void JWRebindSourceWithSpots(DevelopEffectBuilder& builder, JWAdjustValues& settings) {
  if (!prep_detail::rebindableSource(builder)) return;
  const RasterRef image = builder.inputs().child(DevelopChildSlot::src).image;
  const RasterRef healed = prep_detail::runSpots(prep_detail::currentServices(), image, settings);
  if (!healed) return;
  static constexpr float kIdentity[6] = {1, 0, 0, 0, 1, 0};
  builder.setChild("src", prep_detail::childFor(healed, ChildTiling::decal,
                                                prep_detail::reboundSampling(settings), kIdentity));
  if (settings.nodeInput && settings.nodeInput->uniqueId() == image->uniqueId()) settings.nodeInput = healed;
  settings.spotsApplied = 1;
}

float JWDNGBaselineExposure(const std::string& path) {
  pm::InputFile file = pm::InputFile::open(path);
  if (!file) return 0.0f;
  uint8_t header[8];
  if (file.readAt(0, header, 8) != 8) return 0.0f;
  if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return 0.0f;
  const bool big = header[0] == 'M';
  if (prep_detail::tiffRead(header + 2, 2, big) != 42) return 0.0f;
  const uint64_t ifd = prep_detail::tiffRead(header + 4, 4, big);
  uint8_t countBytes[2];
  if (file.readAt(ifd, countBytes, 2) != 2) return 0.0f;
  const uint32_t count = std::min(prep_detail::tiffRead(countBytes, 2, big), prep_detail::kMaxIfdEntries);
  std::vector<uint8_t> entries(size_t(count) * 12);
  const ssize_t got = file.readAt(ifd + 2, entries.data(), entries.size());
  if (got < 0) return 0.0f;
  const size_t whole = size_t(got) / 12;
  bool dng = false;
  int64_t valueOffset = -1;
  for (size_t i = 0; i < whole; ++i) {
    const uint8_t* e = entries.data() + i * 12;
    const uint32_t tag = prep_detail::tiffRead(e, 2, big);
    if (tag == 0xC612) dng = true;
    if (tag == 0xC62A && prep_detail::tiffRead(e + 2, 2, big) == 10 &&
        prep_detail::tiffRead(e + 4, 4, big) == 1)
      valueOffset = prep_detail::tiffRead(e + 8, 4, big);
  }
  if (!dng || valueOffset < 0) return 0.0f;
  uint8_t value[8];
  if (file.readAt(uint64_t(valueOffset), value, 8) != 8) return 0.0f;
  const int32_t num = int32_t(prep_detail::tiffRead(value, 4, big));
  const int32_t den = int32_t(prep_detail::tiffRead(value + 4, 4, big));
  if (den == 0) return 0.0f;
  const double v = double(num) / double(den);
  if (!std::isfinite(v) || std::fabs(v) > prep_detail::kMaxBaselineStops) return 0.0f;
  return float(v);
}

void JWApplyDNGBaselineExposure(FennicImage* image, const std::string& path) {
  if (!image || !image->pixels || image->channels != 3 || image->width <= 0 || image->height <= 0) return;
  const float v = JWDNGBaselineExposure(path);
  if (v == 0.0f) return;
  const float gain = std::exp2(v);
  const size_t n = size_t(image->width) * size_t(image->height) * 3;
  float* px = image->pixels;
  const size_t chunks = std::max<size_t>(1, (n + prep_detail::kGainChunk - 1) / prep_detail::kGainChunk);
  runParallel(chunks, [&](size_t chunk) {
    const size_t end = std::min(n, (chunk + 1) * prep_detail::kGainChunk);
    for (size_t i = chunk * prep_detail::kGainChunk; i < end; ++i) px[i] *= gain;
  });
}

FennicImage* JWRawDecodeForSide(const std::string& path, int32_t side, bool* usedHalfSize,
                                bool* usedEdgeDecode) {
  const DevelopPreparationServices sv = prep_detail::currentServices();
  auto decode = [&](bool half) -> FennicImage* {
    if (sv.decodeWithHotPixels) return sv.decodeWithHotPixels(path, half);
    return JWRawDecode(path, half);
  };
  auto release = [&](FennicImage* record) {
    if (!record) return;
    if (sv.releaseDecoded) {
      sv.releaseDecoded(record);
    } else {
      JWRawImageRelease(record);
    }
  };
  if (usedHalfSize) *usedHalfSize = true;
  if (usedEdgeDecode) *usedEdgeDecode = false;
  // The half-size decode serves when it covers the side. A small sensor's half size may not cover
  // even a small side (a 600-pixel DNG asked for 512): the larger decodes are cheap then. No
  // sensor's half size reaches a side past kLargestHalfSide (a full-size render asks for the
  // largest side there is), nor when the file's header tells a long side whose half falls short of
  // the side (a full-size export asks for the picture's own long side): the half size is then
  // decoded only should the full size fail.
  // Below kHeaderFrom the half size is tried first, as before: no header is read for a thumbnail.
  const bool readHeader = side >= prep_detail::kHeaderFrom && side <= prep_detail::kLargestHalfSide;
  const float own =
      readHeader ? (sv.pictureLongSide ? sv.pictureLongSide(path) : JWSourceLongSideFromFile(path)) : 0.0f;
  const bool halfShort = own > 0 && double(own) * (0.5 + prep_detail::kHalfSizeSlack) + 1 < double(side);
  const bool halfMayServe = side <= prep_detail::kLargestHalfSide && !halfShort;
  FennicImage* half = halfMayServe ? decode(true) : nullptr;
  if (half && std::max(half->width, half->height) >= side) return half;
  FennicImage* edge = nullptr;
  edge = sv.decodeClassicEdge ? sv.decodeClassicEdge(path, side) : JWRawDecodeClassicEdge(path, side);
  if (edge) {
    release(half);
    if (usedHalfSize) *usedHalfSize = false;
    if (usedEdgeDecode) *usedEdgeDecode = true;
    return edge;
  }
  FennicImage* full = decode(false);
  if (!full) return halfMayServe ? half : decode(true);
  release(half);
  if (usedHalfSize) *usedHalfSize = false;
  return full;
}

bool JWBlendMaskedSourceLinear(const RasterRef& source, const JWAdjustValues& settings, uint16_t* output,
                               int32_t width, int32_t height) {
  return prep_detail::blendMasked(source, settings, output, width, height, false);
}

bool JWBlendMaskedSource(const RasterRef& source, const JWAdjustValues& settings, uint16_t* output,
                         int32_t width, int32_t height) {
  return prep_detail::blendMasked(source, settings, output, width, height, true);
}

bool JWBlendMaskedSourceIfAny(const RasterRef& source, const JWAdjustValues& settings, uint16_t* output,
                              int32_t width, int32_t height) {
  if (!output) return false;
  return JWBlendMaskedSource(source, settings, output, width, height);
}

} // namespace pm::develop
