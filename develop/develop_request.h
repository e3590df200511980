// SPDX-License-Identifier: GPL-3.0-or-later
// The front door of the develop renderer: a photo's path and one develop map ("cr." keys) in, a
// finished image out, delivered (HDR, a named output space or an assigned ICC profile) when the
// map asks for it. Holds no state; reentrant.
#pragma once

#include "develop/delivery.h"
#include "develop/render_args.h"
#include "develop/render_source.h"
#include "develop/renderer.h"
#include "foundation/compat/cg_image.h"
#include "foundation/compat/ns_any.h"
#include "foundation/compat/ns_error.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pm::develop {

// The develop map rendered at most maxSide pixels on its longer side on device (0 the process
// default, 1 the CPU, 2 the GPU), the decoded photo turned by orientation (EXIF 1 to 8) before its
// geometry. Null on failure; error (when given) receives the chain error: code 1 "invalid develop
// request" or code 3 "the renderer could not develop <file name>".
CGImageRef JWRawDevelopImageFromRequest(const std::string& path, const ns::Dict& develop, int64_t maxSide,
                                        int32_t device, ns::Error* error, int32_t orientation = 1);

// The same request for a picture that is only drawn at 8 bits: an HDR develop delivered in sRGB
// without an assigned profile comes as the 8-bit sRGB frame of JWRawDevelopSDRFrameFromF16 (the
// bytes that drawing the request's 16-bit image gives); any other develop as the request gives it.
CGImageRef JWRawDevelopFrameFromRequest(const std::string& path, const ns::Dict& develop, int64_t maxSide,
                                        int32_t device, ns::Error* error, int32_t orientation = 1);

// The picture JWRawDevelopImageFromRequest makes of a request that asks no HDR delivery, at a
// maxSide of at least 1024 (16-bit sRGB), handed over as it is developed instead of held whole:
// `begin` once with its size (false stops the develop), then `row` with each row of width RGBA
// values, bit for bit that picture's row (alpha at its maximum), from any thread, rows of
// different bands at once. *taken (when given) tells a request this road does not serve (false:
// nothing was developed; the caller asks for the whole picture) from a develop that failed (true,
// error set as JWRawDevelopImageFromRequest sets it, and the sink may have begun).
bool JWRawDevelopRowsFromRequest(const std::string& path, const ns::Dict& develop, int64_t maxSide,
                                 int32_t device,
                                 const std::function<bool(int32_t width, int32_t height)>& begin,
                                 const std::function<void(int32_t y, const uint16_t* row)>& row, bool* taken,
                                 ns::Error* error, int32_t orientation = 1);

// A render's rows of halves handed on to a caller's rows of 16-bit values: each row the values
// JWRawDevelopImageFromF16Memory writes in place over a whole wide picture, made in a row of the
// calling band's thread's own. Lives while the render runs; not copied.
// With an SDR delivery given (kept by the caller while the render runs), the rows are linear
// halves and each is delivered through it instead.
class JWSixteenBitRows {
public:
  JWSixteenBitRows(const std::function<bool(int32_t width, int32_t height)>& begin,
                   const std::function<void(int32_t y, const uint16_t* row)>& row,
                   const JWSDRRowDelivery* delivery = nullptr);
  JWSixteenBitRows(const JWSixteenBitRows&) = delete;
  JWSixteenBitRows& operator=(const JWSixteenBitRows&) = delete;
  const JWRenderRowSink& sink() const { return sink_; }

private:
  JWRenderRowSink sink_;
  size_t rowPixels_ = 0; // set by begin, before any row comes
};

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
