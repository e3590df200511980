// SPDX-License-Identifier: GPL-3.0-or-later
// The undo snapshot depot: the folder (and its mutex) through which the sidecar undo recorder
// writes its byte snapshots. It is the sidecar layer's snapshot store under the name the
// browser services use; they create it on SidecarUndoStore::defaultFolder() at start.
#pragma once

#include "xmp/undo_store.h"

namespace pm::model {

using UndoSnapshotDepot = pm::xmp::SidecarUndoStore;

} // namespace pm::model
