// SPDX-License-Identifier: GPL-3.0-or-later
// A favourite folder of the sidebar: a fixed identifier for the life of the process, the
// folder's path and key, and its status (a folder, not a folder, missing, or offline because
// its disk is away).
//
// Records are plain values owned by the folder model and used on the UI thread; evaluating a
// status queries the file system synchronously. The id counter is safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pm::model {

struct FavoriteFolder {
  uint64_t id = 0;
  std::string path;            // normalised
  std::string key;             // pm::path::key of the path
  bool notAFolder = false;     // the path exists but is not a folder
  bool volumeAvailable = true; // false only when the path is missing because its volume is away
  bool missing = false;        // the path is missing while its volume is there

  // Takes the next id (the first is 1; never reused) and evaluates the status.
  explicit FavoriteFolder(std::string_view path);

  // Evaluates the status again; true when any of the three flags changed.
  bool refreshStatus();
  // The last component of the path; the whole path for a root ("/").
  std::string displayName() const;
};

} // namespace pm::model
