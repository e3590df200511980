// SPDX-License-Identifier: GPL-3.0-or-later
// SVG files rasterised with librsvg onto a cairo image surface, delivered as premultiplied RGBA.
#include "decode/document_pages.h"
#include "foundation/compat/number_conversion.h"

#include "foundation/path.h"

#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace pm::decode {
namespace svg_raster_detail {

// Lengths in physical units (mm, pt, in) resolve at this resolution, as documents are drawn.
constexpr double kSvgDpi = 90.0;
// cairo refuses image surfaces wider or taller than this.
constexpr int64_t kCairoMaxSide = 32767;

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// Rounds halves away from zero, raised to at least 1 and kept within int64.
int64_t roundedSide(double value) {
  if (!(value < 9.0e18)) return INT64_MAX;
  return std::max<int64_t>(1, ns::detail::saturatingCast<int64_t>(std::round(value)));
}

uint32_t roundedSourceSide(double value) {
  if (!(value > 0)) return 0;
  return ns::detail::saturatingCast<uint32_t>(std::round(value));
}

// cairo's ARGB32 is a native-endian 32-bit word per pixel; the record wants R, G, B, A bytes.
void argbWordsToRgbaBytes(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + i * 4;
    uint32_t word;
    std::memcpy(&word, p, 4);
    p[0] = uint8_t(word >> 16);
    p[1] = uint8_t(word >> 8);
    p[2] = uint8_t(word);
    p[3] = uint8_t(word >> 24);
  }
}

// Entries of the SVG's folder tree looked at before its external resources are allowed; a larger
// tree renders without them (photo folders are rarely where linked SVG artwork lives).
constexpr int kResourceTreeBudget = 4096;

// Whether the folder tree below folder holds only files, folders and links, within the budget.
// librsvg loads external resources from there with plain blocking opens, so a FIFO (or a device)
// it could name would hang or misdirect the render; symbolic links are not followed here, as
// librsvg refuses a link that leads out of the tree.
bool resourceTreeIsPlain(const std::string& folder, int& budget) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return true; // nothing librsvg could open there either
  bool plain = true;
  std::vector<std::string> subfolders;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (--budget < 0) {
      plain = false;
      break;
    }
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_FIFO;
    }
    if (type == DT_DIR) {
      subfolders.push_back(folder + "/" + entry->d_name);
    } else if (type != DT_REG && type != DT_LNK) {
      plain = false;
      break;
    }
  }
  closedir(dir);
  for (const auto& sub : subfolders) {
    if (!plain) break;
    plain = resourceTreeIsPlain(sub, budget);
  }
  return plain;
}

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

} // namespace svg_raster_detail

std::mutex& svgRenderLock() {
  // SVG files are few beside photos, so renders may take turns.
  static std::mutex mutex;
  return mutex;
}

bool svgResourcesAllowed(const std::string& svgPath) {
  int budget = svg_raster_detail::kResourceTreeBudget;
  const std::string folder = pm::path::parent(svgPath);
  return svg_raster_detail::resourceTreeIsPlain(folder.empty() ? std::string(".") : folder, budget);
}

bool rasterizeSvg(const std::string& path, int32_t maxPx, vxlib::imageio::Image& out, std::string* error) {
  namespace d = svg_raster_detail;
  if (maxPx < 1) maxPx = 1;

  // The size is checked at the open, before anything is read or allocated.
  std::string bytes;
  pm::InputFileFailure failure = pm::InputFileFailure::None;
  if (!pm::readInputFile(path, bytes, nullptr, kSvgMaxFileBytes, &failure)) {
    if (failure == pm::InputFileFailure::TooLarge)
      return d::fail(error, "the SVG file is larger than 256 MB");
    return d::fail(error, "the SVG file cannot be read");
  }
  if (bytes.empty()) return d::fail(error, "the SVG file cannot be read");

  // External resources are allowed only from a folder tree that cannot hang the render.
  const bool withBase = svgResourcesAllowed(path);

  // Every library object below is made, used and released under the lock.
  std::unique_lock lock(svgRenderLock());
  // The file is the base, so references resolve beside it under librsvg's own rule for
  // external resources (the file's folder and below, never elsewhere); without a base none load.
  d::GPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr));
  d::GPtr<GFile> base(withBase ? g_file_new_for_path(path.c_str()) : nullptr);
  GError* loadError = nullptr;
  d::GPtr<RsvgHandle> handle(rsvg_handle_new_from_stream_sync(stream.get(), base.get(),
                                                              RSVG_HANDLE_FLAGS_NONE, nullptr, &loadError));
  if (loadError) g_error_free(loadError);
  if (!handle) return d::fail(error, "the file is not an SVG document librsvg can parse");
  rsvg_handle_set_dpi(handle.get(), d::kSvgDpi);

  double w = 0;
  double h = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h)) w = h = 0;
  if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))) {
    gboolean hasWidth = false;
    gboolean hasHeight = false;
    gboolean hasViewBox = false;
    RsvgLength width{};
    RsvgLength height{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &width, &hasHeight, &height, &hasViewBox,
                                         &viewBox);
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0 && std::isfinite(viewBox.width) &&
        std::isfinite(viewBox.height)) {
      w = viewBox.width;
      h = viewBox.height;
    } else {
      w = h = maxPx;
    }
  }

  const double s = double(maxPx) / std::max(w, h);
  const int64_t rasterW = d::roundedSide(w * s);
  const int64_t rasterH = d::roundedSide(h * s);
  if (rasterW > d::kCairoMaxSide || rasterH > d::kCairoMaxSide)
    return d::fail(error, "the raster surface for the SVG could not be created");
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, int(rasterW));
  if (stride < 0) return d::fail(error, "the raster surface for the SVG could not be created");

  vxlib::imageio::Image image;
  image.width = int32_t(rasterW);
  image.height = int32_t(rasterH);
  image.format = vxlib::imageio::PixelFormat::rgba8;
  image.rowBytes = uint64_t(stride);
  try {
    image.pixels.assign(size_t(stride) * size_t(rasterH), 0);
  } catch (const std::bad_alloc&) {
    return d::fail(error, "the raster surface for the SVG could not be created");
  }
  image.hasAlpha = true;
  image.premultiplied = true;
  image.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  image.bitsPerComponent = 8;
  image.orientation = 1;
  image.sourceWidth = d::roundedSourceSide(w);
  image.sourceHeight = d::roundedSourceSide(h);

  cairo_surface_t* surface = cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 int(rasterW), int(rasterH), stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return d::fail(error, "the raster surface for the SVG could not be created");
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, s, s);
  const RsvgRectangle viewport{0, 0, w, h};
  GError* renderError = nullptr;
  const bool rendered = rsvg_handle_render_document(handle.get(), cr, &viewport, &renderError);
  std::string renderText = renderError && renderError->message ? renderError->message : "";
  if (renderError) g_error_free(renderError);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  handle.reset();
  base.reset();
  stream.reset();
  lock.unlock();
  if (!rendered) {
    if (error) *error = "the SVG could not be rendered" + (renderText.empty() ? "" : ": " + renderText);
    return false;
  }

  d::argbWordsToRgbaBytes(image.pixels.data(), image.pixels.size() / 4);
  out = std::move(image);
  return true;
}

} // namespace pm::decode
