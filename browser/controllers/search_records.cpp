// SPDX-License-Identifier: GPL-3.0-or-later
// The query record's two questions: whether it asks for anything, and its full-text expression.
#include "browser/controllers/search_records.h"

#include "foundation/text.h"

#include <algorithm>

namespace pm::search {

bool SearchQuery::isEmpty() const {
  return words.empty() && nameTerms.empty() && kinds.empty() && extensions.empty() && !captureRange &&
         !hourRange && !equipment && !minRating && !label && !orientation && !isoRange && !aperture &&
         !focalLength && !withText && !withPeople;
}

std::optional<std::string> SearchQuery::matchExpression() const {
  std::string expression;
  const auto append = [&expression](const std::string& term) {
    // Without its double quotes a term cannot end the FTS5 string it is placed in.
    std::string bare = term;
    bare.erase(std::remove(bare.begin(), bare.end(), '"'), bare.end());
    pm::text::trimWhitespaceInPlace(bare);
    if (bare.empty()) return;
    if (!expression.empty()) expression += " AND ";
    expression += '"';
    expression += bare;
    expression += "\"*";
  };
  for (const std::string& word : words) append(word);
  for (const std::string& term : nameTerms) append(term);
  if (expression.empty()) return std::nullopt;
  return expression;
}

} // namespace pm::search
