// SPDX-License-Identifier: GPL-3.0-or-later
// The grid commands' guards: the alert and its agent form, the read-only refusal and the folder
// guard of batch commands over a real folder model.
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "tests/browser/controllers/coordinator_fakes.h"
#include "xmp/sidecar_manager.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using pm::browser::GridBatch;

// Tests in this program replace the process-wide guard hooks, often with lambdas that capture
// their own locals. Resetting in the destructor drops those lambdas even when an ASSERT or a skip
// leaves the test early.
struct GuardHooksReset {
  ~GuardHooksReset() { pm::browser::resetGuardHooks(); }
};

// Reads the whole log again and keeps what was appended after offset, a byte size taken earlier
// with guardsLogSize. An offset at or past the end gives an empty string, which also keeps substr
// from throwing.
std::string guardsLoggedSince(size_t offset) {
  const std::string text = readFile(pm::log::filePath());
  return offset < text.size() ? text.substr(offset) : std::string();
}

size_t guardsLogSize() {
  return readFile(pm::log::filePath()).size();
}

TEST(ShowAlert, TheBoxAnswersUnlessAnAgentWorks) {
  GuardHooksReset reset;
  std::vector<std::string> boxes;
  bool answer = true;
  bool agent = false;
  pm::browser::GuardHooks hooks;
  // Each box becomes one string, so a single comparison covers both texts and both flags: ("Done",
  // "", false, false) is recorded as "Done||info". The captures are references, so later
  // assignments to answer and agent take effect without installing the hooks again.
  hooks.alertBox = [&](const std::string& title, const std::string& message, bool warning, bool offerCancel) {
    boxes.push_back(title + "|" + message + "|" + (warning ? "warning" : "info") +
                    (offerCancel ? "|cancel" : ""));
    return answer;
  };
  hooks.isAgentActive = [&] { return agent; };
  pm::browser::installGuardHooks(std::move(hooks));

  EXPECT_TRUE(pm::browser::showAlert("Rename", "Sure?", true, true));
  answer = false;
  EXPECT_FALSE(pm::browser::showAlert("Done", "", false, false));
  EXPECT_EQ(boxes, (std::vector<std::string>{"Rename|Sure?|warning|cancel", "Done||info"}));

  // An agent reads a log line (no coordinator is installed) and the question counts as cancelled.
  agent = true;
  // The box would now say yes, so a false result below can come only from the agent's path.
  answer = true;
  const size_t offset = guardsLogSize();
  EXPECT_FALSE(pm::browser::showAlert("Trash", "Two files failed", true, true));
  EXPECT_FALSE(pm::browser::showAlert("Only a title", "", false, true));
  // Still the two boxes from before: neither agent alert reached alertBox.
  EXPECT_EQ(boxes.size(), 2u);
  const std::string logged = guardsLoggedSince(offset);
  EXPECT_NE(logged.find("alert (MCP, not shown): Trash — Two files failed"), std::string::npos) << logged;
  // With an empty message the line ends right after the title, which the newline in the searched
  // text pins down.
  EXPECT_NE(logged.find("alert (MCP, not shown): Only a title\n"), std::string::npos) << logged;
}

TEST(ShowAlert, WithoutABoxNothingIsConfirmed) {
  GuardHooksReset reset;
  pm::browser::resetGuardHooks();
  const size_t offset = guardsLogSize();
  EXPECT_FALSE(pm::browser::showAlert("Reset", "Sure?", true, true));
  EXPECT_NE(guardsLoggedSince(offset).find("stand-in: showAlert"), std::string::npos);
}

// An installed coordinator (process-wide, so it and its stage live until the test process ends)
// takes the agent's alert as a notice.
TEST(ShowAlert, AnAgentsAlertIsTheCoordinatorsNotice) {
  GuardHooksReset reset;
  ns::registerMainThread();
  static FakePanelServices services;
  static FakeCoordinatorServices neighbours;
  // The stage driver, stage and grid are held by pointers that are never deleted, because the
  // installed coordinator keeps using them after this test body returns.
  static HeadlessStage* driver = new HeadlessStage(800, 600, 1.0);
  if (!driver->ok()) GTEST_SKIP() << "no off-screen GL context: " << driver->error();
  static PMNanoWindowStage* stage = new PMNanoWindowStage(nullptr, 220, 0);
  static PMNanoGridView* grid = new PMNanoGridView();
  grid->setStage(stage);
  pm::browser::installGridCoordinator(*stage, *grid);
  ASSERT_NE(pm::browser::GridCoordinator::shared(), nullptr);
  pm::browser::GuardHooks hooks;
  hooks.isAgentActive = [] { return true; };
  pm::browser::installGuardHooks(std::move(hooks));
  EXPECT_FALSE(pm::browser::showAlert("Title alone", "", true, true));
  EXPECT_FALSE(pm::browser::showAlert("Done", "3 photos", false, false));
  // The warning flag becomes the "warning: " prefix, and an empty message leaves the title without
  // a dash. Both calls answered false, even the one that offered no cancel.
  EXPECT_EQ(neighbours.notes, (std::vector<std::string>{"warning: Title alone", "Done — 3 photos"}));
}

