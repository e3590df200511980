// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in scan: folders, bundles, binaries, the load and describe actions and the report.
#include "develop/ofx/plugin_scan.h"

#include "develop/ofx/action_caller.h"
#include "develop/ofx/call_record.h"
#include "develop/ofx/host_install.h"
#include "develop/ofx/host_registry.h"
#include "develop/ofx/instances.h"
#include "develop/ofx/memory_watcher.h"
#include "develop/ofx/set_aside.h"
#include "develop/ofx/suites.h"
#include "develop/ofx/trace.h"
#include "foundation/folders.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace jwofx {

namespace {

namespace fs = std::filesystem;

// The standard's folder for plug-ins shared by every user of the machine.
constexpr const char* kSystemPluginFolder = "/usr/OFX/Plugins";
// Where a bundle keeps its 64-bit Linux binary.
constexpr const char* kBinaryFolder = "Contents/Linux-x86-64";
// The most plug-ins taken from one binary: the largest suites hold a few hundred, and each is
// described in a child process of its own, so a count past this is a fault of the binary.
constexpr int kMostPluginsPerBinary = 1024;

struct ScanState {
  std::vector<std::string> found; // under hostLock
  std::vector<RefusedPlugin> refused; // under hostLock
  std::mutex testLock;
  std::string systemFolder; // empty: kSystemPluginFolder
  DescribeScreen screen;    // under testLock
};

ScanState& state() {
  static auto* s = new ScanState;
  return *s;
}

std::string lowerExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// The folder's entries (links followed), sorted by path; empty when it cannot be listed.
std::vector<fs::path> sortedEntries(const fs::path& folder, bool regularFilesOnly) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // Only regular files may be binaries: a FIFO or device would block or mislead dlopen.
    if (regularFilesOnly && !it->is_regular_file(ec)) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The bundle's binary: the first ".ofx" file, else the first file; empty when there is none.
fs::path chooseBinary(const fs::path& bundle) {
  const std::vector<fs::path> files = sortedEntries(bundle / kBinaryFolder, true);
  for (const fs::path& file : files)
    if (lowerExtension(file) == ".ofx") return file;
  return files.empty() ? fs::path() : files.front();
}

// dlerror's text without the trailing line ends, spaces and full stops.
std::string loadErrorText() {
  const char* text = dlerror();
  std::string out = text ? text : "error 0";
  while (!out.empty() && std::strchr("\r\n .", out.back())) out.pop_back();
  return out.empty() ? "error 0" : out;
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (size_t(n) < sizeof line) {
    out.append(line, size_t(n));
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.pop_back();
  out += big;
}

void unload(OfxPlugin* plugin) {
  callAction(plugin, kOfxActionUnload, nullptr, nullptr, nullptr);
}

std::string firstString(const PropertySet& props, std::string_view name) {
  const auto it = props.strings.find(name);
  return it == props.strings.end() || it->second.empty() ? std::string() : it->second.front();
}

// Loads, describes and lists one plug-in of a binary.
void handlePlugin(OfxPlugin* plugin, const fs::path& bundle, const fs::path& binary, int index,
                  std::string& report, int& counter) {
  if (!plugin || !plugin->pluginApi || std::strcmp(plugin->pluginApi, kOfxImageEffectPluginApi) != 0) return;
  ++counter;
  const std::string identifier = plugin->pluginIdentifier ? plugin->pluginIdentifier : "?";
  PluginScope scope(identifier);
  if (traceOn.load(std::memory_order_relaxed))
    trace("bundle  %s  v%u.%u  api '%s' v%d", binary.c_str(), plugin->pluginVersionMajor,
          plugin->pluginVersionMinor, plugin->pluginApi, plugin->apiVersion);
  appendf(report, "• %s  v%d.%d\n", identifier.c_str(), int(plugin->pluginVersionMajor),
          int(plugin->pluginVersionMinor));
  state().found.push_back(identifier);
  // A plug-in set aside is not given the host nor asked anything.
  if (const auto aside = setAsideEntry(identifier)) {
    appendf(report, "  %s\n\n", setAsideLine(*aside).c_str());
    return;
  }
  DescribeScreen screen;
  {
    std::lock_guard<std::mutex> lock(state().testLock);
    screen = state().screen;
  }
  if (screen) {
    const std::string refusal = screen(binary.string(), index, identifier);
    if (!refusal.empty()) {
      appendf(report, "  Refused: %s\n\n", refusal.c_str());
      state().refused.push_back({identifier, refusal});
      return;
    }
  }
  // A record without its two functions cannot be given the host or run an action.
  if (!plugin->setHost || !plugin->mainEntry) {
    report += "  Load failed (no setHost or mainEntry)\n\n";
    return;
  }
  {
    PluginCallRecord record(identifier.c_str(), "setHost");
    plugin->setHost(&hostRecord);
  }
  OfxStatus status = callAction(plugin, kOfxActionLoad, nullptr, nullptr, nullptr);
  if (!actionSucceeded(status)) {
    appendf(report, "  Load failed (stat %d)\n\n", status);
    return;
  }
  const std::string bundlePath = bundle.string();
  Effect described;
  described.props.storeString(kOfxPluginPropFilePath, 0, bundlePath.c_str());
  status = callAction(plugin, kOfxActionDescribe, &described, nullptr, nullptr);
  if (!actionSucceeded(status)) {
    appendf(report, "  Describe failed (stat %d)\n\n", status);
    unload(plugin);
    return;
  }
  const std::string label = firstString(described.props, kOfxPropLabel);
  const std::string grouping = firstString(described.props, kOfxImageEffectPluginPropGrouping);
  appendf(report, "  «%s»%s%s\n", label.c_str(), grouping.empty() ? "" : "  —  ", grouping.c_str());
  bool filter = false;
  bool general = false;
  if (const auto it = described.props.strings.find(kOfxImageEffectPropSupportedContexts);
      it != described.props.strings.end()) {
    std::string joined;
    for (const std::string& context : it->second) {
      if (!joined.empty()) joined += ", ";
      joined += context;
      filter = filter || context == kOfxImageEffectContextFilter;
      general = general || context == kOfxImageEffectContextGeneral;
    }
    appendf(report, "  contexts: %s\n", joined.c_str());
  }
  if (!filter && !general) {
    unload(plugin);
    report += "\n";
    return;
  }
  const char* context = filter ? kOfxImageEffectContextFilter : kOfxImageEffectContextGeneral;
  auto descriptor = std::make_unique<Effect>();
  descriptor->props.storeString(kOfxPluginPropFilePath, 0, bundlePath.c_str());
  PropertySet args("inArgs");
  args.storeString(kOfxImageEffectPropContext, 0, context);
  status = callAction(plugin, kOfxImageEffectActionDescribeInContext, descriptor.get(), &args, nullptr);
  if (!actionSucceeded(status)) {
    appendf(report, "  DescribeInContext failed (stat %d)\n", status);
    unload(plugin);
    report += "\n";
    return;
  }
  appendf(report, "  clips: %d, parameters: %d\n", int(descriptor->clips.size()),
          int(descriptor->paramSet.params.size()));
  for (const auto& param : descriptor->paramSet.params) {
    const std::string paramLabel = firstString(param->props, kOfxPropLabel);
    appendf(report, "    · %s (%s)%s%s\n", param->name.c_str(), param->type.c_str(),
            paramLabel.empty() ? "" : " — ", paramLabel.c_str());
  }
  if (findPlugin(identifier)) {
    unload(plugin);
    report += "  (duplicate, ignored)\n\n";
    return;
  }
  PluginEntry entry;
  entry.identifier = identifier;
  entry.label = label.empty() ? identifier : label;
  rememberLabel(identifier, entry.label);
  entry.context = context;
  entry.plugin = plugin;
  entry.descriptor = std::move(descriptor);
  pluginList.push_back(std::move(entry));
  report += "\n";
}

void handleBundle(const fs::path& bundle, std::string& report, int& counter) {
  const fs::path binary = chooseBinary(bundle);
  if (binary.empty()) return;
  const std::string name = bundle.filename().string();
  // A binary that stopped the program while it loaded (the crash names the binary) is not loaded
  // again; one that the screen's child cannot load without crashing or hanging is refused.
  if (const auto aside = setAsideEntry(binary.string())) {
    appendf(report, "✗ %s — %s\n\n", name.c_str(), setAsideLine(*aside).c_str());
    return;
  }
  DescribeScreen screen;
  {
    std::lock_guard<std::mutex> lock(state().testLock);
    screen = state().screen;
  }
  if (screen) {
    const std::string refusal = screen(binary.string(), kWholeBinary, binary.string());
    if (!refusal.empty()) {
      appendf(report, "✗ %s — Refused: %s\n\n", name.c_str(), refusal.c_str());
      state().refused.push_back({binary.string(), refusal});
      return;
    }
  }
  void* module = nullptr;
  {
    // Constructors of the binary run inside dlopen: a crash there names the binary.
    PluginCallRecord record(binary.c_str(), "dlopen");
    dlerror();
    module = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!module) {
    appendf(report, "✗ %s — LoadLibrary: %s\n\n", name.c_str(), loadErrorText().c_str());
    return;
  }
  using CountFunction = int (*)();
  using PluginFunction = OfxPlugin* (*)(int);
  auto count = reinterpret_cast<CountFunction>(dlsym(module, kOfxGetNumberOfPluginsSymbol));
  auto get = reinterpret_cast<PluginFunction>(dlsym(module, kOfxGetPluginSymbol));
  if (!count || !get) {
    appendf(report, "✗ %s — not an OFX bundle (missing symbols)\n\n", name.c_str());
    dlclose(module);
    return;
  }
  int plugins = 0;
  {
    PluginCallRecord record(binary.c_str(), kOfxGetNumberOfPluginsSymbol);
    plugins = count();
  }
  if (plugins > kMostPluginsPerBinary) {
    const std::string refusal = "it claims " + std::to_string(plugins) + " plug-ins, more than the " +
                                std::to_string(kMostPluginsPerBinary) + " taken from one binary";
    appendf(report, "✗ %s — Refused: %s\n\n", name.c_str(), refusal.c_str());
    state().refused.push_back({binary.string(), refusal});
    return;
  }
  for (int i = 0; i < plugins; ++i) {
    OfxPlugin* plugin = nullptr;
    {
      PluginCallRecord record(binary.c_str(), kOfxGetPluginSymbol);
      plugin = get(i);
    }
    handlePlugin(plugin, bundle, binary, i, report, counter);
  }
  // The module stays loaded for the rest of the process: its plug-in records are listed.
}

std::string joinedFolders(const std::vector<std::string>& folders) {
  std::string out;
  for (const std::string& folder : folders) {
    if (!out.empty()) out += " or ";
    out += folder;
  }
  return out;
}

} // namespace

std::vector<std::string> pluginFolders() {
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(state().testLock);
    folders.push_back(state().systemFolder.empty() ? kSystemPluginFolder : state().systemFolder);
  }
  const std::string data = pm::folders::baseFolder(pm::folders::Base::localData);
  if (!data.empty()) folders.push_back((fs::path(data) / "OFX" / "Plugins").string());
  return folders;
}

