// SPDX-License-Identifier: GPL-3.0-or-later
// The program's version as the build stamped it.
#pragma once

namespace pm {

// The version text, "major.minor.patch".
const char* buildVersion();

} // namespace pm
