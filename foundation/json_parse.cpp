// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON reader: one forward pass, the first fault reported with its byte offset.
#include "foundation/json.h"
#include "foundation/json_fault.h"
#include "foundation/text.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <unordered_map>

namespace vxjson {

namespace {

// Values may lie at most this many levels below the root; bounds the reader's recursion.
constexpr int kMaxDepth = 64;
// The fault of a document with more than white space after its value.
constexpr const char* kTrailing = "spazzatura dopo il valore";
// Objects with more members than this get a key index while being read, so a document with
// very many keys is not read in quadratic time.
constexpr size_t kIndexedObjectMembers = 32;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when [p, end) is exactly one number: an optional sign, digits with at most one point
// and at least one digit, then optionally e or E, an optional sign and at least one digit.
// A leading "+", leading zeros and a bare leading or trailing point are accepted.
bool isWholeNumber(const char* p, const char* end) {
  if (p < end && (*p == '+' || *p == '-')) ++p;
  int mantissaDigits = 0;
  while (p < end && isDigit(*p)) ++p, ++mantissaDigits;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && isDigit(*p)) ++p, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int exponentDigits = 0;
    while (p < end && isDigit(*p)) ++p, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return p == end;
}

// strtod in the C locale, whatever locale the process is in; used for the texts whose value
// from_chars reports out of range (1e999 is infinity, 1e-999 is zero, as strtod reads them).
double strtodC(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (!cLocale) return 0.0;
  return strtod_l(text.c_str(), nullptr, cLocale);
}

// Reads a number text that isWholeNumber accepted.
double numberValue(const char* first, const char* last) {
  if (*first == '+') ++first; // from_chars takes no plus sign
  double x = 0;
  auto r = std::from_chars(first, last, x);
  if (r.ec == std::errc::result_out_of_range) return strtodC(std::string(first, last));
  return x;
}

class Reader {
public:
  Reader(std::string_view text) : start_(text.data()), pos_(text.data()), end_(text.data() + text.size()) {}

  void skipBom() {
    if (end_ - pos_ >= 3 && (unsigned char)pos_[0] == 0xEF && (unsigned char)pos_[1] == 0xBB &&
        (unsigned char)pos_[2] == 0xBF)
      pos_ += 3;
  }

  bool value(JsonValue& out, int depth);

  void skipSpace() {
    while (pos_ < end_ && isSpace(*pos_)) ++pos_;
  }
  bool atEnd() const { return pos_ >= end_; }
  size_t offset() const { return size_t(pos_ - start_); }
  const std::string& error() const { return error_; }
  // The first fault's message (one of the literals below) and byte offset; null before any.
  const char* faultMessage() const { return faultMessage_; }
  size_t faultOffset() const { return faultOffset_; }

  bool fail(const char* message) {
    if (error_.empty()) {
      error_ = std::string(message) + " (offset " + std::to_string(offset()) + ")";
      faultMessage_ = message;
      faultOffset_ = offset();
    }
    return false;
  }

private:
  bool literal(const char* word, size_t length, const char* message) {
    if (size_t(end_ - pos_) < length || std::string_view(pos_, length) != std::string_view(word, length))
      return fail(message);
    pos_ += length;
    return true;
  }

  bool number(JsonValue& out);
  bool string(std::string& out);
  bool escape(std::string& out);
  bool array(JsonValue& out, int depth);
  bool object(JsonValue& out, int depth);

