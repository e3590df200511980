// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's GPU view: layout, zoom, pan, turn animation, texture uploads and the photo quad.
#include "browser/viewer/viewer_gpu.h"

#include "foundation/log.h"
#include "nui/pmg_runtime.h"
#include "win/stage/api/stage_view.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/vg.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pm::browser {

namespace {

constexpr float kGpuQuarterTurn = 1.5707964f;
constexpr double kGpuTurnSeconds = 0.28;
constexpr double kGpuTurnSettleSeconds = 0.28 + 1.0 / 30.0;
constexpr double kGpuMinZoom = 0.5, kGpuMaxZoom = 16;

bool gpuRefuseProgram = false;

const char* const kGpuVertexSource = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_texcoord0;
out vec2 v_texcoord0;
void main() {
  v_texcoord0 = a_texcoord0;
  gl_Position = vec4(a_position, 0.0, 1.0);
}
)";

// The photo arrives premultiplied; the tint is premultiplied by the photo's alpha so that a
// transparent pixel stays transparent (for opaque pixels this is the plain mix).
const char* const kGpuFragmentSource = R"(#version 330 core
uniform sampler2D s_color;
uniform sampler2D s_mask;
uniform vec4 u_maskStrength;
in vec2 v_texcoord0;
out vec4 fragColor;
void main() {
  vec4 c = texture(s_color, v_texcoord0);
  vec3 rgb = c.rgb;
  if (u_maskStrength.x > 0.0) {
    float m = texture(s_mask, v_texcoord0).r;
    rgb = mix(c.rgb, vec3(1.0, 45.0 / 255.0, 85.0 / 255.0) * c.a, m * u_maskStrength.x);
  }
  fragColor = vec4(rgb, c.a);
}
)";

double gpuClampZoom(double z) {
  if (!(z > 0) || !std::isfinite(z)) return 1;
  return std::clamp(z, kGpuMinZoom, kGpuMaxZoom);
}

// Makes the renderer's context current when called outside a frame (uploads from posted work).
// Answers the renderer context, null while the stage graphics are not ready.
NVGcontext* gpuCurrentContext() {
  if (!pm::stage::graphicsReady()) return nullptr;
  pm::stage::FrameTarget* target = pm::stage::frameTarget();
  if (target && target->view && !target->drawing) return target->view->nanoVGContext();
  return pm::stage::nanoVGContext();
}

// Forgets every object name (after deleting them, or when their context is gone).
void gpuForgetObjects(ViewerGpuRecord& r) {
  r.drawQueued = false;
  r.programTried = r.programReady = false;
  r.program = 0;
  r.colorSampler = r.maskSampler = r.maskStrength = -1;
  r.vertexArray = r.vertexBuffer = 0;
  r.imageTexture = r.maskTexture = 0;
}

// The objects of an older context cannot be deleted any more: forget their names.
void gpuAdoptContext(ViewerGpuRecord& r, void* ctx) {
  if (r.context == ctx) return;
  gpuForgetObjects(r);
  r.context = ctx;
}

// The renderer context is current and holds the record's objects.
bool gpuOwnsCurrentContext(const ViewerGpuRecord& r) {
  NVGcontext* vg = gpuCurrentContext();
  return vg && r.context == vg;
}

void gpuDeleteTexture(unsigned& name) {
  if (name) glDeleteTextures(1, &name);
  name = 0;
}

unsigned gpuCompileShader(GLenum kind, const char* source) {
  GLuint s = glCreateShader(kind);
  if (!s) return 0;
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = GL_FALSE;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    glDeleteShader(s);
    return 0;
  }
  return s;
}

