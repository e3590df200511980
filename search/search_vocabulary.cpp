// SPDX-License-Identifier: GPL-3.0-or-later
// Keyword merging, the camera and lens vocabulary and the service state they share.
#include "search/search_vocabulary.h"

#include "foundation/text.h"

#include <array>
#include <chrono>
#include <utility>

namespace pm::search {

namespace {

// How long a stored vocabulary answers requests.
constexpr double kVocabularySeconds = 60;

// Guards testClock(). cameraLensVocabulary reads the time while it holds the state's mutex, so
// this lock is taken inside that one and must not be taken the other way round.
std::mutex clockMutex;
std::function<double()>& testClock() {
  static std::function<double()> clock;
  return clock;
}

} // namespace

void mergeKeywords(std::set<std::string>& seen, SearchMetaRecord& record,
                   const std::optional<std::vector<std::string>>& list) {
  if (!list) return;
  for (const std::string& text : *list) {
    std::string trimmed = pm::text::trimWhitespace(text);
    if (trimmed.empty()) continue;
    // The set holds lower-cased forms and the record the trimmed text, so the first spelling wins:
    // " Paris " then "paris" leaves the one keyword "Paris". Passing the same set again extends
    // this across several lists.
    if (seen.insert(pm::text::lowercase(trimmed)).second) record.keywords.push_back(std::move(trimmed));
  }
}

std::vector<std::string> cameraLensVocabulary() {
  service::State& state = service::state();
  DistinctValueSource* index = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // An empty cache is not an answer, whatever its age, so a vocabulary asked for before the
    // index had values is queried again at the next call.
    if (service::nowSeconds() - state.vocabularyTime < kVocabularySeconds && !state.vocabularyCache.empty())
      return state.vocabularyCache;
    index = state.index;
  }
  // The database queries run without the state's lock: they take only the store's own.
  std::vector<std::string> result;
  if (index && index->isOpen()) {
    static constexpr std::array<const char*, 3> kColumns = {"camera_model", "camera_make", "lens"};
    for (const char* column : kColumns)
      for (const std::string& value : index->distinctValues(column))
        result.push_back(pm::text::lowercase(value));
  }
  // Two threads that both found the cache stale may both query; the later one to get here replaces
  // the other's list.
  std::lock_guard<std::mutex> lock(state.mutex);
  state.vocabularyCache = result;
  state.vocabularyTime = service::nowSeconds();
  return result;
}

namespace service {

State& state() {
  static State* const made = new State();
  return *made;
}

double nowSeconds() {
  {
    std::lock_guard<std::mutex> lock(clockMutex);
    // The replacement clock runs with clockMutex held, so it must not call nowSeconds or
    // setClockForTesting itself.
    if (const std::function<double()>& clock = testClock()) return clock();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void setClockForTesting(std::function<double()> clock) {
  std::lock_guard<std::mutex> lock(clockMutex);
  testClock() = std::move(clock);
}

} // namespace service

} // namespace pm::search
