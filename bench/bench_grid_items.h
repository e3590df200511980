// SPDX-License-Identifier: GPL-3.0-or-later
// What the frame benchmarks fill the grid with: a photo with every kind of mark spread over a
// folder by its index, and a stage view over the recording context (the grid uploads and removes
// textures through it).
#pragma once

#include "browser/grid/grid_view.h"
#include "win/stage/api/stage_view.h"

#include <string>

namespace pm::bench {

// The i-th photo at path (a ".CR3" every seventh, a ".JPG" otherwise): rating, HDR, edit, media,
// label and publish marks by i.
inline JWGridItem decoratedGridItem(const std::string& folder, int i) {
  JWGridItem item;
  item.path = folder + "/IMG_" + std::to_string(i) + (i % 7 ? ".JPG" : ".CR3");
  item.url = "image-" + item.path;
  item.displayName = item.path.substr(item.path.rfind('/') + 1);
  item.typeLabel = i % 7 ? "JPG" : "CR3";
  item.typeColor = i % 7 ? 0xFF4A90E2 : 0xFFE2A04A;
  item.rating = i % 6;
  item.isHDR = i % 5 == 0;
  item.editKinds = i % 3 == 0 ? 1 : 0;
  item.mediaKind = i % 11 == 0 ? 1 : 0;
  item.duration = i % 11 == 0 ? 93 : 0;
  if (i % 4 == 0) item.labelColor = nvgRGBf(1, 0.27f, 0.23f);
  item.publishedOnline = i % 9 == 0;
  return item;
}

class RecordingStageView : public NUIStageView {
public:
  NVGcontext* vg = nullptr;
  float width = 1920, height = 1080;
  NVGcontext* nanoVGContext() override { return vg; }
  NUIOverlayHost* overlayHost() override { return nullptr; }
  void setNeedsDisplay() override {}
  void displayNow() override {}
  void discardRedraw() override {}
  void keepAnimating() override {}
  nui::Rect bounds() override { return {0, 0, width, height}; }
  NUIPoint mouseLocation() override { return {}; }
  void focus() override {}
};

} // namespace pm::bench
