// SPDX-License-Identifier: GPL-3.0-or-later
// Renderer context: frames, state stack, transforms, colours, paints, scissor and path commands.
#include "win/stage/vg/context.h"
#include "win/stage/vg/tessellate.h"
#include "win/stage/vg/text.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Bezier arcs: the control distance for a quarter circle.
constexpr float kKappa90 = 0.5522847493f;

// The stream holds these as floats mixed with coordinates, and small whole numbers survive that
// exactly. Lengths including the command itself: moveto and lineto 3, bezierto 7, close 1, winding
// 2; a reader that steps by another length would take a coordinate for a command.
enum Command { CMD_MOVETO = 0, CMD_LINETO = 1, CMD_BEZIERTO = 2, CMD_CLOSE = 3, CMD_WINDING = 4 };

float clampf(float v, float lo, float hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Exact comparison is intended: the identity counts too, as a translation by (0, 0), while a scale
// of 1.0001 does not.
bool isTranslation(const float* xf) {
  return xf[0] == 1 && xf[1] == 0 && xf[2] == 0 && xf[3] == 1;
}

// Whether the points appended now go in as they are: the path's first command sets its offset
// to a plain translation in force, and later points under that same translation need no sum.
bool appendsUntransformed(NVGcontext* ctx, const float* xf) {
  // Begun under a translation by (10, 20), a path stores the point (3, 4) as 3, 4 and keeps (10,
  // 20) as its offset. Begun under any other transform it keeps offset 0 and stores plain
  // view-space points.
  if (ctx->commands.empty()) {
    const bool plain = isTranslation(xf);
    ctx->pathOffset[0] = plain ? xf[4] : 0;
    ctx->pathOffset[1] = plain ? xf[5] : 0;
    return plain;
  }
  // If the translation has since become (15, 20), the answer is false and the caller stores (3, 4)
  // as (18, 24) less (10, 20), which is (8, 4), so the whole path shares one offset.
  return isTranslation(xf) && xf[4] == ctx->pathOffset[0] && xf[5] == ctx->pathOffset[1];
}

// The list must hold whole commands, each followed by its full count of numbers, because the loop
// steps by the command's length and does not check what is left.
void appendCommands(NVGcontext* ctx, std::initializer_list<float> values) {
  // Points are transformed into view space as they are appended (no temporary buffer: this
  // runs for every path element of every frame). Every command keeps its count of numbers, so
  // the room is made once and written through a pointer.
  const float* xf = ctx->state().xform;
  // Must come before the resize below: it recognises a path's first command by the stream being
  // empty, and sets the offset that the next line reads.
  const bool plain = appendsUntransformed(ctx, xf);
  const float ox = ctx->pathOffset[0], oy = ctx->pathOffset[1];
  std::vector<float>& commands = ctx->commands;
  const size_t start = commands.size();
  commands.resize(start + values.size());
  // Taken after the resize, which may move the buffer.
  float* out = commands.data() + start;
  const float* v = values.begin();
  const float* end = values.end();
  auto point = [&](const float* p) {
    if (plain) {
      out[0] = p[0];
      out[1] = p[1];
    } else {
      out[0] = (p[0] * xf[0] + p[1] * xf[2] + xf[4]) - ox;
      out[1] = (p[0] * xf[1] + p[1] * xf[3] + xf[5]) - oy;
    }
    out += 2;
  };
  while (v < end) {
    int cmd = int(v[0]);
    *out++ = v[0];
    switch (cmd) {
    case CMD_MOVETO:
    case CMD_LINETO:
      // The current point stays in user space, untransformed, since nvgQuadTo and nvgArcTo compute
      // new user-space points from it.
      ctx->commandX = v[1];
      ctx->commandY = v[2];
      point(v + 1);
      v += 3;
      break;
    case CMD_BEZIERTO:
      // Only the curve's end becomes the current point; the two control points do not.
      ctx->commandX = v[5];
      ctx->commandY = v[6];
      point(v + 1);
      point(v + 3);
      point(v + 5);
      v += 7;
      break;
    // The direction is a plain number, so it is copied without the transform and leaves the
    // current point alone.
    case CMD_WINDING:
      *out++ = v[1];
      v += 2;
      break;
    // A close has no numbers of its own. The current point stays at the last point drawn, not at
    // the start of the sub-path.
    default:
      v += 1;
    }
  }
}

// A moveto or lineto, the commonest elements (every corner of a polygon), without the loop.
void appendPoint(NVGcontext* ctx, Command cmd, float x, float y) {
  const float* xf = ctx->state().xform;
  ctx->commandX = x;
  ctx->commandY = y;
  // As in appendCommands, this has to see the stream before it grows, or the first point would
  // never set the path's offset.
  const bool plain = appendsUntransformed(ctx, xf);
  std::vector<float>& commands = ctx->commands;
  const size_t start = commands.size();
  commands.resize(start + 3);
  float* out = commands.data() + start;
  out[0] = float(cmd);
  if (plain) {
    out[1] = x;
    out[2] = y;
  } else {
    out[1] = (x * xf[0] + y * xf[2] + xf[4]) - ctx->pathOffset[0];
    out[2] = (x * xf[1] + y * xf[3] + xf[5]) - ctx->pathOffset[1];
  }
}

} // namespace

