// SPDX-License-Identifier: GPL-3.0-or-later
// The browser side panel's pages as the panel's driver sees them: their common base, the document a
// tab builds, and the nine tab classes. Until the real tabs are installed, each class is a
// stand-in that logs "stand-in: <class>::<operation>" and builds an empty document.
// UI thread only.
#pragma once

#include "nui/info_panel.h"
#include "nui/space_map.h"
#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pm::browser::inspector {

// What a tab writes on each build; created empty.
struct NanoInspectorDoc {
  struct Menu {
    std::vector<PMMenuItem> items;
    std::function<void(const std::string& itemId)> choose;
  };
  std::vector<PMNanoInspectorLine> lines;
  std::map<std::string, std::function<void()>> actions; // by line id
  std::map<std::string, std::string> copyTexts;         // by line id
  std::map<std::string, std::function<Menu()>> menus;   // by line id
  std::shared_ptr<const PMNanoSpaceMap> spaceMap;
};

// Base of the pages; made with no arguments and owned by the panel's driver.
class NanoInspectorTab {
public:
  virtual ~NanoInspectorTab() = default;
  // changed is called whenever the tab's content changed; the tab may begin background work.
  virtual void start(std::function<void()> changed) = 0;
  // Ends what start began; changed is not called afterwards.
  virtual void stop() = 0;
  virtual void build(NanoInspectorDoc& doc) = 0;
  virtual std::string badgeText() { return {}; }
  virtual void event(int change, const std::string& path) {}
};

// The space map tab's operations beyond the base.
class NanoInspectorSpaceMapTab : public NanoInspectorTab {
public:
  // The pixels (8-bit RGBA, rows packed), width and height; empty pixels for no picture.
  using ThumbnailDone = std::function<void(std::vector<unsigned char> pixels, int width, int height)>;
  // A cell was pressed: remembers it and shows the file in the grid when it is there.
  virtual void select(const std::string& path) = 0;
  // Navigates the browser to the path.
  virtual void open(const std::string& path) = 0;
  virtual NanoInspectorDoc::Menu menu(const std::string& path, bool folder) = 0;
  // key is the image key without its "sm|" prefix; done runs on the UI thread.
  virtual void thumbnail(const std::string& key, ThumbnailDone done) = 0;
  // Set by the controller: the tab calls it with a full image key whose picture must be asked for again.
  std::function<void(const std::string& imageKey)> pictureChanged;
};

// The stand-ins' shared behaviour: log start and stop, build nothing.
class StandInInspectorTab : public NanoInspectorTab {
public:
  explicit StandInInspectorTab(std::string className) : className_(std::move(className)) {}
  void start(std::function<void()> changed) override;
  void stop() override;
  void build(NanoInspectorDoc& doc) override {}

private:
  std::string className_;
};

class NanoInspectorCacheTab : public StandInInspectorTab {
public:
  NanoInspectorCacheTab() : StandInInspectorTab("NanoInspectorCacheTab") {}
};
class NanoInspectorThumbnailsTab : public StandInInspectorTab {
public:
  NanoInspectorThumbnailsTab() : StandInInspectorTab("NanoInspectorThumbnailsTab") {}
};
class NanoInspectorEXIFTab : public StandInInspectorTab {
public:
  NanoInspectorEXIFTab() : StandInInspectorTab("NanoInspectorEXIFTab") {}
};
class NanoInspectorICloudTab : public StandInInspectorTab {
public:
  NanoInspectorICloudTab() : StandInInspectorTab("NanoInspectorICloudTab") {}
};
class NanoInspectorPublishTab : public StandInInspectorTab {
public:
  NanoInspectorPublishTab() : StandInInspectorTab("NanoInspectorPublishTab") {}
};
class NanoInspectorXMPOpsTab : public StandInInspectorTab {
public:
  NanoInspectorXMPOpsTab() : StandInInspectorTab("NanoInspectorXMPOpsTab") {}
};
class NanoInspectorXMPDataTab : public StandInInspectorTab {
public:
  NanoInspectorXMPDataTab() : StandInInspectorTab("NanoInspectorXMPDataTab") {}
};
class NanoInspectorSearchIndexTab : public StandInInspectorTab {
public:
  NanoInspectorSearchIndexTab() : StandInInspectorTab("NanoInspectorSearchIndexTab") {}
};

class SpaceMapTab : public NanoInspectorSpaceMapTab {
public:
  void start(std::function<void()> changed) override;
  void stop() override;
  void build(NanoInspectorDoc& doc) override {}
  void select(const std::string& path) override;
  void open(const std::string& path) override;
  // The stand-in's menu is empty.
  NanoInspectorDoc::Menu menu(const std::string& path, bool folder) override;
  // The stand-in answers with no picture.
  void thumbnail(const std::string& key, ThumbnailDone done) override;
};

// Hooks the XMP Ops tab's operations log into the sidecar writer (the stand-in logs).
void xmpOperationsInstall();

} // namespace pm::browser::inspector
