// SPDX-License-Identifier: GPL-3.0-or-later
// The property dictionary of an image source: an image-properties record as keys and values.
#pragma once

#include "foundation/compat/ns_dict.h"
#include "foundation/imageio/image_metadata_record.h"

// The dictionary of one image: "PixelWidth", "PixelHeight" and "Orientation" always; other
// numbers only when known, texts only when not empty, lists only when not empty; "{TIFF}",
// "{Exif}", "{ExifAux}" and "{GPS}" only when they received at least one key.
ns::Dict imagePropertyDictionary(const pm::model::ImageMetadataRecord& record);