void gpuMakeProgram(ViewerGpuRecord& r) {
  r.programTried = true;
  GLuint program = 0;
  GLuint vs = gpuRefuseProgram ? 0 : gpuCompileShader(GL_VERTEX_SHADER, kGpuVertexSource);
  GLuint fs = vs ? gpuCompileShader(GL_FRAGMENT_SHADER, kGpuFragmentSource) : 0;
  if (vs && fs) {
    program = glCreateProgram();
    if (program) {
      glAttachShader(program, vs);
      glAttachShader(program, fs);
      glLinkProgram(program);
      GLint linked = GL_FALSE;
      glGetProgramiv(program, GL_LINK_STATUS, &linked);
      if (linked != GL_TRUE) {
        glDeleteProgram(program);
        program = 0;
      }
    }
  }
  // The program owns its shaders: they go with it.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!program) {
    pm::log::write("stage", "the viewer's shader program was refused: the photo is not drawn");
    return;
  }
  r.program = program;
  r.colorSampler = glGetUniformLocation(program, "s_color");
  r.maskSampler = glGetUniformLocation(program, "s_mask");
  r.maskStrength = glGetUniformLocation(program, "u_maskStrength");
  glGenVertexArrays(1, &r.vertexArray);
  glGenBuffers(1, &r.vertexBuffer);
  glBindVertexArray(r.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(r.vertices), nullptr, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                        reinterpret_cast<void*>(2 * sizeof(float)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  r.programReady = true;
}

// Runs at the end of the frame with the target framebuffer bound, before the vectors.
void gpuDrawQueuedQuad(void*) {
  ViewerGpuRecord& r = viewerGpuRecord();
  if (!r.drawQueued) return;
  r.drawQueued = false;
  if (!r.programReady || !r.imageTexture) return;
  glUseProgram(r.program);
  glBindVertexArray(r.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
  // Orphan the buffer, then stream this frame's four vertices into it.
  glBufferData(GL_ARRAY_BUFFER, sizeof(r.vertices), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(r.vertices), r.vertices);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, r.imageTexture);
  float strength = r.strength;
  glActiveTexture(GL_TEXTURE1);
  if (strength > 0 && r.maskTexture) {
    glBindTexture(GL_TEXTURE_2D, r.maskTexture);
  } else {
    glBindTexture(GL_TEXTURE_2D, r.imageTexture);
    strength = 0;
  }
  glUniform1i(r.colorSampler, 0);
  glUniform1i(r.maskSampler, 1);
  glUniform4f(r.maskStrength, strength, 0, 0, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  // The texture holds premultiplied colour.
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glUseProgram(0);
}

enum class GpuUpload { refused, failed, made };

// Replaces the texture in slot with the image. Refused (nothing changed) for a malformed image
// or while the graphics are not ready; failed (the slot is left empty) when the texture cannot
// be made.
GpuUpload gpuUploadTexture(const vxlib::imageio::Image* img, unsigned& slot) {
  using vxlib::imageio::PixelFormat;
  if (!img || img->width <= 0 || img->height <= 0 || img->pixels.empty() || img->format != PixelFormat::rgba8)
    return GpuUpload::refused;
  const uint64_t w = uint64_t(img->width), h = uint64_t(img->height);
  const uint64_t stride = img->rowBytes ? img->rowBytes : w * 4;
  if (stride > img->pixels.size() / h) return GpuUpload::refused; // the buffer is short of its rows
  NVGcontext* vg = gpuCurrentContext();
  if (!vg) return GpuUpload::refused;
  ViewerGpuRecord& r = viewerGpuRecord();
  gpuAdoptContext(r, vg);

  const int limit = nvgMaxTextureSize(vg);
  const bool fits = stride >= w * 4 && !(limit > 0 && (w > uint64_t(limit) || h > uint64_t(limit)));
  gpuDeleteTexture(slot);
  if (!fits) return GpuUpload::failed;

  // Straight alpha is premultiplied once here; the quad blends premultiplied colour.
  const uint8_t* data = img->pixels.data();
  std::vector<uint8_t> packed;
  const bool premultiply = img->hasAlpha && !img->premultiplied;
  if (premultiply || stride != w * 4) {
    packed.resize(size_t(w * 4 * h));
    for (uint64_t y = 0; y < h; y++) {
      const uint8_t* src = img->pixels.data() + y * stride;
      uint8_t* dst = packed.data() + y * w * 4;
      if (!premultiply) {
        std::copy(src, src + w * 4, dst);
        continue;
      }
      for (uint64_t x = 0; x < w; x++) {
        const unsigned a = src[x * 4 + 3];
        for (int c = 0; c < 3; c++) dst[x * 4 + c] = uint8_t((src[x * 4 + c] * a + 127) / 255);
        dst[x * 4 + 3] = uint8_t(a);
      }
    }
    data = packed.data();
  }

  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (!tex) return GpuUpload::failed;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glGetError() != GL_NO_ERROR) { // out of memory, or a size the driver will not take
    glDeleteTextures(1, &tex);
    return GpuUpload::failed;
  }
  slot = tex;
  return GpuUpload::made;
}

} // namespace

