// SPDX-License-Identifier: GPL-3.0-or-later
// Develop slots a sidecar carries only under their older process-version field names.
#pragma once

#include "foundation/compat/ns_any.h"
#include "xmp/xmp_tag_scan.h"

#include <cstdint>
#include <string_view>

namespace pm::decode {

// Puts at rest ("cr.adj.<slot>" = the slot's default) every slot with an alternative field name
// whose sidecar holds a finite number only under the alternative name (for example Exposure without
// Exposure2012), when the develop map holds a value that differs from the default. Keys that are
// absent are not added. Logs one "develop" line when it changed any; returns how many it set.
int32_t restLegacySliders(std::string_view sidecarText, ns::Dict& developMap);
// The same from a scan already made of the text (pm::xmp::scanXmpText).
int32_t restLegacySliders(const pm::xmp::XmpScan& scan, ns::Dict& developMap);

} // namespace pm::decode
