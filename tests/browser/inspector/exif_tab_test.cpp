// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF tab: its summary groups, key rows and pixel text from records made in the test, the
// merge of the two readers' records, and the tab on a real folder model with photos tagged by
// exiftool: its lines, the unreadable file, two quick photo changes, and the editor's rows.
#include "browser/inspector/exif_metadata.h"
#include "browser/inspector/exif_tab.h"
#include "tests/browser/inspector/inspector_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;
using pm::model::ImageMetadataRecord;

// The summary as "Group: label=value" lines, groups without rows left out.
std::vector<std::string> summaryOf(const ImageMetadataRecord& r) {
  std::vector<std::string> out;
  // Groups without rows are still returned, and the inner loop simply adds nothing for them.
  for (const SummaryGroup& g : summaryGroups(r))
    for (const MetadataRow& row : g.rows)
      out.push_back(std::string(g.title) + ": " + row.key + "=" + row.value);
  return out;
}

// For looking values up by key. The map sorts by itself, so the order of the rows has to be
// checked on metadataRows() directly.
std::map<std::string, std::string> rowsOf(const ImageMetadataRecord& r) {
  std::map<std::string, std::string> out;
  for (const MetadataRow& row : metadataRows(r)) out[row.key] = row.value;
  return out;
}

// Each case sets a few fields on an empty record and compares the whole summary, so a stray row
// fails just as a missing one does.
TEST(ExifSummary, RowsOfTheFiveGroups) {
  struct Case {
    const char* what;
    std::function<void(ImageMetadataRecord&)> set;
    std::vector<std::string> summary;
  };
  const Case cases[] = {
      {"a model that repeats the make",
       [](auto& r) {
         // The model already begins with the make, so the make is not put in front again: "Canon
         // EOS R5", not "Canon Canon EOS R5".
         r.tiff.make = "Canon";
         r.tiff.model = "Canon EOS R5";
       },
       {"Camera: Camera=Canon EOS R5"}},
      {"no make", [](auto& r) { r.tiff.model = "Canon EOS R5"; }, {"Camera: Camera=Canon EOS R5"}},
      {"make and model, trimmed",
       [](auto& r) {
         // Blanks and tabs go from both ends before the two are joined with a single space.
         r.tiff.make = " SONY\t";
         r.tiff.model = "ILCE-7M3 ";
       },
       {"Camera: Camera=SONY ILCE-7M3"}},
      {"lenses",
       [](auto& r) {
         // The lens rows draw on two blocks: the name here comes from the auxiliary one, the
         // serial number from the Exif one.
         r.exifAux.lensModel = "aux lens";
         r.exif.lensSerialNumber = "123";
       },
       {"Camera: Lens=aux lens", "Camera: Lens s/n=123"}},
      {"the focal length alone when the 35 mm value is the same",
       [](auto& r) {
         // 50.4 is shown as 50 and the 35 mm value is 50, so the equivalent is left out. Comparing
         // the unrounded numbers would find a difference and add it.
         r.exif.focalLength = 50.4;
         r.exif.focalLenIn35mmFilm = 50;
       },
       {"Exposure: Focal length=50 mm"}},
      {"and with its 35 mm value",
       [](auto& r) {
         r.exif.focalLength = 50;
         r.exif.focalLenIn35mmFilm = 75;
       },
       {"Exposure: Focal length=50 mm (75 mm eq.)"}},
      {"no compensation of 0", [](auto& r) { r.exif.exposureBiasValue = 0; }, {}},
      {"negative compensation",
       [](auto& r) { r.exif.exposureBiasValue = -0.7; },
       {"Exposure: Exp. comp.=-0.7 EV"}},
      {"positive compensation",
       [](auto& r) { r.exif.exposureBiasValue = 1; },
       {"Exposure: Exp. comp.=+1.0 EV"}},
      {"shutter, aperture, ISO",
       [](auto& r) {
         // An exposure time of 0.004 s is written as the fraction 1/250, and of several ISO
         // ratings the first one is shown.
         r.exif.exposureTime = 0.004;
         r.exif.fNumber = 4;
         r.exif.isoSpeedRatings = {200, 400};
       },
       {"Exposure: Shutter=1/250s", "Exposure: Aperture=\xC6\x92/4.0", "Exposure: ISO=200"}},
      {"upright: no orientation row", [](auto& r) { r.orientation = 1; }, {}},
      {"orientation 0", [](auto& r) { r.orientation = 0; }, {"Image: Orientation=0"}},
      {"orientation 6", [](auto& r) { r.orientation = 6; }, {"Image: Orientation=90\xC2\xB0 CW"}},
      {"depth and profile",
       [](auto& r) {
         r.depth = 16;
         r.profileName = "Display P3";
       },
       {"Image: Depth=16-bit", "Image: Profile=Display P3"}},
      {"capture date",
       [](auto& r) { r.exif.dateTimeOriginal = "2024:05:01 10:00:00"; },
       {"Date: Captured=2024:05:01 10:00:00"}},
      {"position with and without references",
       [](auto& r) {
         // The latitude has no reference and is positive, so it reads N; the longitude takes the W
         // of its reference while its number stays as it is. Both are rounded to five decimals,
         // 45.464211 to 45.46421.
         r.gps.latitude = 45.464211;
         r.gps.longitude = 9.19;
         r.gps.longitudeRef = "W";
       },
       {"GPS: Position=45.46421\xC2\xB0 N, 9.19000\xC2\xB0 W"}},
      {"a latitude alone gives no position", [](auto& r) { r.gps.latitude = 1; }, {}},
  };
  for (const Case& c : cases) {
    // A new record for each case, so no field carries over.
    ImageMetadataRecord r;
    c.set(r);
    EXPECT_EQ(summaryOf(r), c.summary) << c.what;
  }
  // Even an empty record gives all five groups, which lets a group be found by its position.
  const std::vector<SummaryGroup> groups = summaryGroups(ImageMetadataRecord());
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_STREQ(groups[4].icon, "location");
}

