// SPDX-License-Identifier: GPL-3.0-or-later
// White-balance gains (see the header).
#include "develop/white_balance_gains.h"

#include <algorithm>

namespace pm::develop {

// Turns the two sliders into channel gains and divides them by their luminance-weighted sum.
Vec3f JWWhiteBalanceGains(float temperature, float tint) {
  const float t = temperature / 100.0f * 0.35f;
  const float n = tint / 100.0f;
  const float c = n * 0.08f;
  const float red = std::max(0.05f, 1.0f + t + c);
  const float green = std::max(0.05f, 1.0f - n * 0.25f);
  const float blue = std::max(0.05f, 1.0f - t + c);
  // The 0.05 floors keep d positive; temperature 100 and tint 0 make it about 1.049.
  const float d = 0.2126f * red + 0.7152f * green + 0.0722f * blue;
  return {red / d, green / d, blue / d};
}

} // namespace pm::develop
