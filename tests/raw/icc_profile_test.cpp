// SPDX-License-Identifier: GPL-3.0-or-later
// ICC descriptions, tag lookup and the colour description of decoded images.
#include "foundation/imageio/icc_profile.h"
#include "raw/image_color.h"
#include "tests/raw/icc_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using icc_test::handProfile;
using icc_test::Kind;
using icc_test::makeProfile;
using pm::test::be32;

// A profile whose only tag is a "desc" of type "mluc" with these records (language+country
// code, UTF-16 text); each record's text holds its code so the choice is visible.
std::string mlucProfile(const std::vector<std::string>& codes) {
  // The tag data follows the 128-byte header, the 4-byte tag count and one 12-byte table entry, so
  // it starts at byte 144.
  const uint32_t tagOffset = 132 + 12;
  std::string records, strings;
  // Text offsets count from the start of the tag: 16 bytes of tag header, then 12 per record. With
  // two codes the texts start at 16 + 24 = 40, and the second, after 8 bytes of UTF-16, at 48.
  const uint32_t stringsStart = 16 + 12 * uint32_t(codes.size());
  for (const std::string& code : codes) {
    std::string utf16;
    // Big-endian UTF-16 puts the zero byte first. The explicit length 1 is needed, as a bare "\0"
    // literal would make an empty string.
    for (char c : code) utf16 += std::string("\0", 1) + c;
    // One record is the 4-byte code, the text length in bytes (not characters) and the text
    // offset.
    records += code + be32(uint32_t(utf16.size())) + be32(stringsStart + uint32_t(strings.size()));
    strings += utf16;
  }
  const std::string tag = "mluc" + be32(0) + be32(uint32_t(codes.size())) + be32(12) + records + strings;
  return handProfile({{"desc", {tagOffset, uint32_t(tag.size())}}}, tag);
}

std::string descProfile(const std::string& ascii) {
  // The count is exactly the length of the text, with no terminating NUL added, so callers can
  // pass their own NULs and blanks.
  const std::string tag = "desc" + be32(0) + be32(uint32_t(ascii.size())) + ascii;
  return handProfile({{"desc", {132 + 12, uint32_t(tag.size())}}}, tag);
}

TEST(IccDescription, LittleCmsVersion2And4Profiles) {
  // Little CMS stores the description as "desc" in version 2 profiles and as "mluc" in version 4,
  // so the two versions cover both readers.
  for (double version : {2.1, 4.3}) {
    const std::string profile = makeProfile(Kind::srgb, version, "Plover sRGB");
    const auto [o, s] = pm::model::iccTagLocation(profile, "desc");
    ASSERT_GT(s, 0u);
    EXPECT_EQ(profile.substr(o, 4), version < 3 ? "desc" : "mluc");
    EXPECT_EQ(pm::model::readIccDescription(profile), "Plover sRGB") << version;
  }
}

TEST(IccDescription, MlucPrefersEnUsThenLastEnThenFirst) {
  const struct {
    std::vector<std::string> codes;
    const char* chosen;
  } cases[] = {
      {{"deDE", "enGB", "frFR"}, "enGB"},
      {{"enGB", "enCA"}, "enCA"},
      {{"enGB", "enUS", "enCA"}, "enUS"},
      {{"frFR", "deDE"}, "frFR"},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::model::readIccDescription(mlucProfile(c.codes)), c.chosen);
  std::vector<std::string> many(299, "frFR");
  many.push_back("enUS"); // the 300th record is past the records looked at
  EXPECT_EQ(pm::model::readIccDescription(mlucProfile(many)), "frFR");
}

