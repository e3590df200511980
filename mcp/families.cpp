// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which the tool families register.
#include "mcp/families.h"

#include "mcp/registry.h"

namespace pm::mcp {

void registerToolFamilies() {
  if (toolTableReplaced()) return; // a test host serves its own tools
  registerCoreTools();
  registerBrowserTools();
  registerPhotoTools();
  registerViewerTools();
  registerPublishTools();
  registerSyncTools();
  registerDevelopTools();
  registerEditorTools();
  registerPicturesTools();
}

} // namespace pm::mcp
