// SPDX-License-Identifier: GPL-3.0-or-later
// The portable views' runtime hooks, UI clock and timers.
#include "nui/pmg_runtime.h"

#include "win/stage/graphics/stage_graphics.h"

#include <atomic>
#include <mutex>

namespace pmg {

Hooks& hooks() {
  static Hooks* table = new Hooks; // process-wide, never destroyed (used until the very end)
  return *table;
}

void installHooks(Hooks& table) {
  Hooks& h = hooks();
  h.postMain = std::move(table.postMain);
  h.postAfter = std::move(table.postAfter);
  h.localize = std::move(table.localize);
  h.modifierFlags = std::move(table.modifierFlags);
  h.copyText = std::move(table.copyText);
  // A moved-from std::function may still hold something, so a fresh table is assigned to make the
  // caller's slots certain to be empty.
  table = Hooks{};
}

// The empty check comes first, so neither the hook nor the direct call below ever receives an
// empty function.
void postMain(std::function<void()> fn) {
  if (!fn) return;
  Hooks& h = hooks();
  if (h.postMain)
    h.postMain(std::move(fn));
  else
    fn();
}

void postAfter(double seconds, std::function<void()> fn) {
  Hooks& h = hooks();
  if (h.postAfter && fn) h.postAfter(seconds, std::move(fn));
}

std::string localized(const char* text) {
  if (!text) return {};
  Hooks& h = hooks();
  return h.localize ? h.localize(text) : std::string(text);
}

uint64_t modifierFlags() {
  Hooks& h = hooks();
  return h.modifierFlags ? h.modifierFlags() : 0;
}

void copyText(const std::string& text) {
  Hooks& h = hooks();
  if (h.copyText) h.copyText(text);
}

std::function<void(const std::vector<std::string>&)>& dragOutHook() {
  static auto* hook = new std::function<void(const std::vector<std::string>&)>; // lives for the process
  return *hook;
}

double now() {
  static std::once_flag once;
  static double origin = 0;
  static std::atomic<double> last{0};
  // Callers racing on the first use wait here and then share one origin.
  std::call_once(once, [] { origin = pm::stage::uiClock(); });
  double t = pm::stage::uiClock() - origin;
  // A clock replaced in a test may step back; the views' animations assume it never does.
  double seen = last.load();
  // A failed exchange reloads seen with the newest value, so the test runs again against it. With
  // last at 5.0, a caller whose t is 4.8 gets 5.0 back and stores nothing.
  while (true) {
    if (!(t > seen)) return seen;
    if (last.compare_exchange_weak(seen, t)) return t;
  }
}

std::shared_ptr<Timer> Timer::schedule(double interval, bool repeats, std::function<void(Timer*)> fn) {
  auto timer = std::make_shared<Timer>();
  timer->alive = true;
  // The callback sits behind a shared pointer so that each re-arm passes on the same function
  // object, and state it captured carries over between firings.
  arm(timer, interval, repeats, std::make_shared<std::function<void(Timer*)>>(std::move(fn)));
  return timer;
}

void Timer::arm(const std::shared_ptr<Timer>& timer, double interval, bool repeats,
                const std::shared_ptr<std::function<void(Timer*)>>& fn) {
  // Capturing the shared pointer keeps the timer valid for the callback even when its holder has
  // already let go.
  postAfter(interval, [timer, interval, repeats, fn] {
    if (!timer->alive) return;
    // Cleared before the callback, which therefore already sees a one-shot timer as stopped.
    if (!repeats) timer->alive = false;
    if (*fn) (*fn)(timer.get());
    // alive is read again because the callback may have stopped the timer through the pointer it
    // was given.
    if (repeats && timer->alive) arm(timer, interval, repeats, fn);
  });
}

} // namespace pmg
