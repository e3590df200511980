// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC encoding through libheif.
#include "foundation/imageio/heif_encoder.h"

namespace pm::heif {

bool encode(const vxlib::imageio::PixelView&, const vxlib::imageio::EncodeOptions&, std::string& bytes,
            std::string& error) {
  bytes.clear();
  error = "HEIC encoding needs libheif (libheif.so.1) with its HEVC encoder";
  return false;
}

} // namespace pm::heif