namespace vg {

// Works on its own copy, so the caller's paint keeps its alpha. Red, green and blue are not
// scaled.
NVGpaint applyAlpha(NVGpaint p, float alpha) {
  p.innerColor.a *= alpha;
  p.outerColor.a *= alpha;
  return p;
}

// Joins the paint with the state in force at the moment of drawing, so a later change of alpha or
// scissor does not reach draws already described. Stroke width, alpha texture and offset keep
// their defaults here, which describe an unmoved fill.
DrawPaint drawPaintFor(NVGcontext* ctx, const NVGpaint& paint) {
  DrawPaint d;
  // Scaled in place: a paint returned by value is stored and read back at other access
  // widths, which stalls on store forwarding at every path.
  d.paint = paint;
  d.paint.innerColor.a *= ctx->state().alpha;
  d.paint.outerColor.a *= ctx->state().alpha;
  d.scissor = ctx->state().scissor;
  d.fringe = ctx->fringeWidth;
  return d;
}

} // namespace vg

// ---- Context -------------------------------------------------------------------------------

NVGcontext* nvgCreateWithBackend(vg::Backend* backend) {
  if (!backend) return nullptr;
  auto* ctx = new NVGcontext;
  // The context owns the back end from here on; the caller must not delete it.
  ctx->backend.reset(backend);
  // nvgReset writes into the current state, so the stack needs its first entry before that call.
  ctx->states.emplace_back();
  nvgReset(ctx);
  ctx->text = std::make_unique<vg::TextSystem>(ctx);
  return ctx;
}

void nvgDelete(NVGcontext* ctx) {
  if (!ctx) return;
  // Has to precede the delete, while the context and its back end are still whole.
  ctx->text.reset(); // releases its atlas textures through the back end
  delete ctx;
}

// Starts from a single fresh state, so saves left open in the last frame do not carry over. The
// tolerances are lengths in view units that shrink as the pixel ratio grows: at ratio 2 they are
// 0.125 and 0.005, with a fringe of 0.5, half a view unit or one device pixel. A ratio of zero,
// below zero or NaN is taken as 1.
void nvgBeginFrame(NVGcontext* ctx, float width, float height, float devicePixelRatio) {
  ctx->states.clear();
  ctx->states.emplace_back();
  nvgReset(ctx);
  ctx->devicePxRatio = devicePixelRatio > 0 ? devicePixelRatio : 1;
  ctx->tessTol = 0.25f / ctx->devicePxRatio;
  ctx->distTol = 0.01f / ctx->devicePxRatio;
  ctx->fringeWidth = 1.0f / ctx->devicePxRatio;
  ctx->inFrame = true;
  ctx->text->beginFrame();
  vg::beginMemoFrame(ctx);
  ctx->backend->beginFrame(width, height, ctx->devicePxRatio);
}

void nvgCancelFrame(NVGcontext* ctx) {
  ctx->backend->cancelFrame();
  ctx->inFrame = false;
}

void nvgEndFrame(NVGcontext* ctx) {
  // Text uploads still waiting must reach the back end before it finishes the frame that uses
  // them.
  ctx->text->flushUploads();
  ctx->backend->endFrame();
  ctx->inFrame = false;
}

// ---- Colours -------------------------------------------------------------------------------

NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b) {
  return nvgRGBA(r, g, b, 255);
}
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}
NVGcolor nvgRGBf(float r, float g, float b) {
  return {r, g, b, 1};
}
NVGcolor nvgRGBAf(float r, float g, float b, float a) {
  return {r, g, b, a};
}
// Replaces the alpha rather than multiplying it: a colour at half alpha given 255 becomes opaque.
NVGcolor nvgTransRGBA(NVGcolor c, unsigned char a) {
  c.a = a / 255.0f;
  return c;
}
NVGcolor nvgLerpRGBA(NVGcolor a, NVGcolor b, float t) {
  // Outside 0 to 1 the nearer end colour is returned, so 1.5 gives b and no channel is
  // extrapolated.
  t = clampf(t, 0, 1);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// ---- Transforms ----------------------------------------------------------------------------

void nvgTransformIdentity(float* t) {
  // The layout used throughout is x' = x*t[0] + y*t[2] + t[4] and y' = x*t[1] + y*t[3] + t[5]; the
  // last two numbers are the translation.
  t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1, t[4] = 0, t[5] = 0;
}

// dst = dst then src (points go through dst first).
void nvgTransformMultiply(float* t, const float* s) {
  // Three results wait in temporaries because the lines for t[1], t[3] and t[5] still need the old
  // t[0], t[2] and t[4]. s must be another array than t, as it is read after t has begun to
  // change. Example: t moving by (10, 0) and s scaling by 2 give a scale of 2 that moves by (20,
  // 0).
  float t0 = t[0] * s[0] + t[1] * s[2];
  float t2 = t[2] * s[0] + t[3] * s[2];
  float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
  t[1] = t[0] * s[1] + t[1] * s[3];
  t[3] = t[2] * s[1] + t[3] * s[3];
  t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
  t[0] = t0;
  t[2] = t2;
  t[4] = t4;
}

// inv and t must be different arrays, since t is read after inv has been partly written. Example:
// a scale of 2 moved by (10, 0) has determinant 4 and gives a scale of 0.5 moved by (-5, 0).
bool nvgTransformInverse(float* inv, const float* t) {
  double det = double(t[0]) * t[3] - double(t[2]) * t[1];
  // A transform that squashes the plane to almost nothing has no usable inverse. The caller gets
  // false and an identity, so inv is filled in either way. A uniform scale of 1e-7, with
  // determinant 1e-14, ends here.
  if (det > -1e-12 && det < 1e-12) {
    nvgTransformIdentity(inv);
    return false;
  }
  double invdet = 1.0 / det;
  inv[0] = float(t[3] * invdet);
  inv[2] = float(-t[2] * invdet);
  inv[4] = float((double(t[2]) * t[5] - double(t[3]) * t[4]) * invdet);
  inv[1] = float(-t[1] * invdet);
  inv[3] = float(t[0] * invdet);
  inv[5] = float((double(t[1]) * t[4] - double(t[0]) * t[5]) * invdet);
  return true;
}

// The source point is passed by value, so dx and dy may point at the very variables it came from.
void nvgTransformPoint(float* dx, float* dy, const float* t, float sx, float sy) {
  *dx = sx * t[0] + sy * t[2] + t[4];
  *dy = sx * t[1] + sy * t[3] + t[5];
}

float nvgDegToRad(float deg) {
  return deg / 180.0f * kPi;
}

static void premultiplyState(NVGcontext* ctx, const float* m) {
  // New transforms apply in the user space in force: xform = m then xform.
  float t[6];
  // The product is built in a local copy, because the multiply overwrites its first argument and
  // must not read the state's matrix while changing it. Example: after a translate by (10, 0), a
  // scale by 2 sends x = 3 first to 6 and then to 16.
  std::memcpy(t, m, sizeof t);
  nvgTransformMultiply(t, ctx->state().xform);
  std::memcpy(ctx->state().xform, t, sizeof t);
}

void nvgResetTransform(NVGcontext* ctx) {
  nvgTransformIdentity(ctx->state().xform);
}
void nvgTransform(NVGcontext* ctx, float a, float b, float c, float d, float e, float f) {
  const float m[6] = {a, b, c, d, e, f};
  premultiplyState(ctx, m);
}
void nvgTranslate(NVGcontext* ctx, float x, float y) {
  const float m[6] = {1, 0, 0, 1, x, y};
  premultiplyState(ctx, m);
}
void nvgRotate(NVGcontext* ctx, float angle) {
  // The angle is in radians, and a positive one turns the x axis towards the y axis: (1, 0) goes
  // to (cos, sin).
  float cs = std::cos(angle), sn = std::sin(angle);
  const float m[6] = {cs, sn, -sn, cs, 0, 0};
  premultiplyState(ctx, m);
}
void nvgScale(NVGcontext* ctx, float x, float y) {
  const float m[6] = {x, 0, 0, y, 0, 0};
  premultiplyState(ctx, m);
}
void nvgCurrentTransform(NVGcontext* ctx, float* xform) {
  if (xform) std::memcpy(xform, ctx->state().xform, sizeof(float) * 6);
}

// ---- State ---------------------------------------------------------------------------------

void nvgSave(NVGcontext* ctx) {
  // An overflowing stack is a programming error (unbalanced save/restore), never silent.
  assert(int(ctx->states.size()) < NVG_MAX_STATES && "nvgSave: state stack overflow (unbalanced nvgSave)");
  // With assertions compiled out, a save on a full stack does nothing.
  if (int(ctx->states.size()) >= NVG_MAX_STATES) return;
  // The argument is an element of the same vector; push_back must handle that even when it
  // reallocates.
  ctx->states.push_back(ctx->states.back());
}

void nvgRestore(NVGcontext* ctx) {
  assert(ctx->states.size() > 1 && "nvgRestore without nvgSave");
  // The bottom state is never popped, so there is always a current state to read and write.
  if (ctx->states.size() <= 1) return;
  ctx->states.pop_back();
}

// Only the current state goes back to the defaults, with white fill and black stroke; states saved
// beneath it are untouched, and a later nvgRestore still returns to them.
void nvgReset(NVGcontext* ctx) {
  vg::State s;
  s.fill.innerColor = s.fill.outerColor = {1, 1, 1, 1};
  s.stroke.innerColor = s.stroke.outerColor = {0, 0, 0, 1};
  ctx->state() = s;
}

void nvgGlobalAlpha(NVGcontext* ctx, float alpha) {
  // Sets the alpha outright: it is not multiplied by the value in force, so 0.5 set twice is still
  // 0.5.
  ctx->state().alpha = clampf(alpha, 0, 1);
}

// A plain colour written field by field into the state's paint: building a paint and copying
// it costs a zeroed temporary and stalls on store forwarding, at every path drawn.
static void setColorPaint(NVGpaint& p, NVGcolor c) {
  // The geometry fields are overwritten as well as the colours, so nothing of a gradient or image
  // set earlier stays behind in the state.
  p.kind = NVG_PAINT_COLOR;
  p.xform[0] = 1, p.xform[1] = 0, p.xform[2] = 0, p.xform[3] = 1, p.xform[4] = 0, p.xform[5] = 0;
  p.p0[0] = p.p0[1] = p.p1[0] = p.p1[1] = 0;
  p.radius = p.radius2 = p.feather = p.angle = 0;
  p.innerColor = p.outerColor = c;
  p.image = 0;
}

void nvgStrokeColor(NVGcontext* ctx, NVGcolor color) {
  setColorPaint(ctx->state().stroke, color);
}
void nvgStrokePaint(NVGcontext* ctx, NVGpaint paint) {
  ctx->state().stroke = paint;
}
void nvgFillColor(NVGcontext* ctx, NVGcolor color) {
  setColorPaint(ctx->state().fill, color);
}
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint) {
  // The paint is stored with the transform it was built under; the one in force now is not applied
  // to it.
  ctx->state().fill = paint;
}
void nvgMiterLimit(NVGcontext* ctx, float limit) {
  ctx->state().miterLimit = limit;
}
void nvgStrokeWidth(NVGcontext* ctx, float width) {
  ctx->state().strokeWidth = width;
}
void nvgLineCap(NVGcontext* ctx, int cap) {
  ctx->state().lineCap = cap;
}
void nvgLineJoin(NVGcontext* ctx, int join) {
  ctx->state().lineJoin = join;
}

