// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file named from outside for reading: no hang on FIFOs or devices, bounded sizes.
#include "foundation/input_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace pm {

// Named, not anonymous: this file may be compiled together with others of the library.
namespace input_file_detail {

// Largest single read() request; the kernel caps one call near 2 GiB anyway.
constexpr size_t kMaxReadChunk = size_t(1) << 30;

// Read and written from several threads without a lock. The release store in setInputFileFaultHook
// pairs with the acquire load in injectedFault, so what a thread prepared before setting a hook is
// visible to the thread that calls it.
std::atomic<InputFileFaultHook> gFaultHook{nullptr};

int injectedFault(InputFileStep step, const std::string& path, size_t* length) {
  InputFileFaultHook hook = gFaultHook.load(std::memory_order_acquire);
  return hook ? hook(step, path, length) : 0;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// strerrordesc_np gives an untranslated text and null for a number it does not know, so ENOENT
// reads "open failed: No such file or directory" and an unknown 9999 reads "open failed: error
// 9999".
std::string reasonText(const char* what, int err) {
  const char* reason = strerrordesc_np(err);
  return std::string(what) + ": " + (reason ? reason : "error " + std::to_string(err));
}

std::string noMemoryText(uint64_t size) {
  return "not enough memory to read " + std::to_string(size) + " bytes";
}

// Clears bytes first, so a failed open does not leave the caller's earlier content there. readAll
// runs only on a valid file, so the failure copied out is the one open set, or else the one
// readAll set.
template <typename Buffer>
bool readWhole(const std::string& path, Buffer& bytes, std::string* error, uint64_t maxSize,
               InputFileFailure* failure) {
  bytes.clear();
  InputFile file = InputFile::open(path, error, maxSize);
  bool ok = file.valid() && file.readAll(bytes, error);
  if (failure) *failure = file.failure();
  return ok;
}

} // namespace input_file_detail

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_), mtimeNs_(other.mtimeNs_), failure_(other.failure_),
      errno_(other.errno_), path_(std::move(other.path_)) {
  // Ownership moves with the descriptor: without this both destructors would close the same
  // number, which another thread may have reused by then.
  other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Assigning an object to itself would otherwise close its descriptor and then drop it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    mtimeNs_ = other.mtimeNs_;
    failure_ = other.failure_;
    errno_ = other.errno_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

InputFileFailure inputFileKind(const std::string& path, int* err) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    // An empty path never reaches stat, so errno would be a leftover of some earlier call; ENOENT
    // is given instead, as open does. When stat succeeds *err is not written.
    if (err) *err = path.empty() ? ENOENT : errno;
    return InputFileFailure::Open;
  }
  return S_ISREG(st.st_mode) ? InputFileFailure::None : InputFileFailure::NotRegular;
}

InputFile InputFile::open(const std::string& path, std::string* error, uint64_t maxSize) {
  InputFile file;
  // Set ahead for the early returns below; the refusals for type and size replace it, and only the
  // end of the function sets None.
  file.failure_ = InputFileFailure::Open;
  if (path.empty()) {
    file.errno_ = ENOENT;
    input_file_detail::setError(error, "open failed: empty path");
    return file;
  }
  // Only a positive value fails the open; 0 and kInputFileEnd let it go on. The hook gets a null
  // length at this step.
  if (const int err = input_file_detail::injectedFault(InputFileStep::Open, path, nullptr); err > 0) {
    file.errno_ = err;
    input_file_detail::setError(error, input_file_detail::reasonText("open failed", err));
    return file;
  }
  // What the name shows is looked at before it is opened: opening a device can have effects of
  // its own (a tape rewinds, a watchdog starts), and a Unix socket cannot be opened at all.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    file.errno_ = errno;
    input_file_detail::setError(error, input_file_detail::reasonText("open failed", file.errno_));
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.failure_ = InputFileFailure::NotRegular;
    input_file_detail::setError(error, "not a regular file");
    return file;
  }
  // O_NONBLOCK: should the name be swapped for a FIFO after the look, the open must not wait for
  // a writer; the descriptor's own type check below refuses it. O_NOCTTY: a terminal named by
  // the path must not become our controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    file.errno_ = errno;
    input_file_detail::setError(error, input_file_detail::reasonText("open failed", file.errno_));
    return file;
  }
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno.
    file.errno_ = errno;
    ::close(fd);
    input_file_detail::setError(error, input_file_detail::reasonText("open failed", file.errno_));
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    file.failure_ = InputFileFailure::NotRegular;
    input_file_detail::setError(error, "not a regular file");
    return file;
  }
  const uint64_t size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  // The limit itself is allowed: with maxSize 100, a file of 100 bytes opens and one of 101 is
  // refused.
  if (size > maxSize) {
    ::close(fd);
    file.failure_ = InputFileFailure::TooLarge;
    input_file_detail::setError(error, "file too large (" + std::to_string(size) + " bytes, at most " +
                                           std::to_string(maxSize) + ")");
    return file;
  }
  // Reads the flags first so that only O_NONBLOCK is cleared and the others stay as they were.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    file.errno_ = errno;
    ::close(fd);
    input_file_detail::setError(error, input_file_detail::reasonText("open failed", file.errno_));
    return file;
  }
  // The object owns the descriptor only from here, which is why each failure above closes fd
  // itself.
  file.fd_ = fd;
  file.size_ = size;
  file.mtimeNs_ = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  file.failure_ = InputFileFailure::None;
  file.path_ = path;
  return file;
}

