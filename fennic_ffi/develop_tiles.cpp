// SPDX-License-Identifier: GPL-3.0-or-later
// Tiles of the float develop. A tile reads the level-scaled photosites around it (two on each
// side: the reach of both demosaics), mirrored at the active area's edge as the Bayer demosaic
// has always done, so every pixel gets the same value it would get from a whole-picture pass.
#include "fennic_ffi/develop_tiles.h"

#include "fennic_ffi/pixel_block.h"
#include "fennic_ffi/worker_pool.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fennic {
namespace develop_tiles_detail {

// Upright and mirrored orientations write tile rows in place: wide tiles (whole rows of most
// pictures), so that the samples and the picture are read and written as long runs.
constexpr uint32_t kTileRows = 16, kTileCols = 4096;
// Turned orientations write tile columns as picture rows: square tiles.
constexpr uint32_t kTurnedTileSide = 128;
// Photosites the demosaics read on each side of a pixel.
constexpr ptrdiff_t kReach = 2;

// Mirror an index into [0, n) keeping its parity (the mirrored photosite has the same colour in
// a 2-periodic pattern).
inline ptrdiff_t mirror(ptrdiff_t i, ptrdiff_t n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * (n - 1) - i;
  }
  return i;
}

// An EXIF orientation as a map of pixel (x, y) of the developed picture to its index in the
// upright one: base + x * step_x + y * step_y.
struct Placement {
  ptrdiff_t base = 0, step_x = 1, step_y = 0;
  Placement(int orientation, size_t width, size_t height) {
    const auto W = ptrdiff_t(width), H = ptrdiff_t(height);
    switch (orientation) {
    case 2:
      base = W - 1, step_x = -1, step_y = W;
      break;
    case 3:
      base = (H - 1) * W + W - 1, step_x = -1, step_y = -W;
      break;
    case 4:
      base = (H - 1) * W, step_x = 1, step_y = -W;
      break;
    case 5:
      base = 0, step_x = H, step_y = 1;
      break;
    case 6:
      base = H - 1, step_x = H, step_y = -1;
      break;
    case 7:
      base = (W - 1) * H + H - 1, step_x = -H, step_y = -1;
      break;
    case 8:
      base = (W - 1) * H, step_x = -H, step_y = 1;
      break;
    default:
      base = 0, step_x = 1, step_y = W;
      break;
    }
  }
  float* at(float* dest, size_t x, size_t y) const {
    return dest + (base + ptrdiff_t(x) * step_x + ptrdiff_t(y) * step_y) * 3;
  }
};

// Black level and reciprocal range of every photosite of a sensor row, one row per phase of the
// black-level pattern, so the kernels read them like the samples.
struct LevelRows {
  uint32_t phases = 1;
  size_t width = 0;
  std::vector<float> black, inv_range;
  LevelRows(const RawImage& raw, float white) : width(raw.width) {
    phases = std::max<uint32_t>(raw.black_rows, 1);
    const uint32_t cols = std::max<uint32_t>(raw.black_cols, 1);
    black.resize(size_t(phases) * width);
    inv_range.resize(black.size());
    for (uint32_t p = 0; p < phases; ++p) {
      for (uint32_t c = 0; c < cols && c < width; ++c) {
        const float b = blackAt(raw, p, c);
        const float inv = 1.0f / std::max(white - b, 1.0f);
        for (size_t x = c; x < width; x += cols) {
          black[p * width + x] = b;
          inv_range[p * width + x] = inv;
        }
      }
    }
  }
  const float* blackRow(uint32_t y) const { return &black[size_t(y % phases) * width]; }
  const float* invRow(uint32_t y) const { return &inv_range[size_t(y % phases) * width]; }
};