// ---- Scissor -------------------------------------------------------------------------------

static vg::Scissor viewRect(NVGcontext* ctx, float x, float y, float w, float h) {
  // A negative size must become an empty clip here, because a scissor with a negative width means
  // no clip at all and would let everything through.
  w = std::max(0.0f, w);
  h = std::max(0.0f, h);
  const float* t = ctx->state().xform;
  float xs[4], ys[4];
  // All four corners are needed, as a rotation can make any of them the outermost. The clip is
  // their upright bounding box: a 10 by 10 square turned by 45 degrees clips to about 14.1 by
  // 14.1.
  nvgTransformPoint(&xs[0], &ys[0], t, x, y);
  nvgTransformPoint(&xs[1], &ys[1], t, x + w, y);
  nvgTransformPoint(&xs[2], &ys[2], t, x + w, y + h);
  nvgTransformPoint(&xs[3], &ys[3], t, x, y + h);
  float minx = *std::min_element(xs, xs + 4), maxx = *std::max_element(xs, xs + 4);
  float miny = *std::min_element(ys, ys + 4), maxy = *std::max_element(ys, ys + 4);
  return {minx, miny, maxx - minx, maxy - miny};
}

void nvgScissor(NVGcontext* ctx, float x, float y, float w, float h) {
  // Replaces the clip in force; nvgIntersectScissor is the one that narrows it.
  ctx->state().scissor = viewRect(ctx, x, y, w, h);
}

void nvgIntersectScissor(NVGcontext* ctx, float x, float y, float w, float h) {
  vg::Scissor& cur = ctx->state().scissor;
  vg::Scissor r = viewRect(ctx, x, y, w, h);
  // With no clip in force there is nothing to intersect, and the -1 width must not enter the
  // arithmetic below.
  if (cur.w < 0) {
    cur = r;
    return;
  }
  float minx = std::max(cur.x, r.x), miny = std::max(cur.y, r.y);
  float maxx = std::min(cur.x + cur.w, r.x + r.w), maxy = std::min(cur.y + cur.h, r.y + r.h);
  // Rectangles that do not meet must stay an empty clip. Spans 0 to 10 and 20 to 30 give 20 and 10
  // as edges, a width of -10, which is raised to 0; left negative it would switch clipping off.
  cur = {minx, miny, std::max(0.0f, maxx - minx), std::max(0.0f, maxy - miny)};
}

void nvgResetScissor(NVGcontext* ctx) {
  ctx->state().scissor = vg::Scissor{};
}

// ---- Paints --------------------------------------------------------------------------------

static NVGpaint basePaint(NVGcontext* ctx, int kind, NVGcolor icol, NVGcolor ocol) {
  NVGpaint p;
  p.kind = kind;
  // Captures the transform in force, so the paint's coordinates can stay in user space and later
  // transform changes do not move it. The state's alpha is not applied here; drawPaintFor does
  // that at drawing time.
  std::memcpy(p.xform, ctx->state().xform, sizeof p.xform);
  p.innerColor = icol;
  p.outerColor = ocol;
  return p;
}

NVGpaint nvgLinearGradient(NVGcontext* ctx, float sx, float sy, float ex, float ey, NVGcolor icol,
                           NVGcolor ocol) {
  NVGpaint p = basePaint(ctx, NVG_PAINT_LINEAR, icol, ocol);
  p.p0[0] = sx, p.p0[1] = sy, p.p1[0] = ex, p.p1[1] = ey;
  return p;
}

NVGpaint nvgRadialGradient(NVGcontext* ctx, float cx, float cy, float inr, float outr, NVGcolor icol,
                           NVGcolor ocol) {
  NVGpaint p = basePaint(ctx, NVG_PAINT_RADIAL, icol, ocol);
  p.p0[0] = cx, p.p0[1] = cy;
  p.radius = inr;
  p.radius2 = outr;
  return p;
}

NVGpaint nvgBoxGradient(NVGcontext* ctx, float x, float y, float w, float h, float r, float f, NVGcolor icol,
                        NVGcolor ocol) {
  NVGpaint p = basePaint(ctx, NVG_PAINT_BOX, icol, ocol);
  // For a box the second pair holds the size, not a second point as in the linear gradient.
  p.p0[0] = x, p.p0[1] = y, p.p1[0] = w, p.p1[1] = h;
  p.radius = r;
  // A feather below 1, zero included, is raised to 1.
  p.feather = std::max(1.0f, f);
  return p;
}

