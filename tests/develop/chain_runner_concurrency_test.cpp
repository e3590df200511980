// SPDX-License-Identifier: GPL-3.0-or-later
// Files and chains rendered by eight threads at once through the real renderer: plain develops,
// chains handed over in memory and through files, and graphs, all with lens correction (one lens
// database load, one shared lens-facts cache), a missing OpenFX plug-in (its line written once)
// and the GPU device (the CPU fall-back line written once). Every render of a case gives the same
// picture, whichever thread made it.
#include "develop/chain_runner.h"

#include "develop/develop_request.h"
#include "develop/graph_runner.h"
#include "develop/lens_of_develop.h"
#include "develop/linear_f16.h"
#include "develop/ofx_seam.h"
#include "develop/render_source.h"
#include "tests/develop/develop_test_log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chain_runner_concurrency_test {
namespace {

namespace dv = pm::develop;
using pm::decode::ChainStep;
using pm::decode::ChainStepList;
using pm::decode::JWChainNodeKind;
using pm::model::ImageMetadataRecord;

// The maker, model and lens names must equal those readProperties reports below, or no lens is
// matched. The two focal lengths have different distortion, 0.05 and 0.07, so a photo given the
// other's lens facts would come out differently.
constexpr const char* kLensDatabase = R"(<?xml version="1.0"?>
<lensdatabase version="1">
<camera><maker>Acme</maker><model>Acme One</model><mount>Acme M</mount><cropfactor>1</cropfactor></camera>
<lens><maker>Acme</maker><model>Acme 24-70mm f/4</model><mount>Acme M</mount><cropfactor>1</cropfactor>
  <calibration><distortion model="poly3" focal="24" k1="0.05"/><distortion model="poly3" focal="70" k1="0.07"/></calibration></lens>
</lensdatabase>
)";

ns::Dict settings(double exposure) {
  ns::Dict s;
  s.set("cr.adj.n", 1);
  s.set("cr.adj.0", exposure);
  s.set("cr.lensOn", true);
  return s;
}

// The identifier belongs to no installed plug-in, so each such step is developed without it and
// the missing plug-in is reported to the log.
ChainStep withPlugin(double exposure) {
  return pm::decode::JWMakeDevelopStep(settings(exposure), true, std::nullopt, std::nullopt,
                                       "org.test.concurrency-absent");
}

// The picture of one case as linear halves, or null.
dv::RasterRef render(int kind, const std::string& path) {
  // The arguments after the steps are orientation 1, longest side 64, the hand-over (0 in memory,
  // 1 through files) and device 2. The error text is dropped; a null picture is the only sign of
  // failure.
  ns::Error error;
  CGImageRef image = nullptr;
  switch (kind) {
  case 0: {
    ns::Dict map = settings(0.5);
    image = dv::JWRawDevelopImageFromRequest(path, map, 64, 2, &error);
    break;
  }
  case 1:
    image = dv::JWRawDevelopChainImage(path, {withPlugin(0.5), withPlugin(-0.25)}, 1, 64, 0, 2, &error);
    break;
  case 2:
    // The third step's exposure is 0, but a step that names a plug-in is not skipped as one at
    // rest, so this chain hands over twice.
    image = dv::JWRawDevelopChainImage(path, {withPlugin(0.5), withPlugin(-0.25), withPlugin(0)}, 1, 64, 1, 2,
                                       &error);
    break;
  default:
    // The explicit, empty input list and the mixer node send this chain down the graph road.
    image = dv::JWRawDevelopChainImage(
        path,
        {pm::decode::JWStepWithInputs(withPlugin(0.5), std::vector<std::string>{}),
         pm::decode::JWMakeGraphNodeStep(JWChainNodeKind::layerMixer, "M", std::nullopt, {"root", "#step0"},
                                         std::nullopt, std::vector<std::string>{"", "screen"})},
        1, 64, 0, 2, &error);
    break;
  }
  if (image == nullptr) return nullptr;
  // The image is owned here and released once the raster is made, on the one path where it is not
  // null.
  dv::RasterRef raster = dv::chainLinearF16().fromCGImage(image, 1);
  CFRelease(image);
  return raster;
}

