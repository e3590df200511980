// SPDX-License-Identifier: GPL-3.0-or-later
// OpenGL 3.3 core back end of the vector renderer.
//
// Calls are recorded during the frame and drawn at its end: one upload per vertex buffer (kept
// across frames, grown when a frame needs more), then each call with its uniforms and the
// shader of its kind. Fills that are not convex use the stencil buffer (non-zero rule, then a
// cover quad); strokes use it so overlapping parts blend once. Shapes (rectangles, small rounded
// rectangles, circles) are one quad each, shaded from the distance to their outline, so that a
// grid's many small shapes cost a few triangles and merge into one draw. Colours are
// premultiplied; blending is ONE, ONE_MINUS_SRC_ALPHA. UI thread only.
//
// Uniforms and the bound texture are given to the GL only when a call needs other ones: on a
// software rasteriser (llvmpipe) each change of a uniform, a texture or a program costs some
// 40-50 µs of the UI thread, far more than the draw after it.

#include "win/stage/vg/backend.h"
#include "win/stage/vg/context.h"
#include "win/stage/vg/mip_levels.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vg {
namespace {

// Shapes (SHAPE 1 fill, 2 stroke; 3 and 4 the same of square shapes) carry their position relative to the
// shape's centre in tcoord and the shape itself (half extents, corner radius, square outside) in a third
// attribute.
const char* kVertexShader = R"(
uniform vec2 viewSize;
layout(location = 0) in vec2 vertex;
layout(location = 1) in vec2 tcoord;
out vec2 ftcoord;
out vec2 fpos;
#if PAINT >= 1 && PAINT <= 4
// The fragment shader's uniforms, for the paint's transform: it is affine, so the position in the
// paint's space (for an image pattern, the texture coordinate) is interpolated from the vertices
// rather than transformed at every pixel.
uniform vec4 frag[10];
out vec2 fpaint;
#endif
#if SHAPE
layout(location = 2) in vec4 shape;
flat out vec4 fshape;
flat out vec2 fsector; // chords per radian of the corner's quarter circle, cos of half a chord's angle
#endif
void main() {
  ftcoord = tcoord;
  fpos = vertex;
#if PAINT >= 1 && PAINT <= 4
  vec2 pt = (mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz) * vec3(vertex, 1.0)).xy;
#if PAINT == 4
  fpaint = (pt - frag[6].xy) / frag[6].zw;
#else
  fpaint = pt;
#endif
#endif
#if SHAPE
  fshape = shape;
#if SHAPE <= 2
  fsector = vec2(shape.w / 1.5707964, cos(0.7853982 / shape.w));
#endif
#endif
  gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0.0, 1.0);
}
)";

// frag[0..2]: inverse paint transform (columns), frag[3]: scissor rect, frag[4]: inner colour,
// frag[5]: outer colour, frag[6]: p0.xy p1.xy, frag[7]: radius radius2 feather strokeMult,
// frag[8]: paintKind drawType texType pxRatio, frag[9]: strokeThreshold fringe levels (1: a mipmapped
// pattern is sampled through its levels; the back end sets the filter, the shader never reads it).
//
// The shader is compiled once per kind of draw (the defines below, put before it): a software
// rasteriser runs every branch of a shader for every pixel, so one shader that chose the paint at
// run time paid for all paints (two texture reads, a rounded-rect distance) on each pixel.
//   PAINT    0 colour, 1 linear, 2 radial, 3 box gradient, 4 image pattern, 5 textured triangles
//   TEXTYPE  0 straight RGBA, 1 premultiplied RGBA, 2 one-channel coverage
//   STROKE   coverage across a stroke (with the threshold of its first pass), else fill fringe
//   SCISSOR  a clip rectangle is in force
//   SHAPE    1 a shape filled, 2 a shape stroked: coverage from the distance to its outline;
//            3 and 4 the same of a square shape (no corner arcs to measure)
const char* kFragmentShader = R"(
uniform vec4 frag[10];
uniform sampler2D tex;
in vec2 ftcoord;
in vec2 fpos;
#if PAINT >= 1 && PAINT <= 4
in vec2 fpaint;
#endif
out vec4 outColor;
#if SHAPE
flat in vec4 fshape;
flat in vec2 fsector;

// The angle of (x, y), both at least 0, within 2e-5 radians: a polynomial in the smaller of the
// two over the larger. The sector it falls in needs no more (at a sector's edge the two chords
// give the same distance), and it costs a software rasteriser a fraction of atan().
float quarterAngle(float y, float x) {
  float a = min(x, y) / max(x, y);
  float s = a * a;
  float r = a * (0.99997726 + s * (-0.33262347 + s * (0.19354346 + s * (-0.11643287 + s * (0.05265332 + s * -0.01172120)))));
  return y > x ? 1.5707964 - r : r;
}

// (cos a, sin a) for a in [0, pi/2], within 4e-6: short series about pi/4.
vec2 quarterDirection(float a) {
  float m = a - 0.7853982;
  float m2 = m * m;
  float c = 1.0 + m2 * (-0.5 + m2 * (0.041666668 + m2 * -0.0013888889));
  float s = m * (1.0 + m2 * (-0.16666667 + m2 * (0.008333334 + m2 * -0.00019841270)));
  return 0.70710677 * vec2(c - s, c + s);
}
#endif

#if PAINT == 3
float sdRoundRect(vec2 pt, vec2 ext, float rad) {
  vec2 ext2 = ext - vec2(rad, rad);
  vec2 d = abs(pt) - ext2;
  return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;
}
#endif

#if PAINT >= 4
vec4 texel(vec2 uv) {
  vec4 t = texture(tex, uv);
#if TEXTYPE == 2
  return frag[4] * t.r;
#elif TEXTYPE == 1
  return t * frag[4].a;
#else
  return vec4(t.rgb * t.a, t.a) * frag[4].a;
#endif
}
#endif

void main() {
  float cov = 1.0;
#if SCISSOR
  vec4 scissor = frag[3];
  vec2 lo = (fpos - scissor.xy) * frag[8].w + 0.5;
  vec2 hi = (scissor.xy + scissor.zw - fpos) * frag[8].w + 0.5;
  vec2 c = clamp(min(lo, hi), 0.0, 1.0);
  cov = c.x * c.y;
#endif

#if PAINT == 5
  outColor = texel(ftcoord) * cov;
#else
#if SHAPE
  // Signed distance to the outline (negative inside); a square shape keeps square outside
  // corners. Along a corner's arc the outline is the tessellation's chords (as many per quarter
  // circle as it makes): the distance is to the chord of the sector the point lies in.
  vec2 q = abs(ftcoord) - fshape.xy;
#if SHAPE >= 3
  float dist = max(q.x, q.y);
#else
  float corner = max(fshape.z, 0.0);
  vec2 qr = q + corner;
  float phi = quarterAngle(max(qr.y, 0.0), max(qr.x, 1e-6));
  float mid = (min(floor(phi * fsector.x), fshape.w - 1.0) + 0.5) / fsector.x;
  float dArc = dot(qr, quarterDirection(mid)) - corner * fsector.y;
  float dist = qr.x > 0.0 && qr.y > 0.0 ? dArc : max(qr.x, qr.y) - corner;
  if (fshape.z < 0.0) dist = max(q.x, q.y);
#endif
#if SHAPE == 1 || SHAPE == 3
  cov *= clamp(0.5 - dist / frag[9].y, 0.0, 1.0);
#else
  cov *= clamp(frag[7].w - abs(dist) / frag[9].y, 0.0, 1.0);
#endif
#elif STROKE
  float s = min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * frag[7].w) * min(1.0, ftcoord.y);
  if (s < frag[9].x) discard;
  cov *= s;
#else
  cov *= clamp(ftcoord.x, 0.0, 1.0);
#endif

#if PAINT >= 1 && PAINT <= 3
  vec2 pt = fpaint;
  vec2 p0 = frag[6].xy;
  vec2 p1 = frag[6].zw;
