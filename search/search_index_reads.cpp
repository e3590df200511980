// SPDX-License-Identifier: GPL-3.0-or-later
// The search index's reads: the indexer's work selection, the counts, one row with its tags, the
// meta table, the Find Similar scan and the distinct values of a column.
#include "search/search_index.h"
#include "search/search_sql.h"

#include <algorithm>
#include <array>
#include <set>

namespace pm::search {

namespace search_index_reads_detail {

// Find Similar reads feature prints a page at a time and stops once it has compared this many.
constexpr int kSimilarPage = 500;
// Checked only after a whole page, so the scan can run past it. Sixty full pages hold 30000 rows;
// when the photo itself is among them, 29999 were compared and one more page is read.
constexpr int kSimilarMostCompared = 30000;
// The most distinct values of a column handed to the query vocabulary.
constexpr int kDistinctValueLimit = 4000;

// The columns whose values the vocabulary may read: what keeps outside text out of the statement.
constexpr std::array<const char*, 6> kDistinctColumns = {"camera_make", "camera_model", "lens",
                                                         "ext",         "kind",         "label"};

// Reads by position: the SELECT has to start with path, root_path, file_mtime, file_size in that
// order. Further columns go after them, as vision_version does at index 4.
SearchFileStub fileStubOf(const sql::Statement& s) {
  SearchFileStub file;
  file.path = s.columnText(0);
  file.folder = s.columnText(1);
  file.modificationTime = s.columnReal(2);
  file.size = s.columnInteger(3);
  return file;
}

// The two overloads let readCandidates serve both item types. Each returns a reference into the
// item, valid only while the item stays alive and is not moved from.
const std::string& candidatePath(const SearchFileStub& item) {
  return item.path;
}
const std::string& candidatePath(const SearchVisionCandidate& item) {
  return item.file.path;
}

// Steps the statement to its end, taking each row whose path is not taken yet.
template <typename Item, typename Make>
void readCandidates(sql::Statement& s, std::set<std::string>& taken, std::vector<Item>& out, Make make) {
  while (s.step() == SQLITE_ROW) {
    Item item = make(s);
    // The set takes its own copy of the path before the item is moved into out. Repeats come from
    // overlapping folders and from the pass over the whole table, which selects the folders' rows
    // again.
    if (taken.insert(candidatePath(item)).second) out.push_back(std::move(item));
  }
}

// NULL has to be tested first, because a NULL column reads as 0 and would look like a real value,
// such as hour 0.
std::optional<int32_t> optionalInt(const sql::Statement& s, int column) {
  if (s.isNull(column)) return std::nullopt;
  return static_cast<int32_t>(s.columnInteger(column));
}

std::optional<double> optionalReal(const sql::Statement& s, int column) {
  if (s.isNull(column)) return std::nullopt;
  return s.columnReal(column);
}

// For time columns declared NOT NULL DEFAULT 0, where 0 stands for "never" and must not reach the
// caller as a date in 1970.
std::optional<double> optionalPositive(const sql::Statement& s, int column) {
  const double value = s.columnReal(column);
  if (s.isNull(column) || value <= 0) return std::nullopt;
  return value;
}

} // namespace search_index_reads_detail

namespace r = search_index_reads_detail;

// A closed store, an unknown key and a stored empty value all give the same empty string.
std::string SearchIndex::metaValue(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return {};
  sql::Statement s(db_, "SELECT value FROM meta WHERE key = ?");
  s.text(1, key);
  return s.step() == SQLITE_ROW ? s.columnText(0) : std::string();
}

// Two passes fill one list: the folders in the order given, then the whole table by id. Each LIMIT
// counts rows before repeats are dropped, so the list can be shorter than limit while work
// remains. With limit 10 and 4 rows from a folder, the second pass reads 6 rows; if those 4 are
// among them, 6 items come back.
std::vector<SearchFileStub>
SearchIndex::metadataCandidates(int32_t stageBit, const std::vector<std::string>& folders, int32_t limit) {
  std::vector<SearchFileStub> out;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_ || limit <= 0) return out;
  std::set<std::string> taken;
  for (const std::string& folder : folders) {
    if (static_cast<int32_t>(out.size()) >= limit) break;
    // For "/a/b" the range runs from "/a/b/" up to, not including, "/a/b0". "/a/b/x.jpg" lies
    // inside; the sibling "/a/bc/x.jpg" sorts after it and "/a/b-2/x.jpg" before it.
    const auto [lo, hi] = subtreeRange(folder);
    sql::Statement s(db_, "SELECT path, root_path, file_mtime, file_size FROM images WHERE available = 1 AND "
                          "(stages & ?) = 0 AND error IS NULL AND path >= ? AND path < ? LIMIT ?");
    // The test is a mask: when several bits are passed, a row qualifies only if all of them are
    // clear.
    s.integer(1, stageBit);
    s.text(2, lo);
    s.text(3, hi);
    s.integer(4, limit - static_cast<int32_t>(out.size()));
    r::readCandidates(s, taken, out, r::fileStubOf);
  }
  if (static_cast<int32_t>(out.size()) < limit) {
    sql::Statement s(db_, "SELECT path, root_path, file_mtime, file_size FROM images WHERE available = 1 AND "
                          "(stages & ?) = 0 AND error IS NULL ORDER BY id LIMIT ?");
    s.integer(1, stageBit);
    s.integer(2, limit - static_cast<int32_t>(out.size()));
    r::readCandidates(s, taken, out, r::fileStubOf);
  }
  return out;
}

