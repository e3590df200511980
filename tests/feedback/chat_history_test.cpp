// SPDX-License-Identifier: GPL-3.0-or-later
// The feedback chat history: its stored form, loading and saving, stamps and texts.
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"
#include "win/feedback/chat_history.h"
#include "win/feedback/hub.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pm::feedback::ChatEntry;

// The hub is process-wide state, so it is reset on both sides of each test: entries, the revision
// count and the last stamp would otherwise carry over into the next one.
class ChatHistory : public testing::Test {
protected:
  void SetUp() override { pm::feedback::resetHubForTesting(); }
  void TearDown() override { pm::feedback::resetHubForTesting(); }
};

TEST_F(ChatHistory, StoredTextRoundTrips) {
  // The text is compared byte for byte at the end, so it also pins the key order and what is left
  // out: no "ok" while the outcome is unknown, no "err" when empty, no "queued" when false.
  const std::string text =
      R"([{"text":"first","imageCount":0,"ts":1700000000000},)"
      R"({"text":"b\"q","imageCount":2,"ok":false,"ts":1700000000000.001,"err":"the server is busy","queued":true},)"
      R"({"text":"","imageCount":3,"ok":true,"ts":1700000000123.5}])";
  std::vector<ChatEntry> entries;
  ASSERT_TRUE(pm::feedback::parseChatHistory(text, entries));
  ASSERT_EQ(3u, entries.size());
  // The third field has three states: -1 without "ok", 0 for false, 1 for true.
  EXPECT_EQ((ChatEntry{"first", 0, -1, 1700000000000, "", false}), entries[0]);
  EXPECT_EQ((ChatEntry{"b\"q", 2, 0, 1700000000000.001, "the server is busy", true}), entries[1]);
  EXPECT_EQ((ChatEntry{"", 3, 1, 1700000000123.5, "", false}), entries[2]);
  EXPECT_EQ(text, pm::feedback::serializeChatHistory(entries));
}

TEST_F(ChatHistory, ParsingIsLenient) {
  // Only a top-level array parses. Elements lacking a string "text" or a "ts" are skipped without
  // failing the rest, while an optional field of the wrong type falls back to its default:
  // "imageCount" 2.9 is cut to 2, but "2" gives 0.
  const struct {
    const char* text;
    bool ok;
    std::vector<ChatEntry> entries;
  } cases[] = {
      {"", false, {}},
      {"not json", false, {}},
      {R"({"text":"a","ts":1})", false, {}},
      {R"([1,"x",null,{"text":"no stamp"},{"ts":5},{"text":7,"ts":5}])", true, {}},
      {R"([{"text":"a","ts":1,"imageCount":2.9}])", true, {{"a", 2, -1, 1, "", false}}},
      {R"([{"text":"a","ts":1,"imageCount":"2","ok":"yes","err":3,"queued":1}])",
       true,
       {{"a", 0, -1, 1, "", false}}},
      {R"([{"text":"a","ts":1,"ok":true,"queued":false,"other":[]}])", true, {{"a", 0, 1, 1, "", false}}},
  };
  for (const auto& c : cases) {
    // The stale entry shows that parsing replaces the vector's content, and that a failed parse
    // leaves it empty.
    std::vector<ChatEntry> entries{{"stale", 0, -1, 9, "", false}};
    EXPECT_EQ(c.ok, pm::feedback::parseChatHistory(c.text, entries)) << c.text;
    EXPECT_EQ(c.entries, entries) << c.text;
  }
}

TEST_F(ChatHistory, SavingKeepsTheNewestFiftyInMemoryAndInTheSettingsFile) {
  if (!pm::test::haveProgram("jq")) GTEST_SKIP() << "jq is missing";
  pm::feedback::loadChatHistory();
  auto& hub = pm::feedback::hubState();
  // One more than the limit: the last save drops m1, so m2 is in front. The revision counts saves,
  // not entries, and reaches 51 while the size stays at 50.
  for (int i = 1; i <= 51; ++i) {
    hub.entries.push_back({"m" + std::to_string(i), 0, -1, pm::feedback::takeTimestamp(), "", true});
    pm::feedback::saveChatHistory();
  }
  EXPECT_EQ(51, pm::feedback::chatHistoryRevision());
  ASSERT_EQ(50u, pm::feedback::chatHistory().size());
  EXPECT_EQ("m2", pm::feedback::chatHistory().front().text);
  // jq reads the file from another process, so the settings must be on disk first.
  pm::SettingsFile::instance().flush();
  std::string out;
  // The history is stored as a string that itself holds JSON, hence fromjson before indexing;
  // .[49] is the newest of the fifty.
  ASSERT_EQ(0, pm::test::run({"jq", "-r",
                              ".QWYNFeedbackChatHistory | fromjson | [length, .[0].text, .[49].text, "
                              ".[0].queued] | map(tostring) | join(\" \")",
                              pm::SettingsFile::path()},
                             &out))
      << out;
  EXPECT_EQ("50 m2 m51 true\n", out);
  // A new run reads back the same fifty.
  const std::vector<ChatEntry> before = pm::feedback::chatHistory();
  // After the reset the entries can only come from the settings, and chatHistory() reads them
  // without an explicit load.
  pm::feedback::resetHubForTesting();
  EXPECT_EQ(before, pm::feedback::chatHistory());
}

