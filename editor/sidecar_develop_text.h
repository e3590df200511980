// SPDX-License-Identifier: GPL-3.0-or-later
// The develop an XMP sidecar text carries, and the sidecar text written for a develop: the
// editor's two doors between develop maps and sidecar files. Pure functions; any thread.
#pragma once

#include "foundation/compat/ns_any.h"

#include <optional>
#include <string>
#include <string_view>

// The develop of the text's first usable develop step of its layered chain, else the develop
// settings it holds; none when it carries neither.
std::optional<ns::Dict> readDevelopOfFile(std::string_view xmpText);

namespace pme {

// The ICC profile's display name of a develop's "cr.icc": its last path component without the
// extension; empty when none.
std::string iccProfileDisplayName(const ns::Dict& develop);
// The develop written into the existing text (or an empty one) with its chain of one develop
// step; none when the develop cannot be merged into the text.
std::optional<std::string> sidecarTextForDevelop(const ns::Dict& develop,
                                                 const std::optional<std::string>& existing);

} // namespace pme
