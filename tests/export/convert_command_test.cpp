// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert command and its job with a scripted host in place of the windows: what is refused and
// why, what is asked and remembered, what is written (read back with identify and pdfinfo), what
// the progress, the activity and the result box are told, a stop between files, and runs that
// cannot start.
#include "export/convert_command.h"

#include "browser/controllers/coordinator_services.h"
#include "export/convert_file.h"
#include "export/export_dialogs.h"
#include "export/export_files.h"
#include "export/export_service.h"
#include "export/source_rendering.h"
#include "foundation/dispatch.h"
#include "foundation/path.h"
#include "foundation/settings_file.h"
#include "foundation/stand_ins.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/export_test_support.h"
#include "tests/shell/shell_test_support.h"
#include "win/shell/preferences.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace {

using namespace pm::exportsvc;
using pm::exportsvc::testing::linesSince;
using pm::exportsvc::testing::logMark;

// The folder picker's scripted answer.
struct PickingShell : pm::test::NullShell {
  // Empty stands for a cancelled picker: pickFolder then returns false and leaves out as it was.
  std::optional<std::string> answer;
  // The start folder of each call, in order. An empty string is recorded too, which is how a
  // picker that starts nowhere is told from one that was not opened.
  std::vector<std::string> startedAt;
  bool pickFolder(const std::string& initial, std::string& out) override {
    startedAt.push_back(initial);
    if (!answer) return false;
    out = *answer;
    return true;
  }
};
// Made and registered on first use and never deleted, because setShell is given the bare pointer.
// All tests share this one object, so SetUp clears its answer and its record before each of them.
PickingShell& pickingShell() {
  static PickingShell* shell = [] {
    auto* s = new PickingShell;
    pm::app::setShell(s);
    return s;
  }();
  return *shell;
}

// The windows and desktop services of the command, scripted and recorded. Posts come from the
// work thread.
struct Host {
  // The options dialog: its answer, and what it does while it is up.
  bool accept = true;
  // Copied whole into the command's choices, and only when accept is true. A test changes its
  // fields before it runs the command.
  ConvertChoices answer;
  // Runs after the question is recorded and before the answer is given. A test uses it to change
  // the folder or to start another export at the moment the dialog would be open.
  std::function<void()> whileAsked;
  std::vector<std::pair<std::vector<std::string>, ExportKind>> asked;
  // The progress window.
  bool windowFails = false;
  // The body gets the address of this flag. It is atomic because a test's step hook may set it
  // while the work is under way.
  std::atomic<bool> stop{false};
  std::vector<std::pair<std::string, int32_t>> windows;
  // Guards progress and closes, which the posts write while runWithProgress waits on the test's
  // thread. The other records are not covered by it.
  std::mutex mutex;
  std::condition_variable closedChanged;
  std::vector<std::pair<int32_t, int32_t>> progress;
  int closes = 0;
  // The boxes.
  std::vector<std::pair<std::string, std::string>> information;
  // One call of showExportResult. offer is whether the box was told to offer showing the files;
  // the user's reply to it is revealAnswer.
  struct Result {
    std::string title, text;
    bool warning = false, offer = false;
  };
  std::vector<Result> results;
  bool revealAnswer = false;
  std::vector<std::string> revealed;
  // The activity.
  struct Activity {
    std::string title;
    int32_t kind = -1, total = -1;
    std::vector<std::string> updates; // "done/total failed detail"
    std::vector<std::pair<std::string, int32_t>> ends;
  };
  // The activity begun last. The command holds the same object through its handle, so updates and
  // ends can be read here after the run. Null until beginActivity is called.
  std::shared_ptr<Activity> activity;