NVGpaint nvgImagePattern(NVGcontext* ctx, float ox, float oy, float ex, float ey, float angle, int image,
                         float alpha) {
  NVGpaint p = basePaint(ctx, NVG_PAINT_IMAGE, {1, 1, 1, alpha}, {1, 1, 1, alpha});
  // The pattern's own rotation about its origin goes into its transform.
  float rot[6];
  float cs = std::cos(angle), sn = std::sin(angle);
  rot[0] = cs, rot[1] = sn, rot[2] = -sn, rot[3] = cs, rot[4] = ox, rot[5] = oy;
  // Pattern space is rotated and moved to the origin first, then taken through the user's
  // transform. With an origin of (5, 0) under a translation by (10, 0), the pattern starts at (15,
  // 0).
  nvgTransformMultiply(rot, p.xform);
  std::memcpy(p.xform, rot, sizeof rot);
  p.p0[0] = 0, p.p0[1] = 0, p.p1[0] = ex, p.p1[1] = ey;
  p.angle = angle;
  p.image = image;
  return p;
}

// ---- Images --------------------------------------------------------------------------------

int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data) {
  return ctx->backend->createTexture(vg::TextureType::RGBA8, w, h, imageFlags, data);
}
int nvgCreateImageRGBAWithLevels(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data,
                                 const std::vector<std::vector<uint8_t>>& levels) {
  return ctx->backend->createTextureWithLevels(vg::TextureType::RGBA8, w, h, imageFlags, data, levels);
}
int nvgCreateImageRGBA16F(NVGcontext* ctx, int w, int h, int imageFlags, const void* data) {
  return ctx->backend->createTexture(vg::TextureType::RGBA16F, w, h, imageFlags, data);
}
int nvgCreateImageAlpha(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data) {
  return ctx->backend->createTexture(vg::TextureType::Alpha, w, h, imageFlags, data);
}
bool nvgUpdateImage(NVGcontext* ctx, int image, const void* data) {
  vg::TextureInfo info;
  // The update covers the whole picture, so its size is looked up first; an image the back end
  // does not know is refused before any data is read.
  if (!ctx->backend->textureInfo(image, &info)) return false;
  return ctx->backend->updateTexture(image, 0, 0, info.width, info.height, data);
}
bool nvgUpdateImageRegion(NVGcontext* ctx, int image, int x, int y, int w, int h, const void* data) {
  return ctx->backend->updateTexture(image, x, y, w, h, data);
}
bool nvgUpdateImageRows(NVGcontext* ctx, int image, int y, int h, const void* data) {
  // The base back end turns this into an ordinary region update across the full width, starting at
  // x = 0.
  return ctx->backend->updateTextureRows(image, y, h, data);
}
bool nvgUpdateImageLevels(NVGcontext* ctx, int image, const void* data) {
  return ctx->backend->updateTextureLevels(image, data);
}
void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h) {
  vg::TextureInfo info;
  // A failed lookup is reported as 0 by 0, and either output pointer may be null.
  bool ok = ctx->backend->textureInfo(image, &info);
  if (w) *w = ok ? info.width : 0;
  if (h) *h = ok ? info.height : 0;
}
void nvgDeleteImage(NVGcontext* ctx, int image) {
  ctx->backend->deleteTexture(image);
  // Counts every call, whatever the back end answered.
  ++ctx->textureDeletions;
}
int nvgMaxTextureSize(NVGcontext* ctx) {
  return ctx->backend->maxTextureSize();
}

// ---- Paths ---------------------------------------------------------------------------------

void nvgBeginPath(NVGcontext* ctx) {
  // Clearing a vector keeps its capacity, so later paths reuse the memory. The empty stream also
  // makes the next command choose a new offset, which is why the old one needs no reset. A
  // shapeEnd of 0 means that no shape is kept.
  ctx->commands.clear();
  ctx->shapeEnd = 0;
  ctx->points.clear();
  ctx->paths.clear();
}

void nvgMoveTo(NVGcontext* ctx, float x, float y) {
  appendPoint(ctx, CMD_MOVETO, x, y);
}
void nvgLineTo(NVGcontext* ctx, float x, float y) {
  appendPoint(ctx, CMD_LINETO, x, y);
}
void nvgBezierTo(NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y) {
  appendCommands(ctx, {CMD_BEZIERTO, c1x, c1y, c2x, c2y, x, y});
}
void nvgQuadTo(NVGcontext* ctx, float cx, float cy, float x, float y) {
  // A quadratic curve is exactly a cubic whose control points lie two thirds of the way from each
  // end to the single control point. On one axis, from 0 by way of 3 to 6, they are 2 and 4.
  float x0 = ctx->commandX, y0 = ctx->commandY;
  appendCommands(ctx, {CMD_BEZIERTO, x0 + 2.0f / 3.0f * (cx - x0), y0 + 2.0f / 3.0f * (cy - y0),
                       x + 2.0f / 3.0f * (cx - x), y + 2.0f / 3.0f * (cy - y), x, y});
}
void nvgClosePath(NVGcontext* ctx) {
  appendCommands(ctx, {CMD_CLOSE});
}
void nvgPathWinding(NVGcontext* ctx, int dir) {
  appendCommands(ctx, {CMD_WINDING, float(dir)});
}

