// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the property dictionary of an image source from an image-properties record.
#include "foundation/imageio/image_source_properties.h"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Adds members by the presence rules of the dictionary: absent facts (an empty text or list, an
// optional without a value) add nothing.
struct Builder {
  ns::Dict dict;

  void add(const char* key, const std::string& value) {
    if (!value.empty()) dict.set(key, ns::Any(value));
  }
  void add(const char* key, const std::optional<int32_t>& value) {
    if (value) dict.set(key, ns::Any(int64_t(*value)));
  }
  void add(const char* key, const std::optional<double>& value) {
    if (value) dict.set(key, ns::Any(*value));
  }
  // Whole numbers as 64-bit integers, reals as they are.
  template <typename T> void add(const char* key, const std::vector<T>& values) {
    if (values.empty()) return;
    std::vector<ns::Any> list;
    list.reserve(values.size());
    for (T v : values) list.emplace_back(std::conditional_t<std::is_integral_v<T>, int64_t, T>(v));
    dict.set(key, ns::Any(std::move(list)));
  }
  // Adds a sub-dictionary when it received at least one key.
  void sub(const char* key, Builder&& child) {
    if (!child.dict.empty()) dict.set(key, ns::Any(std::move(child.dict)));
  }
};

// Each field of a block by its EXIF name.
template <typename Block> Builder part(const Block& block) {
  Builder b;
  pm::model::forEachField(block, [&b](const char* key, const auto& value) { b.add(key, value); });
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
  b.add("ColorModel", r.colorModel);
  b.add("ProfileName", r.profileName);
  b.add("DPIWidth", r.dpiWidth);
  b.add("DPIHeight", r.dpiHeight);
  b.sub("{TIFF}", part(r.tiff));
  b.sub("{Exif}", part(r.exif));
  b.sub("{ExifAux}", part(r.exifAux));
  b.sub("{GPS}", part(r.gps));
  return std::move(b.dict);
}
