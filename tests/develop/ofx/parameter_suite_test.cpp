// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the parameter suite and the parametric parameter suite, through their tables.
#include "develop/ofx/param_values.h"
#include "develop/ofx/trace.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

using jwofx::Effect;
using jwofx::Param;
using ofxtest::countOf;
using ofxtest::logText;
using testing::HasSubstr;

// Plays the plug-in's part against the two suites: parameters are defined on a bare Effect, looked
// up by name, and then set and read through the tables, with the values passed as variable
// arguments. Where the suite offers no view of the stored state, the tests look into the Param
// behind the handle, which keeps a double and an integer form of each number. The kind and number
// of arguments follow from the parameter's type, so a call must pass exactly what that type's
// layout asks for. Parametric parameters hold curves of sorted points instead and are reached only
// through their own suite.
const OfxParameterSuiteV1& S = jwofx::parameterSuite;
const OfxParametricParameterSuiteV1& C = jwofx::parametricParameterSuite;

// paramDefine gives back a property set and no handle, so the handle is looked up by name
// afterwards. As a lookup finds the first match, names passed here must be unique within the
// effect.
OfxParamHandle define(Effect& effect, const char* type, const char* name) {
  OfxPropertySetHandle props = nullptr;
  EXPECT_EQ(S.paramDefine(effect.paramSet.handle(), type, name, &props), kOfxStatOK);
  OfxParamHandle handle = nullptr;
  EXPECT_EQ(S.paramGetHandle(effect.paramSet.handle(), name, &handle, nullptr), kOfxStatOK);
  return handle;
}

