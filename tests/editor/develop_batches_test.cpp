// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the batch rewrites: a failing photo in the middle of a reset or a preset apply, the
// one undo step that restores every sidecar, the photos skipped, the confirmations, and the
// edge cases of dropping, pasting and resetting.
#include "editor/develop_batches.h"

#include "browser/controllers/editor_history.h"
#include "editor/controller_services.h"
#include "editor/develop_file_services.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/preset_library.h"
#include "editor/settings_clipboard.h"
#include "foundation/atomic_write.h"
#include "foundation/compat/ns_defaults.h"
#include "tests/editor/editor_files_test_support.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/undo_store.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace pm::editor {
namespace {

namespace fs = std::filesystem;
using files_test::FakeAlerts;
using files_test::LogTail;

// The sidecar write of this photo fails (at its temporary file), any other succeeds. A batch
// writes its photos on several threads, each reading and writing its photo on one thread.
std::string gFailingPhoto;
// One flag per thread: the read hook arms it on the thread that then writes the same photo. A flag
// shared by the threads could be used up by another photo's write.
thread_local bool gFailNextWrite = false;
// Returns 0 to let a step go on, or an errno value to make it fail. The flag is cleared before EIO
// is returned, so one arming fails one write.
int failArmedWrite(pm::AtomicWriteStep step, size_t*) {
  if (step != pm::AtomicWriteStep::CreateTemp || !gFailNextWrite) return 0;
  gFailNextWrite = false;
  return EIO;
}

// Each test has its own folder and undo store, while the hooks SetUp installs are shared by the
// whole process. Finished gestures land in the list, where a test counts them or takes the last
// one back.
struct BatchTest : ::testing::Test {
  std::string dir = pm::test::makeTempDir("batch");
  pm::xmp::SidecarUndoStore store{dir + "/undo"};
  std::vector<pm::xmp::SidecarUndoGesture> gestures;

