// SPDX-License-Identifier: GPL-3.0-or-later
// Queries over the search index: the structured clauses of a query, the three text strategies
// (FTS5 ranked by bm25, the trigram table of file-name stems, LIKE), the log line, Find Similar,
// and the file kinds of extensions.
#include "search/search_query.h"

#include "foundation/compat/ns_strings.h"
#include "foundation/filetypes.h"
#include "search/search_index.h"
#include "search/search_sql.h"

#include <algorithm>
#include <chrono>

namespace pm::search {

namespace search_query_detail {

// One bound parameter of a query; only the member its kind names is bound.
struct SearchBinding {
  // readRows picks the bind call by this value, so a new kind also needs a case in its switch, or
  // its parameter stays unbound.
  enum Kind : int32_t { text = 0, integer = 1, real = 2 };
  Kind kind = text;
  std::string textValue;
  int64_t integerValue = 0;
  double realValue = 0;
};

// SQL conditions and the values for their "?" marks, kept in two separate lists. Nothing links a
// value to its mark except order, so values must be pushed in the order in which the marks appear
// in the joined text.
struct Clauses {
  std::vector<std::string> parts;
  std::vector<SearchBinding> bindings;

  void add(std::string part) { parts.push_back(std::move(part)); }
  void text(std::string value) { bindings.push_back({SearchBinding::text, std::move(value), 0, 0}); }
  void integer(int64_t value) { bindings.push_back({SearchBinding::integer, {}, value, 0}); }
  void real(double value) { bindings.push_back({SearchBinding::real, {}, 0, value}); }
  // The parts are joined without parentheses. A part holding an OR at its top level must therefore
  // bring its own, or the AND of its neighbours would bind tighter and change the meaning. Without
  // parts the result is empty.
  std::string joined() const {
    std::string out;
    for (const std::string& part : parts) {
      if (!out.empty()) out += " AND ";
      out += part;
    }
    return out;
  }
};

// readRows reads these four columns by position. A new column has to go after them, as the score
// does in the ranked select.
constexpr const char* kSelectRows = "SELECT images.id, images.path, images.file_mtime, images.capture_date";
// Images without a capture date are sorted by their file time. The limit is the last parameter of
// each statement, which is where readRows binds it.
constexpr const char* kNewestFirst =
    " ORDER BY COALESCE(images.capture_date, images.file_mtime) DESC LIMIT ?";
// The bm25 weights of the fts columns name, keywords_text, camera_model, lens, vision_text, ocr_text.
constexpr const char* kRankedSelect =
    "SELECT images.id, images.path, images.file_mtime, images.capture_date, bm25(fts, 10.0, 8.0, 2.0, 2.0, "
    "6.0, "
    "4.0) AS score FROM fts JOIN images ON images.id = fts.rowid WHERE fts MATCH ? AND ";
// bm25 gives better matches lower numbers, so ascending order puts the best first; the date only
// separates equal scores.
constexpr const char* kRankedOrder =
    " ORDER BY score ASC, COALESCE(images.capture_date, images.file_mtime) DESC LIMIT ?";
// Each LIKE term is looked for in these columns.
constexpr const char* kLikeTerm = "(images.name LIKE ? OR images.keywords_text LIKE ? OR images.camera_model "
                                  "LIKE ? OR images.lens LIKE ? OR "
                                  "images.vision_text LIKE ? OR images.ocr_text LIKE ?)";
// Must equal the number of "?" marks in kLikeTerm: the LIKE search binds each term this many
// times.
constexpr int kLikeColumns = 6;
// The trigram table needs a term of at least this many characters.
constexpr size_t kStemMinCharacters = 3;

// Turns each filter that is set into a condition with its bound values; filters that are not set
// add nothing. The availability condition is unconditional, so the joined text is never empty. The
// callers rely on that, since they put it straight after "WHERE" or "AND".
Clauses structuredClauses(const SearchQuery& q, const std::optional<std::string>& folder) {
  Clauses c;
  c.add("images.available = 1");
  if (folder) {
    // A half-open range of paths rather than a LIKE pattern, so "%" or "_" in a folder name has no
    // special meaning.
    auto [lo, hi] = subtreeRange(*folder);
    c.add("images.path >= ? AND images.path < ?");
    c.text(std::move(lo));
    c.text(std::move(hi));
  }
  // The start is included and the end is not, so adjoining ranges never share an image.
  if (q.captureRange) {
    c.add("images.capture_date IS NOT NULL AND images.capture_date >= ? AND images.capture_date < ?");
    c.real(q.captureRange->first);
    c.real(q.captureRange->second);
  }
  if (q.hourRange) {
    // Both hours are included. A range whose start is greater than its end runs over midnight: 22
    // to 4 becomes "hour >= 22 OR hour <= 4", which finds 23 and 3 but not 12. The plain form
    // would find nothing there, as no hour is both.
    c.add(q.hourRange->first > q.hourRange->second
              ? "images.hour IS NOT NULL AND (images.hour >= ? OR images.hour <= ?)"
              : "images.hour IS NOT NULL AND images.hour >= ? AND images.hour <= ?");
    c.integer(q.hourRange->first);
    c.integer(q.hourRange->second);
  }
  if (q.minRating) {
    // A NULL rating fails the comparison, so rows without one drop out.
    c.add("images.rating >= ?");
    c.integer(*q.minRating);
  }
  if (q.label) {
    // NOCASE folds only ASCII letters; other letters must match exactly.
    c.add("images.label = ? COLLATE NOCASE");
    c.text(*q.label);
  }
  if (q.orientation) {
    // The width test keeps out rows without known dimensions; otherwise 0 by 0 would count as
    // square. readSearchMetadata has already swapped the sides of images turned by a quarter, so
    // the comparison is about the picture as seen.
    switch (*q.orientation) {
    case Orientation::portrait:
      c.add("images.width > 0 AND images.height > images.width");
      break;
    case Orientation::landscape:
      c.add("images.width > 0 AND images.width > images.height");
      break;
    case Orientation::square:
      c.add("images.width > 0 AND images.width = images.height");
      break;
    }
  }
  if (!q.kinds.empty()) {
    // The names are the program's constants, never the user's text.
    std::string list;
    for (FileKind kind : q.kinds) {
      if (!list.empty()) list += ",";
      list += std::string("'") + kindName(kind) + "'";
    }
    c.add("images.kind IN (" + list + ")");
  }
  if (!q.extensions.empty()) {
    std::string marks;
    // Two extensions give "IN (?,?)". The values are pushed before the part is added, which keeps
    // the order right because nothing else is bound in between. They are bound as given, with no
    // change of case here.
    for (const std::string& ext : q.extensions) {
      marks += marks.empty() ? "?" : ",?";
      c.text(ext);
    }
    c.add("images.ext IN (" + marks + ")");
  }
  if (q.isoRange) {
    c.add("images.iso IS NOT NULL AND images.iso >= ? AND images.iso <= ?");
    c.integer(q.isoRange->first);
    c.integer(q.isoRange->second);
  }
  if (q.aperture) {
    // A tolerance instead of equality, since stored apertures are fractions: 2.8 finds 2.75 but
    // not 2.9.
    c.add("images.aperture IS NOT NULL AND ABS(images.aperture - ?) < 0.06");
    c.real(*q.aperture);
  }
  if (q.focalLength) {
    // 50 finds 49 and 51 but not 52.
    c.add("images.focal_mm IS NOT NULL AND ABS(images.focal_mm - ?) < 1.5");
    c.real(*q.focalLength);
  }
  if (q.withText) c.add("images.ocr_text != ''");
  if (q.withPeople) c.add("images.face_count > 0");
  if (q.equipment) {
    c.add("(images.camera_model LIKE ? OR images.lens LIKE ? OR images.camera_make LIKE ?)");
    // The same pattern is bound three times, once for each column of the condition.
    for (int i = 0; i < 3; ++i) c.text("%" + *q.equipment + "%");
  }
  return c;
}

// Runs one SELECT: the MATCH text first when there is one, then the clauses' bindings, then the
// limit. A statement that fails gives no rows.
std::vector<SearchRow> readRows(sqlite3* db, const std::string& statement,
                                const std::optional<std::string>& match,
                                const std::vector<SearchBinding>& bindings, int32_t limit) {
  std::vector<SearchRow> rows;
  sql::Statement s(db, statement);
  // SQLite counts parameters from 1. With a MATCH text that one takes 1 and the clauses start at
  // 2, so "MATCH ?" must stand before the clauses in the statement. After the loop the index is
  // that of the limit.
  int index = 1;
  if (match) s.text(index++, *match);
  for (const SearchBinding& b : bindings) {
    switch (b.kind) {
    case SearchBinding::text:
      s.text(index, b.textValue);
      break;
    case SearchBinding::integer:
      s.integer(index, b.integerValue);
      break;
    case SearchBinding::real:
      s.real(index, b.realValue);
      break;
    }
    ++index;
  }
  s.integer(index, limit);
  while (s.step() == SQLITE_ROW) {
    SearchRow row;
    row.id = s.columnInteger(0);
    row.path = s.columnText(1);
    row.fileModified = s.columnReal(2);
    // A NULL date leaves captureDate unset, so callers can tell a missing date from a date of 0.
    if (!s.isNull(3)) row.captureDate = s.columnReal(3);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes but one
// character. The trigram minimum is in characters, so the byte length would let terms through that
// are too short.
size_t characterCount(const std::string& text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The stem search puts the term between double quotes to make it one FTS5 string; a quote inside
// would end that string early.
std::string withoutQuotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

// Name terms take the place of the words when there are any; the two are not combined. The
// reference points into the query and is valid only as long as it is.
const std::vector<std::string>& likeTerms(const SearchQuery& q) {
  return q.nameTerms.empty() ? q.words : q.nameTerms;
}

} // namespace search_query_detail

namespace qd = search_query_detail;

// The RAW sets are asked first and win over the lists below. A leading dot is not removed, so
// ".jpg" does not match "jpg".
FileKind kindForExtension(std::string_view extension) {
  const std::string ext = pm::text::asciiLowercase(extension);
  if (pm::filetypes::rawExtensions().count(ext) || pm::filetypes::secondaryRawExtensions().count(ext) ||
      pm::filetypes::previewOnlyRawExtensions().count(ext))
    return FileKind::raw;
  const auto in = [&ext](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&ext](const char* name) { return ext == name; });
  };
  if (in({"jpg", "jpeg", "jpe"})) return FileKind::jpeg;
  if (in({"png"})) return FileKind::png;
  if (in({"tif", "tiff"})) return FileKind::tiff;
  if (in({"heic", "heif", "hif", "heics", "avci", "avif"})) return FileKind::heic;
  if (in({"psd", "psb"})) return FileKind::psd;
  if (in({"pdf", "svg", "ai", "eps", "ps", "idml"})) return FileKind::document;
  return FileKind::other;
}

// structuredClauses compares these names with images.kind and splices them in without escaping, so
// they must match the stored values and hold no quote.
const char* kindName(FileKind kind) {
  switch (kind) {
  case FileKind::raw:
    return "raw";
  case FileKind::jpeg:
    return "jpeg";
  case FileKind::png:
    return "png";
  case FileKind::tiff:
    return "tiff";
  case FileKind::heic:
    return "heic";
  case FileKind::psd:
    return "psd";
  case FileKind::document:
    return "document";
  case FileKind::other:
    break;
  }
  return "other";
}

// Tries the text strategies from best ranked to broadest and stops at the first that gives rows;
// the structured clauses apply in each. The mutex is held throughout, covering the database handle
// and lastSearchMode_.
std::vector<SearchRow> SearchIndex::query(const SearchQuery& q, int32_t limit,
                                          const std::optional<std::string>& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return {};
  const auto started = std::chrono::steady_clock::now();
  const qd::Clauses clauses = qd::structuredClauses(q, folder);
  const std::string where = clauses.joined();
  const auto structured = [&] {
    return qd::readRows(db_, std::string(qd::kSelectRows) + " FROM images WHERE " + where + qd::kNewestFirst,
                        std::nullopt, clauses.bindings, limit);
  };
  const auto like = [&] {
    const std::vector<std::string>& terms = qd::likeTerms(q);
    if (terms.empty()) return structured();
    std::string all = where;
    std::vector<qd::SearchBinding> bindings = clauses.bindings;
    // Every term must be found, each in any of the columns. Two terms add twelve bindings after
    // those of the clauses, in the order of their marks.
    for (const std::string& term : terms) {
      all += std::string(" AND ") + qd::kLikeTerm;
      // "%" and "_" in the term keep their LIKE meaning; the term is bound, never spliced.
      for (int i = 0; i < qd::kLikeColumns; ++i)
        bindings.push_back({qd::SearchBinding::text, "%" + term + "%", 0, 0});
    }
    return qd::readRows(db_, std::string(qd::kSelectRows) + " FROM images WHERE " + all + qd::kNewestFirst,
                        std::nullopt, bindings, limit);
  };
  const auto stem = [&]() -> std::vector<SearchRow> {
    if (!ftsAvailable_) return {};
    const std::vector<std::string>& terms = qd::likeTerms(q);
    // Only the first term that is long enough is searched for, and the others are ignored: "of"
    // and "alps" search for "alps" alone. The result can thus be wider than the query.
    const auto term = std::find_if(terms.begin(), terms.end(), [](const std::string& t) {
      return qd::characterCount(t) >= qd::kStemMinCharacters;
    });
    if (term == terms.end()) return {};
    return qd::readRows(
        db_,
        std::string(qd::kSelectRows) +
            " FROM fts_stem JOIN images ON images.id = fts_stem.rowid WHERE fts_stem MATCH ? AND " + where +
            qd::kNewestFirst,
        "\"" + qd::withoutQuotes(*term) + "\"", clauses.bindings, limit);
  };

  std::vector<SearchRow> rows;
  if (q.words.empty() && q.nameTerms.empty()) {
    lastSearchMode_ = "structured";
    rows = structured();
  } else {
    lastSearchMode_ = "fts";
    const std::optional<std::string> match = q.matchExpression();
    if (!ftsAvailable_ || !match) {
      lastSearchMode_ = "like (no fts)";
      rows = like();
    } else {
      rows = qd::readRows(db_, qd::kRankedSelect + where + qd::kRankedOrder, match, clauses.bindings, limit);
      // A single ranked row is enough to keep the fallbacks from running. A MATCH that fails also
      // gives no rows, so it ends up here too.
      if (rows.empty()) {
        lastSearchMode_ = "stem";
        rows = stem();
      }
      if (rows.empty()) {
        lastSearchMode_ = "like";
        rows = like();
      }
    }
    // Without FTS5 the LIKE search has already given its answer; an empty one reads as "like".
    if (rows.empty()) lastSearchMode_ = "like";
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  log("search index: \"" + q.text + "\" -> " + std::to_string(rows.size()) + " rows (" + lastSearchMode_ +
      ", " + std::to_string(elapsed) + " ms, fts=" + (ftsAvailable_ ? "yes" : "no") + ")");
  return rows;
}

// Returns 0 with the paths, 1 when the image has no row or no feature print, and 2 when nothing
// similar was found. On success the image itself comes first, followed by the hits in the order
// similarTo gave them; otherwise the list is empty.
int32_t SearchIndex::similarPaths(const std::string& path, std::vector<std::string>& out) {
  out.clear();
  const std::optional<SearchImageRow> row = imageRow(path);
  if (!row || !row->hasFeaturePrint) return 1;
  const std::vector<SearchSimilarHit> hits = similarTo(path, kSimilarLimit);
  if (hits.empty()) return 2;
  out.reserve(hits.size() + 1);
  out.push_back(path);
  for (const SearchSimilarHit& hit : hits) out.push_back(hit.path);
  return 0;
}

// Keeps the query beside its rows, so a caller can show what was asked even when no row came back.
SearchResult runQuery(SearchIndex& index, const SearchQuery& query,
                      const std::optional<std::string>& folder) {
  SearchResult result;
  result.query = query;
  result.rows = index.query(query, kQueryRowLimit, folder);
  return result;
}

} // namespace pm::search