TEST(OfxParameterSuite, DefineAndFindByName) {
  jwofx::traceOn = true;
  Effect effect;
  OfxPropertySetHandle first = nullptr, second = nullptr;
  ASSERT_EQ(S.paramDefine(effect.paramSet.handle(), kOfxParamTypeDouble, "gain", &first), kOfxStatOK);
  // The same name with another type is accepted as a second parameter; lookups go on finding the
  // first, which is the double.
  ASSERT_EQ(S.paramDefine(effect.paramSet.handle(), kOfxParamTypeInteger, "gain", &second), kOfxStatOK);
  ASSERT_EQ(effect.paramSet.params.size(), 2u) << "names may repeat";
  const Param& p = *effect.paramSet.params[0];
  EXPECT_EQ(p.props.strings.at(kOfxParamPropType).front(), kOfxParamTypeDouble);
  EXPECT_EQ(p.props.strings.at(kOfxPropName).front(), "gain");
  EXPECT_STREQ(p.props.kind, "param");

  OfxParamHandle found = nullptr;
  OfxPropertySetHandle foundProps = nullptr;
  EXPECT_EQ(S.paramGetHandle(effect.paramSet.handle(), "gain", &found, &foundProps), kOfxStatOK);
  EXPECT_EQ(Param::from(found), effect.paramSet.params[0].get()) << "the first of that name";
  EXPECT_EQ(foundProps, first);
  // Names are compared with their case. The failed lookups here must leave found as it was,
  // because it is used again below and has to lead to the first parameter's properties.
  EXPECT_EQ(S.paramGetHandle(effect.paramSet.handle(), "Gain", &found, nullptr), kOfxStatErrUnknown);
  EXPECT_EQ(S.paramGetHandle(effect.paramSet.handle(), "Gain", nullptr, nullptr), kOfxStatErrUnknown);
  EXPECT_EQ(S.paramGetHandle(nullptr, "gain", &found, nullptr), kOfxStatErrBadHandle);
  // A definition needs both a type and a parameter set; without either it is refused as a bad
  // handle.
  EXPECT_EQ(S.paramDefine(effect.paramSet.handle(), nullptr, "x", nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(S.paramDefine(nullptr, kOfxParamTypeDouble, "x", nullptr), kOfxStatErrBadHandle);

  OfxPropertySetHandle setProps = nullptr, paramProps = nullptr;
  EXPECT_EQ(S.paramSetGetPropertySet(effect.paramSet.handle(), &setProps), kOfxStatOK);
  EXPECT_EQ(setProps, effect.paramSet.props.handle());
  EXPECT_EQ(S.paramGetPropertySet(found, &paramProps), kOfxStatOK);
  EXPECT_EQ(paramProps, first);
  EXPECT_EQ(S.paramGetPropertySet(nullptr, &paramProps), kOfxStatErrBadHandle);

  const std::string log = logText();
  // Counted once although gain was defined twice, since the second definition is logged with the
  // integer type.
  EXPECT_EQ(countOf(log, "param define gain (OfxParamTypeDouble)\n"), 1u);
  // Both misses are logged, including the one that passed no outputs.
  EXPECT_EQ(countOf(log, "param MISS  paramGetHandle('Gain') → ErrUnknown — no such parameter in this set\n"),
            2u)
      << "every time";
}

TEST(OfxParameterSuite, SetAndGetValuesByLayout) {
  Effect effect;
  // One parameter for each kind of layout: three doubles, two integers, a string and a group,
  // which has no value.
  OfxParamHandle rgb = define(effect, kOfxParamTypeRGB, "colour");
  OfxParamHandle count = define(effect, kOfxParamTypeInteger2D, "count");
  OfxParamHandle text = define(effect, kOfxParamTypeString, "text");
  OfxParamHandle group = define(effect, kOfxParamTypeGroup, "group");

  EXPECT_EQ(S.paramSetValue(rgb, 0.25, 0.5, 2.5), kOfxStatOK);
  EXPECT_EQ(Param::from(rgb)->doubles, (std::vector<double>{0.25, 0.5, 2.5}));
  // Setting doubles fills the integers as well, rounded with ties to even: 0.25 and 0.5 give 0,
  // 2.5 gives 2.
  EXPECT_EQ(Param::from(rgb)->ints, (std::vector<int32_t>{0, 0, 2}));
  double r = 0, g = 0, b = 0;
  EXPECT_EQ(S.paramGetValue(rgb, &r, nullptr, &b), kOfxStatOK) << "null outputs are skipped";
  EXPECT_EQ(r, 0.25);
  // The skipped output still takes up its place: g keeps its 0 although 0.5 is stored, and b
  // receives the third component.
  EXPECT_EQ(g, 0.0);
  EXPECT_EQ(b, 2.5);
  // The time has no influence, as there is one value for all times. With no null among the outputs
  // g now gets its 0.5.
  EXPECT_EQ(S.paramGetValueAtTime(rgb, 12.0, &r, &g, &b), kOfxStatOK);
  EXPECT_EQ(g, 0.5);

  EXPECT_EQ(S.paramSetValue(count, 3, -4), kOfxStatOK);
  int x = 0, y = 0;
  EXPECT_EQ(S.paramGetValue(count, &x, &y), kOfxStatOK);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -4);
  // The other direction works too: integers that are set also appear as doubles.
  EXPECT_EQ(Param::from(count)->doubles, (std::vector<double>{3.0, -4.0}));

  EXPECT_EQ(S.paramSetValue(text, "hello"), kOfxStatOK);
  const char* got = nullptr;
  EXPECT_EQ(S.paramGetValue(text, &got), kOfxStatOK);
  EXPECT_STREQ(got, "hello");
  // A null string is stored as an empty one, so reading it back gives an empty string and never a
  // null pointer.
  EXPECT_EQ(S.paramSetValue(text, static_cast<const char*>(nullptr)), kOfxStatOK);
  EXPECT_EQ(S.paramGetValue(text, &got), kOfxStatOK);
  EXPECT_STREQ(got, "");

  // A group has no components, so no arguments are read and both calls simply succeed.
  EXPECT_EQ(S.paramSetValue(group), kOfxStatOK);
  EXPECT_EQ(S.paramGetValue(group), kOfxStatOK);
  EXPECT_EQ(S.paramGetValue(nullptr, &r), kOfxStatErrBadHandle);
  EXPECT_EQ(S.paramSetValue(nullptr, 1.0), kOfxStatErrBadHandle);

  // Filled with 7 so that the zeros of the derivative are seen to be written, as doubles for the
  // colour and as integers for the count.
  r = g = 7;
  x = y = 7;
  EXPECT_EQ(S.paramGetDerivative(rgb, 0.0, &r, &g, nullptr), kOfxStatOK);
  EXPECT_EQ(S.paramGetDerivative(count, 0.0, &x, &y), kOfxStatOK);
  EXPECT_EQ(r + g + x + y, 0.0);
  EXPECT_EQ(S.paramGetDerivative(text, 0.0), kOfxStatOK);
}

// A plug-in's double becomes the integer beside it through the checked rounding: NaN and values
// beyond the 32-bit range are undefined as plain conversions.
TEST(OfxParameterSuite, SetDoubleRoundsTiesToEvenAndSaturates) {
  Effect effect;
  OfxParamHandle gain = define(effect, kOfxParamTypeDouble, "gain");
  struct Case {
    double value;
    int32_t integer;
  };
  // 2.5 and -2.5 tell ties-to-even from rounding away from zero, which would give 3 and -3. Values
  // out of range stop at the nearest end of the 32-bit range, infinity included, and NaN becomes
  // 0.
  const Case cases[] = {{0.5, 0},
                        {1.5, 2},
                        {2.5, 2},
                        {-2.5, -2},
                        {1e300, INT32_MAX},
                        {-1e300, INT32_MIN},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), INT32_MAX}};
  for (const Case& c : cases) {
    EXPECT_EQ(S.paramSetValue(gain, c.value), kOfxStatOK);
    // The integer is read from the Param itself, because paramGetValue would hand out the double
    // for this type.
    EXPECT_EQ(Param::from(gain)->ints.at(0), c.integer) << c.value;
  }
}

