// SPDX-License-Identifier: GPL-3.0-or-later
// Splicing edits into packet text: the shared rules of the sidecar patcher and the develop
// settings' packet editing, so both remove an element and apply a batch of edits the same way.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pm::xmp {

// One replacement of text[start, end) by `replacement`; an insertion has start == end.
struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0; // exclusive
  std::string replacement;
};

// The text with every edit applied. Edits must not overlap; they are applied in offset order, and
// edits at the same offset in the order given.
std::string applyEdits(std::string_view text, std::vector<TextEdit> edits);

// Where removing an element that starts at `start` begins: back over the spaces and tabs of its
// indentation and over one line feed before them, unless that line feed ends a CR LF pair (a lone
// CR would be left behind).
std::size_t removalStart(std::string_view text, std::size_t start);

} // namespace pm::xmp
