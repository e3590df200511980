// SPDX-License-Identifier: GPL-3.0-or-later
// The host lock, the plug-in list, the main-thread runner and the host version text.
#include "develop/ofx/host_registry.h"

#include "develop/ofx/call_guard.h"
#include "foundation/stand_ins.h"

#include <chrono>
#include <thread>
#include <utility>

namespace jwofx {

std::recursive_timed_mutex& hostLock = *new std::recursive_timed_mutex;
std::vector<PluginEntry>& pluginList = *new std::vector<PluginEntry>;

namespace {

struct RunnerSlot {
  std::mutex lock;
  MainThreadRunner runner;
};

RunnerSlot& runnerSlot() {
  static auto* slot = new RunnerSlot;
  return *slot;
}

struct VersionSlot {
  std::mutex lock;
  std::string text;
};

VersionSlot& versionSlot() {
  static auto* slot = new VersionSlot;
  return *slot;
}

bool runnerInstalled() {
  std::lock_guard<std::mutex> lock(runnerSlot().lock);
  return static_cast<bool>(runnerSlot().runner);
}

// The runner comes from the editor's installation; until then dialog requests are dropped.
[[maybe_unused]] const bool runnerCensus =
    pm::standin::registerTable("OpenFX host", [](pm::standin::Names& out) {
      pm::standin::addWhenEmpty(out, !runnerInstalled(), {"jwofx::setMainThreadRunner"});
    });

} // namespace

HostHold::HostHold(bool waitForIt) {
  // The wait polls in short steps, so that a call abandoned meanwhile ends it. (Not a timed
  // lock: that one goes through pthread_mutex_clocklock, which ThreadSanitizer does not follow,
  // so every later unlock read to it as the unlock of a mutex nobody held.)
  constexpr auto kStep = std::chrono::milliseconds(2);
  if (hostLock.try_lock()) {
    held_ = true;
    return;
  }
  while (waitForIt && abandonedCallCount() == 0) {
    std::this_thread::sleep_for(kStep);
    if (hostLock.try_lock()) {
      held_ = true;
      return;
    }
  }
}

HostHold::~HostHold() {
  if (held_) hostLock.unlock();
}

std::string HostHold::busyText() const {
  const std::string plugin = abandonedCallPlugin();
  if (plugin.empty()) return "the OpenFX host is busy";
  return "the OpenFX host is waiting for plug-in '" + plugin + "', which is not answering";
}

PluginEntry* findPlugin(std::string_view identifier) {
  for (PluginEntry& entry : pluginList)
    if (entry.identifier == identifier) return &entry;
  return nullptr;
}

void setMainThreadRunner(MainThreadRunner runner) {
  MainThreadRunner previous;
  {
    std::lock_guard<std::mutex> lock(runnerSlot().lock);
    previous = std::exchange(runnerSlot().runner, std::move(runner));
  }
  // The old runner is destroyed outside the lock: its captures may post or set again.
}

void postToMainThread(std::function<void()> job) {
  // What an abandoned call asks of the UI thread is dropped: its caller has gone on without it.
  if (currentCallAbandoned()) return;
  MainThreadRunner runner;
  {
    std::lock_guard<std::mutex> lock(runnerSlot().lock);
    runner = runnerSlot().runner;
  }
  if (runner)
    runner(std::move(job));
  else
    pm::standin::announce("ofx", "jwofx::setMainThreadRunner");
}

void setHostVersion(std::string text) {
  std::lock_guard<std::mutex> lock(versionSlot().lock);
  versionSlot().text = std::move(text);
}

std::string hostVersionText() {
  std::lock_guard<std::mutex> lock(versionSlot().lock);
  return versionSlot().text;
}

} // namespace jwofx
