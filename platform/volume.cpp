// SPDX-License-Identifier: GPL-3.0-or-later
// Volume facts from the installed volume source, and the predicates built on them.
#include "platform/volume.h"

#include "foundation/path.h"
#include "platform/volume_source.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace pm::platform {

namespace volume_facts_detail {

uint8_t driveTypeOf(const MountEntry& mount, const DeviceFacts& device) {
  if (isNetworkFileSystem(mount.fsType)) return kDriveRemote;
  if (mount.fsType == "iso9660" || mount.fsType == "udf") return kDriveOptical;
  if (mount.fsType == "tmpfs" || mount.fsType == "ramfs") return kDriveRamDisk;
  if (device.isBlockDevice) return device.removable ? kDriveRemovable : kDriveFixed;
  return kDriveUnknown;
}

// A mount a photographer browses: a disk, card, optical medium or share mounted whole (a bind
// mount of a subtree or a single file is not a volume of its own; btrfs shows its subvolume
// there). Read-only squashfs images (snaps, live systems) are left out.
bool isVolumeMount(const MountEntry& mount, uint8_t driveType) {
  if (driveType != kDriveRemovable && driveType != kDriveFixed && driveType != kDriveRemote &&
      driveType != kDriveOptical)
    return false;
  if (mount.fsType == "squashfs") return false;
  return mount.root == "/" || mount.fsType == "btrfs";
}

// FNV-1a, 32 bits.
uint32_t fnv1a32(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// The first eight hex digits of a UUID ("1234-ABCD" gives 0x1234abcd; the FAT serial); 0 for a
// UUID with fewer.
uint32_t serialOfUuid(std::string_view uuid) {
  const std::string digits = uuidHexDigits(uuid);
  return digits.size() < 8
             ? 0
             : static_cast<uint32_t>(parseHexDigits(std::string_view(digits).substr(0, 8)).value_or(0));
}

// A remembered root still stands for its volume while nothing else lives there: no folder, or
// an empty one (the mount point left behind). A folder with entries is an ordinary folder now.
bool isVacant(const std::string& root) {
  struct stat st;
  if (lstat(root.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISDIR(st.st_mode)) return true;
  DIR* dir = opendir(root.c_str());
  if (!dir) return true;
  bool empty = true;
  while (dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

struct Location {
  std::string root;
  const MountEntry* mount = nullptr;
  const KnownVolume* known = nullptr;
};

bool isMountPoint(const std::vector<MountEntry>& table, const std::string& root) {
  for (const MountEntry& e : table)
    if (e.mountPoint == root) return true;
  return false;
}

// The deepest mount point at or above the normalised absolute path (a later mount at the same
// point lies over the earlier), or a deeper remembered root that is not mounted now.
Location locate(const std::string& path, const std::vector<MountEntry>& table,
                const std::vector<KnownVolume>& known) {
  Location at;
  for (const MountEntry& e : table) {
    if ((at.mount && e.mountPoint.size() < at.root.size()) || !pm::path::isInside(path, e.mountPoint, true))
      continue;
    at.root = e.mountPoint;
    at.mount = &e;
  }
  const KnownVolume* best = nullptr;
  for (const KnownVolume& k : known) {
    if (k.root.size() <= at.root.size() || (best && k.root.size() <= best->root.size())) continue;
    if (!pm::path::isInside(path, k.root, true) || isMountPoint(table, k.root) || !isVacant(k.root)) continue;
    best = &k;
  }
  if (best) {
    at.root = best->root;
    at.mount = nullptr;
    at.known = best;
  }
  return at;
}

bool isSystemRoot(const std::string& root, VolumeSource& source, const std::vector<MountEntry>& table,
                  const std::vector<KnownVolume>& known) {
  if (root == locate("/", table, known).root) return true;
  const std::string home = source.homeFolder();
  return !home.empty() && home[0] == '/' && root == locate(home, table, known).root;
}

} // namespace volume_facts_detail

VolumeFacts volumeInfo(std::string_view path, VolumeSource& source) {
  namespace d = volume_facts_detail;
  VolumeFacts facts;
  const std::string normal = pm::path::normalized(path);
  if (normal.empty() || normal[0] != '/') return facts;
  const std::shared_ptr<const std::vector<MountEntry>> table = source.mounts();
  const std::vector<KnownVolume> known = source.knownVolumes().all();
  const d::Location at = d::locate(normal, *table, known);
  if (at.root.empty()) return facts;
  facts.root = at.root;
  facts.isSystemVolume = d::isSystemRoot(at.root, source, *table, known);
  if (at.known) {
    facts.driveType = at.known->driveType;
    return facts;
  }
  const MountEntry& mount = *at.mount;
  const DeviceFacts device = source.device(mount);
  facts.driveType = d::driveTypeOf(mount, device);
  facts.infoAvailable = source.answers(mount);
  const bool remote = facts.driveType == kDriveRemote;
  if (!remote && !device.uuid.empty()) facts.volumeGuidPath = "{" + device.uuid + "}";
  // FUSE block file systems (NTFS, exFAT through FUSE) say only "fuseblk"; the superblock knows.
  const std::string fileSystem =
      mount.fsType == "fuseblk" && !device.fsType.empty() ? device.fsType : mount.fsType;
  if (facts.infoAvailable) {
    facts.fileSystem = fileSystem;
    facts.label = device.label;
    facts.serialNumber = remote ? d::fnv1a32(mount.source) : d::serialOfUuid(device.uuid);
  }
  if (mount.mountPoint != "/" && d::isVolumeMount(mount, facts.driveType))
    source.knownVolumes().remember({facts.root, facts.driveType, fileSystem, device.uuid, device.label});
  return facts;
}

VolumeFacts volumeInfo(std::string_view path) {
  return volumeInfo(path, *volumeSource());
}

std::string volumeRoot(std::string_view path) {
  return volumeInfo(path).root;
}

std::string secondaryVolumeRootOf(std::string_view path) {
  VolumeFacts facts = volumeInfo(path);
  return !facts.root.empty() && !facts.isSystemVolume ? std::move(facts.root) : std::string();
}

bool isVolumeMountPoint(std::string_view path) {
  if (path.empty()) return false;
  const VolumeFacts facts = volumeInfo(path);
  return facts.infoAvailable && pm::path::samePath(facts.root, path);
}

bool isOnSecondaryVolume(std::string_view path) {
  const VolumeFacts facts = volumeInfo(path);
  return !facts.root.empty() && !facts.isSystemVolume;
}

bool isSecondaryVolumeUnavailable(std::string_view path) {
  const VolumeFacts facts = volumeInfo(path);
  return !facts.root.empty() && !facts.isSystemVolume && !facts.infoAvailable;
}

bool isAtOrInside(std::string_view path, std::string_view root) {
  return pm::path::isInside(path, root, true);
}

std::string uuidHexDigits(std::string_view uuid) {
  std::string digits;
  for (char c : uuid)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  return digits;
}

std::optional<uint64_t> parseHexDigits(std::string_view digits) {
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    const int v = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (v < 0) return std::nullopt;
    value = (value << 4) | static_cast<uint64_t>(v);
  }
  return value;
}

bool isNetworkFileSystem(std::string_view fileSystem) {
  static constexpr std::string_view kTypes[] = {"nfs",       "nfs4",        "cifs",        "smb3",
                                                "smbfs",     "ncpfs",       "afs",         "ceph",
                                                "9p",        "glusterfs",   "lustre",      "davfs",
                                                "gpfs",      "fuse.sshfs",  "fuse.rclone", "fuse.glusterfs",
                                                "fuse.s3fs", "fuse.davfs2", "fuse.cephfs"};
  for (std::string_view t : kTypes)
    if (fileSystem == t) return true;
  return false;
}

bool isTrustedLocalFileSystem(std::string_view fileSystem) {
  static constexpr std::string_view kTrusted[] = {"ext2", "ext3", "ext4",  "btrfs",  "xfs",
                                                  "f2fs", "zfs",  "tmpfs", "overlay"};
  for (std::string_view t : kTrusted)
    if (fileSystem == t) return true;
  return false;
}

std::vector<VolumeFacts> listVolumes(VolumeSource& source) {
  namespace d = volume_facts_detail;
  std::vector<VolumeFacts> out;
  const std::shared_ptr<const std::vector<MountEntry>> table = source.mounts();
  std::vector<std::string> seen;
  // Newest first, so a point mounted twice is listed once, with the mount on top.
  for (auto it = table->rbegin(); it != table->rend(); ++it) {
    const MountEntry& mount = *it;
    if (std::find(seen.begin(), seen.end(), mount.mountPoint) != seen.end()) continue;
    seen.push_back(mount.mountPoint);
    if (mount.mountPoint != "/" && !d::isVolumeMount(mount, d::driveTypeOf(mount, source.device(mount))))
      continue;
    out.insert(out.begin(), volumeInfo(mount.mountPoint, source));
  }
  for (const KnownVolume& k : source.knownVolumes().all()) {
    if (std::find(seen.begin(), seen.end(), k.root) != seen.end()) continue;
    VolumeFacts facts = volumeInfo(k.root, source);
    if (facts.root == k.root && !facts.infoAvailable) out.push_back(std::move(facts));
  }
  return out;
}

std::vector<VolumeFacts> listVolumes() {
  return listVolumes(*volumeSource());
}

} // namespace pm::platform
