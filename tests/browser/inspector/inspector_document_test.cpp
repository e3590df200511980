// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's line document and what every tab shares: the builders' ids, defaults and copy
// texts, the byte-count, number and clock-time texts in English and German, and the reduction of
// a picture to a small thumbnail.
#include "browser/controllers/inspector_pages.h"
#include "browser/inspector/inspector_format.h"
#include "browser/inspector/inspector_workers.h"
#include "tests/browser/controllers/german_table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;

TEST(InspectorDocument, IdsDefaultsAndDerivedCopyTexts) {
  NanoInspectorDoc doc;
  doc.section("Camera", "camera");
  doc.fact("Focal length", "12 mm", [](PMNanoInspectorLine& l) { l.detail = "(35 mm)"; });
  // A header copies its parts on separate lines, where the other kinds join theirs with spaces.
  doc.add(PMInspectorLineKind::header, "IMG_1.jpg", [](PMNanoInspectorLine& l) {
    l.detail = "6000 \xC3\x97 4000 \xC2\xB7 24.0 MP";
    l.note = "/Photos/IMG_1.jpg";
  });
  // A gap has no text but still takes an index, so the line after it is L4.
  doc.gap(4);
  doc.text("queue 3", 10, tint::secondary, [](PMNanoInspectorLine& l) { l.trailing = "batch"; });
  buildUnavailable(doc, "globe", "Not here.", "Use Export instead.");
  doc.add(PMInspectorLineKind::chips, {}, [](PMNanoInspectorLine& l) {
    // A chip's second argument is a label that comes before its text when copied: "LUT Film", then
    // "on", which has no label.
    l.controls = {chip("Film", "LUT", tint::orange, false), chip("on", {}, tint::secondary, true)};
  });
  // The last argument replaces the copy text that would otherwise be derived, here "a.jpg".
  doc.fact("Name", "a.jpg", {}, std::string("explicit"));

  ASSERT_EQ(doc.lines.size(), 8u);
  for (size_t i = 0; i < doc.lines.size(); ++i) EXPECT_EQ(doc.lines[i].id, "L" + std::to_string(i));
  const struct {
    const char* id;
    const char* copy;
  } copies[] = {
      {"L0", "Camera"},
      {"L1", "12 mm (35 mm)"}, // the value and its note, not the label
      {"L2", "IMG_1.jpg\n6000 \xC3\x97 4000 \xC2\xB7 24.0 MP\n/Photos/IMG_1.jpg"},
      {"L3", ""}, // a gap: no Copy menu
      {"L4", "queue 3 batch"},
      {"L5", "Not here. Use Export instead."},
      {"L6", "LUT Film on"},
      {"L7", "explicit"},
  };
  // at() throws for an unknown id, so even the gap needs an entry; its empty text is what marks it
  // as having nothing to copy.
  for (const auto& c : copies) EXPECT_EQ(doc.copyTexts.at(c.id), c.copy) << c.id;

  // The builders' defaults and what each sets before the caller's configure.
  const PMNanoInspectorLine& section = doc.lines[0];
  EXPECT_EQ(section.type, int64_t(PMInspectorLineKind::section));
  EXPECT_EQ(section.symbol, "camera");
  EXPECT_EQ(section.maxLines, 1);
  EXPECT_EQ(section.dotTint, tint::none);
  EXPECT_EQ(section.detailTint, tint::secondary);
  EXPECT_EQ(section.trailingTint, tint::secondary);
  EXPECT_EQ(section.symbolTint, tint::secondary);
  EXPECT_EQ(section.titleTint, tint::primary);
  // NaN stands for no progress. It is unequal even to itself, so it takes isnan rather than a
  // comparison.
  EXPECT_TRUE(std::isnan(section.progress));
  EXPECT_EQ(doc.lines[1].value, "12 mm");
  EXPECT_EQ(doc.lines[3].fixedHeight, 4);
  EXPECT_EQ(doc.lines[4].fontSize, 10);
  EXPECT_EQ(doc.lines[4].titleTint, tint::secondary);
  EXPECT_EQ(doc.lines[5].type, int64_t(PMInspectorLineKind::placeholder));
  EXPECT_EQ(doc.lines[5].symbol, "globe");
  EXPECT_EQ(doc.lines[5].note, "Use Export instead.");
  // The caller's configure wins over the builder's own settings.
  NanoInspectorDoc other;
  // The builder sets 10 first and configure then makes it 12, so configure must run last.
  other.text("x", 10, tint::orange, [](PMNanoInspectorLine& l) { l.fontSize = 12; });
  EXPECT_EQ(other.lines[0].fontSize, 12);
}

