// SPDX-License-Identifier: GPL-3.0-or-later
// A headless grid for the zoom, transition, header and accessibility tests: a recording delegate,
// delayed posts queued and run as a test clock advances, no stage.
#pragma once

#include "browser/grid/grid_view.h"
#include "nui/pmg_runtime.h"
#include "win/stage/graphics/stage_graphics.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace grid_parts_test {

struct RecordingDelegate : JWDuziZozuViewDelegate {
  std::vector<std::string> calls; // operation names in order
  std::vector<double> sizes, offsets;
  std::vector<std::pair<std::string, uint64_t>> opened;
  std::vector<std::string> currentChanges;

  void gridView_requestThumbnailForItem_pixelSize(JWGridSurface*, const JWGridItem&, int64_t) override {}
  void gridView_currentItemChanged(JWGridSurface*, const JWGridItem& item) override {
    calls.push_back("current");
    currentChanges.push_back(item.url);
  }
  void gridView_multiSelectionChanged(JWGridSurface*, const std::vector<std::string>&) override {
    calls.push_back("multi");
  }
  void gridView_openItem_flags(JWGridSurface*, const JWGridItem& item, uint64_t flags) override {
    calls.push_back("open");
    opened.emplace_back(item.url, flags);
  }
  void gridView_showInViewer(JWGridSurface*, const JWGridItem&) override {}
  void gridView_openInPhotoEditor(JWGridSurface*, const JWGridItem&) override {}
  void gridView_setRating_forItem(JWGridSurface*, int64_t, const JWGridItem&) override {}
  void gridView_thumbnailSizeChanged(JWGridSurface*, double size) override {
    calls.push_back("size");
    sizes.push_back(size);
  }
  void gridView_scrollOffsetChanged(JWGridSurface*, double offset) override {
    calls.push_back("offset");
    offsets.push_back(offset);
  }
  void gridView_visibleRangeChanged(JWGridSurface*, int64_t, int64_t) override {}
  void gridView_layoutChangedContentHeight_viewHeight_columns(JWGridSurface*, double, double, int64_t) override {}
  bool gridView_handleKeyDown(JWGridSurface*, const NUIKeyEvent&) override { return false; }
  std::vector<PMMenuItem> gridView_menuItemsForItem(JWGridSurface*, const JWGridItem&) override { return {}; }
  void gridView_performMenuAction_forURL(JWGridSurface*, const std::string&, const std::string&) override {}
  void gridView_applyDroppedSidecar_toItem(JWGridSurface*, const std::string&, const JWGridItem&) override {}
  void gridView_openDroppedPaths(JWGridSurface*, const std::vector<std::string>&) override {}

  size_t count(const std::string& name) const { return size_t(std::count(calls.begin(), calls.end(), name)); }
};

inline JWGridItem photo(int n, const std::string& name = {}) {
  JWGridItem item;
  item.path = "/photos/IMG_" + std::to_string(n) + ".JPG";
  item.url = "image-" + item.path;
  item.displayName = name.empty() ? "IMG_" + std::to_string(n) + ".JPG" : name;
  item.typeLabel = "JPG";
  item.folderItemCount = 0;
  return item;
}

inline std::vector<JWGridItem> photos(int from, int to) {
  std::vector<JWGridItem> out;
  for (int n = from; n < to; n++) out.push_back(photo(n));
  return out;
}

// Owns the test clock and the queue of delayed posts; the grid lives inside so it goes first.
class Harness {
public:
  double clock = 0;
  RecordingDelegate delegate;
  std::unique_ptr<PMNanoGridView> grid;

  explicit Harness(nui::Rect frame = {0, 0, 1000, 800}) {
    pm::stage::setClockForTesting([this] { return clock; });
    pmg::now(); // the UI clock's origin is the test clock's 0
    pmg::Hooks hooks;
    hooks.postAfter = [this](double seconds, std::function<void()> fn) {
      pending.push_back({clock + seconds, order++, std::move(fn)});
    };
    pmg::installHooks(hooks);
    grid = std::make_unique<PMNanoGridView>();
    grid->setDelegate(&delegate);
    grid->setFrame(frame);
  }
  ~Harness() {
    grid.reset();
    pending.clear();
    pmg::Hooks empty;
    pmg::installHooks(empty);
  }

  // Moves the clock to now + seconds, running every delayed post that falls due on the way, in
  // due order, with the clock at its due time.
  void advance(double seconds) {
    const double end = clock + seconds;
    while (true) {
      auto next = std::min_element(pending.begin(), pending.end(), [](const Post& a, const Post& b) {
        return a.due < b.due || (a.due == b.due && a.order < b.order);
      });
      if (next == pending.end() || next->due > end + 1e-12) break;
      Post post = std::move(*next);
      pending.erase(next);
      clock = std::max(clock, post.due);
      post.fn();
    }
    clock = end;
  }
  size_t pendingCount() const { return pending.size(); }

private:
  struct Post {
    double due;
    uint64_t order;
    std::function<void()> fn;
  };
  std::vector<Post> pending;
  uint64_t order = 0;
};

} // namespace grid_parts_test
