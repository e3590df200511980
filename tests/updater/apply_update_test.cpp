// SPDX-License-Identifier: GPL-3.0-or-later
// The helper run: its arguments, the file swap and its restore (a copy failing part-way, a walk
// of the staging folder that fails, a restore that cannot put a file back), and the whole road
// end to end: the build-5 test host, copied as "plovermark" into a folder, checks a loopback feed
// offering build 6, stages it, starts its helper and quits; the helper swaps and relaunches.
#include "tests/support/loopback_server.h"
#include "tests/updater/updater_fixtures.h"
#include "win/updater/apply_update.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using namespace pm::test::updater;
using pm::test::LoopbackReply;
using pm::test::LoopbackServer;
namespace fs = std::filesystem;

// The words are taken by value because argv points into their buffers, which must be writable and
// live until the parse returns. The closing null pointer is not counted in the number passed.
bool parseHelperArgs(std::vector<std::string> words, vxupdate::ApplyArgs& args) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return vxupdate::parse_apply_args(int(words.size()), argv.data(), args);
}

TEST(ApplyUpdate, ArgumentsTable) {
  struct Case {
    std::vector<std::string> words;
    bool helper;
    const char* staging;
    uint32_t pid;
    const char* folder;
    const char* document;
  } cases[] = {
      {{"p", "--apply-update", "/s", "42", "/app"}, true, "/s", 42, "/app", ""},
      {{"p", "--apply-update", "/s", "x", "/app", "/d.jpg", "more"}, true, "/s", 0, "/app", "/d.jpg"},
      {{"p", "--apply-update", "/s", "42"}, false, "", 0, "", ""},
      {{"p", "-v", "--apply-update", "/s", "7", "/a", "--apply-update"},
       true,
       "/s",
       7,
       "/a",
       "--apply-update"},
      {{"--apply-update", "/s", "1", "/a"}, false, "", 0, "", ""}, // index 0 is the program
      {{"p", "--Apply-Update", "/s", "1", "/a"}, false, "", 0, "", ""},
      {{"p", "--apply-update", "", "1", "/a"}, false, "", 0, "", ""},
  };
  // The first flag after the program name counts, and three words must follow it, with a staging
  // folder that is not empty. A fourth word is the document, whatever it says: in the row with two
  // flags the second one becomes the document. A process id that is not a number reads as 0.
  for (const Case& c : cases) {
    vxupdate::ApplyArgs args;
    EXPECT_EQ(c.helper, parseHelperArgs(c.words, args)) << c.words.size();
    if (!c.helper) continue;
    EXPECT_EQ(c.staging, args.staging);
    EXPECT_EQ(c.pid, args.processId);
    EXPECT_EQ(c.folder, args.appFolder);
    EXPECT_EQ(c.document, args.document);
  }
  // With no helper arguments the run returns false and must leave the exit code alone; 99 is a
  // marker that would show a write.
  int code = 99;
  char program[] = "p";
  char* argv[] = {program, nullptr};
  EXPECT_FALSE(vxupdate::run_apply_update(1, argv, code));
  EXPECT_EQ(99, code);
}

