// SPDX-License-Identifier: GPL-3.0-or-later
// Operations on the image record that write a new image and never change their input: the
// geometry check, turning by an EXIF orientation, and the orientation transforms (a mirror flag
// and clockwise quarter turns) that the EXIF codes stand for. No state: callable from any thread,
// concurrently, on the same input.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <string>

namespace vxlib::imageio {

// True when the image's size and buffer agree: width and height at least 1, rowBytes at least
// width × bytes per pixel, and pixels holding every row. Texts: "the image is empty", "the image
// buffer is smaller than its dimensions".
bool checkImage(const Image& image, std::string* error = nullptr);

// Turns the image upright by an EXIF orientation (1 to 8): output gets the turned pixels with
// tight rows, width and height exchanged for 5 to 8, orientation 1, and every other field of the
// input. Orientation 1 is a plain copy. The geometry check's texts, or "the orientation is not
// 1…8"; output is written only on success.
bool applyOrientation(const Image& image, int32_t orientation, Image& output, std::string* error = nullptr);

// An orientation as a left-right mirror (applied first) and then 0 to 3 clockwise quarter turns.
struct OrientationTransform {
  bool mirrored = false;
  int32_t quarterTurns = 0;
  bool operator==(const OrientationTransform&) const = default;
};

// The transform of an EXIF orientation: codes 1, 6, 3, 8 are 0 to 3 quarter turns, 2, 7, 4, 5 the
// same turns after a mirror. A value outside 1 to 8 gives the identity.
OrientationTransform transformOfOrientation(int32_t orientation);

// True when the transform neither mirrors nor turns.
bool isIdentityTransform(const OrientationTransform& transform);

} // namespace vxlib::imageio
