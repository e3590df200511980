// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start fills the develop's OpenFX seam with the host: a develop step that names
// the invert plug-in, rendered through the seam, comes back inverted; and so does a photo whose
// sidecar names it, rendered by the develop renderer through pmtool.
#include "decode/parameter_text.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx_seam.h"
#include "foundation/folders.h"
#include "foundation/imageio/image_decoder.h"
#include "tests/support/test_support.h"
#include "win/app/layer_services.h"
#include "xmp/namespaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace openfx_host_wiring_test {

namespace fs = std::filesystem;

TEST(OpenFXHostWiring, ADevelopStepRenderedThroughTheSeamIsInverted) {
  jwofx::detail::setSystemPluginFolderForTesting(pm::test::makeTempDir("ofx-system"));
  const fs::path bundle = fs::path(pm::folders::baseFolder(pm::folders::Base::localData)) / "OFX" /
                          "Plugins" / "invert.ofx.bundle" / "Contents" / "Linux-x86-64";
  fs::create_directories(bundle);
  fs::copy_file(PM_OFX_INVERT, bundle / "invert.ofx");

  const std::string id = "org.plovermark.test.invert";
  std::vector<float> pixels = {0.25f, 0.5f, 1.0f, 0.75f, 0.0f, 0.125f, 0.5f, 1.0f};
  // Before the wiring the seam's stand-in answers, leaving the pixels.
  EXPECT_EQ(jwofx::renderPlugin(id, pixels.data(), 2, 1, {}), "'" + id + "' not found");
  EXPECT_TRUE(jwofx::listPlugins().empty());

  pm::app::installOpenFXHost();
  const std::vector<ns::Dict> listed = jwofx::listPlugins();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].get("identifier").stringValue(), id);
  EXPECT_EQ(listed[0].get("label").stringValue(), "Invert");
  // The step's values as a develop keeps them ("cr.ofxParams").
  const ns::Dict values = pm::decode::decodeParameterText("amount=1");
  ASSERT_EQ(jwofx::renderPlugin(id, pixels.data(), 2, 1, values), "");
  const std::vector<float> expected = {0.75f, 0.5f, 0.0f, 0.75f, 1.0f, 0.875f, 0.5f, 1.0f};
  for (size_t i = 0; i < pixels.size(); ++i) EXPECT_NEAR(pixels[i], expected[i], 1e-6) << i;
  EXPECT_EQ(jwofx::renderPlugin("org.absent", pixels.data(), 2, 1, {}), "plugin 'org.absent' not found");
  jwofx::setOpenFXHostServices({});
}

TEST(OpenFXHostWiring, ThePluginStepOfARenderedDevelopInvertsThePhoto) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
  layInvert();
  const std::string dir = pm::test::makeTempDir("ofx-develop");
  const std::string photo = dir + "/photo.png";
  ASSERT_EQ(pm::test::run({"convert", "-size", "12x8", "gradient:#1a3366-#e6cc4d", "-depth", "16", photo}),
            0);
  pm::test::writeFile(dir + "/plain.xmp", sidecar("crs:Exposure2012=\"0\""));
  pm::test::writeFile(dir + "/invert.xmp",
                      sidecar("crs:JWOFXPlugin=\"org.plovermark.test.invert\" crs:JWOFXParams=\"amount=1\""));
  std::string output;
  for (const char* name : {"plain", "invert"}) {
    ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "render", photo, dir + "/" + name + ".png",
                             "--sidecar", dir + "/" + name + ".xmp"},
                            &output),
              0)
        << output;
  }
  const std::vector<uint16_t> plain = channels16(dir + "/plain.png");
  const std::vector<uint16_t> inverted = channels16(dir + "/invert.png");
  ASSERT_EQ(plain.size(), inverted.size());
  ASSERT_EQ(plain.size(), 12u * 8u * 4u);
  // The renderer hands the plug-in its display-encoded pixels in half floats: within a few
  // 16-bit steps of 1 - x.
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i % 4 == 3) continue;
    ASSERT_NEAR(int(inverted[i]), 65535 - int(plain[i]), 64) << i << " plain " << plain[i];
  }
}

} // namespace openfx_host_wiring_test
