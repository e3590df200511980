// SPDX-License-Identifier: GPL-3.0-or-later
// The camera profile and look menu: its items for JPEG, RAW and DNG photos with a catalogue of
// imported profiles made in the test's folders, what each choice writes, the import of DCP files
// through a scripted file chooser, the profile button's title and the effective profile rule.
#include "editor/camera_profile_hooks.h"
#include "editor/camera_profile_menu.h"
#include "raw/camera_profile_catalog.h"
#include "raw/icc_profile_list.h"
#include "tests/editor/controller_test_support.h"
#include "tests/support/dcp_writer.h"
#include "tests/support/tiff_builder.h"
#include "win/shell/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace controller_test;
using pm::raw::CameraProfileCatalog;
namespace dcp = pm::test::dcp;
namespace tt = pm::test::tiff;

// Creates the parent folders first, so callers can name paths in folders that do not exist yet.
// The assertion leaves only this function when it fails: the failure is recorded, but the calling
// SetUp or test carries on.
void put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(pm::test::writeFile(path, bytes));
}

// Builds a file with one directory holding just the given tags. The photo's extension, not this
// content, is what sets the CR2, CR3 and DNG cases below apart.
std::string tiffPhoto(std::vector<tt::Entry> entries) {
  return tt::Writer(true).build({tt::Ifd{std::move(entries), -1}});
}

// One line per item: "*" checked, "-" disabled, then title "|" id; a group lists its children
// in braces; a separator is "---".
std::string describe(const PMMenuItem& item) {
  // A separator returns before its title, id, state or children are looked at.
  if (item.separator) return "---";
  // The id follows the bar even when it is empty, so a disabled item without an id reads
  // "-Embedded — DNG only|".
  std::string s =
      std::string(item.checked ? "*" : "") + (item.enabled ? "" : "-") + item.title + "|" + item.id;
  if (!item.children.empty()) {
    s += "{";
    // Children go through the same function, so their own marks show inside the braces, as in
    // "*Alpha|vendor{*A Neutral|dcp:1}".
    for (size_t i = 0; i < item.children.size(); ++i) s += (i ? "," : "") + describe(item.children[i]);
    s += "}";
  }
  return s;
}

// A controller whose pop-up menus are answered by the test and remembered.
class MenuController : public Controller {
public:
  using Controller::Controller;
  // Holds a copy of the latest menu only; each new menu replaces it, and it stays readable after
  // the call that showed the menu has returned.
  std::vector<PMMenuItem> shown;
  std::string answer;
  int menus = 0;
  // Returns at once with the scripted id, so a test must set the answer before it opens the menu.
  // An empty answer stands for a dismissed menu. The counter lets a test prove that no menu was
  // opened at all.
  std::string runMenu_at(const std::vector<PMMenuItem>& items, NUIPoint) override {
    ++menus;
    shown = items;
    return answer;
  }
};

// The file chooser of the import: hands out the scripted paths and remembers what it was asked.
struct ScriptedChooser : pm::services::NativeWindows {
  // Empty until a test fills it, which the import sees as a cancelled chooser.
  std::vector<std::string> answer;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;
  // Starts as true so that finding it false later proves the import really asked for a single
  // file.
  bool multiple = true;
  std::vector<std::string> chooseFilesToOpen(const std::string& t,
                                             const std::vector<std::pair<std::string, std::string>>& f,
                                             bool allowMultiple) override {
    title = t;
    filters = f;
    multiple = allowMultiple;
    return answer;
  }
};

// Each test starts with its own photos, import folder, ICC folder and file chooser. The catalogue,
// the ICC folder provider and the installed service are reached through global calls, so whatever
// SetUp puts there TearDown has to take out again.
class ProfileMenu : public ControllerTest {
protected:
  // The same object that the tests drive through controller, seen as its own type so that the
  // script and the recorded menu can be reached.
  MenuController* menu = nullptr;
  ScriptedChooser chooser;
  std::string dir, root, acmeRaw, nobodyRaw, jpeg, dngEmbedded, dngPlain, cr3, iccPath;

