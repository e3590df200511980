// SPDX-License-Identifier: GPL-3.0-or-later
// The content-label vocabulary: labels.bin files written by the test (valid ones and each kind of
// damage), the scoring of feature prints, the searchable text and translations.
#include "search/label_vocabulary.h"
#include "tests/search/labels_file.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using pm::search::vision::LabelVocabulary;

using pm::search::testing::Label;
using pm::search::testing::LabelsFile;

// Writes labels.bin files to disk and checks how they load, how a feature print is scored against
// them and which searchable text comes out. LabelsFile::bytes() builds the contents, load() stores
// them under a new name and fills a vocabulary, and the static scoring and text functions then
// take that vocabulary. Damage is made either by changing a field before the bytes are built or by
// cutting or extending them afterwards. The embeddings have one nonzero axis, so a label's product
// with a print depends on a single element.
std::vector<int8_t> unit(size_t at, int8_t value = 1) {
  std::vector<int8_t> e(16, 0);
  e[at] = value;
  return e;
}

std::string write(const std::string& bytes) {
  // The counter keeps names distinct within the process, so no case overwrites a file written
  // earlier.
  static int n = 0;
  const std::string path = pm::test::makeTempDir("labels") + "/labels" + std::to_string(n++) + ".bin";
  EXPECT_TRUE(pm::test::writeFile(path, bytes));
  return path;
}

bool load(LabelVocabulary& v, const std::string& bytes, std::string& error) {
  return LabelVocabulary::load(v, write(bytes), error);
}

// A file whose last label record ends at offset 1001: its embeddings start at 1004.
LabelsFile endingAt1001() {
  LabelsFile f;
  f.languages = {"it"};
  // 72 + 8 (one code) + (2 + 900) + (2 + 17) = 1001.
  f.labels.push_back({std::string(900, 'n'), {std::string(17, 't')}, unit(3, -7)});
  return f;
}

TEST(LabelVocabulary, EachDamagedFileHasItsError) {
  const std::string missing = pm::test::makeTempDir("none") + "/labels.bin";
  LabelVocabulary v;
  std::string error;
  EXPECT_FALSE(LabelVocabulary::load(v, missing, error));
  EXPECT_EQ("the content labels file is missing (" + missing + ")", error);

  LabelsFile good = endingAt1001();
  const std::string valid = good.bytes();
  // The labels end at 1001, padding brings that to 1004, the next multiple of four, and 16
  // one-byte values end the file at 1020.
  ASSERT_EQ(1020u, valid.size());
  LabelsFile badMagic = good, badVersion = good, noLabels = good, narrow = good, manyLanguages = good,
             noScale = good;
  // Each variant differs from the good file in one field, so the error it gets can be traced to
  // that field.
  badMagic.magic = "PMLABELZ";
  badVersion.version = 2;
  noLabels.countOverride = 0;
  narrow.dimension = 15;
  // One more than the 64 languages a header may announce. The file with exactly 64 below passes
  // the header check and fails only because its codes are cut.
  manyLanguages.languages.assign(65, "xx");
  noScale.scale = 0;
  LabelsFile languagesCut = good;
  languagesCut.languages.assign(64, "xx");
  // The cuts sit at the edges: 71 bytes cannot hold the header, and 72 hold it but no language
  // code. 72 + 8 + 2 + 899 stops one byte before the 900-byte name ends, while 1019 and 1021 miss
  // the full length by one.
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {valid.substr(0, 71), "the content labels file has an unexpected size"},
      {valid.substr(0, 72), "the content labels file is truncated"},
      {badMagic.bytes(), "the content labels file is not in the expected format"},
      {badVersion.bytes(), "the content labels file is not in the expected format"},
      {noLabels.bytes(), "the content labels file has an unexpected header"},
      {narrow.bytes(), "the content labels file has an unexpected header"},
      {manyLanguages.bytes(), "the content labels file has an unexpected header"},
      {noScale.bytes(), "the content labels file has an unexpected header"},
      {languagesCut.bytes().substr(0, 72 + 8 * 63), "the content labels file is truncated"},
      {valid.substr(0, 72 + 8 + 2 + 899), "the content labels file is truncated"},
      {valid.substr(0, 1019), "the content labels file has an unexpected length"},
      {valid + "x", "the content labels file has an unexpected length"},
  };
  for (const Case& c : cases) {
    LabelVocabulary untouched;
    // The 99 is a marker: a failed load must leave the caller's vocabulary as it was, not half
    // filled.
    untouched.labelCount = 99;
    EXPECT_FALSE(load(untouched, c.bytes, error)) << c.error;
    EXPECT_EQ(c.error, error) << c.bytes.size();
    EXPECT_EQ(99u, untouched.labelCount);
  }
  // Past 64 MiB (a sparse file).
  const std::string huge = write("");
  // 67108865 is 64 × 1048576 + 1, one byte over the limit. truncate() extends the file without
  // writing any data.
  ASSERT_EQ(0, truncate(huge.c_str(), 67108865));
  EXPECT_FALSE(LabelVocabulary::load(v, huge, error));
  EXPECT_EQ("the content labels file has an unexpected size", error);
}

