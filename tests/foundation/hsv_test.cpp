// SPDX-License-Identifier: GPL-3.0-or-later
// HSV to RGB: each sector's rising and falling channel, grey without saturation, wrapped hues.
#include "foundation/hsv.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Hsv, EachSectorMixesTheRightChannels) {
  struct Case {
    double hue, saturation, value;
    double r, g, b;
  };
  // At s = 0.5, v = 0.8 the lowest channel is 0.4; a sector's middle puts its moving channel
  // halfway between 0.4 and 0.8.
  const std::vector<Case> cases = {
      {0, 0.5, 0.8, 0.8, 0.4, 0.4},
      {0.5 / 6, 0.5, 0.8, 0.8, 0.6, 0.4},
      {1.5 / 6, 0.5, 0.8, 0.6, 0.8, 0.4},
      {2.5 / 6, 0.5, 0.8, 0.4, 0.8, 0.6},
      {3.5 / 6, 0.5, 0.8, 0.4, 0.6, 0.8},
      {4.5 / 6, 0.5, 0.8, 0.6, 0.4, 0.8},
      {5.5 / 6, 0.5, 0.8, 0.8, 0.4, 0.6},
      {1.0 / 3, 1, 1, 0, 1, 0},
      {2.0 / 3, 1, 0.5, 0, 0, 0.5},
      {0.37, 0, 0.3, 0.3, 0.3, 0.3},  // no saturation: grey
      {1.25, 1, 1, 0.5, 1, 0},        // wraps to 0.25
      {-0.25, 1, 1, 0.5, 0, 1},       // wraps to 0.75
      {-1e-17, 1, 1, 1, 0, 0},        // a rounding step below 0: red, not past the last sector
      {7.0, 0.5, 0.8, 0.8, 0.4, 0.4}, // whole turns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hue);
    const pm::colour::Rgb rgb = pm::colour::hsvToRgb(c.hue, c.saturation, c.value);
    EXPECT_NEAR(c.r, rgb.r, 1e-9);
    EXPECT_NEAR(c.g, rgb.g, 1e-9);
    EXPECT_NEAR(c.b, rgb.b, 1e-9);
  }
}

} // namespace
