// SPDX-License-Identifier: GPL-3.0-or-later
// Immutable shared rasters with process-unique ids.
#include "develop/raster.h"

#include "develop/float_half.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace pm::develop {

// Makes rasters that own their pixels in one of three ways: in a vector, in a block of pixel
// memory, or through a release function of someone else. When a lendable raster of the third kind
// ends, its destructor can leave the pixels in the thread's PixelHandOver, from which
// takeHandedOverPixels lends them on as new memory. A locked table, shared by all threads, maps
// each lent address to its release. Pixel memory must therefore be freed through freePixelMemory,
// which asks that table before it falls back to free.
int32_t rasterChannels(RasterFormat format) {
  return format == RasterFormat::kGrayFloat ? 1 : 4;
}

uint64_t Raster::nextId() {
  static std::atomic<uint64_t> counter{0};
  // The first id is 1, so 0 remains the mark of a raster not yet numbered. Relaxed order is enough
  // because only uniqueness matters.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace raster_detail {

bool sizeMatches(int32_t width, int32_t height, int32_t channels, size_t count) {
  if (width < 1 || height < 1) return false;
  // The quotient rounds down and would accept leftover values alone: for 3 × 2 pixels of 4
  // channels, 25 values give 25 / 3 / 4 = 2, the right height, and only the product 24 refuses
  // them.
  return count / size_t(width) / size_t(channels) == size_t(height) &&
         count == size_t(width) * size_t(height) * size_t(channels);
}

constexpr size_t kHugePageBytes = size_t(2) << 20;
constexpr size_t kHugePagesFrom = size_t(4) << 20;

// Uninitialised room for `count` halfs (released with free); null when memory is short.
uint16_t* allocateHalfBuffer(size_t count) {
  // Keeps the byte count below from wrapping to a small block.
  if (count > SIZE_MAX / sizeof(uint16_t)) return nullptr;
  return static_cast<uint16_t*>(allocatePixelMemory(count * sizeof(uint16_t)));
}

// The thread's innermost PixelHandOver.
thread_local PixelHandOver* handOverWindow = nullptr;

// Pixel memory lent on by a PixelHandOver, with the release of its owner.
struct LentPixels {
  std::mutex mutex;
  std::unordered_map<const void*, std::function<void()>> releases;
  std::atomic<size_t> count{0}; // releases.size(), read without the lock
};

LentPixels& lentPixels() {
  static LentPixels& lent = *new LentPixels; // never destroyed: memory may be freed at exit
  return lent;
}

// Gives p back to the owner it was lent from; false when it was not lent.
bool giveBackLent(void* p) {
  LentPixels& lent = lentPixels();
  // While p itself is lent the count cannot be 0, so a zero settles the question and ordinary
  // frees skip the mutex.
  if (p == nullptr || lent.count.load(std::memory_order_acquire) == 0) return false;
  std::function<void()> release;
  {
    std::lock_guard<std::mutex> hold(lent.mutex);
    const auto it = lent.releases.find(p);
    if (it == lent.releases.end()) return false;
    // The release is moved out and its entry erased under the lock, but it runs after the lock. It
    // may free pixel memory itself, which would lock this mutex again, and once it has run the
    // address may be reused, so no old entry may remain.
    release = std::move(it->second);
    lent.releases.erase(it);
    lent.count.store(lent.releases.size(), std::memory_order_release);
  }
  if (release) release();
  return true;
}

void freePixelMemory(void* p) {
  if (!giveBackLent(p)) std::free(p);
}

} // namespace raster_detail

PixelHandOver::PixelHandOver() : outer_(raster_detail::handOverWindow) {
  // Windows form a stack through outer_, so they must end on the same thread in reverse order of
  // their making, as scopes do.
  raster_detail::handOverWindow = this;
}

PixelHandOver::~PixelHandOver() {
  // Restored before the release runs, so a raster ended by that release meets the outer window and
  // not this one.
  raster_detail::handOverWindow = outer_;
  if (release_) release_();
}

