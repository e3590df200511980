// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool props: an image file's properties and metadata (kind, size, colour, EXIF, GPS) as JSON.
#include "foundation/imageio/image_properties.h"
#include "foundation/json.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/json_fields.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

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

// A field's EXIF name as a JSON key: its leading capitals in lower case, but for one that starts
// the next word ("Make" -> "make", "ISOSpeedRatings" -> "isoSpeedRatings", "LensID" -> "lensID").
std::string jsonKey(std::string_view exifName) {
  std::string key(exifName);
  size_t capitals = 0;
  while (capitals < key.size() && std::isupper(static_cast<unsigned char>(key[capitals]))) ++capitals;
  const size_t lowered = capitals > 1 && capitals < key.size() ? capitals - 1 : capitals;
  for (size_t i = 0; i < lowered; ++i)
    key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
  return key;
}

// One metadata block's fields under their JSON keys; absent facts are left out.
template <typename Block> JsonValue blockJson(const Block& block) {
  Object o;
  pm::model::forEachField(block, [&o](const char* name, const auto& value) {
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::string>)
      o.text(jsonKey(name).c_str(), value);
    else if constexpr (requires { value.has_value(); })
      o.number(jsonKey(name).c_str(), value);
    else
      o.list(jsonKey(name).c_str(), value);
  });
  return std::move(o.value);
}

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

  o.value.set("tiff", blockJson(r.tiff));
  o.value.set("exif", blockJson(r.exif));
  o.value.set("exifAux", blockJson(r.exifAux));
  o.value.set("gps", blockJson(r.gps));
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
