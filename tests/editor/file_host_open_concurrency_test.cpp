// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, refreshing and finishing a photo in the file host: the older colour-space key, the
// stage's signals, dropped sidecars, save and cancel.
#include "tests/editor/file_host_test_support.h"

#include "editor/develop_map.h"
#include "editor/sidecar_develop_text.h"

#include <cmath>
#include <fstream>

using namespace host_test;

namespace {

// The tests drive a photo through opening, the stage's ready and draw signals, dropped sidecar
// files, cancel and save, and check the host's state, its hooks and its log. The state a test
// starts from is built by real edits and then cleared by the call under test. Sidecars are real
// files in a temporary directory, which is created on first use and shared by later calls. Results
// that are due at once are checked before settle(), rendered ones after it.
const std::string& dropDir() {
  static const std::string dir = pm::test::makeTempDir("drops");
  return dir;
}

// The stream is a temporary that is closed at the end of its statement, so the text is on disk
// before the path is returned. Binary mode keeps its bytes as given.
std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = dropDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A sidecar as another photo tool writes it: develop settings in the develop namespace.
const char* kForeignSidecar = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
    crs:Exposure2012="+1.25" crs:Contrast2012="+20"/>
 </rdf:RDF>
</x:xmpmeta>
)";

} // namespace

// Opening turns the older number into a colour-space name and drops the number; saving turns the
// name back, but only for a develop that came with the number. So 5 opens as "pq" and is saved as
// 5, while a develop without it gets none.
TEST_F(HostTest, TheOlderContainerKeyAtOpenAndSave) {
  struct Case {
    const char* what;
    ns::Dict given;
    std::string openedSpace; // "" absent
    std::optional<int64_t> savedContainer;
  };
  // In the case with both keys the name wins over the number: "p3" stays and is saved as 1, not as
  // the 2 that was given. NaN and 1e300 open without a space and are saved as 0.
  ns::Dict five, zero, both, nan, huge, none;
  five.set("cr.container", ns::Any(int64_t(5)));
  zero.set("cr.container", ns::Any(int64_t(0)));
  both.set("cr.container", ns::Any(int64_t(2)));
  both.set("cr.colorSpace", ns::Any(std::string("p3")));
  nan.set("cr.container", ns::Any(std::nan("")));
  huge.set("cr.container", ns::Any(1e300));
  const Case cases[] = {
      {"5", five, "pq", 5}, {"0", zero, "", 0},     {"2 with p3", both, "p3", 1},
      {"NaN", nan, "", 0},  {"1e300", huge, "", 0}, {"none", none, "", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<ns::Dict> saved;
    std::string text;
    // The hook writes to locals of this pass, so it is set again in each one before the save calls
    // it.
    host->onSave = [&](const ns::Dict& d, const std::string& t) {
      saved = d;
      text = t;
    };
    open("/photos/a.jpg", c.given);
    EXPECT_FALSE(host->develop.contains("cr.container")) << c.what;
    EXPECT_EQ(pm::editor::stringValue(host->develop, "cr.colorSpace"), c.openedSpace) << c.what;
    host->editorFinish_action(2);
    // Checked before settle(): the save hook is called within editorFinish_action.
    ASSERT_TRUE(saved.has_value()) << c.what;
    if (c.savedContainer) {
      EXPECT_EQ(saved->get("cr.container").kind, ns::Any::Kind::Int) << c.what;
      EXPECT_EQ(saved->get("cr.container").integerValue(), *c.savedContainer) << c.what;
      EXPECT_FALSE(saved->contains("cr.colorSpace")) << c.what;
    } else {
      EXPECT_FALSE(saved->contains("cr.container")) << c.what;
    }
    // The sidecar text is written from the develop with "cr.colorSpace".
    const std::optional<ns::Dict> back = readDevelopOfFile(text);
    // The saved dictionary and the sidecar text differ on purpose. The text carries the name even
    // where the dictionary has the number.
    ASSERT_TRUE(back.has_value()) << c.what;
    EXPECT_EQ(pm::editor::stringValue(*back, "cr.colorSpace"), c.openedSpace) << c.what;
    settle();
  }
}

// The first photo is given an undo step, crop mode and a live value, so that each reset below has
// something to undo. The second is opened without a develop and without a title, which gives an
// empty develop and the file's name as title.
TEST_F(HostTest, OpeningResetsThePhotoStateAndTellsItsHooks) {
  open("/photos/first.jpg");
  settle();
  host->editorSetSlots_undoName({{0, 1.0}}, "Exposure");
  host->editorSetCropMode(true);
  host->editorLiveSlot_value_first(0, 2.0, true);
  settle();
  // Both logs are cleared once the first photo has settled, since the exact event list and the
  // stage's first entry must come from the second opening alone.
  events.clear();
  stage->log.clear();
  const uint64_t generation = host->generation;
  host->openPath_develop_title("/photos/second.jpg", std::nullopt, std::string("<x/>"));
  EXPECT_EQ(host->generation, generation + 1);
  EXPECT_TRUE(host->develop.empty());
  EXPECT_FALSE(host->live.has_value());
  EXPECT_FALSE(host->cropMode);
  EXPECT_FALSE(host->edited);
  EXPECT_EQ(host->undoStack.undoCount(), 0u);
  EXPECT_EQ(host->sidecarText.value_or(""), "<x/>");
  // These events are compared before settle(), so they are sent during the call itself and in this
  // order.
  EXPECT_EQ(events, (std::vector<std::string>{"title second.jpg", "undo ''", "busy"}));
  EXPECT_EQ(stage->log.front(), "reset");
  EXPECT_EQ(stage->context().snapshot->fileName, "second.jpg");
  EXPECT_EQ(logCount("🎞 FILE HOST: open second.jpg (0 keys, container «», source «»)"), 1u);
  settle();
}

// The stage may signal at any moment, so a signal must ask for a render only when something is
// lacking: a frame, or the curve-free histogram while its section is open.
TEST_F(HostTest, StageSignals) {
  open();
  // Ready while a render is in flight does nothing; the frame is asked once.
  host->editorStageReady();
  EXPECT_FALSE(host->pending.has_value());
  settle();
  const size_t renders = renderer.count();
  stage->didDraw(nullptr);
  settle();
  EXPECT_EQ(renderer.count(), renders) << "a frame was delivered and the tone curve is closed";
  // Attaching a stage again forgets the last key and renders.
  host->setStage(stage.get());
  settle();
  // One render, not two: attaching a stage again does not repeat the warm-up that followed the
  // opening.
  EXPECT_EQ(renderer.count(), renders + 1);
  // With the tone-curve section open and no curve-free histogram yet, ready asks again.
  stage->toneCurveOpen = true;
  host->editorStageReady();
  settle();
  EXPECT_EQ(renderer.count(), renders + 2);
  // The key records which develop the histogram was made from. It is now current, so the next
  // ready signal asks for nothing and the count stays at two more.
  EXPECT_FALSE(host->curveFreeKey.empty());
  host->editorStageReady();
  settle();
  EXPECT_EQ(renderer.count(), renders + 2);
}

// Action 1 cancels, and 3 saves as 2 does in the test of the older key; other numbers call neither
// hook. Cancelling leaves the photo and its edit in place, while saving clears the edited mark.
TEST_F(HostTest, FinishActions) {
  int cancels = 0, saves = 0;
  host->onCancel = [&] { ++cancels; };
  host->onSave = [&](const ns::Dict&, const std::string&) { ++saves; };
  open();
  host->editorSetSlots_undoName({{0, 1.0}}, "Exposure");
  for (int64_t action : {0, 4, -1}) host->editorFinish_action(action);
  EXPECT_EQ(cancels + saves, 0);
  host->editorFinish_action(1);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(host->edited) << "cancelling leaves the edit";
  EXPECT_EQ(host->path, "/photos/a.jpg");
  host->editorFinish_action(3);
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(host->edited);
  EXPECT_EQ(logCount("🎞 FILE HOST: cancel a.jpg"), 1u);
  settle();
}

// The extension decides what counts as a sidecar, in capitals too and with ".acr" included. A JPEG
// is passed over silently, but a sidecar that is missing, empty or without a develop puts a
// message on the stage.
TEST_F(HostTest, DroppedSidecars) {
  ns::Dict ours;
  ours.set("cr.adj.n", ns::Any(uint64_t(1)));
  ours.set("cr.adj.0", ns::Any(0.75));
  const std::string upper = writeFile("photo.XMP", pme::sidecarTextForDevelop(ours, std::nullopt).value());
  const std::string foreign = writeFile("other.xmp", kForeignSidecar);
  const std::string empty = writeFile("empty.acr", "");
  const std::string noDevelop = writeFile("plain.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  const std::string jpeg = writeFile("photo.jpg", "not a picture");
  open();
  settle();
  struct Case {
    std::vector<std::string> paths;
    bool applied;
    std::string message; // "" none
  };
  // The cases run on one photo. The second commits the exposure 0.75 and the third the foreign
  // 1.25, which makes the two steps counted below; the failing drops after them must leave that
  // develop alone.
  const Case cases[] = {
      {{jpeg}, false, ""},
      {{jpeg, upper}, true, ""},
      {{foreign, upper}, true, ""}, // only the first sidecar counts
      {{empty}, false, "empty.acr carries no develop this host reads"},
      {{noDevelop}, false, "plain.xmp carries no develop this host reads"},
      {{dropDir() + "/missing.xmp"}, false, "missing.xmp carries no develop this host reads"},
  };
  for (const Case& c : cases) {
    stage->messages.clear();
    EXPECT_EQ(host->editorDropFiles(c.paths), c.applied) << c.paths.back();
    EXPECT_EQ(stage->messages,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.paths.back();
    settle();
  }
  EXPECT_EQ(host->undoStack.lastUndoName(), "Apply Sidecar");
  EXPECT_EQ(host->undoStack.undoCount(), 2u);
  EXPECT_NEAR(pm::editor::slotValues(host->develop)[0], 1.25, 1e-9) << "the foreign sidecar's exposure";
  // Slot 3 holds the contrast, read from the text "+20".
  EXPECT_NEAR(pm::editor::slotValues(host->develop)[3], 20, 1e-9);
  // Dropping what is already committed makes no step.
  EXPECT_TRUE(host->editorDropFiles({foreign}));
  // The drop still answers true, as a sidecar was read, although the develop it carries equals the
  // committed one.
  EXPECT_EQ(host->undoStack.undoCount(), 2u);
  // The stage passes on only sidecars, and accepts a drag only with one.
  PMDragInfo drag;
  drag.paths = {jpeg};
  EXPECT_EQ(stage->draggingUpdated(nullptr, drag, {}), 0);
  EXPECT_FALSE(stage->performDrop(nullptr, drag, {}));
  drag.paths = {jpeg, upper};
  EXPECT_EQ(stage->draggingUpdated(nullptr, drag, {}), 1);
  EXPECT_TRUE(stage->performDrop(nullptr, drag, {}));
  // The exposure goes from 1.25 back to 0.75, which shows that the stage's drop reached the host
  // with the sidecar, although the JPEG came first.
  EXPECT_EQ(pm::editor::slotValues(host->develop)[0], 0.75);
  settle();
}
