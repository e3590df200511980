// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP data tab: its develop and look rows from settings made in the test, and the tab on a
// real folder model with sidecars written by exiftool (the standard fields) and by the test (the
// program's own develop fields, odd encodings): its lines, the sidecar chip, the keywords, quick
// selections, and sidecars that are a FIFO or a sparse 100 MB file.
#include "browser/inspector/exif_tab.h"
#include "browser/inspector/xmp_data_tab.h"
#include "foundation/text.h"
#include "tests/browser/inspector/inspector_fixture.h"
#include "win/shell/l10n.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;
using pm::xmp::CameraRawSettings;

// Flattens each row to "label=value", followed by the bar in brackets when the row has one, so
// that a whole result compares as plain strings. A row without a bar, such as a kelvin
// temperature, has no brackets, which differs from a bar of 0.
std::vector<std::string> developOf(const CameraRawSettings& s) {
  std::vector<std::string> out;
  for (const DevelopRow& row : developRows(s)) {
    char bar[32] = "";
    // %g drops trailing zeros, so the expected texts read 0.3 or -1, and a NaN bar prints as
    // "nan".
    if (row.bar) std::snprintf(bar, sizeof bar, " [%g]", *row.bar);
    out.push_back(row.label + "=" + row.value + bar);
  }
  return out;
}

std::vector<std::string> lookOf(const CameraRawSettings& s) {
  std::vector<std::string> out;
  for (const LookRow& row : lookRows(s)) out.push_back(row.tag + "=" + row.value + (row.on ? "" : " (off)"));
  return out;
}

// Each case changes fresh default settings, and the expected rows are complete, so an extra row
// fails as well. Value and bar are worked out separately: a contrast of -12.5 is shown as -13
// while its bar stays at -0.125.
TEST(XmpDataRows, DevelopRows) {
  struct Case {
    const char* what;
    std::function<void(CameraRawSettings&)> set;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"neutral settings give none", [](auto&) {}, {}},
      {"the 2012 exposure wins even at 0", [](auto& s) { s.exposure = 1.5; }, {}},
      {"the old exposure without a 2012 one",
       [](auto& s) {
         // Default settings already hold a 2012 exposure, and that one wins, so it must be cleared
         // before the old field counts. The bar is the exposure over 5 EV: 1.5 / 5 = 0.3.
         s.exposure2012.reset();
         s.exposure = 1.5;
       },
       {"Exposure=+1.50 EV [0.3]"}},
      {"contrast rounds halves away from zero",
       [](auto& s) { s.contrast2012 = -12.5; },
       {"Contrast=-13 [-0.125]"}},
      {"a NaN shows", [](auto& s) { s.shadows2012 = std::nan(""); }, {"Shadows=+nan [nan]"}},
      {"offsets of 0 do not show",
       [](auto& s) {
         // In these fields 0 means no offset, so neither row appears.
         s.temperature = 0;
         s.tint = 0;
       },
       {}},
      {"a colour temperature in kelvin with its tint",
       [](auto& s) {
         // A value this large is read as kelvin: it has no sign and no bar. The tint bar is the
         // value over 150, so 12 gives 0.08.
         s.temperature = 5500;
         s.tint = 12;
       },
       {"Temperature=5500 K", "Tint=+12 [0.08]"}},
      {"a JPEG's incremental white balance",
       [](auto& s) {
         // The temperature offset is measured against 100 and the tint against 150, which gives 24
         // / 100 = 0.24 and -30 / 150 = -0.2.
         s.incrementalTemperature = 24;
         s.incrementalTint = -30;
       },
       {"Temperature=+24 [0.24]", "Tint=-30 [-0.2]"}},
      {"the editor's own offsets alone",
       [](auto& s) {
         // With no other white balance set, the editor's own fields fill the same two rows on the
         // same scales: -10 / 100 and 15 / 150.
         s.jwTemperature = -10;
         s.jwTint = 15;
       },
       {"Temperature=-10 [-0.1]", "Tint=+15 [0.1]"}},
      {"the standard crop angle without the program's own", [](auto& s) { s.cropAngle = 3.5; },
       {"Straighten=+3.50\xC2\xB0"}},
      {"signed whole numbers",
       [](auto& s) {
         // The same field as the 5500 K above, but a small value like -5 is taken as an offset,
         // with a sign and a bar.
         s.temperature = -5;
         s.tint = -30;
         s.saturation = 20;
         s.vibrance = -100;
         s.jwSaturationSmart = 5;
         s.jwSaturationLab = -5;
       },
       {"Temperature=-5 [-0.05]", "Tint=-30 [-0.2]", "Saturation=+20 [0.2]", "Vibrance=-100 [-1]",
        "Smart sat.=+5 [0.05]", "Lab sat.=-5 [-0.05]"}},
      {"a small straighten is left out", [](auto& s) { s.jwStraighten = 0.004; }, {}},
      {"straighten", [](auto& s) { s.jwStraighten = -0.01; }, {"Straighten=-0.01\xC2\xB0"}},
      {"a crop",
       [](auto& s) {
         // The area kept is width times height: (0.6 - 0.1) x (0.7 - 0.2) = 0.25 of the frame.
         s.hasCrop = true;
         s.cropLeft = 0.1, s.cropRight = 0.6, s.cropTop = 0.2, s.cropBottom = 0.7;
       },
       {"Crop=25% of frame"}},
      {"a crop turned inside out",
       [](auto& s) {
         // Left lies beyond right, so the width would be -0.5 and the area -25%; the row stops at
         // 0%.
         s.hasCrop = true;
         s.cropLeft = 0.6, s.cropRight = 0.1, s.cropTop = 0.2, s.cropBottom = 0.7;
       },
       {"Crop=0% of frame"}},
      {"crop edges without the crop flag",
       [](auto& s) { s.cropLeft = 0.1, s.cropRight = 0.6, s.cropTop = 0.2, s.cropBottom = 0.7; },
       {}},
  };
  for (const Case& c : cases) {
    CameraRawSettings s;
    c.set(s);
    EXPECT_EQ(developOf(s), c.rows) << c.what;
  }
}

