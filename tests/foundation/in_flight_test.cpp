// SPDX-License-Identifier: GPL-3.0-or-later
// The crash-in-flight marker: a process that crashes while it decodes a photo leaves the photo's
// path (whatever bytes it holds) for the next start, a plug-in's record wins over the decode it
// ran in, a crash with nothing in flight leaves nothing, the next start empties the marker, and a
// photo to skip is skipped once.
#include "foundation/in_flight.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>

namespace in_flight_test {

std::string markerFile() {
  static const std::string path = pm::test::makeTempDir("in-flight") + "/in-flight";
  return path;
}

// The death test's child: this run's marker and handler, then the crash.
void crashWhile(const char* photo, const char* plugin, int signal) {
  pm::inflight::openMarker(markerFile());
  pm::inflight::installFatalSignalHandler();
  std::optional<pm::inflight::DecodeScope> decoding;
  if (photo) decoding.emplace(photo);
  // What the OpenFX host's handler adds for a plug-in call, as it does before it hands on.
  if (plugin) pm::inflight::writePluginCrash(signal, plugin, "OfxImageEffectActionRender");
  std::raise(signal);
}

TEST(InFlightDeathTest, TheNextStartFindsWhatACrashInterrupted) {
  struct Case {
    const char* what;
    const char* photo;
    const char* plugin;
    int signal;
  };
  markerFile(); // made here, before the children fork: each finds the same file
  const Case cases[] = {
      {"a decode", "/photos/odd \\ name\nwith a line end\x01.dng", nullptr, SIGSEGV},
      {"a plug-in inside a decode", "/photos/a.jpg", "org.crasher", SIGABRT},
      {"nothing in flight", nullptr, nullptr, SIGBUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(crashWhile(c.photo, c.plugin, c.signal), "");
    const std::string text = pm::test::readFile(markerFile());
    const auto record = pm::inflight::openMarker(markerFile());
    if (!c.photo && !c.plugin) {
      EXPECT_FALSE(record) << text;
      continue;
    }
    ASSERT_TRUE(record) << text;
    EXPECT_EQ(record->signal, c.signal);
    EXPECT_GT(record->time, 1600000000);
    if (c.plugin) {
      EXPECT_EQ(record->kind, pm::inflight::Kind::pluginCall);
      EXPECT_EQ(record->plugin, c.plugin);
      EXPECT_EQ(record->action, "OfxImageEffectActionRender");
    } else {
      EXPECT_EQ(record->kind, pm::inflight::Kind::photoDecode);
      EXPECT_EQ(record->path, c.photo);
      EXPECT_NE(text.find("path=/photos/odd \\\\ name\\nwith a line end\\x01.dng\n"), std::string::npos)
          << text;
    }
    EXPECT_TRUE(pm::test::readFile(markerFile()).empty()) << "the start empties the marker for its own run";
    EXPECT_FALSE(pm::inflight::openMarker(markerFile())) << "a record is taken up once";
  }
}

TEST(InFlight, AMarkerTextThatHoldsNoRecordGivesNone) {
  for (const char* text :
       {"", "plovermark in-flight 1\nkind=decode\n", "plovermark in-flight 1\nkind=plug-in\n",
        "something else\nkind=decode\npath=/x\n", "plovermark in-flight 1\nkind=other\npath=/x\n"})
    EXPECT_FALSE(pm::inflight::parseMarker(text)) << text;
  const auto r =
      pm::inflight::parseMarker("plovermark in-flight 1\nkind=decode\nsignal=11\ntime=5\npath=/a\\x41b\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/aAb");
}

TEST(InFlight, APhotoToSkipIsSkippedOnce) {
  pm::inflight::skipOnce("/photos/x.heic");
  EXPECT_FALSE(pm::inflight::takeSkip("/photos/y.heic"));
  EXPECT_TRUE(pm::inflight::takeSkip("/photos/x.heic"));
  EXPECT_FALSE(pm::inflight::takeSkip("/photos/x.heic"));
}

} // namespace in_flight_test
