// SPDX-License-Identifier: GPL-3.0-or-later
// The develop request: a develop map rendered into an image, delivered when it asks for it.
#include "develop/develop_request.h"

#include "decode/chain_step.h"
#include "develop/chain_output.h"
#include "develop/delivery.h"
#include "develop/delivery_kernels.h"
#include "develop/develop_coverage.h"
#include "develop/linear_f16.h"
#include "develop/renderer.h"
#include "foundation/compat/ns_format.h"
#include "foundation/compat/ns_strings.h"

#include <algorithm>
#include <vector>

namespace pm::develop {

namespace develop_request_detail {

void setDevelopFailed(ns::Error* error, const std::string& path) {
  if (error)
    *error = pm::decode::JWChainError(
        pm::decode::kChainErrorDevelopFailed,
        ns::formatWithString("the renderer could not develop %@", ns::path::lastPathComponent(path)));
}

CGImageRef developRequest(const std::string& path, const ns::Dict& develop, int64_t maxSide, int32_t device,
                          ns::Error* error, bool frame, int32_t orientation) {
  if (path.empty() || maxSide <= 0) {
    if (error)
      *error = pm::decode::JWChainError(pm::decode::kChainErrorInvalidRequest, "invalid develop request");
    return nullptr;
  }
  JWRawDevelopArgs args = JWChainArgs(develop, path);
  args.device = device;
  args.orientation = orientation;
  pm::decode::ChainStepList steps;
  if (args.hdr) steps.push_back(pm::decode::JWMakeDevelopStep(develop));
  // The frame leaves out the 16-bit picture and its second conversion; any other delivery keeps
  // its own road.
  const bool asFrame =
      frame && args.hdr && JWChainOutputName(steps) == "srgb" && JWChainICCName(steps).empty();
  CGImageRef image = nullptr;
  if (asFrame) {
    HalfPixelMemory pixels;
    int32_t width = 0, height = 0;
    if (JWRawDevelopRenderHalves(path, args, std::string(), ns::Dict(), nullptr, maxSide, pixels, width,
                                 height))
      image = JWRawDevelopSDRFrameFromF16(pixels.get(), width, height);
  } else {
    image = JWRawDevelopImage(path, args, std::string(), ns::Dict(), nullptr, false, maxSide);
  }
  if (!image) {
    setDevelopFailed(error, path);
    return nullptr;
  }
  if (args.hdr && !asFrame) image = JWRawDevelopDeliverImage(image, steps);
  // The develop changed the colour only: an ordinary image keeps its transparency.
  return JWImageKeepingCoverage(image, path, args);
}

} // namespace develop_request_detail

CGImageRef JWRawDevelopImageFromRequest(const std::string& path, const ns::Dict& develop, int64_t maxSide,
                                        int32_t device, ns::Error* error, int32_t orientation) {
  return develop_request_detail::developRequest(path, develop, maxSide, device, error, false, orientation);
}

JWSixteenBitRows::JWSixteenBitRows(const std::function<bool(int32_t width, int32_t height)>& begin,
                                   const std::function<void(int32_t y, const uint16_t* row)>& row,
                                   const JWSDRRowDelivery* delivery) {
  sink_.begin = [this, begin](int32_t width, int32_t height) {
    rowPixels_ = size_t(std::max(width, 0));
    return begin(width, height);
  };
  sink_.row = [this, row, delivery](int32_t y, const uint16_t* halves) {
    thread_local std::vector<uint16_t> values;
    values.resize(rowPixels_ * 4);
    if (delivery)
      delivery->row(halves, values.data(), rowPixels_);
    else
      unit16Range(halves, values.data(), 0, rowPixels_);
    row(y, values.data());
  };
}

bool JWRawDevelopRowsFromRequest(const std::string& path, const ns::Dict& develop, int64_t maxSide,
                                 int32_t device,
                                 const std::function<bool(int32_t width, int32_t height)>& begin,
                                 const std::function<void(int32_t y, const uint16_t* row)>& row, bool* taken,
                                 ns::Error* error, int32_t orientation) {
  if (taken) *taken = false;
  if (path.empty() || maxSide < 1024) return false;
  JWRawDevelopArgs args = JWChainArgs(develop, path);
  args.orientation = orientation;
  // A develop in a working space hands over rows only when their delivery is sRGB pixel by pixel
  // (the delivery JWRawDevelopImageFromRequest makes of the whole picture, with no assigned
  // profile to convert through).
  std::optional<JWSDRRowDelivery> delivery;
  if (args.hdr) {
    delivery = JWSRGBRowDeliveryFor({pm::decode::JWMakeDevelopStep(develop)});
    if (!delivery) return false;
  }
  args.device = device;
  if (taken) *taken = true;
  const JWSixteenBitRows rows(begin, row, delivery ? &*delivery : nullptr);
  int32_t width = 0, height = 0;
  if (JWRawDevelopRenderRows(path, args, std::string(), ns::Dict(), nullptr, maxSide, rows.sink(), width,
                             height))
    return true;
  develop_request_detail::setDevelopFailed(error, path);
  return false;
}

CGImageRef JWRawDevelopFrameFromRequest(const std::string& path, const ns::Dict& develop, int64_t maxSide,
                                        int32_t device, ns::Error* error, int32_t orientation) {
  return develop_request_detail::developRequest(path, develop, maxSide, device, error, true, orientation);
}

CGImageRef JWRawDevelopImage(const std::string& path, const JWRawDevelopArgs& args,
                             const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                             const JWRawDevelopRenderBase* base, bool wide, int64_t maxSide) {
  HalfPixelMemory pixels;
  int32_t width = 0, height = 0;
  if (!JWRawDevelopRenderHalves(path, args, ofxPluginId, ofxParameters, base, maxSide, pixels, width, height))
    return nullptr;
  if (args.hdr) return JWExtendedLinearImageFromF16Memory(std::move(pixels), width, height);
  return JWRawDevelopImageFromF16Memory(std::move(pixels), width, height, wide || maxSide >= 1024);
}

RasterRef JWRawDevelopStepSource(const std::string& path, const JWRawDevelopArgs& args,
                                 const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                 const JWRawDevelopRenderBase* base, int64_t maxSide, bool& developed) {
  HalfPixelMemory pixels;
  int32_t width = 0, height = 0;
  developed =
      JWRawDevelopRenderHalves(path, args, ofxPluginId, ofxParameters, base, maxSide, pixels, width, height);
  if (!developed) return nullptr;
  if (args.hdr) return chainLinearF16().fromLinearHalves(std::move(pixels), width, height);
  return chainLinearF16().fromEncodedHalves(std::move(pixels), width, height);
}

CGImageRef JWRawDevelopDeliveredImage(const std::string& path, const JWRawDevelopArgs& args,
                                      const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                      const JWRawDevelopRenderBase* base, int64_t maxSide,
                                      JWChainDeliveryRows& delivery) {
  if (!args.hdr) return nullptr;
  JWRenderRowSink sink;
  sink.begin = [&delivery](int32_t width, int32_t height) { return delivery.begin(width, height); };
  sink.row = [&delivery](int32_t y, const uint16_t* row) { delivery.row(y, row); };
  int32_t width = 0, height = 0;
  if (!JWRawDevelopRenderRows(path, args, ofxPluginId, ofxParameters, base, maxSide, sink, width, height))
    return nullptr;
  return delivery.finish();
}

} // namespace pm::develop