// An unset or empty text gives no row, and a tool that is switched off keeps its row but is
// marked. The curve's points are counted as pairs of numbers whether or not semicolons separate
// them, so "0,0,255,255" is 2 points.
TEST(XmpDataRows, LookRows) {
  struct Case {
    const char* what;
    std::function<void(CameraRawSettings&)> set;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"three point pairs", [](auto& s) { s.jwCurve = "0,0;128,140;255,255"; }, {"CURVE=3 points"}},
      {"four flat numbers", [](auto& s) { s.jwCurve = "0,0,255,255"; }, {"CURVE=2 points"}},
      {"one pair", [](auto& s) { s.jwCurve = "0,0"; }, {"CURVE=1 point"}},
      {"a LUT file's name without .cube", [](auto& s) { s.jwLUTPath = "C:\\LUTs\\Film.cube"; }, {"LUT=Film"}},
      {"switched off",
       [](auto& s) {
         // The switch alone decides the mark; the name is still taken from the path, without
         // folders and extension. Backslashes separate folders too, as the case before shows.
         s.jwLUTPath = "/l/Film.cube";
         s.jwLUTEnabled = false;
       },
       {"LUT=Film (off)"}},
      {"a name wins over the path",
       [](auto& s) {
         s.jwLUTName = "Kodak";
         s.jwLUTPath = "/l/Film.cube";
       },
       {"LUT=Kodak"}},
      {"every .cube goes", [](auto& s) { s.jwLUTPath = "/l/a.cube.cube"; }, {"LUT=a"}},
      {"a bare .cube stays", [](auto& s) { s.jwLUTPath = ".cub"; }, {"LUT=.cub"}},
      {"the OFX plug-in's last name",
       [](auto& s) {
         // The identifier is cut after its last dot, so "org.example.Grain" is shown as "Grain".
         s.jwOFXPlugin = "org.example.Grain";
         s.jwOFXEnabled = false;
       },
       {"OFX=Grain (off)"}},
      {"wheels and HSL",
       [](auto& s) {
         // Any text that is not empty counts as set, even an empty JSON object; the rows say just
         // "on", without details.
         s.jwColorWheels = "{}";
         s.jwHSLCurves = "{}";
         s.jwHSLEnabled = false;
       },
       {"WHEELS=on", "HSL=on (off)"}},
      {"empty texts give nothing",
       [](auto& s) {
         // These fields are set but empty, which has to behave like a field that was never set.
         s.jwCurve = "";
         s.jwLUTPath = "";
         s.jwOFXPlugin = "";
       },
       {}},
  };
  for (const Case& c : cases) {
    CameraRawSettings s;
    c.set(s);
    EXPECT_EQ(lookOf(s), c.rows) << c.what;
  }
}

