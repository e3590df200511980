// SPDX-License-Identifier: GPL-3.0-or-later
// The interface accent and the choice of its text colour by contrast.
#include "win/shell/accent.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pm::app {
namespace {

// Packs a background colour and the text colour derived from it into one 64-bit word, so a reader
// never sees the one without its match. The setter mixes a very dark and a very light candidate
// out of the background and keeps the one with the higher contrast. The word is 0 until the first
// set.
std::atomic<uint64_t> accent{0};

double linear(uint8_t c) {
  const double x = c / 255.0;
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

uint8_t toward(uint8_t c, double target, double amount) {
  // 205 towards 0 by 0.88 gives 24.6, stored as 25; towards 255 by 0.9 it gives 250.
  const double v = std::clamp(c + (target - c) * amount, 0.0, 255.0);
  return static_cast<uint8_t>(std::round(v)); // halves away from zero
}

} // namespace

uint64_t interfaceAccent() {
  return accent.load();
}

void setInterfaceAccent(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const auto text = deriveAccent(r, g, b);
  const uint64_t low = uint64_t(r) | uint64_t(g) << 8 | uint64_t(b) << 16 | uint64_t(a) << 24;
  const uint64_t high = uint64_t(text[0]) | uint64_t(text[1]) << 8 | uint64_t(text[2]) << 16;
  accent.exchange(low | high << 32);
}

double relativeLuminance(uint8_t r, uint8_t g, uint8_t b) {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

std::array<uint8_t, 3> deriveAccent(uint8_t r, uint8_t g, uint8_t b) {
  const std::array<uint8_t, 3> dark = {toward(r, 0, 0.88), toward(g, 0, 0.88), toward(b, 0, 0.88)};
  const std::array<uint8_t, 3> light = {toward(r, 255, 0.9), toward(g, 255, 0.9), toward(b, 255, 0.9)};
  const double l = relativeLuminance(r, g, b);
  const double ld = relativeLuminance(dark[0], dark[1], dark[2]);
  const double ll = relativeLuminance(light[0], light[1], light[2]);
  // The lighter luminance is on top, so neither ratio falls below 1. For black the dark candidate
  // is black too, ratio 1, and light wins.
  const double darkContrast = (l + 0.05) / (ld + 0.05);
  const double lightContrast = (ll + 0.05) / (l + 0.05);
  return darkContrast >= lightContrast ? dark : light;
}

} // namespace pm::app
