// SPDX-License-Identifier: GPL-3.0-or-later
// The chain runner: the request check, the graph road, the sequence of develop steps with their
// carried crop and OpenFX check, and the two hand-overs between steps.
#include "develop/chain_runner.h"

#include "develop/chain_output.h"
#include "develop/delivery.h"
#include "develop/develop_coverage.h"
#include "develop/develop_request.h"
#include "develop/encoded_source.h"
#include "develop/graph_runner.h"
#include "develop/linear_f16.h"
#include "develop/pixel_budget.h"
#include "develop/render_args.h"
#include "develop/render_calls.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/imageio/image_destination.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace pm::develop {

using pm::decode::ChainStep;
using pm::decode::ChainStepList;
using pm::decode::JWChainError;

namespace chain_runner_detail {

std::mutex& writerMutex() {
  static std::mutex m;
  return m;
}
std::function<bool(const std::string&, CGImageRef)>& writerSlot() {
  static std::function<bool(const std::string&, CGImageRef)> writer;
  return writer;
}
bool writeHandOver(const std::string& path, CGImageRef image) {
  std::function<bool(const std::string&, CGImageRef)> writer;
  {
    std::lock_guard lock(writerMutex());
    writer = writerSlot();
  }
  return writer ? writer(path, image) : chainWriteHandOverTIFF(path, image);
}

std::string formatted(const char* format, auto... values) {
  char text[1024];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The private folder of one file hand-over: made with mode 0700 (the parents as they come) and
// removed with everything in it when the call ends.
class HandOverFolder {
public:
  HandOverFolder() : path_(ns::temporaryDirectory() + std::string(kChainTemporaryPrefix) + ns::uuidString()) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    // A folder that cannot be made shows as a failed hand-over at the next step.
    ::mkdir(path_.c_str(), 0700);
  }
  ~HandOverFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  HandOverFolder(const HandOverFolder&) = delete;
  HandOverFolder& operator=(const HandOverFolder&) = delete;

  std::string fileFor(size_t step) const { return path_ + formatted("/step-%zu.tif", step); }

private:
  std::string path_;
};

// The previous picture as the next step's source: through a TIFF file (deleted whether or not it
// reads back), or straight into linear halves.
RasterRef handOver(CGImageRef previous, const HandOverFolder* folder, size_t step, int64_t maxSize) {
  if (folder == nullptr) return chainLinearF16().fromCGImage(previous, 1);
  const std::string file = folder->fileFor(step);
  RasterRef source;
  if (writeHandOver(file, previous)) {
    int32_t width = 0, height = 0;
    source = chainEncodedSource().image(file, &width, &height, size_t(pixelBudgetForSide(maxSize)), 0);
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return source;
}

// The enabled steps, less every later one at rest: such a step would give back the picture before
// it, only rounded once more, at the cost of a whole develop. Not in a chain with an HDR step, whose
// steps between carry the extended range, nor behind a carried crop.
ChainStepList stepsToDevelop(const ChainStepList& steps, const std::string& path) {
  ChainStepList enabled;
  const bool hdr = JWChainWantsHDR(steps);
  bool carried = false;
  std::array<float, 4> crop = {0, 0, 1, 1};
  for (const ChainStep& step : steps) {
    if (!step || !step->enabled) continue;
    JWRawDevelopArgs args = JWChainArgs(step->settings, path);
    JWCarryCrop(args, carried, crop);
    if (!enabled.empty() && !hdr && !step->ofxPlugin && JWArgsAtRest(args)) continue;
    enabled.push_back(step);
  }
  return enabled;
}

// The graph's pixels as the chain's picture.
CGImageRef graphPicture(const ChainStepList& steps, const std::string& path, int32_t orientation,
                        int64_t maxSize, int32_t device, ns::Error& error, bool& failed) {
  JWGraphRequest request;
  request.path = path;
  request.orientation = orientation;
  request.maxSize = maxSize;
  request.device = device;
  int64_t failedNode = 0;
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  CGImageRef picture = nullptr;
  if (JWGraphRun(steps, request, &failedNode, pixels, width, height)) {
    const auto* halves = reinterpret_cast<const uint16_t*>(pixels.data());
    picture = JWChainWantsHDR(steps) ? JWExtendedLinearImageFromF16(halves, width, height)
                                     : JWGraphImage16FromF16(halves, width, height);
  }
  if (picture == nullptr) {
    failed = true;
    error = JWChainError(pm::decode::kChainErrorDevelopFailed,
                         formatted("graph step %lld of %zu could not be run (%s)",
                                   static_cast<long long>(failedNode), steps.size(),
                                   ns::path::lastPathComponent(path).c_str()));
  }
  return picture;
}

} // namespace chain_runner_detail

bool chainWriteHandOverTIFF(const std::string& path, CGImageRef image) {
  CFRef<VXImageDestination> destination(
      CGImageDestinationCreateWithURL(path.c_str(), CFStringMakeConstant("public.tiff"), 1, nullptr));
  if (!destination) return false;
  CGImageDestinationAddImage(destination.get(), image, nullptr);
  return CGImageDestinationFinalize(destination.get());
}

void setChainHandOverWriterForTest(std::function<bool(const std::string& path, CGImageRef image)> writer) {
  std::lock_guard lock(chain_runner_detail::writerMutex());
  chain_runner_detail::writerSlot() = std::move(writer);
}

namespace chain_runner_detail {

// The chain's picture; with `delivery` given, the last step may be delivered as it develops
// (`delivered` then true) instead of being left for JWRawDevelopDeliverImage. With `rows` given
// (a last step handed over in memory, linear with `rowsLinear`, else SDR), the last step goes to
// those rows as it develops instead: `delivered` true and no picture.
CGImageRef runChain(const std::string& path, const ChainStepList& steps, int32_t orientation, int64_t maxSize,
                    int64_t handOver, int32_t device, ns::Error* error, JWChainDeliveryRows* delivery,
                    bool& delivered, const JWRenderRowSink* rows = nullptr, bool rowsLinear = false) {
  namespace d = chain_runner_detail;
  delivered = false;
  ns::Error recorded;
  bool failed = false;
  auto fail = [&](int64_t code, std::string message) {
    if (failed) return;
    failed = true;
    recorded = JWChainError(code, message);
  };
  auto finish = [&](CGImageRef picture) -> CGImageRef {
    if (picture == nullptr && error != nullptr && failed) *error = recorded;
    return picture;
  };
  const std::string fileName = ns::path::lastPathComponent(path);

  if (path.empty() || maxSize <= 0) {
    fail(pm::decode::kChainErrorInvalidRequest, "invalid develop request");
    return finish(nullptr);
  }
  if (JWChainIsGraph(steps)) {
    CGImageRef picture = d::graphPicture(steps, path, orientation, maxSize, device, recorded, failed);
    return finish(picture);
  }

  ChainStepList enabled = d::stepsToDevelop(steps, path);
  const size_t n = enabled.size();

  if (n == 0) {
    JWRawDevelopArgs args = JWChainArgs(ns::Dict());
    args.orientation = orientation;
    args.device = device;
    CGImageRef picture = chainDevelopImage(path, args, "", ns::Dict(), nullptr, false, maxSize);
    if (picture == nullptr)
      fail(pm::decode::kChainErrorDevelopFailed,
           d::formatted("the renderer could not develop %s", fileName.c_str()));
    return finish(picture);
  }

  std::optional<d::HandOverFolder> folder;
  if (handOver == kChainHandOverFiles) folder.emplace();

  // A step whose picture only feeds the next one hands it over in memory as that step's source,
  // never made an image, when no file hand-over is asked for.
  const bool inMemory = !folder && chainHasStepSource();
  CFRef<const __CGImage> result;
  RasterRef carriedSource;
  bool carried = false;
  std::array<float, 4> crop = {0, 0, 1, 1};
  for (size_t k = 0; k < n; ++k) {
    const pm::decode::JWRawDevelopChainStep& step = *enabled[k];
    JWRawDevelopArgs args = JWChainArgs(step.settings, path);
    args.device = device;
    JWCarryCrop(args, carried, crop);

    std::string ofx;
    ns::Dict ofxParameters;
    if (step.ofxPlugin && JWOFXStepRenderable(*step.ofxPlugin)) {
      ofx = *step.ofxPlugin;
      if (step.ofxParams && !ofx.empty()) ofxParameters = *step.ofxParams;
    }

    JWRawDevelopRenderBase base;
    if (k == 0) {
      args.orientation = orientation;
    } else {
      RasterRef source = carriedSource ? std::move(carriedSource)
                                       : d::handOver(result.get(), folder ? &*folder : nullptr, k, maxSize);
      // Only one intermediate picture is alive at a time.
      result = CFRef<const __CGImage>();
      if (!source) {
        fail(pm::decode::kChainErrorHandOver,
             d::formatted("step %zu: could not hand over the previous output", k + 1));
        break;
      }
      base.longSide = float(std::max(source->width(), source->height()));
      base.image = std::move(source);
      args.orientation = 1;
      args.denoise = 0;
    }
    const JWRawDevelopRenderBase* from = k == 0 ? nullptr : &base;
    const bool last = k + 1 == n;
    if (inMemory && !last) {
      bool developed = false;
      carriedSource = chainDevelopStepSource(path, args, ofx, ofxParameters, from, maxSize, developed);
      base = JWRawDevelopRenderBase();
      if (!developed) {
        fail(pm::decode::kChainErrorDevelopFailed,
             d::formatted("step %zu of %zu could not be developed (%s)", k + 1, n, fileName.c_str()));
        break;
      }
      if (!carriedSource) {
        fail(pm::decode::kChainErrorHandOver,
             d::formatted("step %zu: could not hand over the previous output", k + 2));
        break;
      }
      continue;
    }
    if (last && rows && inMemory && bool(args.hdr) == rowsLinear && chainHasDevelopRows()) {
      if (!chainDevelopRows(path, args, ofx, ofxParameters, from, maxSize, *rows))
        fail(pm::decode::kChainErrorDevelopFailed,
             d::formatted("step %zu of %zu could not be developed (%s)", k + 1, n, fileName.c_str()));
      else
        delivered = true;
      break;
    }
    // The last linear picture delivered row by row as it develops, never held whole.
    if (last && delivery && inMemory && args.hdr && chainHasDeliveredImage()) {
      result = CFRef<const __CGImage>(
          chainDevelopDeliveredImage(path, args, ofx, ofxParameters, from, maxSize, *delivery));
      delivered = bool(result);
    } else {
      result =
          CFRef<const __CGImage>(chainDevelopImage(path, args, ofx, ofxParameters, from, !last, maxSize));
    }
    if (!result) {
      fail(pm::decode::kChainErrorDevelopFailed,
           d::formatted("step %zu of %zu could not be developed (%s)", k + 1, n, fileName.c_str()));
      break;
    }
  }
  folder.reset();
  return finish(result.release());
}

} // namespace chain_runner_detail

CGImageRef JWRawDevelopChain(const std::string& path, const ChainStepList& steps, int32_t orientation,
                             int64_t maxSize, int64_t handOver, int32_t device, ns::Error* error) {
  bool delivered = false;
  return chain_runner_detail::runChain(path, steps, orientation, maxSize, handOver, device, error, nullptr,
                                       delivered);
}

CGImageRef JWRawDevelopChainImage(const std::string& path, const ChainStepList& steps, int32_t orientation,
                                  int64_t maxSide, int64_t handOver, int32_t device, ns::Error* error) {
  const std::unique_ptr<JWChainDeliveryRows> delivery = JWChainDeliveryRows::forSteps(steps);
  bool delivered = false;
  CGImageRef picture = chain_runner_detail::runChain(path, steps, orientation, maxSide, handOver, device,
                                                     error, delivery.get(), delivered);
  if (picture != nullptr && !delivered) picture = JWRawDevelopDeliverImage(picture, steps);
  if (picture == nullptr) return nullptr;
  // The develop changed the colour only: an ordinary image keeps its transparency, placed by the
  // geometry of the chain's first step, which develops the photo itself.
  for (const ChainStep& step : steps) {
    if (!step || !step->enabled) continue;
    JWRawDevelopArgs args = JWChainArgs(step->settings, path);
    args.orientation = orientation;
    return JWImageKeepingCoverage(picture, path, args);
  }
  return picture;
}

bool JWRawDevelopChainRows(const std::string& path, const ChainStepList& steps, int32_t orientation,
                           int64_t maxSide, int32_t device,
                           const std::function<bool(int32_t width, int32_t height)>& begin,
                           const std::function<void(int32_t y, const uint16_t* row)>& row, bool* taken,
                           ns::Error* error) {
  if (taken) *taken = false;
  // Only a chain JWRawDevelopChainImage hands over as its last step makes it: a plain sequence,
  // handed over in memory, with no assigned profile to deliver through, at the sizes whose picture
  // has 16 bits a channel; a last step that is not HDR with no output space, or a linear last step
  // delivered as sRGB pixel by pixel.
  if (path.empty() || maxSide < 1024 || JWChainIsGraph(steps) || !chainHasStepSource() ||
      !chainHasDevelopRows() || JWAssignedProfileForPath(JWChainICCName(steps)))
    return false;
  const ChainStep* last = nullptr;
  for (const ChainStep& step : steps)
    if (step && step->enabled) last = &step;
  if (last == nullptr) return false;
  const bool linear = JWChainArgs((*last)->settings, path).hdr;
  std::optional<JWSDRRowDelivery> delivery;
  if (linear) {
    delivery = JWSRGBRowDeliveryFor(steps);
    if (!delivery) return false;
  } else if (!JWChainOutputName(steps).empty()) {
    return false;
  }
  if (taken) *taken = true;
  const JWSixteenBitRows rows(begin, row, delivery ? &*delivery : nullptr);
  bool delivered = false;
  CFRef<const __CGImage> picture(chain_runner_detail::runChain(
      path, steps, orientation, maxSide, 0, device, error, nullptr, delivered, &rows.sink(), linear));
  return delivered;
}

} // namespace pm::develop
