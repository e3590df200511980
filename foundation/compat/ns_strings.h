// SPDX-License-Identifier: GPL-3.0-or-later
// Lexical path-string and text operations of the compatibility layer (no file-system access).
//
// "/" is the only path separator. These operations do not normalise; pm::path does that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ns::path {

// The last component, trailing separators ignored: "a/b/" gives "b", "/" gives "".
std::string lastPathComponent(std::string_view path);
// The last component's extension without the dot; "" for ".profile" and "name.".
std::string pathExtension(std::string_view path);
// The path without its last component: "/x" gives "/", "file" gives "".
std::string deletingLastPathComponent(std::string_view path);
// The path without the last component's extension: "a/b.c.d" gives "a/b.c".
std::string deletingPathExtension(std::string_view path);
// The path, a "/" unless it already ends in one, and the component; an empty path gives the
// component alone.
std::string appendingPathComponent(std::string_view path, std::string_view component);

} // namespace ns::path

namespace ns::text {

std::string joined(const std::vector<std::string>& parts, std::string_view separator);
// Empty pieces stay; an empty separator gives the whole text as the one element.
std::vector<std::string> split(std::string_view text, std::string_view separator);
// Left to right, non-overlapping; an empty target gives the text unchanged.
std::string replacingOccurrences(std::string_view text, std::string_view target,
                                 std::string_view replacement);
// Removes from both ends every byte that occurs in the set.
std::string trimmed(std::string_view text, std::string_view set);
// Base-10 integer at the start of the text, clamped to the 32-bit range; 0 without digits.
int32_t intValue(std::string_view text);

} // namespace ns::text

namespace pm::text {

// Copies with only the bytes A-Z (a-z) changed; UTF-8 sequences pass unchanged.
std::string asciiLowercase(std::string_view text);
std::string asciiUppercase(std::string_view text);

} // namespace pm::text
