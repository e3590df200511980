// SPDX-License-Identifier: GPL-3.0-or-later
// Long batch operations (exports, publishing, sidecar work) shown outside the window: the summed
// progress in one desktop notification replaced in place, and a notice when one finishes while
// the window is not in front.
//
// begin, update and end may be called from any thread: they post their work to the UI thread
// and return at once; everything else is UI-thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::longop {

enum Kind : int32_t { kExport = 0, kQuickExport = 1, kPublish = 2, kShare = 3, kSidecars = 4, kGeneric = 5 };
// "export", "quickExport", "publish", "share", "sidecars"; "generic" for any other value.
const char* kindName(int32_t kind);

struct Activity {
  std::string title;
  int32_t kind = kGeneric;
  int32_t done = 0, total = 0, failed = 0; // never negative; total 0: not known
  std::string detail;                      // the latest detail; at the end, the closing message
  bool started = false;                    // registered on the UI thread
  bool ended = false;
};
using Handle = std::shared_ptr<Activity>;

Handle begin(const std::string& title, int32_t kind, int total);
void update(const Handle& activity, int done, int total, int failed, const std::string& detail);
void end(const Handle& activity, const std::string& message, int failed);
// Clears the progress for good (the orderly shutdown); the second call does nothing.
void shutdown();

// What the progress shows.
struct Progress {
  enum State { none, indeterminate, normal, error };
  State state = none;
  int32_t done = 0, total = 0; // with normal and error
  bool operator==(const Progress&) const = default;
};
// The summed progress of the running activities, else the last finished one, else none.
Progress summarize(const std::vector<Handle>& running, const Handle& lastFinished);

// A finish notice's title: the activity's title without a trailing "…" and full stops, or
// "Plovermark" when nothing is left.
std::string noticeTitle(const std::string& title);
// Its body: the message, and a line on the failed items when any failed.
std::string noticeBody(const std::string& message, int failed);

// Where progress and notices go (a libnotify notification by default), and whether the main
// window is in front. Tests install their own; empty members fall back to the defaults.
struct Presenter {
  std::function<void(const Progress&)> showProgress;
  std::function<void(const std::string& title, const std::string& body, bool failed)> notify;
  std::function<bool()> windowInFront;
};
void setPresenter(Presenter presenter);
// The clock of the update limit, in seconds; tests install a fake one.
void setClockForTesting(std::function<double()> clock);
// Forgets every activity and the shut-down state (tests only).
void resetForTesting();

} // namespace pm::longop
