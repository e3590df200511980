// SPDX-License-Identifier: GPL-3.0-or-later
// An export's source rendering and the size of a full-size export.
#include "export/source_rendering.h"

#include "browser/services/browser_services.h"
#include "cache/background_stand_ins.h"
#include "cache/develop_request.h"
#include "cache/develop_state.h"
#include "cache/level_preparation.h"
#include "cache/multi_resolution_cache.h"
#include "decode/embedded_preview.h"
#include "decode/image_colour_class.h"
#include "decode/preview_decode.h"
#include "decode/raw_develop_request.h"
#include "foundation/fail.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/path.h"
#include "foundation/picture_edge.h"
#include "model/folder_scan.h"
#include "model/image_metadata_slot.h"
#include "model/orientation_service.h"
#include "raw/camera_profile_catalog.h"
#include "raw/icc_profile_list.h"
#include "xmp/sidecar_manager.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace pm::exportsvc {

namespace {

using pm::fail;
using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::OrientationTransform;
using vxlib::imageio::PixelFormat;

// The decoders' largest long edge.
constexpr int32_t kMaxDecodeEdge = 65535;
// The preview asked for only to learn that a RAW file has one.
constexpr int32_t kPreviewProbeEdge = 64;

constexpr const char* kPreviewRefusal =
    "no decoder develops this RAW file: only its embedded preview is available, and a preview is never "
    "exported";
constexpr const char* kHdrNote = "HDR photo: written as SDR sRGB with the highlights above SDR white "
                                 "tone-mapped (Plovermark's own curve)";

struct StateSourceSlot {
  std::mutex mutex;
  DevelopStateSource source;
};

StateSourceSlot& stateSourceSlot() {
  static auto* slot = new StateSourceSlot;
  return *slot;
}

// The browser's thumbnail cache while the browser services run.
std::optional<pm::cache::XMPTransformState> browserDevelopState(const std::string& path) {
  pm::browser::Services& services = pm::browser::services();
  if (!pm::browser::detail::isRunning() || !services.cache) return std::nullopt;
  return services.cache->currentTransformState(path);
}

} // namespace

std::optional<pm::cache::XMPTransformState> developStateOf(const std::string& path) {
  DevelopStateSource source;
  {
    StateSourceSlot& slot = stateSourceSlot();
    std::lock_guard lock(slot.mutex);
    source = slot.source;
  }
  return source ? source(path) : browserDevelopState(path);
}

