// SPDX-License-Identifier: GPL-3.0-or-later
// Value layouts, reading a parameter's value, change arguments and plug-in-edited notifications.
#include "develop/ofx/param_values.h"

#include "develop/ofx/action_caller.h"
#include "develop/ofx/trace.h"

#include <cstring>

namespace jwofx {

namespace {

struct LayoutRow {
  const char* type;
  ValueLayout layout;
};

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
  if (plugin.pluginVersionMajor != 7 || plugin.pluginVersionMinor != 1) return false;
  const auto it = instance.props.pointers.find(kOfxPropInstanceData);
  return it != instance.props.pointers.end() && !it->second.empty() && it->second.front() != nullptr;
}

// Restores the notification state also when an exception leaves the actions.
struct ChangeGuard {
  Param& param;
  Effect& instance;
  ChangeGuard(Param& p, Effect& e) : param(p), instance(e) {
    param.inChange = true;
    ++instance.changeDepth;
  }
  ~ChangeGuard() {
    --instance.changeDepth;
    param.inChange = false;
  }
};

} // namespace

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
      if (double* out = va_arg(outputs, double*)) *out = at < doubles.size() ? doubles[at] : 0.0;
      break;
    case ValueKind::integer:
      if (int* out = va_arg(outputs, int*)) *out = at < ints.size() ? ints[at] : 0;
      break;
    case ValueKind::text:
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
  const bool created = instance->state == 2 && changed;
  if (!created && !(instance->state == 1 && wantsNotifyDuringCreate(*instance))) return;
  if (instance->changeDepth >= kMaxChangeDepth) {
    if (traceOn.load(std::memory_order_relaxed))
      trace("param change recursion limit: %s", param.name.c_str());
    return;
  }
  ChangeGuard guard(param, *instance);
  PropertySet begin = changeArgs({}, kOfxChangePluginEdited);
  PropertySet about = changeArgs(param.name, kOfxChangePluginEdited);
  callAction(instance->plugin, kOfxActionBeginInstanceChanged, instance, &begin, nullptr);
  callAction(instance->plugin, kOfxActionInstanceChanged, instance, &about, nullptr);
  callAction(instance->plugin, kOfxActionEndInstanceChanged, instance, &begin, nullptr);
}

} // namespace jwofx
