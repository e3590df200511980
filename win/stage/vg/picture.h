// SPDX-License-Identifier: GPL-3.0-or-later
// A picture: the back-end calls a stretch of drawing made, kept so that the same drawing can be
// handed to the back end again without building its paths, paints and text runs anew.
//
// Recording runs the drawing as usual (its calls reach the back end that frame) and keeps a copy
// of each call. Drawing a picture issues the kept calls to the back end in their order. A picture
// is only drawn again under the conditions it was made in: the same device pixel ratio, the same
// transform, clip and global alpha in force, the text atlas holding the same glyphs and no
// texture deleted since; otherwise drawPicture answers false and the caller draws afresh.
// UI thread only, like the context.
#pragma once

#include "win/stage/vg/backend.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vg {

class Picture {
public:
  // Holds a finished recording whose every part was drawn (no glyph was still missing).
  bool complete() const { return recorded_ && complete_; }
  // Back-end calls kept.
  size_t callCount() const { return used_; }
  // Drops the recording; capacity is kept for the next one.
  void clear();

private:
  enum class Kind : uint8_t { Fill, Stroke, Shape, Triangles };
  struct Call {
    Kind kind = Kind::Fill;
    bool convex = false;
    DrawPaint paint;
    float bounds[4] = {0, 0, 0, 0};
    Shape shape;
    std::vector<PathGeometry> paths; // Fill and Stroke
    size_t first = 0, count = 0;     // Triangles: a range of vertices
  };
  Call& next(Kind kind);

  std::vector<Call> calls_; // the first used_ are the recording's
  size_t used_ = 0;
  std::vector<Vertex> vertices_;
  bool recorded_ = false;
  bool complete_ = true;
  // The conditions of the recording.
  float xform_[6] = {1, 0, 0, 1, 0, 0};
  Scissor scissor_;
  float alpha_ = 1;
  float devicePxRatio_ = 1;
  unsigned glyphGeneration_ = 0;
  uint64_t textureDeletions_ = 0;

  friend void beginPicture(NVGcontext* ctx, Picture& picture);
  friend void endPicture(NVGcontext* ctx);
  friend bool drawPicture(NVGcontext* ctx, const Picture& picture);
  friend void emitFill(NVGcontext*, const DrawPaint&, const std::vector<PathGeometry>&, bool, const float*);
  friend void emitStroke(NVGcontext*, const DrawPaint&, const std::vector<PathGeometry>&);
  friend bool emitShape(NVGcontext*, const DrawPaint&, const Shape&);
  friend void emitTriangles(NVGcontext*, const DrawPaint&, const Vertex*, size_t);
  friend void notePictureIncomplete(NVGcontext*);
};

// Starts recording into the picture (its former recording is dropped) and saves the state, which
// endPicture restores: what the recorded drawing sets does not leak past it, so that drawing the
// picture again leaves the state as recording it did. Recordings nest: a call made inside an
// inner recording is kept by every picture being recorded.
void beginPicture(NVGcontext* ctx, Picture& picture);
void endPicture(NVGcontext* ctx);
// Issues the picture's calls to the back end (and into the pictures being recorded). False, with
// nothing issued, when the picture is incomplete or its conditions no longer hold.
bool drawPicture(NVGcontext* ctx, const Picture& picture);

// The core's road to the back end: each call is handed on and kept by the pictures being recorded.
void emitFill(NVGcontext* ctx, const DrawPaint& paint, const std::vector<PathGeometry>& paths, bool convex,
              const float bounds[4]);
void emitStroke(NVGcontext* ctx, const DrawPaint& paint, const std::vector<PathGeometry>& paths);
// renderShape's answer; a refused shape is not kept.
bool emitShape(NVGcontext* ctx, const DrawPaint& paint, const Shape& shape);
void emitTriangles(NVGcontext* ctx, const DrawPaint& paint, const Vertex* verts, size_t count);
// Something of the recording could not be drawn yet (a glyph not in the atlas): the pictures
// being recorded are not to be drawn again.
void notePictureIncomplete(NVGcontext* ctx);

} // namespace vg
