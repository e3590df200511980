// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide constant keys of image sources and destinations: option keys and
// property-dictionary keys, each an interned string made when the program starts (the colour
// space names come with the colour spaces).
//
// Keys with equal texts are the same object ("Orientation" serves the top level and "{TIFF}",
// "LensModel" both "{Exif}" and "{ExifAux}"). Compare keys with CFEqual, so that an equal text
// made anywhere else matches. Read-only after static initialisation; any thread.
#pragma once

#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_color_space.h" // the colour space names

// Destination option.
extern const CFStringRef kCGImageDestinationLossyCompressionQuality;

// Source options (kCGImageSourceShouldCache and kCGImageSourceShouldCacheImmediately are for callers' option
// dictionaries; sources ignore them).
extern const CFStringRef kCGImageSourceCreateThumbnailFromImageAlways;
extern const CFStringRef kCGImageSourceCreateThumbnailFromImageIfAbsent;
extern const CFStringRef kCGImageSourceCreateThumbnailWithTransform;
extern const CFStringRef kCGImageSourceShouldCache;
extern const CFStringRef kCGImageSourceShouldCacheImmediately;
extern const CFStringRef kCGImageSourceThumbnailMaxPixelSize;

// Top-level property keys.
extern const CFStringRef kCGImagePropertyColorModel;
extern const CFStringRef kCGImagePropertyDPIHeight;
extern const CFStringRef kCGImagePropertyDPIWidth;
extern const CFStringRef kCGImagePropertyDepth;
extern const CFStringRef kCGImagePropertyHasAlpha;
extern const CFStringRef kCGImagePropertyIsFloat;
extern const CFStringRef kCGImagePropertyOrientation;
extern const CFStringRef kCGImagePropertyPixelHeight;
extern const CFStringRef kCGImagePropertyPixelWidth;
extern const CFStringRef kCGImagePropertyProfileName;

// Sub-dictionary keys.
extern const CFStringRef kCGImagePropertyTIFFDictionary;
extern const CFStringRef kCGImagePropertyExifDictionary;
extern const CFStringRef kCGImagePropertyExifAuxDictionary;
extern const CFStringRef kCGImagePropertyGPSDictionary;

// TIFF keys.
extern const CFStringRef kCGImagePropertyTIFFArtist;
extern const CFStringRef kCGImagePropertyTIFFCompression;
extern const CFStringRef kCGImagePropertyTIFFCopyright;
extern const CFStringRef kCGImagePropertyTIFFDateTime;
extern const CFStringRef kCGImagePropertyTIFFMake;
extern const CFStringRef kCGImagePropertyTIFFModel;
extern const CFStringRef kCGImagePropertyTIFFOrientation;
extern const CFStringRef kCGImagePropertyTIFFSoftware;

// EXIF keys.
extern const CFStringRef kCGImagePropertyExifApertureValue;
extern const CFStringRef kCGImagePropertyExifBodySerialNumber;
extern const CFStringRef kCGImagePropertyExifDateTimeDigitized;
extern const CFStringRef kCGImagePropertyExifDateTimeOriginal;
extern const CFStringRef kCGImagePropertyExifExposureTime;
extern const CFStringRef kCGImagePropertyExifFNumber;
extern const CFStringRef kCGImagePropertyExifFlash;
extern const CFStringRef kCGImagePropertyExifFocalLenIn35mmFilm;
extern const CFStringRef kCGImagePropertyExifFocalLength;
extern const CFStringRef kCGImagePropertyExifISOSpeedRatings;
extern const CFStringRef kCGImagePropertyExifLensMake;
extern const CFStringRef kCGImagePropertyExifLensModel;
extern const CFStringRef kCGImagePropertyExifLensSpecification;
extern const CFStringRef kCGImagePropertyExifPixelXDimension;
extern const CFStringRef kCGImagePropertyExifPixelYDimension;
extern const CFStringRef kCGImagePropertyExifSubjectArea;

// Auxiliary EXIF keys.
extern const CFStringRef kCGImagePropertyExifAuxLensInfo;
extern const CFStringRef kCGImagePropertyExifAuxLensModel;
extern const CFStringRef kCGImagePropertyExifAuxSerialNumber;

// GPS keys.
extern const CFStringRef kCGImagePropertyGPSAltitude;
extern const CFStringRef kCGImagePropertyGPSAltitudeRef;
extern const CFStringRef kCGImagePropertyGPSVersion;
extern const CFStringRef kCGImagePropertyGPSImgDirection;
extern const CFStringRef kCGImagePropertyGPSImgDirectionRef;
extern const CFStringRef kCGImagePropertyGPSLatitude;
extern const CFStringRef kCGImagePropertyGPSLatitudeRef;
extern const CFStringRef kCGImagePropertyGPSLongitude;
extern const CFStringRef kCGImagePropertyGPSLongitudeRef;
