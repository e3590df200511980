// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the live instance, changing its parameters and pressing buttons.
#include "develop/ofx/live_instance.h"

#include "develop/ofx/set_aside.h"

#include "develop/ofx/action_caller.h"
#include "develop/ofx/host_registry.h"
#include "develop/ofx/instances.h"
#include "develop/ofx/param_values.h"
#include "develop/ofx/plugin_scan.h"
#include "foundation/compat/ns_utilities.h"

#include <mutex>

namespace jwofx {

namespace {

// Live instances are made for the palette, before any picture: a full-HD project.
constexpr int32_t kLiveWidth = 1920;
constexpr int32_t kLiveHeight = 1080;

std::string notFound(const std::string& identifier) {
  return "plugin '" + identifier + "' not found";
}

} // namespace

// The set-aside check comes before the lock, so it is answered even while the host is busy. Each
// later step relies on the one before it: hold the lock, fill the list, then look the entry up.
std::string openLiveInstance(const std::string& identifier, const ns::Dict& values) {
  if (identifier.empty()) return "invalid arguments";
  if (const auto aside = setAsideEntry(identifier))
    return "plug-in '" + identifier + "': " + setAsideLine(*aside);
  HostHold hold;
  if (!hold.held()) return hold.busyText();
  // The lookup must follow the scan, because a scan can free entries and a pointer taken earlier
  // would dangle.
  scanWhenEmpty();
  const PluginEntry* entry = findPlugin(identifier);
  if (!entry) return notFound(identifier);
  // createLiveInstance leaves destroying the previous live instance to its caller. If the creation
  // then fails, the plug-in is left with no live instance.
  destroyLiveInstance(identifier);
  return createLiveInstance(*entry, values, kLiveWidth, kLiveHeight);
}

// With an empty plug-in list this ends in "not found" instead of scanning. A scan begins by
// destroying all instances, so there would be no live one to change afterwards.
std::string setLiveParameter(const std::string& name, const std::vector<ns::Any>& components,
                             const std::string& identifier) {
  if (name.empty() || identifier.empty()) return "invalid arguments";
  HostHold hold;
  if (!hold.held()) return hold.busyText();
  const PluginEntry* entry = findPlugin(identifier);
  if (!entry) return notFound(identifier);
  PluginScope scope(*entry);
  Instance* live = findLiveInstance(identifier);
  if (!live || !live->effect || !live->plugin || !live->plugin->mainEntry) return "no live instance";
  Param* param = live->effect->paramSet.find(name);
  if (!param) return "unknown parameter '" + name + "'";
  // The value is stored before any action runs, so the plug-in reads the new one while it handles
  // the change. The components go in as one array value: {0.2, 0.5, 1.0} is a single setFromAny
  // call, not three.
  if (components.empty())
    param->resetToDefault();
  else
    param->setFromAny(ns::Any(components));
  // The action caller leaves the instance state alone for these actions: what it adds to the
  // plain call are the trace lines and the call record.
  PropertySet args = changeArgs(name, kOfxChangeUserEdited);
  callAction(live->plugin, kOfxActionBeginInstanceChanged, live->effect.get(), &args, nullptr);
  const OfxStatus status =
      callAction(live->plugin, kOfxActionInstanceChanged, live->effect.get(), &args, nullptr);
  // End is sent even when the middle action failed, so that each begin has its end. Only the
  // middle status decides the result.
  callAction(live->plugin, kOfxActionEndInstanceChanged, live->effect.get(), &args, nullptr);
  if (!actionSucceeded(status)) return "InstanceChanged failed (stat " + std::to_string(status) + ")";
  return {};
}

std::string pressButton(const std::string& name, const std::string& identifier) {
  if (name.empty() || identifier.empty()) return "invalid arguments";
  if (!ns::isMainThread()) return "pressButton requires the main thread";
  // The lock is held from the lookup on: a scan on another thread could otherwise free the entry
  // between finding it and using it.
  HostHold hold;
  if (!hold.held()) return hold.busyText();
  scanWhenEmpty();
  const PluginEntry* entry = findPlugin(identifier);
  if (!entry) return notFound(identifier);
  PluginScope scope(*entry);
  Effect* effect = nullptr;
  std::unique_ptr<Effect> temporary;
  // An instance without an effect leaves the pointer null and falls through to the temporary one.
  if (Instance* live = findLiveInstance(identifier))
    effect = live->effect.get();
  else if (Instance* render = findRenderInstance(identifier))
    effect = render->effect.get();
  if (!effect) {
    // The temporary instance has its parameters at their defaults and never enters the instance
    // tables. It is declared after the hold, so it is freed while the lock is still held.
    temporary = makeInstanceEffect(*entry, kLiveWidth, kLiveHeight);
    const OfxStatus created =
        callAction(entry->plugin, kOfxActionCreateInstance, temporary.get(), nullptr, nullptr);
    // An instance whose create action failed gets no destroy action; only its memory is freed.
    if (!actionSucceeded(created)) return "CreateInstance failed (stat " + std::to_string(created) + ")";
    effect = temporary.get();
  }
  PropertySet args = changeArgs(name, kOfxChangeUserEdited);
  callAction(entry->plugin, kOfxActionBeginInstanceChanged, effect, &args, nullptr);
  const OfxStatus status = callAction(entry->plugin, kOfxActionInstanceChanged, effect, &args, nullptr);
  callAction(entry->plugin, kOfxActionEndInstanceChanged, effect, &args, nullptr);
  // This stands before the status check so that a failed press still destroys the temporary
  // instance.
  if (temporary) callAction(entry->plugin, kOfxActionDestroyInstance, temporary.get(), nullptr, nullptr);
  if (!actionSucceeded(status)) return "InstanceChanged failed (stat " + std::to_string(status) + ")";
  return {};
}

} // namespace jwofx
