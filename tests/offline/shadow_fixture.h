// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the offline shadow's tests: a fixture mount table with a camera card that the test
// plugs and unplugs, a clock that stands still, scans of real folders, the "offline" log lines
// and small sidecar texts.
#pragma once

#include "foundation/atomic_write.h"
#include "foundation/filetypes.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/image_file.h"
#include "platform/offline/offline_disk_shadow.h"
#include "platform/volume_source.h"
#include "tests/model/model_test_support.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace offline_test {

namespace fs = std::filesystem;
using pm::offline::OfflineDiskShadow;

// 2024-05-01T10:20:30Z.
constexpr double kTestWallStart = 1714558830.0;

// Lines of the category "offline" written since construction.
class OfflineLog {
public:
  // Sets up a small world for the shadow's tests: real folders hold the card's files, while a
  // fixture mount table decides whether the card counts as connected. Unplugging edits only that
  // table, and the files stay on disk. A test creates files, calls makeShadow, records folders,
  // and then takes the card away or brings it back with goOffline and comeBack. Recording runs on
  // a queue, so waitUntilIdle or recordNow has to come before results are read. Log lines are
  // checked from the file size noted when an OfflineLog is constructed.
  OfflineLog() { offset_ = size(); }
  // Reads the file anew on each call, so later lines show up in later calls. Each result is cut
  // behind the tag: a line ending in " [offline] card gone" gives "card gone". A file that cannot
  // be opened gives an empty list.
  std::vector<std::string> lines() const {
    std::ifstream in(pm::log::filePath());
    in.seekg(static_cast<std::streamoff>(offset_));
    std::vector<std::string> out;
    const std::string tag = " [offline] ";
    for (std::string line; std::getline(in, line);)
      if (const size_t at = line.find(tag); at != std::string::npos)
        out.push_back(line.substr(at + tag.size()));
    return out;
  }
  // Counts lines and not occurrences: a line that holds the needle twice adds one.
  size_t count(const std::string& needle) const {
    size_t n = 0;
    for (const std::string& l : lines())
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }
  std::string all() const {
    std::string text;
    for (const std::string& l : lines()) text += l + "\n";
    return text;
  }

private:
  static size_t size() {
    // The mark is written under the category "test", so lines() would not return it.
    pm::log::write("test", "mark");
    // Opening at the end makes tellg return the file's size. If the file cannot be opened the
    // offset is 0, and lines() later reads from the beginning.
    std::ifstream in(pm::log::filePath(), std::ios::ate | std::ios::binary);
    return in ? static_cast<size_t>(in.tellg()) : 0;
  }
  size_t offset_ = 0;
};

// An atomic-write fault hook: the next gAtomicWritesToFail writes fail to make their temporary.
inline std::atomic<int> gAtomicWritesToFail{0};
inline int failNextAtomicWrites(pm::AtomicWriteStep step, std::size_t*) {
  // Only the step that creates the temporary uses up the counter. With a counter of 2, the first
  // two writes fail with ENOSPC and the third goes through; other steps are not touched.
  if (step == pm::AtomicWriteStep::CreateTemp && gAtomicWritesToFail.load() > 0) {
    gAtomicWritesToFail.fetch_sub(1);
    return ENOSPC;
  }
  return 0;
}

// A sidecar text with a rating and, when date is not empty, an xmp:ModifyDate.
inline std::string sidecarText(int rating, const std::string& date) {
  // The values are put in as they are, without escaping, so a date must not contain quotes or
  // markup. sidecarText(3, "") gives xmp:Rating="3" and no date attribute.
  std::string text =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" +
      std::to_string(rating) + "\"";
  if (!date.empty()) text += " xmp:ModifyDate=\"" + date + "\"";
  return text + "/></rdf:RDF></x:xmpmeta>\n";
}

