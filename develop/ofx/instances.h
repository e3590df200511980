// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-in instances: the live and render instance tables, making an instance from a plug-in's
// descriptor, creating and destroying it, and the purge under memory pressure.
//
// A plug-in has at most one live instance (the parameter palette's) and at most one render
// instance, never both. Everything here but hasLiveInstance and purgeCaches expects the caller to
// hold jwofx::hostLock; plug-in actions run on the caller's thread.
#pragma once

#include "develop/ofx/host_registry.h"
#include "develop/ofx/property_set.h"
#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace jwofx {

struct Instance {
  std::string identifier;         // the plug-in's, the key of its table entry
  OfxPlugin* plugin = nullptr;    // owned by the loaded module
  std::unique_ptr<Effect> effect; // its address is the instance handle
  ns::Dict lastValues;            // the values most recently applied
};

// A new instance effect (state 0) copied from the entry's descriptor: its properties, parameters
// at their defaults and clips, with the instance and clip properties the host gives. No action.
std::unique_ptr<Effect> makeInstanceEffect(const PluginEntry& entry, int32_t width, int32_t height);

// Makes and creates an instance, the values set before its create action and announced after
// it. Null with the error text when the plug-in refuses to be created.
std::unique_ptr<Instance> createInstance(const PluginEntry& entry, const ns::Dict& values, int32_t width,
                                         int32_t height, std::string& error);

// Drops the entry's render instance, creates one and stores it as the live instance; the error
// text, empty on success (the caller destroyed the previous live instance).
std::string createLiveInstance(const PluginEntry& entry, const ns::Dict& values, int32_t width,
                               int32_t height);

Instance* findLiveInstance(std::string_view identifier);
Instance* findRenderInstance(std::string_view identifier);
// Stores the instance as its plug-in's render instance (replacing and destroying any before).
void storeRenderInstance(std::unique_ptr<Instance> instance);

// Runs the destroy action and frees the table's instance of the plug-in; nothing when none.
void destroyLiveInstance(std::string_view identifier);
void destroyRenderInstance(std::string_view identifier);
// Every live instance, then every render instance (a scan starts with this).
void destroyAllInstances();

// Whether the plug-in has a live instance; takes hostLock itself (false at once for "").
bool hasLiveInstance(std::string_view identifier);

// The memory-pressure purge: live instances are asked to purge their caches, render instances
// are destroyed. Takes hostLock itself.
void purgeCaches();

} // namespace jwofx
