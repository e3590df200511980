// SPDX-License-Identifier: GPL-3.0-or-later
// Colour descriptions from an image's ICC profile ("cicp" and colorant tags) or named colour space.
#include "raw/image_color.h"

#include "foundation/imageio/icc_profile.h"
#include "raw/image_metadata_reader.h"

#include <cmath>

namespace pm::model {

namespace image_color_detail {

// Colour primaries above 2 are anything but BT.709 (1) and unspecified (2).
constexpr uint8_t kCicpLastSrgbPrimaries = 2;
constexpr uint8_t kCicpTransferPq = 16;
constexpr uint8_t kCicpTransferHlg = 18;
// How far a colorant may stray outside [0, 1] in linear sRGB before it counts as wide.
constexpr double kGamutTolerance = 0.02;

// PCS (D50) XYZ to linear sRGB, Bradford-adapted.
constexpr double kD50XyzToLinearSrgb[3][3] = {
    {3.1338561, -1.6168667, -0.4906146},
    {-0.9787684, 1.9161415, 0.033454},
    {0.0719453, -0.2289914, 1.4052427},
};

// One row for a colour space code. The table is consulted when the image carries no ICC profile
// bytes.
struct NamedSpace {
  int32_t code;
  const char* name;
  bool wide;
  bool hdr;
};
constexpr NamedSpace kNamedSpaces[] = {
    {1, "sRGB IEC61966-2.1", false, false}, {2, "Display P3", true, false},
    {3, "Adobe RGB (1998)", true, false},   {4, "ITU-R BT.2020", true, false},
    {5, "ITU-R BT.2100 PQ", true, true},    {6, "ITU-R BT.2100 HLG", true, true},
    {7, "Linear sRGB", false, false},       {8, "Gray", false, false},
};

// Converts the three colorants to linear sRGB and reports true when a component leaves the range
// -0.02 to 1.02. A red colorant of XYZ (0.5151, 0.2412, -0.0011) gives a linear red of about 1.22,
// so the profile is wide.
bool colorantsBeyondSrgb(std::string_view profile) {
  if (profile.size() < 132 || profile.substr(16, 4) != "RGB ") return false;
  double xyz[3][3];
  for (int c = 0; c < 3; ++c) {
    static constexpr const char* kTags[3] = {"rXYZ", "gXYZ", "bXYZ"};
    // A profile that lacks one of the colorant tags cannot be judged this way and counts as not
    // wide.
    if (!readIccXYZTag(profile, kTags[c], xyz[c][0], xyz[c][1], xyz[c][2])) return false;
  }
  for (const auto& column : xyz)
    for (const auto& row : kD50XyzToLinearSrgb) {
      const double v = row[0] * column[0] + row[1] * column[1] + row[2] * column[2];
      if (std::isfinite(v) && (v < -kGamutTolerance || v > 1 + kGamutTolerance)) return true;
    }
  return false;
}

} // namespace image_color_detail

// The case is kept: "a/b.tar.GZ" gives "GZ", and "a/photo.cr2//" gives "cr2".
std::string extensionWithoutDot(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

std::optional<ImageColorInfo> describeImageColor(const ImageMetadataRecord& metadata,
                                                 std::string_view sourcePath) {
  namespace d = image_color_detail;
  // An empty or unknown extension is not RAW, so such an image is described from its metadata.
  if (fileKindForExtension(extensionWithoutDot(sourcePath)) == ImageFileKind::Raw) return std::nullopt;
  ImageColorInfo info;
  info.isFloat = metadata.isFloat;
  // An empty model counts as RGB. For other models, such as "Gray", the ICC profile never sets
  // wideGamut.
  const bool rgb = metadata.colorModel.empty() || metadata.colorModel == "RGB";
  const std::string_view icc = metadata.iccProfile;
  if (!icc.empty()) {
    bool gamutDecided = false;
    const auto [o, s] = iccTagLocation(icc, "cicp");
    // The tag is 12 bytes: signature, four reserved bytes, then primaries, transfer, matrix and
    // range. The size is tested before bytes 8 and 9 are read.
    if (s >= 12 && icc.substr(o, 4) == "cicp") {
      const auto primaries = uint8_t(icc[o + 8]), transfer = uint8_t(icc[o + 9]);
      info.hdrTransfer = transfer == d::kCicpTransferPq || transfer == d::kCicpTransferHlg;
      // Only codes above 2 settle the gamut here; with lower ones the colorants decide below.
      if (rgb && primaries > d::kCicpLastSrgbPrimaries) {
        info.wideGamut = true;
        gamutDecided = true;
      }
    }
    if (!gamutDecided && rgb) info.wideGamut = d::colorantsBeyondSrgb(icc);
    if (!metadata.profileName.empty()) info.profileName = metadata.profileName;
    // Once a profile is present, the colour space code is not looked at, even if the profile has
    // no name.
    return info;
  }
  for (const auto& named : d::kNamedSpaces) {
    if (named.code != metadata.colorSpaceCode) continue;
    info.profileName = named.name;
    info.wideGamut = named.wide;
    info.hdrTransfer = named.hdr;
    return info;
  }
  // Reached for a code outside the table; both colour flags then stay false.
  if (!metadata.profileName.empty()) info.profileName = metadata.profileName;
  return info;
}

} // namespace pm::model
