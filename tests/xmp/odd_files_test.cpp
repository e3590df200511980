// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP readers and sidecar edits given a FIFO, a link to /dev/null or /dev/zero, a folder or
// a Unix socket under a photo's or a sidecar's name: every call comes back at once, reads
// nothing, and an edit fails with its clear message without touching anything or writing a
// sidecar.
#include "xmp/embedded_xmp.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/undo_store.h"
#include "xmp/xmp_metadata.h"
#include "xmp/xmp_text.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace pm::xmp {
// Named, not anonymous: this file may be compiled together with other tests.
namespace odd_files_test {

using pm::test::OddFile;
using pm::test::withinTime;

using pm::test::namesIn;

// A photo with an embedded packet rating it 2, so that "no metadata" cannot pass for a refusal.
std::string jpegWithPacket() {
  const std::string packet =
      "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') +
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"2\"/></rdf:RDF></x:xmpmeta>";
  const size_t length = packet.size() + 2;
  return std::string("\xFF\xD8\xFF\xE1", 4) + char(length >> 8) + char(length & 0xFF) + packet +
         std::string("\xFF\xD9", 2);
}

// The photo under an odd name: the embedded reader and the manager give nothing, at once.
TEST(OddFiles, PhotoReadersGiveNothingAtOnce) {
  for (OddFile kind : pm::test::kOddFiles) {
    SCOPED_TRACE(pm::test::oddFileName(kind));
    const std::string dir = pm::test::makeTempDir();
    const std::string photo = dir + "/x.jpg";
    ASSERT_TRUE(pm::test::makeOddFile(kind, photo));
    auto manager = std::make_shared<XMPSidecarManager>();
    EXPECT_FALSE(withinTime("readRecord", [&] { return EmbeddedXMP::readRecord(photo).has_value(); }));
    EXPECT_FALSE(withinTime("embeddedXMPText", [&] { return embeddedXMPText(photo).has_value(); }));
    EXPECT_EQ(withinTime("metadataFor", [&] { return manager->metadataFor(photo); }), nullptr);
    EXPECT_TRUE(pm::test::isOddFile(kind, photo));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"x.jpg"});
  }
}

// What each edit returns for a photo whose sidecar is odd.
struct Edit {
  const char* name;
  std::function<SidecarWriteResult(const std::string& photo)> call;
};

std::vector<Edit> edits() {
  return {
      {"writeSidecarRating",
       [](const std::string& photo) { return writeSidecarRating(sharedSidecarManager(), 4, photo); }},
      {"writeSidecarLabel",
       [](const std::string& photo) {
         return writeSidecarLabel(sharedSidecarManager(), std::string("Red"), photo);
       }},
      {"writeOrientation", [](const std::string& photo) { return writeOrientation(6, photo); }},
      {"writeMetadata",
       [](const std::string& photo) {
         XMPMetadata record;
         record.basic.emplace();
         record.basic->rating = 5;
         return writeMetadata(record, photo);
       }},
      {"ratePhotos",
       [](const std::string& photo) {
         const auto failures = ratePhotos(sharedSidecarManager(), 1, {photo}, "Rate");
         return failures.size() == 1 ? failures.front().result : SidecarWriteResult{};
       }},
      {"updateMetadata",
       [](const std::string& photo) {
         return updateMetadata(sharedSidecarManager(), photo, [](XMPMetadata& record) {
           if (!record.cameraRaw) record.cameraRaw.emplace();
           record.cameraRaw->exposure2012 = 1;
         });
       }},
  };
}

// The photo's own name is odd: a sidecar beside it would be a stray file, so every edit is
// refused, saying what the name is, and nothing is written.
TEST(OddFiles, EditsOfAPhotoThatIsNoFileWriteNoSidecar) {
  for (OddFile kind : pm::test::kOddFiles) {
    SCOPED_TRACE(pm::test::oddFileName(kind));
    const std::string dir = pm::test::makeTempDir();
    const std::string photo = dir + "/x.jpg";
    ASSERT_TRUE(pm::test::makeOddFile(kind, photo));
    const std::string message = kind == OddFile::folder
                                    ? "x.jpg is a folder, not a photo: no sidecar is written for it."
                                    : "x.jpg is not a regular file: no sidecar is written for it.";
    for (const Edit& edit : edits()) {
      SCOPED_TRACE(edit.name);
      const SidecarWriteResult result = withinTime(edit.name, [&] { return edit.call(photo); });
      EXPECT_EQ(result.status, kWriteFailed);
      EXPECT_EQ(result.message, message);
      EXPECT_TRUE(pm::test::isOddFile(kind, photo));
      EXPECT_EQ(namesIn(dir), std::vector<std::string>{"x.jpg"});
    }
  }
}

TEST(OddFiles, SidecarReadersAndEditsRefuseAtOnceAndTouchNothing) {
  for (OddFile kind : pm::test::kOddFiles) {
    SCOPED_TRACE(pm::test::oddFileName(kind));
    const std::string dir = pm::test::makeTempDir();
    const std::string photo = dir + "/x.jpg";
    const std::string sidecar = dir + "/x.xmp";
    ASSERT_TRUE(pm::test::writeFile(photo, jpegWithPacket()));
    ASSERT_TRUE(pm::test::makeOddFile(kind, sidecar));
    const std::vector<std::string> names = {"x.jpg", "x.xmp"};

    EXPECT_FALSE(withinTime("readUtf8File", [&] { return readUtf8File(sidecar).has_value(); }));
    EXPECT_FALSE(
        withinTime("readSidecarTextLenient", [&] { return readSidecarTextLenient(sidecar).has_value(); }));
    std::string bytes = "stale";
    pm::InputFileFailure why = pm::InputFileFailure::None;
    EXPECT_FALSE(withinTime("readFileBytes", [&] { return readFileBytes(sidecar, bytes, 100, &why); }));
    EXPECT_EQ(why, pm::InputFileFailure::NotRegular);
    EXPECT_EQ(bytes, "");

    // The manager falls back to the photo's own packet, at once.
    auto manager = std::make_shared<XMPSidecarManager>();
    EXPECT_EQ(withinTime("metadataOfSidecar", [&] { return manager->metadataOfSidecar(sidecar); }), nullptr);
    const auto metadata = withinTime("metadataFor", [&] { return manager->metadataFor(photo); });
    ASSERT_NE(metadata, nullptr);
    ASSERT_TRUE(metadata->basic);
    EXPECT_EQ(metadata->basic->rating, 2);

    SidecarUndoStore store(pm::test::makeTempDir("undo"));
    EXPECT_FALSE(
        withinTime("undo readState", [&] { return store.readState(sidecar).contentHash.has_value(); }));

    const SidecarEditSource source = withinTime("readForEdit", [&] { return readForEdit(sidecar); });
    EXPECT_FALSE(source.text);
    EXPECT_TRUE(source.existsButUnreadable);
    const std::string message = "The sidecar x.xmp is not a regular file: it is left untouched.";
    for (const Edit& edit : edits()) {
      SCOPED_TRACE(edit.name);
      const SidecarWriteResult result = withinTime(edit.name, [&] { return edit.call(photo); });
      EXPECT_EQ(result.status, kWriteFailed);
      EXPECT_EQ(result.message, message);
      EXPECT_EQ(result.written, 0);
      EXPECT_TRUE(pm::test::isOddFile(kind, sidecar));
      EXPECT_EQ(namesIn(dir), names) << "no temporary or new sidecar is left";
    }
    EXPECT_EQ(pm::test::readFile(photo), jpegWithPacket());
  }
}

} // namespace odd_files_test
} // namespace pm::xmp
