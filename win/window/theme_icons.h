// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the desktop's icon theme as RGBA images, for the lower layers that draw them.
#pragma once

#include "foundation/imageio/image.h"

#include <memory>
#include <string>

namespace pm::window {

// The icon theme's icon of that name at size × size pixels (straight alpha); null when there is
// no display, no such icon, or it cannot be loaded. UI thread.
std::shared_ptr<const vxlib::imageio::Image> themeIconImage(const std::string& name, int size);

} // namespace pm::window
