// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's develop function: a photo and a develop map in, pixels out. It runs the layer chain
// and the OpenFX step of a develop through the chain runner (the plain develop request knows
// neither), folds an HDR render into SDR when the display cannot show HDR, and gives small RGBA
// previews for measuring (auto white balance, negative measuring, spot maps, preset previews).
//
// Every function may run on any thread, several at once: nothing is shared but the renderer seam,
// which only tests replace. The RAW engine selection and decoder override are per thread and are
// put back before each function returns.
#pragma once

#include "decode/chain_step.h"
#include "foundation/compat/cg_image.h"
#include "foundation/compat/ns_any.h"
#include "foundation/compat/ns_error.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::editor {

// The develop at longEdge pixels on its longer side (the caller releases the image); null when
// the renderer gave none, with *error filled by it when given. Keys beginning "pm." never reach the
// renderer; "pm.chain" (a text) adds the chain's enabled layers as further steps. An "hdr" output
// is folded into SDR unless hdrOutput is on.
CGImageRef developImage(const std::string& path, const ns::Dict& develop, int64_t longEdge, ns::Error* error,
                        bool hdrOutput);
// developImage with HDR output off.
CGImageRef developSdrImage(const std::string& path, const ns::Dict& develop, int64_t longEdge,
                           ns::Error* error);
// developImage with HDR output on while the stage shows HDR: the editor host's develop function.
// While the stage shows SDR, a develop delivered in sRGB comes as the 8-bit frame the stage draws
// (the bytes rasterize gives for developImage's 16-bit picture).
CGImageRef developImageForDisplay(const std::string& path, const ns::Dict& develop, int64_t longEdge,
                                  ns::Error* error);

// How a picture shown outside the editor is made of a develop: the frame as the editor draws it,
// or the photo turned as it is shown and sized as an export sizes its picture.
struct PictureShape {
  int32_t orientation = 1;  // EXIF 1 to 8, from the photo's own orientation to the one it is shown in
  bool pictureEdge = false; // the long edge is the picture's, after its crop (foundation/picture_edge.h)
  int32_t width = 0; // with pictureEdge, the picture made this wide (its long edge at most the one asked)
};

// The develop with the photo's effective camera profile, SDR, as 8-bit premultiplied RGBA rows of
// width × 4 bytes (sRGB); width and height are written only when pixels come back. A "cr.source"
// of "fennic" or "apple" (any letter case) sets this thread's decoder override for the render.
std::optional<std::vector<uint8_t>> renderDevelopPreview(const std::string& path, const ns::Dict& develop,
                                                         int64_t longEdge, int64_t& width, int64_t& height,
                                                         const PictureShape& shape = {});

// A half-float extended linear sRGB image (premultiplied) as 16-bit sRGB with a highlight roll-off
// from 0.8 up to its peak, its alpha kept straight beside the colour when it has transparency; any
// other image is returned as it is. Takes over the caller's reference.
CGImageRef foldHdrToSdr(CGImageRef image);
// One pixel of the fold under the render's peak (already limited to 1..64): the stored 16-bit R, G, B.
std::array<uint16_t, 3> foldHdrPixel(float r, float g, float b, float peak);

// The two renderer doors the develop function uses; tests record through them.
struct DevelopRenderers {
  // The plain develop request.
  std::function<CGImageRef(const std::string& path, const ns::Dict& develop, int64_t longEdge,
                           ns::Error* error)>
      request;
  // The chain runner, with in-memory hand-over (the fakes develop every photo as it is stored).
  std::function<CGImageRef(const std::string& path, const pm::decode::ChainStepList& steps, int64_t longEdge,
                           ns::Error* error)>
      chain;
};
// Replaces the doors (empty members: the develop renderer's own); for tests, set before any
// develop runs.
void setDevelopRenderersForTesting(DevelopRenderers renderers);

} // namespace pm::editor
