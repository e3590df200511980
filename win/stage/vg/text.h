// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's text layer: fonts (FreeType), shaping (HarfBuzz), fallback and a glyph atlas.
#pragma once

#include "win/stage/vg/vg.h"

#include <memory>

namespace vg {

// Declares the interface that registers fonts, measures text and draws it for one NVGcontext. The
// text calls take the same coordinates, byte ranges and output arrays as the nvgText family in
// vg.h, while the working state sits behind a pointer to a type defined elsewhere. Copying is
// disabled, so one object keeps sole ownership of that state.
class TextSystem {
public:
  explicit TextSystem(NVGcontext* ctx);
  // Must be defined where Impl is complete: unique_ptr cannot delete an incomplete type, so
  // defaulting it here would not compile for files that include only this header.
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  int addFontFile(const char* name, const char* path, int faceIndex);
  int addFontMem(const char* name, const unsigned char* data, size_t size, int faceIndex);
  int findFont(const char* name) const;
  bool addFallback(int base, int fallback);
  void setSystemFallback(bool enabled);

  void beginFrame();
  void flushUploads();
  // Changes whenever atlas glyphs are dropped.
  unsigned glyphGeneration() const;

  float text(float x, float y, const char* s, const char* end);
  void textBox(float x, float y, float breakRowWidth, const char* s, const char* end);
  float textBounds(float x, float y, const char* s, const char* end, float* bounds);
  void textBoxBounds(float x, float y, float breakRowWidth, const char* s, const char* end, float* bounds);
  int glyphPositions(float x, float y, const char* s, const char* end, NVGglyphPosition* out, int max);
  void metrics(float* ascender, float* descender, float* lineh);
  int breakLines(const char* s, const char* end, float breakRowWidth, NVGtextRow* rows, int maxRows);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace vg
