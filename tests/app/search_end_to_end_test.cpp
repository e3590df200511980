// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a folder of ten photos that ImageMagick and exiftool wrote and a sign with
// text: the walk puts them in the search index, their metadata is read, the sign's text is read
// by the vision analysis, and queries typed into the grid's search field show the photos they
// name.
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Ctrl+F, then the search field's text selected, once the program has said the field has the
// focus: keys typed before that would reach the grid (a digit rates the photo). Pressed again
// while the field is not there yet. Once focused, the field keeps the focus (it takes Ctrl+F as
// its own key then).
bool focusSearchField(pm::test::app::AppRun& app) {
  auto focusedCount = [&] {
    size_t n = 0;
    for (const std::string& m : app.logMessages()) n += m.find("[browser] search field focused") != std::string::npos;
    return n;
  };
  for (int attempt = 0; attempt < 10; ++attempt) {
    const size_t before = focusedCount();
    if (!app.sendKeys({"ctrl+f"})) return false;
    pm::test::eventually([&] { return focusedCount() != before; }, std::chrono::milliseconds(50),
                         std::chrono::seconds(before == 0 ? 10 : 1));
    if (focusedCount() > 0) return app.sendKeysToFocused({"ctrl+a"});
  }
  return false;
}

TEST(SearchEndToEnd, TheOpenFolderIsIndexedAndTypedQueriesShowItsPhotos) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  const std::string folder = pm::test::makeTempDir("search-app") + "/photos";
  ASSERT_EQ(pm::test::run({"mkdir", "-p", folder}), 0);
  for (int i = 0; i < 10; ++i) {
    const std::string photo = folder + "/sunset_" + std::to_string(i) + ".jpg";
    const std::string colour = "rgb(" + std::to_string(20 * i) + ",90,160)";
    ASSERT_EQ(pm::test::run({"convert", "-size", "96x64", "xc:" + colour, photo}), 0);
    // Three were taken in 2021; the others carry no capture date.
    if (i < 3)
      ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original",
                               "-DateTimeOriginal=2021:06:0" + std::to_string(i + 1) + " 10:00:00", photo}),
                0);
  }
  ASSERT_EQ(
      pm::test::run({"convert", "-size", "600x240", "xc:white", "-font",
                     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "-pointsize", "56", "-fill", "black",
                     "-gravity", "center", "-annotate", "+0+0", "HELLO WORLD", folder + "/sign.png"}),
      0);
  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();

  pm::test::app::AppRun app({folder});
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_TRUE(app.waitForLogPrefix("[model] search: index ", 120s)) << app.output();
  ASSERT_TRUE(app.waitForLog(
      [](const std::string& m) {
        return m.find("SearchIndexer: +11 new files from the walk of photos (batch of 11)") !=
               std::string::npos;
      },
      120s))
      << app.output();
  ASSERT_TRUE(app.waitForCacheIdle("photos", 400s)) << app.output();

  struct Query {
    const char* text;
    int hits;
  };
  // A word of the names, then a year that only the photos' metadata gives.
  for (const Query& q : {Query{"sunset", 10}, Query{"2021", 3}}) {
    SCOPED_TRACE(q.text);
    ASSERT_TRUE(focusSearchField(app)) << app.output();
    ASSERT_TRUE(app.typeText(q.text));
    ASSERT_TRUE(app.sendKeysToFocused({"Return"}));
    const std::string expected =
        std::string("presentSearch: \"") + q.text + "\" -> " + std::to_string(q.hits) + " ";
    EXPECT_TRUE(
        app.waitForLog([&](const std::string& m) { return m.find(expected) != std::string::npos; }, 60s))
        << app.output();
  }
  // The sign's text, once the vision pass has read it (it runs after the metadata, while the
  // program is idle): asked again until it is there.
  bool found = false;
  for (int attempt = 0; attempt < 24 && !found; ++attempt) {
    ASSERT_TRUE(focusSearchField(app)) << app.output();
    ASSERT_TRUE(app.typeText("hello"));
    ASSERT_TRUE(app.sendKeysToFocused({"Return"}));
    found = app.waitForLog(
                   [](const std::string& m) {
                     return m.find("presentSearch: \"hello\" -> 1 ") != std::string::npos;
                   },
                   5s)
                .has_value();
  }
  EXPECT_TRUE(found) << app.output();
  EXPECT_EQ(app.stop(), 0);
}

} // namespace