std::vector<std::pair<std::string, double>>
SearchIndex::readSidecarTimes(const std::optional<std::string>& under) {
  std::vector<std::pair<std::string, double>> out;
  const auto [lo, hi] = under ? subtreeRange(*under) : std::pair<std::string, std::string>();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return out;
  sql::Statement s(db_, "SELECT path, sidecar_mtime FROM images WHERE available = 1 AND (stages & " +
                            std::to_string(kStageMetadata) + ") <> 0" +
                            (under ? " AND path >= ?1 AND path < ?2" : "") + " ORDER BY path");
  // The two parameters exist in the statement only when a folder was given, so they are bound
  // under the same condition that added them to the text.
  if (under) {
    s.text(1, lo);
    s.text(2, hi);
  }
  while (s.step() == SQLITE_ROW) out.emplace_back(s.columnText(0), s.columnReal(1));
  return out;
}

std::vector<SearchVisionCandidate> SearchIndex::visionCandidates(int32_t wanted,
                                                                 const std::vector<std::string>& folders,
                                                                 int32_t limit, double retrySeconds) {
  std::vector<SearchVisionCandidate> out;
  // With no part wanted, the mask test below could match no row, so the lock and the table scan
  // are spared.
  if (wanted == 0) return out;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_ || limit <= 0) return out;
  // A row tried exactly at the cutoff still waits, as the comparison is strict. At time 1000 with
  // retrySeconds 300 the cutoff is 700: a row tried at 699 is taken again, one tried at 700 is
  // not. A row never tried holds 0 and passes for any positive cutoff.
  const double cutoff = sql::nowSeconds() - retrySeconds;
  // vision_version is used as a set of part bits, not as a rising number. With wanted 7, a row
  // holding 5 lacks part 2 and is selected; with wanted 5, a row holding 7 has everything and is
  // not. The numbered parameters let one bind serve both uses of ?1, and the statements built on
  // this text number their own from ?3.
  const std::string wanting =
      "available = 1 AND (stages & " + std::to_string(kStageMetadata) +
      ") != 0 AND (vision_version & ?1) != ?1 AND vision_error IS NULL AND vision_at < ?2";
  const auto make = [](const sql::Statement& s) {
    return SearchVisionCandidate{r::fileStubOf(s), s.columnInteger(4)};
  };
  std::set<std::string> taken;
  for (const std::string& folder : folders) {
    if (static_cast<int32_t>(out.size()) >= limit) break;
    const auto [lo, hi] = subtreeRange(folder);
    sql::Statement s(db_, "SELECT path, root_path, file_mtime, file_size, vision_version FROM images WHERE " +
                              wanting + " AND path >= ?3 AND path < ?4 LIMIT ?5");
    s.integer(1, wanted);
    s.real(2, cutoff);
    s.text(3, lo);
    s.text(4, hi);
    s.integer(5, limit - static_cast<int32_t>(out.size()));
    r::readCandidates(s, taken, out, make);
  }
  if (static_cast<int32_t>(out.size()) < limit) {
    sql::Statement s(db_, "SELECT path, root_path, file_mtime, file_size, vision_version FROM images WHERE " +
                              wanting + " ORDER BY id LIMIT ?3");
    s.integer(1, wanted);
    s.real(2, cutoff);
    s.integer(3, limit - static_cast<int32_t>(out.size()));
    r::readCandidates(s, taken, out, make);
  }
  return out;
}

