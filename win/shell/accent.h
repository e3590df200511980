// SPDX-License-Identifier: GPL-3.0-or-later
// The interface accent: one process-wide colour with the text colour drawn on it.
#pragma once

#include <array>
#include <cstdint>

namespace pm::app {

// Low 32 bits: the accent as bytes red, green, blue, alpha (red lowest); high 32 bits: the text
// colour on it as red, green, blue and a zero byte. Written with one atomic exchange; read
// without a lock by drawing code on any thread.
uint64_t interfaceAccent();
void setInterfaceAccent(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// The WCAG relative luminance of an 8-bit sRGB colour.
double relativeLuminance(uint8_t r, uint8_t g, uint8_t b);
// The darker (12 %) or lighter (90 % towards white) companion of a colour, whichever contrasts
// more with it; a tie picks the darker.
std::array<uint8_t, 3> deriveAccent(uint8_t r, uint8_t g, uint8_t b);

} // namespace pm::app
