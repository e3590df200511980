// SPDX-License-Identifier: GPL-3.0-or-later
// Bayer (gradient-corrected bilinear), pattern-driven generic and 2x2 superpixel demosaics.
#include "fennic_ffi/demosaic.h"

#include "fennic_ffi/parallel_rows.h"

#include <algorithm>
#include <array>

namespace fennic {
namespace {

// Rows per worker chunk, at least: keeps thread start-up small against the work.
constexpr size_t kMinRowsPerChunk = 32;

// Mirror an index into [0, n) keeping its parity (so the mirrored photosite has the same
// colour in a 2-periodic pattern).
inline ptrdiff_t mirror(ptrdiff_t i, ptrdiff_t n) {
  // With a single element the two reflections below would swap 1 and -1 for ever.
  if (n == 1) return 0;
  // Reflects about the first and last elements without repeating them: for n = 6, -2 becomes 2 and
  // 7 becomes 3. Both steps change the index by an even amount or only its sign, which keeps the
  // parity. Small n can need several reflections.
  while (i < 0 || i >= n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * (n - 1) - i;
  }
  return i;
}

} // namespace

// Green (1) must fill one diagonal, with 0 and 2 once each on the other. demosaicBayer relies on
// this when it finds the opposite colour as 2 - c.
bool isBayer2x2(const CfaPattern& cfa) {
  if (cfa.width != 2 || cfa.height != 2 || cfa.colour.size() != 4) return false;
  const auto& c = cfa.colour;
  const bool diag_green_a = c[0] == 1 && c[3] == 1 && ((c[1] == 0 && c[2] == 2) || (c[1] == 2 && c[2] == 0));
  const bool diag_green_b = c[1] == 1 && c[2] == 1 && ((c[0] == 0 && c[3] == 2) || (c[0] == 2 && c[3] == 0));
  return diag_green_a || diag_green_b;
}

// The filters mix samples of different colours, so the gains are applied first to bring the
// channels to a common level on neutral areas, and divided out again at the end. The output is
// thus still unbalanced. Filter results are not clamped and can undershoot or overshoot at sharp
// edges. The pattern must satisfy isBayer2x2.
std::vector<float> demosaicBayer(const MosaicView& m, const float gains[3]) {
  const ptrdiff_t W = ptrdiff_t(m.width), H = ptrdiff_t(m.height);
  std::vector<float> out(m.width * m.height * 3, 0.0f);
  if (W == 0 || H == 0) return out;
  // Adding the origin keeps the colours right when the view starts at an odd row or column of the
  // pattern.
  auto colour = [&](ptrdiff_t y, ptrdiff_t x) {
    return m.cfa->at(uint32_t(m.origin_y + y), uint32_t(m.origin_x + x));
  };
  float inv_gains[3];
  for (int k = 0; k < 3; ++k) inv_gains[k] = gains[k] != 0 ? 1.0f / gains[k] : 1.0f;
  // Balanced copy of the mosaic (2x2 pattern: each row alternates two colours).
  std::vector<float> bal(m.width * m.height);
  // A separate pass, because the interpolation reads up to two rows beyond its own chunk and needs
  // those rows already balanced. Each chunk writes only its own rows.
  parallelRows(size_t(H), kMinRowsPerChunk, workerThreadCount(), [&](size_t y0, size_t y1) {
    for (ptrdiff_t y = ptrdiff_t(y0); y < ptrdiff_t(y1); ++y) {
      const float g0 = colour(y, 0) < 3 ? gains[colour(y, 0)] : 1.0f;
      const float g1 = W > 1 && colour(y, 1) < 3 ? gains[colour(y, 1)] : 1.0f;
      for (ptrdiff_t x = 0; x < W; ++x) bal[size_t(y * W + x)] = m.data[y * W + x] * ((x & 1) ? g1 : g0);
    }
  });
  parallelRows(size_t(H), kMinRowsPerChunk, workerThreadCount(), [&](size_t y0, size_t y1) {
    for (ptrdiff_t y = ptrdiff_t(y0); y < ptrdiff_t(y1); ++y) {
      const bool inner_row = y >= 2 && y + 2 < H;
      const uint8_t row_colour[2] = {colour(y, 0), W > 1 ? colour(y, 1) : colour(y, 0)};
      // Colour of the left and right neighbours for even and odd x: the row's two colours swapped.
      const uint8_t next_colour[2] = {W > 1 ? colour(y, 1) : colour(y, 0), colour(y, 0)};
      for (ptrdiff_t x = 0; x < W; ++x) {
        // Interior photosites read directly; the border mirrors (keeping the pattern's parity).
        const bool inner = inner_row && x >= 2 && x + 2 < W;
        const float* base = &bal[size_t(y * W + x)];
        auto at = [&](ptrdiff_t yy, ptrdiff_t xx) {
          return inner ? base[(yy - y) * W + (xx - x)] : bal[size_t(mirror(yy, H) * W + mirror(xx, W))];
        };
        const uint8_t c = row_colour[x & 1];
        const float C = at(y, x);
        float rgb[3];
        const float plus = at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1);
        const float cross = at(y - 1, x - 1) + at(y - 1, x + 1) + at(y + 1, x - 1) + at(y + 1, x + 1);
        const float far_h = at(y, x - 2) + at(y, x + 2);
        const float far_v = at(y - 2, x) + at(y + 2, x);
        if (c == 1) {
          // Green site: the horizontal neighbours' colour and the vertical neighbours' colour.
          const uint8_t hc = next_colour[x & 1];
          // The weights sum to 8 (5 + 8 - 4 - 2 + 1), so a flat area of 100 gives 800 / 8 = 100.
          // The terms beyond the direct neighbours correct their average by the local change in
          // green.
          const float h = (5 * C + 4 * (at(y, x - 1) + at(y, x + 1)) - cross - far_h + 0.5f * far_v) / 8;
          const float v = (5 * C + 4 * (at(y - 1, x) + at(y + 1, x)) - cross - far_v + 0.5f * far_h) / 8;
          rgb[1] = C;
          rgb[hc] = h;
          // hc is 0 or 2, so 2 - hc is the colour found above and below.
          rgb[2 - hc] = v;
        } else {
          // Green comes from the four direct neighbours, corrected by how far the centre differs
          // from its own colour two sites away. The weights again sum to 8.
          const float g = (4 * C + 2 * plus - far_h - far_v) / 8;
          // The opposite colour lies on the four diagonals; 6 + 8 - 6 keeps the sum at 8.
          const float o = (6 * C + 2 * cross - 1.5f * (far_h + far_v)) / 8;
          rgb[c] = C;
          rgb[1] = g;
          rgb[2 - c] = o;
        }
        float* px = &out[size_t(y * W + x) * 3];
        for (int k = 0; k < 3; ++k) px[k] = rgb[k] * inv_gains[k];
      }
    }
  });
  return out;
}

