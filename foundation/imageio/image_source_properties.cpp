// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the property dictionary of an image source from an image-properties record.
#include "foundation/imageio/image_source_properties.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// Adds members by the presence rules of the dictionary: absent facts add nothing.
struct Builder {
  ns::Dict dict;

  void text(const char* key, const std::string& value) {
    if (!value.empty()) dict.set(key, ns::Any(value));
  }
  void integer(const char* key, const std::optional<int32_t>& value) {
    if (value) dict.set(key, ns::Any(int64_t(*value)));
  }
  void real(const char* key, const std::optional<double>& value) {
    if (value) dict.set(key, ns::Any(*value));
  }
  void integers(const char* key, const std::vector<int32_t>& values) {
    if (values.empty()) return;
    std::vector<ns::Any> list;
    list.reserve(values.size());
    for (int32_t v : values) list.emplace_back(int64_t(v));
    dict.set(key, ns::Any(std::move(list)));
  }
  void reals(const char* key, const std::vector<double>& values) {
    if (values.empty()) return;
    std::vector<ns::Any> list;
    list.reserve(values.size());
    for (double v : values) list.emplace_back(v);
    dict.set(key, ns::Any(std::move(list)));
  }
  // Adds a sub-dictionary when it received at least one key.
  void sub(const char* key, Builder&& child) {
    if (!child.dict.empty()) dict.set(key, ns::Any(std::move(child.dict)));
  }
};

Builder tiffPart(const pm::model::TiffBlock& t) {
  Builder b;
  b.text("Make", t.make);
  b.text("Model", t.model);
  b.text("Software", t.software);
  b.text("DateTime", t.dateTime);
  b.text("Artist", t.artist);
  b.text("Copyright", t.copyright);
  b.text("ImageDescription", t.imageDescription);
  b.integer("Orientation", t.orientation);
  b.integer("Compression", t.compression);
  b.integer("ResolutionUnit", t.resolutionUnit);
  b.real("XResolution", t.xResolution);
  b.real("YResolution", t.yResolution);
  return b;
}

Builder exifPart(const pm::model::ExifBlock& e) {
  Builder b;
  b.text("DateTimeOriginal", e.dateTimeOriginal);
  b.text("DateTimeDigitized", e.dateTimeDigitized);
  b.text("SubsecTimeOriginal", e.subsecTimeOriginal);
  b.text("OffsetTimeOriginal", e.offsetTimeOriginal);
  b.text("LensModel", e.lensModel);
  b.text("LensMake", e.lensMake);
  b.text("LensSerialNumber", e.lensSerialNumber);
  b.text("BodySerialNumber", e.bodySerialNumber);
  b.text("CameraOwnerName", e.cameraOwnerName);
  b.text("UserComment", e.userComment);
  b.real("ExposureTime", e.exposureTime);
  b.real("FNumber", e.fNumber);
  b.real("ApertureValue", e.apertureValue);
  b.real("ShutterSpeedValue", e.shutterSpeedValue);
  b.real("ExposureBiasValue", e.exposureBiasValue);
  b.real("FocalLength", e.focalLength);
  b.real("MaxApertureValue", e.maxApertureValue);
  b.real("BrightnessValue", e.brightnessValue);
  b.integer("ExposureProgram", e.exposureProgram);
  b.integer("MeteringMode", e.meteringMode);
  b.integer("Flash", e.flash);
  b.integer("FocalLenIn35mmFilm", e.focalLenIn35mmFilm);
  b.integer("WhiteBalance", e.whiteBalance);
  b.integer("ExposureMode", e.exposureMode);
  b.integer("ColorSpace", e.colorSpace);
  b.integer("PixelXDimension", e.pixelXDimension);
  b.integer("PixelYDimension", e.pixelYDimension);
  b.integers("ISOSpeedRatings", e.isoSpeedRatings);
  b.integers("SubjectArea", e.subjectArea);
  b.reals("LensSpecification", e.lensSpecification);
  return b;
}

Builder auxPart(const pm::model::ExifAuxBlock& a) {
  Builder b;
  b.text("LensModel", a.lensModel);
  b.text("SerialNumber", a.serialNumber);
  b.reals("LensInfo", a.lensInfo);
  b.integer("LensID", a.lensID);
  return b;
}

Builder gpsPart(const pm::model::GpsBlock& g) {
  Builder b;
  b.integers("GPSVersion", g.gpsVersion);
  b.real("Latitude", g.latitude);
  b.real("Longitude", g.longitude);
  b.real("Altitude", g.altitude);
  b.real("ImgDirection", g.imgDirection);
  b.real("Speed", g.speed);
  b.text("LatitudeRef", g.latitudeRef);
  b.text("LongitudeRef", g.longitudeRef);
  b.text("ImgDirectionRef", g.imgDirectionRef);
  b.text("SpeedRef", g.speedRef);
  b.text("DateStamp", g.dateStamp);
  b.text("TimeStamp", g.timeStamp);
  b.integer("AltitudeRef", g.altitudeRef);
  return b;
}

} // namespace

ns::Dict imagePropertyDictionary(const pm::model::ImageMetadataRecord& r) {
  Builder b;
  b.dict.set("PixelWidth", ns::Any(int64_t(r.pixelWidth)));
  b.dict.set("PixelHeight", ns::Any(int64_t(r.pixelHeight)));
  if (r.depth > 0) b.dict.set("Depth", ns::Any(int64_t(r.depth)));
  b.dict.set("Orientation", ns::Any(int64_t(r.orientation >= 1 ? r.orientation : 1)));
  if (r.hasAlpha) b.dict.set("HasAlpha", ns::Any(true));
  if (r.isFloat) b.dict.set("IsFloat", ns::Any(true));
  b.text("ColorModel", r.colorModel);
  b.text("ProfileName", r.profileName);
  b.real("DPIWidth", r.dpiWidth);
  b.real("DPIHeight", r.dpiHeight);
  b.sub("{TIFF}", tiffPart(r.tiff));
  b.sub("{Exif}", exifPart(r.exif));
  b.sub("{ExifAux}", auxPart(r.exifAux));
  b.sub("{GPS}", gpsPart(r.gps));
  return std::move(b.dict);
}
