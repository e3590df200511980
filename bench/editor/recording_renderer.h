// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer context the editor benchmarks draw stage frames with: the renderer's core on the
// recording back end, which keeps no commands (no GPU), with the stage platform installed.
#pragma once

#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/recording_backend.h"
#include "win/stage/vg/vg.h"

namespace pm::bench {

struct RecordingRenderer {
  vg::RecordingBackend* backend = new vg::RecordingBackend; // owned by the renderer context
  NVGcontext* vg = nullptr;
  RecordingRenderer() {
    backend->keep = false;
    vg = nvgCreateWithBackend(backend);
    pm::stage::installPlatform();
  }
  ~RecordingRenderer() { nvgDelete(vg); }
  RecordingRenderer(const RecordingRenderer&) = delete;
  RecordingRenderer& operator=(const RecordingRenderer&) = delete;
};

} // namespace pm::bench
