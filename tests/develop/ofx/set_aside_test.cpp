// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in that stopped the program or stopped answering costs its step, not the program: the
// turned-off file, a scan that neither describes nor calls a plug-in set aside, a describe screen
// that refuses one, a render that does not answer in time (abandoned, its plug-in set aside, the
// host failing fast until it returns), quitting while one is waited for, and the describe run that
// pmtool's child process makes.
#include "develop/ofx/call_guard.h"
#include "develop/ofx/describe_params.h"
#include "develop/ofx/render.h"
#include "develop/ofx/set_aside.h"
#include "foundation/json.h"
#include "tests/develop/ofx/ofx_bundles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace ofx_set_aside_test {

using namespace ofxtest;
using namespace std::chrono_literals;

class OfxSetAsideTest : public OfxSandboxTest {
protected:
  void TearDown() override {
    for (const jwofx::SetAsidePlugin& p : jwofx::setAsidePlugins()) jwofx::turnOnPlugin(p.identifier);
    jwofx::setDescribeScreen({});
    OfxSandboxTest::TearDown();
  }
};

TEST_F(OfxSetAsideTest, TurnedOffPluginsAreKeptInTheFileUntilTurnedOn) {
  ASSERT_TRUE(jwofx::turnOffPlugin("org.a", kOfxImageEffectActionRender, "A"));
  ASSERT_TRUE(jwofx::turnOffPlugin("org.b", kOfxActionDescribe));
  jwofx::setAsideForRun("org.c", kOfxImageEffectActionRender);
  vxjson::JsonValue file;
  ASSERT_TRUE(vxjson::parse(pm::test::readFile(jwofx::turnedOffFile()), &file));
  EXPECT_EQ(file.find("org.a")->getString("action"), kOfxImageEffectActionRender);
  EXPECT_EQ(file.find("org.a")->getString("label"), "A");
  EXPECT_EQ(file.find("org.b")->getString("label"), "org.b");
  EXPECT_EQ(file.find("org.c"), nullptr) << "a set-aside of this run is not kept";

  const auto a = jwofx::setAsideEntry("org.a");
  ASSERT_TRUE(a && a->turnedOff);
  EXPECT_EQ(jwofx::setAsideLine(*a), "Turned off after it stopped Plovermark (it crashed in " +
                                         std::string(kOfxImageEffectActionRender) + ")");
  const auto c = jwofx::setAsideEntry("org.c");
  ASSERT_TRUE(c && !c->turnedOff);
  EXPECT_THAT(jwofx::setAsideLine(*c), testing::StartsWith("Not answering (in "));
  EXPECT_EQ(jwofx::setAsidePlugins().size(), 3u);

  // A change made by another process (pmtool) is seen at the next look.
  pm::test::writeFile(jwofx::turnedOffFile(), R"({"org.d":{"label":"D","action":"x"}})");
  EXPECT_FALSE(jwofx::setAsideEntry("org.a"));
  EXPECT_TRUE(jwofx::setAsideEntry("org.d"));
  EXPECT_TRUE(jwofx::turnOnPlugin("org.d"));
  EXPECT_TRUE(jwofx::turnOnPlugin("org.c"));
  EXPECT_FALSE(jwofx::turnOnPlugin("org.c")) << "nothing is off any more";
  EXPECT_TRUE(jwofx::setAsidePlugins().empty());
}

