// SPDX-License-Identifier: GPL-3.0-or-later
// Negative Development in the running program on colour negatives made from real photos (the
// desktop's wallpapers): each negative converted in the editor (the negative tool, as the palette's
// switch does it, tests/mcp/client/negative_client.mjs), the editor's picture saved, and the photo
// exported by pmtool from the sidecar the editor wrote. Where the photo's channel means lie within
// 5 levels of each other, the positive's lie within 12, on both roads.
#include "tests/app/mcp_client_scenario.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

// The mean of each channel of a picture, in 8-bit levels (ImageMagick's reading).
std::array<double, 3> channelMeans(const std::string& picture) {
  std::string out;
  if (pm::test::run(
          {"convert", picture, "-format", "%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b]", "info:"},
          &out) != 0)
    return {-1000, 1000, 0};
  std::array<double, 3> m{};
  std::sscanf(out.c_str(), "%lf %lf %lf", &m[0], &m[1], &m[2]);
  return m;
}

double spread(const std::array<double, 3>& m) {
  return *std::max_element(m.begin(), m.end()) - *std::min_element(m.begin(), m.end());
}

double srgbDecode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double srgbEncode(double l) {
  l = std::clamp(l, 0.0, 1.0);
  return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// The orange of the film base, as the scan's linear transmittance of each channel.
constexpr double kBase[3] = {0.88, 0.56, 0.32};

// A scan of the film the photo was exposed on: transmittance = base × (exposure / the shadows')^−γ
// with γ 0.6, from binary PPM to binary PPM.
bool densityNegative(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, top = 0;
  if (!(in >> magic >> w >> h >> top) || magic != "P6" || top != 255) return false;
  in.get();
  std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
  if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return false;
  constexpr double kShadows = 0.003, kGamma = 0.6;
  for (size_t i = 0; i < rgb.size(); ++i) {
    const double exposure = std::max(srgbDecode(rgb[i] / 255.0), kShadows);
    rgb[i] = static_cast<unsigned char>(
        std::lround(255 * srgbEncode(kBase[i % 3] * std::pow(exposure / kShadows, -kGamma))));
  }
  std::ofstream out(to, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
  return bool(out);
}

TEST(NegativeEndToEnd, NegativesOfRealPhotosComeBackWithoutACastInTheEditorAndTheExport) {
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  ASSERT_TRUE(pm::test::haveProgram("convert"));
  const struct Photo {
    const char* name;
    const char* file; // a wallpaper
    std::vector<std::string> crop;
  } photos[] = {
      {"boats", "EveningGlow/contents/images/1280x1024.jpg", {"-crop", "50%x100%+0+0"}},
      {"jetty", "BytheWater/contents/images/1280x1024.jpg", {"-crop", "50%x100%+0+0"}},
      {"pier", "ColdRipple/contents/images/1280x1024.jpg", {}},
  };
  const std::string root = pm::test::makeTempDir("negative");
  const std::string folder = root + "/photos", frames = root + "/frames", exported = root + "/exported";
  for (const std::string& d : {folder, frames, exported}) std::filesystem::create_directories(d);
  struct Negative {
    std::string name;
    std::array<double, 3> original;
  };
  std::vector<Negative> negatives;
  std::vector<std::string> paths;
  for (const Photo& p : photos) {
    const std::string source = std::string("/usr/share/wallpapers/") + p.file;
    if (!std::filesystem::exists(source))
      GTEST_SKIP() << source << " is missing (scripts/setup.sh installs it)";
    const std::string positive = root + "/" + p.name + ".ppm";
    std::vector<std::string> make = {"convert", source,     "-strip",   "-resize",
                                     "640x640", "-gravity", "northwest"};
    make.insert(make.end(), p.crop.begin(), p.crop.end());
    make.insert(make.end(), {"+repage", "-type", "TrueColor", "-depth", "8", positive});
    ASSERT_EQ(pm::test::run(make), 0) << p.name;
    const std::array<double, 3> original = channelMeans(positive);
    // The density model, and the inverted photo under a multiplied orange mask.
    const std::string density = folder + "/" + p.name + "-density.png",
                      blend = folder + "/" + p.name + "-blend.png";
    ASSERT_TRUE(densityNegative(positive, root + "/density.ppm"));
    ASSERT_EQ(pm::test::run({"convert", root + "/density.ppm", density}), 0);
    ASSERT_EQ(pm::test::run({"convert", positive, "-negate", "(", "+clone", "-fill", "rgb(255,140,70)",
                             "-colorize", "100", ")", "-compose", "multiply", "-composite", blend}),
              0);
    for (const std::string& path : {density, blend}) {
      negatives.push_back({std::filesystem::path(path).filename().string(), original});
      paths.push_back(path);
    }
  }

  {
    pm::test::TestDisplay display(1600, 1000, true);
    ASSERT_TRUE(display.ok()) << display.error();
    pm::test::app::AppRun app({folder}, {}, pm::test::app::makeAnsweredRoot());
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.windowId().empty()) << app.output();
    ASSERT_FALSE(app.waitForMcp(120s).empty()) << app.output();
    std::vector<std::string> args = {frames};
    args.insert(args.end(), paths.begin(), paths.end());
    std::string output;
    const int status = pm::test::app::runMcpClient(app, "negative_client.mjs", args, &output);
    ASSERT_EQ(status, 0) << output << "\n" << app.output();
    EXPECT_EQ(0, app.stop());
  }
  // The export develops each photo from the sidecar the editor wrote.
  std::vector<std::string> exportCommand = {
      pm::test::binPath("pmtool"), "export", "--format", "png", "--long-edge", "full", "--into", exported};
  exportCommand.insert(exportCommand.end(), paths.begin(), paths.end());
  std::string output;
  ASSERT_EQ(pm::test::run(exportCommand, &output), 0) << output;

  bool judged = false;
  for (const Negative& n : negatives) {
    SCOPED_TRACE(n.name);
    const std::array<double, 3> frame = channelMeans(frames + "/" + n.name),
                                file = channelMeans(exported + "/" + n.name);
    std::printf("%s: photo %.0f %.0f %.0f, editor %.0f %.0f %.0f, export %.0f %.0f %.0f\n", n.name.c_str(),
                n.original[0], n.original[1], n.original[2], frame[0], frame[1], frame[2], file[0], file[1],
                file[2]);
    if (spread(n.original) > 5) continue;
    judged = true;
    EXPECT_LE(spread(frame), 12) << "the editor's positive has a cast";
    EXPECT_LE(spread(file), 12) << "the exported positive has a cast";
  }
  EXPECT_TRUE(judged) << "no photo of balanced means: the table judges nothing";
}

} // namespace
