// SPDX-License-Identifier: GPL-3.0-or-later
// A preset laid over a develop at an amount, as the presets list applies and previews it.
#pragma once

#include "foundation/compat/ns_any.h"

namespace pm::editor {

// The preset merged over the base (the base keeps its own keys, its lens switches when the
// preset has none and its bypassed sections when the preset has none) at amount 0 to 100: the
// 101 slots move linearly from the base to the merged values, every other key is the base's
// below 50 and the preset's from 50 on; 100 or more gives the merged develop itself.
ns::Dict blendPreset(const ns::Dict& preset, const ns::Dict& base, double amount);

} // namespace pm::editor
