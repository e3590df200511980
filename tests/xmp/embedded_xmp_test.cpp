// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of XMP, IPTC and orientation embedded in picture files: files written by exiftool in
// every container, and hand-built structures for the edge cases.
#include "xmp/embedded_xmp.h"
#include "xmp/sidecar_parser.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace pm::xmp;

bool haveTools(std::initializer_list<const char*> tools) {
  for (const char* t : tools) {
    if (!pm::test::haveProgram(t)) return false;
  }
  return true;
}

void runOk(const std::vector<std::string>& argv) {
  std::string out;
  ASSERT_EQ(pm::test::run(argv, &out), 0) << argv[0] << ": " << out;
}

TEST(EmbeddedXMP, ReadsWhatExiftoolWritesInEveryContainer) {
  if (!haveTools({"exiftool", "convert", "cjxl", "heif-enc"})) GTEST_SKIP() << "fixture tools missing";
  std::string dir = pm::test::makeTempDir("embedded");
  runOk({"convert", "-size", "16x16", "xc:teal", dir + "/src.png"});
  struct Case {
    std::string file;
    std::vector<std::string> make; // command that creates the file from src.png
    ContainerKind kind;
    std::optional<int32_t> orientation;
    bool iptc; // the file also gets IPTC keywords and a caption
  };
  const Case cases[] = {
      {"a.jpg", {"convert", dir + "/src.png", dir + "/a.jpg"}, ContainerKind::jpeg, 6, true},
      {"a.tif",
       {"convert", dir + "/src.png", "-compress", "none", dir + "/a.tif"},
       ContainerKind::tiff,
       6,
       true},
      {"a.png", {"cp", dir + "/src.png", dir + "/a.png"}, ContainerKind::png, std::nullopt, false},
      {"a.heic",
       {"heif-enc", "-q", "50", "-o", dir + "/a.heic", dir + "/src.png"},
       ContainerKind::other,
       std::nullopt,
       false},
      {"a.jxl", {"cjxl", dir + "/src.png", dir + "/a.jxl"}, ContainerKind::other, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    runOk(c.make);
    std::vector<std::string> tag{"exiftool",
                                 "-m",
                                 "-q",
                                 "-overwrite_original",
                                 "-XMP-xmp:Rating=4",
                                 "-XMP-dc:Title=Caf\xC3\xA9",
                                 "-XMP-xmp:Label=Green"};
    if (c.orientation) tag.push_back("-EXIF:Orientation#=" + std::to_string(*c.orientation));
    if (c.iptc) {
      tag.insert(tag.end(), {"-IPTC:Keywords=uno", "-IPTC:Keywords=due", "-IPTC:Caption-Abstract=Didascalia",
                             "-IPTC:CodedCharacterSet=UTF8"});
    }
    tag.push_back(path);
    runOk(tag);

    auto record = EmbeddedXMP::readRecord(path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, c.kind);
    EXPECT_EQ(record->orientation, c.orientation);
    EXPECT_FALSE(record->xmpUnreadable);
    ASSERT_TRUE(record->xmpPacket);
    auto packet = XMPParser().parse(*record->xmpPacket);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->basic->rating, 4);
    EXPECT_EQ(packet->basic->label, "Green");
    EXPECT_EQ(packet->dc->title, "Caf\xC3\xA9");
    if (c.iptc) {
      EXPECT_TRUE(record->iptcUsable);
      EXPECT_EQ(record->keywords, (std::vector<std::string>{"uno", "due"}));
      EXPECT_EQ(record->caption, "Didascalia");
      // The packet text merges the IPTC keywords and caption in.
      auto text = embeddedXMPText(path);
      ASSERT_TRUE(text);
      auto merged = XMPParser().parse(*text);
      ASSERT_TRUE(merged);
      EXPECT_EQ(merged->dc->subject, (std::vector<std::string>{"uno", "due"}));
      EXPECT_EQ(merged->dc->description, "Didascalia");
      EXPECT_EQ(merged->orientation, c.orientation);
      EXPECT_EQ(merged->basic->rating, 4);
    }
  }
}

// ---- Hand-built structures ----------------------------------------------------------------

