// SPDX-License-Identifier: GPL-3.0-or-later
// The adapters the folder model is given: its monitoring asks the cache layer's file-status
// cache whether a folder's changes are the program's own writes.
#include "browser/services/browser_service_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/services/browser_services.h"
#include "foundation/path.h"
#include "model/image_file.h"
#include "tests/support/test_support.h"
#include "xmp/xmp_metadata.h"

namespace {

TEST(ModelFileStatusCache, TellsTheProgramsOwnWritesFromOthers) {
  const std::string folder = pm::path::normalized(pm::test::makeTempDir("watched"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/old.jpg", "x"));
  pm::cache::FileStatusCache records;
  pm::browser::ModelFileStatusCache status(records);
  const std::optional<pm::model::ScanStamp> listing = pm::model::makeScanStamp(folder);
  ASSERT_TRUE(listing);

  // The program writes a sidecar (recorded); someone else adds a photo and rewrites another.
  const uint64_t write = records.beginWrite(folder + "/old.xmp");
  ASSERT_TRUE(pm::test::writeFile(folder + "/old.xmp", "<x/>"));
  records.endWrite(write, true);
  ASSERT_TRUE(pm::test::writeFile(folder + "/new.jpg", "y"));

  struct Case {
    std::vector<pm::model::ChangedEntry> changes;
    int expected;
  };
  const Case cases[] = {
      {{{"old.xmp", false}}, 1},                     // only the program's own write
      {{{"old.xmp", true}}, 1},                      // reported as written in place: still its own
      {{{"old.jpg", true}}, 2},                      // a file modified in place by someone else
      {{{"old.xmp", false}, {"new.jpg", false}}, 3}, // an entry added by someone else
  };
  for (const Case& c : cases)
    EXPECT_EQ(status.classifyChanges(*listing, c.changes), c.expected) << c.changes.back().name;

  // The folder's own facts are read from the disk.
  EXPECT_EQ(status.folderStamp(folder), pm::model::readFolderStamp(folder));
  const pm::model::FolderFacts facts = status.folderFacts(folder);
  EXPECT_TRUE(facts.valid);
  EXPECT_EQ(facts.entryCount, 3);
  EXPECT_EQ(facts.sidecarCount, 1);
  EXPECT_FALSE(status.folderStamp(folder + "/old.jpg").has_value());
}

} // namespace

namespace {

std::shared_ptr<const pm::xmp::XMPMetadata> metadataWith(std::optional<int32_t> orientation, bool developed) {
  auto m = std::make_shared<pm::xmp::XMPMetadata>();
  m->orientation = orientation;
  if (developed) {
    m->cameraRaw.emplace();
    m->cameraRaw->hasSettings = true;
  }
  return m;
}

TEST(EditedPhoto, ATurnOrDevelopSettingsMakeAPhotoEditedUnlessAProbeDecides) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("edited"));
  struct Case {
    const char* what;
    std::shared_ptr<const pm::xmp::XMPMetadata> xmp;
    const char* sidecar; // written beside the photo when not null
    bool expected;
  };
  const Case cases[] = {
      {"no metadata, no sidecar", nullptr, nullptr, false},
      {"upright", metadataWith(1, false), nullptr, false},
      {"turned", metadataWith(6, false), nullptr, true},
      {"developed", metadataWith(std::nullopt, true), nullptr, true},
      {"upright but developed", metadataWith(1, true), nullptr, true},
      {"turned in the sidecar on disk", nullptr,
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
       "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"8\"/>"
       "</rdf:RDF></x:xmpmeta>",
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string photo = dir + "/IMG_" + std::to_string(++n) + ".jpg";
    ASSERT_TRUE(pm::test::writeFile(photo, "x"));
    if (c.sidecar) ASSERT_TRUE(pm::test::writeFile(dir + "/IMG_" + std::to_string(n) + ".xmp", c.sidecar));
    const pm::model::ImageFile image(photo, 1, 0, 1, c.sidecar != nullptr, c.xmp, std::nullopt);
    EXPECT_EQ(pm::browser::isEditedPhoto(image), c.expected) << c.what;
  }

  // An installed probe answers instead, both ways.
  pm::browser::Services& s = pm::browser::services();
  {
    std::lock_guard<std::mutex> lock(s.editedProbeLock);
    s.editedProbe = [](const pm::model::ImageFile& image) {
      return image.path.find("IMG_1") != std::string::npos;
    };
  }
  EXPECT_TRUE(pm::browser::isEditedPhoto(
      pm::model::ImageFile(dir + "/IMG_1.jpg", 1, 0, 1, false, nullptr, std::nullopt)));
  EXPECT_FALSE(pm::browser::isEditedPhoto(
      pm::model::ImageFile(dir + "/IMG_3.jpg", 1, 0, 1, false, metadataWith(6, true), std::nullopt)));
}

} // namespace
