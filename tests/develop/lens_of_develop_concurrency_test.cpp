// SPDX-License-Identifier: GPL-3.0-or-later
// The lens part of a develop on eight threads at once: one database load for concurrent first
// callers, the lens-facts cache shared by renders of the same and of different photos, and the
// unreadable-metadata line written once under contention.
#include "develop/lens_of_develop.h"

#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace lens_of_develop_concurrency_test {
namespace {

namespace dv = pm::develop;
using pm::model::ImageMetadataRecord;

TEST(LensOfDevelopConcurrency, EightThreadsShareOneLoadAndOneCache) {
  const std::string root = pm::test::makeTempDir("resources");
  std::filesystem::create_directories(root + "/LensDB");
  ASSERT_TRUE(pm::test::writeFile(root + "/LensDB/lensfun-test.xml", R"(<?xml version="1.0"?>
<lensdatabase version="1">
<camera><maker>Acme</maker><model>Acme One</model><mount>Acme M</mount><cropfactor>1</cropfactor></camera>
<lens><maker>Acme</maker><model>Acme 24-70mm f/4</model><mount>Acme M</mount><cropfactor>1</cropfactor>
  <calibration><distortion model="poly3" focal="24" k1="0.02"/><distortion model="poly3" focal="70" k1="0.07"/></calibration></lens>
</lensdatabase>
)"));
  auto listings = std::make_shared<std::atomic<int>>(0);
  auto reads = std::make_shared<std::atomic<int>>(0);
  dv::LensOfDevelopServices services;
  services.resourceFolder = [root, listings](std::string_view name) {
    ++*listings;
    return name.empty() ? root : root + "/" + std::string(name);
  };
  services.readProperties = [reads](const std::string& path, ImageMetadataRecord& r, std::string* error) {
    ++*reads;
    if (path.find("broken") != std::string::npos) {
      if (error) *error = "the file cannot be opened";
      return false;
    }
    r.imageCount = 1;
    r.tiff.make = "Acme";
    r.tiff.model = "Acme One";
    r.exif.lensModel = "Acme 24-70mm f/4";
    r.exif.focalLength = 24 + double(path.size() % 40);
    r.exif.fNumber = 4;
    return true;
  };
  services.readImageMetadata = [reads](const std::string&) -> std::optional<ImageMetadataRecord> {
    return std::nullopt;
  };
  dv::setLensOfDevelopServices(services);
  dv::JWLensOfDevelopResetForTest();

  const std::string unreadableTail = ": no automatic lens profile for it";
  auto countLog = [&] {
    const std::string log = pm::test::readFile(pm::log::filePath());
    size_t n = 0;
    for (size_t at = log.find(unreadableTail); at != std::string::npos; at = log.find(unreadableTail, at + 1))
      ++n;
    return n;
  };
  const size_t logged0 = countLog();

  constexpr int kThreads = 8, kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      dv::JWLensSettings s;
      s.lensOn = true;
      s.lensAuto = true;
      for (int i = 0; i < kRounds; ++i) {
        // Shared photos, each thread's own photos and unreadable ones, interleaved.
        const std::string shared = "/photos/shared" + std::to_string(i % 10) + ".dng";
        const std::string own = "/photos/t" + std::to_string(t) + "_" + std::to_string(i) + ".dng";
        const std::string broken = "/photos/broken" + std::to_string(i % 3) + ".dng";
        std::string lens;
        const dv::JWLensCorrection c = dv::JWLensProfileFor(i % 2 ? shared : own, s, &lens);
        if (lens != "Acme 24-70mm f/4" || !c.hasDistortion) ++wrong;
        if (dv::JWLensProfileFor(broken, s).hasDistortion) ++wrong;
        if (dv::JWLensExif(shared).lensModel != "Acme 24-70mm f/4") ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(dv::JWLensDatabaseReady());
  EXPECT_EQ(listings->load(), 1); // one load: the first folder had a file
  EXPECT_EQ(countLog(), logged0 + 1);
  // Each path was read at least once and, racing misses aside, about once: far fewer reads than asks.
  const int paths = 10 + kThreads * kRounds / 2 + 3;
  EXPECT_GE(reads->load(), paths);
  EXPECT_LT(reads->load(), paths + kThreads * 13);
  dv::setLensOfDevelopServices({});
  dv::JWLensOfDevelopResetForTest();
}

} // namespace
} // namespace lens_of_develop_concurrency_test
