// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the rotation tests: a photo whose four quadrants have four colours, levels seeded
// for a develop state as the generator leaves them, the colour of a level's quadrant, and a
// sidecar-backed rotation planner and writer.
#pragma once

#include "cache/background_stand_ins.h"
#include "cache_test_support.h"
#include "cache/level_files.h"
#include "cache/multi_resolution_cache_impl.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/time.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pm::cache::test {

// Quadrant colours, clockwise from the top left.
enum class Quadrant : int { red, green, white, blue, other };

// rgba8: red top left, green top right, white bottom right, blue bottom left.
inline vxlib::imageio::Image quadrantImage(int32_t width, int32_t height) {
  vxlib::imageio::Image image = blankRgba8Image(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      uint8_t r = 0, g = 0, b = 0;
      if (!bottom && !right) r = 255;
      if (!bottom && right) g = 255;
      if (bottom && right) r = g = b = 255;
      if (bottom && !right) b = 255;
      uint8_t* p = image.pixels.data() + image.rowBytes * y + x * 4;
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  return image;
}

// The colour at the centre of one quarter of the image (0 top left, then clockwise).
inline Quadrant quadrantColour(const vxlib::imageio::Image& image, int quarter) {
  const int32_t x = (quarter == 1 || quarter == 2) ? image.width * 3 / 4 : image.width / 4;
  const int32_t y = (quarter >= 2) ? image.height * 3 / 4 : image.height / 4;
  vxlib::imageio::Image eight;
  if (!vxlib::imageio::convertToSRGB(image, eight)) return Quadrant::other;
  const uint8_t* p = eight.pixels.data() + eight.rowBytes * y + x * 4;
  auto high = [](uint8_t v) { return v > 190; };
  auto low = [](uint8_t v) { return v < 64; };
  if (high(p[0]) && low(p[1]) && low(p[2])) return Quadrant::red;
  if (low(p[0]) && high(p[1]) && low(p[2])) return Quadrant::green;
  if (low(p[0]) && low(p[1]) && high(p[2])) return Quadrant::blue;
  if (high(p[0]) && high(p[1]) && high(p[2])) return Quadrant::white;
  return Quadrant::other;
}

// Writes the listed levels of `state` (reduced from `image`) and their metadata for the photo,
// as the generator would, so that they are usable.
inline void seedLevels(MultiResolutionCache::Impl& impl, const std::string& photo,
                       const XMPTransformState& state, const std::vector<Resolution>& levels,
                       const vxlib::imageio::Image& image) {
  const std::string folder = impl.entryFolder(photo);
  std::filesystem::create_directories(folder);
  for (Resolution level : levels) {
    const double scale = static_cast<double>(pixelsOf(level)) / std::max(image.width, image.height);
    vxlib::imageio::Image reduced;
    ASSERT_TRUE(vxlib::imageio::resize(image, std::max(1, static_cast<int32_t>(image.width * scale + 0.5)),
                                       std::max(1, static_cast<int32_t>(image.height * scale + 0.5)),
                                       reduced));
    std::string error;
    ASSERT_FALSE(writeLevel(reduced, folder, levelStem(level, recipeLevelSuffix(state)), &error).empty())
        << error;
  }
  const auto identity = impl.sourceIdentity(photo);
  ASSERT_TRUE(identity);
  LevelMetadata metadata;
  metadata.originalModificationDate = identity->modificationTime;
  metadata.cacheCreationDate = pm::time::now();
  metadata.xmpTransform = state;
  metadata.formatVersion = formatVersionFor(photo);
  metadata.sourceByteSize = identity->byteSize;
  ASSERT_TRUE(writeMetadata(impl.metadataPath(photo, state, true), metadata));
}

// The sidecar's orientation (none without one).
inline std::optional<int32_t> sidecarOrientation(const std::string& photo) {
  auto manager = std::make_shared<pm::xmp::XMPSidecarManager>();
  pm::xmp::forgetCachedMetadata(photo);
  auto metadata = manager->metadataFor(photo);
  if (!metadata) return std::nullopt;
  return metadata->orientation;
}

// A planner over the sidecar alone (the photos of these tests record no orientation of their own).
inline RotationPlan sidecarPlan(const std::string& photo, int32_t quarterTurns) {
  RotationPlan plan;
  plan.turns = ((quarterTurns % 4) + 4) % 4;
  const std::optional<int32_t> code = sidecarOrientation(photo);
  plan.currentOrientation = code ? pm::xmp::XMPOrientation::fromExifCode(*code) : pm::xmp::XMPOrientation{};
  plan.newOrientation = plan.currentOrientation.turnedClockwise(plan.turns);
  plan.changed = !(plan.newOrientation == plan.currentOrientation);
  if (!plan.newOrientation.isIdentity()) plan.newExifOrientation = plan.newOrientation.exifCode();
  return plan;
}

// The writer the program installs, over the sidecar edits.
inline bool writeSidecarOrientation(const std::string& photo, std::optional<int32_t> code,
                                    std::string* error) {
  const pm::xmp::SidecarWriteResult result = pm::xmp::writeOrientation(code, photo);
  if (result.status == pm::xmp::kWriteOk) return true;
  if (error) *error = result.message;
  return false;
}

// Installs sidecarPlan for the life of the object.
struct SidecarPlanner {
  SidecarPlanner() {
    RotationServiceSlots slots;
    slots.planRotation = sidecarPlan;
    installRotationServices(std::move(slots));
  }
  ~SidecarPlanner() { installRotationServices({}); }
};

} // namespace pm::cache::test
