// SPDX-License-Identifier: GPL-3.0-or-later
// How long our programs take to start and answer at once: `pmtool --help`, `pmtool meta ONE.jpg`
// and `plovermark --version`, against `exiv2 -pa ONE.jpg` and `djpeg -version` on the same JPEG
// (made with ImageMagick, its EXIF written by exiftool). Each is a child process timed from the
// spawn to its end; one round runs every command once, each round in a rotated order so that
// none always follows another, and the figures (wall, CPU and peak resident size) are medians over
// the rounds.
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 15;
constexpr int kWarmRounds = 2; // page cache and the loader's cache warm before anything counts

struct Entry {
  const char* label;
  std::vector<std::string> args;
  std::vector<double> ms;
  std::vector<double> cpuMs;
  std::vector<double> rssMiB;
  int failures = 0;
};

} // namespace

int main() {
  const std::string bin = pm::bench::selfDir();
  const std::string scratch = std::filesystem::temp_directory_path().string() + "/pm_startup_bench";
  std::filesystem::create_directories(scratch);
  const std::string jpeg = scratch + "/ONE.jpg";
  if (pm::bench::spawn(
          {"convert", "-size", "1600x1200", "plasma:fractal", "-seed", "7", "-quality", "90", jpeg}) != 0 ||
      pm::bench::spawn({"exiftool", "-q", "-overwrite_original", "-Make=Bench", "-Model=Start One",
                        "-ExposureTime=1/125", "-FNumber=4", "-ISO=200", "-FocalLength=35",
                        "-DateTimeOriginal=2024:05:01 10:00:00", "-Orientation#=6", jpeg}) != 0) {
    std::fprintf(stderr, "cannot make the JPEG with convert and exiftool\n");
    return 1;
  }

  std::vector<Entry> entries = {
      {"pmtool --help", {bin + "/pmtool", "--help"}},
      {"pmtool meta ONE.jpg", {bin + "/pmtool", "meta", jpeg}},
      {"plovermark --version", {bin + "/plovermark", "--version"}},
      {"exiv2 -pa ONE.jpg", {"exiv2", "-pa", jpeg}},
      {"djpeg -version", {"djpeg", "-version"}},
  };
  const size_t n = entries.size();
  for (int round = 0; round < kWarmRounds + kRounds; ++round) {
    for (size_t k = 0; k < n; ++k) {
      Entry& e = entries[(k + size_t(round)) % n];
      // djpeg -version answers on standard error: both streams go to /dev/null.
      const pm::bench::ChildRun run = pm::bench::spawnMeasured(e.args, "/dev/null", "/dev/null");
      if (round < kWarmRounds) continue;
      if (run.status != 0) ++e.failures;
      e.ms.push_back(run.wallSeconds * 1000);
      e.cpuMs.push_back(run.cpuSeconds * 1000);
      e.rssMiB.push_back(run.peakRssBytes / (1024.0 * 1024.0));
    }
  }
  std::filesystem::remove_all(scratch);

  std::printf("start-up, medians of %d alternated rounds (ms):\n", kRounds);
  std::printf("  %-24s %8s %8s %9s\n", "command", "wall", "cpu", "peak MiB");
  for (const Entry& e : entries) {
    std::printf("  %-24s %8.2f %8.2f %9.1f", e.label, pm::bench::median(e.ms), pm::bench::median(e.cpuMs),
                pm::bench::median(e.rssMiB));
    if (e.failures) std::printf("   (%d runs failed)", e.failures);
    std::printf("\n");
  }
  const double exiv2 = pm::bench::median(entries[3].ms);
  const auto ratio = [&](size_t i) { return exiv2 > 0 ? pm::bench::median(entries[i].ms) / exiv2 : 0.0; };
  std::printf("  pmtool --help / exiv2 -pa        %.2f\n", ratio(0));
  std::printf("  pmtool meta / exiv2 -pa          %.2f (goal <= 1.5)\n", ratio(1));
  std::printf("  plovermark --version / exiv2 -pa %.2f (goal <= 3)\n", ratio(2));
  const double djpeg = pm::bench::median(entries[4].ms);
  const double helpToDjpeg = djpeg > 0 ? pm::bench::median(entries[0].ms) / djpeg : NAN;
  std::printf("  pmtool --help / djpeg -version   %.2f (goal <= 20)\n", helpToDjpeg);
  pm::bench::goalAtMost("pmtool --help / djpeg -version", helpToDjpeg, 20);
  pm::bench::goalAtMost("pmtool meta / exiv2 -pa", exiv2 > 0 ? ratio(1) : NAN, 1.5);
  pm::bench::goalAtMost("plovermark --version / exiv2 -pa", exiv2 > 0 ? ratio(2) : NAN, 3);
  for (const Entry& e : entries)
    if (e.failures) return 1;
  return 0;
}
