// SPDX-License-Identifier: GPL-3.0-or-later
// A photographer's session through the real grid coordinator and the running browser services
// (the undo depot, the sidecar layer, the file operations, the folder model): rate, label, rate,
// rename, Trash, then undo and redo step by step, with what the Edit menu reads (the shell's undo
// state and title) after each. Renames and moves to the Trash are not steps of the browser undo:
// the steps before them stay undoable, a renamed photo's under its new name, and the Trash keeps
// what it took where the desktop's Trash can put it back. Created files go through the Trash on
// undo and come back from it on redo, also when their old place was taken or the Trash lost them.
// Photos by ImageMagick, sidecars by exiftool, the Trash in the test's XDG_DATA_HOME.
#include "browser/controllers/browser_services.h"
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/file_operations_queue.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/sidecar_command_services.h"
#include "browser/services/browser_service_objects.h"
#include "browser/services/browser_services.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "platform/volume_source.h"
#include "tests/support/test_support.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::test {
namespace {

namespace fs = std::filesystem;

// The rename question, answered by the test.
struct AnsweringQuestion : pm::services::NativeWindows {
  std::optional<std::string> answer;
  std::vector<std::string> asked; // the initial texts offered
  std::optional<std::string> askText(const std::string&, const std::string&, const std::string&,
                                     const std::string&, const std::string& initialText) override {
    asked.push_back(initialText);
    return answer;
  }
};

class UndoSequence : public ::testing::Test {
protected:
  std::string dir;
  std::unique_ptr<pm::browser::GridCoordinator> coordinator;
  AnsweringQuestion question;
  std::vector<std::string> notices, alerts;
  int beeps = 0;

  void SetUp() override {
    if (!haveProgram("convert") || !haveProgram("exiftool") || !haveProgram("cmp"))
      GTEST_SKIP() << "ImageMagick's convert, exiftool and cmp are needed";
    ASSERT_TRUE(pm::installUiThread());
    pm::platform::FixtureVolumeSource::Options volumes;
    volumes.mountinfo = "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    volumes.devices["/dev/sda1"] = {true, false, true, "3f0e5a2c-1b2d-4c3e-9f40-5a6b7c8d9e0f", "root", ""};
    pm::platform::setVolumeSource(std::make_shared<pm::platform::FixtureVolumeSource>(std::move(volumes)));
    pm::browser::BrowserSlots slots;
    slots.releaseGpuContext = [] {};
    slots.setOrientationProvider = [](int (*)(const char*)) {};
    pm::browser::installBrowserSlots(std::move(slots));
    pm::browser::installServiceObjects();
    pm::browser::CoordinatorServices table;
    table.beep = [this] { ++beeps; };
    table.showNote = [this](const std::string& text, bool) { notices.push_back(text); };
    pm::browser::installCoordinatorServices(std::move(table));
    pm::browser::GuardHooks hooks;
    hooks.alertBox = [this](const std::string& title, const std::string& message, bool, bool) {
      alerts.push_back(title + " | " + message);
      return true;
    };
    pm::browser::installGuardHooks(std::move(hooks));
    pm::services::install(static_cast<pm::services::NativeWindows*>(&question));

    pm::browser::start();
    ASSERT_TRUE(pm::browser::isRunning());
    dir = fs::path(makeTempDir("session")).lexically_normal().string();
    coordinator = std::make_unique<pm::browser::GridCoordinator>(nullptr, nullptr);
  }

  void TearDown() override {
    settle();
    coordinator.reset();
    pm::browser::stop();
    pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
    pm::browser::resetGuardHooks();
  }

  pm::model::FolderManager& model() { return *pm::browser::services().folderManager; }

  // Lets the sidecar writes and file operations finish and the UI thread run what they handed it,
  // round after round, until a round finds nothing to run and the folder model at rest.
  void settle() {
    pm::test::eventually([&] {
      pm::browser::sidecarWritesQueue().waitUntilIdle();
      pm::browser::waitForFileOperations();
      bool ran = false;
      while (g_main_context_iteration(nullptr, FALSE)) ran = true;
      return !ran && !model().busy() && !model().filtering();
    });
  }

