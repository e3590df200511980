// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's drawn pictures: the audio placeholder (a disc with a note and the extension), the
// document placeholder (the document badge), the shared placeholder map and the folder icon.
#include "browser/controllers/grid_coordinator.h"
#include "browser/viewer/document_notices.h"
#include "browser/viewer/grid_thumbnails.h"
#include "browser/viewer/grid_thumbnails_canvas.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/stage/fonts/stage_fonts.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace pm::browser {

namespace grid_placeholders_detail {

// Changes ASCII letters only and ignores the locale; the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string asciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// The disc under the note: each pixel of its box (widened by one) moves towards the target by
// its coverage of the disc's edge.
void drawDisc(DibCanvas& canvas, double cx, double cy, double r) {
  // Kept as fractions on the 0..255 scale, so rounding happens once, after the mix.
  const double target[3] = {0.2716 * 255.0, 0.14 * 255.0, 0.07 * 255.0};
  const int32_t n = canvas.size();
  // Coverage reaches half a pixel beyond r, so the box is widened by one, then clipped to the
  // canvas for discs near an edge.
  const auto x0 = std::max<int32_t>(0, int32_t(std::floor(cx - r)) - 1);
  const auto y0 = std::max<int32_t>(0, int32_t(std::floor(cy - r)) - 1);
  const auto x1 = std::min<int32_t>(n - 1, int32_t(std::ceil(cx + r)) + 1);
  const auto y1 = std::min<int32_t>(n - 1, int32_t(std::ceil(cy + r)) + 1);
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      // Distance is measured from the pixel's centre, hence the half.
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // The edge is a ramp one pixel wide: for r 24, a distance of 23.5 gives 1, 24 gives 0.5 and
      // 24.5 gives 0.
      const double coverage = std::clamp(r - d + 0.5, 0.0, 1.0);
      if (coverage <= 0) continue;
      const ColorRef c = canvas.pixel(x, y);
      auto mix = [&](uint8_t from, double to) {
        // Half coverage over a background of 33 with a target of 69.26 gives 51.13, stored as 51.
        return uint8_t(std::clamp<int64_t>(nearestInteger(from + (to - from) * coverage), 0, 255));
      };
      canvas.setPixel(x, y, {mix(c.r, target[0]), mix(c.g, target[1]), mix(c.b, target[2])});
    }
}

// The order matters: the disc blends with the pixels it finds, so the fill comes first, and the
// note is drawn over the disc.
GridImage drawAudioPlaceholder(const std::string& extension, int32_t n) {
  DibCanvas canvas(n);
  if (!canvas.ok()) return nullptr;
  canvas.fill(colorRefFromRGB(0.13, 0.12, 0.12));
  // The proportions scale with n: at 256 the centre is (128, 112.64) and r is 61.44, which makes
  // the note 68 pixels high.
  const double cx = 0.5 * n, cy = 0.44 * n, r = 0.24 * n;
  drawDisc(canvas, cx, cy, r);
  const auto noteHeight = int32_t(std::max<int64_t>(nearestInteger(1.1 * r), 1));
  // The result is not checked: if the note cannot be laid out, the placeholder is still returned
  // with its disc.
  canvas.centredText("\u266A", "Segoe UI Symbol", false, noteHeight, colorRefFromRGB(0.86, 0.84, 0.82),
                     int32_t(nearestInteger(cx - r)), int32_t(nearestInteger(cy - r)),
                     int32_t(nearestInteger(cx + r)), int32_t(nearestInteger(cy + r)));
  if (!extension.empty()) {
    // The text is centred on h, in a band of g above and below. At n 256, g is 23 and h is 197, so
    // the band runs from 174 to 220.
    const auto g = int32_t(std::max<int64_t>(nearestInteger(0.09 * n), 1));
    const auto h = int32_t(nearestInteger(0.8 * n - 0.36 * g));
    canvas.centredText(extension, "Arial", true, g, colorRefFromRGB(0.62, 0.60, 0.58), 0, h - g, n, h + g);
  }
  return canvas.image();
}

// The artwork's folder tint.
constexpr double kFolderTint[3] = {0.39, 0.66, 0.93};

GridImage folderArtwork() {
  constexpr int kSide = 256;
  std::vector<unsigned char> alpha;
  // The exact size check lets the loop below write four bytes per alpha value without passing the
  // end of the pixels.
  if (!pm::stage::rasterizeIcon("folder.fill", kSide, alpha) || alpha.size() != size_t(kSide) * kSide)
    return nullptr;
  auto image = std::make_shared<vxlib::imageio::Image>();
  image->width = image->height = kSide;
  image->rowBytes = kSide * 4;
  image->hasAlpha = true;
  image->pixels.resize(size_t(kSide) * kSide * 4);
  // The tint is written at full strength even where alpha is 0: the colours are not premultiplied,
  // and alpha alone carries the shape.
  const ColorRef tint = colorRefFromRGB(kFolderTint[0], kFolderTint[1], kFolderTint[2]);
  for (size_t i = 0; i < alpha.size(); ++i) {
    image->pixels[i * 4 + 0] = tint.r;
    image->pixels[i * 4 + 1] = tint.g;
    image->pixels[i * 4 + 2] = tint.b;
    image->pixels[i * 4 + 3] = alpha[i];
  }
  return image;
}

} // namespace grid_placeholders_detail

