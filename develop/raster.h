// SPDX-License-Identifier: GPL-3.0-or-later
// The develop core's image: an immutable raster in memory, shared by reference and identified by
// a process-unique id (caches key on the id, never on the address). Rows are contiguous, top to
// bottom. Once made a raster never changes, so any thread may read it at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace pm::develop {

enum class RasterFormat : int32_t {
  kRGBAHalf,  // 4 × binary16 per pixel
  kRGBAFloat, // 4 × float per pixel
  kGrayFloat, // 1 × float per pixel
};

// Channels per pixel of a format.
int32_t rasterChannels(RasterFormat format);

// The pages pixel memory asks for. Huge pages are first touched 2 MiB at a time instead of 4 KiB
// and read through fewer TLB entries. Small pages are for memory first touched right after as much
// was given back in small pages: the system hands those same pages out again at once, where huge
// pages would have to come from memory it has long had free (on a virtual machine that reports its
// free memory to the host, each such page costs the host's faults on first touch).
enum class PixelPages { kHuge, kSmall };
// Uninitialised memory for `bytes` of pixels, released with std::free; null when it cannot be had.
// From 4 MiB on it starts on a huge-page boundary and, unless `pages` says small, asks for huge
// pages. What the rasters' own pixels live in.
void* allocatePixelMemory(size_t bytes, PixelPages pages = PixelPages::kHuge);
// Pixel memory owned until it is handed on (freed with free, or given back to its owner when it
// was lent on by a PixelHandOver).
struct FreePixelMemory {
  void operator()(void* p) const;
};
using HalfPixelMemory = std::unique_ptr<uint16_t, FreePixelMemory>;

// While one lives on a thread, a raster made by adoptHalfReleasing with `lendable` set that ends on
// that thread does not give its pixels back at once: takeHandedOverPixels on the thread lends them
// on as the memory of the next picture (a develop's output taking the place of a source nothing
// else holds, whose pages are already there). Its end gives back what was not taken. Not copied.
class PixelHandOver {
public:
  PixelHandOver();
  ~PixelHandOver();
  PixelHandOver(const PixelHandOver&) = delete;
  PixelHandOver& operator=(const PixelHandOver&) = delete;

private:
  friend class Raster;
  friend void* takeHandedOverPixels(size_t bytes);
  PixelHandOver* outer_ = nullptr; // the thread's window around this one
  void* data_ = nullptr;           // pixels left by a raster that ended, with their release
  size_t bytes_ = 0;
  std::function<void()> release_;
};
// The pixels a raster left to this thread's PixelHandOver, as memory for `bytes` that belongs to
// the caller from now on (released by FreePixelMemory or a raster's own buffer, never by free):
// only when they hold `bytes` and no more than an eighth beyond. Null otherwise, and then the
// left pixels go back to their owner at once.
void* takeHandedOverPixels(size_t bytes);
// Whether p is pixel memory lent on that way and not yet given back (it must not go to free).
bool isHandedOverPixelMemory(const void* p);

class Raster;
using RasterRef = std::shared_ptr<const Raster>;

class Raster {
public:
  // A half-float raster taking the pixels (width × height × 4 values); null when a side is below
  // 1 or the vector's size does not match.
  static RasterRef makeHalf(int32_t width, int32_t height, std::vector<uint16_t> pixels);
  // A half-float raster whose width × height × 4 values `fill` writes, every one, before the raster
  // is handed out. The memory is not cleared first, so a large picture is written once and its
  // pages are first touched by whatever threads `fill` uses. Null when a side is below 1 or the
  // memory cannot be had.
  static RasterRef makeHalfFilled(int32_t width, int32_t height,
                                  const std::function<void(uint16_t* pixels)>& fill);
  // A half-float raster taking a block from malloc that holds its width × height × 4 values (freed
  // with free when the raster goes, also when null is returned for a side below 1).
  static RasterRef adoptHalf(int32_t width, int32_t height, uint16_t* mallocPixels);
  // The same for pixels that someone else releases: `release` runs when the raster goes (also when
  // null is returned). With `lendable`, the width × height × 4 values may also be written, and a
  // PixelHandOver may lend them on when the raster goes.
  static RasterRef adoptHalfReleasing(int32_t width, int32_t height, uint16_t* pixels,
                                      std::function<void()> release, bool lendable = false);
  // A float raster of a float format taking the pixels; null as above or for kRGBAHalf.
  static RasterRef makeFloat(RasterFormat format, int32_t width, int32_t height, std::vector<float> pixels);

  uint64_t uniqueId() const { return id_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  RasterFormat format() const { return format_; }
  int32_t channels() const { return rasterChannels(format_); }
  bool isHalf() const { return format_ == RasterFormat::kRGBAHalf; }
  // Whether the pixels sit in memory of the raster's own large enough to be in huge pages (see
  // allocatePixelMemory); pixels in a vector or held for someone else count as small pages.
  bool inHugePages() const;

  // Whole pixel arrays; the other kind's span is empty.
  std::span<const uint16_t> halfPixels() const { return {halfData_, halfCount_}; }
  std::span<const float> floatPixels() const { return float_; }
  // Row y (0 ≤ y < height) of the matching kind; null for the other kind.
  const uint16_t* halfRow(int32_t y) const;
  const float* floatRow(int32_t y) const;

  // The channel c of pixel (x, y) as a float, whatever the format; 0 outside the raster.
  float valueAt(int32_t x, int32_t y, int32_t c) const;

  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  ~Raster();

private:
  Raster() = default;
  static uint64_t nextId();

  uint64_t id_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  RasterFormat format_ = RasterFormat::kRGBAHalf;
  // Half pixels live in half_ (given as a vector) or halfBuffer_ (filled in place); halfData_ and
  // halfCount_ name whichever holds them.
  struct FreeBuffer {
    void operator()(uint16_t* p) const;
  };
  std::vector<uint16_t> half_;
  std::unique_ptr<uint16_t, FreeBuffer> halfBuffer_;
  const uint16_t* halfData_ = nullptr;
  size_t halfCount_ = 0;
  std::vector<float> float_;
  std::function<void()> release_; // pixels held for someone else, released when the raster goes
  bool lendable_ = false;         // those pixels may be lent on by a PixelHandOver

  // A half-float raster of width × height RGBA pixels held in `buffer`.
  static RasterRef fromHalfBuffer(int32_t width, int32_t height,
                                  std::unique_ptr<uint16_t, FreeBuffer> buffer);
};

} // namespace pm::develop
