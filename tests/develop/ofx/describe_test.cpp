// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter descriptions of a listed plug-in, defined through the host's own suites as a plug-in
// would define them, and with a live instance's current values.
#include "develop/ofx/describe_params.h"
#include "develop/ofx/instances.h"
#include "develop/ofx/live_instance.h"
#include "develop/ofx/suites.h"
#include "foundation/compat/ns_json.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace ofx_describe_test {

using ns::Any;

// Turns a value into JSON text, so that one table can compare numbers, strings and nested arrays
// alike.
std::string json(const Any& value) {
  const std::vector<uint8_t> bytes = ns::jsonDataFromAny(value);
  return std::string(bytes.begin(), bytes.end());
}

// A listed plug-in whose descriptor the test fills.
class OfxDescribeTest : public ::testing::Test {
protected:
  // The plug-in list and the instances are global, so whatever an earlier test left is dropped
  // before this plug-in is listed. The host lock is held throughout, as the list is shared with
  // other threads.
  void SetUp() override {
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    jwofx::destroyAllInstances();
    jwofx::pluginList.clear();
    plugin_ = ofxtest::probePlugins({"plugin org.describe 1 0"})[0];
    ofxtest::listPlugin(plugin_);
    // Borrowed from the list entry, which owns the descriptor: the pointer is good only until the
    // list is cleared in TearDown.
    descriptor_ = jwofx::findPlugin("org.describe")->descriptor.get();
  }
  // Instances go before the list, in the same order as in SetUp, so none outlives the entry it was
  // opened from.
  void TearDown() override {
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    jwofx::destroyAllInstances();
    jwofx::pluginList.clear();
  }
  // Adds a parameter to the descriptor and returns its property set, through which the test sets
  // defaults, labels and parents. The parameter belongs to the descriptor; the handle needs no
  // release.
  OfxPropertySetHandle define(const char* type, const char* name) {
    OfxPropertySetHandle props = nullptr;
    // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function returning void.
    EXPECT_EQ(jwofx::parameterSuite.paramDefine(descriptor_->paramSet.handle(), type, name, &props),
              kOfxStatOK);
    return props;
  }
  // Keyed by name for easy lookup. The map sorts its keys, so it cannot show definition order, and
  // two descriptions with the same name would become one.
  std::map<std::string, ns::Dict> described() {
    std::map<std::string, ns::Dict> out;
    for (const ns::Dict& d : jwofx::describeParameters("org.describe")) out[d.get("name").stringValue()] = d;
    return out;
  }
  OfxPlugin* plugin_ = nullptr;
  jwofx::Effect* descriptor_ = nullptr;
};

const OfxPropertySuiteV1& Props = jwofx::propertySuite;

