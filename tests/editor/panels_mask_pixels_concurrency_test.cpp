// SPDX-License-Identifier: GPL-3.0-or-later
// The mask range picture read by workers while the UI thread installs new pictures.
#include "editor/mask_pixel_source.h"
#include "editor/panels/mask_range_picture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(MaskRangePictureConcurrency, SamplingAndGridsWhileInstalling) {
  // Each picture is one grey level; a reader sees one of them whole, never a mixture.
  std::vector<vxlib::imageio::Image> pictures;
  // Equal red, green and blue in every pixel make a torn read visible: channels that differ, or a
  // value that is neither level.
  for (uint8_t level : {uint8_t(40), uint8_t(200)}) {
    vxlib::imageio::Image image;
    image.width = 300;
    image.height = 200;
    image.rowBytes = 300 * 4;
    image.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
    image.pixels.assign(size_t(image.rowBytes) * 200, level);
    // The fill above also wrote the level into alpha, so every fourth byte is put back to opaque.
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    pictures.push_back(std::move(image));
  }
  ASSERT_TRUE(pme::installMaskPixels(&pictures[0], 0, 0, 1, 1, "p0"));
  // The expected values are read back from an install of each picture before any reader starts,
  // since the stored floats are not the bytes.
  const float dark = pme::currentMaskPixels()->rgb[0];
  ASSERT_TRUE(pme::installMaskPixels(&pictures[1], 0, 0, 1, 1, "p1"));
  const float light = pme::currentMaskPixels()->rgb[0];

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, samples{0};
  std::vector<std::thread> readers;
  // Each reader asks for its own grid width (8, 9 or 10), so the readers keep replacing the one
  // cached grid; width 8 must give 8 * 6 * 3 = 144 floats.
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&, t] {
      while (!stop.load()) {
        float out[3];
        if (pme::sampleMaskColor(0.3f, 0.6f, out)) {
          if (out[0] != out[1] || (std::abs(out[0] - dark) > 1e-6f && std::abs(out[0] - light) > 1e-6f))
            ++bad;
          ++samples;
        }
        if (const auto grid = pme::maskPixelGrid(0, 0, 1, 1, 8 + t, 6)) {
          if (grid->lab.size() != size_t(8 + t) * 6 * 3) ++bad;
        }
      }
    });
  for (int i = 0; i < 200; ++i) {
    // At i = 16, 33 and so on the picture is removed, so readers also meet the empty state, where
    // the sample returns false and is not counted.
    if (i % 17 == 16)
      pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
    else
      pme::installMaskPixels(&pictures[size_t(i % 2)], 0, 0, 1, 1, i % 2 ? "p1" : "p0");
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  // Zero bad samples would prove nothing if no sample had succeeded.
  EXPECT_GT(samples.load(), 0);
  pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
}
