// SPDX-License-Identifier: GPL-3.0-or-later
// The user's answer to what may leave this computer: crash reports with the daily health check,
// and automatic update checks. The first-run page of the welcome window asks it and the Privacy
// pane of the Settings window changes it; both store it here, and a stored answer takes effect at
// once (the updater's automatic check runs, a crash waiting from an earlier session is handed on).
//
// UI thread only.
#pragma once

#include <string>

namespace pm::consent {

// Where the choices can be changed later, as the first-run page names it (English; translated
// when drawn).
inline constexpr const char* kPlace = "Settings \xE2\x96\xB8 Privacy";
// That pane's English title in the Settings window.
inline constexpr const char* kPaneTitle = "Privacy";

struct Choices {
  bool diagnostics = false;     // crash reports and the daily health check
  bool automaticChecks = false; // automatic update checks
};

// What is in force now: both off until the first-run question has been answered, then what the
// stored preferences say (read as the reporting and the updater read them).
Choices current();

// Stores both choices and marks the question answered, then applies them at once: automatic
// checks on runs the updater's automatic check now, crash reports on hands a crash waiting from
// an earlier session on to the sender. Logs the answer.
void store(const Choices& choices);

} // namespace pm::consent
