// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's graphics and frame loop: starts the vector renderer on the stage's OpenGL
// context, installs the toolkit's platform hooks, and draws a frame through the current
// window stage when one is due. UI thread only.
#pragma once

#include "win/stage/api/stage_interfaces.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pm::stage {

// The default clear colour of every frame, 0xRRGGBBAA.
constexpr uint32_t kDefaultClearColor = 0x16181CFF;

struct Graphics {
  bool ready = false;     // the renderer is up on a GL 3.3 core context
  bool attempted = false; // initGraphics already ran (it runs once)
  bool isWarp = false;    // the GL implementation is a software rasteriser
  std::string lastError = "the stage's graphics were not started";
  std::string description;
  int width = 0, height = 0; // framebuffer size in pixels last seen
  void* nativeWindow = nullptr;
  NVGcontext* nanoVG = nullptr;
  bool hdrOutput = false;
};

// The process-wide record (made on first use, never destroyed).
Graphics& graphics();

// The part of the stage window's state the frame loop reads and writes. The stage window owns
// it and registers it with setFrameTarget.
struct FrameTarget {
  NUIStageDelegate* stage = nullptr; // the current window stage
  NUIStageView* view = nullptr;
  int widthPx = 0, heightPx = 0;
  double scale = 1;               // pixels per point
  bool dirty = false;             // something changed: draw the next frame
  bool drawing = false;           // a frame is being drawn (frames never nest)
  bool wantsAnotherFrame = false; // the last draw asked for another frame
  double animateUntil = 0;        // frames keep coming until this UI-clock time
  // What the last drawn frame changed in the framebuffer: -1 all of it, else how many boxes
  // (device pixels from the top left: x, y, w, h each) it drew again, 0 when none.
  static constexpr int kMaxDamage = 4;
  int damageBoxes = -1;
  int damage[4 * kMaxDamage] = {};
  uint64_t framesDrawn = 0; // frames renderFrame drew
};
void setFrameTarget(FrameTarget* target);
FrameTarget* frameTarget();

// The UI clock in seconds (monotonic); tests install their own.
double uiClock();
void setClockForTesting(std::function<double()> clock);

// Installs the toolkit's platform hooks: fonts, symbols, clear colour, log.
void installPlatform();

// Starts the renderer on the GL context current on this thread (the stage's), once per
// process; later calls return the first answer. window is kept for the description only.
bool initGraphics(void* window, int widthPx, int heightPx);

// Whether a frame is due now (see renderFrame).
bool frameDue(bool force);
// Draws one frame into the framebuffer bound now, when one is due: when forced, or when the
// stage is dirty, asked for another frame, is inside its animation window, or says it animates.
void renderFrame(bool force);
void resizeGraphics(int widthPx, int heightPx);
// Hands the frame's drawing to the GL driver, for a frame another context reads next.
void flushFrame();

bool graphicsReady();
NVGcontext* nanoVGContext();
std::string graphicsDescription();
std::string graphicsLastError();

// Sets the colour that clears the frame being drawn (0xRRGGBBAA); the next frame starts with
// the default again.
void setClearColor(uint32_t rgba);
// Packs a float colour (each channel clamped to 0..1) the way the clear-colour hook does.
uint32_t packColor(float r, float g, float b, float a);

// A failure after start-up (context lost, incomplete framebuffer, shaders refused): logged once,
// drawing stops, and the handler (the main window's message and orderly quit) is told once.
void setGraphicsFailureHandler(std::function<void(const std::string& reason)> handler);
void reportGraphicsFailure(const std::string& reason);

// Called after every drawn frame (the accessibility host's end-of-frame notification).
void setAfterFrameHook(std::function<void()> hook);

// Releases the renderer (the orderly shutdown); graphics are not started again afterwards.
void shutdownGraphics();

// Forgets everything (tests only: each test starts with graphics not attempted).
void resetForTesting();

} // namespace pm::stage
