// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of what the catalog reads back from catalog.sqlite. An input that begins with
// SQLite's file header is the database file itself (damaged, from another version, or made by
// hand); any other input is rows (tests/fuzz/fuzz_sqlite_rows.h) put into the tables of a
// database the store has just made, so the readers meet any type in any column. Every read
// answers without failing: the whole catalog, the files under folders, a subtree and each folder
// in it, the listing revision and the roots key.
#include "model/catalog_store.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/fuzz/fuzz_sqlite_rows.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxInputBytes = 256u << 10;
constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);

using fuzz_support::require;

void readEverything(pm::model::CatalogStore& store) {
  std::vector<std::string> folders;
  for (const pm::model::CatalogFileRow& row : store.loadAll()) {
    require(!row.path.empty());
    if (folders.size() < 8) folders.push_back(row.path.substr(0, row.path.rfind('/') + 1));
  }
  folders.push_back("/");
  (void)store.filesUnderFolders(folders);
  for (const std::string& folder : {std::string("/"), std::string("/photos"), folders.front()}) {
    const pm::model::CatalogSubtree tree = store.loadSubtree(folder);
    for (const auto& [key, listing] : tree.folders) {
      (void)tree.folder(listing.path);
      (void)tree.childrenOf(listing.path);
    }
  }
  for (int criterion = 0; criterion < 3; ++criterion) (void)store.listingRevision(criterion);
  (void)store.rootsKey();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string& folder = fuzz_scratch::folder("catalog_rows_fuzz");
  fuzz_scratch::empty(folder);
  const std::string path = folder + "/catalog.sqlite";
  if (input.starts_with(kSqliteHeader)) {
    if (!fuzz_scratch::writeFile(path, input)) return 0;
  } else {
    { pm::model::CatalogStore made(path); } // the schema, as the program makes it
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return 0;
    }
    fuzz_sqlite_rows::insertRows(db, input);
    sqlite3_close(db);
  }
  pm::model::CatalogStore store(path);
  readEverything(store);
  return 0;
}