// A sidecar packet with these attributes on its description.
std::string packet(const std::string& attributes) {
  // Five lines with no line feed at the end; the tests that expect "Raw XML (5 lines)" rely on it.
  // The attributes go in as they are, without escaping, and may use the xmp and crs prefixes,
  // which are declared here.
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" " +
         attributes + "/>\n</rdf:RDF>\n</x:xmpmeta>";
}

class XmpDataTabTest : public InspectorTabFixture {
protected:
  NanoInspectorXMPDataTab tab;

  // The photo with a sidecar of this text beside it, listed and current.
  std::string photoWithSidecar(const std::string& name, const std::string& sidecar) {
    // Callers still list and select the photo themselves, through show() and select(), before they
    // look at the tab.
    const std::string photo = makePhoto(name);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_TRUE(writeFile(sidecarOf(photo), sidecar));
    return photo;
  }
  static std::string sidecarOf(const std::string& photo) {
    // Replaces whatever follows the last dot, so "IMG_1.jpg" gets "IMG_1.xmp". The photo's name
    // needs an extension for this.
    return photo.substr(0, photo.rfind('.')) + ".xmp";
  }
  // The photo is listed and selected before the tab starts, so the tab's first load is already the
  // one for this photo; settle() then lets that load arrive.
  void open(const std::string& photo) {
    show({photo});
    select(photo);
    tab.start(counter());
    settle();
  }
  // Null when there is no such line, so check before use. The pointer goes into the document and
  // is lost once that variable is assigned a newly built one.
  const PMNanoInspectorLine* lineTitled(const NanoInspectorDoc& doc, const std::string& title) {
    for (const PMNanoInspectorLine& l : doc.lines)
      if (l.title == title) return &l;
    return nullptr;
  }
};

// A JPEG's white balance as offsets, written by exiftool: the tab shows them as such, not as kelvin.
TEST_F(XmpDataTabTest, AJpegsIncrementalWhiteBalance) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string photo = makePhoto("IMG_2.jpg");
  std::string out;
  // The output option puts the tags into a new file beside the photo and leaves the photo as it
  // was. HasSettings is needed: without it the tab shows no develop rows.
  ASSERT_EQ(run({"exiftool", "-q", "-XMP-crs:HasSettings=True", "-XMP-crs:WhiteBalance=Custom",
                 "-XMP-crs:IncrementalTemperature=+24", "-XMP-crs:IncrementalTint=-30", "-XMP-crs:CropAngle=2.5",
                 "-o", sidecarOf(photo), photo},
                &out),
            0)
      << out;
  open(photo);
  NanoInspectorDoc doc = built(tab);
  const PMNanoInspectorLine* temperature = lineTitled(doc, "Temperature");
  ASSERT_TRUE(temperature) << ::testing::PrintToString(lineTexts(doc));
  EXPECT_EQ(temperature->value, "+24");
  const PMNanoInspectorLine* tint = lineTitled(doc, "Tint");
  ASSERT_TRUE(tint);
  EXPECT_EQ(tint->value, "-30");
  const PMNanoInspectorLine* straighten = lineTitled(doc, "Straighten");
  ASSERT_TRUE(straighten);
  // The sidecar has the standard crop angle but not the program's own straighten value, so the
  // standard one is used.
  EXPECT_EQ(straighten->value, "+2.50\xC2\xB0");
}