#endif
#if PAINT == 0
  vec4 color = frag[4];
#elif PAINT == 1
  vec2 d = p1 - p0;
  float len2 = max(dot(d, d), 1e-6);
  vec4 color = mix(frag[4], frag[5], clamp(dot(pt - p0, d) / len2, 0.0, 1.0));
#elif PAINT == 2
  float r = max(frag[7].y - frag[7].x, 1e-4);
  vec4 color = mix(frag[4], frag[5], clamp((length(pt - p0) - frag[7].x) / r, 0.0, 1.0));
#elif PAINT == 3
  vec2 half_ = p1 * 0.5;
  float feather = frag[7].z;
  float g = clamp((sdRoundRect(pt - (p0 + half_), half_, frag[7].x) + feather * 0.5) / feather, 0.0, 1.0);
  vec4 color = mix(frag[4], frag[5], g);
#else
  vec4 color = texel(fpaint);
#endif
  outColor = color * cov;
#endif
}
)";

constexpr int kFragVec4 = 10;

// A mipmapped picture is sampled through its levels only when drawn smaller than this share of
// its size (in device pixels per texel, 1 / 2).
constexpr float kLevelsAbove = 2.0f;

// One compiled shader per kind of draw, keyed by shaderVariant().
constexpr int kPaintVariants = 6, kTexVariants = 3;
constexpr int kShapeVariants = 5;
constexpr int kShaderVariants = kShapeVariants * kPaintVariants * kTexVariants * 2 * 2;

// Draw types in the uniforms: paths, textured triangles, shapes filled and stroked, square shapes
// filled and stroked.
constexpr int kDrawPath = 0, kDrawTriangles = 2, kDrawShapeFill = 3, kDrawShapeStroke = 4;
constexpr int kDrawSquareFill = 5, kDrawSquareStroke = 6;

// The kind of draw the uniforms describe: shape, paint (5 for textured triangles), texture
// type, stroke coverage, scissor.
int shaderVariant(const float* u) {
  const int drawType = int(u[33]);
  const int shape =
      drawType >= kDrawShapeFill && drawType <= kDrawSquareStroke ? drawType - kDrawShapeFill + 1 : 0;
  const int paint = drawType == kDrawTriangles ? 5 : std::clamp(int(u[32]), 0, 4);
  const int tex = paint >= 4 ? std::clamp(int(u[34]), 0, 2) : 0;
  const int stroke = shape == 0 && paint != 5 && u[31] > 0 ? 1 : 0;
  const int scissor = u[14] >= 0 ? 1 : 0;
  return (((shape * kPaintVariants + paint) * kTexVariants + tex) * 2 + stroke) * 2 + scissor;
}

// A vertex of a shape's quad: view position, position relative to the shape's centre, and the
// shape (half extents, the radius of the corner of its quadrant or -1 for square outside corners,
// the tessellation's chords of the corner's quarter circle).
struct ShapeVertex {
  float x, y, px, py;
  float hx, hy, r, chords;
};

struct Program {
  GLuint id = 0;
  bool failed = false;
  GLint locViewSize = -1, locFrag = -1, locTex = -1;
  // What endFrame last gave this program, so that a call repeating it changes nothing.
  float lastUniforms[kFragVec4 * 4] = {};
  bool uniformsSet = false;
  float viewW = -1, viewH = -1;
};

struct Texture {
  GLuint id = 0;
  TextureInfo info;
  bool sampledFromLevels = true; // a mipmapped picture's minifying filter uses its levels
  bool storage = false;          // made whole by glTexStorage2D (its levels are filled, not made)
  uint64_t version = 0;          // counts the changes of its pixels, for damage-driven frames
};

// ConvexFill, Triangles and Shape calls are plain triangle lists, so consecutive ones with the
// same uniforms and image merge into one draw. Shape calls index the shape vertices.
enum class CallType { Fill, ConvexFill, Stroke, Triangles, Shape };

struct PathRange {
  int fillOffset = 0, fillCount = 0;
  int stripOffset = 0, stripCount = 0;
};

// Consecutive strokes of one paint merge into one call (one pass each over all their strips)
// while their bounds do not overlap: the stencil then keeps each one blending once, as alone.
// A limit on a merged call keeps the overlap test short.
constexpr int kMaxMergedStrokes = 64;

struct Box {
  float x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  void add(const Box& o) {
    x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
  }
};

// The box of vertices, a pixel wider on every side than any pixel they can touch.
template <class V> Box boxOf(const V* v, size_t n, float dx = 0, float dy = 0) {
  Box b{1e30f, 1e30f, -1e30f, -1e30f};
  for (size_t i = 0; i < n; i++) {
    b.x0 = std::min(b.x0, v[i].x), b.y0 = std::min(b.y0, v[i].y);
    b.x1 = std::max(b.x1, v[i].x), b.y1 = std::max(b.y1, v[i].y);
  }
  return {b.x0 + dx - 1, b.y0 + dy - 1, b.x1 + dx + 1, b.y1 + dy + 1};
}

// A run of a call's triangles in its vertex buffer and where it draws; each run links to the one
// drawn before it (a new draw most often lies beside the latest).
struct Run {
  Box box;
  int first = 0, count = 0;
  int previous = -1;
};

uint64_t kindOf(CallType type, int image) {
  return (uint64_t(type) << 32) | uint32_t(image);
}

// How far back a triangle draw looks for a draw of the same kind to join, and how many runs one
// draw takes.
constexpr int kJoinSearch = 128;
constexpr int kMaxRuns = 512;

struct Call {
  CallType type;
  int image = 0;
  int pathOffset = 0, pathCount = 0;
  int triOffset = 0, triCount = 0; // triangles, or the cover quad of a fill
  int boxOffset = 0, boxCount = 0; // a stroke: the bounds of the strokes merged into it
  // Triangle draws (convex fills, triangles, shapes): their runs, and the box of them all.
  int lastRun = -1, runCount = 0;
  Box bounds{0, 0, 0, 0};
  float uniforms[kFragVec4 * 4];
  float uniformsSolid[kFragVec4 * 4]; // stroke first pass (solid part only)
};

void premul(const NVGcolor& c, float* out) {
  out[0] = c.r * c.a;
  out[1] = c.g * c.a;
  out[2] = c.b * c.a;
  out[3] = c.a;
}

class GLBackend final : public Backend {
public:
  bool init(const char** error, int flags);
  ~GLBackend() override;

  int createTexture(TextureType type, int w, int h, int flags, const void* data) override;
  int createTextureWithLevels(TextureType type, int w, int h, int flags, const void* data,
                              const std::vector<std::vector<uint8_t>>& levels) override;
  bool updateTexture(int image, int x, int y, int w, int h, const void* data) override;
  bool updateTextureRows(int image, int y, int h, const void* data) override;
  bool updateTextureLevels(int image, const void* data) override;
  bool deleteTexture(int image) override;
  bool textureInfo(int image, TextureInfo* info) const override;
  int maxTextureSize() const override { return maxTexSize_; }

  void beginFrame(float width, float height, float devicePixelRatio) override;
  void cancelFrame() override;
  void endFrame() override;

