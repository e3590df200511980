// SPDX-License-Identifier: GPL-3.0-or-later
// The browser undo on the test's XDG folders: a services record that runs with the real snapshot
// store and utility queue (no folder model, no thumbnail cache), the UI queue on the test's thread
// pumped by hand, a recording beep, and photos whose sidecars exiftool wrote.
#pragma once

#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/file_operations.h"
#include "browser/services/browser_services.h"
#include "browser/services/browser_undo.h"
#include "browser/services/undo_depot.h"
#include "foundation/log.h"
#include "model/work_queues.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/undo_store.h"

#include <atomic>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace pm::browser::undotest {

class UndoTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    Services& s = services();
    static pm::xmp::SidecarUndoStore* store =
        new pm::xmp::SidecarUndoStore(pm::xmp::SidecarUndoStore::defaultFolder());
    static pm::model::SerialQueue* utility = new pm::model::SerialQueue("plovermark.browser.utility");
    store->setCapBytes(268435456);
    s.undoStore = store;
    s.utilityQueue = utility;
    s.started = true;
    s.stopping = false;
    alive = std::make_shared<std::atomic<bool>>(true);
    Listener listener;
    listener.id = 1;
    listener.callback = [this](Change kind, const std::string&) {
      if (kind == 26) ++undoNotices;
    };
    listener.alive = alive;
    s.listeners = std::make_shared<const std::vector<Listener>>(std::vector<Listener>{listener});
    CoordinatorServices table;
    table.beep = [this] { ++beeps; };
    table.showNote = [this](const std::string& text, bool) { notes.push_back(text); };
    installCoordinatorServices(std::move(table));
    detail::resetUndoForTesting();
    logStart = logSize();
    detail::undoInstall();
    dir = pm::test::makeTempDir("undo");
  }

  void TearDown() override {
    pump();
    services().utilityQueue->waitUntilIdle();
    detail::undoUninstall();
    detail::setUndoCheckHook(nullptr);
    detail::resetUndoForTesting();
    fileops::setFaultHook(nullptr);
    pm::xmp::setOperationListener(nullptr);
    alive->store(false);
    services().listeners = std::make_shared<const std::vector<Listener>>();
    services().stopping = false;
    resetCoordinatorServices();
  }

  // Runs what was posted to the UI thread, including what that posts in turn.
  static void pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  static size_t logSize() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(pm::log::filePath(), ec);
    return ec ? 0 : static_cast<size_t>(size);
  }
  // The log lines written since the test began.
  std::string logSinceStart() const {
    const std::string all = pm::test::readFile(pm::log::filePath());
    return all.size() > logStart ? all.substr(logStart) : std::string();
  }
  int countInLog(const std::string& text) const {
    const std::string log = logSinceStart();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // A photo (a few bytes) and, when rating >= 0, its sidecar written by exiftool.
  std::string photo(const std::string& name, int rating = -1) {
    const std::string path = dir + "/" + name + ".jpg";
    EXPECT_TRUE(pm::test::writeFile(path, "photo " + name));
    if (rating >= 0) exiftoolRate(sidecarOf(path), rating);
    pm::xmp::forgetFolderIndex(dir);
    return path;
  }
  static std::string sidecarOf(const std::string& photoPath) {
    return pm::xmp::sidecarPathForWriting(photoPath);
  }
  // Creates the sidecar or rewrites it in place.
  static void exiftoolRate(const std::string& sidecar, int rating) {
    std::string out;
    EXPECT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original",
                             "-XMP-xmp:Rating=" + std::to_string(rating), sidecar},
                            &out),
              0)
        << out;
  }
  static std::string exiftoolRating(const std::string& sidecar) {
    std::string out;
    pm::test::run({"exiftool", "-s3", "-XMP-xmp:Rating", sidecar}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  static bool same(const std::string& a, const std::string& b) {
    return pm::test::run({"cmp", "-s", a, b}) == 0;
  }
  // A copy of the file beside the test's files, to compare with later.
  std::string keep(const std::string& path, const std::string& as) {
    const std::string copy = pm::test::makeTempDir("kept") + "/" + as;
    std::filesystem::copy_file(path, copy);
    return copy;
  }
  // One rating gesture through the sidecar layer, registered on the UI thread.
  void rate(const std::vector<std::string>& photos, int rating, const std::string& title) {
    EXPECT_TRUE(pm::xmp::ratePhotos(pm::xmp::sharedSidecarManager(), rating, photos, title).empty());
    pump();
  }

  std::string dir;
  size_t logStart = 0;
  int beeps = 0;
  std::vector<std::string> notes; // the notices shown
  int undoNotices = 0;
  std::shared_ptr<std::atomic<bool>> alive;
};

inline bool haveTools() {
  return pm::test::haveProgram("exiftool") && pm::test::haveProgram("cmp");
}

} // namespace pm::browser::undotest