TEST(ExifSummary, KeyRowsNumbersAndTheirOrder) {
  ImageMetadataRecord r;
  r.pixelWidth = 6000;
  r.tiff.make = "Canon";
  r.exif.fNumber = 4;
  r.exif.exposureTime = 0.004;
  r.exifAux.lensInfo = {24, 70, 2.8, 2.8};
  r.gps.latitude = 45.5;
  r.gps.gpsVersion = {2, 3, 0, 0};
  r.orientation = 1;
  const std::string dot = " \xC2\xB7 ";
  std::vector<std::string> keys;
  for (const MetadataRow& row : metadataRows(r)) keys.push_back(row.key);
  // This is the plain byte order of the whole keys. A brace sorts after the capital letters, so
  // the top-level keys come first; "{ExifAux}" precedes "{Exif}" because "A" sorts before the
  // closing brace. The height is not set and has no row.
  EXPECT_EQ(keys, (std::vector<std::string>{"Orientation", "PixelWidth", "{ExifAux}" + dot + "LensInfo",
                                            "{Exif}" + dot + "ExposureTime", "{Exif}" + dot + "FNumber",
                                            "{GPS}" + dot + "GPSVersion", "{GPS}" + dot + "Latitude",
                                            "{TIFF}" + dot + "Make"}));
  // Lookups go through at(), which throws on a missing key, where operator[] would add an empty
  // value.
  const auto rows = rowsOf(r);
  // Key rows keep the plain number, unlike the summary, which writes the same exposure time as
  // 1/250s.
  EXPECT_EQ(rows.at("{Exif}" + dot + "ExposureTime"), "0.004");
  EXPECT_EQ(rows.at("{Exif}" + dot + "FNumber"), "4.0");
  EXPECT_EQ(rows.at("{ExifAux}" + dot + "LensInfo"), "(24.0, 70.0, 2.8, 2.8)");
  EXPECT_EQ(rows.at("{GPS}" + dot + "GPSVersion"), "(2, 3, 0, 0)");
  EXPECT_EQ(rows.at("Orientation"), "1");
  // Both sides are needed: with the height not yet set the text is empty. Once it is 4000, 6000 ×
  // 4000 makes 24,000,000 pixels, shown as 24.0 MP.
  EXPECT_EQ(pixelSummary(r), "");
  r.pixelHeight = 4000;
  EXPECT_EQ(pixelSummary(r), "6000 \xC3\x97 4000 \xC2\xB7 24.0 MP");
}