TEST(OfxParameterSuite, AnimationAnswers) {
  jwofx::traceOn = true;
  Effect effect;
  OfxParamHandle gain = define(effect, kOfxParamTypeDouble, "gain");
  S.paramSetValue(gain, 1.0);
  // The outputs start at 9, a value no answer gives, so it shows which calls write them.
  unsigned keys = 9;
  double time = 9;
  int index = 9;
  EXPECT_EQ(S.paramGetIntegral(gain, 0.0, 1.0, &time), kOfxStatErrUnsupported);
  // Refused before anything is stored, so the parameter keeps the 1.0 from the plain set.
  EXPECT_EQ(S.paramSetValueAtTime(gain, 1.0, 5.0), kOfxStatErrUnsupported);
  EXPECT_EQ(Param::from(gain)->doubles.at(0), 1.0) << "nothing stored";
  // Having no keys is a valid answer and not an error, so the count is 0 with OK.
  EXPECT_EQ(S.paramGetNumKeys(gain, &keys), kOfxStatOK);
  EXPECT_EQ(keys, 0u);
  EXPECT_EQ(S.paramGetKeyTime(gain, 0, &time), kOfxStatErrUnknown);
  // The output is written even though the call fails: time becomes 0, and the index below becomes
  // -1.
  EXPECT_EQ(time, 0.0);
  EXPECT_EQ(S.paramGetKeyIndex(gain, 0.0, 1, &index), kOfxStatErrUnknown);
  EXPECT_EQ(index, -1);
  // Deleting succeeds because there are no keys to delete, which already is the result asked for.
  EXPECT_EQ(S.paramDeleteKey(gain, 0.0), kOfxStatOK);
  EXPECT_EQ(S.paramDeleteAllKeys(gain), kOfxStatOK);
  EXPECT_EQ(S.paramCopy(gain, nullptr, 0.0, nullptr), kOfxStatErrUnsupported);
  EXPECT_EQ(S.paramEditBegin(effect.paramSet.handle(), "edit"), kOfxStatOK);
  EXPECT_EQ(S.paramEditEnd(effect.paramSet.handle()), kOfxStatOK);
  EXPECT_EQ(S.paramGetIntegral(nullptr, 0.0, 1.0, &time), kOfxStatErrUnsupported)
      << "null gets the same answer";

  const std::string log = logText();
  // Every refusal ends in the same words. The UNSUPPORTED mark is also used when the status
  // returned is ErrUnknown, as for the key time and the key index.
  const char* tail = " — this host has no animation/keyframes\n";
  EXPECT_THAT(log,
              HasSubstr(std::string("param UNSUPPORTED paramGetIntegral(gain) → ErrUnsupported") + tail));
  EXPECT_THAT(log,
              HasSubstr(std::string("param UNSUPPORTED paramSetValueAtTime(gain) → ErrUnsupported") + tail));
  EXPECT_THAT(log, HasSubstr(std::string("param UNSUPPORTED paramGetKeyTime(gain) → ErrUnknown") + tail));
  EXPECT_THAT(log, HasSubstr(std::string("param UNSUPPORTED paramGetKeyIndex(gain) → ErrUnknown") + tail));
  EXPECT_THAT(log, HasSubstr(std::string("param UNSUPPORTED paramCopy(gain) → ErrUnsupported") + tail));
  EXPECT_THAT(log,
              HasSubstr(std::string("param UNSUPPORTED paramGetIntegral((null)) → ErrUnsupported") + tail));
}

