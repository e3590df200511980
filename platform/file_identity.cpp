// SPDX-License-Identifier: GPL-3.0-or-later
// File identity texts from (volume serial, inode, generation), and the search that finds a
// moved file again.
#include "platform/file_identity.h"

#include "foundation/path.h"
#include "platform/volume.h"
#include "platform/volume_source.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace pm::platform {

namespace file_identity_detail {

constexpr std::string_view kPrefix = "fid1:";
constexpr size_t kIdentityLength = 54;

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

private:
  int fd_;
};

std::string procPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The volume's 64-bit serial: the first 16 hex digits of its UUID, else the file system's id,
// else the device number.
uint64_t volumeSerial(const VolumeFacts& facts, int fd, const struct stat& st) {
  const std::string digits = uuidHexDigits(facts.volumeGuidPath);
  if (digits.size() >= 16) return parseHexDigits(std::string_view(digits).substr(0, 16)).value_or(0);
  struct statfs info;
  if (fstatfs(fd, &info) == 0) {
    const uint64_t id = (static_cast<uint64_t>(static_cast<uint32_t>(info.f_fsid.__val[0])) << 32) |
                        static_cast<uint32_t>(info.f_fsid.__val[1]);
    if (id != 0) return id;
  }
  return static_cast<uint64_t>(st.st_dev);
}

// The inode's generation (which tells a reused inode number from the file that had it), or 0
// where the file system does not keep one. Only files and folders are opened for it.
uint64_t generationOf(int pathFd, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0;
  Descriptor fd(open(procPath(pathFd).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return 0;
  long generation = 0; // the kernel writes an int here
  if (ioctl(fd.get(), FS_IOC_GETVERSION, &generation) != 0) return 0;
  return static_cast<uint32_t>(generation);
}

// Whether the facts allow identities: a local trusted file system.
bool allowsIdentity(const VolumeFacts& facts) {
  return !facts.root.empty() && facts.driveType != kDriveRemote && isTrustedLocalFileSystem(facts.fileSystem);
}

void appendLittleEndianHex(std::string& text, uint64_t value) {
  char byte[3];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>((value >> (8 * i)) & 0xff));
    text += byte;
  }
}

struct ParsedIdentity {
  uint64_t serial = 0;
  uint64_t inode = 0;
  uint64_t generation = 0;
};

std::optional<ParsedIdentity> parseIdentity(std::string_view text) {
  if (text.size() != kIdentityLength || text.substr(0, kPrefix.size()) != kPrefix || text[21] != ':')
    return std::nullopt;
  ParsedIdentity id;
  const std::optional<uint64_t> serial = parseHexDigits(text.substr(5, 16));
  if (!serial) return std::nullopt;
  id.serial = *serial;
  uint8_t bytes[16];
  for (size_t b = 0; b < 16; ++b) {
    const std::optional<uint64_t> byte = parseHexDigits(text.substr(22 + 2 * b, 2));
    if (!byte) return std::nullopt;
    bytes[b] = static_cast<uint8_t>(*byte);
  }
  for (int i = 7; i >= 0; --i) {
    id.inode = (id.inode << 8) | bytes[i];
    id.generation = (id.generation << 8) | bytes[8 + i];
  }
  return id;
}

struct DeviceInode {
  dev_t device;
  ino_t inode;
  bool operator==(const DeviceInode& o) const { return device == o.device && inode == o.inode; }
};

struct DeviceInodeHash {
  size_t operator()(const DeviceInode& d) const { return std::hash<uint64_t>()(d.inode * 31 + d.device); }
};

// The breadth-first search below the hint's folders for the identity's inode.
class IdentitySearch {
public:
  IdentitySearch(const ParsedIdentity& id, dev_t device, std::vector<std::string> otherMounts)
      : id_(id), device_(device), otherMounts_(std::move(otherMounts)) {}

