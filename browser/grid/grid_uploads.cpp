// SPDX-License-Identifier: GPL-3.0-or-later
// Converted thumbnails become textures in small batches between frames: fewer and further apart
// while the user interacts with the grid, a full batch once the interaction has been quiet. Times
// are seconds of the UI clock, so a wall clock set back neither stalls requests nor keeps the grid
// "interacting". UI thread only.
#include "browser/grid/grid_view.h"

#include "foundation/log.h"

#include <algorithm>
#include <unordered_set>

namespace grid_uploads_detail {

constexpr double kInteractionQuietSeconds = 0.15; // interacting until this long after the last note
constexpr double kInteractionCheckSeconds = 0.17;
constexpr double kInteractionCheckMargin = 0.02;
constexpr double kInteractionRecheckMinimum = 0.05;
constexpr double kFlushIntervalInteracting = 1.0 / 60;
constexpr double kFlushRetrySeconds = 0.05; // no graphics yet
constexpr size_t kFlushCountQuiet = 12;
constexpr size_t kFlushCountInteracting = 4;
constexpr double kFlushBudgetQuiet = 0.004;
constexpr double kFlushBudgetInteracting = 0.001;
// What a frame may spend installing the pictures it is about to draw, and while the grid is
// scrolled, zoomed or otherwise handled (when the frame itself must stay short and the row coming
// into view fills over a few frames); at least one goes.
constexpr double kDrawInstallBudget = 0.004;
constexpr double kDrawInstallBudgetInteracting = 0.001;

// Once the interaction is over: a redraw and a full batch; while it goes on, a later look.
void postInteractionCheck(PMNanoGridView& grid, double delay) {
  pmg::postAfter(delay, [grid = &grid, alive = std::weak_ptr<int>(grid.aliveToken)] {
    if (alive.expired()) return;
    grid->interactionResumeArmed = false;
    if (grid->isInteracting()) {
      grid->noteInteractionResume();
      return;
    }
    grid->setNeedsDisplay();
    grid->flushUploads();
  });
}

} // namespace grid_uploads_detail

bool PMNanoGridView::isInteracting() const {
  return pmg::now() - interactionTime < grid_uploads_detail::kInteractionQuietSeconds;
}

void PMNanoGridView::enqueueUpload(GridPendingUpload upload) {
  if (fillTrace.on) upload.road.queued = pmg::now();
  // A picture the drawing asked for is drawn by the next frame, which installs it itself.
  const bool asked = requestTimes.count(upload.key) != 0;
  pendingUploads.push_back(std::move(upload));
  if (asked) setNeedsDisplay();
  armUploadFlushAfter(isInteracting() ? grid_uploads_detail::kFlushIntervalInteracting : 0);
}

bool PMNanoGridView::installPendingForDraw(const std::string& key) {
  if (pendingUploads.empty()) return false;
  namespace d = grid_uploads_detail;
  const double budget = isInteracting() ? d::kDrawInstallBudgetInteracting : d::kDrawInstallBudget;
  if (drawInstalls > 0 && pmg::now() - drawInstallStart >= budget) return false;
  // The newest delivery of the key wins, as when the flush installs them in order.
  auto newest = pendingUploads.end();
  for (auto it = pendingUploads.begin(); it != pendingUploads.end(); ++it)
    if (it->key == key) newest = it;
  if (newest == pendingUploads.end()) return false;
  NVGcontext* vg = textureContext();
  if (!vg) return false;
  if (drawInstalls++ == 0) drawInstallStart = pmg::now();
  GridPendingUpload upload = std::move(*newest);
  newest->key = key; // moved from: named again so that it goes with the older ones
  for (auto it = pendingUploads.begin(); it != pendingUploads.end();)
    it = it->key == key ? pendingUploads.erase(it) : std::next(it);
  installUpload(upload, vg);
  return true;
}

void PMNanoGridView::armUploadFlushAfter(double delay) {
  if (uploadFlushArmed || pendingUploads.empty()) return;
  uploadFlushArmed = true;
  pmg::postAfter(delay, [this, alive = std::weak_ptr<int>(aliveToken)] {
    if (alive.expired()) return;
    uploadFlushArmed = false;
    flushUploads();
  });
}

void PMNanoGridView::scheduleUploadFlush() {
  armUploadFlushAfter(isInteracting() ? grid_uploads_detail::kFlushIntervalInteracting : 0);
}

