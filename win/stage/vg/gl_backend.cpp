// SPDX-License-Identifier: GPL-3.0-or-later
// OpenGL 3.3 core back end of the vector renderer.
//
// Calls are recorded during the frame and drawn at its end: one vertex buffer upload (into a
// buffer kept across frames, grown when a frame needs more), then each call with its uniforms.
// Fills that are not convex use the stencil buffer (non-zero rule, then a cover quad); strokes
// use it so overlapping parts blend once. Colours are premultiplied; blending is ONE,
// ONE_MINUS_SRC_ALPHA. UI thread only.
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
#include <cstring>
#include <unordered_map>
#include <vector>

namespace vg {
namespace {

const char* kVertexShader = R"(#version 330 core
uniform vec2 viewSize;
layout(location = 0) in vec2 vertex;
layout(location = 1) in vec2 tcoord;
out vec2 ftcoord;
out vec2 fpos;
void main() {
  ftcoord = tcoord;
  fpos = vertex;
  gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0.0, 1.0);
}
)";

// frag[0..2]: inverse paint transform (columns), frag[3]: scissor rect, frag[4]: inner colour,
// frag[5]: outer colour, frag[6]: p0.xy p1.xy, frag[7]: radius radius2 feather strokeMult,
// frag[8]: paintKind drawType texType pxRatio, frag[9]: strokeThreshold.
const char* kFragmentShader = R"(#version 330 core
uniform vec4 frag[10];
uniform sampler2D tex;
in vec2 ftcoord;
in vec2 fpos;
out vec4 outColor;

float sdRoundRect(vec2 pt, vec2 ext, float rad) {
  vec2 ext2 = ext - vec2(rad, rad);
  vec2 d = abs(pt) - ext2;
  return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;
}

void main() {
  mat3 paintMat = mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz);
  vec4 scissor = frag[3];
  vec4 innerCol = frag[4];
  vec4 outerCol = frag[5];
  vec2 p0 = frag[6].xy;
  vec2 p1 = frag[6].zw;
  float radius = frag[7].x;
  float radius2 = frag[7].y;
  float feather = frag[7].z;
  float strokeMult = frag[7].w;
  int paintKind = int(frag[8].x);
  int drawType = int(frag[8].y);
  int texType = int(frag[8].z);
  float pxRatio = frag[8].w;
  float strokeThr = frag[9].x;

  float clip = 1.0;
  if (scissor.z >= 0.0) {
    vec2 lo = (fpos - scissor.xy) * pxRatio + 0.5;
    vec2 hi = (scissor.xy + scissor.zw - fpos) * pxRatio + 0.5;
    vec2 c = clamp(min(lo, hi), 0.0, 1.0);
    clip = c.x * c.y;
  }

  if (drawType == 2) { // textured triangles: images and text
    vec4 t = texture(tex, ftcoord);
    vec4 color;
    if (texType == 2) color = innerCol * t.r;
    else if (texType == 1) color = t * innerCol.a;
    else color = vec4(t.rgb * t.a, t.a) * innerCol.a;
    outColor = color * clip;
    return;
  }

  float cov;
  if (strokeMult > 0.0) {
    cov = min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
    if (cov < strokeThr) discard;
  } else {
    cov = clamp(ftcoord.x, 0.0, 1.0);
  }

  vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
  vec4 color;
  if (paintKind == 0) {
    color = innerCol;
  } else if (paintKind == 1) {
    vec2 d = p1 - p0;
    float len2 = max(dot(d, d), 1e-6);
    color = mix(innerCol, outerCol, clamp(dot(pt - p0, d) / len2, 0.0, 1.0));
  } else if (paintKind == 2) {
    float r = max(radius2 - radius, 1e-4);
    color = mix(innerCol, outerCol, clamp((length(pt - p0) - radius) / r, 0.0, 1.0));
  } else if (paintKind == 3) {
    vec2 half_ = p1 * 0.5;
    float d = clamp((sdRoundRect(pt - (p0 + half_), half_, radius) + feather * 0.5) / feather, 0.0, 1.0);
    color = mix(innerCol, outerCol, d);
  } else {
    vec2 uv = (pt - p0) / p1;
    vec4 t = texture(tex, uv);
    if (texType == 2) color = innerCol * t.r;
    else if (texType == 1) color = t * innerCol.a;
    else color = vec4(t.rgb * t.a, t.a) * innerCol.a;
  }
  outColor = color * (cov * clip);
}
)";

