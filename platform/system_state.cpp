// SPDX-License-Identifier: GPL-3.0-or-later
// System state: worker priority, memory load, power, idle time and stored file names.
#include "platform/system_state.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/system_error.h"

#include <gio/gio.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <mutex>
#include <vector>

namespace pm::platform {
namespace system_state_detail {

// Nice steps that worker kinds 1 and 2 add to the thread's own level; 19 is the lowest priority.
constexpr int kBelowNormalNiceSteps = 5;
constexpr int kLowestNiceSteps = 10;
constexpr int kLowestNice = 19;
// Pseudo files of /proc and /sys are small; more than this is not what we expect there.
constexpr size_t kMaxPseudoFileBytes = 256 * 1024;
// A D-Bus service that does not answer within this time counts as absent.
constexpr int kDbusTimeoutMs = 1000;
// UPower's device type of a system battery.
constexpr guint32 kUpowerBatteryType = 2;

std::atomic<bool> gPriorityRefusalLogged{false};

std::mutex gInputSourceMutex;
std::function<double()> gInputSource; // guarded by gInputSourceMutex

// Reads a pseudo file of /proc or /sys whole (their sizes are not known in advance). These are
// the kernel's own files, not files named from outside.
std::optional<std::string> readPseudoFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0 || text.size() + size_t(n) > kMaxPseudoFileBytes) break;
    text.append(buffer, size_t(n));
  }
  close(fd);
  return text;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::optional<long long> parseInteger(std::string_view s) {
  s = trimmed(s);
  long long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<std::string> readTrimmed(const std::string& path) {
  auto text = readPseudoFile(path);
  if (!text) return std::nullopt;
  return std::string(trimmed(*text));
}

// ---- UPower and power-profiles-daemon ------------------------------------------------------

// One property over org.freedesktop.DBus.Properties.Get; null when the service does not answer.
GVariant* dbusProperty(GDBusConnection* bus, const char* service, const char* object, const char* interface,
                       const char* property) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, service, object, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return nullptr;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

bool powerSaverProfile(GDBusConnection* bus) {
  // The daemon's current name first, then the name it had before.
  static const char* const kServices[][3] = {
      {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
       "org.freedesktop.UPower.PowerProfiles"},
      {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
  };
  for (const auto& s : kServices) {
    GVariant* value = dbusProperty(bus, s[0], s[1], s[2], "ActiveProfile");
    if (!value) continue;
    const bool saver = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
                       std::string_view(g_variant_get_string(value, nullptr)) == "power-saver";
    g_variant_unref(value);
    return saver;
  }
  return false;
}

// UPower's view; false when UPower does not answer.
bool upowerStatus(GDBusConnection* bus, PowerStatus& status) {
  GVariant* onBattery = dbusProperty(bus, "org.freedesktop.UPower", "/org/freedesktop/UPower",
                                     "org.freedesktop.UPower", "OnBattery");
  if (!onBattery) return false;
  status.valid = true;
  status.onBattery =
      g_variant_is_of_type(onBattery, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(onBattery);
  g_variant_unref(onBattery);

  // The display device combines the system's batteries.
  constexpr const char* kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";
  constexpr const char* kDevice = "org.freedesktop.UPower.Device";
  GVariant* present = dbusProperty(bus, "org.freedesktop.UPower", kDisplayDevice, kDevice, "IsPresent");
  GVariant* type = dbusProperty(bus, "org.freedesktop.UPower", kDisplayDevice, kDevice, "Type");
  GVariant* percentage = dbusProperty(bus, "org.freedesktop.UPower", kDisplayDevice, kDevice, "Percentage");
  const bool isBattery = present && g_variant_is_of_type(present, G_VARIANT_TYPE_BOOLEAN) &&
                         g_variant_get_boolean(present) && type &&
                         g_variant_is_of_type(type, G_VARIANT_TYPE_UINT32) &&
                         g_variant_get_uint32(type) == kUpowerBatteryType;
  if (isBattery && percentage && g_variant_is_of_type(percentage, G_VARIANT_TYPE_DOUBLE)) {
    const double p = g_variant_get_double(percentage);
    if (std::isfinite(p) && p >= 0 && p <= 100) status.batteryPercent = int32_t(std::lround(p));
  }
  for (GVariant* v : {present, type, percentage})
    if (v) g_variant_unref(v);
  return true;
}

// ---- Stored file names -----------------------------------------------------------------------

// Whether names in the folder are compared byte for byte by the file system, so that a name that
// opens a file is the name stored. Unknown file systems answer false (the folder is then read).
bool namesAreExact(const std::string& folder) {
  struct statfs fs {};
  if (statfs(folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
  case EXT4_SUPER_MAGIC:
  case F2FS_SUPER_MAGIC:
  case TMPFS_MAGIC:
  case BTRFS_SUPER_MAGIC:
  case XFS_SUPER_MAGIC:
  case OVERLAYFS_SUPER_MAGIC:
  case RAMFS_MAGIC:
  case 0x2fc12fc1: // zfs
    break;
  default:
    return false;
  }
  // ext4, f2fs and tmpfs can fold case per folder.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  const bool folded = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
  close(fd);
  return !folded;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether two names differ at most in letter case (the ASCII fast path, else simple case mapping).
bool sameIgnoringCase(std::string_view name, std::string_view wanted, const std::string& wantedLower) {
  if (isAscii(name) && isAscii(wanted)) {
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
  }
  return pm::text::lowercase(name) == wantedLower;
}

} // namespace system_state_detail

void setWorkerPriority(int kind) {
  namespace d = system_state_detail;
  // The level the thread had before its first call is "normal" for it.
  thread_local std::optional<int> normalNice;
  const pid_t tid = gettid();
  if (!normalNice) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, id_t(tid));
    if (current == -1 && errno != 0) return;
    normalNice = current;
  }
  const int steps = kind == 1 ? d::kBelowNormalNiceSteps : kind == 2 ? d::kLowestNiceSteps : 0;
  const int target = std::min(d::kLowestNice, *normalNice + steps);
  if (setpriority(PRIO_PROCESS, id_t(tid), target) != 0 && !d::gPriorityRefusalLogged.exchange(true))
    pm::log::write("platform", "worker priority: " + systemErrorText("setpriority", errno));
}

MemoryStatus memoryStatusFromMeminfo(std::string_view text) {
  namespace d = system_state_detail;
  std::optional<long long> total, available, memFree, buffers, cached;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::string_view value = d::trimmed(line.substr(colon + 1));
    long long scale = 1;
    if (value.size() > 2 && value.substr(value.size() - 2) == "kB") {
      value.remove_suffix(2);
      scale = 1024;
    }
    const auto number = d::parseInteger(value);
    if (!number || *number < 0) continue;
    const long long bytes = *number * scale;
    if (key == "MemTotal")
      total = bytes;
    else if (key == "MemAvailable")
      available = bytes;
    else if (key == "MemFree")
      memFree = bytes;
    else if (key == "Buffers")
      buffers = bytes;
    else if (key == "Cached")
      cached = bytes;
  }
  // Kernels before 3.14 lack MemAvailable; free memory and the page cache come near it.
  if (!available && memFree) available = *memFree + buffers.value_or(0) + cached.value_or(0);
  MemoryStatus status;
  if (!total || *total <= 0 || !available) return status;
  status.valid = true;
  status.totalBytes = uint64_t(*total);
  status.availableBytes = uint64_t(std::min(*available, *total));
  const double used = double(status.totalBytes - status.availableBytes) / double(status.totalBytes);
  status.loadPercent = uint32_t(std::lround(used * 100));
  return status;
}

MemoryStatus memoryStatus() {
  auto text = system_state_detail::readPseudoFile("/proc/meminfo");
  return text ? memoryStatusFromMeminfo(*text) : MemoryStatus{};
}

PowerStatus powerStatusFromPowerSupply(const std::string& folder) {
  namespace d = system_state_detail;
  PowerStatus status;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return status;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());

  status.valid = true;
  bool sawMains = false, mainsOnline = false, discharging = false, unknownPercent = false;
  long long percentSum = 0;
  int batteries = 0;
  for (const std::string& name : names) {
    const std::string base = pm::path::join(folder, name) + "/";
    const auto type = d::readTrimmed(base + "type");
    if (!type) continue;
    if (*type == "Mains" || *type == "USB") {
      sawMains = sawMains || *type == "Mains";
      const auto online = d::readTrimmed(base + "online");
      if (online && d::parseInteger(*online).value_or(0) > 0) mainsOnline = true;
    } else if (*type == "Battery") {
      // Batteries of a mouse or a keyboard say "Device"; only the system's own count.
      if (d::readTrimmed(base + "scope").value_or("System") == "Device") continue;
      if (auto present = d::readTrimmed(base + "present"); present && *present == "0") continue;
      ++batteries;
      if (d::readTrimmed(base + "status").value_or("") == "Discharging") discharging = true;
      const auto capacity = d::parseInteger(d::readTrimmed(base + "capacity").value_or(""));
      if (!capacity || *capacity < 0 || *capacity > 100)
        unknownPercent = true;
      else
        percentSum += *capacity;
    }
  }
  status.onBattery = batteries > 0 && (sawMains ? !mainsOnline : discharging);
  if (batteries > 0 && !unknownPercent)
    status.batteryPercent = int32_t((percentSum + batteries / 2) / batteries);
  return status;
}