TEST_F(XmpDataTabTest, ASidecarWrittenByExiftool) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string photo = makePhoto("IMG_1.jpg");
  std::string out;
  ASSERT_EQ(run({"exiftool", "-q", "-XMP-crs:HasSettings=True", "-XMP-crs:Version=15.4",
                 "-XMP-crs:Exposure2012=+0.75", "-XMP-crs:ColorTemperature=5600", "-XMP-crs:Tint=+12",
                 "-XMP-xmp:Rating=3", "-XMP-xmp:Label=Red", "-XMP-xmp:ModifyDate=2024:05:01 10:00:00Z", "-o",
                 sidecarOf(photo), photo},
                &out),
            0)
      << out;
  open(photo);
  // Starting with a photo selected reports one change, when the load is done, and none for an
  // unfinished state.
  EXPECT_EQ(changes, 1);
  NanoInspectorDoc doc = built(tab);
  const std::vector<std::string> lines = lineTexts(doc);
  // Two lines for the photo and its chip, seven from Develop to the label, then the raw text's
  // heading and the version line.
  ASSERT_EQ(lines.size(), 11u) << ::testing::PrintToString(lines);
  // 2024-05-01 10:00:00 UTC, shown in the local zone (the tests' is UTC).
  EXPECT_EQ(lines[0], "2|IMG_1.jpg|||" + dir + "/\nModified " + pm::l10n::formatDateTime(1714557600));
  EXPECT_NE(lines[0].find("May 1, 2024"), std::string::npos);
  // The sidecar chip shows the file in the file manager.
  ASSERT_EQ(doc.lines[1].controls.size(), 1u);
  const PMNanoInspectorControl& chip = doc.lines[1].controls[0];
  EXPECT_EQ(chip.key, "xmp.sidecar");
  EXPECT_EQ(chip.title, "IMG_1.xmp");
  EXPECT_EQ(chip.help, "Show sidecar in File Manager");
  EXPECT_EQ(chip.symbol, "doc.text.fill");
  EXPECT_EQ(chip.tint, tint::orange);
  EXPECT_TRUE(chip.outlined);
  // Actions are stored under the key of their control. Running one here reaches the fixture's
  // neighbours, which record the path and open no file manager.
  doc.actions.at("xmp.sidecar")();
  EXPECT_EQ(neighbours.revealed, (std::vector<std::string>{sidecarOf(photo)}));

  const std::vector<std::string> summary(lines.begin() + 2, lines.begin() + 9);
  EXPECT_EQ(summary, (std::vector<std::string>{"0|Develop", "3|Exposure|+0.75 EV", "3|Temperature|5600 K",
                                               "3|Tint|+12", "0|Rating",
                                               "4|\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85"
                                               "\xE2\x98\x86\xE2\x98\x86",
                                               "7|"}));
  const PMNanoInspectorLine* exposure = lineTitled(doc, "Exposure");
  ASSERT_TRUE(exposure);
  EXPECT_EQ(exposure->valueTint, tint::orange);
  // 0.75 EV on the 5 EV scale.
  EXPECT_DOUBLE_EQ(exposure->progress, 0.15);
  EXPECT_EQ(lineTitled(doc, "Temperature")->valueTint, tint::primary);
  // NaN in progress stands for "no bar"; 0 would be an empty bar. An absolute temperature has no
  // neutral point to draw from.
  EXPECT_TRUE(std::isnan(lineTitled(doc, "Temperature")->progress));
  // The label's line has no text of its own, as it consists of controls, so the label is checked
  // through what would be copied.
  EXPECT_EQ(doc.copyTexts.at(doc.lines[8].id), "Red");
  // The raw text, closed; open it shows every line; then the version line.
  const std::string text = readFile(sidecarOf(photo));
  // Counts pieces, not line feeds: a text that ends in a line feed has one more, empty piece, and
  // the heading counts in the same way.
  const size_t pieces = pm::text::splitAt(text, '\n').size();
  const PMNanoInspectorLine* raw = lineTitled(doc, "Raw XML (" + std::to_string(pieces) + " lines)");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->id, "xmp.raw");
  EXPECT_EQ(doc.copyTexts.at("xmp.raw"), text);
  EXPECT_EQ(lines.back(), "4|Adobe: Version 15.4 \xC2\xB7 Process \xE2\x80\x94||Divaza Duz compatible");
  const size_t closed = doc.lines.size();
  doc.actions.at("xmp.raw")();
  // A built document is a copy of the state at that time, so the tab has to be built again to see
  // the opened block.
  doc = built(tab);
  ASSERT_EQ(doc.lines.size(), closed + pieces);
  // With 11 lines while closed, the version line is at index 10 and the heading at 9. Opening adds
  // lines after the heading, so its index stays the same.
  const size_t disclosure = closed - 2; // the version line closes the document
  EXPECT_TRUE(doc.lines[disclosure].expanded);
  const PMNanoInspectorLine& first = doc.lines[disclosure + 1];
  EXPECT_EQ(first.title, pm::text::splitAt(text, '\n')[0]);
  EXPECT_TRUE(first.monospaced);
  EXPECT_EQ(first.fontSize, 10);
  EXPECT_EQ(first.maxLines, 0);
  // A completed reload closes it again.
  tab.event(kCurrentItemChanged, {});
  settle();
  EXPECT_EQ(built(tab).lines.size(), closed);
}