constexpr int kFragVec4 = 10;

struct Texture {
  GLuint id = 0;
  TextureInfo info;
};

// ConvexFill and Triangles calls are plain triangle lists, so consecutive ones with the same
// uniforms and image merge into one draw.
enum class CallType { Fill, ConvexFill, Stroke, Triangles };

struct PathRange {
  int fillOffset = 0, fillCount = 0;
  int stripOffset = 0, stripCount = 0;
};

struct Call {
  CallType type;
  int image = 0;
  int pathOffset = 0, pathCount = 0;
  int triOffset = 0, triCount = 0; // triangles, or the cover quad of a fill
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
  bool init(const char** error);
  ~GLBackend() override;

  int createTexture(TextureType type, int w, int h, int flags, const void* data) override;
  bool updateTexture(int image, int x, int y, int w, int h, const void* data) override;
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
  void rawDrawBeforeVectors(NVGrawDrawFn fn, void* user) override { raw_.push_back({fn, user}); }

private:
  void fillUniforms(float* u, const DrawPaint& paint, int drawType, float strokeThr);
  void setUniforms(const float* u, int image);
  void resetCalls();
  int addVerts(const Vertex* v, size_t n);
  void restoreState();
  bool appendToLast(CallType type, const float* uniforms, int image, size_t vertexCount);

  GLuint program_ = 0, vao_ = 0, vbo_ = 0;
  size_t vboBytes_ = 0; // the buffer's storage, kept across frames
  // What endFrame last gave the GL, so that a call repeating it changes nothing.
  float lastUniforms_[kFragVec4 * 4] = {};
  bool uniformsSet_ = false;
  GLuint boundTexture_ = 0;
  GLint locViewSize_ = -1, locFrag_ = -1, locTex_ = -1;
  int maxTexSize_ = 0;
  int nextTexture_ = 1;
  std::unordered_map<int, Texture> textures_;

  float viewW_ = 0, viewH_ = 0, pxRatio_ = 1;
  std::vector<Call> calls_;
  std::vector<PathRange> paths_;
  std::vector<Vertex> verts_;
  std::vector<std::pair<NVGrawDrawFn, void*>> raw_;
  std::vector<Vertex> scratch_;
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

bool GLBackend::init(const char** error) {
  static std::string lastError;
  std::string log;
  GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, &log);
  GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, kFragmentShader, &log) : 0;
  if (!vs || !fs) {
    lastError = "the renderer's shaders did not compile: " + log;
    if (vs) glDeleteShader(vs);
    if (error) *error = lastError.c_str();
    return false;
  }
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  glLinkProgram(program_);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (!ok) {
    lastError = "the renderer's shaders did not link";
    if (error) *error = lastError.c_str();
    glDeleteProgram(program_);
    program_ = 0;
    return false;
  }
  locViewSize_ = glGetUniformLocation(program_, "viewSize");
  locFrag_ = glGetUniformLocation(program_, "frag");
  locTex_ = glGetUniformLocation(program_, "tex");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexSize_);
  return true;
}

GLBackend::~GLBackend() {
  for (auto& [id, t] : textures_) glDeleteTextures(1, &t.id);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (program_) glDeleteProgram(program_);
}

// Uploads the levels below the first of a w × h picture of the type, made on the CPU from its
// pixels (whole, rows packed), and limits sampling to them.
static void uploadLevelsBelow(TextureType type, int w, int h, const void* data) {
  const int levels = mip::levelsBelow(w, h);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels);
  if (!data) return; // an empty picture: every level of the first's size stays undefined alike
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
      glTexImage2D(GL_TEXTURE_2D, level, type == TextureType::Alpha ? GL_R8 : GL_RGBA8, nw, nh, 0,
                   type == TextureType::Alpha ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, data);
      break;
    }
    case TextureType::RGBA16F:
      mip::halveHalves(static_cast<const uint16_t*>(data), w, h, halves[to]);
      data = halves[to].data();
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA16F, nw, nh, 0, GL_RGBA, GL_HALF_FLOAT, data);
      break;
    }
    w = nw;
    h = nh;
  }
}