void PMNanoGridView::flushUploads() {
  namespace d = grid_uploads_detail;
  if (pendingUploads.empty()) return;
  NVGcontext* vg = textureContext();
  if (!vg) {
    armUploadFlushAfter(d::kFlushRetrySeconds);
    return;
  }
  const bool interacting = isInteracting();
  const size_t limit = interacting ? d::kFlushCountInteracting : d::kFlushCountQuiet;
  const double budget = interacting ? d::kFlushBudgetInteracting : d::kFlushBudgetQuiet;
  // The queue also holds the pictures of cells around the view (and, after a scroll, of cells it
  // left): a flush spends its few installs on what is drawn next.
  putUploadsInViewFirst();
  const double start = pmg::now();
  size_t installed = 0;
  // The time is checked before each upload: at least one goes, and the last may overrun.
  while (!pendingUploads.empty() && installed < limit && (installed == 0 || pmg::now() - start < budget)) {
    GridPendingUpload upload = std::move(pendingUploads.front());
    pendingUploads.pop_front();
    installUpload(upload, vg);
    installed++;
  }
  setNeedsDisplay();
  if (!pendingUploads.empty()) scheduleUploadFlush();
}

void PMNanoGridView::putUploadsInViewFirst() {
  if (pendingUploads.size() < 2 || items_.empty()) return;
  int64_t first = 0, last = -1;
  if (scrollTimer) {
    first = scrollTargetFirst;
    last = scrollTargetLast;
  } else {
    visibleRange(first, last);
  }
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, int64_t(items_.size()) - 1);
  if (last < first) return;
  const int64_t px = thumbnailPixelSize();
  std::unordered_set<std::string> inView;
  for (int64_t i = first; i <= last; ++i) {
    const JWGridItem& item = items_[size_t(i)];
    inView.insert(pmg::storeKey(item.path, item.isFolder ? 256 : px));
  }
  std::stable_partition(pendingUploads.begin(), pendingUploads.end(),
                        [&inView](const GridPendingUpload& u) { return inView.count(u.key) != 0; });
}

void PMNanoGridView::installUpload(const GridPendingUpload& upload, NVGcontext* vg) {
  GridRoadTimes road = upload.road;
  if (fillTrace.on) {
    if (auto asked = requestTimes.find(upload.key); asked != requestTimes.end()) road.asked = asked->second;
    road.installed = pmg::now();
  }
  requestTimes.erase(upload.key); // a delivery re-opens requests for its key
  const uint64_t use = ++useCounter;
  const uint64_t sequence = ++installSequence;
  bool uploaded = false;
  if (upload.pixels && !upload.pixels->rgba.empty()) {
    const pmg::Pixels& p = *upload.pixels;
    textures.put(vg, upload.key, p.rgba.data(), p.width, p.height, false, &p.levels);
    uploaded = textures.entries.count(upload.key) != 0;
  }
  if (!uploaded) {
    textures.remove(vg, upload.key);
    pm::log::writef("stage", "[PMNanoGridView] install FAILED for %s", upload.key.c_str());
  }
  GridStoreEntry& entry = store[upload.key];
  entry.uploaded = uploaded;
  entry.stale = false;
  entry.lastUse = use;
  entry.sequence = sequence;
  entry.transform = upload.transform;
  entry.hasTransform = upload.hasTransform;
  entry.road = road;
  // A turning cell continues from the new pixels; stale siblings that show the old orientation
  // lose their textures.
  for (const std::string& gone : reconcileRotation(upload.key, upload.isCurrentState, pmg::now()))
    textures.remove(vg, gone);
  limitStoreCount();
}

void PMNanoGridView::noteInteraction() {
  interactionTime = pmg::now();
  if (interactionResumeArmed) return;
  interactionResumeArmed = true;
  grid_uploads_detail::postInteractionCheck(*this, grid_uploads_detail::kInteractionCheckSeconds);
}

void PMNanoGridView::noteInteractionResume() {
  namespace d = grid_uploads_detail;
  if (interactionResumeArmed) return;
  interactionResumeArmed = true;
  // 0.02 s after the interaction will have been quiet long enough.
  const double quietIn =
      d::kInteractionQuietSeconds - (pmg::now() - interactionTime) + d::kInteractionCheckMargin;
  d::postInteractionCheck(*this, std::max(d::kInteractionRecheckMinimum, quietIn));
}
