// SPDX-License-Identifier: GPL-3.0-or-later
// The search field's text in English or Italian turned into a query: ratings, colour labels,
// orientation, text in photos, people, times of day, relative and absolute dates, ISO, aperture,
// focal length, formats and kinds, camera and lens names, and free words, each recognised thing
// with a chip for the user. Safe on any thread, on several at once.
#pragma once

#include "browser/controllers/search_records.h"

#include <optional>
#include <string>
#include <string_view>

namespace pm::search {

class SearchIndex;

// Never fails: what no rule takes is a free word. A text of separators and stripped punctuation
// only gives a query for which isEmpty() is true. text is always the text as given.
SearchQuery parseQuery(std::string_view text, const SearchQueryEnvironment& environment);

// Parses the text and runs it on the index; absent, without touching the index, when the query
// asks for nothing.
std::optional<SearchResult> searchText(SearchIndex& index, std::string_view text,
                                       const SearchQueryEnvironment& environment,
                                       const std::optional<std::string>& folder = std::nullopt);

} // namespace pm::search
