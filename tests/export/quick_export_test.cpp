// SPDX-License-Identifier: GPL-3.0-or-later
// Quick export: what the start checks and plans (notes, summary, destination, refusals), the
// names and replacements of the file writing (read back with identify and exiftool), the notice
// of a run, the command on the selection, and the wait behind the open folder.
#include "export/quick_export.h"

#include "browser/services/browser_services.h"
#include "cache/governor.h"
#include "export/export_service.h"
#include "export/selection_snapshot.h"
#include "export/source_rendering.h"
#include "foundation/atomic_write.h"
#include "foundation/path.h"
#include "tests/export/quick_export_test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;

class QuickExport : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert", "identify", "exiftool", "sha256sum"}))
      GTEST_SKIP() << "ImageMagick, exiftool or sha256sum missing";
    folder = pm::test::makeTempDir("photos");
    setDevelopStateSource(sidecarDevelopState());
    host.install();
  }
  void TearDown() override {
    RecordingHost::uninstall();
    setConvertStepHook({});
    setExportFileFaultHook(nullptr);
    pm::setAtomicWriteFaultHook(nullptr);
    setDevelopStateSource({});
    setQuickExportInForeground(false);
    detail::setQuickExportFormatRows({});
    pm::browser::services().governor = nullptr;
  }

  std::string path(const std::string& name) const { return folder + "/" + name; }
  std::string jpeg(const std::string& name) { return makeJpeg(path(name)); }

  // Starts a run and waits for its outcome; the refusal text when it was refused.
  std::string run(const std::vector<std::string>& paths, const Values& values, detail::Outcome* outcome) {
    Delivery<detail::Outcome> delivery;
    const std::string refusal = detail::startQuickExport(paths, values, delivery.receiver());
    if (refusal.empty()) *outcome = delivery.wait();
    return refusal;
  }

  // A plan for the file writing alone.
  detail::Plan plan(const std::vector<std::string>& sources, const std::string& suffix,
                    bool overwrite) const {
    detail::Plan p;
    p.format = rowOf(FormatId::jpeg);
    p.suffix = suffix;
    p.overwrite = overwrite;
    p.paths = sources;
    p.sourceKeys = detail::sourceKeysOf(sources);
    return p;
  }

  std::string folder;
  RecordingHost host;
};

