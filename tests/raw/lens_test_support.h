// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the lens-database tests: small database files written by the test, and a copy of
// what the shared database holds.
#pragma once

#include "raw/lens_database.h"
#include "tests/support/test_support.h"

#include <mutex>
#include <string>
#include <vector>

namespace pm::test::lens {

// Writes a database file holding body inside the root element; returns its path.
inline std::string writeDatabase(const std::string& folder, const std::string& name,
                                 const std::string& body) {
  const std::string path = folder + "/" + name;
  writeFile(path, "<?xml version=\"1.0\"?>\n<lensdatabase version=\"1\">\n" + body + "\n</lensdatabase>\n");
  return path;
}

// The shared database's lists after a load if needed, copied under its mutex.
struct Contents {
  std::vector<JWLensDBLens> lenses;
  std::vector<JWLensDBCamera> cameras;
  bool loaded = false;
};
inline Contents contents() {
  JWLensDatabase& db = JWLensDBShared();
  std::lock_guard lock(db.mutex);
  JWLensDBLoadIfNeeded();
  return {db.lenses, db.cameras, db.loaded};
}

// Puts body in a fresh database file and makes it the shared database's only file.
inline void useDatabase(const std::string& body) {
  static int serial = 0;
  const std::string folder = makeTempDir("lensdb");
  JWLensDBSetFiles({writeDatabase(folder, "lensfun-test" + std::to_string(++serial) + ".xml", body)});
}

} // namespace pm::test::lens