TEST(OfxParameterSuite, ValueLayouts) {
  struct Case {
    const char* type;
    jwofx::ValueKind kind;
    int components;
  };
  using K = jwofx::ValueKind;
  // Each type name maps to a kind and a number of components. Types without a plain value get none
  // and 0, and so does the last row, because the names are compared with their case.
  const Case cases[] = {
      {kOfxParamTypeDouble, K::real, 1},       {kOfxParamTypeDouble2D, K::real, 2},
      {kOfxParamTypeDouble3D, K::real, 3},     {kOfxParamTypeRGB, K::real, 3},
      {kOfxParamTypeRGBA, K::real, 4},         {kOfxParamTypeInteger, K::integer, 1},
      {kOfxParamTypeInteger2D, K::integer, 2}, {kOfxParamTypeInteger3D, K::integer, 3},
      {kOfxParamTypeBoolean, K::integer, 1},   {kOfxParamTypeChoice, K::integer, 1},
      {kOfxParamTypeString, K::text, 1},       {kOfxParamTypeCustom, K::text, 1},
      {kOfxParamTypeStrChoice, K::text, 1},    {kOfxParamTypeGroup, K::none, 0},
      {kOfxParamTypePage, K::none, 0},         {kOfxParamTypePushButton, K::none, 0},
      {kOfxParamTypeParametric, K::none, 0},   {"ofxparamtypedouble", K::none, 0},
  };
  for (const Case& c : cases) {
    const jwofx::ValueLayout layout = jwofx::valueLayout(c.type);
    EXPECT_EQ(layout.kind, c.kind) << c.type;
    EXPECT_EQ(layout.components, c.components) << c.type;
  }
}

TEST(OfxParameterSuite, ChangeArguments) {
  const jwofx::PropertySet named = jwofx::changeArgs("gain", kOfxChangeUserEdited);
  EXPECT_STREQ(named.kind, "inArgs");
  EXPECT_EQ(named.strings.at(kOfxPropType).front(), kOfxTypeParameter);
  EXPECT_EQ(named.strings.at(kOfxPropName).front(), "gain");
  EXPECT_EQ(named.strings.at(kOfxPropChangeReason).front(), kOfxChangeUserEdited);
  // The arguments carry time 0 and a render scale of 1 in both directions, whatever has changed.
  EXPECT_EQ(named.doubles.at(kOfxPropTime), (std::vector<double>{0.0}));
  EXPECT_EQ(named.doubles.at(kOfxImageEffectPropRenderScale), (std::vector<double>{1.0, 1.0}));
  // An empty name means that no single parameter is meant, so the name and the type are left out
  // altogether and only the reason tells what happened.
  const jwofx::PropertySet unnamed = jwofx::changeArgs("", kOfxChangePluginEdited);
  EXPECT_FALSE(unnamed.strings.contains(kOfxPropName));
  EXPECT_FALSE(unnamed.strings.contains(kOfxPropType));
  EXPECT_EQ(unnamed.strings.at(kOfxPropChangeReason).front(), kOfxChangePluginEdited);
}

// ---- Parametric parameters

OfxParamHandle parametric(Effect& effect, const char* name, int dimension = 0) {
  OfxPropertySetHandle props = nullptr;
  S.paramDefine(effect.paramSet.handle(), kOfxParamTypeParametric, name, &props);
  // With 0 the dimension property is left unset and the parameter has a single curve.
  if (dimension) jwofx::propertySuite.propSetInt(props, kOfxParamPropParametricDimension, 0, dimension);
  OfxParamHandle handle = nullptr;
  S.paramGetHandle(effect.paramSet.handle(), name, &handle, nullptr);
  return handle;
}

