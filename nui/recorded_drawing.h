// SPDX-License-Identifier: GPL-3.0-or-later
// A stretch of a panel's drawing kept as a picture of its renderer calls, with the accessibility
// nodes and textures it used, and drawn again from the picture while its inputs are unchanged.
// UI thread only.
#pragma once

#include "nui/ctx.h"
#include "win/stage/vg/picture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nui {

// Builds the key of a recorded drawing: the inputs its drawing reads, as bytes.
class DrawingKey {
public:
  DrawingKey& add(double v);
  DrawingKey& add(std::string_view s);
  DrawingKey& add(NVGcolor c);
  DrawingKey& add(Rect r);
  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

private:
  std::string bytes_;
};

class RecordedDrawing {
public:
  // Draws what paint() draws. When the key (with the view's size and scale, the fonts, the accent
  // colour and the language) equals the last recording's, its picture is issued to the back end
  // again and its nodes added, and paint() is not called; otherwise paint() runs and is recorded.
  // A drawing that animates, left a glyph out or lost a texture is drawn afresh. True when the
  // recording was drawn again.
  bool draw(Ctx& ctx, const DrawingKey& key, const std::function<void()>& paint);
  // Forgets the recording.
  void clear();
  // Frames drawn from the recording so far.
  uint64_t drawnAgain() const { return drawnAgain_; }

private:
  std::string key_;
  vg::Picture picture_;
  std::vector<std::pair<std::string, int>> images_; // the image store entries drawn, with their images
  std::vector<Node> nodes_;
  bool valid_ = false;
  uint64_t drawnAgain_ = 0;
};

} // namespace nui