namespace {

pm::xmp::XMPSidecarManager& sidecars() {
  return pm::model::SidecarOrientationService::shared().sharedSidecarManager();
}

int32_t exifOf(const OrientationTransform& t) {
  return pm::model::exifOrientationOf(pm::model::SidecarOrientation{t.quarterTurns, t.mirrored});
}

bool hasPixels(const Image& image) {
  return image.width >= 1 && image.height >= 1 && !image.pixels.empty();
}

// The request of a decode through the develop, as the thumbnails build it, with the camera
// profile the editor's menu gives and the colour profiles installed.
void fillDevelopRequest(const std::string& path, pm::decode::PreviewRequest& request) {
  pm::cache::DevelopLookups lookups;
  lookups.cameraProfile = [](const std::string& photo, const pm::xmp::CameraRawSettings* settings) {
    return pm::raw::effectiveCameraProfile(photo, settings);
  };
  lookups.installedProfile = [](const std::string& name) { return pm::model::iccProfilePathForName(name); };
  pm::cache::fillDevelopRequest(path, sidecars(), lookups, request);
}

// A RAW file whose develop failed: refused as preview-only when it has an embedded preview.
std::string rawFailureText(const std::string& path, const std::string& message) {
  Image preview;
  if (pm::decode::embeddedPreview(path, kPreviewProbeEdge, preview, nullptr))
    return std::string(kPreviewRefusal) + (message.empty() ? "" : " (" + message + ")");
  return message.empty() ? "the file could not be decoded" : message;
}

// Turns a plainly decoded picture into the orientation the sidecar records.
bool applySidecarOrientation(const std::string& path, const pm::decode::PreviewResult& decoded, Image& image,
                             std::string* error) {
  return applySidecarTurn(path, int32_t(decoded.sourceOrientation), image, error);
}

// Float pixels and PQ or HLG colours become 8-bit SDR sRGB.
bool toneMapHdr(Image& image, std::string* error, std::vector<std::string>* notes) {
  const bool floats = image.format == PixelFormat::rgba16f || image.format == PixelFormat::rgba32f;
  const bool hdrTransfer =
      image.colorSpace == ColorSpaceKind::bt2100PQ || image.colorSpace == ColorSpaceKind::bt2100HLG;
  if (!floats && !hdrTransfer) return true;
  Image mapped;
  std::string why;
  bool ok = false;
  if (floats) {
    ok = pm::cache::toneMapToSRGB8(image, mapped, &why);
  } else {
    // 16-bit integer PQ or HLG pixels are widened to half floats first.
    mapped = pm::cache::prepareLevelImage(image);
    ok = mapped.format == PixelFormat::rgba8 && mapped.colorSpace == ColorSpaceKind::sRGB;
    if (!ok) why = "the pixels are not an HDR encoding the tone map reads";
  }
  if (!ok) return fail(error, "HDR photo: the SDR picture could not be made (" + why + ")");
  image = std::move(mapped);
  addNote(notes, kHdrNote);
  return true;
}

// The state's crop, when it has all four edges.
bool hasFullCrop(const pm::cache::XMPTransformState& state) {
  return state.hasCrop && state.cropTop && state.cropLeft && state.cropBottom && state.cropRight;
}

// A plain decode of a cropped photo for the picture an export writes.
struct PlainFrame {
  int32_t edge = 0;                       // the long edge to decode the photo at
  std::optional<pm::PictureSize> picture; // the picture its crop is cut to
};

// The plain decode that gives the crop's picture at the long edge asked: the crop of the photo at
// full size fitted to the edge (pm::croppedPictureSize), and the smallest frame whose crop covers
// it, as the decoders fit the stored picture (fitSize), turn it by the file's and the sidecar's
// orientation and cropToRect cuts it. The edge itself, with no picture, when the photo has no
// crop or its size cannot be read.
PlainFrame plainFrame(const std::string& path, const pm::cache::XMPTransformState& state, int32_t edge) {
  pm::model::ImageMetadataRecord properties;
  if (!hasFullCrop(state) || !vxlib::imageio::readProperties(path, properties, nullptr) ||
      properties.pixelWidth < 1 || properties.pixelHeight < 1)
    return {edge, std::nullopt};
  const int32_t width = properties.pixelWidth, height = properties.pixelHeight;
  const int32_t fileOrientation = std::clamp(properties.orientation, 1, 8);
  const OrientationTransform turn =
      pm::cache::sidecarTurnFrom(path, vxlib::imageio::transformOfOrientation(fileOrientation));
  // Turned a quarter by the file's orientation (5 to 8) or by the sidecar's: the sides swap.
  const bool across = (fileOrientation >= 5) != (turn.quarterTurns % 2 != 0);
  const double top = *state.cropTop, left = *state.cropLeft, bottom = *state.cropBottom,
               right = *state.cropRight;
  auto cropAt = [&](int32_t side) {
    int fitted[2] = {width, height};
    vxlib::imageio::fitSize(width, height, side, fitted[0], fitted[1]);
    if (across) std::swap(fitted[0], fitted[1]);
    const auto [x0, y0, x1, y1] = pm::cache::cropRectPixels(fitted[0], fitted[1], top, left, bottom, right);
    return pm::PictureSize{x1 - x0, y1 - y0};
  };
  const int32_t full = std::max(width, height);
  const pm::PictureSize whole = cropAt(full);
  const pm::PictureSize picture = pm::croppedPictureSize(whole.width, whole.height, edge);
  const double share = double(std::max(whole.width, whole.height)) / double(full);
  const int32_t longSide = std::max(picture.width, picture.height);
  const int32_t guess = share > 0 ? int32_t(double(longSide) / std::min(share, 1.0)) : longSide;
  return {pm::sideCoveringCrop(full, picture, guess, cropAt), picture};
}

} // namespace

bool applySidecarTurn(const std::string& path, int32_t fileOrientation, Image& image, std::string* error) {
  int32_t pixelsIn = fileOrientation;
  if (image.orientation >= 2 && image.orientation <= 8) {
    pixelsIn = image.orientation; // pixels not yet turned: the file's own orientation first
    Image turned;
    std::string why;
    if (!vxlib::imageio::applyOrientation(image, image.orientation, turned, &why))
      return fail(error, "could not apply the sidecar orientation: " + why);
    image = std::move(turned);
  }
  // The decoders turn the pixels by the file's own orientation, so the turn is measured from it.
  const OrientationTransform turn =
      pm::cache::sidecarTurnFrom(path, vxlib::imageio::transformOfOrientation(pixelsIn));
  if (turn.isIdentity()) return true;
  Image turned;
  std::string why;
  if (!vxlib::imageio::applyOrientation(image, exifOf(turn), turned, &why))
    return fail(error, "could not apply the sidecar orientation: " + why);
  image = std::move(turned);
  return true;
}

void addNote(std::vector<std::string>* notes, const std::string& text) {
  if (notes && !text.empty()) notes->push_back(text);
}