  void SetUp() override {
    ControllerTest::SetUp();
    menu = replaceController<MenuController>();

    dir = pm::test::makeTempDir("profile-menu");
    root = pm::editor::importedProfilesFolder();
    // Only the import folder is filled in and the other sources stay empty, so the expected menus
    // do not depend on profiles installed on the machine.
    CameraProfileCatalog::configure({{}, {}, {}, {}, root});
    CameraProfileCatalog::clearLookupCaches();
    // Two groups of imported profiles for the "Acme Z1", and one of another camera.
    put(root + "/Beta/b.dcp", dcp::bytes({"B Vivid", "Acme Z1", {}, false, false, "b"}));
    // Written after Beta, yet expected before it in the menus: the tests rely on Alpha being
    // listed first and on "A Neutral" being this camera's default.
    put(root + "/Alpha/a.dcp", dcp::bytes({"A Neutral", "Acme Z1", {}, false, false, "a"}));
    put(root + "/Other/o.dcp", dcp::bytes({"O Only", "Other Cam", {}, false, false, "o"}));
    // Has to follow the writes above, so that the catalogue looks at the folder again instead of
    // keeping a list made before the files were there.
    CameraProfileCatalog::invalidateImported();

    acmeRaw = dir + "/acme.cr2";
    // The photo holds "Acme" and "Z1" as two texts while the profiles name their camera "Acme Z1"
    // in one, so finding them depends on the two being joined.
    put(acmeRaw, tiffPhoto({tt::text(271, "Acme"), tt::text(272, "Z1")}));
    nobodyRaw = dir + "/nobody.cr2";
    // No profile was written for this camera, which makes it the photo without a default.
    put(nobodyRaw, tiffPhoto({tt::text(271, "Nobody"), tt::text(272, "N1")}));
    cr3 = dir + "/plain.cr3";
    put(cr3, tiffPhoto({tt::text(271, "Nobody"), tt::text(272, "N1")}));
    // A DNG carrying profile tables (its own profile is the default), and one carrying none.
    dngEmbedded = dir + "/embedded.dng";
    put(dngEmbedded,
        tiffPhoto({tt::text(272, "Z1"), tt::text(50708, "Acme Z1"), tt::num(50938, tt::kLong, {0})}));
    dngPlain = dir + "/plain.dng";
    put(dngPlain, tiffPhoto({tt::text(271, "Acme"), tt::text(272, "Z1")}));
    jpeg = dir + "/a.jpg";
    put(jpeg, "not read");

    // One installed ICC profile, named by its file's stem.
    const std::string iccFolder = dir + "/icc";
    // A minimal profile: an empty header whose colour space field, at byte 16, is set to RGB
    // below. It carries no description, which leaves the file's stem, "Display", as the name to
    // show.
    std::string bare(132, '\0');
    bare.replace(16, 4, "RGB ");
    iccPath = iccFolder + "/Display.icc";
    put(iccPath, bare);
    // The folder is captured by value because the provider is called long after this local string
    // is gone.
    pm::model::setIccProfileFolderProvider([iccFolder] { return std::vector<std::string>{iccFolder}; });
    // The cast registers the chooser under the interface type that the import asks for, not under
    // its own. What is installed is a pointer to a member of this fixture, so it must be removed
    // before the fixture is destroyed.
    pm::services::install(static_cast<pm::services::NativeWindows*>(&chooser));
  }
  void TearDown() override {
    // A bare nullptr would not say which service to remove; the cast names it.
    pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
    pm::model::setIccProfileFolderProvider({});
    CameraProfileCatalog::configure({});
    CameraProfileCatalog::clearLookupCaches();
    ControllerTest::TearDown();
  }

