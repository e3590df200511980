// SPDX-License-Identifier: GPL-3.0-or-later
// The one place a develop is rendered: the photo's source at the requested size through fit, lens
// correction, perspective, straighten, crop and the develop on the GPU or the CPU, then the steps
// on the finished half-float pixels (assigned ICC profile, an OpenFX plug-in, Lab curves and the
// masks that limit the node). Also the process-wide default develop device and the calling
// thread's "last develop ran on the GPU" flag.
//
// Reentrant: any number of threads may render at once; nothing here holds a lock.
#pragma once

#include "develop/render_args.h"
#include "develop/render_source.h"
#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::develop {

// Renders the photo at path (or base, when it holds a picture) into width × height RGBA halves,
// 8 bytes a pixel, rows packed: display-encoded sRGB in 0..1 with args.hdr off, linear extended
// sRGB with it on. bytes, width and height are emptied on entry; false means no result.
bool JWRawDevelopRenderEncodedF16WithArgs(const std::string& path, const JWRawDevelopArgs& args,
                                          const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                                          const JWRawDevelopRenderBase* base, int64_t maxSide,
                                          std::vector<uint8_t>& bytes, int32_t& width, int32_t& height);
// The same render left in pixel memory the caller takes over (width × height × 4 halves), for the
// callers that turn it into an image or the next step's source without a copy. False leaves
// `pixels` empty and both sizes 0.
bool JWRawDevelopRenderHalves(const std::string& path, const JWRawDevelopArgs& args,
                              const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                              const JWRawDevelopRenderBase* base, int64_t maxSide, HalfPixelMemory& pixels,
                              int32_t& width, int32_t& height);

// Where a render's rows go as they are made: `begin` once with the picture's size (false stops the
// render), then `row` once for every row of width RGBA halves, from any thread, rows of different
// bands at once.
struct JWRenderRowSink {
  std::function<bool(int32_t width, int32_t height)> begin;
  std::function<void(int32_t y, const uint16_t* row)> row;
};
// The same render handed to the sink row by row, the rows bit for bit those JWRawDevelopRenderHalves
// leaves. They come straight from the CPU develop when nothing works on the whole picture after it
// (no assigned profile, OpenFX plug-in or Lab curves) and no GPU draws it, so the picture itself is
// never held; otherwise from the finished picture. False: no result (the sink may have begun).
bool JWRawDevelopRenderRows(const std::string& path, const JWRawDevelopArgs& args,
                            const std::string& ofxPluginId, const ns::Dict& ofxParameters,
                            const JWRawDevelopRenderBase* base, int64_t maxSide, const JWRenderRowSink& sink,
                            int32_t& width, int32_t& height);

// The process-wide default device: with device 0 a develop runs on the GPU only when this is on.
void JWSetGPUDevelopDefault(bool on);
// Whether the calling thread's last develop ran on the GPU.
bool JWDevelopUsedGPU();

} // namespace pm::develop
