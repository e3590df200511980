// SPDX-License-Identifier: GPL-3.0-or-later
// The photo family over the real browser services, sidecar layer, undo and file operations on
// temporary folders of photos made with ImageMagick, exiftool and mkrawfixture; the grid, the
// editor and the desktop are fakes installed through the family's hooks, except where a test
// says it runs the real thing (Open With's launches, the D-Bus file manager).
#include "browser/controllers/editor_history.h"
#include "browser/controllers/file_operations.h"
#include "browser/services/browser_service_objects.h"
#include "browser/services/browser_services.h"
#include "browser/services/browser_undo.h"
#include "editor/develop_file_services.h"
#include "editor/history_versions.h"
#include "foundation/atomic_write.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "mcp/photo_tools.h"
#include "mcp/registry.h"
#include "model/folder_manager.h"
#include "model/orientation_service.h"
#include "platform/volume_source.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace pm::mcp {
namespace {

using vxjson::JsonValue;
namespace fs = std::filesystem;
using pm::test::readFile;
using pm::test::run;

// Calls the photo tools by name with JSON arguments and checks their answers against what is then
// on disk, read back with exiftool, cmp and plain file reads. SetUp starts the browser services
// and installs a selection source and hooks that read the fixture's fields, so a test steers the
// fakes by assigning selected, editorPhoto or gridExists. A test that needs another hook copies
// the installed set, changes one entry and installs the whole set again. Answers may come later,
// so call() and pumpUntil() run the UI context while they wait. An answer is a list of text
// blocks, and a block index past the end reads here as "".
std::string photoText(const ToolResult& r, size_t i = 0) {
  return i < r.content.size() ? r.content[i].text : std::string();
}
// The JSON record usually follows the sentence, at index 1; when the answer opens with a note
// about the selection being used, it moves to index 2.
JsonValue photoJson(const ToolResult& r, size_t i) {
  return test::parseJson(photoText(r, i));
}
// Strips line feeds and spaces from the end alone, so exiftool's "4" plus line feed compares equal
// to "4" while inner spaces stay.
std::string trimmedOutput(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}
// One tag of a file as exiftool reads it (-s3), "" when absent.
std::string exiftoolTag(const std::string& tag, const std::string& file, bool numeric = false) {
  std::string out;
  std::vector<std::string> argv = {"exiftool", "-s3"};
  // With -n exiftool prints stored numbers instead of words, for instance 6 for an orientation
  // instead of its description.
  if (numeric) argv.push_back("-n");
  argv.push_back("-" + tag);
  argv.push_back(file);
  // The exit status is not looked at; callers judge by the text alone.
  run(argv, &out);
  return trimmedOutput(out);
}
// cmp exits with 0 only for identical contents, so a missing file counts as different too. That
// lets a test poll this while a file is still being put back.
bool sameFileBytes(const std::string& a, const std::string& b) {
  return run({"cmp", "-s", a, b}) == 0;
}

// Counts temporaries created since a test last set it. Starting from 0 the second write fails;
// starting from 1 the very next one does.
std::atomic<int> photoWritesSeen{0};
// Fails the second sidecar write of a batch (the temporary's creation), lets every other run.
int failSecondWrite(pm::AtomicWriteStep step, std::size_t*) {
  // Later steps of the same write pass uncounted, so one file counts once however many steps it
  // takes.
  if (step != pm::AtomicWriteStep::CreateTemp) return 0;
  // The count goes up before the comparison: 0 to 1 passes, 1 to 2 gives EIO, 2 to 3 passes again.
  return ++photoWritesSeen == 2 ? EIO : 0;
}

// Saved develop versions without an editor: it lists whatever the test put into versions, for any
// photo, and notes each revert as "photo <- key" without touching a file.
struct FakeHistory : pm::editor::EditorHistoryBase {
  std::vector<pm::editor::HistoryVersion> versions;
  std::vector<std::string> reverted;
  std::vector<pm::editor::HistoryVersion> historyVersions(const std::string&) override { return versions; }
  bool revertToVersion(const std::string& photo, const std::string& key) override {
    reverted.push_back(photo + " <- " + key);
    return true;
  }
};

// Shared ground of the tests below: real services underneath, fakes for the grid, the editor and
// the desktop, and helpers that build arguments, make photos and wait for results.
class PhotoToolsTest : public ::testing::Test {
protected:
  // A failed ASSERT leaves SetUp at once, so services() is not asked for its folder manager unless
  // the browser services are running.
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    test::startBrowserServices();
    ASSERT_TRUE(pm::browser::isRunning());
    fm = pm::browser::services().folderManager;
    ASSERT_NE(fm, nullptr);
    SelectionSource source;
    // The lambdas read selected when they are called, not now, so a test may fill it at any later
    // point. They hold this, which is why TearDown replaces them.
    source.commandTargets = [this] { return selected; };
    // The first selected photo stands for the remembered one, and "" says that there is none.
    source.rememberedImage = [this] { return selected.empty() ? std::string() : selected.front(); };
    source.browserRunning = [] { return pm::browser::isRunning(); };
    setSelectionSource(source);
    PhotoToolHooks h;
    h.gridExists = [this] { return gridExists; };
    h.gridHolds = [](const std::string&) { return true; };
    // Keeps what the grid was told as file name and quarter turns, for instance "a.jpg 1".
    h.noteRotation = [this](const std::string& p, int64_t t) {
      gridTurns.push_back(fileName(p) + " " + std::to_string(t));
    };
    h.forgetLoadedXMP = [](const std::string&) {};
    h.editorPhoto = [this] { return editorPhoto; };
    h.showInFileManager = [this](const std::string& p) { shown.push_back(p); };
    setPhotoToolHooks(h);
  }
  // Runs after a test that an ASSERT ended early as well, so a write fault, read-only folders or a
  // history left installed do not reach the next test. The hooks that point into this fixture go
  // before the services stop.
  void TearDown() override {
    setPhotoToolHooks({});
    setSelectionSource({});
    pm::setAtomicWriteFaultHook(nullptr);
    pm::xmp::setReadOnlySharedFolders({}, {});
    pm::editor::installEditorHistory(nullptr);
    test::stopBrowserServices();
  }

