// SPDX-License-Identifier: GPL-3.0-or-later
// The small JSON reader of the mask-list and spot-list texts: recursive descent over UTF-8 into a
// tree of MaskJsonValue, a nesting limit, a bounded number syntax read as in the C locale, and the
// first fault kept as "<message> (offset N)". No state beyond one parse; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::editor {

// Every value counts one level, scalars included: the root is level 1.
inline constexpr int32_t kMaskJsonMaxDepth = 64;
// A longer run of number characters is refused rather than copied.
inline constexpr size_t kMaskJsonMaxNumberLength = 40;

struct MaskJsonValue {
  enum Kind : int32_t { kNull = 0, kBool = 1, kNumber = 2, kText = 3, kArray = 4, kObject = 5 };

  int32_t kind = kNull;
  double number = 0;
  bool flag = false;
  std::string text;
  std::vector<MaskJsonValue> elements;
  std::vector<std::pair<std::string, MaskJsonValue>> members; // document order, duplicates kept

  // The first member of the key (byte for byte); null when this is not an object or has none.
  const MaskJsonValue* find(std::string_view key) const;
  // The member as a number: a number its value, a boolean 1 or 0, anything else the fallback.
  double numberOr(std::string_view key, double fallback) const;
};

// Parses in place over the caller's text, which must outlive the parser.
class MaskJsonParser {
public:
  explicit MaskJsonParser(std::string_view text)
      : start_(text.data()), pos_(text.data()), end_(text.data() + text.size()) {}

  // One value at the position (leading white space skipped); the position ends just behind it.
  bool parseValue(MaskJsonValue& out);
  // A string that starts exactly at the position.
  bool parseString(std::string& out);
  // Spaces, tabs, line feeds and carriage returns; nothing else.
  void skipSpaces();

  bool atEnd() const { return pos_ >= end_; }
  size_t offset() const { return size_t(pos_ - start_); }
  // The first fault of the parse, "<message> (offset N)"; empty while none.
  const std::string& error() const { return error_; }

private:
  bool fail(const char* message, const char* at);
  bool parseObject(MaskJsonValue& out);
  bool parseArray(MaskJsonValue& out);
  bool parseNumber(MaskJsonValue& out);
  bool parseWord(MaskJsonValue& out, std::string_view word, const char* message);
  bool parseUnicodeEscape(std::string& out);

  const char* start_;
  const char* pos_;
  const char* end_;
  int32_t depth_ = 0;
  std::string error_;
};

// One value that fills the whole text, white space around it allowed: the readers' first step.
// False with the first fault in *error (when given): "the text is empty", the parser's own, or
// "trailing characters after the value (offset N)".
bool parseMaskJsonText(std::string_view text, MaskJsonValue& root, std::string* error);

} // namespace pm::editor
