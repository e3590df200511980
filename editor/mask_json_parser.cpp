// SPDX-License-Identifier: GPL-3.0-or-later
// The mask JSON reader (see the header).
#include "editor/mask_json_parser.h"

#include "foundation/text.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace pm::editor {

namespace mask_json_parser_detail {

// A token of the form -?digits(.digits)? with at most 15 digits in all, the form the writers give:
// its digits as an integer are exact in a double, and so is the power of ten, so one division
// gives the correctly rounded value, the one from_chars gives. False for any other token.
bool plainDecimal(const char* first, const char* last, double& value) {
  static constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = first;
  const bool negative = p < last && *p == '-';
  if (negative) ++p;
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  const char* integerStart = p;
  while (p < last && *p >= '0' && *p <= '9') digits = digits * 10 + uint64_t(*p++ - '0'), ++count;
  if (p == integerStart) return false;
  if (p < last && *p == '.') {
    const char* fractionStart = ++p;
    while (p < last && *p >= '0' && *p <= '9') digits = digits * 10 + uint64_t(*p++ - '0'), ++count;
    decimals = int(p - fractionStart);
    if (decimals == 0) return false;
  }
  if (p != last || count > 15) return false;
  value = double(digits) / kPowers[decimals];
  if (negative) value = -value;
  return true;
}

bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at p (the caller checked they exist), or -1.
int32_t unitAt(const char* p) {
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// strtod in the C locale whatever the process's locale; *used is the count of characters it read.
double strtodC(const char* text, size_t* used) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  char* stop = nullptr;
  const double v = cLocale ? strtod_l(text, &stop, cLocale) : 0.0;
  *used = cLocale && stop ? size_t(stop - text) : 0;
  return v;
}

} // namespace mask_json_parser_detail

