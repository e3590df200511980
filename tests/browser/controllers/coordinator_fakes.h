// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes for the grid coordinator's and centre column's tests: the coordinator's neighbours as
// recording slots, a real folder model whose changes reach the fake observers as they would from
// the browser services, and photos and folders to list.
#pragma once

#include "browser/controllers/coordinator_services.h"
#include "model/folder_manager.h"
#include "tests/browser/controllers/panels_fakes.h"

#include <optional>
#include <string>
#include <vector>

namespace pm::test {

class FakeCoordinatorServices {
public:
  std::map<std::string, double> doubles;
  std::vector<std::string> prefWrites; // "key=value"
  std::vector<double> scrollNotes;
  std::optional<double> pendingScroll;
  std::vector<std::string> shadowed; // paths under the offline shadow
  int existenceTests = 0;
  int beeps = 0;
  int interactions = 0;
  std::vector<std::string> visible;
  std::vector<std::pair<int64_t, int64_t>> windows;
  std::vector<std::string> notes;
  std::vector<std::string> revealed, copied;
  std::optional<pm::browser::SearchIndexProgress> indexProgress;

  FakeCoordinatorServices() {
    pm::browser::resetCoordinatorServices();
    pm::browser::CoordinatorServices s;
    s.doubleForKey = [this](const std::string& k, double d) {
      const auto it = doubles.find(k);
      return it == doubles.end() ? d : it->second;
    };
    s.setDouble = [this](const std::string& k, double v) {
      doubles[k] = v;
      char text[64];
      std::snprintf(text, sizeof text, "%s=%g", k.c_str(), v);
      prefWrites.push_back(text);
    };
    s.noteScrollOffset = [this](double v) { scrollNotes.push_back(v); };
    s.takePendingScrollOffset = [this] {
      std::optional<double> v = pendingScroll;
      pendingScroll.reset();
      return v;
    };
    s.isShadowedPath = [this](const std::string& p) {
      return std::find(shadowed.begin(), shadowed.end(), p) != shadowed.end();
    };
    s.fileExists = [this](const std::string&) {
      ++existenceTests;
      return true;
    };
    s.beep = [this] { ++beeps; };
    s.noteInteraction = [this] { ++interactions; };
    s.noteVisible = [this](const std::string& p) { visible.push_back(p); };
    s.noteVisibleWindow = [this](int64_t n, int64_t c) { windows.push_back({n, c}); };
    s.showNote = [this](const std::string& text, bool warning) {
      notes.push_back((warning ? "warning: " : "") + text);
    };
    s.aliasOriginReader = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    s.mediaDuration = [](const std::string&) -> std::optional<double> { return std::nullopt; };
    s.revealInFileManager = [this](const std::string& p) { revealed.push_back(p); };
    s.copyText = [this](const std::string& t) { copied.push_back(t); };
    s.searchIndexProgress = [this] { return indexProgress; };
    pm::browser::installCoordinatorServices(std::move(s));
  }
  ~FakeCoordinatorServices() { pm::browser::resetCoordinatorServices(); }
};

// A photo record of path (not read from disk).
inline pm::model::ImageFile fakePhoto(const std::string& path) {
  return pm::model::ImageFile(path, pm::model::nextImageSerial(), 1.7e9, int64_t(1000), false, nullptr,
                              std::nullopt);
}

// Items of a folder: folders first, then photos, each under /s.
inline std::vector<pm::model::BrowserItem> fakeItems(const std::vector<std::string>& folders,
                                                     const std::vector<std::string>& photos,
                                                     const std::string& parent = "/s") {
  std::vector<pm::model::BrowserItem> items;
  for (const std::string& f : folders) items.emplace_back(parent + "/" + f);
  for (const std::string& p : photos) items.emplace_back(fakePhoto(parent + "/" + p));
  return items;
}

// The real folder model wired to the fake observers: each change bit n reaches them as change n.
class ObservedFolderModel : public PanelFolderModel {
public:
  explicit ObservedFolderModel(FakePanelServices& services) {
    model->onChange = [this, &services](unsigned mask) {
      changes.push_back(mask);
      for (int n = 0; n < 17; ++n)
        if (mask & (1u << n)) services.emit(n);
    };
    services.model = model.get();
  }
  // Lists the items as the folder's images and displayed list (one publication).
  void show(std::vector<pm::model::BrowserItem> items) {
    std::vector<pm::model::ImageFile> images;
    for (const pm::model::BrowserItem& i : items)
      if (const pm::model::ImageFile* f = i.imageIf()) images.push_back(*f);
    model->setImages(std::move(images));
    model->setItems(items);
    model->setDisplayedItems(std::move(items), false);
  }
};

} // namespace pm::test