void nvgArc(NVGcontext* ctx, float cx, float cy, float r, float a0, float a1, int dir) {
  // Read before anything is appended: an arc that continues a path is joined to it by a line to
  // its start, while one that opens a path begins with a moveto.
  bool haveStart = !ctx->commands.empty();
  float da = a1 - a0;
  // The sweep is brought to the sign of the direction asked for. Clockwise from 0 to minus a
  // quarter turn becomes plus three quarters, and a difference of a full turn or more, of either
  // sign, becomes exactly one turn.
  if (dir == NVG_CW) {
    if (std::fabs(da) >= kPi * 2) {
      da = kPi * 2;
    } else {
      while (da < 0.0f) da += kPi * 2;
    }
  } else {
    if (std::fabs(da) >= kPi * 2) {
      da = -kPi * 2;
    } else {
      while (da > 0.0f) da -= kPi * 2;
    }
  }
  // At most a quarter circle per bezier segment.
  int ndivs = std::max(1, std::min(5, int(std::fabs(da) / (kPi * 0.5f) + 0.5f)));
  // The number of segments is the sweep in quarter turns rounded to the nearest whole, and at
  // least 1. A full circle gets 4, so hda is an eighth of a turn and kappa comes to 0.5523, the
  // same value as kKappa90.
  float hda = (da / float(ndivs)) / 2.0f;
  float kappa = std::fabs(4.0f / 3.0f * (1.0f - std::cos(hda)) / std::sin(hda));
  // The tangents below point towards growing angles; a counter-clockwise arc runs the other way,
  // so its control points must too.
  if (dir == NVG_CCW) kappa = -kappa;
  float px = 0, py = 0, ptanx = 0, ptany = 0;
  for (int i = 0; i <= ndivs; i++) {
    float a = a0 + da * (float(i) / float(ndivs));
    float dx = std::cos(a), dy = std::sin(a);
    float x = cx + dx * r, y = cy + dy * r;
    float tanx = -dy * r * kappa, tany = dx * r * kappa;
    if (i == 0) {
      if (haveStart)
        nvgLineTo(ctx, x, y);
      else
        nvgMoveTo(ctx, x, y);
    } else {
      // Each segment leaves the previous point along its tangent and arrives against the tangent
      // of the new one, so neighbouring segments meet smoothly.
      nvgBezierTo(ctx, px + ptanx, py + ptany, x - tanx, y - tany, x, y);
    }
    px = x, py = y, ptanx = tanx, ptany = tany;
  }
}

void nvgArcTo(NVGcontext* ctx, float x1, float y1, float x2, float y2, float radius) {
  if (ctx->commands.empty()) return;
  float x0 = ctx->commandX, y0 = ctx->commandY;
  auto eq = [&](float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    return dx * dx + dy * dy < ctx->distTol * ctx->distTol;
  };
  // Coinciding points would give a zero length to divide by below, and a tiny radius has no
  // visible arc, so the corner is drawn sharp.
  if (eq(x0, y0, x1, y1) || eq(x1, y1, x2, y2) || radius < ctx->distTol) {
    nvgLineTo(ctx, x1, y1);
    return;
  }
  float dx0 = x0 - x1, dy0 = y0 - y1, dx1 = x2 - x1, dy1 = y2 - y1;
  float l0 = std::sqrt(dx0 * dx0 + dy0 * dy0), l1 = std::sqrt(dx1 * dx1 + dy1 * dy1);
  dx0 /= l0, dy0 /= l0, dx1 /= l1, dy1 /= l1;
  // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN;
  // hence the clamp. The result is the angle at the corner between the directions to its two
  // neighbours.
  float a = std::acos(clampf(dx0 * dx1 + dy0 * dy1, -1, 1));
  // The distance from the corner to where the arc touches each side. At a right angle tan(a / 2)
  // is 1, so it equals the radius.
  float d = radius / std::tan(a / 2.0f);
  // A path folding back on itself has angle 0 and an infinite distance, and very sharp corners put
  // the arc absurdly far away; both get a plain line to the corner.
  if (d > 10000.0f || !std::isfinite(d)) {
    nvgLineTo(ctx, x1, y1);
    return;
  }
  float cross = dx1 * dy0 - dx0 * dy1;
  float cx, cy, a0, a1;
  int dir;
  // The sign tells which way the path turns and so on which side the centre lies. From (0, 0)
  // round (10, 0) towards (10, 10) with radius 2, cross is 1, the centre is (8, 2), and the arc
  // runs clockwise from (8, 0) to (10, 2).
  if (cross > 0.0f) {
    cx = x1 + dx0 * d + dy0 * radius;
    cy = y1 + dy0 * d + -dx0 * radius;
    a0 = std::atan2(dx0, -dy0);
    a1 = std::atan2(-dx1, dy1);
    dir = NVG_CW;
  } else {
    cx = x1 + dx0 * d + -dy0 * radius;
    cy = y1 + dy0 * d + dx0 * radius;
    a0 = std::atan2(-dx0, dy0);
    a1 = std::atan2(dx1, -dy1);
    dir = NVG_CCW;
  }
  // The path is not empty here, so nvgArc itself draws the line from the current point to the
  // start of the arc.
  nvgArc(ctx, cx, cy, radius, a0, a1, dir);
}

// Corners up to this radius (view units) are drawn from their distance; larger ones stay
// tessellated (long arcs are where the two roads would differ most).
constexpr float kMaxShapeRadius = 6.0f;

