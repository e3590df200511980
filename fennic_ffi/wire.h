// SPDX-License-Identifier: GPL-3.0-or-later
// Plain byte records between the bridge and its helper: a writer that appends values and a reader
// that checks every read against what is left (a short or damaged record reads as a failure,
// never past its end).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace fennic {

class WireWriter {
public:
  template <typename T> void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
  }
  void putBytes(const void* data, size_t size) {
    put(uint64_t(size));
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void putText(const std::string& text) { putBytes(text.data(), text.size()); }
  template <typename T> void putVector(const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    putBytes(values.data(), values.size() * sizeof(T));
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
};

class WireReader {
public:
  WireReader(const uint8_t* data, size_t size) : at_(data), left_(size) {}
  explicit WireReader(const std::vector<uint8_t>& bytes) : WireReader(bytes.data(), bytes.size()) {}

  // False (and the reader failed for good) when fewer bytes are left than the value takes.
  template <typename T> bool get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!take(sizeof value)) return false;
    std::memcpy(&value, at_ - sizeof value, sizeof value);
    return true;
  }
  bool getText(std::string& text) {
    uint64_t n = 0;
    if (!get(n) || !take(n)) return false;
    text.assign(reinterpret_cast<const char*>(at_ - n), size_t(n));
    return true;
  }
  template <typename T> bool getVector(std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    uint64_t n = 0;
    if (!get(n) || n % sizeof(T) != 0 || !take(n)) return false;
    values.resize(size_t(n / sizeof(T)));
    if (n) std::memcpy(values.data(), at_ - n, size_t(n));
    return true;
  }
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && left_ == 0; }

private:
  bool take(uint64_t n) {
    if (!ok_ || n > left_) return ok_ = false;
    at_ += n;
    left_ -= size_t(n);
    return true;
  }
  const uint8_t* at_;
  size_t left_;
  bool ok_ = true;
};

} // namespace fennic