// A staging folder of five files (two in a subfolder) and an application folder holding the old
// versions of four of them and one file the update lacks.
class ApplySwap : public ::testing::Test {
protected:
  void SetUp() override {
    // An empty pause makes retries follow each other at once; otherwise the test that fails one
    // rename twenty times would wait between attempts.
    vxupdate::set_retry_pause_for_testing([] {});
    // The staging folder sits inside a parent of its own because the package belongs next to it: a
    // later test writes update-6.zip there and checks that it stays.
    staging = pm::test::makeTempDir("updates") + "/staging-6";
    app = pm::test::makeTempDir("app");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "lib/d.so", "lib/e.so"}) {
      // The first pass also creates the staging folder itself, as the parent of a.txt; the lib
      // entries then add the subfolder.
      fs::create_directories(fs::path(staging + "/" + name).parent_path());
      ASSERT_TRUE(pm::test::writeFile(staging + "/" + name, std::string("new ") + name));
    }
    // lib/e.so is left out here, so installing has to create it and a restore has to remove it
    // again. keep.txt exists only here and must survive both.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "lib/d.so", "keep.txt"}) {
      fs::create_directories(fs::path(app + "/" + name).parent_path());
      ASSERT_TRUE(pm::test::writeFile(app + "/" + name, std::string("old ") + name));
    }
    // The backup name of a.txt is already taken, so a swap must cope with a leftover backup as
    // well as with its own.
    ASSERT_TRUE(pm::test::writeFile(app + "/a.txt.bak", "an earlier run's backup"));
  }
  // The faults are set through free functions and outlast the test body. One of them captures a
  // local counter by reference, so leaving it set would let a later rename use a dead variable.
  void TearDown() override {
    vxupdate::set_retry_pause_for_testing({});
    vxupdate::set_copy_fault_for_testing({});
    vxupdate::set_rename_fault_for_testing({});
    vxupdate::set_walk_fault_for_testing({});
  }
  // Checks that the application folder is as SetUp left it. Pass false where the swap never
  // started: the leftover a.txt.bak is then still there and the search for backups would fail.
  void expectOld(bool noBackups = true) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "lib/d.so", "keep.txt"})
      EXPECT_EQ(std::string("old ") + name, pm::test::readFile(app + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(app + "/lib/e.so"));
    if (!noBackups) return;
    for (const auto& entry : fs::recursive_directory_iterator(app))
      EXPECT_NE(".bak", entry.path().extension()) << entry.path();
  }
  std::string staging, app;
  std::vector<std::string> lines;
  // The log callback captures the fixture, so lines from several swaps within one test collect in
  // the same vector.
  vxupdate::SwapOptions logging() {
    vxupdate::SwapOptions options;
    options.log = [this](const std::string& line) { lines.push_back(line); };
    return options;
  }
};

TEST_F(ApplySwap, EveryStagedFileIsInstalledAndNothingElseTouched) {
  const auto listed = vxupdate::list_staged_files(staging);
  ASSERT_TRUE(listed);
  // The list holds files only, as sorted paths relative to the staging folder. The order matters
  // below, where tests rely on which files were done before a fault.
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "c.txt", "lib/d.so", "lib/e.so"}), *listed);
  // A successful swap must clear the text, so a message left from before cannot be taken for a
  // failure.
  std::string error = "stale";
  ASSERT_TRUE(vxupdate::swap_in_staged_files(staging, app, logging(), error));
  EXPECT_EQ("", error);
  for (const char* name : {"a.txt", "b.txt", "c.txt", "lib/d.so", "lib/e.so"})
    EXPECT_EQ(std::string("new ") + name, pm::test::readFile(app + "/" + name)) << name;
  EXPECT_EQ("old keep.txt", pm::test::readFile(app + "/keep.txt"));
  EXPECT_FALSE(fs::exists(app + "/a.txt.bak"));
  // One line is logged per file in list order, so index 4 is the fifth file. The wording is the
  // same for a file the application did not have before.
  EXPECT_EQ("replaced lib/e.so", lines.at(4));
  EXPECT_EQ("done: 5 files", lines.back());
}

TEST_F(ApplySwap, ACopyFailingOnTheThirdFilePutsEverythingBack) {
  // The fault returns an errno value for the copy to fail with, or 0 to let the real copy run. By
  // the time c.txt fails, a.txt and b.txt are already installed, so the restore has finished files
  // to undo as well as the one in progress.
  vxupdate::set_copy_fault_for_testing([](const std::string& source, const std::string&) {
    return source.find("/c.txt") != std::string::npos ? EIO : 0;
  });
  std::string error;
  EXPECT_FALSE(vxupdate::swap_in_staged_files(staging, app, logging(), error));
  EXPECT_EQ(std::string("could not copy c.txt: ") + std::strerror(EIO), error);
  // No backup may remain, not even the leftover a.txt.bak: the swap put its own backup in that
  // place and the restore moved it back.
  expectOld();
  // The bytes \xE2\x80\x94 are a dash in UTF-8. This is the last line because a restore that
  // succeeds logs nothing more.
  EXPECT_EQ("FAILED: " + error + " \xE2\x80\x94 restoring the previous version", lines.back());
}

TEST_F(ApplySwap, AWalkThatFailsTouchesNothing) {
  // The fault hits the last file of the listing, after the others have been found. The walk must
  // then give no list at all, since a shortened one would install only part of an update.
  vxupdate::set_walk_fault_for_testing(
      [](const std::string& path) { return path.find("/lib/e.so") != std::string::npos; });
  EXPECT_FALSE(vxupdate::list_staged_files(staging));
  std::string error;
  EXPECT_FALSE(vxupdate::swap_in_staged_files(staging, app, logging(), error));
  EXPECT_EQ("the staging folder could not be read", error);
  EXPECT_TRUE(lines.empty());
  expectOld(false);
  EXPECT_TRUE(fs::exists(app + "/a.txt.bak")); // not even an old backup was touched
}

