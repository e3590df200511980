// SPDX-License-Identifier: GPL-3.0-or-later
// Image files and browser items: effective rating and label, pixel sizes, identifiers and keys,
// and the sidecar facts records.
#include "model/image_file.h"

#include "tests/support/test_support.h"
#include "xmp/xmp_metadata.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace {

using pm::model::BrowserItem;
using pm::model::ImageFile;
using pm::model::PixelSize;
using pm::model::SidecarBasic;
using pm::model::SidecarFacts;

// Builds the three shapes the tests need: no basics record at all, a record without a rating, and
// a full record. The rating and label are ignored when withBasic is false, because there is no
// record to hold them.
std::shared_ptr<const pm::xmp::XMPMetadata> metadata(bool withBasic, std::optional<int> rating,
                                                     std::optional<std::string> label) {
  auto m = std::make_shared<pm::xmp::XMPMetadata>();
  if (withBasic) {
    m->basic.emplace();
    m->basic->rating = rating;
    m->basic->label = std::move(label);
  }
  return m;
}

// The overlay and xmp fields are the two sources given to the image; rating and label are the
// answers expected from them.
struct OverlayCase {
  const char* name;
  std::optional<SidecarFacts> overlay;
  std::shared_ptr<const pm::xmp::XMPMetadata> xmp;
  std::optional<int> rating;
  std::optional<std::string> label;
};

// Fills the record directly instead of going through fromBasic, so a test can set the fields in
// any combination without clamping or clearing.
SidecarFacts overlay(bool present, int8_t rating, std::optional<std::string> label) {
  SidecarFacts f;
  f.present = present;
  f.rating = rating;
  f.label = std::move(label);
  return f;
}

TEST(ImageFile, EffectiveRatingAndLabel) {
  // An overlay that is present decides both answers and nothing is mixed in from the metadata: 3
  // without a label wins over 5 and "Blue". Otherwise the metadata's basics record answers. A
  // record without a rating gives 0, while no record at all gives no value, so callers can tell
  // unrated from unknown.
  const OverlayCase cases[] = {
      {"nothing known", std::nullopt, nullptr, std::nullopt, std::nullopt},
      {"overlay not present falls through to metadata without rating", overlay(false, 0, std::nullopt),
       metadata(true, std::nullopt, "Red"), 0, "Red"},
      {"overlay wins, its missing label included", overlay(true, 3, std::nullopt), metadata(true, 5, "Blue"),
       3, std::nullopt},
      {"metadata without basics record answers none", std::nullopt,
       metadata(false, std::nullopt, std::nullopt), std::nullopt, std::nullopt},
      {"overlay alone, label kept as stored", overlay(true, -1, "green"), nullptr, -1, "green"},
      {"overlay not present and no metadata", overlay(false, 0, std::nullopt), nullptr, std::nullopt,
       std::nullopt},
      {"metadata alone", std::nullopt, metadata(true, 2, "Yellow"), 2, "Yellow"},
  };
  for (const OverlayCase& c : cases) {
    ImageFile image("/p/a.jpg", 1, 0, std::nullopt, false, c.xmp, std::nullopt);
    // The constructor takes no overlay, so it is set afterwards. An empty optional leaves the
    // image as it was built.
    image.sidecarFacts = c.overlay;
    EXPECT_EQ(image.rating(), c.rating) << c.name;
    EXPECT_EQ(image.colorLabel(), c.label) << c.name;
  }
}

// A PNG that is only a signature and a header chunk of the given size.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
  // PNG requires this checksum after each chunk. It is computed bit by bit, which is fast enough
  // for a header of a few bytes and needs no table.
  auto crc32 = [](const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
      crc ^= b;
      // The term 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
      // polynomial is applied only for a set bit, without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
  };
  // The explicit length 5 is needed because the bytes include zeros, at which a plain C string
  // would end.
  std::string chunk =
      "IHDR" + pm::test::be32(width) + pm::test::be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  // The length field counts only the data: 4 bytes of width, 4 of height and 5 more make 13. The
  // checksum covers the chunk type and the data but not the length, which is why the length is
  // kept out of the chunk string.
  return std::string("\x89PNG\r\n\x1a\n", 8) + pm::test::be32(13) + chunk + pm::test::be32(crc32(chunk));
}

