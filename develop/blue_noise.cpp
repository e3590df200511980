// SPDX-License-Identifier: GPL-3.0-or-later
// Void-and-cluster blue noise on a 64 × 64 torus.
#include "develop/blue_noise.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace pm::develop {

namespace blue_noise_detail {

constexpr int kSide = kBlueNoiseSide;
constexpr int kCells = kBlueNoiseCells;
constexpr int kReach = 6;          // the energy kernel spans -6..6 in each direction
constexpr int kInitialCount = 409; // about 10 % of the cells start set
constexpr int kMaxRelaxations = 32768;

// Each energy value is the kernel summed over the set cells around it. setCell and clearCell
// change both arrays together; writing one alone breaks the searches.
struct Field {
  std::vector<uint8_t> set = std::vector<uint8_t>(kCells, 0);
  std::vector<double> energy = std::vector<double>(kCells, 0.0);
};

struct Kernel {
  double e[2 * kReach + 1][2 * kReach + 1];
  Kernel() {
    for (int dy = -kReach; dy <= kReach; ++dy)
      for (int dx = -kReach; dx <= kReach; ++dx)
        e[dy + kReach][dx + kReach] = std::exp(-double(dx * dx + dy * dy) / 4.5);
  }
};

void splat(Field& f, const Kernel& k, int cell, double sign) {
  const int cx = cell % kSide;
  const int cy = cell / kSide;
  for (int dy = -kReach; dy <= kReach; ++dy) {
    // Adding the side before the remainder keeps it from going negative: column 2 with dx = -6
    // wraps to 60.
    const int y = (cy + dy + kSide) % kSide;
    for (int dx = -kReach; dx <= kReach; ++dx) {
      const int x = (cx + dx + kSide) % kSide;
      f.energy[size_t(y * kSide + x)] += sign * k.e[dy + kReach][dx + kReach];
    }
  }
}

void setCell(Field& f, const Kernel& k, int cell) {
  f.set[size_t(cell)] = 1;
  splat(f, k, cell, 1.0);
}

void clearCell(Field& f, const Kernel& k, int cell) {
  f.set[size_t(cell)] = 0;
  splat(f, k, cell, -1.0);
}

// The set cell of highest energy, -1 when none; ties go to the lowest index.
int tightestCluster(const Field& f) {
  int best = -1;
  for (int i = 0; i < kCells; ++i)
    if (f.set[size_t(i)] && (best < 0 || f.energy[size_t(i)] > f.energy[size_t(best)])) best = i;
  return best;
}

// The empty cell of lowest energy, -1 when none; ties go to the lowest index.
int largestVoid(const Field& f) {
  int best = -1;
  for (int i = 0; i < kCells; ++i)
    if (!f.set[size_t(i)] && (best < 0 || f.energy[size_t(i)] < f.energy[size_t(best)])) best = i;
  return best;
}

} // namespace blue_noise_detail

void JWBuildBlueNoise64(BlueNoiseTable& out) {
  namespace d = blue_noise_detail;
  const d::Kernel kernel;
  d::Field field;
  uint32_t s = 0x9E3779B9u;
  for (int count = 0; count < d::kInitialCount;) {
    s = s * 1664525u + 1013904223u;
    // Twelve bits give 0..4095, exactly the cells of the table, so a different side needs a
    // different mask. The lowest bits are skipped because they repeat quickly in such a generator.
    const int cell = int((s >> 8) & 0xFFFu);
    // A repeated cell is not counted, so exactly 409 different cells end up set.
    if (field.set[size_t(cell)]) continue;
    d::setCell(field, kernel, cell);
    ++count;
  }
  for (int i = 0; i < d::kMaxRelaxations; ++i) {
    const int tight = d::tightestCluster(field);
    if (tight < 0) break;
    d::clearCell(field, kernel, tight);
    const int hole = d::largestVoid(field);
    // The emptiest place is the one just cleared, so no move improves the pattern: the cell is put
    // back and the loop ends.
    if (hole < 0 || hole == tight) {
      d::setCell(field, kernel, tight);
      break;
    }
    d::setCell(field, kernel, hole);
  }
  std::vector<int> rank(d::kCells, -1);
  // The first ranking pass empties its field, while the second must continue from the full relaxed
  // pattern.
  d::Field copy = field;
  // Takes away the most crowded cell first and ranks downwards from 408, so the last one left gets
  // rank 0.
  for (int r = d::kInitialCount - 1; r >= 0; --r) {
    const int cell = d::tightestCluster(copy);
    d::clearCell(copy, kernel, cell);
    rank[size_t(cell)] = r;
  }
  // Fills the largest void each time, giving ranks 409 to 4095. With the pass above, every cell
  // gets one distinct rank.
  for (int r = d::kInitialCount; r < d::kCells; ++r) {
    const int cell = d::largestVoid(field);
    d::setCell(field, kernel, cell);
    rank[size_t(cell)] = r;
  }
  for (int i = 0; i < d::kCells; ++i)
    out[size_t(i)] = float((double(rank[size_t(i)]) + 0.5) / double(d::kCells));
}

const BlueNoiseTable& JWBlueNoise64() {
  static const BlueNoiseTable table = [] {
    BlueNoiseTable t{};
    JWBuildBlueNoise64(t);
    return t;
  }();
  return table;
}

} // namespace pm::develop