  void renderFill(const DrawPaint& paint, const std::vector<PathGeometry>& paths, bool convex,
                  const float bounds[4]) override;
  void renderStroke(const DrawPaint& paint, const std::vector<PathGeometry>& paths) override;
  void renderTriangles(const DrawPaint& paint, const Vertex* verts, size_t count) override;
  bool renderShape(const DrawPaint& paint, const Shape& shape) override;
  bool drawsShapes() const override { return shapes_; }
  void rawDrawBeforeVectors(NVGrawDrawFn fn, void* user) override { raw_.push_back({fn, user}); }
  void setDamageTracking(bool on) override {
    damageTracking_ = on;
    if (!on) previousValid_ = false;
  }
  void setFrameKey(uint64_t key) override { frameKey_ = key; }
  int lastFrameDamage(int* boxes, int maxBoxes) const override;

private:
  // What a draw of the frame puts where (view units), for comparing two frames.
  struct Item {
    uint64_t hash;
    Box box;
  };
  // Compares the frame's draws with the last frame's: false when the frame is to be drawn whole,
  // else the device-pixel boxes (top-left origin) where they differ in `damage`, possibly none.
  bool planDamage(std::vector<Box>& damage);
  void collectItems();
  // Draws the frame's calls that reach `clip` (view units; all of them when null).
  void drawCalls(const Box* clip);
  // The texture of createTexture, with its levels below the first uploaded from `levels` when they
  // are given and fit.
  int makeTexture(TextureType type, int w, int h, int flags, const void* data,
                  const std::vector<std::vector<uint8_t>>* levels);
  void fillUniforms(float* u, const DrawPaint& paint, int drawType, float strokeThr);
  // A draw within the box (view units) that lies half a device pixel or more inside its clip
  // rectangle is given no clip: the clip's coverage is 1 at every pixel it reaches, and the shader
  // without the clip costs a software rasteriser less at each of them.
  void dropScissorAround(float* u, float x0, float y0, float x1, float y1) const;
  bool setUniforms(const float* u, int image);
  Program* program(int variant);
  void resetCalls();
  // Appends n vertices, moved by offset (x, y) when one is given.
  int addVerts(const Vertex* v, size_t n, const float* offset = nullptr);
  void restoreState();
  // Joins the triangles about to be appended at `first` (count of them, within box) to an earlier
  // draw of the same kind, paint and picture when nothing drawn after that one reaches the box:
  // drawn there, they cover what they would cover drawn last. The frame then switches shader and
  // picture far less often (a grid's cell backgrounds, pictures and labels, drawn cell by cell,
  // become a few draws and the pictures). False when none can take them.
  bool joinEarlier(CallType type, const float* uniforms, int image, const Box& box, int first, int count);
  // A new triangle draw of one run.
  void addTriangleCall(Call& c, const Box& box);
  bool reaches(const Call& c, const Box& box) const;
  void bindVertexArray(GLuint vao);

  GLuint vao_ = 0, vbo_ = 0, shapeVao_ = 0, shapeVbo_ = 0;
  size_t vboBytes_ = 0, shapeVboBytes_ = 0; // the buffers' storage, kept across frames
  GLuint boundVao_ = 0;
  bool shapes_ = true; // shapes drawn from their outline's distance
  Program programs_[kShaderVariants];
  int currentVariant_ = -1; // the program in use during endFrame, -1 none
  GLuint boundTexture_ = 0;
  int maxTexSize_ = 0;
  bool textureStorage_ = false; // glTexStorage2D is there (GL 4.2 or ARB_texture_storage)
  int nextTexture_ = 1;
  std::unordered_map<int, Texture> textures_;

  float viewW_ = 0, viewH_ = 0, pxRatio_ = 1;
  std::vector<Call> calls_;
  std::vector<PathRange> paths_;
  std::vector<Vertex> verts_;
  std::vector<ShapeVertex> shapeVerts_;
  std::vector<Box> strokeBoxes_;
  std::vector<Run> runs_;
  std::vector<int> runOrder_;
  std::vector<GLint> runFirsts_;
  // The frame's triangle draws of each kind and picture: a draw of a picture none other uses (a
  // grid's thumbnails) has nothing to join and looks for nothing.
  std::unordered_set<uint64_t> kinds_;
  std::vector<GLsizei> runCounts_;
  std::vector<std::pair<NVGrawDrawFn, void*>> raw_;
  std::vector<Vertex> scratch_;

  // Damage-driven frames: the last frame's draws and what it was drawn into.
  bool damageTracking_ = false, previousValid_ = false;
  uint64_t frameKey_ = 0, previousKey_ = 0;
  GLint previousFramebuffer_ = -1, previousViewport_[4] = {0, 0, 0, 0};
  float previousViewW_ = 0, previousViewH_ = 0, previousRatio_ = 0;
  std::vector<Item> items_, previousItems_;
  std::vector<Box> callBoxes_, damage_;
  // How often each draw is in the last frame and how many of them are matched, by hash: open
  // addressing in storage kept across frames, since a frame of thousands of draws would otherwise
  // allocate and free a node for each.
  struct Slot {
    uint64_t key = 0;
    bool used = false;
    int previous = 0, matched = 0, matchedPrevious = 0;
  };
  std::vector<Slot> slots_;
  Slot& slot(uint64_t key);
  std::vector<Box> changed_;
  std::vector<uint64_t> sequenceCur_, sequencePrev_;
  std::vector<int> lastDamage_; // x, y, w, h each
  bool lastWhole_ = true;
};

// At most this many boxes are drawn again in one frame (the frame is drawn once inside each);
// more are merged into them.
constexpr size_t kMaxDamageBoxes = 4;
// A frame whose damage covers more than this share of the framebuffer is drawn whole.
constexpr double kWholeFrameShare = 0.7;

// A 64-bit hash of bytes, eight at a time.
struct Hash {
  uint64_t h = 0x243F6A8885A308D3ull;
  void add(const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    while (n >= 8) {
      uint64_t w;
      std::memcpy(&w, b, 8);
      mix(w);
      b += 8, n -= 8;
    }
    uint64_t w = n;
    for (size_t i = 0; i < n; i++) w = (w << 8) | b[i];
    mix(w);
  }
  void mix(uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
};

GLuint compile(GLenum type, const char* src, std::string* log) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[1024];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    *log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Compiles and links the shader of one kind of draw; 0 and the log on failure.
GLuint buildProgram(int variant, std::string* log) {
  const int scissor = variant % 2, stroke = (variant / 2) % 2;
  const int tex = (variant / 4) % kTexVariants, paint = (variant / (4 * kTexVariants)) % kPaintVariants;
  const int shape = variant / (4 * kTexVariants * kPaintVariants);
  char defines[200];
  std::snprintf(defines, sizeof defines,
                "#version 330 core\n#define PAINT %d\n#define TEXTYPE %d\n#define STROKE %d\n#define SCISSOR "
                "%d\n#define SHAPE %d\n",
                paint, tex, stroke, scissor, shape);
  const std::string vertex = std::string(defines) + kVertexShader;
  const std::string fragment = std::string(defines) + kFragmentShader;
  GLuint vs = compile(GL_VERTEX_SHADER, vertex.c_str(), log);
  GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragment.c_str(), log) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    *log = "link failed";
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

bool GLBackend::init(const char** error, int flags) {
  shapes_ = !(flags & NVG_GL_TESSELLATE_SHAPES);
  static std::string lastError;
  // The plain colour fill is built now so that a GL that cannot compile the shaders fails here;
  // the other kinds are built when a frame first needs them.
  std::string log;
  GLuint program = buildProgram(0, &log);
  if (!program) {
    lastError = "the renderer's shaders did not compile: " + log;
    if (error) *error = lastError.c_str();
    return false;
  }
  programs_[0].id = program;
  programs_[0].locViewSize = glGetUniformLocation(program, "viewSize");
  programs_[0].locFrag = glGetUniformLocation(program, "frag");
  programs_[0].locTex = glGetUniformLocation(program, "tex");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenVertexArrays(1, &shapeVao_);
  glGenBuffers(1, &shapeVbo_);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexSize_);
  textureStorage_ = epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
  return true;
}

Program* GLBackend::program(int variant) {
  Program& p = programs_[variant];
  if (!p.id && !p.failed) {
    std::string log;
    p.id = buildProgram(variant, &log);
    p.failed = p.id == 0;
    if (p.id) {
      p.locViewSize = glGetUniformLocation(p.id, "viewSize");
      p.locFrag = glGetUniformLocation(p.id, "frag");
      p.locTex = glGetUniformLocation(p.id, "tex");
    }
  }
  return p.id ? &p : nullptr;
}

