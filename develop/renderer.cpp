// SPDX-License-Identifier: GPL-3.0-or-later
// The develop pipeline of one render, and the renderer's three process-wide switches.
#include "develop/renderer.h"

#include "develop/adjust_values_from_args.h"
#include "develop/assigned_profile.h"
#include "develop/bands.h"
#include "develop/delivery.h"
#include "develop/delivery_kernels.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_gpu.h"
#include "develop/develop_preparation.h"
#include "develop/image_geometry.h"
#include "develop/image_utilities.h"
#include "develop/lab_curves.h"
#include "develop/lens_of_develop.h"
#include "develop/mask_evaluation.h"
#include "develop/node_masks.h"
#include "develop/ofx_seam.h"
#include "develop/raster_mask_regeneration.h"
#include "develop/raster_memo.h"
#include "develop/render_source.h"
#include "develop/renderer_seams.h"
#include "foundation/log.h"
#include "foundation/picture_edge.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace pm::develop {

namespace renderer_detail {

constexpr const char* kLogCategory = "cameraraw";

std::atomic<bool> gpuByDefault{false};
std::atomic<bool> fallbackLogged{false};
thread_local bool lastDevelopUsedGPU = false;

struct CallSlot {
  std::mutex mutex;
  std::shared_ptr<const RendererCalls> calls = std::make_shared<RendererCalls>();
};

CallSlot& callSlot() {
  static CallSlot slot;
  return slot;
}

std::shared_ptr<const RendererCalls> currentCalls() {
  std::lock_guard lock(callSlot().mutex);
  return callSlot().calls;
}

// Slot values that make the develop scale its sharpening and noise reduction.
constexpr int32_t kSlotSharpenAmount = 12;
constexpr int32_t kSlotLuminanceNR = 57;
constexpr int32_t kSlotColorNR = 60;
constexpr int32_t kSlotLensDistortionScale = 16;
constexpr int32_t kSlotLensVignettingScale = 17;
constexpr int32_t kSlotLensCAScale = 18;

// A crop that leaves at most 0.0005 of the frame on each side counts as the whole frame.
bool fullFrameCrop(const JWRawDevelopArgs& a) {
  return a.cropLeft <= 0.0005f && a.cropTop <= 0.0005f && a.cropRight >= 0.9995f && a.cropBottom >= 0.9995f;
}

// The step brings no geometry of its own: no straighten, no transform, the whole frame.
bool noOwnGeometry(const JWRawDevelopArgs& a) {
  return std::fabs(a.straighten) <= 0.0001f && std::fabs(a.transformVertical) < 0.01f &&
         std::fabs(a.transformHorizontal) < 0.01f && std::fabs(a.transformAspect) < 0.01f &&
         std::fabs(a.transformX) < 0.01f && std::fabs(a.transformY) < 0.01f &&
         std::fabs(a.transformRotate) < 0.001f && std::fabs(a.transformScale - 100.0f) < 0.01f &&
         fullFrameCrop(a);
}

// The long side to decode the photo at for a crop whose long edge is maxSide: enough for the
// narrower of the crop's two shares of the frame (the larger of the two the photo's shape decides
// needs no more).
int64_t sourceSideForCrop(const JWRawDevelopArgs& a, int64_t maxSide) {
  if (fullFrameCrop(a)) return maxSide;
  const double across = std::clamp(double(a.cropRight) - double(std::max(a.cropLeft, 0.0f)), 0.0, 1.0);
  const double down = std::clamp(double(a.cropBottom) - double(std::max(a.cropTop, 0.0f)), 0.0, 1.0);
  const double share = std::min(across, down);
  if (!(share > 0)) return maxSide;
  // Beyond the decoders' largest side nothing more can be had.
  return std::max<int64_t>(maxSide,
                           std::min<int64_t>(int64_t(std::ceil(double(maxSide) / share)) + 1, 65535));
}

// The size of the picture a develop asked for the picture's edge writes (foundation/picture_edge.h)
// of a w × h frame: its crop fitted to maxSide, or made as wide as asked.
pm::PictureSize pictureSizeOf(int32_t w, int32_t h, const JWRawDevelopArgs& a, int64_t maxSide,
                              int32_t width) {
  const auto [x0, y0, x1, y1] = JWCroppedPixels(w, h, a.cropLeft, a.cropTop, a.cropRight, a.cropBottom);
  return pm::croppedPictureSize(
      x1 - x0, y1 - y0, int32_t(std::clamp<int64_t>(maxSide, 1, std::numeric_limits<int32_t>::max())), width);
}

// Whether a frame of the photo's own size has the shape of the decoded source, within a pixel of
// the source: the file's size then stands for the source's at full size.
bool sameShape(const std::array<int32_t, 2>& frame, const RasterRef& image) {
  const double w = image->width(), h = image->height();
  return std::fabs(double(frame[0]) * h - double(frame[1]) * w) <= double(std::max(frame[0], frame[1]));
}

void setMaskFrame(JWAdjustValues& values, const JWRawDevelopArgs& args, const RasterRef& image) {
  values.maskFrameAspect = float(image->width()) / float(image->height());
  values.maskFrame = {args.cropLeft, args.cropTop, args.cropRight, args.cropBottom};
  if (fullFrameCrop(args)) values.maskFrame = {0, 0, 1, 1};
  if (args.hasInheritedCrop && noOwnGeometry(args)) {
    float l = args.inheritedCrop[0], t = args.inheritedCrop[1], r = args.inheritedCrop[2],
          b = args.inheritedCrop[3];
    JWNormalizeCrop(l, t, r, b);
    values.maskFrame = {l, t, r, b};
    values.maskFrameAspect = (float(image->width()) / (r - l)) / (float(image->height()) / (b - t));
  }
}

bool developGPU(const RendererCalls& calls, const RasterRef& image, const JWAdjustValues& values,
                bool preserve, std::vector<uint16_t>& pixels, int32_t* w, int32_t* h) {
  if (calls.developGPU) return calls.developGPU(image, values, preserve, pixels, w, h);
  return JWDevelopToF16GPU(image, values, preserve, pixels, w, h);
}

// The develop's pixels: in fresh pixel memory from the CPU develop, in a vector from the GPU and
// from a replaced call.
struct DevelopedPixels {
  std::vector<uint16_t> vector;
  HalfPixelMemory memory;

