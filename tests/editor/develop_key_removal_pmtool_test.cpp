// SPDX-License-Identifier: GPL-3.0-or-later
// Every develop key can be removed by setting it to nothing through the built pmtool
// (editor-sidecar set PHOTO KEY=): masks, spots, the master curve by its array's name or prefix, a
// channel curve by its count, a LUT by either its path or its name, the lens correction and the
// layer chain each write their field and change the picture, and once removed the field is gone
// from the sidecar and editor-render develops the photo as it was before. The other way round, a
// develop map that does not name masks or spots (pmtool develop-xmp) leaves a sidecar's own.
#include "decode/image_colour_class.h"
#include "editor/maskengine.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace develop_key_removal_pmtool_test {

using pm::test::binPath;
using pm::test::run;

// editor-render's picture of the photo at 128 pixels; empty when it failed.
std::vector<uint8_t> rendered(const std::string& photo, const std::string& png) {
  std::string output;
  if (run({binPath("pmtool"), "editor-render", photo, "--size", "128", "--out", png}, &output) != 0) {
    ADD_FAILURE() << output;
    return {};
  }
  vxlib::imageio::Image image;
  std::string error;
  if (!vxlib::imageio::decodeFile(png, {}, image, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  return vxlib::imageio::displayableCopy(image, false).pixels;
}

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// A layer of one stop more under a radial mask, after the base develop.
std::string layerChain() {
  const auto made = pm::editor::maskengine::insertLayer(
      "", std::string(R"({"m":[{"c":[{"t":"radial","cx":0.4,"cy":0.5}],"adj":{"exp":0}}]})"));
  if (!made) return {};
  return pm::editor::maskengine::setSlots(made->first, made->second, {{0, 1.0}}).value_or(std::string());
}

// A LUT of two points a side that inverts every channel (red changes fastest).
constexpr const char* kInvertingLut = "TITLE \"invert\"\nLUT_3D_SIZE 2\n"
                                      "1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";

// A lens of Debian's lens files with a strong vignetting at its widest, chosen by name.
constexpr const char* kLens = "Canon EF 24-70mm f/2.8L USM";

bool haveLensFiles() {
  return std::filesystem::exists(pm::path::parent(binPath("pmtool")) +
                                 "/Resources/LensDB/lensfun-slr-canon.xml");
}

TEST(DevelopKeyRemoval, EachKeySetToNothingLeavesTheSidecarAndThePicture) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick missing (scripts/setup.sh)";
  const std::string chain = layerChain();
  ASSERT_FALSE(chain.empty());
  const std::string dir = pm::test::makeTempDir("key-removal");
  const std::string photo = dir + "/p.jpg", sidecar = dir + "/p.xmp", lut = dir + "/invert.cube";
  ASSERT_TRUE(pm::test::writeFile(lut, kInvertingLut));
  const struct Case {
    std::string name;
    std::vector<std::string> set;   // KEY=VALUE pairs that write the setting
    std::string field;              // the sidecar's text that holds it
    std::vector<std::string> clear; // what the user types to remove it
    bool needsLensFiles = false;
  } cases[] = {
      {"masks",
       {R"(cr.masks={"m":[{"c":[{"t":"radial","cx":0.4,"cy":0.5}],"adj":{"exp":1}}]})"},
       "crs:JWMasks",
       {"cr.masks="}},
      {"spots",
       {R"(cr.spots=[{"m":"clone","p":[[0.3,0.3]],"s":0.12,"src":[0.75,0.7]}])"},
       "crs:JWSpots",
       {"cr.spots="}},
      {"master curve by its prefix",
       {"cr.tc.n=6", "cr.tc.0=0", "cr.tc.1=0", "cr.tc.2=0.5", "cr.tc.3=0.75", "cr.tc.4=1", "cr.tc.5=1"},
       "crs:JWCurve",
       {"cr.tc."}},
      {"master curve by its array's name",
       {"cr.tc.n=4", "cr.tc.0=0", "cr.tc.1=0.3", "cr.tc.2=1", "cr.tc.3=1"},
       "crs:JWCurve",
       {"cr.tc"}},
      {"red curve by its count",
       {"cr.tcR.n=4", "cr.tcR.0=0", "cr.tcR.1=0.3", "cr.tcR.2=1", "cr.tcR.3=1"},
       "ToneCurvePV2012Red",
       {"cr.tcR.n="}},
      {"layer chain", {"pm.chain=" + chain}, "vorsk:Chain", {"pm.chain="}},
      // Either text names the LUT: the writer keeps it while one of them is left.
      {"LUT by its path", {"cr.lutPath=" + lut}, "crs:JWLUT", {"cr.lutPath="}},
      {"LUT by its name", {"cr.lutPath=" + lut, "cr.lutName=Invert"}, "crs:JWLUT", {"cr.lutName="}},
      {"lens correction",
       {"cr.lensOn=1", "cr.lensAuto=0", std::string("cr.lensName=") + kLens},
       "crs:LensProfileEnable=\"True\"",
       {"cr.lensOn="},
       true},
  };
  ASSERT_EQ(run({"convert", "-seed", "5", "-size", "320x240", "plasma:fractal", "-blur", "0x2", photo}), 0);
  const std::vector<uint8_t> plain = rendered(photo, dir + "/plain.png");
  ASSERT_FALSE(plain.empty());
  const bool lensFiles = haveLensFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsLensFiles && !lensFiles) {
      ADD_FAILURE() << "no lens files beside pmtool (scripts/setup.sh installs Debian's)";
      continue;
    }
    std::vector<std::string> command = {binPath("pmtool"), "editor-sidecar", "set", photo};
    command.insert(command.end(), c.set.begin(), c.set.end());
    std::string output;
    ASSERT_EQ(run(command, &output), 0) << output;
    ASSERT_NE(pm::test::readFile(sidecar).find(c.field), std::string::npos) << "the setting was not written";
    EXPECT_GT(largestDifference(rendered(photo, dir + "/set.png"), plain), 10)
        << "the setting changes nothing";

    command = {binPath("pmtool"), "editor-sidecar", "set", photo};
    for (std::string key : c.clear) command.push_back(key.back() == '=' ? key : key + "=");
    ASSERT_EQ(run(command, &output), 0) << output;
    const std::string text = pm::test::readFile(sidecar);
    EXPECT_EQ(text.find(c.field), std::string::npos) << text;
    EXPECT_EQ(text.find("crs:LensProfile"), text.find("crs:LensProfileEnable=\"False\"")) << text;
    EXPECT_LE(largestDifference(rendered(photo, dir + "/cleared.png"), plain), 1)
        << "the picture kept the setting";
  }
  // A key of no develop is refused and changes nothing.
  const std::string before = pm::test::readFile(sidecar);
  std::string output;
  EXPECT_NE(run({binPath("pmtool"), "editor-sidecar", "set", photo, "cr.nonsense="}, &output), 0);
  EXPECT_NE(output.find("\"cr.nonsense\" is not a develop key"), std::string::npos) << output;
  EXPECT_EQ(pm::test::readFile(sidecar), before);
}