// Reads a curve back point by point through the suite, in the order it is stored, so comparing the
// result checks the sorting too.
std::vector<std::pair<double, double>> points(OfxParamHandle param, int curve = 0) {
  // Starts at -1, so if the count cannot be read the loop does not run and the result is empty.
  int n = -1;
  EXPECT_EQ(C.parametricParamGetNControlPoints(param, curve, 0.0, &n), kOfxStatOK);
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < n; ++i) {
    double k = 0, v = 0;
    EXPECT_EQ(C.parametricParamGetNthControlPoint(param, curve, 0.0, i, &k, &v), kOfxStatOK);
    out.emplace_back(k, v);
  }
  return out;
}

TEST(OfxParametricSuite, CurvesEvaluateByLinearInterpolation) {
  Effect effect;
  OfxParamHandle curve = parametric(effect, "curve");
  double v = -1;
  EXPECT_EQ(C.parametricParamGetValue(curve, 0, 0.0, 0.3, &v), kOfxStatOK);
  // Without points the curve acts as the identity, so 0.3 comes back as 0.3.
  EXPECT_EQ(v, 0.3) << "an empty curve gives the position";
  C.parametricParamAddControlPoint(curve, 0, 0.0, 0.0, 0.0, false);
  C.parametricParamAddControlPoint(curve, 0, 0.0, 1.0, 1.0, false);
  struct Case {
    double position, value;
  };
  // Between the points (0, 0) and (1, 1) the value at 0.25 is 0.25. Outside them the nearest end
  // value holds, so -3 gives 0 and 7 gives 1, where an empty curve would give -3 and 7 back.
  for (const Case& c : {Case{0.25, 0.25}, Case{-3, 0}, Case{7, 1}, Case{0, 0}, Case{1, 1}}) {
    // The points were added at time 0 and are read at time 5; the time makes no difference to the
    // curve.
    EXPECT_EQ(C.parametricParamGetValue(curve, 0, 5.0, c.position, &v), kOfxStatOK);
    EXPECT_DOUBLE_EQ(v, c.value) << c.position;
  }
  EXPECT_EQ(C.parametricParamGetValue(curve, 0, 0.0, 0.5, nullptr), kOfxStatErrBadHandle);
}

TEST(OfxParametricSuite, EditingPoints) {
  Effect effect;
  OfxParamHandle curve = parametric(effect, "curve");
  C.parametricParamAddControlPoint(curve, 0, 0.0, 0.0, 0.0, false);
  C.parametricParamAddControlPoint(curve, 0, 0.0, 1.0, 1.0, false);
  EXPECT_EQ(C.parametricParamAddControlPoint(curve, 0, 0.0, 0.5, 0.2, true), kOfxStatOK);
  // The new point was added last but stands between the others, as points are kept sorted by
  // position.
  EXPECT_EQ(points(curve), (std::vector<std::pair<double, double>>{{0, 0}, {0.5, 0.2}, {1, 1}}));
  // A point at a position already taken replaces the old one, so the curve still has three points
  // and 0.2 becomes 0.7.
  C.parametricParamAddControlPoint(curve, 0, 0.0, 0.5, 0.7, false);
  EXPECT_EQ(points(curve), (std::vector<std::pair<double, double>>{{0, 0}, {0.5, 0.7}, {1, 1}}))
      << "replaced";
  EXPECT_EQ(C.parametricParamDeleteControlPoint(curve, 0, 1), kOfxStatOK);
  EXPECT_EQ(points(curve), (std::vector<std::pair<double, double>>{{0, 0}, {1, 1}}));
  // Moving the first point from 0 to 2 puts it behind the one at 1. An index is therefore only
  // good until the next edit: what was point 0 is now point 1.
  EXPECT_EQ(C.parametricParamSetNthControlPoint(curve, 0, 0.0, 0, 2.0, 5.0, false), kOfxStatOK);
  EXPECT_EQ(points(curve), (std::vector<std::pair<double, double>>{{1, 1}, {2, 5}}));

  // Two points are left, so 2 is the first index past the end; -1 and INT_MAX cover the far sides.
  for (int nth : {-1, 2, INT_MAX}) {
    double k = 0;
    EXPECT_EQ(C.parametricParamGetNthControlPoint(curve, 0, 0.0, nth, &k, nullptr), kOfxStatErrBadIndex)
        << nth;
    EXPECT_EQ(C.parametricParamSetNthControlPoint(curve, 0, 0.0, nth, 1, 1, false), kOfxStatErrBadIndex)
        << nth;
    EXPECT_EQ(C.parametricParamDeleteControlPoint(curve, 0, nth), kOfxStatErrBadIndex) << nth;
  }
  // A NaN position has no place in a sorted list. Index 0 exists, so the set is refused for its
  // value and not for its index, and both calls leave the points as they were.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(C.parametricParamAddControlPoint(curve, 0, 0.0, nan, 1.0, false), kOfxStatErrValue);
  EXPECT_EQ(C.parametricParamSetNthControlPoint(curve, 0, 0.0, 0, nan, 1.0, false), kOfxStatErrValue);
  EXPECT_EQ(points(curve), (std::vector<std::pair<double, double>>{{1, 1}, {2, 5}})) << "unchanged";
  EXPECT_EQ(C.parametricParamDeleteAllControlPoints(curve, 0), kOfxStatOK);
  EXPECT_TRUE(points(curve).empty());
}

