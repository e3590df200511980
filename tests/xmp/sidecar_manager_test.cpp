// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the sidecar manager: merging packet and sidecar, origins, both caches and their
// invalidation, and the read-only shared-folder refusal.
#include "xmp/sidecar_manager.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace pm::xmp;

// A minimal JPEG whose only content is an XMP packet.
std::string jpegWithPacket(const std::string& packet) {
  std::string payload = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet;
  return "\xFF\xD8\xFF\xE1" + pm::test::be16(static_cast<unsigned>(payload.size() + 2)) + payload +
         "\xFF\xDA" + pm::test::be16(2) + "\xFF\xD9";
}

std::string managerPacket(const std::string& attributes, const std::string& body = "") {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
         "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" " +
         attributes + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

void setMtime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(SidecarManager, MergesPacketAndSidecar) {
  std::string dir = pm::test::makeTempDir("merge");
  const std::string photo = dir + "/IMG_1.JPG";
  ASSERT_TRUE(pm::test::writeFile(
      photo, jpegWithPacket(managerPacket(
                 "xmp:Rating=\"1\" tiff:Orientation=\"6\" crs:Exposure2012=\"9\"",
                 "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Packet title</rdf:li></rdf:Alt>"
                 "</dc:title><dc:subject><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></dc:subject>"))));
  auto manager = std::make_shared<XMPSidecarManager>();

  auto packetOnly = manager->metadataFor(photo);
  ASSERT_TRUE(packetOnly);
  EXPECT_EQ(packetOnly->origin, kOriginEmbedded);
  EXPECT_FALSE(packetOnly->orientation); // the picture's own orientation applies
  EXPECT_EQ(packetOnly->basic->rating, 1);

  ASSERT_TRUE(pm::test::writeFile(
      dir + "/IMG_1.xmp",
      managerPacket("xmp:Rating=\"5\" xmp:Label=\"Red\" crs:Exposure2012=\"0.5\" tiff:Orientation=\"3\"")));
  forgetCachedMetadata(photo);
  auto merged = manager->metadataFor(photo);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->origin, kOriginSidecar);
  EXPECT_EQ(merged->basic->rating, 5);
  EXPECT_EQ(merged->basic->label, "Red");
  EXPECT_EQ(merged->cameraRaw->exposure2012, 0.5);
  EXPECT_EQ(merged->orientation, 3);
  EXPECT_EQ(merged->dc->title, "Packet title");
  EXPECT_EQ(merged->dc->subject, std::vector<std::string>{"k"});
  EXPECT_EQ(manager->metadataFor(photo), merged); // the cached record itself

  // Text given by the caller stands in for the packet and is not cached.
  auto copy = manager->metadataCopy(photo, managerPacket("", "<dc:title>Given</dc:title>"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->dc->title, "Given");
  EXPECT_EQ(copy->basic->rating, 5);
  EXPECT_EQ(manager->metadataCopy(photo, std::nullopt)->dc->title, "Packet title");
}

TEST(SidecarManager, OriginsAndUnreadableSidecars) {
  std::string dir = pm::test::makeTempDir("origins");
  auto manager = std::make_shared<XMPSidecarManager>();
  // The photo itself is absent, so no packet of its own joins the sidecar's record.
  ASSERT_TRUE(pm::test::writeFile(dir + "/A.acr", managerPacket("xmp:Rating=\"2\"")));
  auto acr = manager->metadataFor(dir + "/A.CR2");
  ASSERT_TRUE(acr);
  EXPECT_EQ(acr->origin, kOriginAcr);

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case bad[] = {{"invalid UTF-8", managerPacket("xmp:Rating=\"2\" dc:title=\"\xFF\"")},
                      {"mismatched end tag", "<x:xmpmeta></x:xmp>"},
                      {"empty", ""}};
  for (const auto& c : bad) {
    ASSERT_TRUE(pm::test::writeFile(dir + "/B.xmp", c.bytes));
    EXPECT_FALSE(manager->metadataOfSidecar(dir + "/B.xmp")) << c.what;
  }
  EXPECT_FALSE(manager->metadataOfSidecar(dir + "/missing.xmp"));
  EXPECT_TRUE(manager->hasSidecar(dir + "/A.CR2"));
  EXPECT_EQ(manager->sidecarFiles(dir + "/A.CR2"), std::vector<std::string>{dir + "/A.acr"});
}

TEST(SidecarManager, CachesFollowTimeStamps) {
  std::string dir = pm::test::makeTempDir("stamps");
  // A video: no packet is built for it when it embeds none.
  const std::string photo = dir + "/P.mp4", sidecar = dir + "/P.xmp";
  auto manager = std::make_shared<XMPSidecarManager>();

  // No sidecar, no packet: a cached null, kept while the photo's stamp stays.
  ASSERT_TRUE(pm::test::writeFile(photo, "video"));
  setMtime(photo, 1000000);
  EXPECT_FALSE(manager->metadataFor(photo));
  ASSERT_TRUE(pm::test::writeFile(photo, "video " + managerPacket("xmp:Rating=\"4\"")));
  setMtime(photo, 1000000);
  EXPECT_FALSE(manager->metadataFor(photo));
  setMtime(photo, 1000001);
  ASSERT_TRUE(manager->metadataFor(photo));

  ASSERT_TRUE(pm::test::writeFile(sidecar, managerPacket("xmp:Rating=\"1\"")));
  setMtime(sidecar, 2000000);
  EXPECT_EQ(manager->metadataFor(photo)->basic->rating, 1);
  // Same stamp, different size: the sidecar cache notices, the photo cache waits for the writer's
  // forgetCachedMetadata.
  ASSERT_TRUE(pm::test::writeFile(sidecar, managerPacket("xmp:Rating=\"2\" xmp:Label=\"Blue\"")));
  setMtime(sidecar, 2000000);
  EXPECT_EQ(manager->metadataOfSidecar(sidecar)->basic->rating, 2);
  EXPECT_EQ(manager->metadataFor(photo)->basic->rating, 1);
  forgetCachedMetadata(photo);
  EXPECT_EQ(manager->metadataFor(photo)->basic->rating, 2);
  // A new time stamp is enough.
  ASSERT_TRUE(pm::test::writeFile(sidecar, managerPacket("xmp:Rating=\"3\" xmp:Label=\"Blue\"")));
  setMtime(sidecar, 2000001);
  EXPECT_EQ(manager->metadataFor(photo)->basic->rating, 3);
  // A forgotten sidecar is parsed again even with an unchanged stamp.
  auto before = manager->metadataOfSidecar(sidecar);
  manager->forgetSidecar(sidecar);
  EXPECT_NE(manager->metadataOfSidecar(sidecar), before);
}

TEST(SidecarManager, EqualRecordsOfDifferentPhotosAreHeldOnce) {
  std::string dir = pm::test::makeTempDir("shared");
  auto manager = std::make_shared<XMPSidecarManager>();
  const std::string a = dir + "/a.jpg", b = dir + "/b.jpg", c = dir + "/c.jpg";
  ASSERT_TRUE(pm::test::writeFile(a, jpegWithPacket(managerPacket("xmp:Rating=\"3\""))));
  ASSERT_TRUE(pm::test::writeFile(b, jpegWithPacket(managerPacket("xmp:Rating=\"3\""))));
  ASSERT_TRUE(pm::test::writeFile(c, jpegWithPacket(managerPacket("xmp:Rating=\"5\""))));
  const auto first = manager->metadataFor(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(manager->metadataFor(b), first); // the same record, held once
  const auto other = manager->metadataFor(c);
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->basic->rating, 5);
  // A photo that changes gets a record of its own; its neighbour keeps the shared one.
  ASSERT_TRUE(pm::test::writeFile(a, jpegWithPacket(managerPacket("xmp:Rating=\"1\""))));
  setMtime(a, 3000000);
  EXPECT_EQ(manager->metadataFor(a)->basic->rating, 1);
  EXPECT_EQ(manager->metadataFor(b), first);
  EXPECT_EQ(manager->metadataFor(b)->basic->rating, 3);
}

TEST(SidecarManager, PhotoCacheIsTrimmedToTheMostRecentlyUsed) {
  std::string dir = pm::test::makeTempDir("trim");
  auto manager = std::make_shared<XMPSidecarManager>();
  forgetAllCachedMetadata();
  for (int i = 0; i < 20001; ++i) manager->metadataFor(dir + "/missing" + std::to_string(i) + ".jpg");
  EXPECT_EQ(detail::cachedPhotoCount(), 10000u);
}

TEST(SidecarManager, ReadOnlySharedFolders) {
  EXPECT_EQ(sharedReadOnlyRefusal("/shared/a.jpg"), "");
  setReadOnlySharedFolders({"/shared"}, {"/other/ro"});
  EXPECT_EQ(sharedReadOnlyRefusal("/shared/sub/a.jpg"),
            "\xE2\x80\x9C"
            "a.jpg\xE2\x80\x9D is in a folder shared with you as read-only. Ask the owner for editing "
            "access.");
  EXPECT_TRUE(isInReadOnlySharedFolder("/other/ro"));
  EXPECT_FALSE(isInReadOnlySharedFolder("/shared2/a.jpg"));
  EXPECT_EQ(sharedReadOnlyRefusal("/elsewhere/a.jpg"), "");
  setReadOnlySharedFolders({}, {});
  EXPECT_FALSE(isInReadOnlySharedFolder("/shared/a.jpg"));
}

} // namespace
