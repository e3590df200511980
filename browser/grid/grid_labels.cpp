// SPDX-License-Identifier: GPL-3.0-or-later
// Middle ellipsis over grapheme clusters and digit grouping for the grid's labels.
#include "browser/grid/grid_labels.h"

#include "foundation/text.h"
#include "nui/ctx.h"

#include <algorithm>
#include <charconv>
#include <locale>
#include <stdexcept>
#include <vector>

namespace pmg {

namespace grid_labels_detail {

constexpr char kEllipsis[] = "\xE2\x80\xA6"; // U+2026

// Combining mark blocks and variation selectors. All of them lie below U+10000, so a single UTF-16
// unit is enough to decide.
bool isMark(char16_t u) {
  return (u >= 0x0300 && u <= 0x036F) || (u >= 0x1AB0 && u <= 0x1AFF) || (u >= 0x1DC0 && u <= 0x1DFF) ||
         (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xFE20 && u <= 0xFE2F);
}
bool isZwj(char16_t u) {
  return u == 0x200D;
}
bool isHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// A surrogate pair starts at i.
bool pairAt(std::u16string_view t, size_t i) {
  // Both halves are required; a lone high surrogate counts as one unit.
  return i + 1 < t.size() && isHighSurrogate(t[i]) && isLowSurrogate(t[i + 1]);
}

std::string codePointToUtf8(char32_t c) {
  std::u16string units;
  // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    units.push_back(char16_t(0xD800 + (c >> 10)));
    units.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  } else {
    units.push_back(char16_t(c));
  }
  return pm::text::wideToUtf8(units);
}

} // namespace grid_labels_detail

// A null name means the user's locale, as "" does. The wide facet is read because a separator such
// as a no-break space may not fit in one char of a multibyte encoding.
GroupingSymbols groupingSymbolsOfLocale(const char* name) {
  GroupingSymbols symbols;
  try {
    std::locale loc(name ? name : "");
    const auto& punct = std::use_facet<std::numpunct<wchar_t>>(loc);
    wchar_t sep = punct.thousands_sep();
    if (sep != 0) symbols.separator = grid_labels_detail::codePointToUtf8(char32_t(sep));
    symbols.grouping = punct.grouping();
  } catch (const std::exception&) {
    // The system lacks the locale: group nothing.
    return {};
  }
  return symbols;
}

const GroupingSymbols& groupingSymbols() {
  // Built once on first use; a later change of the locale is not picked up.
  static const GroupingSymbols symbols = groupingSymbolsOfLocale("");
  return symbols;
}

std::string formatGroupedInteger(int64_t n) {
  return formatGroupedInteger(n, groupingSymbols());
}

std::string formatGroupedInteger(int64_t n, const GroupingSymbols& symbols) {
  // Negating as unsigned keeps the smallest int64_t defined, since its magnitude does not fit the
  // signed type.
  uint64_t magnitude = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
  std::string digits(buffer, end);
  std::string out;
  if (symbols.grouping.empty() || symbols.separator.empty()) {
    out = digits;
  } else {
    size_t r = digits.size();
    size_t k = 0;
    std::vector<std::string_view> groups; // right to left
    while (true) {
      // Each byte of grouping is a group size counted from the right, and the last one repeats.
      // For 1234567, sizes {3} give 1,234,567 and {3, 2} give 12,34,567.
      int g = static_cast<signed char>(symbols.grouping[std::min(k, symbols.grouping.size() - 1)]);
      // A size of 0 or less, or 127, ends the grouping. The test r <= g puts the remaining digits
      // in the last group, so 123 gets no leading separator.
      if (g <= 0 || g == 127 || size_t(g) >= r) {
        groups.emplace_back(digits.data(), r);
        break;
      }
      r -= size_t(g);
      groups.emplace_back(digits.data() + r, size_t(g));
      ++k;
    }
    for (size_t i = groups.size(); i-- > 0;) {
      out.append(groups[i]);
      if (i > 0) out += symbols.separator;
    }
  }
  // Added after grouping, so that the sign is not counted as a digit.
  if (n < 0) out.insert(out.begin(), '-');
  return out;
}

// Returns the half-open range of units around index; an index past the end means the last unit.
std::pair<size_t, size_t> clusterAround(std::u16string_view t, size_t index) {
  using namespace grid_labels_detail;
  size_t n = t.size();
  if (n == 0) return {0, 0};
  size_t i = std::min(index, n - 1);
  while (i > 0) {
    char16_t u = t[i];
    if (isLowSurrogate(u) || isMark(u) || isZwj(u) || isZwj(t[i - 1]))
      --i;
    else
      break;
  }
  size_t j = pairAt(t, i) ? i + 2 : i + 1;
  // A unit after a joiner belongs to the cluster, and a pair is taken whole: pair, joiner, pair
  // gives {0, 5} from any index inside it.
  while (j < n) {
    if (isMark(t[j]) || isZwj(t[j]))
      j += 1;
    else if (isZwj(t[j - 1]))
      j += pairAt(t, j) ? 2 : 1;
    else
      break;
  }
  return {i, std::min(n, j)};
}

std::string middleEllipsisCandidate(std::u16string_view t, size_t keep) {
  size_t n = t.size();
  if (keep >= n) return pm::text::wideToUtf8(t);
  // The odd unit goes to the head: 5 of "abcdefgh" gives "abc…gh". Both cuts then move outwards to
  // cluster borders, so more than keep units may remain.
  size_t head = (keep + 1) / 2;
  size_t tail = keep - head;
  size_t headEnd = head == 0 ? 0 : clusterAround(t, head - 1).second;
  size_t tailStart = n - tail;
  if (tail > 0) tailStart = clusterAround(t, tailStart).first;
  // Widened clusters can meet or overlap; the tail is then dropped so that no text appears twice.
  if (headEnd < tailStart)
    return pm::text::wideToUtf8(t.substr(0, headEnd)) + grid_labels_detail::kEllipsis +
           pm::text::wideToUtf8(t.substr(tailStart));
  return pm::text::wideToUtf8(t.substr(0, std::min(n, headEnd))) + grid_labels_detail::kEllipsis;
}

std::string ellipsizeMiddleMeasured(const std::string& text, float maxWidth, const TextMeasure& measure) {
  if (measure(text) <= maxWidth) return text;
  std::u16string t = pm::text::utf8ToWide(text);
  if (t.empty()) return text;
  // Returned when no candidate fits, even if the ellipsis itself is wider than maxWidth.
  std::string best = grid_labels_detail::kEllipsis;
  // Bisection over kept units; clusters make the width only roughly monotone, which is enough.
  int64_t lo = 0, hi = int64_t(t.size()) - 1;
  while (lo <= hi) {
    // If up to 4 of 8 units fit, k runs 3, 5, 4 and the candidate for 4 is kept.
    int64_t k = (lo + hi) / 2;
    std::string candidate = middleEllipsisCandidate(t, size_t(k));
    if (measure(candidate) <= maxWidth) {
      best = std::move(candidate);
      lo = k + 1;
    } else {
      if (k == 0) break;
      hi = k - 1;
    }
  }
  return best;
}

// Measures with both style flags false, so the width holds only for text drawn the same way at
// this size.
std::string ellipsizeMiddle(nui::Ctx& ctx, const std::string& text, float fontSize, float maxWidth) {
  return ellipsizeMiddleMeasured(
      text, maxWidth, [&](const std::string& s) { return ctx.textWidth(s, fontSize, false, false); });
}

} // namespace pmg
