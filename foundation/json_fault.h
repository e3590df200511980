// SPDX-License-Identifier: GPL-3.0-or-later
// What the JSON reader refuses in a text and where, said for a person (a damaged settings file,
// a value typed on a command line).
#pragma once

#include <string>
#include <string_view>

namespace vxjson {

// The first fault vxjson::parse finds in the text, in English: "the file is empty", or what is
// wrong with its line, column and byte offset and what stands there ("a NUL byte", "the byte
// 0xFF", "'x'", or the end of the text). Empty when the text parses.
std::string describeFault(std::string_view text);

} // namespace vxjson
