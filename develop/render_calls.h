// SPDX-License-Identifier: GPL-3.0-or-later
// The renders the node graph and the chain runner ask for, behind one seam: the renderer's encoded
// half-float render and its image render. The real renderer answers unless a test installs its own
// (a counting renderer, a failing step), so the runners' order, arguments and hand-overs can be
// checked without developing a photo.
//
// Any thread: the calls are copied out under a lock and run without it.
#pragma once

#include "develop/render_args.h"
#include "develop/render_source.h"
#include "foundation/compat/cg_image.h"
#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::develop {

class JWChainDeliveryRows;
struct JWRenderRowSink;

struct DevelopRenderCalls {
  // As JWRawDevelopRenderEncodedF16WithArgs.
  std::function<bool(const std::string& path, const JWRawDevelopArgs& args, const std::string& ofxPluginId,
                     const ns::Dict& ofxParameters, const JWRawDevelopRenderBase* base, int64_t maxSide,
                     std::vector<uint8_t>& bytes, int32_t& width, int32_t& height)>
      renderEncodedF16;
  // As JWRawDevelopImage.
  std::function<CGImageRef(const std::string& path, const JWRawDevelopArgs& args,
                           const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                           const JWRawDevelopRenderBase* base, bool wide, int64_t maxSide)>
      developImage;
  // As JWRawDevelopStepSource: a step whose picture only feeds the next one. Left empty when
  // developImage is replaced, so such a chain renders every step through that image.
  std::function<RasterRef(const std::string& path, const JWRawDevelopArgs& args,
                          const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                          const JWRawDevelopRenderBase* base, int64_t maxSide, bool& developed)>
      stepSource;
  // As JWRawDevelopDeliveredImage: a chain's last step delivered as it is developed. Left empty
  // when developImage is replaced, so such a chain delivers the image that call makes.
  std::function<CGImageRef(const std::string& path, const JWRawDevelopArgs& args,
                           const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                           const JWRawDevelopRenderBase* base, int64_t maxSide,
                           JWChainDeliveryRows& delivery)>
      deliveredImage;
  // As JWRawDevelopRenderRows: a chain's last step handed to the caller's rows as it develops. Left
  // empty when developImage is replaced, so such a chain makes the image that call makes.
  std::function<bool(const std::string& path, const JWRawDevelopArgs& args, const std::string& ofxPluginId,
                     const ns::Dict& ofxParameters, const JWRawDevelopRenderBase* base, int64_t maxSide,
                     const JWRenderRowSink& sink, int32_t& width, int32_t& height)>
      developRows;
};

// Replaces the calls; an empty member restores the renderer's own.
void setDevelopRenderCalls(DevelopRenderCalls calls);

// Calls through the seam.
bool graphRenderEncodedF16(const std::string& path, const JWRawDevelopArgs& args,
                           const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                           const JWRawDevelopRenderBase* base, int64_t maxSide, std::vector<uint8_t>& bytes,
                           int32_t& width, int32_t& height);
// Whether the step-source call is there (see DevelopRenderCalls::stepSource).
bool chainHasStepSource();
RasterRef chainDevelopStepSource(const std::string& path, const JWRawDevelopArgs& args,
                                 const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                 const JWRawDevelopRenderBase* base, int64_t maxSide, bool& developed);
// Whether the delivered-image call is there (see DevelopRenderCalls::deliveredImage).
bool chainHasDeliveredImage();
// Null when the call is not there or failed.
CGImageRef chainDevelopDeliveredImage(const std::string& path, const JWRawDevelopArgs& args,
                                      const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                      const JWRawDevelopRenderBase* base, int64_t maxSide,
                                      JWChainDeliveryRows& delivery);
CGImageRef chainDevelopImage(const std::string& path, const JWRawDevelopArgs& args,
                             const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                             const JWRawDevelopRenderBase* base, bool wide, int64_t maxSide);
// Whether the rows call is there (see DevelopRenderCalls::developRows).
bool chainHasDevelopRows();
// False when the call is not there or the develop failed.
bool chainDevelopRows(const std::string& path, const JWRawDevelopArgs& args, const std::string& ofxPluginId,
                      const ns::Dict& ofxParameters, const JWRawDevelopRenderBase* base, int64_t maxSide,
                      const JWRenderRowSink& sink);

} // namespace pm::develop