TEST(LabelVocabulary, AWholeFileFillsEveryField) {
  LabelVocabulary v;
  std::string error;
  ASSERT_TRUE(load(v, endingAt1001().bytes(), error)) << error;
  EXPECT_EQ(1u, v.labelCount);
  EXPECT_EQ(16u, v.dimension);
  EXPECT_EQ(1.0f, v.scale);
  // The leading zeros stay, so the text has eight digits.
  EXPECT_EQ("00c0ffee", LabelVocabulary::idText(v));
  EXPECT_EQ(std::vector<std::string>{"it"}, v.languages);
  EXPECT_EQ(std::string(17, 't'), v.translations.at(0));
  ASSERT_EQ(16u, v.embeddings.size()); // read from offset 1004, after the padding
  // The position shows where reading began: starting at 1001, in the padding, would put the -7 at
  // index 6. It also shows that the bytes are read as signed.
  EXPECT_EQ(-7, v.embeddings[3]);
  EXPECT_EQ(0, v.embeddings[0]);

  // No languages; a code of exactly 8 characters is read whole.
  LabelsFile plain;
  plain.labels = {{"Dog", {}, unit(0)}, {"cat", {}, unit(1)}};
  ASSERT_TRUE(load(v, plain.bytes(), error)) << error;
  EXPECT_TRUE(v.languages.empty());
  EXPECT_EQ("", LabelVocabulary::translate(v, "Dog", "it"));
  EXPECT_EQ("Dog cat", LabelVocabulary::visionText(v, {{"Dog", 0.5}, {"cat", 0.5}}, "it"));
  LabelsFile eight = plain;
  // Eight characters fill the code's 8-byte slot and leave no terminator, so reading it as a C
  // string would run on into "de".
  eight.languages = {"abcdefgh", "de"};
  eight.labels[0].translations = {"long code", "Hund"};
  ASSERT_TRUE(load(v, eight.bytes(), error)) << error;
  EXPECT_EQ((std::vector<std::string>{"abcdefgh", "de"}), v.languages);
  EXPECT_EQ("long code", LabelVocabulary::translate(v, "Dog", "abcdefgh"));
  EXPECT_EQ("Hund", LabelVocabulary::translate(v, "Dog", "de"));
  EXPECT_EQ("", LabelVocabulary::translate(v, "cat", "de")); // no translation
  EXPECT_EQ("", LabelVocabulary::translate(v, "Dog", "fr"));
  EXPECT_EQ("", LabelVocabulary::translate(v, "dog", "de")); // names are compared exactly
}

TEST(LabelVocabulary, ScoresKeepTheConfidentLabelsBestFirst) {
  LabelsFile f;
  // Labels 0..14 share one embedding; label 15 is alone on another axis.
  for (int i = 0; i < 15; ++i) f.labels.push_back({"same " + std::to_string(i), {}, unit(0)});
  f.labels.push_back({"alone", {}, unit(1)});
  LabelVocabulary v;
  std::string error;
  ASSERT_TRUE(load(v, f.bytes(), error)) << error;
  std::vector<float> print(16, 0.0f);

  print[1] = 0.19f; // the best product is below 0.2
  EXPECT_TRUE(LabelVocabulary::score(v, print).empty());

  print[1] = 0.5f; // one label far above the others
  auto labels = LabelVocabulary::score(v, print);
  ASSERT_EQ(1u, labels.size());
  // The scores are shares of all 16 labels. A lead of 0.5 in the product leaves the other fifteen
  // less than 0.001 together, so they are dropped.
  EXPECT_EQ("alone", labels[0].first);
  EXPECT_GT(labels[0].second, 0.999);

  print[1] = 0;
  print[0] = 0.5f; // fifteen equal: the first twelve by index, each 1/15
  labels = LabelVocabulary::score(v, print);
  // The limit of twelve applies after the shares are worked out: each stays 1/15, about 0.067,
  // where sharing among the twelve kept would give 1/12, about 0.083.
  ASSERT_EQ(12u, labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    // Equal scores keep the file's order, so the twelve kept out of fifteen are fixed.
    EXPECT_EQ("same " + std::to_string(i), labels[i].first);
    EXPECT_NEAR(1.0 / 15, labels[i].second, 1e-6);
  }
  EXPECT_TRUE(LabelVocabulary::score(v, std::vector<float>(15, 1.0f)).empty()); // not the dimension
  EXPECT_TRUE(LabelVocabulary::score(LabelVocabulary{}, print).empty());
}

TEST(LabelVocabulary, TheSearchableTextHoldsEachTokenOnce) {
  LabelsFile f;
  f.languages = {"it"};
  f.labels = {{"Dog", {"Cane"}, unit(0)},
              {"dog", {"DOG"}, unit(1)},
              {"TV stand", {"mobile TV"}, unit(2)},
              {"TV", {}, unit(3)},
              {"Green tea", {"tè verde"}, unit(4)}};
  LabelVocabulary v;
  std::string error;
  ASSERT_TRUE(load(v, f.bytes(), error)) << error;
  // A label gives its whole name, then its words of three or more characters, then its translation
  // handled the same way. A token met before is skipped whatever its case. In the fifth case "TV
  // stand" yields "TV stand", "stand", "mobile TV" and "mobile", and the second label adds "TV".
  // Length counts characters, not bytes: "tè" takes three bytes in UTF-8 and is still too short.
  struct Case {
    std::vector<std::string> labels;
    std::string language;
    std::string text;
  } cases[] = {
      {{"Dog", "dog"}, "en", "Dog"},
      {{"dog", "Dog"}, "it", "dog Cane"},     // "DOG" is the name again; the form met first stays
      {{"TV stand"}, "en", "TV stand stand"}, // "TV" is too short to be a word of its own
      {{"TV"}, "en", "TV"},                   // but a label of two letters is kept whole
      {{"TV stand", "TV"}, "it", "TV stand stand mobile TV mobile TV"},
      {{"Green tea"}, "it", "Green tea Green tea tè verde verde"}, // "tè" has two characters
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, double>> labels;
    for (const std::string& l : c.labels) labels.emplace_back(l, 0.5);
    EXPECT_EQ(c.text, LabelVocabulary::visionText(v, labels, c.language)) << c.text;
  }
  // Leading, trailing and repeated spaces produce no empty words.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), pm::search::vision::splitWords(" a  b c "));
}

} // namespace
