// SPDX-License-Identifier: GPL-3.0-or-later
// The few text helpers the sidecar code needs, in one place so each reader uses the same rules.
#pragma once

#include <string>
#include <string_view>

namespace pm::xmp::util {

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool isValidUtf8(std::string_view bytes);
// Without leading and trailing Unicode white space (U+0009-000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string trimWhitespace(std::string_view text);
// A-Z lower-cased, other bytes unchanged.
std::string asciiLowercase(std::string_view text);
// Unicode lower case (invariant locale).
std::string lowercase(std::string_view text);

} // namespace pm::xmp::util