  // Photos made by ImageMagick, each with a sidecar written by exiftool when rating >= 0.
  std::string photo(const std::string& name, int rating) {
    const std::string path = dir + "/" + name;
    EXPECT_EQ(run({"convert", "-size", "16x12", "xc:#4477aa", path}), 0);
    if (rating >= 0) {
      EXPECT_EQ(
          run({"exiftool", "-q", "-XMP-xmp:Rating=" + std::to_string(rating), "-o", sidecarOf(path), path}),
          0);
    }
    return path;
  }
  static std::string sidecarOf(const std::string& path) { return path.substr(0, path.rfind('.')) + ".xmp"; }
  // "rating label" as exiftool reads the sidecar, "-" for a missing value; "none" without one.
  static std::string stored(const std::string& photoPath) {
    std::string out;
    if (!fs::exists(sidecarOf(photoPath))) return "none";
    run({"exiftool", "-s3", "-f", "-XMP-xmp:Rating", "-XMP-xmp:Label", sidecarOf(photoPath)}, &out);
    for (char& c : out)
      if (c == '\n') c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  std::string keep(const std::string& path) {
    const std::string copy = makeTempDir("kept") + "/" + pm::path::lastComponent(path);
    fs::copy_file(path, copy);
    return copy;
  }
  static bool same(const std::string& a, const std::string& b) { return run({"cmp", "-s", a, b}) == 0; }

  // What the Edit menu shows for Undo: its title, and "(disabled)" when it cannot be chosen.
  static std::string undoItem() {
    const std::string title = pm::browser::undoTitle();
    std::string item = title.empty() ? std::string("Undo") : pm::l10n::format("Undo %s", title.c_str());
    if (!pm::browser::canUndo()) item += " (disabled)";
    return item;
  }
  static std::string redoItem() {
    const std::string title = pm::browser::redoTitle();
    std::string item = title.empty() ? std::string("Redo") : pm::l10n::format("Redo %s", title.c_str());
    if (!pm::browser::canRedo()) item += " (disabled)";
    return item;
  }

  // The Trash's record of an entry: the path it came from.
  static std::string trashedFrom(const std::string& entryName) {
    const std::string info =
        readFile(std::string(g_get_user_data_dir()) + "/Trash/info/" + entryName + ".trashinfo");
    const size_t at = info.find("\nPath=");
    if (at == std::string::npos) return {};
    const size_t end = info.find('\n', at + 1);
    const std::string escaped =
        info.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
    char* path = g_uri_unescape_string(escaped.c_str(), nullptr);
    const std::string answer = path ? path : "";
    g_free(path);
    return answer;
  }
  static std::string trashFile(const std::string& entryName) {
    return std::string(g_get_user_data_dir()) + "/Trash/files/" + entryName;
  }
};

TEST_F(UndoSequence, EachUndoTakesBackTheLatestStepAndTheMenuNamesTheNext) {
  const std::string p1 = photo("p1.jpg", 1), p2 = photo("p2.jpg", 1), p3 = photo("p3.png", 1);
  const std::string p4 = photo("p4.jpg", 5);
  const std::string original1 = keep(sidecarOf(p1)), original2 = keep(sidecarOf(p2)),
                    original3 = keep(sidecarOf(p3)), original4 = keep(sidecarOf(p4));
  const std::string beach = dir + "/beach.png";
  model().openFolder(dir, std::nullopt, true);
  settle();
  ASSERT_EQ(model().images().size(), 4u);
  EXPECT_EQ(undoItem(), "Undo (disabled)");

  struct Step {
    const char* what;
    std::function<void()> act;
    std::string undoItem; // the Edit menu afterwards
  };
  const Step steps[] = {
      {"rate p1", [&] { coordinator->writeRating(3, {p1}); }, "Undo Set Rating"},
      {"label p2", [&] { coordinator->writeLabel(std::string("Red"), {p2}); }, "Undo Set Color Label"},
      {"rate p3", [&] { coordinator->writeRating(2, {p3}); }, "Undo Set Rating"},
      {"rename p3 (F2)",
       [&] {
         question.answer = "beach";
         coordinator->promptRename(p3);
       },
       "Undo Set Rating"},
      // The move to the Trash is no step, but the undo right after it speaks of it.
      {"move p4 to the Trash (Delete)", [&] { coordinator->moveFileToTrash(p4, {}); }, "Undo Move to Trash"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    settle();
    EXPECT_EQ(undoItem(), s.undoItem);
    EXPECT_EQ(redoItem(), "Redo (disabled)");
  }
  EXPECT_EQ(question.asked, std::vector<std::string>{"p3"});
  EXPECT_EQ(stored(p1), "3 -");
  EXPECT_EQ(stored(p2), "1 Red");
  EXPECT_FALSE(fs::exists(p3));
  EXPECT_EQ(stored(beach), "2 -");
  EXPECT_FALSE(fs::exists(p4));
  EXPECT_FALSE(fs::exists(sidecarOf(p4)));
  EXPECT_TRUE(alerts.empty()) << alerts.front();

  // The first undo says that the Trash is kept out of undo and takes nothing back; each undo
  // after it takes back the newest step that is left. The rename and the move to the Trash are
  // not steps, so the renamed photo keeps its name and gets its rating back under it.
  struct Undo {
    std::string notice; // empty: a beep instead
    std::function<void()> check;
    std::string undoItem, redoItem; // the Edit menu afterwards
    bool beepsToo = false;          // a note that comes with a beep
  };
  const std::string ratedBeach = keep(sidecarOf(beach));
  const Undo undos[] = {
      {"Can't undo Move to Trash: the Trash is kept out of undo. \xE2\x80\x9Cp4.jpg\xE2\x80\x9D is in the "
       "Trash; put it back from there.",
       [&] { EXPECT_TRUE(same(sidecarOf(beach), ratedBeach)) << "no older step is taken back"; },
       "Undo Set Rating", "Redo (disabled)", true},
      {"Undo Set Rating",
       [&] {
         EXPECT_TRUE(same(sidecarOf(beach), original3));
         EXPECT_FALSE(fs::exists(sidecarOf(p3)));
       },
       "Undo Set Color Label", "Redo Set Rating"},
      {"Undo Set Color Label", [&] { EXPECT_TRUE(same(sidecarOf(p2), original2)); }, "Undo Set Rating",
       "Redo Set Color Label"},
      {"Undo Set Rating", [&] { EXPECT_TRUE(same(sidecarOf(p1), original1)); }, "Undo (disabled)",
       "Redo Set Rating"},
      {"", [] {}, "Undo (disabled)", "Redo Set Rating"},
  };
  for (const Undo& u : undos) {
    SCOPED_TRACE("undo then " + u.undoItem);
    notices.clear();
    const int beepsBefore = beeps;
    coordinator->undo();
    settle();
    if (u.notice.empty()) {
      EXPECT_TRUE(notices.empty());
      EXPECT_EQ(beeps, beepsBefore + 1);
    } else {
      EXPECT_EQ(notices, std::vector<std::string>{u.notice});
      EXPECT_EQ(beeps, beepsBefore + (u.beepsToo ? 1 : 0));
    }
    u.check();
    EXPECT_EQ(undoItem(), u.undoItem);
    EXPECT_EQ(redoItem(), u.redoItem);
  }
  EXPECT_TRUE(fs::exists(beach)) << "a rename is not undone";
  EXPECT_FALSE(fs::exists(p4));

  // The Trash holds the photo and its sidecar with the paths they came from, for the desktop's
  // Trash to put back.
  EXPECT_TRUE(same(trashFile("p4.xmp"), original4));
  EXPECT_EQ(trashedFrom("p4.jpg"), p4);
  EXPECT_EQ(trashedFrom("p4.xmp"), sidecarOf(p4));

  // Redo walks the same steps forward again, the renamed photo's under its new name.
  for (const char* expected : {"Redo Set Rating", "Redo Set Color Label", "Redo Set Rating"}) {
    notices.clear();
    coordinator->redo();
    settle();
    EXPECT_EQ(notices, std::vector<std::string>{expected});
  }
  EXPECT_EQ(stored(p1), "3 -");
  EXPECT_EQ(stored(p2), "1 Red");
  EXPECT_EQ(stored(beach), "2 -");
  EXPECT_EQ(undoItem(), "Undo Set Rating");
  EXPECT_EQ(redoItem(), "Redo (disabled)");
}

// Undoing a duplicate moves the alias and its sidecar to the Trash; redoing it puts both back at
// their paths. When the path was taken meanwhile, or the Trash no longer holds the alias, the redo
// beeps, says why in the log, and loses nothing: what stands at the path stays, the Trash keeps
// what it holds.
TEST_F(UndoSequence, ADuplicateGoesToTheTrashAndComesBackOrSaysWhyNot) {
  struct Case {
    const char* what;
    std::function<void(const std::string& alias)> meanwhile; // between undo and redo
    bool back;                                               // the redo puts the alias back
    std::string logged;
  };
  const Case cases[] = {
      {"nothing happens meanwhile", [](const std::string&) {}, true,
       "redo: p5 copy.jpg taken back from the Trash"},
      {"the path is taken again",
       [](const std::string& alias) { ASSERT_TRUE(writeFile(alias, "another photo")); }, false,
       "UNDO \"Duplicate\": nothing to put back"},
      {"the Trash lost the alias",
       [this](const std::string&) { ASSERT_TRUE(fs::remove(trashFile("p5 copy.jpg"))); }, false,
       "redo: p5 copy.jpg not restored: the item is no longer in the Trash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir = fs::path(makeTempDir("duplicate")).lexically_normal().string();
    const std::string p5 = photo("p5.jpg", 4);
    const std::string alias = dir + "/p5 copy.jpg", aliasSidecar = dir + "/p5 copy.xmp";
    model().openFolder(dir, std::nullopt, true);
    settle();
    const size_t logBefore = readFile(pm::log::filePath()).size();

    coordinator->duplicateImages({p5});
    settle();
    ASSERT_TRUE(fs::exists(alias));
    ASSERT_TRUE(same(aliasSidecar, sidecarOf(p5)));
    const std::string aliasBytes = readFile(alias), sidecarBytes = readFile(aliasSidecar);
    EXPECT_EQ(undoItem(), "Undo Duplicate");

    coordinator->undo();
    settle();
    EXPECT_FALSE(fs::exists(alias));
    EXPECT_FALSE(fs::exists(aliasSidecar));
    EXPECT_EQ(trashedFrom("p5 copy.jpg"), alias);
    EXPECT_EQ(trashedFrom("p5 copy.xmp"), aliasSidecar);
    EXPECT_EQ(redoItem(), "Redo Duplicate");

    c.meanwhile(alias);
    const std::string standing = fs::exists(alias) ? readFile(alias) : std::string();
    notices.clear();
    const int beepsBefore = beeps;
    coordinator->redo();
    settle();
    const std::string log = readFile(pm::log::filePath()).substr(logBefore);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    if (c.back) {
      EXPECT_EQ(notices, std::vector<std::string>{"Redo Duplicate"});
      EXPECT_EQ(readFile(alias), aliasBytes);
      EXPECT_EQ(readFile(aliasSidecar), sidecarBytes);
      EXPECT_FALSE(fs::exists(trashFile("p5 copy.jpg")));
      EXPECT_EQ(undoItem(), "Undo Duplicate");
    } else {
      EXPECT_TRUE(notices.empty());
      EXPECT_EQ(beeps, beepsBefore + 2) << "the undo's warning sound and the command's beep";
      EXPECT_EQ(fs::exists(alias) ? readFile(alias) : std::string(), standing) << "what stands there stays";
      EXPECT_TRUE(fs::exists(trashFile("p5 copy.xmp"))) << "the Trash keeps the sidecar";
      if (!standing.empty()) {
        EXPECT_EQ(readFile(trashFile("p5 copy.jpg")), aliasBytes);
      }
    }
    fs::remove_all(std::string(g_get_user_data_dir()) + "/Trash"); // the next case's names are free
  }
}

} // namespace
} // namespace pm::test
