// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's fonts and SVG symbols.
#include "win/stage/fonts/stage_fonts.h"
#include "win/stage/vg/system_fonts.h"

#include "foundation/folders.h"
#include "foundation/log.h"
#include "win/stage/vg/vg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace pm::stage {
namespace {

// The sentence whose advance compares the faces: the words the interface shows most.
constexpr const char* kMeasureText =
    "Library Develop Exposure Contrast Highlights Shadows Capture Time Inspector Metadata";
// The name becomes part of a file name, so validIconName bounds its length as well as its
// characters.
constexpr size_t kMaxIconName = 96;
// Bounds the mask that rasterizeIcon allocates: at most 1024 × 1024 bytes, one per pixel.
constexpr int kMaxIconSize = 1024;

// Only proves that the file can be opened for reading. Whether it is a usable font is decided by
// nvgCreateFont, so callers test that result too.
bool canOpen(const std::string& path) {
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The stage font "sf" ships as Inter-Regular; Debian packages it as an OpenType (.otf) file.
std::string interIn(const std::string& fonts) {
  if (fonts.empty()) return {};
  std::string ttf = fonts + "/inter/Inter-Regular.ttf";
  if (canOpen(ttf)) return ttf;
  std::string otf = fonts + "/inter/Inter-Regular.otf";
  if (canOpen(otf)) return otf;
  // Neither file opens. The .ttf path is returned all the same; loadStageFonts tests it again and
  // then turns to the system font.
  return ttf;
}

// Measures at a fixed size, so the ratio of two results holds at other sizes too. Leaves the face
// and the size of 100 set in the context.
float advanceOf(NVGcontext* vg, const char* face) {
  nvgFontFace(vg, face);
  nvgFontSize(vg, 100);
  return nvgTextBounds(vg, 0, 0, kMeasureText, nullptr, nullptr);
}

// svg also holds an empty text for each symbol that could not be read, so a missing file is not
// looked for at every draw. An empty folder means the default one.
struct IconCache {
  std::map<std::string, std::string> svg;
  std::set<std::string> reported;
  std::string folder;
};

IconCache& icons() {
  static IconCache cache; // UI thread only; lives for the process
  return cache;
}

bool validIconName(const std::string& name) {
  // "a.b" passes; "", ".a", "a..b" and "a/b" are refused, so a name cannot lead out of the icon
  // folder.
  if (name.empty() || name.size() > kMaxIconName || name[0] == '.' || name.find("..") != std::string::npos)
    return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

} // namespace

FontPaths defaultFontPaths() {
  FontPaths p;
  std::string fonts = pm::folders::appFonts();
  p.interFile = interIn(fonts);
  if (!fonts.empty()) {
    p.sansRegular = fonts + "/nunito-sans/NunitoSans_400Regular.ttf";
    p.sansExtraBold = fonts + "/nunito-sans/NunitoSans_800ExtraBold.ttf";
  }
  p.systemSansFile = pm::folders::systemFontFile("segoeui.ttf");
  p.systemMonoFile = pm::folders::systemFontFile("consola.ttf");
  return p;
}

FontSetupResult loadStageFonts(NVGcontext* vg) {
  return loadStageFonts(vg, defaultFontPaths());
}

// "sf" is registered first because the other faces name it as their fallback. Without it the
// function returns early, with neither "mono" nor the system fallback set up.
FontSetupResult loadStageFonts(NVGcontext* vg, const FontPaths& paths) {
  FontSetupResult r;
  if (!vg) return r;
  std::string sf = canOpen(paths.interFile) ? paths.interFile : paths.systemSansFile;
  if (!sf.empty() && canOpen(sf) && nvgCreateFont(vg, "sf", sf.c_str()) >= 0) {
    // Both files are tested before either is registered, so a missing one leaves both names free
    // for the "sf" file below.
    bool nunito = canOpen(paths.sansRegular) && canOpen(paths.sansExtraBold) &&
                  nvgCreateFont(vg, "sans", paths.sansRegular.c_str()) >= 0 &&
                  nvgCreateFont(vg, "sans-bold", paths.sansExtraBold.c_str()) >= 0;
    if (nunito) {
      nvgAddFallbackFont(vg, "sans", "sf");
      nvgAddFallbackFont(vg, "sans-bold", "sf");
      // Italic text uses the upright Regular file.
      nvgCreateFont(vg, "sans-italic", paths.sansRegular.c_str());
      nvgAddFallbackFont(vg, "sans-italic", "sf");
      float asf = advanceOf(vg, "sf"), asans = advanceOf(vg, "sans"), abold = advanceOf(vg, "sans-bold");
      // If the sentence is 4000 wide in "sf" and 3200 in "sans", the scale is 1.25. A width of 0
      // keeps 1, which avoids dividing by zero.
      r.sansScale = asans > 0 ? asf / asans : 1.0f;
      r.boldScale = abold > 0 ? asf / abold : 1.0f;
      r.fontsLoaded = true;
      pm::log::writef("stage", "fonts: Nunito Sans Regular / ExtraBold at %.3fx / %.3fx, fallback %s",
                      r.sansScale, r.boldScale, sf.c_str());
    } else {
      // A face registered before the other failed keeps its name; point it at "sf" instead.
      nvgCreateFont(vg, "sans", sf.c_str());
      nvgCreateFont(vg, "sans-bold", sf.c_str());
      nvgCreateFont(vg, "sans-italic", sf.c_str());
      // The scales stay 1: these names now draw from the same file as "sf".
      r.fontsLoaded = true;
      pm::log::writef("stage", "fonts: %s only (Nunito Sans not found in %s)", sf.c_str(),
                      paths.sansRegular.c_str());
    }
  } else {
    pm::log::writef("stage", "fonts: no usable font (%s, %s): text not drawn", paths.sansRegular.c_str(),
                    sf.c_str());
    return r;
  }
  // "mono" is optional: a failure here leaves monoLoaded false and fontsLoaded as it is.
  if (!paths.systemMonoFile.empty() && canOpen(paths.systemMonoFile) &&
      nvgCreateFont(vg, "mono", paths.systemMonoFile.c_str()) >= 0) {
    nvgAddFallbackFont(vg, "mono", "sf");
    r.monoLoaded = true;
  }
  // Glyphs no registered face has are looked up among the system's fonts (fontconfig).
  if (!vg::systemfonts::start())
    pm::log::write("stage", "fonts: fontconfig did not start: glyphs outside the font files are not drawn");
  nvgSetSystemFallback(vg, true);
  r.directWriteFallback = true;
  pm::log::write("stage", "fonts: system fonts (fontconfig) as the last fallback");
  return r;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Both caches are emptied, or symbols from the former folder would still be served. References
// handed out by iconSvgSource end here.
void setIconFolderForTesting(const std::string& folder) {
  icons().folder = folder;
  icons().svg.clear();
  icons().reported.clear();
}

// The returned reference survives later lookups, as a std::map does not move its entries when
// others are added.
const std::string& iconSvgSource(const std::string& name) {
  IconCache& c = icons();
  auto it = c.svg.find(name);
  if (it != c.svg.end()) return it->second;
  std::string text;
  if (validIconName(name)) {
    std::string folder = c.folder.empty() ? pm::folders::resources("icons") : c.folder;
    if (!folder.empty()) text = readWholeFile(folder + "/" + name + ".svg");
  }
  if (text.empty() && c.reported.insert(name).second)
    pm::log::write("app", "icons: no icon for the symbol " + name + " (resources/icons/" + name + ".svg)");
  // Symbols are drawn white and tinted later through their alpha.
  const std::string from = "currentColor", to = "#ffffff";
  // The search resumes behind the replacement: a match at 6 continues at 13, since "#ffffff" has 7
  // characters.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return c.svg.emplace(name, std::move(text)).first->second;
}

// out is resized only once rendering has succeeded, so a parse or render failure leaves it
// untouched too.
bool rasterizeIcon(const std::string& name, int size, std::vector<unsigned char>& out) {
  if (size < 1 || size > kMaxIconSize) return false;
  const std::string& svg = iconSvgSource(name);
  if (svg.empty()) return false;
  GError* err = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), gsize(svg.size()), &err);
  if (!handle) {
    if (err) g_error_free(err);
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  // Cairo reports a failed creation through the surface's status, not through a null pointer.
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_t* cr = cairo_create(surface);
    double pad = size * 0.1;
    // Moving before scaling keeps the padding in pixels. For size 48 the padding is 4.8 and the
    // scale 38.4 / 24 = 1.6, so the grid covers 4.8 to 43.2.
    cairo_translate(cr, pad, pad);
    double s = (size - 2 * pad) / 24.0;
    cairo_scale(cr, s, s);
    RsvgRectangle viewport{0, 0, 24, 24};
    ok = rsvg_handle_render_document(handle, cr, &viewport, &err);
    if (err) g_error_free(err);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly.
    cairo_surface_flush(surface);
  }
  if (ok) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so they are found by stride, while out is packed without gaps.
    int stride = cairo_image_surface_get_stride(surface);
    out.resize(size_t(size) * size_t(size));
    for (int y = 0; y < size; y++) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
      // ARGB32 pixels are native 32-bit words with alpha in the top byte: 0x80808080, white at
      // half coverage, gives 128.
      for (int x = 0; x < size; x++)
        out[size_t(y) * size_t(size) + size_t(x)] = (unsigned char)(row[x] >> 24);
    }
  }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return ok;
}

} // namespace pm::stage
