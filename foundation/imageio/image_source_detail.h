// SPDX-License-Identifier: GPL-3.0-or-later
// Shared steps of the image source operations (internal to the image layer).
#pragma once

#include "foundation/imageio/image_source.h"

namespace vxlib::imageio::detail {

// The record of image index: from the source's cache, else read from the file and cached. False
// with the reader's text as the last failure.
bool readSourceRecord(const VXImageSource& source, uint64_t index, pm::model::ImageMetadataRecord& record);

// False with "no image source" or "the file has no image <index>" as the last failure.
bool checkSourceIndex(CGImageSourceRef source, uint64_t index);

} // namespace vxlib::imageio::detail