std::string segment(unsigned marker, const std::string& payload) {
  return "\xFF" + std::string(1, static_cast<char>(marker)) +
         pm::test::be16(static_cast<unsigned>(payload.size() + 2)) + payload;
}
const std::string kXmpSig("http://ns.adobe.com/xap/1.0/\0", 29);
std::string xmpPacket(int rating) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" +
         std::to_string(rating) + "\"/></rdf:RDF></x:xmpmeta>";
}
std::string iptcDataset(int rec, int ds, const std::string& data) {
  return "\x1C" + std::string(1, static_cast<char>(rec)) + std::string(1, static_cast<char>(ds)) +
         pm::test::be16(static_cast<unsigned>(data.size())) + data;
}
std::string photoshopBlock(const std::string& iptc) {
  std::string pad = iptc.size() % 2 ? std::string(1, '\0') : "";
  return std::string("Photoshop 3.0\0", 14) + "8BIM" + pm::test::be16(0x0404) + std::string(2, '\0') +
         pm::test::be32(static_cast<uint32_t>(iptc.size())) + iptc + pad;
}
std::string pngChunk(const std::string& type, const std::string& data) {
  return pm::test::be32(static_cast<uint32_t>(data.size())) + type + data + "CRC!";
}
const std::string kPngSig("\x89PNG\r\n\x1A\n", 8);
std::string tiffLE(uint16_t magic, uint16_t orientation) {
  // Header, IFD0 at 8 with one SHORT orientation entry, no next IFD.
  std::string t = std::string("II") + char(magic & 0xFF) + char(magic >> 8) + std::string("\x08\0\0\0", 4);
  t += std::string("\x01\0", 2) + std::string("\x12\x01\x03\0\x01\0\0\0", 8) + char(orientation) +
       std::string(3, '\0') + std::string(4, '\0');
  return t;
}

TEST(EmbeddedXMP, ContainerEdgeCases) {
  struct Case {
    const char* what;
    std::string bytes;
    ContainerKind kind;
    std::optional<int32_t> orientation;
    std::optional<int> rating; // of the packet found
    bool unreadable;
    bool iptcUsable;
    std::vector<std::string> keywords;
  };
  const std::string soi = "\xFF\xD8";
  const std::string sos = "\xFF\xDA" + pm::test::be16(2);
  const std::string exif = std::string("Exif\0\0", 6) + tiffLE(42, 8);
  const Case cases[] = {
      {"JPEG without Exif has orientation 1",
       soi + segment(0xE1, kXmpSig + xmpPacket(2)) + sos,
       ContainerKind::jpeg,
       1,
       2,
       false,
       true,
       {}},
      {"JPEG orientation from Exif",
       soi + segment(0xE1, exif) + sos,
       ContainerKind::jpeg,
       8,
       std::nullopt,
       false,
       true,
       {}},
      {"XMP after the image data is not read",
       soi + sos + segment(0xE1, kXmpSig + xmpPacket(2)),
       ContainerKind::jpeg,
       1,
       std::nullopt,
       false,
       true,
       {}},
      {"first of two packets wins",
       soi + segment(0xE1, kXmpSig + xmpPacket(1)) + segment(0xE1, kXmpSig + xmpPacket(5)) + sos,
       ContainerKind::jpeg,
       1,
       1,
       false,
       true,
       {}},
      {"unreadable first packet blocks the second",
       soi + segment(0xE1, kXmpSig + "\xFF\xFE") + segment(0xE1, kXmpSig + xmpPacket(5)) + sos,
       ContainerKind::jpeg,
       1,
       std::nullopt,
       true,
       true,
       {}},
      {"trailing NULs dropped",
       soi + segment(0xE1, kXmpSig + xmpPacket(3) + std::string(4, '\0')) + sos,
       ContainerKind::jpeg,
       1,
       3,
       false,
       true,
       {}},
      {"IPTC keywords",
       soi + segment(0xED, photoshopBlock(iptcDataset(2, 25, "a") + iptcDataset(2, 25, ""))) + sos,
       ContainerKind::jpeg,
       1,
       std::nullopt,
       false,
       true,
       {"a"}},
      {"two Photoshop segments distrust IPTC",
       soi + segment(0xED, photoshopBlock(iptcDataset(2, 25, "a"))) + segment(0xED, photoshopBlock("")) + sos,
       ContainerKind::jpeg,
       1,
       std::nullopt,
       false,
       false,
       {}},
      {"Latin-1 keyword converted",
       soi + segment(0xED, photoshopBlock(iptcDataset(2, 25, "caf\xE9"))) + sos,
       ContainerKind::jpeg,
       1,
       std::nullopt,
       false,
       true,
       {"caf\xC3\xA9"}},
      {"declared UTF-8 with a Latin-1 keyword",
       soi + segment(0xED, photoshopBlock(iptcDataset(1, 90, "\x1B%G") + iptcDataset(2, 25, "caf\xE9"))) +
           sos,
       ContainerKind::jpeg,
       1,
       std::nullopt,
       false,
       false,
       {}},
      {"truncated segment stops the walk",
       soi + "\xFF\xE1\x10\x00" + "short",
       ContainerKind::jpeg,
       1,
       std::nullopt,
       false,
       true,
       {}},
      {"PNG without eXIf has no orientation",
       kPngSig + pngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmpPacket(4)) +
           pngChunk("IEND", ""),
       ContainerKind::png,
       std::nullopt,
       4,
       false,
       true,
       {}},
      {"compressed PNG packet is unreadable",
       kPngSig + pngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + "zz") +
           pngChunk("IEND", ""),
       ContainerKind::png,
       std::nullopt,
       std::nullopt,
       true,
       true,
       {}},
      {"PNG eXIf orientation",
       kPngSig + pngChunk("eXIf", tiffLE(42, 3)) + pngChunk("IEND", ""),
       ContainerKind::png,
       3,
       std::nullopt,
       false,
       true,
       {}},
      {"TIFF orientation", tiffLE(42, 5), ContainerKind::tiff, 5, std::nullopt, false, true, {}},
      {"TIFF with invalid orientation gets 1",
       tiffLE(42, 9),
       ContainerKind::tiff,
       1,
       std::nullopt,
       false,
       true,
       {}},
      {"unknown TIFF magic is searched as other",
       tiffLE(43, 5) + xmpPacket(2),
       ContainerKind::other,
       std::nullopt,
       2,
       false,
       true,
       {}},
      {"bare packet in another file",
       "junk" + xmpPacket(1) + "junk",
       ContainerKind::other,
       std::nullopt,
       1,
       false,
       true,
       {}},
  };
  for (const auto& c : cases) {
    auto r = detail::readRecordFromMemory(c.bytes);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    EXPECT_EQ(r.orientation, c.orientation) << c.what;
    std::optional<int> rating;
    if (r.xmpPacket) {
      auto m = XMPParser().parse(*r.xmpPacket);
      if (m && m->basic) rating = m->basic->rating;
    }
    EXPECT_EQ(rating, c.rating) << c.what;
    EXPECT_EQ(r.xmpUnreadable, c.unreadable) << c.what;
    EXPECT_EQ(r.iptcUsable, c.iptcUsable) << c.what;
    EXPECT_EQ(r.keywords, c.keywords) << c.what;
  }
}

