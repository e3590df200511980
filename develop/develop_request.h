// SPDX-License-Identifier: GPL-3.0-or-later
// The front door of the develop renderer: a photo's path and one develop map ("cr." keys) in, a
// finished image out, delivered (HDR, a named output space or an assigned ICC profile) when the
// map asks for it. Holds no state; reentrant.
#pragma once

#include "develop/delivery.h"
#include "develop/render_args.h"
#include "develop/render_source.h"
#include "foundation/compat/cg_image.h"
#include "foundation/compat/ns_any.h"
#include "foundation/compat/ns_error.h"

#include <cstdint>
#include <string>

namespace pm::develop {

// The develop map rendered at most maxSide pixels on its longer side on device (0 the process
// default, 1 the CPU, 2 the GPU). Null on failure; error (when given) receives the chain error:
// code 1 "invalid develop request" or code 3 "the renderer could not develop <file name>".
CGImageRef JWRawDevelopImageFromRequest(const std::string& path, const ns::Dict& develop, int64_t maxSide,
                                        int32_t device, ns::Error* error);

// The same request for a picture that is only drawn at 8 bits: an HDR develop delivered in sRGB
// without an assigned profile comes as the 8-bit sRGB frame of JWRawDevelopSDRFrameFromF16 (the
// bytes that drawing the request's 16-bit image gives); any other develop as the request gives it.
CGImageRef JWRawDevelopFrameFromRequest(const std::string& path, const ns::Dict& develop, int64_t maxSide,
                                        int32_t device, ns::Error* error);

// One set of render arguments rendered into an image: extended linear sRGB halves with args.hdr
// on; otherwise sRGB, 16 bits a channel when wide or maxSide ≥ 1024, else 8 bits dithered.
CGImageRef JWRawDevelopImage(const std::string& path, const JWRawDevelopArgs& args,
                             const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                             const JWRawDevelopRenderBase* base, bool wide, int64_t maxSide);

// One set of render arguments rendered as the next chain step's linear source, as
// chainLinearF16().fromCGImage would read the wide image of JWRawDevelopImage, without making
// that image where the table road serves. `developed` tells a failed render (false) from a
// render whose hand-over failed (true, null returned).
RasterRef JWRawDevelopStepSource(const std::string& path, const JWRawDevelopArgs& args,
                                 const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                 const JWRawDevelopRenderBase* base, int64_t maxSide, bool& developed);

// One set of render arguments (args.hdr on: linear halves) rendered as the chain's delivered
// picture, each row delivered as it is developed; null when the render or the delivery failed.
CGImageRef JWRawDevelopDeliveredImage(const std::string& path, const JWRawDevelopArgs& args,
                                      const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                      const JWRawDevelopRenderBase* base, int64_t maxSide,
                                      JWChainDeliveryRows& delivery);

} // namespace pm::develop
