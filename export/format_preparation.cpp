// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing a rendered photo for an export format and colour-space choice.
#include "export/format_preparation.h"

#include "export/source_rendering.h"
#include "foundation/fail.h"
#include "foundation/imageio/image_operations.h"

#include <optional>

namespace pm::exportsvc {

namespace {

using pm::fail;
using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// The named space of a colour-space choice; none for "own".
std::optional<ColorSpaceKind> spaceOfChoice(int32_t choice) {
  switch (ColorSpace(choice)) {
  case ColorSpace::srgb:
    return ColorSpaceKind::sRGB;
  case ColorSpace::displayP3:
    return ColorSpaceKind::displayP3;
  case ColorSpace::rec2020:
    return ColorSpaceKind::bt2020;
  default:
    return std::nullopt;
  }
}

// The named space an image without a profile is in (anything unnamed reads as sRGB).
ColorSpaceKind namedSpaceOf(const Image& image) {
  switch (image.colorSpace) {
  case ColorSpaceKind::displayP3:
  case ColorSpaceKind::adobeRGB:
  case ColorSpaceKind::bt2020:
  case ColorSpaceKind::linearSRGB:
    return image.colorSpace;
  default:
    return ColorSpaceKind::sRGB;
  }
}

} // namespace

bool prepareForFormat(Image&& image, const ExportFormatRow& format, int32_t colorSpace, ExportPicture& out,
                      std::string* error, std::vector<std::string>* notes) {
  Image picture = std::move(image);
  if (picture.width < 1 || picture.height < 1 || picture.pixels.empty()) return fail(error, "no pixels");
  if (ColorSpace(colorSpace) == ColorSpace::hdr) return fail(error, "HDR export is not available on Linux");
  const FormatId id = formatIdOf(format);

  if (picture.hasAlpha && !keepsTransparency(id)) {
    Image flat;
    std::string why;
    if (!vxlib::imageio::flattenOnMatte(picture, 0, 0, 0, flat, &why))
      return fail(error, "the transparency could not be flattened: " + why);
    picture = std::move(flat);
  }

  // The source space: the profile when the conversions read it, else the named space.
  if (!picture.iccProfile.empty() && !vxlib::imageio::hasReadableColours(picture)) {
    picture.iccProfile.clear();
    picture.colorSpace = ColorSpaceKind::sRGB;
    addNote(notes, "the embedded ICC profile is not an RGB profile this build can convert: the pixels are "
                   "written as sRGB, as the grid shows them");
  }
  const bool sourceIsSRGB = vxlib::imageio::coloursAreIn(picture, ColorSpaceKind::sRGB);

  // The destination: the choice's space; for "own" the source's own where the format carries a
  // profile or the source is sRGB, else sRGB.
  std::optional<ColorSpaceKind> destination = spaceOfChoice(colorSpace);
  bool keepsOwn = false;
  if (!destination) {
    if (carriesColorProfile(id) || sourceIsSRGB) {
      keepsOwn = true;
    } else {
      destination = ColorSpaceKind::sRGB;
      addNote(notes, format.name + " cannot carry a colour profile: the pixels are converted to sRGB");
    }
  }
  const bool sameSpace = keepsOwn || vxlib::imageio::coloursAreIn(picture, *destination);
  const PixelFormat depth =
      picture.format == PixelFormat::rgba16 && holds16Bit(id) ? PixelFormat::rgba16 : PixelFormat::rgba8;
  const bool premultipliedAlpha = picture.hasAlpha && picture.premultiplied;

  if (!sameSpace || depth != picture.format || premultipliedAlpha) {
    // The picture is ours: at its own depth it is converted where it lies.
    if (!vxlib::imageio::convertColourSpaceInPlace(picture, sameSpace ? std::nullopt : destination, depth,
                                                   nullptr))
      return fail(error, std::string("the colour conversion to ") + colorSpaceLabel(colorSpace) + " failed");
    picture.orientation = 1;
  }

  // The profile to embed: the photo's own bytes when its space is kept, else the destination's.
  std::string profile;
  const bool isSRGB = sameSpace ? sourceIsSRGB : *destination == ColorSpaceKind::sRGB;
  if (carriesColorProfile(id)) {
    if (sameSpace && !picture.iccProfile.empty()) {
      profile = picture.iccProfile;
    } else {
      profile = vxlib::imageio::namedSpaceProfile(sameSpace ? namedSpaceOf(picture) : *destination);
      if (profile.empty() && !isSRGB)
        return fail(error, "the colour profile of the destination space could not be written");
    }
  }
  picture.iccProfile = profile;
  picture.colorSpace = isSRGB ? ColorSpaceKind::sRGB : ColorSpaceKind::unspecified;
  out.image = std::move(picture);
  out.iccProfile = std::move(profile);
  out.isSRGB = isSRGB;
  return true;
}

} // namespace pm::exportsvc