// For the pattern demosaic away from the edges: per pattern position and colour, the offsets of
// the photosites averaged, in the order the search visits them (3x3, else 5x5, row by row).
struct NeighbourLists {
  uint32_t rows = 1, cols = 1;
  std::vector<std::vector<std::pair<ptrdiff_t, ptrdiff_t>>> lists; // (rows * cols) * 3
  explicit NeighbourLists(const CfaPattern& cfa) : rows(cfa.height), cols(cfa.width) {
    lists.resize(size_t(rows) * cols * 3);
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < cols; ++x)
        for (uint8_t c = 0; c < 3; ++c) {
          auto& list = lists[(size_t(y) * cols + x) * 3 + c];
          for (ptrdiff_t radius = 1; radius <= kReach && list.empty(); ++radius)
            for (ptrdiff_t dy = -radius; dy <= radius; ++dy)
              for (ptrdiff_t dx = -radius; dx <= radius; ++dx)
                if (cfa.at(uint32_t(ptrdiff_t(y) + dy + ptrdiff_t(rows) * 4),
                           uint32_t(ptrdiff_t(x) + dx + ptrdiff_t(cols) * 4)) == c)
                  list.emplace_back(dy, dx);
        }
  }
  const std::vector<std::pair<ptrdiff_t, ptrdiff_t>>& at(uint32_t sensor_y, uint32_t sensor_x,
                                                         uint8_t c) const {
    return lists[(size_t(sensor_y % rows) * cols + sensor_x % cols) * 3 + c];
  }
};

// One thread's buffers for one tile.
struct Scratch {
  float* mosaic = nullptr; // level-scaled photosites around the tile
  float* planes = nullptr; // one row of planar R, G, B
  float* source = nullptr; // the developed tile before averaging
  float* tile = nullptr;   // the tile before it is placed
};

class TileDevelop {
public:
  TileDevelop(const DevelopJob& job, int orientation, float* dest, TileShape shape)
      : job_(job), levels_(*job.raw, job.white), dest_(dest) {
    developedSize(job, width_, height_);
    placement_ = Placement(orientation, width_, height_);
    const bool turned = orientation >= 5 && orientation <= 8;
    tile_rows_ = shape.rows ? shape.rows : (turned ? kTurnedTileSide : kTileRows);
    tile_cols_ = shape.cols ? shape.cols : (turned ? kTurnedTileSide : kTileCols);
    if (job.kind == DevelopKind::Pattern) neighbours_.emplace_back(*job.raw->cfa);
    for (int k = 0; k < 3; ++k) inv_gains_[k] = job.gains[k] != 0 ? 1.0f / job.gains[k] : 1.0f;
    const size_t scale = job.average_half ? 2 : 1;
    source_rows_ = tile_rows_ * scale;
    source_cols_ = tile_cols_ * scale;
    // Superpixels read two sensor rows of the tile's width at a time, not a block around the tile,
    // and when tile rows stay picture rows they go straight into the picture, without a tile.
    const bool superpixels = job.kind == DevelopKind::Superpixel;
    const bool placed_directly = superpixels && placement_.step_x == 1;
    mosaic_floats_ =
        superpixels ? 4 * source_cols_
                    : std::max((source_rows_ + 2 * kReach) * (source_cols_ + 2 * kReach), 4 * source_cols_);
    scratch_floats_ = mosaic_floats_ + 3 * source_cols_ +
                      (job.average_half ? source_rows_ * source_cols_ * 3 : 0) +
                      (placed_directly ? 0 : size_t(tile_rows_) * tile_cols_ * 3);
  }

  size_t tiles() const { return tilesAcross() * tilesDown(); }
  size_t scratchFloats() const { return scratch_floats_; }

