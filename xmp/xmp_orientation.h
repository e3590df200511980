// SPDX-License-Identifier: GPL-3.0-or-later
// An orientation as XMP and EXIF record it: a left-right mirror (applied first), then 0 to 3
// clockwise quarter turns; with the EXIF codes 1 to 8, the relative orientation of one to
// another, and turning. Plain value; no state.
#pragma once

#include <cstdint>

namespace pm::xmp {

struct XMPOrientation {
  bool mirrored = false;
  int quarterTurns = 0; // clockwise, 0 to 3

  static XMPOrientation identity() { return {}; }
  // The orientation of an EXIF code; a code outside 1 to 8 is the identity.
  static XMPOrientation fromExifCode(int32_t code);
  // The EXIF code (1 to 8).
  int32_t exifCode() const;
  bool isIdentity() const { return !mirrored && quarterTurns == 0; }

  // This orientation relative to base: what must still be applied to a picture already shown
  // in base to show it in this one.
  XMPOrientation relativeTo(const XMPOrientation& base) const;
  // Turned by n clockwise quarter turns (any sign); a mirrored orientation turns the other way.
  XMPOrientation turnedClockwise(int n) const;

  bool operator==(const XMPOrientation&) const = default;
};

} // namespace pm::xmp
