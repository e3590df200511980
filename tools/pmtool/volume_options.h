// SPDX-License-Identifier: GPL-3.0-or-later
// The volume fixture options of pmtool's volume commands: --mountinfo FILE and --devices FILE
// answer from a mount table and a device table instead of this machine's (--known-volumes FILE
// keeps the remembered volumes there, --home DIR names the home folder).
#pragma once

#include "foundation/input_file.h"
#include "platform/volume_source.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace pmtool {

constexpr const char* kVolumeOptionsUsage =
    "[--mountinfo FILE [--devices FILE] [--known-volumes FILE] [--home DIR]]";

struct VolumeFixtureFiles {
  std::string mountinfo;
  std::string devices;
  std::string knownVolumes;
  std::string home;
  std::string loadedMountinfo; // the texts the installed fixture was made from
  std::map<std::string, pm::platform::FixtureDevice> loadedDevices;
  bool given() const { return !mountinfo.empty(); }
};

// Reads the fixture files into options; false with a message on standard error.
inline bool readVolumeFixture(const VolumeFixtureFiles& files,
                              pm::platform::FixtureVolumeSource::Options& options) {
  std::string error;
  if (!pm::readInputFile(files.mountinfo, options.mountinfo, &error, 16 << 20)) {
    std::fprintf(stderr, "pmtool: %s: %s\n", files.mountinfo.c_str(), error.c_str());
    return false;
  }
  options.devices.clear();
  if (!files.devices.empty()) {
    std::string json;
    if (!pm::readInputFile(files.devices, json, &error, 16 << 20) ||
        !pm::platform::parseDeviceTable(json, options.devices, &error)) {
      std::fprintf(stderr, "pmtool: %s: %s\n", files.devices.c_str(), error.c_str());
      return false;
    }
  }
  return true;
}

// Takes the fixture options out of args (the other arguments keep their order) and, when a
// mount table is given, installs a fixture source. Returns 0, or the exit code of an error.
inline int takeVolumeOptions(Args& args, VolumeFixtureFiles& files,
                             std::shared_ptr<pm::platform::FixtureVolumeSource>* installed = nullptr) {
  Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string* target = args[i] == "--mountinfo"       ? &files.mountinfo
                          : args[i] == "--devices"       ? &files.devices
                          : args[i] == "--known-volumes" ? &files.knownVolumes
                          : args[i] == "--home"          ? &files.home
                                                         : nullptr;
    if (!target) {
      rest.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) return usageError(args[i] + " needs a value");
    *target = args[++i];
  }
  args = std::move(rest);
  if (!files.given()) {
    if (!files.devices.empty() || !files.knownVolumes.empty() || !files.home.empty())
      return usageError("--devices, --known-volumes and --home need --mountinfo");
    return 0;
  }
  pm::platform::FixtureVolumeSource::Options options;
  if (!readVolumeFixture(files, options)) return 1;
  if (!files.home.empty()) options.home = files.home;
  files.loadedMountinfo = options.mountinfo;
  files.loadedDevices = options.devices;
  options.knownVolumesFile = files.knownVolumes;
  auto source = std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options));
  pm::platform::setVolumeSource(source);
  if (installed) *installed = source;
  return 0;
}

} // namespace pmtool