void* takeHandedOverPixels(size_t bytes) {
  PixelHandOver* window = raster_detail::handOverWindow;
  if (window == nullptr || window->data_ == nullptr) return nullptr;
  // The window is emptied before any release can run, which leaves it free to take the next
  // raster's pixels.
  void* data = std::exchange(window->data_, nullptr);
  const size_t held = std::exchange(window->bytes_, 0);
  std::function<void()> release = std::move(window->release_);
  // A moved-from std::function has no specified content; without this reset the window's
  // destructor could run the release a second time.
  window->release_ = nullptr;
  // The slack is measured against the held block: 8000 bytes serve requests from 7000 to 8000,
  // while 6999 would leave 1001 over, above 8000 / 8, and is refused. Testing held < bytes first
  // keeps the unsigned difference from wrapping.
  if (bytes == 0 || held < bytes || held - bytes > held / 8) {
    if (release) release();
    return nullptr;
  }
  raster_detail::LentPixels& lent = raster_detail::lentPixels();
  try {
    std::lock_guard<std::mutex> hold(lent.mutex);
    lent.releases.emplace(data, std::move(release));
    lent.count.store(lent.releases.size(), std::memory_order_release);
  } catch (...) {
    if (release) release(); // no room to remember the owner: given back instead
    return nullptr;
  }
  return data;
}

