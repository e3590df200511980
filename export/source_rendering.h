// SPDX-License-Identifier: GPL-3.0-or-later
// An export's source rendering: one photo decoded at the asked long edge the way the browser
// shows it (RAW files and edited photos through the develop with their sidecar's settings, plain
// photos through the image decoders with the sidecar's orientation and crop, HDR tone-mapped to
// SDR), and the size of a full-size export. A RAW file of which only the embedded preview can be
// had is refused.
//
// Callable from any export thread, several at once; nothing is kept between calls. Failures are
// results: false with the reason in the optional error text. Warnings that do not stop a photo
// are appended to the optional list of notes.
#pragma once

#include "cache/render_recipe.h"
#include "foundation/imageio/image.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::exportsvc {

// Appends text to the notes when they are given and the text is not empty.
void addNote(std::vector<std::string>* notes, const std::string& text);

// The larger pixel dimension of the file by the image-properties reader, or by the TIFF/EXIF
// reader when that knows a larger one; 0 when neither knows the file.
int32_t sourceLongEdge(const std::string& path);

// Which long edge a rendering is asked for: the photo's whole frame's, inside which its crop is
// cut (the size the editor's frame and the thumbnails are made at), or the rendered picture's
// after its crop (the size an export writes).
enum class EdgeOf { frame, picture };

// Decodes the source at longEdge into image (RGBA 8 or 16 bit, upright, cropped, SDR). Texts:
// "the app model is not started", "no size was asked", "the source file is not reachable", "this
// RAW format is listed but no engine decodes it", "this file is not a photo", the decoder's
// message or "the file could not be decoded", "no pixels for this file", "no decoder develops
// this RAW file: only its embedded preview is available, and a preview is never exported" (with
// the decoder's reason in parentheses), "could not apply the sidecar orientation: " + why, "no
// pixels", "HDR photo: the SDR picture could not be made (" + why + ")", "the developed picture
// has a pixel format the export cannot write". With eightBits (the writer keeps 8 bits a channel
// and the picture's own space), a develop may deliver the 8-bit picture straight. With
// EdgeOf::picture a cropped photo is rendered at the frame size that gives its crop longEdge, never
// above the photo's own size: the picture is then never larger than its crop at full size.
bool renderSource(const std::string& path, int32_t longEdge, vxlib::imageio::Image& image,
                  std::string* error = nullptr, std::vector<std::string>* notes = nullptr,
                  bool eightBits = false, EdgeOf edgeOf = EdgeOf::frame);

// Turns a picture the decoder made upright by the file's own orientation (or whose orientation
// field still holds it, pixels not yet turned) into the orientation the photo's sidecar records.
// Text: "could not apply the sidecar orientation: " + why.
bool applySidecarTurn(const std::string& path, int32_t fileOrientation, vxlib::imageio::Image& image,
                      std::string* error = nullptr);

// The photo's current develop state from the installed source; none when the program's model is
// not there to say.
std::optional<pm::cache::XMPTransformState> developStateOf(const std::string& path);

// Where a photo's current develop state comes from: none when the program's model is not there
// to say (renderSource then fails with "the app model is not started").
using DevelopStateSource =
    std::function<std::optional<pm::cache::XMPTransformState>(const std::string& path)>;
// Replaces the source (process-wide); empty restores the default, the browser's thumbnail cache
// while the browser services run.
void setDevelopStateSource(DevelopStateSource source);
// The develop state read from the photo's sidecar through the process-wide sidecar cache, for
// programs that export without the browser (pmtool).
DevelopStateSource sidecarDevelopState();

} // namespace pm::exportsvc