TEST_F(OfxSetAsideTest, AScanNeitherDescribesNorCallsAPluginSetAside) {
  struct Case {
    const char* what;
    std::function<void()> setAside;
    const char* line;
  };
  const Case cases[] = {
      {"turned off", [] { jwofx::turnOffPlugin("org.aside", kOfxImageEffectActionRender); },
       "  Turned off after it stopped Plovermark (it crashed in OfxImageEffectActionRender)\n\n"},
      {"refused by the screen",
       [] {
         jwofx::setDescribeScreen([](const std::string& binary, int index, const std::string& id) {
           EXPECT_THAT(binary, testing::EndsWith(".ofx"));
           if (index == jwofx::kWholeBinary) return std::string(); // the binary itself loads
           EXPECT_EQ(index, 0);
           return id == "org.aside" ? std::string("it crashed in OfxActionDescribe") : std::string();
         });
       },
       "  Refused: it crashed in OfxActionDescribe\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A binary of its own each time (a loaded one is never written over), alone in the folder.
    fs::remove_all(userPluginFolder());
    fs::create_directories(userPluginFolder());
    Probe p = layProbe(uniqueName("aside"), filterPlugin("org.aside"));
    c.setAside();
    const std::string report = jwofx::scanPlugins();
    EXPECT_THAT(report, testing::HasSubstr("• org.aside  v1.0\n" + std::string(c.line)));
    EXPECT_TRUE(p.lines().empty()) << "not even setHost: " << p.record();
    EXPECT_TRUE(jwofx::hostListPlugins().empty());
    EXPECT_EQ(jwofx::foundPluginIds(), std::vector<std::string>{"org.aside"});
    float pixel[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    EXPECT_THAT(jwofx::hostRenderPlugin("org.aside", pixel, 1, 1, {}), testing::HasSubstr("org.aside"));
    // Back on, the next scan describes and lists it.
    jwofx::turnOnPlugin("org.aside");
    jwofx::setDescribeScreen({});
    jwofx::scanPlugins();
    EXPECT_EQ(jwofx::hostListPlugins().size(), 1u);
  }
  EXPECT_TRUE(jwofx::refusedPlugins().empty());
}

// A crash while a binary loads names the binary: turned off by its path, it is not loaded again.
TEST_F(OfxSetAsideTest, ABinaryThatStoppedTheProgramWhileItLoadedIsNotLoadedAgain) {
  const std::string binary = layBundle("invert", PM_OFX_INVERT);
  ASSERT_TRUE(jwofx::turnOffPlugin(binary, "dlopen"));
  EXPECT_THAT(jwofx::scanPlugins(),
              testing::HasSubstr(
                  "✗ invert.ofx.bundle — Turned off after it stopped Plovermark (it crashed in dlopen)\n"));
  EXPECT_TRUE(jwofx::foundPluginIds().empty());
  ASSERT_TRUE(jwofx::turnOnPlugin(binary));
  jwofx::scanPlugins();
  EXPECT_EQ(jwofx::hostListPlugins().size(), 1u);
}

TEST_F(OfxSetAsideTest, ARenderThatDoesNotAnswerInTimeCostsItsStepAndNotTheHost) {
  Probe p = layProbe("hang", filterPlugin("org.hang", {"on OfxImageEffectActionRender block",
                                                       "on OfxImageEffectActionRender fill 0.5"}));
  layBundle("invert", PM_OFX_INVERT);
  jwofx::scanPlugins();
  const std::vector<float> input = {0.25f, 0.5f, 0.75f, 1.0f};
  std::vector<float> pixels = input;
  bool abandoned = false;
  const std::string error =
      jwofx::hostRenderPluginWithin("org.hang", pixels.data(), 1, 1, {}, 300ms, &abandoned);
  EXPECT_TRUE(abandoned);
  EXPECT_EQ(error, "plug-in 'org.hang' did not answer in OfxImageEffectActionRender within 1 s");
  EXPECT_EQ(pixels, input) << "the step is left out";
  const auto aside = jwofx::setAsideEntry("org.hang");
  ASSERT_TRUE(aside && !aside->turnedOff);
  EXPECT_EQ(aside->action, kOfxImageEffectActionRender);
  EXPECT_EQ(jwofx::abandonedCallCount(), 1);
  EXPECT_EQ(jwofx::abandonedCallPlugin(), "org.hang");

  // While the call runs on, nothing waits for the host: another plug-in's render, a listing and a
  // description fail at once, and the set-aside plug-in is not called again.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(jwofx::hostRenderPluginWithin("org.plovermark.test.invert", pixels.data(), 1, 1, {}, 10s),
            "the OpenFX host is waiting for plug-in 'org.hang', which is not answering");
  EXPECT_TRUE(jwofx::hostListPlugins().empty());
  EXPECT_TRUE(jwofx::describeParameters("org.plovermark.test.invert").empty());
  EXPECT_THAT(jwofx::hostRenderPluginWithin("org.hang", pixels.data(), 1, 1, {}, 10s),
              testing::HasSubstr("Not answering"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(pixels, input);

  // When it returns at last, what it made is dropped and the host serves again.
  p.configure({"release"});
  ASSERT_TRUE(pm::test::eventually([] { return jwofx::abandonedCallCount() == 0; }, 10ms));
  EXPECT_EQ(jwofx::abandonedCallCount(), 0);
  waitForLog("[OFX] plug-in 'org.hang' returned after");
  EXPECT_EQ(pixels, input);
  EXPECT_EQ(jwofx::hostRenderPluginWithin("org.plovermark.test.invert", pixels.data(), 1, 1, {}, 10s), "");
  EXPECT_NEAR(pixels[0], 0.75f, 1e-6);
  EXPECT_THAT(jwofx::hostRenderPluginWithin("org.hang", pixels.data(), 1, 1, {}, 10s),
              testing::HasSubstr("Not answering"))
      << "set aside for the rest of the run";
  EXPECT_TRUE(jwofx::turnOnPlugin("org.hang"));
}

// A render that waited for the host instead (its scan held up by another plug-in's describe) is
// given up all the same, but names no action and sets nothing aside: the plug-in did nothing wrong.
TEST_F(OfxSetAsideTest, ARenderHeldUpByAScanSetsNothingAside) {
  Probe p = layProbe(uniqueName("slow"), filterPlugin("org.slow", {"on OfxActionDescribe block"}));
  layBundle("invert", PM_OFX_INVERT); // described after org.slow: the bundles are scanned by name
  std::vector<float> pixels = {0.25f, 0.5f, 0.75f, 1.0f};
  bool abandoned = false;
  EXPECT_EQ(
      jwofx::hostRenderPluginWithin("org.plovermark.test.invert", pixels.data(), 1, 1, {}, 300ms, &abandoned),
      "plug-in 'org.plovermark.test.invert' was not reached within 1 s");
  EXPECT_TRUE(abandoned);
  EXPECT_FALSE(jwofx::setAsideEntry("org.plovermark.test.invert"));
  EXPECT_FALSE(jwofx::setAsideEntry("org.slow")) << "a scan's describe is not a render's call";
  p.configure({"release"});
  ASSERT_TRUE(pm::test::eventually([] { return jwofx::abandonedCallCount() == 0; }));
  EXPECT_EQ(jwofx::hostRenderPluginWithin("org.plovermark.test.invert", pixels.data(), 1, 1, {}, 10s), "");
  EXPECT_NEAR(pixels[0], 0.75f, 1e-6);
}

TEST_F(OfxSetAsideTest, QuittingAbandonsTheCallsBeingWaitedForAndDropsWhatTheyPost) {
  Probe p = layProbe("hang", filterPlugin("org.hang", {"on OfxImageEffectActionRender block",
                                                       "on OfxImageEffectActionRender dialog 7"}));
  std::atomic<int> posted{0};
  jwofx::setMainThreadRunner([&posted](std::function<void()>) { ++posted; });
  jwofx::scanPlugins();
  std::vector<float> pixels = {0.25f, 0.5f, 0.75f, 1.0f};
  auto waited = std::async(std::launch::async, [&] {
    return jwofx::hostRenderPluginWithin("org.hang", pixels.data(), 1, 1, {}, 60s);
  });
  ASSERT_TRUE(pm::test::eventually([&] { return !p.linesWith("block").empty(); }, 5ms));
  jwofx::abandonAllCalls();
  waited.wait(); // the caller returns, not held by the plug-in's call
  EXPECT_THAT(waited.get(), testing::HasSubstr("did not answer"));
  EXPECT_EQ(jwofx::hostRenderPluginWithin("org.plovermark.test.other", pixels.data(), 1, 1, {}, 60s),
            "plug-in 'org.plovermark.test.other' was not reached within 60 s")
      << "nothing new is waited for once quitting";
  p.configure({"release"});
  ASSERT_TRUE(pm::test::eventually([] { return jwofx::abandonedCallCount() == 0; }, 10ms));
  EXPECT_EQ(p.linesWith("dialog").size(), 1u) << p.record();
  EXPECT_EQ(posted.load(), 0) << "the abandoned call's dialog request is dropped";
  jwofx::setMainThreadRunner({});
  jwofx::detail::resetAbandonAllForTesting();
}

TEST_F(OfxSetAsideTest, TheChildsDescribeRunsTheScansStepsAndNamesEachFirst) {
  const std::string binary = layBundle("invert", PM_OFX_INVERT);
  static std::vector<std::string> steps;
  steps.clear();
  EXPECT_EQ(jwofx::describeOnePlugin(binary, 0, [](const char* step) { steps.push_back(step); }), "");
  EXPECT_EQ(steps, (std::vector<std::string>{"dlopen", kOfxGetNumberOfPluginsSymbol, kOfxGetPluginSymbol,
                                             "setHost", kOfxActionLoad, kOfxActionDescribe,
                                             kOfxImageEffectActionDescribeInContext, kOfxActionUnload}));
  EXPECT_EQ(jwofx::describeOnePlugin(binary, 1, nullptr), "the binary has no plug-in 1");
  EXPECT_DEATH(jwofx::describeOnePlugin(layBundle("crash_describe", PM_OFX_CRASH_DESCRIBE), 0, nullptr),
               "plug-in 'org.plovermark.test.crash-describe' crashed in OfxActionDescribe");
}

} // namespace ofx_set_aside_test
