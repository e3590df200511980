// SPDX-License-Identifier: GPL-3.0-or-later
// The preview decode front: routing by source kind, and the decoders' glue for each route.
#include "decode/preview_decode.h"

#include "decode/colour_services.h"
#include "decode/develop_map.h"
#include "decode/document_pages.h"
#include "decode/embedded_preview.h"
#include "decode/engine_services.h"
#include "decode/gain_map_expand.h"
#include "decode/hdr_kind.h"
#include "decode/image_colour_class.h"
#include "decode/media_facts.h"
#include "decode/raw_develop_request.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/in_flight.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace pm::decode {

namespace preview_decode_detail {

bool validImage(const vxlib::imageio::Image& image) {
  return image.width > 0 && image.height > 0 && !image.pixels.empty();
}

int32_t longEdge(const vxlib::imageio::Image& image) {
  return std::max(image.width, image.height);
}

uint32_t colorClassValue(const vxlib::imageio::Image& image) {
  return static_cast<uint32_t>(vxlib::imageio::colorClassOf(image));
}

uint32_t orientationOrUpright(int32_t orientation) {
  return orientation >= 1 && orientation <= 8 ? static_cast<uint32_t>(orientation) : 1;
}

bool renderDocument(const PreviewRequest& request, PreviewResult& result) {
  if (request.wantPageCount) result.pageCount = static_cast<uint32_t>(documentPageCount(request.path));
  std::string error;
  vxlib::imageio::Image image;
  if (!renderDocumentPage(request.path, request.page, request.size, image, &error))
    return result.placeholder(request.path, error);
  result.image = std::move(image);
  result.route = kRouteDocumentPage;
  result.sourceWidth = result.image.sourceWidth;
  result.sourceHeight = result.image.sourceHeight;
  result.colorClass = colorClassValue(result.image);
  const int32_t rendered = std::clamp(request.size, kDocumentPageMinPx, kDocumentPageMaxPx);
  result.atRequestedSize = longEdge(result.image) == rendered;
  return true;
}

// The source's own size and orientation, as the file says them.
void takeFileFacts(const std::string& path, PreviewResult& result) {
  if (const auto facts = colour::fileFacts(path)) {
    result.sourceWidth = static_cast<uint32_t>(std::max(facts->width, 0));
    result.sourceHeight = static_cast<uint32_t>(std::max(facts->height, 0));
    result.sourceOrientation = orientationOrUpright(facts->orientation);
  }
}

// Whether the packet's settings are already baked into the picture's pixels.
bool settingsAlreadyApplied(const pm::xmp::XmpScan& packet) {
  if (packet.text.empty()) return false;
  return pm::xmp::readDevelopSettings(packet).settings.alreadyApplied == true;
}

bool developThenDecode(const PreviewRequest& request, PreviewResult& result) {
  // One scan of the sidecar serves the check below and the develop.
  std::optional<pm::xmp::XmpScan> made;
  const pm::xmp::XmpScan* scan = sidecarScanOf(request, made);
  // Settings another program already applied are no develop: the picture is shown as it is.
  const bool applied =
      request.develop ? request.developAlreadyApplied : scan && settingsAlreadyApplied(*scan);
  if (request.developText.empty() && applied) return decodeRaster(request, result);
  PreviewResult developed;
  developed.sourceKind = result.sourceKind;
  if (decodeWithDevelop(request, developed, scan)) {
    result = std::move(developed);
    return true;
  }
  const std::string note =
      "the develop engine failed (" + developed.message + "): decoded without the sidecar look";
  pm::log::write("thumbnail", pm::path::lastComponent(request.path) + " — " + note);
  if (!decodeRaster(request, result)) return false;
  result.message = result.message.empty() ? note : note + "; " + result.message;
  return true;
}

} // namespace preview_decode_detail

bool PreviewResult::fail(uint32_t kind, std::string text) {
  image = vxlib::imageio::Image{};
  route = kRouteNone;
  errorKind = kind;
  message = std::move(text);
  return false;
}

