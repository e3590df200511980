// SPDX-License-Identifier: GPL-3.0-or-later
// Delivery from several render threads at once: one assigned-profile record shared by all (its
// transforms made on first use), the profile cache and the warned sets, and the parallel kernels.
#include "develop/delivery.h"

#include "develop/float_half.h"
#include "tests/develop/icc_test_profiles.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pm::develop::delivery_concurrency_test {

TEST(DeliveryConcurrency, ThreadsShareProfilesAndTheirTransforms) {
  const std::string dir = pm::test::makeTempDir("icc");
  std::vector<std::string> paths;
  const icc_test::Table own{0.85, 0.03};
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> bytes = i == 0   ? icc_test::displayP3()
                                       : i == 1 ? icc_test::tableProfile({0.9, 0.02}, &own, false)
                                                : icc_test::tableProfile({0.5, 0.0}, nullptr, false);
    paths.push_back(dir + "/p" + std::to_string(i) + ".icc");
    ASSERT_TRUE(pm::test::writeFile(paths.back(), std::string(bytes.begin(), bytes.end())));
  }
  // 300 × 300: several 64-row chunks and, through the profile, several 65536-pixel chunks.
  const int32_t w = 300, h = 300;
  std::vector<uint16_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 0x3C00 : floatToHalf(float(i % 251) / 200.0f);
  // The answer of one thread alone, per profile.
  std::vector<std::vector<uint16_t>> expected;
  for (const std::string& p : paths) {
    auto profile = JWAssignedProfileForPath(p);
    ASSERT_NE(profile, nullptr);
    CGImageRef image = JWRawDevelopSDRImageWithICCFromF16(px.data(), w, h, *profile);
    ASSERT_NE(image, nullptr);
    CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
    const auto* v = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(data.get()));
    expected.emplace_back(v, v + px.size());
    CFRelease(image);
  }
  // A fresh record per profile, so its transforms are made while the threads race for them.
  std::vector<std::shared_ptr<JWAssignedProfile>> fresh;
  for (const std::string& p : paths) {
    std::vector<uint8_t> bytes;
    const std::string text = pm::test::readFile(p);
    bytes.assign(text.begin(), text.end());
    fresh.push_back(std::make_shared<JWAssignedProfile>());
    ASSERT_TRUE(JWAssignedProfileParse(std::move(bytes), *fresh.back()));
  }
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  testing::internal::CaptureStderr();
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        const size_t which = size_t(t + round) % paths.size();
        CGImageRef image = JWRawDevelopSDRImageWithICCFromF16(px.data(), w, h, *fresh[which]);
        if (image == nullptr) {
          ++mismatches[size_t(t)];
          continue;
        }
        CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
        const auto* v = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(data.get()));
        if (!std::equal(expected[which].begin(), expected[which].end(), v)) ++mismatches[size_t(t)];
        CFRelease(image);
        // The cache and a warning that must come once whatever the threads do.
        if (JWAssignedProfileForPath(paths[which]) == nullptr) ++mismatches[size_t(t)];
        JWAssignedProfileForPath(dir + "/missing.icc");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
  size_t warnings = 0;
  for (size_t at = err.find("missing.icc"); at != std::string::npos; at = err.find("missing.icc", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u);
}

} // namespace pm::develop::delivery_concurrency_test
