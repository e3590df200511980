// SPDX-License-Identifier: GPL-3.0-or-later
// The node-mask questions and the linear blend of the renderer.
#include "develop/node_masks.h"

#include "develop/develop_preparation.h"
#include "develop/local_maps.h"

namespace pm::develop {

bool JWHasNodeMasks(const JWAdjustValues& values) {
  if (!values.maskLimitsNode || (values.sectionsBypassed & kBypassMasks) != 0) return false;
  if (!values.spotsJson.empty()) return true;
  return !values.masksJson.empty() && JWMasksHaveActiveLayer(values.masksJson);
}

bool JWApplyNodeMasksBanded(const RasterRef& source, const JWAdjustValues& values, uint16_t* pixels,
                            int32_t width, int32_t height) {
  return JWBlendMaskedSourceLinear(source, values, pixels, width, height);
}

} // namespace pm::develop
