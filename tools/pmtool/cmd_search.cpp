// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool search: a query of the search field, Find Similar or the counts, over a search index
// opened read-only (the program's own by default), printing paths or JSON rows; and --index,
// which walks a folder into an index file of its own, reads the photos' metadata and, with
// --vision, analyses their content.
#include "foundation/filetypes.h"
#include "foundation/folders.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/volume.h"
#include "search/query_parser.h"
#include "search/search_index.h"
#include "search/search_service.h"
#include "search/search_vocabulary.h"
#include "search/vision_analysis.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"
#include "xmp/sidecar_manager.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace search_command_detail {

constexpr const char* kUsage =
    "usage: pmtool search [--db FILE] [--folder DIR] [--limit N] [--json] [--explain] "
    "TEXT... | [--db FILE] --similar PHOTO | [--db FILE] --status | --index ROOT [--vision] --db FILE";

// Metadata rows read and written per transaction by --index.
constexpr int32_t kIndexBatch = 50;

// Exit codes: rows found, none found, an error.
constexpr int kFound = 0;
constexpr int kNothing = 1;
constexpr int kError = 2;

void printRows(const std::vector<pm::search::SearchRow>& rows, bool json) {
  if (!json) {
    for (const pm::search::SearchRow& row : rows) std::printf("%s\n", row.path.c_str());
    return;
  }
  vxjson::JsonValue out = vxjson::JsonValue::array();
  for (const pm::search::SearchRow& row : rows) {
    vxjson::JsonValue item = vxjson::JsonValue::object();
    item.set("id", vxjson::JsonValue::fromNumber(static_cast<double>(row.id)));
    item.set("path", vxjson::JsonValue::fromString(row.path));
    item.set("fileModified", vxjson::JsonValue::fromNumber(row.fileModified));
    item.set("captureDate",
             row.captureDate ? vxjson::JsonValue::fromNumber(*row.captureDate) : vxjson::JsonValue::null());
    out.push(std::move(item));
  }
  pmtool::printJson(vxjson::serialize(out));
}

int similar(pm::search::SearchIndex& index, const std::string& photo, bool json) {
  std::vector<std::string> paths;
  const int32_t answer = index.similarPaths(photo, paths);
  if (answer == 1) {
    std::fprintf(stderr, "pmtool: %s is not indexed or has no feature print\n", photo.c_str());
    return kNothing;
  }
  if (answer == 2) {
    std::fprintf(stderr, "pmtool: no photo is similar to %s\n", photo.c_str());
    return kNothing;
  }
  if (json) {
    vxjson::JsonValue out = vxjson::JsonValue::array();
    for (const std::string& path : paths) out.push(vxjson::JsonValue::fromString(path));
    if (pmtool::printJson(vxjson::serialize(out)) != 0) return kError;
  } else {
    for (const std::string& path : paths) std::printf("%s\n", path.c_str());
  }
  return kFound;
}

// The seven counts of the whole index; vision counts every part done.
int status(pm::search::SearchIndex& index) {
  const pm::search::SearchIndexCounts c = index.counts(7, std::nullopt);
  std::printf("total %d\navailable %d\nmetadata %d\nvision %d\ntext %d\nfaces %d\nfeature prints %d\n",
              c.total, c.available, c.metadataDone, c.visionDone, c.withText, c.withFaces,
              c.withFeaturePrint);
  return kFound;
}

