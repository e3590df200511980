// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the offline shadow's index reader: a rejected input is fine; a crash, a name
// that would lead out of the store or the mount point, or a written index that does not read
// back to the same record is a fault.
#include "platform/offline/offline_disk_shadow.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto volume = pm::offline::parseVolumeIndex(text);
  if (!volume) return 0;
  if (!pm::offline::isSafeName(volume->volumeUUID) || volume->mountPoint.empty() ||
      volume->mountPoint[0] != '/')
    std::abort();
  for (const auto& [key, folder] : volume->folders) {
    if (!pm::offline::isSafeRelative(key) || !pm::offline::isSafeRelative(folder.relative)) std::abort();
    for (const auto& name : folder.subfolders)
      if (!pm::offline::isSafeName(name)) std::abort();
    for (const auto& file : folder.files) {
      if (!pm::offline::isSafeName(file.name)) std::abort();
      if (file.sidecarName && !pm::offline::isSafeName(*file.sidecarName)) std::abort();
      if (file.exifOrientation && (*file.exifOrientation < 1 || *file.exifOrientation > 8)) std::abort();
    }
  }
  const std::string written = pm::offline::serializeVolumeIndex(*volume);
  const auto again = pm::offline::parseVolumeIndex(written);
  if (!again || pm::offline::serializeVolumeIndex(*again) != written) std::abort();
  return 0;
}
