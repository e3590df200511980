// SPDX-License-Identifier: GPL-3.0-or-later
// Image sources: a picture file's type, image count, property dictionaries and decoded images.
//
// A source may be used from several threads at once: its cache of property records is guarded
// by its lock and files are read outside it. Failures return null and set the calling thread's
// lastImageError().
#pragma once

#include "foundation/compat/cf_object.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_source_error.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct __CGImage;
using CGImageRef = const __CGImage*;

// An open picture file.
struct VXImageSource : __CFObject {
  std::string path;                     // UTF-8
  CFStringRef typeIdentifier = nullptr; // interned, such as "public.jpeg"; null when unknown
  uint64_t imageCount = 1;              // images (frames) in the file, at least 1
  mutable std::mutex lock;              // guards propertiesCache
  mutable std::map<uint64_t, pm::model::ImageMetadataRecord> propertiesCache; // records read so far
  VXImageSource() : __CFObject(&CFKindOperations<VXImageSource>::table) {}
};
using CGImageSourceRef = const VXImageSource*;

// Opens the file at path (UTF-8) and reads the properties of its first image. Null for a null or
// empty path ("no file") or a file the properties reader refuses (its text).
CGImageSourceRef CGImageSourceCreateWithURL(const char* path);

// The source's type identifier (borrowed), or null.
CFStringRef CGImageSourceGetType(CGImageSourceRef source);

// The property dictionary of image index; options are ignored.
CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef source, uint64_t index,
                                                   CFDictionaryRef options);

// Image index decoded in full, unscaled, as stored; options are ignored.
CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, uint64_t index, CFDictionaryRef options);

// A thumbnail of image index as the options ask (see thumbnailDecodeOptions).
CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, uint64_t index,
                                               CFDictionaryRef options);

// The decode options a thumbnail's option dictionary (null allowed) asks for: the embedded
// thumbnail only unless "kCGImageSourceCreateThumbnailFromImageAlways" (the full image) or
// "kCGImageSourceCreateThumbnailFromImageIfAbsent" (embedded, else the full image) is true;
// orientation applied when "kCGImageSourceCreateThumbnailWithTransform" is true; a longest side
// of "kCGImageSourceThumbnailMaxPixelSize" when it is a number of at least 1.
vxlib::imageio::DecodeOptions thumbnailDecodeOptions(const ns::Dict* options);

// Completes options for image index of a file with this record: frame, pixel format (from its
// depth and float flag) and premultiplied alpha when it has alpha.
void completeDecodeOptions(vxlib::imageio::DecodeOptions& options,
                           const pm::model::ImageMetadataRecord& record, uint64_t index);