GLBackend::~GLBackend() {
  for (auto& [id, t] : textures_) glDeleteTextures(1, &t.id);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (shapeVbo_) glDeleteBuffers(1, &shapeVbo_);
  if (shapeVao_) glDeleteVertexArrays(1, &shapeVao_);
  for (Program& p : programs_)
    if (p.id) glDeleteProgram(p.id);
}

// Whether `given` are the levels below the first of a w × h 8-bit picture of the type, by count
// and size.
static bool areLevelsOf(TextureType type, int w, int h, const std::vector<std::vector<uint8_t>>& given) {
  if (type == TextureType::RGBA16F || given.size() != size_t(mip::levelsBelow(w, h))) return false;
  const size_t channels = type == TextureType::Alpha ? 1 : 4;
  for (const std::vector<uint8_t>& level : given) {
    w = mip::nextSide(w), h = mip::nextSide(h);
    if (level.size() != size_t(w) * size_t(h) * channels) return false;
  }
  return true;
}

// Uploads the levels below the first of a w × h picture of the type, made on the CPU from its
// pixels (whole, rows packed) unless they are given, and limits sampling to them.
static GLenum internalFormat(TextureType type) {
  return type == TextureType::Alpha ? GL_R8 : type == TextureType::RGBA16F ? GL_RGBA16F : GL_RGBA8;
}

// One level's pixels, w × h, into the bound texture: into its storage when it was made whole at
// once (glTexStorage2D), else as the level's image.
static void putLevel(TextureType type, int level, int w, int h, const void* data, bool storage) {
  const GLenum format = type == TextureType::Alpha ? GL_RED : GL_RGBA;
  const GLenum component = type == TextureType::RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
  if (storage)
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, component, data);
  else
    glTexImage2D(GL_TEXTURE_2D, level, GLint(internalFormat(type)), w, h, 0, format, component, data);
}

static void uploadLevelsBelow(TextureType type, int w, int h, const void* data, bool storage,
                              const std::vector<std::vector<uint8_t>>* given = nullptr) {
  const int levels = mip::levelsBelow(w, h);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels);
  if (!data) return; // an empty picture: every level of the first's size stays undefined alike
  if (given && areLevelsOf(type, w, h, *given)) {
    for (int level = 1; level <= levels; ++level) {
      w = mip::nextSide(w), h = mip::nextSide(h);
      putLevel(type, level, w, h, (*given)[size_t(level - 1)].data(), storage);
    }
    return;
  }
  std::vector<uint8_t> bytes[2];
  std::vector<uint16_t> halves[2];
  for (int level = 1; level <= levels; ++level) {
    const int nw = mip::nextSide(w), nh = mip::nextSide(h);
    const int to = level & 1;
    switch (type) {
    case TextureType::RGBA8:
    case TextureType::Alpha: {
      const int channels = type == TextureType::Alpha ? 1 : 4;
      mip::halveBytes(static_cast<const uint8_t*>(data), w, h, channels, bytes[to]);
      data = bytes[to].data();
      break;
    }
    case TextureType::RGBA16F:
      mip::halveHalves(static_cast<const uint16_t*>(data), w, h, halves[to]);
      data = halves[to].data();
      break;
    }
    putLevel(type, level, nw, nh, data, storage);
    w = nw;
    h = nh;
  }
}

int GLBackend::createTexture(TextureType type, int w, int h, int flags, const void* data) {
  return makeTexture(type, w, h, flags, data, nullptr);
}

int GLBackend::createTextureWithLevels(TextureType type, int w, int h, int flags, const void* data,
                                       const std::vector<std::vector<uint8_t>>& levels) {
  return makeTexture(type, w, h, flags, data, &levels);
}

int GLBackend::makeTexture(TextureType type, int w, int h, int flags, const void* data,
                           const std::vector<std::vector<uint8_t>>* levels) {
  if (w <= 0 || h <= 0 || w > maxTexSize_ || h > maxTexSize_) return 0;
  while (glGetError() != GL_NO_ERROR) {
  }
  Texture t;
  glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  bool mip = flags & NVG_IMAGE_GENERATE_MIPMAPS;
  bool nearest = flags & NVG_IMAGE_NEAREST;
  // Storage made whole at once, every level it will have: a driver given the levels one image at a
  // time sizes the texture by guess and, on a software rasteriser, copies it all into storage of
  // the right shape at the first draw, on the UI thread.
  t.storage = textureStorage_;
  if (t.storage) {
    glTexStorage2D(GL_TEXTURE_2D, mip ? mip::levelsBelow(w, h) + 1 : 1, internalFormat(type), w, h);
    if (data) putLevel(type, 0, w, h, data, true);
  } else {
    putLevel(type, 0, w, h, data, false);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  mip ? (nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR)
                      : (nearest ? GL_NEAREST : GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                  (flags & NVG_IMAGE_REPEATX) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                  (flags & NVG_IMAGE_REPEATY) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  if (mip) uploadLevelsBelow(type, w, h, data, t.storage, levels);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &t.id);
    return 0;
  }
  t.info = {w, h, type, flags};
  int handle = nextTexture_++;
  textures_[handle] = t;
  return handle;
}

bool GLBackend::updateTexture(int image, int x, int y, int w, int h, const void* data) {
  auto it = textures_.find(image);
  if (it == textures_.end() || !data) return false;
  const TextureInfo& info = it->second.info;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > info.width || y + h > info.height) return false;
  // The data is the whole image; the region is taken from it with the unpack parameters.
  int bpp = info.type == TextureType::RGBA8 ? 4 : (info.type == TextureType::RGBA16F ? 8 : 1);
  (void)bpp;
  glBindTexture(GL_TEXTURE_2D, it->second.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, info.width);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, x);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, y);
  GLenum fmt = info.type == TextureType::Alpha ? GL_RED : GL_RGBA;
  GLenum type = info.type == TextureType::RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, fmt, type, data);
  it->second.version++;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  // The levels below come again from the whole picture.
  if (info.flags & NVG_IMAGE_GENERATE_MIPMAPS)
    uploadLevelsBelow(info.type, info.width, info.height, data, it->second.storage);
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

