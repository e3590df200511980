// SPDX-License-Identifier: GPL-3.0-or-later
// Lexical path-string and text operations of the compatibility layer.
#include "foundation/compat/ns_strings.h"

#include "foundation/compat/number_conversion.h"

#include <limits>

namespace ns::path {

namespace {

// The path without trailing separators, keeping a lone "/".
std::string_view withoutTrailingSeparators(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

} // namespace

std::string lastPathComponent(std::string_view path) {
  std::string_view p = withoutTrailingSeparators(path);
  size_t slash = p.rfind('/');
  // With no slash the whole text is the component. For "/" the slash is at 0 and substr(1) starts
  // exactly at the end, which gives the empty text instead of throwing.
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
  std::string last = lastPathComponent(path);
  size_t dot = last.rfind('.');
  // A dot at index 0 belongs to a hidden name, so it starts no extension. For "name." the dot is
  // the last character, and dot + 1 equals the size, which substr accepts.
  if (dot == std::string::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

std::string deletingLastPathComponent(std::string_view path) {
  std::string_view p = withoutTrailingSeparators(path);
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return {};
  // Cutting at index 0 would lose the root, so "/x" and "/" itself both give "/".
  if (slash == 0) return "/";
  return std::string(p.substr(0, slash));
}

std::string deletingPathExtension(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
  // A dot before the last component belongs to a folder: in "a.b/c" the dot is at 1 and the
  // component starts at 4, so nothing is cut.
  if (dot == std::string_view::npos || dot < componentStart || dot == componentStart)
    return std::string(path);
  return std::string(path.substr(0, dot));
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
  // Must come before the call to back() below, which is undefined on an empty string.
  if (path.empty()) return std::string(component);
  std::string out(path);
  if (out.back() != '/') out.push_back('/');
  out += component;
  return out;
}

} // namespace ns::path

namespace ns::text {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  // An empty separator matches at start without moving it on, so the loop below would never end.
  if (separator.empty()) return {std::string(text)};
  std::vector<std::string> pieces;
  size_t start = 0;
  // For "a,,b" and "," the hits are at 1 and 2, giving "a" and an empty piece; the tail "b" is
  // added after the loop.
  for (size_t hit; (hit = text.find(separator, start)) != std::string_view::npos;
       start = hit + separator.size())
    pieces.emplace_back(text.substr(start, hit - start));
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string replacingOccurrences(std::string_view text, std::string_view target,
                                 std::string_view replacement) {
  if (target.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  // The search goes on in the source text behind the hit, never in the output, so a replacement
  // that contains the target is not replaced again: "aaa" with "aa" to "b" gives "ba".
  for (size_t hit; (hit = text.find(target, start)) != std::string_view::npos; start = hit + target.size()) {
    out.append(text.substr(start, hit - start));
    out.append(replacement);
  }
  out.append(text.substr(start));
  return out;
}

std::string trimmed(std::string_view text, std::string_view set) {
  size_t first = text.find_first_not_of(set);
  // Reached for empty text and for text made up wholly of set bytes. Past this point one kept byte
  // exists, so the search from the end also succeeds and last >= first.
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(set);
  return std::string(text.substr(first, last - first + 1));
}

int32_t intValue(std::string_view text) {
  // parseInt64 already saturates at the 64-bit limits, so digit runs of any length still reach the
  // clamps: "99999999999" gives 2147483647.
  int64_t v = detail::parseInt64(text);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

} // namespace ns::text

namespace pm::text {

std::string asciiLowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string asciiUppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

} // namespace pm::text
