// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer context's internals, shared by the path core and the text layer.
#pragma once

#include "win/stage/vg/backend.h"
#include "win/stage/vg/vg.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vg {

class TextSystem;
class Picture;

struct State {
  NVGpaint fill;
  NVGpaint stroke;
  float strokeWidth = 1;
  float miterLimit = 10;
  int lineJoin = NVG_MITER;
  int lineCap = NVG_BUTT;
  float alpha = 1;
  float xform[6] = {1, 0, 0, 1, 0, 0};
  Scissor scissor;
  float fontSize = 16;
  float letterSpacing = 0;
  float lineHeight = 1;
  int textAlign = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
  int fontId = -1;
};

// A flattened point; dx, dy is the unit direction to the next point.
struct FlatPoint {
  float x, y;
  float dx, dy;
  float len;
  float dmx, dmy; // miter direction scaled so that p + dm * w lies on the offset outline
  unsigned char flags;
};

enum FlatPointFlags : unsigned char {
  PT_CORNER = 0x01,
  PT_LEFT = 0x02,  // turns so that the outer side of the join is +normal
  PT_BEVEL = 0x04, // the join is drawn as a bevel (miter limit exceeded or bevel join)
};

struct FlatPath {
  int first = 0;
  int count = 0;
  bool closed = false;
  int winding = NVG_SOLID;
  bool convex = false;
};

// The geometry of paths tessellated in recent frames, found again by the path's commands and
// the parameters the tessellation read. Panels redraw most of their paths unchanged frame after
// frame; such a path is handed to the back end as it was made, without flattening or joins.
// A path is kept from its second appearance on, so paths that change every frame cost one
// lookup and no copies.
struct TessellationMemo {
  struct Entry {
    std::vector<float> key; // the parameters, then the commands
    std::vector<PathGeometry> geoms;
    bool stored = false; // geometry kept (the path was seen before)
    bool convex = false;
    float bounds[4] = {0, 0, 0, 0};
    float offset[2] = {0, 0}; // the path's offset when its geometry (in view space) was made
    uint32_t frame = 0;       // the last frame that drew it
  };
  std::unordered_map<uint64_t, Entry> entries;
  // The entries found lately, by the low bits of their hash: most lookups end here, without the
  // map's division and chain. Emptied whenever the map lets an entry go.
  struct Recent {
    uint64_t hash = 0;
    Entry* entry = nullptr;
  };
  std::array<Recent, 512> recent{};
  uint32_t frame = 0;
  size_t vertices = 0;    // vertices kept, all entries together
  uint64_t hits = 0;      // paths drawn from the memo, for tests
  std::vector<float> key; // the tessellation parameters of the path being looked up
  uint64_t hash = 0;
};

} // namespace vg

struct NVGcontext {
  std::unique_ptr<vg::Backend> backend;
  std::vector<vg::State> states;

  // Path commands in view space less pathOffset. A path begun under a plain translation keeps its
  // points untranslated, with that translation in pathOffset, so the memo finds the same marks
  // again wherever they are drawn; under any other transform pathOffset is 0.
  std::vector<float> commands;
  float pathOffset[2] = {0, 0};
  // The path as one shape, while it is nothing but the one rectangle, rounded rectangle or
  // circle that began it (shapeEnd == commands.size()); shapeEnd 0: not a shape.
  vg::Shape shape;
  size_t shapeEnd = 0;
  float commandX = 0, commandY = 0;

  std::vector<vg::FlatPoint> points;
  std::vector<vg::FlatPath> paths;
  float bounds[4] = {0, 0, 0, 0};

  float devicePxRatio = 1;
  float tessTol = 0.25f;
  float distTol = 0.01f;
  float fringeWidth = 1;
  bool inFrame = false;

  std::unique_ptr<vg::TextSystem> text;
  std::vector<vg::PathGeometry> scratch; // reused geometry buffers of fills and strokes
  vg::TessellationMemo memo;
  std::vector<vg::Picture*> recording; // the pictures being recorded, outermost first
  uint64_t textureDeletions = 0;       // textures deleted so far: a picture drawing one must not outlive it

  vg::State& state() { return states.back(); }
};

namespace vg {

// Multiplies a paint's colours by the global alpha.
NVGpaint applyAlpha(NVGpaint p, float alpha);
// The current path's shape with the chord counts of its corners filled in.
const Shape& shapeWithChords(NVGcontext* ctx);
DrawPaint drawPaintFor(NVGcontext* ctx, const NVGpaint& paint);

} // namespace vg
