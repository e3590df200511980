// SPDX-License-Identifier: GPL-3.0-or-later
// Taking up the last run's crash-in-flight record at start.
#include "win/app/crash_in_flight.h"

#include "develop/ofx/set_aside.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

namespace pm::app {

CrashNotice takeUpRecord(const pm::inflight::Record& record) {
  using pm::inflight::Kind;
  if (record.kind == Kind::pluginCall) {
    jwofx::turnOffPlugin(record.plugin, record.action);
    pm::log::writef("app", "the last run stopped in OpenFX plug-in '%s' (%s, signal %d): it is turned off",
                    record.plugin.c_str(), record.action.c_str(), record.signal);
    const auto entry = jwofx::setAsideEntry(record.plugin);
    const std::string name = entry && !entry->label.empty() ? entry->label : record.plugin;
    return {pm::l10n::format("Plovermark stopped while the OpenFX plug-in \xE2\x80\x9C%s\xE2\x80\x9D was "
                             "running: it is turned off",
                             name.c_str()),
            pm::l10n::tr(std::string("The editor's OpenFX menu turns it on again."))};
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
  return record ? takeUpRecord(*record) : CrashNotice{};
}

} // namespace pm::app