TEST_F(QuickExport, TheStartChecksAndPlansTheStoredChoices) {
  struct Case {
    const char* what;
    std::vector<std::string> files; // made in the folder: .jpg by ImageMagick, others as bytes
    std::function<void(Values&)> choose;
    bool refusedRows = false; // the JPEG row carries a reason
    std::string refusal;
    std::string startLine;
    std::vector<std::string> skipped, notes, exported;
    std::string summary, destination;
  };
  const std::string origin = "next to the originals";
  const std::vector<Case> cases = {
      {"three photos and a video",
       {"a.jpg", "b.jpg", "c.jpg", "v.mov"},
       {},
       false,
       "",
       "quick export: 3 photo(s) → next to the originals (JPEG full size)",
       {"v.mov"},
       {},
       {"a_export.jpg", "b_export.jpg", "c_export.jpg"},
       "JPEG full size",
       origin},
      {"only videos",
       {"v.mov", "w.mp4"},
       {},
       false,
       "Quick Export: video and audio files are not exported (2 skipped)"},
      {"a video and an SVG",
       {"v.mov", "d.svg"},
       {},
       false,
       "Quick Export: vector documents are not exported (2 skipped)"},
      {"psd is written here",
       {"a.jpg"},
       [](Values& v) { v.format = "psd"; },
       false,
       "",
       "quick export: 1 photo(s) → next to the originals (Photoshop (PSD) full size)",
       {},
       {},
       {"a_export.psd"},
       "Photoshop (PSD) full size",
       origin},
      {"a format with a reason",
       {"a.jpg"},
       {},
       true,
       "",
       "quick export: 1 photo(s) → next to the originals (PNG full size) — format \"jpg\" is not writable on "
       "Linux: PNG instead",
       {},
       {"format \"jpg\" is not writable on Linux: PNG instead"},
       {"a_export.png"},
       "PNG full size",
       origin},
      {"quality and size outside the choices",
       {"a.jpg"},
       [](Values& v) {
         v.quality = 0.7;
         v.longEdge = 3000;
       },
       false,
       "",
       "quick export: 1 photo(s) → next to the originals (JPEG 2048 px)",
       {},
       {},
       {"a_export.jpg"},
       "JPEG 2048 px",
       origin},
      {"hdr with JPEG",
       {"a.jpg"},
       [](Values& v) { v.colorSpace = int32_t(ColorSpace::hdr); },
       false,
       "",
       "quick export: 1 photo(s) → next to the originals (JPEG full size) — HDR (Rec.2100 PQ) cannot be "
       "carried "
       "by JPEG on Linux: Photo's own instead",
       {},
       {"HDR (Rec.2100 PQ) cannot be carried by JPEG on Linux: Photo's own instead"},
       {"a_export.jpg"},
       "JPEG full size",
       origin},
      {"Display P3 is named in the summary",
       {"a.jpg"},
       [](Values& v) { v.colorSpace = 2; },
       false,
       "",
       "quick export: 1 photo(s) → next to the originals (JPEG full size Display P3)",
       {},
       {},
       {"a_export.jpg"},
       "JPEG full size Display P3",
       origin},
      {"a subfolder name made safe",
       {"a.jpg"},
       [](Values& v) {
         v.destination = 1;
         v.subfolder = "  ../My:Exports..  ";
       },
       false,
       "",
       "quick export: 1 photo(s) → subfolder «..-My-Exports» (JPEG full size)",
       {},
       {},
       {"..-My-Exports/a_export.jpg"},
       "JPEG full size",
       "subfolder «..-My-Exports»"},
      {"a subfolder name of dots and spaces",
       {"a.jpg"},
       [](Values& v) {
         v.destination = 1;
         v.subfolder = " . .. ";
       },
       false,
       "",
       "quick export: 1 photo(s) → subfolder «Export» (JPEG full size)",
       {},
       {},
       {"Export/a_export.jpg"},
       "JPEG full size",
       "subfolder «Export»"},
      {"folder mode without a folder",
       {"a.jpg"},
       [](Values& v) { v.destination = 2; },
       false,
       "Quick Export: no folder chosen — Settings ▸ Quick Export"},
      {"folder mode with a folder that is not there",
       {"a.jpg"},
       [](Values& v) {
         v.destination = 2;
         v.folder = "/nonexistent/exports";
       },
       false,
       "Quick Export: the folder “/nonexistent/exports” cannot be reached"},
      {"overwrite with an empty suffix",
       {"a.jpg"},
       [](Values& v) {
         v.suffix = "";
         v.overwrite = true;
       },
       false,
       "",
       "quick export: 1 photo(s) → next to the originals (JPEG full size) — Overwrite is not applied with an "
       "empty suffix",
       {},
       {},
       {"a-2.jpg"},
       "JPEG full size",
       origin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder = pm::test::makeTempDir("start");
    std::vector<std::string> paths;
    for (const std::string& name : c.files) {
      if (pm::path::lowercaseExtension(name) == "jpg") {
        paths.push_back(jpeg(name));
      } else {
        paths.push_back(path(name));
        ASSERT_TRUE(pm::test::writeFile(paths.back(), "not a picture"));
      }
    }
    detail::setQuickExportFormatRows({});
    if (c.refusedRows)
      detail::setQuickExportFormatRows([] {
        std::vector<ExportFormatRow> rows = photoFormats();
        rows.front().unwritableReason = "no encoder in this test";
        return rows;
      });
    Values values = fullSizeJpeg();
    if (c.choose) c.choose(values);
    const size_t mark = logMark();
    const int32_t runningBefore = exportsRunning().load();
    detail::Outcome outcome;
    const std::string refusal = run(paths, values, &outcome);
    const std::vector<std::string> log = linesSince(mark);
    EXPECT_EQ(refusal, c.refusal);
    const size_t media = std::count_if(c.files.begin(), c.files.end(), [](const std::string& n) {
      return n.size() > 4 && (n.substr(n.size() - 4) == ".mov" || n.substr(n.size() - 4) == ".mp4");
    });
    EXPECT_EQ(contains(log, "quick export: " + std::to_string(media) + " video / audio file(s) skipped"),
              media > 0);
    EXPECT_EQ(exportsRunning().load(), runningBefore);
    if (!c.refusal.empty()) {
      EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find(" photo(s) → ") != std::string::npos;
      })) << "a refused run logs no start line";
      continue;
    }
    EXPECT_TRUE(contains(log, c.startLine)) << ::testing::PrintToString(log);
    EXPECT_EQ(outcome.skipped, c.skipped);
    EXPECT_EQ(outcome.notes, c.notes);
    EXPECT_EQ(outcome.summary, c.summary);
    EXPECT_EQ(outcome.destinationText, c.destination);
    std::vector<std::string> expected;
    for (const std::string& name : c.exported) expected.push_back(path(name));
    EXPECT_EQ(outcome.exported, expected);
    EXPECT_TRUE(outcome.failed.empty()) << ::testing::PrintToString(outcome.failed);
    for (const std::string& written : outcome.exported) {
      const std::string kind = pm::path::lowercaseExtension(written);
      const std::string expectedKind = kind == "jpg"   ? "JPEG 64x48"
                                       : kind == "png" ? "PNG 64x48"
                                                       : "PSD 64x48";
      if (c.summary.find("2048") == std::string::npos)
        EXPECT_EQ(identifyOf(written), expectedKind) << written;
    }
  }
}

