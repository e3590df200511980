// SPDX-License-Identifier: GPL-3.0-or-later
// The placeholders of the iCloud and Publish tabs.
#include "browser/inspector/placeholder_tabs.h"

#include "win/shell/l10n.h"

namespace pm::browser::inspector {

// Both tabs write one fixed notice through buildUnavailable: an icon name, a message and a hint,
// which is empty for iCloud. Their start ignores the callback, as nothing later needs a redraw.
void NanoInspectorICloudTab::build(NanoInspectorDoc& doc) {
  buildUnavailable(doc, "icloud", pm::l10n::tr("iCloud is not available in Plovermark for Linux."), {});
}

void NanoInspectorPublishTab::build(NanoInspectorDoc& doc) {
  buildUnavailable(doc, "globe",
                   pm::l10n::tr("Publishing galleries online is not available in Plovermark for Linux."),
                   pm::l10n::tr("Use Export or Quick Export instead."));
}

} // namespace pm::browser::inspector