// Each parameter below sets up one rule of the description, and the table at the end names the
// expected member. No instance is open, so nothing has a "value".
TEST_F(OfxDescribeTest, DescriptionsFromTheDescriptor) {
  OfxPropertySetHandle soft = define(kOfxParamTypeChoice, "mode");
  Props.propSetString(soft, kOfxParamPropChoiceOption, 0, "Soft");
  Props.propSetString(soft, kOfxParamPropChoiceOption, 1, "Hard");
  Props.propSetString(soft, kOfxParamPropChoiceEnum, 0, "s");
  Props.propSetString(soft, kOfxParamPropChoiceEnum, 1, "h");
  // A choice's default is an index, but the description gives the enum text: index 1 of "s", "h"
  // becomes "h".
  Props.propSetInt(soft, kOfxParamPropDefault, 0, 1);
  OfxPropertySetHandle plain = define(kOfxParamTypeChoice, "plain");
  Props.propSetString(plain, kOfxParamPropChoiceOption, 0, "Soft");
  Props.propSetString(plain, kOfxParamPropChoiceOption, 1, "Hard");
  // Without enum strings the option labels take their place, so index 1 gives "Hard" and "enums"
  // repeats the options.
  Props.propSetInt(plain, kOfxParamPropDefault, 0, 1);
  OfxPropertySetHandle rounded = define(kOfxParamTypeChoice, "rounded");
  for (int i = 0; i < 3; ++i)
    Props.propSetString(rounded, kOfxParamPropChoiceOption, i, std::string(1, char('a' + i)).c_str());
  // A fractional index is rounded, not cut: 1.6 becomes 2, the third option "c". Cutting would
  // give "b".
  Props.propSetDouble(rounded, kOfxParamPropDefault, 0, 1.6);
  define(kOfxParamTypeRGBA, "tint");
  OfxPropertySetHandle size = define(kOfxParamTypeInteger2D, "size");
  // Integer defaults written as doubles are rounded for each component: 2.4 gives 2 and 7.5 gives
  // 8.
  Props.propSetDouble(size, kOfxParamPropDefault, 0, 2.4);
  Props.propSetDouble(size, kOfxParamPropDefault, 1, 7.5);
  OfxPropertySetHandle gain = define(kOfxParamTypeDouble, "gain");
  Props.propSetDouble(gain, kOfxParamPropMin, 0, -1.0);
  // The display minimum wins over the hard one, so "min" is 0.25 and not -1. No display maximum is
  // set, so "max" falls back to the hard limit of 4.
  Props.propSetDouble(gain, kOfxParamPropDisplayMin, 0, 0.25);
  // Written as an int to a property of a double parameter; the description still reports it as 4.
  Props.propSetInt(gain, kOfxParamPropMax, 0, 4);
  Props.propSetString(gain, kOfxPropLabel, 0, "Gain");
  Props.propSetString(gain, kOfxParamPropHint, 0, "How much");
  Props.propSetInt(gain, kOfxParamPropSecret, 0, 1);
  Props.propSetInt(gain, kOfxParamPropEnabled, 0, 0);
  // outer > middle > inner > deep; "stray" names a parameter that is no group.
  OfxPropertySetHandle outer = define(kOfxParamTypeGroup, "outer");
  Props.propSetString(outer, kOfxPropLabel, 0, "Outer");
  // Has no label on purpose: the group path then uses its name, which gives "Outer", "middle",
  // "Inner" for "deep", outermost first.
  OfxPropertySetHandle middle = define(kOfxParamTypeGroup, "middle");
  Props.propSetString(middle, kOfxParamPropParent, 0, "outer");
  OfxPropertySetHandle inner = define(kOfxParamTypeGroup, "inner");
  Props.propSetString(inner, kOfxPropLabel, 0, "Inner");
  Props.propSetString(inner, kOfxParamPropParent, 0, "middle");
  Props.propSetString(define(kOfxParamTypeDouble, "deep"), kOfxParamPropParent, 0, "inner");
  // The parent "gain" exists but is a double, so the walk up from "stray" ends at "cut" and "gain"
  // does not appear in the path.
  Props.propSetString(define(kOfxParamTypeGroup, "cut"), kOfxParamPropParent, 0, "gain");
  Props.propSetString(define(kOfxParamTypeDouble, "stray"), kOfxParamPropParent, 0, "cut");
  OfxPropertySetHandle curves = define(kOfxParamTypeParametric, "curves");
  Props.propSetInt(curves, kOfxParamPropParametricDimension, 0, 3);
  Props.propSetDouble(curves, kOfxParamPropParametricRange, 0, 0.0);
  Props.propSetDouble(curves, kOfxParamPropParametricRange, 1, 1.0);
  OfxParamHandle curveParam = nullptr;
  // Control points are added through the parameter's own handle; the property set returned by
  // define would be refused as a handle of another kind.
  jwofx::parameterSuite.paramGetHandle(descriptor_->paramSet.handle(), "curves", &curveParam, nullptr);
  // The point at 0.5 is added before the one at 0.25 to show that points come out sorted by
  // position. Only curve 0 of the three gets points, so the other two are described as empty
  // arrays.
  jwofx::parametricParameterSuite.parametricParamAddControlPoint(curveParam, 0, 0.0, 0.5, 0.75, false);
  jwofx::parametricParameterSuite.parametricParamAddControlPoint(curveParam, 0, 0.0, 0.25, 0.5, false);
  define(kOfxParamTypeString, "note");

  std::map<std::string, ns::Dict> d = described();
  // Stops the test here if a parameter is missing, since d[...] below would quietly create an
  // empty description for it.
  ASSERT_EQ(d.size(), 14u);
  struct Row {
    const char* param;
    const char* member;
    const char* expected; // JSON; "-" for absent
  };
  const Row rows[] = {
      {"mode", "default", R"(["h"])"},
      {"mode", "options", R"(["Soft","Hard"])"},
      {"mode", "enums", R"(["s","h"])"},
      {"plain", "default", R"(["Hard"])"},
      {"plain", "enums", R"(["Soft","Hard"])"},
      {"rounded", "default", R"(["c"])"},
      {"tint", "default", "[0,0,0,0]"},
      {"size", "default", "[2,8]"},
      {"gain", "min", "[0.25]"},
      {"gain", "max", "[4]"},
      {"gain", "label", R"("Gain")"},
      {"gain", "hint", R"("How much")"},
      {"gain", "secret", "true"},
      {"gain", "enabled", "false"},
      {"gain", "value", "-"},
      {"tint", "label", R"("tint")"},
      {"tint", "min", "-"},
      {"tint", "secret", "false"},
      {"tint", "enabled", "true"},
      {"deep", "groups", R"(["Outer","middle","Inner"])"},
      {"stray", "groups", R"(["cut"])"},
      {"outer", "groups", "[]"},
      {"outer", "default", "[]"},
      {"curves", "parametricDimension", "3"},
      {"curves", "parametricRange", "[0,1]"},
      {"curves", "curves", "[[[0.25,0.5],[0.5,0.75]],[],[]]"},
      {"curves", "curveInterpolation", R"("linear")"},
      {"note", "default", R"([""])"},
      {"note", "options", "-"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.param) + "." + r.member);
    const ns::Dict& one = d[r.param];
    // An absent member differs from an empty one: "outer" has a default of [], while "gain" has no
    // "value" key at all.
    if (std::string(r.expected) == "-")
      EXPECT_FALSE(one.contains(r.member)) << json(one.get(r.member));
    else
      EXPECT_EQ(json(one.get(r.member)), r.expected);
  }
  // Definition order is kept.
  const std::vector<ns::Dict> list = jwofx::describeParameters("org.describe");
  // Read from the list itself, because the sorted map would begin with "curves" and end with
  // "tint".
  EXPECT_EQ(list.front().get("name").stringValue(), "mode");
  EXPECT_EQ(list.back().get("name").stringValue(), "note");
}

