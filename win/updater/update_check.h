// SPDX-License-Identifier: GPL-3.0-or-later
// The update check: the start-up step, the automatic-check policy, manual checks, the feed fetch
// on the worker thread, what a feed or staging result means for this copy, and the stop.
//
// UI thread unless noted; owner is the main window, which owns every dialog (may be null).
#pragma once

#include "win/updater/update_state.h"

#include <string>

namespace vxupdate {

// Preferences of the policy.
inline constexpr const char* kLaunchedBeforeKey = "PMUpdateLaunchedBefore";
inline constexpr const char* kAutomaticChecksKey = "SUEnableAutomaticChecks";
inline constexpr const char* kLastCheckKey = "PMUpdateLastCheck";
// The least time between two automatic checks, in seconds.
inline constexpr int64_t kCheckInterval = 600;
inline constexpr int32_t kFeedTimeoutMs = 15000;

// The clean-up, then (with an owner, unless PM_NO_SPLASH is set and does not start with "0")
// the automatic policy through the hub.
void startup(void* owner);
void auto_check(void* owner);
// Starts a feed fetch unless one runs (it then goes on with its own manual flag); while staging
// runs it only brings the download window forward.
void check_start(void* owner, bool manual);
// Worker thread: fetches and reads the feed, stores the result and posts it.
void feed_worker(void* owner, bool manual);
// The hub message: 0 automatic policy, 1 feed result, 2 progress, 3 staging result.
void hub_message(void* owner, int32_t kind, intptr_t lParam);
// Asks a running staging run to stop and joins the worker; closes the download window.
void stop();
void hub_window_set(void* window);
void hooks_install(std::function<bool()> can_install, std::function<std::string()> document_to_reopen,
                   std::function<void()> quit);
void worker_reap();
void progress_close();
// Starts the worker with body; false (flag left to the caller) when it cannot be started.
bool worker_start(std::function<void()> body);

bool pref_bool(const std::string& key, bool fallback);
double pref_number(const std::string& key, double fallback);
std::string pref_string(const std::string& key, const std::string& fallback = {});
void pref_set_bool(const std::string& key, bool value);
void pref_set_number(const std::string& key, double value);
void pref_set_string(const std::string& key, const std::string& value);

// Forgets the results, flags, hooks and hub window (tests; no worker may run).
void reset_for_testing();

} // namespace vxupdate