TEST(ImageFile, DimensionsFromStoreOrHeader) {
  const std::string dir = pm::test::makeTempDir("dims");
  const std::string zeroWide = dir + "/zero.png";
  // The header has a correct checksum, so the missing answer below comes from the width of 0 and
  // not from a damaged file.
  ASSERT_TRUE(pm::test::writeFile(zeroWide, pngHeaderOnly(0, 100)));
  EXPECT_EQ(ImageFile(zeroWide, 1, 0, std::nullopt, false, nullptr, std::nullopt).dimensions(), std::nullopt);

  EXPECT_EQ(ImageFile(dir + "/missing.png", 1, 0, std::nullopt, false, nullptr, std::nullopt).dimensions(),
            std::nullopt);

  // A stored size wins without reading the file.
  const PixelSize stored{40, 30};
  // The path is the zero-wide file that gave no size above, so 40 by 30 can only come from the
  // stored value.
  EXPECT_EQ(ImageFile(zeroWide, 1, 0, std::nullopt, false, nullptr, stored).dimensions(), stored);

  // A real picture is tested only where the convert program is installed; elsewhere this part is
  // passed over and the test still succeeds.
  if (pm::test::haveProgram("convert")) {
    const std::string real = dir + "/real.png";
    ASSERT_EQ(pm::test::run({"convert", "-size", "3x2", "xc:red", real}), 0);
    EXPECT_EQ(ImageFile(real, 1, 0, std::nullopt, false, nullptr, std::nullopt).dimensions(),
              (PixelSize{3, 2}));
  }
}

TEST(BrowserItem, IdentifiersAndKeys) {
  struct Case {
    const char* made;
    bool folder;
    const char* path;
    const char* fileName;
    const char* identifier;
  };
  // The last row shows the normalising in full: "//a/./b/../c.jpg" loses the doubled slash and the
  // ".", and "b/.." cancels out, which leaves "/a/c.jpg". Letter case is kept as given.
  const Case cases[] = {
      {"/A/x.jpg", false, "/A/x.jpg", "x.jpg", "image-/A/x.jpg"},
      {"/a/X.JPG", false, "/a/X.JPG", "X.JPG", "image-/a/X.JPG"},
      {"/Photos/", true, "/Photos", "Photos", "folder-/Photos"},
      {"/photos", true, "/photos", "photos", "folder-/photos"},
      {"//a/./b/../c.jpg", false, "/a/c.jpg", "c.jpg", "image-/a/c.jpg"},
  };
  for (const Case& c : cases) {
    // The argument type chooses the kind of item: a string view makes a folder and an ImageFile
    // makes a photo. The path text alone does not decide it.
    const BrowserItem item =
        c.folder ? BrowserItem(std::string_view(c.made))
                 : BrowserItem(ImageFile(c.made, 7, 0, std::nullopt, false, nullptr, std::nullopt));
    EXPECT_EQ(item.isFolder(), c.folder) << c.made;
    EXPECT_EQ(item.path(), c.path) << c.made;
    EXPECT_EQ(item.key(), c.path) << c.made; // keys are byte-exact normalised paths
    EXPECT_EQ(item.fileName(), c.fileName) << c.made;
    EXPECT_EQ(item.identifier(), c.identifier) << c.made;
  }
  // Case differences are different photos; a trailing separator is the same folder.
  EXPECT_NE(BrowserItem(ImageFile("/A/x.jpg", 1, 0, std::nullopt, false, nullptr, std::nullopt)).key(),
            BrowserItem(ImageFile("/a/X.JPG", 1, 0, std::nullopt, false, nullptr, std::nullopt)).key());
  EXPECT_EQ(BrowserItem(std::string_view("/photos/")).key(), BrowserItem(std::string_view("/photos")).key());
  EXPECT_NE(BrowserItem(std::string_view("/Photos")).key(), BrowserItem(std::string_view("/photos")).key());
  // A folder and a photo of one path share the key but never the identifier.
  const BrowserItem folder(std::string_view("/p/x.jpg"));
  const BrowserItem photo(ImageFile("/p/x.jpg", 1, 0, std::nullopt, false, nullptr, std::nullopt));
  EXPECT_EQ(folder.key(), photo.key());
  EXPECT_NE(folder.identifier(), photo.identifier());
  // Calling image() on a folder throws, so code that does not know the kind of an item should use
  // imageIf, which answers null for a folder.
  EXPECT_THROW((void)folder.image(), std::bad_variant_access);
  EXPECT_EQ(folder.imageIf(), nullptr);
}

