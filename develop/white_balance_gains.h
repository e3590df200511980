// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's white-balance gains from the temperature and tint sliders, shared by the develop
// kernel's uniforms and the noise-reduction pass. Pure; any thread.
#pragma once

#include "develop/develop_vec.h"

namespace pm::develop {

// Temperature T and tint N in slider units (−100..100): red, green and blue gains, each at least
// 0.05 before they are divided by their Rec. 709 luminance, so that a neutral grey keeps its.
Vec3f JWWhiteBalanceGains(float temperature, float tint);

} // namespace pm::develop
