// SPDX-License-Identifier: GPL-3.0-or-later
// Look presets: reading XMP look files, scanning the look folders, picking a look's file.
#include "raw/looks.h"

#include "foundation/input_file.h"
#include "foundation/path.h"
#include "raw/camera_profile_catalog.h"
#include "xmp/sidecar_lookup.h"

#include <cctype>
#include <cstdint>

namespace pm::looks {

std::vector<std::string> lookFolders;

namespace looks_detail {

// A look file holds a few tables of a few hundred kilobytes at most; anything past this is no
// preset, and the cap keeps a huge file behind a preset's name from being read whole.
constexpr uint64_t kMaxPresetBytes = 64ull * 1024 * 1024;
// A character reference's ";" lies at most this many bytes after its "&".
constexpr size_t kMaxReferenceSpan = 12;

struct PresetsState {
  std::mutex mutex;
  bool computed = false;
  std::vector<LookPreset> list;
};

PresetsState& state() {
  static PresetsState* const s = new PresetsState(); // lives to process exit
  return *s;
}

bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// An unsigned conversion in the manner of strtoul over the whole of s: leading white space, a
// sign (a minus wraps, as strtoul does, so it never lands in range), "0x" in base 16. Absent
// unless every byte was used and there was a digit.
std::optional<uint64_t> wholeUnsigned(std::string_view s, int base) {
  size_t k = 0;
  while (k < s.size() && isSpaceByte(s[k])) ++k;
  bool negative = false;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
  if (base == 16 && k + 2 < s.size() && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(s[k + 2])))
    k += 2;
  uint64_t value = 0;
  size_t digits = 0;
  for (; k < s.size(); ++k) {
    const char c = s[k];
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) break;
    ++digits;
    value = value * base + d; // at most 11 digits fit a reference: no overflow
  }
  if (digits == 0 || k != s.size()) return std::nullopt;
  return negative ? uint64_t(0) - value : value;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpaceByte(s[b])) ++b;
  while (e > b && isSpaceByte(s[e - 1])) --e;
  return s.substr(b, e - b);
}

} // namespace looks_detail

std::mutex& lookFoldersMutex() {
  return looks_detail::state().mutex;
}

std::string unescapeXml(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const size_t j = s.find(';', i + 1);
    if (j == std::string_view::npos || j - i > looks_detail::kMaxReferenceSpan) {
      out += s[i++];
      continue;
    }
    const std::string_view ref = s.substr(i + 1, j - i - 1);
    bool decoded = true;
    if (ref == "amp")
      out += '&';
    else if (ref == "lt")
      out += '<';
    else if (ref == "gt")
      out += '>';
    else if (ref == "quot")
      out += '"';
    else if (ref == "apos")
      out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const auto value = looks_detail::wholeUnsigned(ref.substr(hex ? 2 : 1), hex ? 16 : 10);
      if (value && *value >= 1 && *value <= 0x10FFFF)
        looks_detail::appendUtf8(out, static_cast<uint32_t>(*value));
      else
        decoded = false;
    } else {
      decoded = false;
    }
    if (decoded) {
      i = j + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string firstListItem(std::string_view xmp, std::string_view elementName) {
  const std::string open = "<crs:" + std::string(elementName) + ">";
  const std::string close = "</crs:" + std::string(elementName) + ">";
  const size_t start = xmp.find(open);
  if (start == std::string_view::npos) return {};
  const size_t from = start + open.size();
  const size_t closeAt = xmp.find(close, from);
  const size_t item = xmp.find("<rdf:li", from);
  if (closeAt == std::string_view::npos || item == std::string_view::npos || closeAt < item) return {};
  const size_t gt = xmp.find('>', item);
  if (gt == std::string_view::npos) return {};
  const size_t end = xmp.find("</rdf:li>", gt + 1);
  if (end == std::string_view::npos || end > closeAt) return {};
  return unescapeXml(looks_detail::trimSpace(xmp.substr(gt + 1, end - gt - 1)));
}

std::optional<std::string> attributeValue(std::string_view xmp, std::string_view attributeName) {
  const std::string key = "crs:" + std::string(attributeName) + "=\"";
  const size_t at = xmp.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + key.size();
  const size_t end = xmp.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(xmp.substr(start, end - start));
}

std::optional<LookPreset> readPreset(const std::string& path) {
  std::string text;
  if (!pm::readInputFile(path, text, nullptr, looks_detail::kMaxPresetBytes)) return std::nullopt;
  if (text.size() <= 20 || text.find("crs:PresetType=\"Look\"") == std::string::npos) return std::nullopt;
  if (text.find("crs:Table_") == std::string::npos &&
      text.find("crs:ConvertToGrayscale=\"True\"") == std::string::npos &&
      text.find("<crs:ToneCurvePV2012>") == std::string::npos)
    return std::nullopt;
  for (const char* table : {"LookTable", "RGBTable"}) {
    const auto id = attributeValue(text, table);
    if (id && !id->empty() && text.find("crs:Table_" + *id + "=") == std::string::npos) return std::nullopt;
  }
  LookPreset preset;
  preset.path = path;
  preset.name = firstListItem(text, "Name");
  if (preset.name.empty()) preset.name = pm::path::stem(path);
  preset.group = pm::path::lastComponent(pm::path::parent(path));
  if (const auto restriction = attributeValue(text, "CameraModelRestriction"))
    preset.cameraRestriction = unescapeXml(*restriction);
  return preset;
}

std::vector<LookPreset> scanFolders(const std::vector<std::string>& folders) {
  std::vector<LookPreset> found;
  std::vector<std::string> names;
  for (const std::string& folder : folders) {
    pm::xmp::listFileNames(folder, names); // hidden names are never listed
    for (const std::string& name : names) {
      if (pm::path::lowercaseExtension(name) != "xmp") continue;
      if (auto preset = readPreset(pm::path::join(folder, name))) found.push_back(std::move(*preset));
    }
  }
  return found;
}

std::vector<LookPreset> presets() {
  auto& s = looks_detail::state();
  std::vector<std::string> folders;
  {
    std::lock_guard lock(s.mutex);
    if (s.computed) return s.list;
    folders = lookFolders;
  }
  std::vector<LookPreset> scanned = scanFolders(folders);
  std::lock_guard lock(s.mutex);
  if (!s.computed) {
    s.list = std::move(scanned); // the first list stored wins
    s.computed = true;
  }
  return s.list;
}

std::vector<LookPreset> presetsForCamera(std::string_view cameraKey) {
  const std::string key = pm::raw::normalizeCameraName(cameraKey);
  std::vector<LookPreset> out;
  for (auto& preset : presets()) {
    if (preset.cameraRestriction.empty() ||
        (!key.empty() && pm::raw::normalizeCameraName(preset.cameraRestriction) == key))
      out.push_back(std::move(preset));
  }
  return out;
}

std::string pathForName(std::string_view lookName, std::string_view cameraKey) {
  const std::string wanted = looks_detail::lowerAscii(unescapeXml(lookName));
  std::string lastMatch;
  for (const auto& preset : presetsForCamera(cameraKey)) {
    if (looks_detail::lowerAscii(preset.name) != wanted) continue;
    if (!preset.cameraRestriction.empty()) return preset.path;
    lastMatch = preset.path;
  }
  return lastMatch;
}

} // namespace pm::looks