TEST_F(ChatHistory, AStoredArrayInsteadOfAStringIsIgnored) {
  // The element itself is a valid entry, so only the container's type can be the reason it is
  // ignored.
  vxjson::JsonValue nested = vxjson::JsonValue::array();
  vxjson::JsonValue element = vxjson::JsonValue::object();
  element.set("text", vxjson::JsonValue::fromString("old"));
  element.set("ts", vxjson::JsonValue::fromNumber(5));
  nested.push(element);
  pm::SettingsFile::set(pm::feedback::kChatHistoryKey, nested);
  EXPECT_TRUE(pm::feedback::chatHistory().empty());
  // Saving the empty history replaces the array with the string form.
  pm::feedback::saveChatHistory();
  vxjson::JsonValue stored;
  ASSERT_TRUE(pm::SettingsFile::get(pm::feedback::kChatHistoryKey, &stored));
  EXPECT_EQ(vxjson::JsonValue::Kind::String, stored.kind);
  EXPECT_EQ("[]", stored.string);
}

TEST_F(ChatHistory, StampsStayAheadOfStoredFutureOnes) {
  // Far ahead of the clock, so the next stamp has to follow from the stored entries.
  const double future = 4102444800000.0; // 2100-01-01
  const std::vector<ChatEntry> stored{{"a", 0, 1, future - 5, "", false}, {"b", 0, 1, future, "", false}};
  pm::SettingsFile::set(pm::feedback::kChatHistoryKey,
                        vxjson::JsonValue::fromString(pm::feedback::serializeChatHistory(stored)));
  pm::feedback::loadChatHistory();
  const double first = pm::feedback::takeTimestamp();
  // Doubles of this size lie about 0.0005 apart, so a step of 0.001 still gives a distinct, larger
  // stamp.
  EXPECT_EQ(future + 0.001, first);
  EXPECT_GT(pm::feedback::takeTimestamp(), first);
}

TEST_F(ChatHistory, StatusLinesAndHistoryText) {
  // A known outcome wins over the queued flag, which shows only while ok is -1. The count after
  // the paper clip has its own literal because a hex escape takes in every hex digit that follows
  // it.
  const struct {
    ChatEntry entry;
    const char* line;
  } lines[] = {
      {{"a", 0, 1, 0, "", true}, "T  \xE2\x9C\x93 sent"},
      {{"a", 0, 0, 0, "x", true}, "T  \xE2\x9C\x97 failed"},
      {{"a", 2, -1, 0, "", true},
       "\xF0\x9F\x93\x8E"
       "2  T  \xE2\x8F\xB3 queued"},
      {{"a", 0, -1, 0, "", false}, "T  \xE2\x80\xA6"},
  };
  for (const auto& c : lines) EXPECT_EQ(c.line, pm::feedback::chatStatusLine(c.entry, "T"));
  EXPECT_EQ("  \xE2\x80\xA6", pm::feedback::chatStatusLine({"a", 0, -1, 0, "", false}, ""));

  EXPECT_EQ("No messages yet.", pm::feedback::chatHistoryText());
  auto& hub = pm::feedback::hubState();
  const double ts = 1700000000000; // 2023-11-14 22:13:20 UTC
  hub.entries = {{"", 3, 1, ts, "", false},
                 {"two\nlines", 0, 0, ts, "the server rejected the report (HTTP 400)", false},
                 {"quiet", 0, 0, ts, "", false}};
  // Taken from the formatter, so the expected text below depends on the layout alone.
  const std::string time = pm::feedback::formatChatTime(ts);
  // Entries are separated by an empty line, with none after the last. The error gets its own
  // indented line only when there is one, as "quiet" shows.
  EXPECT_EQ("(no text)\r\n    \xF0\x9F\x93\x8E"
            "3  " +
                time + "  \xE2\x9C\x93 sent\r\n\r\n" + "two\r\nlines\r\n    " + time +
                "  \xE2\x9C\x97 failed\r\n    the server rejected the report (HTTP 400)"
                "\r\n\r\nquiet\r\n    " +
                time + "  \xE2\x9C\x97 failed",
            pm::feedback::chatHistoryText());
  // An existing CRLF is kept, not doubled.
  EXPECT_EQ("a\r\nb\r\nc\r\n", pm::feedback::toCrLf("a\nb\r\nc\n"));
}

TEST_F(ChatHistory, TimesInTheInterfaceLocale) {
  // TZ=UTC and LC_ALL=C.UTF-8 (English) in every test: ICU's medium date picture and its short
  // time, with the narrow no-break space it puts before the day period.
  EXPECT_EQ("Nov 14, 2023, 10:13\xE2\x80\xAFPM", pm::feedback::formatChatTime(1700000000999.9));
  // "AM" is split off because its A would be read as part of the hex escape; the P of "PM" above
  // is no hex digit.
  EXPECT_EQ("Jan 1, 1970, 12:00\xE2\x80\xAF"
            "AM",
            pm::feedback::formatChatTime(0));
  // A time beyond what can be shown as a date gives an empty text.
  EXPECT_EQ("", pm::feedback::formatChatTime(1e300));
}

} // namespace
