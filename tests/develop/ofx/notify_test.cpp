// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of telling a plug-in about values it changed itself, through the probe.
#include "develop/ofx/action_caller.h"
#include "develop/ofx/param_values.h"
#include "develop/ofx/trace.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

using jwofx::Param;
using ofxtest::countOf;
using ofxtest::logText;
using ofxtest::makeInstance;
using ofxtest::probe;
using ofxtest::probePlugins;

// Scripts the probe plug-in to react to the instance-changed action, sets parameters through the
// parameter suite and reads from the probe's record what the plug-in was told. Each set stores the
// value first; whether the plug-in is then told depends on the instance's state, on whether the
// value differs and on how deeply changes are nested. The marks that track this, inChange on a
// parameter and changeDepth on the instance, must be back at rest once the outermost set returns.
const OfxParameterSuiteV1& ParamSuite = jwofx::parameterSuite;

// The name must be one the instance was built with, since the result of find is used directly.
OfxParamHandle paramOf(jwofx::Effect& effect, const char* name) {
  return effect.paramSet.find(name)->handle();
}

// The begin and end actions do not match this text, as Begin or End stands inside their names, so
// there is one line for each change told.
std::vector<std::string> changedLines(const std::string& plugin) {
  return probe().linesWith(plugin + " action OfxActionInstanceChanged");
}

TEST(OfxNotify, APluginIsToldOfItsChangeOnceAndNotOfItsOwnEcho) {
  // While it is being told, the plug-in sets the same parameter again. That inner set succeeds and
  // is stored, but the record shows no second begin, changed or end.
  const auto plugins = probePlugins({"plugin org.test.echo 1 0", "on OfxActionInstanceChanged param-same"});
  auto instance = makeInstance(plugins[0], {{"gain", kOfxParamTypeDouble}});
  EXPECT_EQ(ParamSuite.paramSetValue(paramOf(*instance, "gain"), 1.0), kOfxStatOK);
  EXPECT_EQ(probe().lines(),
            (std::vector<std::string>{
                "org.test.echo setHost",
                "org.test.echo action OfxActionBeginInstanceChanged",
                "org.test.echo action OfxActionInstanceChanged param=gain reason=OfxChangePluginEdited",
                "org.test.echo param-same gain stat=0",
                "org.test.echo action OfxActionEndInstanceChanged",
            }));
  const Param& gain = *instance->paramSet.find("gain");
  EXPECT_EQ(gain.doubles.at(0), 2.0) << "the plug-in's own change is kept";
  EXPECT_FALSE(gain.inChange);
  EXPECT_EQ(instance->changeDepth, 0);
}

TEST(OfxNotify, AChainOfChangesStopsAt32Levels) {
  jwofx::traceOn = true;
  // Each time it is told of a change the plug-in sets the next parameter, so one set of p0 runs on
  // to p1, p2 and so forth. There are 41 parameters, enough to go past the limit of 32.
  const auto plugins = probePlugins({"plugin org.test.chain 1 0", "on OfxActionInstanceChanged param-next"});
  std::vector<std::string> names;
  for (int i = 0; i <= 40; ++i) names.push_back("p" + std::to_string(i));
  std::vector<ofxtest::ParamSpec> specs;
  // The specs keep bare pointers into names, so names must be complete before this loop; adding to
  // it later could move the strings.
  for (const std::string& name : names) specs.push_back({name.c_str(), kOfxParamTypeDouble});
  auto instance = makeInstance(plugins[0], specs);
  EXPECT_EQ(ParamSuite.paramSetValue(paramOf(*instance, "p0"), 1.0), kOfxStatOK);
  const std::vector<std::string> told = changedLines("org.test.chain");
  ASSERT_EQ(told.size(), 32u);
  // The space after the number keeps p1 from matching p10.
  for (int i = 0; i < 32; ++i)
    EXPECT_THAT(told[size_t(i)], testing::HasSubstr(" param=p" + std::to_string(i) + " "));
  EXPECT_EQ(instance->paramSet.find("p32")->doubles.at(0), 1.0) << "the 33rd change is stored, not told";
  // p32 was stored without the plug-in being told, so nothing went on to set p33 and it keeps its
  // initial 0.
  EXPECT_EQ(instance->paramSet.find("p33")->doubles.at(0), 0.0);
  EXPECT_EQ(countOf(logText(), "param change recursion limit: p32\n"), 1u);
  EXPECT_EQ(instance->changeDepth, 0);
  for (const auto& p : instance->paramSet.params) EXPECT_FALSE(p->inChange) << p->name;
}

