// SPDX-License-Identifier: GPL-3.0-or-later
// The libraries' direct road of an export: the choice and the decode.
#include "export/direct_road.h"

#include "cache/background_stand_ins.h"
#include "decode/hdr_kind.h"
#include "decode/preview_decode.h"
#include "export/export_writers.h"
#include "export/source_rendering.h"
#include "foundation/fail.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/jpeg_transcode.h"
#include "foundation/imageio/type_identification.h"

#include <algorithm>

namespace pm::exportsvc {

namespace {

using pm::fail;
using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// The formats whose writers take the road's pixels as they come: libjpeg-turbo's encoder and the
// TIFF writer, both 8-bit with the sRGB profile.
bool takesDirectPixels(FormatId id) {
  return id == FormatId::jpeg || id == FormatId::tiff;
}

// The file's colours are sRGB: no profile and no other named space, or a profile that maps onto
// sRGB (a grey file only without a profile, since the decoder converts a grey profile's pixels).
bool coloursAreSRGB(const pm::model::ImageMetadataRecord& properties) {
  const int32_t code = properties.colorSpaceCode;
  if (properties.iccProfile.empty())
    return code == 0 || code == int32_t(ColorSpaceKind::sRGB) ||
           (properties.colorModel == "Gray" && code == int32_t(ColorSpaceKind::gray));
  if (properties.colorModel != "RGB") return false;
  Image described;
  described.iccProfile = properties.iccProfile;
  described.colorSpace = ColorSpaceKind(code);
  return vxlib::imageio::hasReadableColours(described) &&
         vxlib::imageio::coloursAreIn(described, ColorSpaceKind::sRGB);
}

// Wide colours the rendering road keeps as they are for the photo's own colour space, with their
// profile embedded: an RGB profile the conversions read, which the classification calls wide.
bool keepsOwnWideColours(const pm::model::ImageMetadataRecord& properties, const std::string& source) {
  if (properties.iccProfile.empty() || properties.colorModel != "RGB") return false;
  Image described;
  described.iccProfile = properties.iccProfile;
  described.colorSpace = ColorSpaceKind(properties.colorSpaceCode);
  return vxlib::imageio::hasReadableColours(described) &&
         pm::decode::classifyImageHdrKind(properties, source) == pm::decode::kHdrKindWideGamut;
}

} // namespace

std::optional<DirectRoad> directRoadOf(const std::string& source, const ConvertSettings& settings) {
  if (!takesDirectPixels(formatIdOf(settings.format))) return std::nullopt;
  const auto space = ColorSpace(settings.colorSpace);
  if (space != ColorSpace::own && space != ColorSpace::srgb) return std::nullopt;
  if (pm::decode::sourceKindOf(source) != pm::decode::kSourceImage) return std::nullopt;

  const std::optional<pm::cache::XMPTransformState> state = developStateOf(source);
  if (!state || state->hasEdits() || state->hasCrop) return std::nullopt;

  pm::model::ImageMetadataRecord properties;
  if (!vxlib::imageio::readProperties(source, properties, nullptr) || properties.imageCount < 1 ||
      properties.typeIdentifier != vxlib::imageio::uti::jpeg || properties.pixelWidth < 1 ||
      properties.pixelHeight < 1 || properties.depth > 8 || properties.isFloat || properties.hasAlpha)
    return std::nullopt;
  if (properties.colorModel != "RGB" && properties.colorModel != "Gray") return std::nullopt;
  DirectRoad road;
  if (!coloursAreSRGB(properties)) {
    // The photo's own colours, kept: its own profile goes with its pixels, as on the other road.
    if (space != ColorSpace::own || !keepsOwnWideColours(properties, source)) return std::nullopt;
    road.ownProfile = properties.iccProfile;
  } else if (pm::decode::classifyImageHdrKind(properties, source) != pm::decode::kHdrKindNone) {
    return std::nullopt;
  }

  road.sourceWidth = properties.pixelWidth;
  road.sourceHeight = properties.pixelHeight;
  road.fileOrientation = std::clamp(properties.orientation, 1, 8);
  const int32_t ownEdge = std::max(properties.pixelWidth, properties.pixelHeight);
  road.longEdge = settings.longEdge > 0 ? std::min(settings.longEdge, ownEdge) : ownEdge;
  road.transcodes =
      road.longEdge == ownEdge && road.fileOrientation == 1 &&
      pm::cache::sidecarTurnFrom(source, vxlib::imageio::transformOfOrientation(1)).isIdentity();
  return road;
}

bool pictureOnDirectRoad(const std::string& source, const DirectRoad& road, const ConvertSettings& settings,
                         ExportPicture& picture, std::string* error) {
  const bool isSRGB = road.ownProfile.empty();
  const std::string profile =
      isSRGB ? vxlib::imageio::namedSpaceProfile(ColorSpaceKind::sRGB) : road.ownProfile;
  const ColorSpaceKind kind = isSRGB ? ColorSpaceKind::sRGB : ColorSpaceKind::unspecified;
  if (road.transcodes) {
    std::vector<uint8_t> file;
    std::string why;
    if (!vxlib::imageio::readFileBytes(source, file, &why)) return fail(error, why);
    picture.iccProfile = profile;
    picture.isSRGB = isSRGB;
    picture.image = Image{};
    picture.image.width = road.sourceWidth;
    picture.image.height = road.sourceHeight;
    picture.image.colorSpace = kind;
    picture.image.iccProfile = profile;
    if (formatIdOf(settings.format) == FormatId::tiff) {
      // Re-coded by the writer straight into the file as it decodes: a full-size TIFF is never
      // held whole.
      picture.recodedJpeg = std::move(file);
      return true;
    }
    if (!vxlib::imageio::transcodeJpeg(file.data(), file.size(),
                                       encoderOptions(picture, formatIdOf(settings.format), settings.quality),
                                       picture.encoded, &why))
      return fail(error, why.empty() ? "the file could not be decoded" : why);
    return true;
  }
  // libjpeg-turbo scales by n/8 in its DCT to the nearest size at or above the long edge; the
  // decoder resamples that to the exact size (Mitchell, in fixed point) as its rows arrive.
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = PixelFormat::rgba8;
  options.maxPixelSize = road.longEdge;
  options.applyOrientation = true;
  Image image;
  std::string why;
  if (!vxlib::imageio::decodeFile(source, options, image, &why) || image.width < 1 || image.height < 1 ||
      image.pixels.empty() || image.format != PixelFormat::rgba8)
    return fail(error, why.empty() ? "the file could not be decoded" : why);
  if (!applySidecarTurn(source, road.fileOrientation, image, error)) return false;
  // Opaque, in sRGB whatever sRGB profile the file carried (it maps onto sRGB, so the writer embeds
  // the named sRGB profile as the rendering road does), or in the file's own wide colours.
  image.hasAlpha = false;
  image.premultiplied = false;
  image.orientation = 1;
  image.colorSpace = kind;
  image.iccProfile = profile;
  picture.iccProfile = image.iccProfile;
  picture.isSRGB = isSRGB;
  picture.image = std::move(image);
  return true;
}

} // namespace pm::exportsvc