// Runs the vision analysis, unpaced, on every row that lacks a part this machine can compute now
// (the parts are asked again before each batch: a model that fails stops being offered). A row
// is analysed once per run; what must wait is deferred as the program's worker defers it.
void analyseVision(pm::search::SearchIndex& index) {
  namespace vision = pm::search::vision;
  using Analysis = pm::search::SearchIndexer::Config::Analysis;
  vision::VisionState& state = vision::visionState();
  std::string error;
  if (!vision::LabelVocabulary::load(
          state.vocabulary, pm::path::join(pm::folders::resources("SearchLabels"), "labels.bin"), error))
    std::fprintf(stderr, "pmtool: %s: photos are not labelled by content\n", error.c_str());
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.language = "en";
  }
  int32_t analysed = 0, failed = 0, later = 0;
  std::set<std::string> seen;
  for (;;) {
    const int32_t parts = vision::availableParts();
    if (parts == 0) break;
    const std::vector<pm::search::SearchVisionCandidate> batch =
        index.visionCandidates(parts, {}, kIndexBatch, pm::search::SearchIndexer::kVisionRetrySeconds);
    if (batch.empty()) break;
    std::vector<std::pair<std::string, pm::search::SearchVisionRecord>> results;
    std::vector<std::string> retry;
    for (const pm::search::SearchVisionCandidate& candidate : batch) {
      const std::string& path = candidate.file.path;
      if (!seen.insert(path).second) {
        retry.push_back(path);
        continue;
      }
      pm::search::SearchVisionRecord record;
      std::string why;
      switch (vision::analyzePhoto(path, parts & ~int32_t(candidate.visionVersion), record, why)) {
      case Analysis::done:
        results.emplace_back(path, std::move(record));
        ++analysed;
        break;
      case Analysis::failed:
        index.setVisionError(path, why.empty() ? std::string("vision failed") : why);
        ++failed;
        break;
      default:
        retry.push_back(path);
        ++later;
        break;
      }
    }
    if (!results.empty()) index.writeVisionResults(results);
    if (!retry.empty()) index.deferVision(retry);
  }
  std::printf("vision (parts %d): analysed %d, failed %d, later %d\n", vision::availableParts(), analysed,
              failed, later);
}

// Walks the root into the index (a complete walk: rows no longer there go), then reads the
// metadata of every row that lacks it, in batches, without the program's pacing.
int indexRoot(const std::string& root, const std::string& db, bool vision) {
  const std::string own = pm::path::normalized(pm::path::join(pm::folders::localDataRoot(), "search.sqlite"));
  std::error_code error;
  if (pm::path::normalized(std::filesystem::absolute(db, error).string()) == own) {
    std::fprintf(stderr, "pmtool: --index never writes the program's own index (%s); give another --db\n",
                 db.c_str());
    return kError;
  }
  const std::string folder = pm::path::normalized(std::filesystem::absolute(root, error).string());
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "pmtool: %s is not a folder\n", root.c_str());
    return kError;
  }
  if (const std::string why = pmtool::unwritableDatabase(db); !why.empty()) {
    std::fprintf(stderr, "pmtool: cannot open the search index %s (%s)\n", db.c_str(), why.c_str());
    return kError;
  }
  std::vector<pm::search::SearchFileStub> files;
  for (auto it = std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = it->path().string();
    if (!it->is_regular_file(error) || !pm::filetypes::isSupportedFile(path) ||
        pm::filetypes::isSidecarFile(path) || pm::filetypes::isMediaFile(path))
      continue;
    pm::search::SearchFileStub file;
    file.path = path;
    file.folder = folder;
    file.modificationTime = pm::path::modificationTime(path).value_or(0);
    file.size = int64_t(pm::path::fileSize(path).value_or(0));
    files.push_back(std::move(file));
  }
  pm::search::SearchIndex::Config config;
  config.databasePath = db;
  config.mountPointOf = [](const std::string& path) { return pm::platform::secondaryVolumeRootOf(path); };
  config.log = [](const std::string& line) { pm::log::write("model", line); };
  pm::search::SearchIndex index(std::move(config));
  if (!index.isOpen()) {
    std::fprintf(stderr, "pmtool: cannot open the search index %s (%s)\n", db.c_str(),
                 index.lastOpenError().c_str());
    return kError;
  }
  std::vector<std::string> volumes{std::string()};
  if (const std::string volume = pm::platform::secondaryVolumeRootOf(folder); !volume.empty())
    volumes.push_back(volume);
  index.reconcile(files, volumes, {folder});
  pm::xmp::XMPSidecarManager sidecars;
  int32_t read = 0, unreadable = 0;
  for (;;) {
    const std::vector<pm::search::SearchFileStub> batch =
        index.metadataCandidates(pm::search::kStageMetadata, {}, kIndexBatch);
    if (batch.empty()) break;
    std::vector<std::pair<std::string, pm::search::SearchMetaRecord>> records;
    for (const pm::search::SearchFileStub& file : batch) {
      if (std::optional<pm::search::SearchMetaRecord> record =
              pm::search::readSearchMetadata(sidecars, file.path)) {
        records.emplace_back(file.path, std::move(*record));
        ++read;
      } else {
        index.setError(file.path, "metadata unreadable");
        ++unreadable;
      }
    }
    index.writeMetadata(records);
  }
  std::printf("indexed %zu files under %s: metadata read %d, unreadable %d\n", files.size(), folder.c_str(),
              read, unreadable);
  if (vision) analyseVision(index);
  return kFound;
}

