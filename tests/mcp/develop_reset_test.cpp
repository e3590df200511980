// SPDX-License-Identifier: GPL-3.0-or-later
// reset_develop: a section's keys and slots back at rest through the develop write (a photo
// already so not written), the whole develop through the batch reset with the photos it could
// not reset named, and a write failing inside the batch reported as such.
#include "editor/editor_panel_table.h"
#include "editor/mcp_develop_read.h"
#include "tests/mcp/develop_test_support.h"
#include "xmp/develop_slots.h"
#include "xmp/undo_store.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using pm::mcp::ToolResult;
using vxjson::JsonValue;

// The sidecar write of this photo fails at its temporary file; the batch writes each photo's
// read and replace on one thread.
std::string gResetFailingPhoto;
// Set by the read hook and used up by failArmedResetWrite. It is per thread because a fault hook
// gets only the step and no path: the read of the chosen photo arms its own thread, and a write of
// another photo on another thread is not hit.
thread_local bool gResetFailNext = false;
// A return of 0 lets the step go on, and an errno value fails it. The flag is dropped before EIO
// is returned, so one armed read costs one write and the next photo on the same thread is written
// normally.
int failArmedResetWrite(pm::AtomicWriteStep step, size_t*) {
  if (step != pm::AtomicWriteStep::CreateTemp || !gResetFailNext) return 0;
  gResetFailNext = false;
  return EIO;
}

class DevelopResetTest : public develop_test::DevelopToolsTest {
protected:
  // The base goes first, since it makes dir and photo. From here on each committed undo step lands
  // in gestures, where the tests count steps and read their titles.
  void SetUp() override {
    DevelopToolsTest::SetUp();
    recordUndoSteps(store, gestures);
  }
  // Hooks and opener are process-wide and would reach into the next test. The opener also holds
  // references to store and gestures, which die with the fixture. The atomic write hook is cleared
  // by the base.
  void TearDown() override {
    pm::editor::detail::setSidecarReadHook(nullptr);
    pm::xmp::setUndoTransactionOpener(nullptr);
    gResetFailingPhoto.clear();
    DevelopToolsTest::TearDown();
  }
  // An empty section leaves the key out altogether, which is how a test asks for the tool's
  // default instead of naming "all".
  JsonValue resetArgs(const std::vector<std::string>& paths, const std::string& section) {
    JsonValue a = JsonValue::object();
    JsonValue list = JsonValue::array();
    for (const std::string& p : paths) list.push(JsonValue::fromString(p));
    a.set("paths", std::move(list));
    if (!section.empty()) a.set("section", JsonValue::fromString(section));
    return a;
  }
  // The reason of a failed read is dropped and a default JsonValue returned, so a read that goes
  // wrong shows up in the caller's checks on the keys and not here.
  JsonValue developOf(const std::string& path) {
    std::string reason;
    return pm::editor::mcp::readDevelop(path, reason).value_or(JsonValue());
  }
  // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
  // value.
  std::string newPhoto(const std::string& name) {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(pm::test::writeFile(path, "x"));
    return path;
  }
  pm::xmp::SidecarUndoStore store{pm::test::makeTempDir("reset-undo")};
  std::vector<pm::xmp::SidecarUndoGesture> gestures;
};

