// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the quick export and headless export tests: a recording host for the export's
// activity, reveal and notices, a gate that holds a conversion where it begins, the wait for a
// run's outcome, and small JPEGs made by ImageMagick.
#pragma once

#include "export/convert_file.h"
#include "export/export_dialogs.h"
#include "export/export_files.h"
#include "export/quick_export.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/export_test_support.h"
#include "win/shell/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pm::exportsvc::testing {

// Notices, activities and reveals, as the program's browser window and long operations get them.
// Activities are updated from the export's threads.
struct RecordingHost : pm::services::BrowserControllers {
  struct Notice {
    std::string text, detail;
    int kind = -1;
    bool hasAction = false;
  };
  struct Activity {
    std::string title;
    int32_t kind = -1, total = -1;
    std::vector<std::string> updates; // "done/total failed detail"
    std::vector<std::pair<std::string, int32_t>> ends;
  };
  std::mutex mutex;
  std::vector<Notice> notices;
  std::vector<std::function<void()>> actions;
  std::vector<std::shared_ptr<Activity>> activities;
  std::vector<std::string> revealed;

  void showNotice(const std::string& text, const std::string& detail, int kind,
                  std::function<void()> action) override {
    std::lock_guard<std::mutex> lock(mutex);
    notices.push_back({text, detail, kind, bool(action)});
    actions.push_back(std::move(action));
  }

  void install() {
    pm::services::install(static_cast<pm::services::BrowserControllers*>(this));
    ExportDialogs d;
    d.beginActivity = [this](const std::string& title, int32_t kind, int32_t total) -> ExportActivity {
      auto activity = std::make_shared<Activity>();
      activity->title = title;
      activity->kind = kind;
      activity->total = total;
      std::lock_guard<std::mutex> lock(mutex);
      activities.push_back(activity);
      return activity;
    };
    d.updateActivity = [this](const ExportActivity& a, int32_t done, int32_t total, int32_t failed,
                              const std::string& detail) {
      std::lock_guard<std::mutex> lock(mutex);
      static_cast<Activity*>(a.get())->updates.push_back(std::to_string(done) + "/" + std::to_string(total) +
                                                         " " + std::to_string(failed) + " " + detail);
    };
    d.endActivity = [this](const ExportActivity& a, const std::string& message, int32_t failed) {
      std::lock_guard<std::mutex> lock(mutex);
      static_cast<Activity*>(a.get())->ends.push_back({message, failed});
    };
    d.reveal = [this](const std::string& path) {
      std::lock_guard<std::mutex> lock(mutex);
      revealed.push_back(path);
    };
    installExportDialogs(std::move(d));
  }
  static void uninstall() {
    pm::services::install(static_cast<pm::services::BrowserControllers*>(nullptr));
    resetExportDialogs();
  }
};

// Holds every conversion as its rendering begins until opened; counts the conversions begun, and
// fails (by a throw) those whose number is in failing.
struct ConversionGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  int begun = 0;
  std::vector<int> failing;

  void install() {
    setConvertStepHook([this](ConvertStep step) {
      if (step != ConvertStep::Render) return;
      std::unique_lock<std::mutex> lock(mutex);
      const int number = ++begun;
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
      for (const int f : failing)
        if (f == number) throw std::runtime_error("the test failed this conversion");
    });
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  // Waits until count conversions have begun, however long that takes; true then.
  bool waitBegun(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return begun >= count; });
    return true;
  }
};

// A run's delivery, handed over from whichever thread runs the UI thread's work.
template <typename T> struct Delivery {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<T> values;

  std::function<void(const T&)> receiver() {
    return [this](const T& value) {
      std::lock_guard<std::mutex> lock(mutex);
      values.push_back(value);
      arrived.notify_all();
    };
  }
  // The first value, waited for however long the run takes.
  T wait() {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait(lock, [this] { return !values.empty(); });
    return values.front();
  }
};

// A small JPEG made by ImageMagick.
inline std::string makeJpeg(const std::string& path, const std::string& size = "64x48") {
  tool({"convert", "-size", size, "gradient:orange-navy", path});
  return path;
}

inline std::string sha256Of(const std::string& path) {
  std::string out;
  pm::test::run({"sha256sum", path}, &out);
  return out.substr(0, 64);
}

inline std::string identifyOf(const std::string& path) {
  std::string out;
  pm::test::run({"identify", "-format", "%m %wx%h", path}, &out);
  return out;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The quick-export choices of most tests: JPEG at full size in its own colours, next to the
// originals.
inline Values fullSizeJpeg() {
  Values v;
  v.format = "jpg";
  v.quality = 0.85;
  v.longEdge = 0;
  v.colorSpace = 0;
  v.keepMetadata = true;
  v.destination = 0;
  v.suffix = "_export";
  return v;
}

} // namespace pm::exportsvc::testing
