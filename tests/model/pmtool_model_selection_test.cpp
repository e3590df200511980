// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool model run with the selection and search steps: a search shown and closed, a held
// photo that appears with a rescan, and a renamed photo followed.
#include "tests/model/folder_manager_fixture.h"

#include <sstream>

namespace {

// Writes a list of steps to a script, lets one pmtool model run carry them out, and checks the
// selection and the displayed grid from the lines it prints. The lines are picked out by their
// prefix and then compared by position. A step added to the script that prints another such line
// therefore shifts the indexes used below.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// The whole line is compared, so a selected folder or a multiple selection would fail the test as
// well.
std::string selectionLine(const std::string& image) {
  return "selection {\"image\":\"" + image + "\",\"folder\":null,\"multi\":[]}";
}

TEST(PmtoolModelSelection, SearchHoldAndRenameSteps) {
  using namespace std::string_literals;
  const std::string dir = pm::model::testing::makePhotoFolder("steps", 3);
  const std::string a = dir + "/IMG_0001.jpg", b = dir + "/IMG_0002.jpg", c = dir + "/IMG_0003.jpg";
  const std::string script = pm::test::makeTempDir("script") + "/steps.txt";
  std::string steps;
  // The list needs one element type, hence the s suffix on the plain literals beside the joined
  // strings.
  for (const std::string& line :
       {"open " + dir, "idle"s, "select " + a, "search mare " + b + " /elsewhere/x.jpg", "idle"s,
        "select " + b, "search-ordered cielo " + c + " " + b, "idle"s, "clear-search"s, "idle"s, "selection"s,
        "validate"s,
        // a photo that a rescan brings
        "hold " + dir + "/new.jpg 30", "mark " + dir + "/new.jpg", "rescan"s, "idle"s, "selection"s,
        // a photo given a new name
        "rename-photo " + c + " " + dir + "/Mare.jpg", "selection"s, "rescan"s, "idle"s, "selection"s})
    steps += line + "\n";
  ASSERT_TRUE(pm::test::writeFile(script, steps));
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "model", "run", script}, &out), 0) << out;

  // The photo under /elsewhere counts too, although it lies outside the open folder.
  EXPECT_EQ(linesStartingWith(out, "log presentSearch: \"mare\" -> 2 foto in griglia").size(), 1u) << out;
  EXPECT_EQ(linesStartingWith(out, "log clearSearch: la griglia torna alla cartella").size(), 1u) << out;
  const std::vector<std::string> displayed = linesStartingWith(out, "displayed ");
  // The first four are the opened folder, the two searches and the folder again after
  // clear-search; the other two come from the steps after that.
  ASSERT_EQ(displayed.size(), 6u) << out;
  const auto image = [](const std::string& path) {
    return "{\"kind\":\"image\",\"name\":\"" + pm::path::lastComponent(path) + "\",\"path\":\"" + path +
           "\"}";
  };
  EXPECT_NE(displayed[1].find(image(b) + "," + image("/elsewhere/x.jpg")), std::string::npos) << "sorted";
  // Here c comes before b, the reverse of name order, so the list was not sorted.
  EXPECT_NE(displayed[2].find(image(c) + "," + image(b)), std::string::npos) << "kept in its order";
  EXPECT_NE(displayed[3].find(image(a) + "," + image(b) + "," + image(c)), std::string::npos) << "the folder";

  const std::vector<std::string> selections = linesStartingWith(out, "selection ");
  ASSERT_EQ(selections.size(), 4u) << out;
  // The script selected b during the first search, but closing the search brings back a.
  EXPECT_EQ(selections[0], selectionLine(a)) << "the photo from before the first search";
  // The hold names a file that does not exist yet. The mark step creates it, and the rescan then
  // finds it and selects it.
  EXPECT_EQ(selections[1], selectionLine(dir + "/new.jpg"));
  // The selection already carries the new name before the rescan, and the next line checks that
  // the rescan keeps it.
  EXPECT_EQ(selections[2], selectionLine(dir + "/Mare.jpg"));
  EXPECT_EQ(selections[3], selectionLine(dir + "/Mare.jpg"));
  EXPECT_EQ(linesStartingWith(out, "valid true").size(), 1u) << out;
  EXPECT_FALSE(linesStartingWith(out, "selected ").empty());
}

} // namespace
