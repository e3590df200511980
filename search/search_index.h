// SPDX-License-Identifier: GPL-3.0-or-later
// The store of the search index: the one SQLite connection to search.sqlite with its mutex, the
// schema, the writes of file rows, metadata and vision results, the reads of the indexer, the
// inspector and Find Similar, and the queries of the search field.
//
// Every public operation takes the store's mutex for its whole run (Find Similar and the
// relabelling release it between pages), so one store may be used from any thread. Search text
// reaches SQLite only as bound parameters or as double-quoted FTS5 strings with every double
// quote removed; column names come from fixed lists.
#pragma once

#include "browser/controllers/search_records.h"
#include "model/folder_manager_hooks.h"
#include "search/search_vocabulary.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pm::search {

// One file as a walk found it: path, folder (the library root it was found under, empty when
// none), modificationTime (seconds since 1970) and size (bytes).
using SearchFileStub = pm::model::SearchFileStub;

// One photo's vision result. parts: 1 ocrText, 2 faceCount, 4 labels, visionText and
// featurePrint.
struct SearchVisionRecord {
  int32_t parts = 0;
  std::vector<std::pair<std::string, double>> labels; // label and confidence, in order
  std::string visionText;                             // the labels' text for full-text search
  std::string ocrText;                                // text recognised in the photo
  std::vector<float> featurePrint;                    // the similarity vector, L2-normalised
  int32_t faceCount = 0;
};

// A vision work item: the file and the vision parts its row holds.
struct SearchVisionCandidate {
  SearchFileStub file;
  int64_t visionVersion = 0;
};

// A photo like another one: distance is 1 minus the dot product of the two feature prints.
struct SearchSimilarHit {
  std::string path;
  float distance = 0;
};

// Bits of the images table's stages column.
inline constexpr int32_t kStageMetadata = 1;
inline constexpr int32_t kStageVision = 6; // bits 2 and 4, written and cleared together

// The most rows a query of the search field returns, and the most similar photos.
inline constexpr int32_t kQueryRowLimit = 5000;
inline constexpr int32_t kSimilarLimit = 200;

class SearchIndex : public DistinctValueSource {
public:
  struct Config {
    std::string databasePath;
    // The mount point of the volume that holds a path; empty on the system volume. May be empty.
    std::function<std::string(const std::string& path)> mountPointOf;
    // Receives one log line. May be empty.
    std::function<void(const std::string& line)> log;
    // Opens an existing index of this version without writing to it (no schema step); any other
    // file is an open failure.
    bool readOnly = false;
  };

  // Opens the database at once; the object is usable whether or not that worked.
  explicit SearchIndex(Config config);
  ~SearchIndex() override;
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  bool isOpen() const override { return db_ != nullptr; }
  // Both full-text tables exist; otherwise queries match text with LIKE only.
  bool ftsAvailable() const { return ftsAvailable_; }
  // SQLite's message when the file could not be opened; empty otherwise.
  const std::string& lastOpenError() const { return lastOpenError_; }
  const std::string& databasePath() const { return databasePath_; }
  // The text-matching mode of the last query: "structured", "fts", "stem", "like", "like (no fts)".
  std::string lastSearchMode() const;
  // Passes the line to the log function, when there is one.
  void log(const std::string& line) const;

  // File rows: the writes of the indexer's hooks.
  int32_t insertDiscovered(const std::vector<SearchFileStub>& files); // new paths only; rows added
  // One complete walk: rows it saw are upserted, rows it did not see are deleted when they lie on
  // a walked volume (mountPoints: "" is the system volume) under a live root, else switched off.
  void reconcile(const std::vector<SearchFileStub>& files, const std::vector<std::string>& mountPoints,
                 const std::vector<std::string>& roots);
  void upsertPrioritized(const std::vector<SearchFileStub>& files);
  int32_t applyLibraryRoots(const std::vector<std::string>& roots);  // rows switched off
  int32_t setRootAvailable(const std::string& root, bool available); // rows changed
  void setVolumeAvailable(const std::string& mountPoint, bool available);
  void rename(const std::string& from, const std::string& to);
  // The rows of the paths and of everything below them (a folder removed whole); rows removed.
  int32_t removeFiles(const std::vector<std::string>& paths);
  // full: the content changed, every derived column and the tags go; else only the metadata stage.
  void resetFile(const std::string& path, bool full);
  // The metadata stage of every photo of the sidecar's folder and stem.
  void resetStemSiblings(const std::string& sidecarPath);
  void wipeAll(); // every row; the meta table stays