  // Fills all ten slots of the record. Most of the lambdas keep this pointer, so the host must
  // stay alive while its dialogs are installed; TearDown resets them before the fixture lets the
  // host go.
  void install() {
    ExportDialogs d;
    d.askExportOptions = [this](const std::vector<std::string>& paths, ExportKind kind, ConvertChoices& out) {
      asked.push_back({paths, kind});
      if (whileAsked) whileAsked();
      // On a refusal out stays untouched, so a command that went on regardless would not work with
      // the scripted answer.
      if (accept) out = answer;
      return accept;
    };
    d.runWithProgress = [this](const std::string& title, int32_t total, const ProgressBody& body) {
      windows.push_back({title, total});
      if (windowFails) return; // as the window does: logged, the body never called
      // 41 is a made-up window value. Both posts expect it back, which shows that the work hands
      // on the window it was given.
      body(41, &stop);
      // The call must not return while the work still posts to this host. The predicate looks at
      // closes, so a close posted before the wait begins is not missed. A body that never posts
      // its close would leave the test hanging here.
      std::unique_lock<std::mutex> lock(mutex);
      closedChanged.wait(lock, [this] { return closes > 0; }); // the work posts its close
    };
    d.postProgress = [this](ProgressWindow window, int32_t done, int32_t total) {
      EXPECT_EQ(window, 41u);
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(closes, 0) << "progress after the close";
      progress.push_back({done, total});
    };
    d.postProgressClose = [this](ProgressWindow window) {
      EXPECT_EQ(window, 41u);
      std::lock_guard<std::mutex> lock(mutex);
      ++closes;
      // Notified with the mutex held: the waiting call cannot go on, and the host cannot be
      // destroyed, until this post has let go of the lock.
      closedChanged.notify_all();
    };
    d.showInformation = [this](const std::string& title, const std::string& text) {
      information.push_back({title, text});
    };
    d.showExportResult = [this](const std::string& title, const std::string& text, bool warning, bool offer) {
      results.push_back({title, text, warning, offer});
      return revealAnswer;
    };
    d.beginActivity = [this](const std::string& title, int32_t kind, int32_t total) -> ExportActivity {
      activity = std::make_shared<Activity>();
      activity->title = title;
      activity->kind = kind;
      activity->total = total;
      return activity;
    };
    // Captures nothing and writes through the handle it is given, so an update lands on the
    // activity it was meant for even if another has been begun since. The cast relies on
    // beginActivity having handed out an Activity.
    d.updateActivity = [](const ExportActivity& a, int32_t done, int32_t total, int32_t failed,
                          const std::string& detail) {
      static_cast<Activity*>(a.get())->updates.push_back(std::to_string(done) + "/" + std::to_string(total) +
                                                         " " + std::to_string(failed) + " " + detail);
    };
    d.endActivity = [](const ExportActivity& a, const std::string& message, int32_t failed) {
      static_cast<Activity*>(a.get())->ends.push_back({message, failed});
    };
    d.reveal = [this](const std::string& path) { revealed.push_back(path); };
    installExportDialogs(std::move(d));
  }
};

class ConvertCommand : public ::testing::Test {
protected:
  // A skip returns from here at once, and the test body is not run. TearDown still is, so it must
  // cope with a fixture that was only partly set up and has no host.
  void SetUp() override {
    if (!pm::exportsvc::testing::haveTools({"convert", "identify", "pdfinfo", "jq"}))
      GTEST_SKIP() << "ImageMagick, pdfinfo or jq missing";
    folder = pm::test::makeTempDir("photos");
    // The source reads view at each call instead of keeping a copy, so a test can switch the
    // folder in the middle of a command by assigning view.folder.
    setFolderViewSource([this] { return view; });
    view.folder = folder;
    setDevelopStateSource(sidecarDevelopState());
    pm::browser::CoordinatorServices services;
    services.beep = [this] { ++beeps; };
    pm::browser::installCoordinatorServices(std::move(services));
    pickingShell().answer.reset();
    pickingShell().startedAt.clear();
    freshHost();
  }
  // The hooks and sources hold references to the fixture or to locals of the test body. They are
  // all taken out here, so that nothing calls into a finished test and no scripted fault reaches
  // the next one.
  void TearDown() override {
    resetExportDialogs();
    setFolderViewSource({});
    setConvertStepHook({});
    setExportFileFaultHook(nullptr);
    setDevelopStateSource({});
  }

