// SPDX-License-Identifier: GPL-3.0-or-later
// Volume facts: which volume holds a path, with its type, names and identifiers, and the
// predicates the folder model, the catalog, the caches and the offline shadow ask of it.
//
// A volume's root is the deepest mount point at or above the path, compared lexically (the path
// need not exist), or the root of a volume seen mounted before (KnownVolumes) that is not mounted
// now, so a path on an unplugged card still yields the card's root. A volume is secondary when a
// root was found and it is neither the volume of "/" nor that of the home folder; a secondary
// volume is unavailable when it is not mounted, or mounted but not answering.
//
// The facts come from the installed VolumeSource (volume_source.h). Every function is safe on
// any thread and never fails: what cannot be learnt keeps its empty value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::platform {

class VolumeSource;

// Drive types.
constexpr uint8_t kDriveUnknown = 0;   // a file system without a device (proc, overlay, ...)
constexpr uint8_t kDriveNoRoot = 1;    // kept for callers that test it; never given here
constexpr uint8_t kDriveRemovable = 2; // a card, USB or other removable disk
constexpr uint8_t kDriveFixed = 3;     // any other disk, partition or loop device
constexpr uint8_t kDriveRemote = 4;    // a network file system
constexpr uint8_t kDriveOptical = 5;   // iso9660 or udf
constexpr uint8_t kDriveRamDisk = 6;   // tmpfs or ramfs

struct VolumeFacts {
  std::string root;           // the volume's mount point, normalised; empty when none was found
  uint8_t driveType = 0;      // one of the kDrive values
  bool infoAvailable = false; // mounted, and (for a local one) statfs succeeds
  std::string fileSystem;     // "ext4", "vfat", "nfs4", ...; empty unless infoAvailable
  std::string label;          // empty unless infoAvailable (and for a volume without one)
  uint32_t serialNumber =
      0; // the UUID's first 8 hex digits (network: FNV-1a of the source); 0 unless infoAvailable
  std::string volumeGuidPath;  // "{" + UUID + "}" for a mounted local volume with a UUID, else empty
  bool isSystemVolume = false; // the volume of "/" or of the home folder
};

// The facts of the volume that holds path; the empty record for an empty or relative path.
VolumeFacts volumeInfo(std::string_view path);
VolumeFacts volumeInfo(std::string_view path, VolumeSource& source);

// volumeInfo(path).root.
std::string volumeRoot(std::string_view path);

// The root when the volume is secondary, else empty.
std::string secondaryVolumeRootOf(std::string_view path);

// Whether path is itself the root of a volume that answers; false for an empty path.
bool isVolumeMountPoint(std::string_view path);

// Whether path lies on a secondary volume, available or not.
bool isOnSecondaryVolume(std::string_view path);

// Whether path lies on a secondary volume that is unavailable now.
bool isSecondaryVolumeUnavailable(std::string_view path);

// Whether path is root or lies inside it; both normalised and compared byte for byte ("/Photos"
// is not inside "/photos", "/photos2" is not inside "/photos"). False when either is empty.
bool isAtOrInside(std::string_view path, std::string_view root);

// Network file systems (nfs, cifs, sshfs, ...): their status queries may block for minutes when
// the server is gone, so they are asked off the caller's thread.
bool isNetworkFileSystem(std::string_view fileSystem);

// Local file systems whose inode numbers name a file for its life and survive a remount, so a
// file identity made on them can be trusted: ext2/3/4, btrfs, xfs, f2fs, zfs, tmpfs, overlay.
bool isTrustedLocalFileSystem(std::string_view fileSystem);

// The hexadecimal digits of a UUID in order, other characters left out ("1234-ABCD" gives
// "1234ABCD"); volume serials are read from their leading digits.
std::string uuidHexDigits(std::string_view uuid);

// The value of 1 to 16 hexadecimal digits of either case; nothing for any other text.
std::optional<uint64_t> parseHexDigits(std::string_view digits);

// The mounted volumes a photographer may browse ("/", disks, cards, optical media and network
// shares; not proc, cgroup or other system mounts, nor read-only squashfs images), in mount
// order, then the remembered volumes that are not mounted now. Mounted ones are remembered.
std::vector<VolumeFacts> listVolumes();
std::vector<VolumeFacts> listVolumes(VolumeSource& source);

} // namespace pm::platform
