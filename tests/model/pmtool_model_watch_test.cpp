// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool model run with the real directory watcher: a sidecar rewritten by another program is
// re-read without a rescan, a photo copied in gives one rescan; and the own-edit steps.
#include "tests/model/folder_manager_fixture.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> linesOf(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// Runs the script in pmtool while `change` alters the folder once the script reached its mark.
std::string runWhileChanging(const std::string& dir, const std::function<void()>& change) {
  const std::string control = pm::test::makeTempDir("control");
  const std::string script = control + "/steps.txt";
  EXPECT_TRUE(pm::test::writeFile(script, "open " + dir + "\nidle\nmark " + control + "/ready\nawait " +
                                              control + "/go\nwait 2\nidle\n"));
  std::string out;
  int status = -1;
  std::atomic<bool> ended{false};
  std::thread tool([&] {
    status = pm::test::run({pm::test::binPath("pmtool"), "model", "run", script}, &out);
    ended = true;
  });
  // The mark, or the end of a run that failed before it.
  pm::test::eventually([&] { return pm::path::exists(control + "/ready") || ended; },
                       std::chrono::milliseconds(10));
  if (!ended) change();
  EXPECT_TRUE(pm::test::writeFile(control + "/go", ""));
  tool.join();
  EXPECT_EQ(status, 0) << out;
  return out;
}

// What followed the await step.
std::string afterAwait(const std::string& out) {
  const size_t at = out.find("step await ");
  return at == std::string::npos ? std::string() : out.substr(at);
}

TEST(PmtoolModelWatch, AnotherProgramsSidecarRewriteIsReReadWithoutARescan) {
  const std::string dir = pm::model::testing::makePhotoFolder("live-xmp", 2);
  const std::string spare = pm::test::makeTempDir("spare");
  std::string log;
  ASSERT_EQ(
      pm::test::run(
          {"exiftool", "-q", "-o", dir + "/IMG_0001.xmp", "-XMP-xmp:Rating=1", dir + "/IMG_0001.jpg"}, &log),
      0)
      << log;
  const std::string out = runWhileChanging(dir, [&] {
    // exiftool writes the new sidecar elsewhere; cp lays its bytes over the old one in place.
    std::string text;
    ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", spare + "/new.xmp", "-XMP-xmp:Rating=4",
                             "-XMP-xmp:Label=Red", dir + "/IMG_0001.xmp"},
                            &text),
              0)
        << text;
    ASSERT_EQ(pm::test::run({"cp", spare + "/new.xmp", dir + "/IMG_0001.xmp"}, &text), 0) << text;
  });
  EXPECT_EQ(linesOf(out, "log OPEN ").size(), 1u) << out;
  const std::string tail = afterAwait(out);
  EXPECT_NE(tail.find("change 2|32"), std::string::npos) << "the photo was re-read\n" << out;
}

TEST(PmtoolModelWatch, APhotoCopiedInGivesOneRescan) {
  const std::string dir = pm::model::testing::makePhotoFolder("live-copy", 2);
  const std::string out = runWhileChanging(dir, [&] {
    std::string text;
    ASSERT_EQ(pm::test::run({"cp", dir + "/IMG_0001.jpg", dir + "/IMG_0003.jpg"}, &text), 0) << text;
  });
  const std::vector<std::string> opens = linesOf(out, "log OPEN ");
  ASSERT_EQ(opens.size(), 2u) << out;
  EXPECT_EQ(opens[1].rfind("log OPEN " + pm::path::lastComponent(dir) + ": 3 elementi", 0), 0u) << out;
}

// Runs the steps (written after "open DIR") in pmtool; its output, and in *sidecar what exiftool
// reads of IMG_0001's rating and label afterwards.
std::string runOwnEditSteps(const std::string& dir, const std::string& steps, std::string* sidecar) {
  const std::string script = pm::test::makeTempDir("steps") + "/steps.txt";
  EXPECT_TRUE(pm::test::writeFile(script, "open " + dir + "\n" + steps));
  std::string out;
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "model", "run", script}, &out), 0) << out;
  EXPECT_EQ(
      pm::test::run({"exiftool", "-s3", "-XMP-xmp:Rating", "-XMP-xmp:Label", dir + "/IMG_0001.xmp"}, sidecar),
      0);
  return out;
}

// An own edit defers the folder's rescan to ten seconds after its last scan started; each of the
// two tests below waits that out once.
TEST(PmtoolModelWatch, OwnEditStepsShowAtOnceAndStay) {
  const std::string dir = pm::model::testing::makePhotoFolder("live-rate", 1);
  const std::string photo = dir + "/IMG_0001.jpg";
  std::string sidecar;
  const std::string out = runOwnEditSteps(dir,
                                          "idle\nrate " + photo + " 4\nlabel " + photo + " Green\nidle\n" +
                                              "sidecars-changed " + photo + "\nreturn-to-app\nidle\n",
                                          &sidecar);
  EXPECT_EQ(sidecar, "4\nGreen\n") << "the rescans after the edits kept them";
  EXPECT_EQ(linesOf(out, "displayed ").size(), 3u) << out;
}

TEST(PmtoolModelWatch, AnOwnLabelRemovalStaysThroughTheRescans) {
  const std::string dir = pm::model::testing::makePhotoFolder("live-unlabel", 1);
  const std::string photo = dir + "/IMG_0001.jpg";
  std::string log;
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", dir + "/IMG_0001.xmp", "-XMP-xmp:Rating=4",
                           "-XMP-xmp:Label=Green", photo},
                          &log),
            0)
      << log;
  std::string sidecar;
  const std::string out = runOwnEditSteps(dir, "idle\nlabel " + photo + "\nidle\nrescan\nidle\n", &sidecar);
  EXPECT_EQ(sidecar, "4\n") << "the label was removed and stayed so";
  EXPECT_EQ(linesOf(out, "displayed ").size(), 3u) << out;
}

} // namespace
