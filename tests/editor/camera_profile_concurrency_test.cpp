// SPDX-License-Identifier: GPL-3.0-or-later
// Camera-profile stages asked for from several develop threads at once while hooks are replaced:
// every stage handed out belongs to the profile and look asked for, and the caches keep their bound.
#include "editor/camera_profile_stage.h"

#include "tests/editor/camera_profile_test_support.h"

#include <atomic>
#include <thread>

namespace pm::editor {
namespace {

using CameraProfileThreads = test::CameraProfileTest;

TEST_F(CameraProfileThreads, StagesFromManyThreads) {
  constexpr int kProfiles = 5, kThreads = 6, kRounds = 150;
  std::vector<std::string> dcps;
  for (int i = 0; i < kProfiles; ++i) {
    pm::test::dcp::Profile p;
    p.profileName = "P" + std::to_string(i);
    p.mapDims = {2, 2, 1};
    for (int e = 0; e < 4; ++e) p.mapData1.insert(p.mapData1.end(), {double(i), 1.0, 1.0});
    dcps.push_back(file("p" + std::to_string(i) + ".dcp"));
    ASSERT_TRUE(test::writeDcp(dcps.back(), p));
  }
  test::Preset gray;
  gray.attrs["ConvertToGrayscale"] = "true";
  ASSERT_TRUE(test::writePreset(file("gray.xmp"), gray));
  const std::string look = file("gray.xmp");

  std::atomic<int> wrong{0}, served{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const int i = (t + r) % kProfiles;
        const JWCameraProfileStageRef s =
            JWCameraProfileStageFor(dcps[size_t(i)] + '\x1F' + "gray", "/x.cr2");
        if (!s) { // the profile's map applies with or without the look
          ++wrong;
          continue;
        }
        ++served;
        // The profile's name without the look, the look's (none) with it.
        if (s->name != "P" + std::to_string(i) && s->name != "") ++wrong;
        if (!s->hueSat.valid || s->hueSat.values[0] != float(i)) ++wrong;
      }
    });
  std::thread swapper([&] {
    while (!stop.load()) {
      JWInstallCameraProfileLookHook(
          [look](const char*, const char*) { return JWCameraProfileLookDataLoad(look); });
      std::this_thread::yield();
      JWInstallCameraProfileLookHook({});
      JWCameraProfileDataCachesClear();
    }
  });
  for (std::thread& th : threads) th.join();
  stop.store(true);
  swapper.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(served.load(), 0);
  EXPECT_LE(JWCameraProfileStageCacheCount(), 65u);
  EXPECT_LE(JWCameraProfileCacheCount(), 65u);
}

} // namespace
} // namespace pm::editor
