// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox's names, content, listing, reading and its failed writes.
#include "foundation/atomic_write.h"
#include "tests/support/test_support.h"
#include "win/feedback/outbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Temporary folders differ from run to run, so only the last part of a path can be compared.
std::string nameOf(const std::string& path) {
  return fs::path(path).filename().string();
}

TEST(FeedbackOutbox, AnEntrysNameAndContent) {
  // None of the levels a, b and feedback-outbox exists yet; enqueue has to create them all.
  const std::string folder = pm::test::makeTempDir("outbox") + "/a/b/feedback-outbox";
  std::string path;
  ASSERT_TRUE(pm::feedback::enqueue(folder, 1700000000123.25, 1700000000456, "{\"type\":\"feedback\"}",
                                    "0000ABCD", &path));
  // The name is the enqueue time padded to 15 digits, the id rounded to a whole number, and the
  // tag. Here 1700000000456 gains two zeros and the id loses its .25, which only the content
  // keeps.
  EXPECT_EQ("001700000000456-1700000000123-0000ABCD.json", nameOf(path));
  EXPECT_EQ("{\"id\":1700000000123.25,\"enqueuedAt\":1700000000456,\"attempts\":0,\"payload\":{\"type\":"
            "\"feedback\"}}",
            pm::test::readFile(path));
  double id = 0;
  std::string payload;
  ASSERT_TRUE(pm::feedback::readOutboxEntry(path, &id, &payload));
  EXPECT_EQ(1700000000123.25, id);
  EXPECT_EQ("{\"type\":\"feedback\"}", payload);
  EXPECT_EQ(std::vector<std::string>{"feedback-outbox"},
            pm::test::namesIn(fs::path(folder).parent_path().string()));
  EXPECT_EQ(8u, pm::feedback::newReportTag().size());
  // Rounding goes to the nearest whole number, so 1.5 becomes 2.
  EXPECT_EQ("000000000000005-2-00000001.json", pm::feedback::outboxFileName(5, 1.5, "00000001"));
}

TEST(FeedbackOutbox, ListingKeepsOnlyEntriesOldestFirst) {
  const std::string folder = pm::test::makeTempDir("list");
  // Two entries of one millisecond with ids 0.001 apart: the tags keep them apart, the name orders.
  ASSERT_TRUE(pm::feedback::enqueue(folder, 10.0, 7, "{}", "FFFFFFFF"));
  // The id 10.001 rounds to 10, so this name differs from the one before only in its tag. It is
  // listed first, since 00000000 sorts before FFFFFFFF, although it was written second.
  ASSERT_TRUE(pm::feedback::enqueue(folder, 10.001, 7, "{}", "00000000"));
  ASSERT_TRUE(pm::feedback::enqueue(folder, 1.0, 6, "{}", "80000000"));
  // None of these is an entry: the ending must be lower-case .json with something before it, and a
  // .tmp file is an unfinished write. The folder x.json has a fitting name but is no file.
  for (const char* name : {"report.JSON", ".json", "x.json.tmp", "notes.txt"})
    ASSERT_TRUE(pm::test::writeFile(folder + "/" + name, "{}"));
  fs::create_directory(folder + "/x.json");
  std::vector<std::string> names;
  for (const std::string& path : pm::feedback::listOutbox(folder)) names.push_back(nameOf(path));
  // Sorting by name gives the order by time only because the times are padded to one width.
  EXPECT_EQ((std::vector<std::string>{"000000000000006-1-80000000.json", "000000000000007-10-00000000.json",
                                      "000000000000007-10-FFFFFFFF.json"}),
            names);
  // Listing must not create the folder it was asked about.
  const std::string missing = folder + "/none";
  EXPECT_TRUE(pm::feedback::listOutbox(missing).empty());
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(pm::feedback::listOutbox("").empty());
}