// Compares every field the panel reads.
void expectSameLine(const PMNanoInspectorLine& a, const PMNanoInspectorLine& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.trailing, b.trailing);
  EXPECT_EQ(a.fontSize, b.fontSize);
  EXPECT_EQ(a.titleTint, b.titleTint);
  EXPECT_EQ(a.detailTint, b.detailTint);
  EXPECT_EQ(a.dotTint, b.dotTint);
  EXPECT_EQ(a.maxLines, b.maxLines);
  EXPECT_EQ(a.monospaced, b.monospaced);
}

TEST(InspectorDocument, PreparedTextsLandAsTextWouldPutThem) {
  // Reads the title and sets the trailing text, so a prepared line needs its title before
  // configure runs and its copy text derived after it.
  const LineConfigure configure = [](PMNanoInspectorLine& l) {
    l.maxLines = 0;
    l.monospaced = true;
    if (l.title == "b") l.trailing = "tail";
  };
  // An empty text, short ones and one too long for a string's inline storage, since prepared lines
  // are moved and the two kinds of storage move differently.
  const std::vector<std::string> texts = {"a", "b", "", "a line long enough to live on the heap"};
  // Few lines before the block (its buffer is taken) and more than its spare room (it is not).
  for (const int before : {0, 3, 100}) {
    NanoInspectorDoc built;
    for (int i = 0; i < before; ++i) built.text("head " + std::to_string(i));
    // The disclosure goes by its own id but still takes an index, so the block after it starts at
    // before + 1.
    built.disclosure("raw", "Raw", true, "a\nb", [] {});
    for (const std::string& t : texts) built.text(t, 10, tint::primary, configure);
    // The plain form, the form made for the lines the document holds, and forms made for one
    // line more or fewer (the document changed since): all land the same.
    const size_t holds = size_t(before) + 1;
    std::vector<std::pair<std::string, NanoInspectorDoc::PreparedLines>> forms;
    forms.emplace_back("plain", NanoInspectorDoc::prepareTexts(texts, 10, tint::primary, configure));
    // With 3 lines before, the document holds 4 and the texts must become L4 to L7, even when they
    // were prepared for a start at 5 or 3. With none before, holds - 1 is 0, so it does not wrap.
    for (const size_t at : {holds, holds + 1, holds - 1})
      forms.emplace_back("at " + std::to_string(at),
                         NanoInspectorDoc::prepareTextsAt(at, texts, 10, tint::primary, configure));
    // Not const, because each prepared block is moved into its document and can be used only once.
    for (auto& [form, prepared] : forms) {
      NanoInspectorDoc appended;
      for (int i = 0; i < before; ++i) appended.text("head " + std::to_string(i));
      appended.disclosure("raw", "Raw", true, "a\nb", [] {});
      appended.append(std::move(prepared));
      // A line after the block shows that numbering carries on correctly: with 3 lines before,
      // this one is L8.
      appended.text("after");
      // A copy, so that built can serve as the reference for the next form too.
      NanoInspectorDoc expected = built;
      expected.text("after");
      // Stops the test on a mismatch, because the loop below indexes both documents by the
      // expected size.
      ASSERT_EQ(appended.lines.size(), expected.lines.size()) << before << " " << form;
      for (size_t i = 0; i < expected.lines.size(); ++i) expectSameLine(appended.lines[i], expected.lines[i]);
      EXPECT_EQ(appended.copyTexts, expected.copyTexts) << before << " " << form;
      // "b" is the second text, after the heads and the disclosure: with 3 lines before it is L5.
      // Its tail shows that configure's changes reach the copy text.
      EXPECT_EQ(appended.copyTexts.at("L" + std::to_string(before + 2)), "b tail") << form;
    }
  }
}

