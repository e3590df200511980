// SPDX-License-Identifier: GPL-3.0-or-later
// The records of the search index that the browser, the inspector and the search subsystem share:
// a parsed query and its rows, what the query parser needs from outside, the file kinds of the
// index, one row of the index with its tags, the index's counts and the indexer's progress.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pm::search {

// The file kinds stored in the index's kind column; kindName gives their names.
enum class FileKind : int32_t {
  raw = 0,
  jpeg = 1,
  png = 2,
  tiff = 3,
  heic = 4,
  psd = 5,
  document = 6,
  other = 7
};

enum class Orientation : int32_t { portrait = 0, landscape = 1, square = 2 };

// A search query: filled by the natural-language parser, kept and run again by the browser.
struct SearchQuery {
  std::string text;                                      // as typed; only logged
  std::vector<std::string> words;                        // free words for full-text matching
  std::vector<std::string> nameTerms;                    // free words that look like file names or codes
  std::optional<std::pair<double, double>> captureRange; // [from, to), seconds since 1970
  std::optional<std::pair<int32_t, int32_t>> hourRange;  // both ends inclusive; from > to wraps
  std::optional<std::string> equipment;                  // camera or lens text
  std::optional<int32_t> minRating;                      // 1 to 5
  std::optional<std::string> label;                      // "Red", "Yellow", "Green", "Blue", "Purple"
  std::optional<Orientation> orientation;
  std::set<FileKind> kinds;                            // ascending value
  std::vector<std::string> extensions;                 // lower case, no dot
  std::optional<std::pair<int32_t, int32_t>> isoRange; // both ends inclusive
  std::optional<double> aperture;                      // f-number
  std::optional<double> focalLength;                   // millimetres
  bool withText = false;                               // only photos with recognised text
  bool withPeople = false;                             // only photos with at least one face
  std::vector<std::string> chips; // what the parser recognised, for the user; never in SQL

  // True when nothing is asked for: no word, name term, kind or extension, no optional, neither
  // flag (text and chips do not count).
  bool isEmpty() const;
  // The full-text MATCH expression: each word, then each name term, with every double quote
  // removed and white space trimmed, as a quoted prefix phrase ("term"*), joined by " AND ";
  // absent when no term is left.
  std::optional<std::string> matchExpression() const;
};

// One result row of a query.
struct SearchRow {
  int64_t id = 0;          // images.id
  std::string path;        // empty when the column is NULL
  double fileModified = 0; // images.file_mtime
  std::optional<double> captureDate;
};

struct SearchResult {
  SearchQuery query; // the query that ran
  std::vector<SearchRow> rows;
};

// What the query parser needs from outside; each function may be empty.
struct SearchQueryEnvironment {
  // The known camera models, makes and lenses of the index, lower-cased.
  std::function<std::vector<std::string>()> knownEquipment;
  // An English text in the user's language (chip texts and formats).
  std::function<std::string(const std::string& english)> translate;
  // Seconds since 1970; empty means the clock in whole seconds.
  std::function<double()> now;
};

// The index's counts over the whole index or one folder. total counts every row; the others
// count available rows only.
struct SearchIndexCounts {
  int32_t total = 0;
  int32_t available = 0;
  int32_t metadataDone = 0;     // metadata stage done
  int32_t visionDone = 0;       // vision stage done with every wanted part
  int32_t withText = 0;         // recognised text
  int32_t withFaces = 0;        // at least one face
  int32_t withFeaturePrint = 0; // a similarity feature print
};

// The indexer's progress: the first four counts of the index, then whether its last batch was a
// vision batch, whether vision is on with parts to compute, and whether it is inside a pass.
struct SearchIndexerStatus {
  int32_t total = 0;
  int32_t available = 0;
  int32_t metadataDone = 0;
  int32_t visionDone = 0;
  bool analysing = false;
  bool visionActive = false;
  bool running = false;
  bool rebuilding = false; // emptied and being filled again: searches answer from part of it

  bool operator==(const SearchIndexerStatus&) const = default;
};

// One content label of a photo.
struct SearchTag {
  std::string label;
  double confidence = 0;
};

// One row of the index's images table. Optionals are absent where the column is NULL (and
// visionAt, indexedAt also where it is 0 or less); plain texts read NULL as empty.
struct SearchImageRow {
  int64_t id = 0;
  std::string path;
  std::string rootPath;
  std::string mountPoint;
  bool available = false;
  std::string name;
  std::string stem;
  std::string ext;
  std::string kind;
  double fileMtime = 0;
  int64_t fileSize = 0;
  double sidecarMtime = 0;
  std::optional<double> captureDate;
  std::optional<int32_t> year;
  std::optional<int32_t> month;
  std::optional<int32_t> hour;
  std::optional<std::string> cameraMake;
  std::optional<std::string> cameraModel;
  std::optional<std::string> lens;
  std::optional<int32_t> iso;
  std::optional<double> aperture;
  std::optional<std::string> shutter;
  std::optional<double> focalMm;
  int32_t width = 0;
  int32_t height = 0;
  int32_t orientation = 1;
  int32_t rating = 0;
  std::optional<std::string> label;
  std::string keywordsText;
  std::string visionText;
  std::string ocrText;
  int32_t faceCount = 0;
  int32_t visionVersion = 0; // bit set: 1 text, 2 faces, 4 labels and feature print
  std::optional<double> visionAt;
  std::optional<std::string> visionError;
  bool hasFeaturePrint = false;
  int32_t stages = 0; // bit 1 metadata done, 2 and 4 vision done
  std::optional<double> indexedAt;
  std::optional<std::string> error;
};

} // namespace pm::search
