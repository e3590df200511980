// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool settings: reads and changes the user's settings file.
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kSettingsUsage = "usage: pmtool settings get KEY | set KEY JSON-VALUE | remove KEY | path | "
                               "set-many COUNT [PAYLOAD-BYTES]";

int settingsCommand(const pmtool::Args& args) {
  if (args.empty()) return pmtool::usageError(kSettingsUsage);
  const std::string& verb = args[0];
  if (verb == "path" && args.size() == 1) {
    std::printf("%s\n", pm::SettingsFile::path().c_str());
    return 0;
  }
  if (verb == "get" && args.size() == 2) {
    vxjson::JsonValue value;
    if (!pm::SettingsFile::get(args[1], &value)) {
      std::fprintf(stderr, "pmtool: settings: no key \"%s\"\n", args[1].c_str());
      return 1;
    }
    return pmtool::printJson(value.dumpSorted());
  }
  if (verb == "set" && args.size() == 3) {
    vxjson::JsonValue value;
    std::string error;
    if (!vxjson::parse(args[2], &value, &error)) {
      std::fprintf(stderr, "pmtool: settings: %s\n", error.c_str());
      return 1;
    }
    pm::SettingsFile::set(args[1], value);
    return pm::SettingsFile::instance().writable() ? 0 : 1;
  }
  if (verb == "remove" && args.size() == 2) {
    pm::SettingsFile::remove(args[1]);
    return pm::SettingsFile::instance().writable() ? 0 : 1;
  }
  if (verb == "set-many" && (args.size() == 2 || args.size() == 3)) {
    // COUNT saves in a row, each changing "n" beside a payload of the given size: used to
    // interrupt the process in the middle of saving.
    const long count = std::strtol(args[1].c_str(), nullptr, 10);
    const long bytes = args.size() == 3 ? std::strtol(args[2].c_str(), nullptr, 10) : 0;
    if (count < 0 || bytes < 0) return pmtool::usageError(kSettingsUsage);
    pm::SettingsFile::set("payload", vxjson::JsonValue::fromString(std::string(size_t(bytes), 'p')));
    for (long i = 0; i < count; ++i) pm::SettingsFile::set("n", vxjson::JsonValue::fromNumber(double(i)));
    return pm::SettingsFile::instance().writable() ? 0 : 1;
  }
  return pmtool::usageError(kSettingsUsage);
}

} // namespace

PMTOOL_COMMAND("settings",
               "get KEY | set KEY JSON | remove KEY | path | set-many N [BYTES]  the settings file",
               settingsCommand);