TEST(InspectorDocument, DisclosuresGoByTheCallersIdAndButtonsFileTheirActions) {
  NanoInspectorDoc doc;
  int toggled = 0, pressed = 0;
  doc.text("title");
  doc.disclosure("exif.raw", "All metadata (2)", true, "a\t1\nb\t2", [&] { ++toggled; });
  doc.text("after");
  PMNanoInspectorControl clear =
      doc.button("xmpops.clear", "Clear", "Empties the log", false, [&] { ++pressed; });

  // The button added no line. It files its action under its key and returns a control for the
  // caller to place in a line.
  ASSERT_EQ(doc.lines.size(), 3u);
  EXPECT_EQ(doc.lines[0].id, "L0");
  EXPECT_EQ(doc.lines[1].id, "exif.raw");
  EXPECT_TRUE(doc.lines[1].expanded);
  EXPECT_EQ(doc.lines[2].id, "L2"); // the index, whatever the disclosure is called
  EXPECT_EQ(doc.copyTexts.count("L1"), 0u);
  EXPECT_EQ(doc.copyTexts.at("exif.raw"), "a\t1\nb\t2");
  // One entry for each line and none for the button.
  EXPECT_EQ(doc.copyTexts.size(), 3u);
  doc.actions.at("exif.raw")();
  EXPECT_EQ(toggled, 1);

  EXPECT_EQ(clear.key, "xmpops.clear");
  EXPECT_EQ(clear.help, "Empties the log");
  EXPECT_TRUE(clear.enabled);
  EXPECT_FALSE(clear.link);
  doc.actions.at("xmpops.clear")();
  EXPECT_EQ(pressed, 1);
  doc.action("xmpops.clear", [&] { pressed += 10; });
  doc.actions.at("xmpops.clear")();
  // The second action replaces the first: 1 + 10 is 11, where running both would give 12.
  EXPECT_EQ(pressed, 11);
  EXPECT_TRUE(chip("Film", "LUT", tint::orange, false).key.empty()); // nothing to press
}

