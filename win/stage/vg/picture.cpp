// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures: recording the core's back-end calls and issuing them again.
#include "win/stage/vg/picture.h"

#include "win/stage/vg/context.h"
#include "win/stage/vg/text.h"

#include <cassert>
#include <cstring>

namespace vg {

namespace {

// Exact comparison with no tolerance: a clip that differs by any fraction counts as another clip,
// and the caller draws afresh.
bool sameScissor(const Scissor& a, const Scissor& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

} // namespace

// Entries of calls_ stay allocated, and used_ = 0 only marks them free, so their path vectors keep
// their capacity. With recorded_ false, complete() stays false until endPicture, though complete_
// starts out true.
void Picture::clear() {
  used_ = 0;
  vertices_.clear();
  recorded_ = false;
  complete_ = true;
}

// A reused entry still holds the fields of an earlier recording, so the caller must set each field
// that drawPicture reads for its kind. The reference holds only until the next call, since
// emplace_back may move the entries.
Picture::Call& Picture::next(Kind kind) {
  if (calls_.size() <= used_) calls_.emplace_back();
  Call& c = calls_[used_++];
  c.kind = kind;
  return c;
}

// The conditions are read before the drawing can change the state. The context keeps a bare
// pointer, so the picture must stay alive and in place until endPicture.
void beginPicture(NVGcontext* ctx, Picture& picture) {
  picture.clear();
  const State& st = ctx->state();
  std::memcpy(picture.xform_, st.xform, sizeof picture.xform_);
  picture.scissor_ = st.scissor;
  picture.alpha_ = st.alpha;
  picture.devicePxRatio_ = ctx->devicePxRatio;
  picture.glyphGeneration_ = ctx->text->glyphGeneration();
  picture.textureDeletions_ = ctx->textureDeletions;
  nvgSave(ctx);
  ctx->recording.push_back(&picture);
}

void endPicture(NVGcontext* ctx) {
  assert(!ctx->recording.empty() && "endPicture without beginPicture");
  if (ctx->recording.empty()) return;
  Picture* picture = ctx->recording.back();
  ctx->recording.pop_back();
  nvgRestore(ctx);
  picture->recorded_ = true;
}

// All conditions are checked before the first call goes out. The transform is compared bit by bit,
// so 0 against -0 counts as a change, which costs only a fresh drawing. A picture still being
// recorded is refused too, so the loop never appends to the calls it walks.
bool drawPicture(NVGcontext* ctx, const Picture& picture) {
  if (!picture.complete() || picture.devicePxRatio_ != ctx->devicePxRatio ||
      picture.glyphGeneration_ != ctx->text->glyphGeneration() ||
      picture.textureDeletions_ != ctx->textureDeletions)
    return false;
  const State& st = ctx->state();
  if (std::memcmp(picture.xform_, st.xform, sizeof picture.xform_) != 0 ||
      !sameScissor(picture.scissor_, st.scissor) || picture.alpha_ != st.alpha)
    return false;
  // Runs to used_, not calls_.size(): after a recording of 10 calls and then one of 4, entries 4
  // to 9 are leftovers.
  for (size_t i = 0; i < picture.used_; ++i) {
    const Picture::Call& c = picture.calls_[i];
    switch (c.kind) {
    case Picture::Kind::Fill:
      emitFill(ctx, c.paint, c.paths, c.convex, c.bounds);
      break;
    case Picture::Kind::Stroke:
      emitStroke(ctx, c.paint, c.paths);
      break;
    case Picture::Kind::Shape:
      // Taken when recorded, so taken again: the back end is the same.
      emitShape(ctx, c.paint, c.shape);
      break;
    case Picture::Kind::Triangles:
      emitTriangles(ctx, c.paint, picture.vertices_.data() + c.first, c.count);
      break;
    }
  }
  return true;
}

void emitFill(NVGcontext* ctx, const DrawPaint& paint, const std::vector<PathGeometry>& paths, bool convex,
              const float bounds[4]) {
  ctx->backend->renderFill(paint, paths, convex, bounds);
  for (Picture* p : ctx->recording) {
    Picture::Call& c = p->next(Picture::Kind::Fill);
    c.paint = paint;
    c.paths = paths;
    c.convex = convex;
    std::memcpy(c.bounds, bounds, sizeof c.bounds);
  }
}

void emitStroke(NVGcontext* ctx, const DrawPaint& paint, const std::vector<PathGeometry>& paths) {
  ctx->backend->renderStroke(paint, paths);
  for (Picture* p : ctx->recording) {
    Picture::Call& c = p->next(Picture::Kind::Stroke);
    c.paint = paint;
    c.paths = paths;
  }
}

bool emitShape(NVGcontext* ctx, const DrawPaint& paint, const Shape& shape) {
  if (!ctx->backend->renderShape(paint, shape)) return false;
  for (Picture* p : ctx->recording) {
    Picture::Call& c = p->next(Picture::Kind::Shape);
    c.paint = paint;
    c.shape = shape;
  }
  return true;
}

void emitTriangles(NVGcontext* ctx, const DrawPaint& paint, const Vertex* verts, size_t count) {
  ctx->backend->renderTriangles(paint, verts, count);
  for (Picture* p : ctx->recording) {
    Picture::Call& c = p->next(Picture::Kind::Triangles);
    c.paint = paint;
    // Taken before the insert, as an index because vertices_ may move when it grows. With 6
    // vertices kept and 3 arriving, first is 6 and the range is 6 to 8.
    c.first = p->vertices_.size();
    c.count = count;
    p->vertices_.insert(p->vertices_.end(), verts, verts + count);
  }
}

// The mark lasts until clear(), so one missing part rules out the whole recording, outer pictures
// included.
void notePictureIncomplete(NVGcontext* ctx) {
  for (Picture* p : ctx->recording) p->complete_ = false;
}

} // namespace vg