  // Gives a tool's result whether it comes at once or later through the callback. A pending answer
  // is waited for with the UI context running, since the work behind it may need that context.
  ToolResult call(const std::string& name, const std::string& arguments = "{}") {
    // The lock and the answer are shared with the callback because it may still fire after this
    // function gave up waiting; locals captured by reference would be gone by then.
    auto lock = std::make_shared<std::mutex>();
    auto answer = std::make_shared<std::optional<ToolResult>>();
    Outcome o = tools.call(name, Args(test::parseJson(arguments)), [lock, answer](ToolResult r) {
      std::lock_guard<std::mutex> g(*lock);
      // The first answer is the one kept; a second call of the callback changes nothing.
      if (!*answer) *answer = std::move(r);
    });
    if (o.kind == Outcome::Kind::answered) return o.result;
    // A name the family does not handle shows up here as a failure with the tool's name.
    EXPECT_EQ(o.kind, Outcome::Kind::pending) << name;
    const auto answered = [&] {
      std::lock_guard<std::mutex> g(*lock);
      return answer->has_value();
    };
    // Waits up to 60 seconds, twice the limit of pumpUntil().
    if (test::pumpUiUntil(answered, 60)) {
      std::lock_guard<std::mutex> g(*lock);
      return **answer;
    }
    ADD_FAILURE() << name << " gave no answer";
    // An error result lets the calling test carry on, and its own expectations then fail with
    // their context.
    return errorResult("no answer");
  }
  // Runs the UI context until done() holds, for at most 30 seconds, and returns whether it held at
  // the end.
  template <class Done> bool pumpUntil(Done done) { return test::pumpUiUntil(done, 30); }
  // Runs the browser's undo once its step named title is on top.
  void undoStep(const std::string& title) {
    // The step is waited for, so a different step on top is not undone by mistake. A failing
    // ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(pumpUntil([&] { return pm::browser::detail::undoTitle() == title; }))
        << pm::browser::detail::undoTitle();
    // Taken before the undo, so a failure prints just the log lines that the undo itself wrote.
    const size_t at = logSize();
    ASSERT_TRUE(pm::browser::detail::undo()) << logSince(at);
  }
  // Makes a JSON string by escaping double quotes and backslashes. Control characters pass through
  // as they are, so a name with a line feed would not give valid JSON.
  static std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  // The text is longer than "[" from the second path on, so a comma goes before every path but the
  // first; an empty list gives "[]".
  static std::string pathsJson(const std::vector<std::string>& paths) {
    std::string j = "[";
    for (const std::string& p : paths) j += (j.size() > 1 ? "," : "") + quoted(p);
    return j + "]";
  }
  // Small JPEGs made by ImageMagick, each with a sidecar exiftool wrote (rating 1).
  std::vector<std::string> makePhotos(const std::string& dir, const std::vector<std::string>& names,
                                      bool sidecars = true) {
    // Paths come back in the order of names, so tests can use p[0], p[1] and so on for the names
    // they passed.
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      const std::string path = dir + "/" + name;
      // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
      // result does not allow.
      EXPECT_EQ(run({"convert", "-size", "16x12", "xc:gray", path}), 0);
      // With -o exiftool writes a new .xmp file and leaves the photo's own bytes alone. Tests pass
      // false to start with photos that were never rated.
      if (sidecars)
        EXPECT_EQ(run({"exiftool", "-q", "-XMP-xmp:Rating=1", "-o",
                       fs::path(path).replace_extension(".xmp").string(), path}),
                  0);
      paths.push_back(path);
    }
    return paths;
  }
  // A byte position to note before an action; logSince() then gives what was added after it.
  static size_t logSize() { return readFile(pm::log::filePath()).size(); }
  // Gives "" when nothing was added, and also when the log is now shorter than the noted position.
  static std::string logSince(size_t at) {
    const std::string all = readFile(pm::log::filePath());
    return at < all.size() ? all.substr(at) : std::string();
  }

  PhotoTools tools;
  pm::model::FolderManager* fm = nullptr;
  // What the fake grid reports as selected; while it is empty, a call without paths has no photo
  // to work on.
  std::vector<std::string> selected;
  // Set to false to act as if the browser window did not exist yet.
  bool gridExists = true;
  // The photo open in the RAW editor, or "" for none. Tools that would move it or change its
  // sidecar ask for it through the editorPhoto hook.
  std::string editorPhoto;
  std::vector<std::string> gridTurns;
  // Paths handed to the file manager hook, in call order; no window opens.
  std::vector<std::string> shown;
};

// Tool names match by exact case, so "Set_Rating" is left unhandled just like a tool of another
// family. The row count has to be changed here when a tool joins or leaves this family.
TEST_F(PhotoToolsTest, NamesOutsideTheFamilyAreNotHandled) {
  EXPECT_EQ(tools.call("Set_Rating", Args(), [](ToolResult) {}).kind, Outcome::Kind::notHandled);
  EXPECT_EQ(tools.call("get_browser", Args(), [](ToolResult) {}).kind, Outcome::Kind::notHandled);
  EXPECT_EQ(photoToolRows().size(), 13u);
}

// Each row is a call that must stop at its arguments. Rows with a bad value and no paths, such as
// the label "orange", show that the value is checked before the photos; the row with a good rating
// and no paths then gets the answer about missing photos, since selected is empty here.
TEST_F(PhotoToolsTest, RefusalsComeFirstAndWriteNoLogLine) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("refusals"));
  const std::vector<std::string> photos = makePhotos(dir, {"a.jpg"});
  // Compared again at the end, to show that no row rewrote the sidecar.
  const std::string before = readFile(dir + "/a.xmp");
  struct Case {
    const char* tool;
    std::string arguments;
    std::string answer;
  } cases[] = {
      {"set_rating", "{\"rating\":6,\"paths\":" + quoted(photos[0]) + "}", "set_rating: rating is 0…5."},
      {"set_rating", "{\"rating\":\"three\"}", "set_rating: rating is 0…5."},
      {"set_rating", "{\"rating\":null,\"paths\":" + quoted(photos[0]) + "}",
       "set_rating needs `rating` (0…5)."},
      {"set_label", "{\"label\":\"orange\"}",
       "set_label: label is none, red, yellow, green, blue or purple."},
      {"set_label", "{\"label\":\" red\",\"paths\":" + quoted(photos[0]) + "}",
       "set_label: label is none, red, yellow, green, blue or purple."},
      {"set_rating", "{\"rating\":3}",
       "No photo given and none selected in the grid: pass `paths` (absolute paths or ~)."},
      {"set_label", "{\"label\":\"red\",\"paths\":" + quoted(dir) + "}",
       test::refusedPath(dir, "a folder, not a photo")},
      {"set_rating", "{\"rating\":2,\"paths\":\"a.jpg\"}", "Refused: a.jpg (not an absolute path)."},
      {"rotate", "{\"direction\":\"left\"}", "Give `direction` (cw / ccw), `turns`, or reset: true."},
      {"trash", "{\"confirm\":\"no\",\"paths\":" + quoted(photos[0]) + "}",
       "trash moves photos to the Trash: it needs confirm: true (nothing was moved)."},
      {"trash", "{\"paths\":" + quoted(photos[0]) + "}",
       "trash moves photos to the Trash: it needs confirm: true (nothing was moved)."},
      {"reset_sidecar", "{\"confirm\":false}",
       "reset_sidecar deletes the photos' XMP sidecars (rating, label, rotation, develop): it needs confirm: "
       "true "
       "(nothing was deleted)."},
      {"photo_info", "{\"detail\":\"EXIF\",\"path\":" + quoted(photos[0]) + "}",
       "photo_info: detail is summary, exif or xmp."},
      {"rename", "{\"path\":" + quoted(photos[0]) + "}",
       "rename needs `name`: the new base name, without extension."},
      {"rename", "{\"path\":" + quoted(dir) + ",\"name\":\"x\"}",
       "rename: " + test::refusedPath(dir, "a folder, not a photo")},
  };
  // Noted after the photos are made, so the check below covers the calls alone.
  const size_t at = logSize();
  for (const Case& c : cases) {
    const ToolResult r = call(c.tool, c.arguments);
    EXPECT_TRUE(r.isError) << c.tool << " " << c.arguments;
    EXPECT_EQ(photoText(r), c.answer) << c.tool << " " << c.arguments;
    // A refusal is one sentence, with no JSON record after it.
    EXPECT_EQ(r.content.size(), 1u) << c.tool;
  }
  EXPECT_EQ(logSince(at).find("MCP: "), std::string::npos) << logSince(at);
  EXPECT_EQ(readFile(dir + "/a.xmp"), before);
}

