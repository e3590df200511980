// SPDX-License-Identifier: GPL-3.0-or-later
// Taking up the last run's crash-in-flight record at start.
#include "win/app/crash_in_flight.h"

#include "develop/ofx/set_aside.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

namespace pm::app {

// Turns the record a crashed run left behind into protective action and a notice for the user.
// takeUpCrashInFlight fetches the record and passes it here, where its kind picks one of two
// paths. A plug-in call turns off the plug-ins it names, while a record of another kind has its
// path skipped once. Both paths write to the log and return a translated text with its detail.
CrashNotice takeUpRecord(const pm::inflight::Record& record) {
  using pm::inflight::Kind;
  if (record.kind == Kind::pluginCall) {
    // Every plug-in that was in flight is turned off: any of them would cost another crash.
    std::vector<std::pair<std::string, std::string>> plugins = record.plugins;
    // With an empty list, the record's single plugin and action stand in, so the loop below runs
    // at least once and the notice has a name to show.
    if (plugins.empty()) plugins.emplace_back(record.plugin, record.action);
    std::string names;
    for (size_t i = 0; i < plugins.size(); ++i) {
      const auto& [plugin, action] = plugins[i];
      jwofx::turnOffPlugin(plugin, action);
      pm::log::writef("app", "the last run stopped in OpenFX plug-in '%s' (%s, signal %d): it is turned off",
                      plugin.c_str(), action.c_str(), record.signal);
      const auto entry = jwofx::setAsideEntry(plugin);
      const std::string name = entry && !entry->label.empty() ? entry->label : plugin;
      // Joins the names as a sentence would: two give "A and B", three give "A, B and C", because
      // " and " goes only before the last.
      if (i > 0) names += i + 1 == plugins.size() ? " and " : ", ";
      names += "\xE2\x80\x9C" + name + "\xE2\x80\x9D";
    }
    const std::string text =
        plugins.size() == 1
            ? pm::l10n::format("Plovermark stopped while the OpenFX plug-in %s was running: it is turned off",
                               names.c_str())
            : pm::l10n::format(
                  "Plovermark stopped while the OpenFX plug-ins %s were running: they are turned off",
                  names.c_str());
    return {text,
            pm::l10n::tr(std::string(plugins.size() == 1 ? "The editor's OpenFX menu turns it on again."
                                                         : "The editor's OpenFX menu turns them on again."))};
  }
  pm::inflight::skipOnce(record.path);
  pm::log::writef("app", "the last run stopped while decoding '%s' (signal %d): it is skipped once",
                  record.path.c_str(), record.signal);
  return {pm::l10n::format("Plovermark stopped while reading \xE2\x80\x9C%s\xE2\x80\x9D the last time: it is "
                           "skipped this once",
                           pm::path::lastComponent(record.path).c_str()),
          pm::l10n::tr(std::string("It is read again the next time it is shown."))};
}

CrashNotice takeUpCrashInFlight() {
  const auto record = pm::inflight::openMarker(pm::inflight::markerPath());
  pm::inflight::installFatalSignalHandler();
  // Without a record both strings of the notice stay empty.
  return record ? takeUpRecord(*record) : CrashNotice{};
}

} // namespace pm::app
