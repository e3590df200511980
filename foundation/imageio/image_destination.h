// SPDX-License-Identifier: GPL-3.0-or-later
// Image destinations: one image with its properties written as a JPEG, PNG, TIFF or HEIC file.
//
// A destination is used by one thread at a time. The file is replaced atomically, so a failed
// write leaves the old file as it was. Failures set the calling thread's lastImageError().
#pragma once

#include "foundation/compat/cf_object.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_source_error.h"

#include <cstddef>
#include <string>

struct __CGImage;
using CGImageRef = const __CGImage*;

// A file to write and the one image (with its properties) to write into it.
struct VXImageDestination : __CFObject {
  std::string path;           // UTF-8
  std::string typeIdentifier; // "public.jpeg", "public.png", "public.tiff" or "public.heic"
  CGImageRef image = nullptr; // the one image added, counted; null until added
  ns::Dict properties;        // given with the image
  ns::Dict options;           // given when the destination was opened
  VXImageDestination() : __CFObject(&CFKindOperations<VXImageDestination>::table) {}
  ~VXImageDestination();
};
using CGImageDestinationRef = VXImageDestination*;

// Opens a destination for one image of the given type. Null with "no file" for a null or empty
// path, "writing <type> is not available on Linux yet" for other types (WebP included), and
// "only one image per file is written on Linux" for a count other than 1. options may be null.
CGImageDestinationRef CGImageDestinationCreateWithURL(const char* path, CFStringRef type, size_t count,
                                                      CFDictionaryRef options);

// Adds the image and a copy of its properties (may be null). Nothing when the destination or the
// image is null or an image was added already.
void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image,
                                CFDictionaryRef properties);

// Writes the file; false with the failure text. The destination keeps its image, so finalising
// again writes the file again.
bool CGImageDestinationFinalize(CGImageDestinationRef destination);

// The encode options a destination of this type derives from its properties and options:
// format, quality (properties first, then options; 0.9, or 0.85 for HEIC, when neither holds a
// number), orientation (clamped to 1..8), TIFF compression from "{TIFF}" "Compression", and the
// camera and lens facts into metadata (which options.metadata then points at). The bit depth and
// colour profile depend on the image and are left at 8 and none.
vxlib::imageio::EncodeOptions destinationEncodeOptions(const std::string& typeIdentifier,
                                                       const ns::Dict& properties, const ns::Dict& options,
                                                       pm::model::ImageMetadataRecord& metadata);
