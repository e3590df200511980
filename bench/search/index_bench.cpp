// SPDX-License-Identifier: GPL-3.0-or-later
// Indexing a folder for search: `pmtool search --index` of 1,000 JPEGs written by ImageMagick
// (walk, reconcile, metadata of every photo with its sidecar, written 50 a transaction) against
// `exiftool -fast2 -json` reading the same files' metadata, one run each. The goal is a ratio of
// at most 0.5: the index is filled in half the time the standard tool takes only to read.
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPhotos = 1000;
constexpr double kGoal = 0.5;

// Distinct photos: ten ImageMagick JPEGs with capture data, copied under 1,000 names.
bool makePhotos(const std::string& folder) {
  std::vector<std::string> originals;
  for (int i = 0; i < 10; ++i) {
    const std::string path = folder + "/original" + std::to_string(i) + ".jpg";
    const std::string colour = "rgb(" + std::to_string(20 * i) + ",90,160)";
    if (pm::bench::spawn({"convert", "-size", "640x480", "xc:" + colour, "-quality", "85", path}) != 0)
      return false;
    if (pm::bench::spawn({"exiftool", "-q", "-overwrite_original", "-Make=Plover",
                          "-Model=Bench " + std::to_string(i),
                          "-DateTimeOriginal=2021:06:0" + std::to_string(1 + i % 9) + " 10:00:00", "-ISO=200",
                          "-FNumber=4", path}) != 0)
      return false;
    originals.push_back(path);
  }
  const std::string photos = folder + "/photos";
  std::error_code error;
  std::filesystem::create_directories(photos, error);
  for (int i = 0; i < kPhotos; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
    std::filesystem::copy_file(originals[size_t(i) % originals.size()], photos + name, error);
    if (error) return false;
  }
  return true;
}

} // namespace

int main() {
  const std::string folder = pm::bench::scratchFolder("index_bench");
  if (!makePhotos(folder)) {
    std::fprintf(stderr, "index_bench: the photos could not be made (ImageMagick and exiftool are needed)\n");
    return 1;
  }
  const std::string photos = folder + "/photos";
  // The tool's own index and the program's folders in the scratch folder, never the user's.
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + folder + "/data",
                                        "XDG_CONFIG_HOME=" + folder + "/config",
                                        "XDG_CACHE_HOME=" + folder + "/cache"};
  const pm::bench::ChildRun ours = pm::bench::spawnMeasured(
      {pm::bench::selfDir() + "/pmtool", "search", "--index", photos, "--db", folder + "/index.sqlite"},
      "/dev/null", nullptr, env);
  const pm::bench::ChildRun theirs =
      pm::bench::spawnMeasured({"exiftool", "-fast2", "-json", photos}, "/dev/null", "/dev/null");
  if (ours.status != 0 || theirs.status != 0) {
    std::fprintf(stderr, "index_bench: pmtool exited %d, exiftool %d\n", ours.status, theirs.status);
    return 1;
  }
  const double ratio = ours.wallSeconds / theirs.wallSeconds;
  std::printf("%-44s %10s %10s\n", "1,000 ImageMagick JPEGs", "wall s", "cpu s");
  std::printf("%-44s %10.3f %10.3f\n", "pmtool search --index", ours.wallSeconds, ours.cpuSeconds);
  std::printf("%-44s %10.3f %10.3f\n", "exiftool -fast2 -json", theirs.wallSeconds, theirs.cpuSeconds);
  pm::bench::goalAtMost("pmtool search --index / exiftool -fast2", ratio, kGoal);
  return 0;
}