// Owns the folders, the mount table, the clock and the shadow of one test. The shadow is not made
// in SetUp, so a test can first prepare files, the table or a Config.
class ShadowTest : public ::testing::Test {
public:
  void SetUp() override {
    dir = pm::test::makeTempDir("shadow");
    media = dir + "/media/u";
    card = media + "/CARD";
    fs::create_directories(card);
    store = pm::folders::localData("OfflineDisks");
    pm::platform::FixtureVolumeSource::Options options;
    // The table is built from the fields as they are now. A test that later changes cardType,
    // cardAt or extraMounts has to call plug() or unplug() for the source to see it.
    options.mountinfo = mountTable();
    options.devices = devices();
    options.home = "/home/user";
    source = std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options));
    pm::platform::setVolumeSource(source);
  }
  void TearDown() override {
    // The hooks from installSidecarHooks hold a plain pointer to the shadow, so they are removed
    // before it is destroyed.
    pm::xmp::setSidecarLocationOverride({});
    pm::xmp::setSidecarChangedListener({});
    shadow.reset();
    pm::platform::setVolumeSource(nullptr);
  }

  // The card (vfat unless cardType says otherwise) at cardRoot, plus extra mount lines.
  std::string mountTable(bool withCard = true, const std::string& extra = {}) const {
    // Lines follow the format of Linux's mountinfo: mount id, parent id, device numbers, root,
    // mount point, options, then after the dash the type, the source and its options. The root
    // mount is always present, and the card's line names it, 27, as its parent.
    std::string t = "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    if (withCard) t += "41 27 8:17 / " + cardRoot() + " rw,nosuid shared:9 - " + cardType + " /dev/sdb1 rw\n";
    // Extra lines are appended unchanged, so each needs its own line end.
    return t + extra;
  }
  std::map<std::string, pm::platform::FixtureDevice> devices() const {
    std::map<std::string, pm::platform::FixtureDevice> d;
    d["/dev/sda1"] = {true, false, true, "3f0e5a2c-1b2d-4c3e-9f40-5a6b7c8d9e0f", "root", ""};
    d["/dev/sdb1"] = {true, true, true, "1234-ABCD", "CARD", ""};
    // This device has no line in mountTable; a test mounts it through the extra lines.
    d["/dev/sdc1"] = {true, true, true, "5E1F-0A2B", "OTHER", ""};
    return d;
  }
  // Where the card is mounted, which is its usual folder unless a test sets cardAt to move it.
  std::string cardRoot() const { return cardAt.empty() ? card : cardAt; }
  void plug() { source->setMountinfo(mountTable(true, extraMounts)); }
  void unplug() { source->setMountinfo(mountTable(false, extraMounts)); }
  // Unplugs the card and tells the shadow.
  void goOffline() {
    // The table changes before the shadow is told, so that a look at the mounts during the call
    // already finds the card gone. comeBack keeps the same order.
    unplug();
    shadow->volumeRemoved(cardRoot());
  }
  void comeBack() {
    plug();
    shadow->volumeArrived(cardRoot());
  }

  OfflineDiskShadow& makeShadow(OfflineDiskShadow::Config config = {}) {
    if (config.folder.empty()) config.folder = store;
    // The new shadow is constructed before the previous one is destroyed. A test that needs the
    // old one gone first has to reset it itself, and hooks installed for the old one must be
    // installed again.
    shadow = std::make_unique<OfflineDiskShadow>(std::move(config));
    return *shadow;
  }
  // The sidecar layer's hooks, as the browser services install them.
  void installSidecarHooks() {
    // Needs makeShadow first. The pointer is copied into both hooks and stays that of this shadow,
    // even if the fixture makes another later.
    OfflineDiskShadow* s = shadow.get();
    pm::xmp::setSidecarLocationOverride(
        [s](const std::string& photo) { return s->shadowSidecarPath(photo, true); });
    pm::xmp::setSidecarChangedListener(
        [s](const std::string& photo) { s->noteOfflineSidecarWritten(photo); });
  }

  // What a scan of the real folder publishes.
  static std::vector<pm::model::BrowserItem> scanOf(const std::string& folder) {
    std::vector<pm::model::BrowserItem> items;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order; sorting makes the scan the same on every
    // run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = pm::path::join(folder, name);
      // Folders are taken whatever their name, files only if their type is supported; other files
      // are left out of the scan.
      if (fs::is_directory(path))
        items.emplace_back(path);
      else if (pm::filetypes::isSupportedFile(path))
        items.emplace_back(pm::model::ImageFile(path, 1, 0, std::nullopt, false, nullptr, std::nullopt));
    }
    return items;
  }
  void recordNow(const std::string& folder) {
    shadow->record(folder, scanOf(folder));
    // record only queues the work, so without this wait a test could look at the shadow before the
    // folder is in it.
    shadow->waitUntilIdle();
  }

  static bool write(const std::string& path, const std::string& bytes) {
    // Creates missing parent folders, so tests can write to deep paths directly.
    fs::create_directories(pm::path::parent(path));
    return pm::test::writeFile(path, bytes);
  }
  static std::string read(const std::string& path) { return pm::test::readFile(path); }
  // The card's UUID 1234-ABCD in lower case. The shadow uses it both as the key of the volume and
  // as the name of its folder in the store.
  std::string volumeKey() const { return "1234-abcd"; }
  std::optional<pm::offline::ShadowVolume> volume() { return shadow->volumeCopy(volumeKey()); }
  std::vector<std::string> pendingKeys() {
    const auto v = volume();
    // A volume that is not known gives an empty list too, so a test that must tell the two apart
    // checks volume() as well.
    return v ? v->pendingOfflineEdits : std::vector<std::string>{};
  }
  // The index.json on disk for the card, parsed.
  std::optional<pm::offline::ShadowVolume> savedIndex() {
    // Reads what has been saved, whereas volume() asks the running shadow. The two can be compared
    // to see that a change reached the disk.
    return pm::offline::parseVolumeIndex(read(store + "/" + volumeKey() + "/index.json"));
  }

  pm::model::testing::FakeClock clock{1000.0, kTestWallStart};
  // Declared after the clock it refers to, so it is constructed later and destroyed earlier.
  pm::model::testing::ScopedClock scopedClock{clock};
  std::string dir, media, card, store, cardAt, extraMounts;
  std::string cardType = "vfat";
  std::shared_ptr<pm::platform::FixtureVolumeSource> source;
  std::unique_ptr<OfflineDiskShadow> shadow;
};

} // namespace offline_test
