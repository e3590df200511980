// SPDX-License-Identifier: GPL-3.0-or-later
// The interned constant keys of image sources and destinations.
#include "foundation/imageio/property_keys.h"

// Destination option.
const CFStringRef kCGImageDestinationLossyCompressionQuality =
    CFStringMakeConstant("kCGImageDestinationLossyCompressionQuality");

// Source options (kCGImageSourceShouldCache and kCGImageSourceShouldCacheImmediately are for callers' option
// dictionaries; sources ignore them).
const CFStringRef kCGImageSourceCreateThumbnailFromImageAlways =
    CFStringMakeConstant("kCGImageSourceCreateThumbnailFromImageAlways");
// These constants are set while static initialisation runs, whose order across source files C++
// leaves open, so another file's static initialiser must not count on reading them.
const CFStringRef kCGImageSourceCreateThumbnailFromImageIfAbsent =
    CFStringMakeConstant("kCGImageSourceCreateThumbnailFromImageIfAbsent");
// The text of an option key is its full constant name, where property keys have short texts. As
// equal texts give one object, this keeps options apart from properties.
const CFStringRef kCGImageSourceCreateThumbnailWithTransform =
    CFStringMakeConstant("kCGImageSourceCreateThumbnailWithTransform");
const CFStringRef kCGImageSourceShouldCache = CFStringMakeConstant("kCGImageSourceShouldCache");
const CFStringRef kCGImageSourceShouldCacheImmediately =
    CFStringMakeConstant("kCGImageSourceShouldCacheImmediately");
const CFStringRef kCGImageSourceThumbnailMaxPixelSize =
    CFStringMakeConstant("kCGImageSourceThumbnailMaxPixelSize");

// Top-level property keys.
const CFStringRef kCGImagePropertyColorModel = CFStringMakeConstant("ColorModel");
const CFStringRef kCGImagePropertyDPIHeight = CFStringMakeConstant("DPIHeight");
const CFStringRef kCGImagePropertyDPIWidth = CFStringMakeConstant("DPIWidth");
const CFStringRef kCGImagePropertyDepth = CFStringMakeConstant("Depth");
const CFStringRef kCGImagePropertyHasAlpha = CFStringMakeConstant("HasAlpha");
const CFStringRef kCGImagePropertyIsFloat = CFStringMakeConstant("IsFloat");
// EXIF and TIFF number orientations 1 to 8, with 1 upright; 5 to 8 swap the sides, so a stored
// 4000 × 3000 picture is shown as 3000 × 4000.
const CFStringRef kCGImagePropertyOrientation = CFStringMakeConstant("Orientation");
const CFStringRef kCGImagePropertyPixelHeight = CFStringMakeConstant("PixelHeight");
const CFStringRef kCGImagePropertyPixelWidth = CFStringMakeConstant("PixelWidth");
const CFStringRef kCGImagePropertyProfileName = CFStringMakeConstant("ProfileName");

// Sub-dictionary keys.
const CFStringRef kCGImagePropertyTIFFDictionary = CFStringMakeConstant("{TIFF}");
// The braces belong to the text and keep a sub-dictionary's key distinct from a plain property
// name: a lookup of "Exif" does not match.
const CFStringRef kCGImagePropertyExifDictionary = CFStringMakeConstant("{Exif}");
const CFStringRef kCGImagePropertyExifAuxDictionary = CFStringMakeConstant("{ExifAux}");
const CFStringRef kCGImagePropertyGPSDictionary = CFStringMakeConstant("{GPS}");

// TIFF keys.
const CFStringRef kCGImagePropertyTIFFArtist = CFStringMakeConstant("Artist");
const CFStringRef kCGImagePropertyTIFFCompression = CFStringMakeConstant("Compression");
const CFStringRef kCGImagePropertyTIFFCopyright = CFStringMakeConstant("Copyright");
// In TIFF and EXIF this is when the file was last changed; the time the picture was taken is the
// EXIF DateTimeOriginal.
const CFStringRef kCGImagePropertyTIFFDateTime = CFStringMakeConstant("DateTime");
const CFStringRef kCGImagePropertyTIFFMake = CFStringMakeConstant("Make");
const CFStringRef kCGImagePropertyTIFFModel = CFStringMakeConstant("Model");
const CFStringRef kCGImagePropertyTIFFOrientation = CFStringMakeConstant("Orientation");
const CFStringRef kCGImagePropertyTIFFSoftware = CFStringMakeConstant("Software");

