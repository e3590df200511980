// SPDX-License-Identifier: GPL-3.0-or-later
// Listing a folder's entries in tests that check what a write left behind.
#pragma once

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

namespace pm::test {

// The names in a folder without "." and "..", sorted; empty when it cannot be read.
inline std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace pm::test
