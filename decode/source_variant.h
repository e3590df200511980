// SPDX-License-Identifier: GPL-3.0-or-later
// The source variant of an unedited picture in the render recipe: which HDR or wide-gamut form
// of the source the preview was made from. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::decode {

// "src=" + "hdr", "gain" or "wide" (hdrKindOf 1, 2 or 3) + "|s2"; none for an ordinary file.
std::optional<std::string> sourceVariantText(std::string_view path);

} // namespace pm::decode
