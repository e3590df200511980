// SPDX-License-Identifier: GPL-3.0-or-later
// Opening grid items (viewer, RAW editor or an outside application), the default action, the
// rating and "open elsewhere" slots, files dropped on a photo and from the file manager, a
// photo's XMP data, and the outside editors: Photoshop found among desktop applications written
// into the test's own data folder, and the maker's editor through Open With.
#include "browser/controllers/ai_models.h"
#include "browser/controllers/browser_services.h"
#include "foundation/log.h"
#include "tests/browser/controllers/menu_fakes.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace pm::test {
namespace {

// Returns what the log gained since openLogSize was called. Call that before the action under
// test, or the action's own lines are cut off; an offset at or past the end gives an empty string.
std::string openLoggedSince(size_t offset) {
  const std::string text = readFile(pm::log::filePath());
  return offset < text.size() ? text.substr(offset) : std::string();
}

size_t openLogSize() {
  return readFile(pm::log::filePath()).size();
}

// Runs the command in a shell and throws its output away. Only exit status 0 counts as success, so
// a missing tool and a failing one look the same. Callers must quote paths themselves.
bool runTool(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

using GridOpen = MenuFixture;

TEST_F(GridOpen, EachKindOfFileOpensWhereItsChoiceSends) {
  show(fakeItems({}, {"a.jpg", "r.CR2", "v.svg", "f.mp4", "p.psd"}));
  // All three lists are compared for every row, so an empty one asserts that nothing went that
  // way. For a JPEG only route 1 leads outside: with route 2 it still opens in the viewer. A video
  // ignores even route 1.
  struct Case {
    const char* name;
    const char* id;
    std::map<std::string, int> routes;
    std::optional<std::string> unopened;
    MenuLog calls;
    MenuLog viewer;
    MenuLog notes;
  } cases[] = {
      {"an ordinary photo opens in the viewer", "image-/s/a.jpg", {}, {}, {}, {"/s/a.jpg"}, {}},
      {"a stored system default still opens it in the viewer",
       "image-/s/a.jpg",
       {{"jpg", 2}},
       {},
       {},
       {"/s/a.jpg"},
       {}},
      {"routed to an application", "image-/s/a.jpg", {{"jpg", 1}}, {}, {"openFiles /s/a.jpg"}, {}, {}},
      {"a RAW file with the built-in choice goes to the editor",
       "image-/s/r.CR2",
       {},
       {},
       {"openInEditor /s/r.CR2"},
       {},
       {}},
      {"another kind goes to openFiles", "image-/s/v.svg", {}, {}, {"openFiles /s/v.svg"}, {}, {}},
      {"an application that could not open it",
       "image-/s/p.psd",
       {},
       "/s/p.psd",
       {"openFiles /s/p.psd"},
       {},
       {"warning: No app is set to open “p.psd”."}},
      {"a video opens in the viewer", "image-/s/f.mp4", {{"mp4", 1}}, {}, {}, {"/s/f.mp4"}, {}},
      {"a cell that is gone", "image-/s/gone.jpg", {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    viewerOpened.clear();
    neighbours.notes.clear();
    openWith.routes = c.routes;
    openWith.unopened = c.unopened;
    // Built by hand instead of taken from the grid, so that the last row can pass an item the grid
    // no longer holds. It has a valid path, yet nothing opens.
    JWGridItem item;
    item.url = c.id;
    // "image-" is six characters long, so "image-/s/a.jpg" leaves "/s/a.jpg". Every id in the
    // table has that prefix.
    item.path = std::string(c.id).substr(6);
    grid->delegate()->gridView_openItem_flags(grid.get(), item, 0);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(viewerOpened, c.viewer);
    EXPECT_EQ(neighbours.notes, c.notes);
  }
}

TEST_F(GridOpen, TheDefaultActionElsewhereAndRatingSlots) {
  show(fakeItems({"sub"}, {"a.jpg", "b.jpg"}));
  JWGridSurface* g = grid.get();
  JWDuziZozuViewDelegate* d = grid->delegate();

  // The default action opens the remembered photo when there is one.
  d->gridView_showInViewer(g, cell("image-/s/a.jpg"));
  folder.model->selection().selectImage(std::string("/s/b.jpg"));
  // The remembered b.jpg wins over the cell that was passed in, a.jpg.
  d->gridView_showInViewer(g, cell("image-/s/a.jpg"));
  // With the services stopped the remembered photo is not used, so the third call opens a.jpg
  // again.
  services.running = false;
  d->gridView_showInViewer(g, cell("image-/s/a.jpg"));
  EXPECT_EQ(viewerOpened, (MenuLog{"/s/a.jpg", "/s/b.jpg", "/s/a.jpg"}));

  // A rating given to one cell is written for it alone, only while the services run.
  d->gridView_setRating_forItem(g, 4, cell("image-/s/a.jpg"));
  // The rating just above came while the services were stopped and is lost, not kept for later.
  // The one given to a folder below is ignored as well, which leaves a single write.
  services.running = true;
  d->gridView_setRating_forItem(g, 4, cell("folder-/s/sub"));
  d->gridView_setRating_forItem(g, 4, cell("image-/s/a.jpg"));
  EXPECT_EQ(calls, (MenuLog{"writeRating 4 /s/a.jpg"}));

  // "Open elsewhere" is the maker's editor.
  calls.clear();
  d->gridView_openInPhotoEditor(g, cell("image-/s/a.jpg"));
  // The call before this had no editor path, so it warned without trying to start anything.
  openWith.quendry = "/opt/quendry/quendry";
  d->gridView_openInPhotoEditor(g, cell("image-/s/a.jpg"));
  // The editor is now found but does not start: the launch is still attempted and recorded, and
  // the warning is a different one.
  openWith.quendryStarts = false;
  d->gridView_openInPhotoEditor(g, cell("image-/s/b.jpg"));
  // A folder causes neither a launch nor a warning.
  d->gridView_openInPhotoEditor(g, cell("folder-/s/sub"));
  EXPECT_EQ(calls, (MenuLog{"launchQuendry /s/a.jpg", "launchQuendry /s/b.jpg"}));
  EXPECT_EQ(neighbours.notes, (MenuLog{"warning: Quendry Photo Editor is not installed on this PC.",
                                       "warning: Quendry Photo Editor did not start."}));
}

TEST_F(GridOpen, AFileDroppedOnAPhoto) {
  show(fakeItems({"sub"}, {"a.jpg"}));
  const std::string shared = makeTempDir("shared");
  pm::xmp::setReadOnlySharedFolders({shared}, {});
  // applied is the result the develop history will report: 1 for a written file, 0 for none, or
  // the special value for a file without develop settings. The read-only photo and the folder also
  // carry 1, but they are turned away before anything is applied, so their calls stay empty.
  struct Case {
    const char* name;
    std::string target;
    int applied;
    MenuLog calls;
    MenuLog notes;
    int beeps;
  } cases[] = {
      {"written", "/s/a.jpg", 1, {"applyDevelop /d/look.xmp /s/a.jpg"}, {}, 0},
      {"no develop settings",
       "/s/a.jpg",
       pm::editor::kNoDevelopInFile,
       {"applyDevelop /d/look.xmp /s/a.jpg"},
       {"warning: “look.xmp” carries no develop settings."},
       1},
      {"nothing written",
       "/s/a.jpg",
       0,
       {"applyDevelop /d/look.xmp /s/a.jpg"},
       {"warning: The develop of this file could not be written (it cannot be developed, or it is "
        "read-only)."},
       0},
      {"a photo in a folder shared read-only",
       shared + "/c.jpg",
       1,
       {},
       {"warning: " + pm::xmp::sharedReadOnlyRefusal(shared + "/c.jpg")},
       0},
      {"a folder", "/s/sub", 1, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    neighbours.notes.clear();
    neighbours.beeps = 0;
    history.applied = c.applied;
    // Made by hand because the target need not be in the shown listing, as with the photo in the
    // shared folder.
    JWGridItem item;
    item.path = c.target;
    item.isFolder = c.target == "/s/sub";
    item.url = (item.isFolder ? "folder-" : "image-") + c.target;
    const size_t offset = openLogSize();
    grid->delegate()->gridView_applyDroppedSidecar_toItem(grid.get(), "/d/look.xmp", item);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(neighbours.notes, c.notes);
    EXPECT_EQ(neighbours.beeps, c.beeps);
    // The comparison works both ways: the log line must appear in the row that beeps and must be
    // absent from all others.
    EXPECT_EQ(openLoggedSince(offset).find("dropped XMP has no develop settings: look.xmp") !=
                  std::string::npos,
              c.beeps == 1);
  }
  // The list outlives this test, so it is emptied for the ones that follow.
  pm::xmp::setReadOnlySharedFolders({}, {});
}

TEST_F(GridOpen, FilesDroppedFromTheFileManagerOpenTheFirstOnesFolder) {
  const std::string root = makeTempDir("drop");
  ASSERT_EQ(mkdir((root + "/trip").c_str(), 0755), 0);
  // The three files exist only in trip, so the root + "/z.jpg" of the last row names no file. The
  // folder that opens there is that of the first path.
  for (const char* name : {"x.jpg", "y.jpg", "z.jpg"}) writeFile(root + "/trip/" + name, "x");
  // An empty folder means the current one must not change, and a null line means the log is not
  // checked. A dropped folder is opened itself, whereas a dropped file opens the folder it lies in
  // and leaves a selection held.
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    bool running;
    std::optional<std::string> folder;
    bool held;
    const char* line;
  } cases[] = {
      {"a folder", {root + "/trip"}, true, root + "/trip", false, "Explorer drop on grid: folder trip"},
      {"a path that no longer exists", {root + "/gone.jpg"}, true, std::nullopt, false, nullptr},
      {"nothing", {}, true, std::nullopt, false, nullptr},
      {"back to the top folder", {root}, true, root, false, nullptr},
      {"stopped services", {root + "/trip"}, false, std::nullopt, false, nullptr},
      // Last: the selection it holds waits for a listing.
      {"three files",
       {root + "/trip/y.jpg", root + "/trip/x.jpg", root + "/z.jpg"},
       true,
       root + "/trip",
       true,
       "Explorer drop on grid: y.jpg -> opening trip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.running = c.running;
    // The open folder carries over from row to row: trip stays open through the two rows after the
    // first, then root takes over. A row that must change nothing is compared with this value.
    const std::optional<std::string> before = folder.model->currentFolder();
    const size_t offset = openLogSize();
    grid->delegate()->gridView_openDroppedPaths(grid.get(), c.paths);
    if (c.folder)
      EXPECT_EQ(folder.model->currentFolder(), c.folder);
    else
      EXPECT_EQ(folder.model->currentFolder(), before);
    EXPECT_EQ(folder.model->selection().hasHeldSelection(), c.held);
    if (c.held) {
      EXPECT_EQ(folder.model->selection().selectedImage(), std::nullopt) << "selected once listed";
    }
    if (c.line) {
      EXPECT_NE(openLoggedSince(offset).find(c.line), std::string::npos) << openLoggedSince(offset);
    }
    // Drops any held selection, so that the next row starts without one.
    folder.model->selection().clear();
  }
}

TEST_F(GridOpen, APhotosXMPDataFromItsSidecarItsPictureOrNeither) {
  if (!runTool("exiftool -ver") || !runTool("convert -version"))
    GTEST_SKIP() << "exiftool or ImageMagick missing";
  // One picture for each outcome: a.jpg has a sidecar, b.png has no XMP at all, c.jpg has XMP
  // embedded in the picture, and d.jpg has a sidecar that cannot be read.
  const std::string dir = makeTempDir("xmp");
  ASSERT_TRUE(runTool("convert -size 8x8 xc:red '" + dir + "/a.jpg'"));
  ASSERT_TRUE(runTool("exiftool -q -o '" + dir + "/a.xmp' -XMP-xmp:Rating=2"));
  ASSERT_TRUE(runTool("convert -size 8x8 xc:blue '" + dir + "/b.png'"));
  ASSERT_TRUE(runTool("convert -size 8x8 xc:green '" + dir + "/c.jpg'"));
  ASSERT_TRUE(runTool("exiftool -q -overwrite_original -XMP-dc:Title=Harbour '" + dir + "/c.jpg'"));
  ASSERT_TRUE(runTool("convert -size 8x8 xc:white '" + dir + "/d.jpg'"));
  // The bytes FF and FE never occur in UTF-8, so this sidecar exists but cannot be decoded. The
  // window then shows the error, and the photo is not treated as one without XMP.
  writeFile(dir + "/d.xmp", std::string("<x:xmpmeta>\xff\xfe</x:xmpmeta>"));

  coordinator->showXMPData(dir + "/a.jpg");
  ASSERT_EQ(xmpWindow.shown.size(), 1u);
  EXPECT_EQ(xmpWindow.shown[0].first, "XMP Data - a.jpg");
  // The sidecar's text follows the heading unchanged, so the whole string can be compared.
  EXPECT_EQ(xmpWindow.shown[0].second, "=== XMP Sidecar File: a.xmp ===\n\n" + readFile(dir + "/a.xmp"));

  coordinator->showXMPData(dir + "/c.jpg");
  ASSERT_EQ(xmpWindow.shown.size(), 2u);
  // rfind with position 0 looks only at the start of the text, so this checks the heading as a
  // prefix. The embedded packet is exiftool's own output and is checked only for the title.
  EXPECT_EQ(xmpWindow.shown[1].second.rfind("=== Embedded XMP Metadata ===\n\n", 0), 0u);
  EXPECT_NE(xmpWindow.shown[1].second.find("Harbour"), std::string::npos);

  coordinator->showXMPData(dir + "/d.jpg");
  ASSERT_EQ(xmpWindow.shown.size(), 3u);
  EXPECT_EQ(xmpWindow.shown[2].second,
            "Error reading sidecar XMP file: d.xmp is not readable as UTF-8 text.");

  // Cleared so that the alert is the only call left to compare.
  calls.clear();
  coordinator->showXMPData(dir + "/b.png");
  EXPECT_EQ(xmpWindow.shown.size(), 3u) << "no window without XMP";
  EXPECT_EQ(
      calls,
      (MenuLog{"alert No XMP Data | This image does not have XMP sidecar file or embedded XMP metadata."}));

  // The window command: the remembered photo, else a notice.
  folder.model->selection().clear();
  coordinator->showXMPDataOfCurrentPhoto();
  EXPECT_EQ(neighbours.notes, (MenuLog{"No photo is selected."}));
  // The photo need not be in an open listing: remembering its path is enough for the window
  // command.
  folder.model->selection().selectImage(dir + "/a.jpg");
  coordinator->showXMPDataOfCurrentPhoto();
  ASSERT_EQ(xmpWindow.shown.size(), 4u);
  EXPECT_EQ(xmpWindow.shown[3].first, "XMP Data - a.jpg");
}

// Desktop applications in the test's own data folder; Photoshop's program writes what it was
// asked to open into a file.
struct DesktopApps {
  // XDG_DATA_HOME must be set, as a string cannot be built from the null that getenv gives
  // otherwise.
  std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  std::string bin = makeTempDir("bin");
  // The result of mkdir is not checked, so a folder that already exists is simply used.
  DesktopApps() { mkdir(folder.c_str(), 0755); }
  // Writes an executable script and returns its path. The script puts its first argument into
  // record without a newline, so a test can compare the whole file with the path it sent. record
  // stands in single quotes inside the script and must not contain one itself.
  std::string program(const std::string& name, const std::string& record) {
    const std::string path = bin + "/" + name;
    writeFile(path, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\n");
    chmod(path.c_str(), 0755); // the program's own mode, not a fault
    return path;
  }
  // id is the file's name and name is the title that a desktop shows. In the Exec line %f stands
  // for one file, which the launcher puts in its place.
  void entry(const std::string& id, const std::string& name, const std::string& exec) {
    writeFile(folder + "/" + id,
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + " %f\nTerminal=false\n");
  }
};

// Searches by title, because the greyed form of this entry has an empty id. The result points into
// items, and null means there is no such entry.
const PMMenuItem* photoshopEntry(const std::vector<PMMenuItem>& items) {
  for (const PMMenuItem& m : items)
    if (m.title == "Open in Photoshop") return &m;
  return nullptr;
}

TEST_F(GridOpen, PhotoshopIsTheFirstInstalledApplicationOfThatNameThatExists) {
  DesktopApps apps;
  const std::string record = apps.bin + "/opened.txt";
  // The three entries differ in one point each. The first has a program that exists but the wrong
  // name, the second the right name but no program, and the third has both. The third's file id
  // says nothing about the name and its capitals differ, so the match is on the name and ignores
  // case.
  apps.entry("gimp.desktop", "GNU Image Manipulation Program", apps.program("gimp", apps.bin + "/gimp.txt"));
  apps.entry("adobe-photoshop-2020.desktop", "Photoshop 2020", apps.bin + "/missing-photoshop");
  const std::string shop = apps.program("ps", record);
  apps.entry("com.example.tools.desktop", "Adobe PhotoShop (Wine)", shop);
  // The result is the bare program path, without the %f of the Exec line.
  EXPECT_EQ(pm::browser::GridCoordinator::photoshopPath(), shop);
  const std::vector<PMMenuItem> items = coordinator->photoMenuItems("/s/a.jpg");
  const PMMenuItem* entry = photoshopEntry(items);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->id, "openInPhotoshop");
  EXPECT_TRUE(entry->enabled);

  // The space matters: the script records only its first argument, so the whole path arrives only
  // if it was passed as one argument and not split.
  coordinator->openInPhotoshop("/s/a b.jpg");
  // The started program runs on its own time, so its record is polled instead of read once.
  EXPECT_TRUE(
      pm::test::eventually([&] { return readFile(record) == "/s/a b.jpg"; }, std::chrono::milliseconds(50)))
      << readFile(record);
  EXPECT_TRUE(calls.empty()) << "no alert when it started";
}

TEST_F(GridOpen, WithoutPhotoshopTheCommandLogsAndAlerts) {
  DesktopApps apps;
  // The name matches but the program does not exist, which counts as not installed.
  apps.entry("adobe-photoshop.desktop", "Photoshop", apps.bin + "/missing-photoshop");
  EXPECT_EQ(pm::browser::GridCoordinator::photoshopPath(), "");
  // The menu greys the entry with the reason instead of offering a command that can only fail.
  const std::vector<PMMenuItem> items = coordinator->photoMenuItems("/s/a.jpg");
  const PMMenuItem* entry = photoshopEntry(items);
  // The entry stays in the menu when the program is missing; it only loses its id and is disabled.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->id, "");
  EXPECT_FALSE(entry->enabled);
  EXPECT_EQ(entry->text,
            "Adobe Photoshop is not available on Linux: no application of that name is installed.");
  const size_t offset = openLogSize();
  coordinator->performMenuAction("openInPhotoshop", "image-/s/none.jpg"); // gone: nothing
  // Now the cell exists, so the same action gets as far as looking for the program. The command
  // reports the failure itself and does not rely on the menu having greyed the entry.
  show(fakeItems({}, {"a.jpg"}));
  coordinator->performMenuAction("openInPhotoshop", "image-/s/a.jpg");
  // Exactly one alert: the earlier call on the missing cell added none. The text names the file
  // without its folder.
  EXPECT_EQ(calls,
            (MenuLog{"alert warning Adobe Photoshop is not installed | No version of Photoshop on this PC "
                     "can open “a.jpg”."}));
  EXPECT_NE(openLoggedSince(offset).find("Adobe Photoshop not found"), std::string::npos);
}

// The neighbours' stand-ins: each call that would act logs its name and answers failure; Open
// With's stand-in still knows the kinds and the built-in choices.
TEST(GridNeighbourStandIns, LogTheirCallsAndAnswerFailure) {
  namespace ow = pm::browser::openwith;
  const size_t offset = openLogSize();
  EXPECT_FALSE(pm::browser::undo());
  EXPECT_FALSE(pm::browser::redo());
  pm::browser::noteCreatedFiles({"/p/a copy.jpg"}, "Duplicate");
  pm::browser::noteFolderEdited("/p");
  pm::browser::noteTrashed("/p/a.jpg");
  EXPECT_TRUE(pm::editor::historyVersions("/p/a.jpg").empty());
  EXPECT_FALSE(pm::editor::revertToVersion("/p/a.jpg", "/h/1.json"));
  EXPECT_FALSE(pm::editor::writeHistoryVersionOnto("/h/1.json", "/p/a.jpg"));
  pm::editor::followHistoryRename("/p/a.jpg", "/p/b.jpg");
  // 0 files written is the same answer that makes the grid warn when a dropped sidecar could not
  // be applied.
  EXPECT_EQ(pm::editor::applyDevelopFromSidecarFile("/d/look.xmp", {"/p/a.jpg"}), 0);
  EXPECT_EQ(pm::editor::resetDevelopOf({"/p/a.jpg"}), 0);
  std::string reason;
  EXPECT_FALSE(pm::search::vision::similarReady(&reason));
  // A caller can show why the search is not ready, because the reason is filled in along with the
  // false answer.
  EXPECT_FALSE(reason.empty());
  std::optional<bool> ready;
  // The callback has run by the time this returns, and with false. Had it never been called, ready
  // would still be empty and the check below would fail.
  pm::search::vision::whenSimilarModelReady([&](bool r) { ready = r; });
  EXPECT_EQ(ready, std::optional<bool>(false));
  pm::browser::showXMPDataWindow("XMP Data - a.jpg", "text");
  EXPECT_FALSE(ow::launchQuendry("/p/a.jpg"));
  // The answer names the first file that was not opened, so with two files it is a.psd. An empty
  // optional would mean that there was nothing to report.
  EXPECT_EQ(ow::openFiles({"/p/a.psd", "/p/b.psd"}), std::optional<std::string>("/p/a.psd"));
  ow::edit("/p/a.jpg");
  const std::string logged = openLoggedSince(offset);
  // For calls that return nothing, such as noteTrashed, the log line is the only sign that they
  // arrived. Waiting for the similarity model is logged under the name of the model check it
  // makes.
  for (const char* name :
       {"pm::browser::undo", "pm::browser::redo", "pm::browser::noteCreatedFiles",
        "pm::browser::noteFolderEdited", "pm::browser::noteTrashed", "pm::editor::historyVersions",
        "pm::editor::revertToVersion",
        "pm::editor::writeHistoryVersionOnto", "pm::editor::followHistoryRename",
        "pm::editor::applyDevelopFromSidecarFile", "pm::editor::resetDevelopOf",
        "pm::ai::models::ensureReady similarity", "pm::browser::showXMPDataWindow XMP Data - a.jpg",
        "pm::browser::openwith::launchQuendry", "pm::browser::openwith::openFiles",
        "pm::browser::openwith::edit"})
    EXPECT_NE(logged.find(std::string("stand-in: ") + name), std::string::npos) << name;

  // Extensions match whatever their case, as a.JPG and a.PSB show. The kind alone does not settle
  // the route: a.mov counts as images like a.JPG but goes to the system default. Nor does the
  // program's route mean the editor, since a.JPG has that route and only the two RAW files open
  // there.
  struct Case {
    const char* path;
    int kind, route;
    bool inEditor;
    const char* editLabel;
    const char* openLabel;
  } cases[] = {
      {"/p/a.JPG", ow::images, ow::program, false, "Edit", "Open in Default App"},
      {"/p/a.cr2", ow::raw, ow::program, true, "Edit", "Open With Plovermark"},
      {"/p/a.x3f", ow::raw, ow::program, true, "Edit", "Open With Plovermark"},
      {"/p/a.PSB", ow::layered, ow::systemDefault, false, "Open in Default App", "Open in Default App"},
      {"/p/a.indd", ow::indesign, ow::systemDefault, false, "Open in Default App", "Open in Default App"},
      {"/p/a.pdf", ow::pdf, ow::systemDefault, false, "Open in Default App", "Open in Default App"},
      {"/p/a.svg", ow::vector, ow::systemDefault, false, "Open in Default App", "Open in Default App"},
      {"/p/a.mov", ow::images, ow::systemDefault, false, "Open in Default App", "Open in Default App"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ow::kindForPath(c.path), c.kind);
    EXPECT_EQ(ow::route(c.path), c.route);
    EXPECT_EQ(ow::opensInEditor(c.path), c.inEditor);
    EXPECT_EQ(ow::editLabel(c.path), c.editLabel);
    EXPECT_EQ(ow::openLabel(c.path), c.openLabel);
  }
  // An empty path is how the absence of the outside editor is reported.
  EXPECT_EQ(ow::quendryPath(), "");
}

} // namespace
} // namespace pm::test
