// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool catalog: the catalog database driven from the command line: a walk of library roots,
// the load at start, one folder's relist, and a dump of the remembered files.
#include "foundation/path.h"
#include "model/catalog_store.h"
#include "model/driver_main_queue.h"
#include "model/folder_manager.h"
#include "platform/directory_lister.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

namespace catalog_command_detail {

constexpr const char* kUsage = "usage: pmtool catalog --db FILE [--trust-times] walk ROOT... | load ROOT... "
                               "| relist FOLDER ROOT... | dump";

// Folder times trusted (a local volume), for runs on disks the caller knows.
struct LocalTimes : pm::model::FolderTimeTrust {
  int volumeClass(const std::string&) override { return 0; }
};

bool runUntilIdle(pm::model::FolderManager& model, pm::model::DriverMainQueue& main) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::hours(1);
  while (std::chrono::steady_clock::now() < limit) {
    if (main.runOne(10)) continue;
    model.waitForQueues();
    if (main.empty() && !model.hasPendingWork()) {
      model.waitForQueues();
      if (main.empty()) return true;
    }
  }
  return false;
}

int catalogCommand(const pmtool::Args& args) {
  std::string db, action;
  bool trustTimes = false;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--db" && i + 1 < args.size())
      db = args[++i];
    else if (args[i] == "--trust-times")
      trustTimes = true;
    else if (action.empty())
      action = args[i];
    else
      rest.push_back(args[i]);
  }
  if (db.empty() || action.empty()) return pmtool::usageError(kUsage);
  // Only a walk or a relist makes the database; the reads take one that is there.
  const bool reads = action == "dump" || action == "load";
  if (const std::string why = reads ? pmtool::unreadableDatabase(db) : pmtool::unwritableDatabase(db);
      !why.empty()) {
    std::fprintf(stderr, "pmtool: catalog: %s: %s\n", db.c_str(), why.c_str());
    return 1;
  }
  // A walk looks at folders: a root that is not one would be walked as nothing.
  if (action == "walk")
    for (const std::string& root : rest)
      if (const std::string why = pmtool::unlistableFolder(root); !why.empty()) {
        std::fprintf(stderr, "pmtool: catalog: %s: %s\n", root.c_str(), why.c_str());
        return 1;
      }
  pm::model::CatalogStore store(db);
  if (!store.isOpen()) {
    std::fprintf(stderr, "pmtool: %s\n", store.lastError().c_str());
    return 1;
  }
  if (action == "dump") {
    if (!rest.empty()) return pmtool::usageError(kUsage);
    std::vector<pm::model::CatalogFileRow> rows = store.loadAll();
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    for (const pm::model::CatalogFileRow& r : rows)
      std::printf("%s\t%.3f\t%s\n", r.path.c_str(), r.modificationTime, r.bucket.c_str());
    return 0;
  }
  std::string folder;
  if (action == "relist") {
    if (rest.empty()) return pmtool::usageError(kUsage);
    folder = rest.front();
    rest.erase(rest.begin());
  } else if (action != "walk" && action != "load") {
    return pmtool::usageError(kUsage);
  }
  if (rest.empty()) return pmtool::usageError(kUsage);

  LocalTimes localTimes;
  pm::model::DriverMainQueue main;
  // What the catalog did, in the user's words as the window words its texts; the log file
  // keeps its own lines.
  pm::l10n::initLanguage();
  pm::model::FolderManager::Dependencies deps;
  deps.postMain = main.poster();
  deps.makeLister = [] { return pm::model::FolderManager::Lister(pm::platform::makeDirectoryLister()); };
  deps.catalogStore = &store;
  deps.favorites = rest;
  if (trustTimes) deps.folderTimeTrust = &localTimes;
  // Someone waits for this walk: no courtesy pauses, unlike the program's background walk.
  deps.catalogWalkPauses = false;
  // Only the end result is printed: no partial lists (each a copy of the files found so far).
  deps.catalogPartialResults = false;
  // Nor is the restored list read while the walk makes its successor: it is let go at once.
  deps.catalogListKeptDuringWalk = false;
  deps.catalogReport = [](const pm::model::CatalogReport& report) {
    std::printf("%s\n", pm::model::catalogReportText(report).c_str());
  };
  auto model = std::make_unique<pm::model::FolderManager>(std::move(deps));
  bool ok = runUntilIdle(*model, main); // the load at start
  if (ok && action == "walk") {
    model->rebuildCatalog(true);
    ok = runUntilIdle(*model, main);
  } else if (ok && action == "relist") {
    model->catalogDirectoryMayHaveChanged(folder, "pmtool");
    ok = runUntilIdle(*model, main);
  }
  if (!ok) {
    std::fprintf(stderr, "pmtool: the catalog did not settle\n");
    return 1;
  }
  std::printf("files %zu\n", model->catalogFileCount());
  for (const pm::model::CatalogType& t : model->catalogTypes())
    std::printf("type %s %d\n", t.bucket.c_str(), static_cast<int>(t.count));
  model.reset();
  return 0;
}

} // namespace catalog_command_detail

using catalog_command_detail::catalogCommand;

} // namespace

PMTOOL_COMMAND(
    "catalog",
    "--db FILE [--trust-times] walk ROOT... | load ROOT... | relist FOLDER ROOT... | dump  the catalog "
    "database: walk, load, relist one folder, list the remembered files",
    catalogCommand);
