// SPDX-License-Identifier: GPL-3.0-or-later
// A sidecar is scanned once: reading a photo's develop (its fields, the legacy sliders, the chain,
// the look and the profile) takes one scan of the text, and a read followed by its write takes no
// second scan of the text read, also for each photo of a batch rewrite. Scans are heard through
// the scanner's observer, by the text they scan.
#include "editor/develop_batches.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/preset_library.h"
#include "foundation/compat/ns_defaults.h"
#include "xmp/xmp_text.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace develop_sidecar_scans_test {

const std::string kData = std::string(PM_SOURCE_DIR) + "/tests";

// Counts the scans of every text while it lives.
class ScanCounter {
public:
  ScanCounter() {
    pm::xmp::setTextScanObserver([this](std::string_view text) {
      std::lock_guard lock(mutex_);
      ++counts_[std::string(text)];
      ++total_;
    });
  }
  ~ScanCounter() { pm::xmp::setTextScanObserver({}); }
  int of(const std::string& text) {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(text);
    return it == counts_.end() ? 0 : it->second;
  }
  // The most scans any one text had.
  int most() {
    std::lock_guard lock(mutex_);
    int most = 0;
    for (const auto& [text, count] : counts_) most = std::max(most, count);
    return most;
  }
  std::string twice() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [text, count] : counts_)
      if (count > 1) out += "[" + std::to_string(text.size()) + "] " + text + "\n----\n";
    return out;
  }
  int total() {
    std::lock_guard lock(mutex_);
    return total_;
  }

private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  int total_ = 0;
};

// exiftool's and exiv2's develop sidecars, the program's own with a chain, one by hand.
std::vector<std::string> sidecarTexts() {
  std::vector<std::string> texts;
  for (const char* path : {"/data/decode/exiftool_develop.xmp", "/data/decode/exiv2_attribute.xmp",
                           "/decode/testdata/xmp_golden/inputs/own_chain.xmp",
                           "/decode/testdata/xmp_golden/inputs/hand_mixed.xmp"}) {
    texts.push_back(pm::test::readFile(kData + path));
    EXPECT_FALSE(texts.back().empty()) << path;
  }
  return texts;
}

TEST(DevelopSidecarScans, AReadScansTheSidecarOnce) {
  for (const std::string& text : sidecarTexts()) {
    ScanCounter counter;
    const ns::Dict develop = pm::editor::developFromSidecar(text);
    EXPECT_FALSE(develop.empty());
    EXPECT_EQ(counter.of(text), 1) << text.substr(0, 80);
    EXPECT_EQ(counter.total(), 1) << text.substr(0, 80);
  }
}

TEST(DevelopSidecarScans, AnEditScansTheTextItReadOnce) {
  const std::string dir = pm::test::makeTempDir("scans");
  int n = 0;
  for (const std::string& text : sidecarTexts()) {
    const std::string stem = dir + "/p" + std::to_string(n++);
    ASSERT_TRUE(pm::test::writeFile(stem + ".jpg", "x"));
    ASSERT_TRUE(pm::test::writeFile(stem + ".xmp", text));
    ScanCounter counter;
    const std::string refusal =
        pm::editor::updateDevelopInSidecar(stem + ".jpg", [](const ns::Dict& current) {
          ns::Dict changed = current;
          changed.set("cr.adj." + std::to_string(pm::editor::slotForFieldName("Exposure2012")), 0.35);
          return changed;
        });
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(counter.of(text), 1) << text.substr(0, 80);
    EXPECT_NE(pm::test::readFile(stem + ".xmp"), text);
  }
}

