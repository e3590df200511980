// SPDX-License-Identifier: GPL-3.0-or-later
// The library's bounds in the running program, driven by the MCP TypeScript SDK's client
// (tests/mcp/client/confinement_client.mjs) through `plovermark --mcp-stdio`: system files, a
// folder beside the library, links leading out of it, a text file and a subfolder, through every
// tool family, resources/read, the selection and an editor whose photo's link is turned out of the
// library while it is open; nothing is written outside.
#include "tests/app/mcp_client_scenario.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every file below folder, by name.
std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(McpConfinementEndToEnd, AnAssistantActsOnlyInsideTheLibrary) {
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  ASSERT_TRUE(pm::test::haveProgram("convert"));
  const std::string root = pm::test::makeTempDir("confined");
  const std::string photos = root + "/photos", outside = root + "/outside", sub = photos + "/sub";
  fs::create_directories(sub);
  fs::create_directories(outside);
  const std::string inside = photos + "/inside.jpg", stranger = outside + "/stranger.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "96x64", "gradient:navy-orange", inside}), 0);
  ASSERT_EQ(pm::test::run({"convert", "-size", "96x64", "gradient:red-blue", stranger}), 0);
  const std::string linkOut = photos + "/link.jpg", linkPasswd = photos + "/passwd.jpg",
                    notes = photos + "/notes.txt";
  fs::create_symlink(stranger, linkOut);
  fs::create_symlink("/etc/passwd", linkPasswd);
  ASSERT_TRUE(pm::test::writeFile(notes, "not a photo\n"));
  // A link that leads through the hinge (beside the library, a link to its subfolder) to a photo
  // inside; the client turns the hinge to the outside folder, which has a photo of the same name.
  const std::string hinge = root + "/hinge", swing = photos + "/swing.jpg";
  fs::copy_file(inside, sub + "/swing.jpg");
  fs::copy_file(stranger, outside + "/swing.jpg");
  fs::create_directory_symlink(sub, hinge);
  fs::create_symlink(hinge + "/swing.jpg", swing);
  // The link the editor opens: to a photo of the subfolder, then turned to one outside.
  const std::string editing = photos + "/editing.jpg";
  fs::copy_file(inside, sub + "/editing.jpg");
  fs::copy_file(stranger, outside + "/editing.jpg");
  fs::create_symlink(sub + "/editing.jpg", editing);
  const std::vector<std::string> outsideBefore = filesBelow(outside);

  pm::test::app::expectMcpClientScenario(photos, "confinement_client.mjs",
                                         {photos, inside, outside, stranger, linkOut, linkPasswd, notes, sub,
                                          swing, hinge, outside + "/swing.jpg", editing, sub + "/editing.jpg",
                                          outside + "/editing.jpg"});

  // No sidecar or export anywhere outside; the photo inside got its sidecar.
  EXPECT_EQ(filesBelow(outside), outsideBefore);
  for (const char* system : {"/etc/passwd.xmp", "/etc/hosts.xmp", "/etc/passwd.png"})
    EXPECT_FALSE(fs::exists(system)) << system;
  EXPECT_FALSE(fs::exists(photos + "/notes.xmp"));
  EXPECT_FALSE(fs::exists(photos + "/link.xmp"));
  EXPECT_TRUE(fs::exists(photos + "/inside.xmp"));
  // The tools refused the selection once it led out: no sidecar, conversion, export or trashing.
  std::vector<std::string> swings;
  for (const std::string& name : filesBelow(photos))
    if (name.rfind("swing", 0) == 0) swings.push_back(name);
  EXPECT_EQ(swings, (std::vector<std::string>{"swing.jpg", "swing.jpg"}));
  // The editor's sidecar is the one its edits wrote while the link led inside, beside the link.
  EXPECT_TRUE(fs::exists(photos + "/editing.xmp"));
  EXPECT_FALSE(fs::exists(sub + "/editing.xmp"));
}

} // namespace