ViewerGpuRecord& viewerGpuRecord() {
  static ViewerGpuRecord* record = new ViewerGpuRecord; // lives for the process
  return *record;
}

void viewerGpuRefuseProgramForTesting(bool refuse) {
  gpuRefuseProgram = refuse;
}

// ---- Path, textures --------------------------------------------------------------------------

void ViewerImageView::setPath(const std::string& newPath) {
  if (rotating && newPath == path) {
    reshownDuringRotation = true;
    return;
  }
  resetRotation();
}

bool ViewerImageView::uploadImage(const ViewerImagePtr& image) {
  const GpuUpload result = gpuUploadTexture(image.get(), viewerGpuRecord().imageTexture);
  if (result == GpuUpload::refused) return false;
  if (result == GpuUpload::failed) {
    keptImage_.reset(); // nothing to bring back on a new context either
    return false;
  }
  keptImage_ = image;
  textureWidth = image->width;
  textureHeight = image->height;
  return true;
}

bool ViewerImageView::setImage(const vxlib::imageio::Image& image, bool current) {
  return setImage(std::make_shared<const vxlib::imageio::Image>(image), current);
}

bool ViewerImageView::setImage(ViewerImagePtr image, bool current) {
  if (!reshownDuringRotation) return uploadImage(image);
  // Reconcile only with pixels that reach the screen: a refused image leaves the old picture
  // (and the turn drawn over it) as it was.
  if (current || (turnStartedAt <= 0 && queuedTurns.empty())) {
    if (!uploadImage(image)) return false;
    reshownDuringRotation = false;
    const int q = std::accumulate(queuedTurns.begin(), queuedTurns.end(), 0);
    appliedTurns.clear();
    totalTurns = 0;
    shiftAngles(-(float(q) * kGpuQuarterTurn + turnTo));
    if (turnStartedAt <= 0 && queuedTurns.empty() && totalTurns == 0) {
      rotating = false;
      angle = turnFrom = turnTo = 0;
    }
    return true;
  }
  if (!uploadImage(image)) return false;
  reshownDuringRotation = false;
  int b = 1;
  if (!appliedTurns.empty()) {
    b = appliedTurns.front();
    appliedTurns.erase(appliedTurns.begin());
  }
  totalTurns -= b;
  shiftAngles(-float(b) * kGpuQuarterTurn);
  return true;
}

bool ViewerImageView::setMask(ViewerImagePtr image) {
  ViewerGpuRecord& r = viewerGpuRecord();
  if (!image) {
    if (r.maskTexture && gpuOwnsCurrentContext(r)) gpuDeleteTexture(r.maskTexture);
    r.maskTexture = 0;
    keptMask_.reset();
    hasMaskTexture = false;
    return false;
  }
  const GpuUpload result = gpuUploadTexture(image.get(), r.maskTexture);
  if (result == GpuUpload::made) {
    keptMask_ = image;
    hasMaskTexture = true;
  } else {
    keptMask_.reset();
    hasMaskTexture = false;
    if (result == GpuUpload::refused && r.maskTexture && gpuOwnsCurrentContext(r))
      gpuDeleteTexture(r.maskTexture);
    r.maskTexture = 0;
  }
  return hasMaskTexture;
}

void ViewerImageView::releaseTextures() {
  ViewerGpuRecord& r = viewerGpuRecord();
  if ((r.imageTexture || r.maskTexture) && gpuOwnsCurrentContext(r)) {
    gpuDeleteTexture(r.imageTexture);
    gpuDeleteTexture(r.maskTexture);
  }
  r.imageTexture = r.maskTexture = 0;
  keptImage_.reset();
  keptMask_.reset();
  textureWidth = textureHeight = 0;
  hasMaskTexture = false;
}

void ViewerImageView::releaseGraphics() {
  ViewerGpuRecord& r = viewerGpuRecord();
  // Called while the context is still current (the stage releases before it goes).
  if (pm::stage::graphicsReady() && r.context == pm::stage::nanoVGContext()) {
    gpuDeleteTexture(r.imageTexture);
    gpuDeleteTexture(r.maskTexture);
    if (r.program) glDeleteProgram(r.program);
    if (r.vertexBuffer) glDeleteBuffers(1, &r.vertexBuffer);
    if (r.vertexArray) glDeleteVertexArrays(1, &r.vertexArray);
  }
  gpuForgetObjects(r);
  r.context = nullptr;
}