  // The settings must be in place before the photo is opened, since opening reads them. An empty
  // dictionary writes nothing and does not erase an earlier entry, which is why tests that loop
  // over cases clear sidecars after each one.
  void openWith(const std::string& photo, const ns::Dict& develop) {
    if (!develop.empty()) sidecars[photo] = develop;
    controller->openPhoto(photo);
    settle();
  }
  static ns::Dict texts(std::initializer_list<std::pair<const char*, std::string>> values) {
    ns::Dict d;
    for (const auto& [key, value] : values) d.set(key, ns::Any(value));
    return d;
  }
  std::vector<std::string> shownLines() const {
    std::vector<std::string> out;
    for (const PMMenuItem& item : menu->shown) out.push_back(describe(item));
    return out;
  }
  // The RAW section: every line before "sRGB (default)".
  std::vector<std::string> rawSection() const {
    // The search text is looked for anywhere in the line, so it also matches the checked form
    // "*sRGB (default)|icc:". The separator just before that line is kept, hence the "---" that
    // ends each expected list. For a JPEG the result is empty.
    std::vector<std::string> out;
    for (const std::string& line : shownLines()) {
      if (line.find("sRGB (default)|icc:") != std::string::npos) break;
      out.push_back(line);
    }
    return out;
  }
  // Tells a missing key from one stored with an empty text, since "<absent>" is returned only when
  // the key is not there.
  std::string value(const char* key) const {
    const ns::Any* v = controller->develop.find(key);
    return v ? v->stringValue() : "<absent>";
  }
  std::string aPath() const { return root + "/Alpha/a.dcp"; }
};

TEST_F(ProfileMenu, AJpegOffersTheLooksAndTheInstalledProfilesOnly) {
  openWith(jpeg, {});
  controller->editorProfileMenuAt({10, 20});
  // A look's id carries the value stored under cr.look, while an installed profile's id carries a
  // number that stands for its path. "icc:" with nothing after it is the default.
  EXPECT_EQ(shownLines(),
            (std::vector<std::string>{"*sRGB (default)|icc:", "---", "Black & White|look:bw",
                                      "Kodak Portra 400|look:kodak-portra-400",
                                      "Kodak Kodachrome 64|look:kodak-kodachrome-64",
                                      "Kodak Tri-X 400|look:kodak-tri-x-400", "---", "Display|icc:1"}));
  controller->close(false);
  // This file is never written, and the menu still opens: the harness, not the disk, decides
  // whether a photo is there.
  openWith(dir + "/b.jpg", texts({{"cr.icc", iccPath}}));
  controller->editorProfileMenuAt({0, 0});
  // Stops the test here on a wrong count, because front() and back() below may not be called on an
  // empty list. Eight is the default, a separator, four looks, a separator and one installed
  // profile.
  ASSERT_EQ(menu->shown.size(), 8u);
  EXPECT_EQ(describe(menu->shown.front()), "sRGB (default)|icc:");
  EXPECT_EQ(describe(menu->shown.back()), "*Display|icc:1");
}

