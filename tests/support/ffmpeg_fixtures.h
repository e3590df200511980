// SPDX-License-Identifier: GPL-3.0-or-later
// Media files made by ffmpeg at test time: a test-pattern video and a short tone.
#pragma once

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::test {

// Runs ffmpeg quietly with the arguments; fails the test with its output when it fails.
inline bool runFfmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  std::string output;
  const int rc = run(args, &output);
  EXPECT_EQ(rc, 0) << output;
  return rc == 0;
}

// A test-pattern video of size "WxH" in a new folder: 10 frames a second, H.264 with a key
// frame every five frames, extra arguments before the output name.
inline std::string makeVideo(const std::string& name, const std::string& size, double seconds,
                             std::vector<std::string> extra = {}) {
  const std::string path = makeTempDir("video") + "/" + name;
  std::vector<std::string> args = {
      "-f",   "lavfi",   "-i",       "testsrc=size=" + size + ":rate=10:duration=" + std::to_string(seconds),
      "-c:v", "libx264", "-preset",  "ultrafast",
      "-g",   "5",       "-pix_fmt", "yuv420p"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  return runFfmpeg(args) ? path : std::string();
}

// A 0.2-second tone in a new folder, encoded with the codec (the extension picks the container).
inline std::string makeAudio(const std::string& name, const std::string& codec,
                             std::vector<std::string> extra = {}) {
  const std::string path = makeTempDir("audio") + "/" + name;
  std::vector<std::string> args = {"-f",   "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.2",
                                   "-c:a", codec};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  return runFfmpeg(args) ? path : std::string();
}

} // namespace pm::test

#define REQUIRE_FFMPEG()                                                                                     \
  if (!pm::test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed"
