// SPDX-License-Identifier: GPL-3.0-or-later
// Image kinds from magic bytes, HEIF brands, extensions, decoder containers and RAW extensions.
#include "foundation/imageio/type_identification.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vxlib::imageio;

// Passes the string's own length, so zero bytes inside a signature count. A caller must build such
// a string with an explicit length, or it ends at the first zero.
std::string sniff(const std::string& bytes) {
  return sniffTypeIdentifier(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// An ISO base media head: ftyp box of `size` (0: its real size) with a major brand and
// compatible brands, padded with zeros to 64 bytes.
std::string ftyp(const std::string& major, const std::string& compatible, uint32_t size = 0) {
  std::string box(4, '\0');
  // The four zeros after the major brand need their explicit count, as a plain literal would add
  // nothing. They put the first compatible brand at offset 16.
  box += "ftyp" + major + std::string("\0\0\0\0", 4) + compatible;
  // Measured before the padding, which is thus no part of the box: two compatible brands give 16 +
  // 8 = 24. A `size` below the real one leaves the last brands outside the box while their bytes
  // are still in the buffer.
  const uint32_t n = size ? size : uint32_t(box.size());
  box[0] = char(n >> 24), box[1] = char(n >> 16), box[2] = char(n >> 8), box[3] = char(n);
  box.resize(64, '\0');
  return box;
}

// Near misses stand beside the signatures they resemble, and an empty type means that nothing was
// recognized. The explicit lengths must match the bytes written out.
TEST(ImageTypeTest, SniffsEveryKindOfTheTableAndRejectsNearMisses) {
  const struct {
    std::string bytes;
    const char* type;
  } cases[] = {
      {std::string("\xFF\xD8\xFF"), ""}, // fewer than 4 bytes
      {std::string("\xFF\xD8\xFF\xE0"), "public.jpeg"},
      {std::string("\x89PNG\r\n\x1A\n"), "public.png"},
      {std::string("\x89PNG\r\n\x1A"), ""}, // 7 bytes of the signature
      {"GIF89a", "com.compuserve.gif"},
      {std::string("II\xBC\x01", 4), "com.microsoft.jpeg-xr"},
      {std::string("II\xBC\x02", 4), ""},
      {std::string("II*\0", 4), "public.tiff"},
      {std::string("II*\x01", 4), ""},
      {std::string("MM\0*", 4), "public.tiff"},
      {std::string("BM\x36\0", 4), "com.microsoft.bmp"},
      {std::string("\0\0\1\0", 4), "com.microsoft.ico"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "org.webmproject.webp"},
      {std::string("RIFF\x10\0\0\0WAVE", 12), ""},
      {std::string("\xFF\x0A\x00\x00", 4), "public.jpeg-xl"},
      {std::string("\0\0\0\x0CJXL \r\n\x87\n", 12), "public.jpeg-xl"},
      {ftyp("mif1", "mif1heic"), "public.heic"},
      {ftyp("mif1", "mif1miaf"), "public.heif"},
      {ftyp("avis", "avismsf1"), "public.avif"},
      {ftyp("heic", ""), "public.heic"},
      {ftyp("msf1", "msf1avif"), "public.avif"},
      {ftyp("isom", "isommp41"), ""},                    // an MP4 is not an image
      {ftyp("mif1", "mif1miafheic", 24), "public.heif"}, // heic lies beyond the box's 24 bytes
      {ftyp("mif1", "mif1heic", 24), "public.heic"},     // brands at 16 and 20 are scanned
      {"plain text file", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(c.bytes), c.type) << c.bytes;
  // A null pointer gives no type even when the length beside it is not zero.
  EXPECT_EQ(sniffTypeIdentifier(nullptr, 10), "");
}

// Class 1 holds heic and its relatives, 2 the avif brands, 3 generic ones such as mif1, and 0
// stands for anything else. Brands match whole, so heic2 has no class, and case counts: MiHE is 3
// but mihe is 0.
TEST(ImageTypeTest, HeifBrandsAreCaseSensitive) {
  for (const char* b : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs"})
    EXPECT_EQ(heifBrandClass(b), 1) << b;
  for (const char* b : {"avif", "avis"}) EXPECT_EQ(heifBrandClass(b), 2) << b;
  for (const char* b : {"mif1", "msf1", "miaf", "MiHE", "mif2"}) EXPECT_EQ(heifBrandClass(b), 3) << b;
  for (const char* b : {"HEIC", "mihe", "isom", "", "heic2"}) EXPECT_EQ(heifBrandClass(b), 0) << b;
}

// After the one dot is dropped, the rest must match as a whole: ..jpg still has a dot and jpg2 a
// digit too many, so neither has a type.
TEST(ImageTypeTest, ExtensionsIgnoreAsciiCaseAndOneLeadingDot) {
  const struct {
    const char* extension;
    const char* type;
  } cases[] = {
      {".JPG", "public.jpeg"},
      {"Jpeg", "public.jpeg"},
      {"jfif", "public.jpeg"},
      {"jpg2", ""},
      {"..jpg", ""},
      {"", ""},
      {"png", "public.png"},
      {"TIF", "public.tiff"},
      {"dib", "com.microsoft.bmp"},
      {"ico", "com.microsoft.ico"},
      {"HIF", "public.heic"},
      {"heif", "public.heif"},
      {"avif", "public.avif"},
      {"webp", "org.webmproject.webp"},
      {"wdp", "com.microsoft.jpeg-xr"},
      {"jxl", "public.jpeg-xl"},
      {"DNG", "com.adobe.raw-image"},
      {"NEF", "public.divaza-duz-image"},
      {"cr3", "public.divaza-duz-image"},
      {"3fr", "public.divaza-duz-image"},
      {"iiq", "public.divaza-duz-image"},
      {"gif", "com.compuserve.gif"},
      {"txt", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(typeIdentifierForExtension(c.extension), c.type) << c.extension;
}

// The container decides and the second argument is ignored, with two exceptions here: heif keeps
// it when it is a HEIF kind and otherwise falls back to public.heif, and unknown returns it as it
// is.
TEST(ImageTypeTest, ContainersMapToKindsAndHeifKeepsItsBrandKind) {
  EXPECT_EQ(typeIdentifierForContainer(ContainerFormat::jpeg, "public.png"), "public.jpeg");
  EXPECT_EQ(typeIdentifierForContainer(ContainerFormat::webp, ""), "org.webmproject.webp");
  EXPECT_EQ(typeIdentifierForContainer(ContainerFormat::dng, "public.tiff"), "com.adobe.raw-image");
  EXPECT_EQ(typeIdentifierForContainer(ContainerFormat::cameraRaw, ""), "public.divaza-duz-image");
  EXPECT_EQ(typeIdentifierForContainer(ContainerFormat::heif, "public.avif"), "public.avif");
  EXPECT_EQ(typeIdentifierForContainer(ContainerFormat::heif, ""), "public.heif");
  EXPECT_EQ(typeIdentifierForContainer(ContainerFormat::heif, "public.jpeg"), "public.heif");
  EXPECT_EQ(typeIdentifierForContainer(ContainerFormat::unknown, "public.jpeg-xl"), "public.jpeg-xl");
}

// The identified kind is returned unless the file name ends in a RAW or DNG extension. NEF and DNG
// files are built on TIFF, so their first bytes alone can pass for a plain TIFF.
TEST(ImageTypeTest, RawAndDngExtensionsReplaceTheContainerKind) {
  const struct {
    const char* path;
    const char* identified;
    const char* type;
  } cases[] = {
      {"/photos/DSC_0001.NEF", "public.tiff", "public.divaza-duz-image"},
      {"/photos/IMG_1.dng", "public.tiff", "com.adobe.raw-image"},
      {"/photos/IMG_1.CR3", "", "public.divaza-duz-image"},
      {"/photos/scan.tif", "public.tiff", "public.tiff"},
      {"/photos/renamed.jpg", "public.png", "public.png"},   // only RAW kinds win over the content
      {"/photos.nef/picture", "public.tiff", "public.tiff"}, // the dot is in a folder name
      {"/photos/noextension", "public.jpeg", "public.jpeg"},
  };
  for (const auto& c : cases) EXPECT_EQ(typeIdentifierForFile(c.path, c.identified), c.type) << c.path;
  EXPECT_TRUE(isHeifFamily("public.heic"));
  // AVIF uses the HEIF container, so it belongs to the family as well.
  EXPECT_TRUE(isHeifFamily("public.avif"));
  EXPECT_FALSE(isHeifFamily("public.jpeg"));
}

} // namespace
