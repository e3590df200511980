// SPDX-License-Identifier: GPL-3.0-or-later
// What the inspector tab tests share: the panels' services as fakes on a test clock, a real folder
// model that lists the test's photos and remembers the current one, the coordinator's services
// (the file manager's reveal is recorded), the TIFF/EXIF reader in the model's slot, photos made
// by ImageMagick and tagged by exiftool, and waits for the load worker.
#pragma once

#include "browser/controllers/inspector_pages.h"
#include "browser/inspector/inspector_workers.h"
#include "model/image_metadata_slot.h"
#include "raw/image_metadata_reader.h"
#include "tests/browser/controllers/coordinator_fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace pm::test {

inline bool haveImageTools() {
  return haveProgram("convert") && haveProgram("exiftool");
}

// Runs work on the worker and waits until it and everything posted there before it has run.
inline void drainWorker(void (*postWork)(std::function<void()>)) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  postWork([done] { done->set_value(); });
  withinTime("the inspector's worker", [&] {
    finished.wait();
    return true;
  });
}

// A line as "kind|title|value|detail|note" with the empty trailing fields left out, for tables.
inline std::string lineText(const PMNanoInspectorLine& l) {
  std::vector<std::string> parts = {std::to_string(l.type), l.title, l.value, l.detail, l.note};
  while (parts.size() > 2 && parts.back().empty()) parts.pop_back();
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
  return out;
}
inline std::vector<std::string> lineTexts(const pm::browser::inspector::NanoInspectorDoc& doc) {
  std::vector<std::string> out;
  for (const PMNanoInspectorLine& l : doc.lines) out.push_back(lineText(l));
  return out;
}

class InspectorTabFixture : public ::testing::Test {
protected:
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  ObservedFolderModel folder{services};
  std::string dir;
  int changes = 0;

  void SetUp() override {
    dir = makeTempDir("photos");
    pm::model::ImageMetadataSlot slot;
    slot.readImageMetadata = [](const std::string& path) { return pm::model::readImageMetadata(path); };
    pm::model::setImageMetadataSlot(std::move(slot));
  }
  void TearDown() override {
    // Jobs still on the worker hand their results to this test's queue: let them end first.
    drainWorker(pm::browser::inspector::postLoadWork);
    pm::model::setImageMetadataSlot({});
  }

  std::function<void()> counter() {
    return [this] { ++changes; };
  }
  // A photo of the given size in dir, tagged by exiftool with the arguments ("-Make=Canon", ...).
  std::string makePhoto(const std::string& name, const std::vector<std::string>& tags = {}, int width = 60,
                        int height = 40) {
    const std::string path = dir + "/" + name;
    std::string out;
    EXPECT_EQ(
        run({"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:#808080", path},
            &out),
        0)
        << out;
    if (!tags.empty()) {
      std::vector<std::string> argv = {"exiftool", "-q", "-overwrite_original"};
      argv.insert(argv.end(), tags.begin(), tags.end());
      argv.push_back(path);
      EXPECT_EQ(run(argv, &out), 0) << out;
    }
    return path;
  }
  // Lists the photos in the folder model (one publication).
  void show(const std::vector<std::string>& photos) {
    std::vector<std::string> names;
    for (const std::string& p : photos) names.push_back(pm::path::lastComponent(p));
    folder.show(fakeItems({}, names, dir));
    services.queue.run();
  }
  // Makes the photo the remembered selection (empty: none); the browser then announces change 17.
  void select(const std::string& photo) {
    folder.model->selection().selectImage(photo.empty() ? std::nullopt : std::optional<std::string>(photo));
    services.queue.run();
  }
  // Lets the load worker finish what was posted and hands its results over.
  void settle() {
    drainWorker(pm::browser::inspector::postLoadWork);
    services.queue.run();
  }
  static pm::browser::inspector::NanoInspectorDoc built(pm::browser::inspector::NanoInspectorTab& tab) {
    pm::browser::inspector::NanoInspectorDoc doc;
    tab.build(doc);
    return doc;
  }
};

} // namespace pm::test