  // Whether the file at path (not followed) is the one looked for.
  bool matches(const std::string& path, const struct stat& st) const {
    if (st.st_dev != device_ || st.st_ino != id_.inode || S_ISLNK(st.st_mode)) return false;
    if (id_.generation == 0) return true;
    Descriptor fd(open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return false;
    const uint64_t generation = generationOf(fd.get(), st);
    // A file system that cannot tell its generation here cannot disprove the match.
    return generation == 0 || generation == id_.generation;
  }

  // Searches below start, leaving out the folders already searched. Nothing when the file is not
  // there; stops for good once the entry budget is spent.
  std::optional<std::string> below(const std::string& start) {
    std::deque<std::string> queue;
    struct stat st;
    if (lstat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != device_) return std::nullopt;
    if (!searched_.insert({st.st_dev, st.st_ino}).second) return std::nullopt;
    queue.push_back(start);
    while (!queue.empty() && !exhausted()) {
      const std::string folder = std::move(queue.front());
      queue.pop_front();
      DIR* dir = opendir(folder.c_str());
      if (!dir) continue;
      while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (++examined_ > kMaxIdentitySearchEntries) break;
        struct stat child;
        if (fstatat(dirfd(dir), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string path = pm::path::join(folder, name);
        if (matches(path, child)) {
          closedir(dir);
          return path;
        }
        if (S_ISDIR(child.st_mode) && child.st_dev == device_ && !isOtherMount(path) &&
            searched_.insert({child.st_dev, child.st_ino}).second)
          queue.push_back(std::move(path));
      }
      closedir(dir);
    }
    return std::nullopt;
  }

  bool exhausted() const { return examined_ > kMaxIdentitySearchEntries; }

private:
  bool isOtherMount(const std::string& path) const {
    for (const std::string& m : otherMounts_)
      if (m == path) return true;
    return false;
  }

  ParsedIdentity id_;
  dev_t device_;
  std::vector<std::string> otherMounts_; // mount points inside the volume (bind mounts share st_dev)
  std::unordered_set<DeviceInode, DeviceInodeHash> searched_;
  size_t examined_ = 0;
};

// The hint with its deepest existing folder resolved (links followed); the part below it, which
// may no longer exist, is kept as written.
std::string resolvedHint(const std::string& hint) {
  std::string existing = hint;
  std::string rest;
  for (;;) {
    if (char* real = realpath(existing.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return rest.empty() ? resolved : pm::path::join(resolved, rest);
    }
    if (existing == "/" || existing.empty()) return hint;
    const std::string name = pm::path::lastComponent(existing);
    rest = rest.empty() ? name : name + "/" + rest;
    existing = pm::path::parent(existing);
  }
}

} // namespace file_identity_detail

std::optional<std::string> fileIdentity(std::string_view path) {
  namespace d = file_identity_detail;
  if (path.empty()) return std::nullopt;
  d::Descriptor fd(open(std::string(path).c_str(), O_PATH | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0) return std::nullopt;
  // The volume is the one of the file itself, wherever links on the way led.
  char resolved[PATH_MAX + 1];
  const ssize_t n = readlink(d::procPath(fd.get()).c_str(), resolved, PATH_MAX);
  const std::string real = n > 0 ? std::string(resolved, static_cast<size_t>(n)) : pm::path::normalized(path);
  const VolumeFacts facts = volumeInfo(real);
  if (!d::allowsIdentity(facts)) return std::nullopt;
  char serial[17];
  std::snprintf(serial, sizeof serial, "%016llx",
                static_cast<unsigned long long>(d::volumeSerial(facts, fd.get(), st)));
  std::string text(d::kPrefix);
  text += serial;
  text += ':';
  d::appendLittleEndianHex(text, static_cast<uint64_t>(st.st_ino));
  d::appendLittleEndianHex(text, d::generationOf(fd.get(), st));
  return text;
}

std::optional<std::string> pathForFileIdentity(std::string_view identity, std::string_view hint) {
  namespace d = file_identity_detail;
  const std::optional<d::ParsedIdentity> id = d::parseIdentity(identity);
  if (!id) return std::nullopt;
  const std::string at = pm::path::normalized(hint);
  if (at.empty() || at[0] != '/') return std::nullopt;
  // The search runs where the hint really lies (a linked Pictures folder leads to another volume).
  const std::string real = d::resolvedHint(at);
  const std::shared_ptr<VolumeSource> source = volumeSource();
  const VolumeFacts facts = volumeInfo(real, *source);
  if (!d::allowsIdentity(facts)) return std::nullopt;
  d::Descriptor rootFd(open(facts.root.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY));
  struct stat rootStat;
  if (!rootFd.valid() || fstat(rootFd.get(), &rootStat) != 0) return std::nullopt;
  if (d::volumeSerial(facts, rootFd.get(), rootStat) != id->serial) return std::nullopt;

  std::vector<std::string> otherMounts;
  for (const MountEntry& m : *source->mounts())
    if (m.mountPoint != facts.root && pm::path::isInside(m.mountPoint, facts.root, false))
      otherMounts.push_back(m.mountPoint);
  d::IdentitySearch search(*id, rootStat.st_dev, std::move(otherMounts));

  struct stat st;
  if (stat(at.c_str(), &st) == 0 && search.matches(at, st)) return at;
  // The hint's folder first, then each parent, each search skipping the folders searched before.
  std::string folder = pm::path::parent(real);
  while (!folder.empty() && pm::path::isInside(folder, facts.root, true) && !search.exhausted()) {
    if (std::optional<std::string> found = search.below(folder)) return pm::path::normalized(*found);
    if (folder == facts.root) break;
    folder = pm::path::parent(folder);
  }
  return std::nullopt;
}

} // namespace pm::platform
