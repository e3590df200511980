// SPDX-License-Identifier: GPL-3.0-or-later
// The narrow table between the renderer's core (which tessellates) and a drawing back end.
//
// The core hands over finished geometry in view space (points), less the paint's offset; a back
// end only moves, uploads and draws it. Tests plug in a recording back end; the program uses the
// OpenGL 3.3 one.
#pragma once

#include "win/stage/vg/vg.h"

#include <vector>

namespace vg {

// One vertex: view-space position and two coverage coordinates.
// u: across a stroke (0 and 1 are the outer fringe edges), or fill-fringe coverage (0 outside,
//    1 inside); v: along a stroke end (0 at the cap's outer fringe edge, 1 inside).
struct Vertex {
  float x, y, u, v;
};

enum class TextureType { RGBA8, RGBA16F, Alpha };

// The clip in force, as a view-space rectangle; w < 0 means no clip.
struct Scissor {
  float x = 0, y = 0, w = -1, h = -1;
};

// Everything a back end needs to shade a draw.
struct DrawPaint {
  NVGpaint paint; // colours already multiplied by the global alpha
  Scissor scissor;
  float fringe = 1;          // width of the anti-aliasing fringe in view units
  float strokeWidth = 0;     // stroke: full width in view units including the fringe; 0 for fills
  bool alphaTexture = false; // the image is one-channel coverage (text, masks)
  // Added to every vertex of a fill's or a stroke's geometry and to a fill's bounds: the core
  // hands a kept geometry drawn elsewhere over as it was made, and the back end moves it as it
  // copies the vertices.
  float offset[2] = {0, 0};
};

// One flattened sub-path as the core tessellated it.
struct PathGeometry {
  std::vector<Vertex> fill;   // triangle fan (first vertex is the pivot), may be empty
  std::vector<Vertex> fringe; // triangle strip around the outline (fills) or the stroke strip
};

// A path that is one rectangle, rounded rectangle or circle, in view space: centre, half
// extents and the corner radii (top-left, top-right, bottom-right, bottom-left; a circle is a
// square whose radii are its half width). chords: how many chords the tessellation makes of
// each corner's quarter circle, so that both roads draw the same outline. square: the outline's
// outside corners stay square (a rectangle filled, or stroked with miter joins).
struct Shape {
  float cx = 0, cy = 0, hx = 0, hy = 0;
  float radius[4] = {0, 0, 0, 0};
  float chords[4] = {1, 1, 1, 1};
  bool square = false;
};

struct TextureInfo {
  int width = 0, height = 0;
  TextureType type = TextureType::RGBA8;
  int flags = 0;
};

class Backend {
public:
  virtual ~Backend() = default;

  // Texture handles are > 0; 0 reports failure.
  virtual int createTexture(TextureType type, int w, int h, int flags, const void* data) = 0;
  // A mipmapped 8-bit texture (RGBA8 or Alpha) given its levels below the first as well, largest
  // first (mip::byteLevelsBelow of data): a back end that makes levels takes these instead. By
  // default, or when they are not the levels of a w × h picture, as createTexture.
  virtual int createTextureWithLevels(TextureType type, int w, int h, int flags, const void* data,
                                      const std::vector<std::vector<uint8_t>>& levels) {
    (void)levels;
    return createTexture(type, w, h, flags, data);
  }
  virtual bool updateTexture(int image, int x, int y, int w, int h, const void* data) = 0;
  // Rows [y, y + h) of the first level from data (the whole picture), leaving the smaller levels
  // as they are until updateTextureLevels; by default a region update (which remakes them).
  virtual bool updateTextureRows(int image, int y, int h, const void* data) {
    TextureInfo info;
    return textureInfo(image, &info) && updateTexture(image, 0, y, info.width, h, data);
  }
  // The smaller levels of a mipmapped texture made again from data (the whole picture).
  virtual bool updateTextureLevels(int image, const void* data) {
    (void)data;
    TextureInfo info;
    return textureInfo(image, &info);
  }
  virtual bool deleteTexture(int image) = 0;
  virtual bool textureInfo(int image, TextureInfo* info) const = 0;
  virtual int maxTextureSize() const = 0;

  virtual void beginFrame(float width, float height, float devicePixelRatio) = 0;
  virtual void cancelFrame() = 0;
  virtual void endFrame() = 0;

  // A fill. convex: one path whose fan can be drawn directly; otherwise the back end fills by
  // the non-zero rule (stencil, then cover of bounds = xmin, ymin, xmax, ymax).
  virtual void renderFill(const DrawPaint& paint, const std::vector<PathGeometry>& paths, bool convex,
                          const float bounds[4]) = 0;
  // A stroke: each path's `fringe` strip is the stroke, drawn so that overlaps blend once.
  virtual void renderStroke(const DrawPaint& paint, const std::vector<PathGeometry>& paths) = 0;
  // A fill (paint.strokeWidth 0) or a stroke of a shape, drawn from the distance to its outline
  // with the same fringe as the tessellated path. False: the back end does not draw shapes so,
  // and the core tessellates the path instead.
  virtual bool renderShape(const DrawPaint& paint, const Shape& shape) {
    (void)paint, (void)shape;
    return false;
  }
  // Whether renderShape may take shapes at all; when not, the core skips preparing them.
  virtual bool drawsShapes() const { return false; }
  // Plain triangles (text quads and images), three vertices each; u, v are texture coordinates.
  virtual void renderTriangles(const DrawPaint& paint, const Vertex* verts, size_t count) = 0;

  // Raw drawing run before the frame's vector calls.
  virtual void rawDrawBeforeVectors(NVGrawDrawFn fn, void* user) = 0;
  // Damage-driven frames (see nvgSetDamageTracking); a back end that draws every frame whole
  // ignores them and reports every frame whole.
  virtual void setDamageTracking(bool on) { (void)on; }
  virtual void setFrameKey(uint64_t key) { (void)key; }
  virtual int lastFrameDamage(int* boxes, int maxBoxes) const {
    (void)boxes, (void)maxBoxes;
    return -1;
  }
  // Persistent callback run first at every frame end.
  void setFrameStartCallback(NVGrawDrawFn fn, void* user) {
    frameStartFn_ = fn;
    frameStartUser_ = user;
  }

protected:
  void runFrameStart() {
    if (frameStartFn_) frameStartFn_(frameStartUser_);
  }

private:
  NVGrawDrawFn frameStartFn_ = nullptr;
  void* frameStartUser_ = nullptr;
};

} // namespace vg
