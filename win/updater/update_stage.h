// SPDX-License-Identifier: GPL-3.0-or-later
// The staging run: downloads the chosen package into the updates folder (or reuses a verified
// copy there), checks its size and signature, unpacks it into a staging folder and checks the new
// executable's version note. It installs nothing: it publishes one StageResult and posts it.
//
// stage_worker runs on the updater's worker thread; it touches only the state's atomics and, for
// its result, the mutex.
#pragma once

#include "win/updater/update_state.h"

#include <string>

namespace vxupdate {

inline constexpr int32_t kDownloadTimeoutMs = 60000;
// Progress notices from a download are at least this far apart.
inline constexpr int64_t kProgressNoticeMs = 100;

// "update-" + the version token + ".zip" (".msixbundle" for a bundle).
std::string package_file_name(const std::string& version, bool bundle);
// "staging-" + the version token.
std::string staging_dir_name(const std::string& version);

// The whole staging run for item; returns once its result is posted (exactly once).
void stage_worker(void* owner, AppcastItem item);

// The download callback: stores the counts, posts a progress notice at most every 100 ms, and
// answers false once a cancel was requested. lastNoticeMs is the run's own (starts negative).
bool download_progress(void* owner, uint64_t done, uint64_t total, int64_t& lastNoticeMs);

} // namespace vxupdate
