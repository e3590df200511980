// SPDX-License-Identifier: GPL-3.0-or-later
// The file and thread services every export shares: pictures written into part files that take
// their free names only when whole and on the disk, the one writer of their bytes,
// whole-file reads and writes with their error texts, the removal of a half-written file, the
// neutral sidecar of an export that lands beside a same-named picture, detached work threads, and
// the count of export runs in progress.
//
// Every function may be called from any thread (export workers and the UI thread); they share
// nothing but the file system and the run counter. None throws: failures are results, with the
// texts below written into the optional error string.
#pragma once

#include "foundation/imageio/image_encoder.h"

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

// The name the n-th candidate of a free-name search has: stem + "." + extension for the first, then
// stem + separator + n + "." + extension (" " gives "IMG_0001 2.jpg", "-" gives "IMG_0001-2.jpg").
std::string freeNameCandidate(const std::string& stem, const std::string& extension,
                              std::string_view separator, int n);

// Eight hex digits unlikely to repeat within the process or across processes (the clock, the
// process id and a counter mixed; not secret), for temporary file names. Any thread.
std::string uniqueFileToken();

// Makes the hidden part file a picture is written into before it takes its name, in folder:
// "." + stem + ".plovermark-part-" + this process's id + "-" + 8 hex digits + "." + extension,
// created exclusively and empty. Part files of processes that have ended (a killed export) are
// removed from the folder first. On failure: "the destination file could not be created (error …)".
std::optional<std::string> createPartFile(const std::string& folder, const std::string& stem,
                                          const std::string& extension, std::string* error = nullptr);

// Removes the part files in folder left by processes that have ended; those of running processes
// (this one's included) are being written and stay.
void removeStalePartFiles(const std::string& folder);

// Makes the finished part file's bytes durable (synced to the disk), then gives it the first free
// name in folder (freeNameCandidate's order up to 99999, passing over the source's own path) in one
// step that fails when the name exists (a rename that never replaces, or a hard link where the file
// system has no such rename), so two exports never take one name and a name never holds a file that
// is not whole, not even after a power cut. The final path; on failure the part file is removed and
// *error says "the converted file could not be written to the disk (error …)", "no free file name
// was found in the destination folder" or "the converted file could not be given its name (error
// …)". Blocks while the disk takes what the writer left it. A stop flag (when given) raised before
// the name is taken removes the part file instead (none, and no error): once raiseStop has
// returned, no file of the run gets its name.
std::optional<std::string> claimFreeName(const std::string& partFile, const std::string& folder,
                                         const std::string& stem, const std::string& extension,
                                         std::string_view separator, const std::string& sourcePath,
                                         std::string* error = nullptr,
                                         const std::atomic<bool>* stop = nullptr);

// The whole road of one output: a part file made, written by write (which returns false with the
// reason in its argument and must leave the part file as the only thing it wrote; it need not sync
// it), then given the first free name by claimFreeName; the part file is removed on any failure. A
// photo gets its neutral sidecar under the final name when neutralSidecar is set. The final path,
// or none with the reason in *error. (part_file_claims.h has the road whose claim runs while the
// caller goes on.) stop as claimFreeName takes it.
std::optional<std::string>
writeUnderFreeName(const std::string& folder, const std::string& stem, const std::string& extension,
                   std::string_view separator, const std::string& sourcePath, bool neutralSidecar,
                   const std::function<bool(const std::string& partFile, std::string* error)>& write,
                   std::string* error = nullptr, const std::atomic<bool>* stop = nullptr);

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

// The one writer of every export's files: replaces the contents of the existing (part) file at path
// with bytes in place, keeping its mode, or with create makes the file when there is none. The
// disk takes the bytes as they are written (pm::WriteBehind), but they are not synced here: a part
// file is synced by its claim (claimFreeName) and a file moved anywhere else must be synced by the
// one who moves it. "the destination file could not be opened (error …)" when the file is gone (or
// a folder); "the destination file could not be written (error …)" when a write fails, the file
// left for the caller to remove.
bool writeWholeFile(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                    bool create = false);

// writeWholeFile for a file coded as it is written (a full-size TIFF is never held whole): code
// writes it through the sink it is given (the bytes it appends go out as writeWholeFile's do; the
// few it writes again over earlier ones in place) and returns false with its own reason in why.
// written, or fileFailed with writeWholeFile's texts in *error (the sink's first failure stops the
// coding), or coderFailed with code's reason in *error; after a failure the file holds a part of
// the coded file, left for the caller to remove.
enum class CodedWrite { written, fileFailed, coderFailed };
CodedWrite
writeFileAsCoded(const std::string& path,
                 const std::function<bool(vxlib::imageio::EncodeSink& sink, std::string* why)>& code,
                 std::string* error = nullptr, bool create = false);

// Reads a whole regular file into out when it is at most limit bytes; out is left empty on any
// failure.
bool readWholeFile(const std::string& path, std::string& out, uint64_t limit);

// Deletes a half-written destination file; a missing path or a folder is left alone, and a
// failure is only logged.
void removePartialFile(const std::string& path);

// Gives an exported photo an empty sidecar of its own ("IMG_0001.jpg.xmp") when it lies beside a
// picture of the same stem; what happened is only logged. Never for a PDF.
void writeNeutralSidecar(const std::string& targetPath);

// Runs work once on a new thread with a 16 MiB stack, at nice 5 with lowPriority. False when the
// thread could not be started: work is then destroyed without running. The thread is joined once
// it has ended, by the next start or by waitForWorkThreads.
bool startWorkThread(std::function<void()> work, bool lowPriority);

// The same for a thread that runs as long as the program (a queue's): never joined.
bool startLastingWorkThread(std::function<void()> work, bool lowPriority);

// Runs work on a new thread of the same kind and returns once that thread has ended (joined).
// False when the thread could not be started: work is then destroyed without running.
bool runOnWorkThread(std::function<void()> work, bool lowPriority);

// Waits until every thread of startWorkThread has ended, its per-thread cleanup included. A
// program that exits when its export is done calls it first: a thread still ending (the libraries'
// per-thread cleanup) while the process runs its exit handlers can free the same memory twice.
void waitForWorkThreads();

// Fault injection for tests: called before a file is created, before a folder's write access is
// asked, before a part file takes a name (path: the name), before a partial file is removed and
// before a part file's bytes are synced (Sync, path: the part file); returns 0 to let the step
// run, or an errno value to make it fail with. Process-wide; null removes the hook.
enum class ExportFileStep { Create, FolderAccess, Claim, Remove, Sync };
using ExportFileFaultHook = int (*)(ExportFileStep step, const std::string& path);
void setExportFileFaultHook(ExportFileFaultHook hook);

} // namespace pm::exportsvc
