// SPDX-License-Identifier: GPL-3.0-or-later
// An export's writers: one prepared picture encoded into the chosen format with its ICC profile at
// 72 dpi, the source's metadata carried into the encoded bytes, and the file written once, whole;
// a TIFF is written into its file as it is coded, its metadata laid into its own directories.
// When the metadata cannot be written the picture is written without it, with a note.
//
// Callable from any export thread, several at once; every call encodes on its own.
#pragma once

#include "export/export_formats.h"
#include "export/format_preparation.h"
#include "foundation/imageio/image_encoder.h"

#include <string>
#include <string_view>
#include <vector>

namespace pm::exportsvc {

// Writes the picture to destination (created or replaced, in place through writeWholeFile: not
// synced, which the part file's claim does); a picture already coded is written as it is, with the
// metadata carried in. A TIFF not coded yet is written as it is coded (writeFileAsCoded), its
// metadata in its own directories. metadataSource is the photo whose
// metadata travels, empty for none. Texts: "this build has no encoder for this format", "the
// pixels are not 8 or 16 bit RGBA", "the pixels are premultiplied", "empty image", "16-bit pixels
// for a format that holds 8", "the pixels are not sRGB and the file would carry no profile", the
// step failures of "the encoder" and "writing the file", "the encoder wrote nothing". Notes: the
// format's name + ": this encoder cannot hold EXIF / IPTC / GPS — metadata not kept", "the
// metadata could not be written (" + why + "): the file has none".
bool writePicture(const ExportPicture& picture, const ExportFormatRow& format, double quality,
                  const std::string& metadataSource, const std::string& destination,
                  std::string* error = nullptr, std::vector<std::string>* notes = nullptr);

// Codes the picture as writePicture would before it carries the metadata in, into
// picture.encoded, and drops its pixels (the size stays): for a picture prepared ahead of its
// writing, on a thread of its own. Only formats whose coding takes no metadata (all but AVIF); a
// TIFF is coded with the metadata of metadataSource in it (the one writePicture will be given;
// empty for none), as writePicture codes it in place. A picture writePicture would refuse, or
// that the encoder fails, is left as it is, for writePicture to meet the failure. False when it
// was left.
bool encodeAhead(ExportPicture& picture, const ExportFormatRow& format, double quality,
                 const std::string& metadataSource = {});

// The encoder's options for a picture of the format: quality, upright, 72 dpi, the profile when
// the format carries one.
vxlib::imageio::EncodeOptions encoderOptions(const ExportPicture& picture, FormatId id, double quality);

// A failed step: its name + " failed (" + the library's message + ")".
std::string stepFailure(std::string_view step, std::string_view message);

// The file exists and holds at least one byte.
bool fileHasContent(const std::string& path);

} // namespace pm::exportsvc
