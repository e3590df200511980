// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations' seam: every system call they make, each after the fault hook.
#include "browser/controllers/file_operations_seam.h"

#include "foundation/atomic_write.h"
#include "foundation/input_file.h"
#include "foundation/path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <mutex>
#include <sys/xattr.h>
#include <unistd.h>

namespace pm::browser::fileops {

namespace {

std::mutex& fileOpsHookMutex() {
  static std::mutex m;
  return m;
}

FaultHook& fileOpsHookSlot() {
  static FaultHook hook;
  return hook;
}

} // namespace

// An empty hook turns fault injection off. A call that has already copied the old hook may still
// run it after this returns.
void setFaultHook(FaultHook hook) {
  std::lock_guard<std::mutex> lock(fileOpsHookMutex());
  fileOpsHookSlot() = std::move(hook);
}

// The switch has no default, so a compiler can warn when a new step lacks a name; "?" covers
// values outside the enum.
const char* fileStepName(FileStep step) {
  switch (step) {
  case FileStep::Stat:
    return "stat";
  case FileStep::Rename:
    return "rename";
  case FileStep::Link:
    return "link";
  case FileStep::Unlink:
    return "unlink";
  case FileStep::List:
    return "list";
  case FileStep::Trash:
    return "trash";
  case FileStep::ReadStamp:
    return "read-stamp";
  case FileStep::WriteStamp:
    return "write-stamp";
  case FileStep::CopyRead:
    return "copy-read";
  case FileStep::CopyCreate:
    return "copy-create";
  case FileStep::CopyWrite:
    return "copy-write";
  case FileStep::CopySync:
    return "copy-sync";
  }
  return "?";
}

std::string lastErrorText(int errorNumber) {
  char buffer[512];
  // The GNU strerror_r answers a text that may or may not live in the buffer.
  const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // A number without a text still gives a usable message, such as "error 5" for 5.
  if (out.empty()) out = "error " + std::to_string(errorNumber);
  return out;
}

} // namespace pm::browser::fileops

