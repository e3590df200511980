// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the OpenFX host tests: the probe plug-in binary, instances built by hand, the log.
#pragma once

#include "develop/ofx/host_registry.h"
#include "develop/ofx/ofx_abi.h"
#include "develop/ofx/property_set.h"
#include "develop/ofx/suites.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ofxtest {

// The probe binary (plugins/probe.c), loaded once per process and never unloaded.
struct Probe {
  int (*control)(const char*) = nullptr;
  const char* (*record)() = nullptr;
  int (*count)() = nullptr;
  OfxPlugin* (*plugin)(int) = nullptr;

  // Runs control lines; fails the test on a line the probe does not take.
  void configure(std::initializer_list<std::string> lines) const {
    for (const std::string& line : lines) EXPECT_EQ(control(line.c_str()), 0) << line;
  }
  // The record's lines.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(record());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The record's lines that contain the text.
  std::vector<std::string> linesWith(const std::string& text) const {
    std::vector<std::string> out;
    for (const std::string& line : lines())
      if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
  }
};

inline const Probe& probe() {
  static const Probe loaded = [] {
    Probe p;
    void* module = dlopen(PM_OFX_PROBE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      ADD_FAILURE() << "cannot load the probe: " << dlerror();
      std::abort();
    }
    p.control = reinterpret_cast<int (*)(const char*)>(dlsym(module, "probe_control"));
    p.record = reinterpret_cast<const char* (*)()>(dlsym(module, "probe_record"));
    p.count = reinterpret_cast<int (*)()>(dlsym(module, kOfxGetNumberOfPluginsSymbol));
    p.plugin = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(module, kOfxGetPluginSymbol));
    if (!p.control || !p.record || !p.count || !p.plugin) {
      ADD_FAILURE() << "the probe lacks an export";
      std::abort();
    }
    return p;
  }();
  return loaded;
}

// Makes the probe's plug-ins from control lines and gives each the host record, as a scan does.
inline std::vector<OfxPlugin*> probePlugins(std::initializer_list<std::string> lines) {
  const Probe& p = probe();
  p.configure({"reset"});
  p.configure(lines);
  std::vector<OfxPlugin*> plugins;
  for (int i = 0; i < p.count(); ++i) {
    OfxPlugin* plugin = p.plugin(i);
    plugin->setHost(&jwofx::hostRecord);
    plugins.push_back(plugin);
  }
  return plugins;
}

// Lists a plug-in in the registry (what a scan leaves), so lookups by identifier find it.
inline void listPlugin(OfxPlugin* plugin) {
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  jwofx::PluginEntry entry;
  entry.identifier = plugin->pluginIdentifier;
  entry.label = entry.identifier;
  entry.context = kOfxImageEffectContextFilter;
  entry.plugin = plugin;
  entry.descriptor = std::make_unique<jwofx::Effect>();
  jwofx::pluginList.push_back(std::move(entry));
}

struct ParamSpec {
  const char* name;
  const char* type;
};

// A created instance of the plug-in with the parameters (each at 0), as instance making leaves it.
inline std::unique_ptr<jwofx::Effect> makeInstance(OfxPlugin* plugin, const std::vector<ParamSpec>& params,
                                                   int32_t state = 2) {
  auto effect = std::make_unique<jwofx::Effect>();
  effect->props.kind = "instance";
  effect->plugin = plugin;
  effect->state = state;
  for (const ParamSpec& spec : params) {
    auto param = std::make_unique<jwofx::Param>();
    param->name = spec.name;
    param->type = spec.type;
    param->props.storeString(kOfxParamPropType, 0, spec.type);
    param->props.storeString(kOfxPropName, 0, spec.name);
    param->instance = effect.get();
    param->doubles = {0.0};
    param->ints = {0};
    param->strings = {""};
    effect->paramSet.params.push_back(std::move(param));
  }
  return effect;
}

inline std::string logText() {
  return pm::test::readFile(pm::log::filePath());
}

inline size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Waits until the log holds the text, however long that takes; true then.
inline bool waitForLog(const std::string& text) {
  return pm::test::eventually([&] { return logText().find(text) != std::string::npos; },
                              std::chrono::milliseconds(10));
}

inline const OfxPropertySuiteV1& props() {
  return jwofx::propertySuite;
}

} // namespace ofxtest