  // A small JPEG made by ImageMagick in the folder (or another one).
  std::string jpeg(const std::string& name, const std::string& in = {}) {
    const std::string path = (in.empty() ? folder : in) + "/" + name;
    pm::exportsvc::testing::tool({"convert", "-size", "64x48", "gradient:orange-navy", path});
    return path;
  }
  // With the default bytes a file named .jpg counts as a photo by its name but cannot be decoded,
  // which is how the tests make a conversion fail.
  std::string file(const std::string& name, const std::string& bytes = "not a picture") {
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(pm::test::writeFile(path, bytes));
    return path;
  }
  // The size of 40 by 30 comes back in the vector test as the page size of the PDF.
  std::string svg(const std::string& name) {
    return file(name, "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                      "<rect width='40' height='30' fill='teal'/></svg>");
  }

  // A new host, installed, answering the options with a JPEG next to the originals.
  Host& freshHost() {
    // The old host is destroyed by this assignment while its dialogs are still installed, so
    // install() has to follow before any command runs. References to the earlier host are invalid
    // from here on.
    hostObject = std::make_unique<Host>();
    hostObject->answer.format = pm::exportsvc::testing::rowOf(FormatId::jpeg);
    hostObject->answer.nextToOriginals = true;
    hostObject->install();
    return *hostObject;
  }

  std::string folder;
  FolderView view;
  std::unique_ptr<Host> hostObject;
  int beeps = 0;
};

// Gives for example "JPEG 64x48". The exit status is not looked at: a file that is missing or
// unreadable shows up as a text that does not match.
std::string identify(const std::string& path) {
  std::string out;
  pm::test::run({"identify", "-format", "%m %wx%h", path}, &out);
  return out;
}

// A field of pdfinfo's report ("Pages:          1"), without the padding.
std::string pdfField(const std::string& report, const std::string& name) {
  // The line break before the name and the colon after it make the whole field name match, so
  // "Pages" is not found in "Page size". A field on the very first line of the report has no line
  // break before it and is not found.
  const size_t at = report.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  // The 2 stands for the line break and the colon. For "Pages" the search starts 7 characters
  // after the match, skips the padding and stops at the "1". The value ends at the next line
  // break, or at the end of the report if there is none.
  const size_t start = report.find_first_not_of(' ', at + name.size() + 2);
  const size_t end = report.find('\n', start);
  return start == std::string::npos ? "" : report.substr(start, end - start);
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ConvertCommand, RunsReportTheirOutcomeInTheEndLineTheActivityAndTheResultBox) {
  // One run and everything it should report. The broken files come after the photos in the
  // selection, so the last update of the activity already counts every failure.
  struct Case {
    const char* what;
    int photos = 0, broken = 0;
    FormatId format = FormatId::jpeg;
    bool intoFolder = false;
    bool revealAnswer = false;
    std::string startLine, endLine, title, text;
    bool warning = false, offer = false;
    std::string writtenKind; // identify's format of every written file
  } cases[] = {
      {"one photo next to the original", 1, 0, FormatId::jpeg, false, false,
       "export: 1 file(s) → JPEG (full size) next to the originals", "export: 1 file(s) written",
       "1 file exported as JPEG", "They are next to the originals, which were not touched.", false, true,
       "JPEG"},
      {"two photos, the offer taken", 2, 0, FormatId::jpeg, false, true,
       "export: 2 file(s) → JPEG (full size) next to the originals", "export: 2 file(s) written",
       "2 files exported as JPEG", "They are next to the originals, which were not touched.", false, true,
       "JPEG"},
      {"three into a folder as PNG", 3, 0, FormatId::png, true, false,
       "export: 3 file(s) → PNG (full size) in Out", "export: 3 file(s) written", "3 files exported as PNG",
       "They are in “Out”.", false, true, "PNG"},
      {"seven failures name five", 1, 7, FormatId::jpeg, false, false,
       "export: 8 file(s) → JPEG (full size) next to the originals", "export: 1 file(s) written, 7 failed",
       "1 file exported as JPEG",
       "They are next to the originals, which were not touched.\n7 could not be exported and were left "
       "alone: "
       "bad 1.jpg, bad 2.jpg, bad 3.jpg, bad 4.jpg, bad 5.jpg",
       true, true, "JPEG"},
      {"nothing written next to the originals", 0, 2, FormatId::jpeg, false, false,
       "export: 2 file(s) → JPEG (full size) next to the originals", "export: 0 file(s) written, 2 failed",
       "0 files exported as JPEG", "2 could not be exported and were left alone: bad 1.jpg, bad 2.jpg", true,
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own for each case: with the files of an earlier case around, "photo 1 2.jpg"
    // would already be taken. view.folder has to move along, because the command looks at the
    // folder shown.
    folder = pm::test::makeTempDir("photos");
    view.folder = folder;
    std::vector<std::string> paths;
    for (int i = 1; i <= c.photos; ++i) paths.push_back(jpeg("photo " + std::to_string(i) + ".jpg"));
    for (int i = 1; i <= c.broken; ++i) paths.push_back(file("bad " + std::to_string(i) + ".jpg"));
    Host& host = freshHost();
    host.answer.format = pm::exportsvc::testing::rowOf(c.format);
    host.answer.nextToOriginals = !c.intoFolder;
    host.revealAnswer = c.revealAnswer;
    const std::string destination = pm::test::makeTempDir("Out");
    if (c.intoFolder) pickingShell().answer = destination;

    // Taken after the files are made and just before the command, so that only lines of this run
    // are searched.
    const size_t mark = logMark();
    convertCommand(paths);
    const std::vector<std::string> log = linesSince(mark);

    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].first, paths);
    EXPECT_EQ(host.asked[0].second, ExportKind::photo);
    ASSERT_EQ(host.windows.size(), 1u);
    EXPECT_EQ(host.windows[0], (std::pair<std::string, int32_t>{"Exporting…", int32_t(paths.size())}));
    std::string expectedStart = c.startLine;
    // The name of the temporary folder is not known to the table, so the last three characters,
    // "Out", give way to the real name. The result text further down is built from that name for
    // the same reason.
    if (c.intoFolder)
      expectedStart.replace(expectedStart.size() - 3, 3, pm::path::lastComponent(destination));
    EXPECT_TRUE(contains(log, expectedStart)) << expectedStart;
    EXPECT_TRUE(contains(log, c.endLine)) << c.endLine;
    // The progress after each file, in order.
    ASSERT_EQ(host.progress.size(), paths.size());
    // A failed file moves the progress on just as a written one does: with 1 photo and 7 broken
    // files it runs from 1/8 to 8/8.
    for (size_t i = 0; i < paths.size(); ++i)
      EXPECT_EQ(host.progress[i], (std::pair<int32_t, int32_t>{int32_t(i + 1), int32_t(paths.size())}));
    EXPECT_EQ(host.closes, 1);
    // The activity: begun with the title and the count, updated per file, ended once.
    ASSERT_TRUE(host.activity);
    EXPECT_EQ(host.activity->title, "Exporting…");
    EXPECT_EQ(host.activity->kind, 0);
    EXPECT_EQ(host.activity->total, int32_t(paths.size()));
    ASSERT_EQ(host.activity->updates.size(), paths.size());
    // For the case with seven failures this is "8/8 7 bad 7.jpg": done and total, the failures so
    // far, and the file just handled.
    EXPECT_EQ(host.activity->updates.back(),
              std::to_string(paths.size()) + "/" + std::to_string(paths.size()) + " " +
                  std::to_string(c.broken) + " " + pm::path::lastComponent(paths.back()));
    const std::string formatName = pm::exportsvc::testing::rowOf(c.format).name;
    ASSERT_EQ(host.activity->ends.size(), 1u);
    // The message counts the files written and the number beside it those that failed, so 1 photo
    // and 7 broken files end as "1 exported as JPEG" with 7.
    EXPECT_EQ(
        host.activity->ends[0],
        (std::pair<std::string, int32_t>{std::to_string(c.photos) + " exported as " + formatName, c.broken}));
    // The result box.
    ASSERT_EQ(host.results.size(), 1u);
    EXPECT_EQ(host.results[0].title, c.title);
    EXPECT_EQ(host.results[0].text,
              c.intoFolder ? "They are in “" + pm::path::lastComponent(destination) + "”." : c.text);
    EXPECT_EQ(host.results[0].warning, c.warning);
    EXPECT_EQ(host.results[0].offer, c.offer);

    // The files written: beside each photo as "name 2.ext", or in the folder as "name.ext", each
    // read back by identify; none for the broken ones.
    const std::string extension = pm::exportsvc::testing::rowOf(c.format).extension;
    for (int i = 1; i <= c.photos; ++i) {
      const std::string stem = "photo " + std::to_string(i);
      // Next to the original "photo 1.jpg" is taken, so the copy becomes "photo 1 2.jpg". In the
      // empty destination folder the name is free and only the extension changes, to "photo
      // 1.png".
      const std::string written =
          c.intoFolder ? destination + "/" + stem + "." + extension : folder + "/" + stem + " 2." + extension;
      EXPECT_EQ(identify(written), c.writtenKind + " 64x48") << written;
    }
    for (int i = 1; i <= c.broken; ++i)
      EXPECT_FALSE(pm::path::exists(folder + "/bad " + std::to_string(i) + " 2.jpg"));
    // Only the first file written is revealed, even when there were two, and only if the offer was
    // accepted.
    EXPECT_EQ(host.revealed, c.revealAnswer ? std::vector<std::string>{folder + "/photo 1 2.jpg"}
                                            : std::vector<std::string>{});
    // The count of running exports must be back at zero after failures as well, or a later export
    // would find one still running.
    EXPECT_EQ(exportsRunning().load(), 0);
  }
}

