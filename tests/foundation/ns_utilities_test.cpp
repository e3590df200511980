// SPDX-License-Identifier: GPL-3.0-or-later
// Foundation utilities of the compatibility layer: clock, dates, UUIDs, main thread, path and
// text strings.
#include "foundation/compat/ns_strings.h"
#include "foundation/compat/ns_utilities.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the small system and string helpers, mostly by comparing results with tables of inputs.
// Two tests touch state that the whole process shares: one registers the main thread, which is not
// undone, and one rewrites TMPDIR and puts it back at the end. The clock test brackets the tested
// call between two readings of the system clock.
TEST(NsUtilities, AbsoluteTimeCountsFrom2001) {
  // The bounds come from the same clock, read to the nanosecond: time() reads the kernel's coarse
  // clock, which lags by up to a timer tick, so just after a second begins it can still give the
  // one before.
  auto since2001 = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) - ns::kSecondsFrom1970To2001 +
           static_cast<double>(ts.tv_nsec) / 1e9;
  };
  double before = since2001();
  double now = ns::absoluteTimeNow();
  double after = since2001();
  // A microsecond for the doubles' rounding (their step near 8e8 s is 0.12 µs).
  EXPECT_GE(now, before - 1e-6);
  EXPECT_LE(now, after + 1e-6);
  EXPECT_GT(now, 7e8); // later than 2023
}

