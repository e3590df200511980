// SPDX-License-Identifier: GPL-3.0-or-later
// Cells turning in eased quarter turns, and the hand-over to re-rendered pixels without a jump.
#include "browser/grid/grid_rotation.h"

#include "browser/grid/grid_view.h"
#include "foundation/compat/ns_utilities.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace grid_rotation_detail {

constexpr int64_t kLevels[] = {256, 512, 1024, 2048};

// startTime 0 means "no step runs", yet the UI clock reads 0 at its first call: a step starting
// then is stamped a hair later so that it still counts as started.
double stepStart(double now) {
  return std::max(now, 1e-9);
}

bool multipleOfFour(int32_t turns) {
  return turns % 4 == 0; // negative values included
}

// The step's eased angle, and whether the step has finished.
float easedAngle(const pmg::RotationState& r, double now, bool& finished) {
  // A start time of 0 also counts as finished, so a resting rotation answers its target angle.
  finished = !(r.startTime > 0) || now - r.startTime >= pmg::kRotationStepSeconds;
  if (finished) return r.toAngle;
  const double p = std::clamp((now - r.startTime) / pmg::kRotationStepSeconds, 0.0, 1.0);
  // Cubic ease-out: halfway through the step, 1 - 0.5³ = 0.875 of the turn is already done.
  const double e = 1 - (1 - p) * (1 - p) * (1 - p);
  return float(double(r.fromAngle) + double(r.toAngle - r.fromAngle) * e);
}

// The key must be the path, one '#' and a rest without another '#'. So "a#b#256" does not match
// path "a", since it belongs to "a#b".
bool keyOfPath(const std::string& key, const std::string& path) {
  return key.size() > path.size() && key.compare(0, path.size(), path) == 0 && key[path.size()] == '#' &&
         key.find('#', path.size() + 1) == std::string::npos;
}

} // namespace grid_rotation_detail

void PMNanoGridView::noteRotationForURL_quarterTurns(const std::string& path, int64_t quarterTurns) {
  if (path.empty()) return;
  if (!ns::isMainThread()) {
    // The posted block may run after the view is gone, so it tests this weak token before it
    // touches the view.
    std::weak_ptr<int> alive = aliveToken;
    pmg::postMain([this, alive, path, quarterTurns] {
      if (!alive.expired()) noteRotationForURL_quarterTurns(path, quarterTurns);
    });
    return;
  }
  const int32_t turns = int32_t(quarterTurns); // the count travels as 32 bits
  if (turns == 0) return;
  // One timer drives all rotations. A turn noted while it runs is picked up by advanceRotations at
  // a later tick.
  if (noteTurns(path, turns, thumbnailPixelSize(), pmg::now()) && !rotationTimer) armRotationAnimation();
  setNeedsDisplay();
}

void PMNanoGridView::armRotationAnimation() {
  std::weak_ptr<int> alive = aliveToken;
  rotationTimer = pmg::Timer::schedule(pmg::kRotationTickSeconds, true, [this, alive](pmg::Timer* t) {
    if (alive.expired()) {
      t->alive = false;
      return;
    }
    const bool running = advanceRotations(pmg::now());
    setNeedsDisplay();
    if (!running) {
      t->alive = false;
      if (rotationTimer.get() == t) rotationTimer.reset();
    }
  });
}

// Records t quarter turns for the path and answers whether a step is running for it. Only the
// first note captures the sequence and the installed transform, which later tell old pixels from
// re-rendered ones.
bool PMNanoGridView::noteTurns(const std::string& path, int32_t t, int64_t level, double now) {
  auto found = rotations.find(path);
  if (found == rotations.end()) {
    pmg::RotationState r;
    r.sequence = ++installSequence;
    r.hasTransform = installedTransformFor(path, level, r.transform);
    r.turns = t;
    r.notedTurns.push_back(t);
    r.fromAngle = 0;
    r.toAngle = float(t);
    r.startTime = grid_rotation_detail::stepStart(now);
    found = rotations.emplace(path, std::move(r)).first;
  } else {
    pmg::RotationState& r = found->second;
    r.turns += t;
    r.notedTurns.push_back(t);
    if (r.startTime > 0) {
      // A running step keeps its angles; the new turn waits here until advanceRotations starts it.
      // It is already included in turns, which counts everything noted.
      r.queuedTurns.push_back(t);
    } else {
      r.fromAngle = r.toAngle;
      r.toAngle += float(t);
      r.startTime = grid_rotation_detail::stepStart(now);
    }
  }
  pmg::RotationState& r = found->second;
  if (r.startTime > 0 || !r.queuedTurns.empty()) return r.startTime > 0;
  if (grid_rotation_detail::multipleOfFour(r.turns)) rotations.erase(found);
  return false;
}

bool PMNanoGridView::advanceRotations(double now) {
  bool animating = false;
  for (auto it = rotations.begin(); it != rotations.end();) {
    pmg::RotationState& r = it->second;
    if (r.startTime > 0 && now - r.startTime >= pmg::kRotationNextStepSeconds) {
      if (!r.queuedTurns.empty()) {
        const int32_t q = r.queuedTurns.front();
        r.queuedTurns.pop_front();
        // The next step starts at the previous target, so two quick single turns run 0 to 1 and
        // then 1 to 2.
        r.fromAngle = r.toAngle;
        r.toAngle += float(q);
        r.startTime = grid_rotation_detail::stepStart(now);
      } else {
        r.fromAngle = r.toAngle;
        // At rest, but the entry may stay: pixels not yet re-rendered must still be drawn at
        // toAngle.
        r.startTime = 0;
      }
    }
    if (r.startTime > 0) {
      animating = true;
      // A whole number of full circles looks like no rotation, so the entry can go without a
      // visible change.
      ++it;
    } else if (grid_rotation_detail::multipleOfFour(r.turns)) {
      it = rotations.erase(it);
    } else {
      ++it;
    }
  }
  return animating;
}