// ---- Rotation --------------------------------------------------------------------------------

void ViewerImageView::shiftAngles(float by) {
  angle += by;
  turnFrom += by;
  turnTo += by;
}

void ViewerImageView::startTurn(int quarterTurns) {
  turnFrom = angle;
  turnTo = angle + float(quarterTurns) * kGpuQuarterTurn;
  // 0 means "no animation": a clock that has only just started still counts as running.
  turnStartedAt = std::max(pmg::now(), 1e-9);
}

void ViewerImageView::rotateBy(int quarterTurns) {
  if (quarterTurns == 0) return;
  totalTurns += quarterTurns;
  rotating = true;
  appliedTurns.push_back(quarterTurns);
  if (turnStartedAt > 0)
    queuedTurns.push_back(quarterTurns);
  else
    startTurn(quarterTurns);
}

void ViewerImageView::resetRotation() {
  turnStartedAt = 0;
  queuedTurns.clear();
  appliedTurns.clear();
  totalTurns = 0;
  rotating = reshownDuringRotation = false;
  angle = turnFrom = turnTo = 0;
}

void ViewerImageView::advanceAnimation() {
  if (!(turnStartedAt > 0)) return;
  const double d = pmg::now() - turnStartedAt;
  const double t = d / kGpuTurnSeconds;
  if (t < 1) {
    const double e = 1 - (1 - t) * (1 - t) * (1 - t);
    angle = float(turnFrom + (turnTo - turnFrom) * e);
    return;
  }
  angle = turnTo;
  if (d < kGpuTurnSettleSeconds) return;
  if (queuedTurns.empty()) {
    turnStartedAt = 0;
    if (totalTurns == 0) {
      rotating = false;
      angle = turnFrom = 0;
    }
    return;
  }
  const int next = queuedTurns.front();
  queuedTurns.erase(queuedTurns.begin());
  startTurn(next);
}

// ---- Zoom and pan ----------------------------------------------------------------------------

void ViewerImageView::resetZoomPan() {
  zoom = 1;
  panX = panY = 0;
}

bool ViewerImageView::isAtFitZoom() const {
  return std::fabs(zoom - 1) < 0.001;
}

void ViewerImageView::clampPan(const nui::Rect& viewport) {
  const double vw = viewport.w, vh = viewport.h;
  const double w = textureWidth, h = textureHeight;
  if (!(w > 0 && h > 0 && vw > 0 && vh > 0)) return;
  const double e = std::min(vw / w, vh / h);
  auto clampAxis = [](double pan, double c, double v) {
    if (!std::isfinite(pan) || !(c > 0) || !(v > 0)) return 0.0;
    const double limit = std::max(0.0, (c + v) / 2 - std::min(c, v) / 4);
    return std::clamp(pan, -limit, limit);
  };
  panX = clampAxis(panX, e * w * zoom, vw);
  panY = clampAxis(panY, e * h * zoom, vh);
}

bool ViewerImageView::zoomAround(double factor, NUIPoint p, const nui::Rect& viewport) {
  if (!(factor > 0) || !std::isfinite(factor)) return false;
  const double z = gpuClampZoom(zoom * factor);
  if (std::fabs(z - zoom) < 1e-9 || !(zoom > 0)) return false;
  const double vw = viewport.w, vh = viewport.h;
  panX = (vw / 2 + panX - p.x) * (z / zoom) + p.x - vw / 2;
  panY = (vh / 2 + panY - p.y) * (z / zoom) + p.y - vh / 2;
  zoom = z;
  clampPan(viewport);
  return true;
}

void ViewerImageView::beginGesture(NUIPoint p, const nui::Rect& viewport) {
  anchorX = p.x;
  anchorY = p.y;
  zoomAtGestureStart = zoom;
  const double z = (zoom > 0 && std::isfinite(zoom)) ? zoom : 1;
  anchorImageX = (p.x - (panX + viewport.w / 2.0)) / z;
  anchorImageY = (p.y - (panY + viewport.h / 2.0)) / z;
}