// The refusal covers the whole call: a.jpg is writable and comes first in the list, yet its
// sidecar must stay as it was. Of the two photos on the share, the answer names b.jpg, the first
// one met.
TEST_F(PhotoToolsTest, AReadOnlyShareRefusesTheCallNamingItsFirstPhoto) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("writable"));
  const std::string shared = pm::path::normalized(pm::test::makeTempDir("shared"));
  const std::vector<std::string> a = makePhotos(dir, {"a.jpg"});
  const std::vector<std::string> b = makePhotos(shared, {"b.jpg", "c.jpg"});
  // Set for the whole process; TearDown empties the list again.
  pm::xmp::setReadOnlySharedFolders({shared}, {});
  const std::string before = readFile(dir + "/a.xmp");
  const ToolResult r = call("set_rating", "{\"rating\":4,\"paths\":" + pathsJson({a[0], b[0], b[1]}) + "}");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(photoText(r), "Refused: b.jpg — " + pm::xmp::sharedReadOnlyRefusal(b[0]));
  EXPECT_EQ(readFile(dir + "/a.xmp"), before);
}

// b.jpg, the middle one of three, is open. A batch that contains it is refused as a whole, so
// a.jpg and c.jpg must stay where they are too.
TEST_F(PhotoToolsTest, APhotoOpenInTheEditorIsNeitherRenamedNorTrashed) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("editing"));
  const std::vector<std::string> p = makePhotos(dir, {"a.jpg", "b.jpg", "c.jpg"});
  editorPhoto = p[1];
  ToolResult r = call("rename", "{\"path\":" + quoted(p[1]) + ",\"name\":\"z\"}");
  EXPECT_EQ(photoText(r), "rename refused: b.jpg is open in the RAW editor (editor action=close first).");
  r = call("trash", "{\"confirm\":true,\"paths\":" + pathsJson(p) + "}");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(photoText(r),
            "trash refused (nothing moved): b.jpg is open in the RAW editor (editor action=close first).");
  r = call("reset_sidecar", "{\"confirm\":true,\"paths\":" + pathsJson(p) + "}");
  EXPECT_EQ(photoText(r), "reset_sidecar refused (nothing deleted): b.jpg is open in the RAW editor (editor "
                          "action=cancel or close "
                          "first).");
  for (const std::string& photo : p) EXPECT_TRUE(fs::exists(photo)) << photo;
}

// Checks the sentence builder directly with made-up paths, so no file is needed.
TEST_F(PhotoToolsTest, BatchResultTexts) {
  const std::vector<std::string> eight = {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg",
                                          "/p/5.jpg", "/p/6.jpg", "/p/7.jpg", "/p/8.jpg"};
  ToolResult r = batchResult("Labelled red", {"/p/a.jpg", "/p/b.jpg"}, "Set Color Label", {});
  EXPECT_EQ(photoText(r),
            "Labelled red 2 photos (a.jpg, b.jpg). Undo: Edit ▸ Undo «Set Color Label» (the undo tool).");
  EXPECT_EQ(photoJson(r, 1).getString("undo"), "Set Color Label");
  // An empty undo title drops the undo sentence, and the record then holds a null instead of a
  // name.
  r = batchResult("Rated 1 star", {"/p/a.jpg"}, "", {});
  EXPECT_EQ(photoText(r), "Rated 1 star 1 photo (a.jpg).");
  EXPECT_EQ(photoJson(r, 1).find("undo")->kind, JsonValue::Kind::Null);
  // Nothing done and something failed makes an error; nothing done and nothing failed, two lines
  // below, does not.
  r = batchResult("Rated 2 stars", {}, "Set Rating", {"a.jpg: no room"});
  EXPECT_EQ(photoText(r), "Rated 2 stars 0 photos. Failed: a.jpg: no room;");
  EXPECT_TRUE(r.isError);
  EXPECT_FALSE(batchResult("Rated 2 stars", {}, "Set Rating", {}).isError);
  r = batchResult("Rotated +90° clockwise", eight, "Rotate", {});
  // Compares only up to the first closing bracket: six of the eight names are listed, then "and 2
  // more".
  EXPECT_EQ(photoText(r).substr(0, photoText(r).find(')') + 1),
            "Rotated +90° clockwise 8 photos (1.jpg, 2.jpg, 3.jpg, 4.jpg, 5.jpg, 6.jpg and 2 more)");
}