std::string scanPlugins() {
  HostHold hold;
  if (!hold.held()) return hold.busyText() + "\n";
  installHost();
  startMemoryPressureWatcher(purgeCaches);
  state().found.clear();
  state().refused.clear();
  destroyAllInstances();
  for (PluginEntry& entry : pluginList) {
    if (!entry.plugin) continue;
    PluginScope scope(entry);
    unload(entry.plugin);
  }
  pluginList.clear();
  std::string report;
  int counter = 0;
  const std::vector<std::string> folders = pluginFolders();
  for (const std::string& folder : folders)
    for (const fs::path& entry : sortedEntries(folder, false))
      if (lowerExtension(entry) == ".bundle") handleBundle(entry, report, counter);
  if (counter == 0) appendf(report, "No OFX plugins found in %s.", joinedFolders(folders).c_str());
  return report;
}

void scanWhenEmpty() {
  std::lock_guard<std::recursive_timed_mutex> lock(hostLock);
  if (pluginList.empty()) scanPlugins();
}

std::vector<ns::Dict> hostListPlugins() {
  HostHold hold;
  if (!hold.held()) return {};
  scanWhenEmpty();
  std::vector<ns::Dict> out;
  out.reserve(pluginList.size());
  for (const PluginEntry& entry : pluginList)
    out.push_back({{"identifier", entry.identifier}, {"label", entry.label}});
  return out;
}

