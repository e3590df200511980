// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a photo's develop for the develop tools: the sidecar's, the neutral one without a
// sidecar, the editor's own while the photo is open there (unsaved edits included).
#include "editor/develop_sidecar.h"
#include "editor/mcp_develop_read.h"
#include "tests/editor/controller_test_support.h"
#include "tests/mcp/develop_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_test;
using vxjson::JsonValue;

class DevelopReadTest : public ControllerTest {
protected:
  void SetUp() override {
    ControllerTest::SetUp();
    pm::services::install(&service);
    dir = pm::test::makeTempDir("develop-read");
    photo = dir + "/a.jpg";
    ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  }
  void TearDown() override {
    pm::services::install(static_cast<pm::services::Editor*>(nullptr));
    ControllerTest::TearDown();
  }
  develop_test::ControllerEditorService service;
  std::string dir, photo;
};

TEST_F(DevelopReadTest, TheSidecarsDevelopOrTheNeutralOne) {
  std::string reason = "stale";
  const std::optional<JsonValue> none = pm::editor::mcp::readDevelop(photo, reason);
  ASSERT_TRUE(none) << reason;
  EXPECT_EQ(reason, "");
  EXPECT_EQ(none->dumpSorted(), pm::editor::mcp::neutralDevelop().dumpSorted());
  EXPECT_EQ(pm::editor::mcp::sidecarText(photo), "");

  ns::Dict develop = pm::editor::developFromSidecar(std::nullopt);
  develop.set("cr.adj.n", ns::Any(int64_t(1)));
  develop.set("cr.adj.0", ns::Any(0.5));
  develop.set("cr.lutPath", ns::Any(std::string("/luts/warm.cube")));
  ASSERT_EQ(pm::editor::writeDevelopToSidecar(photo, develop), "");
  const std::optional<JsonValue> written = pm::editor::mcp::readDevelop(photo, reason);
  ASSERT_TRUE(written) << reason;
  EXPECT_EQ(written->find("cr.adj.0")->number, 0.5);
  EXPECT_EQ(written->getString("cr.lutPath"), "/luts/warm.cube");
  EXPECT_EQ(pm::editor::mcp::sidecarText(photo), pm::test::readFile(dir + "/a.xmp"));
  EXPECT_NE(pm::editor::mcp::sidecarText(photo).find("0.5"), std::string::npos);

  // Only texts and numbers are members of the develop object; booleans become numbers.
  ns::Dict kinds{{"cr.a", ns::Any(true)},
                 {"cr.b", ns::Any(std::string("t"))},
                 {"cr.c", ns::Any(uint64_t(7))},
                 {"cr.d", ns::Any(std::vector<ns::Any>{ns::Any(1.0)})},
                 {"cr.e", ns::Any()}};
  EXPECT_EQ(pm::editor::mcp::developToJson(kinds).dumpSorted(), R"({"cr.a":1,"cr.b":"t","cr.c":7})");

  // A photo the editor does not open gives its refusal.
  ASSERT_TRUE(pm::test::writeFile(dir + "/clip.mp4", "x"));
  EXPECT_FALSE(pm::editor::mcp::readDevelop(dir + "/clip.mp4", reason));
  EXPECT_EQ(reason, "The editor does not open videos or audio files.");
}

TEST_F(DevelopReadTest, AnOpenPhotoIsReadWithItsUnsavedEdits) {
  pm::editor::open(photo);
  Controller* shared = Controller::existing();
  ASSERT_NE(shared, nullptr);
  shared->renderFunction = renderer.function();
  ASSERT_TRUE(pm::editor::detail::isOpen());
  shared->writeUndoName_change("Exposure", [](ns::Dict& d) { d.set("cr.x", ns::Any(2.0)); });
  std::string reason;
  const std::optional<JsonValue> open = pm::editor::mcp::readDevelop(photo, reason);
  ASSERT_TRUE(open) << reason;
  ASSERT_TRUE(open->find("cr.x"));
  EXPECT_EQ(open->find("cr.x")->number, 2);
  // Cancelled, the photo is read from its sidecar again (it has none on disk).
  shared->close(true);
  runPosted();
  ASSERT_FALSE(pm::editor::detail::isOpen());
  const std::optional<JsonValue> closed = pm::editor::mcp::readDevelop(photo, reason);
  ASSERT_TRUE(closed) << reason;
  EXPECT_EQ(closed->dumpSorted(), pm::editor::mcp::neutralDevelop().dumpSorted());
  pm::test::eventually([&] {
    queue->pump();
    return !shared->inFlight;
  });
}

} // namespace