TEST(RefuseSharedReadOnly, TheFirstRefusedPhotoGivesOneNotice) {
  ns::registerMainThread();
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  // The refusal works on the paths alone, so null is enough for both constructor arguments.
  pm::browser::GridCoordinator coordinator(nullptr, nullptr);
  const std::string open = makeTempDir("open");
  const std::string shared = makeTempDir("shared");
  pm::xmp::setReadOnlySharedFolders({shared}, {});
  const std::vector<std::string> fine = {open + "/a.jpg", open + "/b.jpg"};
  EXPECT_FALSE(coordinator.refuseSharedReadOnly(fine));
  EXPECT_TRUE(neighbours.notes.empty());
  const std::vector<std::string> third = {open + "/a.jpg", open + "/b.jpg", shared + "/c.jpg",
                                          shared + "/d.jpg"};
  // One refused path refuses the whole call, although a.jpg and b.jpg are in an open folder. Both
  // c.jpg and d.jpg are shared read-only, yet only c.jpg, the first, is named.
  EXPECT_TRUE(coordinator.refuseSharedReadOnly(third));
  ASSERT_EQ(neighbours.notes.size(), 1u);
  EXPECT_EQ(neighbours.notes[0], "warning: " + pm::xmp::sharedReadOnlyRefusal(shared + "/c.jpg"));
  // This list outlives the coordinator, so it is emptied again for later tests in the same
  // process.
  pm::xmp::setReadOnlySharedFolders({}, {});
}

// services.model is a plain pointer into folder.model, so whoever replaces the model must assign
// it again. The hooks reset is declared first and therefore runs last, after the folder model is
// gone.
class GridBatchTest : public ::testing::Test {
protected:
  GuardHooksReset reset;
  FakePanelServices services;
  PanelFolderModel folder;
  std::string dir = pm::path::normalized(makeTempDir("open"));
  std::string sub = dir + "/sub";
  void SetUp() override {
    ns::registerMainThread();
    services.model = folder.model.get();
    // A failed ASSERT in SetUp keeps the test body from running.
    ASSERT_EQ(run({"mkdir", sub}), 0);
  }
};

TEST_F(GridBatchTest, ChecksTheFolderAndThePaths) {
  // The two open flags say whether the folder is open when the batch is constructed and when
  // stillApplies is asked. A reason is matched only up to the start of the folder's name, which
  // leaves room for whatever makeTempDir adds after "open".
  struct Case {
    const char* what;
    bool openAtMake;
    bool openAtCheck;
    bool subfolders;
    bool driving;
    std::vector<std::string> paths;
    const char* reason; // null: the command runs
  };
  const std::string a = dir + "/a.jpg", b = dir + "/b.jpg", deep = sub + "/x.jpg";
  const Case cases[] = {
      {"paths in the open folder", true, true, false, false, {a, b}, nullptr},
      {"a path in a subfolder", true, true, false, false, {a, deep, b}, "\"x.jpg\" is not in \"open"},
      {"subfolders shown", true, true, true, false, {a, deep}, nullptr},
      {"no folder at either time", false, false, false, false, {a}, nullptr},
      {"a folder opened in between",
       false,
       true,
       false,
       false,
       {a},
       "the folder changed from \"none\" to \"open"},
      {"an agent drives the command", false, true, false, true, {a}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pm::browser::resetGuardHooks();
    pm::browser::GuardHooks hooks;
    // When this is true the last row runs, although the folder was opened in between; the same
    // change refuses the row before it.
    hooks.isDrivingCommand = [&] { return c.driving; };
    pm::browser::installGuardHooks(std::move(hooks));
    // The old manager is destroyed before the next is built; a plain assignment would let both
    // exist for a moment. Until the assignment below, services.model still points at the old one.
    folder.model.reset();
    // Work posted to the main thread is dropped and filter counts run at once on the caller, so no
    // event loop is needed.
    folder.model = std::make_unique<pm::model::FolderManager>(pm::model::FolderManager::Dependencies{
        .postMain = [](std::function<void()>) {}, .postFilterCount = [](std::function<void()> w) { w(); }});
    services.model = folder.model.get();
    folder.model->setShowSubfolders(c.subfolders);
    if (c.openAtMake) folder.model->openFolder(dir, std::nullopt, true);
    GridBatch batch("Rotate", c.paths);
    // Being unbound does not decide the outcome: with no folder at either time the batch still
    // applies, while a folder opened in between stops it.
    EXPECT_EQ(batch.unbound(), c.subfolders || !c.openAtMake);
    // The loop can open a folder late but never closes one, so openAtCheck has an effect only when
    // openAtMake is false.
    if (c.openAtCheck && !c.openAtMake) folder.model->openFolder(dir, std::nullopt, true);
    const size_t offset = guardsLogSize();
    EXPECT_EQ(batch.stillApplies(), c.reason == nullptr);
    const std::string logged = guardsLoggedSince(offset);
    if (c.reason) {
      EXPECT_NE(logged.find(std::string("command ignored: ") + c.reason), std::string::npos) << logged;
      // The count is that of the whole batch: {a, deep, b} logs 3 files not run, though only one
      // path is outside the folder.
      EXPECT_NE(logged.find(" — Rotate on " + std::to_string(c.paths.size()) + " file(s) not run"),
                std::string::npos)
          << logged;
    } else {
      EXPECT_EQ(logged.find("command ignored"), std::string::npos) << logged;
    }
    // Queued work finishes here, before the next pass destroys the model.
    folder.model->waitForQueues();
  }
}

} // namespace
} // namespace pm::test