  void run(size_t task, float* scratch_base) const {
    Scratch s;
    s.mosaic = scratch_base;
    s.planes = s.mosaic + mosaic_floats_;
    s.source = s.planes + 3 * source_cols_;
    s.tile = s.source + (job_.average_half ? source_rows_ * source_cols_ * 3 : 0);
    const size_t x0 = (task % tilesAcross()) * tile_cols_, y0 = (task / tilesAcross()) * tile_rows_;
    const size_t w = std::min<size_t>(tile_cols_, width_ - x0),
                 h = std::min<size_t>(tile_rows_, height_ - y0);
    if (!job_.average_half && placement_.step_x == 1) {
      // Rows of the tile stay rows of the upright picture: develop straight into it.
      developRect(x0, y0, w, h, placement_.at(dest_, x0, y0), placement_.step_y * 3, s);
      return;
    }
    if (job_.average_half) {
      developRect(2 * x0, 2 * y0, 2 * w, 2 * h, s.source, ptrdiff_t(2 * w * 3), s);
      averageHalves(s.source, w, h, s.tile);
    } else {
      developRect(x0, y0, w, h, s.tile, ptrdiff_t(w * 3), s);
    }
    place(s.tile, x0, y0, w, h);
  }

private:
  size_t tilesAcross() const { return (width_ + tile_cols_ - 1) / tile_cols_; }
  size_t tilesDown() const { return (height_ + tile_rows_ - 1) / tile_rows_; }

  // Level-scales count photosites of sensor row y from column x, balanced by the gains of the
  // even and odd columns of the active area (1 when there are none).
  void levelSpan(uint32_t y, uint32_t x, size_t count, float gain_even, float gain_odd, float* out) const {
    const size_t at = size_t(y) * job_.samples.pitch + x;
    const bool odd = ((x - job_.active.x) & 1) != 0;
    const float first = odd ? gain_odd : gain_even, second = odd ? gain_even : gain_odd;
    if (job_.samples.u16 != nullptr)
      levelRow(job_.samples.u16 + at, levels_.blackRow(y) + x, levels_.invRow(y) + x, first, second, count,
               out);
    else
      levelRow(job_.samples.f32 + at, levels_.blackRow(y) + x, levels_.invRow(y) + x, first, second, count,
               out);
  }

  uint8_t colourAt(ptrdiff_t active_y, ptrdiff_t active_x) const {
    return job_.raw->cfa->at(uint32_t(job_.active.y + active_y), uint32_t(job_.active.x + active_x));
  }

  // Develops the w x h pixels at (x0, y0) of the region into out (interleaved RGB, rows `stride`
  // floats apart).
  void developRect(size_t x0, size_t y0, size_t w, size_t h, float* out, ptrdiff_t stride,
                   const Scratch& s) const {
    switch (job_.kind) {
    case DevelopKind::Bayer:
      bayerRect(x0, y0, w, h, out, stride, s);
      break;
    case DevelopKind::Superpixel:
      superpixelRect(x0, y0, w, h, out, stride, s);
      break;
    case DevelopKind::Pattern:
      patternRect(x0, y0, w, h, out, stride, s);
      break;
    case DevelopKind::Linear:
      linearRect(x0, y0, w, h, out, stride, s);
      break;
    }
  }

