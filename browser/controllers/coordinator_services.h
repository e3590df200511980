// SPDX-License-Identifier: GPL-3.0-or-later
// What the grid coordinator and the centre column ask of their neighbours beyond the panels'
// table (running flag, folder model, observers and UI-thread posts come from panelServices()):
// preferences of numbers, the browser services' scroll memory and offline shadow, the thumbnail
// scheduler's hints, the beep, notes, the viewer-independent shell calls and the search index's
// progress. Every slot has a default; those whose owner is not built yet log "stand-in: <name>"
// once and answer no. Tests put recording fakes in their place. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pm::browser {

// The search index's progress as the centre column reads it.
struct SearchIndexProgress {
  int64_t total = 0;
  int64_t done = 0;
  bool anyIndexed = false;
};

struct CoordinatorServices {
  std::function<double(const std::string& key, double fallback)> doubleForKey;
  std::function<void(const std::string& key, double value)> setDouble;
  // The browser services' memory of the open folder's scroll offset.
  std::function<void(double offset)> noteScrollOffset;
  std::function<std::optional<double>()> takePendingScrollOffset;
  // The path lies under a volume of the offline disk shadow.
  std::function<bool(const std::string& path)> isShadowedPath;
  // The file-existence test of a cell (folders up to 5000 items).
  std::function<bool(const std::string& path)> fileExists;
  // The system's warning sound.
  std::function<void()> beep;
  // The thumbnail scheduler and the texture preloader.
  std::function<void()> noteInteraction;
  std::function<void(const std::string& path)> noteVisible;
  std::function<void(int64_t visibleCount, int64_t centre)> noteVisibleWindow;
  // A notice of the browser window without detail or action (0 information, 1 warning).
  std::function<void(const std::string& text, bool warning)> showNote;
  // Reads a photo's alias mark: the origin's file name, or none.
  std::function<std::optional<std::string>(const std::string& path)> aliasOriginReader;
  // The media facts cache's duration of a video or audio file, when known.
  std::function<std::optional<double>(const std::string& path)> mediaDuration;
  // Shows the file's folder in the file manager with the file selected.
  std::function<void(const std::string& path)> revealInFileManager;
  // Puts text on the clipboard.
  std::function<void(const std::string& text)> copyText;
  // The search index's progress; none while there is no indexer.
  std::function<std::optional<SearchIndexProgress>()> searchIndexProgress;
  // Shows the photos that look like this one (the window controller's search).
  std::function<void(const std::string& path)> findSimilar;
};

// The process-wide table (the defaults until replaced). UI thread only.
CoordinatorServices& coordinatorServices();
// Replaces every non-empty slot of the table; empty slots keep what is there.
void installCoordinatorServices(CoordinatorServices services);
// Puts the defaults back (for tests).
void resetCoordinatorServices();

} // namespace pm::browser