  uint16_t* data() { return memory ? memory.get() : vector.data(); }
  // The first `count` values as pixel memory: taken over, or copied out of the vector.
  HalfPixelMemory take(size_t count) {
    if (memory) return std::move(memory);
    HalfPixelMemory copy(static_cast<uint16_t*>(allocatePixelMemory(count * sizeof(uint16_t))));
    if (copy) std::memcpy(copy.get(), vector.data(), count * sizeof(uint16_t));
    vector = {};
    return copy;
  }
};

bool gpuAsked(int32_t device) {
  return device == kDeviceGPU || (device == kDeviceDefault && gpuByDefault.load());
}

void logFallback(const RasterRef& image) {
  if (fallbackLogged.exchange(true)) return;
  pm::log::writef(kLogCategory,
                  "[JWRawDevelopRenderer] GPU develop unavailable for a %dx%d raster — developing on the CPU "
                  "(logged once; see [JWDevelopGPU] lines for the reason)",
                  image ? image->width() : 0, image ? image->height() : 0);
}

// The develop on the device the arguments and the default switch pick; the GPU falls back to the
// CPU, logged the first time in the process. The CPU develop takes `image` over: when the caller
// handed over its own reference, the source ends once the develop's inputs are bound.
bool develop(const RendererCalls& calls, int32_t device, RasterRef image, const JWAdjustValues& values,
             bool preserve, DevelopedPixels& pixels, int32_t& w, int32_t& h) {
  if (gpuAsked(device)) {
    if (developGPU(calls, image, values, preserve, pixels.vector, &w, &h) && w >= 1 && h >= 1) {
      lastDevelopUsedGPU = true;
      return pixels.vector.size() >= size_t(w) * size_t(h) * 4;
    }
    logFallback(image);
    pixels.vector.clear();
    w = h = 0;
  }
  lastDevelopUsedGPU = false;
  if (calls.developCPU) {
    return calls.developCPU(image, values, preserve, pixels.vector, &w, &h) && w >= 1 && h >= 1 &&
           pixels.vector.size() >= size_t(w) * size_t(h) * 4;
  }
  return JWDevelopToF16CPUMemory(std::move(image), values, preserve, pixels.memory, &w, &h) && w >= 1 &&
         h >= 1;
}

// Where the masks that limit the node are applied when the develop itself does not.
enum class MaskPlace { develop, afterPlugin, afterLabCurves };

// The OpenFX step. The plug-in works on a copy: with hdr on, the copy is encoded into the
// plug-in's range, and the buffer takes the plug-in's result (then encoded) only when it succeeds,
// so a failing plug-in leaves the develop's linear values untouched, highlights above the
// encoding's ceiling included.
void runPlugin(const std::string& identifier, const ns::Dict& parameters, bool encode, uint16_t* pixels,
               int32_t width, int32_t height, bool& encoded) {
  const size_t count = size_t(width) * size_t(height);
  std::vector<float> floats;
  std::vector<uint16_t> copy;
  try {
    floats.resize(count * 4);
    if (encode) copy.assign(pixels, pixels + count * 4);
  } catch (const std::bad_alloc&) {
    pm::log::writef(kLogCategory, "[JWRawDevelopRenderer] OFX '%s' fallita: %s", identifier.c_str(),
                    "out of memory");
    return;
  }
  const uint16_t* given = pixels;
  if (encode) {
    JWOFXEncodeF16InPlace(copy.data(), count);
    given = copy.data();
  }
  JWF16ToFloatRGBA(given, width, height, floats.data());
  const std::string error = jwofx::renderPlugin(identifier, floats.data(), width, height, parameters);
  if (!error.empty()) {
    pm::log::writef(kLogCategory, "[JWRawDevelopRenderer] OFX '%s' fallita: %s", identifier.c_str(),
                    error.c_str());
    return;
  }
  JWFloatRGBAToF16(floats.data(), width, height, pixels);
  if (encode) encoded = true;
}

// The fitted pictures of recent sources: fitting a decoded source of up to twice the side costs
// a third of a slider move's render. Four pictures of 2048 pixels (the editor's sizes are 512,
// 768 and 2048).
RasterMemo& fittedSources() {
  static RasterMemo* cache = new RasterMemo(96ull << 20); // lives for the process
  return *cache;
}

} // namespace renderer_detail

