// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool model run over a generated tree: the change masks of each open, the timing lines and
// the displayed lists.
#include "tests/model/folder_manager_fixture.h"

#include <sstream>

namespace {

// Drives pmtool model with a script over a small tree and checks the printed lines for changes,
// logs and displayed lists. The lines are filtered by prefix in the order they were printed, so
// neighbours in the filtered list need not be neighbours in the output. The second test covers a
// script that contains an unknown step.
std::vector<std::string> outputLines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

TEST(PmtoolModel, OpenUpBackForwardOverAGeneratedTree) {
  // The helper is asked for no photos and two subfolders; the photos are then placed in a and b by
  // hand.
  const std::string root = pm::model::testing::makePhotoFolder("tree", 0, {"a", "b"});
  for (const char* name : {"/a/IMG_1.jpg", "/a/IMG_2.jpg", "/b/IMG_3.jpg"})
    ASSERT_TRUE(pm::test::writeFile(root + name, pm::model::testing::jpegBytes()));
  const std::string script = pm::test::makeTempDir("script") + "/steps.txt";
  // The four moves visit a, the root, a again and the root again. Each is followed by idle before
  // the next step, and the sort and group steps share one idle.
  ASSERT_TRUE(pm::test::writeFile(script, "# open, up, back, forward\n"
                                          "favorite " +
                                              root +
                                              "\n"
                                              "open " +
                                              root +
                                              "/a\nidle\n"
                                              "up\nidle\n"
                                              "back\nidle\n"
                                              "forward\nidle\n"
                                              "sort size\ngroup folder\nidle\n"));
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "model", "run", script}, &out), 0) << out;

  // Every open: 16|16384, at once followed by 64, then the scan's bits.
  const std::vector<std::string> changes = outputLines(out, "change ");
  int opens = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    if (changes[i] != "change 16|16384") continue;
    ++opens;
    // Stops the test before the next line would read past the end, should an open be the last
    // change printed.
    ASSERT_LT(i + 1, changes.size());
    EXPECT_EQ(changes[i + 1], "change 64");
  }
  EXPECT_EQ(opens, 4);
  // The newline in the searched text matters: "change 4" alone would also match "change 4|8" or
  // "change 4096".
  EXPECT_NE(out.find("change 4\n"), std::string::npos) << out;     // busy
  EXPECT_NE(out.find("change 8192\n"), std::string::npos) << out;  // published
  EXPECT_NE(out.find("change 2048\n"), std::string::npos) << out;  // displayed
  EXPECT_NE(out.find("change 65536\n"), std::string::npos) << out; // sort order
  EXPECT_NE(out.find("change 256\n"), std::string::npos) << out;   // grouping
  EXPECT_EQ(outputLines(out, "log OPEN ").size(), 4u) << out;
  // Folder a is opened twice, by the open step and by back, with its two photos each time.
  EXPECT_EQ(outputLines(out, "log OPEN a: 2 elementi").size(), 2u) << out;

  const std::vector<std::string> displayed = outputLines(out, "displayed ");
  // Four come from the moves and one from the sort and group steps together.
  ASSERT_EQ(displayed.size(), 5u) << out;
  // The complete line is compared, which fixes the order of the fields, the order of the photos
  // and the empty sections while no grouping is set.
  EXPECT_EQ(displayed[0], "displayed {\"folder\":\"" + root + "/a\",\"displayed\":[" +
                              "{\"kind\":\"image\",\"name\":\"IMG_1.jpg\",\"path\":\"" + root +
                              "/a/IMG_1.jpg\"}," + "{\"kind\":\"image\",\"name\":\"IMG_2.jpg\",\"path\":\"" +
                              root + "/a/IMG_2.jpg\"}],\"sections\":[]}");
  // After up the grid shows the root, where a is an item of kind folder.
  EXPECT_NE(displayed[1].find("{\"kind\":\"folder\",\"name\":\"a\",\"path\":\"" + root + "/a\"}"),
            std::string::npos);
}

TEST(PmtoolModel, AnUnknownStepIsAUsageError) {
  const std::string script = pm::test::makeTempDir("bad") + "/steps.txt";
  ASSERT_TRUE(pm::test::writeFile(script, "idle\njump /x\n"));
  std::string out;
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "model", "run", script}, &out), 2);
  EXPECT_NE(out.find("line 2: unknown step: jump /x"), std::string::npos) << out;
}

} // namespace
