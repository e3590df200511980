// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing context's images: tinted icons of the icon set and picture files, both cached for
// the process.
#include "win/native/ui.h"

#include "foundation/imageio/image_decoder.h"
#include "win/stage/fonts/stage_fonts.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pm::ui {
namespace {

// A picture file larger than this is not read (a welcome banner or a folder preview is far
// smaller).
constexpr off_t kMaxPictureBytes = 64 * 1024 * 1024;
// Pictures are decoded at most this many pixels on their longer side: nothing the windows show
// is larger, and a small file can hold a very large picture.
constexpr int32_t kMaxPictureSide = 4096;

struct Picture {
  struct timespec modified {};
  cairo_surface_t* image = nullptr; // null: the file could not be decoded
};

// A picture held in memory and its image, kept while the picture lives.
struct HeldPicture {
  std::weak_ptr<const vxlib::imageio::Image> source;
  cairo_surface_t* image = nullptr;
};
// Held pictures past this many are looked through and those no longer alive dropped.
constexpr size_t kHeldPicturesBeforePruning = 64;

// The caches of the process; icons and picture files are never emptied.
struct ImageCaches {
  std::map<std::string, cairo_surface_t*> icons;            // "name|size|colour", failures as null
  std::map<std::string, Picture> pictures;                  // by path
  std::map<const vxlib::imageio::Image*, HeldPicture> held; // by the picture's address
};

ImageCaches& imageCaches() {
  static ImageCaches* c = new ImageCaches;
  return *c;
}

cairo_surface_t* newImage(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_destroy(s);
  return nullptr;
}

cairo_surface_t* tintedIcon(const char* name, int size, COLORREF color) {
  std::vector<unsigned char> alpha;
  if (!pm::stage::rasterizeIcon(name, size, alpha) || alpha.size() != size_t(size) * size_t(size))
    return nullptr;
  cairo_surface_t* s = newImage(size, size);
  if (!s) return nullptr;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const uint32_t r = uint32_t(redOf(color)), g = uint32_t(greenOf(color)), b = uint32_t(blueOf(color));
  for (int y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < size; ++x) {
      const uint32_t a = alpha[size_t(y) * size_t(size) + size_t(x)];
      row[x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// 8-bit RGBA rows as premultiplied ARGB32; null for anything else.
cairo_surface_t* surfaceOf(const vxlib::imageio::Image& image) {
  if (image.width < 1 || image.height < 1 || image.format != vxlib::imageio::PixelFormat::rgba8 ||
      image.rowBytes < uint64_t(image.width) * 4 ||
      image.pixels.size() < image.rowBytes * uint64_t(image.height))
    return nullptr;
  cairo_surface_t* s = newImage(image.width, image.height);
  if (!s) return nullptr;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const bool multiply = image.hasAlpha && !image.premultiplied;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = image.pixels.data() + image.rowBytes * uint64_t(y);
    auto* out = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int32_t x = 0; x < image.width; ++x, in += 4) {
      const uint32_t a = image.hasAlpha ? in[3] : 255;
      uint32_t r = in[0], g = in[1], b = in[2];
      if (multiply) r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      out[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

cairo_surface_t* decodePicture(const std::string& path) {
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = vxlib::imageio::PixelFormat::rgba8;
  options.maxPixelSize = kMaxPictureSide;
  options.applyOrientation = true;
  options.premultiplyAlpha = true;
  vxlib::imageio::Image image;
  if (!vxlib::imageio::decodeFile(path, options, image, nullptr)) return nullptr;
  return surfaceOf(image);
}

} // namespace

cairo_surface_t* iconSurface(const char* name, int size, COLORREF color) {
  if (!name) return nullptr;
  char key[160];
  std::snprintf(key, sizeof key, "%s|%d|%06lx", name, size, static_cast<unsigned long>(color));
  auto& icons = imageCaches().icons;
  auto it = icons.find(key);
  if (it != icons.end()) return it->second;
  cairo_surface_t* s = size >= 1 && size <= 1024 ? tintedIcon(name, size, color) : nullptr;
  icons.emplace(key, s); // a failed icon is not tried again
  return s;
}

cairo_surface_t* loadPicture(const std::string& path) {
  auto& pictures = imageCaches().pictures;
  auto cached = pictures.find(path);
  struct stat st {};
  const bool loadable = !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  if (cached != pictures.end()) {
    if (loadable && cached->second.modified.tv_sec == st.st_mtim.tv_sec &&
        cached->second.modified.tv_nsec == st.st_mtim.tv_nsec)
      return cached->second.image;
    if (cached->second.image) cairo_surface_destroy(cached->second.image);
    pictures.erase(cached);
  }
  if (!loadable) return nullptr;
  Picture picture;
  picture.modified = st.st_mtim;
  if (st.st_size > 0 && st.st_size <= kMaxPictureBytes) picture.image = decodePicture(path);
  pictures.emplace(path, picture);
  return picture.image;
}

cairo_surface_t* pictureSurface(const std::shared_ptr<const vxlib::imageio::Image>& picture) {
  if (!picture) return nullptr;
  auto& held = imageCaches().held;
  auto found = held.find(picture.get());
  if (found != held.end()) {
    if (found->second.source.lock() == picture) return found->second.image;
    // Another picture now lives at the address of one that is gone.
    if (found->second.image) cairo_surface_destroy(found->second.image);
    held.erase(found);
  }
  if (held.size() >= kHeldPicturesBeforePruning)
    for (auto it = held.begin(); it != held.end();) {
      if (!it->second.source.expired()) {
        ++it;
        continue;
      }
      if (it->second.image) cairo_surface_destroy(it->second.image);
      it = held.erase(it);
    }
  cairo_surface_t* image = surfaceOf(*picture);
  held.emplace(picture.get(), HeldPicture{picture, image});
  return image;
}

} // namespace pm::ui
