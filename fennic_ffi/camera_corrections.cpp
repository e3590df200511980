// SPDX-License-Identifier: GPL-3.0-or-later
// Hasselblad and Panasonic corrections of the RAW decoder's camera data (best effort: any
// mismatch leaves the data as decoded).
#include "fennic_ffi/camera_corrections.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace fennic {
namespace {

// Most directories read from a Hasselblad file (main chain plus sub-directories).
constexpr size_t kMaxTiffDirectories = 64;
// Most sub-directories followed from one SubIFDs entry.
constexpr uint32_t kMaxSubIfds = 16;

// A directory entry whose value is already located, whether it was stored inline or elsewhere in
// the file.
struct Entry {
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t value_at = 0; // file position of the value bytes
};
using Directory = std::map<uint16_t, Entry>;

// Bounded reader of a TIFF structure in the file's byte order.
class TiffReader {
public:
  // The bytes are borrowed and must outlive the reader.
  TiffReader(const uint8_t* b, size_t n) : b_(b), n_(n) {}

  // The 8-byte minimum also covers the first directory's offset at byte 4, which readDirectories
  // reads without a check.
  bool header() {
    if (n_ < 8) return false;
    if (b_[0] == 'I' && b_[1] == 'I')
      little_ = true;
    else if (b_[0] == 'M' && b_[1] == 'M')
      little_ = false;
    else
      return false;
    return u16(2) == 42;
  }
  // Comparing with the remainder avoids a sum that could wrap: of 100 bytes, 20 at position 90
  // fail because only 10 remain.
  bool has(uint64_t at, uint64_t len) const { return at <= n_ && len <= n_ - at; }
  // Neither this nor u32 checks bounds; callers establish them with has() first.
  uint16_t u16(uint64_t at) const {
    return little_ ? uint16_t(b_[at] | b_[at + 1] << 8) : uint16_t(b_[at] << 8 | b_[at + 1]);
  }
  uint32_t u32(uint64_t at) const {
    return little_ ? uint32_t(b_[at] | b_[at + 1] << 8 | b_[at + 2] << 16 | uint32_t(b_[at + 3]) << 24)
                   : uint32_t(uint32_t(b_[at]) << 24 | b_[at + 1] << 16 | b_[at + 2] << 8 | b_[at + 3]);
  }
  static size_t size(uint16_t type) { return tiffTypeSize(type); }
  // Reads the directory at `at`; its next-directory offset goes to *next.
  std::optional<Directory> directory(uint64_t at, uint32_t* next) const {
    if (!has(at, 2)) return std::nullopt;
    const uint32_t n = u16(at);
    // Each entry takes 12 bytes and the next-directory offset 4, so three entries need 40 bytes
    // after the count.
    if (!has(at + 2, uint64_t(n) * 12 + 4)) return std::nullopt;
    Directory d;
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t e = at + 2 + 12 * uint64_t(i);
      Entry en;
      en.type = u16(e + 2);
      en.count = u32(e + 4);
      // The product is 64-bit, so a huge count cannot wrap to a small size and pass the range
      // check.
      const uint64_t bytes = uint64_t(en.count) * size(en.type);
      // Up to 4 bytes are stored in the entry itself, otherwise an offset is: two 16-bit values
      // are inline, three (6 bytes) are not.
      en.value_at = bytes <= 4 ? e + 8 : u32(e + 8);
      // A bad entry is dropped alone and the rest of the directory is kept. Every stored entry has
      // all its elements within the file, which uintAt and floatAt rely on.
      if (size(en.type) == 0 || !has(en.value_at, bytes)) continue;
      // emplace keeps the first entry when a tag repeats.
      d.emplace(u16(e), en);
    }
    *next = u32(at + 2 + uint64_t(n) * 12);
    return d;
  }
  // The index must be below e.count, as it is not checked here. A type without a case reads as 0.
  uint32_t uintAt(const Entry& e, uint32_t i) const {
    const uint64_t at = e.value_at + uint64_t(i) * size(e.type);
    switch (e.type) {
    case 1:
    case 7:
      return b_[at];
    case 3:
      return u16(at);
    case 4:
      return u32(at);
    case 5:
      // Integer division drops the remainder, so 7/2 reads as 3.
      return u32(at + 4) == 0 ? 0 : u32(at) / u32(at + 4);
    default:
      return 0;
    }
  }
  float floatAt(const Entry& e, uint32_t i) const {
    const uint64_t at = e.value_at + uint64_t(i) * size(e.type);
    switch (e.type) {
    case 1:
      return b_[at];
    case 3:
      return u16(at);
    case 4:
      return float(u32(at));
    case 8:
      return float(int16_t(u16(at)));
    case 9:
      return float(int32_t(u32(at)));
    // A zero denominator reads as 0, never as an infinite or undefined quotient.
    case 5:
      return u32(at + 4) == 0 ? 0.0f : float(double(u32(at)) / double(u32(at + 4)));
    case 10:
      return u32(at + 4) == 0 ? 0.0f : float(double(int32_t(u32(at))) / double(int32_t(u32(at + 4))));
    case 11: {
      uint32_t bits = u32(at);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    default:
      // NaN marks a type that cannot be read as a number; fix3frColourMatrices then rejects the
      // matrix, where a 0 would pass as a value.
      return std::nanf("");
    }
  }

private:
  const uint8_t* b_;
  size_t n_;
  bool little_ = true;
};

// Main directories in file order, each followed by its direct sub-directories.
std::vector<Directory> readDirectories(const TiffReader& t) {
  std::vector<Directory> out;
  std::vector<uint64_t> seen;
  uint32_t at = t.u32(4);
  while (at != 0 && out.size() < kMaxTiffDirectories) {
    // An offset met before ends the walk, so a chain that points back to itself cannot fill the
    // list with repeats.
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) break;
    seen.push_back(at);
    uint32_t next = 0;
    auto d = t.directory(at, &next);
    if (!d) break;
    out.push_back(*d);
    if (auto sub = d->find(330); sub != d->end()) {
      const uint32_t n = std::min(sub->second.count, kMaxSubIfds);
      for (uint32_t i = 0; i < n && out.size() < kMaxTiffDirectories; ++i) {
        uint32_t ignored = 0;
        // uintAt has no case for type 13, so the entry is rebuilt as type 4 to read its 32-bit
        // offsets.
        const uint64_t off = sub->second.type == 13 || sub->second.type == 4
                                 ? t.uintAt(Entry{4, sub->second.count, sub->second.value_at}, i)
                                 : 0;
        // An unreadable sub-directory is skipped without ending the walk, and its own next offset
        // is not followed.
        if (auto s = t.directory(off, &ignored)) out.push_back(*s);
      }
    }
    at = next;
  }
  return out;
}

