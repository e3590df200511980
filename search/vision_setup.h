// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the search vision: the content-label vocabulary, the interface language the labels
// follow, the relabelling, and the analysis handed to the search service. The questions about
// which vision features can run and the two model offers are the search service object's
// (search_service.h); they read the state this start fills.
#pragma once

#include <string>

namespace pm::search::vision {

// UI thread, once, after the search service started. Loads the vocabulary from
// resources("SearchLabels")/labels.bin (or vocabularyPath, for tests), follows the language,
// relabels when needed and installs availableParts and analyzePhoto in the service.
void start(const std::string& vocabularyPath = std::string());

} // namespace pm::search::vision
