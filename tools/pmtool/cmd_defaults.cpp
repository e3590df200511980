// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool defaults: read, set and remove preferences through the ns::defaults bridge.
#include "foundation/compat/ns_defaults.h"
#include "foundation/compat/ns_json.h"
#include "foundation/settings_file.h"
#include "foundation/text.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <string>

namespace {

int reportSaved() {
  pm::SettingsStore& store = pm::SettingsFile::instance();
  if (!store.writable()) {
    std::fprintf(stderr, "pmtool: defaults: %s is not a readable settings file; nothing was saved\n",
                 pm::SettingsFile::path().c_str());
    return 1;
  }
  if (const std::string failure = store.saveFailure(); !failure.empty()) {
    std::fprintf(stderr, "pmtool: defaults: the change was not saved to %s: %s\n",
                 pm::SettingsFile::path().c_str(), failure.c_str());
    return 1;
  }
  return 0;
}

// get KEY prints the value as compact JSON (keys sorted) and exits 1 when the key is absent;
// set KEY VALUE stores VALUE read as JSON (null removes the key); remove KEY removes it.
// A change the store cannot save (its file is unreadable, so it is left alone, or the write
// failed) exits 1, saying why.
int runDefaults(const pmtool::Args& args) {
  if (args.empty()) return pmtool::usageError("defaults: expected get, set or remove");
  const std::string& action = args[0];
  if (action == "get" && args.size() == 2) {
    ns::Any value = ns::defaults::objectForKey(args[1]);
    if (value.isNull()) {
      std::fprintf(stderr, "pmtool: defaults: no key \"%s\"\n", args[1].c_str());
      return 1;
    }
    std::vector<uint8_t> json = ns::jsonDataFromAny(value);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (action == "set" && args.size() == 3) {
    ns::Error error;
    ns::Any value = ns::anyFromJsonData(std::vector<uint8_t>(args[2].begin(), args[2].end()), &error);
    if (!error.message.empty()) return pmtool::usageError("defaults: VALUE is not JSON: " + error.message);
    // A key or value that is not UTF-8 would make settings.json a file JSON readers refuse.
    const std::vector<uint8_t> json = ns::jsonDataFromAny(value);
    if (!pm::text::isValidUtf8(args[1]) ||
        !pm::text::isValidUtf8(std::string_view(reinterpret_cast<const char*>(json.data()), json.size())))
      return pmtool::usageError(std::string("defaults: the ") +
                                (pm::text::isValidUtf8(args[1]) ? "VALUE" : "KEY") +
                                " is not valid UTF-8; the settings file is left as it is");
    ns::defaults::setObjectForKey(value, args[1]);
    return reportSaved();
  }
  if (action == "remove" && args.size() == 2) {
    ns::defaults::setObjectForKey(ns::Any(), args[1]);
    return reportSaved();
  }
  return pmtool::usageError("defaults: expected get KEY, set KEY VALUE or remove KEY");
}

} // namespace

PMTOOL_COMMAND("defaults", "get|set|remove KEY [VALUE]  preferences in settings.json (VALUE is JSON)",
               runDefaults);
