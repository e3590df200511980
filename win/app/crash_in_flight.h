// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a run after one that crashed: what the crash-in-flight marker says the last run
// was doing is not done again at once (a plug-in that crashed is turned off until the user turns
// it on again, a photo whose decode crashed is skipped once), and the user is told.
#pragma once

#include "foundation/in_flight.h"

#include <string>

namespace pm::app {

// Opens this run's marker, installs the program's fatal-signal handler and takes up what the
// last run left. The notice to show, empty when the last run left nothing. Call once, early.
std::string takeUpCrashInFlight();

// Takes up one record: the notice it gives.
std::string takeUpRecord(const pm::inflight::Record& record);

} // namespace pm::app