TEST_F(XmpDataTabTest, TheSidecarsKeywordsAreChips) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string photo = makePhoto("IMG_1.jpg");
  std::string out;
  // Naming the same list tag twice adds two entries, so the sidecar gets both plain keywords
  // besides the hierarchical one.
  ASSERT_EQ(run({"exiftool", "-q", "-XMP-dc:Subject=harbour", "-XMP-dc:Subject=boats",
                 "-XMP-lr:HierarchicalSubject=Places|Norway", "-o", sidecarOf(photo), photo},
                &out),
            0)
      << out;
  open(photo);
  NanoInspectorDoc doc = built(tab);
  const PMNanoInspectorLine* section = lineTitled(doc, "Keywords");
  ASSERT_TRUE(section) << ::testing::PrintToString(lineTexts(doc));
  // The distance from the first line gives the heading's index, and the chips are on the line
  // after it.
  const size_t at = size_t(section - doc.lines.data()) + 1;
  ASSERT_LT(at, doc.lines.size());
  const PMNanoInspectorLine& chips = doc.lines[at];
  ASSERT_EQ(chips.controls.size(), 3u);
  EXPECT_EQ(chips.controls[0].title, "harbour");
  EXPECT_EQ(chips.controls[1].title, "boats");
  // Plain keywords come first; a hierarchical one keeps its full path with the bars and has the
  // weaker tint.
  EXPECT_EQ(chips.controls[2].title, "Places|Norway");
  EXPECT_EQ(chips.controls[2].tint, tint::secondary);
}

