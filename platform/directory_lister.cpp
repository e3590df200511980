// SPDX-License-Identifier: GPL-3.0-or-later
// Folder listings with opendir/readdir and fstatat, and the status of one path.
#include "platform/directory_lister.h"

#include "foundation/path.h"
#include "platform/system_error.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::platform {

namespace directory_lister_detail {

// Turns folders and single paths into plain records. Both listings run through walkFolder, which
// opens the folder, examines each entry relative to the open descriptor and hands its name and
// status to a lambda that fills one record. fileFacts applies the same link handling to one path,
// without the fault hook. The listings clear the caller's vector at the start and again on
// failure, so a partial result never gets out. The one piece of shared state is this hook, stored
// with release and loaded with acquire.
std::atomic<DirectoryListFaultHook> faultHook{nullptr};

int injectedFault(DirectoryListStep step, const std::string& folder) {
  const DirectoryListFaultHook hook = faultHook.load(std::memory_order_acquire);
  return hook ? hook(step, folder) : 0;
}

// Times before 1970 come out negative: tv_sec -1 with tv_nsec 500000000 gives -500000000.
int64_t nanoseconds(const timespec& t) {
  // Wraps like the 64-bit arithmetic of the time stamps it stands for, instead of overflowing.
  return static_cast<int64_t>(static_cast<uint64_t>(t.tv_sec) * 1000000000ull +
                              static_cast<uint64_t>(t.tv_nsec));
}

// A double near 1.7e9 seconds resolves only about 0.24 microseconds, so the last nanosecond digits
// are lost.
double seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What one entry is: its own status, and its target's when it is a link that can be followed.
struct EntryStatus {
  bool known = false; // false: the entry could not be examined; only its type from readdir is known
  bool isLink = false;
  bool reachable = false; // a link whose target could be examined
  struct stat own {};
  struct stat target {}; // the entry itself when it is no link
  unsigned char dirType = DT_UNKNOWN;

  // After a failed look at a link's target, target holds nothing usable, hence the reachable test.
  bool isDirectory() const {
    if (!known) return dirType == DT_DIR;
    return S_ISDIR(target.st_mode) && (!isLink || reachable);
  }
  // A link is never regular here, even when it points to a regular file.
  bool isRegular() const { return known ? !isLink && S_ISREG(own.st_mode) : dirType == DT_REG; }
  // The status the times and sizes come from.
  const struct stat& facts() const { return isLink && reachable ? target : own; }
};

// Calls take(name, status) for every entry but "." and ".." (and, unless keepHidden, names
// beginning with "."). An entry that vanishes between readdir and fstatat is left out.
template <typename Take>
bool walkFolder(std::string_view folder, bool keepHidden, std::string* error, Take&& take) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (folder.empty()) return fail("empty directory path");
  const std::string path(folder);
  if (const int err = injectedFault(DirectoryListStep::Open, path))
    return fail(systemErrorText("opendir", err));
  // O_DIRECTORY makes anything but a folder fail with ENOTDIR. Once fdopendir succeeds the stream
  // owns fd, and closedir closes it.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(systemErrorText("opendir", errno));
  DIR* dir = fdopendir(fd);
  if (!dir) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    close(fd);
    return fail(systemErrorText("opendir", err));
  }
  for (;;) {
    // Asked before every readdir call, the final one included: if readdir yields ".", ".." and one
    // file, the hook runs four times.
    if (const int err = injectedFault(DirectoryListStep::Read, path)) {
      closedir(dir);
      return fail(systemErrorText("readdir", err));
    }
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Without this reset, a value left by an earlier fstatat would turn a complete listing into a
    // failure.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      const int err = errno;
      closedir(dir);
      if (err != 0) return fail(systemErrorText("readdir", err));
      return true;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || (!keepHidden && name[0] == '.')) continue;
    EntryStatus status;
    status.dirType = entry->d_type;
    if (fstatat(dirfd(dir), entry->d_name, &status.own, AT_SYMLINK_NOFOLLOW) == 0) {
      status.known = true;
      status.isLink = S_ISLNK(status.own.st_mode);
      if (status.isLink)
        status.reachable = fstatat(dirfd(dir), entry->d_name, &status.target, 0) == 0;
      else
        status.target = status.own;
    } else if (errno == ENOENT) {
      continue; // deleted since readdir saw it
    } else {
      // The entry is kept with known false, so its time and size stay unset and its kind rests on
      // d_type alone.
      status.isLink = entry->d_type == DT_LNK;
    }
    // name points into the stream's entry, which the next readdir may overwrite; take must copy
    // it.
    take(name, status);
  }
}

} // namespace directory_lister_detail

