// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool sys: memory, power and idle state, worker priority, stored file names and the cache
// directory helpers.
#include "foundation/input_file.h"
#include "platform/cache_directory.h"
#include "platform/system_state.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kSysUsage =
    "usage: pmtool sys [--meminfo FILE] [--power-supply DIR] | sys stored PATH... | "
    "sys priority KIND | sys cache DIR | sys replace TEMPORARY TARGET";

void printSysMemory(const pm::platform::MemoryStatus& m) {
  std::printf("memory: valid=%d load=%u%% total=%llu available=%llu\n", m.valid ? 1 : 0, m.loadPercent,
              static_cast<unsigned long long>(m.totalBytes),
              static_cast<unsigned long long>(m.availableBytes));
}

void printSysPower(const pm::platform::PowerStatus& p) {
  std::printf("power: valid=%d on-battery=%d battery-saver=%d battery=%d\n", p.valid ? 1 : 0,
              p.onBattery ? 1 : 0, p.batterySaver ? 1 : 0, p.batteryPercent);
}

int sysStateReport(const pmtool::Args& args) {
  std::string meminfo, powerSupply;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--meminfo" && i + 1 < args.size())
      meminfo = args[++i];
    else if (args[i] == "--power-supply" && i + 1 < args.size())
      powerSupply = args[++i];
    else
      return pmtool::usageError(kSysUsage);
  }
  if (!powerSupply.empty())
    if (const std::string why = pmtool::unlistableFolder(powerSupply); !why.empty()) {
      std::fprintf(stderr, "pmtool: %s: %s\n", powerSupply.c_str(), why.c_str());
      return 1;
    }
  if (meminfo.empty()) {
    printSysMemory(pm::platform::memoryStatus());
  } else {
    std::string text, error;
    if (!pm::readInputFile(meminfo, text, &error, 1 << 20)) {
      std::fprintf(stderr, "pmtool: %s: %s\n", meminfo.c_str(), error.c_str());
      return 1;
    }
    printSysMemory(pm::platform::memoryStatusFromMeminfo(text));
  }
  printSysPower(powerSupply.empty() ? pm::platform::powerStatus()
                                    : pm::platform::powerStatusFromPowerSupply(powerSupply));
  // pmtool has no windows, so no input source: the idle time is 0 here.
  std::printf("idle: %.3f s\n", pm::platform::secondsSinceLastInput());
  return 0;
}

int sysCommand(const pmtool::Args& args) {
  const std::string verb = args.empty() ? std::string() : args[0];
  const pmtool::Args rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (verb == "stored") {
    if (rest.empty()) return pmtool::usageError(kSysUsage);
    int status = 0;
    for (const std::string& path : rest) {
      if (auto name = pm::platform::storedFileName(path)) {
        std::printf("%s\n", name->c_str());
      } else {
        std::printf("-\n");
        std::fprintf(stderr, "pmtool: sys stored: %s: no such name in its folder\n", path.c_str());
        status = 1;
      }
    }
    return status;
  }
  if (verb == "priority") {
    if (rest.size() != 1) return pmtool::usageError(kSysUsage);
    const id_t tid = id_t(gettid());
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, tid);
    pm::platform::setWorkerPriority(std::atoi(rest[0].c_str()));
    std::printf("nice: %d -> %d\n", before, getpriority(PRIO_PROCESS, tid));
    return 0;
  }
  if (verb == "cache") {
    if (rest.size() != 1) return pmtool::usageError(kSysUsage);
    std::string error;
    if (!pm::platform::prepareCacheDirectory(rest[0], &error)) {
      std::fprintf(stderr, "pmtool: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (verb == "replace") {
    if (rest.size() != 2) return pmtool::usageError(kSysUsage);
    std::string error;
    if (!pm::platform::replaceCacheFile(rest[0], rest[1], &error)) {
      std::fprintf(stderr, "pmtool: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (!verb.empty() && verb.rfind("--", 0) != 0) return pmtool::usageError(kSysUsage);
  return sysStateReport(args);
}

} // namespace

PMTOOL_COMMAND(
    "sys",
    "[--meminfo FILE] [--power-supply DIR] | stored PATH... | priority KIND | cache DIR | replace TEMP "
    "TARGET  system state and cache helpers",
    sysCommand);
