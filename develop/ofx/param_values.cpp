// SPDX-License-Identifier: GPL-3.0-or-later
// Value layouts, reading a parameter's value, change arguments and plug-in-edited notifications.
#include "develop/ofx/param_values.h"

#include "develop/ofx/action_caller.h"
#include "develop/ofx/trace.h"
#include "foundation/compat/number_conversion.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace jwofx {

namespace {

struct LayoutRow {
  const char* type;
  ValueLayout layout;
};

// This table fixes how many variable arguments readValue takes and of which type, so a wrong row
// would make it read past or misread the caller's arguments. Booleans and choices travel as one
// int. Types without a row, such as groups and pages, get the default layout from valueLayout.
constexpr LayoutRow kLayouts[] = {
    {kOfxParamTypeDouble, {ValueKind::real, 1}},       {kOfxParamTypeDouble2D, {ValueKind::real, 2}},
    {kOfxParamTypeDouble3D, {ValueKind::real, 3}},     {kOfxParamTypeRGB, {ValueKind::real, 3}},
    {kOfxParamTypeRGBA, {ValueKind::real, 4}},         {kOfxParamTypeInteger, {ValueKind::integer, 1}},
    {kOfxParamTypeInteger2D, {ValueKind::integer, 2}}, {kOfxParamTypeInteger3D, {ValueKind::integer, 3}},
    {kOfxParamTypeBoolean, {ValueKind::integer, 1}},   {kOfxParamTypeChoice, {ValueKind::integer, 1}},
    {kOfxParamTypeString, {ValueKind::text, 1}},       {kOfxParamTypeCustom, {ValueKind::text, 1}},
    {kOfxParamTypeStrChoice, {ValueKind::text, 1}},
};

// A plug-in that must hear about its own changes while it is being created, once it has set its
// instance data: it sets up its parameters from inside the create action and relies on it.
constexpr const char* kCreateNotifyPlugin = "com.dehancer.film_pro.v7";

bool wantsNotifyDuringCreate(const Effect& instance) {
  const OfxPlugin& plugin = *instance.plugin;
  if (!plugin.pluginIdentifier || std::strcmp(plugin.pluginIdentifier, kCreateNotifyPlugin) != 0)
    return false;
  // The match is exact: 7.1 qualifies, while 7.0 and 7.2 do not.
  if (plugin.pluginVersionMajor != 7 || plugin.pluginVersionMinor != 1) return false;
  // The property may be absent, present with no elements, or present but null, and all three count
  // as not yet set.
  const auto it = instance.props.pointers.find(kOfxPropInstanceData);
  return it != instance.props.pointers.end() && !it->second.empty() && it->second.front() != nullptr;
}

// Restores the notification state also when an exception leaves the actions.
struct ChangeGuard {
  Param& param;
  Effect& instance;
  ChangeGuard(Param& p, Effect& e) : param(p), instance(e) {
    // The flag belongs to the parameter and the depth to the whole effect. A plug-in that answers
    // a change of one parameter by setting another can nest, but it cannot re-enter the same
    // parameter.
    param.inChange = true;
    ++instance.changeDepth;
  }
  ~ChangeGuard() {
    --instance.changeDepth;
    param.inChange = false;
  }
};

// The value lists at one moment, to tell whether a change made any difference.
struct ValueCopy {
  std::vector<double> doubles;
  std::vector<int32_t> ints;
  std::vector<std::string> strings;

  explicit ValueCopy(const Param& p) : doubles(p.doubles), ints(p.ints), strings(p.strings) {}
  // Doubles compare as numbers, so a NaN always counts as a change.
  bool differsFrom(const Param& p) const {
    // The sizes are compared first because the loop below indexes both lists with one counter.
    if (doubles.size() != p.doubles.size() || ints != p.ints || strings != p.strings) return true;
    for (size_t i = 0; i < doubles.size(); ++i)
      if (!(doubles[i] == p.doubles[i])) return true;
    return false;
  }
};

// The pointer refers into the table itself, so it is only valid until that property is changed or
// removed.
template <class T>
const T* valueAt(const std::map<std::string, std::vector<T>, std::less<>>& table, std::string_view name,
                 size_t index) {
  const auto it = table.find(name);
  return it != table.end() && index < it->second.size() ? &it->second[index] : nullptr;
}

// Larger values wrap instead of saturating: 4294967295 becomes -1.
int32_t elementAsInt(const ns::Any& element) {
  // Cut to 32 bits, as the editor's integers are.
  return static_cast<int32_t>(static_cast<uint32_t>(element.integerValue()));
}

std::string elementAsText(const ns::Any& element) {
  return element.kind == ns::Any::Kind::String ? element.text : element.description();
}

// Only grows the lists, so existing values are kept and the component loop can index all three.
void lengthen(Param& p, size_t n) {
  if (p.doubles.size() < n) p.doubles.resize(n, 0.0);
  if (p.ints.size() < n) p.ints.resize(n, 0);
  if (p.strings.size() < n) p.strings.resize(n);
}

} // namespace