TEST(ExifMerge, TheOwnReaderFillsTheBlocksTheCodecReaderLeftOut) {
  // Every block is filled here, so any of them that ends up in a merged record can be traced back
  // to this one.
  ImageMetadataRecord own;
  own.imageCount = 1;
  own.pixelWidth = 30;
  own.pixelHeight = 20;
  own.orientation = 6;
  own.tiff.make = "Own";
  own.tiff.model = "Own model";
  own.exif.fNumber = 2.8;
  own.exifAux.lensModel = "own lens";
  own.gps.latitude = 1;

  ImageMetadataRecord bare;
  bare.imageCount = 1;
  // A record with one frame but no width: it counts as read, yet its size has to come from the
  // other reader.
  bare.pixelWidth = 0;
  auto merged = mergeMetadata(bare, own);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->pixelWidth, 30);
  // The orientation comes along with the pixel size.
  EXPECT_EQ(merged->orientation, 6);
  EXPECT_EQ(merged->tiff.model, "Own model");
  EXPECT_EQ(merged->exif.fNumber, 2.8);
  EXPECT_EQ(merged->exifAux.lensModel, "own lens");
  EXPECT_EQ(merged->gps.latitude, 1);

  // A block the codec record has stays whole: nothing of the other record's block mixes in.
  ImageMetadataRecord full;
  full.imageCount = 1;
  full.pixelWidth = 60;
  full.pixelHeight = 40;
  // The make is left unset on purpose. Filling field by field would pair the other record's make
  // with this model.
  full.tiff.model = "Codec model"; // no make
  full.exif.isoSpeedRatings = {100};
  full.exifAux.lensID = 7;
  // A reference of 0 is a value that is set, so this alone makes the GPS block non-empty and keeps
  // the other record's latitude out.
  full.gps.altitudeRef = 0;
  merged = mergeMetadata(full, own);
  EXPECT_EQ(merged->pixelWidth, 60);
  // This record brought its own size, so its orientation stays at the default of 1 and does not
  // become the 6 of the other.
  EXPECT_EQ(merged->orientation, 1);
  EXPECT_EQ(merged->tiff.make, "");
  EXPECT_EQ(merged->tiff.model, "Codec model");
  EXPECT_FALSE(merged->exif.fNumber);
  EXPECT_TRUE(merged->exifAux.lensModel.empty());
  EXPECT_FALSE(merged->gps.latitude);
  EXPECT_FALSE(merged->gpsIsEmpty());

  // A codec record without frames does not count; without either record there is none.
  ImageMetadataRecord noFrames = full;
  // Still full of tags, so only the frame count can be the reason why it is passed over.
  noFrames.imageCount = 0;
  EXPECT_EQ(mergeMetadata(noFrames, own)->tiff.model, "Own model");
  EXPECT_FALSE(mergeMetadata(noFrames, std::nullopt));
  EXPECT_EQ(mergeMetadata(full, std::nullopt)->tiff.model, "Codec model");
}

class ExifTabTest : public InspectorTabFixture {};

TEST_F(ExifTabTest, NoCurrentPhotoShowsOnePlaceholder) {
  NanoInspectorEXIFTab tab;
  tab.start(counter());
  // With no photo there is nothing to load, so start reports its change at once; with a photo the
  // change comes only after the load.
  EXPECT_EQ(changes, 1);
  const NanoInspectorDoc doc = built(tab);
  ASSERT_EQ(doc.lines.size(), 1u);
  EXPECT_EQ(lineText(doc.lines[0]), "8|Select an image to view EXIF data");
  EXPECT_EQ(doc.lines[0].symbol, "info.circle");
}

