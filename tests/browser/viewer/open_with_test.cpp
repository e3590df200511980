// SPDX-License-Identifier: GPL-3.0-or-later
// Open With against desktop applications of the test's own (XDG_DATA_DIRS holds only them and
// the shared MIME database): each application is a small script that records the arguments of
// every run, so the tests see exactly which program started how often with which files.
#include "browser/viewer/open_with.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "model/prefs_store.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace ow = pm::browser::openwith;
using pm::test::readFile;
using pm::test::writeFile;

// One run of a recording application: its arguments.
using Launch = std::vector<std::string>;

} // namespace

// Runs Open With against desktop entries, scripts and a preference store made fresh for each test.
// SetUp writes the entries and their index, points the environment variables at them and hands the
// program hooks that read this fixture's prefs and record editor openings and notes. A test then
// stores a choice, asks for a route or opens files, and runsOf waits for the started scripts and
// reads back the arguments they recorded. That wait relies on SetUp making this process the one
// that inherits orphaned programs.
class OpenWithTest : public ::testing::Test {
protected:
  std::string root, apps, bin, records, files;
  std::unique_ptr<pm::model::MemoryPrefsStore> prefs = pm::model::makeMemoryPrefsStore();
  // Set to false, it makes the prefs hook answer null, as if the browser services were not there.
  bool running = true;
  std::vector<std::string> editorOpened;
  std::vector<std::pair<std::string, int>> notes;

  void SetUp() override {
    root = pm::test::makeTempDir("openwith");
    apps = root + "/share/applications";
    bin = root + "/bin";
    records = root + "/records";
    files = root + "/files";
    for (const std::string& d : {apps, bin, records, files, root + "/mime-share"})
      ASSERT_EQ(pm::test::run({"mkdir", "-p", d}), 0);
    // Brings in the shared MIME types without the applications in /usr/share, whose entries would
    // add candidates the tests do not expect.
    ASSERT_EQ(symlink("/usr/share/mime", (root + "/mime-share/mime").c_str()), 0);
    setenv("XDG_DATA_DIRS", (root + "/share:" + root + "/mime-share").c_str(), 1);
    // bin comes first so that a program put there by a test is found; the system folders supply
    // tools the scripts need, such as mv.
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    // Launched programs are started through helpers that may leave them orphaned: they come
    // back to this process, which waits for every one of them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    // %F takes all files in one run and %f a single file per run; the tests that count runs rely
    // on the difference.
    app("fake-viewer.desktop", "Fake Viewer", "image/jpeg;image/png;image/tiff;", recorder("viewer") + " %F");
    app("zeta-editor.desktop", "zeta Editor", "image/jpeg;image/png;", recorder("zeta") + " %F");
    app("Alpha-Single.desktop", "Alpha Single", "image/png;", recorder("alpha") + " %f");
    app("pdf-reader.desktop", "Paper Reader", "application/pdf;", recorder("pdf") + " %F");
    // This entry and the next stand for the program itself. This one starts a recorder, so it has
    // to be recognised by its entry, the next by the executable it starts.
    app("plovermark.desktop", "Plovermark", "image/jpeg;", recorder("self") + " %F");
    app("also-me.desktop", "Also Me", "image/tiff;", bin + "/plovermark-bin %F");
    // The index the desktop's update-desktop-database keeps beside the entries, which the
    // association lookups read.
    std::string cache = "[MIME Cache]\n";
    // byType is filled by the app() calls above, so the index has to be written after the last of
    // them.
    for (const auto& [type, ids] : byType) cache += type + "=" + ids + "\n";
    writeFile(apps + "/mimeinfo.cache", cache);
    writeFile(bin + "/plovermark-bin", "#!/bin/sh\n");
    chmod((bin + "/plovermark-bin").c_str(), 0755); // a program's own mode, not a fault
    // JPEG and PDF get a default and SVG gets none, which the failure test needs. XDG_CONFIG_HOME
    // must already be set, since its value goes straight into a std::string.
    writeFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
              "[Default Applications]\nimage/jpeg=fake-viewer.desktop\napplication/pdf=pdf-reader.desktop\n");

