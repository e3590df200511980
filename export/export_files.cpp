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

#include <cerrno>
#include <system_error>

#include <fcntl.h>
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

std::optional<std::string> findFreeName(const std::string& folder, const std::string& stem,
                                        const std::string& extension, const std::string& sourcePath,
                                        std::string* error) {
  for (int n = 1; n <= kLastFreeNameNumber; ++n) {
    const std::string name =
        n == 1 ? stem + "." + extension : stem + " " + std::to_string(n) + "." + extension;
    const std::string candidate = pm::path::join(folder, name);
    // An export in the source's own format next to it never lands on the source.
    if (pm::path::samePath(candidate, sourcePath)) continue;
    if (pathExists(candidate)) continue;
    bool existed = false;
    std::string createError;
    if (createNewFile(candidate, false, &existed, &createError)) return candidate;
    if (existed) continue; // another writer took the name since the test above
    fail(error, createError);
    return std::nullopt;
  }
  fail(error, "no free file name was found in the destination folder");
  return std::nullopt;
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

bool writeWholeFile(const std::string& path, std::string_view bytes, std::string* error) {
  // The file must be the one reserved for this export: it is replaced, never made here.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(error, systemErrorText("the destination file could not be opened", errno));
  if (S_ISDIR(st.st_mode))
    return fail(error, systemErrorText("the destination file could not be opened", EISDIR));
  const pm::AtomicWriteResult written = pm::atomicWriteFile(path, bytes);
  if (written.ok) return true;
  const int code = written.errorNumber != 0 ? written.errorNumber : EIO;
  return fail(error, systemErrorText("the destination file could not be written", code));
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

bool startWorkThread(std::function<void()> work, bool lowPriority) {
  return vxdispatch::detail::startDetachedThread(std::move(work), kWorkThreadStackBytes, lowPriority).empty();
}

void setExportFileFaultHook(ExportFileFaultHook hook) {
  gFaultHook.store(hook);
}

} // namespace pm::exportsvc
