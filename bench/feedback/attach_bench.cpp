// SPDX-License-Identifier: GPL-3.0-or-later
// A 24-megapixel JPEG turned into a feedback attachment under 5 MiB (fileToPng, which halves the
// picture until its PNG fits), against ImageMagick's convert writing a PNG of the same final size
// from the same JPEG, in the same run. Prints each time and their ratio; goal: at most 1.
#include "win/feedback/attachments.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_goal.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;

int runTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::pair<int, int> pngSize(const std::string& png) {
  auto be = [&](size_t at) {
    return int(uint8_t(png[at])) << 24 | int(uint8_t(png[at + 1])) << 16 | int(uint8_t(png[at + 2])) << 8 |
           int(uint8_t(png[at + 3]));
  };
  return png.size() < 24 ? std::make_pair(0, 0) : std::make_pair(be(16), be(20));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main() {
  char pattern[] = "/tmp/attach_bench.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string photo = dir + "/photo.jpg";
  // A photograph-like picture: a smooth gradient with grain, as a camera's JPEG.
  if (runTool({"convert", "-size", "6000x4000", "gradient:#203050-#e0c090", "-attenuate", "0.5", "+noise",
               "Gaussian", "-quality", "92", photo}) != 0) {
    std::fprintf(stderr, "attach_bench: ImageMagick could not make the photo\n");
    return 1;
  }
  std::vector<double> ours, theirs;
  std::pair<int, int> size{0, 0};
  size_t bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string png, error;
    const Clock::time_point start = Clock::now();
    if (!pm::feedback::fileToPng(photo, pm::feedback::kPictureLimit, &png, &error)) {
      std::fprintf(stderr, "attach_bench: %s\n", error.c_str());
      return 1;
    }
    ours.push_back(seconds(start));
    size = pngSize(png);
    bytes = png.size();
    const std::string geometry = std::to_string(size.first) + "x" + std::to_string(size.second) + "!";
    const Clock::time_point toolStart = Clock::now();
    if (runTool({"convert", photo, "-resize", geometry, dir + "/out.png"}) != 0) return 1;
    theirs.push_back(seconds(toolStart));
  }
  std::filesystem::remove_all(dir);
  const double a = median(ours), b = median(theirs);
  std::printf("attachment of a 24-megapixel JPEG: %dx%d PNG, %zu bytes\n", size.first, size.second, bytes);
  std::printf("fileToPng %.3f s, convert %.3f s\n", a, b);
  pm::bench::goalAtMost("feedback attachment / convert", a / b, 1);
  return 0;
}
