// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool settings: reads and changes the user's settings file.
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "foundation/json_fault.h"
#include "foundation/settings_file.h"
#include "foundation/text.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kSettingsUsage =
    "usage: pmtool settings get KEY | set KEY JSON-VALUE | remove KEY | path | "
    "set-many COUNT [PAYLOAD-BYTES]";

// A file the store could not take in is said with what is wrong and where, before any verb
// claims a key is missing or a change was made; false then.
bool fileReadable() {
  if (pm::SettingsFile::instance().writable()) return true;
  const std::string path = pm::SettingsFile::path();
  if (path.empty()) return true; // no folder: the store lives in memory, said when it matters
  std::string text, reason;
  std::string problem;
  if (!pm::readInputFile(path, text, &reason))
    problem = "it cannot be read: " + reason;
  else if (problem = vxjson::describeFault(text); problem.empty())
    problem = "it holds JSON that is not an object";
  std::fprintf(stderr, "pmtool: settings: %s cannot be read as settings (left as it is): %s\n", path.c_str(),
               problem.c_str());
  return false;
}

// JSON is UTF-8 text, and a file with other bytes in it is one that JSON readers refuse: a key
// or value that is not valid UTF-8 (raw bytes, or an escape of half a surrogate pair) is refused
// before anything is stored; false then, said on standard error.
bool validText(const std::string& key, const vxjson::JsonValue* value) {
  const char* what = !pm::text::isValidUtf8(key)                                  ? "key"
                     : value && !pm::text::isValidUtf8(vxjson::serialize(*value)) ? "value"
                                                                                  : nullptr;
  if (!what) return true;
  std::fprintf(stderr, "pmtool: settings: the %s is not valid UTF-8; the settings file is left as it is\n",
               what);
  return false;
}

// A change the store kept in memory only: the file could not be written.
int written() {
  if (pm::SettingsFile::instance().writable()) {
    const std::string failure = pm::SettingsFile::instance().saveFailure();
    if (failure.empty()) return 0;
    std::fprintf(stderr, "pmtool: settings: the change was not saved to %s: %s\n",
                 pm::SettingsFile::path().c_str(), failure.c_str());
    return 1;
  }
  if (fileReadable())
    std::fprintf(stderr,
                 "pmtool: settings: there is no settings folder to write to (XDG_CONFIG_HOME or HOME)\n");
  return 1;
}

int settingsCommand(const pmtool::Args& args) {
  if (args.empty()) return pmtool::usageError(kSettingsUsage);
  const std::string& verb = args[0];
  if (verb == "path" && args.size() == 1) {
    std::printf("%s\n", pm::SettingsFile::path().c_str());
    return 0;
  }
  if (verb == "get" && args.size() == 2) {
    vxjson::JsonValue value;
    if (!fileReadable()) return 1;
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
      std::fprintf(stderr, "pmtool: settings: the value is not JSON: %s\n",
                   vxjson::describeFault(args[2]).c_str());
      return 1;
    }
    if (!validText(args[1], &value) || !fileReadable()) return 1;
    pm::SettingsFile::set(args[1], value); // the store refuses only what validText refused
    return written();
  }
  if (verb == "remove" && args.size() == 2) {
    if (!fileReadable()) return 1;
    pm::SettingsFile::remove(args[1]);
    return written();
  }
  if (verb == "set-many" && (args.size() == 2 || args.size() == 3)) {
    // COUNT saves in a row, each changing "n" beside a payload of the given size: used to
    // interrupt the process in the middle of saving.
    const long count = std::strtol(args[1].c_str(), nullptr, 10);
    const long bytes = args.size() == 3 ? std::strtol(args[2].c_str(), nullptr, 10) : 0;
    if (count < 0 || bytes < 0) return pmtool::usageError(kSettingsUsage);
    if (!fileReadable()) return 1;
    pm::SettingsFile::set("payload", vxjson::JsonValue::fromString(std::string(size_t(bytes), 'p')));
    for (long i = 0; i < count; ++i) pm::SettingsFile::set("n", vxjson::JsonValue::fromNumber(double(i)));
    return written();
  }
  return pmtool::usageError(kSettingsUsage);
}

} // namespace

PMTOOL_COMMAND("settings",
               "get KEY | set KEY JSON | remove KEY | path | set-many N [BYTES]  the settings file",
               settingsCommand);
