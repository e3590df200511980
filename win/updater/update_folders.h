// SPDX-License-Identifier: GPL-3.0-or-later
// The updates folder, the updater's two plain-text logs, the start-up clean-up of leftovers, and
// the small file helpers the other updater parts share.
//
// Everything here is best effort and silent, except copy_with_retry, which reports its failure.
// log_line takes no lock: each call opens the file, appends one line and closes it, from any
// thread and from the helper process alike.
#pragma once

#include <functional>
#include <string>

namespace vxupdate {

// The program's own executable and its helper copy, as named in the application and updates folders.
inline constexpr const char* kExecutableName = "plovermark";
inline constexpr const char* kHelperName = "apply";
// The program module the executable loads from its own folder: it must sit beside the helper too.
inline constexpr const char* kHelperLibraries[] = {"libplovermark_main.so"};

// $XDG_DATA_HOME/plovermark/updates (without a trailing "/"), or empty when no data folder can
// be found. Never created here.
std::string updates_dir();

// Appends "%Y-%m-%d %H:%M:%S", two spaces, message and "\n" to the file name in the updates
// folder (created when missing); nothing when that fails.
void log_line(const std::string& fileName, const std::string& message);
// log_line to "updater.log" and "apply.log".
void updater_log(const std::string& message);
void apply_log(const std::string& message);

// Removes the helper and its library from the updates folder, and every package and staging
// folder whose version is not newer than the running program; logs "cleaned up <name>" for each.
void cleanup_updates();

// The running executable's path (/proc/self/exe), or empty.
std::string exe_path();

// Removes the folder with everything in it (links are removed, never followed); silent.
void remove_tree(const std::string& path);

// Copies source over target (the source's mode kept), up to 20 attempts 300 ms apart; the
// system's text for the last error in error when all fail.
bool copy_with_retry(const std::string& source, const std::string& target, std::string* error = nullptr);

// The attempts and pause of copy_with_retry and the helper's renames.
inline constexpr int kRetryAttempts = 20;
inline constexpr int kRetryPauseMs = 300;

// Test hooks: the pause between attempts (default: sleeping kRetryPauseMs), and a fault that
// makes one copy attempt fail with the errno it returns (0 lets it run). Empty restores.
void set_retry_pause_for_testing(std::function<void()> pause);
void retry_pause();
void set_copy_fault_for_testing(
    std::function<int(const std::string& source, const std::string& target)> fault);

} // namespace vxupdate
