// SPDX-License-Identifier: GPL-3.0-or-later
// Shared internals of the localisation files: the table lookup and the printf conversion scan.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pm::l10n::detail {

// The current table's translation of a key, null when none (no table, empty key or text).
const std::string* lookup(std::string_view key);
// Plural lookup of an English plural format in a category (0 one ... 3 other).
const std::string* pluralLookup(const char* pluralFormat, int category);
// Logs a line once per process for the given key.
void logOnce(const std::string& key, const std::string& line);

enum class ArgClass { integer, integer64, character, floating, string };

struct Conversion {
  size_t begin = 0, end = 0; // the text from '%' to the conversion character, inclusive
  ArgClass cls = ArgClass::integer;
};

// The conversions of a printf format. With strict set, any '%' that is neither "%%" nor a
// conversion this scan understands makes the result false (for texts handed to vsnprintf).
bool scanConversions(std::string_view format, std::vector<Conversion>& out, bool strict);

} // namespace pm::l10n::detail