// EXIF keys.
const CFStringRef kCGImagePropertyExifApertureValue = CFStringMakeConstant("ApertureValue");
// A different text from the auxiliary "SerialNumber", so a lookup of one does not find the other.
const CFStringRef kCGImagePropertyExifBodySerialNumber = CFStringMakeConstant("BodySerialNumber");
const CFStringRef kCGImagePropertyExifDateTimeDigitized = CFStringMakeConstant("DateTimeDigitized");
const CFStringRef kCGImagePropertyExifDateTimeOriginal = CFStringMakeConstant("DateTimeOriginal");
const CFStringRef kCGImagePropertyExifExposureTime = CFStringMakeConstant("ExposureTime");
// EXIF holds the plain f-number here but ApertureValue in APEX units, 2 × log2(f-number): f/4 is 4
// here and also 4 there, while f/8 is 8 here and 6 there.
const CFStringRef kCGImagePropertyExifFNumber = CFStringMakeConstant("FNumber");
// An EXIF bit field, not a yes or no: bit 0 says whether the flash fired, so a value of 16 (flash
// off) is not zero yet means no flash.
const CFStringRef kCGImagePropertyExifFlash = CFStringMakeConstant("Flash");
const CFStringRef kCGImagePropertyExifFocalLenIn35mmFilm = CFStringMakeConstant("FocalLenIn35mmFilm");
const CFStringRef kCGImagePropertyExifFocalLength = CFStringMakeConstant("FocalLength");
const CFStringRef kCGImagePropertyExifISOSpeedRatings = CFStringMakeConstant("ISOSpeedRatings");
const CFStringRef kCGImagePropertyExifLensMake = CFStringMakeConstant("LensMake");
const CFStringRef kCGImagePropertyExifLensModel = CFStringMakeConstant("LensModel");
// EXIF gives four numbers: shortest and longest focal length, then the smallest f-number at each.
const CFStringRef kCGImagePropertyExifLensSpecification = CFStringMakeConstant("LensSpecification");
const CFStringRef kCGImagePropertyExifPixelXDimension = CFStringMakeConstant("PixelXDimension");
const CFStringRef kCGImagePropertyExifPixelYDimension = CFStringMakeConstant("PixelYDimension");
// EXIF allows two, three or four numbers: a point, a circle (centre and diameter) or a rectangle
// (centre, width and height).
const CFStringRef kCGImagePropertyExifSubjectArea = CFStringMakeConstant("SubjectArea");

// Auxiliary EXIF keys.
const CFStringRef kCGImagePropertyExifAuxLensInfo = CFStringMakeConstant("LensInfo");
const CFStringRef kCGImagePropertyExifAuxLensModel = CFStringMakeConstant("LensModel");
const CFStringRef kCGImagePropertyExifAuxSerialNumber = CFStringMakeConstant("SerialNumber");

// GPS keys.
const CFStringRef kCGImagePropertyGPSAltitude = CFStringMakeConstant("Altitude");
// EXIF altitudes are unsigned; the reference carries the sign, 0 for above sea level and 1 for
// below, so 12 m below is 12 with 1.
const CFStringRef kCGImagePropertyGPSAltitudeRef = CFStringMakeConstant("AltitudeRef");
// Alone among the GPS keys, its text keeps the "GPS" prefix.
const CFStringRef kCGImagePropertyGPSVersion = CFStringMakeConstant("GPSVersion");
const CFStringRef kCGImagePropertyGPSImgDirection = CFStringMakeConstant("ImgDirection");
// In EXIF, "T" for true north or "M" for magnetic north.
const CFStringRef kCGImagePropertyGPSImgDirectionRef = CFStringMakeConstant("ImgDirectionRef");
const CFStringRef kCGImagePropertyGPSLatitude = CFStringMakeConstant("Latitude");
// "N" or "S" in EXIF, whose latitudes are unsigned: -33.5 degrees is 33.5 with "S", and reading
// the number alone would put it in the wrong hemisphere.
const CFStringRef kCGImagePropertyGPSLatitudeRef = CFStringMakeConstant("LatitudeRef");
const CFStringRef kCGImagePropertyGPSLongitude = CFStringMakeConstant("Longitude");
// "E" or "W" in EXIF, the sign of the longitude in the same way.
const CFStringRef kCGImagePropertyGPSLongitudeRef = CFStringMakeConstant("LongitudeRef");
