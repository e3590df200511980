// SPDX-License-Identifier: GPL-3.0-or-later
// The instance tables, instance making, creation, destruction and the memory-pressure purge.
#include "develop/ofx/instances.h"

#include "develop/ofx/action_caller.h"
#include "develop/ofx/param_values.h"

#include <map>

namespace jwofx {

namespace {

using Table = std::map<std::string, std::unique_ptr<Instance>, std::less<>>;

// Under hostLock. Never destroyed: no destroy action is owed at process end, and a plug-in
// thread still running then must not find freed instances.
Table& liveTable() {
  static auto* table = new Table;
  return *table;
}
// Kept apart from the live table: purgeCaches empties this one and leaves the live instances in
// place. The identifier is the key, so a plug-in has at most one entry here.
Table& renderTable() {
  static auto* table = new Table;
  return *table;
}

Instance* find(Table& table, std::string_view identifier) {
  const auto it = table.find(identifier);
  return it == table.end() ? nullptr : it->second.get();
}

void destroyIn(Table& table, std::string_view identifier) {
  const auto it = table.find(identifier);
  if (it == table.end()) return;
  // Out of the table first: a plug-in that calls back into the host while it is destroyed must
  // not find the instance it is tearing down.
  std::unique_ptr<Instance> instance = std::move(it->second);
  table.erase(it);
  PluginScope scope(instance->identifier);
  // An instance lacking its plug-in or effect gets no action. The instance is freed only when this
  // function returns, so its effect is still whole during the call.
  if (instance->plugin && instance->effect)
    callAction(instance->plugin, kOfxActionDestroyInstance, instance->effect.get(), nullptr, nullptr);
}

// Starts again from the first entry each time, so no iterator is held here while a destroy action
// runs and may change the table.
void destroyAll(Table& table) {
  while (!table.empty()) destroyIn(table, std::string(table.begin()->first));
}

// Written over the properties copied from the descriptor's clip. Only clips named Source and
// Output count as connected; one named Mask gets 0.
void storeClipProperties(PropertySet& props, std::string_view name) {
  props.storeString(kOfxImageEffectPropPixelDepth, 0, kOfxBitDepthFloat);
  props.storeString(kOfxImageEffectPropComponents, 0, kOfxImageComponentRGBA);
  props.storeString(kOfxImageClipPropUnmappedPixelDepth, 0, kOfxBitDepthFloat);
  props.storeString(kOfxImageClipPropUnmappedComponents, 0, kOfxImageComponentRGBA);
  props.storeString(kOfxImageEffectPropPreMultiplication, 0, kOfxImageOpaque);
  props.storeString(kOfxImageClipPropFieldOrder, 0, kOfxImageFieldNone);
  props.storeInt(kOfxImageClipPropConnected, 0, name == "Source" || name == "Output" ? 1 : 0);
  props.storeInt(kOfxImageClipPropContinuousSamples, 0, 0);
  props.storeDouble(kOfxImagePropPixelAspectRatio, 0, 1.0);
  props.storeDouble(kOfxImageEffectPropFrameRate, 0, 25.0);
  props.storeDouble(kOfxImageEffectPropFrameRange, 0, 0.0);
  props.storeDouble(kOfxImageEffectPropFrameRange, 1, 1.0);
}

void storeInstanceProperties(PropertySet& props, const std::string& context, int32_t width, int32_t height) {
  props.storeString(kOfxPropType, 0, kOfxTypeImageEffectInstance);
  props.storeString(kOfxImageEffectPropContext, 0, context.c_str());
  props.storeInt(kOfxPropIsInteractive, 0, 0);
  props.storeDouble(kOfxImageEffectPropProjectSize, 0, width);
  props.storeDouble(kOfxImageEffectPropProjectSize, 1, height);
  props.storeDouble(kOfxImageEffectPropProjectOffset, 0, 0.0);
  props.storeDouble(kOfxImageEffectPropProjectOffset, 1, 0.0);
  props.storeDouble(kOfxImageEffectPropProjectExtent, 0, width);
  props.storeDouble(kOfxImageEffectPropProjectExtent, 1, height);
  props.storeDouble(kOfxImageEffectPropProjectPixelAspectRatio, 0, 1.0);
  props.storeDouble(kOfxImageEffectInstancePropEffectDuration, 0, 1.0);
  props.storeInt(kOfxImageEffectInstancePropSequentialRender, 0, 0);
  props.storeDouble(kOfxImageEffectPropFrameRate, 0, 25.0);
  // Clears a pointer the plug-in may have stored on its descriptor, which the property copy could
  // otherwise carry into the instance.
  props.storePointer(kOfxPropInstanceData, 0, nullptr);
}

} // namespace

// Changes the size and extent only; the offset keeps the 0, 0 written when the instance was made,
// and no action is sent to the plug-in from here.
void Effect::setProjectSize(int32_t width, int32_t height) {
  props.storeDouble(kOfxImageEffectPropProjectSize, 0, width);
  props.storeDouble(kOfxImageEffectPropProjectSize, 1, height);
  props.storeDouble(kOfxImageEffectPropProjectExtent, 0, width);
  props.storeDouble(kOfxImageEffectPropProjectExtent, 1, height);
}

// Builds an instance's effect from the descriptor without calling the plug-in. Parameters and
// clips are new objects filled from the descriptor's. Without a descriptor the effect has neither,
// but still gets its instance properties.
std::unique_ptr<Effect> makeInstanceEffect(const PluginEntry& entry, int32_t width, int32_t height) {
  auto effect = std::make_unique<Effect>();
  if (entry.descriptor) {
    const Effect& descriptor = *entry.descriptor;
    effect->props = descriptor.props;
    effect->paramSet.props = descriptor.paramSet.props;
    for (const auto& source : descriptor.paramSet.params) {
      auto param = std::make_unique<Param>();
      param->name = source->name;
      param->type = source->type;
      param->props = source->props;
      // A plain back pointer: it holds because the Effect keeps its heap address when the
      // unique_ptr is returned.
      param->instance = effect.get();
      param->curves = source->curves;
      param->loadDefault();
      effect->paramSet.params.push_back(std::move(param));
    }
    for (const auto& [name, source] : descriptor.clips) {
      auto clip = std::make_unique<Clip>();
      clip->props = source->props;
      storeClipProperties(clip->props, name);
      effect->clips.emplace(name, std::move(clip));
    }
  }
  // Comes after the property copy so that the copy cannot overwrite it; clipDefine reads this word
  // to refuse new clips on an instance.
  effect->props.kind = "instance";
  storeInstanceProperties(effect->props, entry.context, width, height);
  return effect;
}

// Returns null with the reason in error when the create action fails; the effect is then freed
// without a destroy action. A new instance is in no table yet: the caller stores it.
std::unique_ptr<Instance> createInstance(const PluginEntry& entry, const ns::Dict& values, int32_t width,
                                         int32_t height, std::string& error) {
  PluginScope scope(entry);
  auto instance = std::make_unique<Instance>();
  instance->identifier = entry.identifier;
  instance->plugin = entry.plugin;
  instance->effect = makeInstanceEffect(entry, width, height);
  Effect& effect = *instance->effect;
  if (!values.empty()) {
    // The plug-in meets the given values as current values during its create action.
    for (const auto& param : effect.paramSet.params) {
      const ns::Any value = values.get(param->name);
      if (value.kind == ns::Any::Kind::Array) param->setFromAny(value);
    }
  }
  const OfxStatus status = callAction(entry.plugin, kOfxActionCreateInstance, &effect, nullptr, nullptr);
  if (!actionSucceeded(status)) {
    error = "CreateInstance failed (stat " + std::to_string(status) + ")";
    return nullptr;
  }
  // Both passes wait for a successful create action, and are skipped when no values were given.
  if (!values.empty()) {
    applyValues(entry.plugin, effect, values, ns::Dict(), true);
    applyValues(entry.plugin, effect, values, values, false);
  }
  instance->lastValues = values;
  return instance;
}

// Returns empty text on success, else the error. The render instance under the same identifier is
// destroyed first and stays gone even when creation then fails; the live table changes only on
// success.
std::string createLiveInstance(const PluginEntry& entry, const ns::Dict& values, int32_t width,
                               int32_t height) {
  destroyRenderInstance(entry.identifier);
  std::string error;
  std::unique_ptr<Instance> instance = createInstance(entry, values, width, height, error);
  if (!instance) return error;
  liveTable()[entry.identifier] = std::move(instance);
  return {};
}

Instance* findLiveInstance(std::string_view identifier) {
  return find(liveTable(), identifier);
}

Instance* findRenderInstance(std::string_view identifier) {
  return find(renderTable(), identifier);
}

// Takes ownership of an instance that must not be null. An older one under the same identifier
// goes through destroyRenderInstance first, so that it gets its destroy action, which plain
// overwriting would not send.
void storeRenderInstance(std::unique_ptr<Instance> instance) {
  destroyRenderInstance(instance->identifier);
  std::string key = instance->identifier;
  renderTable()[std::move(key)] = std::move(instance);
}

void destroyLiveInstance(std::string_view identifier) {
  destroyIn(liveTable(), identifier);
}

void destroyRenderInstance(std::string_view identifier) {
  destroyIn(renderTable(), identifier);
}

void destroyAllInstances() {
  destroyAll(liveTable());
  destroyAll(renderTable());
}

// False can also mean that the lock was not had because a call into a plug-in was abandoned, so it
// does not prove that no instance exists.
bool hasLiveInstance(std::string_view identifier) {
  if (identifier.empty()) return false;
  HostHold hold;
  return hold.held() && findLiveInstance(identifier) != nullptr;
}

// Live instances are asked to drop their caches and are kept; render instances are destroyed
// outright. Nothing happens when the host lock cannot be had.
void purgeCaches() {
  HostHold hold;
  if (!hold.held()) return;
  for (const auto& [identifier, instance] : liveTable()) {
    if (!instance->plugin || !instance->effect) continue;
    PluginScope scope(identifier);
    callAction(instance->plugin, kOfxActionPurgeCaches, instance->effect.get(), nullptr, nullptr);
  }
  destroyAll(renderTable());
}

} // namespace jwofx
