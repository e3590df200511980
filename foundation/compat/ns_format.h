// SPDX-License-Identifier: GPL-3.0-or-later
// ns::format: printf-style formatting with the object conversion "%@", over typed arguments.
//
// Length modifiers in the format ("l", "ll", "z", ...) are ignored and replaced by the
// formatter's own, so "%ld" or "%zu" work whatever the argument's type; "%@" prints any
// argument as text. Missing arguments read as zero; unknown conversions are copied.
#pragma once

#include "foundation/compat/ns_any.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace ns {

struct FormatArg;

namespace detail {
template <class T>
concept Enumeration = std::is_enum_v<T>;
template <class T>
concept NotChar = !std::same_as<std::remove_cv_t<T>, char>;
// A call with one span (or vector) of records goes to the record form, not the typed one.
template <class... Args>
concept NotOneRecordSpan =
    !(sizeof...(Args) == 1 && (std::is_convertible_v<Args, std::span<const FormatArg>> && ...));
} // namespace detail

// One argument of a formatting call; only the slot of the kind is set.
struct FormatArg {
  enum Kind : int32_t { Signed = 0, Unsigned = 1, Real = 2, Text = 3, Pointer = 4 };

  int32_t kind = Signed;
  int64_t integer = 0;
  uint64_t unsignedInteger = 0;
  double real = 0.0;
  std::string text;
  const void* pointer = nullptr;

  FormatArg() = default;
  template <std::same_as<bool> B> FormatArg(B flag) : kind(Unsigned), unsignedInteger(flag ? 1 : 0) {}
  template <std::signed_integral I> FormatArg(I value) : kind(Signed), integer(value) {}
  template <detail::UnsignedNotBool U> FormatArg(U value) : kind(Unsigned), unsignedInteger(value) {}
  template <detail::Enumeration E>
  FormatArg(E value) : FormatArg(static_cast<std::underlying_type_t<E>>(value)) {}
  template <std::floating_point F> FormatArg(F value) : kind(Real), real(static_cast<double>(value)) {}
  FormatArg(const char* value) : kind(Text), text(value ? value : "(null)") {}
  FormatArg(char* value) : FormatArg(static_cast<const char*>(value)) {}
  FormatArg(std::nullptr_t) : kind(Pointer) {}
  FormatArg(std::string value) : kind(Text), text(std::move(value)) {}
  FormatArg(std::string_view value) : kind(Text), text(value) {}
  // A value prints as its description.
  FormatArg(const Any& value) : kind(Text), text(value.description()) {}
  template <detail::NotChar P> FormatArg(P* value) : kind(Pointer), pointer(value) {}
};

// Formats with the given argument records. A null format gives the empty text.
std::string format(const char* format, std::span<const FormatArg> args);

// Typed front end: each argument becomes one FormatArg.
template <class... Args>
requires detail::NotOneRecordSpan<Args...> std::string format(const char* fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return format(fmt, std::span<const FormatArg>());
  } else {
    const FormatArg records[] = {FormatArg(args)...};
    return format(fmt, std::span<const FormatArg>(records));
  }
}

// The format with one text argument (its "%@" takes the text).
std::string formatWithString(const char* fmt, std::string_view text);
// The format with one unsigned argument.
std::string formatWithUnsigned(const char* fmt, uint32_t value);

} // namespace ns