TEST_F(QuickExport, TheStartAndEndLinesAndTheActivityTellTheRun) {
  const std::vector<std::string> paths = {jpeg("a.jpg"), jpeg("b.jpg"), path("v.mov")};
  ASSERT_TRUE(pm::test::writeFile(paths[2], "video"));
  ConversionGate gate;
  gate.failing = {2};
  gate.install();
  const size_t mark = logMark();
  detail::Outcome outcome;
  ASSERT_EQ(run(paths, fullSizeJpeg(), &outcome), "");
  const std::vector<std::string> log = linesSince(mark);
  const auto start =
      std::find(log.begin(), log.end(), "quick export: 2 photo(s) → next to the originals (JPEG full size)");
  ASSERT_NE(start, log.end()) << ::testing::PrintToString(log);
  const auto end = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("quick export: 1 photo(s) → next to the originals (JPEG full size) in ", 0) == 0;
  });
  ASSERT_NE(end, log.end()) << ::testing::PrintToString(log);
  EXPECT_LT(start, end);
  EXPECT_EQ(end->substr(end->size() - std::string("s, 1 failed, 1 skipped").size()),
            "s, 1 failed, 1 skipped");
  EXPECT_EQ(outcome.exported, (std::vector<std::string>{path("a_export.jpg")}));
  EXPECT_EQ(outcome.failed,
            (std::vector<std::string>{"b.jpg (the conversion stopped: the test failed this conversion)"}));
  EXPECT_GT(outcome.seconds, 0.0);
  EXPECT_FALSE(pm::path::exists(path("b_export.jpg"))) << "a failed conversion leaves no file";
  ASSERT_EQ(host.activities.size(), 1u);
  const RecordingHost::Activity& activity = *host.activities[0];
  EXPECT_EQ(activity.title, "Quick Export…");
  EXPECT_EQ(activity.kind, 1);
  EXPECT_EQ(activity.total, 2);
  EXPECT_EQ(activity.updates, (std::vector<std::string>{"1/2 0 a.jpg", "2/2 1 b.jpg"}));
  EXPECT_EQ(activity.ends,
            (std::vector<std::pair<std::string, int32_t>>{{"1 exported — JPEG full size", 1}}));
  EXPECT_TRUE(host.notices.empty()) << "a run with done shows no notice";
}

