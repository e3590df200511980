// SPDX-License-Identifier: GPL-3.0-or-later
// The tool families' registration functions, called by the launch in the order listed here.
//
// Each one adds its family's catalogue rows once and registers the family's single provider;
// calling it again registers nothing new. UI thread.
#pragma once

namespace pm::mcp {

void registerCoreTools();
void registerBrowserTools();
void registerPhotoTools();
void registerViewerTools();
void registerPublishTools();
void registerSyncTools();
void registerDevelopTools();
void registerEditorTools();
void registerPicturesTools();

// All of the above, in that order.
void registerToolFamilies();

} // namespace pm::mcp
