// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX palette end to end: the controller opens it for the invert plug-in of the sandbox's
// plug-in folder, and a slider edit reaches the plug-in's live instance (the next render uses it)
// and the develop's "cr.ofxParams" as one undoable step.
#include "decode/parameter_text.h"
#include "develop/ofx/describe_params.h"
#include "develop/ofx/host_registry.h"
#include "develop/ofx/render.h"
#include "editor/controller_openfx.h"
#include "editor/ofx_palette.h"
#include "model/work_queues.h"
#include "tests/develop/ofx/ofx_bundles.h"
#include "tests/editor/controller_test_support.h"

namespace ofx_palette_invert_cases {

using namespace controller_test;
namespace ofx = pm::editor::ofxpalette;

constexpr const char* kInvert = "org.plovermark.test.invert";

class OfxPaletteInvert : public ControllerTest {
protected:
  double t = 50;
  std::vector<std::function<void()>> timers;
  void SetUp() override {
    ControllerTest::SetUp();
    jwofx::detail::setSystemPluginFolderForTesting(pm::test::makeTempDir("ofx-system"));
    ofxtest::layBundle(ofxtest::uniqueName("invert"), PM_OFX_INVERT);
    jwofx::scanPlugins();
    ofx::setClock(
        {[this] { return t; }, [this](double, std::function<void()> w) { timers.push_back(std::move(w)); }});
  }
  void TearDown() override {
    ofx::closePalette();
    ofx::setClock({});
    pm::editor::ofxQueue().waitUntilIdle();
    ControllerTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(ofxtest::userPluginFolder(), ec);
    jwofx::scanPlugins();
    jwofx::detail::setSystemPluginFolderForTesting({});
  }
};

double liveAmount() {
  for (const ns::Dict& d : jwofx::describeParameters(kInvert))
    if (d.get("name").stringValue() == "amount") return d.get("value").objectAtIndex(0).doubleValue();
  return -1;
}

TEST_F(OfxPaletteInvert, ASliderEditReachesTheLiveInstanceAndTheDevelop) {
  ns::Dict d;
  d.set("cr.ofxPlugin", ns::Any(kInvert));
  sidecars[kA] = d;
  controller->openPhoto(kA);
  controller->showOFXPanel();
  const std::shared_ptr<ofx::State> s = ofx::current();
  ASSERT_TRUE(s) << "the palette opened";
  EXPECT_TRUE(ofx::isPaletteOpenFor(kInvert));
  EXPECT_DOUBLE_EQ(liveAmount(), 1.0);
  ASSERT_TRUE(s->defaults.count("amount"));
  // The slider's drag: live values only, then one commit at its end.
  ofx::FormItem amount;
  std::vector<ofx::FormItem> rows;
  ofx::controlRow(*s, *ofx::descriptorNamed(*s, "amount"), rows);
  ASSERT_EQ(rows.size(), 1u);
  amount = rows[0];
  ofx::setSliderValue(*s, amount, 0.25);
  t += 0.2;
  for (auto timers_now = std::move(timers); auto& w : timers_now) w();
  ASSERT_TRUE(controller->live);
  EXPECT_EQ(controller->live->get("cr.ofxParams").stringValue(),
            pm::decode::encodeParameterText({{"amount", ns::Any(std::vector<ns::Any>{ns::Any(0.25)})}}));
  EXPECT_DOUBLE_EQ(liveAmount(), 1.0) << "the plug-in sees the value only once committed";
  ofx::commitEdit(*s);
  EXPECT_DOUBLE_EQ(liveAmount(), 0.25);
  const std::string text = developText(controller->develop, "cr.ofxParams");
  EXPECT_EQ(text,
            pm::decode::encodeParameterText({{"amount", ns::Any(std::vector<ns::Any>{ns::Any(0.25)})}}));
  // The next render develops with it: one quarter inverted.
  std::vector<float> pixels = {0.2f, 0.4f, 0.6f, 1.0f};
  ASSERT_EQ(jwofx::hostRenderPlugin(kInvert, pixels.data(), 1, 1, pm::decode::decodeParameterText(text)), "");
  EXPECT_NEAR(pixels[0], 0.2 + 0.25 * (0.8 - 0.2), 1e-5);
  EXPECT_NEAR(pixels[1], 0.4 + 0.25 * (0.6 - 0.4), 1e-5);
  EXPECT_FLOAT_EQ(pixels[3], 1.0f);
  // Undo brings the palette back in step.
  controller->undoIfPossible();
  controller->snapshot();
  EXPECT_EQ(developText(controller->develop, "cr.ofxParams"), "");
  EXPECT_DOUBLE_EQ(s->values["amount"][0].doubleValue(), 1.0);
  EXPECT_DOUBLE_EQ(liveAmount(), 1.0);
}

} // namespace ofx_palette_invert_cases
