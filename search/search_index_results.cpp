// SPDX-License-Identifier: GPL-3.0-or-later
// What the indexer learns about a file: metadata and its failures, vision results, failures and
// postponements, the relabelling of every print, the meta table and the vision wipe.
#include "foundation/text.h"
#include "model/calendar.h"
#include "search/search_index.h"
#include "search/search_sql.h"

#include <cmath>

namespace pm::search {

namespace search_index_results_detail {

// Error texts are stored with at most this many bytes, cut at a character boundary.
constexpr size_t kErrorBytes = 200;
// The relabelling reads and writes this many rows a transaction, letting the mutex go between.
constexpr int kRetagPage = 200;

// Labels with any other source stay. Both full vision results and a relabelling clear through this
// statement, so 'cloud' labels go along with the 'vision' ones.
constexpr const char* kDeleteLabels = "DELETE FROM tags WHERE image_id = ? AND source IN ('vision','cloud')";
// exported_at starts at 0 again for every label written, even one the photo already carried.
constexpr const char* kInsertLabel = "INSERT OR REPLACE INTO tags (image_id, label, confidence, source, "
                                     "exported_at) VALUES (?,?,?,'vision',0)";

// One batch of metadata records; a path given twice keeps its last record.
constexpr const char* kCreateMetadataBatch =
    "CREATE TEMP TABLE IF NOT EXISTS metadata_batch (path TEXT PRIMARY KEY, file_mtime REAL, file_size "
    "INTEGER, sidecar_mtime REAL, capture_date REAL, year INTEGER, month INTEGER, hour INTEGER, camera_make "
    "TEXT, camera_model TEXT, lens TEXT, iso INTEGER, aperture REAL, shutter TEXT, focal_mm REAL, width "
    "INTEGER, height INTEGER, orientation INTEGER, rating INTEGER, label TEXT, keywords_text TEXT)";
// There is no column list, so the 21 values must follow the column order of metadata_batch, and so
// must the bindings 1 to 21 in writeMetadata.
constexpr const char* kStageMetadataRecord =
    "INSERT OR REPLACE INTO temp.metadata_batch VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// A known modification time stays; the row is read as it was before the update.
constexpr const char* kUpdateMetadata =
    "UPDATE images SET (file_mtime, file_size, sidecar_mtime, capture_date, year, month, hour, camera_make, "
    "camera_model, lens, iso, aperture, shutter, focal_mm, width, height, orientation, rating, label, "
    "keywords_text) = (SELECT CASE WHEN images.file_mtime > 0 THEN images.file_mtime ELSE m.file_mtime END, "
    "m.file_size, m.sidecar_mtime, m.capture_date, m.year, m.month, m.hour, m.camera_make, m.camera_model, "
    "m.lens, m.iso, m.aperture, m.shutter, m.focal_mm, m.width, m.height, m.orientation, m.rating, m.label, "
    "m.keywords_text FROM temp.metadata_batch AS m WHERE m.path = images.path), stages = stages | ?1, "
    "indexed_at = ?2, error = NULL WHERE id IN (SELECT i.id FROM temp.metadata_batch AS m JOIN images AS i "
    "ON i.path = m.path)";

// The hour of the day of a capture time, local time, 0 to 23.
int64_t hourOf(double captureDate) {
  // Counts whole hours since local midnight: 14:30 is 52200 seconds after it, 52200 / 3600 = 14.5,
  // which gives 14.
  const double midnight = pm::model::startOfDay(captureDate);
  const double hour = std::floor((captureDate - midnight) / 3600);
  // A day on which the clocks go back lasts 25 hours; its last hour comes out as 24 and is stored
  // as 23.
  if (hour >= 24) return 23;
  if (hour < 0) return 0;
  return static_cast<int64_t>(hour);
}

// The separator goes in only once there is text before it: "sea" and "sun" become "sea · sun", and
// an empty list gives an empty string.
std::string joinKeywords(const std::vector<std::string>& keywords) {
  std::string joined;
  for (const std::string& keyword : keywords) {
    if (!joined.empty()) joined += " \xC2\xB7 "; // space, middle dot, space
    joined += keyword;
  }
  return joined;
}

// Replaces the photo's labels rather than adding to them; an empty list just clears them. The
// caller prepares both statements once per batch and holds the transaction, so no reader sees the
// photo between delete and insert.
void writeLabels(sql::Statement& remove, sql::Statement& insert, int64_t id,
                 const std::vector<std::pair<std::string, double>>& labels) {
  remove.integer(1, id);
  remove.run();
  for (const auto& [label, confidence] : labels) {
    insert.integer(1, id);
    insert.text(2, label);
    insert.real(3, confidence);
    insert.run();
  }
}

// A failure's text, cut to its byte limit at a character boundary, and its time.
void writeFailure(sqlite3* db, const char* statement, const std::string& path, const std::string& message) {
  // The statement passed in must take its three parameters in this order: text, time, path. A path
  // that is not indexed matches no row, and nothing is stored.
  sql::Statement s(db, statement);
  s.text(1, std::string(pm::text::utf8Prefix(message, kErrorBytes)));
  s.real(2, sql::nowSeconds());
  s.text(3, path);
  s.step();
}

} // namespace search_index_results_detail

namespace res = search_index_results_detail;

// The records are staged in a temporary table and written by one UPDATE, in id order: FTS5 writes
// its pending entries out at every statement's savepoint and whenever a row id goes down, so a
// statement per record would cost a full-text segment per photo.
void SearchIndex::writeMetadata(const std::vector<std::pair<std::string, SearchMetaRecord>>& records) {
  if (records.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  const double now = sql::nowSeconds();
  exec("BEGIN IMMEDIATE");
  exec(res::kCreateMetadataBatch);
  {
    sql::Statement s(sql::Statement::Cached{}, cachedStatement(res::kStageMetadataRecord));
    for (const auto& [path, m] : records) {
      s.text(1, path);
      // Kept only when the row has no positive time yet: a stored 1000 stays although the record
      // says 1005, a stored 0 becomes 1005. The stored time is what reconcile compares with to
      // detect a changed file.
      s.real(2, m.fileMtime);
      s.integer(3, m.fileSize);
      s.real(4, m.sidecarMtime);
      s.optionalReal(5, m.captureDate);
      if (m.captureDate) {
        const pm::model::CalendarDate date = pm::model::calendarDate(*m.captureDate);
        s.integer(6, date.year);
        s.integer(7, date.month);
        s.integer(8, res::hourOf(*m.captureDate));
      } else {
        // SQLite keeps bindings when a statement is reset, so without these nulls a photo with no
        // capture date could take over the year, month and hour of the record before it.
        s.null(6);
        s.null(7);
        s.null(8);
      }
      s.optionalText(9, m.cameraMake);
      s.optionalText(10, m.cameraModel);
      s.optionalText(11, m.lens);
      s.optionalInteger(12, m.iso ? std::optional<int64_t>(*m.iso) : std::nullopt);
      s.optionalReal(13, m.aperture);
      s.optionalText(14, m.shutter);
      s.optionalReal(15, m.focalLength);
      s.integer(16, m.width);
      s.integer(17, m.height);
      s.integer(18, m.orientation);
      // A missing rating is stored as 0, so the row does not tell it apart from a rating of 0.
      s.integer(19, m.rating.value_or(0));
      s.optionalText(20, m.label);
      s.text(21, res::joinKeywords(m.keywords));
      s.run();
    }
    // The join with images drops records whose path is not indexed; no row is created here. The
    // metadata bit is ORed into stages, which leaves the vision bit as it was, and an earlier
    // error is cleared.
    sql::Statement update(sql::Statement::Cached{}, cachedStatement(res::kUpdateMetadata));
    update.integer(1, kStageMetadata);
    update.real(2, now);
    update.step();
  }
  // The temporary table outlives this call on the connection, so leftover rows would be written
  // again with the next batch.
  exec("DELETE FROM temp.metadata_batch");
  exec("COMMIT");
}

// Leaves stages alone, so a failure does not mark the metadata as done. The text stays until a
// later success, a reset or a changed file clears it.
void SearchIndex::setError(const std::string& path, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_)
    res::writeFailure(db_, "UPDATE images SET error = ?, indexed_at = ? WHERE path = ?", path, message);
}

// Each record's parts mask says which results it carries; columns of absent parts keep their
// values. The mask is ORed into vision_version, so partial runs add up: a stored 1 and parts 6
// give 7.
void SearchIndex::writeVisionResults(const std::vector<std::pair<std::string, SearchVisionRecord>>& records) {
  if (records.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  const double now = sql::nowSeconds();
  exec("BEGIN IMMEDIATE");
  {
    sql::Statement done(
        db_, "UPDATE images SET vision_version = vision_version | ?, vision_at = ?, vision_error = "
             "NULL, vision_device = '', stages = stages | ? WHERE path = ?");
    sql::Statement ocr(db_, "UPDATE images SET ocr_text = ? WHERE path = ?");
    sql::Statement faces(db_, "UPDATE images SET face_count = ? WHERE path = ?");
    sql::Statement labelsText(db_, "UPDATE images SET vision_text = ?, feature_print = ? WHERE path = ?");
    sql::Statement idOf(db_, "SELECT id FROM images WHERE path = ?");
    sql::Statement removeLabels(db_, res::kDeleteLabels);
    sql::Statement insertLabel(db_, res::kInsertLabel);
    for (const auto& [path, v] : records) {
      if (v.parts & 1) {
        ocr.text(1, v.ocrText);
        ocr.text(2, path);
        ocr.run();
      }
      if (v.parts & 2) {
        faces.integer(1, v.faceCount);
        faces.text(2, path);
        faces.run();
      }
      if (v.parts & 4) {
        labelsText.text(1, v.visionText);
        // The print is stored as raw floats, 4 bytes each, so 100 values take 400 bytes. retagAll
        // reads this blob back to compute labels anew.
        labelsText.blob(2, v.featurePrint.data(), v.featurePrint.size() * sizeof(float));
        labelsText.text(3, path);
        labelsText.run();
        idOf.text(1, path);
        // An id of 0 means the path is no longer indexed; its labels are skipped, as they would
        // belong to no photo.
        const int64_t id = idOf.step() == SQLITE_ROW ? idOf.columnInteger(0) : 0;
        // SQLite refuses new bindings on a statement that has returned a row until it is reset, so
        // the next record's lookup depends on this.
        idOf.reset();
        if (id != 0) res::writeLabels(removeLabels, insertLabel, id, v.labels);
      }
      done.integer(1, v.parts);
      done.real(2, now);
      done.integer(3, kStageVision);
      done.text(4, path);
      done.run();
    }
  }
  exec("COMMIT");
}

void SearchIndex::setVisionError(const std::string& path, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_)
    res::writeFailure(db_, "UPDATE images SET vision_error = ?, vision_at = ? WHERE path = ?", path, message);
}

// Only vision_at moves; results, errors and the vision stage bit stay as they are. The whole batch
// shares one time.
void SearchIndex::deferVision(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  const double now = sql::nowSeconds();
  exec("BEGIN IMMEDIATE");
  {
    sql::Statement s(db_, "UPDATE images SET vision_at = ? WHERE path = ?");
    for (const std::string& path : paths) {
      s.real(1, now);
      s.text(2, path);
      s.run();
    }
  }
  exec("COMMIT");
}

// Computes labels from the stored prints without reading any image file. Returns the number of
// rows visited, changed or not, or -1 when cancelled; pages committed before the cancel stay
// relabelled.
int32_t SearchIndex::retagAll(const Labeler& labeler, const std::function<bool()>& cancel) {
  struct Printed {
    int64_t id = 0;
    std::string visionText;
    std::vector<float> print;
  };
  int64_t lastId = 0;
  int32_t count = 0;
  for (;;) {
    // Asked before the mutex is taken, so the callback never runs under this function's lock.
    if (cancel && cancel()) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    // The mutex was free between pages, so the database may have been closed meanwhile.
    if (!db_) return count;
    std::vector<Printed> page;
    {
      sql::Statement s(db_,
                       "SELECT id, vision_text, feature_print FROM images WHERE id > ? AND feature_print IS "
                       "NOT NULL ORDER BY id LIMIT ?");
      s.integer(1, lastId);
      s.integer(2, res::kRetagPage);
      while (s.step() == SQLITE_ROW) page.push_back({s.columnInteger(0), s.columnText(1), s.columnFloats(2)});
    }
    if (page.empty()) return count;
    // Paging continues after the last id instead of at an offset, so rows deleted between pages
    // cannot make it skip others.
    lastId = page.back().id;
    exec("BEGIN IMMEDIATE");
    {
      sql::Statement update(db_, "UPDATE images SET vision_text = ? WHERE id = ?");
      sql::Statement removeLabels(db_, res::kDeleteLabels);
      sql::Statement insertLabel(db_, res::kInsertLabel);
      for (const Printed& row : page) {
        std::vector<std::pair<std::string, double>> labels;
        std::string text;
        // Runs with the mutex held and a transaction open, so the labeler must not call methods of
        // this index that lock the mutex. With no labeler, text and labels stay empty and the
        // row's old ones are cleared.
        if (labeler) labeler(row.print, labels, text);
        // An unchanged text skips the images update and its full-text write; the labels are
        // rewritten either way.
        if (text != row.visionText) {
          update.text(1, text);
          update.integer(2, row.id);
          update.run();
        }
        res::writeLabels(removeLabels, insertLabel, row.id, labels);
        ++count;
      }
    }
    exec("COMMIT");
    // A short page is the last one: 450 prints take pages of 200, 200 and 50. With exactly 400, a
    // third, empty page ends the loop above.
    if (static_cast<int>(page.size()) < res::kRetagPage) return count;
  }
}

void SearchIndex::setMetaValue(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  // A single statement is its own transaction in SQLite, so no BEGIN is needed.
  sql::Statement s(db_, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
  s.text(1, key);
  s.text(2, value);
  s.step();
}

// Keeps the photos' rows, their metadata and the metadata error. Labels and vision columns go in
// one transaction, so neither is left without the other.
void SearchIndex::wipeVision() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  const std::string bits = std::to_string(kStageVision);
  exec("BEGIN IMMEDIATE");
  exec("DELETE FROM tags WHERE source IN ('vision','cloud')");
  // The WHERE clause limits the write to rows with some trace of vision, including those merely
  // postponed or failed; the rest cost no row or full-text write.
  exec("UPDATE images SET vision_text = '', ocr_text = '', feature_print = NULL, face_count = 0, "
       "vision_version = "
       "0, vision_at = 0, vision_error = NULL, vision_device = '', stages = stages & ~" +
       bits + " WHERE vision_version <> 0 OR vision_at <> 0 OR vision_error IS NOT NULL OR (stages & " +
       bits + ") != 0");
  exec("COMMIT");
}

} // namespace pm::search