    ow::OpenWithEnvironment env;
    // Looks at running and prefs on each call, so a test may replace the store without installing
    // the hooks again.
    env.prefs = [this]() -> pm::model::PrefsStore* { return running ? prefs.get() : nullptr; };
    env.openInEditor = [this](const std::string& p) { editorOpened.push_back(p); };
    env.showNote = [this](const std::string& text, int kind) { notes.emplace_back(text, kind); };
    // The same path that also-me.desktop starts, by which that entry is known to be this program.
    env.ownExecutable = [this] { return bin + "/plovermark-bin"; };
    ow::setOpenWithEnvironment(std::move(env));
    ow::installOpenWithService();
  }
  void TearDown() override { pm::browser::openwith::installOpenWith(nullptr); }

  // A script that writes its arguments, NUL-separated, to records/<name>.<pid>.
  std::string recorder(const std::string& name) {
    const std::string path = bin + "/rec-" + name;
    // The arguments go to a .part file that is renamed at the end, so a record under its final
    // name is complete. $$ is the script's process id, which gives two runs separate files. The
    // empty file made first records even a run without arguments.
    writeFile(path, "#!/bin/sh\nout='" + records + "/" + name +
                        ".'$$\n: > \"$out.part\"\n"
                        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
                        "mv \"$out.part\" \"$out\"\n");
    chmod(path.c_str(), 0755); // a program's own mode, not a fault
    return path;
  }
  std::map<std::string, std::string> byType; // content type -> "id;id;"
  void app(const std::string& id, const std::string& name, const std::string& types,
           const std::string& exec) {
    // A type must end in a semicolon, as text after the last one is not picked up:
    // "image/jpeg;image/png;" adds the id to two types.
    for (size_t start = 0, end; (end = types.find(';', start)) != std::string::npos; start = end + 1)
      byType[types.substr(start, end - start)] += id + ";";
    writeFile(apps + "/" + id, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                                   "\nMimeType=" + types + "\nTerminal=false\n");
  }
  // The default bytes begin like a JPEG whatever the name says. The space ends the last hex
  // escape, which would otherwise swallow the first letters of "data".
  std::string file(const std::string& name, const std::string& bytes = "\xff\xd8\xff\xe0 data") {
    writeFile(files + "/" + name, bytes);
    return files + "/" + name;
  }
  // Waits until every program started so far has ended, then answers the runs of one recorder.
  std::vector<Launch> runsOf(const std::string& name) {
    // waitpid(-1) collects children until none is left; it then fails with an error other than
    // EINTR and the loop ends. Orphaned programs count as children here because of the subreaper
    // setting.
    pm::test::withinTime(
        "launched programs",
        [] {
          while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
          }
          return 0;
        },
        std::chrono::seconds(30));
    // Covers the records of the whole test so far, unless it deleted them, and lists them by file
    // name and not by start.
    std::vector<Launch> out;
    for (const std::string& entry : pm::test::namesIn(records)) {
      // The dot after the name keeps a recorder from matching one with a longer name, and
      // unfinished .part files are passed over.
      if (entry.rfind(name + ".", 0) != 0 || entry.find(".part") != std::string::npos) continue;
      const std::string bytes = readFile(records + "/" + entry);
      Launch launch;
      // An argument ends in a NUL byte, the one byte it cannot contain, so spaces and quotes in
      // file names come back unchanged.
      for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        launch.push_back(bytes.substr(start, end - start));
      out.push_back(launch);
    }
    return out;
  }
  std::string logText() { return readFile(pm::log::filePath()); }
};

