// SPDX-License-Identifier: GPL-3.0-or-later
// The portable install: the new executable is copied into the updates folder as the helper
// ("apply", with the program module beside it) and started with "--apply-update" and its
// arguments; the application then quits and the helper swaps the files. An application folder
// that cannot be written gets the verified package in the Downloads folder instead.
//
// UI thread only (inside the dialog flow), except the small helpers, which any thread may call.
#pragma once

#include "win/updater/update_state.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vxupdate {

// The file the write probe creates (and removes at once) in the folder under test.
inline constexpr const char* kWriteProbeName = ".plovermark-write-probe";

void install_portable(void* owner, const StageResult& staged);
void offer_downloads_copy(void* owner, const StageResult& staged, const std::string& appFolder);
// Whether a file can be created in folder (the probe leaves nothing behind).
bool dir_is_writable(const std::string& folder);
// Everything before the last "/" ("." when there is none), without the separator.
std::string parent_dir(const std::string& path);
// The user's Downloads folder (GLib's), or empty.
std::string downloads_dir();
// Starts program with the argument vector (argv[0] is the program) in folder, not waited for.
// The started process's id, or -1 with errno's text in error.
pid_t spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder, std::string* error = nullptr);
// Starts the application's executable from its folder, with the document when one is given.
void relaunch_app(const std::string& appFolder, const std::string& document);

// Test hooks, empty to restore: a write-probe failure (true fails the probe); the Downloads folder.
void set_write_probe_fault_for_testing(std::function<bool(const std::string& folder)> fault);
void set_downloads_dir_for_testing(std::function<std::string()> folder);

} // namespace vxupdate
