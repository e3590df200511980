// SPDX-License-Identifier: GPL-3.0-or-later
// The file and thread services every export shares: free names reserved by exclusive creation,
// whole-file reads and writes with their error texts, the removal of a half-written file, the
// neutral sidecar of an export that lands beside a same-named picture, detached work threads, and
// the count of export runs in progress.
//
// Every function may be called from any thread (export workers and the UI thread); they share
// nothing but the file system and the run counter. None throws: failures are results, with the
// texts below written into the optional error string.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pm::exportsvc {

// The number of export runs in progress: Convert, quick export and the headless convert count
// themselves in while they run. Process-wide, never freed; changed only atomically.
std::atomic<int32_t>& exportsRunning();

// Counts one run in for its lifetime, also when the run ends by an exception.
class ExportRunScope {
public:
  ExportRunScope() { exportsRunning().fetch_add(1); }
  ~ExportRunScope() { exportsRunning().fetch_sub(1); }
  ExportRunScope(const ExportRunScope&) = delete;
  ExportRunScope& operator=(const ExportRunScope&) = delete;
};

// The message, then " (error " + code + ": " + the system's text for it + ")".
std::string systemErrorText(std::string_view message, int code);

// Reserves the first free name in folder: stem + "." + extension, then stem + " 2." + extension
// and so on up to 99999. A candidate that is the source itself or where anything exists is
// passed over. The returned file exists, empty, made by this call. On failure: the creation's
// error text, or "no free file name was found in the destination folder".
std::optional<std::string> findFreeName(const std::string& folder, const std::string& stem,
                                        const std::string& extension, const std::string& sourcePath,
                                        std::string* error = nullptr);

// Creates a new empty file, never opening an existing one. A hidden file is one whose name
// begins with "." (the caller names it so; hidden changes nothing else). *existed (when given)
// is set false on entry and true when the only failure was that something of that name exists;
// any other failure writes "the destination file could not be created (error …)" into *error.
bool createNewFile(const std::string& path, bool hidden, bool* existed = nullptr,
                   std::string* error = nullptr);

// Makes one folder (mode 0777 before the umask). False with the errno in *code (EEXIST when
// anything is there already); the Create fault step runs first.
bool createFolder(const std::string& path, int* code);

// Something (file or folder) exists at the path (links followed).
bool pathExists(const std::string& path);
// The path exists and is a folder.
bool isDirectory(const std::string& path);
// A folder whose owner-write bit is set, on a mount that is not read-only, that the process may
// add files to.
bool canWriteFolder(const std::string& path);

// Replaces the contents of the reserved file at path with bytes (atomically, keeping its mode).
// "the destination file could not be opened (error …)" when the file is gone; "the destination
// file could not be written (error …)" when the write fails, the reserved file left as it was.
bool writeWholeFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Reads a whole regular file into out when it is at most limit bytes; out is left empty on any
// failure.
bool readWholeFile(const std::string& path, std::string& out, uint64_t limit);

// Deletes a half-written destination file; a missing path or a folder is left alone, and a
// failure is only logged.
void removePartialFile(const std::string& path);

// Gives an exported photo an empty sidecar of its own ("IMG_0001.jpg.xmp") when it lies beside a
// picture of the same stem; what happened is only logged. Never for a PDF.
void writeNeutralSidecar(const std::string& targetPath);

// Runs work once on a new detached thread with a 16 MiB stack, at nice 5 with lowPriority.
// False when the thread could not be started: work is then destroyed without running.
bool startWorkThread(std::function<void()> work, bool lowPriority);

// Fault injection for tests: called before a file is created, before a folder's write access is
// asked and before a partial file is removed; returns 0 to let the step run, or an errno value
// to make it fail with. Process-wide; null removes the hook.
enum class ExportFileStep { Create, FolderAccess, Remove };
using ExportFileFaultHook = int (*)(ExportFileStep step, const std::string& path);
void setExportFileFaultHook(ExportFileFaultHook hook);

} // namespace pm::exportsvc
