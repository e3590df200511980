// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's text layer: fonts (FreeType), shaping (HarfBuzz), fallback and a glyph atlas.
//
// Shaping runs in font design units (no hinting), so advances scale exactly with the size.
// Glyphs are rasterised with FreeType at the device size into one-channel atlas pages; a page
// is never rewritten during a frame, and pages are dropped together at a frame start when too
// many have accumulated. Missing glyphs come from each font's fallback chain, then from a
// font that fontconfig finds for the character (outline fonts only: an alpha atlas cannot
// hold colour bitmaps).
#include "win/stage/vg/text.h"

#include "win/stage/vg/context.h"
#include "win/stage/vg/picture.h"
#include "win/stage/vg/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vg {
namespace {

// Atlas pages: 1024² bytes each; a frame may add pages, and past kMaxPages new glyphs wait
// for the reset at the next frame start.
constexpr int kPageSize = 1024;
constexpr int kMaxPages = 8;
// The reset needs more than this many pages, so a fifth page triggers it at the next frame start,
// while a frame in progress may still grow to eight.
constexpr int kResetPages = 4;
// Sizes are rasterised in quarter pixels so nearby sizes share glyphs.
constexpr float kSizeSteps = 4.0f;
// A font file larger than this is refused (collections of CJK fonts are ~30 MB).
constexpr size_t kMaxFontBytes = 256u * 1024u * 1024u;
// Shaped runs kept between frames (labels repeat every frame); the cache is emptied when full.
constexpr size_t kMaxShapeCache = 4096;

// The FreeType face and the HarfBuzz blob read `data` in place, so the bytes must outlive both.
// Font has no destructor of its own: the handles are released by ~Impl, and on a failed load by
// addSharedFont.
struct Font {
  std::string name;
  std::shared_ptr<const std::vector<unsigned char>> data; // a system face's bytes are shared
  FT_Face face = nullptr;
  hb_blob_t* blob = nullptr;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;
  float upem = 1000;
  float ascender = 0, descender = 0, lineGap = 0; // design units; descender negative
  // Font ids in search order; the first one that has the character wins.
  std::vector<int> fallbacks;
};

// A rasterised glyph's place in the atlas, in pixels. `left` and `top` lead from the pen position
// on the baseline to the bitmap's left edge and up to its top row. A blank glyph such as a space
// keeps page -1 and has no pixels.
struct AtlasGlyph {
  int page = -1;
  int x = 0, y = 0, w = 0, h = 0;
  int left = 0, top = 0;
};

// One atlas texture with its CPU copy. Glyphs are packed left to right on shelves, starting at 1
// so that an empty texel borders the page edge. The dirty rectangle starts inverted (minimum at
// the page size, maximum at 0), which means nothing to upload and lets plain min/max grow it.
struct Page {
  int image = 0;
  std::vector<unsigned char> pixels;
  int shelfX = 1, shelfY = 1, shelfH = 0;
  int dirtyX0 = kPageSize, dirtyY0 = kPageSize, dirtyX1 = 0, dirtyY1 = 0;
};

struct ShapedGlyph {
  int font;
  unsigned gid;
  float x; // pen position (user units, from the run start)
  float xoff, yoff;
  unsigned cluster; // byte offset into the text
};

struct CodepointSpan {
  unsigned cp;
  unsigned start, end; // byte offsets
  float x0, x1;        // pen before and after, user units
};

// Decodes one code point from s, which must hold at least one byte. Malformed input gives U+FFFD
// and a length of at least 1, so a caller's loop moves on. E2 82 AC: two more bytes are expected,
// the lead leaves 2, then 0x82, then 0x20AC, with length 3.
unsigned decodeUtf8(const unsigned char* s, size_t n, size_t* len) {
  unsigned c = s[0];
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  // Number of continuation bytes the lead asks for. Stray continuation bytes and the leads 0xC0
  // and 0xC1, which could only start overlong forms, give -1.
  int extra = (c >= 0xF0 && c < 0xF5) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC2 && c < 0xE0) ? 1 : -1;
  // A sequence cut off by the end of the text is replaced too: a three-byte lead with two bytes
  // left has extra 2 >= n 2. Only the lead is consumed, so the bytes after it are decoded afresh.
  if (extra < 0 || size_t(extra) >= n) {
    *len = 1;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead: mask 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes.
  unsigned cp = c & (0x3F >> extra);
  for (int i = 1; i <= extra; i++) {
    if ((s[i] & 0xC0) != 0x80) {
      *len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  *len = size_t(extra) + 1;
  // Surrogates and values past the Unicode range are replaced, but the whole sequence counts as
  // consumed because the length is already set.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// Newline is deliberately not matched here: breakLines tests for it separately, and its runs of
// spaces must stop at one.
bool isSpace(unsigned cp) {
  return cp == ' ' || cp == '\t' || cp == 0x3000 || cp == 0xA0;
}

} // namespace

struct TextSystem::Impl {
  NVGcontext* ctx;
  FT_Library ft = nullptr;
  std::vector<std::unique_ptr<Font>> fonts;
  bool systemFallback = true;
  // Misses are remembered as well, so a character without a system font is searched for once.
  std::unordered_map<unsigned, int> systemForCp;        // codepoint → font id, -1 none
  std::unordered_map<std::string, int> systemFontFiles; // "path#index" → font id
  std::vector<Page> pages;
  // Shaped::atlas points into this map. Its nodes stay put when it rehashes, so the pointers hold
  // until the map is cleared, and glyphGeneration must change with each clearing.
  std::unordered_map<unsigned long long, AtlasGlyph> glyphs;
  hb_buffer_t* buf = hb_buffer_create();
  struct Shaped {
    std::vector<ShapedGlyph> glyphs; // positions at size 1, without letter spacing
    float advance = 0;
    // The atlas glyphs of the run at one device size, found at its last draw: a label drawn
    // again at that size takes them without a look-up per glyph. Valid for atlasGeneration.
    std::vector<const AtlasGlyph*> atlas;
    // -1 matches no drawn size and so forces a fresh look-up.
    float atlasPx = -1;
    unsigned atlasGeneration = 0;
  };
  // Keyed by font id and text only; size and letter spacing are applied afterwards, so changing
  // them costs no new shaping.
  std::unordered_map<std::string, Shaped> shapeCache;
  std::string shapeKey;         // the look-up key, kept to spare an allocation a look-up
  unsigned glyphGeneration = 1; // changes whenever atlas glyphs are dropped
  // Quads per atlas page, kept as a member so that draws reuse the allocated capacity.
  std::vector<std::vector<Vertex>> scratchQuads;

  explicit Impl(NVGcontext* c) : ctx(c) { FT_Init_FreeType(&ft); }

  // The back end must still exist here, since the page textures go first. FreeType faces are
  // closed before their library, and the font bytes outlive all the handles because the members
  // are destroyed after this body.
  ~Impl() {
    for (Page& p : pages)
      if (p.image) ctx->backend->deleteTexture(p.image);
    for (auto& f : fonts) {
      if (f->hbFont) hb_font_destroy(f->hbFont);
      if (f->hbFace) hb_face_destroy(f->hbFace);
      if (f->blob) hb_blob_destroy(f->blob);
      if (f->face) FT_Done_Face(f->face);
    }
    if (ft) FT_Done_FreeType(ft);
    hb_buffer_destroy(buf);
  }

  int addFont(const char* name, std::vector<unsigned char> bytes, int faceIndex) {
    if (bytes.empty()) return -1;
    return addSharedFont(name, std::make_shared<const std::vector<unsigned char>>(std::move(bytes)), faceIndex);
  }

  // Opens one face over shared bytes with both libraries and returns its id, the index in `fonts`,
  // or -1. Fonts are only appended, so an id stays valid for the life of the text system.
  int addSharedFont(const char* name, std::shared_ptr<const std::vector<unsigned char>> bytes, int faceIndex) {
    // FreeType takes a negative face index as a mere query about the file, so it is refused here.
    if (!ft || !bytes || bytes->empty() || faceIndex < 0) return -1;
    auto f = std::make_unique<Font>();
    f->name = name ? name : "";
    f->data = std::move(bytes);
    if (FT_New_Memory_Face(ft, f->data->data(), FT_Long(f->data->size()), faceIndex, &f->face) != 0) return -1;
    // Glyphs are rendered from outlines at arbitrary sizes, which a bitmap-only face cannot
    // supply. The face is closed by hand as it has not reached `fonts`.
    if (!FT_IS_SCALABLE(f->face)) {
      FT_Done_Face(f->face);
      return -1;
    }
    f->blob = hb_blob_create(reinterpret_cast<const char*>(f->data->data()), unsigned(f->data->size()),
                             HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    f->hbFace = hb_face_create(f->blob, unsigned(faceIndex));
    f->hbFont = hb_font_create(f->hbFace);
    f->upem = float(hb_face_get_upem(f->hbFace));
    if (f->upem <= 0) f->upem = 1000;
    // With the scale equal to the units per em, HarfBuzz reports positions in design units, and
    // shape() turns them into user units with size / upem.
    hb_font_set_scale(f->hbFont, int(f->upem), int(f->upem));
    hb_font_extents_t ext{};
    hb_font_get_h_extents(f->hbFont, &ext);
    f->ascender = float(ext.ascender);
    f->descender = float(ext.descender);
    f->lineGap = float(ext.line_gap);
    // Without usable horizontal extents the line metrics come from the FreeType face, which gives
    // them in the same design units.
    if (f->ascender == 0 && f->descender == 0) {
      f->ascender = float(f->face->ascender);
      f->descender = float(f->face->descender);
    }
    fonts.push_back(std::move(f));
    // Clears the cache even when the font was added in the middle of shaping, through fontFor and
    // systemFontFor. No Shaped pointer may therefore be held across a call that can load a font.
    shapeCache.clear();
    return int(fonts.size()) - 1;
  }

  static std::vector<unsigned char> readFile(const char* path) {
    std::vector<unsigned char> out;
    if (!path) return out;
    // Opened at the end so that tellg() yields the size, which is checked before anything is
    // allocated.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return out;
    std::streamoff size = in.tellg();
    if (size <= 0 || size_t(size) > kMaxFontBytes) return out;
    out.resize(size_t(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), size);
    // A short read counts as a failure; the empty result makes addFont return -1.
    if (!in) out.clear();
    return out;
  }

  // Glyph index 0 is the font's missing-glyph shape, so it means the character is not covered.
  // `font` must be a valid id.
  bool hasGlyph(int font, unsigned cp) const { return FT_Get_Char_Index(fonts[size_t(font)]->face, cp) != 0; }

  // The process-wide table chooses the face; this context keeps it as an ordinary font over the
  // shared bytes.
  int systemFontFor(unsigned cp) {
    auto it = systemForCp.find(cp);
    if (it != systemForCp.end()) return it->second;
    int found = -1;
    if (std::optional<vg::systemfonts::Face> face = vg::systemfonts::faceFor(cp)) {
      const std::string key = face->file + "#" + std::to_string(face->index);
      auto fit = systemFontFiles.find(key);
      int id;
      if (fit != systemFontFiles.end()) {
        id = fit->second;
      } else {
        id = addSharedFont(("system:" + key).c_str(), vg::systemfonts::fileBytes(face->file, kMaxFontBytes),
                           face->index);
        // A failed load is stored as -1 too, so the same file and face is not opened again for
        // another character.
        systemFontFiles[key] = id;
      }
      // The chosen face is still tested for the character itself. A rejected face stays loaded
      // under its id, since other characters may map to it.
      if (id >= 0 && !FT_HAS_COLOR(fonts[size_t(id)]->face) && hasGlyph(id, cp)) found = id;
    }
    systemForCp[cp] = found;
    return found;
  }

  // Picks the font for one character: the base, its fallbacks, the fallbacks of those, then the
  // system. The search stops at the second level, so two fonts that name each other as fallbacks
  // cannot make it loop.
  int fontFor(int base, unsigned cp) {
    // Control characters and spaces stay in the base font even if it lacks them, so they need no
    // fallback search and do not pull in another font.
    if (cp < 0x20 || isSpace(cp) || hasGlyph(base, cp)) return base;
    for (int fb : fonts[size_t(base)]->fallbacks)
      if (hasGlyph(fb, cp)) return fb;
    for (int fb : fonts[size_t(base)]->fallbacks)
      for (int fb2 : fonts[size_t(fb)]->fallbacks)
        if (hasGlyph(fb2, cp)) return fb2;
    if (systemFallback) {
      int sys = systemFontFor(cp);
      if (sys >= 0) return sys;
    }
    // Nothing covers the character: the base font shows its missing-glyph shape.
    return base;
  }

  // Shapes [s, end) with the current font; glyph positions and codepoint spans in user units.
  float shape(const char* s, const char* end, std::vector<ShapedGlyph>* out,
              std::vector<CodepointSpan>* spans) {
    State& st = ctx->state();
    int base = st.fontId;
    // Returns before touching `out` or `spans`, so callers see whatever they passed in, usually
    // empty vectors.
    if (base < 0 || base >= int(fonts.size()) || !s) return 0;
    if (!end) end = s + std::strlen(s);
    size_t n = size_t(end - s);
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    // cps and cpFont run in parallel, one entry per decoded character.
    std::vector<CodepointSpan> cps;
    std::vector<int> cpFont;
    for (size_t i = 0; i < n;) {
      size_t len = 1;
      unsigned cp = decodeUtf8(u + i, n - i, &len);
      cps.push_back({cp, unsigned(i), unsigned(i + len), 0, 0});
      cpFont.push_back(fontFor(base, cp));
      i += len;
    }
    float size = st.fontSize;
    float pen = 0;
    std::vector<ShapedGlyph> glyphsOut;
    size_t i = 0;
    // Each stretch of characters that share a font is shaped on its own, with the pen carried over
    // from one stretch to the next.
    while (i < cps.size()) {
      size_t j = i;
      while (j < cps.size() && cpFont[j] == cpFont[i]) j++;
      const Font& f = *fonts[size_t(cpFont[i])];
      float k = size / f.upem;
      hb_buffer_clear_contents(buf);
      // HarfBuzz gets the whole text plus the stretch's offset and length, not just the substring.
      // It then sees the neighbouring characters as context, and the cluster values are byte
      // offsets into the whole text, which the span matching below depends on.
      hb_buffer_add_utf8(buf, s, int(n), cps[i].start, int(cps[j - 1].end - cps[i].start));
      // Clearing the buffer also dropped its script and direction, so they are guessed anew for
      // each stretch.
      hb_buffer_guess_segment_properties(buf);
      hb_shape(f.hbFont, buf, nullptr, 0);
      unsigned count = 0;
      hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
      hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
      for (unsigned g = 0; g < count; g++) {
        // After shaping, `codepoint` holds a glyph index of this font, no longer a character.
        glyphsOut.push_back({cpFont[i], info[g].codepoint, pen, float(pos[g].x_offset) * k,
                             float(pos[g].y_offset) * k, info[g].cluster});
        pen += float(pos[g].x_advance) * k + st.letterSpacing;
      }
      i = j;
    }
    // Three glyphs with a spacing of 2 have added 6 to the pen; taking one off leaves the 4 that
    // lie between them.
    if (!glyphsOut.empty()) pen -= st.letterSpacing; // spacing goes between glyphs, not after the last
    if (spans) {
      // Each codepoint starts where the first glyph of its cluster starts; codepoints merged
      // into an earlier cluster take the position of the one before.
      std::unordered_map<unsigned, float> clusterX;
      // A cluster can yield several glyphs, so its leftmost one gives the start.
      for (const ShapedGlyph& g : glyphsOut) {
        auto it = clusterX.find(g.cluster);
        if (it == clusterX.end() || g.x < it->second) clusterX[g.cluster] = g.x;
      }
      float prev = 0;
      for (CodepointSpan& c : cps) {
        auto it = clusterX.find(c.start);
        c.x0 = it != clusterX.end() ? it->second : prev;
        prev = c.x0;
      }
      // A span ends where the next character begins, and the last one at the final pen. For an
      // "fi" ligature at 10 with advance 8, f spans 10 to 10 and i spans 10 to 18. In
      // right-to-left text x1 can be less than x0.
      for (size_t c = 0; c < cps.size(); c++) cps[c].x1 = c + 1 < cps.size() ? cps[c + 1].x0 : pen;
      *spans = std::move(cps);
    }
    if (out) *out = std::move(glyphsOut);
    return pen;
  }

  // The run [s, end) shaped with the current font at size 1, through the cache; null without a
  // font. The entry lives until the cache is next emptied.
  Shaped* shapedRun(const char* s, const char* end) {
    State& st = ctx->state();
    if (st.fontId < 0 || st.fontId >= int(fonts.size()) || !s) return nullptr;
    if (!end) end = s + std::strlen(s);
    char id[16];
    const char* idEnd = std::to_chars(id, id + sizeof id, st.fontId).ptr;
    shapeKey.assign(id, size_t(idEnd - id));
    // The separator keeps the id apart from the text: without it, font 1 with "2x" and font 12
    // with "x" would share a key.
    shapeKey.push_back('\0');
    shapeKey.append(s, size_t(end - s));
    auto it = shapeCache.find(shapeKey);
    if (it == shapeCache.end()) {
      // This invalidates Shaped pointers returned earlier, so a caller must be done with one run
      // before it asks for the next.
      if (shapeCache.size() >= kMaxShapeCache) shapeCache.clear();
      float size = st.fontSize, spacing = st.letterSpacing;
      // shape() reads size and spacing from the state, so both are overridden for the call and put
      // back after it.
      st.fontSize = 1;
      st.letterSpacing = 0;
      Shaped sh;
      sh.advance = shape(s, end, &sh.glyphs, nullptr);
      st.fontSize = size;
      st.letterSpacing = spacing;
      // Inserted only after shaping, because shape() may load a system font and so empty the
      // cache. An iterator or entry taken before the call would not survive that.
      it = shapeCache.emplace(shapeKey, std::move(sh)).first;
    }
    return &it->second;
  }

  // The run's width at the current size and spacing.
  float runWidth(const Shaped& sh) {
    const State& st = ctx->state();
    const float size = st.fontSize, spacing = st.letterSpacing;
    // n glyphs have n - 1 gaps; the empty case is split off because the unsigned 0 - 1 would wrap.
    // Advance 2.5 at size 16 with 5 glyphs and spacing 1 gives 40 + 4 = 44.
    return sh.glyphs.empty() ? sh.advance * size : sh.advance * size + float(sh.glyphs.size() - 1) * spacing;
  }

  // Shapes with the current font at the current size and spacing, through the cache.
  float shapeCached(const char* s, const char* end, std::vector<ShapedGlyph>* out) {
    const Shaped* run = shapedRun(s, end);
    if (!run) return 0;
    const Shaped& sh = *run;
    State& st = ctx->state();
    float size = st.fontSize, spacing = st.letterSpacing;
    if (out) {
      out->resize(sh.glyphs.size());
      for (size_t i = 0; i < sh.glyphs.size(); i++) {
        ShapedGlyph g = sh.glyphs[i];
        // Glyph i has i gaps before it, which gives the same positions as shaping with the spacing
        // would.
        g.x = g.x * size + float(i) * spacing;
        g.xoff *= size;
        g.yoff *= size;
        (*out)[i] = g;
      }
    }
    return runWidth(sh);
  }

  // Metrics of the current font in user units, all zero without a font. The state's line-height
  // factor is not included; callers multiply it in. Ascender 800, descender -200, no gap and 1000
  // units per em at size 20 give 16, -4 and 20.
  void lineMetrics(float* asc, float* desc, float* lineh) {
    State& st = ctx->state();
    if (st.fontId < 0 || st.fontId >= int(fonts.size())) {
      *asc = *desc = *lineh = 0;
      return;
    }
    const Font& f = *fonts[size_t(st.fontId)];
    float k = st.fontSize / f.upem;
    *asc = f.ascender * k;
    *desc = f.descender * k;
    *lineh = (f.ascender - f.descender + f.lineGap) * k;
  }

  // Turns the anchor x into the left edge of a run of the given width. Without a centre or right
  // flag, x already is that edge.
  float alignX(float x, float width, int align) {
    if (align & NVG_ALIGN_CENTER) return x - width * 0.5f;
    if (align & NVG_ALIGN_RIGHT) return x - width;
    return x;
  }

  // Turns the anchor y into the baseline, with y growing downwards. For ascender 16 and descender
  // -4, top gives y + 16, bottom y - 4 and middle y + 6, which puts the line box from y - 10 to y
  // + 10.
  float baselineY(float y, int align) {
    float asc, desc, lh;
    lineMetrics(&asc, &desc, &lh);
    if (align & NVG_ALIGN_TOP) return y + asc;
    if (align & NVG_ALIGN_MIDDLE) return y + (asc + desc) * 0.5f;
    if (align & NVG_ALIGN_BOTTOM) return y + desc;
    return y;
  }

  // Finds a glyph in the atlas or rasterises it there. Null means it could not be loaded or
  // placed; no entry is stored then, so a later call tries again. The pointer holds until
  // beginFrame drops the pages.
  const AtlasGlyph* glyph(int font, unsigned gid, float pxSize) {
    // 16.1 px becomes 64 quarter steps and is rasterised at 16 px. Sizes that round to zero steps
    // have no glyph.
    int q = int(std::lround(pxSize * kSizeSteps));
    if (q <= 0) return nullptr;
    // The step count fills the low 20 bits, the glyph index starts at bit 20 and the font id at
    // bit 48, so keys stay distinct while each value fits its field.
    unsigned long long key = (static_cast<unsigned long long>(unsigned(font)) << 48) ^
                             (static_cast<unsigned long long>(gid) << 20) ^
                             static_cast<unsigned long long>(q);
    auto it = glyphs.find(key);
    if (it != glyphs.end()) return it->second.page >= 0 || it->second.w == 0 ? &it->second : nullptr;
    FT_Face face = fonts[size_t(font)]->face;
    // The height is in 1/64 points, and at 72 dpi a point is a pixel: 65 steps are 16.25 px,
    // passed as 1040. The rounded size is used, not pxSize, so whatever shares the key shares the
    // bitmap.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(float(q) / kSizeSteps * 64.0f), 72, 72) != 0) return nullptr;
    if (FT_Load_Glyph(face, gid, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0) return nullptr;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    const FT_Bitmap& bm = face->glyph->bitmap;
    AtlasGlyph g;
    g.w = int(bm.width);
    g.h = int(bm.rows);
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    if (g.w > 0 && g.h > 0) {
      // The 2 accounts for the empty texel on either side. A larger glyph could not fit even on a
      // fresh page.
      if (g.w + 2 > kPageSize || g.h + 2 > kPageSize || !place(&g)) return nullptr;
      Page& p = pages[size_t(g.page)];
      for (int r = 0; r < g.h; r++) {
        // Copied row by row, since the bitmap's pitch may exceed its width. With a negative pitch,
        // row r is taken from the other end of the buffer.
        const unsigned char* src = bm.buffer + std::ptrdiff_t(r) * bm.pitch;
        if (bm.pitch < 0) src = bm.buffer + std::ptrdiff_t(g.h - 1 - r) * -bm.pitch;
        std::memcpy(&p.pixels[size_t(g.y + r) * kPageSize + size_t(g.x)], src, size_t(g.w));
      }
      // The pixels are only in the CPU copy so far; the grown rectangle makes flushUploads send
      // them.
      p.dirtyX0 = std::min(p.dirtyX0, g.x);
      p.dirtyY0 = std::min(p.dirtyY0, g.y);
      p.dirtyX1 = std::max(p.dirtyX1, g.x + g.w);
      p.dirtyY1 = std::max(p.dirtyY1, g.y + g.h);
    }
    auto [ins, ok] = glyphs.emplace(key, g);
    return &ins->second;
  }

  // Reserves room for a glyph of g->w by g->h and fills in its page and position. Only the last
  // page is tried; earlier ones are not revisited. A 20 by 30 glyph on a new page lands at (1, 1),
  // and the next one starts at x = 22.
  bool place(AtlasGlyph* g) {
    if (pages.empty() && !newPage()) return false;
    for (;;) {
      // Fetched again on each turn, as newPage() can reallocate `pages`.
      Page& p = pages.back();
      // The shelf is full, so the next one opens below its tallest glyph with a texel between: a
      // first shelf of height 30 is followed by one at y = 32.
      if (p.shelfX + g->w + 1 > kPageSize) {
        p.shelfY += p.shelfH + 1;
        p.shelfX = 1;
        p.shelfH = 0;
      }
      if (p.shelfY + g->h + 1 <= kPageSize) {
        g->page = int(pages.size()) - 1;
        g->x = p.shelfX;
        g->y = p.shelfY;
        p.shelfX += g->w + 1;
        p.shelfH = std::max(p.shelfH, g->h);
        return true;
      }
      if (int(pages.size()) >= kMaxPages || !newPage()) return false;
    }
  }

  bool newPage() {
    Page p;
    // Starting from zero keeps the gaps between glyphs transparent, so filtering at a glyph's edge
    // picks up nothing from a neighbour.
    p.pixels.assign(size_t(kPageSize) * kPageSize, 0);
    p.image = ctx->backend->createTexture(TextureType::Alpha, kPageSize, kPageSize, 0, p.pixels.data());
    if (!p.image) return false;
    pages.push_back(std::move(p));
    return true;
  }

  // Sends what was rasterised since the last upload, one rectangle per page, and marks each page
  // unchanged again. The pointer passed is the start of the whole page, not of the rectangle.
  void flushUploads() {
    for (Page& p : pages) {
      if (p.dirtyX1 <= p.dirtyX0 || p.dirtyY1 <= p.dirtyY0) continue;
      ctx->backend->updateTexture(p.image, p.dirtyX0, p.dirtyY0, p.dirtyX1 - p.dirtyX0, p.dirtyY1 - p.dirtyY0,
                                  p.pixels.data());
      p.dirtyX0 = p.dirtyY0 = kPageSize;
      p.dirtyX1 = p.dirtyY1 = 0;
    }
  }

  void beginFrame() {
    // Done only between frames, because quads emitted during a frame refer to these textures and
    // positions. The new generation is what stops draw() from using the atlas pointers kept in
    // cached runs, which dangle once `glyphs` is cleared.
    if (int(pages.size()) > kResetPages) {
      for (Page& p : pages) ctx->backend->deleteTexture(p.image);
      ctx->textureDeletions += pages.size();
      pages.clear();
      glyphs.clear();
      ++glyphGeneration;
    }
  }

  // Draws one line and returns the x of its right end after alignment, or x unchanged without a
  // font. Glyphs are laid out in user units, taken from the atlas at the device size, and
  // collected as quads per page.
  float draw(float x, float y, const char* s, const char* end) {
    State& st = ctx->state();
    Shaped* run = shapedRun(s, end);
    if (!run) return x;
    Shaped& sh = *run;
    const float width = runWidth(sh);
    if (sh.glyphs.empty()) return x + width;
    float ox = alignX(x, width, st.textAlign);
    float by = baselineY(y, st.textAlign);
    const float* t = st.xform;
    // The root of the determinant is the mean scale of the transform: 2 by 2 gives 2, and so does
    // 4 by 1. A transform that collapses to zero area counts as 1, which avoids a division by zero
    // below. Font size 16 at scale 2 and pixel ratio 1.5 is rasterised at 48 px.
    float xs = std::sqrt(std::fabs(t[0] * t[3] - t[1] * t[2]));
    float rs = ctx->devicePxRatio * (xs > 0 ? xs : 1); // device pixels per user unit
    float px = st.fontSize * rs;
    bool axisAligned = std::fabs(t[1]) < 1e-6f && std::fabs(t[2]) < 1e-6f;
    std::vector<std::vector<Vertex>>& perPage = scratchQuads;
    perPage.resize(size_t(kMaxPages) + 1);
    for (auto& v : perPage) v.clear();
    const size_t n = sh.glyphs.size();
    // The kept pointers are usable only for the same device size and an atlas not dropped since.
    // The generation has to be compared before any of them is followed.
    const bool known = sh.atlasPx == px && sh.atlasGeneration == glyphGeneration && sh.atlas.size() == n;
    bool complete = true;
    if (!known) sh.atlas.assign(n, nullptr);
    const float size = st.fontSize, spacing = st.letterSpacing;
    for (size_t i = 0; i < n; i++) {
      ShapedGlyph g = sh.glyphs[i];
      g.x = g.x * size + float(i) * spacing;
      g.xoff *= size;
      g.yoff *= size;
      const AtlasGlyph* a = known ? sh.atlas[i] : (sh.atlas[i] = glyph(g.font, g.gid, px));
      if (!a) complete = false; // not in the atlas yet: looked up again at the next draw
      // Blank glyphs need no quad; their advance is already in the positions.
      if (!a || a->w == 0 || a->page < 0) continue;
      float gx = ox + g.x + g.xoff, gy = by - g.yoff;
      // Bitmap measures are device pixels, so dividing by rs brings them back to user units before
      // the transform.
      float x0 = gx + float(a->left) / rs, y0 = gy - float(a->top) / rs;
      float x1 = x0 + float(a->w) / rs, y1 = y0 + float(a->h) / rs;
      float s0 = float(a->x) / kPageSize, t0 = float(a->y) / kPageSize;
      float s1 = float(a->x + a->w) / kPageSize, t1 = float(a->y + a->h) / kPageSize;
      float vx[4], vy[4];
      if (axisAligned) {
        // Snap the glyph box to device pixels so text stays crisp.
        float vx0, vy0;
        nvgTransformPoint(&vx0, &vy0, t, x0, y0);
        float dpr = ctx->devicePxRatio;
        vx0 = std::round(vx0 * dpr) / dpr;
        vy0 = std::round(vy0 * dpr) / dpr;
        // The size comes straight from the bitmap, so a texel covers exactly one device pixel; the
        // sign keeps mirrored text mirrored. With a pixel ratio of 2, a corner at 10.3 has been
        // rounded to 10.5, which is device pixel 21.
        float w = float(a->w) / dpr * (t[0] < 0 ? -1.0f : 1.0f),
              h = float(a->h) / dpr * (t[3] < 0 ? -1.0f : 1.0f);
        vx[0] = vx0, vy[0] = vy0, vx[1] = vx0 + w, vy[1] = vy0, vx[2] = vx0 + w, vy[2] = vy0 + h, vx[3] = vx0,
        vy[3] = vy0 + h;
      } else {
        nvgTransformPoint(&vx[0], &vy[0], t, x0, y0);
        nvgTransformPoint(&vx[1], &vy[1], t, x1, y0);
        nvgTransformPoint(&vx[2], &vy[2], t, x1, y1);
        nvgTransformPoint(&vx[3], &vy[3], t, x0, y1);
      }
      std::vector<Vertex>& v = perPage[size_t(a->page)];
      // Two triangles, corners 0-2-1 and 0-3-2, wound the same way.
      v.push_back({vx[0], vy[0], s0, t0});
      v.push_back({vx[2], vy[2], s1, t1});
      v.push_back({vx[1], vy[1], s1, t0});
      v.push_back({vx[0], vy[0], s0, t0});
      v.push_back({vx[3], vy[3], s0, t1});
      v.push_back({vx[2], vy[2], s1, t1});
    }
    if (!complete) notePictureIncomplete(ctx);
    // An incomplete run is stored with -1, so that the next draw asks for its missing glyphs
    // again.
    sh.atlasPx = complete ? px : -1;
    sh.atlasGeneration = glyphGeneration;
    // Each page is a separate texture and so needs its own draw call.
    for (size_t p = 0; p < pages.size(); p++) {
      if (perPage[p].empty()) continue;
      // The state's fill is kept except for its kind and image: the page takes the image slot, and
      // alphaTexture marks it as one-channel.
      NVGpaint paint = st.fill;
      paint.kind = NVG_PAINT_COLOR;
      paint.image = pages[p].image;
      DrawPaint dp = drawPaintFor(ctx, paint);
      dp.alphaTexture = true;
      emitTriangles(ctx, dp, perPage[p].data(), perPage[p].size());
    }
    return ox + width;
  }
};

TextSystem::TextSystem(NVGcontext* ctx) : impl_(std::make_unique<Impl>(ctx)) {}
// Defined here because unique_ptr can destroy Impl only where the type is complete.
TextSystem::~TextSystem() = default;

int TextSystem::addFontFile(const char* name, const char* path, int faceIndex) {
  return impl_->addFont(name, Impl::readFile(path), faceIndex);
}

// The bytes are copied, so the caller may free its buffer on return.
int TextSystem::addFontMem(const char* name, const unsigned char* data, size_t size, int faceIndex) {
  if (!data || size == 0 || size > kMaxFontBytes) return -1;
  return impl_->addFont(name, std::vector<unsigned char>(data, data + size), faceIndex);
}

// Names need not be unique; the font added first is the one found.
int TextSystem::findFont(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < impl_->fonts.size(); i++)
    if (impl_->fonts[i]->name == name) return int(i);
  return -1;
}

// Appends to the end of the base font's list, so earlier fallbacks keep priority. Cached runs must
// go, since they may hold missing-glyph shapes that the new fallback can now supply.
bool TextSystem::addFallback(int base, int fallback) {
  int n = int(impl_->fonts.size());
  if (base < 0 || base >= n || fallback < 0 || fallback >= n || base == fallback) return false;
  impl_->fonts[size_t(base)]->fallbacks.push_back(fallback);
  impl_->shapeCache.clear();
  return true;
}

void TextSystem::setSystemFallback(bool enabled) {
  impl_->systemFallback = enabled;
}
void TextSystem::beginFrame() {
  impl_->beginFrame();
}
// A caller that kept atlas positions or page textures can compare this with the value it saw then;
// a different number means they are gone.
unsigned TextSystem::glyphGeneration() const {
  return impl_->glyphGeneration;
}

void TextSystem::flushUploads() {
  impl_->flushUploads();
}

float TextSystem::text(float x, float y, const char* s, const char* end) {
  return impl_->draw(x, y, s, end);
}

// Returns the width. The bounds are the line box, from ascender to descender around the baseline,
// not the extent of the ink, so they depend on the font and not on the letters.
float TextSystem::textBounds(float x, float y, const char* s, const char* end, float* bounds) {
  State& st = impl_->ctx->state();
  float width = impl_->shapeCached(s, end, nullptr);
  if (bounds) {
    float asc, desc, lh;
    impl_->lineMetrics(&asc, &desc, &lh);
    float ox = impl_->alignX(x, width, st.textAlign);
    float by = impl_->baselineY(y, st.textAlign);
    bounds[0] = ox;
    bounds[1] = by - asc;
    bounds[2] = ox + width;
    bounds[3] = by - desc;
  }
  return width;
}

void TextSystem::metrics(float* ascender, float* descender, float* lineh) {
  float a, d, l;
  impl_->lineMetrics(&a, &d, &l);
  if (ascender) *ascender = a;
  if (descender) *descender = d;
  if (lineh) *lineh = l * impl_->ctx->state().lineHeight;
}

// Writes one entry per character, up to max, and returns the count. It shapes directly because
// cached runs carry no character spans. Alignment uses the width of the whole text even when max
// cuts the list short.
int TextSystem::glyphPositions(float x, float y, const char* s, const char* end, NVGglyphPosition* out,
                               int max) {
  if (!s || !out || max <= 0) return 0;
  std::vector<CodepointSpan> spans;
  float width = impl_->shape(s, end, nullptr, &spans);
  float ox = impl_->alignX(x, width, impl_->ctx->state().textAlign);
  int n = 0;
  for (const CodepointSpan& c : spans) {
    if (n >= max) break;
    // Ordered with min and max since a span can run backwards in right-to-left text.
    out[n++] = {s + c.start, ox + c.x0, ox + std::min(c.x0, c.x1), ox + std::max(c.x0, c.x1)};
  }
  return n;
}

// Greedy wrapping: the text is shaped once, and rows are cut by comparing pen positions. It
// returns the rows filled, at most maxRows; the last row's `next` is where a caller resumes.
int TextSystem::breakLines(const char* s, const char* end, float breakRowWidth, NVGtextRow* rows,
                           int maxRows) {
  if (!s || maxRows <= 0) return 0;
  if (!end) end = s + std::strlen(s);
  std::vector<CodepointSpan> sp;
  impl_->shape(s, end, nullptr, &sp);
  int nrows = 0;
  size_t i = 0;
  auto emit = [&](size_t first, size_t last, size_t next) {
    // first..last: codepoint indices of the row [first, last); next: where the next row starts.
    NVGtextRow r{};
    r.start = s + (first < sp.size() ? sp[first].start : size_t(end - s));
    // An empty row, as from a blank line, ends where it starts.
    r.end = s + (last > first ? sp[last - 1].end : (first < sp.size() ? sp[first].start : size_t(end - s)));
    r.next = s + (next < sp.size() ? sp[next].start : size_t(end - s));
    r.width = last > first ? sp[last - 1].x1 - sp[first].x0 : 0;
    r.minx = 0;
    r.maxx = r.width;
    rows[nrows++] = r;
  };
  while (i < sp.size() && nrows < maxRows) {
    // Leading spaces of a row that follows a wrap are skipped.
    size_t start = i;
    size_t lastBreak = SIZE_MAX; // index just past the last word before a space
    size_t afterSpaces = SIZE_MAX;
    size_t j = start;
    bool done = false;
    while (j < sp.size()) {
      unsigned cp = sp[j].cp;
      // A newline ends the row whatever its width and belongs to neither row. Two in a row
      // therefore give an empty row.
      if (cp == '\n') {
        emit(start, j, j + 1);
        i = j + 1;
        done = true;
        break;
      }
      if (isSpace(cp)) {
        // Recorded only after a word, so leading spaces offer no break point that would produce an
        // empty row.
        if (j > start && !isSpace(sp[j - 1].cp)) lastBreak = j;
        size_t k = j;
        while (k < sp.size() && isSpace(sp[k].cp)) k++;
        // The spaces are passed over as a group without a width test, so they cannot push a row
        // over the limit by themselves.
        afterSpaces = k;
        j = k;
        continue;
      }
      float w = sp[j].x1 - sp[start].x0;
      // Requiring j > start leaves at least one character in a row, however narrow the limit, so
      // the loop advances. With "aa bb", 10 per character and a limit of 35, the first b reaches
      // 40: the row is "aa", width 20, and the next starts at "bb".
      if (w > breakRowWidth && j > start) {
        if (lastBreak != SIZE_MAX) {
          emit(start, lastBreak, afterSpaces);
          i = afterSpaces;
        } else {
          emit(start, j, j); // a word longer than the row is cut
          i = j;
        }
        done = true;
        break;
      }
      j++;
    }
    if (!done) {
      // The rest fits on one row; its trailing spaces are left out of the width, which matters for
      // centred and right-aligned text.
      size_t last = sp.size();
      while (last > start && isSpace(sp[last - 1].cp)) last--;
      emit(start, last, sp.size());
      i = sp.size();
    }
    while (i < sp.size() && isSpace(sp[i].cp) && sp[i].cp != '\n') i++;
  }
  return nrows;
}

namespace {

// Calls fn(rowX, row) for every wrapped row of [s, end), rows placed by the horizontal
// alignment inside the box width.
template <typename Fn>
void forEachBoxRow(TextSystem& ts, int align, float x, float breakRowWidth, const char* s, const char* end,
                   Fn fn) {
  int halign = align & (NVG_ALIGN_LEFT | NVG_ALIGN_CENTER | NVG_ALIGN_RIGHT);
  // Rows are fetched in batches of 64, and a longer text continues from the last row's `next`.
  NVGtextRow rows[64];
  if (!end && s) end = s + std::strlen(s);
  while (s && s < end) {
    int n = ts.breakLines(s, end, breakRowWidth, rows, 64);
    if (n == 0) break;
    for (int r = 0; r < n; r++) {
      float rx = x;
      if (halign & NVG_ALIGN_CENTER)
        rx = x + breakRowWidth * 0.5f - rows[r].width * 0.5f;
      else if (halign & NVG_ALIGN_RIGHT)
        rx = x + breakRowWidth - rows[r].width;
      fn(rx, rows[r]);
    }
    // Stops if a batch made no progress, which would otherwise repeat forever.
    if (rows[n - 1].next <= s) break;
    s = rows[n - 1].next;
  }
}

} // namespace

// Draws the wrapped rows one line height apart; y anchors the first row. The horizontal alignment
// is replaced in the state while drawing, as draw() would otherwise shift each row a second time,
// and is restored at the end. The vertical flags stay in force.
void TextSystem::textBox(float x, float y, float breakRowWidth, const char* s, const char* end) {
  State& st = impl_->ctx->state();
  int savedAlign = st.textAlign;
  float asc, desc, lh;
  impl_->lineMetrics(&asc, &desc, &lh);
  lh *= st.lineHeight;
  // Rows are placed here; each is drawn left-aligned at its own x.
  st.textAlign = NVG_ALIGN_LEFT | (savedAlign & ~(NVG_ALIGN_LEFT | NVG_ALIGN_CENTER | NVG_ALIGN_RIGHT));
  forEachBoxRow(*this, savedAlign, x, breakRowWidth, s, end, [&](float rx, const NVGtextRow& row) {
    impl_->draw(rx, y, row.start, row.end);
    y += lh;
  });
  st.textAlign = savedAlign;
}

// Computes the box that textBox would fill, with the same row placement. With no rows it collapses
// to a point at x and the top of the first line.
void TextSystem::textBoxBounds(float x, float y, float breakRowWidth, const char* s, const char* end,
                               float* bounds) {
  State& st = impl_->ctx->state();
  float asc, desc, lh;
  impl_->lineMetrics(&asc, &desc, &lh);
  lh *= st.lineHeight;
  float by = impl_->baselineY(y, st.textAlign);
  float minx = x, maxx = x, miny = by - asc, maxy = by - asc;
  bool any = false;
  forEachBoxRow(*this, st.textAlign, x, breakRowWidth, s, end, [&](float rx, const NVGtextRow& row) {
    minx = any ? std::min(minx, rx) : rx;
    maxx = any ? std::max(maxx, rx + row.width) : rx + row.width;
    any = true;
    // The bottom follows the last row: ascender 16, descender -4, line height 20 and a first
    // baseline at 100 give 84 to 124 for two rows.
    maxy = by - desc;
    by += lh;
  });
  if (bounds) {
    bounds[0] = minx;
    bounds[1] = miny;
    bounds[2] = maxx;
    bounds[3] = maxy;
  }
}

} // namespace vg

// ---- Public text API ------------------------------------------------------------------------

int nvgCreateFont(NVGcontext* ctx, const char* name, const char* path) {
  return ctx->text->addFontFile(name, path, 0);
}
int nvgCreateFontAtIndex(NVGcontext* ctx, const char* name, const char* path, int faceIndex) {
  return ctx->text->addFontFile(name, path, faceIndex);
}
int nvgCreateFontMem(NVGcontext* ctx, const char* name, const unsigned char* data, size_t size,
                     int faceIndex) {
  return ctx->text->addFontMem(name, data, size, faceIndex);
}
int nvgFindFont(NVGcontext* ctx, const char* name) {
  return ctx->text->findFont(name);
}
bool nvgAddFallbackFontId(NVGcontext* ctx, int baseFont, int fallbackFont) {
  return ctx->text->addFallback(baseFont, fallbackFont);
}
// An unknown name becomes -1, which addFallback refuses with false.
bool nvgAddFallbackFont(NVGcontext* ctx, const char* baseFont, const char* fallbackFont) {
  return ctx->text->addFallback(nvgFindFont(ctx, baseFont), nvgFindFont(ctx, fallbackFont));
}
void nvgSetSystemFallback(NVGcontext* ctx, bool enabled) {
  ctx->text->setSystemFallback(enabled);
}
void nvgFontSize(NVGcontext* ctx, float size) {
  ctx->state().fontSize = size;
}
void nvgTextLetterSpacing(NVGcontext* ctx, float spacing) {
  ctx->state().letterSpacing = spacing;
}
// A factor on the font's own line height, applied in the metrics and the text boxes.
void nvgTextLineHeight(NVGcontext* ctx, float lineHeight) {
  ctx->state().lineHeight = lineHeight;
}
void nvgTextAlign(NVGcontext* ctx, int align) {
  ctx->state().textAlign = align;
}
// The id is stored unchecked; the text functions test its range when they use it and treat a bad
// one as no font.
void nvgFontFaceId(NVGcontext* ctx, int font) {
  ctx->state().fontId = font;
}
// An unknown name selects no font: text then draws nothing and measures zero until a valid one is
// set.
void nvgFontFace(NVGcontext* ctx, const char* font) {
  ctx->state().fontId = nvgFindFont(ctx, font);
}
float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end) {
  return ctx->text->text(x, y, string, end);
}
void nvgTextBox(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end) {
  ctx->text->textBox(x, y, breakRowWidth, string, end);
}
float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds) {
  return ctx->text->textBounds(x, y, string, end, bounds);
}
void nvgTextBoxBounds(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string,
                      const char* end, float* bounds) {
  ctx->text->textBoxBounds(x, y, breakRowWidth, string, end, bounds);
}
int nvgTextGlyphPositions(NVGcontext* ctx, float x, float y, const char* string, const char* end,
                          NVGglyphPosition* positions, int maxPositions) {
  return ctx->text->glyphPositions(x, y, string, end, positions, maxPositions);
}
void nvgTextMetrics(NVGcontext* ctx, float* ascender, float* descender, float* lineh) {
  ctx->text->metrics(ascender, descender, lineh);
}
int nvgTextBreakLines(NVGcontext* ctx, const char* string, const char* end, float breakRowWidth,
                      NVGtextRow* rows, int maxRows) {
  return ctx->text->breakLines(string, end, breakRowWidth, rows, maxRows);
}