// Ratings and labels land in the sidecars exiftool reads, one undo step per call puts every byte
// back, and a failed write is named while the others land.
TEST_F(PhotoToolsTest, RatingAndLabelOnJpegsAndADngUndoneByteForByte) {
  // The raw file comes from a helper program of the build, so its absence is reported here instead
  // of as a puzzling failure later.
  ASSERT_TRUE(fs::exists(pm::test::binPath("mkrawfixture")));
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("rate"));
  // The JPEGs start with a sidecar holding rating 1, while the DNG added below has none. Undo
  // therefore has to restore two files and remove a third.
  std::vector<std::string> photos = makePhotos(dir, {"a.jpg", "b.jpg"});
  const std::string dng = dir + "/c.dng";
  ASSERT_EQ(run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "64x48"}), 0);
  photos.push_back(dng);
  fs::create_directory(dir + "/kept");
  // Copies taken before the first tool call; undo is measured against these bytes.
  for (const char* n : {"a.xmp", "b.xmp"}) fs::copy_file(dir + "/" + n, dir + "/kept/" + n);

  selected = photos;
  // The rating is passed as a string and still counts as the number 4. Without paths the selection
  // is used.
  ToolResult r = call("set_rating", "{\"rating\":\"4\"}");
  ASSERT_FALSE(r.isError) << photoText(r, 1);
  // The note about the selection takes block 0, which moves the sentence to 1 and the record to 2.
  EXPECT_EQ(photoText(r, 0), "No paths given: used the 3 selected photos (a.jpg, b.jpg, c.dng).");
  EXPECT_EQ(photoText(r, 1),
            "Rated 4 stars 3 photos (a.jpg, b.jpg, c.dng). Undo: Edit ▸ Undo «Set Rating» (the undo tool).");
  EXPECT_EQ(photoJson(r, 2).find("touched")->elements.size(), 3u);
  for (const char* n : {"a.xmp", "b.xmp", "c.xmp"})
    EXPECT_EQ(exiftoolTag("XMP:Rating", dir + "/" + n), "4") << n;

  // Case does not matter in the argument, and the sidecar gets the capitalised word "Red".
  r = call("set_label", "{\"label\":\"RED\",\"paths\":" + pathsJson(photos) + "}");
  EXPECT_EQ(
      photoText(r),
      "Labelled red 3 photos (a.jpg, b.jpg, c.dng). Undo: Edit ▸ Undo «Set Color Label» (the undo tool).");
  for (const char* n : {"a.xmp", "b.xmp", "c.xmp"})
    EXPECT_EQ(exiftoolTag("XMP:Label", dir + "/" + n), "Red") << n;

  // Steps come off the top of the undo stack, so the label goes before the rating that was set
  // earlier.
  undoStep("Set Color Label");
  undoStep("Set Rating");
  // The bytes are polled, since the restored file may appear only while the UI context runs.
  EXPECT_TRUE(pumpUntil([&] { return sameFileBytes(dir + "/a.xmp", dir + "/kept/a.xmp"); }));
  EXPECT_TRUE(sameFileBytes(dir + "/b.xmp", dir + "/kept/b.xmp"));
  // The rating call created this sidecar, so going back to the start means that it is gone again.
  EXPECT_FALSE(fs::exists(dir + "/c.xmp"));

  // The second write fails: b.jpg is named, the others are labelled, the call is no error.
  photoWritesSeen = 0;
  // Writes go in the order of the paths: a.jpg is the first, b.jpg the second and fails, c.dng the
  // third and passes.
  pm::setAtomicWriteFaultHook(failSecondWrite);
  r = call("set_label", "{\"label\":\"blue\",\"paths\":" + pathsJson(photos) + "}");
  // Taken out before the checks, so that no later write meets the fault.
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_FALSE(r.isError);
  EXPECT_NE(photoText(r).find(" Failed: b.jpg: "), std::string::npos) << photoText(r);
  // rfind with position 0 finds the text at the very start or not at all, so this tests a prefix;
  // the reason for the failure follows it and is not spelled out here.
  EXPECT_EQ(photoText(r).rfind("Labelled blue 2 photos (a.jpg, c.dng).", 0), 0u) << photoText(r);
  EXPECT_EQ(exiftoolTag("XMP:Label", dir + "/a.xmp"), "Blue");
  // Undo had put back b.xmp without a label, and the failed write must leave it that way.
  EXPECT_EQ(exiftoolTag("XMP:Label", dir + "/b.xmp"), "");

  // Only one photo, and its write fails: an error.
  photoWritesSeen = 1;
  // The counter was set to 1, so the single write of this call counts as the second and fails.
  pm::setAtomicWriteFaultHook(failSecondWrite);
  // Rating 0 takes the rating away, which has a wording of its own.
  r = call("set_rating", "{\"rating\":0,\"paths\":" + quoted(photos[1]) + "}");
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(photoText(r).rfind("Rating removed from 0 photos. Failed: b.jpg: ", 0), 0u) << photoText(r);
}

TEST_F(PhotoToolsTest, PhotoInfoInItsThreeForms) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("info"));
  const std::string photo = makePhotos(dir, {"a.jpg"}, false)[0];
  // The values go into the photo itself, so a.jpg still has no sidecar for the first two calls.
  ASSERT_EQ(run({"exiftool", "-q", "-overwrite_original", "-EXIF:ISO=400", "-EXIF:FNumber=2.8",
                 "-EXIF:ExposureTime=0.004", "-EXIF:FocalLength=35", "-XMP-dc:Subject=heron", photo}),
            0);
  ToolResult r = call("photo_info", "{\"path\":" + quoted(photo) + ",\"detail\":\"xmp\"}");
  EXPECT_EQ(photoText(r), "a.jpg has no XMP sidecar (never rated, labelled, rotated or developed).");
  r = call("photo_info", "{\"path\":" + quoted(photo) + "}");
  JsonValue facts = *photoJson(r, 1).find("sidecarFacts");
  // Without a sidecar, path is there as a null while orientation is left out altogether. A reader
  // of the record has to cope with both forms.
  EXPECT_EQ(facts.find("path")->kind, JsonValue::Kind::Null);
  EXPECT_EQ(facts.find("all")->elements.size(), 0u);
  EXPECT_EQ(facts.find("orientation"), nullptr);

  // The "#" makes exiftool take 6 as the stored number. The new sidecar also receives the photo's
  // XMP, which is how the keyword "heron" gets into it.
  ASSERT_EQ(
      run({"exiftool", "-q", "-XMP-xmp:Rating=2", "-XMP-tiff:Orientation#=6", "-o", dir + "/a.xmp", photo}),
      0);
  selected = {photo};
  // A path of null counts as not given, so the selected photo is used and a note comes first.
  r = call("photo_info", "{\"path\":null,\"detail\":\"xmp\"}");
  EXPECT_EQ(photoText(r, 0), "No path given: used the selected photo " + photo + ".");
  const std::string xml = readFile(dir + "/a.xmp");
  EXPECT_EQ(photoText(r, 1),
            "The sidecar of a.jpg (" + dir + "/a.xmp, " + std::to_string(xml.size()) + " bytes):");
  // The XML is handed over unchanged, and the size in the sentence above is its count of bytes.
  EXPECT_EQ(photoText(r, 2), xml);

  const ToolResult summary = call("photo_info", "{\"path\":" + quoted(photo) + "}");
  const ToolResult exifForm = call("photo_info", "{\"path\":" + quoted(photo) + ",\"detail\":\"exif\"}");
  EXPECT_EQ(photoText(summary), "a.jpg: photo.");
  EXPECT_EQ(photoText(exifForm), "a.jpg: photo, with the EXIF basics the file's reader has.");
  // The detail changes the sentence alone; the record behind it is the same text in both forms.
  EXPECT_EQ(photoText(summary, 1), photoText(exifForm, 1));
  const JsonValue record = photoJson(exifForm, 1);
  facts = *record.find("sidecarFacts");
  EXPECT_EQ(facts.getString("path"), dir + "/a.xmp");
  EXPECT_EQ(facts.find("orientation")->number, 6);
  ASSERT_NE(facts.find("keywords"), nullptr) << photoText(exifForm, 1);
  EXPECT_EQ(facts.find("keywords")->elements[0].string, "heron");
  EXPECT_EQ(record.find("publishedGalleries")->elements.size(), 0u);
  // The EXIF numbers are exiftool's -n numbers.
  const std::string pretty = photoText(exifForm, 1);
  for (const char* tag : {"ISO", "FNumber", "FocalLength"}) {
    const std::string value = exiftoolTag("EXIF:" + std::string(tag), photo, true);
    // Looks for the value between ": " and a comma, so 400 must stand as a whole JSON number and
    // not as part of a longer one.
    EXPECT_NE(pretty.find(": " + value + ","), std::string::npos) << tag << " " << value << "\n" << pretty;
  }
}

