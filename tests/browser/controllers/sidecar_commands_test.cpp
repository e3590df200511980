// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's sidecar commands on a real coordinator, a real folder model and real sidecars
// (photos made by ImageMagick, sidecars by exiftool, read back by exiftool): rating, label,
// rotation, reset, undo and redo, the history submenu and the sidecar-writes queue's shutdown.
// The cache's rotation, the browser undo, the editor's history and the alert box are recording
// fakes.
#include "browser/controllers/browser_services.h"
#include "browser/controllers/editor_history.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/sidecar_command_services.h"
#include "foundation/atomic_write.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/log.h"
#include "model/work_queues.h"
#include "tests/browser/controllers/coordinator_fakes.h"
#include "tests/support/test_support.h"
#include "win/shell/services.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"
#include "xmp/undo_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

namespace pm::test {
namespace {

using pm::browser::GridCoordinator;
// The cases below expect this direction to reach the cache as one quarter turn of 1, and the
// counter-clockwise one as -1.
constexpr int32_t kClockwise = int32_t(pm::browser::RotationDirection::clockwise);
constexpr int32_t kCounterClockwise = int32_t(pm::browser::RotationDirection::counterClockwise);
using Log = std::vector<std::string>;

// The grid records what the commands show in it, then does it.
struct SidecarCommandsGrid : PMNanoGridView {
  // Holds one entry per call, in call order, with the photo's name instead of its path, so that a
  // test can compare it without knowing the temporary folder. showAndSelect() empties it last, so
  // that what selecting does to the grid is not counted as a command's work.
  Log shown;
  void setRating_forURL(int64_t rating, const std::string& path) override {
    shown.push_back("rating " + std::to_string(rating) + " " + pm::path::lastComponent(path));
    PMNanoGridView::setRating_forURL(rating, path);
  }
  // An empty colour stands for a removed label. The record keeps only whether there was a colour,
  // not which one; the label's own name is checked in the written sidecar.
  void setLabelColor_forURL(std::optional<NVGcolor> colour, const std::string& path) override {
    shown.push_back(std::string(colour ? "colour " : "no colour ") + pm::path::lastComponent(path));
    PMNanoGridView::setLabelColor_forURL(colour, path);
  }
  // The sign is kept in the record because a failed rotation is taken back by the opposite turn:
  // "turn 1 a.jpg" is then followed by "turn -1 a.jpg".
  void noteRotationForURL_quarterTurns(const std::string& path, int64_t turns) override {
    shown.push_back("turn " + std::to_string(turns) + " " + pm::path::lastComponent(path));
    PMNanoGridView::noteRotationForURL_quarterTurns(path, turns);
  }
};

// An undo transaction that remembers what it was told.
struct RecordedTransaction : pm::xmp::SidecarUndoTransaction {
  std::string title;
  Log captured; // names
  // A count instead of a flag, so that a command which commits its step twice, or before its last
  // photo is done, shows up.
  int commits = 0;
  // Only notes the name and saves none of the sidecar's bytes, so nothing can be restored from it.
  // The test that undoes a reset installs the real recorder instead.
  void capture(const std::string& photoPath) override {
    captured.push_back(pm::path::lastComponent(photoPath));
  }
  void commit() override { ++commits; }
};

// One cache rotation the command asked for, answered by the test.
struct RotationCall {
  std::string path;
  int quarterTurns = 0;
  // Starts at -1 so that a lane nobody filled in cannot pass for lane 0, which the rotation test
  // expects.
  int lane = -1;
  // The command's hook for the moment before the sidecar changes. Running it is what makes the
  // photo appear in the undo transaction's captured list.
  std::function<void()> beforeWrite;
  // Takes success and an error text. The test chooses when, in what order and with what result to
  // call it, which is how partial failures are staged.
  std::function<void(bool, const std::string&)> completion;
};

// The shell's browser service as the undo commands read it: the newest steps' titles.
struct UndoTitlesBrowser : pm::services::Browser {
  // Answers for both undo and redo, so one flag empties both lists.
  bool can = true;
  std::string title = "Set Rating";
  bool isRunning() override { return true; }
  bool canUndo() override { return can; }
  bool canRedo() override { return can; }
  std::string undoTitle() override { return title; }
  // Differs from the undo title on purpose of the checks: a redo that showed the undo title would
  // read "Redo Set Rating" and not the expected "Redo Rotate".
  std::string redoTitle() override { return "Rotate"; }
};

// The browser services' undo and redo.
struct UndoingServices : pm::browser::BrowserServicesBase {
  bool works = true;
  Log calls;
  std::function<bool()> undoing; // when set, does the undo
  bool undo() override {
    // Recorded before the result is known, so an undo that fails still counts as one call, while
    // an empty undo list must leave no call at all.
    calls.push_back("undo");
    return undoing ? undoing() : works;
  }
  bool redo() override {
    calls.push_back("redo");
    return works;
  }
};

// The editor's saved versions.
struct VersionsHistory : pm::editor::EditorHistoryBase {
  std::vector<pm::editor::HistoryVersion> versions;
  bool works = true;
  Log reverts;
  // Gives the same list for whatever photo is asked about; the tests set versions with the newest
  // first and expect that order in the menu.
  std::vector<pm::editor::HistoryVersion> historyVersions(const std::string&) override { return versions; }
  bool revertToVersion(const std::string& path, const std::string& key) override {
    // The photo and key are noted even when works is false, so a failed revert can be told from
    // one that was never tried.
    reverts.push_back(pm::path::lastComponent(path) + " " + key);
    return works;
  }
};

// Returns what the log gained since a size taken earlier with logSize(). With 500 bytes before and
// 560 after, it gives the last 60. A log that did not grow gives an empty string, on which the
// searches below find nothing.
std::string lastLogLines(size_t from) {
  const std::string text = readFile(pm::log::filePath());
  return from < text.size() ? text.substr(from) : std::string();
}

// A byte offset, to be taken right before the command under test, so that lines from set-up and
// earlier cases stay out of the count.
size_t logSize() {
  return readFile(pm::log::filePath()).size();
}

// Counts the lines of text that hold needle.
int linesHolding(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes one character after a hit, so the result is a number of lines only for a
  // needle that occurs at most once in a line. The log prefixes used below are of that kind.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

bool haveImageTools() {
  return haveProgram("convert") && haveProgram("exiftool");
}

// Builds a coordinator over an off-screen stage and routes its outward calls into the records
// below. A test makes photos, calls showAndSelect(), runs a command, then calls settle() and reads
// the sidecars back with stored(). Rotations differ: they stay in the rotations list until the
// test answers them.
class SidecarCommandsTest : public ::testing::Test {
protected:
  // Must stay declared before folder, whose initialiser uses it; members are built in the order of
  // their declaration.
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  ObservedFolderModel folder{services};
  std::unique_ptr<HeadlessStage> driver;
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<SidecarCommandsGrid> grid;
  std::unique_ptr<GridCoordinator> coordinator;
  // The folder of the current case. makePhotos() and showAndSelect() read it at the time of the
  // call, so a case that moves to a new folder has to set it, and the model's current folder,
  // before using them.
  std::string dir;

  // The fakes' records.
  int rescans = 0;
  // What the command hears when it asks whether it is on the UI thread. The test itself never
  // changes thread; setting this to false is enough to make a completion wait in the queue.
  bool uiThread = true;
  std::vector<RotationCall> rotations;
  Log invalidated;
  Log alerts; // "title | message | warning | cancel"
  // Given to every alert box of a command, the question and the failure notice alike.
  bool alertAnswer = true;
  // Shared with the command, so that title, captures and commits can still be read after the
  // command has let its own reference go.
  std::vector<std::shared_ptr<RecordedTransaction>> transactions;
  UndoTitlesBrowser shellBrowser;
  UndoingServices browserUndo;
  VersionsHistory history;

  // A skip leaves this function early with the later members still empty. TearDown() runs even
  // then, so what it does has to work on a half-built fixture.
  void SetUp() override {
    ns::registerMainThread();
    if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
    driver = std::make_unique<HeadlessStage>(1600, 900, 1.0);
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL context: " << driver->error();
    stage = std::make_unique<PMNanoWindowStage>(nullptr, 220, 0);
    stage->setStageView(&driver->view());
    driver->setStage(stage.get());
    grid = std::make_unique<SidecarCommandsGrid>();
    grid->setStage(stage.get());
    // A frame is drawn before the stage is asked for the grid's rectangle on the next line. If it
    // fails, the assertion ends the set-up here.
    ASSERT_TRUE(driver->frame());
    grid->setFrame(stage->gridRect());
    coordinator = std::make_unique<GridCoordinator>(stage.get(), grid.get());
    dir = makeTempDir("photos");

    pm::browser::resetSidecarCommandServices();
    // These callbacks capture the fixture. They sit in process-wide services, so TearDown() has to
    // take them out before the fixture dies.
    pm::browser::SidecarCommandServices s;
    s.rescanNow = [this] { ++rescans; };
    s.isUiThread = [this] { return uiThread; };
    s.applyRotation = [this](const std::string& path, int turns, int lane, std::function<void()> before,
                             std::function<void(bool, const std::string&)> done) {
      // Nothing is turned here and neither callback is run: both are moved into the list for the
      // test to call.
      rotations.push_back({path, turns, lane, std::move(before), std::move(done)});
    };
    s.invalidateCache = [this](const std::string& path, bool develop, bool monitor,
                               const std::string& reason) {
      // Builds a record such as "a.jpg develop": the name, then only the flags that are set, then
      // the reason if there is one.
      invalidated.push_back(pm::path::lastComponent(path) + (develop ? " develop" : "") +
                            (monitor ? " monitor" : "") + (reason.empty() ? "" : " " + reason));
    };
    pm::browser::installSidecarCommandServices(std::move(s));
    pm::services::install(static_cast<pm::services::Browser*>(&shellBrowser));
    pm::browser::installBrowserServices(&browserUndo);
    pm::editor::installEditorHistory(&history);
    pm::browser::GuardHooks hooks;
    hooks.alertBox = [this](const std::string& title, const std::string& message, bool warning, bool cancel) {
      // Joins the whole box into one string, so a single comparison covers title, text, warning
      // style and whether a cancel button was offered.
      alerts.push_back(title + " | " + message + " | " + (warning ? "warning" : "info") + " | " +
                       (cancel ? "cancel" : "ok"));
      return alertAnswer;
    };
    pm::browser::installGuardHooks(std::move(hooks));
    pm::xmp::setUndoTransactionOpener([this](const std::string& title) {
      auto t = std::make_shared<RecordedTransaction>();
      t->title = title;
      // One entry per opened transaction, so the size of the list is the number of undo steps that
      // commands began.
      transactions.push_back(t);
      return std::shared_ptr<pm::xmp::SidecarUndoTransaction>(t);
    });
    folder.model->setCurrentFolder(dir);
  }

  // The queue is drained first, because a write still waiting in it could call a hook or service
  // that the lines below remove. The coordinator goes before the grid and stage it was built on,
  // and the driver before the stage it was given.
  void TearDown() override {
    pm::browser::sidecarWritesQueue().waitUntilIdle();
    pm::setAtomicWriteFaultHook(nullptr);
    pm::xmp::setReadOnlySharedFolders({}, {});
    pm::xmp::setUndoTransactionOpener(nullptr);
    pm::browser::resetGuardHooks();
    pm::browser::resetSidecarCommandServices();
    // The cast tells which service is being cleared; a bare nullptr carries no type to choose by.
    pm::services::install(static_cast<pm::services::Browser*>(nullptr));
    pm::browser::installBrowserServices(nullptr);
    pm::editor::installEditorHistory(nullptr);
    coordinator.reset();
    grid.reset();
    driver.reset();
    stage.reset();
  }

  // Photos under dir, each with a sidecar holding rating 1 unless named in bare.
  std::vector<std::string> makePhotos(const std::vector<std::string>& names,
                                      const std::vector<std::string>& bare = {}) {
    return makePhotosIn(dir, names, bare);
  }
  std::vector<std::string> makePhotosIn(const std::string& folderPath, const std::vector<std::string>& names,
                                        const std::vector<std::string>& bare = {}) {
    // One photo by ImageMagick and one sidecar by exiftool per process; the others are copies.
    static std::string photoBytes, sidecarBytes;
    // Filled by the first call and reused for the rest of the process, since starting two programs
    // per photo would be slow. All photos therefore hold the same JPEG bytes, even one named
    // v.mp4, and all fresh sidecars are identical.
    if (photoBytes.empty()) {
      const std::string proto = makeTempDir("proto") + "/p.jpg";
      std::string out;
      // EXPECT and not ASSERT, here and below: an ASSERT returns without a value, which does not
      // compile in a function that returns the paths.
      EXPECT_EQ(run({"convert", "-size", "8x8", "xc:#808080", proto}, &out), 0) << out;
      // The rating of 1 is the starting point of the tests: stored() gives "1 -" for a photo that
      // no command has touched.
      EXPECT_EQ(run({"exiftool", "-q", "-XMP-xmp:Rating=1", "-o", sidecarOf(proto), proto}, &out), 0) << out;
      photoBytes = readFile(proto);
      sidecarBytes = readFile(sidecarOf(proto));
    }
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      const std::string path = folderPath + "/" + name;
      EXPECT_TRUE(writeFile(path, photoBytes));
      paths.push_back(path);
      // bare is matched against the plain name, not the path. The photo itself is still written;
      // only its sidecar is left out.
      if (std::find(bare.begin(), bare.end(), name) == bare.end())
        EXPECT_TRUE(writeFile(sidecarOf(path), sidecarBytes));
    }
    return paths;
  }
  // lstat looks at the directory entry itself, so anything under the sidecar's name counts as
  // present, even a folder or a dangling link.
  static bool hasSidecar(const std::string& photo) {
    struct stat st;
    return ::lstat(sidecarOf(photo).c_str(), &st) == 0;
  }
  // Replaces the extension: /t/a.jpg gives /t/a.xmp. The name must have an extension, as the cut
  // is made at the last dot of the whole path.
  static std::string sidecarOf(const std::string& photo) {
    return photo.substr(0, photo.rfind('.')) + ".xmp";
  }
  // "rating label" of a photo's sidecar as exiftool reads it ("-" for a missing value).
  static std::string stored(const std::string& photo) {
    // With -s3 exiftool prints bare values, one per line, and with -f a "-" for a missing tag.
    // Output of "4", newline, "-", newline becomes "4 -" once the newlines are spaces and the
    // trailing ones are dropped. A non-zero exit gives "no sidecar".
    std::string out;
    if (run({"exiftool", "-s3", "-f", "-XMP-xmp:Rating", "-XMP-xmp:Label", sidecarOf(photo)}, &out) != 0)
      return "no sidecar";
    for (char& c : out)
      if (c == '\n') c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // Lists the photos and selects them in the grid (the grid's selection gives the targets).
  void showAndSelect(const std::vector<std::string>& listed, const std::vector<std::string>& selected) {
    // Only the names are passed on, joined with dir, so the listed photos have to lie in dir.
    folder.show(fakeItems({}, names(listed), dir));
    services.queue.run();
    // Both the model's selection and the grid's are emptied. The loop below toggles photos in, and
    // toggling adds only when nothing is left over from an earlier case.
    folder.model->selection().clear();
    folder.model->selection().setMultiSelection({});
    grid->selection.clear();
    grid->setSelectedURL("");
    // The first photo becomes the selected one and the others are toggled in by index, so each
    // must be among the listed ones. With none selected the loop does nothing and the commands
    // have no targets.
    for (size_t i = 0; i < selected.size(); ++i) {
      if (i == 0)
        grid->setSelectedURL("image-" + selected[i]);
      else
        grid->toggleSelectionAtIndex(grid->indexOfURL("image-" + selected[i]));
    }
    services.queue.run();
    grid->shown.clear();
  }
  static std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) out.push_back(pm::path::lastComponent(p));
    return out;
  }
  // Lets the queued sidecar writes and their UI-thread follow-ups run.
  void settle() {
    // The order matters: the writes post their follow-ups to the UI queue as they finish. Running
    // that queue first would leave the rescans and notices of these writes undone.
    pm::browser::sidecarWritesQueue().waitUntilIdle();
    services.queue.run();
  }
};

// ---------------------------------------------------------------- rating and label

TEST_F(SidecarCommandsTest, RatingTheTargetsShowsAtOnceAndWritesOneUndoStep) {
  const auto photos = makePhotos({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  // b.jpg is left out in the middle, so a command that took the range from first to last instead
  // of the selection would change it.
  showAndSelect(photos, {photos[0], photos[2], photos[3]});
  ASSERT_EQ(coordinator->commandTargets().size(), 3u);
  coordinator->rateCommandTargets(4);
  // Checked before settle(), so these records cannot come from a follow-up on the UI queue.
  EXPECT_EQ(grid->shown, (Log{"rating 4 a.jpg", "rating 4 c.jpg", "rating 4 d.jpg"})) << "before any write";
  settle();
  EXPECT_EQ(stored(photos[0]), "4 -");
  EXPECT_EQ(stored(photos[1]), "1 -") << "not a target";
  EXPECT_EQ(stored(photos[2]), "4 -");
  EXPECT_EQ(stored(photos[3]), "4 -");
  ASSERT_EQ(transactions.size(), 1u) << "one undo step for the command";
  EXPECT_EQ(transactions[0]->title, "Set Rating");
  EXPECT_EQ(transactions[0]->captured, (Log{"a.jpg", "c.jpg", "d.jpg"}));
  EXPECT_EQ(rescans, 1) << "the grid comes back to what the sidecars say";
  EXPECT_TRUE(neighbours.notes.empty());
}

TEST_F(SidecarCommandsTest, RatingsOutsideZeroToFiveAndEmptyTargetsDoNothing) {
  const auto photos = makePhotos({"a.jpg"});
  showAndSelect(photos, {photos[0]});
  // One below the range, the first value above it, and one with two digits. Zero is not here
  // because it is a valid rating, stored as 0.
  for (int rating : {-1, 6, 12}) {
    SCOPED_TRACE(rating);
    coordinator->rateCommandTargets(rating);
    coordinator->writeRating(rating, photos);
  }
  // From here on there is no target: the rating and the rotation find an empty selection, and the
  // label is given an empty list.
  showAndSelect(photos, {});
  coordinator->rateCommandTargets(3);
  coordinator->writeLabel(std::string("Red"), {});
  coordinator->rotateSelection(0);
  settle();
  EXPECT_TRUE(grid->shown.empty());
  EXPECT_EQ(stored(photos[0]), "1 -");
  EXPECT_TRUE(transactions.empty());
  EXPECT_TRUE(rotations.empty());
  EXPECT_EQ(neighbours.beeps, 0) << "an empty selection does not beep for these";
}

TEST_F(SidecarCommandsTest, LabelsAreShownAndWrittenAndNoLabelRemovesThem) {
  const auto photos = makePhotos({"a.jpg", "b.jpg"});
  // Nothing is selected, as writeLabel() works on the paths it is given and not on the selection.
  showAndSelect(photos, {});
  coordinator->writeLabel(std::string("Green"), photos);
  EXPECT_EQ(grid->shown, (Log{"colour a.jpg", "colour b.jpg"}));
  settle();
  EXPECT_EQ(stored(photos[0]), "1 Green");
  EXPECT_EQ(stored(photos[1]), "1 Green");
  ASSERT_EQ(transactions.size(), 1u);
  EXPECT_EQ(transactions[0]->title, "Set Color Label");

  grid->shown.clear();
  coordinator->writeLabel(std::nullopt, {photos[1]});
  EXPECT_EQ(grid->shown, (Log{"no colour b.jpg"}));
  settle();
  EXPECT_EQ(stored(photos[0]), "1 Green");
  EXPECT_EQ(stored(photos[1]), "1 -") << "the label is removed, the rating stays";
}

TEST_F(SidecarCommandsTest, AReadOnlyThirdPhotoStopsTheWholeCommandBeforeAnythingIsWritten) {
  const auto photos = makePhotos({"a.jpg", "b.jpg"});
  const std::string shared = makeTempDir("shared");
  const auto third = makePhotosIn(shared, {"c.jpg"});
  // The read-only photo comes after two writable ones, so a check made photo by photo during the
  // writing would already have changed a.jpg. b.jpg is listed twice to put a duplicate into the
  // batch as well.
  const std::vector<std::string> paths{photos[0], photos[1], third[0], photos[1]};
  pm::xmp::setReadOnlySharedFolders({shared}, {});

  struct Case {
    const char* name;
    std::function<void()> command;
  } cases[] = {
      {"rating", [&] { coordinator->writeRating(5, paths); }},
      {"label", [&] { coordinator->writeLabel(std::string("Red"), paths); }},
      {"reset", [&] { EXPECT_EQ(coordinator->resetXMP(paths), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    neighbours.notes.clear();
    rescans = 0;
    c.command();
    settle();
    ASSERT_EQ(neighbours.notes.size(), 1u);
    // The escapes are the UTF-8 bytes of the curly quotes. The literal is split after the first
    // because a hex escape runs on over all hex digits that follow, and the c of c.jpg is one.
    EXPECT_NE(neighbours.notes[0].find("warning: \xE2\x80\x9C"
                                       "c.jpg\xE2\x80\x9D is in a folder shared"),
              std::string::npos)
        << neighbours.notes[0];
    EXPECT_EQ(stored(photos[0]), "1 -");
    EXPECT_EQ(stored(photos[1]), "1 -");
    EXPECT_EQ(stored(third[0]), "1 -");
    // The refusal must come before the undo transaction is opened, or the user would get an undo
    // step that changes nothing.
    EXPECT_TRUE(transactions.empty());
  }
  EXPECT_TRUE(grid->shown.empty()) << "no colour is shown for a refused label";
}

TEST_F(SidecarCommandsTest, TwoFailedWritesLogTwoLinesAndShowTheFirstMessageOnce) {
  const auto photos = makePhotos({"a.jpg", "b.jpg", "c.jpg"});
  showAndSelect(photos, {});
  const size_t before = logSize();
  // Only the rename step fails, with an I/O error. The new content is thus never moved over the
  // old sidecar, which is why both photos still read "1 -" at the end.
  pm::setAtomicWriteFaultHook(
      [](pm::AtomicWriteStep step, std::size_t*) { return step == pm::AtomicWriteStep::Rename ? EIO : 0; });
  coordinator->writeRating(3, {photos[0], photos[2]});
  // settle() is taken apart here, so that the hook stays in place until both writes have failed
  // and is gone before the follow-ups run.
  pm::browser::sidecarWritesQueue().waitUntilIdle();
  pm::setAtomicWriteFaultHook(nullptr);
  services.queue.run();
  const std::string logged = lastLogLines(before);
  EXPECT_EQ(linesHolding(logged, "Error setting rating for "), 2) << logged;
  EXPECT_EQ(linesHolding(logged, "Error setting rating for a.jpg: "), 1);
  EXPECT_EQ(linesHolding(logged, "Error setting rating for c.jpg: "), 1);
  ASSERT_EQ(neighbours.notes.size(), 1u);
  // rfind with position 0 can match only at the start, so this asks whether the notice begins with
  // the prefix.
  EXPECT_EQ(neighbours.notes[0].rfind("warning: ", 0), 0u) << neighbours.notes[0];
  // The rescan is needed after a failure too: the grid already shows 3 while the sidecars still
  // say 1.
  EXPECT_EQ(rescans, 1);
  EXPECT_EQ(stored(photos[0]), "1 -") << "the old sidecar is whole";
  EXPECT_EQ(stored(photos[2]), "1 -");
}

TEST_F(SidecarCommandsTest, ARatingThenALabelWriteInThatOrderAndAGoneBrowserSkipsTheFollowUp) {
  const auto photos = makePhotos({"a.jpg"});
  showAndSelect(photos, {photos[0]});
  // Hold the queue so that both commands are queued behind each other.
  std::promise<void> release;
  // A shared_future can be copied into the queued task, which a plain future cannot.
  std::shared_future<void> held = release.get_future().share();
  pm::browser::sidecarWritesQueue().post([held] { held.wait(); });
  coordinator->rateCommandTargets(2);
  coordinator->writeLabel(std::string("Blue"), photos);
  services.running = false; // the browser stops while the writes wait
  release.set_value();
  settle();
  // Both values have to be there: the label's write must build on the sidecar the rating left, not
  // on the one that existed when the command was given.
  EXPECT_EQ(stored(photos[0]), "2 Blue");
  ASSERT_EQ(transactions.size(), 2u);
  EXPECT_EQ(transactions[0]->title, "Set Rating");
  EXPECT_EQ(transactions[1]->title, "Set Color Label");
  EXPECT_EQ(rescans, 0) << "the follow-ups do nothing once the browser has stopped";
}

// Set by the hook and read by the releasing thread, hence atomic. At namespace scope the lambdas
// reach it without capturing anything.
std::atomic<bool> shutdownWaits{false};

TEST_F(SidecarCommandsTest, ARatingQueuedAtShutdownLands) {
  const auto photos = makePhotos({"a.jpg", "b.jpg"});
  showAndSelect(photos, photos);
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  pm::browser::sidecarWritesQueue().post([held] { held.wait(); });
  coordinator->rateCommandTargets(5);
  // The writes wait behind the held task while shutdown begins: it is let go once the shutdown
  // waits for the queue to run dry.
  shutdownWaits = false;
  // Reports the moment when something starts waiting for this very queue to become idle. Releasing
  // the held task earlier could let the ratings finish before shutdown began, and the test would
  // prove nothing.
  pm::model::setSerialQueueWaitHook([](pm::model::SerialQueueWait wait, const std::string& name) {
    if (wait == pm::model::SerialQueueWait::idle && name == "plovermark.grid.sidecar-writes")
      shutdownWaits = true;
  });
  // A second thread is needed because stopSidecarWrites() blocks this one until the queue is
  // empty, and the queue cannot empty while its first task is held.
  std::thread releaser([&release] {
    pm::test::eventually([] { return shutdownWaits.load(); });
    release.set_value();
  });
  pm::browser::stopSidecarWrites();
  // Joined before the test goes on, since the thread holds a reference to release, a local of this
  // function.
  releaser.join();
  pm::model::setSerialQueueWaitHook(nullptr);
  // Read without settle(): the ratings must be on disk by the time the shutdown call returns.
  EXPECT_EQ(stored(photos[0]), "5 -");
  EXPECT_EQ(stored(photos[1]), "5 -");
  coordinator->writeRating(1, photos); // after shutdown: dropped, nothing runs
  EXPECT_EQ(stored(photos[0]), "5 -");
  // The queue belongs to the process, not to the fixture. Left stopped, it would drop the writes
  // of the tests that follow.
  pm::browser::detail::restartSidecarWritesQueueForTests();
}

// ---------------------------------------------------------------- rotation

TEST_F(SidecarCommandsTest, Rotations) {
  struct Case {
    const char* name;
    std::vector<std::string> listed;
    int32_t direction;
    std::vector<std::string> failing; // names whose rotation fails, in completion order
    int wantTurn;
    // The turns shown at once come first, one per photo, then one opposite turn per failure. In
    // the second case a, b and c turn by -1, after which a and c are turned back by 1. The video
    // never appears.
    Log wantGrid;
    int wantAlerts;
    int wantVideoLines;
  } cases[] = {
      {"two photos and a video, clockwise",
       {"a.jpg", "v.mp4", "b.jpg"},
       kClockwise,
       {},
       1,
       {"turn 1 a.jpg", "turn 1 b.jpg"},
       0,
       1},
      {"three photos and a video counter-clockwise, two fail",
       {"a.jpg", "b.jpg", "v.mp4", "c.jpg"},
       kCounterClockwise,
       {"a.jpg", "c.jpg"},
       -1,
       {"turn -1 a.jpg", "turn -1 b.jpg", "turn -1 c.jpg", "turn 1 a.jpg", "turn 1 c.jpg"},
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir = makeTempDir("rotate");
    folder.model->setCurrentFolder(dir);
    const auto paths = makePhotos(c.listed);
    showAndSelect(paths, paths);
    rotations.clear();
    alerts.clear();
    transactions.clear();
    const size_t before = logSize();
    // The requests are in the rotations list when this returns, so the test can answer them
    // directly. As uiThread is true, the completions also do their grid and alert work without the
    // UI queue being run.
    coordinator->rotateSelection(c.direction);
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0]->title, "Rotate");
    for (const RotationCall& r : rotations) {
      EXPECT_EQ(r.quarterTurns, c.wantTurn);
      EXPECT_EQ(r.lane, 0);
      // Run for all photos before any completion, like a batch whose writes are all under way. The
      // captured list must then hold as many entries as there are rotations, so the video is not
      // in it.
      r.beforeWrite();
    }
    EXPECT_EQ(transactions[0]->captured.size(), rotations.size());
    for (size_t i = 0; i < rotations.size(); ++i) {
      const std::string name = pm::path::lastComponent(rotations[i].path);
      const bool fails = std::find(c.failing.begin(), c.failing.end(), name) != c.failing.end();
      rotations[i].completion(!fails, fails ? "disk full " + name : "");
      // After any completion but the last the undo step must still be open. Committing early would
      // split one gesture or lose the photos still to come.
      if (i + 1 < rotations.size()) {
        pm::browser::sidecarWritesQueue().waitUntilIdle();
        EXPECT_EQ(transactions[0]->commits, 0) << "committed only after the last completion";
      }
    }
    pm::browser::sidecarWritesQueue().waitUntilIdle();
    EXPECT_EQ(transactions[0]->commits, 1);
    EXPECT_EQ(grid->shown, c.wantGrid);
    // Two failures give one box, which carries the first error, while the log below has a line for
    // each.
    ASSERT_EQ(int(alerts.size()), c.wantAlerts);
    if (!alerts.empty())
      EXPECT_EQ(alerts[0], "Rotation Failed | Could not rotate image: disk full a.jpg | warning | ok");
    const std::string logged = lastLogLines(before);
    EXPECT_EQ(linesHolding(logged, "Error rotating image "), int(c.failing.size())) << logged;
    EXPECT_EQ(linesHolding(logged, "VIDEO: rotation ignored — v.mp4"), c.wantVideoLines);
  }
}

TEST_F(SidecarCommandsTest, ACompletionOffTheUiThreadWaitsForIt) {
  const auto paths = makePhotos({"a.jpg"});
  showAndSelect(paths, paths);
  coordinator->rotate(paths, kClockwise);
  ASSERT_EQ(rotations.size(), 1u);
  uiThread = false;
  // Drops the "turn 1" shown when the command began, so that only what the completion does is left
  // to see.
  grid->shown.clear();
  rotations[0].completion(false, "gone");
  EXPECT_TRUE(alerts.empty()) << "nothing before the UI thread runs it";
  EXPECT_TRUE(grid->shown.empty());
  services.queue.run();
  EXPECT_EQ(grid->shown, Log{"turn -1 a.jpg"});
  EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(SidecarCommandsTest, RotationGuards) {
  const auto paths = makePhotos({"a.jpg", "b.jpg"});
  showAndSelect(paths, paths);

  // The viewer takes the rotation while it shows.
  pm::browser::installViewerHooks({nullptr, [] { return true; }});
  // The second viewer hook returns true for this one call. The hooks are then emptied right away,
  // since TearDown() does not touch them and the rest of the test needs the grid to take the
  // rotation.
  coordinator->rotateSelection(0);
  pm::browser::installViewerHooks({});
  EXPECT_TRUE(rotations.empty());

  // Only videos: nothing is turned, no undo step.
  coordinator->rotate({dir + "/v.mov", dir + "/s.wav"}, kClockwise);
  EXPECT_TRUE(rotations.empty());
  EXPECT_TRUE(transactions.empty());

  // A read-only shared folder: a notice for the first photo, nothing turned.
  pm::xmp::setReadOnlySharedFolders({dir}, {});
  coordinator->rotate(paths, kCounterClockwise);
  pm::xmp::setReadOnlySharedFolders({}, {});
  // One notice for two refused photos, and it names the first.
  ASSERT_EQ(neighbours.notes.size(), 1u);
  EXPECT_NE(neighbours.notes[0].find("a.jpg"), std::string::npos);
  EXPECT_TRUE(rotations.empty());
  EXPECT_TRUE(grid->shown.empty());

  // Another folder was opened since the targets were taken: the guard logs and refuses.
  const size_t before = logSize();
  folder.model->setCurrentFolder(makeTempDir("elsewhere"));
  // The paths still exist and were valid targets before; only the model's current folder has
  // changed. That alone must stop the command, before the grid shows a turn or an undo step is
  // opened.
  coordinator->rotate(paths, kClockwise);
  EXPECT_TRUE(rotations.empty());
  EXPECT_TRUE(transactions.empty());
  EXPECT_TRUE(grid->shown.empty());
  const std::string logged = lastLogLines(before);
  EXPECT_EQ(linesHolding(logged, "command ignored: "), 1) << logged;
}

TEST_F(SidecarCommandsTest, ARefusedBatchLogsOneLineWithItsCount) {
  const std::vector<std::string> paths{dir + "/a.jpg", dir + "/b.jpg"};
  // The batch is made while dir is the current folder and asked again after the folder has
  // changed, which is what makes stillApplies() return false. The photos need not exist for that.
  pm::browser::GridBatch batch("Reset XMP Metadata", paths);
  folder.model->setCurrentFolder(makeTempDir("other"));
  const size_t before = logSize();
  EXPECT_FALSE(batch.stillApplies());
  const std::string logged = lastLogLines(before);
  EXPECT_EQ(linesHolding(logged, "command ignored: "), 1) << logged;
  EXPECT_NE(logged.find(" — Reset XMP Metadata on 2 file(s) not run\n"), std::string::npos) << logged;
}

// ---------------------------------------------------------------- reset

TEST_F(SidecarCommandsTest, ResetOfThreeOneAndNoTargets) {
  struct Case {
    const char* name;
    std::vector<std::string> selected; // names
    bool answer;
    // The "x" of the cancelled case is never compared as text; it only says that one box is
    // expected.
    Log wantAlerts;
    int wantDeleted; // sidecars gone afterwards
    int wantBeeps;
  } cases[] = {
      {"three targets ask first",
       {"a.jpg", "b.jpg", "c.jpg"},
       true,
       {"Reset the XMP metadata of 3 photos? | Their .xmp sidecars will be deleted: rating, label, crop and "
        "every develop setting go back to the original. Edit ▸ Undo (Ctrl+Z) puts them back. | warning | "
        "cancel"},
       3,
       0},
      {"three targets, cancelled", {"a.jpg", "b.jpg", "c.jpg"}, false, {"x"}, 0, 0},
      {"one target without a question", {"b.jpg"}, false, {}, 1, 0},
      {"no target beeps", {}, true, {}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir = makeTempDir("reset");
    folder.model->setCurrentFolder(dir);
    const auto paths = makePhotos({"a.jpg", "b.jpg", "c.jpg"});
    std::vector<std::string> selected;
    for (const std::string& n : c.selected) selected.push_back(dir + "/" + n);
    showAndSelect(paths, selected);
    alerts.clear();
    transactions.clear();
    invalidated.clear();
    neighbours.beeps = 0;
    alertAnswer = c.answer;
    // No settle() follows, so the deletion, the captures and the commit must all be done when the
    // call returns.
    coordinator->confirmResetXMP();
    int gone = 0;
    for (const std::string& p : paths) gone += hasSidecar(p) ? 0 : 1;
    EXPECT_EQ(gone, c.wantDeleted);
    EXPECT_EQ(neighbours.beeps, c.wantBeeps);
    EXPECT_EQ(alerts.size(), c.wantAlerts.size());
    if (!c.wantAlerts.empty() && c.answer) EXPECT_EQ(alerts, c.wantAlerts);
    // One invalidation per deleted sidecar, and none after a cancel: cached pictures are dropped
    // only for photos whose settings changed.
    EXPECT_EQ(int(invalidated.size()), c.wantDeleted);
    if (c.wantDeleted > 0) {
      ASSERT_EQ(transactions.size(), 1u);
      EXPECT_EQ(transactions[0]->title, "Reset XMP Metadata");
      EXPECT_EQ(int(transactions[0]->captured.size()), c.wantDeleted) << "every deleted sidecar captured";
      EXPECT_EQ(transactions[0]->commits, 1);
      // The invalidation asks for the develop part alone, with no monitor flag and no reason, and
      // keeps the order of the targets.
      EXPECT_EQ(invalidated[0], c.selected[0] + " develop");
    }
  }
}

TEST_F(SidecarCommandsTest, AResetCountsTheFilesItDeletedAndReportsFailures) {
  const auto paths = makePhotos({"a.jpg", "b.jpg"}, {"b.jpg"});
  showAndSelect(paths, {});
  size_t before = logSize();
  // The result counts deleted files, not photos: b.jpg has no sidecar, so two photos give 1. That
  // is no error, and the log line states both numbers.
  EXPECT_EQ(coordinator->resetXMP(paths), 1);
  EXPECT_EQ(linesHolding(lastLogLines(before), "RESET XMP: 2 photo(s), 1 sidecar file(s) deleted"), 1);
  EXPECT_EQ(rescans, 1);

  // A sidecar that cannot be deleted (a folder in its place) is logged and listed; the other goes.
  const auto more = makePhotos({"c.jpg", "d.jpg"}, {"c.jpg"});
  ASSERT_EQ(::mkdir(sidecarOf(more[0]).c_str(), 0700), 0);
  // With a file inside, the folder cannot be removed by a plain delete of its name, so the failure
  // is certain. c.jpg comes first in the list, which shows that the reset goes on to d.jpg after
  // it.
  ASSERT_TRUE(writeFile(sidecarOf(more[0]) + "/keep", "x"));
  std::vector<std::string> errors;
  before = logSize();
  EXPECT_EQ(coordinator->resetXMP(more, &errors), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("c.jpg: ", 0), 0u) << errors[0];
  const std::string logged = lastLogLines(before);
  EXPECT_EQ(linesHolding(logged, "Failed to delete XMP files of c.jpg: "), 1) << logged;
  EXPECT_FALSE(hasSidecar(more[1]));
}

TEST_F(SidecarCommandsTest, UndoRightAfterAResetPutsTheSidecarsBackByteForByte) {
  const auto paths = makePhotos({"a.jpg", "b.jpg", "c.jpg"}, {"c.jpg"});
  // Fresh sidecars are byte for byte the same. The added comment makes b's differ from a's, so
  // restoring one photo's snapshot to the other would be noticed.
  ASSERT_TRUE(writeFile(sidecarOf(paths[1]), readFile(sidecarOf(paths[1])) + "\n<!-- kept -->\n"));
  const std::string bytesA = readFile(sidecarOf(paths[0]));
  const std::string bytesB = readFile(sidecarOf(paths[1]));
  // The real snapshot store and recorder behind the undo transaction.
  pm::xmp::SidecarUndoStore store(makeTempDir("undo"));
  std::vector<pm::xmp::SidecarUndoGesture> steps;
  // Replaces the fixture's opener for this test, so transactions stays empty and the finished
  // gestures arrive in steps. Store and list are captured by reference and have to outlive the
  // command.
  pm::xmp::setUndoTransactionOpener([&](const std::string& title) {
    return std::shared_ptr<pm::xmp::SidecarUndoTransaction>(std::make_shared<pm::xmp::SidecarUndoRecorder>(
        &store, title, [&](pm::xmp::SidecarUndoGesture g) { steps.push_back(std::move(g)); }));
  });
  showAndSelect(paths, paths);
  alertAnswer = true;
  coordinator->confirmResetXMP();
  ASSERT_FALSE(hasSidecar(paths[0]));
  ASSERT_FALSE(hasSidecar(paths[1]));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].title, "Reset XMP Metadata");

  shellBrowser.title = steps[0].title;
  // Stands in for the browser's own undo: it puts the state from before the reset back at each
  // recorded sidecar path and gives up at the first one that fails.
  browserUndo.undoing = [&] {
    for (const pm::xmp::SidecarUndoChange& c : steps[0].changes)
      if (!store.restore(c.before, c.sidecarPath)) return false;
    return true;
  };
  coordinator->undo();
  EXPECT_EQ(neighbours.notes, Log{"Undo Reset XMP Metadata"});
  EXPECT_EQ(readFile(sidecarOf(paths[0])), bytesA);
  EXPECT_EQ(readFile(sidecarOf(paths[1])), bytesB);
  // The undo must not create a file for c.jpg, which had none before the reset.
  EXPECT_FALSE(hasSidecar(paths[2])) << "a photo without a sidecar stays without one";
}

// ---------------------------------------------------------------- undo and redo

TEST_F(SidecarCommandsTest, UndoAndRedoTellWhatTheyDidOrBeep) {
  struct Case {
    const char* name;
    // can says whether the list holds a step, works whether carrying it out succeeds. Without a
    // step the service is not called at all, with a failing one it is called once; both beep and
    // show no note.
    bool redo, can, works;
    Log wantNotes;
    int wantBeeps;
    size_t wantCalls;
  } cases[] = {
      {"undo", false, true, true, {"Undo Set Rating"}, 0, 1},
      {"redo", true, true, true, {"Redo Rotate"}, 0, 1},
      {"empty undo list", false, false, true, {}, 1, 0},
      {"undo that fails", false, true, false, {}, 1, 1},
      {"redo that fails", true, true, false, {}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    neighbours.notes.clear();
    neighbours.beeps = 0;
    browserUndo.calls.clear();
    shellBrowser.can = c.can;
    browserUndo.works = c.works;
    if (c.redo)
      coordinator->redo();
    else
      coordinator->undo();
    EXPECT_EQ(neighbours.notes, c.wantNotes);
    EXPECT_EQ(neighbours.beeps, c.wantBeeps);
    EXPECT_EQ(browserUndo.calls.size(), c.wantCalls);
  }
}

// ---------------------------------------------------------------- history

TEST_F(SidecarCommandsTest, TheHistorySubmenu) {
  // With no versions the menu still has three rows: the current state, a separator and a disabled
  // line saying there is nothing to go back to.
  std::vector<PMMenuItem> items = coordinator->historyMenuItems(dir + "/a.jpg");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Current");
  EXPECT_TRUE(items[0].checked);
  EXPECT_FALSE(items[0].enabled);
  EXPECT_TRUE(items[0].id.empty());
  EXPECT_TRUE(items[1].separator);
  EXPECT_EQ(items[2].title, "No previous versions");
  EXPECT_FALSE(items[2].enabled);

  history.versions = {{"/h/v2.xmp", "2026-12-01 10:00"}, {"/h/v1.xmp", "2026-11-30 09:15"}};
  items = coordinator->historyMenuItems(dir + "/a.jpg");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].title, "2026-12-01 10:00");
  // The row itself only opens its submenu and has no key in its id. The children carry the key
  // after the colon, so an action can be carried out from the id alone.
  EXPECT_EQ(items[2].id, "history-row");
  ASSERT_EQ(items[2].children.size(), 2u);
  EXPECT_EQ(items[2].children[0].title, "Revert to This Version…");
  EXPECT_EQ(items[2].children[0].id, "history-revert:/h/v2.xmp");
  EXPECT_EQ(items[2].children[1].title, "Create a New Version from This");
  EXPECT_EQ(items[2].children[1].id, "history-branch:/h/v2.xmp");
  EXPECT_TRUE(items[2].children[0].enabled && items[2].children[1].enabled);
  EXPECT_EQ(items[3].children[0].id, "history-revert:/h/v1.xmp");
}

TEST_F(SidecarCommandsTest, RevertingAsksFirstAndTellsAFailure) {
  history.versions = {{"/h/v1.xmp", "2026-11-30 09:15"}};
  struct Case {
    const char* name;
    std::string key;
    bool answer, works;
    Log wantAlerts;
    Log wantReverts;
  } cases[] = {
      {"a listed version",
       "/h/v1.xmp",
       true,
       true,
       {"Revert to the version of 2026-11-30 09:15? | The current develop settings will be replaced. | "
        "warning | "
        "cancel"},
       {"a.jpg /h/v1.xmp"}},
      {"cancelled", "/h/v1.xmp", false, true, {"x"}, {}},
      {"a key no longer listed asks with an empty label",
       "/h/gone.xmp",
       true,
       true,
       {"Revert to the version of ? | The current develop settings will be replaced. | warning | cancel"},
       {"a.jpg /h/gone.xmp"}},
      {"a failed revert",
       "/h/v1.xmp",
       true,
       false,
       {"Revert to the version of 2026-11-30 09:15? | The current develop settings will be replaced. | "
        "warning | "
        "cancel",
        "The version could not be restored | The photo is read-only, or the version file is no longer "
        "readable. | "
        "warning | ok"},
       {"a.jpg /h/v1.xmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.clear();
    history.reverts.clear();
    alertAnswer = c.answer;
    history.works = c.works;
    coordinator->revertToHistoryVersion(dir + "/a.jpg", c.key);
    // For a cancelled question only the number of boxes counts. The empty list of reverts then
    // shows that nothing was called after the no.
    if (c.answer)
      EXPECT_EQ(alerts, c.wantAlerts);
    else
      EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(history.reverts, c.wantReverts);
  }
}

} // namespace
} // namespace pm::test

namespace pm::test {
namespace {

// ---------------------------------------------------------------- the photo menu's rating and label ids

TEST_F(SidecarCommandsTest, MenuRatingsRateTheClickedPhotoAndLabelsEveryTarget) {
  struct Case {
    const char* name;
    std::string action;
    const char* clicked;
    std::vector<std::string> selected;
    std::vector<std::string> want; // stored "rating label" of a, b, c afterwards
  } cases[] = {
      {"a rating rates the clicked photo only",
       "rating:3",
       "b.jpg",
       {"a.jpg", "b.jpg"},
       {"1 -", "3 -", "1 -"}},
      {"no rating", "rating:0", "a.jpg", {}, {"0 -", "1 -", "1 -"}},
      {"rating:6 changes nothing", "rating:6", "a.jpg", {"a.jpg"}, {"1 -", "1 -", "1 -"}},
      {"rating:12 changes nothing", "rating:12", "a.jpg", {"a.jpg"}, {"1 -", "1 -", "1 -"}},
      {"rating: alone changes nothing", "rating:", "a.jpg", {"a.jpg"}, {"1 -", "1 -", "1 -"}},
      {"a label labels every target around the clicked photo",
       "label:Green",
       "c.jpg",
       {"a.jpg", "c.jpg"},
       {"1 Green", "1 -", "1 Green"}},
      {"a clicked photo outside the targets is labelled alone",
       "label:Blue",
       "b.jpg",
       {"a.jpg", "c.jpg"},
       {"1 -", "1 Blue", "1 -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir = makeTempDir("menu");
    folder.model->setCurrentFolder(dir);
    const auto paths = makePhotos({"a.jpg", "b.jpg", "c.jpg"});
    std::vector<std::string> selected;
    for (const std::string& n : c.selected) selected.push_back(dir + "/" + n);
    showAndSelect(paths, selected);
    const size_t before = logSize();
    // The action goes in by the same entry point the menu uses, and the cell is named by its grid
    // URL, which is the path behind "image-".
    coordinator->gridView_performMenuAction_forURL(grid.get(), c.action, "image-" + dir + "/" + c.clicked);
    settle();
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(stored(paths[i]), c.want[i]) << paths[i];
    // Picks out the three ratings that are not valid, by their unchanged result. They must neither
    // flash in the grid nor leave a menu line in the log.
    if (c.action.rfind("rating:", 0) == 0 && c.want == std::vector<std::string>{"1 -", "1 -", "1 -"}) {
      EXPECT_TRUE(grid->shown.empty());
      EXPECT_EQ(lastLogLines(before).find("grid menu"), std::string::npos) << "ignored without a log line";
    }
  }
}

TEST_F(SidecarCommandsTest, MenuLabelRemovalsAndAGoneCell) {
  const auto paths = makePhotos({"a.jpg", "b.jpg"});
  showAndSelect(paths, paths);
  coordinator->gridView_performMenuAction_forURL(grid.get(), "label:Red", "image-" + paths[0]);
  settle();
  ASSERT_EQ(stored(paths[1]), "1 Red");
  // A bare "label:" and the name Orange both end in removal, so for this menu an unlisted colour
  // means no label. Red is set again at the start of each pass, because the pass before has
  // removed it.
  for (const char* action : {"label:", "label:Orange"}) {
    SCOPED_TRACE(action);
    coordinator->gridView_performMenuAction_forURL(grid.get(), "label:Red", "image-" + paths[0]);
    settle();
    grid->shown.clear();
    coordinator->gridView_performMenuAction_forURL(grid.get(), action, "image-" + paths[0]);
    // Read before settle(), so the grid loses the colour of both targets at once, ahead of the
    // writes.
    EXPECT_EQ(grid->shown, (Log{"no colour a.jpg", "no colour b.jpg"}));
    settle();
    EXPECT_EQ(stored(paths[0]), "1 -");
    EXPECT_EQ(stored(paths[1]), "1 -");
  }

  const size_t before = logSize();
  transactions.clear();
  // This photo was never listed, so the grid has no cell for it. The action is then dropped with a
  // log line and no undo step, unlike an invalid rating, which is dropped silently.
  const std::string gone = "image-" + dir + "/gone.jpg";
  coordinator->gridView_performMenuAction_forURL(grid.get(), "rating:4", gone);
  settle();
  EXPECT_TRUE(transactions.empty());
  EXPECT_NE(
      lastLogLines(before).find("grid menu: \"rating:4\" on a cell that is gone (" + gone + ") — ignored"),
      std::string::npos);
}

} // namespace
} // namespace pm::test
