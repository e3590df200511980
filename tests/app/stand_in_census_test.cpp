// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a folder of every kind it shows: once its cache is idle, every stand-in it
// logged and every slot its start-up census names still standing in must belong to a subsystem
// that is not built yet. A stand-in of a built owner means a slot the program forgot to fill.
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace std::chrono_literals;

// Every slot allowed to stand in, with the unbuilt subsystem whose arrival fills it. Every
// subsystem is built: none may stand in.
const std::map<std::string, std::string>& allowedStandIns() {
  static const std::map<std::string, std::string> table;
  return table;
}

TEST(StandInCensus, EveryStandInOfTheRunningProgramBelongsToAnUnbuiltSubsystem) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;
  pm::test::TestDisplay display(1920, 1080, true);
  ASSERT_TRUE(display.ok()) << display.error();

  pm::test::app::AppRun app({photos.folder});
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_TRUE(app.waitForLogPrefix("[app] stand-ins at start (", 180s)) << app.output();
  ASSERT_TRUE(app.waitForCacheIdle("photos", 400s)) << app.output();
  EXPECT_FALSE(pm::test::app::filesBelow(app.cacheFolder()).empty());

  const std::vector<std::string> messages = app.logMessages();
  size_t count = 0;
  const auto census = pm::test::app::censusNames(messages, &count);
  ASSERT_TRUE(census);
  EXPECT_EQ(census->size(), count);
  std::vector<std::string> seen = pm::test::app::standInNames(messages);
  seen.insert(seen.end(), census->begin(), census->end());
  const auto& allowed = allowedStandIns();
  for (const std::string& name : seen)
    EXPECT_TRUE(allowed.count(name))
        << "\"" << name
        << "\" stands in, and no unbuilt subsystem is listed for it: when its owner is built, "
        << "win/app must fill the slot; else list it here with the subsystem that will replace it";
  // A stand-in is logged once per name, however often it is called.
  for (const std::string& name : pm::test::app::standInNames(messages)) {
    const std::string line = "stand-in: " + name;
    size_t lines = 0;
    for (const std::string& m : messages) {
      const size_t at = m.find(line);
      const size_t end = at + line.size();
      lines += at != std::string::npos && (end == m.size() || m[end] == ' ');
    }
    EXPECT_EQ(lines, 1u) << name;
  }
  // Entries that neither stood in nor appear in the census were filled meanwhile: the list should
  // lose them.
  for (const auto& [name, subsystem] : allowed)
    if (std::find(seen.begin(), seen.end(), name) == seen.end())
      std::printf("note: \"%s\" (%s) no longer stands in\n", name.c_str(), subsystem.c_str());

  EXPECT_EQ(app.stop(), 0) << app.output();
  EXPECT_TRUE(app.waitForLogPrefix("[app] exit", 1s));
}

} // namespace