TEST_F(OpenWithTest, KindsFollowTheExtension) {
  const std::pair<const char*, int> cases[] = {
      {"photo.PSB", ow::layered}, {"a.psd", ow::layered}, {"book.INDD", ow::indesign},
      {"x.idml", ow::indesign},   {"scan.x3f", ow::raw},  {"IMG.CR2", ow::raw},
      {"a.dng", ow::raw},         {"doc.pdf", ow::pdf},   {"logo.svg", ow::vector},
      {"art.eps", ow::vector},    {"a.jpg", ow::images},  {"noext", ow::images},
  };
  // Case does not matter, as photo.PSB and IMG.CR2 show, and a name without an extension counts as
  // an image.
  for (const auto& [name, kind] : cases) EXPECT_EQ(ow::kindForPath(std::string("/p/") + name), kind) << name;
  EXPECT_EQ(ow::allKinds(), std::vector<int>({0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(ow::kindKey(5), "layered");
  EXPECT_EQ(ow::kindTitle(1), "RAW images");
  // 9 lies outside the kinds 0 to 5: its key falls back to that of images, while its title stays
  // empty.
  EXPECT_EQ(ow::kindKey(9), "images");
  EXPECT_EQ(ow::kindTitle(9), "");
  EXPECT_EQ(ow::kindDescription(-1), "");
  EXPECT_TRUE(ow::programCanOpen(ow::raw));
  // The next test shows what follows from this: the program chosen for PDF is read as the system's
  // default.
  EXPECT_FALSE(ow::programCanOpen(ow::pdf));
}

TEST_F(OpenWithTest, RoutesAndLabelsFollowTheStoredChoice) {
  const std::string gone = bin + "/deleted-editor"; // never made
  // The pairs in stored are all the preferences a case has. A route of program does not by itself
  // mean the editor: a JPEG with nothing stored has that route and inEditor false, while a RAW
  // file or an explicit choice of the program gives true.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> stored;
    std::string path;
    int route;
    std::string openLabel, editLabel;
    bool inEditor;
  } cases[] = {
      {"nothing stored, a JPEG", {}, "/p/a.jpg", ow::program, "Open in Default App", "Edit", false},
      {"nothing stored, a RAW", {}, "/p/a.nef", ow::program, "Open With Plovermark", "Edit", true},
      {"nothing stored, a PDF",
       {},
       "/p/a.pdf",
       ow::systemDefault,
       "Open in Default App",
       "Open in Default App",
       false},
      {"nothing stored, a PSD without Quendry",
       {},
       "/p/a.psd",
       ow::systemDefault,
       "Open in Default App",
       "Open in Default App",
       false},
      {"the system's default chosen for images",
       {{"KQOpenWith.images", "__system__"}},
       "/p/a.jpg",
       ow::systemDefault,
       "Open in Default App",
       "Open in Default App",
       false},
      {"the program chosen for images",
       {{"KQOpenWith.images", "__plovermark__"}},
       "/p/a.png",
       ow::program,
       "Open With Plovermark",
       "Edit",
       true},
      {"the program chosen for PDF reads as the system's",
       {{"KQOpenWith.pdf", "__plovermark__"}},
       "/p/a.pdf",
       ow::systemDefault,
       "Open in Default App",
       "Open in Default App",
       false},
      {"a desktop application for images",
       {{"KQOpenWith.images", "zeta-editor.desktop"}},
       "/p/a.jpg",
       ow::application,
       "Open With zeta Editor",
       "Edit in zeta Editor",
       false},
      {"an executable for PDF",
       {{"KQOpenWith.pdf", bin + "/rec-pdf"}},
       "/p/a.pdf",
       ow::application,
       "Open With rec-pdf",
       "Edit in rec-pdf",
       false},
      {"a video goes to the system whatever is stored",
       {{"KQOpenWith.images", "__plovermark__"}},
       "/p/clip.mp4",
       ow::systemDefault,
       "Open With Plovermark",
       "Open in Default App",
       false},
      {"a deleted executable",
       {{"KQOpenWith.images", gone}},
       "/p/a.jpg",
       ow::systemDefault,
       "Open in Default App",
       "Open in Default App",
       false},
      {"an unknown desktop id",
       {{"KQOpenWith.images", "removed-app.desktop"}},
       "/p/a.jpg",
       ow::systemDefault,
       "Open in Default App",
       "Open in Default App",
       false},
      {"a deleted executable with a second path that exists",
       {{"KQOpenWith.images", gone}, {"KQOpenWith.images.path", bin + "/rec-zeta"}},
       "/p/a.jpg",
       ow::application,
       "Open With rec-zeta",
       "Edit in rec-zeta",
       false},
  };
  for (const Case& c : cases) {
    // A fresh store keeps the keys of one case, above all a second path, from changing the next.
    prefs = pm::model::makeMemoryPrefsStore();
    for (const auto& [key, value] : c.stored) prefs->setString(key, value);
    // The marker shows that route writes the application for that route alone and otherwise leaves
    // the caller's string as it was.
    std::string app = "untouched";
    EXPECT_EQ(ow::route(c.path, &app), c.route) << c.what;
    if (c.route != ow::application) {
      EXPECT_EQ(app, "untouched") << c.what;
    }
    EXPECT_EQ(ow::openLabel(c.path), c.openLabel) << c.what;
    EXPECT_EQ(ow::editLabel(c.path), c.editLabel) << c.what;
    EXPECT_EQ(ow::opensInEditor(c.path), c.inEditor) << c.what;
  }

  prefs = pm::model::makeMemoryPrefsStore();
  prefs->setString("KQOpenWith.pdf", "__plovermark__");
  const ow::Choice pdfChoice = ow::storedChoice(ow::pdf);
  // The mode is read as the system's default, yet the choice still counts as explicit because a
  // value is stored.
  EXPECT_EQ(pdfChoice.mode, ow::systemDefault);
  EXPECT_TRUE(pdfChoice.isExplicit);
  EXPECT_FALSE(ow::storedChoice(ow::images).isExplicit);
  prefs->setString("KQOpenWith.images", gone);
  const ow::SettingsChoice settings = ow::choiceForSettings(ow::images);
  // The settings get the choice as it was stored, with the missing path and installed set to
  // false, whereas route turned the same value into the system's default in the table above.
  EXPECT_EQ(settings.mode, ow::application);
  EXPECT_EQ(settings.applicationPath, gone);
  EXPECT_FALSE(settings.installed);
  EXPECT_TRUE(settings.isExplicit);
  // With nothing stored for RAW there is no application that could be missing.
  EXPECT_TRUE(ow::choiceForSettings(ow::raw).installed);
}

TEST_F(OpenWithTest, LayeredFilesGoToQuendryWhenItIsOnThePath) {
  EXPECT_EQ(ow::quendryPath(), "");
  EXPECT_EQ(ow::route("/p/a.psd"), ow::systemDefault);
  // Fails because quendry is not on the path yet. The call also creates a.psd, which the launch at
  // the end of the test opens.
  EXPECT_FALSE(ow::launchQuendry(file("a.psd")));
  const std::string quendry = recorder("quendry");
  // The record name is written inside the script, so its runs are still found under "quendry"
  // after the file is renamed.
  ASSERT_EQ(rename(quendry.c_str(), (bin + "/quendry").c_str()), 0);
  // The empty answer from the start of the test was not kept: the program is found as soon as it
  // lies in bin.
  EXPECT_EQ(ow::quendryPath(), bin + "/quendry");
  // A desktop id comes back unchanged if its entry exists, and as an empty string if it does not.
  EXPECT_EQ(ow::appPathFromRegistry("fake-viewer.desktop"), "fake-viewer.desktop");
  EXPECT_EQ(ow::appPathFromRegistry("nothing-here.desktop"), "");
  EXPECT_EQ(ow::windowsAppsAlias("quendry.desktop"), "");
  const ow::Choice layered = ow::defaultChoice(ow::layered);
  EXPECT_EQ(layered.mode, ow::application);
  // The choice comes from finding the program and not from a stored value, so it is not explicit.
  EXPECT_FALSE(layered.isExplicit);
  std::string app;
  EXPECT_EQ(ow::route("/p/a.psd", &app), ow::application);
  EXPECT_EQ(app, bin + "/quendry");
  EXPECT_EQ(ow::editLabel("/p/a.psd"), "Edit in quendry");
  EXPECT_TRUE(ow::launchQuendry(files + "/a.psd"));
  EXPECT_EQ(runsOf("quendry"), std::vector<Launch>({{files + "/a.psd"}}));
}

TEST_F(OpenWithTest, StoringAChoiceWritesItsValueAndDropsTheSecondPath) {
  // application is what the caller passes and stored the text expected in the preferences. The
  // program cannot open PDF, and an application with an empty id names nothing, so both cases end
  // as __system__.
  struct Case {
    int kind;
    int mode;
    std::string application, stored;
  } cases[] = {
      {ow::images, ow::program, "", "__plovermark__"},
      {ow::pdf, ow::program, "", "__system__"},
      {ow::raw, ow::systemDefault, "", "__system__"},
      {ow::layered, ow::application, "zeta-editor.desktop", "zeta-editor.desktop"},
      {ow::vector, ow::application, "", "__system__"},
  };
  for (const Case& c : cases) {
    const std::string key = "KQOpenWith." + ow::kindKey(c.kind);
    // Planted so that its removal can be seen. Left behind, it would be used whenever the first
    // path is missing, as the last case of the route table shows.
    prefs->setString(key + ".path", "/old/path");
    ow::setApplication(c.kind, c.mode, c.application);
    EXPECT_EQ(prefs->getString(key).value_or("<none>"), c.stored);
    EXPECT_FALSE(prefs->getString(key + ".path"));
    EXPECT_NE(logText().find("OPEN WITH: " + ow::kindKey(c.kind) + " -> " + c.stored + "\n"),
              std::string::npos);
  }
  // Without the browser services every choice is the built-in one and nothing is stored.
  running = false;
  // The prefs hook answers null now, so this choice has nowhere to be written.
  ow::setApplication(ow::pdf, ow::application, "pdf-reader.desktop");
  EXPECT_EQ(ow::storedChoice(ow::layered).mode, ow::systemDefault);
  EXPECT_EQ(ow::storedChoice(ow::raw).mode, ow::program);
  EXPECT_FALSE(ow::storedChoice(ow::raw).isExplicit);
  running = true;
  // The value is the one the loop stored for PDF, and not pdf-reader.desktop.
  EXPECT_EQ(prefs->getString("KQOpenWith.pdf").value_or(""), "__system__") << "as stored before";
}

TEST_F(OpenWithTest, CandidatesAreTheRecommendedApplicationsOncePerIdWithoutThisProgram) {
  std::vector<std::string> names, ids;
  for (const ow::Application& a : ow::applicationsFor(ow::images)) {
    names.push_back(a.name);
    ids.push_back(a.path);
  }
  // zeta Editor serves .jpg and .png: listed once; plovermark.desktop and the entry that starts
  // this program's executable are left out; names sort ignoring case.
  EXPECT_EQ(names, std::vector<std::string>({"Alpha Single", "Fake Viewer", "zeta Editor"}));
  // The ids keep the order of the names above, so each stays with its application.
  EXPECT_EQ(ids,
            std::vector<std::string>({"Alpha-Single.desktop", "fake-viewer.desktop", "zeta-editor.desktop"}));
  const std::vector<ow::Application> pdfApps = ow::applicationsFor(ow::pdf);
  ASSERT_EQ(pdfApps.size(), 1u);
  EXPECT_EQ(pdfApps[0].name, "Paper Reader");
  // No entry declares a type of this kind, and 42 is no kind at all; both give an empty list and
  // no error.
  EXPECT_TRUE(ow::applicationsFor(ow::indesign).empty());
  EXPECT_TRUE(ow::applicationsFor(42).empty());

  EXPECT_EQ(ow::displayName("pdf-reader.desktop"), "Paper Reader");
  // A path loses its folder and extension, and an id whose entry is gone loses its .desktop.
  EXPECT_EQ(ow::displayName("/opt/tools/viewer.bin"), "viewer");
  EXPECT_EQ(ow::displayName("gone-away.desktop"), "gone-away");
}

TEST_F(OpenWithTest, FilesOfOneKindStartTheirApplicationOnceAndEachKindOnce) {
  prefs->setString("KQOpenWith.images", "zeta-editor.desktop");
  prefs->setString("KQOpenWith.pdf", bin + "/rec-pdf");
  const std::string a = file("a.jpg"), b = file("b.png"), c = file("c.jpg"), d = file("d.pdf", "%PDF-1.4\n");
  const std::string raw = file("e.nef");
  // The kinds are interleaved, yet the three images go out in one run and in their given order,
  // the PDF in a run of its own, and the RAW file, with nothing stored for its kind, to the
  // editor. nullopt means that no path failed.
  EXPECT_EQ(ow::openFiles({a, d, b, raw, c}), std::nullopt);
  EXPECT_EQ(runsOf("zeta"), std::vector<Launch>({{a, b, c}}));
  EXPECT_EQ(runsOf("pdf"), std::vector<Launch>({{d}}));
  EXPECT_EQ(editorOpened, std::vector<std::string>({raw}));
  // fake-viewer is the default for JPEG, but the stored choice takes its place.
  EXPECT_TRUE(runsOf("viewer").empty());
}

TEST_F(OpenWithTest, AnApplicationTakingOneFileStartsOncePerPath) {
  // This entry takes %f, so two files need two runs.
  prefs->setString("KQOpenWith.images", "Alpha-Single.desktop");
  const std::string a = file("a.png"), b = file("b.png");
  EXPECT_EQ(ow::openFiles({a, b}), std::nullopt);
  std::vector<Launch> runs = runsOf("alpha");
  // Record names end in process ids, whose order need not follow the order of the starts.
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, std::vector<Launch>({{a}, {b}}));
}

TEST_F(OpenWithTest, AnAwkwardFileNameArrivesAsOneArgument) {
  // A shell would split this name at its spaces, strip its quotes and run the two commands inside
  // it.
  const std::string awkward = file("-rf a  b 'single' \"double\" $(touch pwned) `id`.jpg");
  // Covers both forms a stored application can take, a desktop id and the path of an executable;
  // both end at the same recorder.
  for (const std::string& app : {std::string("zeta-editor.desktop"), bin + "/rec-zeta"}) {
    ow::setApplication(ow::images, ow::application, app);
    ASSERT_EQ(ow::route(awkward), ow::application) << app;
    EXPECT_EQ(ow::openFiles({awkward}), std::nullopt) << app;
    EXPECT_EQ(runsOf("zeta"), std::vector<Launch>({{awkward}})) << app;
    // The second round expects exactly one run, so the records of the first have to go.
    for (const std::string& n : pm::test::namesIn(records)) ASSERT_EQ(unlink((records + "/" + n).c_str()), 0);
  }
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // The touch in the file name gives no folder, so its file would appear in the working directory
  // of whatever ran it; these are the places searched.
  for (const std::string& where : {std::string(cwd), root, files, bin, records})
    EXPECT_FALSE(pm::path::exists(where + "/pwned")) << where;
}

TEST_F(OpenWithTest, AMissingApplicationFallsBackToTheDefaultWithALogLine) {
  prefs->setString("KQOpenWith.images", bin + "/deleted-editor");
  const std::string a = file("a.jpg"), b = file("b.jpg");
  // Opening through the default counts as success, so no path is reported although the chosen
  // application is gone.
  EXPECT_EQ(ow::openFiles({a, b}), std::nullopt);
  EXPECT_NE(logText().find("OPEN WITH: the app chosen for images is not installed \u2014 using the system "
                           "default\n"),
            std::string::npos);
  // The default application starts once per file here, although its entry takes %F.
  std::vector<Launch> runs = runsOf("viewer");
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, std::vector<Launch>({{a}, {b}}));
}

