// SPDX-License-Identifier: GPL-3.0-or-later
// Media files made by ffmpeg for the media tests, and a fresh media-facts memory.
#pragma once

#include "decode/media_facts.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::decode::test {

// Runs ffmpeg quietly; a failure fails the test with ffmpeg's output.
inline bool runFfmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  std::string output;
  const int rc = pm::test::run(args, &output);
  EXPECT_EQ(rc, 0) << output;
  return rc == 0;
}

// A short test-pattern video of size "WxH" in a new folder: 10 frames a second, H.264 with a key
// frame every five frames, extra arguments before the output name.
inline std::string makeVideo(const std::string& name, const std::string& size, double seconds,
                             std::vector<std::string> extra = {}) {
  const std::string path = pm::test::makeTempDir("video") + "/" + name;
  std::vector<std::string> args = {
      "-f",   "lavfi",   "-i",       "testsrc=size=" + size + ":rate=10:duration=" + std::to_string(seconds),
      "-c:v", "libx264", "-preset",  "ultrafast",
      "-g",   "5",       "-pix_fmt", "yuv420p"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  return runFfmpeg(args) ? path : std::string();
}

// A 0.2-second MP3 tone in a new folder.
inline std::string makeMp3(const std::string& name) {
  const std::string path = pm::test::makeTempDir("audio") + "/" + name;
  return runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.2", "-c:a",
                    "libmp3lame", path})
             ? path
             : std::string();
}

// The media-facts memory empty and without a media.json provider.
inline void freshMediaStore() {
  MediaFactsStore::shared().clearForTesting();
}

} // namespace pm::decode::test

#define REQUIRE_FFMPEG()                                                                                     \
  if (!pm::test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed"
