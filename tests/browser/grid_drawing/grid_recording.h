// SPDX-License-Identifier: GPL-3.0-or-later
// A browser UI context on the recording back end, with the stage's fonts: what a grid draws can
// be read back as fills, strokes and texture patterns without a GL context.
#pragma once

#include "nui/window_stage.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pm::test {

class RecordingContext {
public:
  vg::RecordingBackend* rec = nullptr; // owned by the NanoVG context
  NVGcontext* vg = nullptr;
  pm::PMCtx ctx;

  RecordingContext() {
    pm::stage::installPlatform();
    rec = new vg::RecordingBackend;
    vg = nvgCreateWithBackend(rec);
    ctx.vg = vg;
    ctx.loadFonts();
  }
  ~RecordingContext() {
    ctx.images.clear(vg);
    nvgDelete(vg);
  }
  RecordingContext(const RecordingContext&) = delete;
  RecordingContext& operator=(const RecordingContext&) = delete;

  // One frame of width × height points at scale, its calls left in rec->calls.
  void frame(float width, float height, float scale, const std::function<void(pm::PMCtx&)>& body) {
    ctx.beginFrame(vg, width, height, scale, 0);
    body(ctx);
    std::vector<std::string> evicted;
    ctx.endFrame(evicted);
  }
  // A premultiplied RGBA texture of one colour in the context's store.
  const nui::ImageStore::Entry* texture(const std::string& name, int w, int h) {
    std::vector<unsigned char> px(size_t(w) * size_t(h) * 4, 200);
    ctx.images.put(vg, name, px.data(), w, h, false);
    return ctx.images.find(name);
  }

  // Calls filled with one solid colour (bytes), in order.
  std::vector<const vg::RecordingBackend::Call*> fillsOf(int r, int g, int b) const {
    std::vector<const vg::RecordingBackend::Call*> out;
    for (const auto& c : rec->calls) {
      const NVGcolor& k = c.paint.paint.innerColor;
      if (c.kind == vg::RecordingBackend::Kind::Fill && c.paint.paint.kind == NVG_PAINT_COLOR &&
          int(k.r * 255 + 0.5f) == r && int(k.g * 255 + 0.5f) == g && int(k.b * 255 + 0.5f) == b)
        out.push_back(&c);
    }
    return out;
  }
  // Fills painted with an image pattern.
  std::vector<const vg::RecordingBackend::Call*> imageFills() const {
    std::vector<const vg::RecordingBackend::Call*> out;
    for (const auto& c : rec->calls)
      if (c.kind == vg::RecordingBackend::Kind::Fill && c.paint.paint.kind == NVG_PAINT_IMAGE) out.push_back(&c);
    return out;
  }
};

} // namespace pm::test
