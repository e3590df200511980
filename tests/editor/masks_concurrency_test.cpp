// SPDX-License-Identifier: GPL-3.0-or-later
// Eight threads read a mask list of AI raster components while another thread stores bitmaps in
// the mask store (pushing the list's bitmaps out of the cache, so that readers load them again
// through the provider, and storing them anew): every read succeeds and every raster it gets is
// the one its bitmap shapes. Run under ThreadSanitizer by scripts/test.sh --tsan.
#include "editor/mask_list_json.h"
#include "editor/mask_parameter_edits.h"
#include "tests/editor/masks_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pm::editor;
using namespace pm::develop;

TEST(MasksConcurrency, EightReadersOfARasterListWhileBitmapsAreStored) {
  masks_test::CountingProvider provider;
  // Four bitmaps of their own levels, which the provider loads by id.
  const int kinds = 4;
  std::string components;
  for (int i = 0; i < kinds; ++i) {
    const std::string id = "concurrent-" + std::to_string(i);
    provider.store(id, masks_test::maskBitmap(32, 16, uint8_t(40 * (i + 1))));
    components += std::string(i ? "," : "") + "{\"t\":\"raster\",\"k\":\"" + (i % 2 ? "sky" : "people") +
                  "\",\"h\":\"" + id + "\",\"f\":" + std::to_string(10 * i) + "}";
  }
  const std::string text = "{\"v\":1,\"m\":[{\"c\":[" + components + "]},{\"c\":[" + components + "]}]}";

  std::atomic<bool> stop{false}, evicted{false};
  std::atomic<int> reads{0}, faults{0};
  std::thread writer([&] {
    for (int round = 0; round < 400 && !stop; ++round) {
      // Other ids: after 24 of them the list's bitmaps have left the cache, and from then on the
      // last 24 stored hold at most three of the list's four.
      JWMaskBitmapRegistry::shared().put("concurrent-other-" + std::to_string(round % 40),
                                         masks_test::maskBitmap(8, 8, uint8_t(round)));
      if (round >= 30) evicted = true;
      if (round % 10 == 0) {
        const int i = (round / 10) % kinds;
        JWMaskBitmapRegistry::shared().put("concurrent-" + std::to_string(i),
                                           masks_test::maskBitmap(32, 16, uint8_t(40 * (i + 1))));
      }
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    // However the threads are scheduled, the readers read on until the writer has pushed the list's
    // bitmaps out, so that some read loads them again.
    readers.emplace_back([&] {
      for (int n = 0; n < 150 || !evicted; ++n) {
        std::vector<JWMaskLayer> layers;
        if (!readMaskList(text, layers) || layers.size() != 2) {
          ++faults;
          continue;
        }
        for (const JWMaskLayer& layer : layers) {
          for (int i = 0; i < kinds; ++i) {
            const JWMaskRasterMapRef& r = layer.components[size_t(i)].raster;
            // A uniform bitmap shapes to its own level, whatever the blur.
            const float want = float(40 * (i + 1)) / 255.0f;
            if (!r || r->width != 32 || r->values.size() != 512 || std::fabs(r->values[100] - want) > 1e-5f)
              ++faults;
          }
        }
        // The edits read the same store.
        if (!applyMaskParameters(text, {{"a", 50}})) ++faults;
        ++reads;
      }
    });
  }
  for (std::thread& r : readers) r.join();
  stop = true;
  writer.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_GE(reads.load(), 8 * 150);
  // Readers that read often keep the list's bitmaps at the front of the store, so whether a read
  // above loaded one again depends on the scheduling. Stored again (which drops their shaped
  // rasters) and then pushed out by as many other ids as the store holds, they are loaded by the
  // next read for certain.
  for (int i = 0; i < kinds; ++i)
    JWMaskBitmapRegistry::shared().put("concurrent-" + std::to_string(i),
                                       masks_test::maskBitmap(32, 16, uint8_t(40 * (i + 1))));
  for (size_t k = 0; k < kMaskBitmapEntries; ++k)
    JWMaskBitmapRegistry::shared().put("concurrent-after-" + std::to_string(k),
                                       masks_test::maskBitmap(8, 8, 7));
  const int before = provider.loads;
  std::vector<JWMaskLayer> layers;
  ASSERT_TRUE(readMaskList(text, layers));
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_NEAR(layers[0].components[0].raster->values[100], 40.0f / 255.0f, 1e-5f);
  EXPECT_GT(provider.loads, before);
}

} // namespace