TEST_F(QuickExport, PhotosRenderedAheadAreWrittenAndLoggedInTheirOrder) {
  // More photos than the run renders at once, two of which do not decode.
  std::vector<std::string> paths;
  for (int i = 1; i <= 7; ++i) paths.push_back(path("p" + std::to_string(i) + ".jpg"));
  for (const std::string& p : paths)
    if (p != paths[1] && p != paths[5]) jpeg(pm::path::lastComponent(p));
  ASSERT_TRUE(pm::test::writeFile(paths[1], "not a picture"));
  ASSERT_TRUE(pm::test::writeFile(paths[5], "not a picture either"));
  static std::mutex createdMutex;
  static std::vector<std::string> created;
  created.clear();
  setExportFileFaultHook([](ExportFileStep step, const std::string& p) {
    std::lock_guard<std::mutex> lock(createdMutex);
    if (step == ExportFileStep::Claim) created.push_back(pm::path::lastComponent(p));
    return 0;
  });
  const size_t mark = logMark();
  detail::Outcome outcome;
  ASSERT_EQ(run(paths, fullSizeJpeg(), &outcome), "");
  const std::vector<std::string> written = {"p1_export.jpg", "p3_export.jpg", "p4_export.jpg",
                                            "p5_export.jpg", "p7_export.jpg"};
  std::vector<std::string> exported;
  for (const std::string& p : outcome.exported) exported.push_back(pm::path::lastComponent(p));
  EXPECT_EQ(exported, written);
  EXPECT_EQ(outcome.failed,
            (std::vector<std::string>{"p2.jpg (the file is not an image Plovermark can read)",
                                      "p6.jpg (the file is not an image Plovermark can read)"}));
  {
    std::lock_guard<std::mutex> lock(createdMutex);
    EXPECT_EQ(created, written) << "names are taken photo by photo, once each picture is whole";
  }
  for (const std::string& name : written) EXPECT_EQ(identifyOf(path(name)), "JPEG 64x48") << name;
  // Each failure is logged where its photo's turn comes, between the run's start and end lines.
  std::vector<std::string> log = linesSince(mark);
  std::vector<std::string> shape;
  for (const std::string& line : log) {
    if (line.rfind("quick export: 7 photo(s) → next to the originals", 0) == 0) shape.push_back("start");
    if (line.rfind("quick export: 5 photo(s) → next to the originals", 0) == 0) shape.push_back("end");
    for (const char* name : {"p2.jpg", "p6.jpg"})
      if (line.rfind(std::string("export: ") + name + " not converted", 0) == 0) shape.push_back(name);
  }
  EXPECT_EQ(shape, (std::vector<std::string>{"start", "p2.jpg", "p6.jpg", "end"}))
      << ::testing::PrintToString(log);
  ASSERT_EQ(host.activities.size(), 1u);
  EXPECT_EQ(host.activities[0]->updates,
            (std::vector<std::string>{"1/7 0 p1.jpg", "2/7 1 p2.jpg", "3/7 1 p3.jpg", "4/7 1 p4.jpg",
                                      "5/7 1 p5.jpg", "6/7 2 p6.jpg", "7/7 2 p7.jpg"}));
}