int GLBackend::createTexture(TextureType type, int w, int h, int flags, const void* data) {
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
  switch (type) {
  case TextureType::RGBA8:
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    break;
  case TextureType::RGBA16F:
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_HALF_FLOAT, data);
    break;
  case TextureType::Alpha:
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, data);
    break;
  }
  bool mip = flags & NVG_IMAGE_GENERATE_MIPMAPS;
  bool nearest = flags & NVG_IMAGE_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  mip ? (nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR)
                      : (nearest ? GL_NEAREST : GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                  (flags & NVG_IMAGE_REPEATX) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                  (flags & NVG_IMAGE_REPEATY) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  if (mip) uploadLevelsBelow(type, w, h, data);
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
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  // The levels below come again from the whole picture.
  if (info.flags & NVG_IMAGE_GENERATE_MIPMAPS) uploadLevelsBelow(info.type, info.width, info.height, data);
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

int GLBackend::addVerts(const Vertex* v, size_t n) {
  int off = int(verts_.size());
  verts_.insert(verts_.end(), v, v + n);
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
  if (p.kind == NVG_PAINT_IMAGE || drawType == 2) {
    auto it = textures_.find(p.image);
    if (it != textures_.end()) {
      const TextureInfo& info = it->second.info;
      if (info.type == TextureType::Alpha)
        texType = 2;
      else if (info.flags & NVG_IMAGE_PREMULTIPLIED)
        texType = 1;
    }
  }
  u[32] = float(p.kind), u[33] = float(drawType), u[34] = float(texType), u[35] = pxRatio_;
  u[36] = strokeThr;
}

bool GLBackend::appendToLast(CallType type, const float* uniforms, int image, size_t vertexCount) {
  if (calls_.empty()) return false;
  Call& last = calls_.back();
  if (last.type != type || last.image != image || last.triOffset + last.triCount != int(verts_.size()))
    return false;
  if (std::memcmp(last.uniforms, uniforms, sizeof last.uniforms) != 0) return false;
  last.triCount += int(vertexCount);
  return true;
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
    float u[kFragVec4 * 4];
    fillUniforms(u, paint, 0, -1.0f);
    int image = paint.paint.kind == NVG_PAINT_IMAGE ? paint.paint.image : 0;
    if (!appendToLast(CallType::ConvexFill, u, image, tris.size())) {
      Call c;
      c.type = CallType::ConvexFill;
      c.image = image;
      c.triOffset = int(verts_.size());
      c.triCount = int(tris.size());
      std::memcpy(c.uniforms, u, sizeof u);
      calls_.push_back(c);
    }
    verts_.insert(verts_.end(), tris.begin(), tris.end());
    return;
  }
  Call c;
  c.type = convex ? CallType::ConvexFill : CallType::Fill;
  c.image = paint.paint.kind == NVG_PAINT_IMAGE ? paint.paint.image : 0;
  c.pathOffset = int(paths_.size());
  c.pathCount = int(paths.size());
  for (const PathGeometry& g : paths) {
    PathRange r;
    r.fillOffset = addVerts(g.fill.data(), g.fill.size());
    r.fillCount = int(g.fill.size());
    r.stripOffset = addVerts(g.fringe.data(), g.fringe.size());
    r.stripCount = int(g.fringe.size());
    paths_.push_back(r);
  }
  if (!convex) {
    Vertex quad[4] = {{bounds[2], bounds[3], 0.5f, 1.0f},
                      {bounds[2], bounds[1], 0.5f, 1.0f},
                      {bounds[0], bounds[3], 0.5f, 1.0f},
                      {bounds[0], bounds[1], 0.5f, 1.0f}};
    for (Vertex& v : quad) v.u = 1.0f;
    c.triOffset = addVerts(quad, 4);
    c.triCount = 4;
  }
  fillUniforms(c.uniforms, paint, 0, -1.0f);
  calls_.push_back(c);
}