// The payload must be an object and comes back without its spacing; a leading byte order mark is
// skipped. A missing or non-numeric id does not make an entry unreadable.
TEST(FeedbackOutbox, WhatReadsAndWhatIsUnreadable) {
  const std::string folder = pm::test::makeTempDir("read");
  const struct {
    const char* content;
    bool ok;
    double id;
    const char* payload;
  } cases[] = {
      {"{\"id\":5,\"payload\":{ \"a\" : [1, 2] ,\"b\":\"x y\"}}", true, 5, "{\"a\":[1,2],\"b\":\"x y\"}"},
      {"\xEF\xBB\xBF{\"id\":6,\"payload\":{}}", true, 6, "{}"},
      {"{\"payload\":{}}", true, -1, "{}"},
      {"{\"id\":\"7\",\"payload\":{}}", true, -1, "{}"},
      {"[]", false, -1, ""},
      {"{\"id\":1,\"payload\":\"text\"}", false, -1, ""},
      {"{\"id\":1}", false, -1, ""},
      {"{\"id\":1,\"payload\":{}", false, -1, ""},
      {"", false, -1, ""},
  };
  for (const auto& c : cases) {
    const std::string path = folder + "/entry.json";
    ASSERT_TRUE(pm::test::writeFile(path, c.content));
    // The start value shows when id is left alone: failing rows expect -1 even where the content
    // has an id of 1.
    double id = -1;
    std::string payload;
    EXPECT_EQ(c.ok, pm::feedback::readOutboxEntry(path, &id, &payload)) << c.content;
    EXPECT_EQ(c.id, id) << c.content;
    EXPECT_EQ(c.payload, payload) << c.content;
  }
  EXPECT_FALSE(pm::feedback::readOutboxEntry(folder + "/missing.json", nullptr, nullptr));
  EXPECT_TRUE(pm::feedback::removeOutboxEntry(folder + "/entry.json"));
  EXPECT_FALSE(pm::feedback::removeOutboxEntry(folder + "/entry.json"));
}

// The hook is told only which step is running, so the step that should fail reaches it through
// this global. Returning ENOSPC fails that step as a full disk would; 0 lets it go on.
int failStep = -1;
int failingHook(pm::AtomicWriteStep step, std::size_t*) {
  return int(step) == failStep ? ENOSPC : 0;
}

TEST(FeedbackOutbox, AFailedWriteLeavesNoTemporaryAndAKilledWritersGoesAtTheNextWrite) {
  const std::string folder = pm::test::makeTempDir("fail");
  for (pm::AtomicWriteStep step :
       {pm::AtomicWriteStep::Write, pm::AtomicWriteStep::Sync, pm::AtomicWriteStep::Rename}) {
    // Failing at each step in turn checks the cleanup both before and after the temporary file has
    // its content.
    failStep = int(step);
    pm::setAtomicWriteFaultHook(failingHook);
    EXPECT_FALSE(pm::feedback::enqueue(folder, 1, 2, "{}", "00000001")) << int(step);
    pm::setAtomicWriteFaultHook(nullptr);
    EXPECT_TRUE(pm::test::namesIn(folder).empty()) << int(step);
  }
  // What a killed writer left behind goes with the next write.
  ASSERT_TRUE(pm::test::writeFile(folder + "/000000000000001-1-0000000A.json.tmp", "{\"id\":"));
  ASSERT_TRUE(pm::feedback::enqueue(folder, 3, 4, "{}", "00000002"));
  // The leftover has another time, id and tag than the new entry, so it was removed as such and
  // not just overwritten.
  EXPECT_EQ(std::vector<std::string>{"000000000000004-3-00000002.json"}, pm::test::namesIn(folder));
  // No folder can be made under a file.
  ASSERT_TRUE(pm::test::writeFile(folder + "/file", "x"));
  EXPECT_FALSE(pm::feedback::enqueue(folder + "/file/outbox", 1, 2, "{}", "00000001"));
  // An empty folder name is refused, just as listOutbox gives an empty list for it.
  EXPECT_FALSE(pm::feedback::enqueue("", 1, 2, "{}", "00000001"));
}

} // namespace
