// SPDX-License-Identifier: GPL-3.0-or-later
// The host's process-wide registry: the host lock, the plug-in list, the main-thread runner and
// the host version text.
//
// Threading: the plug-in list is read and changed only under hostLock. The runner and the version
// text have locks of their own and may be set and used from any thread.
#pragma once

#include "develop/ofx/ofx_abi.h"
#include "develop/ofx/property_set.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace jwofx {

// Held by every entry point for its whole call (recursive: a scan may start while the same thread
// holds it). Never destroyed, so a thread still in the host at exit finds it. Entry points take it
// through HostHold; suite calls from a plug-in's own threads lock it plainly.
extern std::recursive_timed_mutex& hostLock;

// Takes hostLock for an entry point: at once when this thread holds it already or it is free,
// else it waits for it, but never while a call into a plug-in has been abandoned (one that did not
// answer in time keeps the lock until it returns, which may be never): the entry point then fails
// at once, so that no thread of the program, the UI thread least of all, waits on such a plug-in.
// With waitForIt false it never waits (the UI thread's listings).
class HostHold {
public:
  explicit HostHold(bool waitForIt = true);
  ~HostHold();
  HostHold(const HostHold&) = delete;
  HostHold& operator=(const HostHold&) = delete;
  bool held() const { return held_; }
  // Why the lock was not had, for the entry point's error text.
  std::string busyText() const;

private:
  bool held_ = false;
};

// One usable plug-in, in scan order.
struct PluginEntry {
  std::string identifier;             // unique within the list; "?" when the plug-in gives none
  std::string label;                  // its label, else the identifier
  std::string context;                // the context the host uses for it
  OfxPlugin* plugin = nullptr;        // owned by the loaded module, never freed
  std::unique_ptr<Effect> descriptor; // what the plug-in defined in its context; instances copy it
};

// The plug-in list, under hostLock. Never destroyed (see hostLock).
extern std::vector<PluginEntry>& pluginList;

// The first entry whose identifier equals the text byte for byte, or null. Under hostLock.
PluginEntry* findPlugin(std::string_view identifier);

// Takes a job and runs it later on the UI thread.
using MainThreadRunner = std::function<void(std::function<void()>)>;
// Replaces the runner (the previous one is destroyed); an empty runner removes it.
void setMainThreadRunner(MainThreadRunner runner);
// Hands the job to the runner outside the runner's lock; without a runner the job is dropped, and so
// is a job posted by a call that was abandoned (call_guard.h).
void postToMainThread(std::function<void()> job);

// The host version text ("27.0" once the editor is installed; empty until then).
void setHostVersion(std::string text);
std::string hostVersionText();

} // namespace jwofx