namespace rd = renderer_detail;

RasterRef JWFittedSourceImage(const RasterRef& source, int32_t side) {
  return rd::fittedSources().get(source, side, [&] { return JWImageFittingSide(source, side); });
}

namespace renderer_detail {

// The render, its result left in `pixels` (w × h × 4 halves), or handed to `rows` as the CPU
// develop draws them when it can be (`streamed` then true, `pixels` empty).
bool render(const std::string& path, const JWRawDevelopArgs& args, const std::string& ofxPluginId,
            const ns::Dict& ofxParameters, const JWRawDevelopRenderBase* base, int64_t maxSide,
            DevelopedPixels& pixels, int32_t& width, int32_t& height, const JWRenderRowSink* rows = nullptr,
            bool* streamed = nullptr) {
  if (streamed) *streamed = false;
  // A fresh start.
  rd::lastDevelopUsedGPU = false;
  width = height = 0;

  // Something to render, at a usable size.
  const bool hasBase = base && base->image;
  if ((!hasBase && path.empty()) || maxSide < 1) return false;
  const auto calls = rd::currentCalls();

  // The develop values.
  JWAdjustValues values;
  JWAdjustValuesFromArgs(values, args);
  values.sourcePath = path;

  // The assigned profile, for SDR develops only.
  std::shared_ptr<const JWAssignedProfile> profile;
  if (!args.hdr && !args.iccProfile.empty()) profile = JWAssignedProfileCache(args.iccProfile);

  // The source. Asked for the picture's edge, the render makes its crop of the photo at full size
  // fitted to the edge (or as wide as asked), sized from the file's own size so that every road
  // asking the same gets the same size whatever size it decodes at, and decodes enough of the
  // photo for its crop to reach it.
  const bool pictureEdge = !hasBase && pm::pictureEdgeWanted();
  const int32_t pictureWidth = pictureEdge ? pm::pictureWidthWanted() : 0;
  std::optional<std::array<int32_t, 2>> frame;
  std::optional<pm::PictureSize> picture;
  int64_t sourceSide = maxSide;
  if (pictureEdge) {
    frame = JWSourceFrameFromFile(path, args.orientation);
    if (frame) picture = rd::pictureSizeOf((*frame)[0], (*frame)[1], args, maxSide, pictureWidth);
    sourceSide = rd::sourceSideForCrop(args, picture ? std::max(picture->width, picture->height) : maxSide);
  }
  float longSide = 0;
  RasterRef image = JWRawDevelopSourceImage(path, args, hasBase ? base : nullptr, sourceSide, &longSide);
  if (!image) return false;

  // Fit to the requested side: the frame's, or the one whose crop covers the picture's size.
  int32_t side = int32_t(std::min<int64_t>(maxSide, std::numeric_limits<int32_t>::max()));
  if (pictureEdge) {
    if (!frame || !rd::sameShape(*frame, image))
      picture = rd::pictureSizeOf(image->width(), image->height(), args, maxSide, pictureWidth);
    side = JWSideForCroppedSize(image->width(), image->height(), args.cropLeft, args.cropTop, args.cropRight,
                                args.cropBottom, *picture);
  }
  image = JWFittedSourceImage(image, side);
  if (!image) return false;

  // How far the picture was reduced, for sharpening and noise reduction.
  if (values.slots[rd::kSlotSharpenAmount] > 0.001f || values.slots[rd::kSlotLuminanceNR] > 0.001f ||
      values.slots[rd::kSlotColorNR] > 0.001f) {
    float full = longSide;
    if (full <= 0 && !path.empty()) full = JWSourceLongSideFromFile(path);
    const float current = float(std::max(image->width(), image->height()));
    values.sharpenScale = full > 0 && current > 0 ? std::clamp(current / full, 0.01f, 1.0f) : 1.0f;
  }

  // Lens correction.
  if (args.lensOn && !path.empty()) {
    JWLensSettings lens;
    lens.lensOn = true;
    lens.lensName = args.lensName;
    lens.lensAuto = args.lensAuto != 0;
    lens.distortionScale = values.slots[rd::kSlotLensDistortionScale] / 100.0f;
    lens.vignettingScale = values.slots[rd::kSlotLensVignettingScale] / 100.0f;
    lens.chromaticAberrationScale = values.slots[rd::kSlotLensCAScale] / 100.0f;
    image = JWLensCorrectImage(image, JWLensProfileFor(path, lens), nullptr);
    if (!image) return false;
  }

  // Perspective transform, then straighten.
  image = JWTransformWarp(image, JWTransformSettingsFromArgs(args));
  if (image) image = JWStraightenImage(image, args.straighten);
  if (!image) return false;

  // The frame the masks are drawn in, and the AI mask rasters brought up to date.
  if ((!values.masksJson.empty() || !values.spotsJson.empty()) && image->height() > 0) {
    rd::setMaskFrame(values, args, image);
    if (calls->refreshMasks)
      calls->refreshMasks(values.masksJson, image, path);
    else
      JWRegenerateRasterMasks(values.masksJson, image, path);
  }

  // Crop, to the picture's size when one was asked for.
  image = JWImageCroppedNormalized(image, args.cropLeft, args.cropTop, args.cropRight, args.cropBottom,
                                   nullptr, picture.value_or(pm::PictureSize{}));
  if (!image) return false;

  // Lab curves.
  JWLabCurves labCurves;
  if (args.labCurvesActive)
    JWLabCurvesBuild(args.labCurves[0], args.labCurves[1], args.labCurves[2], args.abLink != 0, labCurves);

  // Where the node masks go.
  rd::MaskPlace maskPlace = rd::MaskPlace::develop;
  const bool nodeMasks = JWHasNodeMasks(values);
  if (labCurves.enabled && nodeMasks)
    maskPlace = rd::MaskPlace::afterLabCurves;
  else if (!ofxPluginId.empty() && nodeMasks)
    maskPlace = rd::MaskPlace::afterPlugin;

  // The values the develop receives.
  JWAdjustValues developValues = values;
  if (maskPlace != rd::MaskPlace::develop) developValues.maskLimitsNode = 0;
  if (!developValues.masksJson.empty()) developValues.nodeInput = image;

  // The develop; straight to the caller's rows when nothing after it needs the whole picture
  // and the CPU twin draws it.
  int32_t w = 0, h = 0;
  const bool gpu = rd::gpuAsked(args.device);
  if (rows && !profile && ofxPluginId.empty() && !labCurves.enabled && !calls->developCPU &&
      !(gpu && (calls->developGPU || JWDevelopGPUAvailable()))) {
    if (gpu) rd::logFallback(image);
    rd::lastDevelopUsedGPU = false;
    // Nothing after the develop reads the source: it goes with the develop.
    if (!JWDevelopToF16CPURows(std::move(image), developValues, args.preserveHighlights != 0, rows->begin,
                               rows->row, &w, &h))
      return false;
    width = w;
    height = h;
    if (streamed) *streamed = true;
    return true;
  }
  // The source goes with the develop unless the node masks are blended from it afterwards.
  const bool sourceReadAfter = maskPlace != rd::MaskPlace::develop;
  if (!rd::develop(*calls, args.device, sourceReadAfter ? image : std::move(image), developValues,
                   args.preserveHighlights != 0, pixels, w, h))
    return false;
  const size_t count = size_t(w) * size_t(h);

  // The assigned profile, in place.
  if (profile)
    JWAssignedProfileTransform(*profile, pixels.data(), JWPixelFormat::kRGBA_hhhh, pixels.data(),
                               JWPixelFormat::kRGBA_hhhh, count);

  // The OpenFX plug-in, with the node masks after it when they were deferred there.
  const bool encode = args.hdr && !ofxPluginId.empty();
  bool encoded = false;
  if (!ofxPluginId.empty()) {
    rd::runPlugin(ofxPluginId, ofxParameters, encode, pixels.data(), w, h, encoded);
    if (maskPlace == rd::MaskPlace::afterPlugin) {
      if (encode && !encoded) {
        // The plug-in failed: the buffer still holds the develop's linear values, blended as such.
        JWApplyNodeMasksBanded(image, values, pixels.data(), w, h);
      } else {
        JWBlendMaskedSource(image, values, pixels.data(), w, h);
      }
    }
  }

  // Back to the develop's encoding.
  if (encoded) JWOFXDecodeF16InPlace(pixels.data(), count);

  // Lab curves on the linear buffer, the node masks after them when deferred there.
  if (labCurves.enabled) {
    JWLabCurvesApplyLinear(labCurves, pixels.data(), count);
    if (maskPlace == rd::MaskPlace::afterLabCurves)
      JWApplyNodeMasksBanded(image, values, pixels.data(), w, h);
  }

  width = w;
  height = h;
  return true;
}

} // namespace renderer_detail

