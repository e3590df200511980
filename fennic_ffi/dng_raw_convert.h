// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded raw image described in the form the DNG writer reads.
#pragma once

#include "fennic_ffi/dng_raw_image.h"
#include "fennic_ffi/internal.h"

namespace fennic {

// Everything but the samples: layout, levels, pattern, colour and camera facts. The bits per
// sample are the width of the largest white level (at least 2).
DngRawImage dngImageDescription(const RawImage& raw);

} // namespace fennic
