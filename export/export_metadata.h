// SPDX-License-Identifier: GPL-3.0-or-later
// An export's metadata carry-over: the source's IFD0 text tags, EXIF tags, GPS block and IPTC data
// copied into the exported file through Exiv2, or, when Exiv2 reads no IFD0, EXIF or GPS item from
// the source (a format it does not read), a fixed list of tags from the program's own metadata
// readers. The exported pixels are upright and resized, so the orientation is always 1 and the
// pixel size and colour-space tags are the exported picture's. The maker note never travels.
//
// Callable from any export thread, several at once; nothing is kept between calls.
#pragma once

#include "export/export_formats.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pm::exportsvc {

// The exported picture the tags describe.
struct ExportedFrame {
  int32_t width = 0;
  int32_t height = 0;
  bool isSRGB = true; // ColorSpace 1, else 65535 (uncalibrated)
};

// Writes the source's metadata into the encoded bytes of a JPEG, TIFF, PNG, JPEG 2000 or
// Photoshop file, in memory (PNG and JPEG 2000 carry the IPTC data as XMP). False with Exiv2's
// message when the file cannot take it; encoded is then unchanged.
bool copyMetadata(const std::string& source, FormatId format, const ExportedFrame& frame,
                  std::string& encoded, std::string* error = nullptr);
// The same, the file with its metadata written into withMetadata (which may be encoded itself),
// untouched on failure.
bool copyMetadata(const std::string& source, FormatId format, const ExportedFrame& frame,
                  const std::string& encoded, std::string& withMetadata, std::string* error);
// The same, the file with its metadata handed to use while Exiv2 holds it, never copied out (a
// full-size TIFF is tens of megabytes); use is not called on failure.
bool copyMetadata(const std::string& source, FormatId format, const ExportedFrame& frame,
                  const std::string& encoded, const std::function<void(std::string_view file)>& use,
                  std::string* error);

// The same metadata as an AVIF carries it: the EXIF data as a little-endian TIFF structure, and
// the IPTC data as an XMP packet (empty when there is none).
bool avifMetadata(const std::string& source, const ExportedFrame& frame, std::string& exif, std::string& xmp,
                  std::string* error = nullptr);

// The same metadata as Exiv2 writes it into a TIFF, for a TIFF writer to lay into the file's own
// directories as it codes the picture: a little-endian TIFF structure of the metadata alone (IFD0's
// texts and orientation, the IPTC data in IFD0's IPTC entry, and the EXIF and GPS IFDs).
bool tiffMetadata(const std::string& source, const ExportedFrame& frame, std::string& structure,
                  std::string* error = nullptr);

// Fault injection for tests: asked before the source is read (true: Exiv2 reads nothing from it)
// and before the metadata is written (true: the write fails). Process-wide; null removes it.
enum class MetadataStep { Read, Write };
using MetadataFaultHook = bool (*)(MetadataStep step, const std::string& sourcePath);
void setMetadataFaultHook(MetadataFaultHook hook);

} // namespace pm::exportsvc