PowerStatus powerStatus() {
  namespace d = system_state_detail;
  PowerStatus status;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  g_clear_error(&error);
  // The shared bus connection would otherwise end the process when the bus daemon goes away.
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  if (!bus || !d::upowerStatus(bus, status)) status = powerStatusFromPowerSupply("/sys/class/power_supply");
  if (bus) {
    status.batterySaver = d::powerSaverProfile(bus);
    g_object_unref(bus);
  }
  return status;
}

double secondsSinceLastInput() {
  namespace d = system_state_detail;
  std::function<double()> source;
  {
    std::lock_guard lock(d::gInputSourceMutex);
    source = d::gInputSource;
  }
  if (!source) return 0;
  const double seconds = source();
  return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

void setLastInputSource(std::function<double()> source) {
  namespace d = system_state_detail;
  std::lock_guard lock(d::gInputSourceMutex);
  d::gInputSource = std::move(source);
}

std::optional<std::string> storedFileName(std::string_view path) {
  namespace d = system_state_detail;
  const std::string normalized = pm::path::normalized(path);
  const std::string name = pm::path::lastComponent(normalized);
  if (name.empty() || name == "." || name == ".." || name.find_first_of("*?") != std::string::npos)
    return std::nullopt;
  std::string folder = pm::path::parent(normalized);
  if (folder.empty()) folder = ".";

  // The entry is held open while its folder is read: vfat numbers a file's inode only while the
  // file is in memory, and the folder's listing must show the same number.
  const int fd = open(normalized.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const int openError = fd < 0 ? errno : 0;
  struct stat st {};
  const bool exists = fd >= 0 && fstat(fd, &st) == 0;
  const bool exact = d::namesAreExact(folder);
  if (exists && exact) {
    close(fd);
    return name;
  }
  // Where the file system ignores case, a name that opens nothing has no other case either.
  if (!exists && (!exact || openError != ENOENT)) {
    if (fd >= 0) close(fd);
    return std::nullopt;
  }

  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  // The entry with the file's inode (the name asked for first, among hard links), else the
  // entries that differ only in case (the name asked for first, else the smallest): FUSE file
  // systems may number files in their listings otherwise than in their status.
  const std::string wantedLower = pm::text::lowercase(name);
  std::optional<std::string> byInode, byCase;
  auto keep = [&](std::optional<std::string>& slot, std::string_view candidate) {
    if (!slot || (*slot != name && (candidate == name || candidate < *slot))) slot = std::string(candidate);
  };
  while (const dirent* entry = readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (exists && entry->d_ino == st.st_ino) {
      keep(byInode, candidate);
      if (candidate == name) break;
    }
    if (d::sameIgnoringCase(candidate, name, wantedLower)) keep(byCase, candidate);
  }
  closedir(dir);
  if (fd >= 0) close(fd);
  std::optional<std::string> best = byInode ? byInode : byCase;
  // Where neither is found, the name that opened the file is the best answer there is.
  if (!best && exists) return name;
  return best;
}

} // namespace pm::platform
