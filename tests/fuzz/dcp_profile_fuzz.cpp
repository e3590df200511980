// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the Classic engine's DCP parser: any bytes give a profile or an error text.
#include "raw/mgraw_camera_profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const mgraw::CameraProfileResult r = mgraw::parseCameraProfile(data, size);
  if (r.profile.has_value() == !r.error.empty()) std::abort(); // exactly one of the two
  if (r.profile) {
    for (const auto* map : {&r.profile->hueSatMap1, &r.profile->hueSatMap2, &r.profile->lookTable})
      if (*map && (*map)->entries.size() !=
                      size_t(3) * (*map)->dims.hue * (*map)->dims.saturation * (*map)->dims.value)
        std::abort();
    if (r.profile->toneCurve) {
      const float y = r.profile->toneCurve->evaluate(0.5f);
      if (!(y >= 0 && y <= 1)) std::abort();
    }
  }
  return 0;
}