// The steps of a write (the develop writer's removals and sets, the program's own fields, the chain
// and the date) hand the scan of the text each made to the next: no text is scanned twice.
TEST(DevelopSidecarScans, AnEditScansNoTextItMakesTwice) {
  const std::string dir = pm::test::makeTempDir("steps");
  int n = 0;
  for (const std::string& text : sidecarTexts()) {
    const std::string stem = dir + "/s" + std::to_string(n++);
    ASSERT_TRUE(pm::test::writeFile(stem + ".jpg", "x"));
    ASSERT_TRUE(pm::test::writeFile(stem + ".xmp", text));
    ScanCounter counter;
    const std::string refusal =
        pm::editor::updateDevelopInSidecar(stem + ".jpg", [](const ns::Dict& current) {
          ns::Dict changed = current;
          changed.set("cr.adj." + std::to_string(pm::editor::slotForFieldName("Exposure2012")), -0.65);
          // Two curves: element properties, each a step of its own.
          for (const char* curve : {"cr.tc.", "cr.tcR."}) {
            const double points[] = {0.0, 0.1, 0.5, 0.6, 1.0, 1.0};
            changed.set(std::string(curve) + "n", 6.0);
            for (int i = 0; i < 6; ++i) changed.set(std::string(curve) + std::to_string(i), points[i]);
          }
          changed.set("cr.ofxPlugin", "org.example.grain");
          changed.set("pm.chain", "[{\"op\":\"grain\",\"amount\":0.3}]");
          return changed;
        });
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(counter.most(), 1) << counter.twice();
    const std::string written = pm::test::readFile(stem + ".xmp");
    EXPECT_NE(written.find("grain"), std::string::npos) << written; // the chain
    EXPECT_NE(written.find("JWOFXPlugin"), std::string::npos) << written;
    EXPECT_NE(written.find("ToneCurvePV2012Red>"), std::string::npos) << written;
  }
}

// Photos beside copies of exiftool's develop sidecar, each its own text (its rating and a comment
// differ) so that their scans can be told apart.
struct Batch {
  std::vector<std::string> photos, texts;
};
Batch photosWithSidecars(const std::string& dir, int count) {
  const std::string model = pm::test::readFile(kData + "/data/decode/exiftool_develop.xmp");
  EXPECT_NE(model.find("xmp:Rating>4<"), std::string::npos);
  Batch batch;
  for (int i = 0; i < count && model.find("xmp:Rating>4<") != std::string::npos; ++i) {
    const std::string stem = dir + "/b" + std::to_string(i);
    std::string text = model;
    text.replace(text.find("xmp:Rating>4<"), 13, "xmp:Rating>" + std::to_string(i % 6) + "<");
    text += "<!-- " + std::to_string(i) + " -->\n";
    EXPECT_TRUE(pm::test::writeFile(stem + ".jpg", "x"));
    EXPECT_TRUE(pm::test::writeFile(stem + ".xmp", text));
    batch.photos.push_back(stem + ".jpg");
    batch.texts.push_back(text);
  }
  return batch;
}

TEST(DevelopSidecarScans, ABatchRewriteScansEachPhotosSidecarOnce) {
  const auto [photos, texts] = photosWithSidecars(pm::test::makeTempDir("batch"), 6);
  ASSERT_EQ(photos.size(), 6u);
  ns::Dict source = pm::editor::developFromSidecar(std::nullopt);
  source.set("cr.adj." + std::to_string(pm::editor::slotForFieldName("Contrast2012")), 22.0);
  ScanCounter counter;
  EXPECT_EQ(
      pm::editor::rewriteDevelopWithUndo(photos, source, "Paste Settings", pm::editor::wholePasteTransform()),
      6);
  for (size_t i = 0; i < photos.size(); ++i) EXPECT_EQ(counter.of(texts[i]), 1) << photos[i];
}

// The preset menu's batch: each photo's sidecar is scanned once, and no text it makes on the way to
// the write is scanned twice.
TEST(DevelopSidecarScans, APresetOntoPhotosScansNoTextTwice) {
  const auto [photos, texts] = photosWithSidecars(pm::test::makeTempDir("preset"), 4);
  ASSERT_EQ(photos.size(), 4u);
  ns::Dict warm{{"cr.adj." + std::to_string(pm::editor::slotForFieldName("Temperature")), 6500.0},
                {"cr.adj." + std::to_string(pm::editor::slotForFieldName("Contrast2012")), 15.0}};
  ASSERT_FALSE(pm::editor::writePresetFile("Warm", warm).empty());
  ns::defaults::setBoolForKey(true, "com.jadewick.preset.skipBulkConfirm");
  ScanCounter counter;
  EXPECT_EQ(pm::editor::detail::applyPresetOnto(0, photos), 4);
  ns::defaults::setObjectForKey(ns::Any(), "com.jadewick.preset.skipBulkConfirm");
  EXPECT_EQ(counter.most(), 1) << counter.twice();
  for (size_t i = 0; i < photos.size(); ++i) {
    EXPECT_EQ(counter.of(texts[i]), 1) << photos[i];
    EXPECT_NE(pm::test::readFile(photos[i].substr(0, photos[i].size() - 4) + ".xmp"), texts[i]) << photos[i];
  }
}

} // namespace develop_sidecar_scans_test
