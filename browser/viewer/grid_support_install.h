// SPDX-License-Identifier: GPL-3.0-or-later
// The program's wiring of the grid's thumbnails and probes into the grid coordinator.
#pragma once

namespace pm::browser {

// Fills the coordinator's support hooks (before the coordinator is made).
void installGridSupport();
// Stops the thumbnail pool and the probe queues at shutdown: running jobs finish, queued ones
// are dropped.
void stopGridSupport();

} // namespace pm::browser
