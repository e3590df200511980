// SPDX-License-Identifier: GPL-3.0-or-later
// Develop slots a sidecar carries only under their older process-version field names.
#pragma once

#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <string_view>

namespace pm::decode {

// Puts at rest ("cr.adj.<slot>" = the slot's resting value) every slot the sidecar carries only
// under its older field, and returns how many it set. Not yet built: sets nothing and returns 0
// (the first call logs "stand-in: pm::decode::restLegacySliders").
int32_t restLegacySliders(std::string_view sidecarText, ns::Dict& developMap);

} // namespace pm::decode
