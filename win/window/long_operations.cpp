// SPDX-License-Identifier: GPL-3.0-or-later
// Long operations: registration on the UI thread, the summed progress at most four times a
// second, finish notices through libnotify when the window is not in front.
#include "win/window/long_operations.h"

#include "foundation/log.h"
#include "win/feedback/toast.h"
#include "win/shell/l10n.h"
#include "win/shell/shell.h"
#include "win/shell/ui_thread.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <chrono>

namespace pm::longop {
namespace {

// Progress is shown at most this often (four times a second).
constexpr double kFlushInterval = 0.25;
// How long a finished bar stays, without and with failures.
constexpr double kFinishedShownSeconds = 5, kFailedShownSeconds = 12;

// What the activities share. begin() puts a handle into running, end() takes it out and keeps it
// as lastFinished, and flush() sums both into one Progress. There is no lock: the public calls
// that may come from other threads reach this state only inside work posted to the UI thread.
struct State {
  std::vector<Handle> running;
  Handle lastFinished;
  // Goes up with each finish, so that a delayed clear can tell whether its finish is still the
  // latest.
  int32_t finishGeneration = 0;
  // Far in the past, so the first scheduleFlush() shows progress without waiting.
  double lastFlush = -1e9;
  bool flushScheduled = false;
  bool shutDown = false;
  Presenter presenter;
  std::function<double()> clock;
  NotifyNotification* progress = nullptr; // the one progress notification, replaced in place
  bool notifyTried = false, notifyReady = false;
};

State& st() {
  static State* s = new State; // lives for the process; UI thread only
  return *s;
}

double now() {
  State& s = st();
  if (s.clock) return s.clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool notifyAvailable() {
  State& s = st();
  if (!s.notifyTried) {
    // Set before the attempt, so a failed start is neither repeated nor logged again.
    s.notifyTried = true;
    s.notifyReady = notify_init("Plovermark");
    if (!s.notifyReady)
      pm::log::write("app",
                     "notification: no notification service: progress is not shown outside the window");
  }
  return s.notifyReady;
}

void defaultShowProgress(const Progress& p) {
  State& s = st();
  if (!notifyAvailable()) return;
  if (p.state == Progress::none) {
    // Only the display is closed. The object is kept, and later progress updates and shows it
    // again.
    if (s.progress) notify_notification_close(s.progress, nullptr);
    return;
  }
  std::string body;
  if (p.state == Progress::indeterminate)
    body = pm::l10n::tr("Working…");
  else
    body = std::to_string(p.done) + " / " + std::to_string(p.total);
  const char* title =
      p.state == Progress::error ? pm::l10n::tr("Plovermark — some items failed") : "Plovermark";
  if (!s.progress)
    s.progress = notify_notification_new(title, body.c_str(), nullptr);
  else
    notify_notification_update(s.progress, title, body.c_str(), nullptr);
  // The same object is reused, so the hint from an earlier update must be removed when there is no
  // percentage. The 64-bit factor keeps 100 * done from overflowing; 3 of 8 gives 37.
  if (p.state != Progress::indeterminate && p.total > 0)
    notify_notification_set_hint_int32(s.progress, "value", static_cast<int32_t>(100LL * p.done / p.total));
  else
    notify_notification_set_hint(s.progress, "value", nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(s.progress, &error) && error) {
    pm::log::write("app", std::string("notification: progress not shown (") + error->message + ")");
    g_error_free(error);
  }
}

void defaultNotify(const std::string& title, const std::string& body, bool) {
  if (!notifyAvailable()) return;
  // One notice on the desktop at a time; a click brings the program to the front.
  std::string error;
  if (!pm::toast::show(
          title, body,
          [] {
            // The shell is looked up at the time of the click, which may come long after the
            // notice was shown.
            if (pm::app::Shell* shell = pm::app::shell()) shell->bringToFront();
          },
          &error))
    pm::log::write("app", "notification: the notice was refused (" + error + ")");
}

bool defaultWindowInFront() {
  pm::app::Shell* shell = pm::app::shell();
  void* window = shell ? shell->nativeWindow() : nullptr;
  if (!window || !GTK_IS_WINDOW(window)) return true; // no window: nobody to tell
  GtkWindow* w = GTK_WINDOW(window);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // Tested before the active checks: a minimised main window counts as not in front even if
  // another window of the program is active.
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) return false;
  // A dialog of ours in front counts as the window in front.
  if (gtk_window_is_active(w)) return true;
  GList* all = gtk_window_list_toplevels();
  bool anyActive = false;
  for (GList* l = all; l; l = l->next) anyActive = anyActive || gtk_window_is_active(GTK_WINDOW(l->data));
  // Frees the list only; the windows in it still belong to GTK.
  g_list_free(all);
  return anyActive;
}

void flush() {
  State& s = st();
  // Cleared before anything else, so that a timer still pending from scheduleFlush() finds nothing
  // to do.
  s.flushScheduled = false;
  s.lastFlush = now();
  if (s.shutDown) return;
  const Progress p = summarize(s.running, s.lastFinished);
  if (s.presenter.showProgress)
    s.presenter.showProgress(p);
  else
    defaultShowProgress(p);
}

void scheduleFlush() {
  State& s = st();
  if (s.flushScheduled) return;
  // With the last flush 0.1 s ago the wait is 0.15 s; at 0.25 s or more the flush happens at once.
  const double wait = kFlushInterval - (now() - s.lastFlush);
  if (wait <= 0) {
    flush();
    return;
  }
  // Until the timer fires, further calls return early. Nothing is lost, because flush() sums the
  // activities as they are at that moment.
  s.flushScheduled = true;
  pm::runOnUiThreadAfter(wait, [] {
    // end() may have flushed directly in the meantime and cleared the flag.
    if (st().flushScheduled) flush();
  });
}

} // namespace

const char* kindName(int32_t kind) {
  switch (kind) {
  case kExport:
    return "export";
  case kQuickExport:
    return "quickExport";
  case kPublish:
    return "publish";
  case kShare:
    return "share";
  case kSidecars:
    return "sidecars";
  default:
    return "generic";
  }
}

Progress summarize(const std::vector<Handle>& running, const Handle& lastFinished) {
  Progress p;
  if (running.empty()) {
    if (lastFinished) {
      p.state = lastFinished->failed > 0 ? Progress::error : Progress::normal;
      // A finished activity is drawn as a full bar, 1 of 1, whatever its real counts were; the
      // state alone tells of failures.
      p.done = p.total = 1;
    }
    return p;
  }
  int64_t done = 0, total = 0;
  bool anyFailed = false, anyWithoutTotal = false;
  for (const Handle& a : running) {
    done += a->done;
    total += a->total;
    anyFailed = anyFailed || a->failed > 0;
    anyWithoutTotal = anyWithoutTotal || a->total < 1;
  }
  // An activity without a total makes the sum indeterminate only while nothing is done. For
  // example, 5 of 10 beside 2 of unknown shows as 7 of 10.
  if (total < 1 || (anyWithoutTotal && done == 0)) {
    p.state = Progress::indeterminate;
    return p;
  }
  p.state = anyFailed ? Progress::error : Progress::normal;
  p.total = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  // Items done without a known total can push the sum past the total, so done is capped there.
  p.done = static_cast<int32_t>(std::min<int64_t>(done, p.total));
  return p;
}

std::string noticeTitle(const std::string& title) {
  std::string t = title;
  // The UTF-8 bytes of "…". One ellipsis is removed first, then all full stops: "Export.…" becomes
  // "Export", while "Export…." loses only its full stop.
  static const std::string ellipsis = "\xE2\x80\xA6";
  if (t.size() >= ellipsis.size() && t.compare(t.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
    t.resize(t.size() - ellipsis.size());
  while (!t.empty() && t.back() == '.') t.pop_back();
  return t.empty() ? "Plovermark" : t;
}

std::string noticeBody(const std::string& message, int failed) {
  if (failed <= 0) return message;
  return message + "\n" +
         pm::l10n::plural("1 item could not be processed.", "%d items could not be processed.", failed);
}

// The handle is returned before the activity is registered. The posted work holds its own
// reference, so the caller may drop the handle early.
Handle begin(const std::string& title, int32_t kind, int total) {
  auto a = std::make_shared<Activity>();
  a->title = title;
  a->kind = kind;
  a->total = std::max(total, 0);
  pm::runOnUiThread([a] {
    State& s = st();
    // An activity that has already ended must not enter running, since no later end() would take
    // it out.
    if (s.shutDown || a->ended) return;
    a->started = true;
    s.running.push_back(a);
    pm::log::write("app", "long operation: \"" + a->title + "\" \xE2\x80\x94 " + kindName(a->kind) + ", " +
                              std::to_string(a->total) + " item(s)");
    scheduleFlush();
  });
  return a;
}

void update(const Handle& activity, int done, int total, int failed, const std::string& detail) {
  if (!activity) return;
  pm::runOnUiThread([a = activity, done, total, failed, detail] {
    // Reports for an activity that is not registered or has already ended are dropped, so a late
    // one cannot overwrite the closing message.
    if (a->ended || !a->started) return;
    a->done = std::max(done, 0);
    a->total = std::max(total, 0);
    a->failed = std::max(failed, 0);
    a->detail = detail;
    scheduleFlush();
  });
}

void end(const Handle& activity, const std::string& message, int failed) {
  if (!activity) return;
  pm::runOnUiThread([a = activity, message, failed] {
    State& s = st();
    if (a->ended) return;
    a->ended = true;
    a->failed = std::max(failed, 0);
    a->detail = message;
    // An unknown total is settled now: 7 done becomes 7 of 7, and none done becomes 1 of 1.
    if (a->total == 0) {
      a->total = std::max(a->done, 1);
      a->done = a->total;
    }
    // The activity is marked as ended in either case, but one that was never registered gets no
    // log line, progress or notice.
    if (s.shutDown || !a->started) return;
    s.running.erase(std::remove(s.running.begin(), s.running.end(), a), s.running.end());
    std::string line = "long operation: \"" + a->title + "\" finished \xE2\x80\x94 " + message;
    if (a->failed >= 1) line += ", " + std::to_string(a->failed) + " failed";
    pm::log::write("app", line);
    s.lastFinished = a;
    const int32_t generation = ++s.finishGeneration;
    // The end bypasses the update limit and is shown at once; a flush still waiting is cancelled
    // because this one covers it.
    s.flushScheduled = false;
    flush();
    pm::runOnUiThreadAfter(a->failed == 0 ? kFinishedShownSeconds : kFailedShownSeconds, [generation] {
      State& s = st();
      // If A finishes at 0 s and B at 3 s, both without failures, A's timer at 5 s does nothing
      // and B's clears the bar at 8 s.
      if (s.finishGeneration != generation) return;
      s.lastFinished.reset();
      flush();
    });
    const bool inFront = s.presenter.windowInFront ? s.presenter.windowInFront() : defaultWindowInFront();
    if (inFront) return;
    const std::string title = noticeTitle(a->title), body = noticeBody(message, a->failed);
    if (s.presenter.notify)
      s.presenter.notify(title, body, a->failed > 0);
    else
      defaultNotify(title, body, a->failed > 0);
  });
}

void shutdown() {
  State& s = st();
  if (s.shutDown) return;
  s.running.clear();
  s.lastFinished.reset();
  // Must come before shutDown is set, because flush() shows nothing after that. With both sources
  // empty it presents the state none, which clears the display.
  flush();
  s.shutDown = true;
  if (s.progress) {
    notify_notification_close(s.progress, nullptr);
    // Gives up the reference held since the notification was created; the pointer is then cleared
    // so nothing uses it again.
    g_object_unref(s.progress);
    s.progress = nullptr;
  }
}

void setPresenter(Presenter presenter) {
  st().presenter = std::move(presenter);
}

void setClockForTesting(std::function<double()> clock) {
  st().clock = std::move(clock);
}

// The installed presenter and clock stay in place, as does the notification object.
void resetForTesting() {
  State& s = st();
  s.running.clear();
  s.lastFinished.reset();
  s.finishGeneration = 0;
  s.lastFlush = -1e9;
  s.flushScheduled = false;
  s.shutDown = false;
}

} // namespace pm::longop
