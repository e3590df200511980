// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's white-balance offsets (Temperature and Tint, -100..100 around the photo's own
// white) against the white balance other readers of the develop namespace expect: a RAW file's
// illuminant in kelvin with a tint on the green-magenta scale, or an ordinary image's
// incremental offsets. Pure functions, but for JWPhotoWhiteOf, which asks the colour services.
#pragma once

#include <optional>
#include <string>

namespace pm::decode {

// The white a photo was taken under; daylight when the photo's own is not known.
struct JWAsShotWhite {
  double kelvin = 5500;
  double tint = 0;
};

// An illuminant as other readers name it.
struct JWKelvinWhite {
  double kelvin = 0;
  double tint = 0;
};

// Whether a photo is developed from camera RAW data, and the white it was taken under.
struct JWPhotoWhite {
  bool raw = false;
  JWAsShotWhite asShot;
};

// The one reckoning of a photo's as-shot white, which the writer of the develop fields and every
// reader of them use, so that a kelvin white balance written for a photo reads back as the
// offsets it was written from: for a RAW photo (not a preview-only kind) its own colour record's
// white (decode/colour_services.h), else daylight. Any thread.
JWPhotoWhite JWPhotoWhiteOf(const std::string& photoPath);

// The develop's offsets.
struct JWWhiteOffsets {
  double temperature = 0;
  double tint = 0;
};

// The illuminant that the offsets declare for a photo taken under asShot: the gains the develop
// applies for the offsets equal those that turn asShot's white into the returned one's. Kelvin
// within 2000..50000, tint within -150..150.
JWKelvinWhite JWKelvinFromOffsets(const JWWhiteOffsets& offsets, const JWAsShotWhite& asShot);
// The inverse: the offsets (each within -100..100) that develop a photo taken under asShot as if
// lit by `white`; none when `white` is not a usable illuminant.
std::optional<JWWhiteOffsets> JWOffsetsFromKelvin(const JWKelvinWhite& white, const JWAsShotWhite& asShot);
// JWOffsetsFromKelvin for a white as a sidecar holds it, in whole kelvin and whole tint: when
// whole offsets near the result are written (JWKelvinFromOffsets, rounded) as exactly that white,
// the nearest of them, so that the offsets a sidecar was written from read back as they were
// (a unit of tint spans more than one of the develop's tint offsets); else JWOffsetsFromKelvin's.
std::optional<JWWhiteOffsets> JWOffsetsFromWrittenKelvin(const JWKelvinWhite& white,
                                                         const JWAsShotWhite& asShot);

} // namespace pm::decode
