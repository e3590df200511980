// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that every suite entry taking a handle refuses a handle of another kind (a parameter's
// property set passed as the parameter, a clip as the effect, ...) and changes nothing, instead of
// reading one host object as another.
#include "tests/develop/ofx/ofx_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace handle_kinds {

using jwofx::Clip;
using jwofx::Effect;
using jwofx::Param;

const OfxPropertySuiteV1& P = jwofx::propertySuite;
const OfxParameterSuiteV1& S = jwofx::parameterSuite;
const OfxParametricParameterSuiteV1& C = jwofx::parametricParameterSuite;
const OfxImageEffectSuiteV1& E = jwofx::imageEffectSuite;
const OfxMultiThreadSuiteV1& T = jwofx::multiThreadSuite;

// One effect with a clip and a parametric parameter: the objects whose handles get mixed up.
struct Objects {
  Effect effect;
  OfxParamHandle curve = nullptr;
  OfxPropertySetHandle curveProps = nullptr;
  OfxImageClipHandle clip = nullptr;
  OfxPropertySetHandle clipProps = nullptr;
  OfxMutexHandle mutex = nullptr;

  Objects() {
    effect.props.kind = "effect";
    EXPECT_EQ(S.paramDefine(effect.paramSet.handle(), kOfxParamTypeParametric, "curve", &curveProps),
              kOfxStatOK);
    EXPECT_EQ(S.paramGetHandle(effect.paramSet.handle(), "curve", &curve, nullptr), kOfxStatOK);
    EXPECT_EQ(E.clipDefine(effect.handle(), "Source", &clipProps), kOfxStatOK);
    EXPECT_EQ(E.clipGetHandle(effect.handle(), "Source", &clip, nullptr), kOfxStatOK);
    EXPECT_EQ(T.mutexCreate(&mutex, 0), kOfxStatOK);
  }
  ~Objects() { T.mutexDestroy(mutex); }

  template <class H> static H as(const void* handle) {
    return reinterpret_cast<H>(const_cast<void*>(handle));
  }
};