  void bayerRect(size_t x0, size_t y0, size_t w, size_t h, float* out, ptrdiff_t stride,
                 const Scratch& s) const {
    const auto W = ptrdiff_t(job_.active.width), H = ptrdiff_t(job_.active.height);
    const ptrdiff_t ax0 = ptrdiff_t(job_.region.x + x0), ay0 = ptrdiff_t(job_.region.y + y0);
    const size_t bw = w + 2 * kReach;
    // Balanced photosites of rows ay0 - 2 .. ay0 + h + 1 and columns ax0 - 2 .. ax0 + w + 1.
    for (size_t j = 0; j < h + 2 * kReach; ++j) {
      const ptrdiff_t my = mirror(ay0 - kReach + ptrdiff_t(j), H);
      const uint32_t sy = uint32_t(job_.active.y + my);
      const uint8_t c0 = colourAt(my, 0), c1 = colourAt(my, 1);
      const float g0 = c0 < 3 ? job_.gains[c0] : 1.0f;
      const float g1 = W > 1 && c1 < 3 ? job_.gains[c1] : 1.0f;
      float* row = s.mosaic + j * bw;
      const ptrdiff_t first = ax0 - kReach;
      const ptrdiff_t cs = std::max<ptrdiff_t>(first, 0),
                      ce = std::min<ptrdiff_t>(ax0 + ptrdiff_t(w) + kReach, W);
      if (cs < ce) levelSpan(sy, uint32_t(job_.active.x + cs), size_t(ce - cs), g0, g1, row + (cs - first));
      for (ptrdiff_t i = 0; i < ptrdiff_t(bw); ++i) {
        const ptrdiff_t col = first + i;
        if (col >= cs && col < ce) continue;
        const ptrdiff_t mc = mirror(col, W);
        levelSpan(sy, uint32_t(job_.active.x + mc), 1, (mc & 1) ? g1 : g0, (mc & 1) ? g1 : g0, row + i);
      }
    }
    float* r = s.planes;
    float* g = r + w;
    float* b = g + w;
    for (size_t y = 0; y < h; ++y) {
      const float* rows[5];
      for (size_t k = 0; k < 5; ++k) rows[k] = s.mosaic + (y + k) * bw + kReach;
      const ptrdiff_t ay = ay0 + ptrdiff_t(y);
      const uint8_t rc0 = colourAt(ay, 0), rc1 = W > 1 ? colourAt(ay, 1) : rc0;
      const uint8_t colour[2] = {(ax0 & 1) ? rc1 : rc0, (ax0 & 1) ? rc0 : rc1};
      bayerRow(rows, w, colour, inv_gains_, r, g, b);
      colourRow(job_.colour, r, g, b, w, out + ptrdiff_t(y) * stride);
    }
  }

  void superpixelRect(size_t x0, size_t y0, size_t w, size_t h, float* out, ptrdiff_t stride,
                      const Scratch& s) const {
    float* top = s.mosaic;
    float* bottom = top + 2 * w;
    float* r = s.planes;
    float* g = r + w;
    float* b = g + w;
    const uint32_t sx = job_.active.x + 2 * uint32_t(job_.region.x + x0);
    const CfaPattern& cfa = *job_.raw->cfa;
    for (size_t y = 0; y < h; ++y) {
      const uint32_t sy = job_.active.y + 2 * uint32_t(job_.region.y + y0 + y);
      levelSpan(sy, sx, 2 * w, 1.0f, 1.0f, top);
      levelSpan(sy + 1, sx, 2 * w, 1.0f, 1.0f, bottom);
      const uint8_t colours[4] = {cfa.at(sy, sx), cfa.at(sy, sx + 1), cfa.at(sy + 1, sx),
                                  cfa.at(sy + 1, sx + 1)};
      superpixelRow(top, bottom, w, colours, r, g, b);
      colourRow(job_.colour, r, g, b, w, out + ptrdiff_t(y) * stride);
    }
  }

