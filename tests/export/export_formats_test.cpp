// SPDX-License-Identifier: GPL-3.0-or-later
// The export's format table with faked encoder answers, the colour-space rule and keys, the size
// and quality choices and the questions asked of a format.
#include "export/export_formats.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace pm::exportsvc;
using vxlib::imageio::CodecProbes;
using vxlib::imageio::HeifSupport;

// Pins the tables and rules that decide which formats an export offers and which settings go with
// them. The photo table is tested twice: built by buildPhotoFormats from faked encoder answers, so
// that missing writers can be chosen, and as photoFormats returns it in this process, compared
// with what wicCanWrite and heifSupport report. The remaining tests cover the colour-space keys
// and problems, the size and quality menus, and yes-or-no questions by format. A FormatId's number
// is also the row's kind and its place in the photo table, so reordering the ids breaks several
// tests together.
const std::set<FormatId> kEveryPhotoFormat = {
    FormatId::jpeg,     FormatId::png, FormatId::tiff, FormatId::heic, FormatId::avif,
    FormatId::jpeg2000, FormatId::gif, FormatId::bmp,  FormatId::tga,  FormatId::psd};

// Only the encoder varies; the library and the decoder are reported present. A HEIC reason can
// therefore come only from the missing encoder, and its text returns in brackets inside the row's
// reason.
HeifSupport heifWith(bool encoder) {
  CodecProbes probes;
  probes.libheif = true;
  probes.hevcDecoder = true;
  probes.hevcEncoder = encoder;
  if (!encoder) probes.hevcEncoderWhy = "libheif.so.1 was built without an HEVC encoder";
  return vxlib::imageio::buildHeifSupport(probes);
}

// An id outside the photo table falls through to the first vector row. That is right for pdf, the
// one vector format, but an unknown id would also come back as the PDF row.
ExportFormatRow rowOf(FormatId id) {
  for (const ExportFormatRow& r : photoFormats())
    if (formatIdOf(r) == id) return r;
  return vectorFormats().front();
}

TEST(ExportFormats, EachRowCarriesAReasonExactlyWhenItsWriterIsMissing) {
  const std::string noHeicEncoder = "HEIC encoding needs the Plovermark HEIF codec with the x265 encoder "
                                    "(libheif.so.1 was built without an "
                                    "HEVC encoder)";
  // HEIC is absent from this set, yet the case that uses it expects no reason for HEIC: that row
  // follows the HEIF summary and not the answer about linked writers.
  const std::set<FormatId> linkedToday = {FormatId::jpeg, FormatId::png, FormatId::tiff};
  const struct {
    const char* name;
    bool heifEncoder;
    std::set<FormatId> linked;
    // Rows missing from this map must carry no reason, so a case fails both when a reason is lost
    // and when an extra one appears.
    std::map<FormatId, std::string> reasons; // every other row has none
  } cases[] = {
      {"every encoder", true, kEveryPhotoFormat, {}},
      {"no HEIF encoder", false, kEveryPhotoFormat, {{FormatId::heic, noHeicEncoder}}},
      {"only today's linked writers",
       true,
       linkedToday,
       {{FormatId::avif, kNoEncoderReason},
        {FormatId::jpeg2000, kNoEncoderReason},
        {FormatId::gif, kNoEncoderReason},
        {FormatId::bmp, kNoEncoderReason},
        {FormatId::tga, kNoEncoderReason},
        {FormatId::psd, kNoEncoderReason}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda stands in for the question whether a writer is linked, which lets a case take
    // away writers that this build really has.
    const auto rows =
        buildPhotoFormats(heifWith(c.heifEncoder), [&](FormatId id) { return c.linked.count(id) > 0; });
    ASSERT_EQ(rows.size(), 10u);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].kind, int32_t(i)); // menu order is id order
      const auto expected = c.reasons.find(formatIdOf(rows[i]));
      if (expected == c.reasons.end())
        EXPECT_FALSE(rows[i].unwritableReason)
            << rows[i].name << ": " << rows[i].unwritableReason.value_or("");
      else
        EXPECT_EQ(rows[i].unwritableReason.value_or("(none)"), expected->second) << rows[i].name;
    }
  }
}

