// SPDX-License-Identifier: GPL-3.0-or-later
// The program's version as the build stamped it.
#include "foundation/build_info.h"

namespace pm {

const char* buildVersion() { return PM_VERSION; }

} // namespace pm
