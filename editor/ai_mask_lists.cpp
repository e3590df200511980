// SPDX-License-Identifier: GPL-3.0-or-later
// AI mask lists (see the header).
#include "editor/ai_mask_lists.h"

#include "editor/new_mask_lists.h"
#include "editor/raster_mask_components.h"
#include "foundation/crypto.h"

#include <cmath>

namespace pm::editor {

using pm::develop::JWMaskRasterRequest;
using pm::develop::JWNormalizeMaskKind;
using pm::develop::kMaskRaster;

namespace ai_mask_lists_detail {

// Produces and edits the text of mask lists that hold raster components. The compute functions
// fill a request, run it and wrap the resulting bitmap id and model tag in a new component; the
// editing functions parse a text, change its first layer and write the whole list back. An empty
// optional means that there is no new list, so the caller still has its old text.
constexpr size_t kRebindDigits = 32;

float boxEdge(float v) {
  return std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f);
}

} // namespace ai_mask_lists_detail

JWMaskComponent makeRasterComponent(const std::string& rasterKind, const std::string& bitmapId,
                                    const std::string& modelText, float straightenAngle) {
  JWMaskComponent c;
  c.kind = kMaskRaster;
  c.rasterKind = rasterKind;
  c.bitmapId = bitmapId;
  c.mvText = modelText;
  c.straighten = straightenAngle;
  c.feather = rasterKind == "depth" ? 30.0f : 10.0f;
  c.nearLimit = 0;
  c.farLimit = 40;
  // Both calls take the component itself, so its kind, bitmap id and limits are filled in before
  // this line.
  c.raster = buildMaskRaster(c, fetchMaskBitmap(c));
  return c;
}

std::optional<std::string> computeRasterMaskList(const std::string& rasterKind, const std::string& photoPath,
                                                 double straightenAngle, std::string* error) {
  if (rasterKindIndex(rasterKind) < 0) {
    if (error) *error = "Unknown mask kind";
    return std::nullopt;
  }
  JWMaskRasterRequest request;
  request.kind = JWNormalizeMaskKind(rasterKind);
  request.photoPath = photoPath;
  request.straightenAngle = narrowToFloat(straightenAngle);
  // The bitmap id and model tag are read from the request only after compute has succeeded; on
  // failure the reason is left to compute, which is handed the error pointer.
  if (!request.compute(error)) return std::nullopt;
  return maskListWithComponent(
      makeRasterComponent(rasterKind, request.bitmapId, request.modelTag, request.straightenAngle));
}

std::optional<std::string> computeObjectsBoxMaskList(double x, double y, double width, double height,
                                                     const std::string& photoPath, double straightenAngle,
                                                     std::string* error) {
  const float left = narrowToFloat(x), top = narrowToFloat(y);
  // A negative size collapses to an empty extent instead of a reversed box: x = 0.6 with width
  // -0.2 gives right = 0.6.
  const float right = narrowToFloat(std::max(x + width, x)), bottom = narrowToFloat(std::max(y + height, y));
  JWMaskRasterRequest request;
  request.kind = "objects";
  request.photoPath = photoPath;
  request.straightenAngle = narrowToFloat(straightenAngle);
  request.box = {left, top, right, bottom};
  if (!request.compute(error)) return std::nullopt;
  JWMaskComponent c =
      makeRasterComponent("objects", request.bitmapId, request.modelTag, request.straightenAngle);
  // The request was given the unclamped edges; only the stored box is clamped. With x = -0.1 and
  // width 0.5 the request sees -0.1 to 0.4 and the component keeps 0 to 0.4.
  c.box = {ai_mask_lists_detail::boxEdge(left), ai_mask_lists_detail::boxEdge(top),
           ai_mask_lists_detail::boxEdge(right), ai_mask_lists_detail::boxEdge(bottom)};
  return maskListWithComponent(c);
}

std::string emptyObjectsMaskList() {
  JWMaskComponent c;
  c.kind = kMaskRaster;
  c.rasterKind = "objects";
  c.feather = 10;
  return maskListWithComponent(c);
}

std::optional<std::string> replaceObjectsComponent(const std::string& text,
                                                   const std::optional<std::string>& replacement) {
  std::vector<JWMaskLayer> layers = parseMaskList(text);
  if (layers.empty()) return std::nullopt;
  JWMaskComponent* found = nullptr;
  for (JWMaskComponent& c : layers.front().components)
    if (c.kind == kMaskRaster && c.rasterKind == "objects") {
      // Points into the layer's own vector, so that vector must not grow or shrink before the
      // assignment through found below.
      found = &c;
      break;
    }
  if (!found) return std::nullopt;
  JWMaskComponent next;
  // A missing replacement and an empty text both mean an empty component; a text that yields no
  // component is refused, leaving the list as it was.
  if (replacement && !replacement->empty()) {
    const std::vector<JWMaskLayer> given = parseMaskList(*replacement);
    if (given.empty() || given.front().components.empty()) return std::nullopt;
    next = given.front().components.front();
  } else {
    next.kind = kMaskRaster;
    next.rasterKind = "objects";
  }
  // These three settings belong to the place in the list and outlive the swap; the bitmap, box and
  // other fields come from the new component.
  next.subtract = found->subtract;
  next.invert = found->invert;
  next.feather = found->feather;
  *found = std::move(next);
  return writeMaskList(layers);
}

// The same id and salt give the same result, so a rebind can be repeated exactly, while a changed
// salt leads to another id.
std::string rebindBitmapId(const std::string& bitmapId, const std::string& salt) {
  const std::string digest = pm::crypto::sha256Hex("vorsk.mask.rebind|" + bitmapId + "|" + salt);
  if (digest.size() < ai_mask_lists_detail::kRebindDigits) return {};
  return digest.substr(0, ai_mask_lists_detail::kRebindDigits);
}

std::optional<std::string> regenerateRasterMasks(const std::string& text, const std::string& salt) {
  std::vector<JWMaskLayer> layers = parseMaskList(text);
  if (layers.empty()) return std::nullopt;
  bool changed = false;
  for (JWMaskComponent& c : layers.front().components) {
    if (c.kind != kMaskRaster || c.bitmapId.empty()) continue;
    // The new id is derived from the current one, so regenerating twice with the same salt still
    // moves on to a further id.
    c.bitmapId = rebindBitmapId(c.bitmapId, "regenerate|" + salt);
    // The raster was built for the old id and must not be shown under the new one.
    c.raster = nullptr;
    changed = true;
  }
  if (!changed) return std::nullopt;
  return writeMaskList(layers);
}

// The 12 is the length of the first marker, the shortest text that could match. Both searches
// cover the whole text and expect no spaces around the colons; a single empty "h" anywhere makes
// the answer false.
bool canRegenerateMaskList(const std::string& text) {
  return text.size() >= 12 && text.find("\"t\":\"raster\"") != std::string::npos &&
         text.find("\"h\":\"\"") == std::string::npos;
}

} // namespace pm::editor
