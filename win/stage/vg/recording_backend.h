// SPDX-License-Identifier: GPL-3.0-or-later
// A back end that records what the renderer hands it instead of drawing: for tests that run
// a frame without a GL context and inspect the geometry, paints and textures.
#pragma once

#include "win/stage/vg/backend.h"

#include <map>
#include <vector>

namespace vg {

class RecordingBackend final : public Backend {
public:
  enum class Kind { Fill, Stroke, Triangles, Shape };
  // Fills and strokes are kept where they are drawn (moved by their paint's offset, which is 0).
  struct Call {
    Kind kind;
    DrawPaint paint;
    bool convex = false;
    float bounds[4] = {0, 0, 0, 0};
    std::vector<PathGeometry> paths;
    std::vector<Vertex> triangles;
    Shape shape; // Kind::Shape
  };

  // Textures larger than this are refused, like a GL limit.
  int maxSize = 4096;
  // When set, every texture creation fails.
  bool failTextures = false;
  // When cleared, calls are only counted (benchmarks measure the core, not the copies).
  bool keep = true;
  // When set, shapes are taken as shapes (as the GL back end does); else the core tessellates them.
  bool acceptShapes = false;
  size_t counted = 0;

  std::vector<Call> calls;   // calls of the last ended frame
  std::vector<Call> pending; // calls of the frame being built
  int framesEnded = 0;
  int rawDraws = 0;
  std::map<int, TextureInfo> textures;

  int createTexture(TextureType type, int w, int h, int flags, const void* data) override;
  bool updateTexture(int image, int x, int y, int w, int h, const void* data) override;
  bool deleteTexture(int image) override;
  bool textureInfo(int image, TextureInfo* info) const override;
  int maxTextureSize() const override { return maxSize; }
  void beginFrame(float width, float height, float devicePixelRatio) override;
  void cancelFrame() override { pending.clear(); }
  void endFrame() override;
  void renderFill(const DrawPaint& paint, const std::vector<PathGeometry>& paths, bool convex,
                  const float bounds[4]) override;
  void renderStroke(const DrawPaint& paint, const std::vector<PathGeometry>& paths) override;
  void renderTriangles(const DrawPaint& paint, const Vertex* verts, size_t count) override;
  bool renderShape(const DrawPaint& paint, const Shape& shape) override;
  bool drawsShapes() const override { return acceptShapes; }
  void rawDrawBeforeVectors(NVGrawDrawFn fn, void* user) override;

private:
  int next_ = 1;
};

} // namespace vg
