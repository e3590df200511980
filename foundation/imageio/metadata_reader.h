// SPDX-License-Identifier: GPL-3.0-or-later
// Fills the metadata record's TIFF, EXIF, GPS and auxiliary lens facts from a container's blocks.
#pragma once

#include "foundation/imageio/container_info.h"
#include "foundation/imageio/image_metadata_record.h"

#include <string>
#include <string_view>

namespace vxlib::imageio {

// Reads the EXIF block (or the TIFF page) of `info` with the EXIF/TIFF reader, takes the camera
// make, model and orientation from XMP when EXIF lacks them, sets the effective orientation, and
// reads the auxiliary lens facts from XMP. Fields that nothing provides keep their values.
void readMetadata(const ContainerInfo& info, std::string_view typeIdentifier,
                  pm::model::ImageMetadataRecord& record);

// The value of a simple XMP property written as an attribute (name="value") or as an element
// (<name>value</name>), with XML character references decoded; empty when absent.
std::string xmpSimpleValue(std::string_view xmp, std::string_view qualifiedName);

} // namespace vxlib::imageio