// The program's runs go below its other work; a command line's keep the priority it was started
// with, also after a run of the program's own (a thread once lowered cannot be raised again).
TEST_F(QuickExport, ARunGoesBelowTheProgramsWorkUnlessACommandLineStartedIt) {
  const int own = getpriority(PRIO_PROCESS, 0);
  const std::vector<std::string> paths = {jpeg("n1.jpg"), jpeg("n2.jpg")};
  static std::mutex niceMutex;
  static std::vector<int> nices;
  setConvertStepHook([](ConvertStep step) {
    if (step != ConvertStep::Render) return;
    const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    std::lock_guard<std::mutex> lock(niceMutex);
    nices.push_back(nice);
  });
  const struct {
    const char* who;
    bool foreground;
    int nice; // every photo's conversion runs at it
  } cases[] = {{"the program", false, std::max(5, own)},
               {"a command line", true, own},
               {"the program", false, std::max(5, own)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    {
      std::lock_guard<std::mutex> lock(niceMutex);
      nices.clear();
    }
    setQuickExportInForeground(c.foreground);
    Values values = fullSizeJpeg();
    values.overwrite = true;
    detail::Outcome outcome;
    ASSERT_EQ(run(paths, values, &outcome), "");
    EXPECT_EQ(outcome.exported.size(), 2u);
    std::lock_guard<std::mutex> lock(niceMutex);
    EXPECT_EQ(nices, (std::vector<int>{c.nice, c.nice}));
  }
  setQuickExportInForeground(false);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own);
}

TEST_F(QuickExport, ASubfolderThatCannotBeMadeFailsThePhotoAndTheRunGoesOn) {
  struct Case {
    const char* what;
    bool fileInTheWay;
    int creationFault;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a file of that name", true, 0, "quick export: a.jpg — \"Out\" exists and is not a folder"},
      {"the creation fails", false, EROFS,
       "quick export: a.jpg — the subfolder \"Out\" could not be created (error 30: Read-only file system)"},
  };
  static int fault = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder = pm::test::makeTempDir("sub");
    const std::string a = jpeg("a.jpg");
    const std::string other = pm::test::makeTempDir("other");
    const std::string b = makeJpeg(other + "/b.jpg");
    if (c.fileInTheWay) ASSERT_TRUE(pm::test::writeFile(path("Out"), "a file"));
    fault = c.creationFault;
    setExportFileFaultHook([](ExportFileStep step, const std::string& p) {
      return step == ExportFileStep::Create && pm::path::lastComponent(p) == "Out" &&
                     p.find("/other") == std::string::npos
                 ? fault
                 : 0;
    });
    Values values = fullSizeJpeg();
    values.destination = 1;
    values.subfolder = "Out";
    const size_t mark = logMark();
    detail::Outcome outcome;
    ASSERT_EQ(run({a, b}, values, &outcome), "");
    EXPECT_TRUE(contains(linesSince(mark), c.line)) << ::testing::PrintToString(linesSince(mark));
    // The failure gives the reason its line gives.
    EXPECT_EQ(outcome.failed,
              (std::vector<std::string>{"a.jpg (" + c.line.substr(c.line.find("— ") + 4) + ")"}));
    EXPECT_EQ(outcome.exported, (std::vector<std::string>{other + "/Out/b_export.jpg"}));
    EXPECT_EQ(identifyOf(other + "/Out/b_export.jpg"), "JPEG 64x48");
    setExportFileFaultHook(nullptr);
  }
}

TEST_F(QuickExport, TheRunWaitsBehindABusyOpenFolderOnceAndThenGoesOn) {
  const std::string a = jpeg("a.jpg");
  const std::string b = jpeg("b.jpg");
  pm::cache::Governor governor;
  const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::atomic<int> asked{0};
  governor.installPredicates(
      [&] {
        ++asked;
        return std::chrono::steady_clock::now() < busyUntil;
      },
      [] { return false; }, [] { return true; });
  pm::browser::services().governor = &governor;
  const size_t mark = logMark();
  detail::Outcome outcome;
  ASSERT_EQ(run({a, b}, fullSizeJpeg(), &outcome), "");
  pm::browser::services().governor = nullptr;
  const std::vector<std::string> log = linesSince(mark);
  EXPECT_EQ(std::count(log.begin(), log.end(), "quick export: waiting behind the open folder"), 1);
  EXPECT_EQ(outcome.exported.size(), 2u);
  EXPECT_GE(asked.load(), 3) << "asked before each photo and while waiting";
}