bool isHasselbladName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext == "3fr" || ext == "fff";
}

// The results point into dirs, which must outlive them unchanged. The first match follows the
// order readDirectories produced.
const Entry* firstWith(const std::vector<Directory>& dirs, uint16_t tag, const Directory** owner = nullptr) {
  for (const Directory& d : dirs)
    if (auto it = d.find(tag); it != d.end()) {
      if (owner) *owner = &d;
      return &it->second;
    }
  return nullptr;
}

// Codes in the gaps, such as 7 or 16, are refused, and the matrix then keeps the caller's default
// light.
bool validLightSource(uint32_t code) {
  return code <= 4 || (code >= 9 && code <= 15) || (code >= 17 && code <= 24);
}

// Reads up to kRw2HeaderBytes from the start of the file.
std::vector<uint8_t> readHead(const std::string& path) {
  std::vector<uint8_t> head;
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return head;
  head.resize(kRw2HeaderBytes);
  const size_t n = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  // Shrinking to the bytes read makes size() the true bound for the parsers. A file that cannot be
  // opened gives an empty buffer, which rw2Ifd refuses.
  head.resize(n);
  return head;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// Checks the RW2 header; gives the first IFD's offset and its (capped) entry count.
bool rw2Ifd(const std::vector<uint8_t>& b, size_t* o, uint32_t* count) {
  const size_t n = b.size();
  if (n < 8 || b[0] != 0x49 || b[1] != 0x49 || b[2] != 0x55 || b[3] != 0x00) return false;
  *o = le32(b, 4);
  if (*o > n || n - *o < 2) return false;
  *count = std::min<uint32_t>(le16(b, *o), kRw2MaxEntries);
  // Only the count field is known to lie within the buffer here, so callers check each entry
  // before reading it.
  return true;
}

} // namespace

