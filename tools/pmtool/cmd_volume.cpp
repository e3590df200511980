// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool volume, volumes: the facts of the volume holding a path, and the volumes of this machine
// (or of a fixture mount table), optionally followed as they come and go.
#include "platform/mount_watcher.h"
#include "platform/volume.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/volume_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

const char* volumeYesNo(bool value) {
  return value ? "true" : "false";
}

const char* volumeDriveTypeName(uint8_t type) {
  static const char* const kNames[] = {"unknown", "no-root", "removable", "fixed",
                                       "network", "optical", "ram"};
  return type < 7 ? kNames[type] : "unknown";
}

int volumeCommand(const pmtool::Args& given) {
  pmtool::Args args = given;
  pmtool::VolumeFixtureFiles files;
  if (const int rc = pmtool::takeVolumeOptions(args, files)) return rc;
  if (args.size() != 1)
    return pmtool::usageError(std::string("usage: pmtool volume ") + pmtool::kVolumeOptionsUsage + " PATH");
  // The volume facts are of absolute paths, as the program names its files.
  std::error_code absoluteError;
  const std::filesystem::path absolute = std::filesystem::absolute(args[0], absoluteError);
  const std::string path = absoluteError ? args[0] : absolute.lexically_normal().string();
  // On this machine the path must be there (a fixture's paths are the fixture's own).
  struct stat st {};
  if (!files.given() && ::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "pmtool: volume: %s: %s\n", args[0].c_str(),
                 errno == ENOENT ? "no such file or folder" : std::strerror(errno));
    return 1;
  }
  const pm::platform::VolumeFacts f = pm::platform::volumeInfo(path);
  if (f.root.empty()) {
    std::fprintf(stderr, "pmtool: volume: %s: no volume holds it\n", args[0].c_str());
    return 1;
  }
  std::printf("root: %s\n", f.root.c_str());
  std::printf("driveType: %u (%s)\n", f.driveType, volumeDriveTypeName(f.driveType));
  std::printf("infoAvailable: %s\n", volumeYesNo(f.infoAvailable));
  std::printf("fileSystem: %s\n", f.fileSystem.c_str());
  std::printf("label: %s\n", f.label.c_str());
  std::printf("serialNumber: %08x\n", f.serialNumber);
  std::printf("volumeGuidPath: %s\n", f.volumeGuidPath.c_str());
  std::printf("isSystemVolume: %s\n", volumeYesNo(f.isSystemVolume));
  std::printf("secondaryVolumeRoot: %s\n", pm::platform::secondaryVolumeRootOf(path).c_str());
  std::printf("isOnSecondaryVolume: %s\n", volumeYesNo(pm::platform::isOnSecondaryVolume(path)));
  std::printf("isSecondaryVolumeUnavailable: %s\n",
              volumeYesNo(pm::platform::isSecondaryVolumeUnavailable(path)));
  std::printf("isVolumeMountPoint: %s\n", volumeYesNo(pm::platform::isVolumeMountPoint(path)));
  return 0;
}

void printVolumeLine(const pm::platform::VolumeFacts& f) {
  std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", f.root.c_str(), volumeDriveTypeName(f.driveType),
              f.infoAvailable ? "available" : "unavailable", f.fileSystem.c_str(), f.label.c_str(),
              f.volumeGuidPath.c_str());
}

volatile std::sig_atomic_t gVolumesStop = 0;

void stopVolumesWatch(int) {
  gVolumesStop = 1;
}

int volumesCommand(const pmtool::Args& given) {
  pmtool::Args args = given;
  pmtool::VolumeFixtureFiles files;
  std::shared_ptr<pm::platform::FixtureVolumeSource> fixture;
  if (const int rc = pmtool::takeVolumeOptions(args, files, &fixture)) return rc;
  const bool watch = args.size() == 1 && args[0] == "--watch";
  if (!args.empty() && !watch)
    return pmtool::usageError(std::string("usage: pmtool volumes ") + pmtool::kVolumeOptionsUsage +
                              " [--watch]");
  if (!watch) {
    for (const pm::platform::VolumeFacts& f : pm::platform::listVolumes()) printVolumeLine(f);
    return 0;
  }

  std::signal(SIGINT, stopVolumesWatch);
  std::signal(SIGTERM, stopVolumesWatch);
  // The watcher starts before the list is printed, so no change between the two is lost.
  std::mutex output;
  pm::platform::MountWatcher watcher([&output](const pm::platform::MountChange& change) {
    std::lock_guard lock(output);
    std::printf("%c ", change.mounted ? '+' : '-');
    printVolumeLine(change.facts);
    std::fflush(stdout);
  });
  {
    std::lock_guard lock(output);
    for (const pm::platform::VolumeFacts& f : pm::platform::listVolumes()) printVolumeLine(f);
    std::fflush(stdout);
  }
  // A fixture's files are read again when they change, so a script can unplug a disk by
  // rewriting the mount table.
  pm::platform::FixtureVolumeSource::Options last;
  last.mountinfo = files.loadedMountinfo;
  last.devices = files.loadedDevices;
  while (!gVolumesStop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!fixture) continue;
    pm::platform::FixtureVolumeSource::Options now;
    if (!pmtool::readVolumeFixture(files, now)) continue;
    if (now.mountinfo != last.mountinfo) fixture->setMountinfo(now.mountinfo);
    if (now.devices != last.devices) fixture->setDevices(now.devices);
    last = std::move(now);
  }
  return 0;
}

} // namespace

PMTOOL_COMMAND("volume", "[--mountinfo FILE --devices FILE] PATH  the facts of the volume holding PATH",
               volumeCommand);
PMTOOL_COMMAND(
    "volumes",
    "[--mountinfo FILE --devices FILE] [--watch]  the volumes, then (--watch) their comings and goings",
    volumesCommand);