TEST_F(QuickExport, TheNoticeTellsWhatWasWrittenAndOffersTheFirstFile) {
  struct Case {
    std::vector<std::string> exported, failed, skipped;
    std::string title, detail;
    int kind;
  };
  const std::vector<Case> cases = {
      {{"/p/a_export.jpg", "/p/b_export.jpg"},
       {},
       {},
       "2 photos exported",
       "Click to show “a_export.jpg” in File Manager",
       0},
      {{"/p/a_export.jpg"}, {}, {}, "1 photo exported", "Click to show “a_export.jpg” in File Manager", 0},
      {{}, {"a.jpg", "b.jpg"}, {}, "0 exported, 2 failed", "", 1},
      {{"/p/a_export.jpg"},
       {"b.jpg"},
       {"v.mov", "d.svg"},
       "1 exported, 1 failed · 2 files skipped",
       "Click to show “a_export.jpg” in File Manager",
       1},
      {{"/p/a_export.jpg"},
       {},
       {"v.mov"},
       "1 photo exported · 1 file skipped",
       "Click to show “a_export.jpg” in File Manager",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    host.notices.clear();
    host.actions.clear();
    host.revealed.clear();
    detail::Outcome outcome;
    outcome.exported = c.exported;
    outcome.failed = c.failed;
    outcome.skipped = c.skipped;
    detail::reportQuickExport(outcome);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, c.title);
    EXPECT_EQ(host.notices[0].detail, c.detail);
    EXPECT_EQ(host.notices[0].kind, c.kind);
    EXPECT_EQ(host.notices[0].hasAction, !c.exported.empty());
    if (host.actions[0]) host.actions[0]();
    EXPECT_EQ(host.revealed,
              c.exported.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.exported.front()});
  }
}

TEST_F(QuickExport, TheCommandShowsWhyItDidNotStart) {
  FolderView view;
  view.folder = folder;
  setFolderViewSource([&view] { return view; });
  const std::string a = jpeg("a.jpg");

  quickExportCommand({});
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].text, "Nothing selected");
  EXPECT_EQ(host.notices[0].detail, "Select the photos to export first.");
  EXPECT_EQ(host.notices[0].kind, 1);
  EXPECT_FALSE(host.notices[0].hasAction);

  QuickExportSettings stored = loadQuickExportSettings();
  stored.saveInto = "folder";
  stored.folder.clear();
  saveQuickExportSettings(stored);
  const size_t mark = logMark();
  exportService().quickExportSelection({a});
  EXPECT_TRUE(
      contains(linesSince(mark),
               "quick export: not started — Quick Export: no folder chosen — Settings ▸ Quick Export"));
  ASSERT_EQ(host.notices.size(), 2u);
  EXPECT_EQ(host.notices[1].text, "Quick Export: no folder chosen — Settings ▸ Quick Export");
  EXPECT_EQ(host.notices[1].detail, "");
  EXPECT_EQ(host.notices[1].kind, 1);
  EXPECT_TRUE(exportService().hasQuickExport());
  setFolderViewSource({});
}

// --- file writing ---