// One pass over the table gives all the figures. The first counts switched-off rows too, the
// others only available ones. A row counts as vision done when stage bit 2 is set and it holds
// every wanted part; with wanted 0 the stage bit alone decides.
SearchIndexCounts SearchIndex::counts(int32_t wanted, const std::optional<std::string>& folder) {
  SearchIndexCounts counts;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return counts;
  std::string statement =
      "SELECT COUNT(*), SUM(CASE WHEN available = 1 THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN available = 1 AND (stages & " +
      std::to_string(kStageMetadata) +
      ") != 0 THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN available = 1 AND (stages & 2) != 0 AND (vision_version & ?1) = ?1 THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN available = 1 AND ocr_text <> '' THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN available = 1 AND face_count > 0 THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN available = 1 AND feature_print IS NOT NULL THEN 1 ELSE 0 END) FROM images ";
  if (folder) statement += "WHERE path >= ?2 AND path < ?3";
  sql::Statement s(db_, statement);
  s.integer(1, wanted);
  if (folder) {
    const auto [lo, hi] = subtreeRange(*folder);
    s.text(2, lo);
    s.text(3, hi);
  }
  // An aggregate without GROUP BY yields one row even when nothing matches, so a missing row means
  // that the statement failed, and the counts stay as constructed.
  if (s.step() != SQLITE_ROW) return counts;
  // The order follows the SELECT's columns one for one; a new figure has to be added at the same
  // place in both, and the loop's bound raised.
  int32_t* const fields[] = {&counts.total,    &counts.available, &counts.metadataDone,    &counts.visionDone,
                             &counts.withText, &counts.withFaces, &counts.withFeaturePrint};
  for (int i = 0; i < 7; ++i) *fields[i] = static_cast<int32_t>(s.columnInteger(i)); // NULL reads as 0
  return counts;
}

// The path is unique, so at most one row matches. Switched-off rows are returned as well, with
// available false. The fields are read by column position: a column inserted in the middle of the
// SELECT shifts every index after it.
std::optional<SearchImageRow> SearchIndex::imageRow(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return std::nullopt;
  sql::Statement s(
      db_, "SELECT id, path, root_path, mount_point, available, name, stem, ext, kind, file_mtime, "
           "file_size, sidecar_mtime, capture_date, year, month, hour, camera_make, camera_model, lens, "
           "iso, aperture, shutter, focal_mm, width, height, orientation, rating, label, keywords_text, "
           "stages, indexed_at, error, vision_text, ocr_text, face_count, vision_version, vision_at, "
           "vision_error, feature_print IS NOT NULL FROM images WHERE path = ?");
  s.text(1, path);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  SearchImageRow row;
  row.id = s.columnInteger(0);
  row.path = s.columnText(1);
  row.rootPath = s.columnText(2);
  row.mountPoint = s.columnText(3);
  row.available = s.columnInteger(4) != 0;
  row.name = s.columnText(5);
  row.stem = s.columnText(6);
  row.ext = s.columnText(7);
  row.kind = s.columnText(8);
  row.fileMtime = s.columnReal(9);
  row.fileSize = s.columnInteger(10);
  row.sidecarMtime = s.columnReal(11);
  row.captureDate = r::optionalReal(s, 12);
  row.year = r::optionalInt(s, 13);
  row.month = r::optionalInt(s, 14);
  row.hour = r::optionalInt(s, 15);
  row.cameraMake = s.columnOptionalText(16);
  row.cameraModel = s.columnOptionalText(17);
  row.lens = s.columnOptionalText(18);
  row.iso = r::optionalInt(s, 19);
  row.aperture = r::optionalReal(s, 20);
  row.shutter = s.columnOptionalText(21);
  row.focalMm = r::optionalReal(s, 22);
  row.width = static_cast<int32_t>(s.columnInteger(23));
  row.height = static_cast<int32_t>(s.columnInteger(24));
  row.orientation = static_cast<int32_t>(s.columnInteger(25));
  row.rating = static_cast<int32_t>(s.columnInteger(26));
  row.label = s.columnOptionalText(27);
  row.keywordsText = s.columnText(28);
  row.stages = static_cast<int32_t>(s.columnInteger(29));
  row.indexedAt = r::optionalPositive(s, 30);
  row.error = s.columnOptionalText(31);
  row.visionText = s.columnText(32);
  row.ocrText = s.columnText(33);
  row.faceCount = static_cast<int32_t>(s.columnInteger(34));
  row.visionVersion = static_cast<int32_t>(s.columnInteger(35));
  row.visionAt = r::optionalPositive(s, 36);
  row.visionError = s.columnOptionalText(37);
  // The statement asks only whether a print exists, so the vector itself is not handed over.
  row.hasFeaturePrint = s.columnInteger(38) != 0;
  return row;
}