int searchCommand(const pmtool::Args& args) {
  std::string db, similarTo, text, indexFolder;
  bool showStatus = false, vision = false;
  std::optional<std::string> folder;
  int32_t limit = pm::search::kQueryRowLimit;
  bool json = false, explain = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--db" && hasValue) {
      db = args[++i];
    } else if (a == "--folder" && hasValue) {
      folder = args[++i];
    } else if (a == "--similar" && hasValue) {
      similarTo = args[++i];
    } else if (a == "--limit" && hasValue) {
      const std::string& n = args[++i];
      const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), limit);
      if (error != std::errc() || end != n.data() + n.size() || limit < 1) return pmtool::usageError(kUsage);
    } else if (a == "--index" && hasValue) {
      indexFolder = args[++i];
    } else if (a == "--vision") {
      vision = true;
    } else if (a == "--status") {
      showStatus = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--explain") {
      explain = true;
    } else if (a.rfind("--", 0) == 0) {
      return pmtool::usageError(kUsage);
    } else {
      if (!text.empty()) text += ' ';
      text += a;
    }
  }
  if (!indexFolder.empty()) {
    if (db.empty() || showStatus || !similarTo.empty() || !text.empty()) return pmtool::usageError(kUsage);
    return indexRoot(indexFolder, db, vision);
  }
  if (vision) return pmtool::usageError(kUsage);
  if (showStatus ? !similarTo.empty() || !text.empty() : similarTo.empty() == text.empty())
    return pmtool::usageError(kUsage);
  if (db.empty()) db = pm::path::join(pm::folders::localDataRoot(), "search.sqlite");

  // Read-only: the program may have this index open; another version is refused, never rebuilt.
  // A FIFO in its place is refused before the database library would wait on it.
  if (const std::string why = pmtool::unreadableDatabase(db); !why.empty()) {
    std::fprintf(stderr, "pmtool: cannot open the search index %s (%s)\n", db.c_str(), why.c_str());
    return kError;
  }
  pm::search::SearchIndex::Config config;
  config.databasePath = db;
  config.readOnly = true;
  config.log = [](const std::string& line) { pm::log::write("model", line); };
  pm::search::SearchIndex index(std::move(config));
  if (!index.isOpen()) {
    std::fprintf(stderr, "pmtool: cannot open the search index %s (%s)\n", db.c_str(),
                 index.lastOpenError().c_str());
    return kError;
  }
  if (showStatus) return status(index);
  if (!similarTo.empty()) return similar(index, similarTo, json);

  // The camera and lens names come from this index, as the program's come from its own.
  pm::search::service::state().index = &index;
  pm::search::SearchQueryEnvironment environment;
  environment.knownEquipment = [] { return pm::search::cameraLensVocabulary(); };
  const pm::search::SearchQuery query = pm::search::parseQuery(text, environment);
  pm::search::service::state().index = nullptr;
  if (query.isEmpty()) {
    std::fprintf(stderr, "pmtool: nothing to search for in \"%s\"\n", text.c_str());
    return kNothing;
  }
  const std::vector<pm::search::SearchRow> rows = index.query(query, limit, folder);
  if (explain) {
    for (const std::string& chip : query.chips) std::fprintf(stderr, "chip: %s\n", chip.c_str());
    std::fprintf(stderr, "mode: %s\n", index.lastSearchMode().c_str());
  }
  printRows(rows, json);
  return rows.empty() ? kNothing : kFound;
}

} // namespace search_command_detail

using search_command_detail::searchCommand;

} // namespace

PMTOOL_COMMAND(
    "search",
    "[--db FILE] [--folder DIR] [--limit N] [--json] [--explain] TEXT... | --similar PHOTO | --status  the "
    "photos of the search index (read-only) that a query of the search field or Find Similar finds, or its "
    "counts; --index ROOT [--vision] --db FILE walks ROOT into that index (never the program's own), reads "
    "metadata and, with --vision, analyses the photos' content",
    searchCommand);