TEST(ImageFile, ConstructorNormalisesAndStartsWithoutOverlay) {
  const ImageFile image("/p//q/./IMG_1.CR3", 9, 12.5, int64_t{2048}, true, nullptr, std::nullopt);
  EXPECT_EQ(image.path, "/p/q/IMG_1.CR3");
  EXPECT_EQ(image.key, "/p/q/IMG_1.CR3");
  EXPECT_EQ(image.serial, 9u);
  EXPECT_EQ(image.fileSize, 2048);
  EXPECT_TRUE(image.hasSidecar);
  // The sidecar is known to exist, but its facts stay empty until they are set separately. The two
  // fields therefore have to be read apart.
  EXPECT_FALSE(image.sidecarFacts.has_value());
  EXPECT_FALSE(image.hasMask);
  EXPECT_FALSE(image.hidden);
  EXPECT_EQ(image.fileName(), "IMG_1.CR3");
  // A raw camera file counts as a raster image here and not as a media file.
  EXPECT_TRUE(image.isRasterImage());
  EXPECT_FALSE(image.isMediaFile());
  EXPECT_TRUE(ImageFile("/p/clip.mp4", 1, 0, std::nullopt, false, nullptr, std::nullopt).isVideoFile());
}

TEST(SidecarFacts, FromBasicClampsAndClears) {
  struct Case {
    bool present;
    int rating;
    std::optional<std::string> label;
    int8_t rating8;
    std::optional<std::string> label8;
  };
  // The rating is limited to the range of int8_t, -128 to 127. A plain cast would wrap round and
  // turn 300 into 44 instead of 127. When the sidecar is not present, the rating 4 and the label
  // "Red" are both dropped.
  const Case cases[] = {
      {true, 300, "Red", 127, "Red"},
      {true, -5, std::nullopt, -5, std::nullopt},
      {true, -300, "Blue", -128, "Blue"},
      {false, 4, "Red", 0, std::nullopt},
  };
  const pm::path::TimeAndSize stamp{123456789, 42};
  for (const Case& c : cases) {
    SidecarBasic basic{c.present, c.rating, c.label};
    const SidecarFacts facts = SidecarFacts::fromBasic(stamp, basic);
    EXPECT_EQ(facts.present, c.present);
    EXPECT_EQ(facts.rating, c.rating8) << c.rating;
    EXPECT_EQ(facts.label, c.label8) << c.rating;
    // The stamp is kept in every case, the absent sidecar included, so the record still says which
    // state of the file it describes.
    EXPECT_TRUE(pm::model::sameStamp(facts.stamp, stamp));
  }
  // Null metadata is a valid argument and means that no sidecar data is present.
  EXPECT_FALSE(SidecarBasic::fromMetadata(nullptr).present);
  const auto noRating = metadata(true, std::nullopt, "Red");
  const SidecarBasic basic = SidecarBasic::fromMetadata(noRating.get());
  EXPECT_TRUE(basic.present);
  // A missing rating turns into 0 at this step, so from here on it cannot be told from a stored 0.
  EXPECT_EQ(basic.rating, 0);
  EXPECT_EQ(basic.label, "Red");
  EXPECT_FALSE(SidecarBasic::fromMetadata(metadata(false, std::nullopt, std::nullopt).get()).present);
}

