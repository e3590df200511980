// SPDX-License-Identifier: GPL-3.0-or-later
// Embedded JPEG preview search: TIFF directory candidates first, then a bounded byte scan.
#include "fennic_ffi/preview_extract.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace fennic {
namespace {

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Reads TIFF fields in the file's byte order; every read is checked against the size.
struct TiffView {
  const uint8_t* bytes;
  uint64_t size;
  bool little;

  bool has(uint64_t pos, uint64_t n) const { return pos <= size && n <= size - pos; }
  uint16_t u16(uint64_t pos) const {
    return little ? uint16_t(bytes[pos] | bytes[pos + 1] << 8) : uint16_t(bytes[pos] << 8 | bytes[pos + 1]);
  }
  uint32_t u32(uint64_t pos) const {
    const uint32_t b0 = bytes[pos], b1 = bytes[pos + 1], b2 = bytes[pos + 2], b3 = bytes[pos + 3];
    return little ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
  }
};

void walkDirectories(const TiffView& v, std::vector<ByteRange>& candidates) {
  std::vector<uint64_t> stack{v.u32(4)};
  std::set<uint64_t> visited;
  while (!stack.empty()) {
    const uint64_t o = stack.back();
    stack.pop_back();
    if (!visited.insert(o).second) continue;
    if (visited.size() > kPreviewMaxDirectories || !v.has(o, 2)) continue;
    const uint64_t n = v.u16(o);
    uint32_t compression = 0;
    uint64_t strip_offset = 0, strip_length = 0, preview_offset = 0, preview_length = 0;
    bool strip_seen = false, preview_seen = false;
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t e = o + 2 + 12 * i;
      if (!v.has(e, 12)) continue;
      const uint16_t tag = v.u16(e);
      const uint32_t count = v.u32(e + 4);
      const uint32_t value = v.u32(e + 8);
      switch (tag) {
      case 259:
        compression = value;
        break;
      case 273:
        if (count != 1) break;
        strip_offset = value;
        if (!strip_seen) strip_length = 0;
        strip_seen = true;
        break;
      case 279:
        if (count != 1) break;
        strip_length = value;
        if (!strip_seen) strip_offset = 0;
        strip_seen = true;
        break;
      case 513:
        preview_offset = value;
        if (!preview_seen) preview_length = 0;
        preview_seen = true;
        break;
      case 514:
        preview_length = value;
        if (!preview_seen) preview_offset = 0;
        preview_seen = true;
        break;
      case 330:
        if (count == 1) {
          stack.push_back(value);
        } else {
          const uint64_t take = std::min<uint64_t>(count, kPreviewMaxSubIfds);
          for (uint64_t k = 0; k < take; ++k) {
            const uint64_t at = uint64_t(value) + 4 * k;
            if (v.has(at, 4)) stack.push_back(v.u32(at));
          }
        }
        break;
      default:
        break;
      }
    }
    if ((compression == 6 || compression == 7) && strip_seen)
      candidates.push_back({strip_offset, strip_length});
    if (preview_seen) candidates.push_back({preview_offset, preview_length});
    const uint64_t next_at = o + 2 + 12 * n;
    if (v.has(next_at, 4)) {
      const uint32_t next = v.u32(next_at);
      if (next != 0) stack.push_back(next);
    }
  }
}

} // namespace

