// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic replacement of sidecars and undo snapshots, and the small file helpers they share.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace pm::xmp {

// A fresh temporary path beside the destination: "." + file name + "." + 8 random
// upper-case hex digits + ".tmp". Empty when the destination has no file name.
std::string temporaryPathFor(std::string_view destination);

// A sidecar temporary older than this belongs to a writer that was killed: a write takes
// milliseconds, and a live writer holds a lock on its temporary besides.
inline constexpr std::chrono::minutes kStaleSidecarTemporaryAge{10};
// A folder is looked through for them at most this often by one process.
inline constexpr std::chrono::seconds kStaleSidecarSweepInterval{60};

// Removes the folder's sidecar temporaries left by killed writers: names of temporaryPathFor's
// pattern for a ".xmp" or ".acr" file (any letter case), regular files last changed more than
// kStaleSidecarTemporaryAge ago and locked by no writer. Returns how many went. Unless force, a
// folder swept less than kStaleSidecarSweepInterval ago is left alone. Every sidecar write and
// every folder scan calls it; any thread.
size_t sweepStaleSidecarTemporaries(std::string_view folder, bool force = false);

// Whether a file name is of temporaryPathFor's pattern for a sidecar.
bool isSidecarTemporaryName(std::string_view name);

// Writes bytes to the temporary path, flushes them to disk and renames the file over the
// destination, then flushes the folder. A destination that is a symbolic link is written
// through to the file it points to; the destination's permission bits are kept. A
// destination whose owner-write bit is clear is refused (checked from the mode, so it holds
// for root too). On failure the destination keeps its old bytes and no temporary remains.
bool writeThroughTemporary(std::string_view destination, std::string_view temporary, std::string_view bytes,
                           std::string* error);

// writeThroughTemporary with temporaryPathFor(destination). The folder must exist.
bool writeFileAtomically(std::string_view destination, std::string_view bytes, std::string* error);

// True when the folder exists as a directory afterwards (parents are created as needed).
bool ensureFolder(std::string_view folder, std::string* error);

// True when a file was removed; "the file does not exist" when there was none.
bool deleteFile(std::string_view path, std::string* error);

// Sets *error (when not null) to text, plus ": " and the system message when code != 0.
void setFileError(std::string* error, std::string_view text, int errorCode);

} // namespace pm::xmp
