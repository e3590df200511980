// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC encoding through libheif (loaded at run time); callable from any thread.
#pragma once

#include "foundation/imageio/image_encoder.h"

#include <string>

namespace pm::heif {

// Encodes an 8-bit HEIC with libheif's HEVC encoder; false with error set when libheif or its
// encoder is missing or the encode fails.
bool encode(const vxlib::imageio::PixelView& view, const vxlib::imageio::EncodeOptions& options,
            std::string& bytes, std::string& error);

} // namespace pm::heif
