// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool meta: the TIFF/EXIF reader's record of a picture file, with the tags under their
// conventional "Group:Name" keys and numeric values, so it compares directly with other tools.
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "raw/image_metadata_reader.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/json_fields.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using pm::model::ImageMetadataRecord;
using vxjson::JsonValue;

struct MetaObject : pmtool::JsonFields {
  // Several values as one space-separated text, a single one as a number.
  template <typename T> void list(const char* key, const std::vector<T>& v) {
    if (v.empty()) return;
    if (v.size() == 1) {
      value.set(key, JsonValue::fromNumber(double(v[0])));
      return;
    }
    std::string s;
    for (const T& x : v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.15g", double(x));
      if (!s.empty()) s += ' ';
      s += buf;
    }
    value.set(key, JsonValue::fromString(s));
  }
};

// APEX values shown as what they stand for: seconds and f-numbers.
std::optional<double> apexShutter(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return std::abs(*v) < 100 ? std::pow(2.0, -*v) : 0.0;
}
std::optional<double> apexAperture(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return std::pow(2.0, *v / 2);
}

JsonValue metaJson(const std::string& path, const ImageMetadataRecord& r) {
  MetaObject o;
  o.text("SourceFile", path);
  o.text("typeIdentifier", r.typeIdentifier);
  o.value.set("imageCount", JsonValue::fromNumber(r.imageCount));
  o.value.set("pixelWidth", JsonValue::fromNumber(r.pixelWidth));
  o.value.set("pixelHeight", JsonValue::fromNumber(r.pixelHeight));
  o.value.set("orientation", JsonValue::fromNumber(r.orientation));
  o.value.set("depth", JsonValue::fromNumber(r.depth));
  o.text("colorModel", r.colorModel);
  o.text("readerName", r.readerName);

  o.text("IFD0:Make", r.tiff.make);
  o.text("IFD0:Model", r.tiff.model);
  o.number("IFD0:Orientation", r.tiff.orientation);
  o.text("IFD0:Software", r.tiff.software);
  o.text("IFD0:ModifyDate", r.tiff.dateTime);
  o.text("IFD0:Artist", r.tiff.artist);
  o.text("IFD0:Copyright", r.tiff.copyright);

  const auto& x = r.exif;
  o.number("ExifIFD:ExposureTime", x.exposureTime);
  o.number("ExifIFD:FNumber", x.fNumber);
  o.list("ExifIFD:ISO", x.isoSpeedRatings);
  o.text("ExifIFD:DateTimeOriginal", x.dateTimeOriginal);
  o.text("ExifIFD:CreateDate", x.dateTimeDigitized);
  o.number("ExifIFD:ShutterSpeedValue", apexShutter(x.shutterSpeedValue));
  o.number("ExifIFD:ApertureValue", apexAperture(x.apertureValue));
  o.number("ExifIFD:ExposureCompensation", x.exposureBiasValue);
  o.number("ExifIFD:MaxApertureValue", apexAperture(x.maxApertureValue));
  o.number("ExifIFD:Flash", x.flash);
  o.number("ExifIFD:FocalLength", x.focalLength);
  o.number("ExifIFD:ColorSpace", x.colorSpace);
  o.number("ExifIFD:ExifImageWidth", x.pixelXDimension);
  o.number("ExifIFD:ExifImageHeight", x.pixelYDimension);
  o.number("ExifIFD:FocalLengthIn35mmFormat", x.focalLenIn35mmFilm);
  o.text("ExifIFD:SerialNumber", x.bodySerialNumber);
  o.list("ExifIFD:LensInfo", x.lensSpecification);
  o.text("ExifIFD:LensMake", x.lensMake);
  o.text("ExifIFD:LensModel", x.lensModel);
  o.text("ExifIFD:LensSerialNumber", x.lensSerialNumber);

  const auto& g = r.gps;
  o.text("GPS:GPSLatitudeRef", g.latitudeRef);
  o.number("GPS:GPSLatitude", g.latitude);
  o.text("GPS:GPSLongitudeRef", g.longitudeRef);
  o.number("GPS:GPSLongitude", g.longitude);
  o.number("GPS:GPSAltitudeRef", g.altitudeRef);
  o.number("GPS:GPSAltitude", g.altitude);
  return std::move(o.value);
}

int metaCommand(const pmtool::Args& args) {
  static const char* const usage = "usage: pmtool meta FILE [--json]";
  std::string path;
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json")
      json = true;
    else if (path.empty() && !a.empty() && a[0] != '-')
      path = a;
    else
      return pmtool::usageError(usage);
  }
  if (path.empty()) return pmtool::usageError(usage);
  const std::optional<ImageMetadataRecord> record = pm::model::readImageMetadata(path);
  if (!record) {
    // Say why when the file itself is the trouble, as every reader of a named file does.
    std::string why;
    if (pm::InputFile::open(path, &why)) why = "no TIFF, EXIF or JPEG metadata could be read";
    std::fprintf(stderr, "pmtool: meta: %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  const JsonValue value = metaJson(path, *record);
  if (json) return pmtool::printJson(vxjson::serialize(value, true));
  std::string out;
  if (json) {
    out = vxjson::serialize(value, true);
  } else {
    for (const vxjson::JsonMember& m : value.members)
      out += m.key + ": " + vxjson::serialize(m.value, true) + "\n";
  }
  out += json ? "\n" : "";
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

PMTOOL_COMMAND("meta", "FILE [--json]  the TIFF/EXIF reader's record of a picture file", metaCommand);
