// SPDX-License-Identifier: GPL-3.0-or-later
// Localisation: printf formats, plural choices and formats whose forms may leave arguments out.
#include "win/shell/l10n.h"

#include "win/shell/l10n_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pm::l10n {
namespace detail {

bool scanConversions(std::string_view f, std::vector<Conversion>& out, bool strict) {
  out.clear();
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    const size_t begin = i++;
    if (i < f.size() && f[i] == '%') continue;
    while (i < f.size() && std::strchr("-+ #0123456789.", f[i]) && f[i]) ++i;
    int longs = 0;
    while (i < f.size() && f[i] == 'l') ++longs, ++i;
    bool sized = false;
    if (i < f.size() && (f[i] == 'h' || f[i] == 'z')) sized = f[i] == 'z', ++i;
    if (i >= f.size()) return !strict; // the text ends inside a conversion
    Conversion c{begin, i, ArgClass::integer};
    switch (f[i]) {
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      c.cls = ArgClass::floating;
      break;
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      // long is 64 bits here, as are size_t and long long.
      c.cls = longs >= 1 || sized ? ArgClass::integer64 : ArgClass::integer;
      break;
    case 'c':
      c.cls = ArgClass::character;
      break;
    case 's':
      c.cls = ArgClass::string;
      break;
    default:
      if (strict) return false;
      continue;
    }
    out.push_back(c);
  }
  return true;
}

} // namespace detail

namespace {

using detail::ArgClass;
using detail::Conversion;

// What one argument occupies in a va_list.
int slotOf(ArgClass c) {
  switch (c) {
  case ArgClass::floating:
    return 1;
  case ArgClass::integer64:
    return 2;
  case ArgClass::string:
    return 3;
  default:
    return 0; // int and char are passed as int
  }
}

// The kinds pluralFormat matches by: string, floating, numeric.
char groupOf(ArgClass c) {
  return c == ArgClass::string ? 's' : c == ArgClass::floating ? 'f' : 'n';
}

std::string vformat(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int size = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(size));
  return out;
}

// True when the translation takes the same arguments as the English format, in order.
bool sameArguments(const char* english, const char* translation) {
  std::vector<Conversion> a, b;
  if (!detail::scanConversions(english, a, true) || !detail::scanConversions(translation, b, true))
    return false;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (slotOf(a[i].cls) != slotOf(b[i].cls)) return false;
  return true;
}

// True when the chosen format's conversions are an in-order subset of the English ones.
bool inOrderSubset(const std::vector<Conversion>& english, const std::vector<Conversion>& chosen) {
  size_t e = 0;
  for (const Conversion& c : chosen) {
    while (e < english.size() && groupOf(english[e].cls) != groupOf(c.cls)) ++e;
    if (e == english.size()) return false;
    ++e;
  }
  return true;
}

std::string chooseText(const char* singular, const char* pluralFormat, int32_t count, bool* translated) {
  const char* english = (count == 1 && singular) ? singular : pluralFormat;
  if (translated) *translated = false;
  if (const std::string* hit = detail::pluralLookup(pluralFormat, pluralCategory(language(), count))) {
    if (translated) *translated = true;
    return *hit;
  }
  return english ? english : "";
}

} // namespace

std::string format(const char* english, ...) {
  if (!english) return {};
  const char* chosen = english;
  if (const std::string* hit = detail::lookup(english)) {
    if (sameArguments(english, hit->c_str())) {
      chosen = hit->c_str();
    } else {
      detail::logOnce(language() + "\x1f" + english,
                      "l10n: the " + language() + " translation of \"" + english +
                          "\" does not take the same arguments: the English text is used");
    }
  }
  va_list args;
  va_start(args, english);
  std::string out = vformat(chosen, args);
  va_end(args);
  return out;
}

std::string pluralText(const char* singular, const char* pluralFormat, int32_t count) {
  return chooseText(singular, pluralFormat, count, nullptr);
}

std::string plural(const char* singular, const char* pluralFormat, int32_t count) {
  std::string text = chooseText(singular, pluralFormat, count, nullptr);
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
  return text;
}

std::string pluralFormat(const char* singular, const char* pluralFormat, int32_t count, ...) {
  if (!pluralFormat) return {};
  bool translated = false;
  std::string chosen = chooseText(singular, pluralFormat, count, &translated);

  std::vector<Conversion> english, mine;
  detail::scanConversions(pluralFormat, english, false);
  // Each argument as text, formatted by the English conversion it was passed for.
  std::vector<std::string> texts;
  std::vector<ArgClass> classes;
  va_list args;
  va_start(args, count);
  for (const Conversion& c : english) {
    const std::string spec(pluralFormat + c.begin, c.end - c.begin + 1);
    char buffer[64]; // one argument's text is cut to 63 bytes
    std::string text;
    switch (c.cls) {
    case ArgClass::floating:
      std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, double));
      text = buffer;
      break;
    case ArgClass::integer64:
      std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, long long));
      text = buffer;
      break;
    case ArgClass::string: {
      const char* s = va_arg(args, const char*);
      text = s ? s : "";
      break;
    }
    default:
      std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, int));
      text = buffer;
      break;
    }
    texts.push_back(std::move(text));
    classes.push_back(c.cls);
  }
  va_end(args);

  detail::scanConversions(chosen, mine, false);
  if (translated && !inOrderSubset(english, mine)) {
    detail::logOnce(language() + "\x1f" + pluralFormat,
                    "l10n: the " + language() + " plural of \"" + std::string(pluralFormat) +
                        "\" reorders or adds arguments: the English text is used");
    chosen = (count == 1 && singular) ? singular : pluralFormat;
    detail::scanConversions(chosen, mine, false);
  }

  const std::string countText = std::to_string(count);
  long surplus = static_cast<long>(english.size()) - static_cast<long>(mine.size());
  size_t next = 0, conv = 0;
  std::string out;
  for (size_t i = 0; i < chosen.size();) {
    if (chosen[i] == '%' && i + 1 < chosen.size() && chosen[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (chosen[i] == '%' && conv < mine.size() && mine[conv].begin == i) {
      const Conversion& c = mine[conv];
      while (
          surplus > 0 && next < texts.size() &&
          (groupOf(classes[next]) != groupOf(c.cls) || (groupOf(c.cls) == 'n' && texts[next] == countText))) {
        ++next;
        --surplus;
      }
      if (next < texts.size()) out += texts[next++];
      i = c.end + 1;
      ++conv;
      continue;
    }
    out += chosen[i++];
  }
  return out;
}

} // namespace pm::l10n