// A develop map that names neither masks nor spots (a preset's, a script's) leaves the packet's
// own; one that names them as empty removes them.
TEST(DevelopKeyRemoval, APartialMapKeepsThePacketsMasksAndSpots) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick missing (scripts/setup.sh)";
  const std::string dir = pm::test::makeTempDir("partial-map");
  const std::string photo = dir + "/p.jpg", sidecar = dir + "/p.xmp";
  ASSERT_EQ(run({"convert", "-size", "64x48", "gradient:", photo}), 0);
  std::string output;
  ASSERT_EQ(run({binPath("pmtool"), "editor-sidecar", "set", photo,
                 R"(cr.masks={"m":[{"c":[{"t":"radial","cx":0.4,"cy":0.5}],"adj":{"exp":1}}]})",
                 "cr.maskLimitsNode=1", R"(cr.spots=[{"m":"heal","p":[[0.3,0.3]],"s":0.1,"src":[0.7,0.7]}])"},
                &output),
            0)
      << output;
  const struct Case {
    const char* name;
    const char* map;
    bool kept;
  } cases[] = {
      {"exposure only", R"({"cr.adj.n":1,"cr.adj.0":0.5})", true},
      {"masks and spots named as none", R"({"cr.adj.n":1,"cr.adj.0":0.5,"cr.masks":"","cr.spots":"[]"})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pm::test::writeFile(dir + "/map.json", c.map));
    ASSERT_EQ(run({binPath("pmtool"), "develop-xmp", sidecar, dir + "/map.json"}, &output), 0) << output;
    EXPECT_NE(output.find("crs:Exposure2012=\"0.5\""), std::string::npos) << output;
    for (const char* field : {"crs:JWMasks=", "crs:JWMaskLimitsNode=\"True\"", "crs:JWSpots="})
      EXPECT_EQ(output.find(field) != std::string::npos, c.kept) << field << "\n" << output;
  }
}

} // namespace develop_key_removal_pmtool_test
