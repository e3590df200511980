// SPDX-License-Identifier: GPL-3.0-or-later
// ICC profile descriptions: real profiles written by Little CMS, and elements that lie about their size.
#include "foundation/imageio/icc_profile.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>

namespace {

using vxlib::imageio::iccProfileDescription;


std::string lcmsProfile(double version, const char* description) {
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  // The version decides how Little CMS stores the description: a "desc" element below version 4,
  // an "mluc" one from 4 on. The two versions tested thus reach both parsers.
  cmsSetProfileVersion(h, version);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", description);
  // Replaces the description that the built-in sRGB profile came with. Little CMS stores its own
  // copy, which is why the mlu can be freed right after.
  cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsUInt32Number size = 0;
  // A null buffer only asks for the size; the second call fills a string of exactly that length.
  cmsSaveProfileToMem(h, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(h, bytes.data(), &size);
  cmsCloseProfile(h);
  return bytes;
}

TEST(IccProfileTest, DescriptionsOfVersion2And4ProfilesMatchLittleCms) {
  for (double version : {2.1, 4.3}) {
    const std::string profile = lcmsProfile(version, "Plover Test RGB");
    EXPECT_EQ(profile.compare(36, 4, "acsp"), 0);
    EXPECT_EQ(iccProfileDescription(profile), "Plover Test RGB") << version;
    cmsHPROFILE h = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    ASSERT_NE(h, nullptr);
    char text[256];
    // Little CMS reads the description back on its own, so the parser is also held to a second
    // reader and not just to the string put in.
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(h);
    EXPECT_EQ(iccProfileDescription(profile), text);
  }
}

// A profile of a 128-byte header, one "desc" tag entry and the element, with room after it so
// that reads past the element would still lie inside the profile.
std::string profileWith(const std::string& element, uint32_t claimedSize = 0) {
  std::string p(128, '\0');
  p.replace(36, 4, "acsp");
  // The element starts at 144: the header, a 4-byte entry count and one 12-byte entry. A
  // claimedSize of 0 means the true size, so this helper cannot make an entry that claims zero
  // bytes.
  p += pm::test::be32(1) + "desc" + pm::test::be32(128 + 4 + 12) + pm::test::be32(claimedSize ? claimedSize : uint32_t(element.size()));
  p += element;
  p += std::string(64, 'Z'); // bytes beyond the element
  return p;
}

// The count is written as given, whatever the length of the text, so that the two can disagree.
// The text begins 12 bytes into the element.
std::string descElement(uint32_t count, const std::string& text) {
  return "desc" + pm::test::be32(0) + pm::test::be32(count) + text;
}

// The offset counts from the start of the element: 16 bytes of header and one 12-byte record put
// the text at 28, the value that well-formed cases pass.
std::string mlucElement(uint32_t records, uint32_t recordSize, uint32_t length, uint32_t offset,
                        const std::string& utf16) {
  return "mluc" + pm::test::be32(0) + pm::test::be32(records) + pm::test::be32(recordSize) + "enUS" + pm::test::be32(length) + pm::test::be32(offset) + utf16;
}

TEST(IccProfileTest, ElementsAreReadOnlyWithinTheirOwnBounds) {
  // Big-endian UTF-16. The explicit length is needed because the literal begins with a NUL.
  const std::string hi = std::string("\0H\0i", 4);
  const struct {
    const char* name;
    std::string profile;
    std::string text;
  } cases[] = {
      {"desc text", profileWith(descElement(6, std::string("Hello\0", 6))), "Hello"},
      {"desc keeps an inner NUL", profileWith(descElement(6, std::string("He\0llo", 6))), std::string("He\0llo", 6)},
      {"desc count 0", profileWith(descElement(0, "Hello")), ""},
      {"desc count beyond the element stops at it", profileWith(descElement(40, "Hello")), "Hello"},
      {"desc count overflowing", profileWith(descElement(0xFFFFFFF8u, "Hello")), "Hello"},
      {"mluc first record", profileWith(mlucElement(1, 12, 4, 28, hi)), "Hi"},
      {"mluc record count 0", profileWith(mlucElement(0, 12, 4, 28, hi)), ""},
      {"mluc record size below 12", profileWith(mlucElement(1, 8, 4, 28, hi)), ""},
      {"mluc text past the profile", profileWith(mlucElement(1, 12, 400, 28, hi)), ""},
      {"mluc offset past the profile", profileWith(mlucElement(1, 12, 4, 3100, hi)), ""},
      {"mluc odd last byte ignored", profileWith(mlucElement(1, 12, 3, 28, hi)), "H"},
      {"mluc shorter than one record",
       profileWith(std::string("mluc") + pm::test::be32(0) + pm::test::be32(1) + pm::test::be32(12) + "enUS"), ""},
      {"element size beyond the profile", profileWith(descElement(6, "Hello"), 100000), ""},
      {"element size below 12", profileWith(descElement(6, "Hello"), 11), ""},
      {"unknown element type", profileWith("text" + pm::test::be32(0) + "Hello"), ""},
      {"too short for a tag table", std::string(131, '\0'), ""},
  };
  // A count of 40 must yield "Hello" without the 'Z' filler behind it. 0xFFFFFFF8 plus the 12
  // bytes before the text wraps to 4 in 32 bits, so a bound computed that way would be wrong. The
  // 131-byte profile is one byte short of header plus entry count.
  for (const auto& c : cases) EXPECT_EQ(iccProfileDescription(c.profile), c.text) << c.name;
}

TEST(IccProfileTest, TagTableEntriesBeyondTheDataAreSkipped) {
  std::string p(128, '\0');
  p.replace(36, 4, "acsp");
  // At 12 bytes an entry, this count would also overflow a 32-bit table size.
  p += pm::test::be32(0xFFFFFFFFu); // claims far more entries than exist; only those inside are looked at
  p += "cprt" + pm::test::be32(0) + pm::test::be32(0);
  EXPECT_EQ(iccProfileDescription(p), "");
  std::string q(128, '\0');
  q.replace(36, 4, "acsp");
  // Two entries move the element to 156. Its size of 18 is 12 bytes plus the six letters, so it
  // ends exactly where the profile ends, which a bounds check must still accept.
  q += pm::test::be32(2) + "wtpt" + pm::test::be32(0) + pm::test::be32(0) + "desc" + pm::test::be32(128 + 4 + 24) + pm::test::be32(18);
  // No NUL closes this text, so the count alone has to end it.
  q += descElement(6, std::string("Second", 6));
  EXPECT_EQ(iccProfileDescription(q), "Second");
}

} // namespace