TEST_F(ConvertCommand, AStopDuringTheThirdOfTenFilesFinishesItAndCountsTheRest) {
  Host& host = *hostObject;
  std::vector<std::string> paths;
  for (int i = 1; i <= 10; ++i) paths.push_back(jpeg("IMG " + std::to_string(i) + ".jpg"));
  // The user presses Cancel while the third file renders.
  std::atomic<int> renders{0};
  // The && counts render steps only, and the third of them sets the stop. That file is already
  // begun and is finished, so 3 are written and 10 - 3 = 7 are left.
  setConvertStepHook([&](ConvertStep step) {
    if (step == ConvertStep::Render && ++renders == 3) host.stop = true;
  });
  const size_t mark = logMark();
  convertCommand(paths);
  const std::vector<std::string> log = linesSince(mark);

  EXPECT_EQ(renders.load(), 3) << "no file is begun after the stop";
  EXPECT_TRUE(contains(log, "export: 3 file(s) written, 7 not processed (cancelled)"));
  ASSERT_EQ(host.results.size(), 1u);
  EXPECT_EQ(host.results[0].title, "3 files exported as JPEG");
  EXPECT_EQ(host.results[0].text, "They are next to the originals, which were not touched.\n"
                                  "Export stopped: 7 of 10 files were not processed.");
  EXPECT_FALSE(host.results[0].warning) << "a stop is no failure";
  EXPECT_EQ(host.progress.size(), 3u);
  ASSERT_EQ(host.activity->ends.size(), 1u);
  // Files that were never begun are not failures, so the failed count stays 0 after a stop. A run
  // that could not start at all is reported differently, with all its files in that count.
  EXPECT_EQ(host.activity->ends[0], (std::pair<std::string, int32_t>{"3 exported as JPEG", 0}));
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(pm::path::exists(folder + "/IMG " + std::to_string(i) + " 2.jpg"), i <= 3) << i;
}