  void patternRect(size_t x0, size_t y0, size_t w, size_t h, float* out, ptrdiff_t stride,
                   const Scratch& s) const {
    const auto W = ptrdiff_t(job_.active.width), H = ptrdiff_t(job_.active.height);
    const ptrdiff_t ax0 = ptrdiff_t(job_.region.x + x0), ay0 = ptrdiff_t(job_.region.y + y0);
    const size_t bw = w + 2 * kReach;
    // Level-scaled photosites around the rectangle, inside the active area only.
    const ptrdiff_t cs = std::max<ptrdiff_t>(ax0 - kReach, 0),
                    ce = std::min<ptrdiff_t>(ax0 + ptrdiff_t(w) + kReach, W);
    for (ptrdiff_t yy = std::max<ptrdiff_t>(ay0 - kReach, 0);
         yy < std::min<ptrdiff_t>(ay0 + ptrdiff_t(h) + kReach, H); ++yy)
      levelSpan(uint32_t(job_.active.y + yy), uint32_t(job_.active.x + cs), size_t(ce - cs), 1.0f, 1.0f,
                s.mosaic + size_t(yy - ay0 + kReach) * bw + size_t(cs - ax0 + kReach));
    auto m = [&](ptrdiff_t yy, ptrdiff_t xx) {
      return s.mosaic[size_t(yy - ay0 + kReach) * bw + size_t(xx - ax0 + kReach)];
    };
    const NeighbourLists& lists = neighbours_.front();
    float* planes[3] = {s.planes, s.planes + w, s.planes + 2 * w};
    for (size_t y = 0; y < h; ++y) {
      const ptrdiff_t ay = ay0 + ptrdiff_t(y);
      const uint32_t sy = uint32_t(job_.active.y + ay);
      for (size_t x = 0; x < w; ++x) {
        const ptrdiff_t ax = ax0 + ptrdiff_t(x);
        const uint32_t sx = uint32_t(job_.active.x + ax);
        const uint8_t own = job_.raw->cfa->at(sy, sx);
        const bool inner = ay >= kReach && ay + kReach < H && ax >= kReach && ax + kReach < W;
        for (uint8_t c = 0; c < 3; ++c) {
          if (c == own) {
            planes[c][x] = m(ay, ax);
            continue;
          }
          float sum = 0;
          int n = 0;
          if (inner) {
            for (const auto& [dy, dx] : lists.at(sy, sx, c)) {
              sum += m(ay + dy, ax + dx);
              ++n;
            }
          } else {
            for (ptrdiff_t radius = 1; radius <= kReach && n == 0; ++radius)
              for (ptrdiff_t dy = -radius; dy <= radius; ++dy)
                for (ptrdiff_t dx = -radius; dx <= radius; ++dx) {
                  const ptrdiff_t yy = ay + dy, xx = ax + dx;
                  if (yy < 0 || yy >= H || xx < 0 || xx >= W) continue;
                  if (colourAt(yy, xx) != c) continue;
                  sum += m(yy, xx);
                  ++n;
                }
          }
          planes[c][x] = n > 0 ? sum / float(n) : 0.0f;
        }
      }
      colourRow(job_.colour, planes[0], planes[1], planes[2], w, out + ptrdiff_t(y) * stride);
    }
  }

  void linearRect(size_t x0, size_t y0, size_t w, size_t h, float* out, ptrdiff_t stride,
                  const Scratch& s) const {
    float* planes[3] = {s.planes, s.planes + w, s.planes + 2 * w};
    const uint32_t components = job_.samples.components;
    for (size_t y = 0; y < h; ++y) {
      const uint32_t sy = job_.active.y + uint32_t(job_.region.y + y0 + y);
      const float* black = levels_.blackRow(sy);
      const float* inv = levels_.invRow(sy);
      for (size_t x = 0; x < w; ++x) {
        const uint32_t sx = job_.active.x + uint32_t(job_.region.x + x0 + x);
        const size_t at = size_t(sy) * job_.samples.pitch + size_t(sx) * components;
        for (uint32_t c = 0; c < 3; ++c) {
          const float v =
              job_.samples.u16 != nullptr ? float(job_.samples.u16[at + c]) : job_.samples.f32[at + c];
          planes[c][x] = (v - black[sx]) * inv[sx];
        }
      }
      colourRow(job_.colour, planes[0], planes[1], planes[2], w, out + ptrdiff_t(y) * stride);
    }
  }

