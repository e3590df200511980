// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget of level generation: how many bytes of decoded, resized and encoding pixels
// the cache workers may hold at once, handed out photo by photo, focused photos first.
//
// Threading: every operation may be called from any thread. A grant is owned by one thread at a
// time; dropping it (or shrinking it) wakes the waiters.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace pm::cache {

// Bytes a level generation is counted for each pixel of its largest level, when that level is
// large (a megapixel and more, pm::decode::kJxlLargeLevelPixels): the lossy JPEG XL encoder of
// libjxl 0.7 holds some 66 bytes a pixel of the frame it encodes (float planes, coefficients,
// tokens), the level images beside it about 5 (RGBA, the largest and its smaller levels) and
// the repacked encoder input 3. Large levels are encoded in bands of rows, two at most at once,
// so the photos made side by side hold less than one whole frame's encoder between them, and 44
// counted for each covers it.
// Decoding and resizing hold less than that.
inline constexpr int64_t kLevelWorkBytesPerPixel = 52;
// The same for a smaller level, encoded beside many others: the encoder's 66 in
// full, with the 8 beside it.
inline constexpr int64_t kSmallLevelWorkBytesPerPixel = 74;
// Bytes every encode holds whatever the level's size (libjxl's tables and buffers of its own):
// 256 and 512 levels hold 10 and 20 MB where their pixels alone counted 2.5 and 10, and the
// grid's cells were made by the dozen at once, far past the capacity.
inline constexpr int64_t kLevelEncodeFixedBytes = int64_t(8) << 20;

// The bytes one level generation is reckoned to need before its picture is known: encoding its
// largest level on the long side, in a 4:3 frame (the shape of most photos).
int64_t levelWorkBytesForSide(int32_t longSide);
// The same for a source of this size: a JPEG is decoded reduced by n/8 to the first size not
// smaller than the level (libjpeg's scaled decode), other kinds at their full size.
int64_t levelWorkBytesForSource(int32_t width, int32_t height, int32_t maxPx, bool reducedDecode);
// The same for a kind decoded row by row (PNG, TIFF, WebP): blocks of pixels are averaged while
// the rows arrive, to the first whole fraction not below twice the level.
int64_t levelWorkBytesForStreamedSource(int32_t width, int32_t height, int32_t maxPx);
// The bytes of reading a level of this long side from its file (libjxl's decoder holds about
// 8 bytes a pixel, the picture itself included) and resizing it to a smaller level.
inline constexpr int64_t kLevelReadBytesPerPixel = 8;
int64_t levelReadBytesForSide(int32_t longSide);
// The bytes of encoding a level of this size: its pixels and the encoder's fixed part.
int64_t levelWorkBytesForSize(int32_t width, int32_t height);
// The same once the decoded picture is known: encoding its largest level (at most maxPx on the
// long side), or resizing the picture down to that level when that holds more (the picture, the
// resizer's float rows across the picture's height, and the float result).
int64_t levelWorkBytesForPicture(int32_t width, int32_t height, int32_t maxPx);

class LevelMemoryBudget {
public:
  // Eight workers encoding 2048-pixel levels at once would hold more than a gigabyte; this lets
  // two of them (or one beside many small levels) run together, and keeps a browsing session of
  // ten thousand photos near half a gigabyte in all. PM_DEV_LEVEL_MEMORY_MB overrides it.
  static constexpr int64_t kDefaultCapacityBytes = int64_t(256) << 20;
  static int64_t configuredCapacity();

  class Grant {
  public:
    Grant() = default;
    Grant(Grant&& other) noexcept;
    Grant& operator=(Grant&& other) noexcept;
    Grant(const Grant&) = delete;
    Grant& operator=(const Grant&) = delete;
    ~Grant() { release(); }

    explicit operator bool() const { return budget_ != nullptr; }
    int64_t bytes() const { return bytes_; }
    // Lowers the grant to `bytes` (a larger value changes nothing); the freed bytes go to the
    // waiters at once.
    void shrinkTo(int64_t bytes);
    void release();

  private:
    friend class LevelMemoryBudget;
    Grant(LevelMemoryBudget* budget, int64_t bytes, bool alone, bool foreground)
        : budget_(budget), bytes_(bytes), alone_(alone), foreground_(foreground) {}
    LevelMemoryBudget* budget_ = nullptr;
    int64_t bytes_ = 0;
    bool alone_ = false;
    bool foreground_ = false;
  };

  explicit LevelMemoryBudget(int64_t capacityBytes);
  LevelMemoryBudget(const LevelMemoryBudget&) = delete;
  LevelMemoryBudget& operator=(const LevelMemoryBudget&) = delete;

  // Waits until `bytes` fit beside what is granted, and grants them. Two grants no larger than
  // the capacity may always be out at once, however large (a folder of big photos still makes
  // two at a time); a request larger than the whole capacity waits until nothing else is
  // granted, then runs alone. A foreground request (a photo the user looks at) never waits for
  // background work: it is granted whenever no other foreground grant is out, beyond the
  // capacity if need be. Foreground requests are served before every background one; within
  // each kind in the order of arrival, except that a small request of the same kind may pass a
  // waiting one when it fits, a bounded number of times. After stop() it answers at once with
  // an empty grant.
  Grant acquire(int64_t bytes, bool foreground);
  // Wakes every waiter with an empty grant; later requests get one at once. Grants already
  // handed out stay valid.
  void stop();

  int64_t capacity() const { return capacity_; }
  int64_t granted() const;
  // Requests waiting now; read without the budget's lock (callers may hold locks of their own).
  int32_t waiting() const { return waiting_.load(); }

private:
  struct Waiter {
    uint64_t ticket;
    int64_t bytes;
    bool foreground;
    int32_t passedBy = 0; // smaller requests granted before it while it was first in line
  };
  void giveBack(int64_t bytes, bool last, bool alone, bool foreground);
  bool admissibleLocked(const Waiter& waiter) const;
  bool fitsLocked(const Waiter& waiter) const;
  static constexpr int32_t kAlwaysTogether = 2;
  // How often small requests may pass the first in line: enough to keep the workers busy while
  // it waits for room, few enough that a stream of small ones cannot keep it waiting for ever.
  static constexpr int32_t kMaxPasses = 16;

  const int64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Waiter> foreground_;   // under mutex_, in arrival order
  std::deque<Waiter> background_;   // under mutex_, in arrival order
  uint64_t nextTicket_ = 0;         // under mutex_
  int64_t granted_ = 0;             // under mutex_
  int32_t grants_ = 0;              // grants out, under mutex_
  int32_t aloneOut_ = 0;            // of those, larger than the capacity (they run alone), under mutex_
  int32_t foregroundOut_ = 0;       // of those, foreground ones, under mutex_
  bool stopped_ = false;            // under mutex_
  std::atomic<int32_t> waiting_{0}; // written under mutex_
};

} // namespace pm::cache
