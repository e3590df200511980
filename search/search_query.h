// SPDX-License-Identifier: GPL-3.0-or-later
// The query side of the search index: file kinds of extensions, and running a parsed query.
// SearchIndex::query and SearchIndex::similarPaths (search_index.h) are its statements.
#pragma once

#include "browser/controllers/search_records.h"

#include <optional>
#include <string>
#include <string_view>

namespace pm::search {

class SearchIndex;

// The kind of an extension (any case): the RAW formats, then jpeg, png, tiff, heic, psd and the
// documents; other for the rest.
FileKind kindForExtension(std::string_view extension);
// "raw", "jpeg", "png", "tiff", "heic", "psd", "document", "other" (also for unknown values).
const char* kindName(FileKind kind);

// The query and its rows, at most kQueryRowLimit, under the folder when one is given.
SearchResult runQuery(SearchIndex& index, const SearchQuery& query,
                      const std::optional<std::string>& folder = std::nullopt);

} // namespace pm::search