TEST_F(XmpDataTabTest, HandWrittenSidecars) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  struct Case {
    const char* what;
    std::string sidecar;
    std::vector<std::string> wanted;   // lines present, in this order
    std::vector<std::string> unwanted; // titles that must not appear
  };
  // No HasSettings effect is expected here: these are the program's own look fields, and with no
  // develop value changed the Develop section stays away. The LUT is switched off to see its chip
  // dimmed.
  const std::string lut =
      "crs:HasSettings=\"True\" crs:JWLUTPath=\"C:\\LUTs\\Film.cube\" crs:JWLUTEnabled=\"False\" "
      "crs:JWCurve=\"0,0;128,140;255,255\"";
  // A rating above 5 fills five stars and no more, while -1 without a label leaves out the whole
  // section. The lone byte E9 in the last case is valid Latin-1 but not valid UTF-8, so neither
  // the raw block nor the rating section appears.
  const Case cases[] = {
      {"a rating of 7",
       packet("xmp:Rating=\"7\""),
       {"0|Rating", "4|\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85"},
       {}},
      {"a rating of -1 without label", packet("xmp:Rating=\"-1\""), {}, {"Rating"}},
      {"settings without HasSettings show no develop",
       packet("crs:Exposure2012=\"1\" crs:Version=\"15.4\""),
       {"4|Adobe: Version 15.4 \xC2\xB7 Process \xE2\x80\x94||Divaza Duz compatible"},
       {"Develop"}},
      {"the look tools", packet(lut), {"0|Look", "7|"}, {"Develop"}},
      {"a trailing line feed is one more line", packet("") + "\n", {"1|Raw XML (6 lines)"}, {}},
      {"a byte-order mark", "\xEF\xBB\xBF" + packet(""), {"1|Raw XML (5 lines)"}, {}},
      {"Latin-1 has no raw block", packet("xmp:Label=\"Caf\xE9\""), {}, {"Raw XML (5 lines)", "Rating"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case has a photo name of its own, so no case can pick up the sidecar of the one
    // before.
    const std::string photo = photoWithSidecar("p" + std::to_string(n++) + ".jpg", c.sidecar);
    show({photo});
    select(photo);
    tab.start(counter());
    settle();
    const NanoInspectorDoc doc = built(tab);
    const std::vector<std::string> lines = lineTexts(doc);
    auto at = lines.begin();
    for (const std::string& want : c.wanted) {
      // Each search starts where the last one ended, which checks the order as well as the
      // presence. After a miss the position is at the end, so the lines wanted after it are
      // reported as missing too.
      at = std::find(at, lines.end(), want);
      EXPECT_NE(at, lines.end()) << want << " in " << ::testing::PrintToString(lines);
    }
    for (const std::string& title : c.unwanted) EXPECT_FALSE(lineTitled(doc, title)) << title;
    if (std::string(c.what) == "the look tools") {
      const PMNanoInspectorLine* chips =
          &doc.lines[size_t(std::find(lines.begin(), lines.end(), "0|Look") - lines.begin()) + 1];
      ASSERT_EQ(chips->controls.size(), 2u);
      EXPECT_EQ(chips->controls[0].badge, "CURVE");
      EXPECT_EQ(chips->controls[0].tint, tint::orange);
      EXPECT_EQ(chips->controls[1].title, "Film");
      // The secondary tint marks the LUT that is switched off; the active curve next to it is
      // orange.
      EXPECT_EQ(chips->controls[1].tint, tint::secondary);
      // Copying the line gives each chip's badge and title in turn, without saying that the LUT is
      // off.
      EXPECT_EQ(doc.copyTexts.at(chips->id), "CURVE 3 points LUT Film");
    }
    // The mark's three bytes are not part of the copied text, which is again exactly the packet.
    if (std::string(c.what) == "a byte-order mark") EXPECT_EQ(doc.copyTexts.at("xmp.raw"), packet(""));
    tab.stop();
  }
}

TEST_F(XmpDataTabTest, WithoutSidecarOrPhoto) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  // Without a photo there is nothing to load: the hint and its change are there straight after
  // start(), with no settle().
  tab.start(counter());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(lineTexts(built(tab)), (std::vector<std::string>{"4|Select an image to view XMP data"}));
  // open() starts the tab again, so this first run has to end before it.
  tab.stop();
  const std::string photo = makePhoto("bare.jpg");
  open(photo);
  const NanoInspectorDoc doc = built(tab);
  ASSERT_EQ(doc.lines.size(), 2u);
  ASSERT_EQ(doc.lines[1].controls.size(), 1u);
  EXPECT_EQ(doc.lines[1].controls[0].title, "No sidecar");
  // A control without a key has no action behind it; the chip is a plain label, and so the
  // document's actions are empty.
  EXPECT_TRUE(doc.lines[1].controls[0].key.empty());
  EXPECT_EQ(doc.lines[1].controls[0].tint, tint::secondary);
  EXPECT_TRUE(doc.actions.empty());
}

