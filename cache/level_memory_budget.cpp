// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget of level generation: grants in arrival order, focused photos first.
#include "cache/level_memory_budget.h"

#include "decode/preview_codec.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace pm::cache {

namespace {

// A request at most this share of the capacity may pass a larger one that waits for room.
constexpr int64_t kSmallShare = 8;

} // namespace

int64_t levelWorkBytesForSide(int32_t longSide) {
  const int32_t side = std::max<int32_t>(longSide, 0);
  return levelWorkBytesForSize(side, side * 3 / 4);
}

namespace {

// A decode that reads by rows averages blocks of `factor` pixels while the rows arrive when the
// picture is still at least twice the level: the largest factor that keeps the level's size.
void afterRowAveraging(int32_t& width, int32_t& height, int32_t maxPx) {
  const int32_t longSide = std::max(width, height);
  if (maxPx <= 0 || longSide < 2 * maxPx) return;
  const int32_t factor = longSide / maxPx;
  width = (width + factor - 1) / factor;
  height = (height + factor - 1) / factor;
}

} // namespace

int64_t levelWorkBytesForSource(int32_t width, int32_t height, int32_t maxPx, bool reducedDecode) {
  const int64_t longSide = std::max<int32_t>(std::max(width, height), 0);
  if (!reducedDecode || maxPx <= 0 || longSide <= maxPx)
    return levelWorkBytesForPicture(width, height, maxPx);
  constexpr int64_t kEighths = 8;
  const int64_t n = std::clamp<int64_t>((int64_t(maxPx) * kEighths + longSide - 1) / longSide, 1, kEighths);
  int32_t w = int32_t((int64_t(width) * n + kEighths - 1) / kEighths);
  int32_t h = int32_t((int64_t(height) * n + kEighths - 1) / kEighths);
  afterRowAveraging(w, h, maxPx);
  return levelWorkBytesForPicture(w, h, maxPx);
}

int64_t levelWorkBytesForStreamedSource(int32_t width, int32_t height, int32_t maxPx) {
  int32_t w = std::max<int32_t>(width, 0);
  int32_t h = std::max<int32_t>(height, 0);
  afterRowAveraging(w, h, maxPx);
  return levelWorkBytesForPicture(w, h, maxPx);
}

int64_t levelReadBytesForSide(int32_t longSide) {
  const int32_t side = std::max<int32_t>(longSide, 0);
  const int32_t shortSide = side * 3 / 4;
  // Reading, then resizing the picture read: its float rows and the smaller result.
  return int64_t(side) * shortSide * kLevelReadBytesPerPixel +
         levelWorkBytesForPicture(side, shortSide, side / 2);
}

int64_t levelWorkBytesForSize(int32_t width, int32_t height) {
  const int64_t pixels = int64_t(std::max<int32_t>(width, 0)) * int64_t(std::max<int32_t>(height, 0));
  if (pixels == 0) return 0;
  const bool large = uint64_t(pixels) >= pm::decode::kJxlLargeLevelPixels;
  return pixels * (large ? kLevelWorkBytesPerPixel : kSmallLevelWorkBytesPerPixel) + kLevelEncodeFixedBytes;
}

int64_t levelWorkBytesForPicture(int32_t width, int32_t height, int32_t maxPx) {
  const int64_t w = std::max<int32_t>(width, 0);
  const int64_t h = std::max<int32_t>(height, 0);
  const int64_t longSide = std::max(w, h);
  if (longSide == 0) return 0;
  if (maxPx <= 0 || maxPx >= longSide) return levelWorkBytesForSize(int32_t(w), int32_t(h));
  const int64_t levelW = std::max<int64_t>(1, w * maxPx / longSide);
  const int64_t levelH = std::max<int64_t>(1, h * maxPx / longSide);
  const int64_t encoding = levelWorkBytesForSize(int32_t(levelW), int32_t(levelH));
  const int64_t resizing = 4 * w * h + 16 * levelW * h + 20 * levelW * levelH;
  return std::max(encoding, resizing);
}

int64_t LevelMemoryBudget::configuredCapacity() {
  const char* text = std::getenv("PM_DEV_LEVEL_MEMORY_MB");
  if (text && *text) {
    int64_t megabytes = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, megabytes);
    if (ec == std::errc() && ptr == end && megabytes > 0) return megabytes << 20;
  }
  return kDefaultCapacityBytes;
}