TEST_F(PhotoToolsTest, RotateByQuarterTurnsAndBackLeavesThePhotoAlone) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("rotate"));
  const std::vector<std::string> photos = makePhotos(dir, {"a.jpg", "b.jpg"}, false);
  const std::string video = dir + "/clip.mp4";
  // Plain text under a video's name: what it contains does not make it a video, so the skipping
  // goes by the name.
  ASSERT_TRUE(pm::test::writeFile(video, "not really a video"));
  const std::string original = readFile(photos[0]);
  // The thumbnail cache's part as the program wires it: plan the turn, capture, write the sidecar.
  PhotoToolHooks h = photoToolHooks();
  h.rotate = [](const std::string& path, int turns, std::function<void()> beforeWrite,
                std::function<void(bool, const std::string&)> completion) {
    // The plan starts from the photo's present orientation and adds the turns, so repeated calls
    // build on each other.
    const pm::model::RotationPlan plan =
        pm::model::SidecarOrientationService::shared().rotationPlan(path, turns);
    // Must run before the write: the undo step needs the sidecar as it was, and afterwards the old
    // bytes are gone.
    beforeWrite();
    const pm::xmp::SidecarWriteResult written = pm::xmp::writeOrientation(plan.final.exifCode(), path);
    completion(written.status == pm::xmp::kWriteOk, written.message);
  };
  setPhotoToolHooks(h);

  // The rows build on each other: no rotation, one turn clockwise gives 6; three more make a full
  // circle, so 1; 7 turns count as 3 and give 8; the reset returns to 1.
  struct Case {
    const char* arguments;
    const char* verb;
    const char* orientation; // of a.xmp afterwards, exiftool -n
  } cases[] = {
      {"\"direction\":\"CW\"", "Rotated +90° clockwise", "6"},
      {"\"turns\":-1,\"direction\":\"cw\"", "Rotated +270° clockwise", "1"},
      {"\"turns\":7", "Rotated +270° clockwise", "8"},
      {"\"reset\":true", "Rotation reset on", "1"},
  };
  for (const Case& c : cases) {
    const ToolResult r = call("rotate", std::string("{") + c.arguments +
                                            ",\"paths\":" + pathsJson({photos[0], photos[1], video}) + "}");
    ASSERT_FALSE(r.isError) << photoText(r);
    EXPECT_EQ(photoText(r).rfind(std::string(c.verb) + " 2 photos (", 0), 0u) << photoText(r);
    // The skipped video is named in a block of its own after the sentence and the record, and it
    // does not make the call an error.
    EXPECT_EQ(photoText(r, 2), "Skipped 1 video/audio file (not rotatable): clip.mp4.");
    EXPECT_EQ(exiftoolTag("XMP-tiff:Orientation", dir + "/a.xmp", true), c.orientation) << c.arguments;
  }
  // Four quarter turns are a full circle, so the call ends before any write.
  EXPECT_EQ(photoText(call("rotate", "{\"turns\":4,\"paths\":" + quoted(photos[0]) + "}")),
            "Zero turns: nothing to rotate.");
  // The last row above left the orientation at 1, so there is nothing to reset.
  EXPECT_EQ(photoText(call("rotate", "{\"reset\":true,\"paths\":" + quoted(photos[0]) + "}")),
            "No sidecar rotation on a.jpg: already as the file says.");
  EXPECT_EQ(photoText(call("rotate", "{\"turns\":1,\"paths\":" + quoted(video) + "}")),
            "Rotated 0 photos. Skipped 1 video/audio file (not rotatable): clip.mp4.");
  // Turns are kept in the sidecar alone; the JPEG must have the same bytes as before the first
  // call.
  EXPECT_EQ(readFile(photos[0]), original);
  EXPECT_EQ(gridTurns.front(), "a.jpg 1");

  // A mirrored sidecar orientation is not reset here: alone it refuses, beside another it is named.
  ASSERT_EQ(run({"exiftool", "-q", "-overwrite_original", "-XMP-tiff:Orientation#=2", dir + "/b.xmp"}), 0);
  // exiftool changed the sidecar behind the program's back, so the cached value has to be dropped
  // for the tool to meet the mirrored one.
  pm::xmp::forgetCachedMetadata(photos[1]);
  ToolResult r = call("rotate", "{\"reset\":true,\"paths\":" + quoted(photos[1]) + "}");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(photoText(r),
            "rotate reset: b.jpg has a mirrored orientation in its sidecar, which is not reset from "
            "here on Linux (reset_sidecar removes the whole sidecar; or rotate by turns).");
  // Two turns take a.jpg from 1 to 3, giving the batch below one photo that it can reset beside
  // the mirrored b.jpg.
  ASSERT_FALSE(call("rotate", "{\"turns\":2,\"paths\":" + quoted(photos[0]) + "}").isError);
  r = call("rotate", "{\"reset\":true,\"paths\":" + pathsJson(photos) + "}");
  EXPECT_EQ(photoText(r).rfind("Rotation reset on 1 photo (a.jpg).", 0), 0u) << photoText(r);
  EXPECT_EQ(photoText(r, 2), "Not reset (a mirrored sidecar orientation): b.jpg.");
  EXPECT_EQ(exiftoolTag("XMP-tiff:Orientation", dir + "/a.xmp", true), "1");

  // One undo step per call, there when the call has answered: the reset's undo brings back the
  // turn before it.
  ASSERT_EQ(pm::browser::detail::undoTitle(), "Rotate");
  ASSERT_TRUE(pm::browser::detail::undo());
  // Orientation 3 is the half turn made before the reset, which shows that the undo took back the
  // reset alone.
  EXPECT_TRUE(pumpUntil([&] { return exiftoolTag("XMP-tiff:Orientation", dir + "/a.xmp", true) == "3"; }));
}

TEST_F(PhotoToolsTest, TrashTakesThePhotoItsSidecarAndMask) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("trash"));
  const std::vector<std::string> p = makePhotos(dir, {"a.jpg", "b.jpg"});
  const std::string mask = pm::path::maskFilePath(p[0]);
  // The mask only has to exist; its content is a copy of the photo.
  ASSERT_TRUE(pm::test::writeFile(mask, readFile(p[0])));
  // The Trash of the home volume lies in this folder: the files under files/, and a .trashinfo
  // record for each under info/.
  const std::string home = getenv("XDG_DATA_HOME");
  // The word "yes" confirms as well as true does, while "no" and a missing confirm are refused in
  // the table of refusals.
  ToolResult r = call("trash", "{\"confirm\":\"yes\",\"paths\":" + quoted(p[0]) + "}");
  ASSERT_FALSE(r.isError) << photoText(r);
  // The two files that went along are the XMP sidecar and the mask.
  EXPECT_EQ(photoText(r).rfind("Moved 1 photo to the Trash (a.jpg, with 2 sidecar files).", 0), 0u)
      << photoText(r);
  EXPECT_NE(photoText(r).find(". Not undoable here: the Trash's Restore brings them back."),
            std::string::npos);
  // Each of the three needs its file and its record in the Trash, and must have left the photo
  // folder.
  for (const std::string& n : {std::string("a.jpg"), std::string("a.xmp"), pm::path::lastComponent(mask)}) {
    EXPECT_TRUE(fs::exists(home + "/Trash/files/" + n)) << n;
    EXPECT_TRUE(fs::exists(home + "/Trash/info/" + n + ".trashinfo")) << n;
    EXPECT_FALSE(fs::exists(dir + "/" + n)) << n;
  }
  // The number 1 confirms too; a photo the Trash refuses is left where it is.
  pm::browser::fileops::setFaultHook([&](pm::browser::fileops::FileStep, const std::string& path) {
    // EXDEV is the system's answer to a rename across file systems. Here it hits b.jpg alone,
    // whatever the step.
    return pm::path::lastComponent(path) == "b.jpg" ? EXDEV : 0;
  });
  r = call("trash", "{\"confirm\":1,\"paths\":" + quoted(p[1]) + "}");
  pm::browser::fileops::setFaultHook({});
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(photoText(r).rfind(
                "Moved 0 photos to the Trash. Not undoable here: the Trash's Restore brings them back. "
                "Failed (left where it is, never deleted): b.jpg: ",
                0),
            0u)
      << photoText(r);
  // A failed move must not end in a deletion, so the photo is still in its folder.
  EXPECT_TRUE(fs::exists(p[1]));
}

