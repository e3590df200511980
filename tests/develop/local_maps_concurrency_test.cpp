// SPDX-License-Identifier: GPL-3.0-or-later
// Local maps asked for by several threads at once give what one thread gets alone.
#include "develop/local_maps.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace mask_test_records;

// The serial results are the reference, and the threads then ask for the same four texts in
// staggered order. Maps are compared bit for bit as half floats, with no tolerance.
TEST(LocalMapsConcurrency, ThreadsAgreeWithASerialCall) {
  FakeMaskModel model;
  model.install();
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    // The exposures come out as -1.25, -0.75, -0.25 and 0.25. None is zero, because a layer that
    // changes nothing yields no maps and would stop the test at the ASSERT_TRUE below.
    texts.push_back("[{\"c\":[{\"t\":\"radial\"}],\"concurrent\":" + std::to_string(i) + "}]");
    model.add(texts.back(),
              {layerOf({radialComponent(0.2f * i + 0.2f, 0.5f, 0.3f, 0.2f, 40)}, 100, 0.5f * i - 1.25f)});
  }
  std::vector<std::vector<uint16_t>> serial;
  for (const std::string& t : texts) {
    JWAdjustValues a;
    a.masksJson = t;
    RasterRef maps[3];
    ASSERT_TRUE(JWLocalMapsFor(a, 300, 200, maps));
    serial.emplace_back(maps[0]->halfPixels().begin(), maps[0]->halfPixels().end());
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&, k] {
      for (int round = 0; round < 6; ++round) {
        // Thread 3 asks for texts 3, 0, 1, 2, 3, 0, so different texts are in flight together.
        const size_t i = size_t(k + round) % texts.size();
        JWAdjustValues a;
        a.masksJson = texts[i];
        a.maskFrame = {0, 0, 1, 1};
        RasterRef maps[3];
        // A failed call counts as a mismatch before maps[0] is dereferenced.
        if (!JWLocalMapsFor(a, 300, 200, maps) ||
            !std::equal(serial[i].begin(), serial[i].end(), maps[0]->halfPixels().begin()))
          ++mismatches;
      }
    });
  }
  // The threads hold references to locals of this test, so they must all end before the count is
  // read and the locals go.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