// Repeats pread until length bytes have come: for 10 bytes at offset 100, a first read of 4 is
// followed by one for 6 at offset 104. pread leaves the descriptor's file position alone. The
// return value counts the bytes stored even when err is set.
size_t InputFile::readSpan(uint64_t offset, uint8_t* into, size_t length, int& err) const {
  err = 0;
  size_t done = 0;
  while (done < length) {
    size_t want = std::min(length - done, input_file_detail::kMaxReadChunk);
    if (const int injected = input_file_detail::injectedFault(InputFileStep::Read, path_, &want);
        injected == EINTR) {
      continue; // an injected interruption is retried like a real one
    } else if (injected > 0) {
      err = injected;
      break;
    } else if (injected == kInputFileEnd || want == 0) {
      // err stays 0, so readAllInto sees a short count and reports Shrank, not Read.
      break;
    }
    const ssize_t got = ::pread(fd_, into + done, want, off_t(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (got == 0) break; // the end of the file
    done += size_t(got);
  }
  return done;
}

ssize_t InputFile::readAt(uint64_t offset, void* into, size_t length) const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  int err = 0;
  const size_t done = readSpan(offset, static_cast<uint8_t*>(into), length, err);
  // An error outweighs bytes already stored: the caller gets -1, not a partial count.
  if (err != 0) {
    errno = err;
    return -1;
  }
  return ssize_t(done);
}

template <typename Buffer> bool InputFile::readAllInto(Buffer& bytes, std::string* error) {
  bytes.clear();
  if (fd_ < 0) {
    input_file_detail::setError(error, "file not open");
    failure_ = InputFileFailure::Open;
    return false;
  }
  // Checked before the conversion to size_t, which could cut the value short, and because resize
  // beyond max_size throws std::length_error, which the handler below does not catch.
  if (size_ > bytes.max_size()) {
    input_file_detail::setError(error, input_file_detail::noMemoryText(size_));
    failure_ = InputFileFailure::NoMemory;
    return false;
  }
  const size_t size = size_t(size_);
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    input_file_detail::setError(error, input_file_detail::noMemoryText(size));
    failure_ = InputFileFailure::NoMemory;
    return false;
  }
  int err = 0;
  const size_t got = readSpan(0, reinterpret_cast<uint8_t*>(bytes.data()), size, err);
  bytes.resize(got); // never anything past what was read
  // Tested before the short count, since a failed read usually leaves got below size too.
  if (err != 0) {
    input_file_detail::setError(error, input_file_detail::reasonText("read failed", err));
    failure_ = InputFileFailure::Read;
    return false;
  }
  // Only shrinking shows here; bytes appended since the open are not read, as size_ is fixed then.
  if (got < size) {
    input_file_detail::setError(error, "the file ended after " + std::to_string(got) + " of " +
                                           std::to_string(size) + " bytes (it shrank while being read)");
    failure_ = InputFileFailure::Shrank;
    return false;
  }
  // Clears what an earlier failed readAll on this object recorded.
  failure_ = InputFileFailure::None;
  return true;
}

bool InputFile::readAll(std::vector<uint8_t>& bytes, std::string* error) {
  return readAllInto(bytes, error);
}

bool InputFile::readAll(std::string& bytes, std::string* error) {
  return readAllInto(bytes, error);
}

int InputFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

FILE* InputFile::releaseToStdio() {
  if (fd_ < 0) return nullptr;
  FILE* stream = ::fdopen(fd_, "rb");
  // Given up only once the stream exists; otherwise the destructor still closes the descriptor.
  if (stream) fd_ = -1;
  return stream;
}

bool readInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error, uint64_t maxSize,
                   InputFileFailure* failure) {
  return input_file_detail::readWhole(path, bytes, error, maxSize, failure);
}

bool readInputFile(const std::string& path, std::string& bytes, std::string* error, uint64_t maxSize,
                   InputFileFailure* failure) {
  return input_file_detail::readWhole(path, bytes, error, maxSize, failure);
}

void setInputFileFaultHook(InputFileFaultHook hook) {
  // A thread that has already loaded the previous hook may still call it after this returns.
  input_file_detail::gFaultHook.store(hook, std::memory_order_release);
}

} // namespace pm
