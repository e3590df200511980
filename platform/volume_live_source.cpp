// SPDX-License-Identifier: GPL-3.0-or-later
// The live volume source: /proc/self/mountinfo, udev and libblkid, statfs.
#include "platform/volume_source.h"

#include "foundation/folders.h"
#include "foundation/path.h"
#include "platform/volume.h"

#include <blkid/blkid.h>
#include <libudev.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>

namespace pm::platform {

namespace volume_live_detail {

// Supplies volume facts from the running system: the kernel's mount table, udev properties with a
// superblock probe to fill the gaps, and statfs for whether a file system answers. A mutex covers
// the open table, its parsed copy, the device cache and the udev context, and mounts() and
// device() first call refreshLocked(), so both work from the current table and a new table empties
// the cache. answers() stays outside that mutex, so a hanging share cannot hold up the other two.
// The waiter opens the table for itself and shares no state with the source.
constexpr const char* kMountinfoPath = "/proc/self/mountinfo";
// How long a caller waits for a network file system to answer before counting it unavailable.
constexpr int kNetworkAnswerTimeoutMs = 1500;

bool readWhole(int fd, std::string& text) {
  text.clear();
  // The same descriptor is read again after a change, so reading has to start from the beginning
  // every time.
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// udev writes a label with unsafe bytes as "\xNN" in ID_FS_LABEL_ENC.
std::string decodeUdevText(const char* encoded) {
  std::string out;
  if (!encoded) return out;
  for (const char* p = encoded; *p; ++p) {
    // The tests run left to right and stop at the terminating zero, so a text cut off after "\x4"
    // is copied as it stands. A full "\x20" becomes one space, and p += 3 with the loop's ++p
    // passes its four characters.
    if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
        std::isxdigit(static_cast<unsigned char>(p[3]))) {
      const char hex[3] = {p[2], p[3], 0};
      out += static_cast<char>(std::strtoul(hex, nullptr, 16));
      p += 3;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string property(udev_device* device, const char* name) {
  const char* value = udev_device_get_property_value(device, name);
  return value ? value : "";
}

bool sysattrIs(udev_device* device, const char* name, const char* expected) {
  const char* value = device ? udev_device_get_sysattr_value(device, name) : nullptr;
  return value && std::strcmp(value, expected) == 0;
}

// A card, a USB disk, a FireWire disk or a disk that says it is removable.
bool isRemovableDisk(udev_device* device) {
  const char* type = udev_device_get_devtype(device);
  // A partition is judged by its whole disk, which carries the removable flag. In libudev the
  // parent belongs to the child device, so it must not be unreferenced here.
  udev_device* disk = type && std::strcmp(type, "disk") == 0
                          ? device
                          : udev_device_get_parent_with_subsystem_devtype(device, "block", "disk");
  if (!disk) return false;
  if (sysattrIs(disk, "removable", "1")) return true;
  const std::string bus = property(disk, "ID_BUS");
  if (bus == "usb" || bus == "ieee1394") return true;
  if (udev_device_get_parent_with_subsystem_devtype(disk, "usb", "usb_device")) return true;
  udev_device* mmc = udev_device_get_parent_with_subsystem_devtype(disk, "mmc", nullptr);
  // Soldered eMMC storage sits on the same mmc bus but reports the type "MMC", so only "SD" counts
  // as a card.
  return mmc && sysattrIs(mmc, "type", "SD");
}

void probeWithBlkid(const std::string& node, DeviceFacts& facts) {
  blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
  if (!probe) return;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  // Zero means one clear result; nothing found, an ambiguous superblock or an error leaves the
  // facts as they were. Only empty members are filled, so udev's values win, and each value is
  // copied before the probe that owns it is freed.
  if (blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    if (facts.uuid.empty() && blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0)
      facts.uuid = value;
    if (facts.label.empty() && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0)
      facts.label = value;
    if (facts.fsType.empty() && blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0)
      facts.fsType = value;
  }
  blkid_free_probe(probe);
}

class LiveMountTableWaiter : public MountTableWaiter {
public:
  // A separate open gives the waiter a change flag of its own; on a shared descriptor, a look by
  // refreshLocked() would use up the change.
  LiveMountTableWaiter()
      : table_(open(kMountinfoPath, O_RDONLY | O_CLOEXEC)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~LiveMountTableWaiter() override {
    if (table_ >= 0) close(table_);
    if (wake_ >= 0) close(wake_);
  }

  bool wait(int timeoutMs) override {
    pollfd fds[2] = {{table_, POLLPRI, 0}, {wake_, POLLIN, 0}};
    int n;
    do {
      n = poll(fds, 2, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    if (fds[1].revents & POLLIN) {
      // Reading sets the counter back to zero, so several wake() calls end one wait and not the
      // next one too.
      uint64_t count;
      [[maybe_unused]] ssize_t r = read(wake_, &count, sizeof count);
    }
    return (fds[0].revents & (POLLPRI | POLLERR)) != 0;
  }

  void wake() override {
    // The eventfd counter keeps the wake until it is read, so one sent before wait() begins is not
    // lost.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(wake_, &one, sizeof one);
  }

private:
  int table_;
  int wake_;
};

class LiveVolumeSource : public VolumeSource {
public:
  LiveVolumeSource()
      : VolumeSource([] {
          const std::string root = pm::folders::localDataRoot();
          return root.empty() ? std::string() : root + "/known-volumes.json";
        }),
        probe_(kNetworkAnswerTimeoutMs) {}

  ~LiveVolumeSource() override {
    if (table_ >= 0) close(table_);
    if (udev_) udev_unref(udev_);
  }

  std::shared_ptr<const std::vector<MountEntry>> mounts() override {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return mounts_ ? mounts_ : std::make_shared<const std::vector<MountEntry>>();
  }

  DeviceFacts device(const MountEntry& mount) override {
    std::lock_guard lock(mutex_);
    refreshLocked();
    // Anonymous devices all have major 0, so the source is part of the key as well.
    const auto key = std::make_tuple(mount.major, mount.minor, mount.source);
    auto it = devices_.find(key);
    if (it != devices_.end()) return it->second;
    DeviceFacts facts = lookUp(mount);
    devices_.emplace(key, facts);
    return facts;
  }

  bool answers(const MountEntry& mount) override {
    const std::string root = mount.mountPoint;
    // The root is captured by value because a probe that timed out goes on running after this call
    // has returned.
    auto probe = [root] {
      struct statfs info;
      return statfs(root.c_str(), &info) == 0;
    };
    if (isNetworkFileSystem(mount.fsType)) return probe_.run(root, probe);
    return probe();
  }

  std::string homeFolder() override {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return pm::path::normalized(home);
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      return pm::path::normalized(found->pw_dir);
    return {};
  }

  std::unique_ptr<MountTableWaiter> changeWaiter() override {
    return std::make_unique<LiveMountTableWaiter>();
  }

private:
  // Reads the table again when the kernel has flagged a change since the last look (a poll of
  // the open mountinfo file reports POLLPRI once per change), else keeps the parsed copy.
  void refreshLocked() {
    if (table_ < 0) {
      table_ = open(kMountinfoPath, O_RDONLY | O_CLOEXEC);
      if (table_ < 0) return;
      mounts_.reset();
    } else {
      pollfd p = {table_, POLLPRI, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) mounts_.reset();
    }
    if (mounts_) return;
    std::string text;
    if (!readWhole(table_, text)) {
      close(table_);
      // With the descriptor closed and mounts_ empty, the next call opens and reads the table
      // afresh; until then mounts() gives an empty list.
      table_ = -1;
      return;
    }
    // A new list is made instead of changing the old one, since callers may still hold the earlier
    // snapshot.
    mounts_ = std::make_shared<const std::vector<MountEntry>>(parseMountinfo(text));
    devices_.clear(); // another device may have taken a device number since
  }

  DeviceFacts lookUp(const MountEntry& mount) {
    DeviceFacts facts;
    dev_t number = 0;
    if (mount.major != 0) {
      number = makedev(mount.major, mount.minor);
    } else if (mount.source.rfind("/dev/", 0) == 0) {
      // btrfs and a few others show an anonymous device number; the source names the disk.
      struct stat st;
      if (stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) number = st.st_rdev;
    }
    // A mount such as "nas:/photos" with major 0 ends here, with isBlockDevice false and nothing
    // else known.
    if (number == 0) return facts;
    facts.isBlockDevice = true;
    if (!udev_) udev_ = udev_new();
    udev_device* device = udev_ ? udev_device_new_from_devnum(udev_, 'b', number) : nullptr;
    std::string node;
    if (device) {
      facts.uuid = property(device, "ID_FS_UUID");
      // ID_FS_LABEL has unsafe characters replaced, so the encoded form comes first: "MY\x20CARD"
      // gives "MY CARD".
      facts.label = decodeUdevText(udev_device_get_property_value(device, "ID_FS_LABEL_ENC"));
      if (facts.label.empty()) facts.label = property(device, "ID_FS_LABEL");
      facts.fsType = property(device, "ID_FS_TYPE");
      facts.removable = isRemovableDisk(device);
      if (const char* devnode = udev_device_get_devnode(device)) node = devnode;
      udev_device_unref(device);
    }
    if (node.empty() && mount.source.rfind("/dev/", 0) == 0) node = mount.source;
    // Without a udev database (containers, early boot) the superblock itself tells.
    if (!node.empty() && (facts.uuid.empty() || facts.label.empty() || facts.fsType.empty()))
      probeWithBlkid(node, facts);
    return facts;
  }

  std::mutex mutex_;
  int table_ = -1;
  std::shared_ptr<const std::vector<MountEntry>> mounts_;
  std::map<std::tuple<unsigned, unsigned, std::string>, DeviceFacts> devices_;
  udev* udev_ = nullptr;
  TimedProbe probe_;
};

} // namespace volume_live_detail

std::shared_ptr<VolumeSource> makeLiveVolumeSource() {
  return std::make_shared<volume_live_detail::LiveVolumeSource>();
}

} // namespace pm::platform
