// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's frame while the user browses a folder, as the frame benchmarks compare
// against: the bars with every item, the sidebar with favourites and locations, and the grid of a
// folder of decorated photos whose thumbnails are in memory, scrolled into the folder, drawn by the
// window stage at 1920 × 1080 (scale 1) into the renderer's core on the recording back end: the CPU
// cost of one frame, as bench_stage_frame measures its browser frame at 1080p.
#pragma once

#include "bench/bench_chrome.h"
#include "bench/bench_grid_items.h"
#include "bench/editor/recording_renderer.h"
#include "browser/grid/grid_view.h"
#include "nui/pmg_runtime.h"
#include "nui/sidebar.h"
#include "nui/window_stage.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pm::bench {

inline std::shared_ptr<PMNanoSidebar> browsingSidebar() {
  auto sidebar = std::make_shared<PMNanoSidebar>();
  sidebar->addTitle = "Add Folder";
  PMNanoSidebarSection favourites{"favorites", "Favorites", "star.fill", "", "", true, 0, {}};
  for (int i = 0; i < 8; ++i) {
    PMNanoSidebarItem item;
    item.key = "fav|/photos/Trip " + std::to_string(i);
    item.title = "Trip " + std::to_string(i);
    item.symbol = "folder.fill";
    item.countText = std::to_string(120 + i * 37);
    item.favoriteIndex = i;
    item.selected = i == 2;
    favourites.items.push_back(std::move(item));
  }
  PMNanoSidebarSection locations{"locations", "Locations", "externaldrive.fill", "", "", true, 0, {}};
  for (const char* name : {"Home", "Pictures", "CARD_01", "Archive"}) {
    PMNanoSidebarItem item;
    item.key = std::string("loc|") + name;
    item.title = name;
    item.symbol = "internaldrive";
    item.badges = SidebarBadgeDisk;
    locations.items.push_back(std::move(item));
  }
  sidebar->sections = {favourites, locations};
  sidebar->favoriteCount = 8;
  return sidebar;
}

struct BrowserWindowFrame {
  static constexpr float kWidth = 1920, kHeight = 1080;
  static constexpr int kPhotos = 2000;
  static constexpr double kCell = 160;

  RecordingRenderer renderer;
  RecordingStageView view;
  PMNanoWindowStage stage{nullptr, 300, 300};
  PMNanoGridView grid;

  BrowserWindowFrame() {
    view.vg = renderer.vg;
    stage.attach(nullptr, renderer.vg);
    stage.setStageView(&view);
    stage.setChrome(everyBarItem());
    stage.setSidebar(browsingSidebar());
    grid.stageView = &view;
    grid.setThumbnailSize(kCell);
    std::vector<JWGridSection> sections;
    for (int s = 0; s < kPhotos / 100; ++s) sections.push_back({"Day " + std::to_string(s + 1), 100});
    std::vector<JWGridItem> photos;
    for (int i = 0; i < kPhotos; ++i) photos.push_back(decoratedGridItem("/photos/Trip 2", i));
    grid.setItems_sections(std::move(photos), sections);
    // Every photo's 256 level as a small texture (its size costs the frame nothing).
    const std::vector<unsigned char> px(16 * 12 * 4, 180);
    for (const JWGridItem& item : grid.items_) {
      const std::string key = pmg::storeKey(item.path, 256);
      grid.textures.put(renderer.vg, key, px.data(), 16, 12, false);
      GridStoreEntry& e = grid.store[key];
      e.uploaded = true;
      e.lastUse = ++grid.useCounter;
      e.sequence = ++grid.installSequence;
    }
    stage.setGridView(&grid);
    draw(); // lays out the columns
    grid.setFrame(stage.gridRect());
    grid.setScrollOffset(grid.contentHeight / 3);
    draw(); // warms the glyph and caption caches
  }
  ~BrowserWindowFrame() { stage.setGridView(nullptr); }

  void draw() { stage.draw(&view, renderer.vg, kWidth, kHeight, 1); }
  // One frame, in milliseconds.
  double frame() {
    const auto start = std::chrono::steady_clock::now();
    draw();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
};

} // namespace pm::bench
