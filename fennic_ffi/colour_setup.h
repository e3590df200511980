// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the camera-to-sRGB colour model of a decode from the raw image's white balance and
// colour matrices, or reports that none can be built.
#pragma once

#include "fennic_ffi/internal.h"
#include "fennic_ffi/proxy_colour.h"

#include <array>
#include <optional>
#include <string>

namespace fennic {

using Matrix3 = std::array<float, 9>; // row by row

// Bradford matrix adapting XYZ from the light source's white point to D65 (identity for D65
// and for codes without a known white point).
Matrix3 bradfordToD65(uint16_t light_source);

// The colour model, or none (then the decode only applies white balance).
std::optional<ProxyColourModel> buildProxyColourModel(const RawImage& raw, float black, float range,
                                                      const std::string& extension);

} // namespace fennic
