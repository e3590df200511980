// SPDX-License-Identifier: GPL-3.0-or-later
// System font files through fontconfig, for the fonts the stage loads from the system.
#include "foundation/folders.h"

#include <cctype>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <mutex>

namespace pm::folders {

namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// Lower case and without spaces, "-" or "_", so "DejaVuSans" meets "DejaVu Sans".
std::string squash(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string fileOf(FcPattern* p) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) return {};
  return reinterpret_cast<const char*>(file);
}

// The stand-ins for the two system faces the stage asks for by their Windows file names.
struct StandIn {
  const char* family;
  int weight;
  int slant;
};

bool standInFor(const std::string& stem, StandIn& out) {
  out = {nullptr, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN};
  std::string style;
  if (startsWith(stem, "segoeui")) {
    out.family = "sans-serif";
    style = stem.substr(7);
  } else if (startsWith(stem, "consola")) {
    out.family = "monospace";
    style = stem.substr(7);
  } else {
    return false;
  }
  if (style.find('b') != std::string::npos) out.weight = FC_WEIGHT_BOLD;
  if (style.find('i') != std::string::npos || style == "z") out.slant = FC_SLANT_ITALIC;
  if (style == "z") out.weight = FC_WEIGHT_BOLD; // consolaz: bold italic
  return true;
}

std::string matchStandIn(const StandIn& s) {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(s.family));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, s.weight);
  FcPatternAddInteger(pattern.get(), FC_SLANT, s.slant);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || result != FcResultMatch) return {};
  return fileOf(match.get());
}

// An installed font whose file is named fileName, else one whose family is the name's stem.
std::string findInstalled(const std::string& fileName, const std::string& stem) {
  Pattern pattern(FcPatternCreate());
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_STYLE, nullptr);
  if (!pattern || !objects) {
    if (objects) FcObjectSetDestroy(objects);
    return {};
  }
  std::unique_ptr<FcFontSet, FontSetDeleter> set(FcFontList(nullptr, pattern.get(), objects));
  FcObjectSetDestroy(objects);
  if (!set) return {};
  const std::string wantedFamily = squash(stem);
  std::string byFamily;    // a regular face of the family
  std::string anyOfFamily; // any face of it
  for (int i = 0; i < set->nfont; ++i) {
    const std::string file = fileOf(set->fonts[i]);
    if (file.empty()) continue;
    const std::string base = file.substr(file.rfind('/') + 1);
    if (base == fileName) return file;
    if (!byFamily.empty()) continue;
    FcChar8* family = nullptr;
    for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      if (squash(reinterpret_cast<const char*>(family)) != wantedFamily) continue;
      if (anyOfFamily.empty()) anyOfFamily = file;
      FcChar8* style = nullptr;
      // Prefer the regular face of the family; any face of it will do otherwise.
      if (FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch &&
          (squash(reinterpret_cast<const char*>(style)) == "regular" ||
           squash(reinterpret_cast<const char*>(style)) == "book")) {
        byFamily = file;
      }
    }
  }
  return byFamily.empty() ? anyOfFamily : byFamily;
}

} // namespace

std::string systemFontFile(std::string_view fileName) {
  if (fileName.empty() || fileName.find('/') != std::string_view::npos) return {};
  // Fontconfig's configuration is loaded once per process; later calls only read it.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = FcInit() == FcTrue; });
  if (!ready) return {};

  const std::string name(fileName);
  std::string stem = name.substr(0, name.rfind('.'));
  for (char& c : stem) c = char(std::tolower(static_cast<unsigned char>(c)));
  StandIn standIn;
  if (standInFor(stem, standIn)) return matchStandIn(standIn);
  return findInstalled(name, stem);
}

} // namespace pm::folders
