// SPDX-License-Identifier: GPL-3.0-or-later
// HSV to RGB by the six sectors of the hue circle.
#include "foundation/hsv.h"

#include <cmath>

namespace pm::colour {

Rgb hsvToRgb(double hue, double s, double v) {
  const double h6 = (hue - std::floor(hue)) * 6;
  const double fl = std::floor(h6);
  // A hue a rounding step below a whole turn gives h6 == 6: sector 0 again.
  const int sector = (int(fl) % 6 + 6) % 6;
  const double f = h6 - fl;
  const double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  switch (sector) {
  case 0:
    return {v, t, p};
  case 1:
    return {q, v, p};
  case 2:
    return {p, v, t};
  case 3:
    return {p, q, v};
  case 4:
    return {t, p, v};
  default:
    return {v, p, q};
  }
}

} // namespace pm::colour
