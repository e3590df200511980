// SPDX-License-Identifier: GPL-3.0-or-later
// Image destinations: opening, adding the one image, and writing the file through the encoders.
#include "foundation/imageio/image_destination.h"

#include "foundation/compat/cg_image.h"
#include "foundation/imageio/image_destination_pixels.h"

#include <string>

namespace {

// The types a destination writes; WebP and the rest are refused when the destination is opened.
bool writableType(const std::string& type) {
  // The match is exact and case-sensitive, so an empty type, which is what a null type becomes, is
  // refused as well.
  return type == "public.jpeg" || type == "public.png" || type == "public.tiff" || type == "public.heic";
}

} // namespace

VXImageDestination::~VXImageDestination() {
  // Gives back the reference that CGImageDestinationAddImage took with CFRetain.
  CFRelease(image);
}

// Only checks the arguments and stores them. The path is not opened here, so a location that
// cannot be written shows up in CGImageDestinationFinalize. The caller owns the returned object.
CGImageDestinationRef CGImageDestinationCreateWithURL(const char* path, CFStringRef type, size_t count,
                                                      CFDictionaryRef options) {
  if (!path || !*path) {
    setLastImageError("no file");
    return nullptr;
  }
  const std::string typeText = type ? type->text : std::string();
  if (!writableType(typeText)) {
    setLastImageError("writing " + (typeText.empty() ? std::string("this type") : typeText) +
                      " is not available on Linux yet");
    return nullptr;
  }
  // A count of 0 is refused just like 2, because the destination has a single image slot.
  if (count != 1) {
    setLastImageError("only one image per file is written on Linux");
    return nullptr;
  }
  auto* destination = new VXImageDestination;
  destination->path = path;
  destination->typeIdentifier = typeText;
  if (options) destination->options = options->dictionary;
  return destination;
}

void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image,
                                CFDictionaryRef properties) {
  // The first image wins: a later call returns without setting an error, and its properties are
  // dropped too.
  if (!destination || !image || destination->image) return;
  // The destination holds its own reference, so the caller may release the image before
  // finalizing.
  CFRetain(image);
  destination->image = image;
  if (properties) destination->properties = properties->dictionary;
}

bool CGImageDestinationFinalize(CGImageDestinationRef destination) {
  if (!destination) {
    setLastImageError("no image destination");
    return false;
  }
  if (!destination->image) {
    setLastImageError("no image was added");
    return false;
  }
  pm::model::ImageMetadataRecord metadata;
  // These options are a starting point; the pixels read below decide the bit depth, profile and
  // color kind.
  vxlib::imageio::EncodeOptions options = destinationEncodeOptions(
      destination->typeIdentifier, destination->properties, destination->options, metadata);

  vxlib::imageio::detail::WritablePixels pixels;
  if (!vxlib::imageio::detail::readPixelsForWriting(destination->image, pixels)) {
    setLastImageError("the image cannot be read for writing");
    return false;
  }
  // 10-bit output only for deep PQ pixels into HEIC (which the encoder then refuses with its text).
  if (options.format == vxlib::imageio::EncodeFormat::heic &&
      pixels.view.pixelFormat != vxlib::imageio::PixelFormat::rgba8 && pixels.isPQ)
    options.bitDepth = 10;
  // Replaces any profile already in the options with the one that came with the pixels.
  options.iccProfile = pixels.iccProfile;
  options.heifColorKind = pixels.writeProfile ? 0 : 1;

  std::string error;
  // The encoder's own text becomes the last image error, so callers see the specific reason.
  if (!vxlib::imageio::encodeToFile(destination->path, pixels.view, options, &error)) {
    setLastImageError(error);
    return false;
  }
  return true;
}
