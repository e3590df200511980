// SPDX-License-Identifier: GPL-3.0-or-later
// The libraries' direct road of an export: a JPEG that needs no develop (no develop settings away
// from neutral, no crop; a resize, the file's and the sidecar's orientation allowed) written as
// JPEG or TIFF in sRGB (no profile, or one that matches sRGB within rounding), or in its own wide
// colours with its own profile, is decoded by libjpeg-turbo at the DCT scale nearest above
// the asked size, resampled to the exact size, turned upright once and handed to the writer as
// 8-bit pixels (at full size and upright, re-coded as it decodes, never held whole), without the
// develop, the colour classification or the format preparation of the rendering road. Every export road (the
// Convert command, Quick Export, pmtool export and the assistant's convert) asks directRoadOf, so one photo
// takes one road whichever way it is exported; anything the road does not promise to render as the other does
// goes the other way.
//
// Callable from any export thread, several at once; nothing is kept between calls.
#pragma once

#include "export/export_formats.h"
#include "export/format_preparation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm::exportsvc {

// What the direct road needs to know of a photo it takes.
struct DirectRoad {
  int32_t sourceWidth = 0, sourceHeight = 0; // as stored, before any turn
  int32_t fileOrientation = 1;               // the file's EXIF orientation, 1 to 8
  int32_t longEdge = 0;                      // the decoded long edge: the asked one, or the source's
  // Full size and upright: the decoded rows go straight into the encoder (a strip at a time into
  // libjpeg-turbo's, row by row into the TIFF writer), and the picture is never held whole.
  bool transcodes = false;
  // The photo's own profile, embedded with its pixels, when its wide colours are kept; empty when
  // they are sRGB and the named sRGB profile goes with them.
  std::string ownProfile;
};

// The direct road of source with settings, or none when the photo takes the rendering road: not a
// JPEG, a RAW or HDR file, CMYK, a sidecar with edits or a crop, a format other than JPEG and TIFF,
// a colour space other than the photo's own and sRGB, colours other than sRGB for sRGB, colours
// other than sRGB or wide ones of a readable RGB profile for the photo's own, or the program's
// model not there to say what the sidecar holds. Reads the file's header.
std::optional<DirectRoad> directRoadOf(const std::string& source, const ConvertSettings& settings);

// The photo on its road as the picture the writers take: 8-bit RGBA, opaque, upright (the file's
// orientation and the sidecar's turn applied once), sRGB with the sRGB profile to embed (or its own
// colours with its own profile); or, when the road transcodes, the file already coded with the
// writer's options for settings (into a TIFF: the JPEG's bytes, which the writer re-codes into the
// file as it decodes them). Texts: the
// decoder's or the transcoder's message or "the file could not be decoded", "could not apply the
// sidecar orientation: " + why.
bool pictureOnDirectRoad(const std::string& source, const DirectRoad& road, const ConvertSettings& settings,
                         ExportPicture& picture, std::string* error = nullptr);

} // namespace pm::exportsvc
