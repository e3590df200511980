// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing a rendered photo for an export format and colour-space choice: transparency the format
// cannot keep is flattened on black, the colours are converted into the destination space (sRGB
// where the format carries no profile), 16-bit pixels are narrowed for 8-bit formats, and the ICC
// profile the writer embeds is chosen.
//
// Callable from any export thread; no state. Failures are results with the reason in the optional
// error text; warnings are appended to the optional notes.
#pragma once

#include "export/export_formats.h"
#include "foundation/imageio/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::exportsvc {

// What the writers take: RGBA 8 or 16-bit pixels with straight alpha, and the profile to embed.
struct ExportPicture {
  vxlib::imageio::Image image; // its ICC field holds iccProfile; colour tag sRGB when isSRGB, else 0
  std::string iccProfile;      // embedded; empty when none is
  bool isSRGB = true;          // the pixels are sRGB
  // The whole file already coded for the format (the direct road re-codes a JPEG as it decodes
  // it), without the metadata the writer carries in unless metadataCarried; the image then has
  // its size and no pixels.
  std::string encoded;
  // encoded was coded ahead with the photo's metadata in it (a TIFF, whose metadata goes into its
  // own directories as it is coded), or with metadataError saying why it carries none.
  bool metadataCarried = false;
  std::string metadataError;
  // The direct road into a TIFF: the source JPEG, which the writer re-codes into the file as it
  // decodes it (a full-size TIFF is then never held whole); the image has its size and no pixels.
  std::vector<uint8_t> recodedJpeg;
};

// Prepares image (taken over, whether or not the call succeeds) for the format and colour-space
// choice (a ColorSpace value). Texts: "no pixels", "HDR export is not available on Linux", "the
// transparency could not be flattened: " + why, "the colour conversion to " + the choice's label +
// " failed", "the colour profile of the destination space could not be written". Notes: "the
// embedded ICC profile is not an RGB profile this build can convert: the pixels are written as
// sRGB, as the grid shows them", the format's name + " cannot carry a colour profile: the pixels
// are converted to sRGB".
bool prepareForFormat(vxlib::imageio::Image&& image, const ExportFormatRow& format, int32_t colorSpace,
                      ExportPicture& picture, std::string* error = nullptr,
                      std::vector<std::string>* notes = nullptr);

} // namespace pm::exportsvc