TEST_F(DevelopResetTest, ASectionGoesBackToRest) {
  writeDevelop(photo, {{"cr.adj.0", ns::Any(0.5)},
                       {"cr.negative", ns::Any(std::string("{\"a\":1}"))},
                       {"cr.tc.n", ns::Any(4.0)},
                       {"cr.tc.0", ns::Any(0.0)},
                       {"cr.tc.1", ns::Any(0.2)},
                       {"cr.tc.2", ns::Any(1.0)},
                       {"cr.tc.3", ns::Any(0.8)},
                       {"cr.tcR.n", ns::Any(4.0)},
                       {"cr.tcR.0", ns::Any(0.0)},
                       {"cr.tcR.1", ns::Any(0.2)},
                       {"cr.tcR.2", ns::Any(1.0)},
                       {"cr.tcR.3", ns::Any(0.8)}});
  // The section is matched without regard to case, while the reply and the undo title repeat the
  // name in the toolCurve table's own or the caller's spelling as checked below: here both read
  // TONECURVE.
  ToolResult r = call("reset_develop", resetArgs({photo}, "TONECURVE"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r),
            "reset_develop TONECURVE: 1 photo (one write and one undo step «Reset TONECURVE» each; a photo "
            "already so is not written).");
  ASSERT_EQ(gestures.size(), 1u);
  EXPECT_EQ(gestures[0].title, "Reset TONECURVE");
  JsonValue after = developOf(photo);
  // The curves read as a photo's that never had any.
  const auto curveKeys = [](const JsonValue& d) {
    // The prefix has no final dot, so it takes in the main curve (cr.tc.) and the channel curves
    // (cr.tcR. and the like) in one string to compare.
    std::string keys;
    for (const vxjson::JsonMember& m : d.members)
      if (m.key.rfind("cr.tc", 0) == 0) keys += m.key + "=" + vxjson::serialize(m.value) + ";";
    return keys;
  };
  EXPECT_EQ(curveKeys(after), curveKeys(pm::editor::mcp::neutralDevelop()));
  // Resetting removes the red curve's keys; a linear curve written out under cr.tcR. would fail
  // here. The next two checks bound the section: cr.negative goes along with the curves, slot 0
  // keeps its 0.5.
  EXPECT_EQ(curveKeys(after).find("cr.tcR."), std::string::npos);
  EXPECT_FALSE(after.find("cr.negative"));
  EXPECT_EQ(after.find("cr.adj.0")->number, 0.5);

  // Crop already at rest counts and writes nothing; without crop keys they are written.
  writeDevelop(photo, {{"cr.cropL", ns::Any(0.0)},
                       {"cr.cropT", ns::Any(0.0)},
                       {"cr.cropR", ns::Any(1.0)},
                       {"cr.cropB", ns::Any(1.0)}});
  // Both time and bytes are kept, because a rewrite with the same content would leave the bytes
  // equal and show in the time alone.
  const auto stamp = std::filesystem::last_write_time(dir + "/a.xmp");
  const std::string bytes = pm::test::readFile(dir + "/a.xmp");
  r = call("reset_develop", resetArgs({photo}, "crop"));
  EXPECT_FALSE(r.isError) << text(r);
  // The count is of photos that are now at rest, not of files written, so an untouched photo still
  // makes it 1.
  EXPECT_EQ(text(r).rfind("reset_develop crop: 1 photo ", 0), 0u) << text(r);
  EXPECT_EQ(std::filesystem::last_write_time(dir + "/a.xmp"), stamp);
  EXPECT_EQ(pm::test::readFile(dir + "/a.xmp"), bytes);

  // A panel section of slot sliders resets its slots.
  std::vector<int32_t> effects;
  ASSERT_TRUE(pm::editor::editorSectionSlots("effects", {}, effects));
  ASSERT_FALSE(effects.empty());
  const int32_t slot = effects.front();
  // The rest value comes from the slot table, so the test holds whichever slot the section lists
  // first. Writing rest + 7 makes sure there is something to reset. That slot must not be 0, since
  // cr.adj.0 serves as the neighbour that has to keep 0.5.
  const double rest = pm::editor::developSlots()[size_t(slot)].defaultValue;
  writeDevelop(photo,
               {{("cr.adj." + std::to_string(slot)).c_str(), ns::Any(rest + 7)}, {"cr.adj.0", ns::Any(0.5)}});
  r = call("reset_develop", resetArgs({photo}, "effects"));
  ASSERT_FALSE(r.isError) << text(r);
  after = developOf(photo);
  EXPECT_EQ(after.find(("cr.adj." + std::to_string(slot)).c_str())->number, rest);
  EXPECT_EQ(after.find("cr.adj.0")->number, 0.5);

  r = call("reset_develop", resetArgs({photo}, "sharpness"));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r),
            "reset_develop: no section \"sharpness\" (all, toneCurve, lens, basic, decoding, color, crop, "
            "straighten, or a panel section's id: describe_develop section=sections)");
}