// Tags of every source are returned, and a label held under two sources appears twice. The second
// sort key gives tags of equal confidence a fixed order.
std::vector<SearchTag> SearchIndex::tagsOf(int64_t imageId) {
  std::vector<SearchTag> tags;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return tags;
  sql::Statement s(
      db_, "SELECT label, confidence FROM tags WHERE image_id = ? ORDER BY confidence DESC, label ASC");
  s.integer(1, imageId);
  while (s.step() == SQLITE_ROW) tags.push_back({s.columnText(0), s.columnReal(1)});
  return tags;
}

std::vector<SearchSimilarHit> SearchIndex::similarTo(const std::string& path, int32_t limit) {
  std::vector<SearchSimilarHit> hits;
  std::vector<float> query;
  {
    // This lock has to end with its block: the loop below takes the same mutex again, and a
    // std::mutex locked twice by one thread would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return hits;
    sql::Statement s(db_, "SELECT feature_print FROM images WHERE path = ?");
    s.text(1, path);
    if (s.step() == SQLITE_ROW) query = s.columnFloats(0);
  }
  if (query.empty()) return hits;
  // Paging goes by the last id seen, not by an offset, so rows deleted between two pages do not
  // make the scan skip others.
  int64_t lastId = 0;
  int compared = 0;
  for (;;) {
    // The mutex is let go between pages, so writers and queries run between them.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) break;
    // Declared after the lock, the statement is destroyed before the mutex is released, on a break
    // as well.
    sql::Statement s(db_, "SELECT id, path, feature_print FROM images WHERE id > ? AND available = 1 AND "
                          "feature_print IS NOT NULL ORDER BY id LIMIT ?");
    s.integer(1, lastId);
    s.integer(2, r::kSimilarPage);
    int rows = 0;
    while (s.step() == SQLITE_ROW) {
      // Counted, and lastId advanced, before any row is skipped. Otherwise a full page containing
      // the photo itself would count 499 rows and end the scan as if it were the last.
      ++rows;
      lastId = s.columnInteger(0);
      std::string other = s.columnText(1);
      if (other == path) continue;
      ++compared;
      const std::vector<float> print = s.columnFloats(2);
      // Vectors of different lengths have no dot product to take. Such a row still counted as
      // compared, so it uses up part of the scan's allowance.
      if (print.size() != query.size()) continue;
      float dot = 0;
      for (size_t i = 0; i < print.size(); ++i) dot += print[i] * query[i];
      // For normalised vectors the distance runs from 0 for the same direction to 2 for opposite
      // ones; a dot product of 0.8 gives 0.2.
      hits.push_back({std::move(other), 1.0f - dot});
    }
    if (rows < r::kSimilarPage || compared >= r::kSimilarMostCompared) break;
  }
  // Hits were gathered in ascending id, and the stable sort keeps that order among equal
  // distances.
  std::stable_sort(hits.begin(), hits.end(), [](const SearchSimilarHit& a, const SearchSimilarHit& b) {
    return a.distance < b.distance;
  });
  // A negative limit returns every hit; 0 returns none.
  if (limit >= 0 && hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  return hits;
}

std::vector<std::string> SearchIndex::distinctValues(const std::string& column) {
  std::vector<std::string> values;
  // A column name cannot be a bound parameter, so it has to match an entry of the fixed list
  // exactly; any other name gives an empty result without touching the database.
  const auto allowed = std::find(r::kDistinctColumns.begin(), r::kDistinctColumns.end(), column);
  if (allowed == r::kDistinctColumns.end()) return values;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return values;
  const std::string name = *allowed; // the list's own text, not the caller's
  // Switched-off rows contribute their values too. There is no ORDER BY, so callers cannot rely on
  // the order, nor on which values remain once a column has more than the limit.
  sql::Statement s(db_, "SELECT DISTINCT " + name + " FROM images WHERE " + name + " IS NOT NULL AND " +
                            name + " != '' LIMIT " + std::to_string(r::kDistinctValueLimit));
  while (s.step() == SQLITE_ROW) values.push_back(s.columnText(0));
  return values;
}

} // namespace pm::search