TEST(BrowserItem, AListingIsUnchangedOnlyWhenItSaysNothingNew) {
  const pm::path::TimeAndSize stamp{5, 7};
  const SidecarFacts facts = SidecarFacts::fromBasic(stamp, SidecarBasic{true, 3, std::nullopt});
  // The record is shared by the shown photo and one of the cases below, because the test depends
  // on both pointing to the same object.
  const auto shownMetadata = metadata(true, 2, std::nullopt);
  // The shown photo as the model holds it once its metadata came in.
  const auto shownPhoto = [&] {
    ImageFile f("/f/a.jpg", 1, 10, int64_t{100}, true, shownMetadata, PixelSize{4, 3});
    f.sidecarFacts = facts;
    f.captureDate = 99;
    return f;
  };
  struct Case {
    const char* what;
    std::function<void(ImageFile&)> change; // applied to a fresh listing of the same photo
    bool unchanged;
  };
  // Metadata, pixel size and capture date may be missing from a listing without counting as news,
  // but once given they must match. Missing sidecar facts do count while a sidecar exists. The
  // last case has a record with equal content in a new object and is still reported as a change.
  const Case cases[] = {
      {"a fresh listing (no metadata, size or date yet, a new serial)", [](ImageFile&) {}, true},
      {"the same metadata record", [&](ImageFile& f) { f.xmp = shownMetadata; }, true},
      {"another modification time", [](ImageFile& f) { f.modificationTime = 11; }, false},
      {"another file size", [](ImageFile& f) { f.fileSize = 101; }, false},
      {"no sidecar any more",
       [](ImageFile& f) {
         f.hasSidecar = false;
         f.sidecarFacts.reset();
       },
       false},
      {"a sidecar whose read was deferred", [](ImageFile& f) { f.sidecarFacts.reset(); }, false},
      {"a rewritten sidecar",
       [&](ImageFile& f) {
         f.sidecarFacts = SidecarFacts::fromBasic({6, 7}, SidecarBasic{true, 3, std::nullopt});
       },
       false},
      {"a mask beside it", [](ImageFile& f) { f.hasMask = true; }, false},
      {"hidden", [](ImageFile& f) { f.hidden = true; }, false},
      {"another pixel size",
       [](ImageFile& f) {
         f.pixelSize = PixelSize{3, 4};
       },
       false},
      {"another capture date", [](ImageFile& f) { f.captureDate = 98; }, false},
      {"another metadata record", [&](ImageFile& f) { f.xmp = metadata(true, 2, std::nullopt); }, false},
  };
  const std::vector<BrowserItem> shown{BrowserItem("/f/sub"), BrowserItem(shownPhoto())};
  for (const Case& c : cases) {
    // Serial 2 differs from the shown photo's 1 on purpose: a rescan numbers its photos anew, and
    // that alone must not look like a change.
    ImageFile listed("/f/a.jpg", 2, 10, int64_t{100}, true, nullptr, std::nullopt);
    listed.sidecarFacts = facts;
    // The change has to be applied before the photo is moved into the listing in the next
    // statement.
    c.change(listed);
    const std::vector<BrowserItem> listing{BrowserItem("/f/sub"), BrowserItem(std::move(listed))};
    EXPECT_EQ(pm::model::listingUnchanged(listing, shown), c.unchanged) << c.what;
  }
  const ImageFile same("/f/a.jpg", 2, 10, int64_t{100}, true, nullptr, std::nullopt);
  // The photo is taken by value, so the same constant can be used several times. Without the facts
  // each listing would already differ for that reason, and the checks on count, order and
  // subfolder would prove nothing.
  const auto withFacts = [&](ImageFile f) {
    f.sidecarFacts = facts;
    return BrowserItem(std::move(f));
  };
  EXPECT_FALSE(pm::model::listingUnchanged({BrowserItem("/f/sub")}, shown)) << "one entry fewer";
  EXPECT_FALSE(pm::model::listingUnchanged({withFacts(same), BrowserItem("/f/sub")}, shown))
      << "another order";
  EXPECT_FALSE(pm::model::listingUnchanged({BrowserItem("/f/other"), withFacts(same)}, shown))
      << "another subfolder";
  EXPECT_TRUE(pm::model::listingUnchanged({}, {}));
}

} // namespace