void setDirectoryListFaultHook(DirectoryListFaultHook hook) {
  directory_lister_detail::faultHook.store(hook, std::memory_order_release);
}

bool isPackageExtension(std::string_view extension) {
  return extension == "photoslibrary" || extension == "aplibrary" || extension == "vorsklib" ||
         extension == "app";
}

DirectoryLister makeDirectoryLister() {
  return [](const std::string& folder, std::vector<pm::model::DirectoryEntryFacts>& entries) {
    return listDirectoryFacts(folder, entries, nullptr);
  };
}

bool listDirectoryFacts(std::string_view folder, std::vector<pm::model::DirectoryEntryFacts>& entries,
                        std::string* error) {
  namespace d = directory_lister_detail;
  entries.clear();
  const bool ok =
      d::walkFolder(folder, false, error, [&](std::string_view name, const d::EntryStatus& status) {
        pm::model::DirectoryEntryFacts& e = entries.emplace_back();
        e.name = name;
        e.isLink = status.isLink;
        e.isDirectory = status.isDirectory();
        // Sockets, pipes and devices count as files too, as does an unexamined entry of type
        // DT_UNKNOWN; their size stays empty.
        e.isFile = !e.isDirectory && !e.isLink;
        e.isPackage = e.isDirectory && isPackageExtension(pm::path::lowercaseExtension(name));
        e.linkReachable = status.isLink && status.reachable;
        if (status.known) e.mtime = d::seconds(status.facts().st_mtim);
        if (status.isRegular() && status.known) e.size = static_cast<int64_t>(status.own.st_size);
      });
  // Drops entries gathered before a readdir failure.
  if (!ok) entries.clear();
  return ok;
}

bool listDirectory(std::string_view folder, std::vector<DirectoryEntry>& entries, std::string* error) {
  namespace d = directory_lister_detail;
  entries.clear();
  const bool ok =
      d::walkFolder(folder, true, error, [&](std::string_view name, const d::EntryStatus& status) {
        DirectoryEntry& e = entries.emplace_back();
        e.name = name;
        e.isLink = status.isLink;
        e.isDirectory = status.isDirectory();
        e.hasHiddenAttribute = name[0] == '.';
        if (status.known) {
          const struct stat& facts = status.facts();
          e.mtimeNs = d::nanoseconds(facts.st_mtim);
          // A link to a 500-byte file gets size 500 here, while listDirectoryFacts leaves a link's
          // size empty.
          if (S_ISREG(facts.st_mode) && (!status.isLink || status.reachable))
            e.size = static_cast<int64_t>(facts.st_size);
        }
      });
  if (!ok) entries.clear();
  return ok;
}

std::optional<FileFacts> fileFacts(std::string_view path) {
  namespace d = directory_lister_detail;
  if (path.empty()) return std::nullopt;
  const std::string p(path);
  struct stat own;
  if (lstat(p.c_str(), &own) != 0) return std::nullopt;
  FileFacts facts;
  facts.isLink = S_ISLNK(own.st_mode);
  struct stat target;
  // target is filled only when stat succeeds; a broken link falls back to its own status.
  const struct stat& used = facts.isLink && stat(p.c_str(), &target) == 0 ? target : own;
  facts.isDirectory = S_ISDIR(used.st_mode);
  // The hidden flag follows the name in the given path, not the name of a link's target.
  const std::string name = pm::path::lastComponent(p);
  facts.hasHiddenAttribute = !name.empty() && name[0] == '.';
  facts.mtimeNs = d::nanoseconds(used.st_mtim);
  if (S_ISREG(used.st_mode)) facts.size = static_cast<int64_t>(used.st_size);
  return facts;
}

} // namespace pm::platform