TEST(EmbeddedXMP, BarePacketSearchReadsTwoWindows) {
  std::string dir = pm::test::makeTempDir("windows");
  const size_t MiB = 1024 * 1024;
  struct Case {
    size_t at;
    bool found;
  };
  for (const Case c : {Case{100, true}, Case{3 * MiB, false}, Case{5 * MiB - 4096, true}}) {
    std::string bytes(5 * MiB, 'z');
    std::string packet = xmpPacket(2);
    bytes.replace(c.at, packet.size(), packet);
    ASSERT_TRUE(pm::test::writeFile(dir + "/f.bin", bytes));
    auto r = EmbeddedXMP::readRecord(dir + "/f.bin");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xmpPacket.has_value(), c.found) << c.at;
  }
  ASSERT_TRUE(pm::test::writeFile(dir + "/empty", ""));
  EXPECT_FALSE(EmbeddedXMP::readRecord(dir + "/empty"));
  EXPECT_FALSE(EmbeddedXMP::readRecord(dir + "/missing"));
}

TEST(EmbeddedXMP, PacketFromRecord) {
  EmbeddedSourceRecord r;
  r.kind = ContainerKind::jpeg;
  EXPECT_FALSE(embeddedXMPPacket(r, false));
  r.orientation = 6;
  r.keywords = {"a&b", "<c>"};
  r.caption = "say \"hi\"";
  auto built = embeddedXMPPacket(r, false);
  ASSERT_TRUE(built);
  auto m = XMPParser().parse(*built);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->orientation, 6);
  EXPECT_EQ(m->dc->subject, (std::vector<std::string>{"a&b", "<c>"}));
  EXPECT_EQ(m->dc->description, "say \"hi\"");
  if (pm::test::haveProgram("xmllint")) {
    std::string out;
    EXPECT_EQ(pm::test::run({"xmllint", "--noout", "-"}, &out, *built), 0) << out;
  }

  // A packet that has its own subject and description gets only the orientation.
  r.xmpPacket = xmpPacket(3);
  r.xmpPacket->insert(r.xmpPacket->find("</rdf:RDF>"),
                      "<rdf:Description><dc:subject/><dc:description/></rdf:Description>");
  auto merged = embeddedXMPPacket(r, false);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->find("<rdf:li>a&amp;b"), std::string::npos);
  EXPECT_NE(merged->find("tiff:Orientation=\"6\"/></rdf:RDF>"), std::string::npos);

  // Distrusted IPTC: nothing unless forced, then the orientation alone.
  r.iptcUsable = false;
  EXPECT_FALSE(embeddedXMPPacket(r, false));
  auto forced = embeddedXMPPacket(r, true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(XMPParser().parse(*forced)->orientation, 6);
  EXPECT_EQ(forced->find("dc:"), std::string::npos);
}

} // namespace