void fix3frWhiteLevel(const std::string& path, const uint8_t* bytes, size_t size, RawImage& raw) {
  if (!isHasselbladName(path) || bytes == nullptr) return;
  TiffReader t(bytes, size);
  if (!t.header()) return;
  const auto dirs = readDirectories(t);
  const Entry* e = firstWith(dirs, 50717);
  if (e == nullptr || e->count == 0) return;
  const uint32_t m = t.uintAt(*e, 0);
  const float b = raw.black_levels.empty() ? 0.0f : float(raw.black_levels[0].value());
  // The level must fit 16 bits and exceed the first black level: with black 4096, a value of 4000
  // changes nothing. The negated comparison also refuses a NaN.
  if (m == 0 || m > 65535 || !(b < float(m))) return;
  if (std::all_of(raw.white_levels.begin(), raw.white_levels.end(), [m](uint32_t w) { return w == m; }))
    return;
  // Each level takes the same value, and the list keeps its length.
  for (uint32_t& w : raw.white_levels) w = m;
}

void fix3frColourMatrices(const std::string& path, const uint8_t* bytes, size_t size, RawImage& raw) {
  if (!isHasselbladName(path) || bytes == nullptr) return;
  TiffReader t(bytes, size);
  if (!t.header()) return;
  const auto dirs = readDirectories(t);
  // Matrices are gathered here first, so the decoded ones are cleared only when at least one
  // replacement is usable.
  std::vector<std::pair<uint16_t, std::vector<float>>> kept;
  const std::pair<uint16_t, uint16_t> pairs[2] = {{50778, 50721}, {50779, 50722}};
  for (const auto& [illuminant_tag, matrix_tag] : pairs) {
    const Directory* owner = nullptr;
    const Entry* m = firstWith(dirs, matrix_tag, &owner);
    if (m == nullptr || m->count != 9) continue;
    std::vector<float> values;
    for (uint32_t i = 0; i < 9; ++i) values.push_back(t.floatAt(*m, i));
    if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) continue;
    uint16_t light = 21;
    // The light code is looked up in the directory that held the matrix, so a pair is never mixed
    // from two directories.
    if (auto it = owner->find(illuminant_tag); it != owner->end() && it->second.count > 0) {
      const uint32_t code = t.uintAt(it->second, 0) & 0xFFFF;
      if (validLightSource(code)) light = uint16_t(code);
    }
    kept.emplace_back(light, std::move(values));
  }
  if (kept.empty()) return;
  raw.colour_matrices.clear();
  // The light code is the key: if both matrices carry the same one, the second replaces the first.
  for (auto& [light, values] : kept) raw.colour_matrices[light] = std::move(values);
}