namespace pm::browser::fileops::seam {

int fault(FileStep step, const std::string& path) {
  FaultHook hook;
  {
    std::lock_guard<std::mutex> lock(fileOpsHookMutex());
    hook = fileOpsHookSlot();
  }
  // Called outside the lock: a hook may itself create files or call back into the seam.
  return hook ? hook(step, path) : 0;
}

// lstat looks at a symbolic link itself, so a link whose target is missing still counts as
// present. st holds a result only when the answer is 0.
int statPath(const std::string& path, struct stat& st) {
  if (int e = fault(FileStep::Stat, path)) return e;
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

int moveNoReplace(const std::string& from, const std::string& to) {
  // The hook's answer goes through the same test as the system's, so a hook that answers EINVAL,
  // ENOSYS or ENOTSUP leads into the fallback below.
  int e = fault(FileStep::Rename, from);
  if (e == 0)
    e = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return e;
  // The file system does not know the flag: a second name and then the old one removed, which
  // never replaces anything either. Folders cannot be linked.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  // Answers the first refusal, which tells the caller more than the error of a link that cannot
  // work.
  if (S_ISDIR(st.st_mode)) return e;
  // link fails with EEXIST when the new name is taken, so no separate check is needed. Linking
  // before unlinking means the file has at least one name throughout.
  if (int l = linkPath(from, to)) return l;
  if (int u = unlinkPath(from)) {
    ::unlink(to.c_str()); // the file keeps its old name alone
    return u;
  }
  return 0;
}

// rename silently replaces whatever has the new name, so the caller must first have shown that
// both names are one file.
int renameSameFile(const std::string& from, const std::string& to) {
  if (int e = fault(FileStep::Rename, from)) return e;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The hook is given the new name, not the existing one. A hard link cannot cross file systems, so
// neither can the fallback of moveNoReplace.
int linkPath(const std::string& existing, const std::string& newPath) {
  if (int e = fault(FileStep::Link, newPath)) return e;
  return ::link(existing.c_str(), newPath.c_str()) == 0 ? 0 : errno;
}

int unlinkPath(const std::string& path) {
  if (int e = fault(FileStep::Unlink, path)) return e;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int listFolder(const std::string& folder, std::vector<Entry>& entries) {
  // Cleared before the hook runs, so an early failure leaves no entries of a previous call. An
  // error in mid-listing does leave those read so far, together with a non-zero answer.
  entries.clear();
  if (int e = fault(FileStep::List, folder)) return e;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return errno;
  // This descriptor belongs to dir and is closed with it.
  const int dfd = ::dirfd(dir);
  int err = 0;
  for (;;) {
    // readdir answers null both at the end and on an error; only errno tells them apart. It is
    // reset each round because a failed fstatat may have set it.
    errno = 0;
    dirent* d = ::readdir(dir);
    if (!d) {
      err = errno;
      break;
    }
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    Entry entry;
    entry.name = d->d_name;
    // An entry may vanish between readdir and this call; it is then skipped and the listing goes
    // on.
    if (::fstatat(dfd, d->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return err;
}

int trashPath(const std::string& path, std::string& message) {
  if (int e = fault(FileStep::Trash, path)) {
    message = lastErrorText(e);
    return e;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return 0;
  // Stands for GLib errors that have no closer errno below.
  int e = EIO;
  if (error) {
    // The text is copied because g_error_free releases it.
    message = error->message ? error->message : "";
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
      e = ENOTSUP;
    else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
      e = ENOENT;
    g_error_free(error);
  }
  if (message.empty()) message = lastErrorText(e);
  return e;
}

int readStamp(const std::string& path, std::string& bytes) {
  bytes.clear();
  if (int e = fault(FileStep::ReadStamp, path)) return e;
  std::string buffer(kAliasStampMaxBytes, '\0');
  ssize_t n = ::getxattr(path.c_str(), kAliasStampAttribute, buffer.data(), buffer.size());
  if (n < 0 && errno == ERANGE) {
    // Longer than we read: take its first bytes, as a bounded read of a stream would.
    ssize_t size = ::getxattr(path.c_str(), kAliasStampAttribute, nullptr, 0);
    if (size < 0) return errno;
    std::string whole(size_t(size), '\0');
    // The attribute can change between the two calls. If it has grown, this fails with ERANGE,
    // which is returned; if it has shrunk, n is the smaller length.
    n = ::getxattr(path.c_str(), kAliasStampAttribute, whole.data(), whole.size());
    if (n < 0) return errno;
    whole.resize(std::min<size_t>(size_t(n), kAliasStampMaxBytes));
    bytes = std::move(whole);
    return 0;
  }
  if (n < 0) return errno;
  // getxattr adds no terminator, so the length comes from n alone.
  buffer.resize(size_t(n));
  bytes = std::move(buffer);
  return 0;
}

int writeStamp(const std::string& path, const std::string& bytes) {
  if (int e = fault(FileStep::WriteStamp, path)) return e;
  // Extended attributes change the inode's change time only; the modification time stays.
  return ::setxattr(path.c_str(), kAliasStampAttribute, bytes.data(), bytes.size(), 0) == 0 ? 0 : errno;
}

// Reads the whole original into memory, then writes, dates and syncs a temporary, and gives it its
// final name last, so a half-written copy never appears under that name.
int copyFile(const std::string& from, const std::string& to, std::string& message) {
  std::string bytes;
  if (int e = fault(FileStep::CopyRead, from)) {
    message = lastErrorText(e);
    return e;
  }
  pm::InputFile input = pm::InputFile::open(from, &message);
  if (!input) return input.openErrno() ? input.openErrno() : EIO;
  if (!input.readAll(bytes, &message)) return EIO;
  struct stat source {};
  if (::fstat(input.fd(), &source) != 0) source.st_mode = 0644;

  // It lies in the destination folder because the final move cannot cross file systems. For
  // "a.jpg" the pattern is ".a.jpg.plovermark-tmp.XXXXXX", and mkostemp writes the real ending
  // into this string.
  std::string temporary =
      pm::path::join(pm::path::parent(to), "." + pm::path::lastComponent(to) + ".plovermark-tmp.XXXXXX");
  int fd = -1;
  if (int e = fault(FileStep::CopyCreate, temporary)) {
    message = lastErrorText(e);
    return e;
  }
  fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    message = lastErrorText(e);
    return e;
  }
  // Takes the error as a value, because close and unlink may change errno.
  auto fail = [&](int e) {
    message = lastErrorText(e);
    ::close(fd);
    ::unlink(temporary.c_str()); // never through the hook: a temporary is never left behind
    return e;
  };
  if (int e = fault(FileStep::CopyWrite, temporary)) return fail(e);
  int err = 0;
  if (!pm::writeAllBytes(fd, bytes, err)) return fail(err ? err : EIO);
  // A copy keeps the original's permissions and times, as a copy made by a file manager does.
  ::fchmod(fd, source.st_mode & 07777);
  // Access time first, then modification time, as futimens expects. Set after the writing, which
  // would itself change the modification time.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  ::futimens(fd, times);
  if (int e = fault(FileStep::CopySync, temporary)) return fail(e);
  // The data must reach the disk before the file gets its final name, or a power cut could leave
  // that name on an incomplete copy.
  if (::fsync(fd) != 0) return fail(errno);
  // close can still report a delayed write error. The descriptor is not to be closed a second
  // time, so this path does not go through fail.
  if (::close(fd) != 0) {
    int e = errno;
    fd = -1;
    message = lastErrorText(e);
    ::unlink(temporary.c_str());
    return e;
  }
  // If the destination was taken meanwhile, this answers EEXIST and the file there stays as it is.
  if (int e = moveNoReplace(temporary, to)) {
    message = lastErrorText(e);
    ::unlink(temporary.c_str());
    return e;
  }
  return 0;
}

} // namespace pm::browser::fileops::seam
