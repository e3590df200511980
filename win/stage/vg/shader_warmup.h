// SPDX-License-Identifier: GPL-3.0-or-later
// Compiling the renderer's shaders ahead of the first frames, off the UI thread.
//
// The renderer compiles one shader per kind of draw the first time a frame needs it; on the
// CPU's rasterizer each costs tens of milliseconds of the drawing thread, so a first screen of
// twenty-odd kinds held the UI thread for over a second. A warm-up draws every kind once on an
// off-screen context of its own (on a shared worker thread): the GL driver keeps what it compiled
// in its shader cache, and the UI thread's compile of the same kind then reads it from there.
#pragma once

namespace vg {

// Starts the warm-up once per process (later calls do nothing). It logs nothing and gives up
// quietly where there is no off-screen GL; the stage draws as before either way.
void warmShadersInBackground();

// Draws the warm-up frame on the calling thread's current GL context, into its bound
// framebuffer of width × height pixels: every kind of draw the stage makes, with and without a
// clip. False when the renderer could not start on that context.
bool drawWarmupFrame(int width, int height);

} // namespace vg
