// SPDX-License-Identifier: GPL-3.0-or-later
// A bounds-checked cursor over file bytes; a read past the end raises MalformedImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace vxlib::imageio {

// Bad input inside a container parser. Caught by the parser's public function and turned into
// its result; it never leaves this layer.
struct MalformedImage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Not thread safe; cheap to copy (a view and a position).
class ByteStream {
public:
  ByteStream() = default;
  ByteStream(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  size_t size() const { return size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  const uint8_t* data() const { return data_; }
  const uint8_t* current() const { return data_ + pos_; }

  void seek(size_t position) {
    if (position > size_) throw MalformedImage("offset beyond the end");
    pos_ = position;
  }
  void skip(size_t n) {
    check(n);
    pos_ += n;
  }
  bool has(size_t n) const { return n <= remaining(); }

  uint8_t u8() {
    check(1);
    return data_[pos_++];
  }
  uint16_t u16be() {
    check(2);
    const uint16_t v = uint16_t(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint16_t u16le() {
    check(2);
    const uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  uint32_t u24le() {
    check(3);
    const uint32_t v =
        uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16;
    pos_ += 3;
    return v;
  }
  uint32_t u32be() {
    check(4);
    const uint32_t v = uint32_t(data_[pos_]) << 24 | uint32_t(data_[pos_ + 1]) << 16 |
                       uint32_t(data_[pos_ + 2]) << 8 | uint32_t(data_[pos_ + 3]);
    pos_ += 4;
    return v;
  }
  uint32_t u32le() {
    check(4);
    const uint32_t v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 |
                       uint32_t(data_[pos_ + 2]) << 16 | uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
  }
  // The next n bytes as a view (the stream moves past them).
  std::string_view bytes(size_t n) {
    check(n);
    std::string_view v(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return v;
  }
  // A stream over the next n bytes (this stream moves past them).
  ByteStream sub(size_t n) {
    check(n);
    ByteStream s(data_ + pos_, n);
    pos_ += n;
    return s;
  }
  bool startsWith(std::string_view magic) const {
    return has(magic.size()) &&
           std::string_view(reinterpret_cast<const char*>(data_ + pos_), magic.size()) == magic;
  }

private:
  void check(size_t n) const {
    if (n > size_ - pos_) throw MalformedImage("truncated data");
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

} // namespace vxlib::imageio
