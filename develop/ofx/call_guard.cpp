// SPDX-License-Identifier: GPL-3.0-or-later
// The time-limited call: a thread per call, a shared state the caller and the call meet in, and
// the list of calls abandoned while they still run.
#include "develop/ofx/call_guard.h"

#include "foundation/compat/ns_defaults.h"
#include "foundation/log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace jwofx {

namespace {

using Clock = std::chrono::steady_clock;

struct CallState {
  std::string plugin;
  Clock::time_point started;
  bool done = false;      // under Registry::lock
  bool abandoned = false; // under Registry::lock
};

struct Registry {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::shared_ptr<CallState>> waited;    // calls a caller waits for
  std::vector<std::shared_ptr<CallState>> abandoned; // abandoned calls still running
  bool quitting = false;
  std::atomic<int> abandonedCount{0};
};

Registry& registry() {
  static auto* r = new Registry; // never destroyed: abandoned calls may end during exit
  return *r;
}

thread_local CallState* currentCall = nullptr;

int seconds(Clock::duration d) {
  return int(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// Under the lock: the call is given up for.
void abandon(Registry& r, const std::shared_ptr<CallState>& state) {
  if (state->abandoned || state->done) return;
  state->abandoned = true;
  r.abandoned.push_back(state);
  r.abandonedCount.fetch_add(1);
}

} // namespace

bool runWithin(const std::string& plugin, std::chrono::milliseconds limit, std::function<void()> work) {
  Registry& r = registry();
  auto state = std::make_shared<CallState>();
  state->plugin = plugin;
  state->started = Clock::now();
  {
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.quitting) return false;
    if (limit.count() <= 0) {
      state.reset(); // no limit: the caller's own thread runs it
    } else {
      r.waited.push_back(state);
    }
  }
  if (!state) {
    work();
    return true;
  }
  std::thread call;
  try {
    call = std::thread([state, work = std::move(work)] {
      currentCall = state.get();
      try {
        work();
      } catch (...) {
      }
      Registry& reg = registry();
      bool wasAbandoned = false;
      {
        std::lock_guard<std::mutex> hold(reg.lock);
        state->done = true;
        wasAbandoned = state->abandoned;
        if (wasAbandoned) {
          reg.abandoned.erase(std::remove(reg.abandoned.begin(), reg.abandoned.end(), state),
                              reg.abandoned.end());
          reg.abandonedCount.fetch_sub(1);
        }
      }
      reg.changed.notify_all();
      if (wasAbandoned)
        pm::log::writef("ofx", "[OFX] plug-in '%s' returned after %d s; what it made was dropped",
                        state->plugin.c_str(), seconds(Clock::now() - state->started));
    });
  } catch (...) {
    std::lock_guard<std::mutex> hold(r.lock);
    r.waited.erase(std::remove(r.waited.begin(), r.waited.end(), state), r.waited.end());
    return false;
  }
  bool finished;
  {
    std::unique_lock<std::mutex> hold(r.lock);
    r.changed.wait_until(hold, state->started + limit, [&] { return state->done || state->abandoned; });
    r.waited.erase(std::remove(r.waited.begin(), r.waited.end(), state), r.waited.end());
    finished = state->done;
    if (!finished) abandon(r, state);
  }
  if (finished) {
    call.join();
    return true;
  }
  call.detach();
  pm::log::writef("ofx", "[OFX] plug-in '%s' did not answer within %d s; the host goes on without it",
                  plugin.c_str(), int((limit.count() + 999) / 1000));
  return false;
}

std::chrono::milliseconds pluginTimeLimit() {
  const ns::Any stored = ns::defaults::objectForKey(kPluginTimeLimitKey);
  const double seconds = stored.isNull() ? kDefaultPluginTimeLimitSeconds : stored.doubleValue();
  if (!(seconds > 0)) return std::chrono::milliseconds(0);
  // A limit is at least a second and at most an hour.
  return std::chrono::milliseconds(int64_t(std::clamp(seconds, 1.0, 3600.0) * 1000));
}

int abandonedCallCount() {
  return registry().abandonedCount.load();
}

std::string abandonedCallPlugin() {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.abandoned.empty() ? std::string() : r.abandoned.front()->plugin;
}

bool currentCallAbandoned() {
  CallState* state = currentCall;
  if (!state) return false;
  std::lock_guard<std::mutex> hold(registry().lock);
  return state->abandoned;
}

void abandonAllCalls() {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> hold(r.lock);
    r.quitting = true;
    for (const auto& state : r.waited) abandon(r, state);
  }
  r.changed.notify_all();
}

namespace detail {

void resetAbandonAllForTesting() {
  std::lock_guard<std::mutex> hold(registry().lock);
  registry().quitting = false;
}

} // namespace detail

} // namespace jwofx