TEST(NsUtilities, IsoDateStringTruncatesAfterMovingTo1970) {
  struct Case {
    double t;
    const char* expected;
  };
  // The time is first moved to the 1970 base and then cut: -0.5 becomes 978307199.5, then
  // 978307199, the last second of 2000. Before 1970 the cut goes up: -978307201.5 becomes -1.5,
  // then -1, which is 23:59:59 and not 23:59:58. 725760000 is 8400 days of 86400 s. Values that
  // are not finite or too large give an empty string.
  const Case cases[] = {
      {0.0, "2001-01-01T00:00:00Z"},
      {0.999, "2001-01-01T00:00:00Z"},
      {-0.5, "2000-12-31T23:59:59Z"},
      {-978307200.0, "1970-01-01T00:00:00Z"},
      {-978307201.5, "1969-12-31T23:59:59Z"}, // toward zero from the 1970 base, not floor
      {725760000.0 + 86399.9, "2024-01-01T23:59:59Z"},
      {std::nan(""), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {1e300, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(c.expected, ns::isoDateString(c.t));
  }
}

TEST(NsUtilities, UuidTextsAreUpperCaseVersion4AndDistinct) {
  auto wellFormed = [](const std::string& u) {
    // The length test comes first so that positions 14 and 19 exist. Position 14 holds the version
    // digit; position 19 holds the variant, whose top bits 10 allow only 8, 9, A or B.
    if (u.size() != 36 || u[14] != '4' || std::string("89AB").find(u[19]) == std::string::npos) return false;
    for (size_t i = 0; i < u.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      bool hex = (u[i] >= '0' && u[i] <= '9') || (u[i] >= 'A' && u[i] <= 'F');
      // The four dash positions must hold a dash and the others an upper-case hex digit; a
      // lower-case letter fails.
      if (dash ? u[i] != '-' : !hex) return false;
    }
    return true;
  };
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string u = ns::uuidString();
    EXPECT_TRUE(wellFormed(u)) << u;
    seen.insert(u);
  }
  // The set drops duplicates, so 64 entries mean that no two texts were equal.
  EXPECT_EQ(64u, seen.size());
}

TEST(NsUtilities, MainThreadIsAnyThreadUntilRegistered) {
  // Both flags start at the opposite of the expected answer, so a thread body that never ran would
  // fail the test.
  bool otherBefore = false, otherAfter = true;
  // Joining at once makes the thread's write visible before the flag is read.
  std::thread([&] { otherBefore = ns::isMainThread(); }).join();
  EXPECT_TRUE(otherBefore);
  EXPECT_TRUE(ns::isMainThread());

  // The 0 means nothing was registered yet, so this has to be the first registration in the
  // process.
  EXPECT_EQ(0u, ns::registerMainThread());
  EXPECT_TRUE(ns::isMainThread());
  std::thread([&] { otherAfter = ns::isMainThread(); }).join();
  EXPECT_FALSE(otherAfter);
  EXPECT_NE(0u, ns::registerMainThread()); // returns what was registered before
}

TEST(NsUtilities, ProcessorCountAndTemporaryDirectory) {
  EXPECT_GE(ns::processorCount(), 1u);
  // TMPDIR must be set and without a trailing slash when the test starts. The value is copied
  // because the setenv calls below may invalidate the pointer from getenv.
  std::string tmp = std::getenv("TMPDIR");
  EXPECT_EQ(tmp + "/", ns::temporaryDirectory());
  // A slash that is already there is not doubled.
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ("/var/tmp/", ns::temporaryDirectory());
  // An empty variable counts as unset, and both fall back to /tmp/.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ("/tmp/", ns::temporaryDirectory());
  unsetenv("TMPDIR");
  EXPECT_EQ("/tmp/", ns::temporaryDirectory());
  // Restores the variable for tests that run later in the same process.
  setenv("TMPDIR", tmp.c_str(), 1);
}

TEST(NsPathStrings, ComponentsAndExtensions) {
  struct Case {
    const char* path;
    const char* last;
    const char* extension;
    const char* parent;
    const char* withoutExtension;
  };
  // Trailing slashes are skipped when finding the last component and its parent, but stay when
  // only an extension is removed: "a/b/" is returned whole. A leading dot starts no extension, and
  // a dot in a folder name does not count. "name." has an empty extension, yet removing it drops
  // the dot.
  const Case cases[] = {
      {"/a/b.txt", "b.txt", "txt", "/a", "/a/b"},
      {"a/b/", "b", "", "a", "a/b/"},
      {"name", "name", "", "", "name"},
      {"/", "", "", "/", "/"},
      {"", "", "", "", ""},
      {"/x", "x", "", "/", "/x"},
      {"//x//", "x", "", "/", "//x//"},
      {"x.tar.gz", "x.tar.gz", "gz", "", "x.tar"},
      {".profile", ".profile", "", "", ".profile"},
      {"a/.rc", ".rc", "", "a", "a/.rc"},
      {"name.", "name.", "", "", "name"},
      {"a.b/c", "c", "", "a.b", "a.b/c"},
      {"a/b.c.d", "b.c.d", "d", "a", "a/b.c"},
      {"a\\b.c", "a\\b.c", "c", "", "a\\b"}, // a backslash is an ordinary byte
      {"/photos/IMG_1.CR3", "IMG_1.CR3", "CR3", "/photos", "/photos/IMG_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.last, ns::path::lastPathComponent(c.path));
    EXPECT_EQ(c.extension, ns::path::pathExtension(c.path));
    EXPECT_EQ(c.parent, ns::path::deletingLastPathComponent(c.path));
    EXPECT_EQ(c.withoutExtension, ns::path::deletingPathExtension(c.path));
  }
}

TEST(NsPathStrings, AppendingComponents) {
  struct Case {
    const char* path;
    const char* component;
    const char* expected;
  };
  // A slash is added unless the path is empty or already ends in one. The component is taken as it
  // is, so "a" and "/x" give "a//x", and an empty component leaves "a/".
  const Case cases[] = {
      {"/dir", "x", "/dir/x"}, {"a/b", "x", "a/b/x"}, {"a", "x", "a/x"},   {"a/", "x", "a/x"},
      {"", "x", "x"},          {"/", "x", "/x"},      {"a", "/x", "a//x"}, {"a", "", "a/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + c.component);
    EXPECT_EQ(c.expected, ns::path::appendingPathComponent(c.path, c.component));
  }
}

TEST(NsTextStrings, SplitJoinReplaceTrim) {
  using V = std::vector<std::string>;
  struct SplitCase {
    const char* text;
    const char* separator;
    V pieces;
  };
  // Every separator found adds a piece, so ones at the edges or side by side give empty strings:
  // "a,,b," has three commas and four pieces. Empty text gives one empty piece, and an empty
  // separator leaves the text whole.
  const SplitCase splits[] = {
      {"a,,b,", ",", {"a", "", "b", ""}}, {"", ",", {""}},      {"abc", "abc", {"", ""}},
      {"a--b-c", "--", {"a", "b-c"}},     {"a,b", "", {"a,b"}}, {"abc", "x", {"abc"}},
  };
  for (const SplitCase& c : splits) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.separator);
    EXPECT_EQ(c.pieces, ns::text::split(c.text, c.separator));
    if (*c.separator) {
      // With a non-empty separator, joining must restore the original text exactly, empty pieces
      // included.
      EXPECT_EQ(c.text, ns::text::joined(c.pieces, c.separator));
    }
  }
  EXPECT_EQ("", ns::text::joined({}, ","));
  EXPECT_EQ("a", ns::text::joined({"a"}, ","));

  struct ReplaceCase {
    const char* text;
    const char* target;
    const char* replacement;
    const char* expected;
  };
  // Matches are taken from the left without overlap, so "aaa" gives "b" and a remaining "a".
  // Replaced text is not searched again; otherwise "a" to "aa" would never end. An empty target
  // changes nothing.
  const ReplaceCase replaces[] = {
      {"aaa", "aa", "b", "ba"},  {"abc", "", "x", "abc"}, {"a.b.c", ".", "::", "a::b::c"},
      {"aa", "a", "aa", "aaaa"}, {"", "a", "b", ""},      {"xyz", "xyz", "", ""},
  };
  for (const ReplaceCase& c : replaces) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, ns::text::replacingOccurrences(c.text, c.target, c.replacement));
  }

  EXPECT_EQ("a b", ns::text::trimmed(" \ta b\t ", " \t"));
  EXPECT_EQ("", ns::text::trimmed(" \t \t", " \t"));
  EXPECT_EQ("xx", ns::text::trimmed("xx", ""));
  // The second argument is a set of characters, not a prefix; the "c" in the middle stays because
  // trimming stops at the first "b" from each end.
  EXPECT_EQ("bcb", ns::text::trimmed("abcba", "ac"));
}

TEST(NsTextStrings, IntValueAndAsciiCase) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Leading spaces and one sign are accepted, and reading stops at the first character that is not
  // a digit. Text without a leading number gives 0, and values beyond 32 bits stop at the nearest
  // limit.
  const Case cases[] = {
      {"42", 42},
      {"  -7x", -7},
      {"+3", 3},
      {"x1", 0},
      {"", 0},
      {"2147483648", 2147483647},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, ns::text::intValue(c.text));
  }
  // The bytes outside ASCII must pass unchanged, so the UTF-8 letter \xC3\x89 keeps its case.
  EXPECT_EQ("img_1.cr3 \xC3\x89", pm::text::asciiLowercase("IMG_1.CR3 \xC3\x89"));
  EXPECT_EQ("ABC\xC3\xA9Z", pm::text::asciiUppercase("abc\xC3\xA9z"));
}

} // namespace