float PMNanoGridView::rotationAngleFor(const std::string& path, const std::string& transform,
                                       bool hasTransform, uint64_t sequence, double now) const {
  if (path.empty() || rotations.empty()) return 0;
  const auto found = rotations.find(path);
  if (found == rotations.end()) return 0;
  const pmg::RotationState& r = found->second;
  // With a recorded transform, pixels are old when theirs is equal or absent; without one, they
  // are old when installed before the rotation was noted.
  const bool old = r.hasTransform ? (!hasTransform || transform == r.transform) : sequence < r.sequence;
  bool finished = false;
  const float angle = grid_rotation_detail::easedAngle(r, now, finished);
  if (old) return angle;
  if (finished && r.queuedTurns.empty()) return 0;
  // Re-rendered pixels already contain the noted turns, so these are subtracted. Halfway through
  // one turn, old pixels are drawn at 0.5 and new ones at -0.5, which look alike.
  return angle - float(r.turns);
}

// Run once the entry for key is in the store: it shifts the path's rotation to suit the new pixels
// and returns the keys of the siblings it erased from the store.
std::vector<std::string> PMNanoGridView::reconcileRotation(const std::string& key, bool isCurrentState,
                                                           double now) {
  std::vector<std::string> removed;
  if (rotations.empty()) return removed;
  const std::string path(pmg::storeKeyPath(key));
  if (path.empty()) return removed;
  const auto found = rotations.find(path);
  const auto entry = store.find(key);
  if (found == rotations.end() || entry == store.end()) return removed;
  pmg::RotationState& r = found->second;
  const auto& installed = entry->second;
  bool finished = false;
  grid_rotation_detail::easedAngle(r, now, finished);
  if (r.hasTransform) {
    if (!installed.hasTransform || installed.transform == r.transform) return removed; // old pixels again
    if (isCurrentState || (finished && r.queuedTurns.empty())) {
      // The new pixels contain all noted turns, so the final angle, queue included, must become 0.
      // A step from 0 to 1 with one turn queued has s = 2 and becomes -2 to -1; the queued turn
      // then ends at 0.
      const float s =
          r.toAngle + float(std::accumulate(r.queuedTurns.begin(), r.queuedTurns.end(), int64_t(0)));
      r.notedTurns.clear();
      r.turns = 0;
      r.transform = installed.transform;
      r.fromAngle -= s;
      r.toAngle -= s;
    } else {
      // An intermediate render: it contains the oldest noted turn.
      int32_t u = 1;
      if (!r.notedTurns.empty()) {
        u = r.notedTurns.front();
        r.notedTurns.pop_front();
      }
      r.transform = installed.transform;
      // Turns and both angles shift together, so the picture does not jump. With two single turns
      // noted and a step from 0 to 1, one turn remains and the step runs from -1 to 0.
      r.turns -= u;
      r.fromAngle -= float(u);
      r.toAngle -= float(u);
    }
  } else if (r.sequence >= installed.sequence) {
    // The entry is no newer than the rotation, so its pixels lack the turns and the angle still
    // applies to them.
    return removed;
  }
  // Stale siblings would show the old orientation under the new angle: they go.
  for (auto it = store.begin(); it != store.end();) {
    if (it->first != key && it->second.stale && grid_rotation_detail::keyOfPath(it->first, path)) {
      removed.push_back(it->first);
      it = store.erase(it);
    } else {
      ++it;
    }
  }
  if (!r.hasTransform) {
    // Without transforms only the sequence marks old pixels. While any level still holds an entry
    // older than the rotation, the record stays, because that entry needs its angle.
    for (const int64_t level : grid_rotation_detail::kLevels) {
      const auto e = store.find(pmg::storeKey(path, level));
      if (e != store.end() && e->second.sequence < r.sequence) return removed;
    }
  }
  grid_rotation_detail::easedAngle(r, now, finished);
  // A record with a transform goes only when its remaining turns make full circles; otherwise the
  // installed pixels still lack some of them.
  if (finished && r.queuedTurns.empty() && (!r.hasTransform || grid_rotation_detail::multipleOfFour(r.turns)))
    rotations.erase(found);
  return removed;
}

bool PMNanoGridView::installedTransformFor(const std::string& path, int64_t level,
                                           std::string& transform) const {
  const std::string* best = nullptr;
  int64_t bestLevel = 0;
  for (const int64_t l : grid_rotation_detail::kLevels) {
    const auto e = store.find(pmg::storeKey(path, l));
    if (e == store.end() || !e->second.uploaded || !e->second.hasTransform) continue;
    if (l == level) {
      transform = e->second.transform;
      return true;
    }
    // The exact level returns above; otherwise the largest level below wins, then the smallest
    // above. For 1024 with 256, 512 and 2048 installed, 512 is chosen.
    const bool better = !best || (l < level && (bestLevel > level || bestLevel < l)) ||
                        (l > level && bestLevel > level && l < bestLevel);
    if (better) {
      best = &e->second.transform;
      bestLevel = l;
    }
  }
  // With no match the output is cleared and false returned, which makes noteTurns record a
  // rotation that is judged by sequence.
  transform = best ? *best : std::string();
  return best != nullptr;
}
