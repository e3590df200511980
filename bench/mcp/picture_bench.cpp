// SPDX-License-Identifier: GPL-3.0-or-later
// render of a 24-megapixel JPEG at long edge 1024 to JPEG (the editor's one-off develop, the
// shrink and the encode, as the tool's work runs them) against ImageMagick resizing the same
// decoded pixels (a PAM written untimed) to 1024 and writing JPEG 85, in the same run. Prints the
// median of each and their ratio (goal: at most 3).
#include "bench/bench_goal.h"
#include "bench/bench_timing.h"
#include "mcp/develop_pixels.h"
#include "mcp/picture_encoding.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 5;

bool sh(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

} // namespace

int main() {
  char root[] = "/tmp/pm-picture-bench.XXXXXX";
  if (!::mkdtemp(root)) return 1;
  const std::string dir = root, photo = dir + "/big.jpg", pam = dir + "/big.pam", out = dir + "/out.jpg";
  // Our own home and caches, so that nothing of the real home folder is read or written.
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  if (!sh("convert -size 6000x4000 plasma:fractal -seed 7 -quality 92 '" + photo + "' 2>/dev/null") ||
      !sh("convert '" + photo + "' '" + pam + "'")) {
    std::fprintf(stderr, "ImageMagick could not make the fixture\n");
    return 1;
  }
  vxjson::JsonValue changeSet = vxjson::JsonValue::object();
  changeSet.set("cr.colorSpace", vxjson::JsonValue::null());
  size_t bytes = 0;
  int32_t width = 0;
  auto renderOnce = [&] {
    std::vector<uint8_t> pixels;
    int64_t w = 0, h = 0;
    std::string error;
    if (!pm::editor::mcp::developPixels(photo, &changeSet, 1024, pixels, w, h, error, true)) {
      std::fprintf(stderr, "render: %s\n", error.c_str());
      std::exit(1);
    }
    const pm::mcp::BgraPicture picture =
        pm::mcp::shrinkPicture(pm::mcp::opaquePictureFromRgba(pixels, int32_t(w), int32_t(h)), 1024);
    bytes = pm::mcp::encodePicture(picture, false, error).size();
    width = picture.width;
  };
  // The first render also decodes the photo; later ones may find its decode kept.
  const double first = pm::bench::medianMs(1, renderOnce);
  const double render = pm::bench::medianMs(kRuns, renderOnce);
  const double magick = pm::bench::medianMs(
      kRuns, [&] { sh("convert '" + pam + "' -resize 1024x1024 -quality 85 '" + out + "'"); });
  std::printf("%-44s %10s\n", "picture (24 MP JPEG → 1024 px JPEG)", "median ms");
  std::printf("%-44s %10.1f  (%d px wide, %zu bytes)\n", "render (develop, shrink, encode)", render, width, bytes);
  std::printf("%-44s %10.1f\n", "the first render of the photo", first);
  std::printf("%-44s %10.1f\n", "ImageMagick convert of the decoded PAM", magick);
  pm::bench::goalAtMost("MCP picture render / ImageMagick convert", magick > 0 ? render / magick : NAN, 3);
  std::printf("%-44s %10.2f\n", "ratio of the first render", magick > 0 ? first / magick : 0.0);
  std::filesystem::remove_all(dir);
  return 0;
}
