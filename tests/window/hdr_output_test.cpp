// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR stand-in: SDR always, one reason line only when the preference is on.
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "tests/shell/shell_test_support.h"
#include "win/window/hdr_output.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks that HDR output is refused whatever the preference says, and counts the logged reason to
// see that repeated questions add no second line. The count matches whole messages, so the text
// here must change together with the logged one.
long reasonLines() {
  const auto lines = pm::test::logMessages(pm::log::filePath());
  return std::count(
      lines.begin(), lines.end(),
      "[stage] HDR display output is on in Settings, but HDR output is not available on Linux yet: "
      "the stage is SDR");
}

TEST(HdrOutput, PreferenceOffLogsNothingAndOnLogsOnce) {
  EXPECT_FALSE(pm::stage::hdrOutputWanted());
  pm::SettingsFile::set(pm::stage::kHdrPreferenceKey, vxjson::JsonValue::fromBool(false));
  EXPECT_FALSE(pm::stage::hdrOutputWanted());
  // Checked before the preference goes on, as the log file keeps earlier lines.
  EXPECT_EQ(reasonLines(), 0);
  pm::SettingsFile::set(pm::stage::kHdrPreferenceKey, vxjson::JsonValue::fromBool(true));
  EXPECT_FALSE(pm::stage::hdrOutputWanted());
  EXPECT_FALSE(pm::stage::hdrOutputWanted());
  EXPECT_EQ(reasonLines(), 1);
  EXPECT_FALSE(pm::stage::hdrOutputState());
}

} // namespace
