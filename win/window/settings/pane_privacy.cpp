// SPDX-License-Identifier: GPL-3.0-or-later
// The Privacy pane: the two choices of what may leave this computer that the first-run page asks,
// changed here at any time and in force at once.
#include "win/window/consent.h"
#include "win/window/settings/settings_panes.h"
#include "win/window/settings/settings_window.h"

namespace pm::settings::detail {

void drawPrivacy(pm::ui::Form& form) {
  const pm::consent::Choices now = pm::consent::current();
  form.section("");
  form.toggle(tr("Send crash reports and a daily health check"),
              tr("After a crash, the next start sends its report."), now.diagnostics, true, [](bool on) {
                pm::consent::Choices c = pm::consent::current();
                c.diagnostics = on;
                pm::consent::store(c);
                redraw();
              });
  form.toggle(tr("Check for updates automatically"),
              tr("At start, Plovermark asks its update feed for a newer version."), now.automaticChecks, true,
              [](bool on) {
                pm::consent::Choices c = pm::consent::current();
                c.automaticChecks = on;
                pm::consent::store(c);
                redraw();
              });
  form.note(tr("Nothing leaves this computer until you turn it on here or on the first page of the welcome "
               "window. Feedback is sent only when you press Send in the feedback window. A change takes "
               "effect at once."),
            secondary());
}

} // namespace pm::settings::detail