TEST_F(ProfileMenu, RawSectionsAndWhatIsChecked) {
  struct Case {
    const char* name;
    std::string photo;
    ns::Dict develop;
    std::vector<std::string> lines;
  };
  const std::string import = "Import Camera Profile…|import";
  // The dcp numbers count the choices that can be applied, in menu order: flat is 0, "A Neutral"
  // 1, "B Vivid" 2, and an available embedded profile 3. A disabled embedded item takes no number.
  // A group is checked along with its checked child, and "O Only", made for another camera, is
  // never listed.
  const std::vector<Case> cases = {
      {"no imported profile, no embedded one",
       nobodyRaw,
       {},
       {"*Vorsk Flat|dcp:0", "-Embedded — DNG only|", import, "---"}},
      {"the camera's imported default is checked through its path",
       acmeRaw,
       {},
       {"Vorsk Flat|dcp:0", "*Alpha|vendor{*A Neutral|dcp:1}", "Beta|vendor{B Vivid|dcp:2}",
        "-Embedded — DNG only|", import, "---"}},
      {"a chosen imported profile",
       acmeRaw,
       texts({{"cr.profile", "B Vivid"}}),
       {"Vorsk Flat|dcp:0", "Alpha|vendor{A Neutral|dcp:1}", "*Beta|vendor{*B Vivid|dcp:2}",
        "-Embedded — DNG only|", import, "---"}},
      {"the flat rendering chosen",
       acmeRaw,
       texts({{"cr.profile", "classic"}}),
       {"*Vorsk Flat|dcp:0", "Alpha|vendor{A Neutral|dcp:1}", "Beta|vendor{B Vivid|dcp:2}",
        "-Embedded — DNG only|", import, "---"}},
      {"a profile look checks nothing",
       acmeRaw,
       texts({{"cr.profile", "B Vivid"}, {"cr.profileLook", "Warm"}}),
       {"Vorsk Flat|dcp:0", "Alpha|vendor{A Neutral|dcp:1}", "Beta|vendor{B Vivid|dcp:2}",
        "-Embedded — DNG only|", import, "---"}},
      {"a DNG whose own profile is the default",
       dngEmbedded,
       {},
       {"Vorsk Flat|dcp:0", "Alpha|vendor{A Neutral|dcp:1}", "Beta|vendor{B Vivid|dcp:2}", "*Embedded|dcp:3",
        import, "---"}},
      {"a DNG without a profile of its own",
       dngPlain,
       {},
       {"Vorsk Flat|dcp:0", "*Alpha|vendor{*A Neutral|dcp:1}", "Beta|vendor{B Vivid|dcp:2}",
        "-Embedded — not in this file|", import, "---"}},
      {"a CR3 without a profile", cr3, {}, {"*Vorsk Flat|dcp:0", "-Embedded — DNG only|", import, "---"}},
  };
  for (const Case& c : cases) {
    openWith(c.photo, c.develop);
    controller->editorProfileMenuAt({0, 0});
    EXPECT_EQ(rawSection(), c.lines) << c.name;
    // The look section follows for every photo.
    const std::vector<std::string> all = shownLines();
    // The eight further lines are the sRGB default, a separator, the four looks, a separator and
    // "Display". The first case therefore has 4 + 8 = 12 lines; the separator that ends the RAW
    // section is already counted in its own list.
    EXPECT_EQ(all.size(), c.lines.size() + 8) << c.name;
    controller->close(false);
    sidecars.clear();
  }
}

