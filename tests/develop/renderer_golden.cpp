// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of the test card through the whole renderer on the CPU: at rest, an ordinary
// edit, the geometry steps (keystone, straighten, crop) and an HDR develop shown through its
// display encoding.
#include "develop/float_half.h"
#include "develop/renderer.h"
#include "tests/develop/develop_test_card.h"
#include "tests/support/png_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pm::develop;

// One golden image: the name it is compared under and the change that turns the resting arguments
// into its look. An empty setter therefore gives the picture at rest.
struct Look {
  const char* golden;
  std::function<void(JWRawDevelopArgs&)> set;
};

// The clamp comes first, so a negative value never reaches the power and anything above 1 ends as
// full white.
float srgbEncode(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

TEST(RendererGolden, CardThroughTheRenderer) {
  const Look looks[] = {
      {"renderer/rest", [](JWRawDevelopArgs&) {}},
      {"renderer/edit",
       [](JWRawDevelopArgs& a) {
         a.slots[0] = 0.35f, a.slots[3] = 15, a.slots[25] = -40, a.slots[4] = 30, a.slots[5] = 10;
         a.toneCurve = {0, 0, 0.25f, 0.21f, 0.75f, 0.79f, 1, 1};
       }},
      {"renderer/geometry",
       [](JWRawDevelopArgs& a) {
         a.transformVertical = 30;
         a.straighten = 4;
         a.cropLeft = 0.1f, a.cropTop = 0.05f, a.cropRight = 0.95f, a.cropBottom = 0.9f;
       }},
      {"renderer/hdr", [](JWRawDevelopArgs& a) { a.hdr = 1; }},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.golden);
    JWRawDevelopArgs args = JWChainArgs(ns::Dict());
    args.device = kDeviceCPU;
    // Runs after the defaults and the device are filled in, so a look states only what differs
    // from rest.
    look.set(args);
    const JWRawDevelopRenderBase base{pm::test::makeDevelopCard(), 0};
    std::vector<uint8_t> bytes;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(JWRawDevelopRenderEncodedF16WithArgs("", args, "", ns::Dict(), &base, 256, bytes, w, h));
    std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < rgba.size(); ++i) {
      uint16_t bits;
      std::memcpy(&bits, bytes.data() + i * 2, 2);
      float v = halfToFloat(bits);
      // Linear 4.0 becomes full white and linear 1.0 becomes 0.25, which encodes to about 0.537
      // and is stored as 137. Every fourth value is alpha, which must be neither scaled nor
      // encoded.
      if (args.hdr && i % 4 != 3) v = srgbEncode(v / 4.0f); // two stops of headroom shown
      // Values outside 0 to 1 are clamped before rounding, since the cast to a byte would
      // otherwise wrap them.
      rgba[i] = (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    }
    EXPECT_TRUE(pm::test::matchesGolden(look.golden, w, h, rgba));
  }
}

} // namespace
