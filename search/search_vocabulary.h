// SPDX-License-Identifier: GPL-3.0-or-later
// Names that come from the photos themselves: the keyword list of a photo's metadata record and
// the camera and lens vocabulary of the query parser, with the service state that caches it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pm::search {

// One photo's metadata as the metadata reader hands it to the indexer.
struct SearchMetaRecord {
  std::optional<double> captureDate; // seconds since 1970-01-01 UTC
  std::optional<std::string> cameraMake;
  std::optional<std::string> cameraModel;
  std::optional<std::string> lens;
  std::optional<int32_t> iso;
  std::optional<double> aperture;     // f-number
  std::optional<std::string> shutter; // as the metadata writes it
  std::optional<double> focalLength;  // millimetres
  int32_t width = 0;                  // pixels as displayed
  int32_t height = 0;
  int32_t orientation = 1; // EXIF 1 to 8
  std::optional<int32_t> rating;
  std::optional<std::string> label;
  std::vector<std::string> keywords; // in the order first met, no repeats
  double fileMtime = 0;
  int64_t fileSize = 0;
  double sidecarMtime = 0; // 0 without sidecar
};

// The search index as the vocabulary reads it; the index's store implements it.
class DistinctValueSource {
public:
  virtual ~DistinctValueSource() = default;
  virtual bool isOpen() const = 0;
  // The distinct non-empty values of one of the images table's columns "camera_make",
  // "camera_model", "lens", "ext", "kind", "label", at most 4000, in the database's order; any
  // other column gives an empty list. Takes the store's lock.
  virtual std::vector<std::string> distinctValues(const std::string& column) = 0;
};

// Appends to record.keywords each text of the list trimmed, unless it is empty or its lower-cased
// form is already in seen (which it joins). An absent list adds nothing.
void mergeKeywords(std::set<std::string>& seen, SearchMetaRecord& record,
                   const std::optional<std::vector<std::string>>& list);

// The lower-cased camera models, makes and lens names of the index, in that order, duplicates
// kept; a non-empty answer is kept for 60 seconds. Empty while there is no open index. Any thread.
std::vector<std::string> cameraLensVocabulary();

namespace service {

// The search service's process-wide state, made on first use and never freed.
struct State {
  std::mutex mutex;                     // guards the vocabulary's two members
  DistinctValueSource* index = nullptr; // not owned; null until the service has opened it
  std::vector<std::string> vocabularyCache;
  double vocabularyTime = -1e18;
};
State& state();

// Monotonic seconds.
double nowSeconds();
// Replaces the clock (tests); an empty function restores the monotonic one.
void setClockForTesting(std::function<double()> clock);

} // namespace service

} // namespace pm::search