TEST_F(PhotoToolsTest, RenameFollowsWithItsSidecarAndRefusesTakenAndBadNames) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("rename"));
  const std::vector<std::string> p = makePhotos(dir, {"a.jpg", "b.jpg"});
  // "b" is taken by the other photo, and "x/y" contains a path separator. The photo's own name "a"
  // changes nothing, but it is an answer and not an error.
  struct Case {
    const char* name;
    bool isError;
    std::string start;
  } cases[] = {
      {"b", true, "rename refused (nothing renamed): "},
      {"x/y", true, "rename refused (nothing renamed): "},
      {"a", false, "a.jpg already has that name (nothing changed)."},
  };
  const size_t at = logSize();
  for (const Case& c : cases) {
    const ToolResult r = call("rename", "{\"path\":" + quoted(p[0]) + ",\"name\":" + quoted(c.name) + "}");
    EXPECT_EQ(r.isError, c.isError) << c.name;
    EXPECT_EQ(photoText(r).rfind(c.start, 0), 0u) << photoText(r);
  }
  // Neither a refusal nor an unchanged name may leave a line in the log; the real rename further
  // down does.
  EXPECT_EQ(logSince(at).find("MCP: "), std::string::npos);
  // The name is given without an extension, and the photo keeps its .jpg.
  const ToolResult r = call("rename", "{\"path\":" + quoted(p[1]) + ",\"name\":\"harbour at dusk\"}");
  ASSERT_FALSE(r.isError) << photoText(r);
  EXPECT_EQ(photoText(r), "Renamed b.jpg → harbour at dusk.jpg (1 sidecar and 0 aliases followed). Not "
                          "undoable: rename it back.");
  EXPECT_EQ(photoJson(r, 1).getString("path"), dir + "/harbour at dusk.jpg");
  // The record holds both paths, so a caller can rename the photo back; there is no undo step for
  // this.
  EXPECT_EQ(photoJson(r, 1).getString("was"), p[1]);
  EXPECT_TRUE(fs::exists(dir + "/harbour at dusk.xmp"));
  EXPECT_FALSE(fs::exists(dir + "/b.xmp"));
  EXPECT_NE(logSince(at).find("MCP: rename b.jpg → harbour at dusk.jpg"), std::string::npos);
  // The mask goes along with the sidecar.
  ASSERT_TRUE(pm::test::writeFile(pm::path::maskFilePath(p[0]), readFile(p[0])));
  // Here the photo has both an .xmp and a mask, and each must be found under the new name.
  ASSERT_FALSE(call("rename", "{\"path\":" + quoted(p[0]) + ",\"name\":\"quay\"}").isError);
  EXPECT_TRUE(fs::exists(dir + "/quay.xmp"));
  EXPECT_TRUE(fs::exists(pm::path::maskFilePath(dir + "/quay.jpg")));
  EXPECT_FALSE(fs::exists(pm::path::maskFilePath(p[0])));
}

TEST_F(PhotoToolsTest, ResetCountsWhatTheGridDeleted) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("reset"));
  const std::vector<std::string> p = makePhotos(dir, {"a.jpg", "b.jpg", "c.jpg"});
  PhotoToolHooks h = photoToolHooks();
  std::vector<std::string> asked;
  // Stands in for the grid: it deletes nothing, reports one deleted file and names b.jpg as
  // failed.
  h.resetXMP = [&](const std::vector<std::string>& paths, std::vector<std::string>* errors) {
    asked = paths;
    errors->push_back("b.jpg: the sidecar is busy");
    return 1;
  };
  setPhotoToolHooks(h);
  ToolResult r = call("reset_sidecar", "{\"confirm\":true,\"paths\":" + pathsJson(p) + "}");
  EXPECT_EQ(asked, p);
  // Three photos were asked for and one has an error, so two count as reset. The number of deleted
  // files comes from the hook instead, which is why it can be 1.
  EXPECT_EQ(photoText(r),
            "Reset the XMP metadata of 2 photos (a.jpg, c.jpg). Undo: Edit ▸ Undo «Reset XMP Metadata» "
            "(the undo tool). Failed: b.jpg: the sidecar is busy;");
  EXPECT_EQ(photoText(r, 2), "1 sidecar file deleted; the undo step puts them back byte for byte.");
  // The deletion is the grid's work, so without a grid the tool asks the caller to try again.
  gridExists = false;
  EXPECT_EQ(photoText(call("reset_sidecar", "{\"confirm\":true,\"paths\":" + pathsJson(p) + "}")),
            "Plovermark's window is not ready yet: try again in a moment.");
}

TEST_F(PhotoToolsTest, DuplicateWaitsForTheAliasesAndIgnoresTheirSidecars) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("dup"));
  const std::vector<std::string> p = makePhotos(dir, {"a.jpg", "b.jpg"});
  PhotoToolHooks h = photoToolHooks();
  // The hook returns nothing, so the names in the answer cannot come from it. Copying each sidecar
  // along puts four new files into the folder, of which two are aliases.
  h.duplicateImages = [](const std::vector<std::string>& paths) {
    for (const std::string& photo : paths) {
      const pm::browser::fileops::AliasOutcome made = pm::browser::fileops::makeAlias(photo);
      if (made.succeeded)
        fs::copy_file(fs::path(photo).replace_extension(".xmp"),
                      fs::path(made.aliasPath).replace_extension(".xmp"));
    }
  };
  setPhotoToolHooks(h);
  const ToolResult r = call("duplicate_alias", "{\"paths\":" + pathsJson(p) + "}");
  ASSERT_FALSE(r.isError) << photoText(r);
  // Two aliases and not four files: the copied sidecars do not count.
  EXPECT_EQ(
      photoText(r),
      "Created 2 aliases of 2 photos (a copy.jpg, b copy.jpg). Undo: Edit ▸ Undo «Duplicate» sends them "
      "to the Trash.");
  EXPECT_EQ(photoJson(r, 1).find("aliases")->elements.size(), 2u);
  std::string stamp;
  // Reads the extended attribute that marks an alias; it holds the file name of the photo the
  // alias was made from.
  run({"getfattr", "--absolute-names", "--only-values", "-n", pm::browser::fileops::kAliasStampAttribute,
       dir + "/a copy.jpg"},
      &stamp);
  EXPECT_EQ(stamp, "a.jpg");
}

