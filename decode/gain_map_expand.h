// SPDX-License-Identifier: GPL-3.0-or-later
// HDR images from gain-map photos: the SDR picture and its gain map decoded and combined into
// linear sRGB half floats, where 1.0 is SDR white; and the process-wide slot through which the
// develop core asks for them.
//
// Every function keeps its state on the stack and may run on any number of threads at once. The
// slot has no lock: it is filled once at start, before any reader runs.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::heif {
struct Api;
}

namespace pm::decode {

// (path, maxEdge, pixels, width, height): RGBA half floats, width × height × 4 values, rows
// in order; false leaves the outputs as they were.
using GainMapExpander = std::function<bool(const std::string& path, int maxEdge,
                                           std::vector<uint16_t>& pixels, int& width, int& height)>;

// The develop core's slot, empty until installGainMapExpander fills it; never destroyed.
GainMapExpander& gainMapExpanderSlot();

// Puts expandGainMapPixels into the slot, dropping what was there. Called once at the browser's start.
void installGainMapExpander();

// expandGainMap as packed half floats for the develop core, which passes the long edge of the SDR
// picture it already has.
bool expandGainMapPixels(const std::string& path, int maxEdge, std::vector<uint16_t>& pixels, int& width,
                         int& height);

// The HDR image of a JPEG or HEIF gain-map photo: RGBA half float, linear sRGB, orientation 1, at
// most maxEdge pixels on its long edge (0: full size). The map is applied at full strength. `out`
// is written only on success; `error` (may be null) receives one of: "no gain map this reader can
// apply", "the base image could not be decoded", "the gain map could not be read", "the gain map
// could not be decoded", "the gain map does not fit the picture", "the gain map could not be oriented".
bool expandGainMap(const std::string& path, int maxEdge, vxlib::imageio::Image& out, std::string* error);

// expandGainMap with a HEIF's gain map decoded through the given libheif binding (tests pass an
// altered copy of pm::heif::api() to stand for a library without an HEVC decoder).
bool expandGainMapWith(const pm::heif::Api& heif, const std::string& path, int maxEdge,
                       vxlib::imageio::Image& out, std::string* error);

// Half float of x for HDR output: 0 for zero, negative and NaN; 65504 (0x7BFF) for anything
// larger, so infinity never occurs; otherwise IEEE binary16, round to nearest even, subnormals kept.
uint16_t floatToHalf(float x);

} // namespace pm::decode
