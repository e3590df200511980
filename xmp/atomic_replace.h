// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic replacement of sidecars and undo snapshots, and the small file helpers they share.
#pragma once

#include <string>
#include <string_view>

namespace pm::xmp {

// A fresh temporary path beside the destination: "." + file name + "." + 8 random
// upper-case hex digits + ".tmp". Empty when the destination has no file name.
std::string temporaryPathFor(std::string_view destination);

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
