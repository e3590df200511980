// SPDX-License-Identifier: GPL-3.0-or-later
// The UI-thread queue over GLib sources: one idle source drains the queue, one timeout per delay.
#include "win/shell/ui_thread.h"

#include "win/shell/ui_turn_trace.h"

#include <glib.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace pm {
namespace {

std::atomic<void (*)()> nestedLoopWaitHook{nullptr};

// The longest delay a GLib timeout takes in milliseconds without wrapping.
constexpr double kMaxDelayMs = 2147483647.0;

struct Timer {
  std::function<void()> work;
  GSource* source = nullptr; // our reference; the context holds its own while attached
};

struct UiThread {
  std::atomic<bool> installed{false};
  std::atomic<std::thread::id> owner{};
  GMainContext* context = nullptr; // set once before `installed`, never released
  std::mutex lock;                 // guards everything below
  std::deque<std::function<void()>> queue;
  bool drainPosted = false;
  std::map<uint64_t, Timer> timers;
  uint64_t nextTimerId = 1;
  std::atomic<bool> closing{false};
  std::atomic<int> nesting{0}; // modal loops running now (each serves the queue itself)
  // The batch being run now, on the UI thread: a modal loop puts what is left of it back in front
  // of the queue, so that it runs inside the loop and in order.
  std::deque<std::function<void()>>* running = nullptr;
};

UiThread& uiThreadState() {
  static UiThread* record = new UiThread; // lives for the whole process
  return *record;
}

// One drain runs the work that was queued when it began. Work posted meanwhile (also by the work
// itself) waits for the next dispatch of the same source, so input and timers get their turn
// between two rounds of self-reposting work.
void runBatch(UiThread& t) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    batch.swap(t.queue);
  }
  std::deque<std::function<void()>>* outer = t.running;
  t.running = &batch;
  while (!batch.empty()) {
    std::function<void()> work = std::move(batch.front());
    batch.pop_front();
    if (!t.closing.load() && work) uitrace::runTimed(work);
  }
  t.running = outer;
}

gboolean drain(gpointer) {
  UiThread& t = uiThreadState();
  runBatch(t);
  std::lock_guard<std::mutex> hold(t.lock);
  if (!t.queue.empty() && !t.closing.load()) return G_SOURCE_CONTINUE;
  t.drainPosted = false;
  return G_SOURCE_REMOVE;
}

gboolean fire(gpointer data) {
  UiThread& t = uiThreadState();
  const uint64_t id = reinterpret_cast<uintptr_t>(data);
  std::function<void()> work;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.timers.find(id);
    if (it == t.timers.end()) return G_SOURCE_REMOVE;
    work = std::move(it->second.work);
    g_source_unref(it->second.source);
    t.timers.erase(it);
  }
  if (!t.closing.load() && work) uitrace::runTimed(work);
  return G_SOURCE_REMOVE;
}

} // namespace

bool installUiThread() {
  UiThread& t = uiThreadState();
  std::lock_guard<std::mutex> hold(t.lock);
  if (t.installed.load()) return true;
  GMainContext* context = g_main_context_ref_thread_default();
  // Owning the context keeps every other thread from iterating it: work must run here only.
  if (!g_main_context_acquire(context)) {
    g_main_context_unref(context);
    return false;
  }
  t.context = context;
  uitrace::installOn(context);
  t.owner.store(std::this_thread::get_id());
  t.installed.store(true);
  return true;
}

void runNestedUiLoop(const std::function<bool()>& done) {
  UiThread& t = uiThreadState();
  if (!t.installed.load()) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.running) {
      t.queue.insert(t.queue.begin(), std::make_move_iterator(t.running->begin()),
                     std::make_move_iterator(t.running->end()));
      t.running->clear();
    }
  }
  ++t.nesting;
  for (;;) {
    runBatch(t);
    if (done() || t.closing.load()) break;
    bool queued = false;
    {
      std::lock_guard<std::mutex> hold(t.lock);
      queued = !t.queue.empty();
    }
    if (!queued)
      if (void (*hook)() = nestedLoopWaitHook.load()) hook();
    g_main_context_iteration(t.context, !queued);
  }
  --t.nesting;
}

void setNestedUiLoopWaitHook(void (*hook)()) {
  nestedLoopWaitHook.store(hook);
}

bool isUiThread() {
  UiThread& t = uiThreadState();
  return t.installed.load() && t.owner.load() == std::this_thread::get_id();
}

void runOnUiThread(std::function<void()> work) {
  UiThread& t = uiThreadState();
  if (!work || t.closing.load()) return;
  if (!t.installed.load()) {
    work();
    return;
  }
  std::unique_lock<std::mutex> hold(t.lock);
  if (t.closing.load()) {
    hold.unlock();
    return; // `work` is destroyed outside the lock
  }
  t.queue.push_back(std::move(work));
  // A modal loop serves the queue between the iterations of the context: wake it.
  if (t.nesting.load() > 0) g_main_context_wakeup(t.context);
  if (t.drainPosted) return;
  t.drainPosted = true;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drain, nullptr, nullptr);
  g_source_set_static_name(source, "pm::runOnUiThread");
  g_source_attach(source, t.context);
  g_source_unref(source);
}

void runOnUiThreadAfter(double seconds, std::function<void()> work) {
  UiThread& t = uiThreadState();
  if (!work || t.closing.load() || !t.installed.load()) return;
  double ms = std::isnan(seconds) ? 1.0 : std::round(seconds * 1000.0); // halves away from zero
  if (ms < 1.0) ms = 1.0;
  if (ms > kMaxDelayMs) ms = kMaxDelayMs;
  std::unique_lock<std::mutex> hold(t.lock);
  if (t.closing.load()) {
    hold.unlock();
    return;
  }
  const uint64_t id = t.nextTimerId++;
  GSource* source = g_timeout_source_new(static_cast<guint>(ms));
  g_source_set_callback(source, fire, reinterpret_cast<gpointer>(static_cast<uintptr_t>(id)), nullptr);
  g_source_set_static_name(source, "pm::runOnUiThreadAfter");
  t.timers.emplace(id, Timer{std::move(work), source});
  g_source_attach(source, t.context);
}

void stopUiThread() {
  UiThread& t = uiThreadState();
  if (t.closing.exchange(true)) return;
  std::deque<std::function<void()>> queued;
  std::vector<std::function<void()>> delayed;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    queued.swap(t.queue);
    for (auto& [id, timer] : t.timers) {
      g_source_destroy(timer.source);
      g_source_unref(timer.source);
      delayed.push_back(std::move(timer.work));
    }
    t.timers.clear();
  }
  // Dropped work is destroyed outside the lock: its captures may post (and be dropped) in turn.
}

} // namespace pm
