// SPDX-License-Identifier: GPL-3.0-or-later
// Splicing edits into packet text.
#include "xmp/text_edits.h"

#include <algorithm>
#include <cassert>

namespace pm::xmp {

std::string applyEdits(std::string_view text, std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
  std::string out;
  std::size_t grows = 0;
  for (const auto& e : edits) grows += e.replacement.size();
  out.reserve(text.size() + grows);
  std::size_t at = 0;
  for (const auto& e : edits) {
    assert(e.start >= at && e.end >= e.start && e.end <= text.size()); // never overlapping
    out.append(text.substr(at, e.start - at));
    out += e.replacement;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

std::size_t removalStart(std::string_view text, std::size_t start) {
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  if (start > 0 && text[start - 1] == '\n' && !(start > 1 && text[start - 2] == '\r')) --start;
  return start;
}

} // namespace pm::xmp