TEST_F(ApplySwap, EmptyOrLinkedStagingIsEmpty) {
  const std::string empty = pm::test::makeTempDir("staging-7");
  const std::string link = pm::test::sandbox() + "/staging-link";
  fs::create_directory_symlink(staging, link);
  // Four folders give the same message: an empty one, a link to the good staging folder, a plain
  // file and a missing path. The link is refused although its target holds five files.
  for (const std::string& folder : {empty, link, staging + "/a.txt", pm::test::sandbox() + "/absent"}) {
    std::string error;
    EXPECT_FALSE(vxupdate::swap_in_staged_files(folder, app, logging(), error)) << folder;
    EXPECT_EQ("the staging folder is empty", error) << folder;
  }
  EXPECT_TRUE(lines.empty());
}

TEST_F(ApplySwap, ARestoreThatFailsIsNamed) {
  vxupdate::set_copy_fault_for_testing([](const std::string& source, const std::string&) {
    return source.find("/c.txt") != std::string::npos ? EIO : 0;
  });
  int restoreAttempts = 0;
  vxupdate::set_rename_fault_for_testing([&](const std::string& from, const std::string&) {
    // Only the restore has b.txt.bak as its source; making the backup renames from b.txt, so that
    // step still works. The 9 is the length of "b.txt.bak", and the size check keeps the
    // subtraction from wrapping around.
    if (from.size() > 9 && from.compare(from.size() - 9, 9, "b.txt.bak") == 0) {
      ++restoreAttempts;
      return EBUSY;
    }
    return 0;
  });
  std::string error, notRestored;
  EXPECT_FALSE(vxupdate::swap_in_staged_files(staging, app, logging(), error, &notRestored));
  // A busy file is tried twenty times before the restore gives up on it.
  EXPECT_EQ(20, restoreAttempts);
  EXPECT_EQ("b.txt", notRestored);
  EXPECT_EQ("could not restore b.txt", lines.back());
  // One file that cannot go back does not stop the restore of the others.
  EXPECT_EQ("old a.txt", pm::test::readFile(app + "/a.txt"));
  EXPECT_EQ("old b.txt", pm::test::readFile(app + "/b.txt.bak")); // still aside, not lost
}

// The helper run itself, in this process: the failure's message box, the relaunch of the previous
// version (the build-5 host, which reports itself), and what stays behind.
TEST_F(ApplySwap, AFailedRunTellsTheUserAndRelaunchesThePreviousVersion) {
  const std::string report = pm::test::sandbox() + "/report.txt";
  // The relaunched host is a child process and inherits this variable, which tells it where to
  // write its report.
  setenv("PM_UPDATE_TEST_REPORT", report.c_str(), 1);
  // The relaunch starts the program named plovermark in the application folder, so a real
  // executable has to be there. The update does not contain that name, so the swap leaves it
  // alone.
  fs::copy_file(pm::test::binPath("pm_update_test_host"), app + "/plovermark");
  ::chmod((app + "/plovermark").c_str(), 0755);
  ASSERT_TRUE(pm::test::writeFile(fs::path(staging).parent_path().string() + "/update-6.zip", "pkg"));
  struct Box {
    std::string title, text;
    bool warning;
  };
  std::vector<Box> boxes;
  vxupdate::set_helper_message_box([&](const std::string& title, const std::string& text, bool warning) {
    boxes.push_back({title, text, warning});
  });
  // Two faults work together: the copy of c.txt starts the restore, and the rename of b.txt.bak
  // spoils it. The message must therefore carry both the cause and the file that was not put back.
  vxupdate::set_copy_fault_for_testing([](const std::string& source, const std::string&) {
    return source.find("/c.txt") != std::string::npos ? EIO : 0;
  });
  vxupdate::set_rename_fault_for_testing([](const std::string& from, const std::string&) {
    return from.size() > 9 && from.compare(from.size() - 9, 9, "b.txt.bak") == 0 ? EBUSY : 0;
  });
  // The fields are staging folder, process id, application folder and document. With process id 0
  // the run goes straight on to the swap.
  vxupdate::ApplyArgs args{staging, 0, app, ""};
  EXPECT_EQ(1, vxupdate::apply_update(args));
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("Plovermark Update", boxes[0].title);
  EXPECT_EQ(std::string("The update could not be installed: could not copy c.txt: ") + std::strerror(EIO) +
                "\n\nThe previous version could not be restored completely: b.txt was not put back.",
            boxes[0].text);
  // A failed run keeps the staged files and the package.
  EXPECT_TRUE(fs::exists(staging));
  EXPECT_TRUE(fs::exists(fs::path(staging).parent_path() / "update-6.zip"));
  // The relaunched host runs as its own process and may write its report after apply_update has
  // returned, so the file is polled until it has content.
  ASSERT_TRUE(pm::test::eventually([&] { return !pm::test::readFile(report).empty(); },
                                   std::chrono::milliseconds(20)));
  EXPECT_EQ("build 5\n", pm::test::readFile(report));
  // The callback captures the local vector by reference and TearDown does not reset it, so it has
  // to be cleared here.
  vxupdate::set_helper_message_box({});
}

