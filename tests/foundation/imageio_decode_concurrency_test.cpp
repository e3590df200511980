// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes from many pool threads at once (reduced decodes nest the reduction's own parallel
// loop): every result equals the one made alone.
#include "foundation/dispatch.h"
#include "tests/foundation/imageio_decode_support.h"

#include <atomic>

namespace {

using namespace pm::test::imageio;

TEST(DecodeConcurrency, ParallelDecodesAgreeWithASingleOne) {
  const std::string dir = pm::test::makeTempDir("parallel");
  ASSERT_NO_FATAL_FAILURE(
      tool({"convert", "-size", "900x600", "gradient:teal-yellow", "-quality", "90", dir + "/a.jpg"}));
  ASSERT_NO_FATAL_FAILURE(tool({"convert", "-size", "300x200", "gradient:red-navy", dir + "/b.png"}));
  struct Job {
    std::string file;
    int maxPixelSize;
  };
  // A limit of 0 keeps the full frame; 500 and 150 lie below the longer sides, 900 and 300, so
  // those two jobs reduce.
  const Job jobs[] = {{dir + "/a.jpg", 0}, {dir + "/a.jpg", 500}, {dir + "/b.png", 0}, {dir + "/b.png", 150}};
  // Filled one by one in the order of jobs, so one index serves both; the parallel runs only read
  // it.
  std::vector<vxlib::imageio::Image> expected;
  for (const Job& j : jobs) {
    vxlib::imageio::DecodeOptions options;
    options.maxPixelSize = j.maxPixelSize;
    expected.push_back(decodeOrFail(j.file, options));
  }
  constexpr size_t kRuns = 32;
  std::atomic<int> mismatches{0};
  // The by-reference captures and the final load rely on this call returning after all runs end.
  // With 32 runs over 4 jobs, each job is decoded 8 times.
  vxdispatch::dispatch_apply(kRuns, vxdispatch::dispatch_get_global_queue(), [&](size_t i) {
    const Job& j = jobs[i % std::size(jobs)];
    vxlib::imageio::DecodeOptions options;
    options.maxPixelSize = j.maxPixelSize;
    vxlib::imageio::Image image;
    // A failed decode counts as a mismatch too, and its pixels are not compared.
    if (!vxlib::imageio::decodeFile(j.file, options, image, nullptr) ||
        image.pixels != expected[i % std::size(jobs)].pixels)
      mismatches.fetch_add(1);
  });
  EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