// An icon drawn without alpha: every pixel with colour becomes opaque, the rest transparent.
GridImage folderIconWithAlpha(GridImage icon) {
  // A null, empty or non-rgba8 icon goes back untouched, since the byte offsets below hold for
  // rgba8 alone.
  if (!icon || icon->format != vxlib::imageio::PixelFormat::rgba8 || icon->width <= 0 || icon->height <= 0)
    return icon;
  // A rowBytes of 0 is taken as tightly packed rows.
  const uint64_t rowBytes = icon->rowBytes ? icon->rowBytes : uint64_t(icon->width) * 4;
  // Too few bytes for the stated size yields null, which makes systemFolderIcon fall back to the
  // artwork.
  if (icon->pixels.size() < rowBytes * uint64_t(icon->height)) return nullptr;
  // One pixel with non-zero alpha is enough to return the icon as it came.
  for (int32_t y = 0; y < icon->height; ++y)
    for (int32_t x = 0; x < icon->width; ++x)
      if (icon->pixels[y * rowBytes + uint64_t(x) * 4 + 3] != 0) return icon;
  // The input is shared and const, so the new alpha goes into a copy.
  auto copy = std::make_shared<vxlib::imageio::Image>(*icon);
  copy->hasAlpha = true;
  for (int32_t y = 0; y < copy->height; ++y)
    for (int32_t x = 0; x < copy->width; ++x) {
      uint8_t* p = copy->pixels.data() + y * rowBytes + uint64_t(x) * 4;
      // Pure black counts as empty: (0, 0, 0) becomes transparent, while (0, 0, 1) becomes opaque.
      p[3] = (p[0] || p[1] || p[2]) ? 255 : 0;
    }
  return copy;
}

namespace grid_placeholders_detail {

// Invariant under the mutex: bytes equals the summed pixel sizes of the entries in images.
struct PlaceholderStore {
  std::mutex mutex;
  std::unordered_map<std::string, GridImage> images;
  size_t bytes = 0;
};

PlaceholderStore& placeholderStore() {
  static PlaceholderStore* store = new PlaceholderStore; // lives for the process
  return *store;
}

} // namespace grid_placeholders_detail

// The key must name everything the drawing depends on, since a hit returns the stored image
// without calling draw. Two threads missing the same key may both draw; the later one replaces the
// entry and both get a valid image.
GridImage cachedPlaceholder(const std::string& key, const std::function<GridImage()>& draw) {
  grid_placeholders_detail::PlaceholderStore& store = grid_placeholders_detail::placeholderStore();
  {
    std::lock_guard<std::mutex> guard(store.mutex);
    if (const auto it = store.images.find(key); it != store.images.end()) return it->second;
  }
  GridImage image = draw();
  if (!image) return nullptr;
  std::lock_guard<std::mutex> guard(store.mutex);
  // A zoom asks for many sizes: the shared drawings are let go once they pass the budget.
  if (store.bytes + image->pixels.size() > kPlaceholderBudgetBytes) {
    // Clearing drops only the map's references, so images still held elsewhere stay alive. Sixteen
    // 4 MiB drawings fit the 64 MiB budget exactly; a seventeenth empties the map and starts it
    // again.
    store.images.clear();
    store.bytes = 0;
  }
  // Another thread may have stored this key during the drawing, so its size is taken off before
  // the replacement is added. The lookup follows the clearing, otherwise bytes could drop below
  // zero and wrap.
  if (const auto it = store.images.find(key); it != store.images.end())
    store.bytes -= it->second->pixels.size();
  store.images[key] = image;
  store.bytes += image->pixels.size();
  return image;
}

size_t placeholderBytes() {
  grid_placeholders_detail::PlaceholderStore& store = grid_placeholders_detail::placeholderStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  return store.bytes;
}

GridImage audioPlaceholder(const std::string& path, int64_t px) {
  const std::string extension = grid_placeholders_detail::asciiUpper(pm::path::lowercaseExtension(path));
  // Clamping before the key is built lets requests above 1024 share one drawing, as do those below
  // 64.
  const auto n = int32_t(std::clamp<int64_t>(px, 64, 1024));
  // Files with the same extension and clamped size share an entry; the "audio|" prefix keeps it
  // apart from the document ones.
  return cachedPlaceholder("audio|" + extension + "|" + std::to_string(n),
                           [&] { return grid_placeholders_detail::drawAudioPlaceholder(extension, n); });
}

GridImage documentPlaceholder(const std::string& path, int64_t px) {
  const std::string label = pm::decode::documentLabel(path);
  const int32_t n = pm::decode::clampDocumentSize(px);
  // The label and clamped size are the badge's inputs, so they make up the key.
  return cachedPlaceholder("doc|" + label + "|" + std::to_string(n),
                           [&] { return drawDocumentBadge(label, n); });
}

// The lock is held through the making, so callers arriving together wait and then get the same
// icon.
GridImage systemFolderIcon() {
  static std::mutex* lock = new std::mutex; // lives for the process
  // The optional separates "not tried yet" from "tried, got null": a failure is remembered too.
  // Services installed after the first call therefore do not change the icon.
  static std::optional<GridImage>* made = new std::optional<GridImage>;
  std::lock_guard<std::mutex> guard(*lock);
  if (!*made) {
    GridImage icon;
    // An empty slot, a null theme icon and a rejected one all leave icon null and lead to the
    // artwork.
    if (const auto& theme = gridThumbnailServices().themeFolderIcon) icon = folderIconWithAlpha(theme());
    if (!icon) icon = grid_placeholders_detail::folderArtwork();
    *made = icon;
  }
  return **made;
}

// Without an icon the grid is left as it is and the lack is logged; a coordinator without a grid
// is passed over silently.
void installFolderIcon(GridCoordinator& coordinator) {
  GridImage icon = systemFolderIcon();
  if (!icon) {
    pm::log::write("app", "grid: l'icona di sistema della cartella non c'e' (icon theme)");
    return;
  }
  if (JWGridSurface* grid = coordinator.grid()) grid->setFolderIcon(std::move(icon));
}

} // namespace pm::browser