bool GLBackend::updateTextureRows(int image, int y, int h, const void* data) {
  auto it = textures_.find(image);
  if (it == textures_.end() || !data) return false;
  const TextureInfo& info = it->second.info;
  if (y < 0 || h <= 0 || y + h > info.height) return false;
  const size_t bpp = info.type == TextureType::RGBA8 ? 4 : (info.type == TextureType::RGBA16F ? 8 : 1);
  glBindTexture(GL_TEXTURE_2D, it->second.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  GLenum fmt = info.type == TextureType::Alpha ? GL_RED : GL_RGBA;
  GLenum type = info.type == TextureType::RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, info.width, h, fmt, type,
                  static_cast<const uint8_t*>(data) + size_t(y) * size_t(info.width) * bpp);
  it->second.version++;
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

bool GLBackend::updateTextureLevels(int image, const void* data) {
  auto it = textures_.find(image);
  if (it == textures_.end() || !data) return false;
  const TextureInfo& info = it->second.info;
  if (!(info.flags & NVG_IMAGE_GENERATE_MIPMAPS)) return true;
  it->second.version++;
  glBindTexture(GL_TEXTURE_2D, it->second.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  uploadLevelsBelow(info.type, info.width, info.height, data, it->second.storage);
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

bool GLBackend::deleteTexture(int image) {
  auto it = textures_.find(image);
  if (it == textures_.end()) return false;
  glDeleteTextures(1, &it->second.id);
  textures_.erase(it);
  return true;
}

bool GLBackend::textureInfo(int image, TextureInfo* info) const {
  auto it = textures_.find(image);
  if (it == textures_.end()) return false;
  if (info) *info = it->second.info;
  return true;
}

void GLBackend::resetCalls() {
  calls_.clear();
  paths_.clear();
  verts_.clear();
  shapeVerts_.clear();
  strokeBoxes_.clear();
  runs_.clear();
  kinds_.clear();
  raw_.clear();
}

void GLBackend::beginFrame(float width, float height, float devicePixelRatio) {
  resetCalls();
  viewW_ = width;
  viewH_ = height;
  pxRatio_ = devicePixelRatio;
}

void GLBackend::cancelFrame() {
  resetCalls();
}

int GLBackend::addVerts(const Vertex* v, size_t n, const float* offset) {
  int off = int(verts_.size());
  if (!offset || (offset[0] == 0 && offset[1] == 0)) {
    verts_.insert(verts_.end(), v, v + n);
    return off;
  }
  verts_.resize(verts_.size() + n);
  Vertex* out = verts_.data() + off;
  for (size_t i = 0; i < n; i++) out[i] = {v[i].x + offset[0], v[i].y + offset[1], v[i].u, v[i].v};
  return off;
}

void GLBackend::fillUniforms(float* u, const DrawPaint& dp, int drawType, float strokeThr) {
  std::memset(u, 0, sizeof(float) * kFragVec4 * 4);
  const NVGpaint& p = dp.paint;
  float inv[6];
  nvgTransformInverse(inv, p.xform);
  // mat3 columns: (a, b, 0), (c, d, 0), (e, f, 1) of the inverse transform.
  u[0] = inv[0], u[1] = inv[1], u[2] = 0;
  u[4] = inv[2], u[5] = inv[3], u[6] = 0;
  u[8] = inv[4], u[9] = inv[5], u[10] = 1;
  u[12] = dp.scissor.x, u[13] = dp.scissor.y, u[14] = dp.scissor.w, u[15] = dp.scissor.h;
  premul(p.innerColor, u + 16);
  premul(p.outerColor, u + 20);
  u[24] = p.p0[0], u[25] = p.p0[1], u[26] = p.p1[0], u[27] = p.p1[1];
  u[28] = p.radius, u[29] = p.radius2, u[30] = std::max(p.feather, 1e-3f);
  u[31] = dp.strokeWidth > 0 ? (dp.strokeWidth * 0.5f) / dp.fringe : 0;
  int texType = 0;
  bool levels = true;
  if (p.kind == NVG_PAINT_IMAGE || drawType == 2) {
    auto it = textures_.find(p.image);
    if (it != textures_.end()) {
      const TextureInfo& info = it->second.info;
      if (info.type == TextureType::Alpha)
        texType = 2;
      else if (info.flags & NVG_IMAGE_PREMULTIPLIED)
        texType = 1;
      // A pattern drawn at half its size or larger is sampled from its own pixels alone: there
      // the levels below add only blur, and a software rasteriser's blend of two levels costs a
      // quarter of a frame full of thumbnails. Textured triangles keep them (their scale is not
      // known here).
      if (p.kind == NVG_PAINT_IMAGE && drawType != 2 && (info.flags & NVG_IMAGE_GENERATE_MIPMAPS)) {
        const float sx = std::hypot(p.xform[0], p.xform[1]) * std::fabs(p.p1[0]) * pxRatio_;
        const float sy = std::hypot(p.xform[2], p.xform[3]) * std::fabs(p.p1[1]) * pxRatio_;
        levels = !(float(info.width) <= kLevelsAbove * sx && float(info.height) <= kLevelsAbove * sy);
      }
    }
  }
  u[32] = float(p.kind), u[33] = float(drawType), u[34] = float(texType), u[35] = pxRatio_;
  u[36] = strokeThr;
  u[37] = dp.fringe;
  u[38] = levels ? 1.0f : 0.0f;
}

bool GLBackend::reaches(const Call& c, const Box& box) const {
  if (!c.bounds.overlaps(box)) return false;
  for (int r = c.lastRun; r >= 0; r = runs_[size_t(r)].previous)
    if (runs_[size_t(r)].box.overlaps(box)) return true;
  return false;
}

bool GLBackend::joinEarlier(CallType type, const float* uniforms, int image, const Box& box, int first,
                            int count) {
  if (!kinds_.count(kindOf(type, image))) return false;
  const int last = int(calls_.size()) - 1;
  for (int i = last; i >= 0 && last - i < kJoinSearch; --i) {
    Call& c = calls_[size_t(i)];
    // Fills and strokes draw through the stencil: nothing moves past them.
    if (c.type != CallType::ConvexFill && c.type != CallType::Triangles && c.type != CallType::Shape)
      return false;
    if (c.type == type && c.image == image && c.runCount < kMaxRuns &&
        std::memcmp(c.uniforms, uniforms, sizeof c.uniforms) == 0) {
      Run& tail = runs_[size_t(c.lastRun)];
      if (i == last && tail.first + tail.count == first && tail.box.overlaps(box)) {
        // Right after the last draw's last run, and over it: the run grows.
        tail.count += count;
        tail.box.add(box);
      } else {
        runs_.push_back({box, first, count, c.lastRun});
        c.lastRun = int(runs_.size()) - 1;
        c.runCount++;
      }
      c.triCount += count;
      c.bounds.add(box);
      return true;
    }
    if (reaches(c, box)) return false;
  }
  return false;
}

void GLBackend::addTriangleCall(Call& c, const Box& box) {
  kinds_.insert(kindOf(c.type, c.image));
  runs_.push_back({box, c.triOffset, c.triCount, -1});
  c.lastRun = int(runs_.size()) - 1;
  c.runCount = 1;
  c.bounds = box;
  calls_.push_back(c);
}

void GLBackend::renderFill(const DrawPaint& paint, const std::vector<PathGeometry>& paths, bool convex,
                           const float bounds[4]) {
  if (convex) {
    // Fan and fringe strip become one triangle list.
    std::vector<Vertex>& tris = scratch_;
    tris.clear();
    for (const PathGeometry& g : paths) {
      for (size_t i = 2; i < g.fill.size(); i++) {
        tris.push_back(g.fill[0]);
        tris.push_back(g.fill[i - 1]);
        tris.push_back(g.fill[i]);
      }
      for (size_t i = 2; i < g.fringe.size(); i++) {
        tris.push_back(g.fringe[i - 2]);
        tris.push_back(g.fringe[i - 1]);
        tris.push_back(g.fringe[i]);
      }
    }
    if (tris.empty()) return;
    float u[kFragVec4 * 4];
    fillUniforms(u, paint, 0, -1.0f);
    int image = paint.paint.kind == NVG_PAINT_IMAGE ? paint.paint.image : 0;
    const Box box = boxOf(tris.data(), tris.size(), paint.offset[0], paint.offset[1]);
    const int first = int(verts_.size());
    if (!joinEarlier(CallType::ConvexFill, u, image, box, first, int(tris.size()))) {
      Call c;
      c.type = CallType::ConvexFill;
      c.image = image;
      c.triOffset = first;
      c.triCount = int(tris.size());
      std::memcpy(c.uniforms, u, sizeof u);
      addTriangleCall(c, box);
    }
    addVerts(tris.data(), tris.size(), paint.offset);
    return;
  }
  Call c;
  c.type = convex ? CallType::ConvexFill : CallType::Fill;
  c.image = paint.paint.kind == NVG_PAINT_IMAGE ? paint.paint.image : 0;
  c.pathOffset = int(paths_.size());
  c.pathCount = int(paths.size());
  for (const PathGeometry& g : paths) {
    PathRange r;
    r.fillOffset = addVerts(g.fill.data(), g.fill.size(), paint.offset);
    r.fillCount = int(g.fill.size());
    r.stripOffset = addVerts(g.fringe.data(), g.fringe.size(), paint.offset);
    r.stripCount = int(g.fringe.size());
    paths_.push_back(r);
  }
  if (!convex) {
    Vertex quad[4] = {{bounds[2], bounds[3], 0.5f, 1.0f},
                      {bounds[2], bounds[1], 0.5f, 1.0f},
                      {bounds[0], bounds[3], 0.5f, 1.0f},
                      {bounds[0], bounds[1], 0.5f, 1.0f}};
    for (Vertex& v : quad) v.u = 1.0f;
    c.triOffset = addVerts(quad, 4, paint.offset);
    c.triCount = 4;
  }
  fillUniforms(c.uniforms, paint, 0, -1.0f);
  calls_.push_back(c);
}

void GLBackend::renderStroke(const DrawPaint& paint, const std::vector<PathGeometry>& paths) {
  Call c;
  c.type = CallType::Stroke;
  c.image = paint.paint.kind == NVG_PAINT_IMAGE ? paint.paint.image : 0;
  fillUniforms(c.uniforms, paint, 0, -1.0f);
  fillUniforms(c.uniformsSolid, paint, 0, 1.0f - 0.5f / 255.0f);
  Box box{1e30f, 1e30f, -1e30f, -1e30f};
  for (const PathGeometry& g : paths)
    for (const Vertex& v : g.fringe) {
      box.x0 = std::min(box.x0, v.x), box.y0 = std::min(box.y0, v.y);
      box.x1 = std::max(box.x1, v.x), box.y1 = std::max(box.y1, v.y);
    }
  // Pixels touched by the strips lie within a pixel of their vertices.
  box.x0 += paint.offset[0] - 1, box.y0 += paint.offset[1] - 1;
  box.x1 += paint.offset[0] + 1, box.y1 += paint.offset[1] + 1;
  bool merge = false;
  if (!calls_.empty()) {
    const Call& last = calls_.back();
    merge = last.type == CallType::Stroke && last.image == c.image && last.boxCount < kMaxMergedStrokes &&
            last.pathOffset + last.pathCount == int(paths_.size()) &&
            std::memcmp(last.uniforms, c.uniforms, sizeof c.uniforms) == 0;
    for (int i = 0; merge && i < last.boxCount; i++)
      merge = !strokeBoxes_[size_t(last.boxOffset + i)].overlaps(box);
  }
  if (!merge) {
    c.pathOffset = int(paths_.size());
    c.boxOffset = int(strokeBoxes_.size());
    calls_.push_back(c);
  }
  Call& call = calls_.back();
  for (const PathGeometry& g : paths) {
    PathRange r;
    r.stripOffset = addVerts(g.fringe.data(), g.fringe.size(), paint.offset);
    r.stripCount = int(g.fringe.size());
    paths_.push_back(r);
  }
  call.pathCount += int(paths.size());
  strokeBoxes_.push_back(box);
  call.boxCount++;
}

void GLBackend::renderTriangles(const DrawPaint& paint, const Vertex* verts, size_t count) {
  if (count == 0) return;
  Call c;
  c.type = CallType::Triangles;
  c.image = paint.paint.image;
  fillUniforms(c.uniforms, paint, 2, -1.0f);
  const Box box = boxOf(verts, count);
  const int first = int(verts_.size());
  if (!joinEarlier(CallType::Triangles, c.uniforms, c.image, box, first, int(count))) {
    c.triOffset = first;
    c.triCount = int(count);
    addTriangleCall(c, box);
  }
  addVerts(verts, count);
}

bool GLBackend::renderShape(const DrawPaint& paint, const Shape& shape) {
  if (!shapes_) return false;
  const bool stroke = paint.strokeWidth > 0;
  float u[kFragVec4 * 4];
  const int drawType = shape.square ? (stroke ? kDrawSquareStroke : kDrawSquareFill)
                                    : (stroke ? kDrawShapeStroke : kDrawShapeFill);
  fillUniforms(u, paint, drawType, -1.0f);
  // The quad reaches past the outline as far as any coverage does.
  const float e = stroke ? paint.strokeWidth * 0.5f + paint.fringe : paint.fringe;
  const float x0 = shape.cx - shape.hx - e, x1 = shape.cx + shape.hx + e;
  const float y0 = shape.cy - shape.hy - e, y1 = shape.cy + shape.hy + e;
  dropScissorAround(u, x0, y0, x1, y1);
  const int image = paint.paint.kind == NVG_PAINT_IMAGE ? paint.paint.image : 0;
  const float* r = shape.radius;
  const bool oneRadius = r[0] == r[1] && r[0] == r[2] && r[0] == r[3];
  const size_t count = oneRadius ? 6 : 24;
  const Box box{x0 - 1, y0 - 1, x1 + 1, y1 + 1};
  const int first = int(shapeVerts_.size());
  if (!joinEarlier(CallType::Shape, u, image, box, first, int(count))) {
    Call c;
    c.type = CallType::Shape;
    c.image = image;
    c.triOffset = first;
    c.triCount = int(count);
    std::memcpy(c.uniforms, u, sizeof u);
    addTriangleCall(c, box);
  }
  auto quad = [&](float ax, float ay, float bx, float by, int corner) {
    const float radius = shape.square ? -1.0f : r[corner], in = std::max(shape.chords[corner], 1.0f);
    const ShapeVertex a{ax, ay, ax - shape.cx, ay - shape.cy, shape.hx, shape.hy, radius, in};
    const ShapeVertex b{bx, ay, bx - shape.cx, ay - shape.cy, shape.hx, shape.hy, radius, in};
    const ShapeVertex c{bx, by, bx - shape.cx, by - shape.cy, shape.hx, shape.hy, radius, in};
    const ShapeVertex d{ax, by, ax - shape.cx, by - shape.cy, shape.hx, shape.hy, radius, in};
    shapeVerts_.insert(shapeVerts_.end(), {a, b, c, a, c, d});
  };
  if (oneRadius) {
    quad(x0, y0, x1, y1, 0);
  } else {
    // One quad per corner, each with its own radius.
    quad(x0, y0, shape.cx, shape.cy, 0);
    quad(shape.cx, y0, x1, shape.cy, 1);
    quad(shape.cx, shape.cy, x1, y1, 2);
    quad(x0, shape.cy, shape.cx, y1, 3);
  }
  return true;
}

void GLBackend::dropScissorAround(float* u, float x0, float y0, float x1, float y1) const {
  if (u[14] < 0) return;
  // The clip's coverage at a pixel centre is its distance inside the rectangle, in device pixels,
  // plus a half, at most 1.
  const float m = 0.5f / pxRatio_;
  if (x0 >= u[12] + m && y0 >= u[13] + m && x1 <= u[12] + u[14] - m && y1 <= u[13] + u[15] - m) {
    const Scissor none;
    u[12] = none.x, u[13] = none.y, u[14] = none.w, u[15] = none.h;
  }
}

void GLBackend::bindVertexArray(GLuint vao) {
  if (vao != boundVao_) {
    glBindVertexArray(vao);
    boundVao_ = vao;
  }
}

// Makes the program of the call's kind current and gives it the call's uniforms and texture,
// each only when it differs from what the GL already has. False: no shader for this kind.
bool GLBackend::setUniforms(const float* u, int image) {
  const int variant = shaderVariant(u);
  Program* p = program(variant);
  if (!p) return false;
  if (variant != currentVariant_) {
    glUseProgram(p->id);
    currentVariant_ = variant;
  }
  if (p->viewW != viewW_ || p->viewH != viewH_) {
    glUniform1i(p->locTex, 0);
    glUniform2f(p->locViewSize, viewW_, viewH_);
    p->viewW = viewW_;
    p->viewH = viewH_;
  }
  if (!p->uniformsSet || std::memcmp(u, p->lastUniforms, sizeof p->lastUniforms) != 0) {
    glUniform4fv(p->locFrag, kFragVec4, u);
    std::memcpy(p->lastUniforms, u, sizeof p->lastUniforms);
    p->uniformsSet = true;
  }
  auto it = image ? textures_.find(image) : textures_.end();
  const GLuint texture = it != textures_.end() ? it->second.id : 0;
  if (texture != boundTexture_) {
    glBindTexture(GL_TEXTURE_2D, texture);
    boundTexture_ = texture;
  }
  if (texture) {
    Texture& t = it->second;
    const bool levels = u[38] > 0;
    if ((t.info.flags & NVG_IMAGE_GENERATE_MIPMAPS) && !(t.info.flags & NVG_IMAGE_NEAREST) &&
        t.sampledFromLevels != levels) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
      t.sampledFromLevels = levels;
    }
  }
  return true;
}

void GLBackend::restoreState() {
  currentVariant_ = -1;
  for (Program& p : programs_) p.uniformsSet = false, p.viewW = p.viewH = -1;
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xffffffff);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilFunc(GL_ALWAYS, 0, 0xffffffff);
  glDisable(GL_STENCIL_TEST);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  boundTexture_ = 0;
  glBindVertexArray(shapeVao_);
  glBindBuffer(GL_ARRAY_BUFFER, shapeVbo_);
  for (GLuint i = 0; i < 3; i++) glEnableVertexAttribArray(i);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ShapeVertex), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ShapeVertex),
                        reinterpret_cast<void*>(2 * sizeof(float)));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(ShapeVertex),
                        reinterpret_cast<void*>(4 * sizeof(float)));
  glBindVertexArray(vao_);
  boundVao_ = vao_;
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(2 * sizeof(float)));
}

