// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file named from outside (a folder, a drop, the command line, an MCP call) for reading.
//
// Every reader of such a file goes through here: photos, sidecars, settings, profiles, LUTs. The
// open itself never waits (O_NONBLOCK, so a FIFO without a writer cannot hang it), anything but a
// regular file is refused with "not a regular file" (FIFOs, sockets, devices, folders), and the
// reads that follow block normally. An optional maximum size is checked before anything is
// allocated, so /dev/zero or a huge file behind a photo's name cannot make a reader allocate
// without bound. A file that shrinks while it is read gives what was read and an error, never
// bytes past its end. All functions are safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pm {

// No maximum size.
constexpr uint64_t kNoInputSizeLimit = UINT64_MAX;

enum class InputFileFailure {
  None,
  Open,       // open() or fstat() failed (missing file, no permission, name too long, ...)
  NotRegular, // a folder, FIFO, socket or device
  TooLarge,   // larger than the caller's maximum size
  NoMemory,   // the buffer for the whole file could not be allocated
  Read,       // read() failed
  Shrank,     // the file ended before the size fstat gave
};

// An open descriptor of a regular file, owned (closed on destruction). Move-only.
class InputFile {
public:
  InputFile() = default;
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path read-only (O_CLOEXEC | O_NONBLOCK | O_NOCTTY), refuses what is not a regular
  // file or is larger than maxSize, and clears O_NONBLOCK for the reads. What the path names is
  // looked at (stat) before the open, so a device or socket is refused without being opened; the
  // descriptor is checked again after it. On failure the result
  // is not valid and error (when given) holds a short lower-case English text:
  // "not a regular file", "file too large (N bytes, at most M)", or "open failed: <reason>".
  static InputFile open(const std::string& path, std::string* error = nullptr,
                        uint64_t maxSize = kNoInputSizeLimit);

  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int fd() const { return fd_; }
  // The size fstat gave at the open.
  uint64_t size() const { return size_; }
  // st_mtim of the open file, in nanoseconds since 1970 (0 when not valid).
  int64_t modificationTimeNs() const { return mtimeNs_; }
  InputFileFailure failure() const { return failure_; }
  // The errno value of a failed open (ENOENT for a missing file, ...); 0 otherwise.
  int openErrno() const { return errno_; }

  // Reads up to length bytes at offset, retrying interrupted reads and short reads until length
  // bytes are read or the file ends. Returns the count read, or -1 with errno set.
  ssize_t readAt(uint64_t offset, void* into, size_t length) const;

  // Reads the whole file (size() bytes from offset 0) into bytes. A read error or a file that
  // shrank leaves what was read in bytes and returns false with the error text.
  bool readAll(std::vector<uint8_t>& bytes, std::string* error = nullptr);
  bool readAll(std::string& bytes, std::string* error = nullptr);

  // Gives the descriptor up: the caller closes it. The object is then not valid.
  int release();
  // The descriptor as a stdio stream opened "rb" (the stream owns it; fclose closes it); null,
  // with the descriptor still owned here, when fdopen fails.
  FILE* releaseToStdio();

private:
  // Reads like readAt; returns the count read, with err the errno value of a failed read (0 when
  // length bytes came or the file ended first).
  size_t readSpan(uint64_t offset, uint8_t* into, size_t length, int& err) const;
  template <typename Buffer> bool readAllInto(Buffer& bytes, std::string* error);

  int fd_ = -1;
  uint64_t size_ = 0;
  int64_t mtimeNs_ = 0;
  InputFileFailure failure_ = InputFileFailure::None;
  int errno_ = 0;
  std::string path_; // for the fault hook
};

// What path names, looked at without opening it (links followed): None for a regular file,
// NotRegular for a FIFO, socket, device or folder, Open when it cannot be looked at (missing, no
// permission; the errno value in *err when given). For readers that decide before they open, so
// that they refuse with the same "not a regular file" as an open here.
InputFileFailure inputFileKind(const std::string& path, int* err = nullptr);

// Opens path as above and reads it whole. On failure bytes hold what was read (nothing when the
// open failed) and error the text; failure (when given) the kind.
bool readInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error = nullptr,
                   uint64_t maxSize = kNoInputSizeLimit, InputFileFailure* failure = nullptr);
bool readInputFile(const std::string& path, std::string& bytes, std::string* error = nullptr,
                   uint64_t maxSize = kNoInputSizeLimit, InputFileFailure* failure = nullptr);

// Fault injection for tests: a hook called before the open and before each read() returns 0
// to let it run, or an errno value to make it fail with (EINTR is retried like a real
// interruption). For Read, *length is the size of the coming read and may be lowered to make
// that read short; kInputFileEnd ends the file there, as if it had shrunk. Process-wide; null
// removes the hook.
enum class InputFileStep { Open, Read };
constexpr int kInputFileEnd = -1;
using InputFileFaultHook = int (*)(InputFileStep step, const std::string& path, size_t* length);
void setInputFileFaultHook(InputFileFaultHook hook);

} // namespace pm
