// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic source of a healing or cloning spot: the photo drawn small, rings of pixels around
// the spot compared with rings around candidate places, the best candidate's offset stored as the
// spot's source. No state; any thread (the image is only read).
#pragma once

#include "develop/spot_frame_mapping.h"
#include "develop/spot_healing.h"
#include "foundation/compat/cg_image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm::editor {

// The search works on a copy of the photo at most this large.
inline constexpr int32_t kSpotSourceSide = 512;

// The picture the source search samples: the image drawn at most kSpotSourceSide large (never
// enlarged), red, green and blue as floats 0..1. Empty without an image or a context to draw it.
class SpotSourcePicture {
public:
  explicit SpotSourcePicture(CGImageRef image);
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Valid while the picture lives.
  pm::develop::JWSpotRGBView view() const;

private:
  std::vector<float> rgb_;
  int32_t width_ = 0, height_ = 0;
};

// The source offset, in photo fractions, of the best candidate for a spot at the photo point
// (x, y) of the size (a fraction of the photo), on the picture that the mapping maps; none
// without a candidate (every ring leaves the picture).
std::optional<std::array<double, 2>> bestSpotSourceOffset(const SpotSourcePicture& picture,
                                                          const pm::develop::SpotFrameMapping& mapping,
                                                          double x, double y, double size);

// The spot list with the source of the spot at the index set from the image, which shows the
// frame rectangle (x, y, width, height in photo fractions, either sign) of the photo. None without
// an image, for an index outside the list, a spot without a point, or when no candidate fits.
std::optional<std::string> autoSpotSource(const std::string& spotList, int64_t index, CGImageRef image,
                                          double x, double y, double width, double height);

} // namespace pm::editor
