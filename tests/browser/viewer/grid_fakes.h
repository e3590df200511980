// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes for the grid thumbnails' and probes' tests: a grid surface that records what it is
// given (from any thread), a UI queue the test drains on a test clock, the thumbnail cache's
// slots, and a watch over the log file.
#pragma once

#include "tests/browser/viewer/test_ui_queue.h"

#include "browser/controllers/panel_services.h"
#include "browser/grid/grid_view.h"
#include "browser/viewer/grid_thumbnails.h"
#include "foundation/log.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace pm::test {

// One thing the grid was given.
struct GridCall {
  // Several kinds share fields, so read the kind before the values: number is a rating for "facts"
  // but an item count for "count". Fields a call does not supply keep the defaults below.
  std::string kind;   // "thumb", "thumb+key", "icon", "forget", "count", "facts", "alias", "duration"
  std::string target; // path or id
  int64_t px = 0;
  GridImage image;
  std::optional<std::string> key;
  // Stays false for "thumb" and for the keyed setter that has no such argument, so false alone
  // does not mean that the grid was told the image is outdated.
  bool isCurrent = false;
  int64_t number = 0; // count, rating
  uint64_t bits = 0;  // badges
  bool flag = false;  // has develop
  std::optional<NVGcolor> colour;
  std::string text, origin;
};

// The mutex covers the call log alone. The items, the selection, the size and the delegate are
// plain fields, to be used from one thread at a time.
class FakeGridSurface : public JWGridSurface {
public:
  // Returns a copy made under the lock, so a test can walk it while other threads go on recording.
  std::vector<GridCall> calls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  // Keeps the order of arrival. Moving the matches out is harmless because calls() has already
  // copied the log.
  std::vector<GridCall> callsOf(const std::string& kind) {
    std::vector<GridCall> out;
    for (GridCall& c : calls())
      if (c.kind == kind) out.push_back(std::move(c));
    return out;
  }
  // The log's order is the order in which threads get the lock. The race test relies on this to
  // tell whether a preview came before or after an answer.
  void record(GridCall c) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(c));
  }

  JWDuziZozuViewDelegate* delegate() override { return delegate_; }
  void setDelegate(JWDuziZozuViewDelegate* d) override { delegate_ = d; }
  double thumbnailSize() override { return size_; }
  void setThumbnailSize(double s) override { size_ = s; }
  bool fullStrengthSecondaryMarks() override { return false; }
  void setFullStrengthSecondaryMarks(bool) override {}
  // The new size holds at once, with no steps between, which is why isZooming() can stay false and
  // currentThumbnailSize() equals the set size.
  void animateZoomToSize(double s) override { size_ = s; }
  double currentThumbnailSize() override { return size_; }
  // Reported but not enforced: setThumbnailSize(2000) would make thumbnailSize() return 2000.
  double maximumThumbnailSize() override { return 1024; }
  bool isZooming() override { return false; }
  double scrollOffset() override { return 0; }
  void setScrollOffset(double) override {}
  bool suppressesAutoScroll() override { return false; }
  void setSuppressesAutoScroll(bool) override {}
  // Replaces the whole list, ignores the sections and records no call. Values known when the list
  // is built are therefore read through items(), and later updates through callsOf().
  void setItems_sections(std::vector<JWGridItem> items, const std::vector<JWGridSection>&) override {
    items_ = std::move(items);
  }
  const std::vector<JWGridItem>& items() override { return items_; }
  bool containsURL(const std::string& id) override {
    return std::any_of(items_.begin(), items_.end(), [&](const JWGridItem& i) { return i.url == id; });
  }
  void setSelectedURL(const std::string& id) override { selected_ = id; }
  std::string selectedURL() override { return selected_; }
  // Stays empty even after setSelectedURL(); only selectedURL() reflects the selection.
  std::vector<std::string> selectedURLs() override { return {}; }
  void selectAll() override {}
  const JWGridItem* selectedItem() override { return nullptr; }
  // A thumbnail without a key gets a kind of its own, so tests can tell it from the keyed ones.
  void setThumbnail_forURL_pixelSize(GridImage image, const std::string& path, int64_t px) override {
    record({.kind = "thumb", .target = path, .px = px, .image = std::move(image)});
  }
  void setThumbnail_forURL_pixelSize_transform(GridImage image, const std::string& path, int64_t px,
                                               const std::optional<std::string>& key) override {
    record({.kind = "thumb+key", .target = path, .px = px, .image = std::move(image), .key = key});
  }
  void setThumbnail_forURL_pixelSize_transform_isCurrentState(GridImage image, const std::string& path,
                                                              int64_t px,
                                                              const std::optional<std::string>& key,
                                                              bool isCurrent) override {
    record({.kind = "thumb+key",
            .target = path,
            .px = px,
            .image = std::move(image),
            .key = key,
            .isCurrent = isCurrent});
  }
  void setFolderIcon(GridImage image) override { record({.kind = "icon", .image = std::move(image)}); }
  void forgetThumbnailsForURL(const std::string& path) override {
    record({.kind = "forget", .target = path});
  }
  // This and the next three setters leave no trace in the log, so a test cannot observe them
  // through calls().
  void noteRotationForURL_quarterTurns(const std::string&, int64_t) override {}
  void setRating_forURL(int64_t, const std::string&) override {}
  void setLabelColor_forURL(std::optional<NVGcolor>, const std::string&) override {}
  void applyPreviewOnlyByPath(const std::unordered_map<std::string, bool>&) override {}
  void setFolderItemCount_forURL(int64_t count, const std::string& id) override {
    record({.kind = "count", .target = id, .number = count});
  }
  void setSidecarFacts_forURL(int64_t rating, uint64_t badges, bool hasDevelop,
                              std::optional<NVGcolor> colour, const std::string& id) override {
    record({.kind = "facts",
            .target = id,
            .number = rating,
            .bits = badges,
            .flag = hasDevelop,
            .colour = colour});
  }
  void setAliasName_origin_forURL(const std::string& name, const std::string& origin,
                                  const std::string& id) override {
    record({.kind = "alias", .target = id, .text = name, .origin = origin});
  }