TEST(IccDescription, MalformedInputs) {
  // The length field of the first record sits at 144 + 16 + 4 = 164: tag start, tag header,
  // language code. Length 7 covers "e", "n", "U" in six bytes and half of the next unit, hence
  // "enU".
  std::string odd = mlucProfile({"enUS"});
  // length 7: three UTF-16 units, the odd byte ignored
  odd.replace(132 + 12 + 16 + 4, 4, be32(7));
  odd += std::string("\0X", 2);
  std::string pastEnd = mlucProfile({"enUS"});
  // The whole profile is only 180 bytes, so a 400-byte text cannot fit. The result is no
  // description, not a shortened one.
  pastEnd.replace(132 + 12 + 16 + 4, 4, be32(400));
  std::string noAcsp = descProfile("Name");
  // Byte 36 of the header holds the "acsp" signature; without it a well-formed tag is not read
  // either.
  noAcsp.replace(36, 4, "xxxx");
  // With two table entries the data starts at 132 + 24 = 156. The second entry is valid, but the
  // lookup stops at the first "desc", which is empty, and does not try the next.
  std::string firstDescBad =
      handProfile({{"desc", {0, 0}}, {"desc", {132 + 24, 16}}}, "desc" + be32(0) + be32(4) + "Good");
  // Literals with NULs inside carry explicit lengths, or they would be cut at the first NUL. A
  // description of blanks alone gives nullopt, not an empty string, and a Latin-1 byte comes out
  // as UTF-8 (E9 becomes C3 A9).
  const struct {
    const char* name;
    std::string profile;
    std::optional<std::string> text;
  } cases[] = {
      {"131 bytes", std::string(131, '\0'), std::nullopt},
      {"132 bytes without acsp", noAcsp.substr(0, 132), std::nullopt},
      {"no acsp", noAcsp, std::nullopt},
      {"trailing NULs", descProfile(std::string("Name\0\0\0", 7)), "Name"},
      {"Latin-1 byte", descProfile("Caf\xE9"), "Caf\xC3\xA9"},
      {"only blanks", descProfile(std::string(" \t\0 \0", 5)), std::nullopt},
      {"mluc 7 bytes", odd, "enU"},
      {"mluc string past the end", pastEnd, std::nullopt},
      {"first desc entry decides", firstDescBad, std::nullopt},
      {"unknown type", handProfile({{"desc", {144, 12}}}, "text" + be32(0) + "Nope"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::model::readIccDescription(c.profile), c.text) << c.name;
}

TEST(IccDescription, TagWalksAreBounded) {
  // 5000 claimed tags; the wanted tag sits at entry `at`, every other entry is filler.
  const auto profileWithTagAt = [](uint32_t at, const std::string& sig) {
    const uint32_t body = 132 + 12 * 5000;
    // XYZ values are signed 16.16 fixed point, so 65536 reads back as exactly 1.0.
    const std::string tag = sig == "desc" ? "desc" + be32(0) + be32(4) + "Deep"
                                          : "XYZ " + be32(0) + be32(65536) + be32(0) + be32(0);
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> tags(5000, {"fill", {0, 0}});
    tags[at] = {sig, {body, uint32_t(tag.size())}};
    return handProfile(tags, tag);
  };
  // Entries count from 0, so a description is found among the first 4096 entries and missed at the
  // next one. The XYZ reader below stops earlier, after 512.
  EXPECT_EQ(pm::model::readIccDescription(profileWithTagAt(4095, "desc")), "Deep");
  EXPECT_EQ(pm::model::readIccDescription(profileWithTagAt(4096, "desc")), std::nullopt);
  double x = 0, y = 0, z = 0;
  EXPECT_TRUE(pm::model::readIccXYZTag(profileWithTagAt(511, "rXYZ"), "rXYZ", x, y, z));
  EXPECT_EQ(x, 1.0);
  EXPECT_FALSE(pm::model::readIccXYZTag(profileWithTagAt(512, "rXYZ"), "rXYZ", x, y, z));
  // A tag running past the end is not found.
  EXPECT_EQ(pm::model::iccTagLocation(handProfile({{"rXYZ", {144, 100}}}, "XYZ "), "rXYZ"),
            std::make_pair(0u, 0u));
}

// Stripping one kind of character can expose the other, so it is repeated. The 12-byte case fits
// passes that strip NULs, then blanks: the first removes one byte, the next three remove two each,
// and 12 - 7 leaves five. Non-breaking and ideographic spaces count as blanks too.
TEST(IccDescription, CleanProfileText) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  Name \t", "Name"},
      {std::string("\0 Name \0", 8), "Name"},
      {std::string(" \0 \0 \0 \0 \0 X", 12), std::string("\0 \0 X", 5)}, // four changing passes at most
      {"\xC2\xA0Name\xE3\x80\x80", "Name"},
      {std::string("\0\0", 2), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pm::model::cleanProfileText(in), out) << in;
}

// Only the last path component counts, and only its last dot. A leading dot marks a hidden file
// and not an extension, and a trailing slash is ignored.
TEST(ImageColor, ExtensionWithoutDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b.NEF", "NEF"}, {"/a/b.tar.gz", "gz"}, {"/a/.profile", ""}, {"/a/..", ""},      {"/a/.", ""},
      {"/a/name.", ""},    {"/a/b.jpg/", "jpg"},  {"/a.d/b", ""},      {"c:x.jpg", "jpg"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pm::model::extensionWithoutDot(in), out) << in;
}

pm::model::ImageMetadataRecord recordWith(std::string icc, const char* colorModel = "",
                                          const char* name = "") {
  pm::model::ImageMetadataRecord r;
  r.iccProfile = std::move(icc);
  r.colorModel = colorModel;
  r.profileName = name;
  return r;
}

TEST(ImageColor, ProfilesDecideGamutAndTransfer) {
  const std::string srgb = makeProfile(Kind::srgb, 4.3, "sRGB");
  const std::string p3 = makeProfile(Kind::displayP3, 4.3, "Display P3");
  // The last two arguments are the cicp primaries and transfer. The base profile is plain sRGB, so
  // a wide result shows that the cicp tag overrides the profile's own primaries.
  const std::string hdr = makeProfile(Kind::srgb, 4.4, "PQ", 9, 16);
  const std::string hlg = makeProfile(Kind::srgb, 4.4, "HLG", 1, 18);
  const std::string gray = makeProfile(Kind::gray, 4.3, "Gray");
  // A wide gamut needs an RGB image, where an empty colour model counts as RGB. The HDR flag does
  // not depend on that: the grey image with cicp 9/16 loses only the gamut.
  const struct {
    const char* name;
    pm::model::ImageMetadataRecord record;
    bool wide, hdr;
  } cases[] = {
      {"sRGB", recordWith(srgb), false, false},
      {"Display P3", recordWith(p3, "RGB"), true, false},
      {"cicp 9/16", recordWith(hdr), true, true},
      {"cicp 9/16 on a grey image", recordWith(hdr, "Gray"), false, true},
      {"cicp 1/18", recordWith(hlg), false, true},
      {"P3 on a CMYK image", recordWith(p3, "CMYK"), false, false},
      {"grey profile", recordWith(gray), false, false},
  };
  for (const auto& c : cases) {
    const auto info = pm::model::describeImageColor(c.record, "/p/image.jpg");
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->wideGamut, c.wide) << c.name;
    EXPECT_EQ(info->hdrTransfer, c.hdr) << c.name;
    EXPECT_EQ(info->profileName, std::nullopt) << c.name; // the description is not read here
  }
  // The name comes from the record's own field, not from the profile bytes.
  const auto named = pm::model::describeImageColor(recordWith(p3, "", "Display P3"), "");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->profileName, "Display P3");
}

