// SPDX-License-Identifier: GPL-3.0-or-later
// Keywords kept in sidecars, in the ways tools write them (exiftool's Bag beside other
// Descriptions, hierarchical paths, attributes, other prefixes, several Descriptions), beside a
// JPEG and a DNG: read as the indexer reads them, indexed, found by a search, and printed by
// pmtool xmp read.
#include "foundation/json.h"
#include "search/query_parser.h"
#include "search/search_service.h"
#include "tests/search/search_test_support.h"
#include "xmp/sidecar_manager.h"

#include <gtest/gtest.h>

namespace pm::search::testing {
namespace {

bool haveTools() {
  return pm::test::haveProgram("convert") && pm::test::haveProgram("exiftool");
}

std::string packet(const std::string& descriptions) {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n" +
         descriptions + "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>\n";
}

// One way of writing keywords: either exiftool's arguments (the sidecar is written by
// "exiftool -o SIDECAR ARGS PHOTO") or a hand-written sidecar; %s in the text stands for the
// keyword (which carries the photo kind, so every sidecar's word is its own).
struct Form {
  const char* name;
  std::vector<std::string> exiftoolArgs; // empty: the text below
  std::string text;
};

std::string filled(std::string text, const std::string& word) {
  for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, word);
  return text;
}

const std::vector<Form>& forms() {
  static const std::vector<Form> table = {
      // exiftool writes the Bag in a Description of its own, beside the one of the tiff fields.
      {"exiftoolbag", {"-XMP-dc:Subject=first", "-XMP-dc:Subject=%s"}, ""},
      {"exiftoolpath", {"-XMP-lr:HierarchicalSubject=Places|Europe|%s"}, ""},
      {"attribute",
       {},
       packet(
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:subject='%s'/>\n")},
      {"otherprefix",
       {},
       packet("<rdf:Description rdf:about='' xmlns:d='http://purl.org/dc/elements/1.1/'>\n"
              " <d:subject><rdf:Seq><rdf:li>%s</rdf:li></rdf:Seq></d:subject>\n</rdf:Description>\n")},
      {"pathattribute",
       {},
       packet("<rdf:Description rdf:about='' xmlns:light='http://ns.adobe.com/lightroom/1.0/'\n"
              " light:hierarchicalSubject='Animals|%s'/>\n")},
      {"twodescriptions",
       {},
       packet("<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='2'/>\n"
              "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
              " <dc:subject><rdf:Bag><rdf:li>early</rdf:li></rdf:Bag></dc:subject>\n</rdf:Description>\n"
              "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
              " <dc:subject><rdf:Bag><rdf:li>%s</rdf:li></rdf:Bag></dc:subject>\n</rdf:Description>\n")},
      {"simpleelement",
       {},
       packet("<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
              " <dc:subject>%s</dc:subject>\n</rdf:Description>\n")},
  };
  return table;
}

class SidecarKeywordsTest : public IndexTest {
protected:
  std::string photos = pm::test::makeTempDir("keyword-photos");

  // A photo of the kind ("jpeg" or "raw") named after the form, with its sidecar.
  std::string makePhoto(const Form& form, const std::string& kind, const std::string& word) {
    const std::string stem = photos + "/" + std::string(form.name) + "_" + kind;
    const std::string photo = stem + (kind == "raw" ? ".dng" : ".jpg");
    if (kind == "raw") {
      EXPECT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", photo, "--size", "64x48"}), 0);
    } else {
      EXPECT_EQ(pm::test::run({"convert", "-size", "64x48", "xc:gray", photo}), 0);
    }
    const std::string sidecar = stem + ".xmp";
    if (form.exiftoolArgs.empty()) {
      EXPECT_TRUE(pm::test::writeFile(sidecar, filled(form.text, word)));
    } else {
      std::vector<std::string> argv{"exiftool", "-q", "-o", sidecar};
      for (const std::string& a : form.exiftoolArgs) argv.push_back(filled(a, word));
      argv.push_back(photo);
      EXPECT_EQ(pm::test::run(argv), 0);
    }
    return photo;
  }
};

TEST_F(SidecarKeywordsTest, EveryWayOfWritingThemIsFoundBesideJpegAndDng) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  struct Made {
    std::string photo, word;
  };
  std::vector<Made> made;
  for (const Form& form : forms()) {
    for (const std::string kind : {"jpeg", "raw"}) {
      const std::string word = std::string(form.name) + "word" + kind;
      made.push_back({makePhoto(form, kind, word), word});
    }
  }
  std::vector<SearchFileStub> stubs;
  for (const Made& m : made) stubs.push_back(stub(m.photo, 1000, 10, photos));
  ASSERT_EQ(index->insertDiscovered(stubs), int64_t(made.size()));
  auto sidecars = std::make_shared<pm::xmp::XMPSidecarManager>();
  for (const Made& m : made) {
    const std::optional<SearchMetaRecord> record = readSearchMetadata(*sidecars, m.photo);
    ASSERT_TRUE(record) << m.photo;
    EXPECT_GT(record->sidecarMtime, 0) << m.photo;
    index->writeMetadata({{m.photo, *record}});
  }
  SearchQueryEnvironment environment;
  for (const Made& m : made) {
    SCOPED_TRACE(m.photo);
    EXPECT_NE(rowOf(m.photo, "keywords_text").find(m.word), std::string::npos);
    const std::optional<SearchResult> result = searchText(*index, m.word, environment);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->rows.size(), 1u);
    EXPECT_EQ(result->rows[0].path, m.photo);
  }
  // Every level of a keyword path is a keyword, and the keywords of earlier Descriptions stay.
  for (const char* word : {"europe", "animals", "early"}) {
    const std::optional<SearchResult> result = searchText(*index, word, environment);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->rows.size(), 2u) << word;
  }
}

// The sidecar's keywords join those the picture carries itself.
TEST_F(SidecarKeywordsTest, SidecarKeywordsJoinThePicturesOwn) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string photo = photos + "/own.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "64x48", "xc:gray", photo}), 0);
  // The sidecar first, made from the picture while it has no keywords of its own.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", photos + "/own.xmp", "-XMP-dc:Subject=outside",
                           "-XMP-lr:HierarchicalSubject=Trips|Norway", "-XMP-xmp:Rating=3", photo}),
            0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=inside", photo}), 0);
  auto sidecars = std::make_shared<pm::xmp::XMPSidecarManager>();
  const std::optional<SearchMetaRecord> record = readSearchMetadata(*sidecars, photo);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->keywords, (std::vector<std::string>{"inside", "outside", "Trips", "Norway"}));
  EXPECT_EQ(record->rating, 3);

  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "xmp", "read", photo}, &out), 0) << out;
  vxjson::JsonValue json;
  ASSERT_TRUE(vxjson::parse(out, &json)) << out;
  const vxjson::JsonValue* subject = json.find("subject");
  ASSERT_TRUE(subject) << out;
  ASSERT_EQ(subject->elements.size(), 2u) << out;
  EXPECT_EQ(subject->elements[1].string, "outside");
  const vxjson::JsonValue* paths = json.find("hierarchicalSubject");
  ASSERT_TRUE(paths) << out;
  ASSERT_EQ(paths->elements.size(), 1u) << out;
  EXPECT_EQ(paths->elements[0].string, "Trips|Norway");
}

} // namespace
} // namespace pm::search::testing
