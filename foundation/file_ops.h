// SPDX-License-Identifier: GPL-3.0-or-later
// File-manager operations of the compatibility layer: whole-file reads and (atomic) writes,
// folders, removal of trees, existence, size, modification time and resource listings.
//
// Paths are UTF-8 texts used as given (no normalisation). Every operation may be called from
// any thread and keeps no state. Failures are results: false, 0, an empty text or list, and,
// where the caller passes one, an ns::Error with code 0, an empty detail and a message that
// is either one of the texts below (naming the path's last component) or the system's text
// for the error.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/compat/ns_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

using Bytes = std::vector<uint8_t>;

// Reads the whole file into bytes. Fails with "The file “name” could not be opened." when it
// cannot be opened (bytes untouched), "… could not be read." when it is not a regular file (a
// folder, FIFO, socket or device: bytes emptied, and never a wait for a writer) or when reading
// fails (bytes then keep what was read).
bool readFile(std::string_view path, Bytes& bytes, Error* error);
// The bytes alone: empty when the file cannot be opened, what was read when reading fails.
Bytes readFile(std::string_view path);
// The file's bytes as a text, unchanged (the encoding number is ignored); empty on failure.
std::string readFileText(std::string_view path, int encoding, Error* error);

// Writes bytes to path. Atomically: through a temporary beside the target (the target's name
// + ".plovermark-tmp" + a unique suffix), fsync, rename, so the file holds the old or the
// complete new content, never a mix. Otherwise in place (a failure may leave a partial file).
// A target whose owner-write bit is clear is refused. Any failure: "… could not be saved."
bool writeToFile(const Bytes& bytes, std::string_view path, bool atomically, Error* error);
bool writeToFile(const Bytes& bytes, std::string_view path, bool atomically);

// Whether anything exists at path (links followed).
bool fileExists(std::string_view path);
// Size in bytes of a regular file (links followed); 0 for anything else or on failure.
uint64_t fileSize(std::string_view path);
// Last modification in seconds since 2001-01-01 UTC (links followed); 0 on failure.
double fileModificationTime(std::string_view path);

// Creates the folder (and with intermediates every missing parent). An existing folder is
// success, an existing file of that name is not. attributes is ignored.
bool createDirectory(std::string_view path, bool intermediates, const Any& attributes, Error* error);

// Removes a file, a link (never what it points to) or a folder with everything in it. A
// missing path counts as removed.
bool removeItem(std::string_view path, Error* error);

// Full paths of the regular files (links followed) in the program's resource folder
// "Resources/subfolder" beside the executable (else "subfolder" beside it) whose extension
// equals extension ignoring ASCII case, sorted by bytes. Not recursive. A folder that cannot
// be listed gives an empty list; one whose listing fails part-way gives what was found.
std::vector<std::string> resourcePaths(std::string_view extension, std::string_view subfolder);

// Fault injection for tests (process-wide; null removes the hook). Called before a folder is
// opened for listing (entry == -1) and before each further entry is read (entry = entries
// read so far); a non-zero errno value makes that step fail with it.
using FolderWalkFaultHook = int (*)(const std::string& folder, int entry);
void setFolderWalkFaultHook(FolderWalkFaultHook hook);

} // namespace ns
