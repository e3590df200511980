// SPDX-License-Identifier: GPL-3.0-or-later
// The program's RAW helpers (fennic_helper beside the program), which the image decoders ask for
// what LibRaw reads from a file's bytes: LibRaw never runs in the program's own process.
#pragma once

#include "foundation/helper_process/helper_pool.h"

namespace pm::helper {

// The pool, made on first use and never destroyed. Any thread.
HelperPool& rawHelperPool();

// What a request answers when its helper died or overran its time: the file did that to LibRaw.
inline constexpr const char* kDamagedFileText = "the file is damaged or cannot be read";

} // namespace pm::helper
