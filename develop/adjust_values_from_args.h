// SPDX-License-Identifier: GPL-3.0-or-later
// The develop settings record of a render built from its arguments: the slots clamped to their
// ranges, the curve and HSL lookup strips, the loaded LUT, the look number, the wheel block, and
// the mask, spot, node and HDR fields. The renderer fills the fields that depend on the decoded
// picture afterwards.
//
// Pure apart from the process-wide LUT cache; any thread.
#pragma once

#include "develop/adjust_values.h"
#include "develop/render_args.h"

namespace pm::develop {

// The look names by their number (1 to 4), compared exactly.
inline constexpr const char* kDevelopLookNames[] = {"bw", "kodak-portra-400", "kodak-kodachrome-64",
                                                    "kodak-tri-x-400"};

void JWAdjustValuesFromArgs(JWAdjustValues& values, const JWRawDevelopArgs& args);

} // namespace pm::develop