JpegScan scanJpegStream(const uint8_t* bytes, uint64_t size, uint64_t start, uint64_t length) {
  JpegScan r;
  const uint64_t limit = std::min(saturatingAdd(start, length), size);
  if (start > size || size - start < 4) return r;
  if (bytes[start] != 0xFF || bytes[start + 1] != 0xD8 || bytes[start + 2] != 0xFF || start + 3 >= limit)
    return r;
  bool has_frame = false;
  uint64_t p = start + 2;
  auto finish = [&](uint64_t end_exclusive, bool ok) {
    r.ok = ok;
    r.stream_length = end_exclusive - start;
    r.examined = end_exclusive - start;
    return r;
  };
  auto fail = [&](uint64_t reached) {
    r.ok = false;
    r.examined = std::min(reached, limit) - start;
    return r;
  };
  for (;;) {
    // Marker loop: p is at an FF.
    if (p >= limit || bytes[p] != 0xFF) return fail(p);
    uint64_t q = p + 1;
    while (q < limit && bytes[q] == 0xFF) ++q;
    if (q >= limit) return fail(q);
    const uint8_t c = bytes[q];
    if (c == 0xC3 || c == 0xC7 || c == 0xCB || c == 0xCF) return fail(q);
    if (c == 0xD9) return finish(q + 1, has_frame);
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) {
      if (q + 2 < limit) {
        p = q + 1;
        continue;
      }
      return fail(q);
    }
    if (q + 2 >= limit) return fail(q);
    const uint64_t seg = uint64_t(bytes[q + 1]) << 8 | bytes[q + 2];
    if (seg < 2) return fail(q);
    const uint64_t n = q + 1 + seg;
    if (c == 0xC0 || c == 0xC1 || c == 0xC2 || c == 0xC5 || c == 0xC6 || c == 0xC9 || c == 0xCA ||
        c == 0xCD || c == 0xCE)
      has_frame = true;
    if (n + 1 >= limit) return fail(n);
    if (c != 0xDA) {
      p = n;
      continue;
    }
    // Entropy-coded data after the scan header.
    uint64_t x = n;
    for (;;) {
      if (x + 1 >= limit) return fail(x);
      if (bytes[x] != 0xFF) {
        ++x;
        continue;
      }
      const uint8_t b = bytes[x + 1];
      if (b == 0x00 || b == 0xFF || (b >= 0xD0 && b <= 0xD7)) {
        x += 2;
        continue;
      }
      if (b == 0xD9) return finish(x + 2, has_frame);
      break; // another marker: back to the marker loop
    }
    p = x;
  }
}

std::optional<ByteRange> findEmbeddedPreview(const uint8_t* bytes, uint64_t size) {
  if (bytes == nullptr || size < 4) return std::nullopt;
  std::vector<ByteRange> candidates;
  const bool ii = bytes[0] == 0x49 && bytes[1] == 0x49 && bytes[2] == 0x2A && bytes[3] == 0x00;
  const bool mm = bytes[0] == 0x4D && bytes[1] == 0x4D && bytes[2] == 0x00 && bytes[3] == 0x2A;
  if ((ii || mm) && size >= 8) walkDirectories(TiffView{bytes, size, ii}, candidates);

  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ByteRange& a, const ByteRange& b) { return a.length > b.length; });
  for (const ByteRange& c : candidates) {
    if (c.length == 0 || c.offset >= size || c.length > size - c.offset) continue;
    if (scanJpegStream(bytes, size, c.offset, c.length).ok) return c;
  }

  // Fallback scan over the whole file, bounded by signatures and by total bytes examined.
  const uint64_t budget = size > std::numeric_limits<uint64_t>::max() / kPreviewScanBudgetFactor
                              ? std::numeric_limits<uint64_t>::max()
                              : size * kPreviewScanBudgetFactor;
  std::optional<ByteRange> best;
  uint64_t signatures = 0;
  uint64_t examined = 0;
  uint64_t j = 0;
  while (j + 3 < size && signatures < kPreviewMaxSignatures && examined < budget) {
    if (bytes[j] == 0xFF && bytes[j + 1] == 0xD8 && bytes[j + 2] == 0xFF) {
      ++signatures;
      const JpegScan s = scanJpegStream(bytes, size, j, size - j);
      examined = saturatingAdd(examined, std::max<uint64_t>(s.examined, 1));
      if (s.ok) {
        if (!best || s.stream_length > best->length) best = ByteRange{j, s.stream_length};
        j += s.stream_length;
        continue;
      }
    }
    ++j;
  }
  if (best && best->length > 0) return best;
  return std::nullopt;
}

} // namespace fennic
