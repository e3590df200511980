// SPDX-License-Identifier: GPL-3.0-or-later
// ns::Any, the loosely typed property-list value, and ns::Dict, its string-keyed dictionary.
//
// A value keeps one slot per scalar kind and one shared, reference-counted payload for the
// container kinds (Data, Array, Dictionary). Copying shares the payload; nothing hands out a
// writable view of it, so a payload never changes after the value that made it was built.
// Every accessor answers for every kind and never fails.
//
// Threading: a value and its payload may be read from many threads at once (the payload's
// count is atomic); writing one value or dictionary while another thread reads it needs the
// caller's own lock.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ns {

namespace detail {
template <class T>
concept UnsignedNotBool = std::unsigned_integral<T> && !std::same_as<T, bool>;
} // namespace detail

class Dict;

class Any {
public:
  enum class Kind : uint32_t {
    Null = 0,
    Bool = 1,
    Int = 2,
    UInt = 3,
    Double = 4,
    String = 5,
    Data = 6,
    Array = 7,
    Dictionary = 8,
  };

  // Only the slot of the current kind is meaningful; the others stay zero or empty.
  Kind kind = Kind::Null;
  int64_t integer = 0;          // Bool (0 or 1) and Int
  uint64_t unsignedInteger = 0; // UInt
  double real = 0.0;            // Double
  std::string text;             // String
  // Data: std::vector<uint8_t>; Array: std::vector<Any>; Dictionary: Dict. Shared, never written.
  std::shared_ptr<const void> payload;

  Any() = default;
  // Only a real bool makes a Bool (a pointer must not silently become one).
  template <std::same_as<bool> B> Any(B flag) : kind(Kind::Bool), integer(flag ? 1 : 0) {}
  template <std::signed_integral I> Any(I value) : kind(Kind::Int), integer(value) {}
  template <detail::UnsignedNotBool U> Any(U value) : kind(Kind::UInt), unsignedInteger(value) {}
  template <std::floating_point F> Any(F value) : kind(Kind::Double), real(static_cast<double>(value)) {}
  Any(std::string value) : kind(Kind::String), text(std::move(value)) {}
  Any(std::string_view value) : kind(Kind::String), text(value) {}
  Any(const char* value); // a null pointer makes Null
  Any(std::vector<uint8_t> bytes);
  Any(std::vector<Any> elements);
  Any(const Dict& dictionary);
  Any(Dict&& dictionary);

  Any(const Any&) = default;
  Any& operator=(const Any&) = default;
  // Takes every slot and the payload; the source is left with an empty payload.
  Any(Any&& other) noexcept;
  Any& operator=(Any&& other) noexcept;

  bool boolValue() const;
  int64_t integerValue() const;
  uint64_t unsignedIntegerValue() const;
  double doubleValue() const;
  std::string stringValue() const;
  std::string description() const;

  // Views of the payload; for any other kind a process-wide empty container. Never null.
  const std::vector<Any>& arrayValue() const;
  const Dict& dictionaryValue() const;
  const std::vector<uint8_t>& dataValue() const;

  // Copy of a dictionary member, or Null (also for every kind but Dictionary).
  Any objectForKey(std::string_view key) const;
  Any objectForKey(const char* key) const; // a null key is the empty key
  // Copy of an array element, or Null when the index is past the end or this is no Array.
  Any objectAtIndex(uint64_t index) const;
  // Whether the value answers the named selector-style accessor ("count", "intValue", ...).
  bool respondsTo(const char* name) const;

  bool isNull() const { return kind == Kind::Null; }

  friend bool operator==(const Any& a, const Any& b);
};

// A dictionary ordered by key bytes. Values are ns::Any; keys may hold any bytes.
class Dict {
public:
  using Map = std::map<std::string, Any, std::less<>>;
  using const_iterator = Map::const_iterator;
  using iterator = Map::iterator;
  using value_type = Map::value_type;

  Dict() = default;
  Dict(std::initializer_list<value_type> entries) : entries_(entries) {}

  // Writable reference to the value under the key, inserting Null first when absent.
  Any& operator[](const char* key); // a null key is the empty key
  Any& operator[](std::string_view key);
  // Copy of the value under the key, or Null.
  Any get(std::string_view key) const;
  Any get(const char* key) const; // a null key is the empty key

  // Inserts or replaces.
  void set(std::string_view key, Any value);
  // Sets every entry of `over`, in one walk through both (each is in key order): a key already
  // here takes over's value, any other is inserted where the walk is.
  void setAll(const Dict& over);
  // Removes the key; an absent key is no change. Returns whether something was removed.
  bool erase(std::string_view key);
  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }
  const Any* find(std::string_view key) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }

  friend bool operator==(const Dict& a, const Dict& b);

private:
  Map entries_;
};

} // namespace ns