LevelMemoryBudget::Grant::Grant(Grant&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_), alone_(other.alone_), foreground_(other.foreground_) {
  other.budget_ = nullptr;
  other.bytes_ = 0;
}

LevelMemoryBudget::Grant& LevelMemoryBudget::Grant::operator=(Grant&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    alone_ = other.alone_;
    foreground_ = other.foreground_;
    other.budget_ = nullptr;
    other.bytes_ = 0;
  }
  return *this;
}

void LevelMemoryBudget::Grant::shrinkTo(int64_t bytes) {
  if (!budget_) return;
  bytes = std::max<int64_t>(bytes, 0);
  if (bytes >= bytes_) return;
  const int64_t freed = bytes_ - bytes;
  bytes_ = bytes;
  budget_->giveBack(freed, false, false, false);
}

void LevelMemoryBudget::Grant::release() {
  if (!budget_) return;
  LevelMemoryBudget* budget = budget_;
  const int64_t bytes = bytes_;
  const bool alone = alone_;
  const bool foreground = foreground_;
  budget_ = nullptr;
  bytes_ = 0;
  alone_ = false;
  foreground_ = false;
  budget->giveBack(bytes, true, alone, foreground);
}

LevelMemoryBudget::LevelMemoryBudget(int64_t capacityBytes)
    : capacity_(std::max<int64_t>(capacityBytes, 1)) {}

bool LevelMemoryBudget::fitsLocked(const Waiter& waiter) const {
  if (grants_ == 0) return true;
  // What the user looks at never waits for background work, only for another of its kind.
  if (waiter.foreground && foregroundOut_ == 0) return true;
  if (aloneOut_ > 0 || waiter.bytes > capacity_) return false; // what needs more than the whole runs alone
  return granted_ + waiter.bytes <= capacity_ || grants_ < kAlwaysTogether;
}

bool LevelMemoryBudget::admissibleLocked(const Waiter& waiter) const {
  if (!fitsLocked(waiter)) return false;
  const Waiter& head = !foreground_.empty() ? foreground_.front() : background_.front();
  if (head.ticket == waiter.ticket) return true;
  // A small request may go ahead of one of its kind that waits for room, a few times, unless
  // that one needs the whole budget to itself; background work never goes ahead of foreground.
  return waiter.foreground == head.foreground && waiter.bytes <= capacity_ / kSmallShare &&
         head.bytes <= capacity_ && head.passedBy < kMaxPasses;
}

LevelMemoryBudget::Grant LevelMemoryBudget::acquire(int64_t bytes, bool foreground) {
  bytes = std::max<int64_t>(bytes, 0);
  std::unique_lock lock(mutex_);
  if (stopped_) return {};
  std::deque<Waiter>& queue = foreground ? foreground_ : background_;
  const Waiter self{nextTicket_++, bytes, foreground};
  queue.push_back(self);
  // Counted as waiting only when it cannot be granted at once.
  if (!admissibleLocked(self)) {
    waiting_.fetch_add(1);
    changed_.wait(lock, [&] { return stopped_ || admissibleLocked(self); });
    waiting_.fetch_sub(1);
  }
  if (!stopped_) {
    Waiter& head = !foreground_.empty() ? foreground_.front() : background_.front();
    if (head.ticket != self.ticket) ++head.passedBy;
  }
  queue.erase(
      std::find_if(queue.begin(), queue.end(), [&](const Waiter& w) { return w.ticket == self.ticket; }));
  // The next waiter may be at the head now, or fit beside this grant.
  changed_.notify_all();
  if (stopped_) return {};
  granted_ += bytes;
  ++grants_;
  const bool alone = bytes > capacity_;
  if (alone) ++aloneOut_;
  if (foreground) ++foregroundOut_;
  return Grant(this, bytes, alone, foreground);
}

void LevelMemoryBudget::giveBack(int64_t bytes, bool last, bool alone, bool foreground) {
  {
    std::lock_guard lock(mutex_);
    granted_ = std::max<int64_t>(granted_ - bytes, 0);
    if (last) grants_ = std::max<int32_t>(grants_ - 1, 0);
    if (alone) aloneOut_ = std::max<int32_t>(aloneOut_ - 1, 0);
    if (foreground) foregroundOut_ = std::max<int32_t>(foregroundOut_ - 1, 0);
  }
  changed_.notify_all();
}

void LevelMemoryBudget::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

int64_t LevelMemoryBudget::granted() const {
  std::lock_guard lock(mutex_);
  return granted_;
}

} // namespace pm::cache
