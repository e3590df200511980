// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter suite and the parametric parameter suite.
//
// The host renders one still frame: every parameter has one current value, times are ignored, and
// what only makes sense with animation answers kOfxStatErrUnsupported (or ErrUnknown) with a
// trace line.
#include "develop/ofx/param_values.h"
#include "develop/ofx/suites.h"
#include "develop/ofx/trace.h"
#include "foundation/compat/number_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jwofx {

namespace {

void traceUnsupported(const char* operation, OfxParamHandle handle, OfxStatus status) {
  if (!traceOn.load(std::memory_order_relaxed)) return;
  const Param* param = Param::from(handle);
  trace("param UNSUPPORTED %s(%s) → %s — this host has no animation/keyframes", operation,
        param ? param->name.c_str() : "(null)", statusName(status));
}

// Doubles compare by value, so a NaN always counts as a change.
bool sameDoubles(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

OfxStatus paramDefine(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                      OfxPropertySetHandle* propertySet) {
  ParamSet* set = ParamSet::from(paramSet);
  if (!set || !paramType || !name) return kOfxStatErrBadHandle;
  return detail::guardSuite([&] {
    auto param = std::make_unique<Param>();
    param->name = name;
    param->type = paramType;
    param->props.storeString(kOfxParamPropType, 0, paramType);
    param->props.storeString(kOfxPropName, 0, name);
    if (traceOn.load(std::memory_order_relaxed)) trace("param define %s (%s)", name, paramType);
    if (propertySet) *propertySet = param->props.handle();
    set->params.push_back(std::move(param));
    return kOfxStatOK;
  });
}

OfxStatus paramGetHandle(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* propertySet) {
  const ParamSet* set = ParamSet::from(paramSet);
  if (!set || !name) return kOfxStatErrBadHandle;
  return detail::guardSuite([&] {
    Param* found = set->find(name);
    if (!found) {
      if (traceOn.load(std::memory_order_relaxed))
        trace("param MISS  paramGetHandle('%s') → ErrUnknown — no such parameter in this set", name);
      return kOfxStatErrUnknown;
    }
    if (param) *param = found->handle();
    if (propertySet) *propertySet = found->props.handle();
    return kOfxStatOK;
  });
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle) {
  ParamSet* set = ParamSet::from(paramSet);
  if (!set || !propHandle) return kOfxStatErrBadHandle;
  *propHandle = set->props.handle();
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* propHandle) {
  Param* found = Param::from(param);
  if (!found || !propHandle) return kOfxStatErrBadHandle;
  *propHandle = found->props.handle();
  return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle param, ...) {
  const Param* found = Param::from(param);
  if (!found) return kOfxStatErrBadHandle;
  va_list outputs;
  va_start(outputs, param);
  const OfxStatus status = found->readValue(outputs);
  va_end(outputs);
  return status;
}

OfxStatus paramGetValueAtTime(OfxParamHandle param, OfxTime time, ...) {
  const Param* found = Param::from(param);
  if (!found) return kOfxStatErrBadHandle;
  va_list outputs;
  va_start(outputs, time);
  const OfxStatus status = found->readValue(outputs);
  va_end(outputs);
  return status;
}

OfxStatus paramGetDerivative(OfxParamHandle param, OfxTime time, ...) {
  const Param* found = Param::from(param);
  if (!found) return kOfxStatErrBadHandle;
  const ValueLayout layout = valueLayout(found->type);
  va_list outputs;
  va_start(outputs, time);
  for (int i = 0; i < layout.components; ++i) {
    if (layout.kind == ValueKind::real) {
      if (double* out = va_arg(outputs, double*)) *out = 0.0;
    } else if (layout.kind == ValueKind::integer) {
      if (int* out = va_arg(outputs, int*)) *out = 0;
    }
  }
  va_end(outputs);
  return kOfxStatOK;
}

OfxStatus paramGetIntegral(OfxParamHandle param, OfxTime, OfxTime, ...) {
  traceUnsupported("paramGetIntegral", param, kOfxStatErrUnsupported);
  return kOfxStatErrUnsupported;
}

OfxStatus setValue(Param& param, va_list inputs) {
  const std::vector<double> oldDoubles = param.doubles;
  const std::vector<int32_t> oldInts = param.ints;
  const std::vector<std::string> oldStrings = param.strings;
  const ValueLayout layout = valueLayout(param.type);
  const size_t n = size_t(layout.components);
  if (param.doubles.size() < n) param.doubles.resize(n, 0.0);
  if (param.ints.size() < n) param.ints.resize(n, 0);
  if (param.strings.size() < n) param.strings.resize(n);
  for (size_t i = 0; i < n; ++i) {
    switch (layout.kind) {
    case ValueKind::real: {
      const double v = va_arg(inputs, double);
      param.doubles[i] = v;
      param.ints[i] = ns::detail::roundToInt32(v);
      break;
    }
    case ValueKind::integer: {
      const int v = va_arg(inputs, int);
      param.ints[i] = v;
      param.doubles[i] = v;
      break;
    }
    case ValueKind::text: {
      const char* v = va_arg(inputs, const char*);
      param.strings[i] = v ? v : "";
      break;
    }
    case ValueKind::none:
      break;
    }
  }
  const bool changed =
      !sameDoubles(param.doubles, oldDoubles) || param.ints != oldInts || param.strings != oldStrings;
  notifyPluginEdited(param, changed);
  return kOfxStatOK;
}

OfxStatus paramSetValue(OfxParamHandle param, ...) {
  Param* found = Param::from(param);
  if (!found) return kOfxStatErrBadHandle;
  va_list inputs;
  va_start(inputs, param);
  const OfxStatus status = detail::guardSuite([&] { return setValue(*found, inputs); });
  va_end(inputs);
  return status;
}

OfxStatus paramSetValueAtTime(OfxParamHandle param, OfxTime, ...) {
  traceUnsupported("paramSetValueAtTime", param, kOfxStatErrUnsupported);
  return kOfxStatErrUnsupported;
}

OfxStatus paramGetNumKeys(OfxParamHandle, unsigned int* numberOfKeys) {
  if (numberOfKeys) *numberOfKeys = 0;
  return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle param, unsigned int, OfxTime* time) {
  if (time) *time = 0.0;
  traceUnsupported("paramGetKeyTime", param, kOfxStatErrUnknown);
  return kOfxStatErrUnknown;
}

OfxStatus paramGetKeyIndex(OfxParamHandle param, OfxTime, int, int* index) {
  if (index) *index = -1;
  traceUnsupported("paramGetKeyIndex", param, kOfxStatErrUnknown);
  return kOfxStatErrUnknown;
}

OfxStatus paramDeleteKey(OfxParamHandle, OfxTime) {
  return kOfxStatOK;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle) {
  return kOfxStatOK;
}

OfxStatus paramCopy(OfxParamHandle paramTo, OfxParamHandle, OfxTime, const OfxRangeD*) {
  traceUnsupported("paramCopy", paramTo, kOfxStatErrUnsupported);
  return kOfxStatErrUnsupported;
}

OfxStatus paramEditBegin(OfxParamSetHandle, const char*) {
  return kOfxStatOK;
}

OfxStatus paramEditEnd(OfxParamSetHandle) {
  return kOfxStatOK;
}

// ---- Parametric parameters
// Points with a NaN key are refused (kOfxStatErrValue): a NaN has no place in a curve ordered by
// key, and sorting with it is undefined.

// The curve a parametric operation works on, or the status that refuses it.
OfxStatus parametricCurve(OfxParamHandle handle, int curveIndex, Curve*& curve) {
  Param* param = Param::from(handle);
  if (!param || param->type != kOfxParamTypeParametric) return kOfxStatErrBadHandle;
  curve = curveAt(*param, curveIndex);
  return curve ? kOfxStatOK : kOfxStatErrBadIndex;
}

bool pointInRange(const Curve& curve, int nth) {
  return nth >= 0 && size_t(nth) < curve.size();
}

double evaluate(const Curve& curve, double position) {
  if (curve.empty()) return position;
  if (position <= curve.front().first) return curve.front().second;
  if (position >= curve.back().first) return curve.back().second;
  const auto it =
      std::find_if(curve.begin(), curve.end(), [&](const auto& p) { return !(p.first < position); });
  const auto& [k1, v1] = *it;
  const auto& [k0, v0] = *(it - 1);
  if (k1 - k0 <= 0) return v1;
  return v0 + (position - k0) / (k1 - k0) * (v1 - v0);
}

OfxStatus parametricParamGetValue(OfxParamHandle param, int curveIndex, OfxTime, double position,
                                  double* returnValue) {
  return detail::guardSuite([&] {
    Curve* curve = nullptr;
    if (const OfxStatus s = parametricCurve(param, curveIndex, curve); s != kOfxStatOK) return s;
    if (!returnValue) return kOfxStatErrBadHandle;
    *returnValue = evaluate(*curve, position);
    return kOfxStatOK;
  });
}

OfxStatus parametricParamGetNControlPoints(OfxParamHandle param, int curveIndex, double, int* returnValue) {
  return detail::guardSuite([&] {
    Curve* curve = nullptr;
    if (const OfxStatus s = parametricCurve(param, curveIndex, curve); s != kOfxStatOK) return s;
    if (!returnValue) return kOfxStatErrBadHandle;
    *returnValue = static_cast<int>(curve->size());
    return kOfxStatOK;
  });
}

OfxStatus parametricParamGetNthControlPoint(OfxParamHandle param, int curveIndex, double, int nthCtl,
                                            double* key, double* value) {
  return detail::guardSuite([&] {
    Curve* curve = nullptr;
    if (const OfxStatus s = parametricCurve(param, curveIndex, curve); s != kOfxStatOK) return s;
    if (!pointInRange(*curve, nthCtl)) return kOfxStatErrBadIndex;
    if (key) *key = (*curve)[size_t(nthCtl)].first;
    if (value) *value = (*curve)[size_t(nthCtl)].second;
    return kOfxStatOK;
  });
}

OfxStatus parametricParamSetNthControlPoint(OfxParamHandle param, int curveIndex, double, int nthCtl,
                                            double key, double value, bool) {
  return detail::guardSuite([&] {
    Curve* curve = nullptr;
    if (const OfxStatus s = parametricCurve(param, curveIndex, curve); s != kOfxStatOK) return s;
    if (!pointInRange(*curve, nthCtl)) return kOfxStatErrBadIndex;
    if (std::isnan(key)) return kOfxStatErrValue;
    curve->erase(curve->begin() + nthCtl);
    addControlPoint(*curve, key, value);
    return kOfxStatOK;
  });
}

OfxStatus parametricParamAddControlPoint(OfxParamHandle param, int curveIndex, double, double key,
                                         double value, bool) {
  return detail::guardSuite([&] {
    Curve* curve = nullptr;
    if (const OfxStatus s = parametricCurve(param, curveIndex, curve); s != kOfxStatOK) return s;
    if (std::isnan(key)) return kOfxStatErrValue;
    addControlPoint(*curve, key, value);
    return kOfxStatOK;
  });
}

OfxStatus parametricParamDeleteControlPoint(OfxParamHandle param, int curveIndex, int nthCtl) {
  return detail::guardSuite([&] {
    Curve* curve = nullptr;
    if (const OfxStatus s = parametricCurve(param, curveIndex, curve); s != kOfxStatOK) return s;
    if (!pointInRange(*curve, nthCtl)) return kOfxStatErrBadIndex;
    curve->erase(curve->begin() + nthCtl);
    return kOfxStatOK;
  });
}

OfxStatus parametricParamDeleteAllControlPoints(OfxParamHandle param, int curveIndex) {
  return detail::guardSuite([&] {
    Curve* curve = nullptr;
    if (const OfxStatus s = parametricCurve(param, curveIndex, curve); s != kOfxStatOK) return s;
    curve->clear();
    return kOfxStatOK;
  });
}

} // namespace

int curveCount(const Param& param) {
  const int32_t dimension = intProperty(param, kOfxParamPropParametricDimension, 1);
  return dimension < 2 ? 1 : std::min<int32_t>(dimension, kMaxCurves);
}

Curve* curveAt(Param& param, int index) {
  if (index < 0 || index >= curveCount(param)) return nullptr;
  if (param.curves.size() <= size_t(index)) param.curves.resize(size_t(index) + 1);
  return &param.curves[size_t(index)];
}

int addControlPoint(Curve& curve, double key, double value) {
  // Inserting at the first key not below this one keeps the order that appending and sorting
  // would give.
  const auto it =
      std::lower_bound(curve.begin(), curve.end(), key, [](const auto& p, double k) { return p.first < k; });
  if (it != curve.end() && it->first == key) {
    it->second = value;
    return static_cast<int>(it - curve.begin());
  }
  return static_cast<int>(curve.insert(it, {key, value}) - curve.begin());
}

constinit const OfxParameterSuiteV1 parameterSuite = {
    paramDefine,         paramGetHandle,     paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral,       paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys,     paramGetKeyTime,    paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,           paramEditBegin,     paramEditEnd,
};

constinit const OfxParametricParameterSuiteV1 parametricParameterSuite = {
    parametricParamGetValue,
    parametricParamGetNControlPoints,
    parametricParamGetNthControlPoint,
    parametricParamSetNthControlPoint,
    parametricParamAddControlPoint,
    parametricParamDeleteControlPoint,
    parametricParamDeleteAllControlPoints,
};

} // namespace jwofx