  void SetUp() override {
    pm::xmp::setUndoTransactionOpener([this](const std::string& title) {
      return std::make_shared<pm::xmp::SidecarUndoRecorder>(
          &store, title, [this](pm::xmp::SidecarUndoGesture g) { gestures.push_back(std::move(g)); });
    });
    // Reading the chosen photo's sidecar arms the fault for the write that follows on that thread.
    // The write hook is given only a step, not a path, so the photo has to be recognised here.
    detail::setSidecarReadHook([](const std::string& photo) {
      if (photo == gFailingPhoto) gFailNextWrite = true;
    });
    pm::setAtomicWriteFaultHook(failArmedWrite);
  }
  // The opener holds a pointer to this fixture and must be gone before the fixture is destroyed.
  // The read-only folders, controller services, failing photo and clipboard are global too, and
  // would otherwise carry over into the next test.
  void TearDown() override {
    pm::setAtomicWriteFaultHook(nullptr);
    detail::setSidecarReadHook(nullptr);
    pm::xmp::setUndoTransactionOpener(nullptr);
    pm::xmp::setReadOnlySharedFolders({}, {});
    detail::resetControllerServices();
    gFailingPhoto.clear();
    settingsClipboard() = SettingsClipboard{};
  }
  // A photo with a sidecar of the program's holding a look, a negative, a red curve, a chain
  // and masks.
  std::string photo(const std::string& name) {
    // The photo's content is a single letter: these tests look at the sidecar beside it, never at
    // a picture.
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(pm::test::writeFile(path, "x"));
    ns::Dict develop = developFromSidecar(std::nullopt);
    develop.set("cr.look", std::string("bw"));
    develop.set("cr.negative", std::string("{\"a\":1}"));
    develop.set("cr.lensOn", int64_t(1));
    develop.set("cr.lensName", std::string("Lens"));
    develop.set("cr.adj." + std::to_string(slotForFieldName("Exposure2012")), 1.5);
    EXPECT_EQ(writeDevelopToSidecar(path, develop), "") << name;
    return path;
  }
  // The photo must already have a sidecar, because the lookup's result is dereferenced unchecked.
  std::string sidecarOf(const std::string& photoPath) {
    return pm::test::readFile(*pm::xmp::findSidecar(photoPath));
  }
  // Takes back the latest gesture by restoring the stored earlier bytes of each sidecar it
  // changed. The gesture stays in the list.
  void undoLastGesture() {
    ASSERT_FALSE(gestures.empty());
    for (const pm::xmp::SidecarUndoChange& change : gestures.back().changes) {
      std::string error;
      EXPECT_TRUE(store.restore(change.before, change.sidecarPath, &error)) << error;
    }
  }
  // Finds leftovers of an interrupted write by name, so no photo in these tests may have "tmp" in
  // its name.
  bool anyTemporary() {
    for (const std::string& name : pm::test::namesIn(dir))
      if (name.find("tmp") != std::string::npos) return true;
    return false;
  }
};

// Reset and preset go through the same checks: with three photos and a fault on the second, the
// count is 2, the first and third sidecars change, and the second keeps its bytes.
TEST_F(BatchTest, AFailingPhotoInTheMiddleIsLoggedAndSkippedAndOneUndoStepRestoresTheRest) {
  FakeAlerts alerts;
  writePresetFile("Warm", ns::Dict{{"cr.look", std::string("")}, {"cr.adj.3", 0.75}});
  struct Run {
    const char* what;
    std::function<int(const std::vector<std::string>&)> run;
  };
  const Run runs[] = {
      {"reset", [](const std::vector<std::string>& p) { return detail::resetDevelopOf(p); }},
      {"preset", [](const std::vector<std::string>& p) { return detail::applyPresetOnto(0, p); }},
  };
  for (const Run& r : runs) {
    // Emptied for each run, so that the count of one gesture below belongs to this run alone.
    gestures.clear();
    const std::vector<std::string> photos = {photo(std::string(r.what) + "1.jpg"),
                                             photo(std::string(r.what) + "2.jpg"),
                                             photo(std::string(r.what) + "3.jpg")};
    // This photo has the same kind of sidecar but is not passed to the batch, which must leave it
    // untouched.
    const std::string outside = photo(std::string(r.what) + "-outside.jpg");
    std::vector<std::string> before;
    for (const std::string& p : photos) before.push_back(sidecarOf(p));
    const std::string outsideBefore = sidecarOf(outside);
    // Set only after the sidecars are written and their bytes kept, and cleared right after the
    // run, so the fault meets the batch's own write and no other.
    gFailingPhoto = photos[1];
    LogTail log;
    EXPECT_EQ(r.run(photos), 2) << r.what;
    gFailingPhoto.clear();
    const std::string logged = log.text();
    size_t lines = 0;
    // Counts the marker across the log: exactly one entry means the two photos that succeeded log
    // no failure.
    for (size_t at = logged.find("DEVELOP: "); at != std::string::npos; at = logged.find("DEVELOP: ", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << logged;
    EXPECT_NE(logged.find("DEVELOP: " + photos[1] + " not written: "), std::string::npos) << logged;
    EXPECT_EQ(sidecarOf(photos[1]), before[1]) << r.what;
    EXPECT_EQ(sidecarOf(outside), outsideBefore) << r.what;
    EXPECT_NE(sidecarOf(photos[0]), before[0]) << r.what;
    EXPECT_NE(sidecarOf(photos[2]), before[2]) << r.what;
    EXPECT_FALSE(anyTemporary()) << r.what;
    ASSERT_EQ(gestures.size(), 1u) << r.what;
    EXPECT_EQ(gestures[0].title, std::string(r.what) == "reset" ? "Reset Transformations" : "Preset “Warm”");
    undoLastGesture();
    // The failed photo is compared as well: it has nothing to restore and must still match.
    for (size_t i = 0; i < photos.size(); ++i)
      EXPECT_EQ(sidecarOf(photos[i]), before[i]) << r.what << " " << i;
  }
}

TEST_F(BatchTest, ResetKeepsWhatStaysWithThePhoto) {
  const std::string p = photo("p.jpg");
  // The chain and the red curve are added here because the helper does not write them.
  ns::Dict develop = developFromSidecar(readSidecarText(p));
  develop.set("pm.chain", std::string("[{\"kind\":\"develop\",\"settings\":{}}]"));
  develop.set("cr.tcR.n", int64_t(2));
  develop.set("cr.tcR.0", 0.0);
  develop.set("cr.tcR.1", 1.0);
  ASSERT_EQ(writeDevelopToSidecar(p, develop), "");
  const ns::Dict current = developFromSidecar(readSidecarText(p));
  const ns::Dict defaults = developFromSidecar(std::nullopt);
  // The transform is first called directly, on the current develop and the defaults, so its result
  // can be checked key by key before the batch is tried on the file.
  const ns::Dict reset = resetTransform()(current, defaults);
  for (const auto& [key, value] : reset) {
    if (key == "cr.negative" || key.rfind("cr.lens", 0) == 0 || key.rfind("cr.tcR.", 0) == 0)
      ADD_FAILURE() << "kept " << key;
    // A transferable key may remain only if the defaults have it too; any other key must keep the
    // photo's current value. The chain is therefore expected back unchanged, while the look is
    // gone.
    if (isTransferableKey(key))
      EXPECT_TRUE(defaults.contains(key)) << key;
    else
      EXPECT_EQ(value.description(), current.get(key).description()) << key;
  }
  EXPECT_EQ(reset.get("pm.chain").stringValue(), current.get("pm.chain").stringValue());
  EXPECT_FALSE(reset.contains("cr.look"));
  EXPECT_EQ(detail::resetDevelopOf({p}), 1);
  EXPECT_FALSE(developFromSidecar(readSidecarText(p)).contains("cr.look"));
  EXPECT_EQ(detail::resetDevelopOf({}), 0);
}

// Six paths go in and one is counted. A video, a PDF, a shadowed path, a photo in a read-only
// shared folder and an empty path are passed over without failing the batch.
TEST_F(BatchTest, PhotosTheEditorWouldRefuseAreSkippedUncounted) {
  const std::string shared = dir + "/shared";
  fs::create_directories(shared);
  std::vector<std::string> photos = {photo("ok.jpg"),      dir + "/clip.mp4",  dir + "/doc.pdf",
                                     dir + "/offline.jpg", shared + "/ro.jpg", ""};
  // Files are made for entries 1 to 4 only: entry 0 was written by the helper, and the last entry
  // is no path at all.
  for (size_t i = 1; i < 5; ++i) ASSERT_TRUE(pm::test::writeFile(photos[i], "x"));
  detail::ControllerServices fakes;
  fakes.isShadowedPath = [&](const std::string& path) { return path == photos[3]; };
  detail::installControllerServices(std::move(fakes));
  pm::xmp::setReadOnlySharedFolders({shared}, {});
  EXPECT_EQ(detail::resetDevelopOf(photos), 1);
  // A skipped photo must not gain a sidecar, not even one holding defaults.
  for (size_t i = 1; i < 5; ++i) EXPECT_FALSE(pm::xmp::findSidecar(photos[i])) << photos[i];
}

// Each operation runs four times: declined for two photos (-1), run on one photo, accepted with
// the box ticked (2), and run again (2). Only the first and third may ask, hence two recorded
// calls.
TEST_F(BatchTest, ConfirmationsAskOnceForSeveralPhotosUntilDontAskAgain) {
  FakeAlerts alerts;
  writePresetFile("Warm", ns::Dict{{"cr.adj.3", 0.5}});
  settingsClipboard() = SettingsClipboard{true, ns::Dict{{"cr.adj.3", 0.25}}, "src.jpg"};
  const std::vector<std::string> two = {photo("a.jpg"), photo("b.jpg")};
  struct Op {
    const char* what;
    std::function<int(const std::vector<std::string>&)> run;
    const char* question;
    const char* pref;
  };
  const Op ops[] = {
      {"preset", [](const std::vector<std::string>& p) { return detail::applyPresetOnto(0, p); },
       "confirm | Apply “Warm” to 2 photos? | The develop settings already in their sidecars will be "
       "replaced. | Apply",
       "com.jadewick.preset.skipBulkConfirm"},
      {"paste", [](const std::vector<std::string>& p) { return detail::pasteDevelopOnto(p); },
       "confirm | Paste the copied develop onto 2 photos? | The develop settings already in their sidecars "
       "will be "
       "replaced. | Paste",
       "com.jadewick.pasteDevelop.skipBulkConfirm"},
  };
  // The answer goes back to "no" for each operation. Each has its own preference key, so the tick
  // given for the preset does not silence the question for the paste.
  for (const Op& op : ops) {
    alerts.calls.clear();
    alerts.confirmAnswer = false;
    EXPECT_EQ(op.run(two), -1) << op.what;
    // The fake would still answer "no" here, so a count of 1 shows that nothing was asked.
    EXPECT_EQ(op.run({two[0]}), 1) << op.what; // one photo: no question
    alerts.confirmAnswer = true;
    alerts.tickDontAskAgain = true;
    EXPECT_EQ(op.run(two), 2) << op.what;
    EXPECT_TRUE(ns::defaults::boolForKey(op.pref)) << op.what;
    EXPECT_EQ(op.run(two), 2) << op.what;
    ASSERT_EQ(alerts.calls.size(), 2u) << op.what;
    EXPECT_EQ(alerts.calls[0], op.question);
  }
}

TEST_F(BatchTest, EdgeCasesOfDroppingApplyingPastingAndTheAssistant) {
  FakeAlerts alerts;
  const std::string p = photo("p.jpg");
  const std::string before = sidecarOf(p);
  // A dropped file with no develop, an unreadable one, no photos.
  ASSERT_TRUE(pm::test::writeFile(dir + "/empty.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
  // A file without a develop gives its own result code, distinct from 0, so a caller can tell it
  // from a batch that wrote nothing.
  EXPECT_EQ(detail::applyDevelopFromSidecarFile(dir + "/empty.xmp", {p}), kNoDevelopInFile);
  EXPECT_EQ(detail::applyDevelopFromSidecarFile(dir + "/missing.xmp", {p}), kNoDevelopInFile);
  // The last byte is an accented letter in Latin-1 but an incomplete sequence in UTF-8, so the
  // file is not valid text.
  ASSERT_TRUE(pm::test::writeFile(dir + "/latin.xmp", "caf\xE9"));
  EXPECT_EQ(detail::applyDevelopFromSidecarFile(dir + "/latin.xmp", {p}), kNoDevelopInFile);
  // The same file with no photos gives 0 instead: an empty list counts as nothing to do, whatever
  // the file holds.
  EXPECT_EQ(detail::applyDevelopFromSidecarFile(dir + "/empty.xmp", {}), 0);
  EXPECT_EQ(sidecarOf(p), before);
  // A dropped sidecar with a develop is pasted whole.
  const std::string other = photo("other.jpg");
  ns::Dict source = developFromSidecar(readSidecarText(other));
  source.set("cr.look", std::string("bw"));
  // An exposure of -2.0 sets this source apart from the 1.5 already in the target's sidecar.
  source.set(std::string("cr.adj.") + std::to_string(slotForFieldName("Exposure2012")), -2.0);
  ASSERT_EQ(writeDevelopToSidecar(other, source), "");
  LogTail log;
  EXPECT_EQ(detail::applyDevelopFromSidecarFile(*pm::xmp::findSidecar(other), {p}), 1);
  EXPECT_NE(log.text().find("dropped XMP other.xmp applied to 1 file(s)"), std::string::npos) << log.text();
  EXPECT_EQ(gestures.back().title, "Paste Settings");

  // A preset index equal to the count; an unreadable preset.
  const std::string path = writePresetFile("Warm", {});
  // With one preset the only valid index is 0. Index 1 gives 0 and raises no alert.
  EXPECT_EQ(detail::applyPresetOnto(1, {p}), 0);
  EXPECT_TRUE(alerts.calls.empty());
  ASSERT_TRUE(pm::test::writeFile(path, "{\"name\":\"Warm\",\"develop\":{}}"));
  fs::remove(path);
  // The preset's file is gone but index 0 still leads to its name, so this is a read failure: -1,
  // with one alert giving the name and the system's reason.
  EXPECT_EQ(detail::applyPresetOnto(0, {p}), -1);
  ASSERT_EQ(alerts.calls.size(), 1u);
  EXPECT_EQ(alerts.calls[0], "info | Presets | The preset “Warm” could not be read: it cannot be read (open "
                             "failed: No such file or directory)");

  // Pasting with an empty clipboard.
  alerts.calls.clear();
  // With nothing copied, a plain paste gives 0, while paste special and the assistant's paste give
  // -1. The assistant's call also accepts a null error pointer.
  EXPECT_EQ(detail::pasteDevelopOnto({p}), 0);
  EXPECT_EQ(detail::pasteSpecialOnto({p}), -1);
  EXPECT_EQ(alerts.calls.at(0).rfind("info | Paste Settings | The RAW settings clipboard is empty.", 0), 0u);
  EXPECT_EQ(mcp::paste({p}, {}, nullptr), -1);

  // The assistant's families: "lut" twice pastes once; "LUT" is refused with nothing written.
  ns::Dict copied{{"cr.lutPath", std::string("/luts/film.cube")}, {"cr.look", std::string("bw")}};
  settingsClipboard() = SettingsClipboard{true, copied, "src.jpg"};
  std::string error;
  const std::string unpasted = sidecarOf(p);
  // Family names are case-sensitive. The refused name comes second, after a valid one, and the
  // sidecar is still unchanged, so the names are checked before anything is written.
  EXPECT_EQ(mcp::paste({p}, {"crop", "LUT"}, &error), -2);
  EXPECT_EQ(error, "LUT");
  EXPECT_EQ(sidecarOf(p), unpasted);
  // The result counts photos, not families: "lut" named twice for one photo gives 1.
  EXPECT_EQ(mcp::paste({p}, {"lut", "lut"}, &error), 1);
  const ns::Dict pasted = developFromSidecar(readSidecarText(p));
  EXPECT_EQ(pasted.get("cr.lutPath").stringValue(), "/luts/film.cube");

  // Paste special: cancelled, nothing ticked, chosen.
  alerts.checkListAnswer.reset();
  // No answer means the list was cancelled and gives -1; an answer with nothing ticked gives 0.
  // The last answer has a single entry where the one before had nine, and is accepted.
  EXPECT_EQ(detail::pasteSpecialOnto({p}), -1);
  alerts.checkListAnswer = std::vector<bool>(9, false);
  EXPECT_EQ(detail::pasteSpecialOnto({p}), 0);
  alerts.checkListAnswer = std::vector<bool>{true};
  EXPECT_EQ(detail::pasteSpecialOnto({p}), 1);
  EXPECT_EQ(developFromSidecar(readSidecarText(p)).get("cr.look").stringValue(), "bw");
  EXPECT_EQ(detail::pasteSpecialOnto({}), 0);
}

// The qualified calls go through the services installed here rather than straight to the detail
// functions. At this level applying a preset answers true or false instead of a count, so index 5
// is simply false.
TEST_F(BatchTest, TheShellsServicesReachTheDevelopFiles) {
  FakeAlerts alerts;
  installDevelopFileServices();
  writePresetFile("Warm", {});
  const std::string p = photo("p.jpg");
  LogTail log;
  EXPECT_EQ(pm::editor::presetNames(), std::vector<std::string>{"Warm"});
  // The picture list has one entry per preset, and a preset without a picture has an empty path.
  EXPECT_EQ(pm::editor::presetPicturePaths(), std::vector<std::string>{""});
  EXPECT_TRUE(pm::editor::applyPresetOnto(0, {p}));
  EXPECT_FALSE(pm::editor::applyPresetOnto(5, {p}));
  EXPECT_EQ(pm::editor::resetDevelopOf({p}), 1);
  EXPECT_TRUE(pm::editor::historyVersions(p).empty());
  EXPECT_EQ(log.text().find("stand-in:"), std::string::npos) << log.text();
  // TearDown does not remove these services, so the test does it itself.
  uninstallDevelopFileServices();
}

} // namespace
} // namespace pm::editor
