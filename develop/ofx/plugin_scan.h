// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and loading plug-in bundles: the scan that rebuilds the plug-in list, its report, and
// the lookups the editor and the renderer make.
//
// A bundle is a folder "<name>.bundle" (any case) directly in a plug-in folder; its binary is in
// "Contents/Linux-x86-64". Binaries load with dlopen(RTLD_NOW | RTLD_LOCAL), so a binary with an
// unresolved symbol fails in the report rather than later in an action, and are never unloaded.
//
// Threading: every function takes jwofx::hostLock for its whole call; plug-in actions run on the
// caller's thread.
#pragma once

#include "foundation/compat/ns_any.h"

#include <functional>
#include <string>
#include <vector>

namespace jwofx {

// The plug-in folders in scan order: "/usr/OFX/Plugins", then $XDG_DATA_HOME/OFX/Plugins (left
// out when the data folder is unknown).
std::vector<std::string> pluginFolders();

// Tears down every instance, unloads the listed plug-ins and rebuilds the list from the plug-in
// folders; returns the report. Also installs the host and starts the memory watcher, once.
std::string scanPlugins();

// The listed plug-ins ("identifier" and "label"), scanning first when the list is empty. The
// develop renderer reaches this through its OpenFX seam.
std::vector<ns::Dict> hostListPlugins();

// The identifiers of every image-effect plug-in the last scan met, in scan order, whether it
// loaded or not (duplicates included). Does not scan.
std::vector<std::string> foundPluginIds();

// Scans when the plug-in list is empty (the report is dropped). Under hostLock.
void scanWhenEmpty();

// A plug-in the last scan did not describe because the describe screen refused it.
struct RefusedPlugin {
  std::string identifier;
  std::string reason;
};
std::vector<RefusedPlugin> refusedPlugins();

// The index that asks the screen about the binary itself: whether it loads and counts its plug-ins.
inline constexpr int kWholeBinary = -1;

// Asked before a scan loads a binary (index kWholeBinary, the binary's path as identifier) and
// before it gives a plug-in the host (binary, the plug-in's index in it, identifier):
// empty to go on, else the reason it is refused (reported as "  Refused: <reason>", and the
// plug-in is neither described nor listed). pmtool's describes each plug-in in a child process
// first, so that one that crashes or hangs there is refused instead of ending the scan. Empty:
// every plug-in is described.
using DescribeScreen =
    std::function<std::string(const std::string& binary, int index, const std::string& identifier)>;
void setDescribeScreen(DescribeScreen screen);

// What the screen's child process runs: loads the binary, gives plug-in `index` the host and
// runs its load and describe actions (and describe-in-context), as a scan does; for kWholeBinary
// only loads the binary and counts its plug-ins. Before each step
// it writes "calling <step>" to progress (flushed), so a parent knows where it stopped. Returns
// the step's failure text, or empty when every step succeeded.
std::string describeOnePlugin(const std::string& binary, int index, void (*progress)(const char* step));

namespace detail {
// Replaces the system plug-in folder (tests point it at a sandbox); empty restores it.
void setSystemPluginFolderForTesting(std::string folder);
} // namespace detail

} // namespace jwofx