TEST(OfxHandleKinds, EverySuiteRefusesAHandleOfAnotherKind) {
  Objects o;
  Effect& effect = o.effect;
  Clip& clip = *effect.clips.at("Source");
  const void* paramSet = effect.paramSet.handle();
  const void* imageSet = &clip.image; // a property set, but no effect's or clip's own
  const void* hostSet = &jwofx::hostProperties();
  double d = 0;
  int n = 0;
  char* text = nullptr;
  OfxPropertySetHandle props = nullptr;
  OfxParamSetHandle params = nullptr;
  OfxParamHandle param = nullptr;
  OfxImageClipHandle clipOut = nullptr;
  OfxRectD bounds{};

  struct Case {
    const char* what;
    std::function<OfxStatus()> call;
  };
  using O = Objects;
  const Case cases[] = {
      // Property suite: a parameter handle, a parameter set, a mutex are no property sets.
      {"propSetInt on a parameter",
       [&] { return P.propSetInt(O::as<OfxPropertySetHandle>(o.curve), "x", 0, 1); }},
      {"propGetDouble on a parameter set",
       [&] { return P.propGetDouble(O::as<OfxPropertySetHandle>(paramSet), "x", 0, &d); }},
      {"propGetString on a mutex",
       [&] { return P.propGetString(O::as<OfxPropertySetHandle>(o.mutex), "x", 0, &text); }},
      {"propReset on a parameter", [&] { return P.propReset(O::as<OfxPropertySetHandle>(o.curve), "x"); }},
      {"propGetDimension on a parameter set",
       [&] { return P.propGetDimension(O::as<OfxPropertySetHandle>(paramSet), "x", &n); }},
      // Image-effect suite: the clip, a parameter's set, the image set and the host set are no effects.
      {"getPropertySet on a clip",
       [&] { return E.getPropertySet(O::as<OfxImageEffectHandle>(o.clip), &props); }},
      {"getParamSet on the host set",
       [&] { return E.getParamSet(O::as<OfxImageEffectHandle>(hostSet), &params); }},
      {"clipDefine on a parameter's set",
       [&] { return E.clipDefine(O::as<OfxImageEffectHandle>(o.curveProps), "Matte", nullptr); }},
      {"clipGetHandle on a clip",
       [&] { return E.clipGetHandle(O::as<OfxImageEffectHandle>(o.clip), "Source", &clipOut, nullptr); }},
      // ... and the effect, the image set and a parameter are no clips.
      {"clipGetPropertySet on the effect",
       [&] { return E.clipGetPropertySet(O::as<OfxImageClipHandle>(effect.handle()), &props); }},
      {"clipGetImage on the image set",
       [&] { return E.clipGetImage(O::as<OfxImageClipHandle>(imageSet), 0.0, nullptr, &props); }},
      {"clipGetRegionOfDefinition on a parameter",
       [&] { return E.clipGetRegionOfDefinition(O::as<OfxImageClipHandle>(o.curve), 0.0, &bounds); }},
      // Parameter suite: the effect and property sets are no parameter sets; property sets no parameters.
      {"paramDefine on the effect",
       [&] {
         return S.paramDefine(O::as<OfxParamSetHandle>(effect.handle()), kOfxParamTypeDouble, "g", nullptr);
       }},
      {"paramGetHandle on the parameter set's own set",
       [&] {
         return S.paramGetHandle(O::as<OfxParamSetHandle>(effect.paramSet.props.handle()), "curve", &param,
                                 nullptr);
       }},
      {"paramSetGetPropertySet on a parameter",
       [&] { return S.paramSetGetPropertySet(O::as<OfxParamSetHandle>(o.curve), &props); }},
      {"paramGetPropertySet on the parameter's set",
       [&] { return S.paramGetPropertySet(O::as<OfxParamHandle>(o.curveProps), &props); }},
      {"paramGetValue on a clip", [&] { return S.paramGetValue(O::as<OfxParamHandle>(o.clip), &d); }},
      {"paramGetValueAtTime on the effect",
       [&] { return S.paramGetValueAtTime(O::as<OfxParamHandle>(effect.handle()), 0.0, &d); }},
      {"paramGetDerivative on a parameter set",
       [&] { return S.paramGetDerivative(O::as<OfxParamHandle>(paramSet), 0.0, &d); }},
      {"paramSetValue on the parameter's set",
       [&] { return S.paramSetValue(O::as<OfxParamHandle>(o.curveProps), 2.5); }},
      // Parametric suite and mutexes.
      {"parametricParamAddControlPoint on the parameter's set",
       [&] {
         return C.parametricParamAddControlPoint(O::as<OfxParamHandle>(o.curveProps), 0, 0.0, 0.5, 0.5,
                                                 false);
       }},
      {"parametricParamGetNControlPoints on a parameter set",
       [&] { return C.parametricParamGetNControlPoints(O::as<OfxParamHandle>(paramSet), 0, 0.0, &n); }},
      {"mutexLock on a property set", [&] { return T.mutexLock(O::as<OfxMutexHandle>(o.curveProps)); }},
      {"mutexTryLock on a parameter", [&] { return T.mutexTryLock(O::as<OfxMutexHandle>(o.curve)); }},
      {"mutexUnLock on the effect", [&] { return T.mutexUnLock(O::as<OfxMutexHandle>(effect.handle())); }},
      {"mutexDestroy on a clip", [&] { return T.mutexDestroy(O::as<OfxMutexHandle>(o.clip)); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), kOfxStatErrBadHandle) << c.what;

  // Nothing changed anywhere.
  const Param& curve = *effect.paramSet.params.at(0);
  EXPECT_EQ(effect.paramSet.params.size(), 1u);
  EXPECT_EQ(effect.clips.size(), 1u) << "no clip defined through a stranger's handle";
  EXPECT_TRUE(curve.curves.empty() || curve.curves[0].empty());
  EXPECT_EQ(curve.props.ints.count("x"), 0u);
  EXPECT_EQ(curve.props.dimension(kOfxPropName), 1) << "the parameter's set was not written as a parameter";
  EXPECT_EQ(param, nullptr);
  EXPECT_FALSE(clip.hasImage);

  // The N forms skip a handle of another kind as they skip a null one.
  const int values[] = {1, 2};
  EXPECT_EQ(P.propSetIntN(O::as<OfxPropertySetHandle>(o.curve), "x", 2, values), kOfxStatOK);
  int read[2] = {7, 7};
  EXPECT_EQ(P.propGetIntN(O::as<OfxPropertySetHandle>(paramSet), "x", 2, read), kOfxStatOK);
  EXPECT_EQ(read[0], 7) << "nothing read";
  EXPECT_EQ(curve.name, "curve") << "the parameter was not written as a property set";

  // The right kinds still work, and an effect's and a clip's handles are their own sets.
  EXPECT_EQ(P.propSetInt(O::as<OfxPropertySetHandle>(effect.handle()), "x", 0, 1), kOfxStatOK);
  EXPECT_EQ(P.propSetInt(O::as<OfxPropertySetHandle>(o.clip), "x", 0, 1), kOfxStatOK);
  EXPECT_EQ(P.propSetInt(O::as<OfxPropertySetHandle>(imageSet), "x", 0, 1), kOfxStatOK);
  EXPECT_EQ(C.parametricParamAddControlPoint(o.curve, 0, 0.0, 0.5, 0.5, false), kOfxStatOK);
  EXPECT_EQ(T.mutexTryLock(o.mutex), kOfxStatOK);
  EXPECT_EQ(T.mutexUnLock(o.mutex), kOfxStatOK);
}

TEST(OfxHandleKinds, CopiesOfASetAreNoOneElsesOwnSet) {
  // A copy takes the tables, never the owner: it is a property set but no effect's or clip's.
  Effect effect;
  jwofx::PropertySet copy(effect.props);
  EXPECT_EQ(jwofx::PropertySet::from(copy.handle()), &copy);
  EXPECT_EQ(Effect::from(copy.handle()), nullptr);
  EXPECT_EQ(Clip::from(reinterpret_cast<OfxImageClipHandle>(copy.handle())), nullptr);
  EXPECT_EQ(Effect::from(effect.handle()), &effect);
  EXPECT_EQ(Effect::from(nullptr), nullptr);
}

} // namespace handle_kinds
