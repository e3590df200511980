// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool props: an image file's properties and metadata (kind, size, colour, EXIF, GPS) as JSON.
#include "foundation/imageio/image_properties.h"
#include "foundation/json.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/json_fields.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace {

using pm::model::ImageMetadataRecord;
using vxjson::JsonValue;

struct Object : pmtool::JsonFields {
  template <typename T> void list(const char* key, const std::vector<T>& v) {
    if (v.empty()) return;
    JsonValue a = JsonValue::array();
    for (const T& x : v) a.push(JsonValue::fromNumber(double(x)));
    value.set(key, std::move(a));
  }
};

JsonValue toJson(const ImageMetadataRecord& r) {
  Object o;
  o.text("typeIdentifier", r.typeIdentifier);
  o.value.set("imageCount", JsonValue::fromNumber(r.imageCount));
  o.value.set("pixelWidth", JsonValue::fromNumber(r.pixelWidth));
  o.value.set("pixelHeight", JsonValue::fromNumber(r.pixelHeight));
  o.value.set("orientation", JsonValue::fromNumber(r.orientation));
  o.value.set("depth", JsonValue::fromNumber(r.depth));
  o.value.set("hasAlpha", JsonValue::fromBool(r.hasAlpha));
  o.value.set("isFloat", JsonValue::fromBool(r.isFloat));
  o.text("colorModel", r.colorModel);
  o.text("profileName", r.profileName);
  if (!r.iccProfile.empty())
    o.value.set("iccProfileBytes", JsonValue::fromNumber(double(r.iccProfile.size())));
  o.value.set("colorSpaceCode", JsonValue::fromNumber(r.colorSpaceCode));
  o.number("dpiWidth", r.dpiWidth);
  o.number("dpiHeight", r.dpiHeight);
  o.value.set("hasThumbnail", JsonValue::fromBool(r.hasThumbnail));
  o.text("readerName", r.readerName);

  Object t;
  t.text("make", r.tiff.make);
  t.text("model", r.tiff.model);
  t.text("software", r.tiff.software);
  t.text("dateTime", r.tiff.dateTime);
  t.text("artist", r.tiff.artist);
  t.text("copyright", r.tiff.copyright);
  t.text("imageDescription", r.tiff.imageDescription);
  t.number("orientation", r.tiff.orientation);
  t.number("compression", r.tiff.compression);
  t.number("xResolution", r.tiff.xResolution);
  t.number("yResolution", r.tiff.yResolution);
  t.number("resolutionUnit", r.tiff.resolutionUnit);
  o.value.set("tiff", std::move(t.value));

  const auto& x = r.exif;
  Object e;
  e.text("dateTimeOriginal", x.dateTimeOriginal);
  e.text("dateTimeDigitized", x.dateTimeDigitized);
  e.text("subsecTimeOriginal", x.subsecTimeOriginal);
  e.text("offsetTimeOriginal", x.offsetTimeOriginal);
  e.number("exposureTime", x.exposureTime);
  e.number("fNumber", x.fNumber);
  e.number("apertureValue", x.apertureValue);
  e.number("shutterSpeedValue", x.shutterSpeedValue);
  e.number("exposureBiasValue", x.exposureBiasValue);
  e.number("focalLength", x.focalLength);
  e.number("maxApertureValue", x.maxApertureValue);
  e.number("brightnessValue", x.brightnessValue);
  e.list("isoSpeedRatings", x.isoSpeedRatings);
  e.number("exposureProgram", x.exposureProgram);
  e.number("meteringMode", x.meteringMode);
  e.number("flash", x.flash);
  e.number("focalLenIn35mmFilm", x.focalLenIn35mmFilm);
  e.number("whiteBalance", x.whiteBalance);
  e.number("exposureMode", x.exposureMode);
  e.number("colorSpace", x.colorSpace);
  e.number("pixelXDimension", x.pixelXDimension);
  e.number("pixelYDimension", x.pixelYDimension);
  e.list("subjectArea", x.subjectArea);
  e.text("lensModel", x.lensModel);
  e.text("lensMake", x.lensMake);
  e.text("lensSerialNumber", x.lensSerialNumber);
  e.text("bodySerialNumber", x.bodySerialNumber);
  e.text("cameraOwnerName", x.cameraOwnerName);
  e.text("userComment", x.userComment);
  e.list("lensSpecification", x.lensSpecification);
  o.value.set("exif", std::move(e.value));

  Object a;
  a.text("lensModel", r.exifAux.lensModel);
  a.text("serialNumber", r.exifAux.serialNumber);
  a.list("lensInfo", r.exifAux.lensInfo);
  a.number("lensID", r.exifAux.lensID);
  o.value.set("exifAux", std::move(a.value));

  const auto& g = r.gps;
  Object p;
  p.list("gpsVersion", g.gpsVersion);
  p.number("latitude", g.latitude);
  p.number("longitude", g.longitude);
  p.number("altitude", g.altitude);
  p.number("imgDirection", g.imgDirection);
  p.number("speed", g.speed);
  p.text("latitudeRef", g.latitudeRef);
  p.text("longitudeRef", g.longitudeRef);
  p.text("imgDirectionRef", g.imgDirectionRef);
  p.text("speedRef", g.speedRef);
  p.text("dateStamp", g.dateStamp);
  p.text("timeStamp", g.timeStamp);
  p.number("altitudeRef", g.altitudeRef);
  o.value.set("gps", std::move(p.value));
  return std::move(o.value);
}

int propsCommand(const pmtool::Args& args) {
  std::string path;
  bool json = false;
  int32_t frame = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--frame" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      const auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), frame);
      if (ec != std::errc() || ptr != n.data() + n.size())
        return pmtool::usageError("props: bad frame index " + n);
    } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
      path = args[i];
    } else {
      return pmtool::usageError("usage: pmtool props FILE [--json] [--frame N]");
    }
  }
  if (path.empty()) return pmtool::usageError("usage: pmtool props FILE [--json] [--frame N]");
  ImageMetadataRecord record;
  std::string error;
  if (!vxlib::imageio::readProperties(path, record, &error, frame)) {
    std::fprintf(stderr, "pmtool: props: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  // Sorted keys either way; --json writes one compact line for programs, otherwise the same
  // document is printed for people one top-level key a line.
  const JsonValue value = toJson(record);
  std::string out = vxjson::serialize(value, true);
  if (!json) {
    std::string pretty;
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < out.size(); ++i) {
      const char c = out[i];
      pretty += c;
      if (inString) {
        if (c == '\\' && i + 1 < out.size())
          pretty += out[++i];
        else if (c == '"')
          inString = false;
        continue;
      }
      if (c == '"')
        inString = true;
      else if (c == '{')
        ++depth;
      else if (c == '}')
        --depth;
      else if (c == ',' && depth == 1)
        pretty += "\n ";
    }
    out = std::move(pretty);
  }
  if (json) return pmtool::printJson(out);
  out += "\n";
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

PMTOOL_COMMAND("props", "FILE [--json] [--frame N]  properties and EXIF/TIFF/GPS metadata of an image file",
               propsCommand);
