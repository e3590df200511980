// SPDX-License-Identifier: GPL-3.0-or-later
// Mask lists of AI masks: a newly computed raster component (of a kind, or of objects inside a
// drawn box) wrapped in a one-layer list, the swap of a list's objects component, new bitmap ids
// that make raster components be computed again, and whether a list can be regenerated. The
// computations run off the UI thread (the request refuses it); the text edits take no lock.
#pragma once

#include "editor/mask_list_json.h"

#include <optional>
#include <string>

namespace pm::editor {

// A raster component of the kind (feather 30 for "depth", else 10) with its raster from the store.
JWMaskComponent makeRasterComponent(const std::string& rasterKind, const std::string& bitmapId,
                                    const std::string& modelText, float straightenAngle);

// The one-layer list of a newly computed raster component of the kind; none with *error (when
// given) saying why: "Unknown mask kind", or the computation's reason.
std::optional<std::string> computeRasterMaskList(const std::string& rasterKind, const std::string& photoPath,
                                                 double straightenAngle, std::string* error = nullptr);

// The one-layer list of a newly computed objects component limited to the rectangle (x, y, width,
// height in photo fractions); its stored box is clamped to 0..1.
std::optional<std::string> computeObjectsBoxMaskList(double x, double y, double width, double height,
                                                     const std::string& photoPath, double straightenAngle,
                                                     std::string* error = nullptr);

// The one-layer list of an objects component without a bitmap (boxes are drawn afterwards).
std::string emptyObjectsMaskList();

// The first objects component of the first layer replaced by the replacement list's first
// component (or, without a replacement text, an empty objects component), keeping its subtract,
// invert and feather; none without such a component or with an unreadable replacement.
std::optional<std::string> replaceObjectsComponent(const std::string& text,
                                                   const std::optional<std::string>& replacement);

// The first 32 hexadecimal digits of SHA-256 of "vorsk.mask.rebind|<id>|<salt>"; empty when the
// digest fails.
std::string rebindBitmapId(const std::string& bitmapId, const std::string& salt);

// Every raster component of the first layer that has a bitmap id gets a new one (salted with
// "regenerate|" + salt) and loses its raster; none when nothing changed.
std::optional<std::string> regenerateRasterMasks(const std::string& text, const std::string& salt);

// The text holds a raster component and no raster component without a bitmap id (a plain search).
bool canRegenerateMaskList(const std::string& text);

} // namespace pm::editor
