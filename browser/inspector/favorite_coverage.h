// SPDX-License-Identifier: GPL-3.0-or-later
// How far each favourite folder is covered by thumbnails of the grid's level: a counting pass
// lists the catalogued files under every favourite and tests each one not yet known to be covered
// against the thumbnail cache, delivering rows as it goes and once at the end. What it counted
// stays for the next pass (listings for 120 s, covered files until they leave a listing or the
// level changes); a pass holds the next one back for max(5 s, 3 × its own time).
//
// Threading: run and cancel are called on the UI thread; a pass runs as a job on foundation's
// concurrent queue, one at a time, and posts its rows to the UI thread. The pass state is shared
// with the job, so the worker may be destroyed while a pass runs (the pass then ends unheard).
#pragma once

#include "browser/inspector/inspector_sources.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::browser::inspector {

// One favourite's figures.
struct CoverageRow {
  std::string path;
  std::string name;
  std::optional<int32_t> total; // catalogued files, once listed with at least one
  int32_t covered = 0;
  bool pending = false; // being counted now, or not counted yet

  bool operator==(const CoverageRow&) const = default;
};

class FavoriteCoverageWorker {
public:
  // Tested files between two deliveries (and two looks at a cancel).
  static constexpr int kDeliveryStep = 4000;
  // How long a favourite's listing is used again.
  static constexpr double kListingLifetime = 120;
  // The shortest pause between two passes, and the pause as a multiple of a pass's time.
  static constexpr double kMinimumPause = 5;
  static constexpr double kPauseFactor = 3;

  struct Favorite {
    std::string path;
    std::string name;
  };
  using Delivery = std::function<void(std::vector<CoverageRow> rows)>;

  FavoriteCoverageWorker();
  // Cancels a running pass.
  ~FavoriteCoverageWorker();
  FavoriteCoverageWorker(const FavoriteCoverageWorker&) = delete;
  FavoriteCoverageWorker& operator=(const FavoriteCoverageWorker&) = delete;

  // Starts a pass over the favourites at the level with the table's cache and catalog, unless a
  // pass runs or the pause after the last one has not ended: then the request is dropped. The
  // callback gets intermediate rows and at most one final set, on the UI thread.
  void run(std::vector<Favorite> favourites, int32_t level, Delivery callback);
  // A running pass stops at its next look and delivers nothing more; the pause is lifted.
  void cancel();
  // A pass is under way (also one that was cancelled and has not noticed yet).
  bool isRunning() const;

  // What the worker shares with its running pass (defined with the pass).
  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace pm::browser::inspector