std::vector<std::string> foundPluginIds() {
  HostHold hold(false);
  if (!hold.held()) return {};
  return state().found;
}

std::vector<RefusedPlugin> refusedPlugins() {
  HostHold hold;
  if (!hold.held()) return {};
  return state().refused;
}

void setDescribeScreen(DescribeScreen screen) {
  std::lock_guard<std::mutex> lock(state().testLock);
  state().screen = std::move(screen);
}

std::string describeOnePlugin(const std::string& binary, int index, void (*progress)(const char* step)) {
  std::lock_guard<std::recursive_timed_mutex> lock(hostLock);
  installHost();
  const auto say = [&](const char* step) {
    if (progress) progress(step);
  };
  say("dlopen");
  dlerror();
  void* module = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return "LoadLibrary: " + loadErrorText();
  using CountFunction = int (*)();
  using PluginFunction = OfxPlugin* (*)(int);
  auto count = reinterpret_cast<CountFunction>(dlsym(module, kOfxGetNumberOfPluginsSymbol));
  auto get = reinterpret_cast<PluginFunction>(dlsym(module, kOfxGetPluginSymbol));
  if (!count || !get) return "not an OFX bundle (missing symbols)";
  say(kOfxGetNumberOfPluginsSymbol);
  const int plugins = count();
  if (index == kWholeBinary) return {};
  if (index < 0 || index >= plugins) return "the binary has no plug-in " + std::to_string(index);
  say(kOfxGetPluginSymbol);
  OfxPlugin* plugin = get(index);
  if (!plugin || !plugin->setHost || !plugin->mainEntry) return "no setHost or mainEntry";
  const std::string identifier = plugin->pluginIdentifier ? plugin->pluginIdentifier : "?";
  PluginScope scope(identifier);
  say("setHost");
  {
    PluginCallRecord record(identifier.c_str(), "setHost");
    plugin->setHost(&hostRecord);
  }
  say(kOfxActionLoad);
  OfxStatus status = callAction(plugin, kOfxActionLoad, nullptr, nullptr, nullptr);
  if (!actionSucceeded(status)) return "Load failed (stat " + std::to_string(status) + ")";
  // The bundle holds Contents/<platform>/<binary>.
  const std::string bundlePath = fs::path(binary).parent_path().parent_path().parent_path().string();
  Effect described;
  described.props.storeString(kOfxPluginPropFilePath, 0, bundlePath.c_str());
  say(kOfxActionDescribe);
  status = callAction(plugin, kOfxActionDescribe, &described, nullptr, nullptr);
  std::string failure;
  if (!actionSucceeded(status)) {
    failure = "Describe failed (stat " + std::to_string(status) + ")";
  } else {
    bool filter = false, general = false;
    if (const auto it = described.props.strings.find(kOfxImageEffectPropSupportedContexts);
        it != described.props.strings.end())
      for (const std::string& context : it->second) {
        filter = filter || context == kOfxImageEffectContextFilter;
        general = general || context == kOfxImageEffectContextGeneral;
      }
    if (filter || general) {
      Effect descriptor;
      descriptor.props.storeString(kOfxPluginPropFilePath, 0, bundlePath.c_str());
      PropertySet args("inArgs");
      args.storeString(kOfxImageEffectPropContext, 0,
                       filter ? kOfxImageEffectContextFilter : kOfxImageEffectContextGeneral);
      say(kOfxImageEffectActionDescribeInContext);
      status = callAction(plugin, kOfxImageEffectActionDescribeInContext, &descriptor, &args, nullptr);
      if (!actionSucceeded(status))
        failure = "DescribeInContext failed (stat " + std::to_string(status) + ")";
    }
  }
  say(kOfxActionUnload);
  unload(plugin);
  return failure;
}

namespace detail {

void setSystemPluginFolderForTesting(std::string folder) {
  std::lock_guard<std::mutex> lock(state().testLock);
  state().systemFolder = std::move(folder);
}

} // namespace detail

} // namespace jwofx
