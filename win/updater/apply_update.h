// SPDX-License-Identifier: GPL-3.0-or-later
// The helper run: the process started with "--apply-update" waits for the application to end,
// swaps the staged files into the application folder (each old file set aside as ".bak" first,
// everything put back when a step fails), removes the staging folder and the package, relaunches
// the program and exits. It logs to apply.log and speaks to the user only when nothing was
// installed. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vxupdate {

struct ApplyArgs {
  std::string staging;
  uint32_t processId = 0; // 0: nothing to wait for
  std::string appFolder;
  std::string document;
};

struct SwapOptions {
  // Copies source to target; false with a text on failure. Empty: copy_with_retry.
  std::function<bool(const std::string& source, const std::string& target, std::string& error)> copy;
  std::function<void(const std::string& line)> log; // may be empty
};

// The longest the helper waits for the application to end.
inline constexpr int kAppExitWaitMs = 60000;

// True when argv asks for a helper run: then exitCode is set to its result (0 installed, 1 not).
bool run_apply_update(int argc, char** argv, int& exitCode);
bool parse_apply_args(int argc, char** argv, ApplyArgs& args);
int apply_update(const ApplyArgs& args);
// Installs every staged file; false with the error text when anything failed (all put back).
// notRestored (when given) receives the first old file that could not be put back, or empty.
bool swap_in_staged_files(const std::string& staging, const std::string& appFolder,
                          const SwapOptions& options, std::string& error, std::string* notRestored = nullptr);
// The staged files' relative paths, sorted by bytes; empty for a missing, linked or non-folder
// staging folder. Nothing (error "the staging folder could not be read") when the walk failed.
std::optional<std::vector<std::string>> list_staged_files(const std::string& staging);

// The helper's message box: title, text and whether it warns (else an error). Default: standard error.
void set_helper_message_box(
    std::function<void(const std::string& title, const std::string& text, bool warning)> box);
// Test hooks, empty to restore: a fault in the walk of the staging folder (true fails it at that
// path); a rename fault (an errno, 0 lets it run); the wait limit for the application's end.
void set_walk_fault_for_testing(std::function<bool(const std::string& path)> fault);
void set_rename_fault_for_testing(std::function<int(const std::string& from, const std::string& to)> fault);
void set_exit_wait_for_testing(int milliseconds);

} // namespace vxupdate