void GLBackend::endFrame() {
  const bool whole = !planDamage(damage_);
  if (whole) {
    glDisable(GL_SCISSOR_TEST);
    runFrameStart();
  } else if (damage_.empty()) {
    // Nothing changed: the frame-start callback runs as always, drawing nowhere.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
    runFrameStart();
    glDisable(GL_SCISSOR_TEST);
  }
  for (auto& [fn, user] : raw_) fn(user);
  if (calls_.empty() || (!whole && damage_.empty())) {
    resetCalls();
    return;
  }
  restoreState();
  // The storage is made again only when the frame needs more than it holds: re-creating it every
  // frame costs the driver a fresh allocation (and its page faults) per frame.
  const size_t bytes = verts_.size() * sizeof(Vertex);
  if (bytes > vboBytes_) {
    vboBytes_ = std::max(bytes, vboBytes_ + vboBytes_ / 2);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vboBytes_), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), verts_.data());
  if (!shapeVerts_.empty()) {
    glBindBuffer(GL_ARRAY_BUFFER, shapeVbo_);
    const size_t shapeBytes = shapeVerts_.size() * sizeof(ShapeVertex);
    if (shapeBytes > shapeVboBytes_) {
      shapeVboBytes_ = std::max(shapeBytes, shapeVboBytes_ + shapeVboBytes_ / 2);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(shapeVboBytes_), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(shapeBytes), shapeVerts_.data());
  }

  if (whole) {
    drawCalls(nullptr);
  } else {
    // Each box is cleared by the frame-start callback and drawn again, the scissor keeping every
    // pixel outside it as the last frame left it.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (const Box& b : damage_) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(GLint(b.x0), GLint(float(viewport[3]) - b.y1), GLsizei(b.x1 - b.x0), GLsizei(b.y1 - b.y0));
      runFrameStart();
      const Box clip{b.x0 / pxRatio_, b.y0 / pxRatio_, b.x1 / pxRatio_, b.y1 / pxRatio_};
      drawCalls(&clip);
    }
    glDisable(GL_SCISSOR_TEST);
  }
  bindVertexArray(vao_);
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glBindVertexArray(0);
  boundVao_ = 0;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  resetCalls();
}

