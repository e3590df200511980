// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's tab factory.
#include "browser/inspector/inspector_tabs.h"

#include "browser/controllers/inspector_controller.h"
#include "browser/inspector/exif_tab.h"
#include "browser/inspector/placeholder_tabs.h"
#include "browser/inspector/xmp_data_tab.h"
#include "browser/inspector/xmp_ops_tab.h"

namespace pm::browser::inspector {

std::unique_ptr<NanoInspectorTab> makeTab(int kind) {
  switch (kind) {
  case 1:
    return std::make_unique<NanoInspectorEXIFTab>();
  case 2:
    return std::make_unique<NanoInspectorXMPOpsTab>();
  case 3:
    return std::make_unique<NanoInspectorXMPDataTab>();
  case 4:
    return std::make_unique<NanoInspectorICloudTab>();
  case 5:
    return std::make_unique<NanoInspectorPublishTab>();
  default:
    return pm::browser::NanoInspectorController::makeTab(kind);
  }
}

} // namespace pm::browser::inspector
