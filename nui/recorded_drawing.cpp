// SPDX-License-Identifier: GPL-3.0-or-later
// Recorded drawings: keys, recording and drawing again.
#include "nui/recorded_drawing.h"

#include "win/shell/l10n.h"

#include <cstring>

namespace nui {

DrawingKey& DrawingKey::add(double v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  bytes_.append(b, sizeof b);
  return *this;
}

DrawingKey& DrawingKey::add(std::string_view s) {
  // The length first, so that two texts never read as another two.
  add(double(s.size()));
  bytes_.append(s.data(), s.size());
  return *this;
}

DrawingKey& DrawingKey::add(NVGcolor c) {
  return add(c.r).add(c.g).add(c.b).add(c.a);
}

DrawingKey& DrawingKey::add(Rect r) {
  return add(r.x).add(r.y).add(r.w).add(r.h);
}

void RecordedDrawing::clear() {
  valid_ = false;
  key_.clear();
  picture_.clear();
  images_.clear();
  nodes_.clear();
}

bool RecordedDrawing::draw(Ctx& ctx, const DrawingKey& key, const std::function<void()>& paint) {
  if (!ctx.vg) {
    paint();
    return false;
  }
  DrawingKey full;
  full.add(ctx.viewWidth).add(ctx.viewHeight).add(ctx.scale).add(ctx.fontsLoaded ? 1 : 0).add(accentColor());
  full.add(pm::l10n::language()); // the texts drawn follow it
  const std::string& bytes = full.add(std::string_view(key.bytes())).bytes();
  if (valid_ && bytes == key_) {
    bool kept = true;
    // Finding the entries marks them used this frame, so the store keeps them.
    for (const auto& [name, image] : images_) {
      const ImageStore::Entry* e = ctx.images.find(name);
      if (!e || e->image != image) {
        kept = false;
        break;
      }
    }
    if (kept && vg::drawPicture(ctx.vg, picture_)) {
      for (const Node& n : nodes_) ctx.nodes.push_back(n);
      ++drawnAgain_;
      return true;
    }
  }
  images_.clear();
  auto* const outerNoted = ctx.images.noted;
  ctx.images.noted = &images_;
  const size_t firstNode = ctx.nodes.size();
  const bool animating = ctx.animating, slowly = ctx.slowlyAnimating;
  ctx.animating = ctx.slowlyAnimating = false;
  vg::beginPicture(ctx.vg, picture_);
  paint();
  vg::endPicture(ctx.vg);
  ctx.images.noted = outerNoted;
  // A recording around this one draws these textures too.
  if (outerNoted) outerNoted->insert(outerNoted->end(), images_.begin(), images_.end());
  nodes_.assign(ctx.nodes.begin() + std::ptrdiff_t(firstNode), ctx.nodes.end());
  // A moving drawing differs from frame to frame whatever its inputs.
  valid_ = picture_.complete() && !ctx.animating && !ctx.slowlyAnimating;
  ctx.animating = ctx.animating || animating;
  ctx.slowlyAnimating = ctx.slowlyAnimating || slowly;
  key_ = bytes;
  return false;
}

} // namespace nui
