// SPDX-License-Identifier: GPL-3.0-or-later
// HSV to RGB, for the colour pickers and hue bars of the editor and the toolkit.
#pragma once

namespace pm::colour {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// The colour of a hue, saturation and value. The hue is in turns, any real number: 0, 1/3 and
// 2/3 are red, green and blue, and a hue outside [0, 1) wraps round (1.25 is 0.25, -0.25 is
// 0.75). Saturation and value are in [0, 1]; a saturation of 0 gives the grey of the value.
Rgb hsvToRgb(double hue, double saturation, double value);

} // namespace pm::colour
