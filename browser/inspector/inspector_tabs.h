// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's tabs by kind, as the program hands them to the controller with
// pm::browser::setInspectorTabs(makeTab, xmpOperationsInstall).
#pragma once

#include "browser/controllers/inspector_pages.h"

#include <memory>

namespace pm::browser::inspector {

// The tab of a kind of the controller's tab table: Cache (0), EXIF (1), XMP Ops (2), XMP Data (3),
// iCloud (4), Publish (5), Search Index (6), Space Map (7) and Thumbnails (8); null for any other.
std::unique_ptr<NanoInspectorTab> makeTab(int kind);

} // namespace pm::browser::inspector
