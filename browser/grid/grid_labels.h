// SPDX-License-Identifier: GPL-3.0-or-later
// Text for the grid's labels: middle ellipsis that never splits a grapheme cluster, and integers
// with the user's digit grouping.
//
// How the view uses it: the section headers (grid_headers.h) and the cell captions call
// ellipsizeMiddle / ellipsizeMiddleMeasured with the width they have, and formatGroupedInteger
// for counts. Everything here is pure apart from the process-wide grouping symbols, which are
// read once, thread-safely, on first use. Callable from any thread.
//
// Not the same rule as nui::ellipsizeMiddle (text_fit.h), which keeps equally many code points
// at both ends: here the kept count is in UTF-16 units, the head is one unit longer when the
// count is odd, and both ends grow to whole clusters. Both are kept; each has its callers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace nui {
class Ctx;
}

namespace pmg {

// Digit grouping of a locale: the thousands separator as UTF-8 and the group sizes counted from
// the right (signed bytes, the last one repeating; 0, negative or 127 ends grouping).
struct GroupingSymbols {
  std::string separator;
  std::string grouping;
};

// The grouping of the named locale ("" = the user's default); empty for a locale the system
// lacks. Never changes the process's locale.
GroupingSymbols groupingSymbolsOfLocale(const char* name);
// The user's default grouping, read once per process on first use.
const GroupingSymbols& groupingSymbols();

// n in decimal with the user's grouping (or the given one); "-" in front of negatives, the most
// negative value included.
std::string formatGroupedInteger(int64_t n);
std::string formatGroupedInteger(int64_t n, const GroupingSymbols& symbols);

// Width of a UTF-8 text in points.
using TextMeasure = std::function<float(const std::string&)>;

// [start, end) of the grapheme cluster holding the UTF-16 unit at index (surrogate pairs,
// combining marks, variation selectors and ZWJ sequences stay together).
std::pair<size_t, size_t> clusterAround(std::u16string_view text16, size_t index);
// The text shortened in the middle to about keep UTF-16 units (head one longer when odd), as
// UTF-8 with "…" in the cut.
std::string middleEllipsisCandidate(std::u16string_view text16, size_t keep);
// The text when it fits maxWidth, else the longest middle-shortened form that fits, else "…".
std::string ellipsizeMiddleMeasured(const std::string& text, float maxWidth, const TextMeasure& measure);
// The same measured in the regular face at fontSize.
std::string ellipsizeMiddle(nui::Ctx& ctx, const std::string& text, float fontSize, float maxWidth);

} // namespace pmg