bool isHandedOverPixelMemory(const void* p) {
  raster_detail::LentPixels& lent = raster_detail::lentPixels();
  if (p == nullptr || lent.count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> hold(lent.mutex);
  return lent.releases.count(p) != 0;
}

void* allocatePixelMemory(size_t bytes, PixelPages pages) {
  using raster_detail::kHugePageBytes;
  if (bytes < raster_detail::kHugePagesFrom) return std::malloc(bytes);
  void* p = nullptr;
  if (posix_memalign(&p, kHugePageBytes, bytes) != 0) return nullptr;
  // Rounds down to whole huge pages, so a 5 MiB block has 4 MiB advised and its tail stays in
  // ordinary pages.
  const size_t whole = bytes & ~(kHugePageBytes - 1);
  if (pages == PixelPages::kHuge) madvise(p, whole, MADV_HUGEPAGE); // best effort
  return p;
}

bool Raster::inHugePages() const {
  // Judged by size and ownership alone; the system is not asked which pages it really gave. Lent
  // memory is excluded because its pages were chosen by another owner.
  return halfBuffer_ != nullptr && halfCount_ * sizeof(uint16_t) >= raster_detail::kHugePagesFrom &&
         !isHandedOverPixelMemory(halfBuffer_.get());
}

void FreePixelMemory::operator()(void* p) const {
  raster_detail::freePixelMemory(p);
}

void Raster::FreeBuffer::operator()(uint16_t* p) const {
  raster_detail::freePixelMemory(p);
}

RasterRef Raster::makeHalf(int32_t width, int32_t height, std::vector<uint16_t> pixels) {
  if (!raster_detail::sizeMatches(width, height, 4, pixels.size())) return nullptr;
  std::shared_ptr<Raster> r(new Raster());
  r->id_ = nextId();
  r->width_ = width;
  r->height_ = height;
  r->format_ = RasterFormat::kRGBAHalf;
  r->half_ = std::move(pixels);
  // Points into the raster's own vector, and stays valid because nothing resizes that vector
  // afterwards.
  r->halfData_ = r->half_.data();
  r->halfCount_ = r->half_.size();
  return r;
}

RasterRef Raster::makeHalfFilled(int32_t width, int32_t height,
                                 const std::function<void(uint16_t* pixels)>& fill) {
  if (width < 1 || height < 1 || !fill) return nullptr;
  const size_t count = size_t(width) * size_t(height) * 4;
  // Owned before fill runs, so an exception from fill still frees the block.
  std::unique_ptr<uint16_t, FreeBuffer> buffer(raster_detail::allocateHalfBuffer(count));
  if (!buffer) return nullptr;
  fill(buffer.get());
  return fromHalfBuffer(width, height, std::move(buffer));
}

RasterRef Raster::adoptHalf(int32_t width, int32_t height, uint16_t* mallocPixels) {
  // Ownership is taken before the checks, so a refused size frees the block too.
  std::unique_ptr<uint16_t, FreeBuffer> buffer(mallocPixels);
  if (width < 1 || height < 1 || !buffer) return nullptr;
  return fromHalfBuffer(width, height, std::move(buffer));
}

RasterRef Raster::adoptHalfReleasing(int32_t width, int32_t height, uint16_t* pixels,
                                     std::function<void()> release, bool lendable) {
  std::shared_ptr<Raster> r(width >= 1 && height >= 1 && pixels ? new (std::nothrow) Raster() : nullptr);
  if (!r) {
    // A refused size or null pixels still runs the release here, so the caller must not run it
    // again.
    if (release) release();
    return nullptr;
  }
  r->id_ = nextId();
  r->width_ = width;
  r->height_ = height;
  r->format_ = RasterFormat::kRGBAHalf;
  r->halfData_ = pixels;
  r->halfCount_ = size_t(width) * size_t(height) * 4;
  r->release_ = std::move(release);
  r->lendable_ = lendable;
  return r;
}

Raster::~Raster() {
  PixelHandOver* window = raster_detail::handOverWindow;
  // A window holds one block at a time; while it is occupied, a further lendable raster releases
  // its pixels at once. Casting const away below relies on lendable, which promises that the
  // values may be written.
  if (release_ && lendable_ && window != nullptr && window->data_ == nullptr) {
    // Ended on a thread that hands pixels over: its next picture may take these.
    window->data_ = const_cast<uint16_t*>(halfData_);
    window->bytes_ = halfCount_ * sizeof(uint16_t);
    window->release_ = std::move(release_);
    return;
  }
  if (release_) release_();
}

RasterRef Raster::fromHalfBuffer(int32_t width, int32_t height,
                                 std::unique_ptr<uint16_t, FreeBuffer> buffer) {
  std::shared_ptr<Raster> r(new (std::nothrow) Raster());
  // The buffer was passed by value, so returning here frees its pixels.
  if (!r) return nullptr;
  r->id_ = nextId();
  r->width_ = width;
  r->height_ = height;
  r->format_ = RasterFormat::kRGBAHalf;
  r->halfBuffer_ = std::move(buffer);
  r->halfData_ = r->halfBuffer_.get();
  r->halfCount_ = size_t(width) * size_t(height) * 4;
  return r;
}

RasterRef Raster::makeFloat(RasterFormat format, int32_t width, int32_t height, std::vector<float> pixels) {
  if (format == RasterFormat::kRGBAHalf) return nullptr;
  if (!raster_detail::sizeMatches(width, height, rasterChannels(format), pixels.size())) return nullptr;
  std::shared_ptr<Raster> r(new Raster());
  r->id_ = nextId();
  r->width_ = width;
  r->height_ = height;
  r->format_ = format;
  r->float_ = std::move(pixels);
  return r;
}

const uint16_t* Raster::halfRow(int32_t y) const {
  if (!isHalf() || y < 0 || y >= height_) return nullptr;
  return halfData_ + size_t(y) * size_t(width_) * 4;
}

const float* Raster::floatRow(int32_t y) const {
  if (isHalf() || y < 0 || y >= height_) return nullptr;
  return float_.data() + size_t(y) * size_t(width_) * size_t(channels());
}

float Raster::valueAt(int32_t x, int32_t y, int32_t c) const {
  const int32_t n = channels();
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || c < 0 || c >= n) return 0.0f;
  // Channels are interleaved: in a raster 5 wide with 4 channels, pixel (1, 2) channel 3 is at (2
  // × 5 + 1) × 4 + 3 = 47.
  const size_t i = (size_t(y) * size_t(width_) + size_t(x)) * size_t(n) + size_t(c);
  return isHalf() ? halfToFloat(halfData_[i]) : float_[i];
}

} // namespace pm::develop
