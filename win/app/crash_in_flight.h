// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a run after one that crashed: what the crash-in-flight marker says the last run
// was doing is not done again at once (a plug-in that crashed is turned off until the user turns
// it on again, a photo whose decode crashed is skipped once), and the user is told.
#pragma once

#include "foundation/in_flight.h"

#include <string>

namespace pm::app {

// What the start tells the user: a short line and what to do about it.
struct CrashNotice {
  std::string text; // empty when the last run left nothing
  std::string detail;
};

// Opens this run's marker, installs the program's fatal-signal handler and takes up what the
// last run left: the notice to show. Call once, early.
CrashNotice takeUpCrashInFlight();

// Takes up one record: the notice it gives.
CrashNotice takeUpRecord(const pm::inflight::Record& record);

} // namespace pm::app
