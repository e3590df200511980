// SPDX-License-Identifier: GPL-3.0-or-later
// Path flattening and the fill and stroke tessellation of the current path.
//
// Conventions: points are in view space. For a direction d the normal is L(d) = (d.y, -d.x).
// Solid sub-paths are re-ordered to a positive shoelace area, holes to a negative one, so L
// always points away from the filled region and the non-zero rule fills holes correctly.
#include "win/stage/vg/tessellate.h"

#include "win/stage/vg/context.h"
#include "win/stage/vg/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vg {
namespace {

constexpr float kPi = 3.14159265358979323846f;
// Deepest bezier subdivision: 2^10 segments is far below a pixel for any curve on screen.
constexpr int kMaxBezierLevel = 10;
// The miter offset of a fill fringe is capped so very sharp corners do not grow long spikes.
constexpr float kMaxFringeMiter = 4.0f;

enum Command { CMD_MOVETO = 0, CMD_LINETO = 1, CMD_BEZIERTO = 2, CMD_CLOSE = 3, CMD_WINDING = 4 };

bool pointsEqual(float x1, float y1, float x2, float y2, float tol) {
  float dx = x2 - x1, dy = y2 - y1;
  return dx * dx + dy * dy < tol * tol;
}

void addPath(NVGcontext* ctx) {
  FlatPath p;
  p.first = int(ctx->points.size());
  ctx->paths.push_back(p);
}

void addPoint(NVGcontext* ctx, float x, float y, unsigned char flags) {
  if (ctx->paths.empty()) addPath(ctx);
  FlatPath& path = ctx->paths.back();
  if (path.count > 0) {
    FlatPoint& last = ctx->points.back();
    if (pointsEqual(last.x, last.y, x, y, ctx->distTol)) {
      last.flags |= flags;
      return;
    }
  }
  // Written in place: a point assembled on the stack and then copied stalls on store forwarding,
  // and this runs for every flattened point of every path.
  FlatPoint& pt = ctx->points.emplace_back();
  pt.x = x;
  pt.y = y;
  pt.dx = pt.dy = pt.len = pt.dmx = pt.dmy = 0;
  pt.flags = flags;
  path.count++;
}

void tessellateBezier(NVGcontext* ctx, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, int level, unsigned char type) {
  if (level > kMaxBezierLevel) return;
  float dx = x4 - x1, dy = y4 - y1;
  float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
  float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
  if ((d2 + d3) * (d2 + d3) < ctx->tessTol * (dx * dx + dy * dy)) {
    addPoint(ctx, x4, y4, type);
    return;
  }
  float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
  float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
  float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
  float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
  float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
  float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
  tessellateBezier(ctx, x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0);
  tessellateBezier(ctx, x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, type);
}

float polyArea(const FlatPoint* pts, int n) {
  double area = 0;
  for (int i = 0; i < n; i++) {
    const FlatPoint& a = pts[i];
    const FlatPoint& b = pts[i + 1 == n ? 0 : i + 1];
    area += double(a.x) * b.y - double(b.x) * a.y;
  }
  return float(area * 0.5);
}

void flatten(NVGcontext* ctx) {
  if (!ctx->paths.empty()) return; // already flattened for this path
  const std::vector<float>& c = ctx->commands;
  // Back into view space: the sum is the one the transform would have made.
  const float ox = ctx->pathOffset[0], oy = ctx->pathOffset[1];
  size_t i = 0;
  while (i < c.size()) {
    int cmd = int(c[i]);
    switch (cmd) {
    case CMD_MOVETO:
      addPath(ctx);
      addPoint(ctx, c[i + 1] + ox, c[i + 2] + oy, PT_CORNER);
      i += 3;
      break;
    case CMD_LINETO:
      addPoint(ctx, c[i + 1] + ox, c[i + 2] + oy, PT_CORNER);
      i += 3;
      break;
    case CMD_BEZIERTO: {
      float x0 = 0, y0 = 0;
      if (!ctx->paths.empty() && ctx->paths.back().count > 0) {
        x0 = ctx->points.back().x;
        y0 = ctx->points.back().y;
      } else {
        addPoint(ctx, c[i + 5] + ox, c[i + 6] + oy, PT_CORNER);
        i += 7;
        break;
      }
      tessellateBezier(ctx, x0, y0, c[i + 1] + ox, c[i + 2] + oy, c[i + 3] + ox, c[i + 4] + oy, c[i + 5] + ox,
                       c[i + 6] + oy, 0, PT_CORNER);
      i += 7;
      break;
    }
    case CMD_CLOSE:
      if (!ctx->paths.empty()) ctx->paths.back().closed = true;
      i += 1;
      break;
    case CMD_WINDING:
      if (!ctx->paths.empty()) ctx->paths.back().winding = int(c[i + 1]);
      i += 2;
      break;
    default:
      i += 1;
    }
  }

  ctx->bounds[0] = ctx->bounds[1] = 1e6f;
  ctx->bounds[2] = ctx->bounds[3] = -1e6f;
  for (FlatPath& path : ctx->paths) {
    FlatPoint* pts = ctx->points.data() + path.first;
    if (path.count > 1 &&
        pointsEqual(pts[path.count - 1].x, pts[path.count - 1].y, pts[0].x, pts[0].y, ctx->distTol)) {
      path.count--;
      path.closed = true;
    }
    if (path.count > 2) {
      float area = polyArea(pts, path.count);
      bool solid = path.winding != NVG_HOLE; // NVG_CCW == NVG_SOLID, NVG_CW == NVG_HOLE
      if ((solid && area < 0) || (!solid && area > 0)) std::reverse(pts, pts + path.count);
    }
    for (int j = 0; j < path.count; j++) {
      FlatPoint& p0 = pts[j];
      FlatPoint& p1 = pts[j + 1 == path.count ? 0 : j + 1];
      p0.dx = p1.x - p0.x;
      p0.dy = p1.y - p0.y;
      p0.len = std::sqrt(p0.dx * p0.dx + p0.dy * p0.dy);
      if (p0.len > 1e-6f) {
        p0.dx /= p0.len;
        p0.dy /= p0.len;
      }
      ctx->bounds[0] = std::min(ctx->bounds[0], p0.x);
      ctx->bounds[1] = std::min(ctx->bounds[1], p0.y);
      ctx->bounds[2] = std::max(ctx->bounds[2], p0.x);
      ctx->bounds[3] = std::max(ctx->bounds[3], p0.y);
    }
  }
}

// Computes each point's miter direction and join kind for offset w; marks convex paths.
void calculateJoins(NVGcontext* ctx, float w, int lineJoin, float miterLimit) {
  for (FlatPath& path : ctx->paths) {
    FlatPoint* pts = ctx->points.data() + path.first;
    int concave = 0;
    for (int j = 0; j < path.count; j++) {
      FlatPoint& p0 = pts[j == 0 ? path.count - 1 : j - 1];
      FlatPoint& p1 = pts[j];
      float dlx0 = p0.dy, dly0 = -p0.dx;
      float dlx1 = p1.dy, dly1 = -p1.dx;
      p1.dmx = (dlx0 + dlx1) * 0.5f;
      p1.dmy = (dly0 + dly1) * 0.5f;
      float dmr2 = p1.dmx * p1.dmx + p1.dmy * p1.dmy;
      if (dmr2 > 1e-6f) {
        float scale = std::min(1.0f / dmr2, 600.0f);
        p1.dmx *= scale;
        p1.dmy *= scale;
      }
      p1.flags = (p1.flags & PT_CORNER) ? PT_CORNER : 0;
      float cross = p0.dx * p1.dy - p0.dy * p1.dx;
      if (cross > 0.0f) p1.flags |= PT_LEFT;
      if (cross < -1e-4f) concave++;
      if (p1.flags & PT_CORNER) {
        if (lineJoin == NVG_BEVEL || lineJoin == NVG_ROUND || dmr2 * miterLimit * miterLimit < 1.0f)
          p1.flags |= PT_BEVEL;
      }
      (void)w;
    }
    path.convex = concave == 0;
  }
}

Vertex vtx(float x, float y, float u, float v) {
  return {x, y, u, v};
}

int curveDivs(float r, float arc, float tol) {
  float da = std::acos(r / (r + tol)) * 2.0f;
  return std::max(2, int(std::ceil(arc / da)));
}

float xformScale(const float* t) {
  return std::sqrt(std::fabs(t[0] * t[3] - t[1] * t[2]));
}

// Inner side of a join: the miter point, or the plain offsets when the miter would overshoot
// one of the two segments (very sharp turns).
bool innerMiterFits(const FlatPoint& p0, const FlatPoint& p1, float w) {
  float limit = std::min(p0.len, p1.len);
  float dmlen = std::sqrt(p1.dmx * p1.dmx + p1.dmy * p1.dmy) * w;
  return dmlen <= limit + w;
}

void bevelJoin(std::vector<Vertex>& out, const FlatPoint& p0, const FlatPoint& p1, float w) {
  float dlx0 = p0.dy, dly0 = -p0.dx, dlx1 = p1.dy, dly1 = -p1.dx;
  bool fits = innerMiterFits(p0, p1, w);
  if (p1.flags & PT_LEFT) {
    float ix = p1.x - p1.dmx * w, iy = p1.y - p1.dmy * w;
    if (fits) {
      out.push_back(vtx(p1.x + dlx0 * w, p1.y + dly0 * w, 0, 1));
      out.push_back(vtx(ix, iy, 1, 1));
      out.push_back(vtx(p1.x + dlx1 * w, p1.y + dly1 * w, 0, 1));
      out.push_back(vtx(ix, iy, 1, 1));
    } else {
      out.push_back(vtx(p1.x + dlx0 * w, p1.y + dly0 * w, 0, 1));
      out.push_back(vtx(p1.x - dlx0 * w, p1.y - dly0 * w, 1, 1));
      out.push_back(vtx(p1.x + dlx1 * w, p1.y + dly1 * w, 0, 1));
      out.push_back(vtx(p1.x - dlx1 * w, p1.y - dly1 * w, 1, 1));
    }
  } else {
    float ix = p1.x + p1.dmx * w, iy = p1.y + p1.dmy * w;
    if (fits) {
      out.push_back(vtx(ix, iy, 0, 1));
      out.push_back(vtx(p1.x - dlx0 * w, p1.y - dly0 * w, 1, 1));
      out.push_back(vtx(ix, iy, 0, 1));
      out.push_back(vtx(p1.x - dlx1 * w, p1.y - dly1 * w, 1, 1));
    } else {
      out.push_back(vtx(p1.x + dlx0 * w, p1.y + dly0 * w, 0, 1));
      out.push_back(vtx(p1.x - dlx0 * w, p1.y - dly0 * w, 1, 1));
      out.push_back(vtx(p1.x + dlx1 * w, p1.y + dly1 * w, 0, 1));
      out.push_back(vtx(p1.x - dlx1 * w, p1.y - dly1 * w, 1, 1));
    }
  }
}

void roundJoin(std::vector<Vertex>& out, const FlatPoint& p0, const FlatPoint& p1, float w, int ncap) {
  float dlx0 = p0.dy, dly0 = -p0.dx, dlx1 = p1.dy, dly1 = -p1.dx;
  bool left = p1.flags & PT_LEFT;
  float sign = left ? 1.0f : -1.0f;
  float a0 = std::atan2(sign * dly0, sign * dlx0);
  float a1 = std::atan2(sign * dly1, sign * dlx1);
  float da = a1 - a0;
  while (da > kPi) da -= 2 * kPi;
  while (da < -kPi) da += 2 * kPi;
  int n = std::clamp(int(std::ceil(std::fabs(da) / kPi * float(ncap))), 2, ncap);
  float ix, iy;
  if (innerMiterFits(p0, p1, w)) {
    ix = p1.x - sign * p1.dmx * w;
    iy = p1.y - sign * p1.dmy * w;
  } else {
    ix = p1.x - sign * dlx1 * w;
    iy = p1.y - sign * dly1 * w;
  }
  for (int i = 0; i <= n; i++) {
    float a = a0 + da * float(i) / float(n);
    float ox = p1.x + std::cos(a) * w, oy = p1.y + std::sin(a) * w;
    if (left) {
      out.push_back(vtx(ox, oy, 0, 1));
      out.push_back(vtx(ix, iy, 1, 1));
    } else {
      out.push_back(vtx(ix, iy, 0, 1));
      out.push_back(vtx(ox, oy, 1, 1));
    }
  }
}

void miterJoin(std::vector<Vertex>& out, const FlatPoint& p1, float w) {
  out.push_back(vtx(p1.x + p1.dmx * w, p1.y + p1.dmy * w, 0, 1));
  out.push_back(vtx(p1.x - p1.dmx * w, p1.y - p1.dmy * w, 1, 1));
}

// Start cap at p heading along (dx, dy). hw: half the stroke width; w: half width with fringe.
void startCap(std::vector<Vertex>& out, const FlatPoint& p, float dx, float dy, float hw, float w, float aa,
              int cap, int ncap) {
  float lx = dy, ly = -dx;
  if (cap == NVG_ROUND) {
    for (int i = 0; i < ncap; i++) {
      float a = float(i) / float(ncap - 1) * kPi;
      float ax = std::cos(a) * w, ay = std::sin(a) * w;
      out.push_back(vtx(p.x - lx * ax - dx * ay, p.y - ly * ax - dy * ay, 0, 1));
      out.push_back(vtx(p.x, p.y, 0.5f, 1));
    }
    out.push_back(vtx(p.x + lx * w, p.y + ly * w, 0, 1));
    out.push_back(vtx(p.x - lx * w, p.y - ly * w, 1, 1));
    return;
  }
  float s = cap == NVG_SQUARE ? hw : 0.0f;
  float o0 = s + aa * 0.5f, o1 = s - aa * 0.5f;
  out.push_back(vtx(p.x - dx * o0 + lx * w, p.y - dy * o0 + ly * w, 0, 0));
  out.push_back(vtx(p.x - dx * o0 - lx * w, p.y - dy * o0 - ly * w, 1, 0));
  out.push_back(vtx(p.x - dx * o1 + lx * w, p.y - dy * o1 + ly * w, 0, 1));
  out.push_back(vtx(p.x - dx * o1 - lx * w, p.y - dy * o1 - ly * w, 1, 1));
}

void endCap(std::vector<Vertex>& out, const FlatPoint& p, float dx, float dy, float hw, float w, float aa,
            int cap, int ncap) {
  float lx = dy, ly = -dx;
  if (cap == NVG_ROUND) {
    out.push_back(vtx(p.x + lx * w, p.y + ly * w, 0, 1));
    out.push_back(vtx(p.x - lx * w, p.y - ly * w, 1, 1));
    for (int i = 0; i < ncap; i++) {
      float a = float(i) / float(ncap - 1) * kPi;
      float ax = std::cos(a) * w, ay = std::sin(a) * w;
      out.push_back(vtx(p.x + lx * ax + dx * ay, p.y + ly * ax + dy * ay, 0, 1));
      out.push_back(vtx(p.x, p.y, 0.5f, 1));
    }
    return;
  }
  float s = cap == NVG_SQUARE ? hw : 0.0f;
  float o1 = s - aa * 0.5f, o0 = s + aa * 0.5f;
  out.push_back(vtx(p.x + dx * o1 + lx * w, p.y + dy * o1 + ly * w, 0, 1));
  out.push_back(vtx(p.x + dx * o1 - lx * w, p.y + dy * o1 - ly * w, 1, 1));
  out.push_back(vtx(p.x + dx * o0 + lx * w, p.y + dy * o0 + ly * w, 0, 0));
  out.push_back(vtx(p.x + dx * o0 - lx * w, p.y + dy * o0 - ly * w, 1, 0));
}

// The memo keeps at most this many paths and vertices (16 MB); past them, new paths are drawn
// without being kept. Paths of more numbers than kMaxMemoKey are never kept: long ones are mostly
// plots that change with their data.
constexpr size_t kMaxMemoEntries = 4096;
constexpr size_t kMaxMemoVertices = size_t(1) << 20;
constexpr size_t kMaxMemoKey = 4096;

size_t vertexCount(const std::vector<PathGeometry>& geoms) {
  size_t n = 0;
  for (const PathGeometry& g : geoms) n += g.fill.size() + g.fringe.size();
  return n;
}
// Every this many frames the memo forgets the paths that were not drawn in them.
constexpr uint32_t kMemoSweepFrames = 8;

// Two numbers a step, in four independent lanes so that the multiplications of one step do not
// wait on the step before: paths of curves run to hundreds of numbers.
uint64_t hashNumbers(const float* data, size_t n, uint64_t seed) {
  uint64_t lanes[4] = {seed ^ 14695981039346656037ull, 0x243F6A8885A308D3ull, 0x13198A2E03707344ull,
                       0xA4093822299F31D0ull};
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int lane = 0; lane < 4; ++lane) {
      uint64_t bits;
      std::memcpy(&bits, data + i + 2 * lane, sizeof bits);
      uint64_t& h = lanes[lane];
      h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
  uint64_t h = lanes[0] ^ (lanes[1] * 0xC2B2AE3D27D4EB4Full) ^ (lanes[2] * 0x165667B19E3779F9ull) ^
               (lanes[3] * 0x27D4EB2F165667C5ull);
  for (; i + 2 <= n; i += 2) {
    uint64_t bits;
    std::memcpy(&bits, data + i, sizeof bits);
    h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  if (i < n) {
    uint32_t bits;
    std::memcpy(&bits, data + i, sizeof bits);
    h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
  }
  return h ^ (h >> 32);
}

// Whether a kept key is the parameters in the memo followed by the current path's commands.
bool sameKey(const std::vector<float>& kept, const std::vector<float>& params,
             const std::vector<float>& commands) {
  return kept.size() == params.size() + commands.size() &&
         std::memcmp(kept.data(), params.data(), params.size() * sizeof(float)) == 0 &&
         (commands.empty() ||
          std::memcmp(kept.data() + params.size(), commands.data(), commands.size() * sizeof(float)) == 0);
}

// The entry kept under the hash, through the recent ones first; null when there is none.
TessellationMemo::Entry* entryFor(TessellationMemo& m, uint64_t hash) {
  TessellationMemo::Recent& r = m.recent[hash & (m.recent.size() - 1)];
  if (r.entry && r.hash == hash) return r.entry;
  auto it = m.entries.find(hash);
  if (it == m.entries.end()) return nullptr;
  r = {hash, &it->second};
  return &it->second;
}

// Looks the current path up under the given tessellation parameters; the parameters and the
// hash stay in the memo for `rememberPath`. The commands are hashed and compared where they lie:
// the key is only put together for a path being kept. Answers the kept geometry, or null.
const TessellationMemo::Entry* findPath(NVGcontext* ctx, std::initializer_list<float> params) {
  TessellationMemo& m = ctx->memo;
  m.key.clear();
  if (ctx->commands.size() + params.size() > kMaxMemoKey) return nullptr;
  m.key.assign(params);
  const uint64_t seed = hashNumbers(m.key.data(), m.key.size(), 0);
  m.hash = hashNumbers(ctx->commands.data(), ctx->commands.size(), seed);
  TessellationMemo::Entry* found = entryFor(m, m.hash);
  if (!found) return nullptr;
  TessellationMemo::Entry& e = *found;
  // Compared bit for bit: the geometry is kept for exactly these numbers.
  if (!sameKey(e.key, m.key, ctx->commands)) return nullptr;
  e.frame = m.frame;
  if (!e.stored) return nullptr;
  m.hits++;
  return &e;
}

// The paint of a kept geometry where the current path lies: moved by the difference between the
// path's offset and the one it was made at. The tessellation commutes with a translation, so the
// two differ by rounding alone.
DrawPaint keptPaint(NVGcontext* ctx, const NVGpaint& paint, const TessellationMemo::Entry& e) {
  DrawPaint dp = drawPaintFor(ctx, paint);
  dp.offset[0] = ctx->pathOffset[0] - e.offset[0];
  dp.offset[1] = ctx->pathOffset[1] - e.offset[1];
  return dp;
}

// After a miss of `findPath`: notes the path on its first appearance, keeps its geometry on the
// next one. A path whose hash another path holds takes the slot over.
void rememberPath(NVGcontext* ctx, const std::vector<PathGeometry>& geoms, bool convex,
                  const float bounds[4]) {
  TessellationMemo& m = ctx->memo;
  if (m.key.empty()) return; // too long to keep
  TessellationMemo::Entry* found = entryFor(m, m.hash);
  if (!found) {
    if (m.entries.size() >= kMaxMemoEntries) return;
    found = &m.entries.try_emplace(m.hash).first->second;
  }
  TessellationMemo::Entry& e = *found;
  e.frame = m.frame;
  if (!sameKey(e.key, m.key, ctx->commands)) {
    e.key = m.key;
    e.key.insert(e.key.end(), ctx->commands.begin(), ctx->commands.end());
    m.vertices -= vertexCount(e.geoms);
    e.stored = false;
    e.geoms.clear();
    return;
  }
  const size_t count = vertexCount(geoms);
  if (m.vertices + count > kMaxMemoVertices) return;
  m.vertices += count;
  e.geoms = geoms;
  e.convex = convex;
  std::copy(bounds, bounds + 4, e.bounds);
  e.offset[0] = ctx->pathOffset[0];
  e.offset[1] = ctx->pathOffset[1];
  e.stored = true;
}

} // namespace

void beginMemoFrame(NVGcontext* ctx) {
  TessellationMemo& m = ctx->memo;
  if (++m.frame % kMemoSweepFrames != 0) return;
  bool erased = false;
  for (auto it = m.entries.begin(); it != m.entries.end();) {
    if (m.frame - it->second.frame < kMemoSweepFrames) {
      ++it;
      continue;
    }
    m.vertices -= vertexCount(it->second.geoms);
    it = m.entries.erase(it);
    erased = true;
  }
  if (erased) m.recent.fill({});
}

// The path is still the one shape that began it.
bool pathIsShape(const NVGcontext* ctx) {
  return ctx->shapeEnd != 0 && ctx->shapeEnd == ctx->commands.size();
}

void fillPath(NVGcontext* ctx) {
  if (pathIsShape(ctx) && ctx->backend->drawsShapes() &&
      emitShape(ctx, drawPaintFor(ctx, ctx->state().fill), shapeWithChords(ctx)))
    return;
  float aa = ctx->fringeWidth;
  if (const TessellationMemo::Entry* kept = findPath(ctx, {0.0f, aa, ctx->tessTol, ctx->distTol})) {
    if (!kept->geoms.empty())
      emitFill(ctx, keptPaint(ctx, ctx->state().fill, *kept), kept->geoms, kept->convex, kept->bounds);
    return;
  }
  flatten(ctx);
  calculateJoins(ctx, aa * 0.5f, NVG_MITER, 2.4f);

  std::vector<PathGeometry>& geoms = ctx->scratch;
  size_t used = 0;
  bool convex = ctx->paths.size() == 1 && ctx->paths[0].convex;
  float woff = aa * 0.5f;
  for (const FlatPath& path : ctx->paths) {
    if (path.count < 3) continue;
    const FlatPoint* pts = ctx->points.data() + path.first;
    if (geoms.size() <= used) geoms.emplace_back();
    PathGeometry& g = geoms[used++];
    g.fill.clear();
    g.fringe.clear();
    for (int j = 0; j < path.count; j++) {
      const FlatPoint& p = pts[j];
      float mx = p.dmx, my = p.dmy;
      float ml = std::sqrt(mx * mx + my * my);
      if (ml > kMaxFringeMiter) {
        mx *= kMaxFringeMiter / ml;
        my *= kMaxFringeMiter / ml;
      }
      if (convex)
        g.fill.push_back(vtx(p.x - mx * woff, p.y - my * woff, 1, 1));
      else
        g.fill.push_back(vtx(p.x, p.y, 1, 1));
      g.fringe.push_back(vtx(p.x - mx * woff, p.y - my * woff, 1, 1));
      g.fringe.push_back(vtx(p.x + mx * woff, p.y + my * woff, 0, 1));
    }
    g.fringe.push_back(g.fringe[0]);
    g.fringe.push_back(g.fringe[1]);
  }
  geoms.resize(used);
  float bounds[4] = {ctx->bounds[0] - aa, ctx->bounds[1] - aa, ctx->bounds[2] + aa, ctx->bounds[3] + aa};
  rememberPath(ctx, geoms, convex, bounds);
  if (geoms.empty()) return;
  DrawPaint dp = drawPaintFor(ctx, ctx->state().fill);
  emitFill(ctx, dp, geoms, convex, bounds);
}

void strokePath(NVGcontext* ctx) {
  State& st = ctx->state();
  float scale = xformScale(st.xform);
  float strokeWidth = std::clamp(st.strokeWidth * scale, 0.0f, 200.0f);
  if (!(strokeWidth > 0)) return;
  float aa = ctx->fringeWidth;
  NVGpaint paint = st.stroke;
  if (strokeWidth < aa) {
    // Thinner than a pixel: draw one pixel wide and fade by the coverage it would have had.
    float alpha = std::clamp(strokeWidth / aa, 0.0f, 1.0f);
    paint.innerColor.a *= alpha * alpha;
    paint.outerColor.a *= alpha * alpha;
    strokeWidth = aa;
  }
  float hw = strokeWidth * 0.5f;
  float w = hw + aa * 0.5f;
  if (pathIsShape(ctx) && ctx->backend->drawsShapes()) {
    // A rectangle's outside corners are square under miter joins; round and bevelled joins are
    // left to the tessellation.
    if (!ctx->shape.square || (st.lineJoin == NVG_MITER && st.miterLimit * st.miterLimit >= 2.0f)) {
      DrawPaint dp = drawPaintFor(ctx, paint);
      dp.strokeWidth = w * 2;
      if (emitShape(ctx, dp, shapeWithChords(ctx))) return;
    }
  }
  if (const TessellationMemo::Entry* kept =
          findPath(ctx, {1.0f, strokeWidth, aa, ctx->tessTol, ctx->distTol, float(st.lineJoin),
                         float(st.lineCap), st.miterLimit})) {
    if (kept->geoms.empty()) return;
    DrawPaint dp = keptPaint(ctx, paint, *kept);
    dp.strokeWidth = w * 2;
    emitStroke(ctx, dp, kept->geoms);
    return;
  }
  flatten(ctx);
  calculateJoins(ctx, w, st.lineJoin, st.miterLimit);
  int ncap = curveDivs(w, kPi, ctx->tessTol);

  std::vector<PathGeometry>& geoms = ctx->scratch;
  size_t used = 0;
  for (const FlatPath& path : ctx->paths) {
    if (path.count < 2) continue;
    const FlatPoint* pts = ctx->points.data() + path.first;
    if (geoms.size() <= used) geoms.emplace_back();
    PathGeometry& g = geoms[used++];
    g.fill.clear();
    g.fringe.clear();
    std::vector<Vertex>& out = g.fringe;
    bool loop = path.closed;
    int s = loop ? 0 : 1, e = loop ? path.count : path.count - 1;
    if (!loop) {
      const FlatPoint& p0 = pts[0];
      startCap(out, p0, p0.dx, p0.dy, hw, w, aa, st.lineCap, ncap);
    }
    for (int j = s; j < e; j++) {
      const FlatPoint& p0 = pts[j == 0 ? path.count - 1 : j - 1];
      const FlatPoint& p1 = pts[j];
      if (p1.flags & (PT_BEVEL)) {
        if (st.lineJoin == NVG_ROUND)
          roundJoin(out, p0, p1, w, ncap);
        else
          bevelJoin(out, p0, p1, w);
      } else {
        miterJoin(out, p1, w);
      }
    }
    if (loop) {
      out.push_back(out[0]);
      out.push_back(out[1]);
    } else {
      const FlatPoint& p0 = pts[path.count - 2];
      const FlatPoint& p1 = pts[path.count - 1];
      endCap(out, p1, p0.dx, p0.dy, hw, w, aa, st.lineCap, ncap);
    }
  }
  geoms.resize(used);
  rememberPath(ctx, geoms, false, ctx->bounds);
  if (geoms.empty()) return;
  DrawPaint dp = drawPaintFor(ctx, paint);
  dp.strokeWidth = w * 2;
  emitStroke(ctx, dp, geoms);
}

} // namespace vg
