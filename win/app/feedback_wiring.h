// SPDX-License-Identifier: GPL-3.0-or-later
// The feedback service the program installs: crash capture at start, the sender once the stage
// is attached, the previous run's crash, and the stop at shutdown.
#pragma once

namespace pm::app {

// Installs the service and the facts reports take from the running program (the browser's
// state, the primary screen). Call once, before pm::feedback::prepareCrashCapture.
void installFeedbackService();

} // namespace pm::app