// Works for any pattern layout by searching for each missing colour around the photosite. Only
// samples of one colour are averaged together, so no gains are needed. A site whose own colour is
// above 2 has all three channels filled from neighbours.
std::vector<float> demosaicGeneric(const MosaicView& m) {
  const ptrdiff_t W = ptrdiff_t(m.width), H = ptrdiff_t(m.height);
  std::vector<float> out(m.width * m.height * 3, 0.0f);
  if (W == 0 || H == 0) return out;
  const CfaPattern& cfa = *m.cfa;
  parallelRows(size_t(H), kMinRowsPerChunk, workerThreadCount(), [&](size_t y0, size_t y1) {
    for (ptrdiff_t y = ptrdiff_t(y0); y < ptrdiff_t(y1); ++y)
      for (ptrdiff_t x = 0; x < W; ++x) {
        float* px = &out[size_t(y * W + x) * 3];
        const uint8_t own = cfa.at(uint32_t(m.origin_y + y), uint32_t(m.origin_x + x));
        for (uint8_t c = 0; c < 3; ++c) {
          if (c == own) {
            px[c] = m.data[y * W + x];
            continue;
          }
          float sum = 0;
          int n = 0;
          // The 5x5 window is searched only when the 3x3 one holds no sample of the colour, so
          // nearer samples are never diluted by farther ones.
          for (int radius = 1; radius <= 2 && n == 0; ++radius)
            for (ptrdiff_t dy = -radius; dy <= radius; ++dy)
              for (ptrdiff_t dx = -radius; dx <= radius; ++dx) {
                const ptrdiff_t yy = y + dy, xx = x + dx;
                // Windows are clipped at the border rather than mirrored, so edge pixels average
                // fewer samples.
                if (yy < 0 || yy >= H || xx < 0 || xx >= W) continue;
                if (cfa.at(uint32_t(m.origin_y + yy), uint32_t(m.origin_x + xx)) != c) continue;
                sum += m.data[yy * W + xx];
                ++n;
              }
          // A colour absent from the 5x5 window gives 0, which also avoids dividing by zero.
          px[c] = n > 0 ? sum / float(n) : 0.0f;
        }
      }
  });
  return out;
}

// Turns each 2x2 cell into one pixel without interpolation. An odd last row or column is dropped:
// 5x5 gives 2x2, and a side of 1 gives an empty picture.
std::vector<float> superpixelBayer(const MosaicView& m, size_t& out_width, size_t& out_height) {
  out_width = m.width / 2;
  out_height = m.height / 2;
  std::vector<float> out(out_width * out_height * 3, 0.0f);
  for (size_t y = 0; y < out_height; ++y)
    for (size_t x = 0; x < out_width; ++x) {
      float sum[3] = {0, 0, 0};
      int count[3] = {0, 0, 0};
      for (size_t dy = 0; dy < 2; ++dy)
        for (size_t dx = 0; dx < 2; ++dx) {
          const size_t yy = 2 * y + dy, xx = 2 * x + dx;
          const uint8_t c = m.cfa->at(uint32_t(m.origin_y + yy), uint32_t(m.origin_x + xx));
          // Colours past 2 have no output channel and would index beyond sum and count.
          if (c > 2) continue;
          sum[c] += m.data[yy * m.width + xx];
          ++count[c];
        }
      // Greens of 100 and 104 give 102, while a colour seen once keeps its value. A colour missing
      // from the cell becomes 0.
      for (int c = 0; c < 3; ++c)
        out[(y * out_width + x) * 3 + c] = count[c] ? sum[c] / float(count[c]) : 0.0f;
    }
  return out;
}

} // namespace fennic