// An application that does not end within the limit: nothing is touched and the user is told.
TEST_F(ApplySwap, AnAppThatKeepsRunningIsNotUpdated) {
  std::vector<std::pair<std::string, bool>> boxes;
  vxupdate::set_helper_message_box(
      [&](const std::string&, const std::string& text, bool warning) { boxes.emplace_back(text, warning); });
  vxupdate::set_exit_wait_for_testing(50);
  // The test gives its own process id, so the wait is certain to reach its limit.
  vxupdate::ApplyArgs args{staging, uint32_t(getpid()), app, ""}; // this process does not end
  EXPECT_EQ(1, vxupdate::apply_update(args));
  vxupdate::set_exit_wait_for_testing(0);
  vxupdate::set_helper_message_box({});
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(
      "Plovermark is still running, so the update was not installed. Quit Plovermark and check for updates "
      "again.",
      boxes[0].first);
  EXPECT_TRUE(boxes[0].second);
  // The log text names 60 s even though the limit was shortened above.
  EXPECT_TRUE(hasLine(logLines("apply.log"), "the app did not exit within 60 s: giving up"));
  expectOld(false);
  EXPECT_TRUE(fs::exists(staging + "/a.txt"));

  // A process id that names no process is not waited for.
  vxupdate::ApplyArgs ended{staging, 0x7ffffffe, app, ""};
  vxupdate::set_helper_message_box(
      [&](const std::string&, const std::string& text, bool) { boxes.emplace_back(text, false); });
  // Each copy fails, so the first file, a.txt, is the one named in the box. That message proves
  // the run got past the wait.
  vxupdate::set_copy_fault_for_testing([](const std::string&, const std::string&) { return EIO; });
  EXPECT_EQ(1, vxupdate::apply_update(ended)); // it went on to the swap, which failed
  vxupdate::set_helper_message_box({});
  const auto lines = logLines("apply.log");
  // The log is appended to across both runs: the one line found is from the first, and the second
  // added none.
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "the app did not exit within 60 s: giving up"));
  ASSERT_EQ(2u, boxes.size());
  // rfind with position 0 matches only at the start, so this is a prefix check that leaves out the
  // system's error text.
  EXPECT_EQ(0u, boxes[1].first.rfind("The update could not be installed: could not copy a.txt", 0))
      << boxes[1].first;
  // The second run did reach the swap, so its restore has used up the leftover a.txt.bak and the
  // strict check applies.
  expectOld();
}

