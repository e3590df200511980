// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter descriptions: a listed plug-in's parameters as plain dictionaries the editor draws
// without knowing the plug-in interface ("name", "type", "label", "hint", "groups", "secret",
// "enabled", "default", "min", "max", the choice lists, the curves and, with a live instance,
// "value").
#pragma once

#include "foundation/compat/ns_any.h"

#include <string_view>
#include <vector>

namespace jwofx {

// One dictionary per parameter in definition order, from the plug-in's live instance (with current
// values) when it has one, else from its descriptor. Empty for an empty or unknown identifier.
// Scans when the plug-in list is empty; takes jwofx::hostLock; runs no plug-in action.
std::vector<ns::Dict> describeParameters(std::string_view identifier);

} // namespace jwofx