TEST(InspectorFormat, ByteCountsInDecimalUnits) {
  // Units step by 1000 and are chosen after rounding: 999,499 is 999 KB, while 999,500 would round
  // to 1000 KB and so becomes 1 MB. MB keeps one decimal, so the same happens at 999,950,000,
  // which becomes 1 GB. Zero and negative counts share one text.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "Zero KB"},       {-5, "Zero KB"},         {1, "1 byte"},       {999, "999 bytes"},
      {1000, "1 KB"},       {999499, "999 KB"},      {999500, "1 MB"},    {1500000, "1.5 MB"},
      {2000000000, "2 GB"}, {999949999, "999.9 MB"}, {999950000, "1 GB"}, {1234567890123, "1.23 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteCount(bytes), text) << bytes;
}

TEST(InspectorFormat, CompactFixedAndCountTexts) {
  const struct {
    double x;
    unsigned decimals;
    const char* compact;
    const char* fixed;
  } cases[] = {{3.10, 2, "3.1", "3.10"}, {100, 0, "100", "100"}, {2.0, 2, "2", "2.00"},
               {1.50, 2, "1.5", "1.50"}, {10, 0, "10", "10"},    {0.004, 1, "0", "0.0"}};
  for (const auto& c : cases) {
    // Compact drops zeros only after a decimal point: 3.10 becomes 3.1, but 100 and 10 stay whole.
    // 0.004 with one decimal is first 0.0 and then 0.
    EXPECT_EQ(formatCompact(c.x, c.decimals), c.compact) << c.x;
    EXPECT_EQ(formatFixed(c.x, c.decimals), c.fixed) << c.x;
  }
  EXPECT_EQ(formatCount("%d ops", 1234), "1,234 ops");
  EXPECT_EQ(formatCount("%d op", 1), "1 op");
  // The first minus belongs to the template and the second to the number. The second %d stays as
  // written, so the template is not handed to printf with an argument missing.
  EXPECT_EQ(formatCount("-%d-%d", -1234567), "--1,234,567-%d"); // the first only
  EXPECT_EQ(formatCount("no count", 5), "no count");
  // A percent sign at the very end must not make the search read past the string.
  EXPECT_EQ(formatCount("%", 5), "%");
  EXPECT_EQ(formatCount(nullptr, 5), "");
  EXPECT_EQ(decimalSeparator(), ".");
}

TEST(InspectorFormat, GermanSeparatorsFollowTheInterfaceLanguage) {
  // Kept in a named variable so that it lasts until the end of the test; an unnamed one would be
  // gone after this line.
  GermanForTest german;
  EXPECT_EQ(decimalSeparator(), ",");
  EXPECT_EQ(formatByteCount(1500000), "1,5 MB");
  EXPECT_EQ(formatCompact(1.50, 2), "1,5");
  EXPECT_EQ(formatFixed(2, 2), "2,00");
  EXPECT_EQ(formatCount("%d ops", 1234), "1.234 ops");
  // An hour is written the German way, without the English day half.
  const std::string clock = formatClockTime(10 * 3600 + 5 * 60);
  // 10 × 3600 + 5 × 60 seconds after midnight UTC.
  EXPECT_EQ(clock, "10:05");
}

TEST(InspectorFormat, ClockTimesInTheLocalZone) {
  // Tests run with TZ=UTC: 1970-01-02 10:05:59 local.
  const std::string clock = formatClockTime(86400 + 10 * 3600 + 5 * 60 + 59);
  // Looked for in pieces, so the kind of space between the time and AM does not matter.
  EXPECT_NE(clock.find("10:05"), std::string::npos) << clock;
  EXPECT_NE(clock.find("AM"), std::string::npos) << clock;
  // The 59 seconds are cut off, not rounded up to 10:06.
  EXPECT_EQ(clock.find(":59"), std::string::npos) << "no seconds: " << clock;
  EXPECT_EQ(formatClockTime(std::nan("")), "");
  // Two thousand million times ten seconds is about 634 years, which leads back from 1970 to
  // around 1336.
  EXPECT_EQ(formatClockTime(-2e10), "") << "before 1601";
}

// Fills a picture with one repeated pixel in packed rows. The length of pixel is taken as the
// bytes per pixel, so it has to suit the format: 4 for rgba8, 8 for rgba16.
vxlib::imageio::Image imageOf(int w, int h, vxlib::imageio::PixelFormat format,
                              const std::vector<uint8_t>& pixel, bool alpha = false) {
  vxlib::imageio::Image image;
  image.width = w;
  image.height = h;
  image.format = format;
  // Widened before multiplying, so the product is computed in 64 bits.
  image.rowBytes = uint64_t(w) * pixel.size();
  image.hasAlpha = alpha;
  for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
  return image;
}

TEST(InspectorImage, ReductionSizesAndSamples) {
  using vxlib::imageio::PixelFormat;
  const std::vector<uint8_t> grey = {10, 20, 30, 255};
  // The longer side is brought down to 256 and the other follows: 1000 × 10 gives 2.56, rounded to
  // 3, and 1000 × 1 gives 0.256, raised to 1 so that no side vanishes. 100 × 50 already fits and
  // is not enlarged.
  const struct {
    int w, h, outW, outH;
  } sizes[] = {
      {1000, 10, 256, 3}, {1000, 1, 256, 1}, {100, 50, 100, 50}, {10, 1000, 3, 256}, {512, 512, 256, 256}};
  for (const auto& c : sizes) {
    ImageRGBA out;
    ASSERT_TRUE(reduceToRGBA(imageOf(c.w, c.h, PixelFormat::rgba8, grey), 256, out)) << c.w << "x" << c.h;
    EXPECT_EQ(out.width, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(out.height, c.outH) << c.w << "x" << c.h;
    ASSERT_EQ(out.pixels.size(), size_t(c.outW * c.outH * 4));
    // Averaging equal pixels must give back exactly that pixel, whatever the scale.
    EXPECT_EQ(std::vector<uint8_t>(out.pixels.begin(), out.pixels.begin() + 4), grey);
  }
  // 16-bit samples give their high bytes (little-endian: the second byte of each).
  ImageRGBA wide;
  // The first sample is 0x12FF. Taking its high byte gives 0x12, whereas scaling to 8 bits with
  // rounding would give 0x13. The last sample is alpha, and without hasAlpha the result is opaque.
  ASSERT_TRUE(reduceToRGBA(
      imageOf(4, 4, PixelFormat::rgba16, {0xFF, 0x12, 0x00, 0x34, 0x77, 0x56, 0xFF, 0xFF}), 256, wide));
  EXPECT_EQ(std::vector<uint8_t>(wide.pixels.begin(), wide.pixels.begin() + 4),
            (std::vector<uint8_t>{0x12, 0x34, 0x56, 255}))
      << "no alpha: opaque";
  // A straight-alpha white of alpha 128 comes out premultiplied; a premultiplied one as it is.
  ImageRGBA straight, premultiplied;
  ASSERT_TRUE(reduceToRGBA(imageOf(2, 2, PixelFormat::rgba8, {255, 255, 255, 128}, true), 256, straight));
  // 255 × 128 / 255 is 128 in each colour, and alpha stays 128: four pixels of four bytes.
  EXPECT_EQ(straight.pixels, (std::vector<uint8_t>(16, 128)));
  vxlib::imageio::Image pre = imageOf(2, 2, PixelFormat::rgba8, {128, 128, 128, 128}, true);
  // Without this flag the colours would be multiplied a second time, to about 64.
  pre.premultiplied = true;
  ASSERT_TRUE(reduceToRGBA(pre, 256, premultiplied));
  EXPECT_EQ(premultiplied.pixels, (std::vector<uint8_t>(16, 128)));
  // A box averages its pixels: black and white columns of a 4 × 1 picture into 2 × 1.
  vxlib::imageio::Image stripes = imageOf(4, 1, PixelFormat::rgba8, {0, 0, 0, 255});
  // Turns columns 1 and 3 white and leaves alpha at 255, so each half of the picture holds one
  // black and one white pixel.
  for (int x : {1, 3})
    for (int c = 0; c < 3; ++c) stripes.pixels[size_t(x * 4 + c)] = 255;
  ImageRGBA averaged;
  // The limit of 2 halves the width, and the height of 0.5 stays at 1. Each result is the mean of
  // 0 and 255, 127.5, rounded up to 128.
  ASSERT_TRUE(reduceToRGBA(stripes, 2, averaged));
  EXPECT_EQ(averaged.pixels, (std::vector<uint8_t>{128, 128, 128, 255, 128, 128, 128, 255}));
}

TEST(InspectorImage, ReductionRefusesWhatItCannotRead) {
  using vxlib::imageio::PixelFormat;
  // Each case below starts as a copy of this readable picture and changes one field.
  const vxlib::imageio::Image good = imageOf(4, 4, PixelFormat::rgba8, {1, 2, 3, 4});
  vxlib::imageio::Image half = good;
  half.format = PixelFormat::rgba16f;
  vxlib::imageio::Image shortBuffer = good;
  // The picture needs 4 × 4 × 4 = 64 bytes, so 63 is one too few.
  shortBuffer.pixels.resize(shortBuffer.pixels.size() - 1);
  vxlib::imageio::Image shortRows = good;
  // A row of four pixels takes 16 bytes.
  shortRows.rowBytes = 8;
  vxlib::imageio::Image empty = good;
  empty.pixels.clear();
  vxlib::imageio::Image noWidth = good;
  noWidth.width = 0;
  const std::pair<const char*, vxlib::imageio::Image> cases[] = {
      {"half floats", half},
      {"short buffer", shortBuffer},
      {"rows shorter than their pixels", shortRows},
      {"no pixels", empty},
      {"no width", noWidth}};
  for (const auto& [what, image] : cases) {
    ImageRGBA out;
    // A marker value: a refusal must leave the caller's picture as it was, so 7 has to survive.
    out.width = 7;
    EXPECT_FALSE(reduceToRGBA(image, 256, out)) << what;
    EXPECT_EQ(out.width, 7) << what << ": untouched";
  }
  ImageRGBA out;
  // A size limit of 0 is refused even for a readable picture.
  EXPECT_FALSE(reduceToRGBA(good, 0, out));
  // Row bytes of 0 mean packed rows.
  vxlib::imageio::Image packed = good;
  // Here that means 4 × 4 = 16 bytes a row, the same layout as good.
  packed.rowBytes = 0;
  EXPECT_TRUE(reduceToRGBA(packed, 256, out));
}

} // namespace
} // namespace pm::test