// Opening an instance adds "value" to the descriptions, in the same array form as "default".
TEST_F(OfxDescribeTest, ALiveInstanceAddsCurrentValues) {
  define(kOfxParamTypeBoolean, "flag");
  OfxPropertySetHandle mode = define(kOfxParamTypeChoice, "mode");
  Props.propSetString(mode, kOfxParamPropChoiceOption, 0, "Soft");
  Props.propSetString(mode, kOfxParamPropChoiceOption, 1, "Hard");
  define(kOfxParamTypeChoice, "empty");
  define(kOfxParamTypeDouble3D, "where");
  define(kOfxParamTypePushButton, "go");
  // Values go in as arrays, a choice by its text. An empty string returned means success;
  // otherwise it would hold the error. "where" gets only one of its three components, and the
  // other two stay at 0, giving [0.5,0,0].
  ASSERT_EQ(jwofx::openLiveInstance("org.describe", {{"flag", Any(std::vector<Any>{Any(1)})},
                                                     {"mode", Any(std::vector<Any>{Any("Hard")})},
                                                     {"where", Any(std::vector<Any>{Any(0.5)})}}),
            "");
  std::map<std::string, ns::Dict> d = described();
  EXPECT_EQ(json(d["flag"].get("value")), "[1]");
  EXPECT_EQ(json(d["mode"].get("value")), R"(["Hard"])");
  EXPECT_EQ(json(d["where"].get("value")), "[0.5,0,0]");
  EXPECT_FALSE(d["empty"].contains("value")) << "a choice without options has no text";
  // A push button holds no value, so the member is left out and not written as an empty array.
  EXPECT_FALSE(d["go"].contains("value"));
}

TEST_F(OfxDescribeTest, AnUnknownOrEmptyIdentifierDescribesNothing) {
  // One parameter is defined so that an identifier wrongly matched to this plug-in would return
  // something. The last check shows that the empty results come from the identifier.
  define(kOfxParamTypeDouble, "gain");
  EXPECT_TRUE(jwofx::describeParameters("org.unknown").empty());
  EXPECT_TRUE(jwofx::describeParameters("").empty());
  EXPECT_EQ(jwofx::describeParameters("org.describe").size(), 1u);
}

} // namespace ofx_describe_test
