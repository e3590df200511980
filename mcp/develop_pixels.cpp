// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/develop_pixels.h"

#include "editor/develop_function.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/mcp_develop_write.h"
#include "foundation/path.h"
#include "model/orientation_service.h"

namespace pm::editor::mcp {

bool developPixels(const std::string& path, const vxjson::JsonValue* changeSet, int64_t longEdge,
                   std::vector<uint8_t>& pixels, int64_t& width, int64_t& height, std::string& error,
                   bool asExported, int32_t fitWidth) {
  std::string reason;
  if (!pm::editor::canOpen(path, &reason)) {
    error = reason;
    return false;
  }
  // The develop the editor opens the photo with: the sidecar's, else an ordinary picture's own
  // packet, with a kelvin white balance read through the photo's as-shot white.
  ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readDevelopText(path), path);
  if (changeSet) develop = applyChangeSet(develop, *changeSet);
  // Turned from the photo's own orientation, in which it is decoded, to the one it is shown in.
  pm::editor::PictureShape shape;
  if (asExported) {
    shape.orientation = pm::model::SidecarOrientationService::shared().orientationDelta(path).exifCode();
    shape.pictureEdge = true;
    shape.width = fitWidth;
  }
  int64_t w = 0, h = 0;
  std::optional<std::vector<uint8_t>> rendered =
      pm::editor::renderDevelopPreview(path, develop, longEdge, w, h, shape);
  if (!rendered || rendered->empty() || w < 1 || h < 1 ||
      rendered->size() < size_t(w) * size_t(h) * 4) {
    error = "the engine could not develop " + pm::path::lastComponent(path) + " (the log says why)";
    return false;
  }
  pixels = std::move(*rendered);
  width = w;
  height = h;
  return true;
}

} // namespace pm::editor::mcp
