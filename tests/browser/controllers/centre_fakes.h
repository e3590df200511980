// SPDX-License-Identifier: GPL-3.0-or-later
// What the centre column's tests share: a fixture volume source with the system disk at "/" and a
// card at /media/u/CARD, a window host that lays the column out as the window controller does,
// and the browser stage with the column on the headless driver.
#pragma once

#include "browser/controllers/centre_column.h"
#include "platform/volume_source.h"
#include "tests/browser/controllers/coordinator_fakes.h"

#include <memory>
#include <string>

namespace pm::test {

// "/" on an unlabelled system disk, a removable card labelled CARD at /media/u/CARD.
class CentreVolumes {
public:
  CentreVolumes() {
    pm::platform::FixtureVolumeSource::Options o;
    o.mountinfo = "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "31 20 8:17 / /media/u/CARD rw,relatime shared:9 - vfat /dev/sdb1 rw\n";
    pm::platform::FixtureDevice disk;
    disk.uuid = "3f0e8a2c-0000-4000-8000-000000000001";
    pm::platform::FixtureDevice card;
    card.removable = true;
    card.uuid = "1234-ABCD";
    card.label = "CARD";
    o.devices = {{"/dev/sda1", disk}, {"/dev/sdb1", card}};
    o.home = std::string("/home/u");
    pm::platform::setVolumeSource(std::make_shared<pm::platform::FixtureVolumeSource>(std::move(o)));
  }
  ~CentreVolumes() { pm::platform::setVolumeSource(nullptr); }
};

// Lays the column out after every layout pass and hides nothing else.
struct CentreWindowHost : PMNanoHost {
  pm::browser::CentreColumn* column = nullptr;
  PMNanoWindowStage* stage = nullptr;
  nui::Rect gridRect;
  void chromeAction(int64_t, nui::Rect) override {}
  void setThumbnailSize(double) override {}
  void panelWidthsChanged(double, double) override {}
  void nanoWindowDidLayout() override {
    if (column && stage) gridRect = column->layout(stage->gridRect());
  }
};

// The browser stage with a centre column on the headless driver.
class CentreStage {
public:
  CentreWindowHost host;
  pm::browser::CentreColumn column;
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<HeadlessStage> driver;

  // False when the driver has no GL context.
  bool make(int width, int height, double scale) {
    stage = std::make_unique<PMNanoWindowStage>(&host, 240, 240);
    driver = std::make_unique<HeadlessStage>(width, height, scale);
    if (!driver->ok()) return false;
    stage->setStageView(&driver->view());
    stage->setSidebar(std::make_shared<PMNanoSidebar>());
    stage->setCentreHost(&column);
    column.setStage(stage.get());
    host.column = &column;
    host.stage = stage.get();
    driver->setStage(stage.get());
    return driver->frame();
  }
  ~CentreStage() {
    driver.reset();
    stage.reset();
  }
  // The centre of crumb i in stage points (after a frame).
  NUIPoint crumbCentre(size_t i) const {
    const nui::Rect r = column.crumbs().at(i).frame;
    return {r.x + r.w / 2, r.y + r.h / 2};
  }
};

} // namespace pm::test
