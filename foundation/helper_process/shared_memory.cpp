// SPDX-License-Identifier: GPL-3.0-or-later
// memfd blocks: made and sealed by a helper, mapped by its caller.
#include "foundation/helper_process/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pm::helper {

namespace {

constexpr size_t kPage = 4096;

// Works by masking because kPage is a power of two: 5000 becomes 8192, while 4096 stays 4096.
size_t pageRound(size_t bytes) {
  return (bytes + kPage - 1) & ~(kPage - 1);
}

} // namespace

// The source is left with null data and size 0, so its destructor unmaps nothing.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : fd_(std::move(other.fd_)), data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    // The old mapping must go before data_ and size_ are overwritten, as they are its only record.
    if (data_) ::munmap(data_, size_);
    fd_ = std::move(other.fd_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SharedMemory::~SharedMemory() {
  if (data_) ::munmap(data_, size_);
}

SharedMemory SharedMemory::create(size_t bytes, const char* name) {
  SharedMemory m;
  if (bytes == 0) return m;
  // Without MFD_ALLOW_SEALING the memfd would start with F_SEAL_SEAL set, and share() could add no
  // seals.
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid() || ::ftruncate(fd.get(), off_t(bytes)) != 0) return m;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return m;
  m.fd_ = std::move(fd);
  m.data_ = static_cast<uint8_t*>(p);
  m.size_ = bytes;
  return m;
}

SharedMemory SharedMemory::adopt(UniqueFd fd, size_t bytes) {
  SharedMemory m;
  const int64_t size = sealedMemorySize(fd.get());
  if (bytes == 0 || size < 0) return m;
  // Only ever grows the file: with 8192 bytes present and 5000 asked for, the length stays and
  // just the first 5000 are mapped. The negative size is ruled out above, so the cast is exact.
  if (uint64_t(size) < bytes && ::ftruncate(fd.get(), off_t(bytes)) != 0) return m;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return m;
  m.fd_ = std::move(fd);
  m.data_ = static_cast<uint8_t*>(p);
  m.size_ = bytes;
  return m;
}

bool SharedMemory::shrink(size_t bytes) {
  if (!data_ || bytes == 0 || bytes >= size_) return false;
  // Fails once F_SEAL_SHRINK is set, so after share() or on adopted memory; mapping and size_ then
  // stay as they were.
  if (::ftruncate(fd_.get(), off_t(bytes)) != 0) return false;
  const size_t keep = pageRound(bytes), had = pageRound(size_);
  // Only whole pages can be unmapped: going from 20000 to 5000 bytes keeps 8192 of 20480 and
  // releases 12288, while 5000 to 4500 releases none.
  if (had > keep) ::munmap(data_ + keep, had - keep);
  size_ = bytes;
  return true;
}

// May be called repeatedly: later calls get EPERM from F_SEAL_SEAL, which is accepted.
UniqueFd SharedMemory::share() const {
  if (!fd_.valid()) return UniqueFd();
  // Sealed once: the size stays as it is now, in this process and every receiver.
  if (::fcntl(fd_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 && errno != EPERM)
    return UniqueFd();
  return UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
}

int64_t sealedMemorySize(int fd) {
  if (fd < 0) return -1;
  // Fails on files that do not support seals, which gives -1 below.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || !(seals & F_SEAL_SHRINK)) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return -1;
  return int64_t(st.st_size);
}

UniqueFd createGrowableMemory(const char* name) {
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid() || ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK) != 0) return UniqueFd();
  return fd;
}

uint8_t* mapSharedMemory(int fd, size_t bytes) {
  if (fd < 0 || bytes == 0) return nullptr;
  const int64_t size = sealedMemorySize(fd);
  // Touching pages past the file's end would raise SIGBUS; the shrink seal keeps this check true
  // afterwards.
  if (size < 0 || uint64_t(size) < bytes) return nullptr;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void releaseMapping(void* data, size_t bytes) {
  if (data && bytes > 0) ::munmap(data, bytes);
}

} // namespace pm::helper