// A null picture equals nothing, not even another null. The sizes are compared first because
// std::equal takes the length from x alone and would otherwise read past a shorter y.
bool same(const dv::RasterRef& a, const dv::RasterRef& b) {
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return false;
  const auto x = a->halfPixels(), y = b->halfPixels();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

TEST(ChainRunnerConcurrency, EightThreadsRenderFilesAndChains) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const std::string dir = pm::test::makeTempDir("chains");
  std::filesystem::create_directories(dir + "/LensDB");
  ASSERT_TRUE(pm::test::writeFile(dir + "/LensDB/lensfun-test.xml", kLensDatabase));
  std::vector<std::string> photos;
  for (int i = 0; i < 3; ++i) {
    photos.push_back(dir + "/photo " + std::to_string(i) + ".jpg");
    // The seeds 1, 2 and 3 make three different photos, so a picture delivered for the wrong file
    // shows up in the comparison.
    ASSERT_EQ(pm::test::run({"convert", "-size", "40x30", "-seed", std::to_string(i + 1), "plasma:fractal",
                             "-quality", "95", photos.back()}),
              0);
  }
  dv::LensOfDevelopServices services;
  services.resourceFolder = [dir](std::string_view name) {
    return name.empty() ? dir : dir + "/" + std::string(name);
  };
  services.readProperties = [](const std::string& path, ImageMetadataRecord& r, std::string*) {
    r.imageCount = 1;
    r.tiff.make = "Acme";
    r.tiff.model = "Acme One";
    r.exif.lensModel = "Acme 24-70mm f/4";
    // Photo 1 is at 70 mm and the others at 24 mm, so the lens facts must be kept apart by file.
    r.exif.focalLength = path.find("photo 1") != std::string::npos ? 70 : 24;
    r.exif.fNumber = 4;
    return true;
  };
  services.readImageMetadata = [](const std::string&) -> std::optional<ImageMetadataRecord> {
    return std::nullopt;
  };
  // The services, the lens state and the source cache are process-wide. They are set and reset
  // here, before a thread exists, so that the threads meet the first load together.
  dv::setLensOfDevelopServices(services);
  dv::JWLensOfDevelopResetForTest();
  jwofx::setOpenFXHostServices({});
  dv::detail::clearRenderSourceCacheForTesting();

  const std::string pluginLine = "[cameraraw] [JWRawPostChain] OpenFX 'org.test.concurrency-absent' is not "
                                 "renderable on this PC: developed without it";
  // 8 threads with 3 rounds make 24 renders over 4 kinds and 3 photos. The formulas below reach
  // all 12 pairs: thread 5 in round 2 takes kind 7 % 4 = 3 and photo 9 % 3 = 0. Changing a count
  // can leave pairs out or rendered only once, with nothing to compare.
  constexpr int kThreads = 8, kRounds = 3, kKinds = 4;
  std::mutex mutex;
  // One list per pair, at kind * 3 + photo: "case 7" in a failure is kind 2 with photo 1.
  std::vector<std::vector<dv::RasterRef>> results(kKinds * photos.size());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is shared by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const int kind = (t + round) % kKinds;
        const size_t photo = size_t(t + 2 * round) % photos.size();
        // Rendered before the lock is taken. Under the lock the renders would run one after
        // another and the test would prove nothing about concurrency.
        dv::RasterRef picture = render(kind, photos[photo]);
        if (!picture) ++failures;
        std::lock_guard lock(mutex);
        results[size_t(kind) * photos.size() + photo].push_back(std::move(picture));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Comparing with the first picture is enough, since exact equality carries over to the others.
  for (size_t c = 0; c < results.size(); ++c)
    for (size_t i = 1; i < results[c].size(); ++i)
      EXPECT_TRUE(same(results[c][0], results[c][i])) << "case " << c;
  // 18 of the 24 renders name the missing plug-in, in one step or more, yet the line is written
  // once.
  EXPECT_EQ(develop_test_log::logCount(pluginLine), 1);
  // Lens correction took part: the 24 mm photo develops differently with it off.
  ns::Dict noLens = settings(0.5);
  // Exposure, size and device stay those of kind 0, so only the lens correction can make the
  // difference.
  noLens.set("cr.lensOn", false);
  ns::Error error;
  CGImageRef plain = dv::JWRawDevelopImageFromRequest(photos[0], noLens, 64, 2, &error);
  ASSERT_NE(plain, nullptr);
  const dv::RasterRef plainRaster = dv::chainLinearF16().fromCGImage(plain, 1);
  CFRelease(plain);
  EXPECT_FALSE(same(plainRaster, render(0, photos[0])));
  // Put back so that later tests in this process do not get the invented camera.
  dv::setLensOfDevelopServices({});
  dv::JWLensOfDevelopResetForTest();
}

} // namespace
} // namespace chain_runner_concurrency_test
