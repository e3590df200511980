// SPDX-License-Identifier: GPL-3.0-or-later
// What the RAW helper does with each request: the in-process calls of the bridge on the file
// the request names (LibRaw's recognition, loading, the decode and the DNG writers' facts) and
// LibRaw's embedded thumbnail of bytes the image decoders send.
#pragma once

#include "foundation/helper_process/helper_channel.h"

namespace fennic {

// Answers one request (the helper's handler); never throws.
void serveRawHelperRequest(const pm::helper::HelperMessage& request, pm::helper::HelperMessage& reply);

} // namespace fennic
