// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting text to widths: line breaking, shortening at the start or in the middle, in the
// proportional or the monospaced face. Cuts always fall on code-point boundaries.
#pragma once

#include "nui/ctx.h"

#include <string>
#include <vector>

namespace nui {

// Byte offsets 1..n-1 that start a code point, followed by n (the length); 0 is not listed.
std::vector<size_t> utf8Boundaries(const std::string& text);

// The face is monospaced only when monospaced is asked for and bold is not.
float textWidthFace(Ctx& ctx, const std::string& text, float size, bool bold, bool monospaced);
void drawTextFace(Ctx& ctx, float x, float y, const std::string& text, NVGcolor colour, float size, int align,
                  bool bold, bool monospaced);
std::string fitTextFace(Ctx& ctx, const std::string& text, float width, float size, bool bold,
                        bool monospaced);

// Byte length of the longest prefix no wider than width; at least one code point.
size_t prefixFittingWidth(Ctx& ctx, const std::string& text, float width, float size, bool bold,
                          bool monospaced);
// "…" followed by the longest tail that fits (the text itself when it fits).
std::string ellipsizeStart(Ctx& ctx, const std::string& text, float width, float size, bool bold,
                           bool monospaced);
// Equally many code points kept at both ends around "…" (proportional face, regular).
std::string ellipsizeMiddle(Ctx& ctx, const std::string& text, float width, float size);
// Lines of at most width, broken at spaces or, for a longer word, after its longest fitting
// prefix; line feeds start new paragraphs. maxLines > 0 keeps that many, the last ending in "…".
std::vector<std::string> wrapText(Ctx& ctx, const std::string& text, float width, float size, bool bold,
                                  int maxLines, bool monospaced);

} // namespace nui
