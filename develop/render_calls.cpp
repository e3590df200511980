// SPDX-License-Identifier: GPL-3.0-or-later
// The runners' render seam, filled with the renderer's own calls.
#include "develop/render_calls.h"

#include "develop/develop_request.h"
#include "develop/renderer.h"

#include <mutex>

namespace pm::develop {

namespace render_calls_detail {

DevelopRenderCalls withDefaults(DevelopRenderCalls calls) {
  if (!calls.renderEncodedF16) calls.renderEncodedF16 = JWRawDevelopRenderEncodedF16WithArgs;
  if (!calls.developImage) {
    calls.developImage = JWRawDevelopImage;
    if (!calls.stepSource) calls.stepSource = JWRawDevelopStepSource;
    if (!calls.deliveredImage) calls.deliveredImage = JWRawDevelopDeliveredImage;
    if (!calls.developRows) calls.developRows = JWRawDevelopRenderRows;
  }
  return calls;
}

std::mutex& callsMutex() {
  static std::mutex m;
  return m;
}
DevelopRenderCalls& installed() {
  static DevelopRenderCalls calls = withDefaults({});
  return calls;
}
DevelopRenderCalls current() {
  std::lock_guard lock(callsMutex());
  return installed();
}

} // namespace render_calls_detail

void setDevelopRenderCalls(DevelopRenderCalls calls) {
  namespace d = render_calls_detail;
  DevelopRenderCalls next = d::withDefaults(std::move(calls));
  std::lock_guard lock(d::callsMutex());
  std::swap(d::installed(), next);
}

bool graphRenderEncodedF16(const std::string& path, const JWRawDevelopArgs& args,
                           const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                           const JWRawDevelopRenderBase* base, int64_t maxSide, std::vector<uint8_t>& bytes,
                           int32_t& width, int32_t& height) {
  return render_calls_detail::current().renderEncodedF16(path, args, ofxPluginId, ofxParameters, base,
                                                         maxSide, bytes, width, height);
}

CGImageRef chainDevelopImage(const std::string& path, const JWRawDevelopArgs& args,
                             const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                             const JWRawDevelopRenderBase* base, bool wide, int64_t maxSide) {
  return render_calls_detail::current().developImage(path, args, ofxPluginId, ofxParameters, base, wide,
                                                     maxSide);
}

bool chainHasStepSource() {
  return bool(render_calls_detail::current().stepSource);
}

RasterRef chainDevelopStepSource(const std::string& path, const JWRawDevelopArgs& args,
                                 const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                 const JWRawDevelopRenderBase* base, int64_t maxSide, bool& developed) {
  developed = false;
  const DevelopRenderCalls calls = render_calls_detail::current();
  if (!calls.stepSource) return nullptr;
  return calls.stepSource(path, args, ofxPluginId, ofxParameters, base, maxSide, developed);
}

bool chainHasDeliveredImage() {
  return bool(render_calls_detail::current().deliveredImage);
}

CGImageRef chainDevelopDeliveredImage(const std::string& path, const JWRawDevelopArgs& args,
                                      const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                      const JWRawDevelopRenderBase* base, int64_t maxSide,
                                      JWChainDeliveryRows& delivery) {
  const DevelopRenderCalls calls = render_calls_detail::current();
  if (!calls.deliveredImage) return nullptr;
  return calls.deliveredImage(path, args, ofxPluginId, ofxParameters, base, maxSide, delivery);
}

bool chainHasDevelopRows() {
  return bool(render_calls_detail::current().developRows);
}

bool chainDevelopRows(const std::string& path, const JWRawDevelopArgs& args, const std::string& ofxPluginId,
                      const ns::Dict& ofxParameters, const JWRawDevelopRenderBase* base, int64_t maxSide,
                      const JWRenderRowSink& sink) {
  const DevelopRenderCalls calls = render_calls_detail::current();
  if (!calls.developRows) return false;
  int32_t width = 0, height = 0;
  return calls.developRows(path, args, ofxPluginId, ofxParameters, base, maxSide, sink, width, height);
}

} // namespace pm::develop