TEST_F(ExifTabTest, ATaggedPhotoAndAnUnreadableOne) {
  // The photo is made and tagged with these outside tools, so the test is skipped, not failed,
  // where they are missing.
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string photo = makePhoto(
      "IMG_1.jpg", {"-Make=Canon", "-Model=Canon EOS R5", "-FNumber=4", "-ExposureTime=0.004", "-ISO=200",
                    "-FocalLength=50", "-FocalLengthIn35mmFormat=75", "-ExposureCompensation=-0.7"});
  const std::string broken = dir + "/broken.jpg";
  // The file exists but holds no image, which makes both readers fail on it without it being
  // absent.
  ASSERT_TRUE(writeFile(broken, "not a picture"));
  show({photo, broken});
  select(photo);

  NanoInspectorEXIFTab tab;
  tab.start(counter());
  EXPECT_EQ(changes, 0) << "the load comes later";
  settle();
  EXPECT_EQ(changes, 1);
  NanoInspectorDoc doc = built(tab);
  const std::vector<std::string> lines = lineTexts(doc);
  // Guards the slice up to begin() + 10 below.
  ASSERT_GE(lines.size(), 12u);
  // 60 × 40 is 2400 pixels, which rounds to 0.0 MP.
  EXPECT_EQ(lines[0], "2|IMG_1.jpg||60 \xC3\x97 40 \xC2\xB7 0.0 MP|" + photo);
  EXPECT_TRUE(doc.lines[0].keepEnd);
  // Nine lines, from the Camera heading to the Image heading. The rows under Image are not
  // compared here.
  const std::vector<std::string> head(lines.begin() + 1, lines.begin() + 10);
  EXPECT_EQ(head, (std::vector<std::string>{"0|Camera", "3|Camera|Canon EOS R5", "0|Exposure",
                                            "3|Shutter|1/250s", "3|Aperture|\xC6\x92/4.0", "3|ISO|200",
                                            "3|Focal length|50 mm (75 mm eq.)", "3|Exp. comp.|-0.7 EV",
                                            "0|Image"}));
  EXPECT_EQ(doc.lines[1].symbol, "camera");
  // The disclosure closes the document; open, it shows each key row as two lines.
  const size_t rows = metadataRows(*tab.metadata()).size();
  ASSERT_EQ(doc.lines.back().id, "exif.raw");
  EXPECT_EQ(doc.lines.back().title, "All metadata (" + std::to_string(rows) + ")");
  EXPECT_FALSE(doc.lines.back().expanded);
  const size_t closed = doc.lines.size();
  // The action only changes the tab's state. The document is a snapshot, so it has to be built
  // again to show the opened list.
  doc.actions.at("exif.raw")();
  doc = built(tab);
  // The rows are added behind the disclosure line, which stays at closed - 1. The first key is
  // then at index closed and its value at closed + 1.
  EXPECT_EQ(doc.lines.size(), closed + 2 * rows);
  EXPECT_TRUE(doc.lines[closed - 1].expanded);
  EXPECT_EQ(doc.lines[closed].fontSize, 10);
  EXPECT_EQ(doc.lines[closed + 1].maxLines, 0);
  // Copying a key line gives key, tab and value, though the value is shown on a line of its own.
  EXPECT_EQ(doc.copyTexts.at(doc.lines[closed].id),
            doc.lines[closed].title + "\t" + doc.lines[closed + 1].title);
  // The disclosure line copies rows of the list in the same form, here the model's.
  EXPECT_NE(doc.copyTexts.at("exif.raw").find("{TIFF} \xC2\xB7 Model\tCanon EOS R5"), std::string::npos);
  // Hidden and shown again: the list is closed.
  tab.stop();
  tab.start(counter());
  settle();
  EXPECT_EQ(built(tab).lines.size(), closed);

  // A file neither reader can read: its header and one line.
  select(broken);
  // Event 17 follows each change of selection in these tests and makes the tab load the new
  // current photo.
  tab.event(17, {});
  settle();
  EXPECT_EQ(lineTexts(built(tab)),
            (std::vector<std::string>{"2|broken.jpg|||" + broken, "4|No metadata available"}));
}

