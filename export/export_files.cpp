// SPDX-License-Identifier: GPL-3.0-or-later
// Export file services: the run counter, free names, file creation, whole-file reads and writes,
// partial-file removal, folder write access and work threads.
#include "export/export_files.h"

#include "foundation/atomic_write.h"
#include "foundation/dispatch_detail.h"
#include "foundation/fail.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/stop_flag.h"
#include "foundation/write_behind.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pm::exportsvc {

namespace {

// The last number a free-name search tries ("IMG_0001 99999.jpg").
constexpr int kLastFreeNameNumber = 99999;
// The stack of an export thread: decoders and the develop recurse deeper than the default allows.
constexpr size_t kWorkThreadStackBytes = 16777216;

std::atomic<ExportFileFaultHook> gFaultHook{nullptr};

int injectedFailure(ExportFileStep step, const std::string& path) {
  const ExportFileFaultHook hook = gFaultHook.load();
  return hook ? hook(step, path) : 0;
}

} // namespace

std::atomic<int32_t>& exportsRunning() {
  static std::atomic<int32_t> running{0};
  return running;
}

std::string systemErrorText(std::string_view message, int code) {
  return std::string(message) + " (error " + std::to_string(code) + ": " +
         std::generic_category().message(code) + ")";
}

std::string freeNameCandidate(const std::string& stem, const std::string& extension,
                              std::string_view separator, int n) {
  if (n == 1) return stem + "." + extension;
  return stem + std::string(separator) + std::to_string(n) + "." + extension;
}

// Unlikely to repeat, not secret: the clock, the process and a counter mixed.
std::string uniqueFileToken() {
  static std::atomic<uint32_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t q = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
  const uint32_t n = counter.fetch_add(1) + 1;
  const uint32_t v =
      (uint32_t(q >> 32) ^ uint32_t(q)) ^ (uint32_t(::getpid()) * 0x9E3779B1u) ^ (n * 0x85EBCA6Bu);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", v);
  return hex;
}

namespace {

constexpr std::string_view kPartMark = ".plovermark-part-";

// The process id a part file's name carries, or 0 when the name is not a part file's.
long partFileOwner(std::string_view name) {
  if (name.empty() || name[0] != '.') return 0;
  const size_t mark = name.find(kPartMark);
  if (mark == std::string_view::npos) return 0;
  size_t i = mark + kPartMark.size();
  long pid = 0;
  const size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digits < 10)
    pid = pid * 10 + (name[i++] - '0');
  if (i == digits || i >= name.size() || name[i] != '-') return 0;
  ++i;
  for (size_t k = 0; k < 8; ++k, ++i) {
    if (i >= name.size()) return 0;
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  }
  return i < name.size() && name[i] == '.' ? pid : 0;
}

bool processHasEnded(long pid) {
  if (pid <= 0 || pid == long(::getpid())) return false;
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// One attempt at a name: 0, EEXIST when something has it, or the step's errno.
int takeName(const std::string& partFile, const std::string& candidate) {
  if (const int injected = injectedFailure(ExportFileStep::Claim, candidate)) return injected;
  if (::renameat2(AT_FDCWD, partFile.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int code = errno;
  if (code != EINVAL && code != ENOSYS && code != ENOTSUP) return code;
  // A file system without the no-replace rename: a hard link fails the same way on a taken name.
  if (::link(partFile.c_str(), candidate.c_str()) != 0) return errno;
  ::unlink(partFile.c_str());
  return 0;
}

// The part file's bytes on the disk, before any name can point at them: 0 or the errno. A fresh
// descriptor still hears of a write-out that failed since the writer's own was closed.
int syncPartFile(const std::string& partFile) {
  if (const int injected = injectedFailure(ExportFileStep::Sync, partFile)) return injected;
  const int fd = ::open(partFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int code = 0;
  while (::fdatasync(fd) != 0) {
    if (errno == EINTR) continue;
    code = errno;
    break;
  }
  ::close(fd);
  return code;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

} // namespace

void removeStalePartFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir))
    if (processHasEnded(partFileOwner(entry->d_name))) stale.push_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : stale) removePartialFile(pm::path::join(folder, name));
}

std::optional<std::string> createPartFile(const std::string& folder, const std::string& stem,
                                          const std::string& extension, std::string* error) {
  removeStalePartFiles(folder);
  const std::string prefix = "." + stem + std::string(kPartMark) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string candidate = pm::path::join(folder, prefix + uniqueFileToken() + "." + extension);
    bool existed = false;
    std::string createError;
    if (createNewFile(candidate, true, &existed, &createError)) return candidate;
    if (!existed) {
      fail(error, createError);
      return std::nullopt;
    }
  }
  fail(error, systemErrorText("the destination file could not be created", EEXIST));
  return std::nullopt;
}