TEST_F(ProfileMenu, ChoicesWriteOneUndoableStep) {
  struct Case {
    const char* name;
    std::string photo;
    ns::Dict develop;
    std::string choice;
    std::string undoName; // empty: no step
    // The expected texts of the four keys after the choice, with "<absent>" for a key that must
    // not exist. All four are checked in every case, so a choice that leaves a stale key behind is
    // caught.
    std::string profile, profileLook, look, icc;
  };
  const std::string no = "<absent>";
  // The ids are those of the menu that the same photo shows in the test above. Flat is stored as
  // "classic" only where a camera default would otherwise apply; without one, the key is removed
  // or left out. RAW profile choices name their undo step "Camera Profile", looks and ICC choices
  // "Profile".
  const std::vector<Case> cases = {
      {"flat without a default has nothing to override", nobodyRaw, {}, "dcp:0", "", no, no, no, no},
      {"flat without a default drops a profile look", nobodyRaw,
       texts({{"cr.profile", "x"}, {"cr.profileLook", "Warm"}}), "dcp:0", "Camera Profile", no, no, no, no},
      {"flat over a camera default is stored", acmeRaw, {}, "dcp:0", "Camera Profile", "classic", no, no, no},
      {"an imported profile drops the profile look", acmeRaw,
       texts({{"cr.profile", "B Vivid"}, {"cr.profileLook", "Warm"}}), "dcp:1", "Camera Profile", "A Neutral",
       no, no, no},
      {"the embedded profile", dngEmbedded, {}, "dcp:3", "Camera Profile", "embedded", no, no, no},
      {"a group is never applied", acmeRaw, {}, "vendor", "", no, no, no, no},
      {"a dismissed menu", acmeRaw, {}, "", "", no, no, no, no},
      {"an unknown id", acmeRaw, {}, "dcp:99", "", no, no, no, no},
      {"a look removes the ICC profile", jpeg, texts({{"cr.icc", iccPath}}), "look:kodak-portra-400",
       "Profile", no, no, "kodak-portra-400", no},
      {"an ICC profile removes the look", jpeg, texts({{"cr.look", "bw"}}), "icc:1", "Profile", no, no, no,
       iccPath},
      {"the default removes both", jpeg, texts({{"cr.look", "bw"}, {"cr.icc", iccPath}}), "icc:", "Profile",
       no, no, no, no},
  };
  for (const Case& c : cases) {
    openWith(c.photo, c.develop);
    // Taken after opening and before the choice, so the checks below measure only what the choice
    // adds. A choice that removes two keys must still add a single step.
    const size_t steps = controller->undoStack.undoCount();
    menu->answer = c.choice;
    controller->editorProfileMenuAt({0, 0});
    if (c.undoName.empty()) {
      EXPECT_EQ(controller->undoStack.undoCount(), steps) << c.name;
    } else {
      EXPECT_EQ(controller->undoStack.undoCount(), steps + 1) << c.name;
      EXPECT_EQ(controller->undoStack.lastUndoName(), c.undoName) << c.name;
    }
    EXPECT_EQ(value("cr.profile"), c.profile) << c.name;
    EXPECT_EQ(value("cr.profileLook"), c.profileLook) << c.name;
    EXPECT_EQ(value("cr.look"), c.look) << c.name;
    EXPECT_EQ(value("cr.icc"), c.icc) << c.name;
    menu->answer.clear();
    controller->close(false);
    // Without this, a later case with no settings would open with those of an earlier one: "a
    // group is never applied" would find the "B Vivid" stored for the same photo two cases before.
    sidecars.clear();
  }
}

TEST_F(ProfileMenu, NoMenuForAPhotoThatIsGone) {
  openWith(acmeRaw, {});
  // Marked as gone only after it was opened, so the check under test is the one made when the menu
  // is asked for, not the one at opening.
  gone.insert(acmeRaw);
  controller->editorProfileMenuAt({0, 0});
  EXPECT_EQ(menu->menus, 0);
  ASSERT_FALSE(stage->messages.empty());
  EXPECT_EQ(stage->messages.back(), "The photo is no longer on disk");
}

TEST_F(ProfileMenu, ImportAppliesAProfileOfThisCamera) {
  openWith(acmeRaw, {});
  // The name of the source folder matters: the import files the profile under a group called
  // "src", which the path, the log line and the menu below all repeat.
  put(dir + "/src/c.dcp", dcp::bytes({"C Punchy", "Acme Z1", {}, false, false, "c"}));
  menu->answer = "import";
  // Cancelled: nothing happens.
  controller->editorProfileMenuAt({0, 0});
  EXPECT_EQ(chooser.title, "Import Camera Profile");
  EXPECT_EQ(chooser.filters,
            (std::vector<std::pair<std::string, std::string>>{{"DNG Camera Profiles (*.dcp)", "*.dcp"}}));
  EXPECT_FALSE(chooser.multiple);
  // A cancelled chooser must not leave an empty undo step behind.
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);

  chooser.answer = {dir + "/src/c.dcp"};
  controller->editorProfileMenuAt({0, 0});
  EXPECT_EQ(value("cr.profile"), "C Punchy");
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Camera Profile");
  EXPECT_TRUE(std::filesystem::exists(root + "/src/c.dcp"));
  // The line break in the searched text pins the end of the message, so a line that goes on with
  // "(already there)" would not match.
  EXPECT_EQ(logCount("CAMERA PROFILE: imported C Punchy → Imported ▸ src\n"), 1u);
  // The new profile is listed at once.
  menu->answer.clear();
  controller->editorProfileMenuAt({0, 0});
  // Index 3 follows flat, Alpha and Beta. The new profile takes the number 3, which the embedded
  // item does not use here because it is disabled for a CR2.
  EXPECT_EQ(rawSection()[3], "*src|vendor{*C Punchy|dcp:3}");

  // The same file again: nothing copied, the log says so, and it is still applied.
  controller->undoIfPossible();
  EXPECT_EQ(value("cr.profile"), "<absent>");
  menu->answer = "import";
  controller->editorProfileMenuAt({0, 0});
  EXPECT_EQ(logCount("CAMERA PROFILE: imported C Punchy → Imported ▸ src (already there)"), 1u);
  EXPECT_EQ(value("cr.profile"), "C Punchy");
}

