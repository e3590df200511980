// SPDX-License-Identifier: GPL-3.0-or-later
// Preview keys, the store of preset pictures, the preset-previews queue and the thumbnail file.
#include "editor/preset_previews.h"

#include "editor/controller_negative.h"
#include "editor/develop_sidecar.h"
#include "foundation/crypto.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/log.h"

#include <cmath>
#include <limits>

namespace pm::editor {

namespace {

constexpr std::string_view kKeyPrefix = "preset|";

// The time as the key writes it: truncated toward zero; what no 64-bit integer holds gives 0.
int64_t wholeSeconds(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  const double t = std::trunc(seconds);
  if (t < -9.2e18 || t > 9.2e18) return 0;
  return int64_t(t);
}

// The queue outlives every controller: jobs posted by one that is gone still run to their end.
pm::model::SerialQueue& previewQueueInstance() {
  static auto* queue = new pm::model::SerialQueue("plovermark.editor.preset-previews");
  return *queue;
}

} // namespace

std::string presetBaseDigest(const ns::Dict& base) {
  return pm::crypto::sha256Hex(developToJSON(base)).substr(0, 16);
}

std::string presetPreviewKey(const std::string& photoPath, const std::string& baseDigest,
                             const PresetInfo& preset) {
  std::string key(kKeyPrefix);
  key += photoPath;
  key += '|';
  key += baseDigest;
  key += '|';
  key += preset.fileName;
  key += '|';
  key += std::to_string(wholeSeconds(preset.modified));
  return key;
}

std::optional<std::string> presetFileNameOfKey(const std::string& key, const std::string& photoPath) {
  const size_t prefixLength = kKeyPrefix.size() + photoPath.size() + 1;
  if (photoPath.empty() || key.size() < prefixLength || key.compare(0, kKeyPrefix.size(), kKeyPrefix) != 0 ||
      key.compare(kKeyPrefix.size(), photoPath.size(), photoPath) != 0 || key[prefixLength - 1] != '|')
    return std::nullopt;
  const std::string_view rest = std::string_view(key).substr(prefixLength);
  const size_t first = rest.find('|');
  const size_t last = rest.rfind('|');
  if (first == std::string_view::npos || first >= last) return std::nullopt;
  std::string fileName(rest.substr(first + 1, last - first - 1));
  // A listed preset is a plain entry of the presets folder; nothing else is read through a key.
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return std::nullopt;
  return fileName;
}

const PresetPicture* PresetPreviewCache::find(const std::string& key) const {
  const auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second;
}

void PresetPreviewCache::store(const std::string& key, PresetPicture picture) {
  entries[key] = std::move(picture);
  order.push_back(key);
  while (order.size() > kCapacity) {
    entries.erase(order.front());
    order.pop_front();
  }
}

PresetPreviewCache& presetPreviewCache() {
  static auto* cache = new PresetPreviewCache; // lives for the process
  return *cache;
}

void clearPresetPreviewsInFlight() {
  presetPreviewCache().inFlight.clear();
}

pm::model::SerialQueue& presetPreviewQueue() {
  return previewQueueInstance();
}

void stopPresetPreviewQueue() {
  previewQueueInstance().stop();
}

bool writePresetThumbnail(const std::string& photoPath, const ns::Dict& develop,
                          const std::string& thumbnailPath) {
  std::vector<uint8_t> pixels;
  int64_t width = 0, height = 0;
  bool rendered = false;
  try {
    rendered = renderDevelopPreview(photoPath, develop, kPresetThumbnailEdge, pixels, width, height);
  } catch (...) {
    rendered = false; // a develop that throws is a failed render
  }
  if (!rendered) return false;
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() / 4 ||
      height > std::numeric_limits<int32_t>::max() ||
      uint64_t(pixels.size()) / 4 / uint64_t(width) < uint64_t(height))
    return false;
  vxlib::imageio::PixelView view;
  view.data = pixels.data();
  view.rowBytes = width * 4;
  view.width = int32_t(width);
  view.height = int32_t(height);
  view.pixelFormat = vxlib::imageio::PixelFormat::rgba8;
  view.hasAlpha = true;
  view.premultiplied = true; // as the editor's rasteriser delivers them
  vxlib::imageio::EncodeOptions options;
  options.format = vxlib::imageio::EncodeFormat::png;
  options.quality = 0.85;
  std::string error;
  if (vxlib::imageio::encodeToFile(thumbnailPath, view, options, &error)) return true;
  pm::log::write("app", "EDITOR: the preset thumbnail was not written: " + error);
  return false;
}

namespace detail {
void forgetPresetPreviews() {
  PresetPreviewCache& cache = presetPreviewCache();
  cache.entries.clear();
  cache.order.clear();
  cache.inFlight.clear();
}
} // namespace detail

} // namespace pm::editor