int GLBackend::lastFrameDamage(int* boxes, int maxBoxes) const {
  if (lastWhole_) return -1;
  const int n = std::min(int(lastDamage_.size() / 4), std::max(maxBoxes, 0));
  if (boxes) std::copy(lastDamage_.begin(), lastDamage_.begin() + n * 4, boxes);
  return int(lastDamage_.size() / 4);
}

void GLBackend::collectItems() {
  items_.clear();
  callBoxes_.clear();
  const Box none{1e30f, 1e30f, -1e30f, -1e30f};
  for (const Call& c : calls_) {
    Hash base;
    base.mix(uint64_t(c.type));
    base.mix(uint64_t(uint32_t(c.image)));
    if (c.image) {
      auto it = textures_.find(c.image);
      base.mix(it != textures_.end() ? it->second.version : ~0ull);
    }
    base.add(c.uniforms, sizeof c.uniforms);
    Box callBox = none;
    switch (c.type) {
    case CallType::ConvexFill:
    case CallType::Triangles:
    case CallType::Shape:
      for (int r = c.lastRun; r >= 0; r = runs_[size_t(r)].previous) {
        const Run& run = runs_[size_t(r)];
        Hash h = base;
        if (c.type == CallType::Shape)
          h.add(shapeVerts_.data() + run.first, size_t(run.count) * sizeof(ShapeVertex));
        else
          h.add(verts_.data() + run.first, size_t(run.count) * sizeof(Vertex));
        items_.push_back({h.h, run.box});
        callBox.add(run.box);
      }
      break;
    case CallType::Fill: {
      Hash h = base;
      const PathRange* pr = paths_.data() + c.pathOffset;
      for (int i = 0; i < c.pathCount; i++) {
        h.add(verts_.data() + pr[i].fillOffset, size_t(pr[i].fillCount) * sizeof(Vertex));
        h.add(verts_.data() + pr[i].stripOffset, size_t(pr[i].stripCount) * sizeof(Vertex));
        callBox.add(boxOf(verts_.data() + pr[i].fillOffset, size_t(pr[i].fillCount)));
        callBox.add(boxOf(verts_.data() + pr[i].stripOffset, size_t(pr[i].stripCount)));
      }
      h.add(verts_.data() + c.triOffset, size_t(c.triCount) * sizeof(Vertex));
      callBox.add(boxOf(verts_.data() + c.triOffset, size_t(c.triCount)));
      items_.push_back({h.h, callBox});
      break;
    }
    case CallType::Stroke: {
      Hash h = base;
      h.add(c.uniformsSolid, sizeof c.uniformsSolid);
      const PathRange* pr = paths_.data() + c.pathOffset;
      for (int i = 0; i < c.pathCount; i++)
        h.add(verts_.data() + pr[i].stripOffset, size_t(pr[i].stripCount) * sizeof(Vertex));
      for (int i = 0; i < c.boxCount; i++) callBox.add(strokeBoxes_[size_t(c.boxOffset + i)]);
      items_.push_back({h.h, callBox});
      break;
    }
    }
    callBoxes_.push_back(callBox);
  }
}

GLBackend::Slot& GLBackend::slot(uint64_t key) {
  const size_t mask = slots_.size() - 1;
  size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
  while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
  Slot& e = slots_[i];
  if (!e.used) e.used = true, e.key = key;
  return e;
}

