// SPDX-License-Identifier: GPL-3.0-or-later
// XMP orientations and their EXIF codes.
#include "xmp/xmp_orientation.h"

#include "foundation/imageio/image_operations.h"

namespace pm::xmp {

namespace xmp_orientation_detail {
int modFour(int n) {
  return ((n % 4) + 4) % 4;
}
} // namespace xmp_orientation_detail

XMPOrientation XMPOrientation::fromExifCode(int32_t code) {
  const vxlib::imageio::OrientationTransform t = vxlib::imageio::transformOfOrientation(code);
  return {t.mirrored, xmp_orientation_detail::modFour(t.quarterTurns)};
}

int32_t XMPOrientation::exifCode() const {
  // The one table of codes lives with the image operations; search it the other way.
  const vxlib::imageio::OrientationTransform wanted{mirrored, xmp_orientation_detail::modFour(quarterTurns)};
  for (int32_t code = 1; code <= 8; ++code)
    if (vxlib::imageio::transformOfOrientation(code) == wanted) return code;
  return 1;
}

XMPOrientation XMPOrientation::relativeTo(const XMPOrientation& base) const {
  XMPOrientation r;
  r.mirrored = base.mirrored != mirrored;
  r.quarterTurns = xmp_orientation_detail::modFour(base.mirrored ? base.quarterTurns - quarterTurns
                                                                 : quarterTurns - base.quarterTurns);
  return r;
}

XMPOrientation XMPOrientation::turnedClockwise(int n) const {
  const int extra = xmp_orientation_detail::modFour(n);
  return {mirrored, xmp_orientation_detail::modFour(mirrored ? quarterTurns - extra : quarterTurns + extra)};
}

} // namespace pm::xmp
