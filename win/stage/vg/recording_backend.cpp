// SPDX-License-Identifier: GPL-3.0-or-later
// A back end that records what the renderer hands it instead of drawing.
#include "win/stage/vg/recording_backend.h"

namespace vg {

// 0 means failure, so ids count from 1. They are not reused after a deletion, and a refused
// creation uses none up. The pixels are ignored.
int RecordingBackend::createTexture(TextureType type, int w, int h, int flags, const void*) {
  if (failTextures || w <= 0 || h <= 0 || w > maxSize || h > maxSize) return 0;
  int id = next_++;
  textures[id] = {w, h, type, flags};
  return id;
}

// Only checks that the rectangle lies inside the texture; nothing is stored. At width 64, x = 60
// with w = 4 passes and w = 5 is refused.
bool RecordingBackend::updateTexture(int image, int x, int y, int w, int h, const void* data) {
  auto it = textures.find(image);
  if (it == textures.end() || !data) return false;
  return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= it->second.width && y + h <= it->second.height;
}

bool RecordingBackend::deleteTexture(int image) {
  return textures.erase(image) > 0;
}

bool RecordingBackend::textureInfo(int image, TextureInfo* info) const {
  auto it = textures.find(image);
  if (it == textures.end()) return false;
  if (info) *info = it->second;
  return true;
}

void RecordingBackend::beginFrame(float, float, float) {
  pending.clear();
}

// runFrameStart comes before the move, so anything it adds to pending belongs to this frame. The
// clear afterwards is needed because a moved-from vector has no guaranteed content.
void RecordingBackend::endFrame() {
  runFrameStart();
  calls = std::move(pending);
  pending.clear();
  framesEnded++;
}

namespace {

// A call's geometry is kept where it is drawn: moved by the paint's offset, which is then 0.
void settle(RecordingBackend::Call& c) {
  // With an offset of (5, 0), a vertex at x = 10 is kept at 15. Zeroing the offset at the end
  // stops a reader from adding it twice.
  const float dx = c.paint.offset[0], dy = c.paint.offset[1];
  if (dx == 0 && dy == 0) return;
  for (PathGeometry& g : c.paths)
    for (std::vector<Vertex>* vs : {&g.fill, &g.fringe})
      for (Vertex& v : *vs) v.x += dx, v.y += dy;
  // Only fills carry real bounds; a stroke's stay all 0.
  if (c.kind == RecordingBackend::Kind::Fill)
    c.bounds[0] += dx, c.bounds[1] += dy, c.bounds[2] += dx, c.bounds[3] += dy;
  c.paint.offset[0] = c.paint.offset[1] = 0;
}

} // namespace

// Counts even when nothing is kept. settle moves the copy in c, so the caller's paths stay as they
// were and emitFill can still record them afterwards.
void RecordingBackend::renderFill(const DrawPaint& paint, const std::vector<PathGeometry>& paths, bool convex,
                                  const float bounds[4]) {
  counted++;
  if (!keep) return;
  Call c{Kind::Fill, paint, convex, {bounds[0], bounds[1], bounds[2], bounds[3]}, paths, {}};
  settle(c);
  pending.push_back(std::move(c));
}

void RecordingBackend::renderStroke(const DrawPaint& paint, const std::vector<PathGeometry>& paths) {
  counted++;
  if (!keep) return;
  Call c{Kind::Stroke, paint, false, {0, 0, 0, 0}, paths, {}};
  settle(c);
  pending.push_back(std::move(c));
}

// Not settled: the vertices stay as passed and the paint keeps its offset.
void RecordingBackend::renderTriangles(const DrawPaint& paint, const Vertex* verts, size_t count) {
  counted++;
  if (!keep) return;
  Call c{Kind::Triangles, paint, false, {0, 0, 0, 0}, {}, std::vector<Vertex>(verts, verts + count)};
  pending.push_back(std::move(c));
}

// A refusal returns before counting, so only accepted shapes are counted. With keep off the answer
// is still true, so the caller takes the same route as when calls are kept.
bool RecordingBackend::renderShape(const DrawPaint& paint, const Shape& shape) {
  if (!acceptShapes) return false;
  counted++;
  if (!keep) return true;
  Call c{Kind::Shape, paint, true, {0, 0, 0, 0}, {}, {}, shape};
  pending.push_back(std::move(c));
  return true;
}

// Runs fn at once and leaves no entry in pending, so its place among the frame's calls is not
// recorded.
void RecordingBackend::rawDrawBeforeVectors(NVGrawDrawFn fn, void* user) {
  rawDraws++;
  fn(user);
}

} // namespace vg