TEST_F(QuickExport, OutputNamesCarryTheSuffixAndTheNextNumber) {
  struct Case {
    const char* what;
    std::vector<std::string> sources;  // all of the run; the first is exported
    std::vector<std::string> existing; // files already there ("/" at the end: a folder)
    std::string suffix;
    bool overwrite;
    std::vector<std::string> outputs; // exporting the first source this many times
  };
  const std::vector<Case> cases = {
      {"suffix, then numbers",
       {"IMG_0001.jpg"},
       {},
       "_export",
       false,
       {"IMG_0001_export.jpg", "IMG_0001_export-2.jpg", "IMG_0001_export-3.jpg"}},
      {"a folder of that name",
       {"IMG_0001.jpg"},
       {"IMG_0001_export.jpg/"},
       "_export",
       true,
       {"IMG_0001_export-2.jpg"}},
      {"an empty suffix passes over the source", {"a.jpg"}, {}, "", false, {"a-2.jpg", "a-3.jpg"}},
      {"an empty suffix never overwrites", {"a.jpg"}, {}, "", true, {"a-2.jpg", "a-3.jpg"}},
      {"a source of the run is never replaced",
       {"a.jpg", "a_x.jpg"},
       {},
       "_x",
       true,
       {"a_x-2.jpg", "a_x-2.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder = pm::test::makeTempDir("names");
    std::vector<std::string> sources;
    for (const std::string& name : c.sources) sources.push_back(jpeg(name));
    for (const std::string& name : c.existing)
      ASSERT_EQ(::mkdir(path(name.substr(0, name.size() - 1)).c_str(), 0777), 0);
    const detail::Plan p = plan(sources, c.suffix, c.overwrite);
    for (const std::string& expected : c.outputs) {
      const std::optional<std::string> written = detail::exportOnePhoto(p, sources.front(), folder);
      ASSERT_TRUE(written);
      EXPECT_EQ(*written, path(expected));
      EXPECT_EQ(identifyOf(*written), "JPEG 64x48");
    }
    for (const std::string& source : sources)
      EXPECT_EQ(identifyOf(source), "JPEG 64x48") << "a source is untouched";
  }
}

TEST_F(QuickExport, OverwriteReplacesTheTargetThroughAHiddenTemporary) {
  const std::string source = makeJpeg(path("IMG_0001.jpg"), "80x60");
  const std::string target = makeJpeg(path("IMG_0001_export.jpg"), "20x10");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // A temporary of this stem left by a killed run, and one of another stem that stays.
  const std::string stale = path(".IMG_0001_export.quickexport-0badf00d.jpg");
  const std::string foreign = path(".other.quickexport-0badf00d.jpg");
  ASSERT_TRUE(pm::test::writeFile(stale, "half"));
  ASSERT_TRUE(pm::test::writeFile(foreign, "half"));
  const std::string oldDigest = sha256Of(target);
  ConversionGate gate;
  gate.close();
  gate.install();
  const detail::Plan p = plan({source}, "_export", true);
  std::optional<std::string> written;
  std::thread worker([&] { written = detail::exportOnePhoto(p, source, folder); });
  ASSERT_TRUE(gate.waitBegun(1));
  // While the new picture is made the old file is whole and the temporary is hidden beside it.
  EXPECT_EQ(sha256Of(target), oldDigest);
  std::vector<std::string> temporaries;
  for (const std::string& name : pm::test::namesIn(folder))
    if (name.rfind(".IMG_0001_export.quickexport-", 0) == 0) temporaries.push_back(name);
  ASSERT_EQ(temporaries.size(), 1u) << ::testing::PrintToString(pm::test::namesIn(folder));
  EXPECT_EQ(temporaries[0].size(), std::string(".IMG_0001_export.quickexport-12345678.jpg").size());
  EXPECT_NE(temporaries[0], ".IMG_0001_export.quickexport-0badf00d.jpg") << "the stale one was removed";
  gate.release();
  worker.join();
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, target);
  EXPECT_EQ(identifyOf(target), "JPEG 80x60");
  EXPECT_NE(sha256Of(target), oldDigest);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  for (const std::string& name : pm::test::namesIn(folder))
    EXPECT_NE(name.rfind(".IMG_0001_export.quickexport-", 0), 0u) << name;
  EXPECT_TRUE(pm::path::exists(foreign));
}

TEST_F(QuickExport, ARefusedReplacementLeavesTheTargetAndNoTemporary) {
  const std::string source = makeJpeg(path("a.jpg"), "80x60");
  const std::string target = makeJpeg(path("a_x.jpg"), "20x10");
  const std::string oldDigest = sha256Of(target);
  // The writer fills the temporary in place; the swap over the target, the road's one rename, is
  // refused.
  pm::setAtomicWriteFaultHook([](pm::AtomicWriteStep step, std::size_t*) {
    return step == pm::AtomicWriteStep::Rename ? EACCES : 0;
  });
  const size_t mark = logMark();
  const std::optional<std::string> written =
      detail::exportOnePhoto(plan({source}, "_x", true), source, folder);
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_FALSE(written);
  EXPECT_TRUE(
      contains(linesSince(mark), "quick export: a.jpg — a_x.jpg not replaced (error 13: Permission denied)"))
      << ::testing::PrintToString(linesSince(mark));
  EXPECT_EQ(sha256Of(target), oldDigest);
  EXPECT_EQ(pm::test::namesIn(folder), (std::vector<std::string>{"a.jpg", "a_x.jpg"}));
}

TEST_F(QuickExport, DirectAndReplacedOutputsBesideASameNamedPictureGetTheirOwnSidecar) {
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replaced" : "written directly");
    folder = pm::test::makeTempDir("sidecars");
    const std::string source = jpeg("n.jpg");
    makeJpeg(path("n_e.tif"));
    if (replacing) makeJpeg(path("n_e.jpg"), "10x10");
    const std::optional<std::string> written =
        detail::exportOnePhoto(plan({source}, "_e", true), source, folder);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, path("n_e.jpg"));
    EXPECT_TRUE(pm::path::exists(path("n_e.jpg.xmp")));
    std::string out;
    pm::test::run({"exiftool", "-n", "-s3", "-ImageWidth", *written}, &out);
    EXPECT_EQ(out, "64\n");
  }
}

