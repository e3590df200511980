// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start fills the develop's OpenFX seam with the host: a develop step that names
// the invert plug-in, rendered through the seam, comes back inverted; and so does a photo whose
// develop step names it, rendered by the develop renderer's chain.
#include "decode/chain_step.h"
#include "decode/parameter_text.h"
#include "decode/raw_develop_request.h"
#include "develop/chain_runner.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx_seam.h"
#include "foundation/folders.h"
#include "foundation/imageio/image_decoder.h"
#include "tests/support/image_stats.h"
#include "tests/support/test_support.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace openfx_host_wiring_test {

namespace fs = std::filesystem;

// Lays the invert plug-in in the sandbox's user plug-in folder.
void layInvert() {
  const fs::path bundle = fs::path(pm::folders::baseFolder(pm::folders::Base::localData)) / "OFX" /
                          "Plugins" / "invert.ofx.bundle" / "Contents" / "Linux-x86-64";
  fs::create_directories(bundle);
  fs::copy_file(PM_OFX_INVERT, bundle / "invert.ofx", fs::copy_options::overwrite_existing);
}

using pm::test::channels16;

TEST(OpenFXHostWiring, ADevelopStepRenderedThroughTheSeamIsInverted) {
  jwofx::detail::setSystemPluginFolderForTesting(pm::test::makeTempDir("ofx-system"));
  layInvert();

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

// The photo through the develop renderer's chain with one develop step, which names the plug-in
// when one is given; its pixels as 16-bit RGBA.
std::vector<uint16_t> developed(const std::string& photo, const std::string& plugin,
                                const std::string& params) {
  const pm::decode::ChainStepList steps = {
      plugin.empty() ? pm::decode::JWMakeDevelopStep(ns::Dict())
                     : pm::decode::JWMakeDevelopStep(ns::Dict(), true, std::nullopt, std::nullopt, plugin,
                                                     pm::decode::decodeParameterText(params))};
  ns::Error error;
  // A side of 1024 or more asks for the 16-bit result.
  CGImageRef picture = pm::develop::JWRawDevelopChainImage(photo, steps, 1, 2048, 0, 0, &error);
  EXPECT_NE(picture, nullptr) << error.message;
  if (!picture) return {};
  vxlib::imageio::Image image;
  std::string readError;
  const bool read = pm::decode::imageFromDevelopedPicture(picture, image, readError);
  CFRelease(picture);
  EXPECT_TRUE(read) << readError;
  EXPECT_EQ(image.format, vxlib::imageio::PixelFormat::rgba16);
  if (!read || image.format != vxlib::imageio::PixelFormat::rgba16) return {};
  std::vector<uint16_t> out(size_t(image.width) * size_t(image.height) * 4);
  for (int32_t y = 0; y < image.height; ++y)
    std::memcpy(out.data() + size_t(y) * size_t(image.width) * 4,
                image.pixels.data() + size_t(y) * image.rowBytes, size_t(image.width) * 8);
  return out;
}

TEST(OpenFXHostWiring, ThePluginStepOfARenderedDevelopInvertsThePhoto) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
  jwofx::detail::setSystemPluginFolderForTesting(pm::test::makeTempDir("ofx-system"));
  layInvert();
  const std::string dir = pm::test::makeTempDir("ofx-develop");
  const std::string photo = dir + "/photo.png";
  ASSERT_EQ(pm::test::run({"convert", "-size", "12x8", "gradient:#1a3366-#e6cc4d", "-depth", "16", photo}),
            0);
  pm::app::installLayerServices();
  const std::vector<uint16_t> plain = developed(photo, "", "");
  const std::vector<uint16_t> inverted = developed(photo, "org.plovermark.test.invert", "amount=1");
  ASSERT_EQ(plain.size(), 12u * 8u * 4u);
  ASSERT_EQ(inverted.size(), plain.size());
  // The renderer hands the plug-in its display-encoded pixels as half floats and takes them back
  // as half floats: within a few 16-bit steps of 1 - x.
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i % 4 == 3) continue;
    ASSERT_NEAR(int(inverted[i]), 65535 - int(plain[i]), 64) << i << " plain " << plain[i];
  }
  jwofx::setOpenFXHostServices({});
}

} // namespace openfx_host_wiring_test