const MaskJsonValue* MaskJsonValue::find(std::string_view key) const {
  if (kind != kObject) return nullptr;
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

double MaskJsonValue::numberOr(std::string_view key, double fallback) const {
  const MaskJsonValue* v = find(key);
  if (!v) return fallback;
  if (v->kind == kNumber) return v->number;
  if (v->kind == kBool) return v->flag ? 1.0 : 0.0;
  return fallback;
}

bool MaskJsonParser::fail(const char* message, const char* at) {
  if (error_.empty()) error_ = std::string(message) + " (offset " + std::to_string(size_t(at - start_)) + ")";
  return false;
}

void MaskJsonParser::skipSpaces() {
  while (pos_ < end_ && (*pos_ == ' ' || *pos_ == '\t' || *pos_ == '\n' || *pos_ == '\r')) ++pos_;
}

bool MaskJsonParser::parseValue(MaskJsonValue& out) {
  if (++depth_ > kMaskJsonMaxDepth) return fail("nesting deeper than 64", pos_);
  skipSpaces();
  if (atEnd()) return fail("unexpected end of text", pos_);
  bool ok = false;
  switch (*pos_) {
  case '{':
    ok = parseObject(out);
    break;
  case '[':
    ok = parseArray(out);
    break;
  case '"':
    out.kind = MaskJsonValue::kText;
    ok = parseString(out.text);
    break;
  case 't':
    ok = parseWord(out, "true", "expected 'true'");
    break;
  case 'f':
    ok = parseWord(out, "false", "expected 'false'");
    break;
  case 'n':
    ok = parseWord(out, "null", "expected 'null'");
    break;
  default:
    ok = parseNumber(out);
  }
  if (ok) --depth_;
  return ok;
}

// The word when it is spelled at the position; what follows it is the caller's to judge.
bool MaskJsonParser::parseWord(MaskJsonValue& out, std::string_view word, const char* message) {
  if (size_t(end_ - pos_) < word.size() || std::string_view(pos_, word.size()) != word)
    return fail(message, pos_);
  pos_ += word.size();
  if (word == "null") {
    out.kind = MaskJsonValue::kNull;
  } else {
    out.kind = MaskJsonValue::kBool;
    out.flag = word == "true";
  }
  return true;
}

bool MaskJsonParser::parseObject(MaskJsonValue& out) {
  ++pos_;
  out.kind = MaskJsonValue::kObject;
  skipSpaces();
  if (!atEnd() && *pos_ == '}') {
    ++pos_;
    return true;
  }
  for (;;) {
    skipSpaces();
    std::string key;
    if (!parseString(key)) return false;
    skipSpaces();
    if (atEnd() || *pos_ != ':') return fail("expected ':'", pos_);
    ++pos_;
    MaskJsonValue member;
    if (!parseValue(member)) return false;
    out.members.push_back({std::move(key), std::move(member)});
    skipSpaces();
    if (atEnd()) return fail("expected ',' or '}'", pos_);
    if (*pos_ == ',') {
      ++pos_;
      continue;
    }
    if (*pos_ == '}') {
      ++pos_;
      return true;
    }
    return fail("expected ',' or '}'", pos_);
  }
}

bool MaskJsonParser::parseArray(MaskJsonValue& out) {
  ++pos_;
  out.kind = MaskJsonValue::kArray;
  skipSpaces();
  if (!atEnd() && *pos_ == ']') {
    ++pos_;
    return true;
  }
  for (;;) {
    out.elements.emplace_back();
    if (!parseValue(out.elements.back())) return false;
    skipSpaces();
    if (atEnd()) return fail("expected ',' or ']'", pos_);
    if (*pos_ == ',') {
      ++pos_;
      continue;
    }
    if (*pos_ == ']') {
      ++pos_;
      return true;
    }
    return fail("expected ',' or ']'", pos_);
  }
}

bool MaskJsonParser::parseNumber(MaskJsonValue& out) {
  using namespace mask_json_parser_detail;
  const char* first = pos_;
  const char* last = pos_;
  while (last < end_ && isNumberChar(*last)) ++last;
  const size_t length = size_t(last - first);
  if (length == 0) return fail("unrecognised value", first);
  if (length > kMaskJsonMaxNumberLength) return fail("number longer than 40 characters", first);
  // The usual token reads whole with from_chars (correctly rounded, as strtod); the rest (a plus
  // sign, a prefix such as 1-2, out-of-range exponents) goes through strtod in the C locale.
  double value = 0;
  if (plainDecimal(first, last, value)) {
    out.kind = MaskJsonValue::kNumber;
    out.number = value;
    pos_ = last;
    return true;
  }
  const auto quick = std::from_chars(first, last, value);
  if (quick.ec != std::errc() || quick.ptr != last) {
    char token[kMaskJsonMaxNumberLength + 1];
    std::copy(first, last, token);
    token[length] = '\0';
    size_t used = 0;
    value = strtodC(token, &used);
    if (used == 0) return fail("unrecognised value", first);
  }
  if (!std::isfinite(value)) return fail("number out of range", first);
  out.kind = MaskJsonValue::kNumber;
  out.number = value;
  pos_ = last; // the whole token, also when only a prefix of it converted
  return true;
}

bool MaskJsonParser::parseString(std::string& out) {
  if (atEnd() || *pos_ != '"') return fail("expected a string", pos_);
  ++pos_;
  out.clear();
  while (pos_ < end_) {
    const char* run = pos_;
    while (pos_ < end_ && *pos_ != '"' && *pos_ != '\\') ++pos_;
    out.append(run, size_t(pos_ - run));
    if (pos_ >= end_) break;
    if (*pos_ == '"') {
      ++pos_;
      return true;
    }
    // A backslash.
    const char* escape = pos_;
    if (end_ - pos_ < 2) return fail("unterminated string", escape);
    const char letter = pos_[1];
    pos_ += 2;
    switch (letter) {
    case '"':
      out += '"';
      break;
    case '\\':
      out += '\\';
      break;
    case '/':
      out += '/';
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u':
      pos_ = escape;
      if (!parseUnicodeEscape(out)) return false;
      break;
    default:
      return fail("unknown escape", escape);
    }
  }
  return fail("unterminated string", pos_);
}

// \uXXXX at the position. Only a low surrogate (DC00-DFFF) escaped right after a high one
// completes a pair; any other surrogate becomes U+FFFD (the UTF-16 decoder's rule) and the next
// escape is read on its own.
bool MaskJsonParser::parseUnicodeEscape(std::string& out) {
  using namespace mask_json_parser_detail;
  const char* escape = pos_;
  const int32_t unit = end_ - pos_ >= 6 ? unitAt(pos_ + 2) : -1;
  if (unit < 0) return fail("malformed \\u escape", escape);
  pos_ += 6;
  char16_t units[2] = {char16_t(unit), 0};
  size_t count = 1;
  if (unit >= 0xD800 && unit <= 0xDBFF && end_ - pos_ >= 6 && pos_[0] == '\\' && pos_[1] == 'u') {
    const int32_t low = unitAt(pos_ + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      units[count++] = char16_t(low);
      pos_ += 6;
    }
  }
  out += pm::text::wideToUtf8(std::u16string_view(units, count));
  return true;
}

bool parseMaskJsonText(std::string_view text, MaskJsonValue& root, std::string* error) {
  auto failWith = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (text.empty()) return failWith("the text is empty");
  MaskJsonParser parser(text);
  if (!parser.parseValue(root)) return failWith(parser.error());
  parser.skipSpaces();
  if (!parser.atEnd())
    return failWith("trailing characters after the value (offset " + std::to_string(parser.offset()) + ")");
  return true;
}

} // namespace pm::editor