TEST_F(PhotoToolsTest, HistoryListsRevertsAndBranches) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("history"));
  const std::string photo = makePhotos(dir, {"a.jpg"})[0];
  FakeHistory fake;
  pm::editor::installEditorHistory(&fake);
  // The fake starts with an empty list, which is an answer of its own and not a list of zero
  // entries.
  EXPECT_EQ(
      photoText(call("history", "{\"path\":" + quoted(photo) + "}")),
      "a.jpg has no saved develop version yet (the RAW editor saves one at Save and at every snapshot).");
  fake.versions = {{"/h/2.json", "2026-12-30 10:00"}, {"/h/1.json", "2026-12-29 09:00"}};
  // With list set to false and no revert asked for, the call still lists the versions.
  ToolResult r = call("history", "{\"path\":" + quoted(photo) + ",\"list\":false}");
  EXPECT_EQ(photoText(r), "2 develop versions of a.jpg, newest first:");
  // The short id is the last part of the version's key, so "/h/2.json" becomes "2.json".
  EXPECT_EQ(photoJson(r, 1).elements[0].getString("id"), "2.json");
  // The full key is accepted here, and the call further down uses the short id.
  r = call("history", "{\"path\":" + quoted(photo) + ",\"revert\":\"/h/1.json\"}");
  EXPECT_EQ(photoText(r),
            "Went back to the version of 2026-12-29 09:00 on a.jpg. Undo: Edit ▸ Undo (the undo tool).");
  EXPECT_EQ(fake.reverted, std::vector<std::string>{photo + " <- /h/1.json"});
  EXPECT_EQ(photoText(call("history", "{\"path\":" + quoted(photo) + ",\"revert\":\"3.json\"}")),
            "history: no version \"3.json\" of a.jpg (history {list: true} lists their ids).");
  PhotoToolHooks h = photoToolHooks();
  std::string branched;
  // The hook gives nothing back; the tool has to name the new file that appeared beside the photo.
  h.historyBranchAction = [&](const std::string& p, const std::string& version) {
    branched = version;
    fs::copy_file(p, dir + "/a copy.jpg");
  };
  setPhotoToolHooks(h);
  // With both arguments present the branch is made, from 2.json and not from the version named in
  // revert.
  r = call("history", "{\"path\":" + quoted(photo) + ",\"revert\":\"1.json\",\"branch\":\"2.json\"}");
  EXPECT_EQ(branched, "/h/2.json");
  EXPECT_EQ(photoText(r), "Created a new version from the one of 2026-12-30 10:00: " + dir +
                              "/a copy.jpg. Undo: Edit ▸ Undo «New Version».");
  // The same kind of revert that worked above is refused once the photo is open in the editor.
  editorPhoto = photo;
  EXPECT_EQ(photoText(call("history", "{\"path\":" + quoted(photo) + ",\"revert\":\"1.json\"}")),
            "history refused: a.jpg is open in the RAW editor (editor action=close first).");
}

// The same limit as with the real file manager, seen here at the hook and with paths: five folders
// of two photos, one call per folder with its first photo, and none for the fifth.
TEST_F(PhotoToolsTest, RevealShowsFourFoldersAtMost) {
  std::vector<std::string> photos;
  for (int i = 0; i < 5; ++i) {
    const std::string dir = pm::path::normalized(pm::test::makeTempDir("reveal" + std::to_string(i)));
    for (const std::string& p :
         makePhotos(dir, {"p" + std::to_string(i) + ".jpg", "q" + std::to_string(i) + ".jpg"}, false))
      photos.push_back(p);
  }
  const ToolResult r = call("reveal", "{\"paths\":" + pathsJson(photos) + "}");
  EXPECT_EQ(photoText(r),
            "The file manager shows p0.jpg, p1.jpg, p2.jpg, p3.jpg (one window per folder, 4 opened).");
  EXPECT_EQ(shown, (std::vector<std::string>{photos[0], photos[2], photos[4], photos[6]}));
}

// An executable file made with its mode at creation (never changed afterwards).
void writeExecutableScript(const std::string& path, const std::string& text) {
  // The mode goes in with the creation, less the umask, so the file is executable from the start.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  ASSERT_GE(fd, 0) << path;
  // A short write fails here too, so no test runs half a script.
  ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  ::close(fd);
}