TEST(ExportFormats, TheProcessTableListsTheRowsWithTheirKeysAndTheLinkedWriters) {
  const struct {
    FormatId id;
    const char* uti;
    const char* name;
    const char* extension;
    bool lossy;
  } expected[] = {
      {FormatId::jpeg, "public.jpeg", "JPEG", "jpg", true},
      {FormatId::png, "public.png", "PNG", "png", false},
      {FormatId::tiff, "public.tiff", "TIFF", "tif", false},
      {FormatId::heic, "public.heic", "HEIC", "heic", true},
      {FormatId::avif, "public.avif", "AVIF", "avif", true},
      {FormatId::jpeg2000, "public.jpeg-2000", "JPEG 2000", "jp2", true},
      {FormatId::gif, "com.compuserve.gif", "GIF", "gif", false},
      {FormatId::bmp, "com.microsoft.bmp", "BMP", "bmp", false},
      {FormatId::tga, "com.truevision.tga-image", "Targa (TGA)", "tga", false},
      {FormatId::psd, "com.adobe.photoshop-image", "Photoshop (PSD)", "psd", false},
  };
  const auto& rows = photoFormats();
  // Must be an ASSERT, since the loop below runs over the rows and indexes expected with the same
  // number; one extra row would read past its end.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(rows[i].kind, int32_t(expected[i].id));
    EXPECT_EQ(rows[i].typeIdentifier, expected[i].uti);
    EXPECT_EQ(rows[i].name, expected[i].name);
    EXPECT_EQ(rows[i].extension, expected[i].extension);
    EXPECT_EQ(rows[i].lossy, expected[i].lossy);
    // Whether HEIC can be written depends on the libheif of the machine running the test, so the
    // row is held against the live summary and not against a fixed answer.
    if (expected[i].id == FormatId::heic)
      EXPECT_EQ(!rows[i].unwritableReason, vxlib::imageio::heifSupport().canEncode);
    else
      EXPECT_EQ(!rows[i].unwritableReason, wicCanWrite(expected[i].id));
  }
  for (FormatId linked : {FormatId::jpeg, FormatId::png, FormatId::tiff, FormatId::avif, FormatId::jpeg2000,
                          FormatId::gif, FormatId::bmp, FormatId::tga, FormatId::psd})
    EXPECT_TRUE(wicCanWrite(linked));
  EXPECT_FALSE(wicCanWrite(FormatId::heic)); // by the HEIF summary instead
  EXPECT_FALSE(wicCanWrite(FormatId::pdf));
  // Compares addresses, not contents: a second call must return the same table, so references to
  // its rows stay good between calls.
  EXPECT_EQ(&photoFormats(), &rows); // built once

  ASSERT_EQ(vectorFormats().size(), 1u);
  const ExportFormatRow& pdf = vectorFormats()[0];
  EXPECT_EQ(pdf.kind, int32_t(FormatId::pdf));
  EXPECT_EQ(pdf.typeIdentifier, "com.adobe.pdf");
  EXPECT_EQ(pdf.name, "PDF");
  EXPECT_EQ(pdf.extension, "pdf");
  EXPECT_FALSE(pdf.lossy);
  EXPECT_FALSE(pdf.unwritableReason);
}

