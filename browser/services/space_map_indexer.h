// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's indexer: weighs folders on its own threads into the space-map store.
#pragma once

#include <string>

namespace pm::browser::inspector::spacemap {

// A folder's files changed: weigh it again when its stored record is stale.
void noteFolderChanged(const std::string& path);
// The program changed a folder's files itself: weigh it again.
void noteFolderEdited(const std::string& path);
// Stops the indexer's threads: queued jobs dropped, sleeps woken, a running walk ended; joined.
void stopIndexer();

} // namespace pm::browser::inspector::spacemap