// The whole road through the test hosts, each run as its own process.
class ApplyEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    // The host runs as a separate process and reaches the server over loopback, so that network
    // has to be allowed before a test starts it.
    pm::test::allowLoopbackNetwork();
    ASSERT_TRUE(server.running()) << server.error();
    app = pm::test::makeTempDir("app");
    program = app + "/plovermark";
    fs::copy_file(pm::test::binPath("pm_update_test_host"), program);
    ::chmod(program.c_str(), 0755);
    ASSERT_TRUE(pm::test::writeFile(app + "/old-only.txt", "kept"));
    report = pm::test::sandbox() + "/report.txt";
    setenv("PM_UPDATE_TEST_REPORT", report.c_str(), 1);
    std::string output;
    package = makePackage(
        pm::test::makeTempDir("pkg") + "/p.zip",
        {{"plovermark", pm::test::readFile(pm::test::binPath("pm_update_test_host_next")), "0o100755"},
         {"share/new.txt", "new"}},
        &output);
    // package holds the bytes of the archive, not its path: they are served, measured and signed
    // as they are. An empty string means that making it failed, and output says why.
    ASSERT_FALSE(package.empty()) << output;
    ASSERT_TRUE(server.answer("/p.zip", LoopbackReply::text(package)));
    setenv("PM_UPDATE_FEED", server.url("/feed.xml").c_str(), 1);
  }
  // Publishes the feed, so it must be called before the host is started. The length always fits
  // the served package; only the signature varies between tests.
  void offer(const std::string& signature) {
    ASSERT_TRUE(server.answer("/feed.xml", LoopbackReply::text(feedText({{"6", "27.0", server.url("/p.zip"),
                                                                          package.size(), signature}}))));
  }
  // Waits until the report holds text, however long that takes.
  std::string reportOnceItHas(const std::string& text) {
    std::string now;
    // The condition stores what it read, so the text returned is the very one that matched and not
    // a second read that might differ.
    pm::test::eventually([&] { return (now = pm::test::readFile(report)).find(text) != std::string::npos; },
                         std::chrono::milliseconds(50));
    return now;
  }
  LoopbackServer server;
  SigningKey key;
  std::string app, program, report, package;
};

TEST_F(ApplyEndToEnd, TheHostUpdatesItselfToBuildSix) {
  offer(key.sign(package));
  std::string output;
  // Exit code 0 covers only the first process: check, download, staging and starting the helper.
  // The swap happens after it has quit, so files can be examined only once the relaunched program
  // has reported.
  ASSERT_EQ(0, pm::test::run({program, "--check"}, &output)) << output;
  EXPECT_NE(std::string::npos, output.find("dialog: A new version of Plovermark is available!")) << output;
  EXPECT_NE(std::string::npos, output.find("dialog: Ready to Install")) << output;
  // The whole report is compared, so the build-5 host must not have written to it during its own
  // run.
  EXPECT_EQ("build 6\n", reportOnceItHas("build 6"))
      << pm::test::readFile(vxupdate::updates_dir() + "/apply.log");
  EXPECT_EQ(pm::test::readFile(pm::test::binPath("pm_update_test_host_next")), pm::test::readFile(program));
  EXPECT_EQ("new", pm::test::readFile(app + "/share/new.txt"));
  EXPECT_EQ("kept", pm::test::readFile(app + "/old-only.txt"));
  EXPECT_FALSE(fs::exists(vxupdate::updates_dir() + "/staging-6"));
  EXPECT_FALSE(fs::exists(vxupdate::updates_dir() + "/update-6.zip"));
  const auto apply = logLines("apply.log");
  // The two files are the program and share/new.txt; old-only.txt is not in the package and is not
  // counted.
  EXPECT_TRUE(hasLine(apply, "done: 2 files"));
  EXPECT_TRUE(hasLine(apply, "installed; relaunching " + program));
  for (const auto& entry : fs::recursive_directory_iterator(app)) EXPECT_NE(".bak", entry.path().extension());
}

TEST_F(ApplyEndToEnd, ABadSignatureIsRefusedAndNothingChanges) {
  // The signature comes from the right key but covers other bytes than those served, so the check
  // has to fail on the content.
  offer(key.sign(package + "tampered"));
  const std::string before = pm::test::readFile(program);
  std::string output;
  // A refused update still ends with exit code 0; the refusal shows only in the dialog text.
  ASSERT_EQ(0, pm::test::run({program, "--check"}, &output)) << output;
  EXPECT_NE(std::string::npos,
            output.find("dialog: The update is improperly signed and will not be installed."))
      << output;
  EXPECT_EQ(std::string::npos, output.find("Ready to Install")) << output;
  EXPECT_EQ(before, pm::test::readFile(program));
  EXPECT_FALSE(fs::exists(vxupdate::updates_dir() + "/update-6.zip"));
  EXPECT_FALSE(fs::exists(vxupdate::updates_dir() + "/apply"));
  // An empty report means that no program was relaunched, as the host did not write one during the
  // check itself.
  EXPECT_EQ("", pm::test::readFile(report));
}

} // namespace