void readRw2Crop(const std::string& path, RawImage& raw) {
  const std::vector<uint8_t> b = readHead(path);
  size_t o = 0;
  uint32_t count = 0;
  if (!rw2Ifd(b, &o, &count)) return;
  const size_t n = b.size();
  bool seen[4] = {};
  uint32_t v[4] = {}; // top, left, bottom, right
  for (uint32_t j = 0; j < count; ++j) {
    const size_t e = o + 2 + 12 * size_t(j);
    // A table that runs past the buffer abandons the crop altogether, even when some edges were
    // already read.
    if (e + 4 > n) return;
    const uint16_t tag = le16(b, e), type = le16(b, e + 2);
    uint32_t value = 0;
    // Type 4 holds a 32-bit value and type 3 a 16-bit one in the same place, so each has its own
    // bounds check.
    if (type == 4) {
      if (e + 12 > n) return;
      value = le32(b, e + 8);
    } else if (type == 3) {
      if (e + 10 > n) return;
      value = le16(b, e + 8);
    } else {
      continue;
    }
    // Tags 47 to 50 map to v[0] to v[3]; for a repeated tag the last value wins.
    if (tag >= 47 && tag <= 50) {
      v[tag - 47] = value;
      seen[tag - 47] = true;
    }
  }
  if (!(seen[0] && seen[1] && seen[2] && seen[3])) return;
  const uint32_t top = v[0], left = v[1], bottom = v[2], right = v[3];
  if (!(left < right && top < bottom) || !raw.active_area) return;
  const Rect a = *raw.active_area;
  // The crop must lie inside the active area. The sums are 64-bit so that a large origin plus size
  // cannot wrap.
  if (left < a.x || top < a.y || uint64_t(right) > uint64_t(a.x) + a.width ||
      uint64_t(bottom) > uint64_t(a.y) + a.height)
    return;
  // A crop equal to the active area is not stored. With 4000 x 3000 active, 4000 x 2990 is.
  if (right - left < a.width || bottom - top < a.height)
    raw.crop_area = Rect{left, top, right - left, bottom - top};
}

std::optional<std::array<float, 3>> readRw2Distortion(const std::string& path) {
  const std::vector<uint8_t> b = readHead(path);
  size_t o = 0;
  uint32_t count = 0;
  if (!rw2Ifd(b, &o, &count) || count == 0) return std::nullopt;
  const size_t n = b.size();
  for (uint32_t j = 0; j < count; ++j) {
    const size_t e = o + 2 + 12 * size_t(j);
    if (e + 2 > n) return std::nullopt;
    if (le16(b, e) != 281) continue;
    if (e + 8 > n) return std::nullopt;
    // An entry with another count is passed over and the search goes on, while a bad data block
    // further down ends it.
    if (le32(b, e + 4) != 32) continue;
    if (e + 12 > n) return std::nullopt;
    const size_t p = le32(b, e + 8);
    // The first 16 bytes cover the flag word at 14; the terms at 16 and 22 need the 24 checked
    // after it.
    if (p > n || n - p < 16) return std::nullopt;
    if ((le16(b, p + 14) & 0xF) != 1) return std::nullopt;
    if (n - p < 24) return std::nullopt;
    const auto s16 = [&](size_t at) { return float(int16_t(le16(b, p + at))); };
    // The terms are signed 16-bit fractions of 32768. A stored 8192 gives s = 1 / 1.25 = 0.8, and
    // a k term of 16384 then becomes 0.4. A stored -32768 makes the divisor zero, and the next
    // line refuses the infinity.
    const float s = 1.0f / (1.0f + s16(10) / 32768.0f);
    if (!(s > 0.0f) || !std::isfinite(s)) return std::nullopt;
    const float k1 = s * s16(16) / 32768.0f, k2 = s * s16(8) / 32768.0f, k3 = s * s16(22) / 32768.0f;
    // All-zero terms would correct nothing, so they are reported as no distortion.
    if (k1 == 0.0f && k2 == 0.0f && k3 == 0.0f) return std::nullopt;
    return std::array<float, 3>{k1, k2, k3};
  }
  return std::nullopt;
}

// Each step tests for its own format and returns without a change if the file does not match. The
// crop step reads the file by path again instead of using bytes.
void applyCameraCorrections(const std::string& path, const uint8_t* bytes, size_t size, RawImage& raw) {
  fix3frWhiteLevel(path, bytes, size, raw);
  fix3frColourMatrices(path, bytes, size, raw);
  readRw2Crop(path, raw);
}

} // namespace fennic
