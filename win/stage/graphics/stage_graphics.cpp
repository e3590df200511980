// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's graphics and frame loop.
#include "win/stage/graphics/stage_graphics.h"

#include "foundation/log.h"
#include "win/stage/fonts/stage_fonts.h"
#include "win/stage/vg/vg.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pm::stage {
namespace {

struct LoopState {
  FrameTarget* target = nullptr;
  std::function<double()> clock;
  uint32_t clearColor = kDefaultClearColor;
  bool clearPending = false; // the frame's framebuffer has not been cleared yet
  // The depth and stencil buffers hold what the frames left: nothing, as the renderer puts the
  // stencil back to 0 after each use and never writes depth. False until a frame clears them at a
  // new size.
  bool ancillaryKnown = false;
  std::function<void(const std::string&)> failureHandler;
  bool failureReported = false;
  std::function<void()> afterFrame;
};

LoopState& loop() {
  static LoopState s;
  return s;
}

void clearNow() {
  uint32_t c = loop().clearColor;
  float r = float((c >> 24) & 0xff) / 255.0f, g = float((c >> 16) & 0xff) / 255.0f;
  float b = float((c >> 8) & 0xff) / 255.0f, a = float(c & 0xff) / 255.0f;
  // The scissor is left as it is: a damage-driven frame clears only the boxes it draws again.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xff);
  glClearColor(r * a, g * a, b * a, a);
  glClearDepth(1.0);
  glClearStencil(0);
  // On the CPU's rasterizer, where clearing depth and stencil costs as much as the colour, they
  // are cleared only while their contents are not known (the first frame at a size); after that
  // they hold what the frames left, which is nothing. A GPU clears them every frame, which costs
  // it nothing and tells it their old contents are not needed.
  const bool all = !graphics().isWarp || !loop().ancillaryKnown;
  glClear(GL_COLOR_BUFFER_BIT | (all ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
  loop().ancillaryKnown = true;
  loop().clearPending = false;
}

// Runs at the renderer's frame end, before it draws, once for each box a damage-driven frame
// draws again (or once for the whole frame): the clear uses the colour in force then.
void clearAtFrameStart(void*) {
  clearNow();
}

bool softwareRenderer(const char* renderer) {
  if (!renderer) return false;
  return std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
         std::strstr(renderer, "swrast") || std::strstr(renderer, "lavapipe");
}

// A lost context or an incomplete framebuffer ends drawing for good.
bool checkContext() {
  if (epoxy_gl_version() >= 45) {
    GLenum status = glGetGraphicsResetStatus();
    if (status != GL_NO_ERROR) {
      reportGraphicsFailure("the stage's OpenGL context was lost");
      return false;
    }
  }
  GLenum fb = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (fb != GL_FRAMEBUFFER_COMPLETE) {
    reportGraphicsFailure("the stage's framebuffer is incomplete");
    return false;
  }
  return true;
}

} // namespace

Graphics& graphics() {
  static Graphics g;
  return g;
}

void setFrameTarget(FrameTarget* target) {
  loop().target = target;
}
FrameTarget* frameTarget() {
  return loop().target;
}

double uiClock() {
  if (loop().clock) return loop().clock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void setClockForTesting(std::function<double()> clock) {
  loop().clock = std::move(clock);
}

uint32_t packColor(float r, float g, float b, float a) {
  auto byte = [](float v) {
    if (!(v > 0)) v = 0; // NaN too
    if (v > 1) v = 1;
    return uint32_t(std::lround(v * 255.0f)); // halves round away from zero
  };
  return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | byte(a);
}

void installPlatform() {
  nui::Platform p;
  p.loadFonts = [](NVGcontext* vg) {
    FontSetupResult r = loadStageFonts(vg);
    nui::FontSetup s;
    s.fontsLoaded = r.fontsLoaded;
    s.monoLoaded = r.monoLoaded;
    s.sansScale = r.sansScale;
    s.boldScale = r.boldScale;
    return s;
  };
  p.rasterizeSymbol = [](const std::string& name, int size, std::vector<unsigned char>& mask) {
    return rasterizeIcon(name, size, mask);
  };
  p.setClearColor = [](NVGcontext*, NVGcolor c) { setClearColor(packColor(c.r, c.g, c.b, c.a)); };
  p.log = [](const char* text) { pm::log::write("nanoui", text ? text : ""); };
  nui::setPlatform(p);
}

bool initGraphics(void* window, int widthPx, int heightPx) {
  Graphics& g = graphics();
  if (g.attempted) return g.ready;
  g.attempted = true;
  const char* warp = std::getenv("PM_DEV_WARP");
  bool forceSoftware = warp && warp[0] == '1';
  int version = epoxy_gl_version();
  if (version < 33 || !epoxy_is_desktop_gl()) {
    g.lastError = "OpenGL 3.3 is not available on this display";
    pm::log::write("stage", g.lastError);
    return false;
  }
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  g.isWarp = softwareRenderer(renderer);
  if (forceSoftware && !g.isWarp)
    pm::log::write("stage", "PM_DEV_WARP=1 asks for the CPU's rasterizer, but the context is on the GPU");
  char desc[160];
  std::snprintf(desc, sizeof desc, "%s, OpenGL %s%s", renderer ? renderer : "?", glVersion ? glVersion : "?",
                g.isWarp ? " (software, the CPU's rasterizer)" : "");
  g.description = desc;
  g.width = widthPx;
  g.height = heightPx;
  g.nativeWindow = window;
  pm::log::writef("stage", "OpenGL: %s", g.description.c_str());
  const char* err = nullptr;
  g.nanoVG = nvgCreateGL3(&err);
  if (!g.nanoVG) {
    g.lastError = "the vector renderer could not be created on OpenGL (its shaders were refused)";
    pm::log::write("stage", g.lastError);
    if (err) pm::log::write("stage", err);
    return false;
  }
  nvgSetFrameStartCallback(g.nanoVG, clearAtFrameStart, nullptr);
  // The stage draws every frame into its one framebuffer, which keeps its pixels between frames:
  // a frame redraws only where it differs from the last (during an editor drag, the picture and
  // the slider), and a software rasterizer fills only those tiles.
  nvgSetDamageTracking(g.nanoVG, true);
  g.ready = true;
  loop().ancillaryKnown = false; // a new context's buffers
  g.lastError.clear();
  return true;
}

bool frameDue(bool force) {
  FrameTarget* t = loop().target;
  Graphics& g = graphics();
  if (!t || !t->stage) return false;
  if (!g.ready || t->widthPx <= 0 || t->heightPx <= 0) return false;
  if (t->drawing) return false;
  if (force || t->dirty || t->wantsAnotherFrame) return true;
  return uiClock() < t->animateUntil || t->stage->isAnimating(t->view);
}

void renderFrame(bool force) {
  FrameTarget* t = loop().target;
  Graphics& g = graphics();
  if (!t || !t->stage) return;
  if (!g.ready || t->widthPx <= 0 || t->heightPx <= 0) return;
  if (t->drawing) {
    t->dirty = true; // served by the next tick, never by a nested frame
    return;
  }
  if (!force && !t->dirty && !t->wantsAnotherFrame) {
    if (uiClock() >= t->animateUntil && !t->stage->isAnimating(t->view)) return;
  }
  if (!g.nanoVG) return;
  if (!checkContext()) return;
  double scale = t->scale > 0 ? t->scale : 1.0;
  t->stage->willDraw(t->view);
  t->dirty = false;
  t->drawing = true;
  if (t->widthPx != g.width || t->heightPx != g.height) {
    g.width = t->widthPx;
    g.height = t->heightPx;
    loop().ancillaryKnown = false; // buffers of a new size
  }
  glViewport(0, 0, t->widthPx, t->heightPx);
  loop().clearColor = kDefaultClearColor;
  nvgSetFrameKey(g.nanoVG, kDefaultClearColor);
  loop().clearPending = true;
  t->wantsAnotherFrame = t->stage->draw(t->view, g.nanoVG, t->widthPx / scale, t->heightPx / scale, scale);
  if (loop().clearPending) { // the stage drew nothing through the renderer
    glDisable(GL_SCISSOR_TEST);
    clearNow();
    // The next frame does not build on this one.
    nvgSetDamageTracking(g.nanoVG, false);
    nvgSetDamageTracking(g.nanoVG, true);
    t->damageBoxes = -1;
  } else {
    t->damageBoxes = nvgLastFrameDamage(g.nanoVG, t->damage, FrameTarget::kMaxDamage);
    if (t->damageBoxes > FrameTarget::kMaxDamage) t->damageBoxes = -1;
  }
  t->framesDrawn++;
  t->drawing = false;
  t->stage->didDraw(t->view);
  if (loop().afterFrame) loop().afterFrame();
}

void flushFrame() {
  if (graphics().ready) glFlush();
}

void resizeGraphics(int widthPx, int heightPx) {
  Graphics& g = graphics();
  if (!g.ready || widthPx <= 0 || heightPx <= 0) return;
  if (widthPx == g.width && heightPx == g.height) return;
  g.width = widthPx;
  g.height = heightPx;
  loop().ancillaryKnown = false;
}

bool graphicsReady() {
  return graphics().ready;
}
NVGcontext* nanoVGContext() {
  return graphics().ready ? graphics().nanoVG : nullptr;
}

std::string graphicsDescription() {
  const Graphics& g = graphics();
  return g.ready ? g.description : "no graphics (" + g.lastError + ")";
}

std::string graphicsLastError() {
  return graphics().lastError;
}

void setClearColor(uint32_t rgba) {
  if (!graphics().ready) return;
  loop().clearColor = rgba;
  // A frame with another background is drawn whole.
  if (graphics().nanoVG) nvgSetFrameKey(graphics().nanoVG, rgba);
}

void setGraphicsFailureHandler(std::function<void(const std::string&)> handler) {
  loop().failureHandler = std::move(handler);
}

void reportGraphicsFailure(const std::string& reason) {
  Graphics& g = graphics();
  g.ready = false;
  g.lastError = reason;
  if (loop().failureReported) return;
  loop().failureReported = true;
  pm::log::write("stage", "graphics stopped: " + reason);
  if (loop().failureHandler) loop().failureHandler(reason);
}

void setAfterFrameHook(std::function<void()> hook) {
  loop().afterFrame = std::move(hook);
}

void shutdownGraphics() {
  Graphics& g = graphics();
  if (g.nanoVG) {
    if (loop().target && loop().target->stage) loop().target->stage->releaseTextures(loop().target->view);
    nvgDelete(g.nanoVG);
    g.nanoVG = nullptr;
  }
  g.hdrOutput = false;
  g.ready = false;
}

void resetForTesting() {
  shutdownGraphics();
  graphics() = Graphics{};
  LoopState& s = loop();
  s.target = nullptr;
  s.clock = nullptr;
  s.clearColor = kDefaultClearColor;
  s.clearPending = false;
  s.ancillaryKnown = false;
  s.failureHandler = nullptr;
  s.failureReported = false;
  s.afterFrame = nullptr;
}

} // namespace pm::stage
