// SPDX-License-Identifier: GPL-3.0-or-later
// Keyword merging of a photo's metadata record and the camera and lens vocabulary, on a fake
// clock and a fake index.
#include "search/search_vocabulary.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using pm::search::SearchMetaRecord;

// Each case merges the subject list and then the iptc list through one shared set, so repeats are
// dropped across lists too: after "Sky" from the first, "sky" from the second adds nothing and
// "Sea" is appended.
TEST(MergeKeywords, KeepsTheFirstSpellingTrimmedAndDropsBlanksAndCaseRepeats) {
  const struct {
    const char* name;
    std::optional<std::vector<std::string>> subject, iptc;
    std::vector<std::string> keywords;
  } cases[] = {
      {"one list", std::vector<std::string>{" Sky", "sky", "SKY "}, std::nullopt, {"Sky"}},
      {"subject first",
       std::vector<std::string>{"Sky"},
       std::vector<std::string>{"sky", "Sea"},
       {"Sky", "Sea"}},
      {"blanks", std::vector<std::string>{"", " \t", "Tree"}, std::vector<std::string>{"\n"}, {"Tree"}},
      {"absent lists", std::nullopt, std::nullopt, {}},
      {"order kept", std::vector<std::string>{"b", "a"}, std::vector<std::string>{"c", "A"}, {"b", "a", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> seen;
    SearchMetaRecord record;
    pm::search::mergeKeywords(seen, record, c.subject);
    pm::search::mergeKeywords(seen, record, c.iptc);
    EXPECT_EQ(record.keywords, c.keywords);
    // The set holds one entry per kept keyword, so blanks must not enter it either: "", " \t" and
    // "Tree" leave a size of 1.
    EXPECT_EQ(seen.size(), c.keywords.size());
  }
}

// An index whose columns the test sets; counts the questions.
class FakeIndex : public pm::search::DistinctValueSource {
public:
  bool open = true;
  std::map<std::string, std::vector<std::string>> columns;
  std::vector<std::string> asked;
  bool isOpen() const override { return open; }
  std::vector<std::string> distinctValues(const std::string& column) override {
    asked.push_back(column);
    // Looked up with find, so a column the test never set answers with an empty list and is not
    // added to the map.
    auto it = columns.find(column);
    return it == columns.end() ? std::vector<std::string>{} : it->second;
  }
};

class VocabularyTest : public ::testing::Test {
protected:
  double now = 5000;
  FakeIndex index;
  void SetUp() override {
    // The lambda reads the member at each call, so assigning to now moves the service's time at
    // once.
    pm::search::service::setClockForTesting([this] { return now; });
  }
  // The service's state outlives the fixture: without this reset its index pointer would dangle,
  // and the next test could be served this one's cached words.
  void TearDown() override {
    pm::search::service::State& state = pm::search::service::state();
    state.index = nullptr;
    state.vocabularyCache.clear();
    // So far in the past that at time 5000 the cache's age is well beyond sixty seconds.
    state.vocabularyTime = -1e18;
    pm::search::service::setClockForTesting({});
  }
};

TEST_F(VocabularyTest, IsEmptyAndAskedAgainUntilTheIndexIsOpen) {
  EXPECT_EQ(pm::search::service::state().vocabularyTime, -1e18);
  EXPECT_TRUE(pm::search::cameraLensVocabulary().empty()); // no index yet
  index.open = false;
  index.columns["camera_model"] = {"X-T5"};
  pm::search::service::state().index = &index;
  EXPECT_TRUE(pm::search::cameraLensVocabulary().empty());
  EXPECT_TRUE(index.asked.empty()) << "a closed database is not queried";
  // The clock stands still here, so an empty result held for sixty seconds would make the next
  // check fail.
  index.open = true;
  // Asked again at once: an empty store never answers.
  EXPECT_EQ(pm::search::cameraLensVocabulary(), std::vector<std::string>{"x-t5"});
}

TEST_F(VocabularyTest, ServesTheStoreForSixtySecondsLowerCasedWithDuplicatesKept) {
  index.columns["camera_model"] = {"EOS R5", "Canon"};
  index.columns["camera_make"] = {"Canon", "FUJIFILM"};
  index.columns["lens"] = {"RF 24-70mm"};
  pm::search::service::state().index = &index;
  const std::vector<std::string> first = pm::search::cameraLensVocabulary();
  // Words follow the order of the columns asked; "canon" appears twice because both the model and
  // the make column hold it.
  EXPECT_EQ(first, (std::vector<std::string>{"eos r5", "canon", "canon", "fujifilm", "rf 24-70mm"}));
  EXPECT_EQ(index.asked, (std::vector<std::string>{"camera_model", "camera_make", "lens"}));
  index.columns["lens"] = {"XF 56mm"};
  now += 59.9;
  EXPECT_EQ(pm::search::cameraLensVocabulary(), first) << "served within 60 s even though the index changed";
  EXPECT_EQ(index.asked.size(), 3u);
  // Assigned rather than added to, so the age is exactly 60 without rounding left over from 59.9.
  now = 5000 + 60;
  const std::vector<std::string> later = pm::search::cameraLensVocabulary();
  EXPECT_EQ(index.asked.size(), 6u) << "asked again at 60 s";
  EXPECT_EQ(later.back(), "xf 56mm");
  EXPECT_EQ(pm::search::service::state().vocabularyTime, 5060);
}

} // namespace
