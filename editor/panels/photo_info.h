// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's Metadata tab: the open photo's information lines (label and value, from the
// snapshot) under a "PHOTO" heading, one text node per line. UI thread only.
#pragma once

#include "nui/ctx.h"

namespace pme {

class EdCtx;

// Draws the lines into the content rectangle from the scrolled top y; returns the content
// height (60 for the empty page, 38 + 22 per line otherwise).
float drawMetadata(EdCtx& ctx, const nui::Rect& content, float top);

} // namespace pme