TEST(ExportFormats, ColourSpaceKeysLabelsAndProblems) {
  EXPECT_EQ(colorSpaceChoices(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // The last two entries are values outside the range. Their key falls back to "own", while their
  // label is empty, so a menu does not pass them off as the photo's own space.
  const struct {
    int32_t value;
    const char* key;
    const char* label;
  } keys[] = {{0, "own", "Photo's own"},
              {1, "srgb", "sRGB"},
              {2, "displayP3", "Display P3"},
              {3, "rec2020", "Rec.2020"},
              {4, "hdr", "HDR (Rec.2100 PQ)"},
              {7, "own", ""},
              {-1, "own", ""}};
  for (const auto& k : keys) {
    EXPECT_STREQ(colorSpaceKey(k.value), k.key) << k.value;
    EXPECT_STREQ(colorSpaceLabel(k.value), k.label) << k.value;
  }
  EXPECT_EQ(colorSpaceFromKey("own"), 0);
  EXPECT_EQ(colorSpaceFromKey("displayP3"), 2);
  EXPECT_EQ(colorSpaceFromKey("hdr"), 4);
  // Keys match exactly, upper and lower case included: "displayp3" is refused although "displayP3"
  // is a key, and "sRGB" is a label whose key is "srgb".
  for (const char* notKey : {"displayp3", "p3", "", "sRGB"})
    EXPECT_FALSE(colorSpaceFromKey(notKey)) << notKey;

  // The table below keeps bare pointers into this string and the next, so both must be declared
  // before it and stay unchanged while it is used.
  const std::string noProfile = "This format cannot carry a colour profile";
  const std::string hdr =
      "HDR export needs 10-bit HEIC or AVIF, which Plovermark for Linux does not write (its "
      "HEVC encoder is 8-bit): an HDR photo is exported tone-mapped to SDR";
  // Shows the order of the rules. HDR is refused first, so value 4 with GIF gives the HDR text and
  // not the profile text. Values 2 and 3 then need a format that carries a profile: PSD passes,
  // BMP does not. Values 0 and 1 pass even for GIF and BMP, and the unknown 9 raises no problem.
  const struct {
    int32_t colorSpace;
    FormatId format;
    const char* problem; // null: none
  } problems[] = {
      {2, FormatId::gif, noProfile.c_str()}, {3, FormatId::bmp, noProfile.c_str()},
      {3, FormatId::pdf, noProfile.c_str()}, {2, FormatId::tga, noProfile.c_str()},
      {2, FormatId::psd, nullptr},           {3, FormatId::jpeg, nullptr},
      {0, FormatId::gif, nullptr},           {1, FormatId::bmp, nullptr},
      {4, FormatId::heic, hdr.c_str()},      {4, FormatId::avif, hdr.c_str()},
      {4, FormatId::gif, hdr.c_str()},       {9, FormatId::gif, nullptr},
  };
  for (const auto& p : problems) {
    SCOPED_TRACE(std::to_string(p.colorSpace) + " with format " + std::to_string(int(p.format)));
    // The row is a temporary that ends with this statement, while the returned text is read
    // afterwards, so that text must not point into the row.
    const char* got = colorSpaceProblem(p.colorSpace, rowOf(p.format));
    if (p.problem)
      EXPECT_STREQ(got ? got : "(none)", p.problem);
    else
      EXPECT_EQ(got, nullptr) << got;
  }
}

TEST(ExportFormats, SizeAndQualityChoicesInMenuOrder) {
  const auto& sizes = longEdgeChoices();
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_STREQ(sizes[0].label, "Full size");
  // 0 stands for no limit on the long edge, not for an empty picture.
  EXPECT_EQ(sizes[0].pixels, 0);
  EXPECT_EQ(sizes[1].pixels, 4096);
  EXPECT_EQ(sizes[2].pixels, 2048);
  EXPECT_EQ(sizes[3].pixels, 1024);
  const auto& qualities = qualityChoices();
  ASSERT_EQ(qualities.size(), 4u);
  EXPECT_STREQ(qualities[0].label, "Maximum");
  EXPECT_EQ(qualities[0].value, 1.0);
  EXPECT_STREQ(qualities[1].label, "High");
  EXPECT_EQ(qualities[1].value, 0.85);
  EXPECT_EQ(qualities[2].value, 0.6);
  EXPECT_EQ(qualities[3].value, 0.4);
  // A default object must match menu entries: quality 0.85 is "High", long edge 0 is "Full size"
  // and colour space 0 is "Photo's own". Changing a default without its menu leaves a setting that
  // no entry shows.
  const ConvertSettings settings;
  EXPECT_EQ(settings.quality, 0.85);
  EXPECT_EQ(settings.longEdge, 0);
  EXPECT_EQ(settings.colorSpace, 0);
  EXPECT_TRUE(settings.keepMetadata);
}

TEST(ExportFormats, TheQuestionsAskedOfEachFormat) {
  // jpeg png tiff heic avif jp2 gif bmp tga psd pdf
  const struct {
    const char* question;
    bool (*ask)(FormatId);
    // The character at position n answers for the format with id n, in the order listed above. For
    // holds16Bit the ones stand at 1, 2 and 4: PNG, TIFF and AVIF. The two metadata rows differ at
    // 3 and 10, as HEIC and PDF carry metadata that wicWritesMetadata denies.
    const char* answers;
  } questions[] = {
      {"holds16Bit", holds16Bit, "01101000000"},
      {"keepsTransparency", keepsTransparency, "01100000000"},
      {"carriesColorProfile", carriesColorProfile, "11111100010"},
      {"carriesMetadata", carriesMetadata, "11111100011"},
      {"wicWritesMetadata", wicWritesMetadata, "11101100010"},
  };
  // The ids run from 0 to pdf, which is 10, so a string needs 11 characters. A format added before
  // pdf needs a new character in each string, at its id's position.
  for (const auto& q : questions)
    for (int id = 0; id <= int(FormatId::pdf); ++id)
      EXPECT_EQ(q.ask(FormatId(id)), q.answers[id] == '1') << q.question << " of format " << id;
}

} // namespace
