// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the search field's parser: any text gives a query whose chips keep within their
// byte limit (and are valid UTF-8 when the text is), and running the query on a small index in
// memory neither fails a statement nor changes a row.
#include "foundation/text.h"
#include "search/query_parser.h"
#include "search/search_index.h"
#include "tests/fuzz/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using fuzz_support::require;

// Statements that fail say so in the log: any such line is a finding.
bool& sqlFailed() {
  static bool failed = false;
  return failed;
}

pm::search::SearchIndex& index() {
  static pm::search::SearchIndex* const made = [] {
    pm::search::SearchIndex::Config config;
    config.databasePath = ":memory:";
    config.log = [](const std::string& line) {
      // Only the store's own lines: the query's log line repeats the text, whatever it holds.
      if (line.rfind("SearchIndex: SQL error", 0) == 0) sqlFailed() = true;
    };
    auto* store = new pm::search::SearchIndex(std::move(config));
    store->insertDiscovered({{"/lib/beach_sunset.jpg", "/lib", 100, 1},
                             {"/lib/IMG_0042.CR3", "/lib", 200, 1},
                             {"/lib/a\"b'c%_d.png", "/lib", 300, 1}});
    pm::search::SearchMetaRecord meta;
    meta.cameraModel = "Canon EOS R5";
    meta.keywords = {"sea", "sky"};
    meta.captureDate = 1.7e9;
    store->writeMetadata({{"/lib/beach_sunset.jpg", meta}});
    return store;
  }();
  return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pm::search::SearchQueryEnvironment environment;
  environment.now = [] { return 1707901200.0; };
  environment.knownEquipment = [] { return std::vector<std::string>{"canon eos r5", "xf 56mm f1.2"}; };
  const pm::search::SearchQuery query = pm::search::parseQuery(text, environment);
  require(query.text == text);
  const bool validText = pm::text::isValidUtf8(text);
  for (const std::string& chip : query.chips) {
    require(chip.size() <= 511);
    require(!validText || pm::text::isValidUtf8(chip));
  }
  if (query.captureRange) require(query.captureRange->second > query.captureRange->first);
  if (query.minRating) require(*query.minRating >= 1 && *query.minRating <= 5);
  if (query.isEmpty()) return 0;
  pm::search::SearchIndex& store = index();
  require(store.isOpen());
  store.query(query, 50, std::nullopt);
  require(!sqlFailed());
  require(store.counts(0, std::nullopt).total == 3);
  return 0;
}
