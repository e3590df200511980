// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: lays out small TIFF structures (header, directories, values) in either byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pm::test {

class TiffBuilder {
public:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string values; // already in the builder's byte order
    int ifdRef = -1;    // when >= 0, the LONG value is the offset of that directory
  };

  explicit TiffBuilder(bool littleEndian = true) : le_(littleEndian) { ifds_.emplace_back(); }

  // Adds a directory and returns its index; directory 0 exists from the start.
  int addIfd() {
    ifds_.emplace_back();
    return int(ifds_.size()) - 1;
  }
  // Links directory `from` to `to` as its next directory.
  void chain(int from, int to) { next_.resize(ifds_.size(), -1), next_[size_t(from)] = to; }

  void add(int ifd, uint16_t tag, uint16_t type, uint32_t count, std::string values) {
    ifds_[size_t(ifd)].push_back({tag, type, count, std::move(values)});
  }
  void ascii(int ifd, uint16_t tag, const std::string& text) {
    add(ifd, tag, 2, uint32_t(text.size() + 1), text + '\0');
  }
  void shorts(int ifd, uint16_t tag, std::vector<uint16_t> v) {
    std::string s;
    for (auto x : v) s += u16(x);
    add(ifd, tag, 3, uint32_t(v.size()), s);
  }
  void longs(int ifd, uint16_t tag, std::vector<uint32_t> v) {
    std::string s;
    for (auto x : v) s += u32(x);
    add(ifd, tag, 4, uint32_t(v.size()), s);
  }
  void rationals(int ifd, uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v, uint16_t type = 5) {
    std::string s;
    for (auto [n, d] : v) s += u32(n) + u32(d);
    add(ifd, tag, type, uint32_t(v.size()), s);
  }
  void pointer(int ifd, uint16_t tag, int target) {
    ifds_[size_t(ifd)].push_back({tag, 4, 1, u32(0), target});
  }

  std::string u16(uint16_t v) const {
    return le_ ? std::string{char(v), char(v >> 8)} : std::string{char(v >> 8), char(v)};
  }
  std::string u32(uint32_t v) const {
    return le_ ? std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}
               : std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  }

  // The TIFF structure: header, then each directory followed by its out-of-line values.
  std::string build() const {
    std::vector<uint32_t> offsets;
    uint32_t at = 8;
    for (const auto& ifd : ifds_) {
      offsets.push_back(at);
      at += 2 + 12 * uint32_t(ifd.size()) + 4;
      for (const auto& e : ifd)
        if (e.values.size() > 4) at += uint32_t((e.values.size() + 1) & ~size_t(1));
    }
    std::string out = le_ ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    out += u32(offsets[0]);
    for (size_t i = 0; i < ifds_.size(); ++i) {
      const auto& ifd = ifds_[i];
      uint32_t data = offsets[i] + 2 + 12 * uint32_t(ifd.size()) + 4;
      std::string tail;
      out += u16(uint16_t(ifd.size()));
      for (const auto& e : ifd) {
        out += u16(e.tag) + u16(e.type) + u32(e.count);
        std::string v = e.ifdRef >= 0 ? u32(offsets[size_t(e.ifdRef)]) : e.values;
        if (v.size() <= 4) {
          v.resize(4, '\0');
          out += v;
        } else {
          out += u32(data + uint32_t(tail.size()));
          tail += v;
          if (tail.size() & 1) tail += '\0';
        }
      }
      const int next = i < next_.size() ? next_[i] : -1;
      out += u32(next >= 0 ? offsets[size_t(next)] : 0);
      out += tail;
    }
    return out;
  }

private:
  bool le_;
  std::vector<std::vector<Entry>> ifds_;
  std::vector<int> next_;
};

} // namespace pm::test