void ViewerImageView::zoomFromGesture(double dx, const nui::Rect& viewport) {
  const double start = (zoomAtGestureStart > 0 && std::isfinite(zoomAtGestureStart)) ? zoomAtGestureStart : 1;
  const double z = std::isfinite(dx) ? gpuClampZoom(start * std::exp(dx * 0.01)) : gpuClampZoom(start);
  zoom = z;
  panX = anchorX - z * anchorImageX - viewport.w / 2.0;
  panY = anchorY - z * anchorImageY - viewport.h / 2.0;
  clampPan(viewport);
}

void ViewerImageView::panBy(double dx, double dy, const nui::Rect& viewport) {
  if (dx == 0 && dy == 0) return;
  panX += dx;
  panY += dy;
  clampPan(viewport);
}

NUIPoint ViewerImageView::viewPoint(NUIPoint p, const nui::Rect& viewport) {
  return {p.x - viewport.x, std::max(1.0, double(viewport.h)) - (p.y - viewport.y)};
}

nui::Rect ViewerImageView::viewSize(const nui::Rect& viewport) {
  return {0, 0, std::max(1.0f, viewport.w), std::max(1.0f, viewport.h)};
}

// ---- Frame -----------------------------------------------------------------------------------

bool ViewerImageView::layout(const nui::Rect& viewport, Quad& out) const {
  if (textureWidth <= 0 || textureHeight <= 0) return false;
  const double w = std::max(1, textureWidth), h = std::max(1, textureHeight);
  const double vw = viewport.w, vh = viewport.h;
  const double c = std::cos(double(angle)), s = std::sin(double(angle));
  const double bw = h * std::fabs(s) + w * std::fabs(c);
  const double bh = w * std::fabs(s) + h * std::fabs(c);
  const double fit = (vw > 0 && vh > 0 && bw > 0 && bh > 0) ? std::min(vw / bw, vh / bh) : 0;
  // Each side drawn at least one point long: a picture fitted thinner than a pixel (a 2048 x 1
  // level on a screen narrower than 2048) would otherwise fall between the pixel centres the
  // rasterizer samples and leave no trace, where its fitted size is a line one pixel thick.
  const double ex = std::max(fit * w * zoom, 1.0) / 2, fy = std::max(fit * h * zoom, 1.0) / 2;
  const double corners[4][4] = {{-ex, -fy, 0, 1}, {ex, -fy, 1, 1}, {-ex, fy, 0, 0}, {ex, fy, 1, 0}};
  for (int i = 0; i < 4; i++) {
    const double x = corners[i][0], y = corners[i][1];
    const double rx = x * c + y * s + panX, ry = -x * s + y * c + panY;
    out.v[i][0] = vw > 0 ? float(rx / (vw / 2)) : 0;
    out.v[i][1] = vh > 0 ? float(ry / (vh / 2)) : 0;
    out.v[i][2] = float(corners[i][2]);
    out.v[i][3] = float(corners[i][3]);
  }
  return true;
}

void ViewerImageView::draw(const nui::Rect& viewport) {
  advanceAnimation();
  NVGcontext* vg = pm::stage::graphicsReady() ? pm::stage::nanoVGContext() : nullptr;
  ViewerGpuRecord& r = viewerGpuRecord();
  if (vg) {
    gpuAdoptContext(r, vg);
    // A new context: bring back the last photo and mask.
    if (!r.imageTexture && keptImage_) {
      const ViewerImagePtr keep = keptImage_;
      uploadImage(keep);
    }
    if (hasMaskTexture && !r.maskTexture && keptMask_) {
      const ViewerImagePtr keep = keptMask_;
      if (gpuUploadTexture(keep.get(), r.maskTexture) != GpuUpload::made) {
        keptMask_.reset();
        hasMaskTexture = false;
      }
    }
  }
  Quad quad;
  if (!layout(viewport, quad)) return;
  const float strength = (maskShown && hasMaskTexture) ? kViewerMaskStrength : 0.0f;
  if (!vg || !r.imageTexture) return;
  if (!r.programTried) gpuMakeProgram(r);
  if (!r.programReady) return;
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++) r.vertices[i * 4 + k] = quad.v[i][k];
  r.strength = strength;
  // A second draw in the same frame only moves the quad: the first callback draws it once.
  r.drawQueued = true;
  nvgRawDrawBeforeVectors(vg, gpuDrawQueuedQuad, nullptr);
}

} // namespace pm::browser
