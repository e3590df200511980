// SPDX-License-Identifier: GPL-3.0-or-later
// The develop core's bookkeeping mutex: the noise-profile cache, the pending-measurement
// registry, the set of measured paths, the noise-profile folder and the noise-reduction memo all
// live under this one lock. It is held only for a lookup or an insertion, never across work.
#pragma once

#include <mutex>

namespace pm::develop {

std::mutex& JWDevelopCoreLock();

} // namespace pm::develop
