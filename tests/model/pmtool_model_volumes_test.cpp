// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool model run over a fixture volume table: a card unplugged, plugged back (or back under
// another mount point) and the program restarted, each change told to the model.
#include "tests/model/folder_manager_fixture.h"

#include <sstream>

namespace {

// Plays a memory card with an ordinary temp folder and two small tables that describe it as a
// mounted volume, then runs pmtool model over them. The CardRun constructor creates the card's
// photos, and run() fills in the script, writes the tables and keeps the exit status and output.
// The scripts rename the folder as well as naming the mount change, so the files vanish and return
// along with the volume. The tests then compare logs, favorites and displayed lists by position.
std::vector<std::string> scriptLines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// The status stays -1 if run() stops at one of its own assertions. Those return from run() alone,
// so the tests check the status before reading the output.
struct CardRun {
  std::string media, card, out;
  int status = -1;

  // Runs the script (with @CARD standing for the card's mount point and @MEDIA for its folder).
  void run(std::string script) {
    // The search goes on after the inserted path, so text that was just put in is not scanned
    // again. For example, "@CARD/Photos" becomes the card's folder followed by "/Photos".
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"@CARD", card}, {"@MEDIA", media}})
      for (size_t at = script.find(name); at != std::string::npos; at = script.find(name, at + value.size()))
        script.replace(at, name.size(), value);
    const std::string dir = pm::test::makeTempDir("script");
    ASSERT_TRUE(pm::test::writeFile(dir + "/steps.txt", script));
    // Two mounts in the format of the kernel's mountinfo: the root, and the card as its child. The
    // source /dev/sdc1 links the card to its entry in the devices table, which supplies the UUID
    // and label.
    ASSERT_TRUE(pm::test::writeFile(dir + "/mountinfo", "27 1 259:2 / / rw - ext4 /dev/root rw\n"
                                                        "60 27 8:33 / " +
                                                            card + " rw - ext4 /dev/sdc1 rw\n"));
    ASSERT_TRUE(pm::test::writeFile(
        dir + "/devices", "{\"/dev/sdc1\": {\"uuid\": \"1234abcd-0000-4000-8000-000000000001\", \"label\": "
                          "\"CARD\", \"removable\": true}}"));
    // The home lies in the temp folder made for this call, so separate runs do not share one,
    // while the restart step inside a script keeps the same one.
    status = pm::test::run({pm::test::binPath("pmtool"), "model", "--mountinfo", dir + "/mountinfo", "--devices",
                            dir + "/devices", "--home", dir + "/home", "run", dir + "/steps.txt"},
                           &out);
  }
  // Failures are recorded with EXPECT because the fatal ASSERT macros return from the function,
  // which a constructor does not allow.
  CardRun() {
    media = pm::test::makeTempDir("media");
    card = media + "/CARD";
    std::string log;
    EXPECT_EQ(pm::test::run({"mkdir", "-p", card + "/Photos/2024"}, &log), 0) << log;
    for (const char* name : {"/IMG_1.jpg", "/IMG_2.jpg"})
      EXPECT_TRUE(pm::test::writeFile(card + "/Photos/2024" + name, pm::model::testing::jpegBytes()));
  }
};

TEST(PmtoolModelVolumes, UnplugReplugAndRestartReopenTheFolder) {
  CardRun r;
  // The folder is moved away before the unmount step and moved back before the mount step, so the
  // disk already matches each change when the model is told of it.
  r.run("favorite @CARD/Photos\nopen @CARD/Photos/2024\nidle\n"
        "rename @CARD @MEDIA/away\nunmount @CARD\nidle\nfavorites\n"
        "rename @MEDIA/away @CARD\nmount @CARD\nidle\nfavorites\n"
        "restart\nidle\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // The newline after the path keeps a longer path, such as one ending in CARD1, from matching.
  const size_t gone = r.out.find("log disco scollegato: " + r.card + "\n");
  const size_t back = r.out.find("log disco collegato: " + r.card + "\n");
  ASSERT_NE(gone, std::string::npos) << r.out;
  ASSERT_NE(back, std::string::npos) << r.out;
  EXPECT_LT(gone, back);
  const std::vector<std::string> favorites = scriptLines(r.out, "favorites ");
  ASSERT_EQ(favorites.size(), 2u) << r.out;
  // The favorite stays listed while the card is away and only its state changes, from offline to
  // folder once it is back.
  EXPECT_EQ(favorites[0], "favorites [{\"path\":\"" + r.card + "/Photos\",\"state\":\"offline\"}]");
  EXPECT_EQ(favorites[1], "favorites [{\"path\":\"" + r.card + "/Photos\",\"state\":\"folder\"}]");
  const std::vector<std::string> displayed = scriptLines(r.out, "displayed ");
  // One each for the open, the unplugging, the return and the restart; the second is the empty
  // one, which the loop below leaves out.
  ASSERT_EQ(displayed.size(), 4u) << r.out;
  EXPECT_NE(displayed[1].find("\"displayed\":[]"), std::string::npos) << "no shadow: an empty grid";
  for (size_t i : {0, 2, 3}) {
    EXPECT_EQ(displayed[i].rfind("displayed {\"folder\":\"" + r.card + "/Photos/2024\"", 0), 0u) << displayed[i];
    EXPECT_NE(displayed[i].find("IMG_2.jpg"), std::string::npos) << displayed[i];
  }
}

TEST(PmtoolModelVolumes, TheCardBackElsewhereIsFollowedAcrossARestart) {
  CardRun r;
  // The card's folder comes back as CARD1, and the mount step names both the old and the new mount
  // point. The favorite and the open folder were given under the old one.
  r.run("favorite @CARD/Photos\nopen @CARD/Photos/2024\nidle\n"
        "rename @CARD @MEDIA/away\nunmount @CARD\nidle\n"
        "rename @MEDIA/away @MEDIA/CARD1\nmount @CARD @MEDIA/CARD1\nidle\nfavorites\n"
        "restart\nidle\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string card1 = r.media + "/CARD1";
  EXPECT_NE(r.out.find("log disco collegato: " + card1 + "\n"), std::string::npos) << r.out;
  const std::vector<std::string> favorites = scriptLines(r.out, "favorites ");
  ASSERT_EQ(favorites.size(), 1u) << r.out;
  // The favorite now has the new path and is a reachable folder, without having been added again.
  EXPECT_EQ(favorites[0], "favorites [{\"path\":\"" + card1 + "/Photos\",\"state\":\"folder\"}]")
      << "one UUID at another mount point";
  EXPECT_NE(r.out.find("log preferiti spostati da " + r.card + " a " + card1 + ": il disco e' tornato altrove\n"),
            std::string::npos)
      << r.out;
  const std::vector<std::string> displayed = scriptLines(r.out, "displayed ");
  ASSERT_EQ(displayed.size(), 4u) << r.out;
  // The last list comes after the restart, so the folder reopened then is the one under the new
  // mount point.
  EXPECT_EQ(displayed[3].rfind("displayed {\"folder\":\"" + card1 + "/Photos/2024\"", 0), 0u) << displayed[3];
}

} // namespace
