// SPDX-License-Identifier: GPL-3.0-or-later
// Negative Development in the running program on colour negatives made from real photos (the
// desktop's wallpapers): each negative converted in the editor (the negative tool, as the palette's
// switch does it, tests/mcp/client/negative_client.mjs), the editor's picture saved, and the photo
// exported by pmtool from the sidecar the editor wrote. Where the photo's channel means lie within
// 5 levels of each other, the positive's lie within 12, on both roads. The density negative, as a
// picture and as a DNG that a camera records of it (exposed so that the thin film base nearly
// clips), comes back without pure-red blotches where the photo is not red.
#include "tests/app/mcp_client_scenario.h"
#include "tests/fennic_ffi/colour_chart.h"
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

// A binary PPM's size and 8-bit RGB; empty when it cannot be read.
std::vector<unsigned char> readPpm(const std::string& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int top = 0;
  if (!(in >> magic >> *width >> *height >> top) || magic != "P6" || top != 255) return {};
  in.get();
  std::vector<unsigned char> rgb(size_t(*width) * size_t(*height) * 3);
  if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return {};
  return rgb;
}

// The share of a positive's pixels that are pure red (red at least 96 levels, green and blue at
// most 35 % of it) where the photo is not red: it has no chroma there, or a hue more than 45
// degrees from pure red's. Both are compared at half the photo's size, so that single photosites
// that the demosaic coloured do not count; only blotches do. -1 when a picture cannot be read.
double pureRedShare(const std::string& photo, const std::string& positive, const std::string& scratch) {
  int w = 0, h = 0;
  if (readPpm(photo, &w, &h).empty()) return -1;
  const std::string size = std::to_string(w / 2) + "x" + std::to_string(h / 2) + "!";
  const std::string a = scratch + "/photo-half.ppm", b = scratch + "/positive-half.ppm";
  if (pm::test::run({"convert", photo, "-resize", size, "-depth", "8", a}) != 0 ||
      pm::test::run({"convert", positive, "-resize", size, "-depth", "8", b}) != 0)
    return -1;
  int wa = 0, ha = 0, wb = 0, hb = 0;
  const std::vector<unsigned char> original = readPpm(a, &wa, &ha), developed = readPpm(b, &wb, &hb);
  if (original.empty() || original.size() != developed.size()) return -1;
  namespace chart = fennic_test::chart;
  const chart::Lab red = chart::labOf(chart::xyzOfSrgb8(255, 0, 0));
  size_t blotched = 0;
  for (size_t i = 0; i < original.size(); i += 3) {
    const int r = developed[i], g = developed[i + 1], bl = developed[i + 2];
    if (r < 96 || std::max(g, bl) > 0.35 * r) continue;
    const chart::Lab there = chart::labOf(chart::xyzOfSrgb8(original[i], original[i + 1], original[i + 2]));
    if (chart::chroma(there) < 5 || std::fabs(chart::hueTurn(red, there)) > 45) ++blotched;
  }
  return double(blotched) / double(original.size() / 3);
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
    std::string photo; // the positive it was made from, when its blotches are judged
    bool castJudged = true;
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
                      blend = folder + "/" + p.name + "-blend.png",
                      raw = folder + "/" + p.name + "-density-raw.dng";
    const std::string scan = root + "/" + p.name + "-density.ppm";
    ASSERT_TRUE(densityNegative(positive, scan));
    ASSERT_EQ(pm::test::run({"convert", scan, density}), 0);
    ASSERT_EQ(pm::test::run({"convert", positive, "-negate", "(", "+clone", "-fill", "rgb(255,140,70)",
                             "-colorize", "100", ")", "-compose", "multiply", "-composite", blend}),
              0);
    // The density negative as a camera under a published matrix (Sony ILCE-7M3's ColorMatrix2)
    // records it, exposed to the right: the thin film base's brightest photosite at 0.9 of clip.
    int w = 0, h = 0;
    ASSERT_FALSE(readPpm(scan, &w, &h).empty()) << p.name;
    std::string made;
    ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", raw, "--size",
                             std::to_string(w) + "x" + std::to_string(h), "--picture", scan, "--record",
                             "--peak", "0.9", "--matrix",
                             "0.7374,-0.2389,-0.0551,-0.5435,1.3162,0.2519,-0.1006,0.1795,0.6552"},
                            &made),
              0)
        << made;
    negatives.push_back({std::filesystem::path(density).filename().string(), original, positive});
    negatives.push_back({std::filesystem::path(blend).filename().string(), original, ""});
    // Its blotches only: the RAW road's positive of a negative is a few levels bluer than the
    // picture road's of the same negative, whatever the decode's colours.
    negatives.push_back({std::filesystem::path(raw).filename().string(), original, positive, false});
    for (const std::string& path : {density, blend, raw}) paths.push_back(path);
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
    // The editor's frame is saved under the negative's name, in PNG whatever that name says.
    const std::string framePath = "png:" + frames + "/" + n.name,
                      filePath = exported + "/" + std::filesystem::path(n.name).stem().string() + ".png";
    const std::array<double, 3> frame = channelMeans(framePath), file = channelMeans(filePath);
    std::printf("%s: photo %.0f %.0f %.0f, editor %.0f %.0f %.0f, export %.0f %.0f %.0f\n", n.name.c_str(),
                n.original[0], n.original[1], n.original[2], frame[0], frame[1], frame[2], file[0], file[1],
                file[2]);
    if (!n.photo.empty())
      for (const auto& [road, path] :
           {std::pair<const char*, std::string>{"editor", framePath}, {"export", filePath}}) {
        const double share = pureRedShare(n.photo, path, root);
        std::printf("%s, %s: %.2f %% pure red where the photo is not\n", n.name.c_str(), road, 100 * share);
        EXPECT_GE(share, 0) << road << ": the positive cannot be read";
        EXPECT_LT(share, 0.005) << road << ": pure-red blotches where the photo is not red";
      }
    if (!n.castJudged || spread(n.original) > 5) continue;
    judged = true;
    EXPECT_LE(spread(frame), 12) << "the editor's positive has a cast";
    EXPECT_LE(spread(file), 12) << "the exported positive has a cast";
  }
  EXPECT_TRUE(judged) << "no photo of balanced means: the table judges nothing";
}

} // namespace