private:
  std::mutex mutex_;
  std::vector<GridCall> calls_;
  JWDuziZozuViewDelegate* delegate_ = nullptr;
  double size_ = 280;
  std::vector<JWGridItem> items_;
  std::string selected_;
};

using GridUiQueue = pm::test::TestUiQueue;

// Installs process-wide services whose lambdas hold this object's address. It must outlive the
// code that calls them, and two must not be alive together, since either destructor resets the
// services for both.
class GridPanelServices {
public:
  GridUiQueue queue;
  // Read through the lambda at every call, as is the model below, so a test may change either one
  // after construction.
  bool running = true;
  pm::model::FolderManager* model = nullptr;
  // Observers are kept here for a test to call; this class does not call them.
  std::vector<pm::browser::PathObserver> observers;

  GridPanelServices() {
    pm::browser::resetPanelServices();
    pm::browser::PanelServices s;
    s.isRunning = [this] { return running; };
    s.folderModel = [this] { return model; };
    s.addPathObserver = [this](pm::browser::PathObserver o) { observers.push_back(std::move(o)); };
    // Work is only queued here. Nothing posted to the UI runs until the test drains the queue,
    // which lets tests look at the state in between.
    s.runOnUiThread = [this](std::function<void()> w) { queue.post(std::move(w)); };
    s.runOnUiThreadAfter = [this](double d, std::function<void()> w) { queue.postAfter(d, std::move(w)); };
    s.onLanguageChanged = [](std::function<void()>) {};
    // Preferences answer with the caller's default and the setters drop their value, so a setting
    // written by the tested code does not read back.
    s.boolForKey = [](const std::string&, bool d) { return d; };
    s.setBool = [](const std::string&, bool) {};
    s.integerForKey = [](const std::string&, int64_t d) { return d; };
    s.setInteger = [](const std::string&, int64_t) {};
    pm::browser::installPanelServices(std::move(s));
  }
  ~GridPanelServices() { pm::browser::resetPanelServices(); }
};

// The log lines written since the watch was made.
class LogWatch {
public:
  LogWatch() : start_(size()) {}
  // Reads the file afresh on each call, from the remembered offset to the end. If the log held 500
  // bytes when the watch was made, reading starts at byte 500; a file that cannot be opened gives
  // an empty string.
  std::string text() const {
    std::ifstream in(pm::log::filePath(), std::ios::binary);
    in.seekg(std::streamoff(start_));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

private:
  static size_t size() {
    // Opening at the end makes tellg() the file's size. Binary mode keeps it a byte offset that
    // text() can seek to. A log that does not exist yet counts as 0.
    std::ifstream in(pm::log::filePath(), std::ios::binary | std::ios::ate);
    return in ? size_t(in.tellg()) : 0;
  }
  size_t start_;
};

} // namespace pm::test
