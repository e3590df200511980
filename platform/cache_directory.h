// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail cache's root folder and the replacement of its files.
//
// Every function may be called from any thread; none keeps state (but the test hook).
#pragma once

#include <string>
#include <string_view>

namespace pm::platform {

// message + " (errno " + code + ": " + the system's text + ")".
std::string cacheErrorText(std::string_view message, int code);

// True when path is a folder and carries a CACHEDIR.TAG (written once, when missing), which tells
// backup and indexing tools to leave it out. Failures, in *error when given:
// cacheErrorText("the cache directory does not answer", errno), "the cache root is not a
// directory", cacheErrorText("could not mark the cache directory as not content indexed", errno).
bool prepareCacheDirectory(std::string_view path, std::string* error = nullptr);

// Moves a finished temporary file over the cache file it replaces (rename, then the folder is
// synced). A move refused with EBUSY is tried again after 10, 20, 30, 40, 50 and 60 ms (six
// attempts in all); any other failure gives up at once. On failure the old cache file is
// unchanged, the temporary stays where it was, and *error (when given) is
// cacheErrorText("could not move the temporary file over the cache file", errno).
bool replaceCacheFile(std::string_view temporaryPath, std::string_view targetPath,
                      std::string* error = nullptr);

// Tests: the wait between attempts (milliseconds) goes to sleep instead; null restores the real
// wait. Process-wide.
void setCacheRetrySleepForTesting(void (*sleep)(int milliseconds));

} // namespace pm::platform
