// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator's benchmarks share one rig: a folder model with quiet services, the real
// grid and the coordinator between them. Posted work is dropped and nothing waits on a clock, so
// only the timed call runs on the benchmark's thread.
#pragma once

#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/panel_services.h"
#include "model/folder_manager.h"
#include "nui/pmg_runtime.h"

#include <ctime>
#include <functional>
#include <memory>

namespace pm::bench {

// The calling thread's CPU time, in milliseconds.
inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The drawing runtime's posts go nowhere: the benchmarks drive every update themselves.
inline void installQuietGridHooks() {
  pmg::Hooks h;
  h.postMain = [](std::function<void()>) {};
  h.postAfter = [](double, std::function<void()>) {};
  pmg::installHooks(h);
}

struct CoordinatorRig {
  std::unique_ptr<pm::model::FolderManager> model;
  std::unique_ptr<PMNanoGridView> grid;
  std::unique_ptr<pm::browser::GridCoordinator> coordinator;

  // The model and the services; the grid and coordinator come with attachGrid.
  CoordinatorRig() {
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = [](std::function<void()>) {};
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    pm::browser::PanelServices p;
    p.isRunning = [] { return true; };
    p.folderModel = [this] { return model.get(); };
    p.addPathObserver = [](pm::browser::PathObserver) {};
    p.runOnUiThread = [](std::function<void()>) {};
    p.runOnUiThreadAfter = [](double, std::function<void()>) {};
    pm::browser::installPanelServices(std::move(p));
    pm::browser::CoordinatorServices c;
    c.doubleForKey = [](const std::string&, double fallback) { return fallback; };
    c.isShadowedPath = [](const std::string&) { return false; };
    c.noteInteraction = [] {};
    c.noteScrollOffset = [](double) {};
    pm::browser::installCoordinatorServices(std::move(c));
  }
  void attachGrid() {
    grid = std::make_unique<PMNanoGridView>();
    grid->setFrame({0, 0, 1600, 1000});
    coordinator = std::make_unique<pm::browser::GridCoordinator>(nullptr, grid.get());
  }
  ~CoordinatorRig() {
    coordinator.reset();
    grid.reset();
    model->waitForQueues();
    model.reset();
  }
  CoordinatorRig(const CoordinatorRig&) = delete;
  CoordinatorRig& operator=(const CoordinatorRig&) = delete;
};

} // namespace pm::bench