TEST(ImageColor, RawPathsAndNamedSpaces) {
  // A raw extension in either case, with no ICC profile, gives no description at all. The cases
  // below pass an empty path, which has no extension, so they do get one.
  EXPECT_EQ(pm::model::describeImageColor(recordWith(""), "/p/DSC_1.nef"), std::nullopt);
  EXPECT_EQ(pm::model::describeImageColor(recordWith(""), "/p/DSC_1.NEF"), std::nullopt);
  // Without a profile the colour space code decides. A known code's name wins over the record's
  // ("x" is ignored for 6), code 0 falls back to the record's name, and 9 with no name gives none.
  const struct {
    int32_t code;
    const char* recordName;
    std::optional<std::string> name;
    bool wide, hdr;
  } cases[] = {
      {1, "", "sRGB IEC61966-2.1", false, false},
      {3, "", "Adobe RGB (1998)", true, false},
      {5, "", "ITU-R BT.2100 PQ", true, true},
      {6, "x", "ITU-R BT.2100 HLG", true, true},
      {8, "", "Gray", false, false},
      {0, "Custom", "Custom", false, false},
      {9, "", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    auto record = recordWith("", "", c.recordName);
    record.colorSpaceCode = c.code;
    record.isFloat = true;
    const auto info = pm::model::describeImageColor(record, "");
    ASSERT_TRUE(info) << c.code;
    EXPECT_TRUE(info->isFloat);
    EXPECT_EQ(info->profileName, c.name) << c.code;
    EXPECT_EQ(info->wideGamut, c.wide) << c.code;
    EXPECT_EQ(info->hdrTransfer, c.hdr) << c.code;
  }
}

} // namespace