TEST_F(QuickExport, ALinkNeverLetsARunOverwriteOneOfItsSources) {
  // A target that is a link to a source of the run, and a source that is a link to the target.
  const std::string a = makeJpeg(path("a.jpg"), "30x20");
  const std::string b = jpeg("b.jpg");
  ASSERT_EQ(::symlink("a.jpg", path("b_x.jpg").c_str()), 0);
  const std::string old = makeJpeg(path("l_x.jpg"), "30x20");
  ASSERT_EQ(::symlink("l_x.jpg", path("l.jpg").c_str()), 0);
  const std::string digestA = sha256Of(a), digestOld = sha256Of(old);
  const detail::Plan p = plan({a, b, path("l.jpg")}, "_x", true);
  const std::optional<std::string> fromB = detail::exportOnePhoto(p, b, folder);
  const std::optional<std::string> fromLink = detail::exportOnePhoto(p, path("l.jpg"), folder);
  ASSERT_TRUE(fromB && fromLink);
  EXPECT_EQ(*fromB, path("b_x-2.jpg"));
  EXPECT_EQ(*fromLink, path("l_x-2.jpg"));
  EXPECT_EQ(sha256Of(a), digestA);
  EXPECT_EQ(sha256Of(old), digestOld);
  EXPECT_EQ(identifyOf(*fromB), "JPEG 64x48");
  EXPECT_EQ(identifyOf(*fromLink), "JPEG 30x20");
}

TEST_F(QuickExport, ALinkTargetThatIsNoSourceIsReplacedWhereItPoints) {
  const std::string source = makeJpeg(path("a.jpg"), "80x60");
  const std::string elsewhere = pm::test::makeTempDir("elsewhere");
  const std::string real = makeJpeg(elsewhere + "/kept.jpg", "20x10");
  ASSERT_EQ(::symlink(real.c_str(), path("a_x.jpg").c_str()), 0);
  const std::optional<std::string> written =
      detail::exportOnePhoto(plan({source}, "_x", true), source, folder);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, path("a_x.jpg"));
  struct stat st {};
  ASSERT_EQ(::lstat(path("a_x.jpg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(identifyOf(real), "JPEG 80x60");
  EXPECT_EQ(pm::test::namesIn(elsewhere), (std::vector<std::string>{"kept.jpg"}));
}

} // namespace
