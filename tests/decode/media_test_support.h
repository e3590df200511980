// SPDX-License-Identifier: GPL-3.0-or-later
// Media files made by ffmpeg for the media tests, and a fresh media-facts memory.
#pragma once

#include "decode/media_facts.h"
#include "tests/support/ffmpeg_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::decode::test {

using pm::test::makeVideo;
using pm::test::runFfmpeg;

// A 0.2-second MP3 tone in a new folder.
inline std::string makeMp3(const std::string& name) {
  return pm::test::makeAudio(name, "libmp3lame");
}

// The media-facts memory empty and without a media.json provider.
inline void freshMediaStore() {
  MediaFactsStore::shared().clearForTesting();
}

} // namespace pm::decode::test
