// SPDX-License-Identifier: GPL-3.0-or-later
// A photo library of many folders made once per benchmark process under TMPDIR: 50 top folders
// of 100 folders each ("/NN/NNN"), with the same number of files in each, and its removal.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace pm::bench {

struct LibraryTree {
  std::string root; // the library
  std::string db;   // a database file beside it
};

// Makes `folders` folders of `filesPerFolder` files in a fresh folder named after `tag`. The
// file name and bytes of file n come from `file` (n counts across the library from 0). Exits
// the process when the tree cannot be made.
inline LibraryTree
makeLibraryTree(const std::string& tag, const std::string& dbName, int folders, int filesPerFolder,
                const std::function<void(int n, std::string& name, std::string& bytes)>& file) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pm-" + tag + "-bench.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const std::string root = pattern + "/library";
  char folderName[32];
  std::string name, bytes;
  for (int f = 0; f < folders; ++f) {
    std::snprintf(folderName, sizeof folderName, "/%02d/%03d", f / 100, f % 100);
    const std::string folder = root + folderName;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < filesPerFolder; ++i) {
      file(f * filesPerFolder + i, name, bytes);
      const int fd = open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, bytes.data(), bytes.size()) < 0) {
        std::perror("creating the bench tree");
        std::exit(1);
      }
      close(fd);
    }
  }
  return LibraryTree{root, pattern + "/" + dbName};
}

// Removes the tree and everything beside it.
inline void removeLibraryTree(const LibraryTree& tree) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(tree.root).parent_path(), ec);
}

} // namespace pm::bench