  // Each output pixel is the mean of a 2x2 block of the developed source (2w x 2h pixels).
  static void averageHalves(const float* source, size_t w, size_t h, float* out) {
    const size_t stride = 2 * w * 3;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x)
        for (size_t c = 0; c < 3; ++c) {
          const size_t a = 2 * y * stride + 2 * x * 3 + c, b = a + stride;
          out[(y * w + x) * 3 + c] = 0.25f * (source[a] + source[a + 3] + source[b] + source[b + 3]);
        }
  }

  void place(const float* tile, size_t x0, size_t y0, size_t w, size_t h) const {
    if (placement_.step_x == 1) {
      for (size_t y = 0; y < h; ++y)
        std::memcpy(placement_.at(dest_, x0, y0 + y), tile + y * w * 3, w * 3 * sizeof(float));
      return;
    }
    if (placement_.step_x == -1) {
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
          std::memcpy(placement_.at(dest_, x0 + x, y0 + y), tile + (y * w + x) * 3, 3 * sizeof(float));
      return;
    }
    // Turned: a tile column becomes a run of an upright row.
    for (size_t x = 0; x < w; ++x)
      for (size_t y = 0; y < h; ++y)
        std::memcpy(placement_.at(dest_, x0 + x, y0 + y), tile + (y * w + x) * 3, 3 * sizeof(float));
  }

  const DevelopJob& job_;
  LevelRows levels_;
  std::vector<NeighbourLists> neighbours_; // one entry for the pattern demosaic
  float* dest_;
  uint32_t width_ = 0, height_ = 0;
  Placement placement_{1, 0, 0};
  uint32_t tile_rows_ = kTileRows, tile_cols_ = kTileCols;
  size_t source_rows_ = 0, source_cols_ = 0;
  size_t mosaic_floats_ = 0, scratch_floats_ = 0;
  float inv_gains_[3] = {1, 1, 1};
};

} // namespace develop_tiles_detail

bool isBayer2x2(const CfaPattern& cfa) {
  if (cfa.width != 2 || cfa.height != 2 || cfa.colour.size() != 4) return false;
  const auto& c = cfa.colour;
  const bool diag_green_a = c[0] == 1 && c[3] == 1 && ((c[1] == 0 && c[2] == 2) || (c[1] == 2 && c[2] == 0));
  const bool diag_green_b = c[1] == 1 && c[2] == 1 && ((c[0] == 0 && c[3] == 2) || (c[0] == 2 && c[3] == 0));
  return diag_green_a || diag_green_b;
}

void developedSize(const DevelopJob& job, uint32_t& width, uint32_t& height) {
  width = job.average_half ? job.region.width / 2 : job.region.width;
  height = job.average_half ? job.region.height / 2 : job.region.height;
}

bool developPicture(const DevelopJob& job, int orientation, float* dest, WorkerPool& pool, TileShape shape) {
  const develop_tiles_detail::TileDevelop develop(job, orientation, dest, shape);
  // One block for every thread's buffers, faulted in at once rather than page by page, by as
  // many threads as the pool has (the pool's workers wait for it anyway).
  const size_t per_slot = (develop.scratchFloats() + 15) / 16 * 16;
  PixelBlock scratch = PixelBlock::allocate(per_slot * pool.size());
  if (scratch.data() == nullptr) return false;
  scratch.populate(pool.size());
  return pool.forEach(develop.tiles(), [&](size_t task, unsigned slot) {
    develop.run(task, scratch.data() + per_slot * slot);
  });
}

bool placeOriented(const float* in, uint32_t width, uint32_t height, int orientation, float* dest,
                   WorkerPool& pool) {
  const develop_tiles_detail::Placement placement(orientation, width, height);
  constexpr size_t kRowsPerTask = 64;
  const size_t tasks = (size_t(height) + kRowsPerTask - 1) / kRowsPerTask;
  return pool.forEach(tasks, [&](size_t task, unsigned) {
    const size_t y1 = std::min<size_t>(height, (task + 1) * kRowsPerTask);
    for (size_t y = task * kRowsPerTask; y < y1; ++y)
      for (size_t x = 0; x < width; ++x)
        std::memcpy(placement.at(dest, x, y), in + (y * width + x) * 3, 3 * sizeof(float));
  });
}

} // namespace fennic