int32_t sourceLongEdge(const std::string& path) {
  int32_t edge = 0;
  pm::model::ImageMetadataRecord properties;
  if (vxlib::imageio::readProperties(path, properties, nullptr) && properties.pixelWidth > 0 &&
      properties.pixelHeight > 0)
    edge = std::max(properties.pixelWidth, properties.pixelHeight);
  if (const auto record = pm::model::slotReadImageMetadata(path);
      record && record->pixelWidth > 0 && record->pixelHeight > 0)
    edge = std::max({edge, record->pixelWidth, record->pixelHeight});
  return edge;
}

bool renderSource(const std::string& path, int32_t longEdge, Image& image, std::string* error,
                  std::vector<std::string>* notes, bool eightBits, EdgeOf edgeOf) {
  const std::optional<pm::cache::XMPTransformState> state = developStateOf(path);
  if (!state) return fail(error, "the app model is not started");
  if (longEdge <= 0) return fail(error, "no size was asked");
  if (!pm::path::exists(path)) return fail(error, "the source file is not reachable");
  const int32_t kind = pm::decode::sourceKindOf(path);
  if (kind == pm::decode::kSourcePreviewOnlyRaw)
    return fail(error, "this RAW format is listed but no engine decodes it");
  if (kind != pm::decode::kSourceRaw && kind != pm::decode::kSourceImage)
    return fail(error, "this file is not a photo");

  const bool isRaw = kind == pm::decode::kSourceRaw;
  const bool throughDevelop = isRaw || state->hasEdits();
  pm::decode::PreviewRequest request;
  request.path = path;
  request.size = std::min(longEdge, kMaxDecodeEdge);
  request.developImages = throughDevelop && !isRaw;
  request.eightBits = eightBits;
  // The develop finds the frame size for the crop itself; a plain decode is asked for it here.
  request.pictureEdge = edgeOf == EdgeOf::picture;
  PlainFrame plain{request.size, std::nullopt};
  if (request.pictureEdge && !throughDevelop) plain = plainFrame(path, *state, request.size);
  request.size = plain.edge;
  if (throughDevelop) fillDevelopRequest(path, request);

  pm::decode::PreviewResult decoded;
  if (!pm::decode::decodeForPreview(request, decoded)) {
    if (isRaw) return fail(error, rawFailureText(path, decoded.message));
    return fail(error, decoded.message.empty() ? "the file could not be decoded" : decoded.message);
  }
  if (decoded.route == pm::decode::kRoutePlaceholder || !hasPixels(decoded.image)) {
    const std::string& reason =
        !decoded.placeholderReason.empty() ? decoded.placeholderReason : decoded.message;
    return fail(error, reason.empty() ? "no pixels for this file" : reason);
  }
  if (decoded.route == pm::decode::kRouteEmbeddedPreview || decoded.image.fromEmbeddedPreview)
    return fail(error,
                std::string(kPreviewRefusal) + (decoded.message.empty() ? "" : " (" + decoded.message + ")"));
  addNote(notes, decoded.message);

  Image picture = std::move(decoded.image);
  if (!decoded.developed) {
    // The develop has already turned and cropped its picture; a plain decode gets the sidecar's
    // orientation and the develop state's crop here.
    if (!applySidecarOrientation(path, decoded, picture, error)) return false;
    // A 16-bit picture of ordinary colours keeps its depth: the formats that hold 16 bits write
    // it, the others narrow it when it is prepared.
    const bool deepStandard = picture.format == PixelFormat::rgba16 &&
                              vxlib::imageio::colorClassOf(picture) == vxlib::imageio::ColorClass::standard;
    if (!deepStandard) vxlib::imageio::makeDisplayable(picture, state->convertsSource());
    if (hasFullCrop(*state)) {
      Image cropped;
      if (pm::cache::cropToRect(picture, *state->cropTop, *state->cropLeft, *state->cropBottom,
                                *state->cropRight, cropped, plain.picture.value_or(pm::PictureSize{})))
        picture = std::move(cropped);
    }
  }
  if (!hasPixels(picture)) return fail(error, "no pixels");
  if (!toneMapHdr(picture, error, notes)) return false;
  if (picture.format != PixelFormat::rgba8 && picture.format != PixelFormat::rgba16)
    return fail(error, "the developed picture has a pixel format the export cannot write");
  image = std::move(picture);
  return true;
}

void setDevelopStateSource(DevelopStateSource source) {
  StateSourceSlot& slot = stateSourceSlot();
  std::lock_guard lock(slot.mutex);
  slot.source = std::move(source);
}

DevelopStateSource sidecarDevelopState() {
  return [](const std::string& path) -> std::optional<pm::cache::XMPTransformState> {
    pm::cache::DevelopStateHooks hooks;
    hooks.isKnownLook = [](const std::string& look) { return pm::cache::lookDisplayName(look).has_value(); };
    return pm::cache::currentTransformState(path, sidecars(), hooks);
  };
}

} // namespace pm::exportsvc