void Param::loadDefault() {
  const ValueLayout layout = valueLayout(type);
  const size_t n = size_t(layout.components);
  // At least one element is kept even for types without components, so the first element exists in
  // all three lists.
  doubles.assign(std::max<size_t>(n, 1), 0.0);
  ints.assign(std::max<size_t>(n, 1), 0);
  strings.assign(std::max<size_t>(n, 1), std::string());
  const bool hasDoubles = props.doubles.count(kOfxParamPropDefault) != 0;
  for (size_t j = 0; j < n; ++j) {
    const double* d = valueAt(props.doubles, kOfxParamPropDefault, j);
    double real = d ? *d : 0.0;
    int32_t whole = ns::detail::roundToInt32(real);
    // An integer default sets ints and reaches doubles only when there is no double default at
    // all. An integer 4 alone gives 4 and 4.0; together with a double 2.5 it gives 4 and 2.5.
    if (const int32_t* i = valueAt(props.ints, kOfxParamPropDefault, j)) {
      whole = *i;
      if (!hasDoubles) real = whole;
    }
    const auto strIt = props.strings.find(kOfxParamPropDefault);
    doubles[j] = real;
    ints[j] = whole;
    strings[j] = strIt != props.strings.end() && j < strIt->second.size() ? strIt->second[j] : std::string();
  }
}

// The result tells whether the stored value changed, not whether the input was accepted. A null,
// an empty array or a type without components returns false and leaves the lists as they were.
bool Param::setFromAny(const ns::Any& value) {
  if (value.kind != ns::Any::Kind::Array) return false;
  const std::vector<ns::Any>& elements = value.arrayValue();
  if (elements.empty()) return false;
  const ValueLayout layout = valueLayout(type);
  if (layout.kind == ValueKind::none) return false;
  const size_t n = size_t(layout.components);
  // Has to come before the copy, otherwise the padding alone would be reported as a change.
  lengthen(*this, n);
  const ValueCopy before(*this);
  const bool choice = type == kOfxParamTypeChoice;
  const bool strChoice = type == kOfxParamTypeStrChoice;
  // Surplus elements are ignored, and components missing from a short array keep their old values.
  for (size_t i = 0; i < std::min(elements.size(), n); ++i) {
    const ns::Any& e = elements[i];
    switch (layout.kind) {
    case ValueKind::real:
      doubles[i] = e.doubleValue();
      ints[i] = ns::detail::roundToInt32(doubles[i]);
      break;
    case ValueKind::integer:
      if (choice && e.kind == ns::Any::Kind::String) {
        // Text that matches no option gives -1, and the previous choice stays in place.
        const int32_t k = choiceIndex(*this, e.text);
        if (k >= 0) {
          ints[i] = k;
          doubles[i] = k;
        }
      } else {
        ints[i] = elementAsInt(e);
        doubles[i] = ints[i];
      }
      break;
    case ValueKind::text:
      strings[i] = elementAsText(e);
      if (strChoice) {
        // The text is stored even if it matches no option; only the index then keeps its old
        // value.
        const int32_t k = choiceIndex(*this, strings[i]);
        if (k >= 0) {
          ints[i] = k;
          doubles[i] = k;
        }
      }
      break;
    case ValueKind::none:
      break;
    }
  }
  return before.differsFrom(*this);
}

bool Param::resetToDefault() {
  const ValueCopy before(*this);
  loadDefault();
  return before.differsFrom(*this);
}

int32_t choiceIndex(const Param& param, std::string_view text) {
  if (text.empty()) return -1;
  // The enum values win over the labels. If the text is entry 1 of the first list and entry 0 of
  // the second, the result is 1.
  for (const char* name : {kOfxParamPropChoiceEnum, kOfxParamPropChoiceOption}) {
    const auto it = param.props.strings.find(name);
    if (it == param.props.strings.end()) continue;
    for (size_t k = 0; k < it->second.size(); ++k)
      if (it->second[k] == text) return static_cast<int32_t>(k);
  }
  return -1;
}

