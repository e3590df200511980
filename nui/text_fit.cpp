// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting text to widths.
#include "nui/text_fit.h"

namespace nui {
namespace {

// Shortens and wraps UTF-8 text to a width measured through Ctx. The cuts come from binary
// searches over the character boundaries of utf8Boundaries, which relies on longer pieces not
// being narrower. wrapText builds on prefixFittingWidth, and the face helpers keep measuring,
// fitting and drawing on the same font choice.
const std::string& ellipsis() {
  static const std::string e = "\xE2\x80\xA6"; // U+2026
  return e;
}

// Bold wins: text that is both bold and monospaced uses the proportional face.
bool useMono(bool bold, bool monospaced) {
  return monospaced && !bold;
}

} // namespace

// Lists the byte offset after each character, without 0 and ending with the size: "aé" gives 1 and
// 3. Empty text gives a single 0, so the result is never empty.
std::vector<size_t> utf8Boundaries(const std::string& text) {
  std::vector<size_t> b;
  for (size_t i = 1; i < text.size(); i++)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) b.push_back(i);
  b.push_back(text.size());
  return b;
}

float textWidthFace(Ctx& ctx, const std::string& text, float size, bool bold, bool monospaced) {
  return useMono(bold, monospaced) ? ctx.monoTextWidth(text, size) : ctx.textWidth(text, size, bold);
}

void drawTextFace(Ctx& ctx, float x, float y, const std::string& text, NVGcolor colour, float size, int align,
                  bool bold, bool monospaced) {
  if (useMono(bold, monospaced))
    ctx.monoText(x, y, text, colour, size, align);
  else
    ctx.text(x, y, text, colour, size, align, bold);
}

std::string fitTextFace(Ctx& ctx, const std::string& text, float width, float size, bool bold,
                        bool monospaced) {
  return useMono(bold, monospaced) ? ctx.fitMonoText(text, width, size)
                                   : ctx.fitText(text, width, size, bold);
}

size_t prefixFittingWidth(Ctx& ctx, const std::string& text, float width, float size, bool bold,
                          bool monospaced) {
  std::vector<size_t> b = utf8Boundaries(text);
  size_t lo = 0, hi = b.size();
  while (lo < hi) {
    // lo counts the characters known to fit. Rounding up is needed because lo = mid would
    // otherwise repeat forever at hi = lo + 1.
    size_t mid = (lo + hi + 1) / 2;
    if (textWidthFace(ctx, text.substr(0, b[mid - 1]), size, bold, monospaced) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  // At least the first character is returned even if it is too wide, so wrapText always moves
  // forward.
  return lo > 0 ? b[lo - 1] : b[0];
}

std::string ellipsizeStart(Ctx& ctx, const std::string& text, float width, float size, bool bold,
                           bool monospaced) {
  if (textWidthFace(ctx, text, size, bold, monospaced) <= width) return text;
  std::vector<size_t> starts = {0};
  for (size_t b : utf8Boundaries(text)) starts.push_back(b);
  // The first start whose tail fits; tails shrink as the start grows. The last start (n) is the
  // empty tail, so the search always ends.
  size_t lo = 0, hi = starts.size() - 1;
  while (lo < hi) {
    // Rounds down, since here it is hi that moves to mid.
    size_t mid = (lo + hi) / 2;
    if (textWidthFace(ctx, ellipsis() + text.substr(starts[mid]), size, bold, monospaced) <= width)
      hi = mid;
    else
      lo = mid + 1;
  }
  return ellipsis() + text.substr(starts[lo]);
}

std::string ellipsizeMiddle(Ctx& ctx, const std::string& text, float width, float size) {
  if (ctx.textWidth(text, size) <= width) return text;
  std::vector<size_t> b = {0};
  for (size_t x : utf8Boundaries(text)) b.push_back(x);
  size_t m = b.size();
  // Keeps k characters from both ends: "abcdefg" with k = 2 gives "ab…fg".
  auto candidate = [&](size_t k) { return text.substr(0, b[k]) + ellipsis() + text.substr(b[m - 1 - k]); };
  size_t lo = 0, hi = m / 2;
  // The ellipsis is returned even when it is itself wider than the width.
  if (ctx.textWidth(candidate(0), size) > width) return ellipsis();
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    // The offset test keeps the halves from overlapping: with three characters, mid = 2 would need
    // the head to end at 2 and the tail to start at 1.
    if (b[mid] <= b[m - 1 - mid] && ctx.textWidth(candidate(mid), size) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return candidate(lo);
}

std::vector<std::string> wrapText(Ctx& ctx, const std::string& text, float width, float size, bool bold,
                                  int maxLines, bool monospaced) {
  std::vector<std::string> lines;
  // Too narrow to wrap: the text comes back whole, with its line breaks, and maxLines is not
  // applied.
  if (width <= 8) {
    lines.push_back(text);
    return lines;
  }
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (para.empty()) {
      lines.push_back("");
    } else {
      std::string rest = para;
      while (!rest.empty()) {
        if (textWidthFace(ctx, rest, size, bold, monospaced) <= width) {
          lines.push_back(rest);
          break;
        }
        size_t j = prefixFittingWidth(ctx, rest, width, size, bold, monospaced);
        // The search for a space includes the character just after the fitting prefix. In "hello
        // world" with j = 5 it finds the space at 5, so the whole word stays on the line.
        size_t scan = std::min(rest.size() - 1, j) + 1;
        size_t p = rest.rfind(' ', scan - 1);
        // A space at 0 would make an empty line, so the word is cut at j instead.
        size_t cut = (p != std::string::npos && p > 0) ? p : j;
        lines.push_back(rest.substr(0, cut));
        size_t next = cut;
        while (next < rest.size() && rest[next] == ' ') next++;
        rest = rest.substr(next);
      }
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // A maxLines of 0 or less means no limit. Otherwise the last kept line gets an ellipsis and is
  // fitted again, as that may make it too wide.
  if (maxLines > 0 && int(lines.size()) > maxLines) {
    lines.resize(size_t(maxLines));
    lines.back() = fitTextFace(ctx, lines.back() + ellipsis(), width, size, bold, monospaced);
  }
  return lines;
}

} // namespace nui