void GLBackend::renderStroke(const DrawPaint& paint, const std::vector<PathGeometry>& paths) {
  Call c;
  c.type = CallType::Stroke;
  c.image = paint.paint.kind == NVG_PAINT_IMAGE ? paint.paint.image : 0;
  c.pathOffset = int(paths_.size());
  c.pathCount = int(paths.size());
  for (const PathGeometry& g : paths) {
    PathRange r;
    r.stripOffset = addVerts(g.fringe.data(), g.fringe.size());
    r.stripCount = int(g.fringe.size());
    paths_.push_back(r);
  }
  fillUniforms(c.uniforms, paint, 0, -1.0f);
  fillUniforms(c.uniformsSolid, paint, 0, 1.0f - 0.5f / 255.0f);
  calls_.push_back(c);
}

void GLBackend::renderTriangles(const DrawPaint& paint, const Vertex* verts, size_t count) {
  if (count == 0) return;
  Call c;
  c.type = CallType::Triangles;
  c.image = paint.paint.image;
  fillUniforms(c.uniforms, paint, 2, -1.0f);
  if (appendToLast(CallType::Triangles, c.uniforms, c.image, count)) {
    addVerts(verts, count);
    return;
  }
  c.triOffset = addVerts(verts, count);
  c.triCount = int(count);
  calls_.push_back(c);
}

void GLBackend::setUniforms(const float* u, int image) {
  if (!uniformsSet_ || std::memcmp(u, lastUniforms_, sizeof lastUniforms_) != 0) {
    glUniform4fv(locFrag_, kFragVec4, u);
    std::memcpy(lastUniforms_, u, sizeof lastUniforms_);
    uniformsSet_ = true;
  }
  auto it = image ? textures_.find(image) : textures_.end();
  const GLuint texture = it != textures_.end() ? it->second.id : 0;
  if (texture != boundTexture_) {
    glBindTexture(GL_TEXTURE_2D, texture);
    boundTexture_ = texture;
  }
}

void GLBackend::restoreState() {
  glUseProgram(program_);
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
  uniformsSet_ = false;
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(2 * sizeof(float)));
  glUniform1i(locTex_, 0);
  glUniform2f(locViewSize_, viewW_, viewH_);
}

void GLBackend::endFrame() {
  runFrameStart();
  for (auto& [fn, user] : raw_) fn(user);
  if (calls_.empty()) {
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

  for (const Call& c : calls_) {
    const PathRange* pr = paths_.data() + c.pathOffset;
    switch (c.type) {
    case CallType::ConvexFill:
      setUniforms(c.uniforms, c.image);
      glDrawArrays(GL_TRIANGLES, c.triOffset, c.triCount);
      break;
    case CallType::Fill:
      // Winding counts into the stencil, fringe outside the shape, then cover and clear.
      glEnable(GL_STENCIL_TEST);
      glStencilMask(0xff);
      glStencilFunc(GL_ALWAYS, 0, 0xff);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      setUniforms(c.uniforms, c.image);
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
      glEnable(GL_STENCIL_TEST);
      glStencilMask(0xff);
      // Fully covered pixels once, then the anti-aliased edges where nothing was drawn yet,
      // then clear the stencil where the stroke went.
      glStencilFunc(GL_EQUAL, 0x0, 0xff);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
      setUniforms(c.uniformsSolid, c.image);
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
      setUniforms(c.uniforms, c.image);
      glDrawArrays(GL_TRIANGLES, c.triOffset, c.triCount);
      break;
    }
  }
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  resetCalls();
}

} // namespace
} // namespace vg

NVGcontext* nvgCreateGL3(const char** error) {
  auto* backend = new vg::GLBackend;
  if (!backend->init(error)) {
    delete backend;
    return nullptr;
  }
  return nvgCreateWithBackend(backend);
}