// How many chords the tessellation makes of a quarter circle of radius r: the flattener splits
// the arc's bezier in halves until its flatness test passes, and the halves of a circular arc
// are alike, so the same test on the first half at each level gives the count.
static float chordCount(float r, float tessTol) {
  // Written as a negated comparison so that a NaN radius counts as one chord too, like a square
  // corner.
  if (!(r > 0)) return 1;
  float x1 = r, y1 = 0, x2 = r, y2 = r * kKappa90, x3 = r * kKappa90, y3 = r, x4 = 0, y4 = r;
  int level = 0;
  // Ten halvings at most, so a corner never gets more than 1024 chords.
  for (; level < 10; level++) {
    const float dx = x4 - x1, dy = y4 - y1;
    const float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    const float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    // Compares the control points' distance from the chord with the tolerance, squared to avoid a
    // root. For radius 6 and tolerance 0.25 the sides are about 1581 against 18, then 31 against
    // 5.3, then 0.58 against 1.4: flat after two halvings, so 4 chords.
    if ((d2 + d3) * (d2 + d3) < tessTol * (dx * dx + dy * dy)) break;
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    // Keeps the first half of the curve. Its starting point is the same, so x1 and y1 never
    // change.
    x2 = x12, y2 = y12, x3 = x123, y3 = y123;
    x4 = (x123 + x234) * 0.5f, y4 = (y123 + y234) * 0.5f;
  }
  return float(1 << level);
}

// Keeps the path as a shape when the shape just appended began it and the transform keeps it
// one (a translation and a uniform scale). Corner radii are in user units, top-left first.
static void noteShape(NVGcontext* ctx, bool began, float x, float y, float w, float h,
                      const float radius[4]) {
  // Cleared first, so each early return below leaves the path to be tessellated, even when part of
  // the shape has already been written.
  ctx->shapeEnd = 0;
  const float* xf = ctx->state().xform;
  // Scales of (2, 2) or (2, -2) pass; (2, 3) would turn round corners into elliptical ones, which
  // a single radius per corner cannot describe. Plain rectangles come under the same test.
  if (!began || xf[1] != 0 || xf[2] != 0 || std::fabs(xf[0]) != std::fabs(xf[3])) return;
  const bool same = radius[0] == radius[1] && radius[0] == radius[2] && radius[0] == radius[3];
  // Mirrored corners would need their radii swapped; only equal ones are taken mirrored.
  if (!same && (w < 0 || h < 0 || xf[0] < 0 || xf[3] < 0)) return;
  const float s = std::fabs(xf[0]);
  vg::Shape& sh = ctx->shape;
  // Full view-space position, translation included, unlike the stored points, which leave out the
  // path's offset. A negative width or height still gives the right centre.
  sh.cx = (x + w * 0.5f) * xf[0] + xf[4];
  sh.cy = (y + h * 0.5f) * xf[3] + xf[5];
  sh.hx = std::fabs(w) * 0.5f * s;
  sh.hy = std::fabs(h) * 0.5f * s;
  // The negated comparisons also turn away NaN extents, besides rectangles too thin to matter.
  if (!std::isfinite(sh.cx) || !std::isfinite(sh.cy) || !(sh.hx > ctx->distTol) || !(sh.hy > ctx->distTol))
    return;
  bool square = true;
  for (int i = 0; i < 4; i++) {
    sh.radius[i] = radius[i] * s;
    square = square && radius[i] == 0;
    // The limit applies after scaling: a radius of 4 at scale 2 is 8 and stays tessellated.
    if (sh.radius[i] > kMaxShapeRadius) return;
  }
  sh.square = square;
  // Records where the shape's commands end. Anything appended later makes the stream longer than
  // this, which shows that the path is no longer the shape alone.
  ctx->shapeEnd = ctx->commands.size();
}

namespace vg {

// The chords are counted only for a shape handed to the back end: most paths are tessellated
// (or found in the memo) and never need them.
const Shape& shapeWithChords(NVGcontext* ctx) {
  // Returns the context's own shape, not a copy; the next shape noted overwrites it.
  Shape& sh = ctx->shape;
  for (int i = 0; i < 4; i++) sh.chords[i] = chordCount(sh.radius[i], ctx->tessTol);
  return sh;
}

} // namespace vg

void nvgRect(NVGcontext* ctx, float x, float y, float w, float h) {
  // Must be read before appending, since afterwards the stream is never empty. A rectangle added
  // to an existing path is not a shape on its own.
  const bool began = ctx->commands.empty();
  appendCommands(ctx, {CMD_MOVETO, x, y, CMD_LINETO, x, y + h, CMD_LINETO, x + w, y + h, CMD_LINETO, x + w, y,
                       CMD_CLOSE});
  const float none[4] = {0, 0, 0, 0};
  noteShape(ctx, began, x, y, w, h, none);
}

void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r) {
  nvgRoundedRectVarying(ctx, x, y, w, h, r, r, r, r);
}

