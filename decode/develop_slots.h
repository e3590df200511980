// SPDX-License-Identifier: GPL-3.0-or-later
// The develop slot table, for the develop readers and writers of this layer and above; it lives
// with the sidecar readers, which bound every value they read by it.
#pragma once

#include "xmp/develop_slots.h"
