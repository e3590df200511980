// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/services/space_map_indexer.h"

namespace pm::browser::inspector::spacemap {

void noteFolderChanged(const std::string&) {}
void noteFolderEdited(const std::string&) {}
void stopIndexer() {}

} // namespace pm::browser::inspector::spacemap