  // Reads.
  // Every available row whose metadata has been read, with the sidecar time it was read with
  // (0: it had none), in path order; only those below the folder when one is given.
  std::vector<std::pair<std::string, double>> readSidecarTimes(const std::optional<std::string>& under = {});
  std::string metaValue(const std::string& key);
  // Rows lacking the stage bit and without error: the folders' rows first, then by id.
  std::vector<SearchFileStub> metadataCandidates(int32_t stageBit, const std::vector<std::string>& folders,
                                                 int32_t limit);
  // Available rows with metadata that lack a wanted part, have no vision error and were not tried
  // in the last retrySeconds: the folders' rows first, then by id.
  std::vector<SearchVisionCandidate> visionCandidates(int32_t wanted, const std::vector<std::string>& folders,
                                                      int32_t limit, double retrySeconds);
  SearchIndexCounts counts(int32_t wanted, const std::optional<std::string>& folder);
  std::optional<SearchImageRow> imageRow(const std::string& path);
  std::vector<SearchTag> tagsOf(int64_t imageId); // by confidence descending, then label
  // The nearest photos by feature print, nearest first (ties by id), the photo itself left out.
  std::vector<SearchSimilarHit> similarTo(const std::string& path, int32_t limit);
  std::vector<std::string> distinctValues(const std::string& column) override;

  // Results of the metadata and vision passes.
  void writeMetadata(const std::vector<std::pair<std::string, SearchMetaRecord>>& records);
  void setError(const std::string& path, const std::string& message);
  void writeVisionResults(const std::vector<std::pair<std::string, SearchVisionRecord>>& records);
  void setVisionError(const std::string& path, const std::string& message);
  void deferVision(const std::vector<std::string>& paths);
  // Gives a feature print its labels and text. Runs under the store's mutex: it must not call the
  // store.
  using Labeler = std::function<void(const std::vector<float>& featurePrint,
                                     std::vector<std::pair<std::string, double>>& labels, std::string& text)>;
  // Relabels every row with a feature print, 200 rows a transaction; -1 when cancel answered true
  // before a page (the pages before it are committed).
  int32_t retagAll(const Labeler& labeler, const std::function<bool()>& cancel);
  void setMetaValue(const std::string& key, const std::string& value);
  void wipeVision(); // every vision result; the metadata stays

  // Queries of the search field: at most limit rows under the folder, when one is given.
  std::vector<SearchRow> query(const SearchQuery& query, int32_t limit,
                               const std::optional<std::string>& folder);
  // 0 with the photo's path and then those of at most 200 similar photos; 1 the photo is not
  // indexed or has no feature print; 2 no similar photo. out is emptied first.
  int32_t similarPaths(const std::string& path, std::vector<std::string>& out);

  // Used by the operations' own files (the mutex held).
  sqlite3* connection() const { return db_; }
  bool exec(const std::string& sql);
  // The statement prepared once for this connection and kept until it closes (the writes that
  // run for every batch); null when it cannot be prepared. Wrap it in sql::Statement's cached
  // form, which resets it after use.
  sqlite3_stmt* cachedStatement(const std::string& sql);
  // The mount point column of a path ('' without a mountPointOf).
  std::string mountPointFor(const std::string& path) const;

private:
  void open();
  bool readSchemaVersion(int64_t& version, bool& haveRow);
  void failOpen(const std::string& message);
  void closeConnection();
  void createSchema();
  void dropSchema();
  void loadLiveRoots(const std::vector<std::string>& roots);
  void clearVisionOfRestaged(const char* table);

  std::string databasePath_;
  std::function<std::string(const std::string&)> mountPointOf_;
  std::function<void(const std::string&)> log_;
  bool readOnly_ = false;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_; // finalized before db_ closes
  std::string lastOpenError_;
  bool ftsAvailable_ = false;
  std::string lastSearchMode_;
  mutable std::mutex mutex_;
};

// The half-open text range of every path under a folder: one trailing "/" removed, then folder +
// "/" to folder + "0" ("0" follows "/" in byte order). "/" gives ("/", "0").
std::pair<std::string, std::string> subtreeRange(std::string_view folder);

// Fault injection for tests: asked before the schema version is read (its prepare and its step)
// and before each of the two full-text tables is created; 0 lets the step run, an SQLite result
// code makes it fail with that code. Process-wide; null removes it.
enum class SearchIndexStep { VersionPrepare, VersionStep, CreateFts, CreateFtsStem };
using SearchIndexFaultHook = int (*)(SearchIndexStep step);
void setSearchIndexFaultHook(SearchIndexFaultHook hook);

} // namespace pm::search
