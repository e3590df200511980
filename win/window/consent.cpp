// SPDX-License-Identifier: GPL-3.0-or-later
// The stored answer to what may leave this computer, and its effect at once.
#include "win/window/consent.h"

#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "win/feedback/hub.h"
#include "win/feedback/report.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"
#include "win/window/update_hub.h"

#include <cmath>

namespace pm::consent {
namespace {

constexpr const char* kAutomaticChecksKey = "SUEnableAutomaticChecks";

// The updater's own reading: a number (a bool counts as 1 or 0) truncated, 1 on; absent means the
// updater turns it on at its next check.
bool automaticChecksStored() {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(kAutomaticChecksKey, &value)) return true;
  if (value.kind == vxjson::JsonValue::Kind::Bool) return value.boolean;
  if (value.kind != vxjson::JsonValue::Kind::Number || !std::isfinite(value.number)) return true;
  const double x = std::trunc(value.number);
  return x < 0 || x == 1;
}

} // namespace

Choices current() {
  Choices c;
  if (!pm::prefs::consentAnswered()) return c;
  c.diagnostics = pm::feedback::diagnosticLogsAllowed();
  c.automaticChecks = automaticChecksStored();
  return c;
}

void store(const Choices& choices) {
  const Choices before = current();
  const bool wasAnswered = pm::prefs::consentAnswered();
  pm::prefs::setBool(pm::feedback::kDiagnosticLogsKey, choices.diagnostics);
  pm::prefs::setInteger(kAutomaticChecksKey, choices.automaticChecks ? 1 : 0);
  pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
  pm::log::write("app", std::string("consent: crash reports and health check ") +
                            (choices.diagnostics ? "on" : "off") + ", automatic update checks " +
                            (choices.automaticChecks ? "on" : "off"));
  if (choices.automaticChecks && (!wasAnswered || !before.automaticChecks)) pm::update::automaticCheck();
  if (choices.diagnostics && (!wasAnswered || !before.diagnostics)) {
    pm::feedback::deliverPendingCrash();
    pm::feedback::healthTick();
  }
}

} // namespace pm::consent
