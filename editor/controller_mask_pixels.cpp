// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's mask pixels: the masks queue, the small developed picture every mask and spot
// tool works on, the range picture colour and luminance masks read (made once per develop and
// crop), and the colour samples of a colour-range mask.
#include "editor/controller_masks_queue.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "editor/mask_parameter_edits.h"
#include "editor/panels/mask_range_picture.h"
#include "editor/render_pixels.h"

#include "develop/develop_request.h"
#include "develop/raw_engine_switches.h"
#include "foundation/crypto.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace pm::editor::detail {

namespace {

// The queue outlives every controller: jobs posted by one that is gone still run to their end.
pm::model::SerialQueue& queueInstance() {
  static auto* queue = new pm::model::SerialQueue("plovermark.editor.masks");
  return *queue;
}

// The renderer's own develop, every "pm." key left out (the chain is not its business).
CGImageRef renderMaskPicture(const std::string& path, const ns::Dict& develop, int64_t edge,
                             ns::Error* error) {
  ns::Dict plain;
  for (const auto& [key, value] : develop)
    if (key.compare(0, 3, "pm.") != 0) plain.set(key, value);
  return pm::develop::JWRawDevelopImageFromRequest(path, plain, edge, 2, error);
}

// The range picture's form of a developed picture: 8-bit sRGB, opaque.
std::optional<vxlib::imageio::Image> rangePictureOf(CGImageRef picture) {
  std::optional<RasterPixels> raster = rasterize(picture, false);
  if (!raster || raster->width <= 0 || raster->height <= 0) return std::nullopt;
  vxlib::imageio::Image image;
  image.width = int32_t(raster->width);
  image.height = int32_t(raster->height);
  image.format = vxlib::imageio::PixelFormat::rgba8;
  image.rowBytes = uint64_t(raster->width) * 4;
  image.pixels = std::move(raster->bytes);
  image.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  return image;
}

} // namespace

pm::model::SerialQueue& masksQueue() {
  return queueInstance();
}

void stopMasksQueue() {
  queueInstance().stop();
}

int64_t elapsedMilliseconds(std::chrono::steady_clock::time_point start) {
  return int64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() /
      1000000);
}

std::string truncatedText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::trunc(value));
  return text;
}

ImageRef maskPicture(const PMEditorRenderFunction& developFunction, const std::string& path,
                     const ns::Dict& develop, int64_t longEdge) {
  const int32_t engine = sourceEngine(stringValue(develop, "cr.source"));
  if (engine >= 0) pm::develop::JWRawSetThreadDecoderEngine(engine);
  ImageRef picture;
  try {
    picture = ImageRef(developFunction ? developFunction(path, develop, longEdge, nullptr)
                                       : renderMaskPicture(path, develop, longEdge, nullptr));
  } catch (const std::exception& e) {
    pm::log::write("app", "MASKS: " + pm::path::lastComponent(path) + " — the picture failed: " + e.what());
  } catch (...) {
    pm::log::write("app", "MASKS: " + pm::path::lastComponent(path) + " — the picture failed");
  }
  if (engine >= 0) pm::develop::JWRawSetThreadDecoderEngine(-1);
  return picture;
}

std::string Controller::maskPixelKey() const {
  if (path.empty()) return {};
  ns::Dict outsideChain = develop;
  outsideChain.erase("pm.chain");
  const std::string digest = pm::crypto::sha256Hex(developToJSON(outsideChain)).substr(0, 16);
  const std::array<double, 4> crop = cropRect();
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%f,%f,%f,%f", crop[0], crop[1], crop[2], crop[3]);
  return path + "|" + digest + "|" + numbers;
}

void Controller::prepareMaskPixels() {
  const std::string key = maskPixelKey();
  if (key.empty() || key == pme::maskPixelSourceKey() || key == pendingMaskPixelKey) return;
  pendingMaskPixelKey = key;
  const std::string photo = path;
  const ns::Dict picturedDevelop = developWithoutChain();
  const std::array<double, 4> crop = cropRect();
  const PMEditorRenderFunction developFunction = pictureDevelop;
  std::weak_ptr<Controller*> token = alive_;
  masksQueue().post([token, photo, picturedDevelop, crop, key, developFunction] {
    const auto start = std::chrono::steady_clock::now();
    ImageRef picture = maskPicture(developFunction, photo, picturedDevelop, kMaskPictureEdge);
    const int64_t ms = elapsedMilliseconds(start);
    pmg::postMain([token, photo, picture, crop, key, ms] {
      const auto alive = token.lock();
      if (!alive || !*alive) return;
      Controller& c = **alive;
      if (c.pendingMaskPixelKey == key) c.pendingMaskPixelKey.clear();
      const std::string name = pm::path::lastComponent(photo);
      if (!picture) {
        pm::log::write("app", "MASKS: " + name + " — no stand-in for the range masks");
        return;
      }
      if (c.path != photo) return;
      const std::optional<vxlib::imageio::Image> image = rangePictureOf(picture.get());
      if (!image || !pme::installMaskPixels(&*image, crop[0], crop[1], crop[2], crop[3], key)) {
        pm::log::write("app", "MASKS: " + name + " — no stand-in for the range masks");
        return;
      }
      pm::log::write("app", "MASKS: " + name + " — range masks' stand-in in " + std::to_string(ms) + " ms");
      redrawEditorStage(c.stage);
    });
  });
}

void Controller::editorMaskColorPick_u_v_adding(const std::string& layer, float u, float v, bool adding) {
  const std::string key = maskPixelKey();
  if (key.empty() || key != pme::maskPixelSourceKey()) {
    prepareMaskPixels();
    showMessage(pm::l10n::tr(std::string("Reading the photo's colours — click again in a moment")));
    if (stage) stage->setSnapshot(snapshot());
    return;
  }
  writeMasks(layer, pm::l10n::tr(std::string("Color Range Sample")),
             [u, v, adding](const std::string& masks) { return addMaskColorSample(masks, u, v, adding); });
}

void Controller::editorMaskColorRemove_sample(const std::string& layer, int64_t sample) {
  writeMasks(layer, pm::l10n::tr(std::string("Color Range Sample")),
             [sample](const std::string& masks) { return removeMaskColorSample(masks, sample); });
}

} // namespace pm::editor::detail
