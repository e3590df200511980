// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's motion-to-frame trace for PM_DEV_EDITOR_TRACE (see editor_trace.h).
#include "editor/editor_trace.h"

#include "foundation/log.h"
#include "win/shell/ui_turn_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace pm::editor::trace {
namespace {

// Pictures asked for and not shown yet; superseded ones never show, so only the newest are kept.
constexpr size_t kAskedKept = 64;

struct Asked {
  std::string name;
  double motionAt = 0, deliveredAt = 0, jobMs = 0;
};

// Touched by the UI thread only.
struct Record {
  double lastMotion = -1;
  double lastShown = -1; // when the last live picture was first shown
  std::deque<Asked> asked;
  std::string tracks;
};

Record& record() {
  static Record* r = new Record; // lives for the process
  return *r;
}

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

Asked* find(const std::string& name) {
  for (Asked& a : record().asked)
    if (a.name == name) return &a;
  return nullptr;
}

} // namespace

bool enabled() {
  static const bool on = [] {
    const char* value = std::getenv("PM_DEV_EDITOR_TRACE");
    return value && std::strcmp(value, "1") == 0;
  }();
  return on;
}

void noteMotion() {
  if (enabled()) record().lastMotion = nowMs();
}

void noteAsked(const std::string& name) {
  if (!enabled() || name.empty() || record().lastMotion < 0) return;
  Record& r = record();
  if (Asked* a = find(name)) {
    a->motionAt = r.lastMotion; // asked again: the newer motion is the one waiting
    return;
  }
  r.asked.push_back({name, r.lastMotion, 0, 0});
  if (r.asked.size() > kAskedKept) r.asked.pop_front();
}

void noteDelivered(const std::string& name, double jobMs) {
  if (!enabled()) return;
  if (Asked* a = find(name)) {
    a->deliveredAt = nowMs();
    a->jobMs = jobMs;
  }
}

void noteFrameShows(const std::string& name, int64_t width, int64_t height) {
  if (!enabled() || name.empty()) return;
  Record& r = record();
  Asked* a = find(name);
  if (!a) return;
  const double now = nowMs();
  const pm::uitrace::LongestTurns turns = pm::uitrace::takeLongestTurns();
  char text[512];
  std::snprintf(text, sizeof text,
                "EDITOR TRACE: viewer frame shows live picture %lldx%lld %.1f ms after its slider motion "
                "(delivered after %.1f ms, render %.1f ms), %.1f ms after the last new live picture; "
                "longest UI turn %.1f ms without a frame, %.1f ms with one (%d frames painted, %.1f ms in "
                "all, %.1f ms drawing), longest task %.1f ms in ",
                static_cast<long long>(width), static_cast<long long>(height), now - a->motionAt,
                a->deliveredAt > 0 ? a->deliveredAt - a->motionAt : -1.0, a->jobMs,
                r.lastShown >= 0 ? now - r.lastShown : -1.0, turns.work * 1e3, turns.frame * 1e3,
                turns.frames, turns.frameTotal * 1e3, turns.drawTotal * 1e3, turns.task * 1e3);
  pm::log::write("editor-trace", text + (turns.taskName.empty() ? std::string("-") : turns.taskName));
  r.lastShown = now;
  // This one and every older ask are done: a later frame of an older picture is not a change.
  while (!r.asked.empty()) {
    const bool last = r.asked.front().name == name;
    r.asked.pop_front();
    if (last) break;
  }
}

void noteSliderTracks(const std::vector<std::pair<std::string, nui::Rect>>& tracks, double viewWidth,
                      double viewHeight) {
  if (!enabled()) return;
  char head[96];
  std::snprintf(head, sizeof head, "EDITOR TRACE: slider tracks in a %.0fx%.0f view:", viewWidth, viewHeight);
  std::string text = head;
  for (const auto& [id, t] : tracks) {
    char part[160];
    std::snprintf(part, sizeof part, " %s=%.0f,%.0f,%.0f,%.0f", id.c_str(), t.x, t.y, t.w, t.h);
    text += part;
  }
  if (text == record().tracks) return;
  record().tracks = text;
  pm::log::write("editor-trace", text);
}

} // namespace pm::editor::trace