bool PreviewResult::placeholder(const std::string& path, std::string reason) {
  image = vxlib::imageio::Image{};
  route = kRoutePlaceholder;
  placeholderLabel = documentBadgeText(path);
  placeholderReason = std::move(reason);
  errorKind = kPreviewErrorNone;
  return true;
}

void PreviewResult::noteImage(int32_t size) {
  colorClass = preview_decode_detail::colorClassValue(image);
  atRequestedSize = size == preview_decode_detail::longEdge(image);
}

int32_t sourceKindOf(std::string_view path) {
  if (pm::filetypes::isMaskFile(path)) return kSourceNotListed;
  if (pm::filetypes::isRawFile(path)) return kSourceRaw;
  if (pm::filetypes::isPreviewOnlyRaw(path)) return kSourcePreviewOnlyRaw;
  if (pm::filetypes::isVideoFile(path)) return kSourceVideo;
  if (pm::filetypes::isAudioFile(path)) return kSourceAudio;
  if (pm::filetypes::isVectorDocument(path)) return kSourceDocument;
  return pm::filetypes::isSupportedFile(path) ? kSourceImage : kSourceNotListed;
}

bool isRegularFile(const std::string& path) {
  struct stat facts {};
  return !path.empty() && ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

bool systemReaderAccepts(const std::string& path) {
  pm::model::ImageMetadataRecord properties;
  return vxlib::imageio::readProperties(path, properties, nullptr) && properties.imageCount >= 1;
}

bool isUndecodable(const std::string& path) {
  if (pm::filetypes::isPreviewOnlyRaw(path) || pm::filetypes::isVectorDocument(path) ||
      pm::filetypes::isMediaFile(path) || !isRegularFile(path))
    return false;
  if (systemReaderAccepts(path)) return false;
  if (!pm::filetypes::isRawFile(path)) return true;
  return engine::fennicBridgeStatus(nullptr) && engine::fennicIsSupported(path) == 0;
}

bool decodeForPreview(const PreviewRequest& request, PreviewResult& result) {
  namespace pdd = preview_decode_detail;
  result = PreviewResult{};
  if (request.path.empty() || request.size < 1)
    return result.fail(kPreviewErrorNoFileOrSize, "the request has no file or no size");
  result.sourceKind = sourceKindOf(request.path);
  if (result.sourceKind == kSourceNotListed)
    return result.fail(kPreviewErrorNotListed, "this file type is not one Plovermark lists");
  // A FIFO, socket, device or folder under a photo's name is there but cannot be a photo; it
  // keeps the missing file's kind (callers treat both alike) with a text that says what it is.
  const pm::InputFileFailure fileKind = pm::inputFileKind(request.path);
  if (fileKind == pm::InputFileFailure::NotRegular)
    return result.fail(kPreviewErrorMissing, "not a regular file");
  if (fileKind != pm::InputFileFailure::None)
    return result.fail(kPreviewErrorMissing, "the file is missing (deleted, or its disk is not connected)");
  // A photo whose decode crashed the last run is not decoded at its first request of this one.
  if (pm::inflight::takeSkip(request.path))
    return result.fail(kPreviewErrorCannotDecode,
                       "Plovermark stopped while reading this photo the last time; it is skipped this once");
  // A crash from here on names the photo to the next start.
  const pm::inflight::DecodeScope inFlight(request.path);
  switch (result.sourceKind) {
  case kSourceImage:
    return request.developImages ? pdd::developThenDecode(request, result) : decodeRaster(request, result);
  case kSourceRaw:
    return decodeRawPreview(request, result);
  case kSourcePreviewOnlyRaw:
    return result.placeholder(request.path, "this RAW format is listed but no engine decodes it");
  case kSourceVideo:
    return decodeMediaFrame(request, result, false);
  case kSourceAudio:
    return decodeMediaFrame(request, result, true);
  default:
    return pdd::renderDocument(request, result);
  }
}

bool decodeRaster(const PreviewRequest& request, PreviewResult& result) {
  namespace pdd = preview_decode_detail;
  const std::string& path = request.path;
  pm::model::ImageMetadataRecord properties;
  std::string readError;
  if (!vxlib::imageio::readProperties(path, properties, &readError) || properties.imageCount < 1)
    return result.fail(kPreviewErrorCannotDecode,
                       readError.empty() ? "no image decoder reads this file" : readError);
  result.sourceWidth = static_cast<uint32_t>(std::max(properties.pixelWidth, 0));
  result.sourceHeight = static_cast<uint32_t>(std::max(properties.pixelHeight, 0));
  result.sourceOrientation = pdd::orientationOrUpright(properties.orientation);
  result.hdrKind = static_cast<uint32_t>(classifyImageHdrKind(properties, path));
  if (const auto description = colour::describeImageColor(properties, path);
      description && !description->name.empty())
    result.colorName = description->name;

  if (result.hdrKind == static_cast<uint32_t>(kHdrKindGainMap)) {
    if (expandGainMap(path, request.size, result.image, nullptr) && pdd::validImage(result.image)) {
      result.route = kRouteImageDecoder;
      result.decodedFromFile = true;
      result.noteImage(request.size);
      return true;
    }
    result.image = vxlib::imageio::Image{};
  }

  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = properties.isFloat     ? vxlib::imageio::PixelFormat::rgba16f
                        : properties.depth > 8 ? vxlib::imageio::PixelFormat::rgba16
                                               : vxlib::imageio::PixelFormat::rgba8;
  options.maxPixelSize = request.size;
  options.applyOrientation = true;
  options.premultiplyAlpha = true;
  std::string decodeError;
  vxlib::imageio::Image image;
  if (vxlib::imageio::decodeFile(path, options, image, &decodeError) && pdd::validImage(image)) {
    result.image = std::move(image);
    result.route = kRouteImageDecoder;
    result.decodedFromFile = true;
    result.noteImage(request.size);
    return true;
  }
  // RAW kinds that only system codecs read (isSystemCodecRaw): their embedded thumbnail instead.
  if (pm::filetypes::isSecondaryRawFile(path)) {
    options.pixelFormat = vxlib::imageio::PixelFormat::rgba8;
    options.thumbnail = vxlib::imageio::ThumbnailMode::embeddedOnly;
    vxlib::imageio::Image thumbnail;
    if (vxlib::imageio::decodeFile(path, options, thumbnail, nullptr) && pdd::validImage(thumbnail)) {
      result.image = std::move(thumbnail);
      result.route = kRouteEmbeddedPreview;
      result.decodedFromFile = true;
      result.noteImage(request.size);
      result.message = "no system codec decodes this RAW format: the embedded preview is shown instead (" +
                       decodeError + ")";
      return true;
    }
  }
  return result.fail(kPreviewErrorCannotDecode,
                     decodeError.empty() ? "the image could not be decoded" : decodeError);
}

const pm::xmp::XmpScan* sidecarScanOf(const PreviewRequest& request, std::optional<pm::xmp::XmpScan>& made) {
  if (request.sidecarXmp.empty()) return nullptr;
  if (const auto& given = request.sidecarScan; given && given->scan && given->text == request.sidecarXmp)
    return &*given->scan;
  made = pm::xmp::scanXmpText(request.sidecarXmp);
  return &*made;
}

bool decodeWithDevelop(const PreviewRequest& request, PreviewResult& result, const pm::xmp::XmpScan* scan) {
  std::optional<pm::xmp::XmpScan> made;
  if (!scan) scan = sidecarScanOf(request, made);
  RawDevelopRequest develop;
  develop.path = request.path;
  develop.longEdge = static_cast<uint32_t>(std::clamp<int64_t>(request.size, 0, UINT32_MAX));
  develop.mode = request.orientation;
  develop.engine = request.engineChoice;
  develop.colorSpace = request.outputSpace;
  develop.develop = request.develop.get();
  develop.sidecarText = request.sidecarXmp;
  develop.sidecarScan = scan;
  develop.developJson = request.developText;
  develop.look = request.look;
  develop.icc = request.assignedIcc;
  develop.profile = request.cameraProfile;
  develop.profileLook = request.profileLook;
  develop.cpuOnly = request.developFlag;
  develop.eightBits = request.eightBits;
  develop.pictureEdge = request.pictureEdge;
  develop.srgbDisplay = request.srgbDisplay;
  RawDevelopResult developed;
  if (!developRawPreview(develop, developed) || !preview_decode_detail::validImage(developed.image))
    return result.fail(kPreviewErrorDevelopFailed,
                       developed.error.empty() ? "the develop engine failed" : developed.error);
  result.image = std::move(developed.image);
  result.route = kRouteDevelop;
  result.decodedFromFile = true;
  result.developed = true;
  result.engine = developed.engine;
  result.wideDecode = developed.usedGpu;
  result.developOutputSpace = developed.outputSpace;
  result.developSettingCount = developed.developKeyCount;
  result.sidecarIccName = developed.iccName;
  result.message = developed.engineNote;
  result.noteImage(request.size);
  preview_decode_detail::takeFileFacts(request.path, result);
  return true;
}

bool decodeRawPreview(const PreviewRequest& request, PreviewResult& result) {
  // Every RAW container starts with a header at least this long (a TIFF header takes 8 bytes); a
  // shorter file is a broken copy, whatever the engines would make of it.
  constexpr int64_t kSmallestRawFile = 8;
  struct stat facts {};
  if (::stat(request.path.c_str(), &facts) == 0 && facts.st_size < kSmallestRawFile) {
    const int64_t size = facts.st_size;
    return result.fail(kPreviewErrorCannotDecode, "the file is damaged: " + std::to_string(size) +
                                                      (size == 1 ? " byte is" : " bytes are") +
                                                      " too few for a RAW file");
  }
  if (request.rawMode != 1) return decodeWithDevelop(request, result);
  std::string error;
  vxlib::imageio::Image image;
  if (!embeddedPreview(request.path, request.size, image, &error))
    return result.fail(kPreviewErrorCannotDecode, error.empty() ? kNoEmbeddedPreviewText : error);
  result.image = std::move(image);
  result.route = kRouteEmbeddedPreview;
  result.decodedFromFile = true;
  result.colorClass = preview_decode_detail::colorClassValue(result.image);
  result.atRequestedSize = preview_decode_detail::longEdge(result.image) == std::max(request.size, 64);
  // The preview's own size is not the photo's: the file's facts win when it has them.
  result.sourceWidth = result.image.sourceWidth;
  result.sourceHeight = result.image.sourceHeight;
  preview_decode_detail::takeFileFacts(request.path, result);
  return true;
}

bool decodeMediaFrame(const PreviewRequest& request, PreviewResult& result, bool audio) {
  vxlib::imageio::Image image;
  bool noCover = false;
  std::string error;
  if (!decodeMediaPreview(request.path, request.size, image, &noCover, &error)) {
    if (audio && noCover) return result.placeholder(request.path, error);
    return result.fail(kPreviewErrorCannotDecode,
                       error.empty() ? "no media decoder can read this file" : error);
  }
  result.image = std::move(image);
  result.route = audio ? kRouteAudioCover : kRouteVideoFrame;
  result.colorClass = preview_decode_detail::colorClassValue(result.image);
  result.atRequestedSize = request.size == preview_decode_detail::longEdge(result.image);
  if (audio) {
    result.sourceWidth = result.image.sourceWidth;
    result.sourceHeight = result.image.sourceHeight;
  } else if (const auto facts = mediaFacts(request.path, nullptr)) {
    result.sourceWidth = static_cast<uint32_t>(std::max(facts->width, 0));
    result.sourceHeight = static_cast<uint32_t>(std::max(facts->height, 0));
    if (facts->hdr) result.hdrKind = static_cast<uint32_t>(kHdrKindHdr);
    if (const auto label = hdrDisplayLabel(*facts)) result.colorName = *label;
  }
  return true;
}

} // namespace pm::decode
