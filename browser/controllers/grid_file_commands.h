// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the grid's file commands (duplicates, new versions, the Trash and rename) that do not
// need the coordinator: the editor guard, the sidecar copy of a new alias and the neighbour that
// is selected after the selected photo went to the Trash.
#pragma once

#include "model/image_file.h"

#include <optional>
#include <string>
#include <vector>

namespace pm::browser {

// True when the RAW editor has a photo open and it is this one (same path).
bool isOpenInEditor(const std::string& path);

// Copies the photo's sidecar to where the alias's own sidecar belongs, never over an existing
// file; a photo without an ".xmp" sidecar gives an alias without one. A failed copy is logged and
// the alias stays. existingOnly: only a sidecar that exists now (duplicates); else the file a
// sidecar write of the photo goes to (new versions). Any thread.
void copySidecarToAlias(const std::string& photo, const std::string& alias, bool existingOnly);

// Where the selection goes when a photo leaves the folder's photo list.
struct TrashNeighbour {
  bool listed = false;             // the photo is in the list (else nothing is trashed)
  std::optional<std::string> next; // the next photo, else the previous one, else none
};
TrashNeighbour neighbourAfterTrash(const std::vector<pm::model::ImageFile>& photos, const std::string& path);

} // namespace pm::browser