TEST_F(XmpDataTabTest, TheLastOfQuickSelectionsIsShown) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string a = photoWithSidecar("a.jpg", packet("xmp:Rating=\"2\""));
  const std::string b = photoWithSidecar("b.jpg", packet("xmp:Rating=\"4\""));
  show({a, b});
  // Both photos are listed but none is selected yet, so this start reports the first of the three
  // changes counted at the end.
  tab.start(counter());
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // Keeps the load worker busy, so the loads for both photos have to queue behind this job.
  // Without it the first might be finished before the second selection, and the test would prove
  // nothing.
  postLoadWork([opened] { opened.wait(); });
  select(a);
  tab.event(kCurrentItemChanged, {});
  select(b);
  tab.event(kCurrentItemChanged, {});
  // Must come before settle(), which would otherwise wait for a worker that is itself waiting for
  // the gate.
  gate.set_value();
  settle();
  const std::vector<std::string> lines = lineTexts(built(tab));
  // The help ends after the folder, as this sidecar has no modify date to add.
  EXPECT_EQ(lines[0], "2|b.jpg|||" + dir + "/");
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "4|\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x86"),
      lines.end());
  EXPECT_EQ(changes, 3); // no photo at start, then a, then b
}

// A sidecar that is a FIFO (whose read would never end) or a sparse 100 MB file: no text block;
// the load worker goes on, so the EXIF tab, which shares it, still loads.
TEST_F(XmpDataTabTest, AFifoOrHugeSidecarHasNoTextAndTheWorkerGoesOn) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  // The make and model are written for the end of the test, where the EXIF tab has to read them.
  const std::string fifo = makePhoto("fifo.jpg", {"-Make=Canon", "-Model=Canon EOS R5"});
  ASSERT_TRUE(makeOddFile(OddFile::fifo, sidecarOf(fifo)));
  const std::string huge = makePhoto("huge.jpg");
  {
    const int fd = ::open(sidecarOf(huge).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // A valid packet at the start of the file, so the missing text block comes from the size and
    // not from a file without XMP.
    const std::string head = packet("xmp:Rating=\"1\"");
    ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
    // Grows the file to 104,857,600 bytes that read as zeros, without writing them, so the test
    // stays fast and takes hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
    ::close(fd);
  }
  for (const std::string& photo : {fifo, huge}) {
    SCOPED_TRACE(photo);
    show({photo});
    select(photo);
    tab.start(counter());
    settle();
    const NanoInspectorDoc doc = built(tab);
    ASSERT_GE(doc.lines.size(), 2u);
    // The chip depends on the sidecar being there, not on its text being readable.
    EXPECT_EQ(doc.lines[1].controls.at(0).key, "xmp.sidecar") << "the sidecar exists";
    EXPECT_EQ(doc.copyTexts.count("xmp.raw"), 0u) << "no text block";
    tab.stop();
  }
  // Asked directly, the reader returns an empty text for both, and on the FIFO it returns at all,
  // although nobody ever writes to it.
  EXPECT_EQ(readSidecarText(sidecarOf(huge)), "");
  EXPECT_EQ(readSidecarText(sidecarOf(fifo)), "");

  show({fifo});
  select(fifo);
  NanoInspectorEXIFTab exif;
  exif.start(counter());
  // A load still stuck on the FIFO would hold up the shared worker, and this tab's metadata would
  // never arrive.
  settle();
  ASSERT_TRUE(exif.metadata());
  EXPECT_EQ(exif.metadata()->tiff.model, "Canon EOS R5");
}

} // namespace
} // namespace pm::test
