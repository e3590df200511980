// SPDX-License-Identifier: GPL-3.0-or-later
// Where the volume facts come from: the mount table, the devices behind it and whether a mounted
// file system answers. The live source reads /proc/self/mountinfo, udev and libblkid; the fixture
// source answers from a mountinfo text and a device table, so that tests (and pmtool's
// --mountinfo and --devices) can plug and unplug disks at will.
//
// Every source also keeps the volumes it has seen mounted (KnownVolumes), so a path on a card
// that has been unplugged still yields the card's root. One source is installed process-wide
// (setVolumeSource); the volume functions of volume.h ask it. All classes here are safe to use
// from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::platform {

// One line of a mountinfo text.
struct MountEntry {
  unsigned major = 0; // device numbers as the kernel shows them (0 for anonymous devices)
  unsigned minor = 0;
  std::string root;       // the subtree of the file system mounted here ("/" unless a bind mount)
  std::string mountPoint; // escapes decoded, normalised
  std::string fsType;     // "ext4", "vfat", "nfs4", "fuse.sshfs", ...
  std::string source;     // "/dev/sdb1", "nas:/photos", "tmpfs", ...
};

// Parses mountinfo text (proc(5) format). Octal escapes ("\040" for a space) are decoded; lines
// that do not have the format are skipped. Entries keep the text's order (later mounts last).
std::vector<MountEntry> parseMountinfo(std::string_view text);

// What is known about the device behind a mount.
struct DeviceFacts {
  bool isBlockDevice = false; // a disk, partition, card, loop or optical device
  bool removable = false;     // a card, USB disk or other device meant to be unplugged
  std::string uuid;           // the file system's UUID as blkid prints it ("1234-ABCD", "3f0e...")
  std::string label;          // the file system's label
  std::string fsType;         // the probed type, for mounts whose table type says little ("fuseblk")
};

// A volume seen mounted, remembered after it is gone.
struct KnownVolume {
  std::string root; // the mount point, normalised
  uint8_t driveType = 0;
  std::string fileSystem;
  std::string uuid;
  std::string label;
};

// The remembered volumes, kept in a JSON file when the source has one ("known-volumes.json" in
// the local data folder for the live source) or in memory only.
class KnownVolumes {
public:
  // filePath is asked on first use; an empty answer keeps the list in memory only.
  explicit KnownVolumes(std::function<std::string()> filePath = {});

  std::vector<KnownVolume> all();
  // Adds the volume, or updates the record of its root; writes the file only when it changed.
  void remember(const KnownVolume& volume);

private:
  void loadLocked();
  void saveLocked();

  std::mutex mutex_;
  std::function<std::string()> filePath_;
  bool loaded_ = false;
  std::string file_;
  std::vector<KnownVolume> volumes_; // oldest first
};

// Blocks a mount watcher until the mount table may have changed.
class MountTableWaiter {
public:
  virtual ~MountTableWaiter() = default;
  // Waits until the table may have changed (true), or wake() was called or timeoutMs passed
  // (false); a negative timeout waits without limit.
  virtual bool wait(int timeoutMs) = 0;
  // Ends the current or next wait at once; callable from any thread.
  virtual void wake() = 0;
};

class VolumeSource {
public:
  virtual ~VolumeSource() = default;

  // The mount table now, in mount order (a later mount at the same point lies over the earlier).
  virtual std::shared_ptr<const std::vector<MountEntry>> mounts() = 0;
  // The device behind a mount of the table (nothing known: all members empty).
  virtual DeviceFacts device(const MountEntry& mount) = 0;
  // Whether the mounted file system answers a status query now. Network file systems are asked
  // off the caller's thread with a time limit, as a dead share blocks the asking thread.
  virtual bool answers(const MountEntry& mount) = 0;
  // The user's home folder, normalised (its volume counts as a system volume); may be empty.
  virtual std::string homeFolder() = 0;
  virtual std::unique_ptr<MountTableWaiter> changeWaiter() = 0;

  KnownVolumes& knownVolumes() { return *known_; }

protected:
  explicit VolumeSource(std::function<std::string()> knownVolumesFile)
      : known_(std::make_unique<KnownVolumes>(std::move(knownVolumesFile))) {}

private:
  std::unique_ptr<KnownVolumes> known_;
};

// The live source: /proc/self/mountinfo (read again only after the kernel reports a change),
// udev and libblkid for device facts, statfs for answers; remembers volumes in
// pm::folders::localDataRoot()/known-volumes.json.
std::shared_ptr<VolumeSource> makeLiveVolumeSource();

// A device of the fixture's table, keyed by the mount source it stands behind.
struct FixtureDevice {
  bool block = true; // counts as a block device
  bool removable = false;
  bool answers = true; // false: the file system does not answer (a dead share, a failing disk)
  std::string uuid;
  std::string label;
  std::string fsType;

  bool operator==(const FixtureDevice&) const = default;
};

// A source from given texts. Mount sources that the device table does not name are block
// devices when they begin with "/dev/", with nothing else known, and answer.
class FixtureVolumeSource : public VolumeSource {
public:
  struct Options {
    std::string mountinfo;
    std::map<std::string, FixtureDevice> devices;
    std::optional<std::string> home; // unset: the environment's HOME
    std::string knownVolumesFile;    // empty: remembered in memory only
  };

  explicit FixtureVolumeSource(Options options);

  // Replace the mount table or the device table (unplugging or plugging a disk); mount
  // watchers see the change.
  void setMountinfo(std::string text);
  void setDevices(std::map<std::string, FixtureDevice> devices);

  std::shared_ptr<const std::vector<MountEntry>> mounts() override;
  DeviceFacts device(const MountEntry& mount) override;
  bool answers(const MountEntry& mount) override;
  std::string homeFolder() override;
  std::unique_ptr<MountTableWaiter> changeWaiter() override;

private:
  friend class FixtureMountTableWaiter;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
  std::shared_ptr<const std::vector<MountEntry>> mounts_;
  std::map<std::string, FixtureDevice> devices_;
  std::optional<std::string> home_;
};

// Reads a device table: a JSON object whose keys are mount sources and whose values are objects
// with the optional members "uuid", "label", "type" (strings), "removable", "block", "answers"
// (booleans), for example {"/dev/sdb1": {"uuid": "1234-ABCD", "label": "CARD", "removable": true},
// "nas:/photos": {"answers": false}}. False with the error text on anything else.
bool parseDeviceTable(std::string_view json, std::map<std::string, FixtureDevice>& devices,
                      std::string* error = nullptr);

// The installed source; the live one (made on first use) when none is installed.
std::shared_ptr<VolumeSource> volumeSource();
// Installs a source for the whole process; null goes back to the live source.
void setVolumeSource(std::shared_ptr<VolumeSource> source);

// Runs status probes that may hang (a query of a dead network share) on a worker queue and waits
// for them at most a time limit. While a probe of a key is still running past the limit, later
// runs of that key answer false at once instead of starting another.
class TimedProbe {
public:
  explicit TimedProbe(int timeoutMs);
  ~TimedProbe();
  TimedProbe(const TimedProbe&) = delete;
  TimedProbe& operator=(const TimedProbe&) = delete;

  // The probe's answer, or false when it has not answered within the time limit.
  bool run(const std::string& key, std::function<bool()> probe);

private:
  struct State;
  std::shared_ptr<State> state_;
  int timeoutMs_;
};

} // namespace pm::platform