bool JWRawDevelopRenderEncodedF16WithArgs(const std::string& path, const JWRawDevelopArgs& args,
                                          const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                          const JWRawDevelopRenderBase* base, int64_t maxSide,
                                          std::vector<uint8_t>& bytes, int32_t& width, int32_t& height) {
  bytes.clear();
  rd::DevelopedPixels pixels;
  int32_t w = 0, h = 0;
  width = height = 0;
  if (!rd::render(path, args, ofxPluginId, ofxParameters, base, maxSide, pixels, w, h)) return false;
  // Copied as it is allocated: a resize would first clear the whole picture, then the copy write it
  // again.
  try {
    const auto* first = reinterpret_cast<const uint8_t*>(pixels.data());
    bytes.assign(first, first + size_t(w) * size_t(h) * 8);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool JWRawDevelopRenderHalves(const std::string& path, const JWRawDevelopArgs& args,
                              const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                              const JWRawDevelopRenderBase* base, int64_t maxSide, HalfPixelMemory& pixels,
                              int32_t& width, int32_t& height) {
  pixels.reset();
  rd::DevelopedPixels developed;
  int32_t w = 0, h = 0;
  width = height = 0;
  if (!rd::render(path, args, ofxPluginId, ofxParameters, base, maxSide, developed, w, h)) return false;
  pixels = developed.take(size_t(w) * size_t(h) * 4);
  if (!pixels) return false;
  width = w;
  height = h;
  return true;
}

bool JWRawDevelopRenderRows(const std::string& path, const JWRawDevelopArgs& args,
                            const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                            const JWRawDevelopRenderBase* base, int64_t maxSide, const JWRenderRowSink& sink,
                            int32_t& width, int32_t& height) {
  width = height = 0;
  if (!sink.begin || !sink.row) return false;
  rd::DevelopedPixels developed;
  int32_t w = 0, h = 0;
  bool streamed = false;
  if (!rd::render(path, args, ofxPluginId, ofxParameters, base, maxSide, developed, w, h, &sink, &streamed))
    return false;
  if (!streamed) {
    if (!sink.begin(w, h)) return false;
    const uint16_t* first = developed.data();
    runBands(bandCount(h), [&](int32_t band) {
      const int32_t end = std::min(h, (band + 1) * kBandRows);
      for (int32_t y = band * kBandRows; y < end; ++y) sink.row(y, first + size_t(y) * size_t(w) * 4);
    });
  }
  width = w;
  height = h;
  return true;
}

void JWSetGPUDevelopDefault(bool on) {
  rd::gpuByDefault.store(on);
}

bool JWDevelopUsedGPU() {
  return rd::lastDevelopUsedGPU;
}

void JWInstallRendererCalls(RendererCalls calls) {
  auto next = std::make_shared<const RendererCalls>(std::move(calls));
  std::lock_guard lock(rd::callSlot().mutex);
  rd::callSlot().calls = std::move(next);
}

namespace detail {
void resetRendererFallbackLogForTesting() {
  rd::fallbackLogged.store(false);
}
} // namespace detail

} // namespace pm::develop