TEST_F(ProfileMenu, ImportRefusalsChangeNothing) {
  openWith(acmeRaw, ns::Dict());
  menu->answer = "import";
  // A readable profile for another camera: it is copied into the import folder but not applied.
  // The text file after it fails earlier, when it is read as a profile. Both must leave the
  // photo's settings and undo history alone.
  put(dir + "/src/other.dcp", dcp::bytes({"Elsewhere", "Other Cam", {}, false, false, "e"}));
  put(dir + "/src/notes.dcp", "just some text\n");
  struct Case {
    std::string file, message, log;
  };
  const Case cases[] = {
      {dir + "/src/other.dcp", "The profile was imported, but it is not a profile for this photo's camera.",
       "CAMERA PROFILE: imported Elsewhere → Imported ▸ src"},
      {dir + "/src/notes.dcp", "notes.dcp is not a camera profile Plovermark can read.",
       "CAMERA PROFILE: notes.dcp not imported: not a camera profile"},
  };
  for (const Case& c : cases) {
    chooser.answer = {c.file};
    controller->editorProfileMenuAt({0, 0});
    ASSERT_FALSE(stage->messages.empty()) << c.file;
    EXPECT_EQ(stage->messages.back(), c.message);
    EXPECT_EQ(logCount(c.log), 1u) << c.log;
    EXPECT_EQ(controller->undoStack.undoCount(), 0u) << c.file;
    EXPECT_EQ(value("cr.profile"), "<absent>") << c.file;
  }
  // The other camera's profile stays imported.
  EXPECT_TRUE(std::filesystem::exists(root + "/src/other.dcp"));
}

TEST_F(ProfileMenu, ProfileButtonTitle) {
  struct Case {
    std::string photo;
    ns::Dict develop;
    std::string title;
    bool isDefault;
  };
  // An unknown look counts as no look, for the title as well as for the default flag. On a RAW
  // photo the look's name is appended to the profile's, and choosing a look alone is enough to
  // make the state no longer the default, even though the profile still is.
  const std::vector<Case> cases = {
      {jpeg, {}, "sRGB (default)", true},
      {jpeg, texts({{"cr.look", "kodak-portra-400"}}), "Kodak Portra 400", false},
      {jpeg, texts({{"cr.look", "not-a-look"}}), "sRGB (default)", true},
      {acmeRaw, {}, "A Neutral", true},
      {acmeRaw, texts({{"cr.look", "kodak-portra-400"}}), "A Neutral · Kodak Portra 400", false},
      {acmeRaw, texts({{"cr.profile", "classic"}}), "Vorsk Flat", false},
      {acmeRaw, texts({{"cr.profile", "B Vivid"}}), "B Vivid", false},
      {nobodyRaw, {}, "Vorsk Flat", true},
      {dngEmbedded, {}, "Embedded", true},
  };
  for (const Case& c : cases) {
    openWith(c.photo, c.develop);
    const auto s = controller->snapshot();
    EXPECT_EQ(s->profileName, c.title) << c.photo;
    EXPECT_EQ(s->profileIsDefault, c.isDefault) << c.photo << " " << c.title;
    controller->close(false);
    sidecars.clear();
  }
}

