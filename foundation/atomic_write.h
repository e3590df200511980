// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file atomically: a temporary beside it, fsync, rename over it, fsync the folder.
//
// Readers of the target see either the old file or the complete new one, also when the
// writing process is killed. A failed write leaves the old file untouched and no temporary
// behind; temporaries left by a killed writer are removed by the next write of the same
// target. Safe to call from any thread; two writers of one target race on the rename and the
// last rename wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pm {

enum class AtomicWriteFailure {
  None,
  InvalidPath, // no file name, the target is not a regular file, or a link loop
  ReadOnly,    // the target's owner-write bit is clear
  CreateTemp,  // the temporary file could not be created (missing or unwritable folder, ...)
  Write,       // writing the bytes failed
  Sync,        // fsync of the temporary failed
  Rename,      // the rename over the target failed
};

struct AtomicWriteResult {
  bool ok = false;
  AtomicWriteFailure failure = AtomicWriteFailure::None;
  int errorNumber = 0; // errno of the failed step, 0 on success
  std::string error;   // short lower-case English text naming the step and the system's reason

  explicit operator bool() const { return ok; }
};

struct AtomicWriteOptions {
  // The temporary's name is the target's file name, this suffix, "." and six unique characters
  // ("settings.json.plovermark-tmp.Ab12Cd"). Stale temporaries are those starting with the
  // target's file name, this suffix and ".".
  std::string_view tempSuffix = ".plovermark-tmp";
  // When non-empty, the caller's own temporary file name (no folder), which already carries a
  // unique random token; it is created exclusively as given (or with "." and a number after it,
  // when another writer's clean-up took the first the moment it was made). Stale temporaries are
  // then those whose names start with staleTempPrefix (none are removed when it is empty).
  std::string_view tempName;
  std::string_view staleTempPrefix;
  // Permission bits of a new file, before the process's umask; a replaced file keeps its mode.
  unsigned newFileMode = 0666;
};

// Writes bytes to path atomically. A symbolic link at path is written through to the file it
// points to. The target's folder must exist.
AtomicWriteResult atomicWriteFile(const std::string& path, std::string_view bytes,
                                  const AtomicWriteOptions& options = {});

// Moves a finished temporary file over target (one rename, so readers see the old file or the
// new one) and makes the move durable by syncing the folder. On failure the temporary stays
// where it was and the failure is Rename with the system's errno. Runs the Rename fault step.
AtomicWriteResult renameOver(const std::string& temporaryPath, const std::string& targetPath);

// Writes all bytes to an open descriptor, in pieces the kernel accepts, retrying after
// interruptions and short writes; false with err set on failure. The same loop (and the same
// Write fault step) as an atomic write, for callers that write a file in place.
bool writeAllBytes(int fd, std::string_view bytes, int& err);
// The same at a position of the file (pwrite: the descriptor's own offset does not move), for a
// writer that goes back over a few bytes it wrote before.
bool writeAllBytesAt(int fd, std::string_view bytes, uint64_t offset, int& err);

// Fault injection for tests: the steps of a write that a hook can make fail.
enum class AtomicWriteStep { CreateTemp, Write, Sync, Rename };

// Called before each step; returns 0 to let it run, or an errno value to make it fail with.
// For Write, *length is the size of the coming write() call and may be lowered to simulate a
// short write (length is null for the other steps). For Write only, returning
// kAtomicWriteFakeWrite counts *length bytes as written without writing them, so that tests can
// drive sizes past 4 GiB without a real file of that size. Process-wide; null removes the hook.
constexpr int kAtomicWriteFakeWrite = -1;
using AtomicWriteFaultHook = int (*)(AtomicWriteStep step, std::size_t* length);
void setAtomicWriteFaultHook(AtomicWriteFaultHook hook);

} // namespace pm
