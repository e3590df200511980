// SPDX-License-Identifier: GPL-3.0-or-later
// paste_develop: the clipboard checked before the families, a family id in the wrong case, the
// crop family alone, a photo open in the editor, a read-only share, and the one undo step.
#include "editor/mcp_develop_read.h"
#include "editor/settings_clipboard.h"
#include "tests/mcp/develop_test_support.h"
#include "xmp/sidecar_manager.h"
#include "xmp/undo_store.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using pm::mcp::ToolResult;
using vxjson::JsonValue;

// Records the undo steps that pastes open, so the test can count them and play their saved states
// back onto the sidecars.
class DevelopPasteTest : public develop_test::DevelopToolsTest {
protected:
  void SetUp() override {
    DevelopToolsTest::SetUp();
    recordUndoSteps(store, gestures);
  }
  void TearDown() override {
    // Both settings would outlast the test if they were not reset here. The opener works on
    // `store` and `gestures`, which are destroyed with this fixture, and TearDown runs even when
    // an ASSERT ended the test early.
    pm::xmp::setUndoTransactionOpener(nullptr);
    pm::xmp::setReadOnlySharedFolders({}, {});
    DevelopToolsTest::TearDown();
  }
  // `families` is JSON text, a list or a single string; empty leaves the member out, which asks
  // for a whole paste. The paths go in after the parse, because the parse fills `a`.
  JsonValue pasteArgs(const std::vector<std::string>& paths, const std::string& families) {
    JsonValue a = JsonValue::object();
    if (!families.empty()) {
      EXPECT_TRUE(vxjson::parse(R"({"families": )" + families + "}", &a));
    }
    JsonValue list = JsonValue::array();
    for (const std::string& p : paths) list.push(JsonValue::fromString(p));
    a.set("paths", std::move(list));
    return a;
  }
  pm::xmp::SidecarUndoStore store{pm::test::makeTempDir("paste-undo")};
  std::vector<pm::xmp::SidecarUndoGesture> gestures;
};

TEST_F(DevelopPasteTest, TheClipboardOntoPhotos) {
  const std::string b = dir + "/b.jpg", c = dir + "/c.jpg";
  ASSERT_TRUE(pm::test::writeFile(b, "x"));
  ASSERT_TRUE(pm::test::writeFile(c, "x"));
  // "Basic" is wrong as well, but with nothing copied the clipboard is what gets refused. The same
  // arguments bring the family refusal once copy_develop has run.
  ToolResult r = call("paste_develop", pasteArgs({b}, R"(["Basic"])"));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), "paste_develop: the RAW-settings clipboard is empty (copy_develop first).");

  writeDevelop(photo, {{"cr.adj.0", ns::Any(0.5)},
                       {"cr.cropL", ns::Any(0.25)},
                       {"cr.cropT", ns::Any(0.25)},
                       {"cr.cropR", ns::Any(0.75)},
                       {"cr.cropB", ns::Any(0.75)}});
  // b and c hold a slot that the source's sidecar does not set, so a paste of another family can
  // be seen to leave it alone.
  writeDevelop(b, {{"cr.adj.3", ns::Any(10.0)}});
  writeDevelop(c, {{"cr.adj.3", ns::Any(20.0)}});
  // The controller's sidecar reader is the fixture's fake: it holds what the file holds.
  sidecars[photo] = pm::editor::developFromSidecar(pm::editor::readSidecarText(photo));
  ASSERT_FALSE(call("copy_develop", on(photo)).isError);
  ASSERT_EQ(pm::editor::settingsClipboard().develop.get("cr.cropL").doubleValue(), 0.25);
  r = call("paste_develop", pasteArgs({b}, R"(["Basic"])"));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r),
            "paste_develop: no family \"Basic\" (basic, detail, toneCurve, filmSimulation, printSimulation, "
            "lut, ofx, straighten, crop).");

  // The crop family alone, given as one string.
  r = call("paste_develop", pasteArgs({b}, R"("crop")"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r),
            "Pasted the copied develop onto 1 of 1 photo (the chosen families only). Undo: Edit ▸ Undo "
            "«Paste Settings».");
  std::string reason;
  JsonValue developB = *pm::editor::mcp::readDevelop(b, reason);
  // The crop came over at 0.25, while b keeps 0 in slot 0, where the source has 0.5, and its own
  // 10 in slot 3.
  EXPECT_EQ(developB.find("cr.cropL")->number, 0.25);
  EXPECT_EQ(developB.find("cr.adj.0")->number, 0);
  EXPECT_EQ(developB.find("cr.adj.3")->number, 10);

  // One undo step for the batch restores every sidecar.
  const std::string bBefore = pm::test::readFile(dir + "/b.xmp"),
                    cBefore = pm::test::readFile(dir + "/c.xmp");
  // Drops the step of the crop paste, so the count of 1 below belongs to the batch of two files.
  gestures.clear();
  r = call("paste_develop", pasteArgs({b, c}, ""));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "Pasted the copied develop onto 2 of 2 photos. Undo: Edit ▸ Undo «Paste Settings».");
  ASSERT_EQ(gestures.size(), 1u);
  EXPECT_EQ(gestures[0].changes.size(), 2u);
  // Each change carries its own earlier state and sidecar path. The texts to compare were read
  // after the crop paste, so undoing the batch must lead back to that state, byte for byte, not to
  // the develop first written.
  for (const pm::xmp::SidecarUndoChange& change : gestures[0].changes) {
    std::string error;
    EXPECT_TRUE(store.restore(change.before, change.sidecarPath, &error)) << error;
  }
  EXPECT_EQ(pm::test::readFile(dir + "/b.xmp"), bBefore);
  EXPECT_EQ(pm::test::readFile(dir + "/c.xmp"), cBefore);

  // A read-only share lowers the count; a photo open in the editor stops the whole paste.
  const std::string shared = pm::test::makeTempDir("paste-shared");
  const std::string locked = shared + "/d.jpg";
  ASSERT_TRUE(pm::test::writeFile(locked, "x"));
  pm::xmp::setReadOnlySharedFolders({shared}, {});
  // `locked` lies in the read-only folder and is skipped, while b is still pasted. A partial paste
  // is no error: the count of 1 of 2 tells it.
  r = call("paste_develop", pasteArgs({b, locked}, ""));
  EXPECT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r),
            "Pasted the copied develop onto 1 of 2 photos. Undo: Edit ▸ Undo «Paste Settings». The others "
            "are read-only or cannot be developed (the log says).");
  openInEditor(photo);
  const std::string cNow = pm::test::readFile(dir + "/c.xmp");
  // c stands before the open photo in the list, so its unchanged sidecar shows that the open photo
  // is found before the first write.
  r = call("paste_develop", pasteArgs({c, photo, b}, ""));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), "paste_develop: a.jpg is open in the RAW editor — editor action=paste pastes there.");
  EXPECT_EQ(pm::test::readFile(dir + "/c.xmp"), cNow);
}

} // namespace