TEST_F(ConvertCommand, AFileThatCannotTakeItsNameFailsLeavesNothingAndTheRunGoesOn) {
  Host& host = *hostObject;
  const std::vector<std::string> paths = {jpeg("a.jpg"), jpeg("b.jpg"), jpeg("c.jpg")};
  // The hook answers with the errno the step should fail with, and 0 lets it go ahead. Only the
  // claim of "b 2.jpg" fails, so the files before and after it show that the run carries on.
  setExportFileFaultHook([](ExportFileStep step, const std::string& path) {
    return step == ExportFileStep::Claim && pm::path::lastComponent(path) == "b 2.jpg" ? ENOSPC : 0;
  });
  const size_t mark = logMark();
  convertCommand(paths);
  const std::vector<std::string> log = linesSince(mark);
  // Only the start of the line is compared, because the reason that follows is not fixed here.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("export: b.jpg not converted — the converted file could not be given its name", 0) == 0;
  }));
  EXPECT_TRUE(contains(log, "export: 2 file(s) written, 1 failed"));
  ASSERT_EQ(host.results.size(), 1u);
  EXPECT_EQ(host.results[0].text, "They are next to the originals, which were not touched.\n"
                                  "1 could not be exported and were left alone: b.jpg");
  EXPECT_TRUE(host.results[0].warning);
  // The full list of the folder also proves that no unfinished file stays behind: b.jpg has its
  // original and nothing else.
  EXPECT_EQ(pm::test::namesIn(folder),
            (std::vector<std::string>{"a 2.jpg", "a.jpg", "b.jpg", "c 2.jpg", "c.jpg"}));
}

// Neither a window that cannot be made nor a work thread that cannot start converts anything;
// both end the activity, and the result box says that no file was processed.
TEST_F(ConvertCommand, ARunThatCannotStartEndsItsActivityAndCountsEveryFileNotProcessed) {
  for (const bool windowFails : {true, false}) {
    SCOPED_TRACE(windowFails ? "no progress window" : "no work thread");
    // Both rounds use the same folder and write the same three originals again. That works because
    // neither round may leave a converted file there.
    const std::vector<std::string> paths = {jpeg("a.jpg"), jpeg("b.jpg"), jpeg("c.jpg")};
    Host& host = freshHost();
    host.windowFails = windowFails;
    // Makes one thread start fail, which has to be the one of the run below. It is therefore set
    // right before the command, after the files are made.
    if (!windowFails) vxdispatch::failNextThreadStarts(1);
    const size_t mark = logMark();
    convertCommand(paths);
    const std::vector<std::string> log = linesSince(mark);

    EXPECT_EQ(contains(log, "export: the work thread could not be started"), !windowFails);
    EXPECT_TRUE(contains(log, "export: 0 file(s) written, 3 not processed (cancelled)"));
    ASSERT_TRUE(host.activity);
    // All 3 files go into the failed count of the activity, while the log line and the result box
    // call them not processed.
    EXPECT_EQ(host.activity->ends,
              (std::vector<std::pair<std::string, int32_t>>{{"The export could not be started", 3}}));
    // Without a window there is nothing to close. Without a thread the window is already up, so
    // the command itself has to post the close; otherwise the host's runWithProgress would wait
    // forever.
    EXPECT_EQ(host.closes, windowFails ? 0 : 1);
    EXPECT_TRUE(host.progress.empty());
    ASSERT_EQ(host.results.size(), 1u);
    EXPECT_EQ(host.results[0].title, "0 files exported as JPEG");
    EXPECT_EQ(host.results[0].text, "Export stopped: 3 of 3 files were not processed.");
    EXPECT_FALSE(host.results[0].offer);
    for (const char* name : {"a 2.jpg", "b 2.jpg", "c 2.jpg"})
      EXPECT_FALSE(pm::path::exists(folder + "/" + name));
    EXPECT_EQ(exportsRunning().load(), 0);
  }
}