void applyValues(OfxPlugin* plugin, Effect& effect, const ns::Dict& values, const ns::Dict& previous,
                 bool force) {
  struct Candidate {
    Param* param;
    ns::Any value; // Null when the parameter vanished from values
  };
  std::vector<Candidate> candidates;
  for (const auto& param : effect.paramSet.params) {
    ns::Any value = values.get(param->name);
    if (value.kind != ns::Any::Kind::Array) value = ns::Any();
    // A parameter missing from both dictionaries is left alone. One that was in previous but is
    // gone from values stays a candidate with a null value and is reset to its default below.
    if (value.isNull() && previous.get(param->name).isNull()) continue;
    candidates.push_back({param.get(), std::move(value)});
  }
  if (candidates.empty()) return;
  PropertySet begin = changeArgs({}, kOfxChangeUserEdited);
  callAction(plugin, kOfxActionBeginInstanceChanged, &effect, &begin, nullptr);
  // Each value is set just before its own notification, so while the plug-in handles one change,
  // later candidates still hold their old values.
  for (Candidate& c : candidates) {
    const bool given = !c.value.isNull();
    const bool changed = given ? c.param->setFromAny(c.value) : c.param->resetToDefault();
    // Force repeats the notification for values that were given but did not differ; a reset is
    // only announced when it changed something.
    if (changed || (force && given)) {
      PropertySet about = changeArgs(c.param->name, kOfxChangeUserEdited);
      callAction(plugin, kOfxActionInstanceChanged, &effect, &about, nullptr);
    }
  }
  callAction(plugin, kOfxActionEndInstanceChanged, &effect, &begin, nullptr);
}

ValueLayout valueLayout(std::string_view type) {
  for (const LayoutRow& row : kLayouts)
    if (type == row.type) return row.layout;
  return {};
}

OfxStatus Param::readValue(va_list outputs) const {
  const ValueLayout layout = valueLayout(type);
  for (int i = 0; i < layout.components; ++i) {
    const size_t at = size_t(i);
    switch (layout.kind) {
    case ValueKind::real:
      // The argument is taken even when the caller passed null, so that the next component still
      // meets its own pointer.
      if (double* out = va_arg(outputs, double*)) *out = at < doubles.size() ? doubles[at] : 0.0;
      break;
    case ValueKind::integer:
      if (int* out = va_arg(outputs, int*)) *out = at < ints.size() ? ints[at] : 0;
      break;
    case ValueKind::text:
      // The plug-in receives a pointer into this parameter's own string, which is valid only until
      // that string is changed.
      if (const char** out = va_arg(outputs, const char**))
        *out = at < strings.size() ? strings[at].c_str() : "";
      break;
    case ValueKind::none:
      break;
    }
  }
  return kOfxStatOK;
}

PropertySet changeArgs(std::string_view name, const char* reason) {
  PropertySet args("inArgs");
  // An empty name leaves out type and name, which is the form used for the begin and end actions.
  if (!name.empty()) {
    args.storeString(kOfxPropType, 0, kOfxTypeParameter);
    args.storeString(kOfxPropName, 0, std::string(name).c_str());
  }
  args.storeString(kOfxPropChangeReason, 0, reason);
  args.storeDouble(kOfxPropTime, 0, 0.0);
  args.storeDouble(kOfxImageEffectPropRenderScale, 0, 1.0);
  args.storeDouble(kOfxImageEffectPropRenderScale, 1, 1.0);
  return args;
}

void notifyPluginEdited(Param& param, bool changed) {
  Effect* instance = param.instance;
  if (!instance || !instance->plugin || param.inChange) return;
  // In state 2 only a real difference is announced. In state 1 the plug-in accepted by
  // wantsNotifyDuringCreate is told even when changed is false.
  const bool created = instance->state == 2 && changed;
  if (!created && !(instance->state == 1 && wantsNotifyDuringCreate(*instance))) return;
  // Stops chains in which parameters keep setting each other. Only the notification is dropped
  // here; the parameter's value is not touched.
  if (instance->changeDepth >= kMaxChangeDepth) {
    if (traceOn.load(std::memory_order_relaxed))
      trace("param change recursion limit: %s", param.name.c_str());
    return;
  }
  // Must be in place before the first action, because the plug-in may set parameters from inside
  // any of the three calls and so come back into this function.
  ChangeGuard guard(param, *instance);
  PropertySet begin = changeArgs({}, kOfxChangePluginEdited);
  PropertySet about = changeArgs(param.name, kOfxChangePluginEdited);
  callAction(instance->plugin, kOfxActionBeginInstanceChanged, instance, &begin, nullptr);
  callAction(instance->plugin, kOfxActionInstanceChanged, instance, &about, nullptr);
  callAction(instance->plugin, kOfxActionEndInstanceChanged, instance, &begin, nullptr);
}

} // namespace jwofx