  const char* start_;
  const char* pos_;
  const char* end_;
  std::string error_;
  const char* faultMessage_ = nullptr;
  size_t faultOffset_ = 0;
};

bool Reader::value(JsonValue& out, int depth) {
  if (depth > kMaxDepth) return fail("annidamento troppo profondo");
  skipSpace();
  if (atEnd()) return fail("fine prematura");
  switch (*pos_) {
  case '"':
    out.kind = JsonValue::Kind::String;
    return string(out.string);
  case '[':
    return array(out, depth);
  case '{':
    return object(out, depth);
  case 't':
    if (!literal("true", 4, "atteso 'true'")) return false;
    out.kind = JsonValue::Kind::Bool;
    out.boolean = true;
    return true;
  case 'f':
    if (!literal("false", 5, "atteso 'false'")) return false;
    out.kind = JsonValue::Kind::Bool;
    out.boolean = false;
    return true;
  case 'n':
    if (!literal("null", 4, "atteso 'null'")) return false;
    out.kind = JsonValue::Kind::Null;
    return true;
  default:
    return number(out);
  }
}

bool Reader::number(JsonValue& out) {
  const char* first = pos_;
  const char* p = pos_;
  if (*p == '+' || *p == '-') ++p;
  bool sawDigit = false;
  while (p < end_ && (isDigit(*p) || *p == '+' || *p == '-' || *p == '.' || *p == 'e' || *p == 'E')) {
    sawDigit |= isDigit(*p);
    ++p;
  }
  // The whole run of number characters must form one number; "1.2.3", "1+2", "--5" and "1e"
  // are faults rather than a shorter number with the rest dropped.
  if (!sawDigit || !isWholeNumber(first, p)) return fail("valore non riconosciuto"); // at `first`
  out.kind = JsonValue::Kind::Number;
  out.number = numberValue(first, p);
  pos_ = p;
  return true;
}

bool Reader::string(std::string& out) {
  if (atEnd() || *pos_ != '"') return fail("attesa una stringa");
  ++pos_;
  out.clear();
  while (pos_ < end_) {
    // Copy runs of ordinary bytes at once; every byte from 0x20 up but the quote and the
    // backslash passes unchanged (0x7F and bytes of invalid UTF-8 included).
    const char* run = pos_;
    while (pos_ < end_ && (unsigned char)*pos_ >= 0x20 && *pos_ != '"' && *pos_ != '\\') ++pos_;
    out.append(run, size_t(pos_ - run));
    if (pos_ >= end_) break;
    const char c = *pos_;
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (!escape(out)) return false;
      continue;
    }
    return fail("carattere di controllo non quotato");
  }
  return fail("stringa non chiusa");
}

bool Reader::escape(std::string& out) {
  if (end_ - pos_ < 2) {
    pos_ = end_;
    return fail("escape troncato");
  }
  const char letter = pos_[1];
  pos_ += 2;
  switch (letter) {
  case '"':
    out += '"';
    return true;
  case '/':
    out += '/';
    return true;
  case '\\':
    out += '\\';
    return true;
  case 'b':
    out += '\b';
    return true;
  case 'f':
    out += '\f';
    return true;
  case 'n':
    out += '\n';
    return true;
  case 'r':
    out += '\r';
    return true;
  case 't':
    out += '\t';
    return true;
  case 'u':
    break;
  default:
    return fail("escape sconosciuto");
  }
  auto unit = [&](const char* p) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hexValue(p[i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  };
  const int u = end_ - pos_ >= 4 ? unit(pos_) : -1;
  if (u < 0) return fail("\\u malformato");
  pos_ += 4;
  constexpr uint32_t kReplacement = 0xFFFD;
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (end_ - pos_ >= 6 && pos_[0] == '\\' && pos_[1] == 'u') {
      const int low = unit(pos_ + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        pos_ += 6;
        pm::text::appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        return true;
      }
    }
    pm::text::appendUtf8(out, kReplacement);
    return true;
  }
  pm::text::appendUtf8(out, char32_t(u)); // a lone low surrogate becomes U+FFFD
  return true;
}

bool Reader::array(JsonValue& out, int depth) {
  ++pos_;
  out.kind = JsonValue::Kind::Array;
  skipSpace();
  if (!atEnd() && *pos_ == ']') {
    ++pos_;
    return true;
  }
  for (;;) {
    out.elements.emplace_back();
    if (!value(out.elements.back(), depth + 1)) return false;
    skipSpace();
    if (atEnd()) return fail("atteso ',' o ']'");
    if (*pos_ == ',') {
      ++pos_;
      continue;
    }
    if (*pos_ == ']') {
      ++pos_;
      return true;
    }
    return fail("atteso ',' o ']'");
  }
}

