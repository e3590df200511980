// SPDX-License-Identifier: GPL-3.0-or-later
// What the catalog did (a walk, a restore from the database, a folder listed again), for those
// who show it to the user, and its text in the user's words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pm::model {

struct CatalogReport {
  enum class Kind { walked, restored, relisted, renamed };
  Kind kind = Kind::walked;
  size_t files = 0;              // walked, restored: files in the catalog
  int64_t foldersSeen = 0;       // walked
  int64_t foldersRelisted = 0;   // walked
  int64_t seconds = 0;           // walked: whole seconds the walk took
  bool governed = false;         // walked: a re-walk that yielded to other work
  std::string folder;            // relisted: the folder's name; renamed: the old name
  std::string newName;           // renamed
  size_t removed = 0, added = 0; // relisted: entries taken out and put in
  std::string reason;            // relisted: who asked
};

// The report in the user's words, translated (the log keeps its own lines).
std::string catalogReportText(const CatalogReport& report);

} // namespace pm::model