TEST_F(ExifTabTest, QuickPhotoChangesAreAppliedInOrderAndAStoppedTabDropsItsLoad) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  // The two sizes differ so that the width alone tells which photo's record was applied: 60 for a,
  // 30 for b.
  const std::string a = makePhoto("a.jpg", {}, 60, 40), b = makePhoto("b.jpg", {}, 30, 20);
  show({a, b});
  NanoInspectorEXIFTab tab;
  std::vector<int> applied; // the width the tab holds at each change
  // Records -1 while the tab holds no record. Nothing is selected yet, so start itself makes the
  // first entry.
  tab.start([&] { applied.push_back(tab.metadata() ? tab.metadata()->pixelWidth : -1); });
  // The worker is held until both loads are queued.
  std::promise<void> gate;
  // A shared_future can be copied into the queued lambda, which a plain future cannot.
  std::shared_future<void> open = gate.get_future().share();
  postLoadWork([open] { open.wait(); });
  select(a);
  tab.event(17, {});
  select(b);
  tab.event(17, {});
  tab.event(4, "/elsewhere"); // not a new current item: no load
  // The gate has to open before settle, which would otherwise wait for a worker that is itself
  // waiting.
  gate.set_value();
  settle();
  // The -1 is from start, then each load is applied in turn: the first is not skipped although the
  // second was already queued. Event 4 adds no entry.
  EXPECT_EQ(applied, (std::vector<int>{-1, 60, 30}));

  // A load that ends after stop is dropped; the record stays.
  select(a);
  tab.event(17, {});
  tab.stop();
  settle();
  // A late load of a would have made this 60 and added a fourth entry to the list.
  EXPECT_EQ(tab.metadata()->pixelWidth, 30);
  EXPECT_EQ(applied.size(), 3u);
}

TEST_F(ExifTabTest, AnIdmlDocumentSaysWhyItHasNoPreview) {
  const std::string doc = dir + "/layout.idml";
  // The content is no real document, so the explanation cannot depend on reading it. No photo has
  // to be made either, which is why this test runs without the image tools.
  ASSERT_TRUE(writeFile(doc, "PK not really"));
  folder.show({pm::model::BrowserItem(fakePhoto(doc))});
  select(doc);
  NanoInspectorEXIFTab tab;
  tab.start(counter());
  settle();
  // The local variable has the same name as the fixture's helper and hides it, so the call is
  // qualified.
  const NanoInspectorDoc built = InspectorTabFixture::built(tab);
  ASSERT_GE(built.lines.size(), 2u);
  EXPECT_EQ(lineText(built.lines[1]),
            "3|Preview|IDML pages are drawn by Orvelline: not available in Plovermark for Linux yet");
  EXPECT_EQ(built.lines[1].maxLines, 0);
  EXPECT_EQ(built.lines[1].valueTint, tint::secondary);
}

TEST_F(ExifTabTest, TheEditorsRowsAndTheCamerasMakeAndModel) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string photo =
      makePhoto("tagged.jpg", {"-Make=NIKON CORPORATION", "-Model=NIKON D850", "-ISO=64", "-GPSLatitude=45.5",
                               "-GPSLatitudeRef=N", "-GPSLongitude=9.25", "-GPSLongitudeRef=E",
                               "-DateTimeOriginal=2024:05:01 10:00:00"});
  std::vector<std::string> rows;
  // These functions read the file by its path and return directly; no tab, selection or settling
  // is involved.
  for (const MetadataRow& row : metadataSummaryRows(photo)) rows.push_back(row.key + "=" + row.value);
  // The model does not begin with the full make "NIKON CORPORATION", so both are shown, even
  // though the brand then appears twice.
  EXPECT_EQ(rows, (std::vector<std::string>{"Name=tagged.jpg", "Dimensions=60 \xC3\x97 40 \xC2\xB7 0.0 MP",
                                            "Camera=NIKON CORPORATION NIKON D850", "ISO=64", "Depth=8-bit",
                                            "Captured=2024:05:01 10:00:00",
                                            "Position=45.50000\xC2\xB0 N, 9.25000\xC2\xB0 E"}));
  // Marker values that show whether a call wrote to its output arguments.
  std::string make = "before", model = "before";
  EXPECT_TRUE(cameraMakeAndModel(photo, make, model));
  EXPECT_EQ(make, "NIKON CORPORATION");
  EXPECT_EQ(model, "NIKON D850");
  const std::string untagged = makePhoto("plain.jpg");
  // Set back, since the successful call above has overwritten both.
  make = model = "before";
  EXPECT_FALSE(cameraMakeAndModel(untagged, make, model));
  EXPECT_FALSE(cameraMakeAndModel(dir + "/missing.jpg", make, model));
  // Neither the untagged photo nor the missing file changed the make: a call that returns false
  // leaves it as it was.
  EXPECT_EQ(make, "before");
  // A missing file is no error here: the name is taken from the path and is the only row.
  EXPECT_EQ(metadataSummaryRows(dir + "/missing.jpg"), (std::vector<MetadataRow>{{"Name", "missing.jpg"}}));
}

} // namespace
} // namespace pm::test