bool Reader::object(JsonValue& out, int depth) {
  ++pos_;
  out.kind = JsonValue::Kind::Object;
  skipSpace();
  if (!atEnd() && *pos_ == '}') {
    ++pos_;
    return true;
  }
  std::unique_ptr<std::unordered_map<std::string, size_t>> index; // key -> member, for large objects
  for (;;) {
    skipSpace();
    std::string key;
    if (!string(key)) return false;
    skipSpace();
    if (atEnd() || *pos_ != ':') return fail("atteso ':'");
    ++pos_;
    JsonValue member;
    if (!value(member, depth + 1)) return false;
    // A repeated key replaces the earlier value and keeps the earlier position.
    JsonValue* present = nullptr;
    if (index) {
      auto it = index->find(key);
      if (it != index->end()) present = &out.members[it->second].value;
    } else {
      present = out.find(key);
    }
    if (present) {
      *present = std::move(member);
    } else {
      if (index) index->emplace(key, out.members.size());
      out.members.push_back(JsonMember{std::move(key), std::move(member)});
      if (!index && out.members.size() > kIndexedObjectMembers) {
        index = std::make_unique<std::unordered_map<std::string, size_t>>();
        for (size_t i = 0; i < out.members.size(); ++i) index->emplace(out.members[i].key, i);
      }
    }
    skipSpace();
    if (!atEnd() && *pos_ == ',') {
      ++pos_;
      continue;
    }
    if (!atEnd() && *pos_ == '}') {
      ++pos_;
      return true;
    }
    return fail("atteso ',' o '}'");
  }
}

} // namespace

bool parse(std::string_view text, JsonValue* out, std::string* error) {
  if (!out) return false;
  *out = JsonValue();
  Reader reader(text);
  reader.skipBom();
  if (!reader.value(*out, 0)) {
    if (error) *error = reader.error();
    return false;
  }
  reader.skipSpace();
  if (!reader.atEnd()) {
    reader.fail(kTrailing);
    if (error) *error = reader.error();
    return false;
  }
  return true;
}

std::string describeFault(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && isSpace(text[first])) ++first;
  if (first == text.size()) return text.empty() ? "the file is empty" : "the file holds only white space";
  JsonValue out;
  Reader reader(text);
  reader.skipBom();
  if (reader.value(out, 0)) {
    reader.skipSpace();
    if (reader.atEnd()) return {};
    reader.fail(kTrailing);
  }
  // The reader's messages for people reading a refusal, in English.
  static const std::pair<const char*, const char*> kEnglish[] = {
      {"annidamento troppo profondo", "values nested more than 64 levels deep"},
      {"fine prematura", "the text ends before the value is complete"},
      {"valore non riconosciuto", "something that is not a JSON value"},
      {"attesa una stringa", "a member name in quotes was expected"},
      {"carattere di controllo non quotato", "a control character inside a string"},
      {"stringa non chiusa", "a string that is never closed"},
      {"escape troncato", "an escape cut short"},
      {"escape sconosciuto", "an unknown escape"},
      {"\\u malformato", "a malformed \\u escape"},
      {"atteso ',' o ']'", "',' or ']' was expected"},
      {"atteso ':'", "':' was expected"},
      {"atteso ',' o '}'", "',' or '}' was expected"},
      {kTrailing, "more text after the value"},
  };
  const size_t at = reader.faultOffset();
  std::string what = reader.faultMessage() ? reader.faultMessage() : "unreadable";
  for (const auto& [italian, english] : kEnglish)
    if (reader.faultMessage() && std::string_view(reader.faultMessage()) == italian) what = english;
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  char where[160];
  if (at >= text.size()) {
    std::snprintf(where, sizeof where, " where the file ends, at line %zu, column %zu (byte offset %zu)",
                  line, column, at);
  } else {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    char found[32];
    if (c == 0)
      std::snprintf(found, sizeof found, "a NUL byte");
    else if (c >= 0x20 && c < 0x7F)
      std::snprintf(found, sizeof found, "'%c'", char(c));
    else
      std::snprintf(found, sizeof found, "the byte 0x%02X", unsigned(c));
    std::snprintf(where, sizeof where, " at line %zu, column %zu (byte offset %zu, %s)", line, column, at,
                  found);
  }
  return what + where;
}

} // namespace vxjson
