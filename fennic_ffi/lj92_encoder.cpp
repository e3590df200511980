// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless JPEG encoding: predictor 1 differences, a per-stream optimal Huffman table
// limited to 16-bit codes, byte stuffing.
#include "fennic_ffi/lj92_encoder.h"

#include <algorithm>
#include <array>

namespace fennic {

namespace {

// Difference categories SSSS 0..16.
constexpr int kSymbols = 17;

struct HuffTable {
  std::array<uint8_t, 17> bits{}; // bits[l]: number of codes of length l (1..16)
  std::vector<uint8_t> values;    // symbols by increasing code length
  std::array<uint16_t, kSymbols> code{};
  std::array<uint8_t, kSymbols> length{};
};

// Code lengths from symbol frequencies by the procedure of T.81 Annex K.2, with one
// reserved symbol so no code is all ones, then limited to 16 bits (Annex K.3).
HuffTable buildTable(const std::array<uint64_t, kSymbols>& counts) {
  constexpr int kAll = kSymbols + 1; // + reserved symbol
  std::array<uint64_t, kAll> freq{};
  for (int i = 0; i < kSymbols; ++i) freq[i] = counts[i];
  freq[kSymbols] = 1;
  std::array<int, kAll> codesize{};
  std::array<int, kAll> others;
  others.fill(-1);
  for (;;) {
    int c1 = -1, c2 = -1;
    for (int i = 0; i < kAll; ++i) // least frequency; ties go to the larger index
      if (freq[i] && (c1 < 0 || freq[i] <= freq[c1])) c1 = i;
    for (int i = 0; i < kAll; ++i)
      if (freq[i] && i != c1 && (c2 < 0 || freq[i] <= freq[c2])) c2 = i;
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++codesize[c1];
    while (others[c1] >= 0) {
      c1 = others[c1];
      ++codesize[c1];
    }
    others[c1] = c2;
    ++codesize[c2];
    while (others[c2] >= 0) {
      c2 = others[c2];
      ++codesize[c2];
    }
  }
  std::array<int, 40> bits{};
  for (int i = 0; i < kAll; ++i)
    if (codesize[i]) ++bits[codesize[i]];
  for (int i = 39; i > 16; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
  int longest = 16;
  while (bits[longest] == 0) --longest;
  bits[longest] -= 1; // drop the reserved code

  HuffTable t;
  for (int l = 1; l <= 16; ++l) t.bits[l] = uint8_t(bits[l]);
  // Symbols in order of their unlimited code size; the limited lengths follow that order.
  for (int size = 1; size < 40; ++size)
    for (int s = 0; s < kSymbols; ++s)
      if (codesize[s] == size) t.values.push_back(uint8_t(s));
  uint16_t code = 0;
  size_t k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int n = 0; n < t.bits[l]; ++n, ++k) {
      t.code[t.values[k]] = code++;
      t.length[t.values[k]] = uint8_t(l);
    }
    code <<= 1;
  }
  return t;
}

class BitWriter {
public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = uint8_t((acc_ << 1) | ((value >> i) & 1));
      if (++filled_ == 8) emit();
    }
  }
  void flush() {
    while (filled_ != 0) put(1, 1); // pad with one bits
  }

private:
  void emit() {
    out_.push_back(acc_);
    if (acc_ == 0xFF) out_.push_back(0x00); // byte stuffing
    acc_ = 0;
    filled_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int filled_ = 0;
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// Category and extra bits of one difference taken modulo 2^16.
inline void classify(uint32_t diff16, int& ssss, uint32_t& extra) {
  if (diff16 == 0x8000) {
    ssss = 16;
    extra = 0;
    return;
  }
  const int32_t d = diff16 < 0x8000 ? int32_t(diff16) : int32_t(diff16) - 65536;
  const uint32_t mag = uint32_t(d < 0 ? -d : d);
  ssss = mag == 0 ? 0 : 32 - __builtin_clz(mag);
  extra = d >= 0 ? uint32_t(d) : uint32_t(d + (1 << ssss) - 1);
}

// Calls fn(diff16) for every sample in scan order with the predictor-1 differences.
template <typename Fn>
void forEachDifference(const uint16_t* s, uint32_t width, uint32_t height, uint32_t comps, uint32_t precision,
                       Fn&& fn) {
  const size_t stride = size_t(width) * comps;
  const uint32_t initial = 1u << (precision - 1);
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* row = s + y * stride;
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < comps; ++c) {
        const size_t i = size_t(x) * comps + c;
        uint32_t pred;
        if (x > 0)
          pred = row[i - comps];
        else if (y > 0)
          pred = row[i - stride];
        else
          pred = initial;
        fn((uint32_t(row[i]) - pred) & 0xFFFF);
      }
    }
  }
}

} // namespace

bool lj92Encode(const uint16_t* samples, uint32_t width, uint32_t height, uint32_t components,
                uint32_t precision, std::vector<uint8_t>& out, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (samples == nullptr) return fail("no samples");
  if (precision < kLj92MinPrecision || precision > kLj92MaxPrecision) return fail("unsupported precision");
  if (components < 1 || components > kLj92MaxComponents) return fail("unsupported component count");
  if (width < 1 || width > 65535 || height < 1 || height > 65535) return fail("unsupported frame size");
  const size_t total = size_t(width) * height * components;
  const uint32_t limit = precision == 16 ? 0x10000u : (1u << precision);
  for (size_t i = 0; i < total; ++i)
    if (samples[i] >= limit) return fail("sample exceeds the precision");

  std::array<uint64_t, kSymbols> counts{};
  forEachDifference(samples, width, height, components, precision, [&](uint32_t d) {
    int ssss;
    uint32_t extra;
    classify(d, ssss, extra);
    ++counts[ssss];
  });
  const HuffTable table = buildTable(counts);

  std::vector<uint8_t> o;
  o.reserve(total + 256);
  o.insert(o.end(), {0xFF, 0xD8});
  o.insert(o.end(), {0xFF, 0xC3}); // SOF3: lossless, Huffman
  put16(o, 8 + 3 * components);
  o.push_back(uint8_t(precision));
  put16(o, height);
  put16(o, width);
  o.push_back(uint8_t(components));
  for (uint32_t c = 0; c < components; ++c) {
    o.push_back(uint8_t(c + 1));
    o.push_back(0x11); // sampling factors 1 x 1
    o.push_back(0);
  }
  o.insert(o.end(), {0xFF, 0xC4}); // DHT: one DC table shared by all components
  put16(o, 2 + 1 + 16 + table.values.size());
  o.push_back(0x00);
  for (int l = 1; l <= 16; ++l) o.push_back(table.bits[l]);
  o.insert(o.end(), table.values.begin(), table.values.end());
  o.insert(o.end(), {0xFF, 0xDA}); // SOS
  put16(o, 6 + 2 * components);
  o.push_back(uint8_t(components));
  for (uint32_t c = 0; c < components; ++c) {
    o.push_back(uint8_t(c + 1));
    o.push_back(0x00);
  }
  o.push_back(1); // predictor 1
  o.push_back(0);
  o.push_back(0); // no point transform
  BitWriter bits(o);
  forEachDifference(samples, width, height, components, precision, [&](uint32_t d) {
    int ssss;
    uint32_t extra;
    classify(d, ssss, extra);
    bits.put(table.code[ssss], table.length[ssss]);
    if (ssss > 0 && ssss < 16) bits.put(extra, ssss);
  });
  bits.flush();
  o.insert(o.end(), {0xFF, 0xD9});
  out.insert(out.end(), o.begin(), o.end());
  return true;
}

} // namespace fennic
