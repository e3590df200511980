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

namespace {

// Largest single read() request; the kernel caps one call near 2 GiB anyway.
constexpr size_t kMaxReadChunk = size_t(1) << 30;

std::atomic<InputFileFaultHook> gInputFaultHook{nullptr};

int injectedInputFault(InputFileStep step, const std::string& path, size_t* length) {
  InputFileFaultHook hook = gInputFaultHook.load(std::memory_order_acquire);
  return hook ? hook(step, path, length) : 0;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string reasonText(const char* what, int err) {
  const char* reason = strerrordesc_np(err);
  return std::string(what) + ": " + (reason ? reason : "error " + std::to_string(err));
}

// Returns the failure kind (None on success).
template <typename Buffer> InputFileFailure readAllInto(const InputFile& file, Buffer& bytes, std::string* error) {
  bytes.clear();
  if (!file.valid()) {
    setError(error, "file not open");
    return InputFileFailure::Open;
  }
  if (file.size() > SIZE_MAX) {
    setError(error, "not enough memory to read " + std::to_string(file.size()) + " bytes");
    return InputFileFailure::NoMemory;
  }
  const size_t size = size_t(file.size());
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    setError(error, "not enough memory to read " + std::to_string(size) + " bytes");
    return InputFileFailure::NoMemory;
  } catch (const std::length_error&) {
    bytes.clear();
    setError(error, "not enough memory to read " + std::to_string(size) + " bytes");
    return InputFileFailure::NoMemory;
  }
  const ssize_t got = file.readAt(0, bytes.data(), size);
  if (got < 0) {
    const int err = errno;
    bytes.clear();
    setError(error, reasonText("read failed", err));
    return InputFileFailure::Read;
  }
  if (size_t(got) < size) {
    bytes.resize(size_t(got));
    setError(error, "the file ended after " + std::to_string(got) + " of " + std::to_string(size) +
                        " bytes (it shrank while being read)");
    return InputFileFailure::Shrank;
  }
  return InputFileFailure::None;
}

template <typename Buffer>
bool readWhole(const std::string& path, Buffer& bytes, std::string* error, uint64_t maxSize,
               InputFileFailure* failure) {
  bytes.clear();
  InputFile file = InputFile::open(path, error, maxSize);
  bool ok = file.valid() && file.readAll(bytes, error);
  if (failure) *failure = file.failure();
  return ok;
}

} // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_), mtimeNs_(other.mtimeNs_), failure_(other.failure_),
      path_(std::move(other.path_)) {
  other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    mtimeNs_ = other.mtimeNs_;
    failure_ = other.failure_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

InputFile InputFile::open(const std::string& path, std::string* error, uint64_t maxSize) {
  InputFile file;
  file.failure_ = InputFileFailure::Open;
  if (path.empty()) {
    setError(error, "open failed: empty path");
    return file;
  }
  if (const int err = injectedInputFault(InputFileStep::Open, path, nullptr); err > 0) {
    setError(error, reasonText("open failed", err));
    return file;
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check below refuses it.
  // O_NOCTTY: a terminal named by the path must not become our controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    setError(error, reasonText("open failed", errno));
    return file;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    setError(error, reasonText("open failed", err));
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    file.failure_ = InputFileFailure::NotRegular;
    setError(error, "not a regular file");
    return file;
  }
  const uint64_t size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  if (size > maxSize) {
    ::close(fd);
    file.failure_ = InputFileFailure::TooLarge;
    setError(error, "file too large (" + std::to_string(size) + " bytes, at most " + std::to_string(maxSize) + ")");
    return file;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    setError(error, reasonText("open failed", err));
    return file;
  }
  file.fd_ = fd;
  file.size_ = size;
  file.mtimeNs_ = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  file.failure_ = InputFileFailure::None;
  file.path_ = path;
  return file;
}

ssize_t InputFile::readAt(uint64_t offset, void* into, size_t length) const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  auto* out = static_cast<uint8_t*>(into);
  size_t done = 0;
  while (done < length) {
    size_t want = std::min(length - done, kMaxReadChunk);
    if (const int err = injectedInputFault(InputFileStep::Read, path_, &want); err > 0) {
      errno = err;
      return -1;
    } else if (err == kInputFileEnd || want == 0) {
      break;
    }
    const ssize_t got = ::pread(fd_, out + done, want, off_t(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break; // the end of the file
    done += size_t(got);
  }
  return ssize_t(done);
}

bool InputFile::readAll(std::vector<uint8_t>& bytes, std::string* error) {
  failure_ = readAllInto(*this, bytes, error);
  return failure_ == InputFileFailure::None;
}

bool InputFile::readAll(std::string& bytes, std::string* error) {
  failure_ = readAllInto(*this, bytes, error);
  return failure_ == InputFileFailure::None;
}

int InputFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

FILE* InputFile::releaseToStdio() {
  if (fd_ < 0) return nullptr;
  FILE* stream = ::fdopen(fd_, "rb");
  if (stream) fd_ = -1;
  return stream;
}

bool readInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error, uint64_t maxSize,
                   InputFileFailure* failure) {
  return readWhole(path, bytes, error, maxSize, failure);
}

bool readInputFile(const std::string& path, std::string& bytes, std::string* error, uint64_t maxSize,
                   InputFileFailure* failure) {
  return readWhole(path, bytes, error, maxSize, failure);
}

void setInputFileFaultHook(InputFileFaultHook hook) {
  gInputFaultHook.store(hook, std::memory_order_release);
}

} // namespace pm
