// SPDX-License-Identifier: GPL-3.0-or-later
// The calls the renderer makes into the develop core, replaceable by tests so that they can count
// them, see the settings a develop receives and make a device fail to order.
#pragma once

#include "develop/adjust_values.h"
#include "develop/raster.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::develop {

struct RendererCalls {
  // The develop on the GPU / on the CPU (JWDevelopToF16GPU / JWDevelopToF16CPU).
  using Develop =
      std::function<bool(const RasterRef& image, const JWAdjustValues& values, bool preserveHighlights,
                         std::vector<uint16_t>& pixels, int32_t* width, int32_t* height)>;
  Develop developGPU;
  Develop developCPU;
  // Brings the AI mask rasters of a mask list up to date (JWRegenerateRasterMasks).
  std::function<bool(const std::string& masksText, const RasterRef& image, const std::string& path)>
      refreshMasks;
};

// Replaces the calls; an empty member makes the real call. Install before renders start.
void JWInstallRendererCalls(RendererCalls calls);

// The source fitted to side (JWImageFittingSide), kept while the source lives for the next render
// of the same source at the same side.
RasterRef JWFittedSourceImage(const RasterRef& source, int32_t side);

namespace detail {
// Tests only: the GPU fall-back line may be written again.
void resetRendererFallbackLogForTesting();
} // namespace detail

} // namespace pm::develop