TEST_F(ConvertCommand, TheSelectionIsSplitIntoWhatCanBeConverted) {
  const std::string a = jpeg("a.jpg"), b = jpeg("b.jpg"), c = jpeg("c.jpg");
  const std::string mov = file("clip.mov"), wav = file("sound.wav");
  const std::string drawing = svg("drawing.svg"), sketch = svg("sketch.svg");
  // The PDF holds the same plain text as the broken photos and is still treated as a PDF, so its
  // name decides and not its contents.
  const std::string pdf = file("page.pdf"), eps = file("figure.eps", "%!PS-Adobe-3.0 EPSF-3.0\n");
  const std::string pdfInfo = "These documents are already PDF";
  const std::string epsInfo = "These documents cannot be exported on Linux";
  // Each row is a selection and what becomes of it before any work starts. Video and audio are
  // dropped, a mix of photos and documents is refused, and an EPS is refused alone but passed on
  // beside an SVG.
  const struct {
    const char* what;
    std::vector<std::string> selection;
    std::vector<std::string> asked; // what the options dialog is asked for; empty: not asked
    ExportKind kind;
    bool skippedLine;
    // The beep is for a selection of nothing but video and audio, where no box appears either.
    // With a photo left over, the log line is all there is.
    int beeps;
    std::string information; // the box's title, empty: none
    std::string informationStart;
  } cases[] = {
      {"two photos and a MOV", {a, mov, b}, {a, b}, ExportKind::photo, true, 0, "", ""},
      {"only a MOV and a WAV", {mov, wav}, {}, ExportKind::photo, true, 1, "", ""},
      {"an SVG and a PDF", {drawing, pdf}, {drawing}, ExportKind::vector, false, 0, "", ""},
      {"a PDF alone",
       {pdf},
       {},
       ExportKind::vector,
       false,
       0,
       pdfInfo,
       "PDF is the only vector format Plovermark for Linux"},
      {"an EPS alone",
       {eps},
       {},
       ExportKind::vector,
       false,
       0,
       epsInfo,
       "Plovermark for Linux writes a vector PDF"},
      {"an SVG and an EPS", {drawing, eps}, {drawing, eps}, ExportKind::vector, false, 0, "", ""},
      {"three photos and two SVGs",
       {a, drawing, b, sketch, c},
       {},
       ExportKind::photo,
       false,
       0,
       "Export photos and vector documents separately",
       "The selection has 3 photos and 2 vector documents. A photo converts into another photo format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host& host = freshHost();
    host.accept = false; // the dialog is cancelled: nothing more happens
    // The counter belongs to the fixture, so a new host does not reset it.
    beeps = 0;
    const size_t mark = logMark();
    convertCommand(c.selection);
    const std::vector<std::string> log = linesSince(mark);
    if (c.asked.empty()) {
      EXPECT_TRUE(host.asked.empty());
    } else {
      ASSERT_EQ(host.asked.size(), 1u);
      EXPECT_EQ(host.asked[0].first, c.asked);
      EXPECT_EQ(host.asked[0].second, c.kind);
    }
    // The number in the line is what was selected less what was asked for: 3 - 2 = 1 for two
    // photos and a MOV, 2 - 0 = 2 for a MOV and a WAV.
    EXPECT_EQ(contains(log, c.skippedLine ? "export: " + std::to_string(c.selection.size() - c.asked.size()) +
                                                " video / audio file(s) skipped"
                                          : std::string("-")),
              c.skippedLine);
    EXPECT_EQ(beeps, c.beeps);
    if (c.information.empty()) {
      EXPECT_TRUE(host.information.empty());
    } else {
      ASSERT_EQ(host.information.size(), 1u);
      EXPECT_EQ(host.information[0].first, c.information);
      // rfind from position 0 can only match at the start, so this is a test for the beginning of
      // the text, which is shown if it differs.
      EXPECT_EQ(host.information[0].second.rfind(c.informationStart, 0), 0u) << host.information[0].second;
    }
    EXPECT_TRUE(host.windows.empty()) << "a cancelled dialog runs nothing";
  }
}

TEST_F(ConvertCommand, AVectorRunWritesPdfsAndOnlyTheFormatAndDestinationPreferences) {
  Host& host = *hostObject;
  const std::string drawing = svg("drawing.svg");
  const std::string eps = file("figure.eps", "%!PS-Adobe-3.0 EPSF-3.0\n");
  // These values differ from what the run answers, so any of them that the command stored by
  // mistake would show in the comparison below.
  pm::prefs::setDouble(kConvertQualityKey, 0.6);
  pm::prefs::setInteger(kConvertLongEdgeKey, 1024);
  pm::prefs::setBool(kConvertKeepMetadataKey, false);
  pm::prefs::setString(kConvertColorSpaceKey, "srgb");
  pm::prefs::setString(kConvertSaveIntoKey, "folder");
  pm::SettingsFile::instance().flush();
  // Reads the settings file itself and not the preferences in memory, so the settings must be
  // flushed first. Sorted keys and compact output make the text comparable, and the filter keeps
  // unrelated settings out of it.
  const auto settingsAsJq = [] {
    std::string out;
    pm::test::run({"jq", "-S", "-c", "with_entries(select(.key | startswith(\"com.jadewick.convert.\")))",
                   pm::SettingsFile::path()},
                  &out);
    return out;
  };
  host.answer.format = vectorFormats().front();
  host.answer.quality = 1.0; // not remembered for documents
  host.answer.nextToOriginals = true;
  const size_t mark = logMark();
  convertCommand({drawing, eps});
  pm::SettingsFile::instance().flush();

  // Two keys differ from the setup: format is now the PDF one, and saveInto went from "folder" to
  // "originals". Quality is still 0.6 although the dialog answered 1.0.
  EXPECT_EQ(settingsAsJq(), "{\"com.jadewick.convert.colorSpace\":\"srgb\",\"com.jadewick.convert.format\":"
                            "\"com.adobe.pdf\",\"com.jadewick.convert.keepMetadata\":false,"
                            "\"com.jadewick.convert.longEdge\":1024,\"com.jadewick.convert.quality\":0.6,"
                            "\"com.jadewick.convert.saveInto\":\"originals\"}\n");
  EXPECT_TRUE(contains(linesSince(mark), "export: 2 file(s) → PDF (full size) next to the originals"));
  ASSERT_EQ(host.results.size(), 1u);
  EXPECT_EQ(host.results[0].title, "1 file exported as PDF");
  EXPECT_EQ(host.results[0].text, "They are next to the originals, which were not touched.\n"
                                  "1 could not be exported and were left alone: figure.eps");
  std::string info;
  // The PDF is called "drawing.pdf" without a number, because the original has another extension
  // and the name was free.
  EXPECT_EQ(pm::test::run({"pdfinfo", folder + "/drawing.pdf"}, &info), 0) << info;
  EXPECT_EQ(pdfField(info, "Pages"), "1") << info;
  EXPECT_EQ(pdfField(info, "Page size"), "40 x 30 pts") << "the drawing's own size, as vector geometry";
  EXPECT_FALSE(pm::path::exists(folder + "/drawing.svg.xmp")) << "a PDF never gets a sidecar";
  EXPECT_FALSE(pm::path::exists(folder + "/figure.pdf"));
}

TEST_F(ConvertCommand, TheFolderPickedIsRememberedAndAFolderThatCannotBeWrittenToIsRefused) {
  Host& host = *hostObject;
  const std::string photo = jpeg("a.jpg");
  const std::string earlier = pm::test::makeTempDir("Earlier");
  const std::string locked = pm::test::makeTempDir("Locked");
  pm::prefs::setString(kConvertLastFolderKey, earlier);
  host.answer.nextToOriginals = false;
  pickingShell().answer = locked;
  // The hook has no captures, so the path it compares with is kept in a static. It is assigned
  // apart from its declaration, so each run of the test gets its own folder.
  static std::string refused;
  refused = locked;
  // The refusal is scripted for this one path; the folder itself keeps its normal permissions.
  setExportFileFaultHook([](ExportFileStep step, const std::string& path) {
    return step == ExportFileStep::FolderAccess && path == refused ? EACCES : 0;
  });
  convertCommand({photo});

  EXPECT_EQ(pickingShell().startedAt, std::vector<std::string>{earlier})
      << "the picker opens at the last folder";
  EXPECT_EQ(pm::prefs::stringForKey(kConvertLastFolderKey, ""), locked) << "stored before it is tested";
  ASSERT_EQ(host.information.size(), 1u);
  EXPECT_EQ(host.information[0].first, "The folder cannot be written to");
  EXPECT_EQ(host.information[0].second,
            "Plovermark cannot create files in “" + locked + "”. Nothing was exported.");
  EXPECT_TRUE(host.windows.empty());
  EXPECT_TRUE(pm::test::namesIn(locked).empty());

  // A cancelled picker, and a last folder that is gone: the picker starts nowhere, nothing runs.
  pm::prefs::setString(kConvertLastFolderKey, folder + "/gone");
  pickingShell().answer.reset();
  pickingShell().startedAt.clear();
  host.information.clear();
  convertCommand({photo});
  // A remembered folder that no longer exists is not passed on: the picker gets an empty start
  // instead of the missing path.
  EXPECT_EQ(pickingShell().startedAt, std::vector<std::string>{""});
  EXPECT_TRUE(host.information.empty());
  EXPECT_TRUE(host.windows.empty());
  // The choices are stored once the options dialog is accepted, before the picker opens, so
  // cancelling the picker does not undo them.
  EXPECT_EQ(pm::prefs::stringForKey(kConvertSaveIntoKey, ""), "folder") << "the choices were remembered";
}

TEST_F(ConvertCommand, AFolderOpenedWhileTheDialogIsUpEndsTheCommandWithoutWriting) {
  Host& host = *hostObject;
  const std::string a = jpeg("a.jpg"), b = jpeg("b.jpg");
  const std::string work = pm::test::makeTempDir("Work");
  const std::string photosName = pm::path::lastComponent(folder);
  // The command must compare the folder after the dialog with the one before it. The paths still
  // belong to the old folder, and accepting the dialog is not enough to go on.
  host.whileAsked = [&] { view.folder = work; };
  const size_t mark = logMark();
  convertCommand({a, b});
  EXPECT_TRUE(contains(linesSince(mark), "command ignored: the folder changed from \"" + photosName +
                                             "\" to \"" + pm::path::lastComponent(work) +
                                             "\" — Export on 2 file(s) not run"));
  EXPECT_TRUE(host.windows.empty());
  EXPECT_TRUE(host.results.empty());
  // Only the originals are left, so the command ended before any output file was made.
  EXPECT_EQ(pm::test::namesIn(folder), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(ConvertCommand, ASecondExportWhileOneRunsIsIgnored) {
  Host& host = *hostObject;
  const std::string a = jpeg("a.jpg"), b = jpeg("b.jpg");
  ExportService& service = exportService();
  EXPECT_TRUE(service.isAvailable());
  EXPECT_FALSE(service.isExportRunning());
  bool runningMeanwhile = false, busyMeanwhile = false;
  // Runs inside the first command's question, on the same stack. If the second export were let
  // through, it would ask too and so come back into this function again and again.
  host.whileAsked = [&] {
    runningMeanwhile = service.isExportRunning();
    busyMeanwhile = convertCommandBusy();
    service.convertSelection({b}); // the Export item again, from the dialog's loop
  };
  service.convertSelection({a});
  EXPECT_TRUE(runningMeanwhile);
  EXPECT_TRUE(busyMeanwhile);
  ASSERT_EQ(host.asked.size(), 1u) << "the second Export asked nothing";
  EXPECT_EQ(host.asked[0].first, std::vector<std::string>{a});
  EXPECT_EQ(host.results.size(), 1u);
  // Both ways of asking must say no again after the run; a flag left set would have every later
  // export ignored.
  EXPECT_FALSE(service.isExportRunning());
  EXPECT_FALSE(convertCommandBusy());
  EXPECT_EQ(identify(folder + "/a 2.jpg"), "JPEG 64x48");
  // The second request is dropped and not queued: b has no copy even after the first export is
  // done.
  EXPECT_FALSE(pm::path::exists(folder + "/b 2.jpg"));
}

// Unfilled, the record's slots stand in: the options dialog answers no and nothing is exported.
TEST_F(ConvertCommand, WithoutItsWindowsTheCommandAsksNothingAndWritesNothing) {
  // Takes out what SetUp installed, so the command meets the empty record.
  resetExportDialogs();
  pm::standin::forgetAnnouncedForTesting();
  const std::string a = jpeg("a.jpg");
  const size_t mark = logMark();
  convertCommand({a});
  EXPECT_TRUE(contains(linesSince(mark), "stand-in: pm::exportsvc::askExportOptions"));
  // The folder still shows a and the file is a good photo, so it is the refused question alone
  // that keeps a copy from being written.
  EXPECT_EQ(pm::test::namesIn(folder), std::vector<std::string>{"a.jpg"});
  const pm::standin::Names empty = pm::standin::census("export dialogs");
  // Ten is the number of slots that Host::install() fills. A slot added to the record has to be
  // counted here and scripted there.
  EXPECT_EQ(empty.size(), 10u);
}

} // namespace
