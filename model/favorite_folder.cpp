// SPDX-License-Identifier: GPL-3.0-or-later
// Favourite folder records and their status.
#include "model/favorite_folder.h"

#include "foundation/path.h"
#include "platform/volume.h"

#include <atomic>

namespace pm::model {

namespace favorite_folder_detail {
// Separate from the image serial: only favourites take from it.
std::atomic<uint64_t> nextFavoriteId{0};
} // namespace favorite_folder_detail

// Members initialise in declaration order, so key is built from the path already normalised.
// fetch_add returns the count before the increment, hence the + 1.
FavoriteFolder::FavoriteFolder(std::string_view folder)
    : id(favorite_folder_detail::nextFavoriteId.fetch_add(1) + 1), path(pm::path::normalized(folder)),
      key(pm::path::key(path)) {
  refreshStatus();
}

bool FavoriteFolder::refreshStatus() {
  const bool wasNotAFolder = notAFolder;
  const bool wasAvailable = volumeAvailable;
  const bool wasMissing = missing;
  // The flags return to their resting values and at most one then changes: the volume is asked
  // about only when the path does not exist.
  notAFolder = false;
  volumeAvailable = true;
  missing = false;
  if (pm::path::exists(path))
    notAFolder = !pm::path::isDirectory(path);
  else if (pm::platform::isSecondaryVolumeUnavailable(path))
    volumeAvailable = false;
  else
    missing = true;
  // The constructor ignores this result, which there compares against the member defaults.
  return notAFolder != wasNotAFolder || volumeAvailable != wasAvailable || missing != wasMissing;
}

std::string FavoriteFolder::displayName() const {
  std::string name = pm::path::lastComponent(path);
  return name.empty() ? path : name;
}

} // namespace pm::model
