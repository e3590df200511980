// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-ins' once-per-name line, their function-slot stubs, and the census of a table's empty
// slots.
#include "foundation/log.h"
#include "foundation/stand_ins.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string logText() {
  return pm::test::readFile(pm::log::filePath());
}

bool contains(const pm::standin::Names& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(StandIns, ANameLogsOnceWithTheFirstCallsDetailOnly) {
  pm::standin::announce("testcat", "pm::test::once", "first.jpg");
  pm::standin::announce("testcat", "pm::test::once", "second.jpg");
  pm::standin::name("pm::test::once").announce("othercat");
  const std::string log = logText();
  // The count covers all three calls, including the one through the name object under another
  // category. The search text has no end mark, so a longer name starting with it would be counted
  // too.
  EXPECT_EQ(occurrences(log, "stand-in: pm::test::once"), 1u) << log;
  EXPECT_NE(log.find("[testcat] stand-in: pm::test::once first.jpg\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("second.jpg"), std::string::npos);
  EXPECT_TRUE(pm::standin::name("pm::test::once").said());
  EXPECT_TRUE(contains(pm::standin::announced(), "pm::test::once"));
  // One object per name.
  EXPECT_EQ(&pm::standin::name("pm::test::once"), &pm::standin::name(std::string("pm::test::") + "once"));
}

TEST(StandIns, ForgettingLetsANameLogAgain) {
  pm::standin::announce("testcat", "pm::test::again");
  // Forgetting clears the mark that said() reports but leaves the line already in the log, so the
  // count below is 2.
  pm::standin::forgetAnnouncedForTesting();
  EXPECT_FALSE(pm::standin::name("pm::test::again").said());
  pm::standin::announce("testcat", "pm::test::again");
  EXPECT_EQ(occurrences(logText(), "stand-in: pm::test::again"), 2u);
}

TEST(StandIns, AStubAnnouncesAndAnswersWithItsAnswerOrTheEmptyValue) {
  std::function<std::optional<int>(const std::string&)> empty;
  pm::standin::fill(empty, "testcat", "pm::test::emptyAnswer");
  EXPECT_EQ(empty("x"), std::nullopt);
  std::function<int(int, std::function<void(bool)>)> answering;
  // The answer receives the call's own arguments: 41 gives 42, and the callback is run with false.
  // As result starts out true, only the callback can have made it false.
  pm::standin::fill(answering, "testcat", "pm::test::answering", [](int v, std::function<void(bool)> done) {
    if (done) done(false);
    return v + 1;
  });
  bool called = false, result = true;
  EXPECT_EQ(answering(41, [&](bool ok) { called = true, result = ok; }), 42);
  EXPECT_TRUE(called);
  EXPECT_FALSE(result);
  // An empty callback reaches the answer as an empty std::function; without the check on done,
  // calling it would throw std::bad_function_call.
  answering(1, {});
  std::function<void()> nothing;
  pm::standin::fill(nothing, "testcat", "pm::test::nothing");
  nothing();
  nothing();
  const std::string log = logText();
  for (const char* name : {"pm::test::emptyAnswer", "pm::test::answering", "pm::test::nothing"})
    EXPECT_EQ(occurrences(log, std::string("stand-in: ") + name), 1u) << name;
  // A copied slot keeps its stand-in; a replaced one does not.
  const auto copy = answering;
  // This has to be an ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(pm::standin::standingIn(copy), nullptr);
  EXPECT_EQ(pm::standin::standingIn(copy)->text(), "pm::test::answering");
  answering = [](int v, std::function<void(bool)>) { return v; };
  EXPECT_EQ(pm::standin::standingIn(answering), nullptr);
  EXPECT_EQ(pm::standin::standingIn(std::function<void()>()), nullptr);
}

// A small table of each kind the layers keep: function slots with stubs, optional members that
// fall back to a stand-in when empty, and an object slot.
struct FakeTable {
  std::function<bool(const std::string&)> stubbed;
  std::function<void(int)> alsoStubbed;
  std::function<int()> real;
  std::function<double()> optionalMember; // empty: its stand-in answers
  bool objectInstalled = false;
};

// The function-local static is built on first use, so the table exists whenever the registered
// lambda asks for it, whatever the order of static initialization.
FakeTable& fakeTable() {
  static FakeTable table = [] {
    FakeTable t;
    pm::standin::fill(t.stubbed, "testcat", "pm::test::table::stubbed");
    pm::standin::fill(t.alsoStubbed, "testcat", "pm::test::table::alsoStubbed");
    t.real = [] { return 1; };
    return t;
  }();
  return table;
}

const bool fakeTableRegistered = pm::standin::registerTable("fake table", [](pm::standin::Names& out) {
  const FakeTable& t = fakeTable();
  pm::standin::addStandingIn(out, t.stubbed, t.alsoStubbed, t.real);
  // The flag beside a name tells whether the member is filled; the name is listed when it is
  // false.
  pm::standin::addEmpty(out, {{"pm::test::table::optionalMember", bool(t.optionalMember)}});
  // Here the flag means empty, hence the negation. One flag governs both names.
  pm::standin::addWhenEmpty(out, !t.objectInstalled,
                            {"pm::test::table::objectA", "pm::test::table::objectB"});
});

TEST(StandInCensus, ListsExactlyTheEmptySlotsOfATable) {
  ASSERT_TRUE(fakeTableRegistered);
  FakeTable& t = fakeTable();
  const FakeTable saved = t;
  using Names = pm::standin::Names;
  // The names come in the order the lambda adds them, not sorted. The slot real holds an ordinary
  // lambda and is not listed.
  EXPECT_EQ(
      pm::standin::census("fake table"),
      (Names{"pm::test::table::stubbed", "pm::test::table::alsoStubbed", "pm::test::table::optionalMember",
             "pm::test::table::objectA", "pm::test::table::objectB"}));
  // Filling slots one by one takes them off the list; nothing else changes.
  t.stubbed = [](const std::string&) { return true; };
  t.optionalMember = [] { return 2.0; };
  EXPECT_EQ(pm::standin::census("fake table"),
            (Names{"pm::test::table::alsoStubbed", "pm::test::table::objectA", "pm::test::table::objectB"}));
  t.alsoStubbed = [](int) {};
  t.objectInstalled = true;
  EXPECT_TRUE(pm::standin::census("fake table").empty());
  // The whole census holds every table's names once, sorted; calling a stand-in adds nothing to it.
  t = saved;
  t.alsoStubbed(3);
  const Names all = pm::standin::census();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // adjacent_find sees only neighbouring duplicates, so it proves uniqueness because the list is
  // sorted.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_TRUE(contains(all, "pm::test::table::stubbed"));
  EXPECT_TRUE(contains(all, "pm::test::table::objectB"));
  EXPECT_TRUE(contains(pm::standin::tables(), "fake table"));
  EXPECT_TRUE(pm::standin::census("no such table").empty());
}

} // namespace