TEST_F(OpenWithTest, FailuresAnswerTheFirstPathAndEditShowsTheNotice) {
  // A file that is no program fails to start; a vector document has no default application.
  const std::string notAProgram = file("notes.txt", "just text");
  prefs->setString("KQOpenWith.images", notAProgram);
  const std::string a = file("a.jpg"), b = file("b.jpg"), svg = file("logo.svg", "<svg/>");
  // logo.svg stands first in the list and cannot be opened either, yet the answer is a.jpg, the
  // first of the files meant for the chosen application.
  EXPECT_EQ(ow::openFiles({svg, a, b}), std::optional<std::string>(a));
  EXPECT_NE(logText().find("OPEN WITH: " + notAProgram + " did not open the files\n"), std::string::npos);
  // Alone, the SVG is reported itself, since no default application exists for it.
  EXPECT_EQ(ow::openFiles({svg}), std::optional<std::string>(svg));

  ow::edit(svg);
  ASSERT_EQ(notes.size(), 1u);
  // The note names the file without its folder.
  EXPECT_EQ(notes[0], std::make_pair(std::string("No app is set to open \u201clogo.svg\u201d."), 1));
  // A RAW file goes to the editor, so the number of notes stays at one.
  ow::edit(file("c.nef"));
  EXPECT_EQ(editorOpened, std::vector<std::string>({files + "/c.nef"}));
  EXPECT_EQ(notes.size(), 1u);
}