void nvgRoundedRectVarying(NVGcontext* ctx, float x, float y, float w, float h, float rtl, float rtr,
                           float rbr, float rbl) {
  // Only when all four radii are this small does the path become a plain rectangle; one larger
  // corner keeps the rounded outline for all.
  if (rtl < 0.1f && rtr < 0.1f && rbr < 0.1f && rbl < 0.1f) {
    nvgRect(ctx, x, y, w, h);
    return;
  }
  float halfw = std::fabs(w) * 0.5f, halfh = std::fabs(h) * 0.5f;
  // The signs carry a negative width or height into the radii, so each corner still curves towards
  // the inside of the rectangle.
  float sx = w < 0 ? -1.0f : 1.0f, sy = h < 0 ? -1.0f : 1.0f;
  // Each radius is limited to half the width and half the height separately: 10 by 4 with radius 3
  // gives corners 3 wide and 2 high.
  float rxBL = std::min(rbl, halfw) * sx, ryBL = std::min(rbl, halfh) * sy;
  float rxBR = std::min(rbr, halfw) * sx, ryBR = std::min(rbr, halfh) * sy;
  float rxTR = std::min(rtr, halfw) * sx, ryTR = std::min(rtr, halfh) * sy;
  float rxTL = std::min(rtl, halfw) * sx, ryTL = std::min(rtl, halfh) * sy;
  // The control points are measured from the corner rather than from the ends of the arc, hence 1
  // minus the usual factor: about 4.48 from the corner for a radius of 10.
  const float k = 1 - kKappa90;
  const bool began = ctx->commands.empty();
  appendCommands(ctx, {CMD_MOVETO,
                       x,
                       y + ryTL,
                       CMD_LINETO,
                       x,
                       y + h - ryBL,
                       CMD_BEZIERTO,
                       x,
                       y + h - ryBL * k,
                       x + rxBL * k,
                       y + h,
                       x + rxBL,
                       y + h,
                       CMD_LINETO,
                       x + w - rxBR,
                       y + h,
                       CMD_BEZIERTO,
                       x + w - rxBR * k,
                       y + h,
                       x + w,
                       y + h - ryBR * k,
                       x + w,
                       y + h - ryBR,
                       CMD_LINETO,
                       x + w,
                       y + ryTR,
                       CMD_BEZIERTO,
                       x + w,
                       y + ryTR * k,
                       x + w - rxTR * k,
                       y,
                       x + w - rxTR,
                       y,
                       CMD_LINETO,
                       x + rxTL,
                       y,
                       CMD_BEZIERTO,
                       x + rxTL * k,
                       y,
                       x,
                       y + ryTL * k,
                       x,
                       y + ryTL,
                       CMD_CLOSE});
  // A corner is round (a shape) only where its radius was cut to neither half alone.
  const float r[4] = {std::fabs(rxTL), std::fabs(rxTR), std::fabs(rxBR), std::fabs(rxBL)};
  const float ry[4] = {std::fabs(ryTL), std::fabs(ryTR), std::fabs(ryBR), std::fabs(ryBL)};
  // The 3 by 2 corners of a 10 by 4 rectangle are elliptical and rule the shape out. A 4 by 4
  // square with radius 5 is cut to 2 both ways and stays one, a circle.
  if (r[0] == ry[0] && r[1] == ry[1] && r[2] == ry[2] && r[3] == ry[3])
    noteShape(ctx, began, x, y, w, h, r);
  else
    ctx->shapeEnd = 0;
}

void nvgEllipse(NVGcontext* ctx, float cx, float cy, float rx, float ry) {
  const float k = kKappa90;
  const bool began = ctx->commands.empty();
  appendCommands(ctx, {CMD_MOVETO,  cx - rx, cy,      CMD_BEZIERTO, cx - rx,     cy + ry * k, cx - rx * k,
                       cy + ry,     cx,      cy + ry, CMD_BEZIERTO, cx + rx * k, cy + ry,     cx + rx,
                       cy + ry * k, cx + rx, cy,      CMD_BEZIERTO, cx + rx,     cy - ry * k, cx + rx * k,
                       cy - ry,     cx,      cy - ry, CMD_BEZIERTO, cx - rx * k, cy - ry,     cx - rx,
                       cy - ry * k, cx - rx, cy,      CMD_CLOSE});
  // A circle is noted as a square whose corner radii are half its width. The radii are made
  // positive, while the box below keeps the sign of rx and ry, which noteShape accepts because all
  // four radii are equal.
  const float r[4] = {std::fabs(rx), std::fabs(rx), std::fabs(rx), std::fabs(rx)};
  if (std::fabs(rx) == std::fabs(ry))
    noteShape(ctx, began, cx - rx, cy - ry, 2 * rx, 2 * ry, r);
  else
    ctx->shapeEnd = 0;
}

void nvgCircle(NVGcontext* ctx, float cx, float cy, float r) {
  nvgEllipse(ctx, cx, cy, r, r);
}

void nvgFill(NVGcontext* ctx) {
  vg::fillPath(ctx);
}
void nvgStroke(NVGcontext* ctx) {
  vg::strokePath(ctx);
}

void nvgRawDrawBeforeVectors(NVGcontext* ctx, NVGrawDrawFn fn, void* user) {
  // A null function is dropped here and never reaches the back end.
  if (fn) ctx->backend->rawDrawBeforeVectors(fn, user);
}

void nvgSetFrameStartCallback(NVGcontext* ctx, NVGrawDrawFn fn, void* user) {
  // A null function removes the callback, since the back end checks for one before running it. A
  // new one replaces the old.
  ctx->backend->setFrameStartCallback(fn, user);
}

void nvgSetDamageTracking(NVGcontext* ctx, bool on) {
  ctx->backend->setDamageTracking(on);
}

void nvgSetFrameKey(NVGcontext* ctx, uint64_t key) {
  ctx->backend->setFrameKey(key);
}

int nvgLastFrameDamage(NVGcontext* ctx, int* boxes, int maxBoxes) {
  // A back end that does not track damage answers -1, for a frame drawn whole, and leaves boxes
  // unwritten.
  return ctx->backend->lastFrameDamage(boxes, maxBoxes);
}