// One plug-in, at one version, is told of its own changes during its create action once it has set
// its instance data; nobody else ever is.
TEST(OfxNotify, DuringCreationOnlyTheNamedPluginAtItsVersionIsTold) {
  std::vector<std::string> lines;
  struct Case {
    const char* identifier;
    const char* version;
    size_t told;
  };
  // The identifier and both version numbers have to match: changing the minor version, the major
  // version or the identifier brings the count to 0.
  const Case cases[] = {{"com.dehancer.film_pro.v7", "7 1", 2},
                        {"com.dehancer.film_pro.v7", "7 2", 0},
                        {"com.dehancer.film_pro.v7", "8 1", 0},
                        {"org.test.other", "7 1", 0}};
  // Reset once and then only added to, so all four plug-ins exist side by side with indexes 0 to
  // 3.
  probe().configure({"reset"});
  for (const Case& c : cases) {
    // The 2 is set before the instance data and is not told. Both later sets are, even though the
    // second 3 repeats the value, which makes the expected count 2.
    probe().configure(
        {std::string("plugin ") + c.identifier + " " + c.version,
         "on OfxActionCreateInstance param gain double 2", "on OfxActionCreateInstance instance-data",
         "on OfxActionCreateInstance param gain double 3", "on OfxActionCreateInstance param gain double 3"});
  }
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  for (int i = 0; i < 4; ++i) {
    OfxPlugin* plugin = probe().plugin(i);
    plugin->setHost(&jwofx::hostRecord);
    // State 0 is an instance not yet created; the create action has to bring it to 2.
    auto instance = makeInstance(plugin, {{"gain", kOfxParamTypeDouble}}, 0);
    // The record keeps growing over the four plug-ins, so only the lines added by this one are
    // counted.
    const size_t before = probe().linesWith("action OfxActionInstanceChanged").size();
    EXPECT_EQ(jwofx::callAction(plugin, kOfxActionCreateInstance, instance->handle(), nullptr, nullptr),
              kOfxStatOK);
    EXPECT_EQ(instance->state, 2);
    const size_t told = probe().linesWith("action OfxActionInstanceChanged").size() - before;
    EXPECT_EQ(told, cases[i].told) << cases[i].identifier << " " << cases[i].version;
    EXPECT_EQ(instance->paramSet.find("gain")->doubles.at(0), 3.0);
  }
  // The told changes come after the instance data, each with the plug-in-edited reason.
  const std::vector<std::string> all = probe().lines();
  // Three of the plug-ins share this identifier; find stops at the first line, which belongs to
  // the one at version 7.1.
  const auto data = std::find(all.begin(), all.end(), "com.dehancer.film_pro.v7 instance-data stat=0");
  ASSERT_NE(data, all.end());
  EXPECT_EQ(std::count(all.begin(), data,
                       "com.dehancer.film_pro.v7 action OfxActionInstanceChanged param=gain "
                       "reason=OfxChangePluginEdited"),
            0);
}

TEST(OfxNotify, AnUnchangedValueOrAnInstanceNotCreatedIsNotTold) {
  const auto plugins = probePlugins({"plugin org.test.quiet 1 0"});
  auto instance = makeInstance(plugins[0], {{"gain", kOfxParamTypeDouble}});
  OfxParamHandle gain = paramOf(*instance, "gain");
  EXPECT_EQ(ParamSuite.paramSetValue(gain, 2.5), kOfxStatOK);
  // The integer kept beside the double is rounded with ties to even, so 2.5 gives 2.
  EXPECT_EQ(Param::from(gain)->ints.at(0), 2);
  EXPECT_EQ(ParamSuite.paramSetValue(gain, 2.5), kOfxStatOK);
  EXPECT_EQ(changedLines("org.test.quiet").size(), 1u) << "the second time nothing changed";

  // NaN is not equal even to itself, so neither set counts as unchanged: one line from before plus
  // two makes 3.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ParamSuite.paramSetValue(gain, nan), kOfxStatOK);
  EXPECT_EQ(ParamSuite.paramSetValue(gain, nan), kOfxStatOK);
  EXPECT_EQ(changedLines("org.test.quiet").size(), 3u) << "a NaN always counts as a change";

  // 2 is the only state in which a change is told outside the create action, so these three sets
  // add no line.
  for (int32_t state : {0, 1, 3}) {
    auto other = makeInstance(plugins[0], {{"gain", kOfxParamTypeDouble}}, state);
    ParamSuite.paramSetValue(paramOf(*other, "gain"), 5.0);
  }
  // A parameter defined on a bare Effect belongs to no created instance, so setting it tells
  // nobody.
  jwofx::Effect descriptor;
  OfxParamHandle described = nullptr;
  ParamSuite.paramDefine(descriptor.paramSet.handle(), kOfxParamTypeDouble, "gain", nullptr);
  ParamSuite.paramGetHandle(descriptor.paramSet.handle(), "gain", &described, nullptr);
  ParamSuite.paramSetValue(described, 5.0);
  EXPECT_EQ(changedLines("org.test.quiet").size(), 3u);
}

} // namespace
