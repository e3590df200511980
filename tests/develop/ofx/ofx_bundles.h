// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the scan, instance, description and render tests: plug-in bundles laid out in the
// sandbox's plug-in folder, copies of the probe opened to configure them, and an empty system
// plug-in folder.
#pragma once

#include "develop/ofx/host_registry.h"
#include "develop/ofx/plugin_scan.h"
#include "foundation/folders.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace ofxtest {

namespace fs = std::filesystem;

// The user's plug-in folder of the sandbox ($XDG_DATA_HOME/OFX/Plugins), not created.
inline std::string userPluginFolder() {
  return (fs::path(pm::folders::baseFolder(pm::folders::Base::localData)) / "OFX" / "Plugins").string();
}

// A name no earlier copy in this process used: dlopen hands back an already loaded module for a
// path it has seen, so every copy gets a path of its own.
inline std::string uniqueName(const std::string& base) {
  static int counter = 0;
  return base + std::to_string(++counter);
}

// Copies the binary to <folder>/<bundle>/Contents/Linux-x86-64/<file>; gives the copy's path.
inline std::string layBinary(const std::string& folder, const std::string& bundle, const std::string& file,
                             const std::string& binary) {
  const fs::path dir = fs::path(folder) / bundle / "Contents" / "Linux-x86-64";
  fs::create_directories(dir);
  const fs::path to = dir / file;
  fs::copy_file(binary, to, fs::copy_options::overwrite_existing);
  return to.string();
}

// Lays "<name>.ofx.bundle/Contents/Linux-x86-64/<name>.ofx" in the user's plug-in folder.
inline std::string layBundle(const std::string& name, const std::string& binary) {
  return layBinary(userPluginFolder(), name + ".ofx.bundle", name + ".ofx", binary);
}

// A copy of the probe opened by path, so a test configures the very module a scan then loads.
inline Probe openProbe(const std::string& path) {
  Probe p;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(module, nullptr) << dlerror();
  if (!module) return p;
  p.control = reinterpret_cast<int (*)(const char*)>(dlsym(module, "probe_control"));
  p.record = reinterpret_cast<const char* (*)()>(dlsym(module, "probe_record"));
  p.count = reinterpret_cast<int (*)()>(dlsym(module, kOfxGetNumberOfPluginsSymbol));
  p.plugin = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(module, kOfxGetPluginSymbol));
  EXPECT_TRUE(p.control && p.record && p.count && p.plugin);
  return p;
}

// Lays a probe bundle and configures its plug-ins (after a reset).
inline Probe layProbe(const std::string& name, const std::vector<std::string>& lines) {
  Probe p = openProbe(layBundle(name, PM_OFX_PROBE));
  if (!p.control) return p;
  p.configure({"reset"});
  for (const std::string& line : lines) EXPECT_EQ(p.control(line.c_str()), 0) << line;
  return p;
}

// The control lines of a probe plug-in that describes itself in the Filter context with the
// clips Source and Output.
inline std::vector<std::string> filterPlugin(const std::string& identifier,
                                             std::initializer_list<std::string> more = {}) {
  std::vector<std::string> lines = {
      "plugin " + identifier + " 1 0",
      "on OfxActionDescribe set string OfxImageEffectPropSupportedContexts 0 OfxImageEffectContextFilter",
      "on OfxImageEffectActionDescribeInContext clip Source",
      "on OfxImageEffectActionDescribeInContext clip Output"};
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Every test starts with an empty system plug-in folder, an empty user plug-in folder and an
// empty registry (the scan of an empty tree tears down what an earlier test left).
class OfxSandboxTest : public ::testing::Test {
protected:
  void SetUp() override {
    systemFolder_ = pm::test::makeTempDir("ofx-system");
    jwofx::detail::setSystemPluginFolderForTesting(systemFolder_);
    std::error_code ec;
    fs::remove_all(userPluginFolder(), ec);
    jwofx::scanPlugins();
    fs::create_directories(userPluginFolder());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(userPluginFolder(), ec);
    jwofx::scanPlugins();
    jwofx::detail::setSystemPluginFolderForTesting({});
  }
  std::string systemFolder_;
};

} // namespace ofxtest
