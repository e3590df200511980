// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's thumbnail-cache side for the browser: each operation forwards to the
// thumbnail cache, the scheduler, the texture preloader, the folder preview cache, the favourite
// thumbnail store or the space map, taken from the services record at the moment of the call.
#pragma once

#include "model/folder_manager_hooks.h"

namespace pm::browser {

class CacheHooks : public pm::model::FolderManagerCacheHooks {
public:
};

} // namespace pm::browser