TEST_F(ProfileMenu, EffectiveProfileRule) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    std::string path, profile, look;
    Pair effective;
  };
  // An empty optional means that no camera profile is applied; otherwise the pair holds profile
  // and look. The "/x" photos do not exist, so their results follow from the extension and the two
  // texts alone. "classic" counts only together with a look, and a look without a profile keeps
  // the profile empty instead of naming a default.
  const std::vector<Case> cases = {
      {"/x/p.CR2", "classic", "", std::nullopt},
      {"/x/p.cr2", "classic", "Warm", Pair({"classic", "Warm"})},
      {"/x/p.cr2", "", "Warm", Pair({"", "Warm"})},
      {"/x/p.cr2", "B Vivid", "", Pair({"B Vivid", ""})},
      {"/x/p.jpg", "B Vivid", "Warm", std::nullopt},
      {"/x/p.x3f", "B Vivid", "", std::nullopt}, // only its preview is shown
      {acmeRaw, "", "", Pair({aPath(), ""})},
      {nobodyRaw, "", "", std::nullopt},
      {dngEmbedded, "", "", Pair({"embedded", ""})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pm::editor::effectiveCameraProfile(c.path, c.profile, c.look), c.effective)
        << c.path << " " << c.profile << " " << c.look;

  // Rendering: the camera's default is filled in; a flat choice stays as it is.
  ns::Dict none;
  const ns::Dict filled = pm::editor::withEffectiveCameraProfile(acmeRaw, none);
  EXPECT_EQ(pm::editor::stringValue(filled, "cr.profile"), aPath());
  // An empty look is left out instead of being stored as an empty text.
  EXPECT_EQ(filled.find("cr.profileLook"), nullptr);
  const ns::Dict flat = texts({{"cr.profile", "classic"}});
  EXPECT_EQ(pm::editor::stringValue(pm::editor::withEffectiveCameraProfile(acmeRaw, flat), "cr.profile"),
            "classic");
  // A photo that takes no camera profile gets no key at all, not an empty one.
  EXPECT_EQ(pm::editor::withEffectiveCameraProfile(jpeg, none).find("cr.profile"), nullptr);
  const ns::Dict looked =
      pm::editor::withEffectiveCameraProfile("/x/p.cr2", texts({{"cr.profileLook", "W"}}));
  EXPECT_EQ(pm::editor::stringValue(looked, "cr.profileLook"), "W");

  // The resolved key: the catalogue's text for a profile of the camera, none otherwise.
  const std::optional<std::string> key = pm::editor::resolvedCameraProfile(acmeRaw, "", "");
  // Guards the dereferences that follow, which are not allowed on an empty optional.
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, CameraProfileCatalog::resolveProfile(aPath(), "", acmeRaw));
  EXPECT_FALSE(key->empty());
  EXPECT_EQ(pm::editor::resolvedCameraProfile(nobodyRaw, "", ""), std::nullopt);
  // The effective rule passes a chosen name on without looking it up, as "/x/p.cr2" with "B Vivid"
  // shows; here the name has to be found in the catalogue, and an unknown one gives nothing.
  EXPECT_EQ(pm::editor::resolvedCameraProfile(acmeRaw, "No Such Profile", ""), std::nullopt);
  EXPECT_EQ(pm::editor::resolvedCameraProfile(jpeg, "", ""), std::nullopt);

  // A profile item numbers itself by the table's size.
  std::map<std::string, std::string> table;
  std::vector<std::string> ids;
  // The loop variable hides the fixture's value() method inside the loop. Each call adds its entry
  // to the table, so sizes 0, 1 and 2 give the three ids; removing an entry between calls would
  // let a number come up twice.
  for (const char* value : {"classic", "embedded", "B Vivid"})
    ids.push_back(pm::editor::addProfileMenuItem(table, *controller, value, value, false).id);
  EXPECT_EQ(ids, (std::vector<std::string>{"dcp:0", "dcp:1", "dcp:2"}));
  EXPECT_EQ(table.at("dcp:2"), "B Vivid");
}

} // namespace
