// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's three workers, the current photo and the small-thumbnail reduction.
#include "browser/inspector/inspector_workers.h"

#include "browser/controllers/panel_services.h"
#include "foundation/dispatch.h"
#include "model/folder_manager.h"
#include "model/selection_memory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pm::browser::inspector {

// Each worker is a serial queue (one thread, started with its first job), made on first use.
void postLoadWork(std::function<void()> work) {
  static const dispatch_queue_t queue = dispatch_queue_create("pm.inspector.load");
  dispatch_async(queue, std::move(work));
}

void postStatusWork(std::function<void()> work) {
  static const dispatch_queue_t queue = dispatch_queue_create("pm.inspector.status");
  dispatch_async(queue, std::move(work));
}

void postThumbnailWork(std::function<void()> work) {
  // A queue of its own, so a long run of thumbnails cannot hold up metadata loads or status
  // snapshots.
  static const dispatch_queue_t queue = dispatch_queue_create("pm.inspector.thumbnail");
  dispatch_async(queue, std::move(work));
}

// Returns a copy, which may be empty; the caller tests it before posting.
std::function<void(std::function<void()>)> uiThreadPost() {
  return pm::browser::panelServices().runOnUiThread;
}

// Builds the repetition from single delayed calls: each one ticks, then asks for the next. Ticks
// cannot overlap, and a slow one stretches the period: 2 s with a tick of 0.5 s gives starts about
// 2.5 s apart.
void repeatOnUiThread(double seconds, std::weak_ptr<bool> token, std::function<bool()> current,
                      std::function<void()> tick) {
  const auto& after = pm::browser::panelServices().runOnUiThreadAfter;
  if (!after) return;
  after(seconds, [seconds, token = std::move(token), current = std::move(current), tick = std::move(tick)] {
    // The token is tested first because current may reach into the tab. Returning here asks for no
    // further call, so the chain ends for good and needs a new repeatOnUiThread to resume.
    if (token.expired() || !current()) return;
    tick();
    repeatOnUiThread(seconds, token, current, tick);
  });
}

std::optional<std::string> currentPhotoPath() {
  PanelServices& s = pm::browser::panelServices();
  pm::model::FolderManager* model = s.folderModel ? s.folderModel() : nullptr;
  if (!model) return std::nullopt;
  const pm::model::ImageFile* image = model->selection().rememberedImage();
  if (!image) return std::nullopt;
  // The path is copied out, so the result does not depend on the image staying in the model.
  return image->path;
}

bool reduceToRGBA(const vxlib::imageio::Image& source, int maxSide, ImageRGBA& out) {
  using vxlib::imageio::PixelFormat;
  const int64_t w = source.width, h = source.height;
  if (w <= 0 || h <= 0 || maxSide <= 0 || source.pixels.empty()) return false;
  if (source.format != PixelFormat::rgba8 && source.format != PixelFormat::rgba16) return false;
  const uint64_t pixelBytes = source.format == PixelFormat::rgba16 ? 8 : 4;
  // A rowBytes of 0 stands for packed rows.
  const uint64_t rowBytes = source.rowBytes ? source.rowBytes : uint64_t(w) * pixelBytes;
  // A row shorter than its pixels would make the last row read past the buffer.
  if (rowBytes < uint64_t(w) * pixelBytes) return false;
  // Tests by division, since h * rowBytes could wrap around and make a short buffer look long
  // enough.
  if (rowBytes > std::numeric_limits<uint64_t>::max() / uint64_t(h) ||
      source.pixels.size() < uint64_t(h) * rowBytes)
    return false;

  const double longest = double(std::max(w, h));
  // The scale stays at 1 or more, so small images are not enlarged. For 4000 x 3000 and maxSide
  // 256 it is 15.625, giving 256 x 192.
  const double s = maxSide < longest ? longest / maxSide : 1.0;
  const int64_t ow = std::max<int64_t>(1, std::lround(double(w) / s));
  const int64_t oh = std::max<int64_t>(1, std::lround(double(h) / s));
  // High byte of a little-endian 16-bit sample, or the 8-bit sample itself.
  const size_t step = source.format == PixelFormat::rgba16 ? 2 : 1;
  const size_t high = source.format == PixelFormat::rgba16 ? 1 : 0;
  const bool straightAlpha = source.hasAlpha && !source.premultiplied;

  ImageRGBA result;
  result.width = int32_t(ow);
  result.height = int32_t(oh);
  result.pixels.resize(size_t(ow * oh * 4));
  for (int64_t v = 0; v < oh; ++v) {
    // Neighbouring boxes share an edge, so no row is counted twice: 5 rows at scale 2.5 split into
    // 0-1 and 2-4. The clamps keep a box inside the image and at least one row high, so count
    // below is not 0.
    const int64_t y0 = std::min<int64_t>(int64_t(double(v) * s), h - 1);
    const int64_t y1 = std::max<int64_t>(y0 + 1, std::min<int64_t>(int64_t(double(v + 1) * s), h));
    for (int64_t u = 0; u < ow; ++u) {
      const int64_t x0 = std::min<int64_t>(int64_t(double(u) * s), w - 1);
      const int64_t x1 = std::max<int64_t>(x0 + 1, std::min<int64_t>(int64_t(double(u + 1) * s), w));
      double sum[4] = {0, 0, 0, 0};
      for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* row = source.pixels.data() + uint64_t(y) * rowBytes;
        for (int64_t x = x0; x < x1; ++x) {
          const uint8_t* p = row + uint64_t(x) * pixelBytes + high;
          const double a = source.hasAlpha ? double(p[3 * step]) : 255.0;
          // Colour is weighted by alpha before averaging, so transparent pixels do not tint the
          // result: red 200 at alpha 128 adds about 100.4.
          const double k = straightAlpha ? a / 255.0 : 1.0;
          sum[0] += double(p[0]) * k;
          sum[1] += double(p[step]) * k;
          sum[2] += double(p[2 * step]) * k;
          sum[3] += a;
        }
      }
      const double count = double((x1 - x0) * (y1 - y0));
      uint8_t* o = result.pixels.data() + size_t((v * ow + u) * 4);
      for (int c = 0; c < 4; ++c) o[c] = uint8_t(std::clamp<long>(std::lround(sum[c] / count), 0, 255));
    }
  }
  out = std::move(result);
  return true;
}

} // namespace pm::browser::inspector