TEST(OfxParametricSuite, CurveCountsTypesAndIndexes) {
  Effect effect;
  OfxParamHandle one = parametric(effect, "one");
  OfxParamHandle three = parametric(effect, "three", 3);
  // Asks for the largest dimension an int can hold, to reach the cap on the number of curves.
  OfxParamHandle huge = parametric(effect, "huge", INT_MAX);
  OfxParamHandle plain = define(effect, kOfxParamTypeDouble, "plain");
  int n = 0;
  EXPECT_EQ(C.parametricParamGetNControlPoints(one, 0, 0.0, &n), kOfxStatOK);
  // Without a dimension there is exactly one curve, so index 0 is the only one accepted.
  EXPECT_EQ(C.parametricParamGetNControlPoints(one, 1, 0.0, &n), kOfxStatErrBadIndex);
  EXPECT_EQ(C.parametricParamGetNControlPoints(one, -1, 0.0, &n), kOfxStatErrBadIndex);
  EXPECT_EQ(C.parametricParamAddControlPoint(three, 2, 0.0, 0.5, 0.5, false), kOfxStatOK);
  // Dimension 3 allows the curves 0 to 2.
  EXPECT_EQ(C.parametricParamAddControlPoint(three, 3, 0.0, 0.5, 0.5, false), kOfxStatErrBadIndex);
  // The dimension comes from the plug-in and sizes the list of curves: it is capped.
  EXPECT_EQ(jwofx::curveCount(*Param::from(huge)), jwofx::kMaxCurves);
  // The cap is 64 curves, so 63 is the last index that works and 64 the first that fails.
  EXPECT_EQ(C.parametricParamAddControlPoint(huge, 63, 0.0, 0.5, 0.5, false), kOfxStatOK);
  EXPECT_EQ(C.parametricParamAddControlPoint(huge, 64, 0.0, 0.5, 0.5, false), kOfxStatErrBadIndex);
  // This index lies within the dimension the plug-in asked for but beyond the cap, and the cap
  // decides.
  EXPECT_EQ(C.parametricParamAddControlPoint(huge, INT_MAX - 1, 0.0, 0.5, 0.5, false), kOfxStatErrBadIndex);
  EXPECT_LE(Param::from(huge)->curves.size(), 64u);
  // Another type, or no parameter at all.
  EXPECT_EQ(C.parametricParamGetNControlPoints(plain, 0, 0.0, &n), kOfxStatErrBadHandle);
  // A valid handle is not enough: the parameter behind it has to be parametric, or the answer is
  // the same as for null.
  EXPECT_EQ(C.parametricParamAddControlPoint(plain, 0, 0.0, 0.5, 0.5, false), kOfxStatErrBadHandle);
  EXPECT_EQ(C.parametricParamDeleteAllControlPoints(nullptr, 0), kOfxStatErrBadHandle);
  EXPECT_EQ(C.parametricParamGetNControlPoints(one, 0, 0.0, nullptr), kOfxStatErrBadHandle);
}

} // namespace
