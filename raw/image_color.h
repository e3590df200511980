// SPDX-License-Identifier: GPL-3.0-or-later
// The colour description of a decoded raster image: HDR transfer, wide primaries, colour space name.
#pragma once

#include "foundation/imageio/image_metadata_record.h"

#include <optional>
#include <string>
#include <string_view>

namespace pm::model {

struct ImageColorInfo {
  bool isFloat = false;
  bool hdrTransfer = false; // PQ or HLG
  // Reserved: this reader leaves them empty and false; the preview decoding reads only the flag.
  std::optional<double> reserved1;
  bool reservedFlag = false;
  std::optional<double> reserved2;
  bool wideGamut = false; // primaries reach beyond sRGB
  std::optional<std::string> profileName;
  bool operator==(const ImageColorInfo&) const = default;
};

// The extension of the path's last component without its dot (trailing "/" ignored; ":" is an
// ordinary byte). A leading dot starts no extension, "." and ".." have none, and "name." gives "".
std::string extensionWithoutDot(std::string_view path);

// The colour description of an image read with the given metadata; nothing for a RAW source
// (recognised by the path's extension). The path may be empty.
std::optional<ImageColorInfo> describeImageColor(const ImageMetadataRecord& metadata,
                                                 std::string_view sourcePath);

} // namespace pm::model