TEST_F(DevelopResetTest, AllIsOneBatchStepAndNamesWhatItCouldNotReset) {
  const std::string b = newPhoto("b.jpg"), c = newPhoto("c.jpg");
  for (const std::string& p : {photo, b, c}) writeDevelop(p, {{"cr.adj.0", ns::Any(0.5)}});
  // The fixture's map gets the same develop as the file before the photo is opened, so the editor
  // and the sidecar start from one state.
  sidecars[photo] = pm::editor::developFromSidecar(pm::editor::readSidecarText(photo));
  openInEditor(photo);
  // No section is given, which has to act as "all". Of the three photos a.jpg is open and is left
  // out with its reason, while b.jpg and c.jpg are reset.
  ToolResult r = call("reset_develop", resetArgs({photo, b, c}, ""));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r),
            "Reset the develop of 2 photos (b.jpg, c.jpg): neutral slots, linear curves, no LUT / look / "
            "layers. Undo: Edit ▸ Undo «Reset Transformations». Not reset: a.jpg: open in the RAW editor — "
            "its ↺ buttons reset there (or editor action=cancel).");
  // One gesture holds both changes, so a single undo covers the batch. A section reset differs: it
  // makes one step for each photo written.
  ASSERT_EQ(gestures.size(), 1u);
  EXPECT_EQ(gestures[0].changes.size(), 2u);
  EXPECT_EQ(developOf(b).find("cr.adj.0")->number, 0);

  // With the open photo alone nothing is reset, and that turns the result into an error; the call
  // above skipped the same photo and still succeeded because two others were done.
  r = call("reset_develop", resetArgs({photo}, "all"));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r).rfind("Reset the develop of 0 photos. Not reset: a.jpg: ", 0), 0u) << text(r);
}

TEST_F(DevelopResetTest, AFailedWriteInsideTheBatchIsNotCountedAsReset) {
  const std::string b = newPhoto("b.jpg"), c = newPhoto("c.jpg");
  for (const std::string& p : {photo, b, c}) writeDevelop(p, {{"cr.adj.0", ns::Any(0.5)}});
  gResetFailingPhoto = b;
  // Installed after the photos are prepared, so the setup's own writes cannot fail. The read hook
  // knows the path and the write hook does not, so the first arms the second.
  pm::editor::detail::setSidecarReadHook([](const std::string& p) {
    if (p == gResetFailingPhoto) gResetFailNext = true;
  });
  pm::setAtomicWriteFaultHook(failArmedResetWrite);
  const ToolResult r = call("reset_develop", resetArgs({photo, b, c}, "all"));
  EXPECT_FALSE(r.isError) << text(r);
  // The list in brackets names the three photos the batch took on, while the count leaves out the
  // failed one: 3 - 1 = 2.
  EXPECT_EQ(text(r),
            "Reset the develop of 2 photos (a.jpg, b.jpg, c.jpg): neutral slots, linear curves, no LUT / "
            "look / layers. Undo: Edit ▸ Undo «Reset Transformations». Not reset: 1 of them (a sidecar "
            "write failed; the log names it).");
  // The failed photo keeps its old 0.5 and c.jpg is at 0, so one failure neither damages that
  // sidecar nor stops the others.
  EXPECT_EQ(developOf(b).find("cr.adj.0")->number, 0.5);
  EXPECT_EQ(developOf(c).find("cr.adj.0")->number, 0);
}

} // namespace
