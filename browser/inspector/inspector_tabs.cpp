// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's tab factory.
#include "browser/inspector/inspector_tabs.h"

#include "browser/inspector/cache_tab.h"
#include "browser/inspector/exif_tab.h"
#include "browser/inspector/placeholder_tabs.h"
#include "browser/inspector/search_index_tab.h"
#include "browser/inspector/space_map_tab.h"
#include "browser/inspector/thumbnails_tab.h"
#include "browser/inspector/xmp_data_tab.h"
#include "browser/inspector/xmp_ops_tab.h"

namespace pm::browser::inspector {

// Turns a tab kind into a newly made tab object that the caller owns. The case numbers must stay
// in step with the controller's tab table, because only the number links the two; 7, for example,
// gives the space map.
std::unique_ptr<NanoInspectorTab> makeTab(int kind) {
  switch (kind) {
  case 0:
    return std::make_unique<NanoInspectorCacheTab>();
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
  case 6:
    return std::make_unique<NanoInspectorSearchIndexTab>();
  case 7:
    return std::make_unique<SpaceMapTab>();
  case 8:
    return std::make_unique<NanoInspectorThumbnailsTab>();
  default:
    // Negative numbers and those above 8 end here, so the caller must test the pointer.
    return nullptr;
  }
}

} // namespace pm::browser::inspector