std::optional<std::string> claimFreeName(const std::string& partFile, const std::string& folder,
                                         const std::string& stem, const std::string& extension,
                                         std::string_view separator, const std::string& sourcePath,
                                         std::string* error, const std::atomic<bool>* stop) {
  if (const int code = syncPartFile(partFile)) {
    removePartialFile(partFile);
    fail(error, systemErrorText("the converted file could not be written to the disk", code));
    return std::nullopt;
  }
  for (int n = 1; n <= kLastFreeNameNumber; ++n) {
    const std::string candidate = pm::path::join(folder, freeNameCandidate(stem, extension, separator, n));
    // An export in the source's own format next to it never lands on the source.
    if (pm::path::samePath(candidate, sourcePath)) continue;
    if (pathExists(candidate)) continue;
    int code = 0;
    if (!pm::unlessStopped(stop, [&] { code = takeName(partFile, candidate); })) {
      removePartialFile(partFile);
      return std::nullopt;
    }
    if (code == 0) {
      syncFolder(folder);
      return candidate;
    }
    if (code == EEXIST) continue; // another writer took the name since the test above
    removePartialFile(partFile);
    fail(error, systemErrorText("the converted file could not be given its name", code));
    return std::nullopt;
  }
  removePartialFile(partFile);
  fail(error, "no free file name was found in the destination folder");
  return std::nullopt;
}

std::optional<std::string>
writeUnderFreeName(const std::string& folder, const std::string& stem, const std::string& extension,
                   std::string_view separator, const std::string& sourcePath, bool neutralSidecar,
                   const std::function<bool(const std::string& partFile, std::string* error)>& write,
                   std::string* error, const std::atomic<bool>* stop) {
  const std::optional<std::string> part = createPartFile(folder, stem, extension, error);
  if (!part) return std::nullopt;
  std::string reason;
  if (!write(*part, &reason)) {
    removePartialFile(*part);
    if (error) *error = reason;
    return std::nullopt;
  }
  std::optional<std::string> final =
      claimFreeName(*part, folder, stem, extension, separator, sourcePath, error, stop);
  if (final && neutralSidecar) writeNeutralSidecar(*final);
  return final;
}

bool createNewFile(const std::string& path, bool /*hidden*/, bool* existed, std::string* error) {
  if (existed) *existed = false;
  int code = injectedFailure(ExportFileStep::Create, path);
  if (code == 0) {
    // O_EXCL refuses any existing name, a dangling link included.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    code = errno;
  }
  if (code == EEXIST) {
    if (existed) *existed = true;
    return false;
  }
  return fail(error, systemErrorText("the destination file could not be created", code));
}

bool createFolder(const std::string& path, int* code) {
  int failure = injectedFailure(ExportFileStep::Create, path);
  if (failure == 0) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    failure = errno;
  }
  if (code) *code = failure;
  return false;
}

bool pathExists(const std::string& path) {
  return pm::path::exists(path);
}

bool isDirectory(const std::string& path) {
  return pm::path::isDirectory(path);
}

bool canWriteFolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Checked from the mode so that it holds for root too, as a read-only folder would elsewhere.
  if ((st.st_mode & S_IWUSR) == 0) return false;
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) return false;
  if (injectedFailure(ExportFileStep::FolderAccess, path) != 0) return false;
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}

