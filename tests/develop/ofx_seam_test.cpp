// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX host seam: its stand-ins say so once and claim nothing, and an installed host is
// called with the buffer, the size and the parameters as given.
#include "develop/ofx_seam.h"

#include "foundation/log.h"
#include "foundation/stand_ins.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ofx_seam_test {
namespace {

size_t countInLog(const std::string& text) {
  const std::string log = pm::test::readFile(pm::log::filePath());
  size_t n = 0;
  // The search resumes one character after each hit, and a text that is not in the log gives 0.
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

TEST(OpenFXSeam, StandInsAnswerNothingAndLogOnce) {
  jwofx::setOpenFXHostServices({});
  // Announcements are remembered across calls, so they are cleared here; one made earlier would
  // keep the expected line out of the log.
  pm::standin::forgetAnnouncedForTesting();
  // The log may already hold such lines, so the test compares with the counts from before the
  // calls.
  const size_t list0 = countInLog("stand-in: jwofx::listPlugins");
  const size_t render0 = countInLog("stand-in: jwofx::renderPlugin");
  float rgba[8] = {0.25f, 0.5f, 0.75f, 1, 4, 4, 4, 1};
  // Three rounds are needed to tell a line logged once from one logged at each call.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(jwofx::listPlugins().empty());
    EXPECT_EQ(jwofx::renderPlugin("org.example.invert", rgba, 2, 1, {}), "'org.example.invert' not found");
  }
  EXPECT_EQ(rgba[0], 0.25f); // the buffer is left as it was
  EXPECT_EQ(rgba[4], 4.f);
  EXPECT_EQ(countInLog("stand-in: jwofx::listPlugins"), list0 + 1);
  EXPECT_EQ(countInLog("stand-in: jwofx::renderPlugin"), render0 + 1);
  const auto missing = pm::standin::census("OpenFX host services");
  EXPECT_EQ(missing, (pm::standin::Names{"jwofx::listPlugins", "jwofx::renderPlugin"}));
}

TEST(OpenFXSeam, FakeHostIsCalledAsGiven) {
  struct Seen {
    std::string id;
    int32_t w = 0, h = 0;
    std::string param;
  } seen;
  jwofx::OpenFXHostServices host;
  host.listPlugins = [] {
    ns::Dict d;
    d.set("identifier", ns::Any("org.example.invert"));
    d.set("label", ns::Any("Invert"));
    return std::vector<ns::Dict>{d};
  };
  // The callback keeps a reference to the local record of what it saw, so the host must be removed
  // before this test returns.
  host.renderPlugin = [&](const std::string& id, float* px, int32_t w, int32_t h, const ns::Dict& params) {
    seen = {id, w, h, params.get("amount").stringValue()};
    if (id != "org.example.invert") return "'" + id + "' not found";
    // Each pixel is four floats and k stops at 2, so alpha stays as it was.
    for (int32_t i = 0; i < w * h; ++i)
      for (int k = 0; k < 3; ++k) px[i * 4 + k] = 1 - px[i * 4 + k];
    return std::string();
  };
  jwofx::setOpenFXHostServices(host);
  const auto plugins = jwofx::listPlugins();
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0].get("identifier").stringValue(), "org.example.invert");
  float rgba[8] = {0.25f, 0.5f, 0.75f, 1, 0, 1, 0.5f, 1};
  ns::Dict params;
  params.set("amount", ns::Any("full"));
  // An empty string means success; any other result is the error text.
  EXPECT_EQ(jwofx::renderPlugin("org.example.invert", rgba, 2, 1, params), "");
  EXPECT_EQ(seen.id, "org.example.invert");
  EXPECT_EQ(seen.w, 2);
  EXPECT_EQ(seen.h, 1);
  EXPECT_EQ(seen.param, "full");
  EXPECT_EQ(rgba[0], 0.75f);
  // Index 5 is the green of the second pixel, 1 - 1 = 0, which shows that the whole width was
  // worked on. These values are exact in binary, so plain equality holds.
  EXPECT_EQ(rgba[5], 0.f);
  EXPECT_EQ(rgba[3], 1.f);
  EXPECT_TRUE(pm::standin::census("OpenFX host services").empty());
  jwofx::setOpenFXHostServices({});
}

} // namespace
} // namespace ofx_seam_test
