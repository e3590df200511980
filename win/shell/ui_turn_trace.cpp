// SPDX-License-Identifier: GPL-3.0-or-later
// Timing the UI thread's main-loop turns for PM_DEV_GRID_TRACE: a poll function around the
// context's own one notes how long the thread worked since its last wait ended.
#include "win/shell/ui_turn_trace.h"

#include "foundation/guarded_work.h"
#include "foundation/log.h"

#include <cxxabi.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pm::uitrace {
namespace {

// Everything here is touched by the context's owner only: poll functions run on the thread that
// iterates the context, and that is the UI thread.
struct TurnTrace {
  GPollFunc inner = nullptr;
  double lastWake = -1; // seconds when the last poll returned; -1 before the first
  bool frameInTurn = false;
  LongestTurns longest;
};

TurnTrace& trace() {
  static TurnTrace* record = new TurnTrace; // lives for the process
  return *record;
}

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void noteTurn(TurnTrace& t, double seconds) {
  double& slot = t.frameInTurn ? t.longest.frame : t.longest.work;
  slot = std::max(slot, seconds);
}

gint timedPoll(GPollFD* fds, guint count, gint timeout) {
  TurnTrace& t = trace();
  if (t.lastWake >= 0) {
    const double seconds = steadySeconds() - t.lastWake;
    noteTurn(t, seconds);
    if (t.frameInTurn) t.longest.frameTotal += seconds;
  }
  t.frameInTurn = false;
  const gint ready = t.inner ? t.inner(fds, count, timeout) : g_poll(fds, count, timeout);
  t.lastWake = steadySeconds();
  return ready;
}

// The demangled type of the callable; guarded work is named by what it guards.
std::string workName(const std::function<void()>& work) {
  const auto* guarded = work.target<GuardedWork>();
  const char* mangled = (guarded ? guarded->work : work).target_type().name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? name.get() : mangled;
}

} // namespace

bool enabled() {
  static const bool on = [] {
    const char* value = std::getenv("PM_DEV_GRID_TRACE");
    return value && std::strcmp(value, "1") == 0;
  }();
  return on;
}

void installOn(void* mainContext) {
  auto* context = static_cast<GMainContext*>(mainContext);
  if (!context || !enabled() || trace().inner) return;
  trace().inner = g_main_context_get_poll_func(context);
  g_main_context_set_poll_func(context, timedPoll);
}

void noteFrame() {
  if (!enabled()) return;
  trace().frameInTurn = true;
  ++trace().longest.frames;
}

void noteFrameDrawn(double seconds) {
  if (enabled()) trace().longest.drawTotal += seconds;
}

void runTimed(const std::function<void()>& work) {
  if (!enabled()) {
    work();
    return;
  }
  const double start = steadySeconds();
  work();
  const double seconds = steadySeconds() - start;
  TurnTrace& t = trace();
  const bool longest = seconds > t.longest.task;
  if (!longest && seconds < 0.016) return;
  const std::string name = workName(work);
  if (longest) {
    t.longest.task = seconds;
    t.longest.taskName = name;
  }
  if (seconds < 0.016) return;
  char text[64];
  std::snprintf(text, sizeof text, "UI TRACE: %.1f ms in ", seconds * 1000.0);
  pm::log::write("grid-trace", text + name);
}

LongestTurns takeLongestTurns() {
  if (!enabled()) return {};
  TurnTrace& t = trace();
  // The turn the caller is in counts up to now.
  if (t.lastWake >= 0) noteTurn(t, steadySeconds() - t.lastWake);
  const LongestTurns longest = t.longest;
  t.longest = {};
  return longest;
}

} // namespace pm::uitrace