// The file names are the test: a shell would split the one with a space, drop the quotes of the
// second and run the command in the third, which creates a file named x.
TEST_F(PhotoToolsTest, OpenWithStartsEachPhotoAsOneArgumentNeverThroughAShell) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("openwith"));
  const std::vector<std::string> photos =
      makePhotos(dir, {"two words.jpg", "say \"cheese\".jpg", "$(touch x).jpg"}, false);
  const std::string record = dir + "/argv.txt";
  const std::string script = dir + "/recorder";
  // The script adds one line per argument it gets. It appends, so the record fills up whether the
  // photos come in one start or in several.
  writeExecutableScript(script,
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done\n");
  const size_t at = logSize();
  ToolResult r = call("open_with", "{\"app\":" + quoted(script) + ",\"paths\":" + pathsJson(photos) + "}");
  ASSERT_FALSE(r.isError) << photoText(r);
  EXPECT_EQ(photoText(r), "Opened 3 photos in recorder.");
  // The started program runs on its own after the answer, so its record is waited for until it has
  // three lines.
  ASSERT_TRUE(pumpUntil([&] {
    const std::string all = readFile(record);
    return std::count(all.begin(), all.end(), '\n') == 3;
  })) << readFile(record);
  std::vector<std::string> lines;
  {
    std::string all = readFile(record);
    for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(all.substr(start, end - start));
  }
  // Separate starts may finish in any order, so both lists are sorted before they are compared.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected = photos;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  // The file x would appear if the third name had reached a shell; both the photo folder and the
  // working folder are checked.
  EXPECT_FALSE(fs::exists(dir + "/x"));
  EXPECT_FALSE(fs::exists("x"));
  EXPECT_NE(logSince(at).find("MCP: open_with " + script + " on 3: "), std::string::npos);

  // A desktop file of the test's own data folder that runs the same script.
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  // Desktop files are looked up by id in the applications folder of the user's data directory, so
  // this one is found without being installed.
  fs::create_directories(apps);
  ASSERT_TRUE(
      pm::test::writeFile(apps + "/recorder-test.desktop",
                          "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script + " %F\n"));
  // The record is removed because the script appends; the check below wants exactly one line.
  fs::remove(record);
  r = call("open_with", "{\"app\":\"recorder-test.desktop\",\"paths\":" + quoted(photos[0]) + "}");
  ASSERT_FALSE(r.isError) << photoText(r);
  EXPECT_TRUE(pumpUntil([&] { return readFile(record) == photos[0] + "\n"; })) << readFile(record);

  // The words and their refusals.
  PhotoToolHooks h = photoToolHooks();
  std::vector<std::string> system;
  // Replaces the launch of the default application, so nothing opens on the desktop.
  h.openWithSystem = [&](const std::string& p, std::string*) {
    system.push_back(p);
    return true;
  };
  setPhotoToolHooks(h);
  const size_t at2 = logSize();
  // The word is matched without regard to case, while the log line keeps the caller's spelling.
  r = call("open_with", "{\"app\":\"SyStem\",\"paths\":" + quoted(photos[0]) + "}");
  EXPECT_EQ(photoText(r), "Opened 1 photo in the default application.");
  EXPECT_EQ(system, std::vector<std::string>{photos[0]});
  EXPECT_NE(logSince(at2).find("MCP: open_with SyStem on 1: "), std::string::npos);
  fs::create_directory(dir + "/folder");
  // In turn: a file that is not executable, a folder, a relative path and the id of a desktop file
  // that is not there.
  for (const std::string& app :
       {photos[1], dir + "/folder", std::string("bin/recorder"), std::string("nothing.desktop")}) {
    r = call("open_with", "{\"app\":" + quoted(app) + ",\"paths\":" + quoted(photos[0]) + "}");
    EXPECT_TRUE(r.isError) << app;
    EXPECT_EQ(photoText(r),
              "open_with: app is default, system, editor, a desktop-file id, or the absolute path of an "
              "executable — \"" +
                  app + "\" is none of them.");
  }
  r = call("open_with", "{\"app\":\"editor\",\"paths\":" + pathsJson({photos[0], photos[1]}) + "}");
  EXPECT_EQ(photoText(r), "open_with app=editor takes one photo.");

  // An interpreter that is not there: the system's reason, an error.
  const std::string broken = dir + "/broken";
  // The script exists and is executable, but the interpreter on its first line does not. The
  // system reports ENOENT for that, and the answer must pass the reason on.
  writeExecutableScript(broken, "#!/nonexistent/interpreter\n");
  r = call("open_with", "{\"app\":" + quoted(broken) + ",\"paths\":" + quoted(photos[0]) + "}");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(photoText(r), "Opened 0 photos in broken. Failed: two words.jpg: the system could not open it (" +
                              std::string(std::strerror(ENOENT)) + ").");
}

// Each row has one bad value and gets a refusal that names the tool and the choices or the reason.
// The values are checked before any export starts.
TEST_F(PhotoToolsTest, ExportArgumentsAreCheckedBeforeTheService) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("export"));
  const std::string photo = makePhotos(dir, {"a.jpg"}, false)[0];
  struct Case {
    const char* tool;
    std::string arguments;
    std::string refusal;
  } cases[] = {
      {"convert", "{\"long_edge\":3072}", "convert: long_edge is full, 4096, 2048 or 1024."},
      {"convert", "{\"long_edge\":512}", "convert: long_edge is full, 4096, 2048 or 1024."},
      {"convert", "{\"color_space\":\"adobe\"}", "convert: color_space is own, srgb, p3, rec2020 or hdr."},
      {"convert", "{\"destination\":\"out\"}", "convert: `out` is not an absolute path (or ~)."},
      {"quick_export", "{\"long_edge\":3072}", "quick_export: long_edge is full, 4096, 2048 or 1024."},
      {"quick_export", "{\"format\":\"pdf\"}",
       "quick_export: format is one of jpeg, png, tiff, heic, avif, jp2, gif, bmp, tga, psd."},
      {"quick_export", "{\"quality\":0.5}", "quick_export: quality is 1, 0.85, 0.6 or 0.4."},
      {"quick_export", "{\"save_to\":\"desktop\"}",
       "quick_export: save_to is originals, subfolder or folder."},
      {"quick_export", "{\"folder\":\"/no/such/folder\"}",
       "quick_export: " + test::refusedDestination("/no/such/folder", "no such file or folder")},
      {"quick_export", "{\"action\":\"print\"}", "quick_export: action is export or settings."},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    // Goes in right after the opening brace, so {"long_edge":512} becomes an object with paths
    // first and long_edge second.
    arguments.insert(1, "\"paths\":" + quoted(photo) + ",");
    const ToolResult r = call(c.tool, arguments);
    EXPECT_TRUE(r.isError) << arguments;
    EXPECT_EQ(photoText(r), c.refusal) << arguments;
  }
  // A format the export service does not offer: its own refusal after the tool's prefix.
  const ToolResult refused = call("convert", "{\"format\":\"webp\",\"paths\":" + quoted(photo) + "}");
  EXPECT_TRUE(refused.isError);
  EXPECT_EQ(photoText(refused).rfind("convert refused (nothing written): ", 0), 0u) << photoText(refused);
  // The wording after the prefix belongs to the export service, so the test asks only that there
  // is some.
  EXPECT_GT(photoText(refused).size(), std::string("convert refused (nothing written): ").size());

  // Starts at a value that no size word gives, so the 0 after "FULL" shows that the function wrote
  // it.
  int32_t edge = 7;
  EXPECT_TRUE(parseLongEdge(Args(test::parseJson("{\"long_edge\":\"FULL\"}")), &edge));
  EXPECT_EQ(edge, 0);
  EXPECT_FALSE(parseLongEdge(Args(test::parseJson("{\"long_edge\":\"big\"}")), &edge));
  EXPECT_EQ(edge, 0);

  // The settings action stores the overrides (tiff as "tif", folder with save into "folder").
  const ToolResult r =
      call("quick_export",
           "{\"action\":\"settings\",\"format\":\"TIFF\",\"quality\":0.8505,\"folder\":" + quoted(dir) + "}");
  ASSERT_FALSE(r.isError) << photoText(r);
  const JsonValue stored = photoJson(r, 1);
  EXPECT_EQ(stored.getString("format"), "tif");
  // A quality close to one of the offered steps is accepted, though 0.5 is refused above; it is
  // stored as given and not rounded to 0.85.
  EXPECT_EQ(stored.find("quality")->number, 0.8505);
  // No save_to was passed: giving a folder is enough to switch it to "folder".
  EXPECT_EQ(stored.getString("save_to"), "folder");
  EXPECT_EQ(stored.getString("folder"), dir);
}

// The history tool over the editor's real file services instead of FakeHistory, so the ids, files
// and dates must match what was really saved.
TEST_F(PhotoToolsTest, HistoryListsTheEditorsSavedVersions) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("versions"));
  const std::string photo = makePhotos(dir, {"a.jpg"})[0];
  pm::editor::installDevelopFileServices();
  // One changed setting is enough for a version.
  ASSERT_TRUE(pm::editor::recordHistoryVersion(photo, ns::Dict{{"cr.Exposure2012", 0.5}}));
  const std::vector<pm::editor::HistoryVersion> saved = pm::editor::historyVersions(photo);
  pm::editor::uninstallDevelopFileServices();
  ASSERT_EQ(saved.size(), 1u);
  // Installed anew for the tool's call, so the version it lists was saved under an earlier
  // installation.
  pm::editor::installDevelopFileServices();
  const ToolResult r = call("history", "{\"path\":" + quoted(photo) + "}");
  pm::editor::uninstallDevelopFileServices();
  EXPECT_EQ(photoText(r), "1 develop version of a.jpg, newest first:");
  const JsonValue list = photoJson(r, 1);
  ASSERT_EQ(list.elements.size(), 1u);
  // The record gives the same version three ways: the last part of its key as id, the whole key as
  // file, and its label as date.
  EXPECT_EQ(list.elements[0].getString("id"), pm::path::lastComponent(saved[0].key));
  EXPECT_EQ(list.elements[0].getString("file"), saved[0].key);
  EXPECT_EQ(list.elements[0].getString("date"), saved[0].label);
}

} // namespace
} // namespace pm::mcp