bool GLBackend::planDamage(std::vector<Box>& damage) {
  damage.clear();
  lastDamage_.clear();
  lastWhole_ = true;
  callBoxes_.clear();
  if (!damageTracking_) {
    previousValid_ = false;
    return false;
  }
  GLint framebuffer = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  collectItems();
  const bool comparable = previousValid_ && raw_.empty() && framebuffer == previousFramebuffer_ &&
                          std::equal(viewport, viewport + 4, previousViewport_) && viewport[0] == 0 &&
                          viewport[1] == 0 && viewW_ == previousViewW_ && viewH_ == previousViewH_ &&
                          pxRatio_ == previousRatio_ && frameKey_ == previousKey_;
  bool partial = comparable;
  if (comparable) {
    // The draws both frames have, matched by what they draw; the rest changed where they lie.
    size_t size = 64;
    while (size < 2 * (items_.size() + previousItems_.size())) size <<= 1;
    if (slots_.size() != size)
      slots_.assign(size, Slot{});
    else
      std::fill(slots_.begin(), slots_.end(), Slot{});
    for (const Item& it : previousItems_) slot(it.hash).previous++;
    std::vector<Box>& changed = changed_;
    changed.clear();
    sequenceCur_.clear();
    sequencePrev_.clear();
    for (const Item& it : items_) {
      Slot& e = slot(it.hash);
      if (e.matched < e.previous) {
        e.matched++;
        sequenceCur_.push_back(it.hash);
      } else {
        changed.push_back(it.box);
      }
    }
    for (const Item& it : previousItems_) {
      Slot& e = slot(it.hash);
      if (e.matchedPrevious < e.matched) {
        e.matchedPrevious++;
        sequencePrev_.push_back(it.hash);
      } else {
        changed.push_back(it.box);
      }
    }
    // Draws both frames have, drawn in another order, may blend differently where they overlap.
    if (sequenceCur_ != sequencePrev_) partial = false;
    // Device pixels, a pixel wider than the view-unit boxes reach, within the framebuffer.
    const float fw = float(viewport[2]), fh = float(viewport[3]);
    for (const Box& b : changed) {
      Box d{std::floor(b.x0 * pxRatio_) - 1, std::floor(b.y0 * pxRatio_) - 1, std::ceil(b.x1 * pxRatio_) + 1,
            std::ceil(b.y1 * pxRatio_) + 1};
      d.x0 = std::max(d.x0, 0.0f), d.y0 = std::max(d.y0, 0.0f);
      d.x1 = std::min(d.x1, fw), d.y1 = std::min(d.y1, fh);
      if (d.x1 <= d.x0 || d.y1 <= d.y0) continue;
      damage.push_back(d);
    }
    // Overlapping boxes merge; past the limit, the two whose union grows least.
    auto area = [](const Box& b) { return double(b.x1 - b.x0) * double(b.y1 - b.y0); };
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t i = 0; i < damage.size() && !merged; i++)
        for (size_t j = i + 1; j < damage.size() && !merged; j++)
          if (damage[i].overlaps(damage[j])) {
            damage[i].add(damage[j]);
            damage.erase(damage.begin() + std::ptrdiff_t(j));
            merged = true;
          }
      if (!merged && damage.size() > kMaxDamageBoxes) {
        size_t bi = 0, bj = 1;
        double best = 1e300;
        for (size_t i = 0; i < damage.size(); i++)
          for (size_t j = i + 1; j < damage.size(); j++) {
            Box u = damage[i];
            u.add(damage[j]);
            const double grow = area(u) - area(damage[i]) - area(damage[j]);
            if (grow < best) best = grow, bi = i, bj = j;
          }
        damage[bi].add(damage[bj]);
        damage.erase(damage.begin() + std::ptrdiff_t(bj));
        merged = true;
      }
    }
    double covered = 0;
    for (const Box& b : damage) covered += area(b);
    if (covered > kWholeFrameShare * double(fw) * double(fh)) partial = false;
  }
  previousItems_.swap(items_);
  previousValid_ = raw_.empty();
  previousFramebuffer_ = framebuffer;
  std::copy(viewport, viewport + 4, previousViewport_);
  previousViewW_ = viewW_, previousViewH_ = viewH_, previousRatio_ = pxRatio_;
  previousKey_ = frameKey_;
  if (!partial) {
    damage.clear();
    return false;
  }
  lastWhole_ = false;
  for (const Box& b : damage)
    lastDamage_.insert(lastDamage_.end(), {int(b.x0), int(b.y0), int(b.x1 - b.x0), int(b.y1 - b.y0)});
  return true;
}

void GLBackend::drawCalls(const Box* clip) {
  // A frame of many draws is handed to the driver in batches: a software rasterizer starts
  // drawing the first batch on its own threads while the rest is still being recorded, instead
  // of drawing the whole frame only at the swap. A GPU driver takes the flushes at little cost.
  constexpr size_t kDrawsPerFlush = 50;
  size_t drawn = 0;
  // A triangle draw of several runs is one draw of them all.
  auto drawRuns = [this](const Call& c) {
    if (c.runCount <= 1) {
      glDrawArrays(GL_TRIANGLES, c.triOffset, c.triCount);
      return;
    }
    // The runs from the latest back, then in the order they are drawn, neighbours in the buffer
    // as one.
    runOrder_.clear();
    for (int r = c.lastRun; r >= 0; r = runs_[size_t(r)].previous) runOrder_.push_back(r);
    runFirsts_.clear();
    runCounts_.clear();
    for (auto it = runOrder_.rbegin(); it != runOrder_.rend(); ++it) {
      const Run& run = runs_[size_t(*it)];
      if (!runFirsts_.empty() && runFirsts_.back() + runCounts_.back() == run.first)
        runCounts_.back() += run.count;
      else
        runFirsts_.push_back(run.first), runCounts_.push_back(run.count);
    }
    glMultiDrawArrays(GL_TRIANGLES, runFirsts_.data(), runCounts_.data(), GLsizei(runFirsts_.size()));
  };
  for (size_t ci = 0; ci < calls_.size(); ci++) {
    const Call& c = calls_[ci];
    if (clip && ci < callBoxes_.size() && !callBoxes_[ci].overlaps(*clip)) continue;
    if (++drawn % kDrawsPerFlush == 0) glFlush();
    const PathRange* pr = paths_.data() + c.pathOffset;
    bindVertexArray(c.type == CallType::Shape ? shapeVao_ : vao_);
    switch (c.type) {
    case CallType::ConvexFill:
      if (!setUniforms(c.uniforms, c.image)) break;
      drawRuns(c);
      break;
    case CallType::Fill:
      // Winding counts into the stencil, fringe outside the shape, then cover and clear.
      if (!setUniforms(c.uniforms, c.image)) break;
      glEnable(GL_STENCIL_TEST);
      glStencilMask(0xff);
      glStencilFunc(GL_ALWAYS, 0, 0xff);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
      glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
      for (int i = 0; i < c.pathCount; i++) glDrawArrays(GL_TRIANGLE_FAN, pr[i].fillOffset, pr[i].fillCount);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glStencilFunc(GL_EQUAL, 0x00, 0xff);
      glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
      for (int i = 0; i < c.pathCount; i++)
        glDrawArrays(GL_TRIANGLE_STRIP, pr[i].stripOffset, pr[i].stripCount);
      glStencilFunc(GL_NOTEQUAL, 0x0, 0xff);
      glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
      glDrawArrays(GL_TRIANGLE_STRIP, c.triOffset, c.triCount);
      glDisable(GL_STENCIL_TEST);
      break;
    case CallType::Stroke:
      if (!setUniforms(c.uniformsSolid, c.image)) break;
      glEnable(GL_STENCIL_TEST);
      glStencilMask(0xff);
      // Fully covered pixels once, then the anti-aliased edges where nothing was drawn yet,
      // then clear the stencil where the stroke went.
      glStencilFunc(GL_EQUAL, 0x0, 0xff);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
      for (int i = 0; i < c.pathCount; i++)
        glDrawArrays(GL_TRIANGLE_STRIP, pr[i].stripOffset, pr[i].stripCount);
      setUniforms(c.uniforms, c.image);
      glStencilFunc(GL_EQUAL, 0x00, 0xff);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
      for (int i = 0; i < c.pathCount; i++)
        glDrawArrays(GL_TRIANGLE_STRIP, pr[i].stripOffset, pr[i].stripCount);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glStencilFunc(GL_ALWAYS, 0x0, 0xff);
      glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
      for (int i = 0; i < c.pathCount; i++)
        glDrawArrays(GL_TRIANGLE_STRIP, pr[i].stripOffset, pr[i].stripCount);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glDisable(GL_STENCIL_TEST);
      break;
    case CallType::Triangles:
    case CallType::Shape:
      if (!setUniforms(c.uniforms, c.image)) break;
      drawRuns(c);
      break;
    }
  }
}

} // namespace
} // namespace vg

NVGcontext* nvgCreateGL3(const char** error, int flags) {
  auto* backend = new vg::GLBackend;
  if (!backend->init(error, flags)) {
    delete backend;
    return nullptr;
  }
  return nvgCreateWithBackend(backend);
}