namespace {

// The existing (part) file opened to be written from nothing, or made with create; -1 with
// writeWholeFile's text.
int openToWrite(const std::string& path, bool create, std::string* error) {
  // O_NONBLOCK: a pipe put in the file's place fails here instead of waiting for a reader.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) {
    fail(error, systemErrorText("the destination file could not be opened", errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(error, systemErrorText("the destination file could not be opened", EINVAL));
    return -1;
  }
  return fd;
}

// A coder's sink into the file: appends through the write-behind, the bytes written again in
// place; the first failure's errno is kept and every later write refused.
class FileSink final : public vxlib::imageio::EncodeSink {
public:
  explicit FileSink(int fd) : fd_(fd), out_(fd) {}

  bool writeAt(uint64_t offset, std::string_view bytes) override {
    if (code_ != 0) return false;
    if (offset > size_ && !append(std::string(size_t(offset - size_), '\0'))) return false;
    if (offset < size_) {
      const std::string_view over = bytes.substr(0, size_t(std::min<uint64_t>(bytes.size(), size_ - offset)));
      if (!pm::writeAllBytesAt(fd_, over, offset, code_)) return false;
      bytes.remove_prefix(over.size());
    }
    return bytes.empty() || append(bytes);
  }
  uint64_t size() const override { return size_; }

  int code() const { return code_; }
  void handOverRest() { out_.handOverRest(); }

private:
  bool append(std::string_view bytes) {
    if (!out_.write(bytes, code_)) {
      if (code_ == 0) code_ = EIO;
      return false;
    }
    size_ += bytes.size();
    return true;
  }

  const int fd_;
  pm::WriteBehind out_;
  uint64_t size_ = 0;
  int code_ = 0;
};

} // namespace

bool writeWholeFile(const std::string& path, std::string_view bytes, std::string* error, bool create) {
  const int fd = openToWrite(path, create, error);
  if (fd < 0) return false;
  int code = 0;
  pm::WriteBehind out(fd);
  if (out.write(bytes, code)) {
    // The disk goes on with the last chunk while the picture is claimed.
    out.handOverRest();
  } else if (code == 0) {
    code = EIO;
  }
  ::close(fd);
  return code == 0 || fail(error, systemErrorText("the destination file could not be written", code));
}

CodedWrite
writeFileAsCoded(const std::string& path,
                 const std::function<bool(vxlib::imageio::EncodeSink& sink, std::string* why)>& code,
                 std::string* error, bool create) {
  const int fd = openToWrite(path, create, error);
  if (fd < 0) return CodedWrite::fileFailed;
  FileSink sink(fd);
  std::string why;
  const bool coded = code(sink, &why);
  // The disk goes on with the last chunk while the picture is claimed.
  if (sink.code() == 0) sink.handOverRest();
  ::close(fd);
  if (sink.code() != 0) {
    fail(error, systemErrorText("the destination file could not be written", sink.code()));
    return CodedWrite::fileFailed;
  }
  if (!coded) {
    fail(error, why);
    return CodedWrite::coderFailed;
  }
  return CodedWrite::written;
}

bool readWholeFile(const std::string& path, std::string& out, uint64_t limit) {
  out.clear();
  if (pm::readInputFile(path, out, nullptr, limit)) return true;
  out.clear();
  out.shrink_to_fit();
  return false;
}

void removePartialFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  // A read-only file goes as any other: removal needs only the folder's permission.
  int code = injectedFailure(ExportFileStep::Remove, path);
  if (code == 0) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
    code = errno;
  }
  pm::log::write("app", systemErrorText("export: the partial file could not be removed: " + path, code));
}

namespace {

// The work threads still running, and those that have ended but are not joined yet.
struct WorkThreads {
  std::mutex mutex;
  std::condition_variable changed;
  size_t running = 0;
  std::vector<pthread_t> ended;
};

WorkThreads& workThreads() {
  static auto* threads = new WorkThreads; // never destroyed: threads may end after exit begins
  return *threads;
}

void joinAll(const std::vector<pthread_t>& threads) {
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

} // namespace

bool startWorkThread(std::function<void()> work, bool lowPriority) {
  WorkThreads& threads = workThreads();
  std::vector<pthread_t> ended;
  {
    std::lock_guard<std::mutex> lock(threads.mutex);
    ended.swap(threads.ended);
    ++threads.running;
  }
  joinAll(ended);
  auto body = [work = std::move(work), &threads]() mutable {
    work();
    work = nullptr; // what the work holds goes before the thread counts as ended
    std::lock_guard<std::mutex> lock(threads.mutex);
    threads.ended.push_back(pthread_self());
    --threads.running;
    threads.changed.notify_all();
  };
  pthread_t handle;
  if (vxdispatch::detail::startJoinableThread(std::move(body), kWorkThreadStackBytes, lowPriority, &handle)
          .empty())
    return true;
  std::lock_guard<std::mutex> lock(threads.mutex);
  --threads.running;
  threads.changed.notify_all();
  return false;
}

bool runOnWorkThread(std::function<void()> work, bool lowPriority) {
  pthread_t handle;
  if (!vxdispatch::detail::startJoinableThread(std::move(work), kWorkThreadStackBytes, lowPriority, &handle)
           .empty())
    return false;
  pthread_join(handle, nullptr);
  return true;
}

bool startLastingWorkThread(std::function<void()> work, bool lowPriority) {
  return vxdispatch::detail::startDetachedThread(std::move(work), kWorkThreadStackBytes, lowPriority).empty();
}

void waitForWorkThreads() {
  WorkThreads& threads = workThreads();
  std::vector<pthread_t> ended;
  {
    std::unique_lock<std::mutex> lock(threads.mutex);
    threads.changed.wait(lock, [&threads] { return threads.running == 0; });
    ended.swap(threads.ended);
  }
  joinAll(ended);
}

void setExportFileFaultHook(ExportFileFaultHook hook) {
  gFaultHook.store(hook);
}

} // namespace pm::exportsvc
