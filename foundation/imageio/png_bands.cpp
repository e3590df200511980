// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG's filtered rows deflated in bands in parallel (see the header).
#include "foundation/imageio/png_bands.h"

#include "foundation/dispatch.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vxlib::imageio::detail {

namespace {

// About this much unfiltered data a band: large enough that the joins cost little in size and
// the tasks little in overhead, small enough that a 24-megapixel picture makes hundreds of bands.
constexpr size_t kBandBytes = size_t(512) << 10;
// Deflate's window: each band is primed with this much of the filtered data before it.
constexpr size_t kWindow = size_t(32) << 10;
constexpr int kLevel = 6;

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return pb <= pc ? uint8_t(b) : uint8_t(c);
}

// Filters row (prev is the row above, zeros for the first) into out: the filter type byte then
// rowBytes bytes, with the filter whose bytes, read as signed, sum to the least magnitude.
void filterRow(const uint8_t* row, const uint8_t* prev, size_t rowBytes, size_t bpp, uint8_t* out,
               std::vector<uint8_t>& scratch) {
  scratch.resize(rowBytes * 5);
  uint8_t* f[5];
  for (int k = 0; k < 5; ++k) f[k] = scratch.data() + rowBytes * size_t(k);
  for (size_t i = 0; i < rowBytes; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
    const int x = row[i];
    f[0][i] = uint8_t(x);
    f[1][i] = uint8_t(x - a);
    f[2][i] = uint8_t(x - b);
    f[3][i] = uint8_t(x - ((a + b) >> 1));
    f[4][i] = uint8_t(x - paeth(a, b, c));
  }
  int best = 0;
  uint64_t bestSum = ~uint64_t{0};
  for (int k = 0; k < 5; ++k) {
    uint64_t sum = 0;
    for (size_t i = 0; i < rowBytes; ++i) sum += uint64_t(std::abs(int(int8_t(f[k][i]))));
    if (sum < bestSum) bestSum = sum, best = k;
  }
  out[0] = uint8_t(best);
  std::memcpy(out + 1, f[best], rowBytes);
}

// The filtered bytes of rows [first, end), each row 1 + rowBytes bytes.
void filterRows(int32_t first, int32_t end, size_t rowBytes, size_t bpp, const PngRowLayOut& layOut,
                std::vector<uint8_t>& out) {
  out.resize(size_t(end - first) * (rowBytes + 1));
  std::vector<uint8_t> prev(rowBytes, 0), row(rowBytes), scratch;
  if (first > 0) layOut(first - 1, prev.data());
  for (int32_t y = first; y < end; ++y) {
    layOut(y, row.data());
    filterRow(row.data(), prev.data(), rowBytes, bpp, out.data() + size_t(y - first) * (rowBytes + 1),
              scratch);
    std::swap(prev, row);
  }
}

struct Band {
  std::string deflated;
  uLong adler = 1;
  size_t length = 0; // filtered bytes
  bool ok = false;
};

} // namespace

int32_t pngBandRows(size_t rowBytes) {
  return int32_t(std::max<size_t>(1, kBandBytes / std::max<size_t>(rowBytes + 1, 1)));
}

bool pngImageData(int32_t height, size_t rowBytes, size_t pixelBytes, const PngRowLayOut& layOut,
                  std::string& out, uint64_t maxBytes, bool* overLimit) {
  if (overLimit) *overLimit = false;
  if (height < 1 || rowBytes == 0) return false;
  const size_t line = rowBytes + 1;
  const int32_t bandRows = pngBandRows(rowBytes);
  const int32_t count = (height + bandRows - 1) / bandRows;
  // The rows before a band that hold the window it is primed with.
  const int32_t windowRows = int32_t((kWindow + line - 1) / line);
  std::vector<Band> bands(static_cast<size_t>(count));
  // The deflated bytes of the bands made so far: every band adds to the stream, so once they pass
  // the caller's maximum the whole does too.
  std::atomic<uint64_t> made{0};
  std::atomic<bool> over{false};
  vxdispatch::dispatch_apply(size_t(count), vxdispatch::dispatch_get_global_queue(), [&](size_t index) {
    Band& band = bands[index];
    if (maxBytes > 0 && made.load(std::memory_order_relaxed) > maxBytes) {
      over = true;
      return;
    }
    const int32_t first = int32_t(index) * bandRows;
    const int32_t end = std::min(height, first + bandRows);
    const int32_t primed = std::max(0, first - windowRows);
    std::vector<uint8_t> filtered;
    filterRows(primed, end, rowBytes, pixelBytes, layOut, filtered);
    const size_t own = size_t(first - primed) * line;
    band.length = filtered.size() - own;
    band.adler = adler32(1, filtered.data() + own, uInt(band.length));
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return;
    bool ok = true;
    if (own > 0) {
      const size_t dictionary = std::min(own, kWindow);
      ok = deflateSetDictionary(&z, filtered.data() + own - dictionary, uInt(dictionary)) == Z_OK;
    }
    const bool last = end == height;
    band.deflated.resize(deflateBound(&z, uLong(band.length)) + 16);
    z.next_in = filtered.data() + own;
    z.avail_in = uInt(band.length);
    z.next_out = reinterpret_cast<Bytef*>(band.deflated.data());
    z.avail_out = uInt(band.deflated.size());
    // Not the last: flushed to a byte boundary without a final block, so the next band's stream
    // goes on from here.
    const int result = ok ? deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
    ok = ok && (last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0 && z.avail_out > 0);
    band.deflated.resize(band.deflated.size() - z.avail_out);
    deflateEnd(&z);
    band.ok = ok;
    made.fetch_add(band.deflated.size(), std::memory_order_relaxed);
  });
  if (maxBytes > 0 && (over || made.load() > maxBytes)) {
    if (overLimit) *overLimit = true;
    return false;
  }
  size_t total = 6;
  for (const Band& band : bands) {
    if (!band.ok) return false;
    total += band.deflated.size();
  }
  out.clear();
  out.reserve(total);
  out.push_back(char(0x78)); // deflate, 32 KiB window
  out.push_back(char(0x9C)); // the default level's flag, with its check bits
  uLong adler = 1;
  for (const Band& band : bands) {
    out.append(band.deflated);
    adler = adler32_combine(adler, band.adler, z_off_t(band.length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((adler >> shift) & 0xFF));
  return true;
}

} // namespace vxlib::imageio::detail
